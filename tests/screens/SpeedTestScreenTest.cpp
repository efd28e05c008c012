// The speed test screen: its controls, the figures it shows, a run, Stop and the failure path,
// with "SpeedTest" and "Temp" in a temporary working folder.

#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <filesystem>

#include "ScreenFixture.h"
#include "cipher/Job.h"
#include "kavrel_config.h"
#include "support/SpeedTestFigureCases.h"

namespace kavrel::testing_screens {
namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::randomBytes;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// What the screen offers, as the user sees it. Each menu item must agree with its button.
struct Offered {
    bool start;      // BitBtn1 and "Начать тест"
    bool stop;       // BitBtn5 and "Остановить"
    bool back;       // Button2 "Назад"
    bool errorSign;  // Image2
    bool operator==(const Offered&) const = default;
};

void PrintTo(const Offered& offered, std::ostream* out) {
    *out << "start " << offered.start << ", stop " << offered.stop << ", back " << offered.back
         << ", error sign " << offered.errorSign;
}

constexpr Offered kFresh{true, false, true, false};
constexpr Offered kRunning{false, true, false, false};  // after a fresh or done screen
constexpr Offered kDone{true, false, true, false};
constexpr Offered kFailed{false, false, true, true};

Offered offered() {
    const bool start = shown(control(Form13, "BitBtn1"));
    const bool stop = shown(control(Form13, "BitBtn5"));
    EXPECT_EQ(control<QAction>(Form13, "MenuItem1")->isVisible(), start);
    EXPECT_EQ(control<QAction>(Form13, "MenuItem5")->isVisible(), stop);
    return {start, stop, shown(control(Form13, "Button2")), shown(control(Form13, "Image2"))};
}

QString seconds() { return control<QLineEdit>(Form13, "Edit1")->text(); }
QString rate() { return control<QLineEdit>(Form13, "Edit2")->text(); }
int progress() { return control<QProgressBar>(Form13, "ProgressBar1")->value(); }

// After a run the result boxes show their texts plain, none of it selected, and the focus is on
// a button rather than in a box.
void expectFiguresNotSelected() {
    for (const char* name : {"Edit1", "Edit2"}) {
        EXPECT_FALSE(control<QLineEdit>(Form13, name)->hasSelectedText()) << name;
    }
    EXPECT_NE(qobject_cast<QAbstractButton*>(Form13->focusWidget()), nullptr);
}

class SpeedTestScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The program's own places, but an installed data folder and a temporary folder of the
        // test's, empty unless a test puts something there.
        seams().speedTestPlaces = [this] {
            SpeedTestPlaces places = SpeedTestPlaces::ofThisProgram();
            places.dataFolders = {installedData.path()};
            places.temporaryFolder = userTemp.path();
            return places;
        };
        startFolder_ = fs::current_path();
        fs::current_path(work.path());
        startLocale_ = QLocale();
        QLocale::setDefault(QLocale::c());
        typeAndLogIn(QString::fromUtf8(config::kDefaultPassword));
        ASSERT_TRUE(inMenuState());
    }

    void TearDown() override {
        QLocale::setDefault(startLocale_);
        fs::current_path(startFolder_);
        ScreenTest::TearDown();
    }

    // A test file of `size` bytes in the working folder.
    Bytes prepareTestFile(std::size_t size) {
        Bytes data = randomBytes(size);
        writeFile(work / "SpeedTest", data);
        return data;
    }

    TempDir work;           // the working folder of the program
    TempDir installedData;  // the data folder of the installed program
    TempDir userTemp;       // the user's temporary folder

private:
    fs::path startFolder_;
    QLocale startLocale_;
};

