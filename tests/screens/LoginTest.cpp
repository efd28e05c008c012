// The login and main menu screen: login check, reveal, hover, task entries, exit.

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QRegularExpression>
#include <filesystem>

#include "ScreenFixture.h"
#include "access/PasswordRecord.h"
#include "kavrel_config.h"

namespace kavrel::testing_screens {
namespace {

// Drives the main window Form1 through controls and menu actions found by name, first in its login
// state and then in the menu state that a right password leads to. Most tests log in with
// typeAndLogIn, act by mouse, key or menu, and then compare visibility, geometry, pixels or the
// stored password record. Screens opened from the window are looked at inside the callback of
// openAndInspect or visit, because a modal one holds up the call that opened it. The name lists
// below are shared by the state checks and the hover cases, and error reports are collected in
// `reported` instead of being waited on by a person.
const char* const kLoginControls[] = {"Label11", "Label3", "Edit1", "Button1"};
// Also the parameter list of the Hover tests, so a name added here gets a hover case as well as
// the check that it is hidden before the login.
const char* const kTaskLabels[] = {"Label4", "Label5", "Label6", "Label7",
                                   "Label8", "Label9", "Label10"};
// Only the items that stay hidden until the login belong here. MenuItem10 does not: an exit case
// below chooses it before the login.
const char* const kTaskItems[] = {"MenuItem1", "MenuItem5", "MenuItem6",
                                  "MenuItem7", "MenuItem8", "MenuItem9"};

// Checks the whole login state with EXPECT, so one run reports all the differences. `typed` is
// what the password box must still hold, which tells a refused attempt that keeps its text from
// one that clears it.
void expectLoginState(const QString& typed) {
    for (const char* name : kLoginControls) EXPECT_TRUE(shown(control(Form1, name))) << name;
    for (const char* name : kTaskLabels) EXPECT_FALSE(shown(control(Form1, name))) << name;
    // Menu items are QActions and not widgets, so their own visible flag is asked instead of
    // shown().
    for (const char* name : kTaskItems) EXPECT_FALSE(control<QAction>(Form1, name)->isVisible());
    EXPECT_FALSE(shown(control(Form1, "Image4")));
    EXPECT_FALSE(shown(control(Form1, "Image5")));
    EXPECT_EQ(control<QLineEdit>(Form1, "Edit1")->text(), typed);
}

using Login = ScreenTest;

TEST_F(Login, OpensAskingForThePasswordWithTheDefaultAsHint) {
    EXPECT_EQ(Form1->windowTitle(), text("Kavrel ") + QString::fromUtf8(config::kVersion));
    expectLoginState("");
    EXPECT_EQ(control<QLabel>(Form1, "Label3")->text(),
              text("По умолчанию ") + QString::fromUtf8(config::kDefaultPassword));
    auto* box = control<QLineEdit>(Form1, "Edit1");
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    // The window's focusWidget() names the child that holds its focus even when the window is not
    // the active one, so the check does not depend on how the desktop hands out activation.
    EXPECT_EQ(Form1->focusWidget(), box);
    // Every typed character shows as a star.
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), '*');
    // The exit sign and its caption are visible in both states, which is why they are missing from
    // kLoginControls, whose controls must vanish after the login.
    EXPECT_TRUE(shown(control(Form1, "Image3")));
    EXPECT_TRUE(shown(control(Form1, "Label2")));
}

TEST_F(Login, FirstRunWritesTheDefaultRecordAndRefusesAnyOtherPassword) {
    typeAndLogIn("4321");
    expectLoginState("4321");  // nothing changes, the text stays for another try
    // Read straight after a refusal: the default record must be in the store without anyone having
    // been admitted.
    EXPECT_EQ(storedRecord(), defaultRecord());
    typeAndLogIn("12345");
    expectLoginState("12345");
    EXPECT_TRUE(reported.empty());
}

// The right password is typed on purpose. With a wrong one the login state would stay anyway, and
// the test would pass even if Enter did submit. Key_Return is the main key and Key_Enter the one
// on the keypad.
TEST_F(Login, EnterInThePasswordBoxDoesNotLogIn) {
    auto* box = control<QLineEdit>(Form1, "Edit1");
    typeInto(box, QString::fromUtf8(config::kDefaultPassword));
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_Enter);
    expectLoginState(QString::fromUtf8(config::kDefaultPassword));
}

