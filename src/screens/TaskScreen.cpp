#include "screens/TaskScreen.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>

#include "screens/AccessibleNames.h"
#include "screens/Application.h"
#include "screens/Modality.h"
#include "screens/WindowLook.h"
#include "screens/unit2.h"

namespace kavrel {
namespace {

template <typename Child>
Child* frameChild(QWidget* screen, const char* name) {
    auto* child = screen->findChild<Child*>(QString::fromLatin1(name));
    if (child == nullptr) {
        qFatal("%s has no %s in its design", qPrintable(screen->objectName()), name);
    }
    return child;
}

}  // namespace

TaskScreen::TaskScreen(QWidget* parent) : QMainWindow(parent) {}

void TaskScreen::setUpFrame() {
    back_ = frameChild<QPushButton>(this, "Button2");
    onClick(back_, [this] { Button2Click(); });
    onTrigger(frameChild<QAction>(this, "MenuItem11"), [this] { MenuItem11Click(); });
    onTrigger(frameChild<QAction>(this, "MenuItem10"), [this] { MenuItem10Click(); });
    fitLabelsToText(this);
    nameControlsForScreenReaders(this);
    // Job screens' progress bars share one flat look: the style's animated bar would cost the
    // running job a repaint at every turn of the event loop.
    for (QProgressBar* bar : findChildren<QProgressBar*>()) {
        bar->setTextVisible(false);
        bar->setStyleSheet(
            QStringLiteral("QProgressBar { border: 1px solid #9a9a9a; background: #ffffff; }"
                           " QProgressBar::chunk { background: #2f7fd8; }"));
    }
    applyFixedWindowStyle(this);
}

void TaskScreen::Button2Click() {
    hide();
    emit back();
}

void TaskScreen::MenuItem11Click() { showModelessly(Form2); }

void TaskScreen::MenuItem10Click() { requestTermination(); }

void TaskScreen::repeatClick(QAction* item, QAbstractButton* button) {
    QObject::connect(item, &QAction::triggered, button, &QAbstractButton::click);
    nameAfterItem(button, item);
}

void TaskScreen::repeatToggle(QAction* item, QCheckBox* box) {
    QObject::connect(item, &QAction::triggered, box, &QAbstractButton::toggle);
}

void TaskScreen::takeDrops(QWidget* box, DropKind kind,
                           std::function<void(const QStringList& paths)> dropped) {
    DropTarget::install(
        box, kind, [this] { return !jobRunning(); },
        [this, dropped = std::move(dropped)](const QStringList& paths) {
            runGuarded(this, [&] { dropped(paths); });
        });
}

bool TaskScreen::jobRunning() const { return back_ != nullptr && back_->isHidden(); }

void TaskScreen::closeEvent(QCloseEvent* event) {
    // The title-bar close button acts as "Назад" while "Назад" is offered; while a job runs
    // it is hidden and the screen stays.
    event->ignore();
    if (back_ != nullptr && !back_->isHidden()) back_->click();
}

void TaskScreen::keyPressEvent(QKeyEvent* event) {
    // Esc reaches the window when the control with the focus has no use for it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (back_ != nullptr && !back_->isHidden()) back_->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace kavrel
