#pragma once

#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

namespace kavrel {

// The operations of the application object that the screens rely on.

// Asks the program to end. Every event loop, the nested ones of modal screens included, stops
// once the handler that is running now has returned; a job that pumps events inside its click
// handler therefore runs to its end first.
void requestTermination();

// Whether the end of the program was requested (it comes once the running handler returns).
bool terminationRequested();

// Dispatches every event waiting in the queue, then returns (the reveal and the job loops).
void processPendingEvents();

// Shows a window and waits until it is hidden again; meanwhile the windows that were visible
// when it opened take no input (a window shown later, such as the about screen opened from a
// modal task screen, stays usable). A window that is already visible is brought to the front
// instead, and the call returns at once.
void showModally(QWidget* window);

// Shows a window (or brings it to the front when it is already visible) and returns at once.
void showModelessly(QWidget* window);

// Runs one screen action. An error that escapes it goes to the standard error report, which
// lets the user go on or end the program.
void runGuarded(QWidget* screen, const std::function<void()>& action);

// Wires a button's click or a menu item to a handler that runs through runGuarded().
void onClick(QAbstractButton* button, std::function<void()> handler);
void onTrigger(QAction* item, std::function<void()> handler);

// The window style of the program's screens: a single, fixed-size border, a title bar with the
// system menu and the close button, a minimise button unless the window is a dialog, never a
// maximise button, and a taskbar button of its own. The window keeps the size that its design
// gives it (for a main window, the central area's fixed size plus the menu bar).
enum class TitleButtons { MinimiseAndClose, CloseOnly };
void applyFixedWindowStyle(QWidget* window, TitleButtons buttons = TitleButtons::MinimiseAndClose);

// Labels that the design marks with the property autoSize take the size of their text, keeping
// their top-left corner (so a text shows in full whichever substitute font the system uses).
void fitLabelsToText(QWidget* screen);

// Gives the screen's controls the accessible names that a screen reader reads out: a button or
// check box its caption, or (a picture button) the caption of the menu item that repeats it; any
// other control the text of the labels whose buddy it is in the design, of those shown (or of all
// when none is), so that a box shared by two steps is named after the step shown.
void nameControlsForScreenReaders(QWidget* screen);

// A button that shows only a picture gets the caption of the menu item that does the same.
void nameAfterItem(QAbstractButton* button, const QAction* item);

// Moves a window so that its centre lies on the centre of `anchor` (nothing when there is none).
void centreOn(QWidget* window, const QWidget* anchor);

}  // namespace kavrel
