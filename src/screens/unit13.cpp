#include "screens/unit13.h"

#include <QLocale>
#include <cstdint>
#include <exception>

#include "cipher/SpeedTestRun.h"
#include "screens/Application.h"
#include "screens/ScreenJob.h"

namespace kavrel {

TForm13* Form13 = nullptr;

namespace {

JobState JOB;  // this screen's job state

QString figureText(double figure, const QString& decimalSeparator) {
    return QString::fromStdString(formatFigure(figure, decimalSeparator.toStdString()));
}

}  // namespace

QString secondsPerMegabyteText(double milliseconds, const QString& decimalSeparator) {
    return figureText(secondsPerMegabyte(milliseconds), decimalSeparator);
}

QString megabytesPerSecondText(double milliseconds, const QString& decimalSeparator) {
    return figureText(megabytesPerSecond(milliseconds), decimalSeparator);
}

TForm13::TForm13(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    JOB = JobState{};  // the program starts with no job behind it
    onClick(BitBtn1, [this] { BitBtn1Click(); });
    onClick(BitBtn5, [this] { BitBtn5Click(); });
    onTrigger(MenuItem1, [this] { MenuItem1Click(); });
    onTrigger(MenuItem5, [this] { MenuItem5Click(); });
    setUpFrame();
}

void TForm13::BitBtn1Click() {
    runProtected(
        {.errorSign = Image2, .stopButton = BitBtn5, .backButton = Button2, .stopItem = MenuItem5},
        [this] {
            try {
                runSpeedTest();
            } catch (const std::exception&) {
                // The failure path starts by saying so; Edit2 keeps its text. The start button and
                // its item stay hidden: a failed run is final for this screen.
                Edit1->setText(QStringLiteral("Прервано"));
                throw;
            }
        });
}

void TForm13::runSpeedTest() {
    MenuItem1->setVisible(false);
    MenuItem5->setVisible(true);
    BitBtn5->show();
    Button2->hide();
    BitBtn1->hide();

    // The clock starts before either file is opened. The work file must not exist yet; if the
    // run fails, the work file it created goes with it (it holds only cipher text of test data).
    SpeedTestRun run(kSpeedTestFileName, kSpeedTestWorkFileName);
    JOB.SIZE = run.size();
    {
        ScreenJobObserver observer(ProgressBar1, JOB);
        run.run(observer);  // a fresh key text of 6, never shown or kept
    }
    run.closeFiles();

    // Two separate readings of the clock, each shown at once.
    const double t1 = run.elapsedMilliseconds();
    Edit1->setText(secondsPerMegabyteText(t1, QLocale().decimalPoint()));
    const double t2 = run.elapsedMilliseconds();
    Edit2->setText(megabytesPerSecondText(t2, QLocale().decimalPoint()));
    run.eraseWorkFile();

    BitBtn1->show();
    BitBtn5->hide();
    Button2->show();
    MenuItem1->setVisible(true);
    MenuItem5->setVisible(false);
}

void TForm13::BitBtn5Click() { JOB.EXITPROCESS = 1; }

void TForm13::MenuItem1Click() { BitBtn1->click(); }

void TForm13::MenuItem5Click() { BitBtn5->click(); }

}  // namespace kavrel
