#pragma once
// What the tests of the encrypt-file and decrypt-file screens share: the screens opened from the
// main window, boxes filled as a person fills them, dialogs and clipboard answered by fakes, and a
// way to act in the middle of a running job.

#include <QCheckBox>
#include <QMenu>
#include <QProgressBar>
#include <optional>

#include "ScreenFixture.h"
#include "cipher/Job.h"
#include "cipher/KeyStream.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {

using testing_support::Bytes;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

inline QString boxPath(const std::filesystem::path& path) { return nativePath(path); }

inline QString folderText(const TempDir& dir) { return boxPath(dir.path()); }

inline QLineEdit* box(QWidget* screen, const char* name) {
    return control<QLineEdit>(screen, name);
}

// Empties a box and types a text into it.
inline void fill(QWidget* screen, const char* name, const QString& typed) {
    QLineEdit* edit = box(screen, name);
    edit->clear();
    typeInto(edit, typed);
}

inline bool ticked(QWidget* screen) { return control<QCheckBox>(screen, "CheckBox1")->isChecked(); }

inline bool itemShown(QWidget* screen, const char* name) {
    return control<QAction>(screen, name)->isVisible();
}

// Whether every one of the named controls or items is shown; fails the test when they disagree.
inline bool allShown(QWidget* screen, std::initializer_list<const char*> names,
                     bool items = false) {
    int count = 0;
    for (const char* name : names)
        count += items ? itemShown(screen, name) : shown(control(screen, name));
    EXPECT_TRUE(count == 0 || count == int(names.size()))
        << *names.begin() << " and the rest disagree";
    return count == int(names.size());
}

// The stream transformed with a key text: what an encrypted or decrypted file must hold.
inline Bytes transformed(Bytes data, const QString& key) {
    KeyStream(key.toStdString()).apply(data, 0);
    return data;
}

// The names in a folder, to see that a job created nothing.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(testing_support::utf8Name(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One control of a screen's design.
struct DesignedControl {
    const char* name;
    const char* text;
    QRect place;  // labels: only the top-left corner counts, they take the size of their text
    int pixels;   // font size; 0 for the default font
    bool shownAtStart;
};

inline void expectDesign(QWidget* screen, std::initializer_list<DesignedControl> controls) {
    for (const DesignedControl& expected : controls) {
        SCOPED_TRACE(expected.name);
        QWidget* widget = control(screen, expected.name);
        ASSERT_NE(widget, nullptr);
        widget->ensurePolished();
        EXPECT_EQ(widget->pos(), expected.place.topLeft());
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && label->pixmap().isNull()) {
            EXPECT_EQ(label->text(), text(expected.text));
            EXPECT_GE(label->width(), label->sizeHint().width()) << "the text shows in full";
        } else {
            EXPECT_EQ(widget->size(), expected.place.size());
        }
        if (label != nullptr && *expected.text == 0) {
            EXPECT_FALSE(label->pixmap().isNull());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), text(expected.text));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(edit->text(), text(expected.text));
        }
        if (expected.pixels != 0) {
            EXPECT_EQ(widget->font().pixelSize(), expected.pixels);
        }
        EXPECT_EQ(shown(widget), expected.shownAtStart);
    }
    EXPECT_FALSE(control<QCheckBox>(screen, "CheckBox1")->isChecked());
    auto* bar = control<QProgressBar>(screen, "ProgressBar1");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
}

// One item of a screen's "Действия" menu.
struct DesignedItem {
    const char* name;
    const char* text;
    bool shownAtStart;
};

inline void expectActionsMenu(QWidget* screen, std::initializer_list<DesignedItem> items) {
    const QList<QAction*> inMenu = control<QMenu>(screen, "MenuItem2")->actions();
    ASSERT_EQ(inMenu.size(), qsizetype(items.size()));
    qsizetype at = 0;
    for (const DesignedItem& item : items) {
        EXPECT_EQ(inMenu[at]->objectName(), item.name);
        EXPECT_EQ(inMenu[at]->text(), text(item.text));
        EXPECT_EQ(inMenu[at]->isVisible(), item.shownAtStart) << item.name;
        ++at;
    }
}

// A choose button or its menu item, and the box that the dialog's answer goes into.
struct Chooser {
    const char* name;
    bool isItem;
    const char* target;
    bool folder;  // answered by the select-folder dialog, else by the open-file dialog
};

// A source of eight blocks: a job stopped after its first block has done an eighth of it.
inline constexpr std::size_t kEightBlocks = 8 * kJobBlockSize;

class FileScreens : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        ASSERT_TRUE(inMenuState());
        seams().openFile = [this](QWidget*) {
            ++dialogsOpened;
            return fileAnswer;
        };
        seams().selectFolder = [this](QWidget*) {
            ++dialogsOpened;
            return folderAnswer;
        };
        seams().setClipboardData = [this](std::unique_ptr<QMimeData> data) {
            clipboard.push_back(secretTextOf(*data));
        };
    }

    void TearDown() override {
        EXPECT_TRUE(reported.empty()) << "a job reached the error report";
        ScreenTest::TearDown();
    }

    // Each chooser, answered and then cancelled; and the check box flipped both ways by its item.
    void expectChoosersFillTheirBoxes(QWidget* screen, std::initializer_list<Chooser> choosers) {
        for (const Chooser& chooser : choosers) {
            SCOPED_TRACE(chooser.name);
            const auto press = [&] {
                chooser.isItem ? choose(screen, chooser.name) : click(screen, chooser.name);
            };
            const QString answered = text("/выбрано/") + chooser.name;
            std::optional<QString>& answer = chooser.folder ? folderAnswer : fileAnswer;
            fill(screen, chooser.target, "before");
            answer = answered;
            press();
            EXPECT_EQ(box(screen, chooser.target)->text(), answered);
            answer = std::nullopt;
            press();
            EXPECT_EQ(box(screen, chooser.target)->text(), answered);
        }
        EXPECT_EQ(dialogsOpened, int(2 * choosers.size()));
        EXPECT_FALSE(ticked(screen));
        choose(screen, "MenuItem6");
        EXPECT_TRUE(ticked(screen));
        choose(screen, "MenuItem6");
        EXPECT_FALSE(ticked(screen));
    }

    TempDir files;
    std::optional<QString> fileAnswer;
    std::optional<QString> folderAnswer;
    int dialogsOpened = 0;
    std::vector<QString> clipboard;
};

}  // namespace kavrel::testing_screens