// Once another record is stored the default password is refused. The second attempt differs from
// the right one only in the case of its first letter, and the third must succeed although two
// refusals came before it.
TEST_F(Login, StoredRecordDecidesWhoIsAdmitted) {
    seams().openPasswordStore()->write(newRecord(text("пароль")));
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    expectLoginState(QString::fromUtf8(config::kDefaultPassword));
    typeAndLogIn(text("Пароль"));
    expectLoginState(text("Пароль"));
    typeAndLogIn(text("пароль"));
    EXPECT_TRUE(inMenuState());
}

TEST_F(Login, RevealEndsWithEveryLabelAndPictureInItsPlace) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    // A first login with the right password leaves the default record in the store too, as a
    // refused one does in the test above.
    EXPECT_EQ(storedRecord(), defaultRecord());
    for (const char* name : kLoginControls) EXPECT_FALSE(shown(control(Form1, name))) << name;
    for (const char* name : kTaskItems) EXPECT_TRUE(control<QAction>(Form1, name)->isVisible());
    struct Place {
        const char* name;
        QRect geometry;
    };
    // Final places as x, y, width, height within the parent. The right-hand labels end at 416 +
    // 384 = 800, the full width of the central widget; the left-hand ones start at 0. Image3, from
    // (704, 416) to (776, 488), lies inside the rectangle of Label2, so these two overlap by
    // design of the numbers.
    const Place places[] = {
        {"Label4", {416, 128, 384, 32}},  {"Label5", {416, 176, 384, 32}},
        {"Label6", {0, 224, 384, 32}},    {"Label7", {0, 272, 384, 32}},
        {"Label8", {0, 344, 384, 32}},    {"Label9", {0, 384, 384, 32}},
        {"Label10", {0, 424, 384, 32}},   {"Image4", {72, 72, 128, 128}},
        {"Image5", {488, 224, 128, 128}}, {"Label2", {686, 376, 106, 126}},
        {"Image3", {704, 416, 72, 72}},
    };
    for (const Place& place : places) {
        QWidget* widget = control(Form1, place.name);
        EXPECT_TRUE(shown(widget)) << place.name;
        EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    }
}

TEST_F(Login, LoginControlsHaveTheirPlacesAndFonts) {
    struct Expected {
        const char* name;
        QPoint place;
        int pixels;  // character height
    };
    const Expected controls[] = {
        {"Label11", {248, 168}, 37},
        {"Label3", {296, 210}, 17},
        {"Button1", {248, 274}, 27},
        {"Label2", {686, 376}, 27},  // a cell height of 31
    };
    for (const Expected& expected : controls) {
        QWidget* widget = control(Form1, expected.name);
        // Settles the font that the style gives the widget. Before polishing, font() may still
        // return a value that showing the widget would change.
        widget->ensurePolished();
        EXPECT_EQ(widget->pos(), expected.place) << expected.name;
        EXPECT_EQ(widget->font().pixelSize(), expected.pixels) << expected.name;
    }
    // The box and the button share the left edge 248 and the width 280, so a change to one of them
    // has to be made to the other.
    EXPECT_EQ(control(Form1, "Edit1")->geometry(), QRect(248, 234, 280, 23));
    EXPECT_EQ(control(Form1, "Button1")->size(), QSize(280, 48));
    EXPECT_EQ(control<QPushButton>(Form1, "Button1")->text(), "OK");
    EXPECT_EQ(control<QLabel>(Form1, "Label11")->text(), text("Введите пароль"));
    EXPECT_EQ(control<QLabel>(Form1, "Label2")->text(), text("Выход"));
    // The central widget is measured, not the window, because the window's height also takes in
    // the menu bar.
    EXPECT_EQ(Form1->centralWidget()->size(), QSize(800, 500));
}

