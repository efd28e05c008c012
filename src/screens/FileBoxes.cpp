/*
 * Fills the path boxes of the job screens: the two choose functions take a dialog's answer from
 * seams() and hand it to the matching put function.
 */
#include "screens/FileBoxes.h"

#include <QLineEdit>

#include "platform/CodePage.h"
#include "platform/File.h"
#include "screens/Seams.h"

namespace kavrel {

void appendFolderSeparator(QLineEdit* folderBox) {
    const QString folder = folderBox->text();
    // An empty box stays empty, as a lone separator would turn a bare name into a path from the
    // root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(kFolderSeparator))) {
        folderBox->setText(folder + QLatin1Char(kFolderSeparator));
    }
}

std::filesystem::path pathFromBox(const QString& text) {
    return systemPath(systemSpelling(text));
}

void chooseFileInto(QWidget* screen, QLineEdit* box) {
    putChosenFile(box, seams().openFile(screen));
}

void chooseFolderInto(QWidget* screen, QLineEdit* box, QString& chosenFolder) {
    putChosenFolder(box, chosenFolder, seams().selectFolder(screen));
}

void putChosenFile(QLineEdit* box, const std::optional<QString>& file) {
    if (file) box->setText(*file);
}

void putChosenFolder(QLineEdit* box, QString& chosenFolder, const std::optional<QString>& folder) {
    // After a cancel the box may still show a folder while this is empty.
    chosenFolder.clear();
    if (folder) {
        chosenFolder = *folder;
        box->setText(chosenFolder);
    }
}

}  // namespace kavrel
