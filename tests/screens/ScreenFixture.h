#pragma once

#include <gtest/gtest.h>

#include <QtWidgets>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>

#include "platform/CodePage.h"
#include "screens/Screens.h"
#include "screens/Seams.h"
#include "screens/unit1.h"
#include "screens/unit10.h"
#include "screens/unit11.h"
#include "screens/unit13.h"
#include "screens/unit2.h"
#include "screens/unit7.h"
#include "screens/unit8.h"
#include "screens/unit9.h"
#include "support/TempDir.h"

namespace kavrel::testing_screens {

inline QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// A path as a dialog returns it and a person types it: in the system's own spelling, with its
// own separators (backslashes on Windows).
inline QString nativePath(const std::filesystem::path& path) {
    return QString::fromStdString(systemSpelling(path));
}

// What ends a folder in a folder box: "/", and a backslash on Windows.
inline QString folderSeparator() { return QString(QDir::separator()); }

// Types a text into a box key by key, as a keyboard would, whatever its alphabet.
inline void typeInto(QWidget* box, const QString& typed) {
    for (const QChar character : typed) {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

// A control of a screen, found by the name its design gives it.
template <typename Control = QWidget>
Control* control(QObject* screen, const char* name) {
    auto* found = screen->findChild<Control*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline void click(QObject* screen, const char* name) {
    QTest::mouseClick(control(screen, name), Qt::LeftButton);
}

inline void choose(QObject* screen, const char* menuItem) {
    QAction* item = control<QAction>(screen, menuItem);
    EXPECT_TRUE(item->isVisible()) << menuItem;
    item->trigger();
}

// The window system's close request, as sent by a window's title-bar button.
inline void closeByTitleBar(QWidget* window) {
    QCloseEvent close;
    QCoreApplication::sendEvent(window->windowHandle(), &close);
}

// The text that a screen put on the clipboard, which must carry the mark that keeps clipboard
// managers from storing it.
inline QString secretTextOf(const QMimeData& data) {
#ifdef Q_OS_WIN
    EXPECT_TRUE(data.hasFormat(
        "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""));
#else
    EXPECT_EQ(data.data("x-kde-passwordManagerHint"), QByteArray("secret"));
#endif
    return data.text();
}

// Shown as far as the program decides, whatever the test platform makes of it.
inline bool shown(const QWidget* widget) { return !widget->isHidden(); }

#ifdef Q_OS_WIN
// The settings file that stands in for the user's own store in this test.
inline QString& testStoreFile() {
    static QString file;
    return file;
}
#endif

// Points the password store at a folder of the test's own: the user's settings folder, where the
// store is the file Kavrel/Kavrel.conf. On Windows the user's own store is the registry, which
// every test process would share; there the screens open a settings file of the same layout in
// that folder instead (the registry store itself is tested with the core).
inline void useStore(const std::string& folder) {
#ifdef Q_OS_WIN
    testStoreFile() = QString::fromStdString(folder) + QStringLiteral("/Kavrel/Kavrel.conf");
    seams().openPasswordStore = [file = testStoreFile()] {
        return std::make_unique<PasswordStore>(file);
    };
#else
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(folder));
#endif
}

// The store the screens use, as settings, to look at or spoil behind their back.
inline std::unique_ptr<QSettings> storeSettings() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(testStoreFile(), QSettings::IniFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Kavrel"), QStringLiteral("Kavrel"));
#endif
}

// The six task screens and how the main screen opens them.
struct TaskEntry {
    const char* label;
    const char* menuItem;
    QWidget* (*screen)();
    bool modal;
};

inline void PrintTo(const TaskEntry& entry, std::ostream* out) { *out << entry.label; }

inline const TaskEntry kTaskEntries[] = {
    {"Label4", "MenuItem1", []() -> QWidget* { return Form7; }, true},
    {"Label5", "MenuItem5", []() -> QWidget* { return Form8; }, false},
    {"Label6", "MenuItem6", []() -> QWidget* { return Form10; }, true},
    {"Label7", "MenuItem7", []() -> QWidget* { return Form11; }, false},
    {"Label8", "MenuItem8", []() -> QWidget* { return Form13; }, true},
    {"Label9", "MenuItem9", []() -> QWidget* { return Form9; }, true},
};

// The entry that opens `screen`; nullptr for a window that is not a task screen.
inline const TaskEntry* taskEntryOf(const QWidget* screen) {
    for (const TaskEntry& entry : kTaskEntries) {
        if (entry.screen() == screen) return &entry;
    }
    return nullptr;
}

// The program's screens for one test, on a settings store of their own.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        useStore(settingsFolder.path().string());
        seams().reportError = [this](QWidget*, const QString& message) {
            reported.push_back(message);
            return errorChoice;
        };
        startProgram();
    }

    void TearDown() override {
        destroyScreens();
        restoreProductionSeams();
    }

    static void startProgram() {
        createScreens();
        Form1->show();
    }

    // A later run of the program: the screens are created anew, the store stays.
    static void restartProgram() {
        destroyScreens();
        startProgram();
    }

    static QString storedRecord() { return storeSettings()->value("System/ZKEY/key").toString(); }

    static void typeAndLogIn(const QString& password) {
        auto* box = control<QLineEdit>(Form1, "Edit1");
        box->clear();
        typeInto(box, password);
        click(Form1, "Button1");
    }

    static bool inMenuState() {
        return shown(control(Form1, "Label4")) && !shown(control(Form1, "Button1"));
    }

    // Runs `open`, which may wait while a screen is shown modally. `inside` runs from the event
    // loop once `open` has started, told whether `open` had already returned (a modeless
    // opening) or still waits (a modal one); a screen still waiting after `inside` is hidden so
    // that a failing test does not hang.
    static void openAndInspect(const std::function<void()>& open,
                               const std::function<void(bool openReturned)>& inside) {
        bool returned = false;
        bool ran = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            QList<QWidget*> openedScreens;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window != Form1 && shown(window)) openedScreens.push_back(window);
            }
            inside(returned);
            if (!returned) {
                for (QWidget* screen : openedScreens) screen->hide();
            }
        });
        open();
        returned = true;
        for (int round = 0; round < 100 && !ran; ++round) QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }

    // Opens a task screen by its caption on the main window, as a person does, and runs `inside`
    // while it is shown (modally or not, as the entry says). "Назад" then leaves the screen,
    // unless `inside` has left it already or "Назад" is not offered, and the main window is back.
    static void visit(const TaskEntry& entry, const std::function<void()>& inside) {
        QWidget* screen = entry.screen();
        openAndInspect([&] { click(Form1, entry.label); },
                       [&](bool openReturned) {
                           EXPECT_EQ(openReturned, !entry.modal) << entry.label;
                           ASSERT_TRUE(shown(screen)) << entry.label;
                           inside();
                           if (shown(screen) && shown(control(screen, "Button2"))) {
                               click(screen, "Button2");
                           }
                       });
        EXPECT_TRUE(shown(Form1)) << entry.label;
    }

    static void visit(QWidget* screen, const std::function<void()>& inside) {
        const TaskEntry* entry = taskEntryOf(screen);
        ASSERT_NE(entry, nullptr) << "the main window opens no such screen";
        visit(*entry, inside);
    }

    // Runs `action` from the program's event loop and tells whether the program then ended.
    static bool endsTheProgram(const std::function<void()>& action) {
        bool stillRunning = false;
        QTimer::singleShot(0, action);
        QTimer guard;  // so that a failing test ends instead of hanging
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            stillRunning = true;
            QCoreApplication::exit(1);
        });
        guard.start(10000);
        QApplication::exec();
        return !stillRunning;
    }

    testing_support::TempDir settingsFolder;
    std::vector<QString> reported;
    ErrorChoice errorChoice = ErrorChoice::GoOn;
};