// Judges colour and alignment from rendered pixels: grab() paints the label into an image, and a
// few points are compared with the exact background colour. A change of font, margin or row height
// can therefore move the text away from the sampled places.
TEST_F(Login, TaskLabelsShowTheirCaptionsOnTheirColours) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    struct Expected {
        const char* name;
        const char* caption;
        QColor background;
        // The labels at the left edge of the window have their text at the right and Label4 and
        // Label5 the other way round, so captions face the middle of the window.
        bool textAtRight;
    };
    const Expected labels[] = {
        {"Label4", "Зашифровать файл", QColor(0x95, 0xEF, 0xD0), false},
        {"Label5", "Расшифровать файл", QColor(0x95, 0xEF, 0xD0), false},
        {"Label6", "Зашифровать архив", QColor(0xF6, 0xF6, 0x30), true},
        {"Label7", "Расшифровать архив", QColor(0xF6, 0xF6, 0x30), true},
        {"Label8", "Тест скорости шифрования", QColor(0x84, 0xF8, 0x84), true},
        {"Label9", "Изменить пароль", QColor(0xF9, 0xA6, 0xCD), true},
        {"Label10", "Справка", QColor(0xDD, 0xA7, 0xF8), true},
        {"Label2", "Выход", QColor(0x53, 0xD0, 0xC0), false},
    };
    for (const Expected& expected : labels) {
        auto* label = control<QLabel>(Form1, expected.name);
        EXPECT_EQ(label->text(), text(expected.caption));
        const QImage image = label->grab().toImage();
        // The bottom row is background from edge to edge; the text starts at one side.
        const int bottom = image.height() - 1;
        EXPECT_EQ(image.pixelColor(0, bottom), expected.background) << expected.name;
        EXPECT_EQ(image.pixelColor(image.width() - 1, bottom), expected.background);
        const int row = 14;  // through the first line of text
        // For an image 384 pixels wide with the text at the right, textSide is 372 and emptySide
        // is 12; with the text at the left they change places.
        const int textSide = expected.textAtRight ? image.width() - 12 : 12;
        const int emptySide = expected.textAtRight ? 12 : image.width() - 12;
        bool textAtTextSide = false;
        // Twenty columns are searched, 362 to 381 in the example above, because a single point
        // could fall between two strokes of a letter. One point is enough on the empty side, where
        // nothing but background may appear.
        for (int x = textSide - 10; x < textSide + 10; ++x) {
            textAtTextSide = textAtTextSide || image.pixelColor(x, row) != expected.background;
        }
        EXPECT_TRUE(textAtTextSide) << expected.name;
        EXPECT_EQ(image.pixelColor(emptySide, row), expected.background) << expected.name;
        // Label2 is the caption of the exit sign and no task label. Its font is set in pixels and
        // checked in the test above, and the hand cursor is checked on Image3 after the loop.
        if (QString(expected.name) != "Label2") {
            EXPECT_EQ(label->font().pointSize(), 17);
            EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        }
    }
    EXPECT_EQ(control(Form1, "Image3")->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Login, LabelInViewCanBeClickedWhileTheMenuSlidesIn) {
    QLabel* label6 = control<QLabel>(Form1, "Label6");
    QLabel* label4 = control<QLabel>(Form1, "Label4");
    // Starts at 0 so that a click that never took place fails the test too: 0 is not greater than
    // 416.
    int label4WhenOpened = 0;
    // Watches the reveal from inside its event processing; clicks "Зашифровать архив" once
    // most of it is in view.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Label6 slides in from the left and is 384 wide, so at x = -100 there are 284 pixels of
        // it in view. Until then the watcher just waits for its next turn.
        if (label6->x() < -100) return;
        // Stopped before the visit, because the modal screen runs an event loop of its own in
        // which the timer would fire again and start a second visit inside the first.
        watcher.stop();
        visit(Form10, [&] {  // modally, in the middle of the reveal
            EXPECT_FALSE(shown(Form1));
            // Label4 comes in from the right and ends at 416, so a larger x recorded here proves
            // that the reveal was still under way.
            label4WhenOpened = label4->x();
        });
    });
    // An interval of 0 fires on each pass of the event loop. The timer has to be running before
    // the login, since the reveal takes place within typeAndLogIn and is over when that returns.
    watcher.start(0);
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    EXPECT_GT(label4WhenOpened, 416);  // opened before the labels had arrived
    EXPECT_EQ(label4->x(), 416);
    EXPECT_EQ(label6->x(), 0);
    EXPECT_TRUE(shown(Form1));
}

