#include "screens/Application.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QWidget>
#include <exception>
#include <utility>

#include "screens/Messages.h"
#include "screens/Seams.h"

namespace kavrel {
namespace {

bool endRequested = false;

}  // namespace

void requestTermination() {
    // The request holds until the main event loop has ended (which a test sees, and may start
    // it again).
    static const bool cleared = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { endRequested = false; });
        return true;
    }();
    (void)cleared;
    endRequested = true;
    // exit() rather than quit(): quit() would first try to close every window, and a task
    // screen refuses to close while its job runs.
    QCoreApplication::exit(0);
}

bool terminationRequested() { return endRequested; }

void processPendingEvents() { QCoreApplication::processEvents(); }

void runGuarded(QWidget* screen, const std::function<void()>& action) {
    std::exception_ptr error;
    try {
        action();
        return;
    } catch (...) {
        error = std::current_exception();
    }
    if (seams().reportError(screen, messages::errorReportText(error)) == ErrorChoice::EndProgram) {
        requestTermination();
    }
}

void onClick(QAbstractButton* button, std::function<void()> handler) {
    QObject::connect(
        button, &QAbstractButton::clicked, button,
        [button, handler = std::move(handler)] { runGuarded(button->window(), handler); });
}

void onTrigger(QAction* item, std::function<void()> handler) {
    QObject::connect(item, &QAction::triggered, item, [item, handler = std::move(handler)] {
        runGuarded(qobject_cast<QWidget*>(item->parent()), handler);
    });
}

}  // namespace kavrel
