// Every screen by keyboard: Tab visits each control of a screen once, in reading order, and comes
// back to the first; the main window's tiles are reached by Tab and pressed by Enter or Space, and
// a screen reader sees buttons; Esc leaves a task screen as "Назад" does and closes the about
// screen; Tab leaves the archive's file list, Ctrl+Tab moves between its cells.

#include <QAccessible>
#include <QTableWidget>

#include "FileScreens.h"

namespace kavrel::testing_screens {
namespace {

// The control of the design that holds `widget` (a cell editor is the list's): the nearest widget
// up from it whose name the design gives.
QString designName(QWidget* widget) {
    for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QString name = at->objectName();
        if (!name.isEmpty() && !name.startsWith(u"qt_")) return name;
    }
    return {};
}

// The controls of a window that Tab can reach now: shown, enabled, taking the focus by Tab.
QStringList reachableByTab(QWidget* window) {
    QStringList names;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(u"qt_")) continue;
        if (widget->isVisibleTo(window) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            names << name;
        }
    }
    names.sort();
    return names;
}

// Presses a key where the keyboard's keys go: the control with the focus, else the window.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = window->focusWidget();
    QTest::keyClick(focused != nullptr ? focused : window, key, modifiers);
}

// Types a text where the keyboard's keys go, key by key (the first key into a cell of the list
// opens its editor, which takes the rest).
void typeWhereFocused(QWidget* window, const QString& typed) {
    for (const QChar character : typed) {
        QWidget* focused = window->focusWidget();
        QTest::sendKeyEvent(QTest::Click, focused != nullptr ? focused : window, Qt::Key_unknown,
                            QString(character), Qt::NoModifier);
    }
}

// The controls Tab visits from the first of `order`, until it comes back to it.
QStringList tabFromFirst(QWidget* window, const QStringList& order) {
    control(window, qPrintable(order.front()))->setFocus(Qt::TabFocusReason);
    QStringList visited{designName(window->focusWidget())};
    for (int step = 0; step < 2 * order.size(); ++step) {
        press(window, Qt::Key_Tab);
        const QString at = designName(window->focusWidget());
        if (at == visited.front()) return visited;
        visited << at;
    }
    visited << QStringLiteral("(never back to the first)");
    return visited;
}

class Keyboard : public FileScreens {
public:
    // The encrypt-file screen once a job is done: the key display with "Копировать" and "Ok".
    void encryptAFile() {
        const auto source = files.path() / "plain.txt";
        writeFile(source, randomBytes(100));
        fill(Form7, "Edit2", boxPath(source));
        fill(Form7, "Edit4", folderText(files));
        fill(Form7, "Edit1", "plain.enc");
        click(Form7, "Button3");
        ASSERT_TRUE(shown(control(Form7, "Button4")));
    }

    // The encrypt-archive screen once a job is done: the key display with "Копировать" and "ОК".
    void packAFile() {
        const auto source = files.path() / "one.txt";
        writeFile(source, randomBytes(100));
        fileAnswer = boxPath(source);
        click(Form10, "SpeedButton1");
        fill(Form10, "Edit5", folderText(files));
        fill(Form10, "Edit2", "one.kva");
        click(Form10, "Button1");
        ASSERT_TRUE(shown(control(Form10, "Button3")));
    }

    // The change-password screen at its second step, the new password.
    void passOldPassword() {
        typeInto(box(Form9, "Edit1"), QString::fromUtf8(config::kDefaultPassword));
        click(Form9, "Button1");
        ASSERT_TRUE(shown(control(Form9, "Button3")));
    }
};

// A screen in one of its steps, and the order in which Tab visits its controls there.
struct TabOrderCase {
    const char* label;
    QWidget* (*window)();
    void (*prepare)(Keyboard& test);  // puts the screen into the step; nullptr: as it opens
    QStringList order;
};

void PrintTo(const TabOrderCase& tabOrder, std::ostream* out) { *out << tabOrder.label; }

