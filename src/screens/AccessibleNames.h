#pragma once

class QAbstractButton;
class QAction;
class QWidget;

namespace kavrel {

// Gives the screen's controls the accessible names that a screen reader reads out: a button or
// check box its caption, or (a picture button) the caption of the menu item that repeats it; any
// other control the text of the labels whose buddy it is in the design, of those shown (or of all
// when none is), so that a box shared by two steps is named after the step shown.
void nameControlsForScreenReaders(QWidget* screen);

// A button that shows only a picture gets the caption of the menu item that does the same.
void nameAfterItem(QAbstractButton* button, const QAction* item);

// A label that the screen makes act as a button (a task tile of the main window, the exit sign):
// a screen reader sees a button, named by its caption unless it has a name already, whose press
// action presses Space on it as a person would (the screen starts it on Space).
void presentAsButton(QWidget* label);

}  // namespace kavrel
