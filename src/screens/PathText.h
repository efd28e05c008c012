#pragma once

#include <QString>
#include <filesystem>

class QLineEdit;

namespace kavrel {

// A path typed or chosen in a box, spelled as the file system spells it (UTF-8 here; never
// squeezed through a code page).
std::filesystem::path pathFromText(const QString& text);

// Gives a folder box its final folder separator: appended when the box holds a text that does
// not end in one already; an empty box stays empty. The box shows the changed text.
void appendFolderSeparator(QLineEdit* box);

}  // namespace kavrel