TEST_F(SpeedTestScreen, ControlsAreInPlaceAndTheScreenStartsFresh) {
    struct Label {
        const char* name;
        const char* text;
        QPoint place;
        int pixels;
    };
    const Label labels[] = {{"Label3", "Результат:", {328, 184}, 27},
                            {"Label4", "Сек на 1 Мбайт", {366, 231}, 20},
                            {"Label5", "или", {384, 264}, 20},
                            {"Label6", "Мбайт/с", {366, 296}, 20}};
    for (const Label& expected : labels) {
        auto* label = control<QLabel>(Form13, expected.name);
        label->ensurePolished();
        EXPECT_EQ(label->text(), text(expected.text));
        EXPECT_EQ(label->pos(), expected.place) << expected.name;
        EXPECT_EQ(label->font().pixelSize(), expected.pixels) << expected.name;
        EXPECT_GE(label->width(), label->sizeHint().width()) << expected.name << " shows in full";
        EXPECT_TRUE(shown(label));
    }

    struct Box {
        const char* name;
        QRect place;
    };
    for (const Box& expected :
         {Box{"Edit1", {184, 224, 180, 27}}, Box{"Edit2", {184, 288, 180, 27}}}) {
        auto* box = control<QLineEdit>(Form13, expected.name);
        box->ensurePolished();
        EXPECT_EQ(box->geometry(), expected.place) << expected.name;
        EXPECT_EQ(box->text(), text("Не определено"));
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->alignment() & Qt::AlignRight);
        EXPECT_EQ(box->font().pixelSize(), 17);
    }

    auto* start = control<QPushButton>(Form13, "BitBtn1");
    start->ensurePolished();
    EXPECT_EQ(start->text(), text("Начать тест"));
    EXPECT_EQ(start->geometry(), QRect(280, 376, 240, 53));
    EXPECT_EQ(start->font().pixelSize(), 23);
    EXPECT_FALSE(start->icon().isNull());

    auto* stop = control<QPushButton>(Form13, "BitBtn5");
    EXPECT_EQ(stop->text(), text(" Стоп"));
    EXPECT_EQ(stop->geometry(), QRect(680, 420, 103, 43));
    EXPECT_EQ(stop->font(), Form13->font());
    EXPECT_FALSE(stop->icon().isNull());

    auto* errorSign = control<QLabel>(Form13, "Image2");
    EXPECT_EQ(errorSign->geometry(), QRect(16, 408, 64, 60));
    EXPECT_FALSE(errorSign->pixmap().isNull());

    auto* bar = control<QProgressBar>(Form13, "ProgressBar1");
    EXPECT_EQ(bar->geometry(), QRect(0, 470, 802, 30));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);

    const QList<QAction*> items = control<QMenu>(Form13, "MenuItem2")->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->objectName(), "MenuItem1");
    EXPECT_EQ(items[0]->text(), text("Начать тест"));
    EXPECT_EQ(items[1]->objectName(), "MenuItem5");
    EXPECT_EQ(items[1]->text(), text("Остановить"));

    EXPECT_EQ(offered(), kFresh);
}

// The figures through the screen's own formatting, for a run whose clock read t both times,
// with a point and with a comma.
TEST(SpeedTestFigureTexts, SecondsAndMegabytesPerSecondWithTheGivenSeparator) {
    for (const char* separator : {".", ","}) {
        for (const auto& c : testing_support::kSpeedTestFigureCases) {
            QString seconds = text(c.seconds);
            QString rate = text(c.rate);
            seconds.replace('.', separator);
            rate.replace('.', separator);
            EXPECT_EQ(secondsPerMegabyteText(c.milliseconds, separator), seconds) << c.milliseconds;
            EXPECT_EQ(megabytesPerSecondText(c.milliseconds, separator), rate) << c.milliseconds;
        }
    }
    EXPECT_THROW(megabytesPerSecondText(0, "."), JobError);
}

TEST_F(SpeedTestScreen, RunShowsBothFiguresInTheUsersFormatAndErasesTheWorkFile) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    const Bytes data = prepareTestFile(kJobBlockSize / 2 + 3);
    visit(Form13, [&] {
        DuringJob duringRun(Form13, [&](int percentage) {
            EXPECT_EQ(percentage, 100);  // one block
            EXPECT_EQ(offered(), kRunning);
            EXPECT_EQ(seconds(), text("Не определено"));
            EXPECT_EQ(fs::file_size(work / "Temp"), data.size());
            closeByTitleBar(Form13);  // ignored while the run is on
            EXPECT_TRUE(shown(Form13));
        });
        click(Form13, "BitBtn1");
        EXPECT_TRUE(duringRun.ran());
        EXPECT_EQ(offered(), kDone);
        EXPECT_EQ(progress(), 100);
        expectFiguresNotSelected();

        // Both figures are numbers in the user's format; the rate belongs to a time no shorter
        // than the one the seconds figure shows (t2 is read after t1).
        bool isNumber = false;
        const double secondsShown = russian.toDouble(seconds(), &isNumber);
        EXPECT_TRUE(isNumber) << seconds().toStdString();
        EXPECT_GT(secondsShown, 0);
        const double rateShown = russian.toDouble(rate(), &isNumber);
        EXPECT_TRUE(isNumber) << rate().toStdString();
        EXPECT_LE(rateShown, (1 / secondsShown) * (1 + 1e-12));  // the text holds 15 digits
        EXPECT_FALSE(seconds().contains('.'));
    });
    EXPECT_FALSE(fs::exists(work / "Temp"));
    EXPECT_EQ(readFile(work / "SpeedTest"), data);
    EXPECT_TRUE(reported.empty());
}

