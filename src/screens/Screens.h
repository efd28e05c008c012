#pragma once

namespace kavrel {

// Creates the program's eight screens once, in their fixed order (TForm1, TForm2, TForm7,
// TForm8, TForm9, TForm10, TForm11, TForm13), each held in its unit's FormN pointer until
// destroyScreens(). TForm1 is the main window; nothing is shown yet. Needs a QApplication.
// From here on the program ends only when asked to (a screen's exit action or closing the main
// window), never because its last visible window was closed: a task screen hides itself before
// it shows the main window again.
void createScreens();

// Lets Qt's own texts speak Russian, as the screens do: the file dialogs, the edit boxes' context
// menu, the standard buttons of the error report. Loads Qt's translation qtbase_ru.qm from the
// folder "translations" beside the program (the Windows zip ships it there), else from Qt's own
// translations folder (Debian's package qt6-translations-l10n). Returns whether it was found;
// without it those texts stay English. Needs a QCoreApplication.
bool useQtRussianTexts();

// Destroys the screens, the last created first, and clears the FormN pointers.
void destroyScreens();

}  // namespace kavrel
