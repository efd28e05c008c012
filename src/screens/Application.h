#pragma once

#include <functional>

class QAbstractButton;
class QAction;
class QWidget;

namespace kavrel {

// The program's end, its event processing, and the guarded handlers that every control runs.

// Asks the program to end. Every event loop, the nested ones of modal screens included, stops
// once the handler that is running now has returned; a job that pumps events inside its click
// handler therefore runs to its end first.
void requestTermination();

// Whether the end of the program was requested (it comes once the running handler returns).
bool terminationRequested();

// Dispatches every event waiting in the queue, then returns (the reveal and the job loops).
void processPendingEvents();

// Runs one screen action. An error that escapes it goes to the standard error report, which
// lets the user go on or end the program.
void runGuarded(QWidget* screen, const std::function<void()>& action);

// Wires a button's click or a menu item to a handler that runs through runGuarded().
void onClick(QAbstractButton* button, std::function<void()> handler);
void onTrigger(QAction* item, std::function<void()> handler);

}  // namespace kavrel
