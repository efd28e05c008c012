#include "screens/unit13.h"

#include <QFileInfo>
#include <QLocale>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <system_error>

#include "cipher/SpeedTestRun.h"
#include "platform/CodePage.h"
#include "screens/Application.h"
#include "screens/Messages.h"
#include "screens/ScreenJob.h"
#include "screens/Seams.h"
#include "ui_unit13.h"

namespace kavrel {

TForm13* Form13 = nullptr;

namespace {

JobState JOB;  // this screen's job state

QString figureText(double figure, const QString& decimalSeparator) {
    return QString::fromStdString(formatFigure(figure, decimalSeparator.toStdString()));
}

// A path in full, as the system spells it (a bare name is in the working folder, and so is an
// empty one).
QString fullPath(const std::filesystem::path& path) {
    std::error_code unknown;
    const std::filesystem::path full = path.empty() ? std::filesystem::current_path(unknown)
                                                    : std::filesystem::absolute(path, unknown);
    return QString::fromStdString(systemSpelling(unknown ? path : full.lexically_normal()));
}

// Why a run could not open its files, naming the file or folder in full: the test file that
// cannot be read, a file that holds the work file's name in the working folder, or else the
// working folder, where (as in the temporary folder) no work file could be made.
QString whyTheFilesDidNotOpen(const SpeedTestPlaces& places) {
    using messages::JobFailure;
    const std::filesystem::path testFile = findSpeedTestFile(places);
    const QFileInfo test(fullPath(testFile));
    if (!test.isFile() || !test.isReadable()) {
        return messages::jobFailureText(JobFailure::SourceFile, fullPath(testFile));
    }
    const std::filesystem::path workFile = places.workingFolder / kSpeedTestWorkFileName;
    std::error_code unknown;
    if (std::filesystem::exists(std::filesystem::symlink_status(workFile, unknown))) {
        return messages::jobFailureText(JobFailure::WorkFileInTheWay, fullPath(workFile));
    }
    return messages::jobFailureText(JobFailure::SpeedTestFiles, fullPath(places.workingFolder));
}

}  // namespace

QString secondsPerMegabyteText(double milliseconds, const QString& decimalSeparator) {
    return figureText(secondsPerMegabyte(milliseconds), decimalSeparator);
}

QString megabytesPerSecondText(double milliseconds, const QString& decimalSeparator) {
    return figureText(megabytesPerSecond(milliseconds), decimalSeparator);
}

TForm13::TForm13(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm13>()) {
    ui_->setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    onClick(ui_->BitBtn1, [this] { BitBtn1Click(); });
    onClick(ui_->BitBtn5, [this] { BitBtn5Click(); });
    onTrigger(ui_->MenuItem1, [this] { MenuItem1Click(); });
    onTrigger(ui_->MenuItem5, [this] { MenuItem5Click(); });
    setUpFrame();
}

TForm13::~TForm13() = default;

void TForm13::BitBtn1Click() {
    runProtected({.errorSign = ui_->Image2,
                  .stopButton = ui_->BitBtn5,
                  .backButton = ui_->Button2,
                  .stopItem = ui_->MenuItem5,
                  .startButton = ui_->BitBtn1},
                 [this](JobStep& step) {
                     try {
                         runSpeedTest(step);
                     } catch (const std::exception&) {
                         // The failure path starts by saying so; ui_->Edit2 keeps its text. The
                         // start button and its item stay hidden: a failed run is final for this
                         // screen.
                         ui_->Edit1->setText(messages::runInterrupted());
                         throw;
                     }
                 });
    // Hiding Stop passes the focus on along the chain, to a result box that would then show its
    // text selected; the button to press next takes it instead (the start button after a done
    // run, "Назад" after a failed one), and the box deselects.
    (ui_->BitBtn1->isHidden() ? ui_->Button2 : ui_->BitBtn1)->setFocus();
}

void TForm13::runSpeedTest(JobStep& step) {
    ui_->MenuItem1->setVisible(false);
    ui_->MenuItem5->setVisible(true);
    ui_->BitBtn5->show();
    ui_->Button2->hide();
    ui_->BitBtn1->hide();

    // The clock starts before either file is opened. The work file must not exist yet; if the
    // run fails, the work file it created goes with it (it holds only cipher text of test data).
    const SpeedTestPlaces places = seams().speedTestPlaces();
    step.at([places] { return whyTheFilesDidNotOpen(places); });
    SpeedTestRun run(places);
    step.at(messages::JobFailure::ReadOrWrite);
    {
        ScreenJobObserver observer(ui_->ProgressBar1, JOB);
        run.run(observer);  // a fresh key text of 6, never shown or kept
    }
    run.closeFiles();

    // Two separate readings of the clock, each shown at once.
    const double t1 = run.elapsedMilliseconds();
    ui_->Edit1->setText(secondsPerMegabyteText(t1, QLocale().decimalPoint()));
    const double t2 = run.elapsedMilliseconds();
    ui_->Edit2->setText(megabytesPerSecondText(t2, QLocale().decimalPoint()));
    run.eraseWorkFile();

    ui_->BitBtn1->show();
    ui_->BitBtn5->hide();
    ui_->Button2->show();
    ui_->MenuItem1->setVisible(true);
    ui_->MenuItem5->setVisible(false);
}

void TForm13::BitBtn5Click() { JOB.EXITPROCESS = 1; }

void TForm13::MenuItem1Click() { ui_->BitBtn1->click(); }

void TForm13::MenuItem5Click() { ui_->BitBtn5->click(); }

}  // namespace kavrel