// Runs `action` once, from inside the next job of `screen`, just after the job has worked through
// its first block of bytes and moved the progress bar: the place where a person's click lands
// while the job runs. The source must be longer than one block and the bar must move. The action
// may take the percentage the bar moved to.
class DuringJob {
public:
    DuringJob(QWidget* screen, std::function<void(int percentage)> action)
        : action_(std::move(action)) {
        auto* bar = control<QProgressBar>(screen, "ProgressBar1");
        connection_ = QObject::connect(bar, &QProgressBar::valueChanged, [this](int value) {
            if (ran_) return;
            ran_ = true;
            action_(value);
        });
    }
    DuringJob(QWidget* screen, std::function<void()> action)
        : DuringJob(screen, [action = std::move(action)](int) { action(); }) {}
    ~DuringJob() { QObject::disconnect(connection_); }
    DuringJob(const DuringJob&) = delete;
    DuringJob& operator=(const DuringJob&) = delete;

    bool ran() const { return ran_; }

private:
    std::function<void(int)> action_;
    QMetaObject::Connection connection_;
    bool ran_ = false;
};

// A way to press Stop while a job runs: its button or its "Действия" item.
struct StopCase {
    const char* label;
    std::function<void()> stop;
};

inline void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.label; }

}  // namespace kavrel::testing_screens