class Hover : public ScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Hover, LabelGrowsWhileThePointerIsOnIt) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    auto* label = control<QLabel>(Form1, GetParam());
    // Taken before the pointer arrives: the label must grow to the right and downwards from an
    // unmoved corner, by 15 and 7 pixels (384 x 32 to 399 x 39).
    const QPoint topLeft = label->pos();
    QTest::mouseMove(label, QPoint(20, 10));
    EXPECT_EQ(label->geometry(), QRect(topLeft, QSize(399, 39)));
    EXPECT_EQ(label->font().pointSize(), 24);
    // Image5 is a resting place clear of the grown labels. It starts at x = 488, beyond the 399
    // that the left-hand ones reach, and at y = 224, below the 176 + 39 = 215 where a grown Label5
    // ends.
    QTest::mouseMove(control(Form1, "Image5"), QPoint(5, 5));
    EXPECT_EQ(label->geometry(), QRect(topLeft, QSize(384, 32)));
    EXPECT_EQ(label->font().pointSize(), 17);
}

// Without a name function the cases are numbered by their position in kTaskLabels, so reordering
// that list renames them.
INSTANTIATE_TEST_SUITE_P(TaskLabels, Hover, ::testing::ValuesIn(kTaskLabels));

// Each task label and its menu item hide the main window and open their screen, modally or
// modelessly; "Назад" brings the main window back in its menu state.
class TaskEntries : public ScreenTest,
                    public ::testing::WithParamInterface<std::tuple<TaskEntry, bool>> {};

TEST_P(TaskEntries, OpenTheirScreenTheRightWay) {
    // Plain copies, not structured bindings: the lambdas below use them.
    const TaskEntry& entry = std::get<0>(GetParam());
    const bool byMenu = std::get<1>(GetParam());
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    QWidget* screen = entry.screen();
    bool wasShown = false;
    openAndInspect(
        [&] {
            if (byMenu) {
                choose(Form1, entry.menuItem);
            } else {
                click(Form1, entry.label);
            }
        },
        [&](bool openReturned) {
            // A modal screen is inspected while the call that opened it is still waiting, so
            // openReturned is false; a modeless one lets the call return first.
            EXPECT_EQ(openReturned, !entry.modal);
            wasShown = shown(screen);
            EXPECT_FALSE(shown(Form1));
            for (const TaskEntry& other : kTaskEntries) {
                if (other.screen() != screen) {
                    EXPECT_FALSE(shown(other.screen()));
                }
            }
            // The screen has to be left inside the inspection, because a modal one keeps the
            // opening call from returning until it is closed.
            click(screen, "Button2");
        });
    EXPECT_TRUE(wasShown);
    EXPECT_FALSE(shown(screen));
    EXPECT_TRUE(shown(Form1));
    EXPECT_TRUE(inMenuState());
}

INSTANTIATE_TEST_SUITE_P(LabelsAndMenu, TaskEntries,
                         ::testing::Combine(::testing::ValuesIn(kTaskEntries), ::testing::Bool()),
                         [](const auto& info) {
                             // Names in a suite must be unique. An entry runs twice, once by label
                             // and once by menu, and taking the name of the control that was used
                             // keeps the two apart.
                             const TaskEntry& entry = std::get<0>(info.param);
                             return std::string(std::get<1>(info.param) ? entry.menuItem
                                                                        : entry.label);
                         });

// "Справка" and "О программе" open the about screen modally; the main window stays visible but
// takes no input until the about screen is closed.
class AboutFromMain : public ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AboutFromMain, IsModalAndKeepsTheMainWindowVisible) {
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    openAndInspect(
        [&] {
            if (GetParam()) {
                choose(Form1, "MenuItem11");
            } else {
                click(Form1, "Label10");
            }
        },
        [&](bool openReturned) {
            EXPECT_FALSE(openReturned);
            EXPECT_TRUE(shown(Form2));
            EXPECT_TRUE(shown(Form1));
            // Label5 would open Form8 in the menu state, so Form8 staying hidden shows that the
            // modal about screen holds back input to the main window.
            click(Form1, "Label5");  // refused while the about screen is open
            EXPECT_FALSE(shown(Form8));
            closeByTitleBar(Form1);  // so is closing the main window
            EXPECT_TRUE(shown(Form1));
            // Ends the modal call; the checks after openAndInspect rely on it having returned.
            closeByTitleBar(Form2);
        });
    EXPECT_FALSE(shown(Form2));
    EXPECT_TRUE(shown(Form1));
}

INSTANTIATE_TEST_SUITE_P(LabelOrMenu, AboutFromMain, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "MenuItem11" : "Label10");
});

