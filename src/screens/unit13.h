#pragma once

#include <QString>
#include <memory>

#include "screens/TaskScreen.h"

namespace Ui {
class TForm13;
}

namespace kavrel {

class JobStep;

// The speed test screen: times the file-encryption loop on the test file "SpeedTest" (from the
// working folder, else the installed data folder), through the work file "Temp" in the working
// folder (else a file in the temporary folder), and shows seconds per megabyte and megabytes per
// second. Opened by the main screen modally; its frame (window, background, title,
// "Назад", "Справка", "Выход") is the shared task-screen frame.
// Its controls (ui_), as the design names them:
//   Edit1 seconds per megabyte, Edit2 megabytes per second (both read-only); BitBtn1 "Начать
//   тест"; BitBtn5 " Стоп"; ProgressBar1; Image2 the error sign.
class TForm13 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;

    void BitBtn1Click();  // "Начать тест": one timed run, to its end or its failure
    void BitBtn5Click();  // " Стоп": sets the stop flag; the run notices it before its next block
    void MenuItem1Click();  // "Начать тест": clicks BitBtn1
    void MenuItem5Click();  // "Остановить": clicks BitBtn5

private:
    std::unique_ptr<Ui::TForm13> ui_;  // the controls of the design
    // The protected part of a run, from the switch to running to the switch back.
    void runSpeedTest(JobStep& step);
};

extern TForm13* Form13;

// The texts that Edit1 and Edit2 show for a run whose clock read `milliseconds`, written with the
// given decimal separator: seconds per megabyte, and megabytes per second in whole hundredths
// (JobError when no time was measured).
QString secondsPerMegabyteText(double milliseconds, const QString& decimalSeparator);
QString megabytesPerSecondText(double milliseconds, const QString& decimalSeparator);

}  // namespace kavrel
