// The frame that the six task screens share: window, background, title, "Назад", menus.

#include <QMenu>
#include <QMenuBar>

#include "ScreenFixture.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {
namespace {

// Holds six task windows to one set of expectations: a row of kFrames supplies what differs
// between them, and each test of Frame runs once per row. The layout test reads the window without
// logging in or opening it. The others log in first, open the screen from the main window through
// openFromMain or `visit`, and act or measure in a callback while it is shown. What the callback
// sees is kept in local variables and mostly checked after the screen has been left.
struct Title {
    const char* name;
    const char* text;
    QPoint place;
};

struct FrameCase {
    // Expected object name of the window, and also the ending of the gtest name, so it must be
    // unique.
    const char* form;
    // Called when a test runs, because the table itself is initialised before main.
    QWidget* (*screen)();
    const char* caption;
    // Width of the central widget; its height is 500 in every row and is written into the test.
    int clientWidth;
    int backgroundLeft;
    // A list because the speed test screen has a second title line; the other rows have one entry.
    std::vector<Title> titles;
    QRect back;
    int backPixels;
};

void PrintTo(const FrameCase& frame, std::ostream* out) { *out << frame.form; }

const FrameCase kFrames[] = {
    {"TForm7",
     []() -> QWidget* { return Form7; },
     "encrypt file",
     850,
     -5,
     {{"Label1", "Зашифровать файл", {288, 104}}},
     {712, 408, 111, 47},
     17},
    {"TForm8",
     []() -> QWidget* { return Form8; },
     "decrypt file",
     850,
     0,
     {{"Label1", "Расшифровать файл", {280, 96}}},
     {720, 408, 112, 44},
     20},
    {"TForm9",
     []() -> QWidget* { return Form9; },
     "Change password",
     800,
     0,
     {{"Label1", "Изменить пароль", {304, 88}}},
     {680, 440, 103, 34},
     20},
    {"TForm10",
     []() -> QWidget* { return Form10; },
     "encrypt archive",
     800,
     0,
     {{"Label7", "Зашифровать архив", {288, 104}}},
     {681, 424, 103, 45},
     20},
    {"TForm11",
     []() -> QWidget* { return Form11; },
     "decrypt archive",
     800,
     0,
     {{"Label7", "Расшифровать архив", {280, 104}}},
     {688, 416, 103, 44},
     17},
    {"TForm13",
     []() -> QWidget* { return Form13; },
     "Speed test",
     800,
     0,
     {{"Label1", "Тестирование скорости", {264, 96}}, {"Label2", "Шифрования", {328, 120}}},
     {680, 420, 103, 44},
     20},
};

class Frame : public ScreenTest, public ::testing::WithParamInterface<FrameCase> {
protected:
    // The cast is unchecked, so a row must name a form that really is a QMainWindow.
    QMainWindow* screen() const { return static_cast<QMainWindow*>(GetParam().screen()); }

    // Logs in and opens this screen from the main window as the user would; `inside` runs
    // while it is shown.
    void openFromMain(const std::function<void()>& inside) {
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        const TaskEntry* entry = taskEntryOf(screen());
        // On failure this returns from openFromMain alone and `inside` never runs, so callers
        // start their flags at false and check them afterwards.
        ASSERT_NE(entry, nullptr);
        openAndInspect([entry] { click(Form1, entry->label); }, [&](bool) { inside(); });
    }
};

TEST_P(Frame, WindowTitleBackgroundAndBackButtonAreInPlace) {
    const FrameCase& frame = GetParam();
    QMainWindow* window = screen();
    EXPECT_EQ(window->objectName(), frame.form);
    EXPECT_EQ(window->windowTitle(), text(frame.caption));
    EXPECT_EQ(window->centralWidget()->size(), QSize(frame.clientWidth, 500));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());  // fixed size
    EXPECT_EQ(window->menuBar()->objectName(), "MainMenu1");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(window->parentWidget(), nullptr);  // a window and a taskbar button of its own

