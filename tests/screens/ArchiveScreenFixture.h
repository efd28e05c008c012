#pragma once

// What the tests of the archive encryption (TForm10) and archive decryption (TForm11) screens
// share: opening the screens from the main window, answering their dialogs, files in temporary
// folders, and the visibility of the controls that make up each job state.

#include <QCheckBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "kavrel_config.h"
#include "support/ArchiveTesting.h"

namespace kavrel::testing_screens {

using testing_support::Bytes;
using testing_support::Files;
using testing_support::TempDir;

// How a path is typed into a box or returned by a dialog.
inline QString pathText(const std::filesystem::path& path) { return nativePath(path); }

inline std::filesystem::path utf8Path(const char* utf8) { return testing_support::namePath(utf8); }

// Which of a screen's controls and "Действия" items are shown.
using Visibility = std::map<std::string, bool>;

inline Visibility visibilityOf(QObject* screen, const Visibility& expected) {
    Visibility actual;
    for (const auto& [name, ignored] : expected) {
        if (auto* widget = screen->findChild<QWidget*>(QString::fromStdString(name))) {
            actual[name] = shown(widget);
        } else if (auto* item = screen->findChild<QAction*>(QString::fromStdString(name))) {
            actual[name] = item->isVisible();
        } else {
            ADD_FAILURE() << "no control " << name;
        }
    }
    return actual;
}

// Runs `action` (once) the first time the screen's progress bar moves to a value for which
// `when` holds; the job calls it from inside its run.
inline void onProgress(QObject* screen, std::function<bool(int value)> when,
                       std::function<void()> action) {
    auto* bar = control<QProgressBar>(screen, "ProgressBar1");
    auto done = std::make_shared<bool>(false);
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [=](int value) {
        if (*done || !when(value)) return;
        *done = true;
        action();
    });
}

// Names a case of a table by its label in the test's name.
inline constexpr auto caseLabel = [](const auto& info) { return std::string(info.param.label); };

// The delete check box: ticked or clear when the job starts, clicked while it runs or not, and
// whether the job then deletes.
struct DeleteCase {
    const char* label;
    bool tickedBefore;
    bool clickedDuringJob;
    bool deleted;
};

inline void PrintTo(const DeleteCase& deleteCase, std::ostream* out) { *out << deleteCase.label; }

inline const DeleteCase kDeleteCases[] = {
    {"Clear", false, false, false},
    {"Ticked", true, false, true},
    {"TickedDuringTheJob", false, true, true},
    {"ClearedDuringTheJob", true, true, false},
};

class ArchiveScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        ASSERT_TRUE(inMenuState());
        std::filesystem::create_directory(sources());
    }

    // The archive decryption screen, opened from the main window (modelessly) and left open.
    static void openDecryptionScreen() {
        if (!shown(Form1)) Form1->show();
        click(Form1, taskEntryOf(Form11)->label);
        ASSERT_TRUE(shown(Form11));
    }

    std::filesystem::path sources() const { return work / "исходные"; }

    std::filesystem::path sourceFile(const char* utf8Name, const Bytes& content) const {
        const std::filesystem::path path = sources() / utf8Path(utf8Name);
        testing_support::writeFile(path, content);
        return path;
    }

    static QTableWidget* grid() { return control<QTableWidget>(Form10, "ValueListEditor1"); }

    static std::vector<std::pair<QString, QString>> gridRows() {
        std::vector<std::pair<QString, QString>> rows;
        QTableWidget* list = grid();
        for (int row = 0; row < list->rowCount(); ++row) {
            auto cell = [&](int column) {
                const QTableWidgetItem* item = list->item(row, column);
                return item != nullptr ? item->text() : QString();
            };
            rows.emplace_back(cell(0), cell(1));
        }
        return rows;
    }

    // "Добавить файл в архив", the dialog answering with `file`.
    static void addThroughDialog(const std::filesystem::path& file) {
        seams().openFile = [file](QWidget*) { return std::optional<QString>(pathText(file)); };
        click(Form10, "SpeedButton1");
    }

    static void type(QObject* screen, const char* box, const QString& typed) {
        auto* edit = control<QLineEdit>(screen, box);
        edit->clear();
        typeInto(edit, typed);
    }

    // Types into a cell of the file list as a person does: F2 opens the cell's editor, Enter
    // puts the typed text into the cell.
    static void typeIntoCell(int row, int column, const QString& typed) {
        QTableWidget* list = grid();
        list->setCurrentCell(row, column);
        QTest::keyClick(list, Qt::Key_F2);
        QWidget* editor = list->indexWidget(list->currentIndex());
        ASSERT_NE(editor, nullptr);
        typeInto(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the editor hands its text over from the event loop
    }

    // Fills in the encryption screen: the files through the add button, the folder through the
    // folder button, the archive's name and the key length typed.
    void fillEncryptionScreen(const std::vector<std::filesystem::path>& files,
                              const std::filesystem::path& folder, const QString& name,
                              const QString& keyLength = "6") {
        for (const std::filesystem::path& file : files) addThroughDialog(file);
        seams().selectFolder = [folder](QWidget*) {
            return std::optional<QString>(pathText(folder));
        };
        click(Form10, "BitBtn6");
        type(Form10, "Edit2", name);
        type(Form10, "Edit4", keyLength);
    }

    // Presses "Копировать" and returns what went onto the clipboard.
    QString copyKey() {
        QString copied;
        seams().setClipboardData = [&copied](std::unique_ptr<QMimeData> data) {
            copied = secretTextOf(*data);
        };
        click(Form10, "Button5");
        return copied;
    }

    // Fills in the decryption screen: the archive and the folder through their buttons, the key
    // typed.
    static void fillDecryptionScreen(const std::filesystem::path& archive,
                                     const std::filesystem::path& folder, const QString& key) {
        seams().openFile = [archive](QWidget*) {
            return std::optional<QString>(pathText(archive));
        };
        click(Form11, "BitBtn2");
        seams().selectFolder = [folder](QWidget*) {
            return std::optional<QString>(pathText(folder));
        };
        click(Form11, "BitBtn1");
        type(Form11, "Edit3", key);
    }

    // The job states of the encryption screen.
    static Visibility encryptionState(bool start, bool running, bool keyDisplay, bool errorSign) {
        return {{"Button1", start},        {"BitBtn5", running},   {"Button2", !running},
                {"Label8", keyDisplay},    {"Edit1", keyDisplay},  {"Button3", keyDisplay},
                {"Button5", keyDisplay},   {"Image2", errorSign},  {"MenuItem5", start},
                {"MenuItem6", start},      {"MenuItem8", start},   {"MenuItem9", start},
                {"MenuItem1", start},      {"MenuItem7", running}, {"MenuItem13", keyDisplay},
                {"MenuItem14", keyDisplay}};
    }
    static Visibility encryptionIdle() { return encryptionState(true, false, false, false); }
    static Visibility encryptionRunning() { return encryptionState(false, true, false, false); }
    static Visibility encryptionSucceeded() { return encryptionState(false, false, true, false); }
    static Visibility encryptionFailed() { return encryptionState(false, false, false, true); }

    // The job states of the decryption screen; succeeded is idle.
    static Visibility decryptionState(bool start, bool running, bool errorSign) {
        return {{"Button3", start},    {"BitBtn5", running}, {"Button2", !running},
                {"Image2", errorSign}, {"MenuItem1", start}, {"MenuItem5", start},
                {"MenuItem6", start},  {"MenuItem8", start}, {"MenuItem9", running}};
    }
    static Visibility decryptionIdle() { return decryptionState(true, false, false); }
    static Visibility decryptionRunning() { return decryptionState(false, true, false); }
    static Visibility decryptionFailed() { return decryptionState(false, false, true); }

    TempDir work;
};

}  // namespace kavrel::testing_screens
