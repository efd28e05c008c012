#pragma once

#include <QString>
#include <filesystem>
#include <optional>

class QLineEdit;
class QWidget;

namespace kavrel {

// The boxes that name files and folders on the job screens, and their choose buttons.

// A folder box that is not empty and does not end with the folder separator gets one appended,
// so that the output path is the folder box followed by the name box; the box shows the change.
void appendFolderSeparator(QLineEdit* folderBox);

// The path that the text of a box names, in the file system's own spelling of names.
std::filesystem::path pathFromBox(const QString& text);

// A choose button: the open-file dialog; the chosen file's full path goes into `box`, and a cancel
// changes nothing.
void chooseFileInto(QWidget* screen, QLineEdit* box);

// A choose button for a folder: empties `chosenFolder` (the screen's own CHOSENDIRECTORY), runs the
// select-folder dialog, keeps the folder it returns there and puts it into `box`; a cancel leaves
// the box as it was.
void chooseFolderInto(QWidget* screen, QLineEdit* box, QString& chosenFolder);

// What the two choose buttons do with their dialog's answer, and so with a file or a folder
// dropped onto their box: no answer (a cancel) changes nothing in the box and, for a folder,
// leaves `chosenFolder` empty.
void putChosenFile(QLineEdit* box, const std::optional<QString>& file);
void putChosenFolder(QLineEdit* box, QString& chosenFolder, const std::optional<QString>& folder);

}  // namespace kavrel