// What the about text's address line names: the web site the build was given, else the README
// that the program finds (here one that the test puts in place of it).
QString addressShownWith(const std::filesystem::path& readme) {
    const QString website = QString::fromUtf8(config::kWebsite);
    if (website.isEmpty()) return nativePath(readme);
    // A value with a scheme is a web address and is shown unchanged. A bare file name such as
    // README.txt has no scheme and is resolved against the program's folder in the next line.
    if (!QUrl(website).scheme().isEmpty()) return website;
    return QDir::toNativeSeparators(QDir(QCoreApplication::applicationDirPath()).filePath(website));
}

// Points the about screen at a README of the test's own (for the next start of the program).
void useReadme(const testing_support::TempDir& folder, std::filesystem::path& readme) {
    readme = folder.path() / "README.md";
    testing_support::writeFile(readme, std::string("# Kavrel\n"));
    // The lambda holds its own copy of the path, so it does not depend on the caller's variable.
    // The file itself lies in `folder`, which the caller has to keep for as long as the program
    // may look for it.
    seams().readmePlaces = [readme] { return QStringList{nativePath(readme)}; };
}

TEST_F(Login, AboutScreenHoldsItsNineLines) {
    testing_support::TempDir docs;
    std::filesystem::path readme;
    useReadme(docs, readme);
    restartProgram();
    auto* list = control<QListWidget>(Form2, "ListBox1");
    const QStringList lines = {
        text("Kavrel ") + QString::fromUtf8(config::kVersion),  // CMake's project version
        text("Изменения:"),
        text("+Переработана вся концепция программы"),
        text("+Добавлен тест скорости шифрования"),
        text("+Переработано архивное шифрование"),
        text("+Переработан дизайн программы"),
        QString(),
        text("Обратная связь и инструкция на сайте ") + addressShownWith(readme),
        QString(),
    };
    // ASSERT, because the loop runs to the list's own count and indexes `lines` with it; a longer
    // list would read past the end.
    ASSERT_EQ(list->count(), lines.size());
    for (int line = 0; line < list->count(); ++line) {
        EXPECT_EQ(list->item(line)->text(), lines[line]);
    }
    EXPECT_EQ(Form2->windowTitle(), "about");
    EXPECT_EQ(Form2->size(), QSize(551, 237));
    // The list begins 8 pixels above the window's top edge and is 245 high, so it ends at -8 + 245
    // = 237, exactly the window's height.
    EXPECT_EQ(list->geometry(), QRect(0, -8, 551, 245));
}

// A click selects a line and nothing more; a double click on the address line (or Enter on it)
// opens the address: a web address as it is, the Windows build's README.txt from the program's
// folder.
TEST_F(Login, AddressLineOpensTheAddressWhenActivated) {
    testing_support::TempDir docs;
    std::filesystem::path readme;
    useReadme(docs, readme);
    restartProgram();
    std::vector<QUrl> opened;
    // Records the address instead of handing it to the system, and returns true so that the
    // program takes the opening as successful.
    seams().openAddress = [&](const QUrl& address) {
        opened.push_back(address);
        return true;
    };
    auto* list = control<QListWidget>(Form2, "ListBox1");
    Form2->show();
    // The click positions come from the item rectangles on screen, so the window has to be up
    // before they are asked for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
    const auto pointOf = [&](int line) { return list->visualItemRect(list->item(line)).center(); };
    // A double click as the system delivers it: a click, then the second press as a double click.
    const auto doubleClick = [&](int line) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(line));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(line));
    };

    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(7));
    EXPECT_EQ(list->currentRow(), 7);
    EXPECT_TRUE(opened.empty());
    doubleClick(0);
    EXPECT_TRUE(opened.empty());

    doubleClick(7);
    EXPECT_EQ(opened.size(), 1u);
    list->setCurrentRow(7);
    QTest::keyClick(list, Qt::Key_Return);
    // ASSERT, since the lines below index both entries. The double click and Enter must have
    // opened the same address once each.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], opened[1]);
    const QString address = addressShownWith(readme);
    // A Windows path such as C:/docs/README.md can parse as a URL with the scheme "c", so an
    // absolute file path is ruled out before the text is treated as a web address.
    if (!QUrl(address).scheme().isEmpty() && !QFileInfo(address).isAbsolute()) {
        EXPECT_EQ(opened[0], QUrl(address));
    } else {
        ASSERT_TRUE(opened[0].isLocalFile()) << opened[0].toString().toStdString();
        // Compared as files and not as text, so that a different spelling of the separators does
        // not count as a different address.
        EXPECT_EQ(QFileInfo(opened[0].toLocalFile()), QFileInfo(address));
    }
    Form2->close();
}