const TabOrderCase kTabOrders[] = {
    {"MainWindowMenu",
     []() -> QWidget* { return Form1; },
     nullptr,
     {"Label4", "Label5", "Label6", "Label7", "Label8", "Label9", "Label10", "Image3"}},
    {"About", []() -> QWidget* { return Form2; }, nullptr, {"ListBox1"}},
    {"EncryptFile",
     []() -> QWidget* { return Form7; },
     nullptr,
     {"Edit2", "BitBtn1", "Edit4", "BitBtn2", "Edit3", "Edit1", "CheckBox1", "Button3", "Button2"}},
    {"EncryptFileKeyShown",
     []() -> QWidget* { return Form7; },
     [](Keyboard& test) { test.encryptAFile(); },
     {"Edit2", "BitBtn1", "Edit4", "BitBtn2", "Edit3", "Edit1", "CheckBox1", "Edit5", "Button4",
      "Button5", "Button2"}},
    {"DecryptFile",
     []() -> QWidget* { return Form8; },
     nullptr,
     {"Edit2", "BitBtn2", "Edit4", "BitBtn1", "Edit5", "Edit3", "CheckBox1", "Button3", "Button2"}},
    {"ChangePassword",
     []() -> QWidget* { return Form9; },
     nullptr,
     {"Edit1", "Button1", "Button2"}},
    {"ChangePasswordNewStep",
     []() -> QWidget* { return Form9; },
     [](Keyboard& test) { test.passOldPassword(); },
     {"Edit1", "Button3", "Button2"}},
    {"EncryptArchive",
     []() -> QWidget* { return Form10; },
     nullptr,
     {"Edit5", "BitBtn6", "Edit2", "Edit4", "CheckBox1", "ValueListEditor1", "SpeedButton1",
      "SpeedButton2", "Button1", "Button2"}},
    {"EncryptArchiveKeyShown",
     []() -> QWidget* { return Form10; },
     [](Keyboard& test) { test.packAFile(); },
     {"Edit5", "BitBtn6", "Edit2", "Edit4", "CheckBox1", "ValueListEditor1", "SpeedButton1",
      "SpeedButton2", "Edit1", "Button5", "Button3", "Button2"}},
    {"DecryptArchive",
     []() -> QWidget* { return Form11; },
     nullptr,
     {"Edit2", "BitBtn2", "Edit6", "BitBtn1", "Edit3", "CheckBox1", "Button3", "Button2"}},
    {"SpeedTest",
     []() -> QWidget* { return Form13; },
     nullptr,
     {"Edit1", "Edit2", "BitBtn1", "Button2"}},
};

class TabOrder : public Keyboard, public ::testing::WithParamInterface<TabOrderCase> {};