// The figures with the decimal separator of the system's regional settings: run by CTest with
// Russian and English settings (LC_NUMERIC), with the separator to expect in
// KAVREL_TEST_DECIMAL_SEPARATOR.
TEST_F(SpeedTestScreen, RunShowsTheSystemsDecimalSeparator) {
    const QString separator = qEnvironmentVariable("KAVREL_TEST_DECIMAL_SEPARATOR");
    if (separator.isEmpty()) GTEST_SKIP() << "run by CTest with given regional settings";
    const QString other = separator == "," ? "." : ",";
    QLocale::setDefault(QLocale::system());  // as in the program, where nothing sets another
    prepareTestFile(kJobBlockSize);
    visit(Form13, [&] {
        click(Form13, "BitBtn1");
        ASSERT_EQ(offered(), kDone);
        // Well under a second for a block: "0", the separator, then the digits.
        EXPECT_TRUE(seconds().startsWith("0" + separator)) << seconds().toStdString();
        EXPECT_FALSE(seconds().contains(other)) << seconds().toStdString();
        EXPECT_FALSE(rate().contains(other)) << rate().toStdString();
    });
}

TEST_F(SpeedTestScreen, SecondRunStartsOverAndReplacesTheFigures) {
    const Bytes data = prepareTestFile(2 * kJobBlockSize);
    QString firstSeconds;
    QString firstRate;
    visit(Form13, [&] {
        click(Form13, "BitBtn1");
        EXPECT_EQ(offered(), kDone);
        firstSeconds = seconds();
        firstRate = rate();
    });
    visit(Form13, [&] {
        EXPECT_EQ(seconds(), firstSeconds);  // kept between visits
        DuringJob duringRun(Form13, [&](int percentage) {
            EXPECT_EQ(percentage, 50);  // from the first byte again
            EXPECT_EQ(offered(), kRunning);
            EXPECT_EQ(seconds(), firstSeconds);
            EXPECT_EQ(rate(), firstRate);
            EXPECT_EQ(fs::file_size(work / "Temp"), kJobBlockSize);  // a new work file
        });
        choose(Form13, "MenuItem1");
        EXPECT_TRUE(duringRun.ran());
        EXPECT_EQ(offered(), kDone);
        EXPECT_NE(seconds(), firstSeconds);
        EXPECT_EQ(progress(), 100);
    });
    EXPECT_FALSE(fs::exists(work / "Temp"));
    EXPECT_EQ(readFile(work / "SpeedTest"), data);
}

// Stop, by the button or by its menu item, between two blocks of the test file.
struct StopCase {
    const char* name;
    void (*press)();
};

void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.name; }

