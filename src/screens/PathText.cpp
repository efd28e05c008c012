/*
 * Turns box text into a file path through Qt's file-name encoding, and ends a folder box's text
 * with one separator where it lacks it.
 */
#include "screens/PathText.h"

#include <QFile>
#include <QLineEdit>

#include "platform/File.h"

namespace kavrel {

std::filesystem::path pathFromText(const QString& text) {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
}

void appendFolderSeparator(QLineEdit* box) {
    const QString folder = box->text();
    const QChar separator = QLatin1Char(kFolderSeparator);
    if (!folder.isEmpty() && !folder.endsWith(separator)) box->setText(folder + separator);
}

}  // namespace kavrel