TEST_P(TabOrder, TabVisitsEveryControlOnceAndComesBackToTheFirst) {
    const TabOrderCase& tabOrder = GetParam();
    QWidget* window = tabOrder.window();
    const auto check = [&] {
        if (tabOrder.prepare != nullptr) tabOrder.prepare(*this);
        QStringList expectedSet = tabOrder.order;
        expectedSet.sort();
        EXPECT_EQ(reachableByTab(window), expectedSet) << "the table misses a control";
        EXPECT_EQ(tabFromFirst(window, tabOrder.order), tabOrder.order);
        // Shift+Tab goes the same way back.
        QStringList backwards{tabOrder.order.front()};
        for (qsizetype at = tabOrder.order.size() - 1; at > 0; --at) {
            backwards << tabOrder.order[at];
        }
        QStringList visited;
        for (qsizetype step = 0; step < tabOrder.order.size(); ++step) {
            visited << designName(window->focusWidget());
            press(window, Qt::Key_Backtab, Qt::ShiftModifier);
        }
        EXPECT_EQ(visited, backwards);
    };
    if (taskEntryOf(window) != nullptr) {
        visit(window, check);
    } else {
        window->show();
        check();
        if (window != Form1) window->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TabOrder, ::testing::ValuesIn(kTabOrders),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Keyboard, LoginStepTabsBetweenThePasswordOkAndTheExitSign) {
    restartProgram();  // before the login
    EXPECT_EQ(tabFromFirst(Form1, {"Edit1", "Button1", "Image3"}),
              QStringList({"Edit1", "Button1", "Image3"}));
}

// The grid of files: Tab from a cell being typed into keeps what was typed and goes on to the
// next control; Shift+Tab goes back; Ctrl+Tab moves from cell to cell and stays in the grid.
TEST_F(Keyboard, TabLeavesTheFileListAndCtrlTabMovesBetweenItsCells) {
    visit(Form10, [] {
        auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
        control(Form10, "CheckBox1")->setFocus(Qt::TabFocusReason);
        press(Form10, Qt::Key_Tab);
        ASSERT_EQ(designName(Form10->focusWidget()), "ValueListEditor1");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(list->currentColumn(), 0);

        typeWhereFocused(Form10, text("отчёт.txt"));  // any key starts editing the cell
        ASSERT_NE(Form10->focusWidget(), list);       // the cell's editor
        press(Form10, Qt::Key_Tab);
        EXPECT_EQ(designName(Form10->focusWidget()), "SpeedButton1");
        EXPECT_EQ(list->item(0, 0)->text(), text("отчёт.txt"));

        list->setFocus(Qt::BacktabFocusReason);
        press(Form10, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(Form10->focusWidget()->parentWidget()->parentWidget(), list);  // an editor
        EXPECT_EQ(list->currentColumn(), 1);
        typeWhereFocused(Form10, text("/папка/"));
        press(Form10, Qt::Key_Tab, Qt::ControlModifier);  // round to the first cell
        EXPECT_EQ(list->currentColumn(), 0);
        EXPECT_EQ(list->item(0, 1)->text(), text("/папка/"));
        press(Form10, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(designName(Form10->focusWidget()), "CheckBox1");
        EXPECT_EQ(list->rowCount(), 1);
    });
}

// Esc on a task screen: as "Назад", from whatever control has the focus.
class EscOnTaskScreen : public Keyboard, public ::testing::WithParamInterface<TaskEntry> {};

TEST_P(EscOnTaskScreen, LeavesTheScreenAsBackDoes) {
    QWidget* screen = GetParam().screen();
    bool left = false;
    openAndInspect([&] { click(Form1, GetParam().label); },
                   [&](bool) {
                       // From the control that Tab reaches first.
                       press(screen, Qt::Key_Tab);
                       ASSERT_NE(screen->focusWidget(), nullptr);
                       press(screen, Qt::Key_Escape);
                       left = !shown(screen);
                   });
    EXPECT_TRUE(left);
    EXPECT_TRUE(shown(Form1));
    EXPECT_TRUE(inMenuState());
}

INSTANTIATE_TEST_SUITE_P(TaskScreens, EscOnTaskScreen, ::testing::ValuesIn(kTaskEntries),
                         [](const auto& info) { return std::string(info.param.label); });

// While a job runs, "Назад" is hidden and Esc does nothing: the job runs to its end.
TEST_F(Keyboard, EscDoesNothingWhileAJobRuns) {
    visit(Form7, [this] {
        const auto source = files.path() / "large.bin";
        writeFile(source, randomBytes(kEightBlocks));
        fill(Form7, "Edit2", boxPath(source));
        fill(Form7, "Edit4", folderText(files));
        fill(Form7, "Edit1", "large.enc");
        bool stayed = false;
        DuringJob escape(Form7, [&] {
            press(Form7, Qt::Key_Escape);
            stayed = shown(Form7) && !shown(Form1);
        });
        click(Form7, "Button3");
        ASSERT_TRUE(escape.ran());
        EXPECT_TRUE(stayed);
        EXPECT_FALSE(shown(control(Form7, "Image2")));  // the job succeeded
        EXPECT_EQ(readFile(files.path() / "large.enc").size(), kEightBlocks);
        click(Form7, "Button4");
    });
}

// Esc in a cell being typed into ends the editing, as in any list; the screen stays.
TEST_F(Keyboard, EscInACellOfTheFileListOnlyCancelsTheCell) {
    visit(Form10, [] {
        auto* list = control<QTableWidget>(Form10, "ValueListEditor1");
        list->setFocus(Qt::TabFocusReason);
        typeWhereFocused(Form10, text("черновик"));
        ASSERT_NE(Form10->focusWidget(), list);  // the cell's editor
        press(Form10, Qt::Key_Escape);
        EXPECT_TRUE(shown(Form10));
        EXPECT_TRUE(list->item(0, 0) == nullptr || list->item(0, 0)->text().isEmpty());
        list->setFocus(Qt::OtherFocusReason);
        press(Form10, Qt::Key_Escape);  // from the list itself: as "Назад"
        EXPECT_FALSE(shown(Form10));
    });
}

// Esc on the about screen closes it, from the main window (modal) and from a task screen.
TEST_F(Keyboard, EscClosesTheAboutScreen) {
    openAndInspect([] { click(Form1, "Label10"); },
                   [](bool) {
                       ASSERT_TRUE(shown(Form2));
                       press(Form2, Qt::Key_Escape);
                       EXPECT_FALSE(shown(Form2));
                   });
    EXPECT_FALSE(shown(Form2));
    EXPECT_TRUE(shown(Form1));
    visit(Form8, [] {
        choose(Form8, "MenuItem11");
        ASSERT_TRUE(shown(Form2));
        press(Form2, Qt::Key_Escape);
        EXPECT_FALSE(shown(Form2));
        EXPECT_TRUE(shown(Form8));  // the task screen stays
    });
}

// The main window's tiles, each by the key that presses it, and what it opens.
struct TilePress {
    const char* tile;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QWidget* (*opens)();
};

void PrintTo(const TilePress& tile, std::ostream* out) { *out << tile.tile; }

const TilePress kTilePresses[] = {
    {"Label4", Qt::Key_Return, Qt::NoModifier, []() -> QWidget* { return Form7; }},
    {"Label5", Qt::Key_Space, Qt::NoModifier, []() -> QWidget* { return Form8; }},
    {"Label6", Qt::Key_Enter, Qt::KeypadModifier, []() -> QWidget* { return Form10; }},
    {"Label7", Qt::Key_Return, Qt::NoModifier, []() -> QWidget* { return Form11; }},
    {"Label8", Qt::Key_Space, Qt::NoModifier, []() -> QWidget* { return Form13; }},
    {"Label9", Qt::Key_Return, Qt::NoModifier, []() -> QWidget* { return Form9; }},
    {"Label10", Qt::Key_Space, Qt::NoModifier, []() -> QWidget* { return Form2; }},
};

class TileByKeyboard : public Keyboard, public ::testing::WithParamInterface<TilePress> {};

TEST_P(TileByKeyboard, OpensItsScreenAndIsAButtonForScreenReaders) {
    const TilePress& tile = GetParam();
    auto* label = control<QLabel>(Form1, tile.tile);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), label->text());
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_TRUE(accessible->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));

    // Reached by Tab from the window, as after the login.
    EXPECT_EQ(Form1->focusWidget(), Form1) << "no tile has the focus after the login";
    int tabs = 0;
    while (Form1->focusWidget() != label && tabs++ < 10) press(Form1, Qt::Key_Tab);
    ASSERT_EQ(Form1->focusWidget(), label);
    EXPECT_TRUE(accessible->state().focused);

    QWidget* screen = tile.opens();
    bool opened = false;
    openAndInspect([&] { QTest::keyClick(label, tile.key, tile.modifiers); },
                   [&](bool) {
                       opened = shown(screen);
                       if (screen == Form2) {
                           Form2->close();
                       } else if (shown(control(screen, "Button2"))) {
                           click(screen, "Button2");
                       }
                   });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(shown(Form1));
    EXPECT_EQ(Form1->focusWidget(), label) << "back on the tile that opened the screen";
}

