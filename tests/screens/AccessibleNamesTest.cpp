// Accessible names: a screen reader reads each control of the eight screens by the caption it
// shows or the label beside it.

#include <QAccessible>
#include <QCheckBox>
#include <QStringList>

#include "ScreenFixture.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {
namespace {

using AccessibleNames = ScreenTest;

std::vector<QWidget*> allScreens() {
    return {Form1, Form2, Form7, Form8, Form9, Form10, Form11, Form13};
}

// What a screen reader is told, through Qt's accessibility interface.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// A control that Qt makes inside one of its own (a menu bar's overflow button, a cell editor),
// not one of the screen's design.
bool isPartOfQtsOwn(const QWidget* widget) {
    return widget->objectName().isEmpty() || widget->objectName().startsWith("qt_");
}

// A caption as a person reads it: no shortcut mark, no blanks around it.
QString readable(QString caption) { return caption.remove('&').trimmed(); }

TEST_F(AccessibleNames, EveryButtonAndCheckBoxIsNamedByItsCaption) {
    int named = 0;
    for (QWidget* screen : allScreens()) {
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
            if (isPartOfQtsOwn(button)) continue;
            SCOPED_TRACE(screen->objectName().toStdString() + " " +
                         button->objectName().toStdString());
            EXPECT_FALSE(button->accessibleName().isEmpty());
            if (!readable(button->text()).isEmpty()) {
                EXPECT_EQ(button->accessibleName(), readable(button->text()));
                ++named;
            }
            EXPECT_EQ(spokenName(button), button->accessibleName());
        }
    }
    EXPECT_GT(named, 0);
}

// Picture buttons have no caption; each is named by the menu item that does the same.
TEST_F(AccessibleNames, PictureButtonsAreNamedByTheirMenuItems) {
    struct Case {
        QWidget* screen;
        const char* button;
        const char* item;
    };
    const Case cases[] = {
        {Form7, "BitBtn1", "MenuItem1"},       {Form7, "BitBtn2", "MenuItem5"},
        {Form8, "BitBtn2", "MenuItem1"},       {Form8, "BitBtn1", "MenuItem5"},
        {Form10, "BitBtn6", "MenuItem5"},      {Form10, "SpeedButton1", "MenuItem8"},
        {Form10, "SpeedButton2", "MenuItem9"}, {Form11, "BitBtn2", "MenuItem1"},
        {Form11, "BitBtn1", "MenuItem5"},
    };
    for (const Case& c : cases) {
        auto* button = control<QAbstractButton>(c.screen, c.button);
        EXPECT_TRUE(button->text().isEmpty()) << c.button;
        EXPECT_EQ(button->accessibleName(), control<QAction>(c.screen, c.item)->text())
            << c.screen->objectName().toStdString() << " " << c.button;
    }
}

// Each box is named by the label beside it (two labels when it stands between them).
struct LabelledBox {
    QWidget* screen;
    const char* box;
    std::vector<const char*> labels;
};

TEST_F(AccessibleNames, EveryBoxIsNamedByTheLabelBesideIt) {
    const LabelledBox boxes[] = {
        {Form1, "Edit1", {"Label11"}},
        {Form7, "Edit2", {"Label4"}},
        {Form7, "Edit4", {"Label6"}},
        {Form7, "Edit3", {"Label5"}},
        {Form7, "Edit1", {"Label7"}},
        {Form7, "Edit5", {"Label8"}},
        {Form8, "Edit2", {"Label7"}},
        {Form8, "Edit4", {"Label6"}},
        {Form8, "Edit5", {"Label8"}},
        {Form8, "Edit3", {"Label5"}},
        {Form9, "Edit1", {"Label2"}},
        {Form10, "Edit5", {"Label9"}},
        {Form10, "Edit2", {"Label10"}},
        {Form10, "Edit4", {"Label6"}},
        {Form10, "Edit1", {"Label8"}},
        {Form11, "Edit2", {"Label10"}},
        {Form11, "Edit6", {"Label6"}},
        {Form11, "Edit3", {"Label5"}},
        {Form13, "Edit1", {"Label3", "Label4"}},
        {Form13, "Edit2", {"Label6"}},
    };
    for (const LabelledBox& labelled : boxes) {
        QWidget* screen = labelled.screen;
        SCOPED_TRACE(screen->objectName().toStdString() + " " + labelled.box);
        QStringList texts;
        for (const char* label : labelled.labels) {
            texts << readable(control<QLabel>(screen, label)->text());
        }
        auto* box = control<QLineEdit>(screen, labelled.box);
        EXPECT_EQ(box->accessibleName(), texts.join(' '));
        EXPECT_EQ(spokenName(box), box->accessibleName());
    }

    // No box of any screen is left out of the table.
    int boxCount = 0;
    for (QWidget* screen : allScreens()) {
        for (QLineEdit* box : screen->findChildren<QLineEdit*>()) {
            if (isPartOfQtsOwn(box)) continue;
            EXPECT_FALSE(box->accessibleName().isEmpty())
                << screen->objectName().toStdString() << " " << box->objectName().toStdString();
            ++boxCount;
        }
    }
    EXPECT_EQ(boxCount, int(std::size(boxes)));
}

TEST_F(AccessibleNames, ExitPictureIsNamedByItsLabel) {
    EXPECT_EQ(control(Form1, "Image3")->accessibleName(), control<QLabel>(Form1, "Label2")->text());
}

// The change-password box serves two steps; its name follows the label shown.
TEST_F(AccessibleNames, PasswordBoxIsNamedByTheStepItServes) {
    auto* box = control<QLineEdit>(Form9, "Edit1");
    EXPECT_EQ(box->accessibleName(), text("Введите старый пароль"));
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    visit(Form9, [box] {
        typeInto(box, QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        ASSERT_TRUE(shown(control(Form9, "Label3")));
        EXPECT_EQ(box->accessibleName(), text("Введите новый пароль"));
        EXPECT_EQ(spokenName(box), text("Введите новый пароль"));
    });
}

}  // namespace
}  // namespace kavrel::testing_screens
