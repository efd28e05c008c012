#pragma once

namespace kavrel {

// Creates the program's eight screens once, in their fixed order (TForm1, TForm2, TForm7,
// TForm8, TForm9, TForm10, TForm11, TForm13), each held in its unit's FormN pointer until
// destroyScreens(). TForm1 is the main window; nothing is shown yet. Needs a QApplication.
// From here on the program ends only when asked to (a screen's exit action or closing the main
// window), never because its last visible window was closed: a task screen hides itself before
// it shows the main window again.
void createScreens();

// Destroys the screens, the last created first, and clears the FormN pointers.
void destroyScreens();

}  // namespace kavrel