INSTANTIATE_TEST_SUITE_P(Tiles, TileByKeyboard, ::testing::ValuesIn(kTilePresses),
                         [](const auto& info) { return std::string(info.param.tile); });

TEST_F(Keyboard, OtherKeysOnATileDoNothing) {
    auto* label = control<QLabel>(Form1, "Label4");
    label->setFocus(Qt::TabFocusReason);
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_A, Qt::NoModifier}, std::pair{Qt::Key_Return, Qt::ControlModifier},
          std::pair{Qt::Key_Space, Qt::ShiftModifier}}) {
        QTest::keyClick(label, key, modifiers);
        EXPECT_FALSE(shown(Form7));
        EXPECT_TRUE(shown(Form1));
    }
}

// A screen reader's press action starts the tile as a press of Space does.
TEST_F(Keyboard, ScreenReadersPressActionOpensTheTilesScreen) {
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(control(Form1, "Label8"));
    ASSERT_NE(accessible, nullptr);
    bool opened = false;
    openAndInspect(
        [&] {
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCoreApplication::sendPostedEvents(control(Form1, "Label8"));
        },
        [&](bool) {
            opened = shown(Form13);
            click(Form13, "Button2");
        });
    EXPECT_TRUE(opened);
}

// The exit sign is a button too: named by its label, pressed by the keyboard it ends the program.
TEST_F(Keyboard, ExitSignIsAButtonThatEndsTheProgram) {
    auto* sign = control(Form1, "Image3");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(sign);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), text("Выход"));
    sign->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(endsTheProgram([sign] { QTest::keyClick(sign, Qt::Key_Space); }));
}

// The tile with the focus carries a mark along its edge; without the focus it looks exactly as it
// did before it had it.
TEST_F(Keyboard, FocusMarkShowsOnlyOnTheTileWithTheFocus) {
    auto* label = control<QLabel>(Form1, "Label6");
    const QImage atRest = label->grab().toImage();
    const QColor background(0xF6, 0xF6, 0x30);
    const int middle = atRest.height() / 2;
    EXPECT_EQ(atRest.pixelColor(1, middle), background);

    label->setFocus(Qt::TabFocusReason);
    const QImage focused = label->grab().toImage();
    int markPixels = 0;
    for (int x = 0; x < focused.width(); ++x) markPixels += focused.pixelColor(x, 1) != background;
    EXPECT_GT(markPixels, focused.width() / 4) << "a mark along the top edge";
    EXPECT_LT(focused.pixelColor(1, middle).lightness(), 100) << "a dark mark along the side";

    control(Form1, "Label7")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(label->grab().toImage(), atRest);
}

}  // namespace
}  // namespace kavrel::testing_screens
