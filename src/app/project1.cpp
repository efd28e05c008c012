// Start-up of the window program: names the application, creates the eight screens in their
// fixed order, shows the main window and runs the event loop until the program is asked to end
// (by the user, or by a termination signal, which stops a running job first).

#include <QApplication>

#include "screens/EndingSignals.h"
#include "screens/Screens.h"
#include "screens/unit1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Only the application's name: a display name would be appended to every window caption.
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    kavrel::useQtRussianTexts();
    kavrel::createScreens();
    kavrel::stopJobsOnEndingSignals();
    kavrel::Form1->show();
    const int status = QApplication::exec();
    kavrel::destroyScreens();
    return kavrel::endAsSignalled(status);
}
