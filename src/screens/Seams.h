#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "access/PasswordRecord.h"
#include "cipher/SpeedTestRun.h"

class QMimeData;
class QUrl;
class QWidget;

namespace kavrel {

// What the screens ask of the desktop beyond their own windows: the two file dialogs, the
// clipboard, the report of an error that escapes a screen action, the password store and the
// opening of a document or web page. Each is
// a plain function that starts out as the production one; a test assigns a fake in its place.

enum class ErrorChoice { GoOn, EndProgram };

struct Seams {
    // Qt's open-file dialog for an existing file, standard title, no filter, no start folder.
    // Returns the chosen file's full path, or nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* parent)> openFile;
    // Qt's select-folder dialog, standard title, no folder preselected, no way to create a
    // folder from it. Returns the chosen folder's path, or nothing when the user cancels.
    std::function<std::optional<QString>(QWidget* parent)> selectFolder;
    // Puts the data on the clipboard, which takes it over.
    std::function<void(std::unique_ptr<QMimeData> data)> setClipboardData;
    // The standard error report: shows the message and lets the user go on or end the program.
    std::function<ErrorChoice(QWidget* parent, const QString& message)> reportError;
    // Where the speed test looks for its test file and puts its work file: the working folder,
    // the installed program's data folders and the user's temporary folder.
    std::function<SpeedTestPlaces()> speedTestPlaces;
    // Opens the store of the login password, for one action: the user's own store.
    std::function<std::unique_ptr<PasswordStore>()> openPasswordStore;
    // Opens a web page or a file in the program the desktop has for it; false when the desktop
    // could not hand it to a program.
    std::function<bool(const QUrl& address)> openAddress;
    // Where the README that the about text names may be, the most fitting first: see
    // config::kWebsite.
    std::function<QStringList()> readmePlaces;
};

// The seams in use. Starts with the production functions.
Seams& seams();

// Puts the production functions back (tests that replaced some).
void restoreProductionSeams();

// Puts a secret (a key text) on the clipboard as plain text, with the mark that tells the
// system's clipboard managers to keep it out of their history: on Windows the format
// "ExcludeClipboardContentFromMonitorProcessing", which the clipboard history and the cloud
// clipboard skip; elsewhere "x-kde-passwordManagerHint" = "secret", which the clipboard managers
// of Linux desktops honour.
void copySecretText(const QString& text);

}  // namespace kavrel