    auto* background = control<QLabel>(window, "Image1");
    // The background keeps its size in every row, so in the windows 800 wide it reaches past the
    // right edge.
    EXPECT_EQ(background->geometry(), QRect(frame.backgroundLeft, 0, 854, 500));
    EXPECT_EQ(background->pixmap().size(), QSize(850, 500));

    for (const Title& title : frame.titles) {
        auto* label = control<QLabel>(window, title.name);
        EXPECT_EQ(label->text(), text(title.text));
        EXPECT_EQ(label->pos(), title.place) << title.name;
        // Applies the style to a widget that may not have been shown yet; before that, the font
        // and size hint can still be the unstyled ones.
        label->ensurePolished();
        EXPECT_EQ(label->font().pixelSize(), 23);
        EXPECT_TRUE(label->width() >= label->sizeHint().width()) << "the title shows in full";
    }

    auto* back = control<QPushButton>(window, "Button2");
    EXPECT_EQ(back->text(), text("Назад"));
    EXPECT_EQ(back->geometry(), frame.back);
    back->ensurePolished();
    EXPECT_EQ(back->font().pixelSize(), frame.backPixels);
    EXPECT_TRUE(shown(back));

    EXPECT_EQ(control<QMenu>(window, "MenuItem2")->title(), text("Действия"));
    EXPECT_EQ(control<QMenu>(window, "MenuItem3")->title(), text("Справка"));
    EXPECT_EQ(control<QMenu>(window, "MenuItem4")->title(), text("Выход"));
    EXPECT_EQ(control<QAction>(window, "MenuItem11")->text(), text("О программе"));
    EXPECT_EQ(control<QAction>(window, "MenuItem10")->text(), text("Выйти из программы"));
}

TEST_P(Frame, IsCentredOnTheMainWindow) {
    QPoint centre;
    openFromMain([&] { centre = screen()->frameGeometry().center(); });
    // Allows one pixel of rounding on each axis: an offset of (1, 1) has length 2 and passes, (2,
    // 1) has 3 and fails.
    EXPECT_LE((centre - Form1->frameGeometry().center()).manhattanLength(), 2);
}

// Opened again and again, the screen appears where it appeared the first time, and "Назад" brings
// the main window back where it was.
TEST_P(Frame, ReopensInThePlaceItOpenedIn) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    const TaskEntry* entry = taskEntryOf(screen());
    ASSERT_NE(entry, nullptr);
    const QRect mainPlace = Form1->geometry();
    std::vector<QRect> places;
    // Several rounds, so that a small shift at each opening, such as the height of a title bar,
    // would show.
    for (int opening = 0; opening < 4; ++opening) {
        visit(*entry, [&] { places.push_back(screen()->geometry()); });
        EXPECT_EQ(Form1->geometry(), mainPlace) << "after opening " << opening;
    }
    // Catches a visit whose body did not run; with an empty list the loop below would check
    // nothing.
    ASSERT_EQ(places.size(), 4u);
    for (const QRect& place : places) EXPECT_EQ(place, places.front());
}

