#pragma once

class QWidget;

namespace kavrel {

// The window style of the program's screens: a single, fixed-size border, a title bar with the
// system menu and the close button, a minimise button unless the window is a dialog, never a
// maximise button, and a taskbar button of its own. The window keeps the size that its design
// gives it (for a main window, the central area's fixed size plus the menu bar).
enum class TitleButtons { MinimiseAndClose, CloseOnly };
void applyFixedWindowStyle(QWidget* window, TitleButtons buttons = TitleButtons::MinimiseAndClose);

// Labels that the design marks with the property autoSize take the size of their text, keeping
// their top-left corner (so a text shows in full whichever substitute font the system uses).
void fitLabelsToText(QWidget* screen);

}  // namespace kavrel
