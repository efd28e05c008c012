// The key boxes hold any key text the program draws, the longest (1,048,576 characters) included:
// the encryption screens show it whole and copy it whole, and the decryption screens take it
// whole when it is pasted.

#include <QClipboard>

#include "FileScreens.h"
#include "cipher/KeyLength.h"

namespace kavrel::testing_screens {
namespace {

// A key box: the screen, the box, and how the screen puts the longest key text into it.
struct KeyBoxCase {
    const char* label;
    QWidget* (*screen)();
    const char* box;
    bool pasted;  // typed in by the user (pasted); otherwise shown by the screen after a job
};

void PrintTo(const KeyBoxCase& keyBox, std::ostream* out) { *out << keyBox.label; }

const KeyBoxCase kKeyBoxes[] = {
    {"EncryptFileShows", []() -> QWidget* { return Form7; }, "Edit5", false},
    {"DecryptFileTakes", []() -> QWidget* { return Form8; }, "Edit3", true},
    {"EncryptArchiveShows", []() -> QWidget* { return Form10; }, "Edit1", false},
    {"DecryptArchiveTakes", []() -> QWidget* { return Form11; }, "Edit3", true},
};

class LongestKey : public FileScreens, public ::testing::WithParamInterface<KeyBoxCase> {
protected:
    // Runs the encryption job of `screen` with the longest key length, on a small file.
    void encryptWithTheLongestKey(QWidget* screen) {
        const auto source = files.path() / "small.txt";
        writeFile(source, randomBytes(64));
        const QString longest = QString::number(kMaxKeyLength);
        if (screen == Form7) {
            fill(Form7, "Edit2", boxPath(source));
            fill(Form7, "Edit4", folderText(files));
            fill(Form7, "Edit1", "small.enc");
            fill(Form7, "Edit3", longest);
            click(Form7, "Button3");
        } else {
            fileAnswer = boxPath(source);
            click(Form10, "SpeedButton1");
            fill(Form10, "Edit5", folderText(files));
            fill(Form10, "Edit2", "small.kva");
            fill(Form10, "Edit4", longest);
            click(Form10, "Button1");
        }
    }
};

TEST_P(LongestKey, BoxHoldsTheWholeKeyText) {
    const KeyBoxCase& keyBox = GetParam();
    QWidget* screen = keyBox.screen();
    visit(screen, [&] {
        QLineEdit* edit = box(screen, keyBox.box);
        if (keyBox.pasted) {
            const QString key = QString::fromStdString(std::string(kMaxKeyLength, '1'))
                                    .replace(0, 2, QStringLiteral("01"));
            QGuiApplication::clipboard()->setText(key);
            edit->clear();
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);  // a paste, as a person does
            EXPECT_EQ(edit->text().size(), kMaxKeyLength);
            EXPECT_EQ(edit->text(), key);
            return;
        }
        encryptWithTheLongestKey(screen);
        ASSERT_TRUE(shown(edit)) << "the key display";
        const QString shownKey = edit->text();
        EXPECT_EQ(shownKey.size(), kMaxKeyLength);
        EXPECT_EQ(shownKey.count(u'0') + shownKey.count(u'1'), kMaxKeyLength);
        click(screen, "Button5");  // "Копировать"
        ASSERT_EQ(clipboard.size(), 1u);
        EXPECT_EQ(clipboard.front(), shownKey);
        click(screen, screen == Form7 ? "Button4" : "Button3");  // back to the start controls
    });
}

INSTANTIATE_TEST_SUITE_P(KeyBoxes, LongestKey, ::testing::ValuesIn(kKeyBoxes),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kavrel::testing_screens