// The main window near a corner of the screen (moved there by the user): the screen it opens is
// centred on it as far as the screen allows: within the screen along each side where it fits, and
// overhanging both edges alike where it does not (a screen narrower than the window).
TEST_P(Frame, StaysOnTheScreenWhenTheMainWindowIsNearItsEdge) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    const QRect available = Form1->screen()->availableGeometry();
    const TaskEntry* entry = taskEntryOf(screen());
    ASSERT_NE(entry, nullptr);
    // With an available area of 1920 by 1080 at the origin, the main window goes to (1819, 1019)
    // and then to (-300, -200), partly off the screen both times.
    for (const QPoint corner : {available.bottomRight() - QPoint(100, 60),
                                available.topLeft() - QPoint(300, 200)}) {
        Form1->move(corner);
        QRect place;
        // The frame geometry counts the title bar and borders, which must stay on the screen too.
        visit(*entry, [&] { place = screen()->frameGeometry(); });
        SCOPED_TRACE(testing::Message() << "main window at " << corner.x() << ", " << corner.y());
        if (place.width() <= available.width()) {
            EXPECT_GE(place.left(), available.left());
            EXPECT_LE(place.right(), available.right());
        } else {
            // One pixel for integer centres: a window 851 wide from -25 to 825 has centre 400, an
            // area from 0 to 799 has 399.
            EXPECT_LE(std::abs(place.center().x() - available.center().x()), 1);
        }
        // Height is judged apart from width, since a window can fit along one side and overhang
        // the other.
        if (place.height() <= available.height()) {
            EXPECT_GE(place.top(), available.top());
            EXPECT_LE(place.bottom(), available.bottom());
        } else {
            EXPECT_LE(std::abs(place.center().y() - available.center().y()), 1);
        }
    }
}

TEST_P(Frame, TitleBarCloseActsAsBack) {
    bool closedScreen = false;
    openFromMain([&] {
        closeByTitleBar(screen());
        closedScreen = !shown(screen());
    });
    EXPECT_TRUE(closedScreen);
    EXPECT_TRUE(shown(Form1));
    // The same state as after a login: closing the screen leads back to the menu.
    EXPECT_TRUE(inMenuState());
}

TEST_P(Frame, TitleBarCloseIsIgnoredWhileBackIsHidden) {
    bool stayed = false;
    openFromMain([&] {
        auto* back = control<QPushButton>(screen(), "Button2");
        back->hide();  // as while a job runs
        closeByTitleBar(screen());
        // Both halves matter: the screen is still there, and the main window has not come back
        // behind it.
        stayed = shown(screen()) && !shown(Form1);
        // Back is restored and used so that the screen is left in the normal way and the main
        // window returns.
        back->show();
        back->click();
    });
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(shown(Form1));
}

TEST_P(Frame, AboutOpensModelesslyAndTheScreenStaysUsable) {
    bool aboutReturnedAtOnce = false;
    bool aboutShown = false;
    bool aboutClosable = false;
    openFromMain([&] {
        bool returned = false;
        // Tells modal from modeless. A modal window would run its own event loop inside `choose`,
        // firing the timer while `returned` is still false; otherwise the timer waits for
        // processEvents below and sees true. That call also has to come before `returned` goes out
        // of scope, as the timer holds a reference to it.
        QTimer::singleShot(0, [&] { aboutReturnedAtOnce = returned; });
        choose(screen(), "MenuItem11");
        returned = true;
        QCoreApplication::processEvents();
        aboutShown = shown(Form2);
        choose(screen(), "MenuItem11");  // asked again while open: comes to the front
        aboutShown = aboutShown && shown(Form2);
        closeByTitleBar(Form2);
        aboutClosable = !shown(Form2);
        // Opened once more after being closed, and left open for the checks made from the main
        // window.
        choose(screen(), "MenuItem11");
        click(screen(), "Button2");  // the screen itself still takes input
    });
    EXPECT_TRUE(aboutReturnedAtOnce);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(aboutClosable);
    EXPECT_TRUE(shown(Form1));
    EXPECT_TRUE(shown(Form2));  // left open; the main screen asking for it raises it
    openAndInspect([] { click(Form1, "Label10"); },
                   [](bool openReturned) { EXPECT_TRUE(openReturned); });
    EXPECT_TRUE(reported.empty());
}

TEST_P(Frame, QuitMenuEndsTheProgram) {
    // Quit is chosen while the task screen is open, so the program has to end from there, without
    // going back to the main window first.
    EXPECT_TRUE(
        endsTheProgram([this] { openFromMain([this] { choose(screen(), "MenuItem10"); }); }));
}

INSTANTIATE_TEST_SUITE_P(TaskScreens, Frame, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.form); });

}  // namespace
}  // namespace kavrel::testing_screens