class StopDuringARun : public SpeedTestScreen, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringARun, FailsForGoodAndLeavesNoWorkFile) {
    const Bytes data = prepareTestFile(3 * kJobBlockSize);
    visit(Form13, [&] {
        DuringJob duringRun(Form13, [&](int percentage) {
            EXPECT_EQ(percentage, 33);
            EXPECT_EQ(offered(), kRunning);
            GetParam().press();
        });
        click(Form13, "BitBtn1");
        EXPECT_TRUE(duringRun.ran());
        EXPECT_EQ(offered(), kFailed);
        EXPECT_EQ(seconds(), text("Прервано"));
        EXPECT_EQ(rate(), text("Не определено"));
        EXPECT_EQ(progress(), 33);  // the run ended before the next block
        expectFiguresNotSelected();
    });
    EXPECT_FALSE(fs::exists(work / "Temp"));
    EXPECT_EQ(readFile(work / "SpeedTest"), data);
    visit(Form13, [] { EXPECT_EQ(offered(), kFailed); });  // nothing offers a new run
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(SpeedTest, StopDuringARun,
                         ::testing::Values(StopCase{"Button", [] { click(Form13, "BitBtn5"); }},
                                           StopCase{"MenuItem",
                                                    [] { choose(Form13, "MenuItem5"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that cannot be done; some follow a done run, to show that Edit2 keeps its figure. The
// error sign names in full the file in the working folder that is why (`file`, in %1).
struct FailureCase {
    const char* name;
    bool afterADoneRun;
    void (*spoil)(const TempDir& work);
    void (*expectUntouched)(const TempDir& work);
    const char* sentence;
    const char* file;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

const std::string kForeignText = "someone's notes";
constexpr char kNoTestFile[] = "Не удалось открыть файл «%1»: проверьте, что он есть и доступен.";
constexpr char kWorkFileInTheWay[] =
    "Файл «%1» уже есть, а тест скорости не записывает поверх чужих файлов: переименуйте или "
    "удалите его.";

const FailureCase kFailures[] = {
    {"NoTestFile", false, [](const TempDir& work) { fs::remove(work / "SpeedTest"); },
     [](const TempDir& work) { EXPECT_FALSE(fs::exists(work / "Temp")); }, kNoTestFile,
     "SpeedTest"},
    {"TestFileGoneAfterADoneRun", true, [](const TempDir& work) { fs::remove(work / "SpeedTest"); },
     [](const TempDir& work) { EXPECT_FALSE(fs::exists(work / "Temp")); }, kNoTestFile,
     "SpeedTest"},
    {"ForeignWorkFile", true, [](const TempDir& work) { writeFile(work / "Temp", kForeignText); },
     [](const TempDir& work) {
         EXPECT_EQ(readFile(work / "Temp"), Bytes(kForeignText.begin(), kForeignText.end()));
     },
     kWorkFileInTheWay, "Temp"},
    {"FolderNamedTemp", true,
     [](const TempDir& work) {
         fs::create_directory(work / "Temp");
         writeFile(work / "Temp" / "inside", kForeignText);
     },
     [](const TempDir& work) {
         EXPECT_EQ(readFile(work / "Temp" / "inside"),
                   Bytes(kForeignText.begin(), kForeignText.end()));
     },
     kWorkFileInTheWay, "Temp"},
};

class FailedRun : public SpeedTestScreen, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedRun, SaysInterruptedKeepsTheRateAndOffersOnlyBack) {
    const FailureCase& failure = GetParam();
    prepareTestFile(1000);
    visit(Form13, [&] {
        if (failure.afterADoneRun) {
            click(Form13, "BitBtn1");
            ASSERT_EQ(offered(), kDone);
        }
        const QString rateBefore = rate();
        const int progressBefore = progress();
        failure.spoil(work);
        click(Form13, "BitBtn1");
        EXPECT_EQ(offered(), kFailed);
        EXPECT_EQ(seconds(), text("Прервано"));
        EXPECT_EQ(rate(), rateBefore);
        EXPECT_EQ(progress(), progressBefore);
        EXPECT_EQ(control(Form13, "Image2")->toolTip(),
                  text(failure.sentence).arg(nativePath(work.path() / failure.file)) +
                      text(" Кнопка «Начать тест» появится снова только после перезапуска "
                           "программы."));
    });
    failure.expectUntouched(work);
    visit(Form13, [] { EXPECT_EQ(offered(), kFailed); });
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(SpeedTest, FailedRun, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Started from the desktop menu: the working folder (the home folder) has no "SpeedTest", the
// installed data folder has one. The work file goes to the working folder, or to the temporary
// folder when the working folder takes no new file (here: it was removed).
class InstalledTestFile : public SpeedTestScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(InstalledTestFile, RunsOnItWithTheWorkFileWhereItCanBe) {
    const bool workingFolderGone = GetParam();
#ifdef _WIN32
    if (workingFolderGone) {
        GTEST_SKIP() << "Windows does not let the folder a process works in be removed";
    }
#endif
    const Bytes data = randomBytes(2 * kJobBlockSize);
    writeFile(installedData / "SpeedTest", data);
    if (workingFolderGone) fs::remove(work.path());
    const auto workFiles = [&] {
        std::vector<fs::path> found;
        for (const fs::path& folder : {work.path(), userTemp.path()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
        }
        return found;
    };
    visit(Form13, [&] {
        DuringJob duringRun(Form13, [&](int percentage) {
            EXPECT_EQ(percentage, 50);
            const std::vector<fs::path> files = workFiles();
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0].parent_path(), workingFolderGone ? userTemp.path() : work.path());
            EXPECT_EQ(fs::file_size(files[0]), kJobBlockSize);
        });
        click(Form13, "BitBtn1");
        EXPECT_TRUE(duringRun.ran());
        EXPECT_EQ(offered(), kDone);
        EXPECT_NE(seconds(), text("Не определено"));
        EXPECT_EQ(progress(), 100);
    });
    EXPECT_TRUE(workFiles().empty());
    EXPECT_EQ(readFile(installedData / "SpeedTest"), data);
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(SpeedTest, InstalledTestFile, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "WorkingFolderGone" : "WritableWorkingFolder");
});

}  // namespace
}  // namespace kavrel::testing_screens
