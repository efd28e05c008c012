/*
 * Keeps one replaceable set of functions through which the screens reach the file dialogs, the
 * clipboard, the error report, the password store and the desktop. seams() hands out a reference
 * to that set, so a caller can swap single functions, and restoreProductionSeams() puts the real
 * ones back. copySecretText() goes through the set too, so a swapped clipboard function also
 * receives the secret texts.
 */
#include "screens/Seams.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include "kavrel_config.h"
#include "screens/Messages.h"

namespace kavrel {
namespace {

// The dialogs answer with "/" between names on every system; the boxes show the system's own
// separator.
std::optional<QString> chosenOrNothing(const QString& path) {
    // Qt's file dialogs return an empty string when cancelled; callers get no value instead of an
    // empty path.
    if (path.isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(path);
}

QString secretMarkFormat() {
#ifdef Q_OS_WIN
    // Qt puts a format named this way on the Windows clipboard under the name in quotes.
    return QStringLiteral(
        "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\"");
#else
    return QStringLiteral("x-kde-passwordManagerHint");
#endif
}

QByteArray secretMarkData() {
#ifdef Q_OS_WIN
    return QByteArray(4, '\0');  // Windows looks only for the format; its data does not count
#else
    // Here the value matters: KDE's clipboard manager looks for this word.
    return QByteArrayLiteral("secret");
#endif
}

Seams productionSeams() {
    Seams production;
    production.openFile = [](QWidget* parent) {
        return chosenOrNothing(QFileDialog::getOpenFileName(parent));
    };
    production.selectFolder = [](QWidget* parent) {
        return chosenOrNothing(QFileDialog::getExistingDirectory(
            parent, QString(), QString(), QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly));
    };
    production.setClipboardData = [](std::unique_ptr<QMimeData> data) {
        // The clipboard takes ownership of the data, hence release().
        QGuiApplication::clipboard()->setMimeData(data.release());
    };
    production.reportError = [](QWidget* parent, const QString& message) {
        QMessageBox box(QMessageBox::Critical, messages::errorReportTitle(), message,
                        QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);  // a path in the message is never taken for markup
        QPushButton* goOn = box.addButton(messages::goOnChoice(), QMessageBox::AcceptRole);
        QPushButton* end =
            box.addButton(messages::endProgramChoice(), QMessageBox::DestructiveRole);
        box.setDefaultButton(goOn);
        // Escape or closing the box counts as going on, so the program ends only on a click of the
        // other button.
        box.setEscapeButton(goOn);
        box.exec();
        return box.clickedButton() == end ? ErrorChoice::EndProgram : ErrorChoice::GoOn;
    };
    production.speedTestPlaces = &SpeedTestPlaces::ofThisProgram;
    production.openPasswordStore = [] { return std::make_unique<PasswordStore>(); };
    production.openAddress = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    production.readmePlaces = [] {
        const QDir programFolder(QCoreApplication::applicationDirPath());
        QStringList places{
            programFolder.absoluteFilePath(QString::fromUtf8(config::kReadmeFromProgram))};
        // Compares the folders as files, not as strings, so another spelling of the build folder
        // still matches.
        if (QFileInfo(programFolder.path()) ==
            QFileInfo(QString::fromUtf8(config::kBuildProgramFolder))) {
            places << QString::fromUtf8(config::kSourceReadme);
        }
        if (*config::kInstalledReadme != 0) places << QString::fromUtf8(config::kInstalledReadme);
        // Cleaned before duplicates are dropped, so that "/a/b/../c" and "/a/c" count as one
        // place. The first of equal places stays, which keeps the order of preference.
        for (QString& place : places) place = QDir::cleanPath(place);
        places.removeDuplicates();
        return places;
    };
    return production;
}

}  // namespace

Seams& seams() {
    // Built at the first call and kept until the program ends. Restoring assigns into this same
    // object, so references taken earlier stay valid and see the restored functions.
    static Seams current = productionSeams();
    return current;
}

void restoreProductionSeams() { seams() = productionSeams(); }

void copySecretText(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    // Text and mark travel in one data object, so the text is never handed over without its mark.
    data->setData(secretMarkFormat(), secretMarkData());
    seams().setClipboardData(std::move(data));
}

}  // namespace kavrel