// The exit sign, "Выйти из программы" and closing the main window end the program, also
// before the login.
struct ExitCase {
    const char* name;
    bool loggedIn;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach the
    // window through the global Form1.
    void (*act)();
};

// GoogleTest finds this by its name and prints the case by its label instead of dumping the bytes
// of the struct.
void PrintTo(const ExitCase& exit, std::ostream* out) { *out << exit.name; }

class ExitFromMain : public ScreenTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitFromMain, EndsTheProgram) {
    if (GetParam().loggedIn) typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    EXPECT_TRUE(endsTheProgram(GetParam().act));
}

// Each way out appears once before and once after the login, since the exit sign, the menu item
// and the title bar have to work in both states.
const ExitCase kExitCases[] = {
    {"ExitSignBeforeLogin", false, [] { click(Form1, "Image3"); }},
    {"ExitSign", true, [] { click(Form1, "Image3"); }},
    {"MenuBeforeLogin", false, [] { choose(Form1, "MenuItem10"); }},
    {"Menu", true, [] { choose(Form1, "MenuItem10"); }},
    {"CloseBeforeLogin", false, [] { closeByTitleBar(Form1); }},
    {"Close", true, [] { closeByTitleBar(Form1); }},
};

INSTANTIATE_TEST_SUITE_P(Ways, ExitFromMain, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Login, UnwritableStoreReachesTheErrorReportAndKeepsTheLogin) {
    // An ordinary file occupies the place that the store is then told to use, which makes saving
    // fail without any change of access rights.
    testing_support::writeFile(settingsFolder / "file", std::string("in the way"));
    useStore((settingsFolder / "file").string());
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].startsWith(text("Запись пароля невозможно сохранить")))
        << reported[0].toStdString();
    // The password was right, yet nobody is admitted while the record cannot be saved, and the
    // typed text stays for another try.
    expectLoginState(QString::fromUtf8(config::kDefaultPassword));
}

// The file of the user's own store, which the program creates at its first login.
std::filesystem::path storeFilePath() {
    return storeSettings()->fileName().toStdString();
}

TEST_F(Login, DamagedStoreFileGetsTheDefaultRecordWithoutAReport) {
    const std::filesystem::path file = storeFilePath();
    // The program has not stored anything yet at this point, so the folder of the store file may
    // still be missing and writing the damaged file would fail.
    std::filesystem::create_directories(file.parent_path());
    testing_support::writeFile(file, testing_support::randomBytes(4096));
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    // GoogleTest evaluates the streamed message only when the check fails, that is when `reported`
    // has an entry, so front() is not called on an empty list.
    EXPECT_TRUE(reported.empty()) << reported.front().toStdString();
    EXPECT_TRUE(inMenuState());
    EXPECT_EQ(storedRecord(), defaultRecord());
}

TEST_F(Login, StoreThatCannotBeReadIsReportedAsSuch) {
    // The path exists but cannot be opened as a file. Unlike damaged contents, which are replaced
    // by the default record without a word, this has to be reported and the login refused.
    std::filesystem::create_directories(storeFilePath());  // a folder in place of the file
    typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].startsWith(text("Запись пароля невозможно ни прочитать")))
        << reported[0].toStdString();
    expectLoginState(QString::fromUtf8(config::kDefaultPassword));
}

TEST_F(Login, ErrorReportCanEndTheProgram) {
    testing_support::writeFile(settingsFolder / "file", std::string("in the way"));
    useStore((settingsFolder / "file").string());
    // Has to be set before the login, because the report comes up and is answered while
    // typeAndLogIn is still running.
    errorChoice = ErrorChoice::EndProgram;
    EXPECT_TRUE(endsTheProgram([] { typeAndLogIn(QString::fromUtf8(config::kDefaultPassword)); }));
    EXPECT_EQ(reported.size(), 1u);
}

}  // namespace
}  // namespace kavrel::testing_screens
