#include "screens/Modality.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace kavrel {
namespace {

// Keeps input away from the windows that a modal showing blocks. Unlike Qt's own window
// modality, a window shown after the modal one opened is not blocked, so the about screen
// that a modal task screen opens stays usable, and blocked windows keep their normal look.
class ModalInputGuard : public QObject {
public:
    static ModalInputGuard& instance() {
        static ModalInputGuard* guard = [] {
            auto* created = new ModalInputGuard;
            created->setParent(qApp);  // goes with the application object
            qApp->installEventFilter(created);
            return created;
        }();
        return *guard;
    }

    // One entry per modal showing in progress, innermost last.
    void begin(QWidget* modalWindow) {
        std::vector<QPointer<QWidget>> blocked;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != modalWindow && window->isVisible()) blocked.emplace_back(window);
        }
        blocked_.push_back(std::move(blocked));
    }
    void end() { blocked_.pop_back(); }

    bool isBlocked(const QWidget* window) const {
        for (const auto& showing : blocked_) {
            for (const auto& blocked : showing) {
                if (blocked == window) return true;
            }
        }
        return false;
    }

    // A screen that asks for a window wants to use it: it takes input again.
    void release(const QWidget* window) {
        for (auto& showing : blocked_) std::erase(showing, window);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (blocked_.empty() || !receiver->isWidgetType() || !isInput(event)) {
            return false;
        }
        if (!isBlocked(static_cast<QWidget*>(receiver)->window())) return false;
        event->ignore();  // a refused close leaves the window open
        return true;
    }

private:
    static bool isInput(const QEvent* event) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::HoverEnter:
            case QEvent::HoverLeave:
            case QEvent::HoverMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::TabletMove:
                return true;
            case QEvent::Close:
                return event->spontaneous();  // the title-bar button, not the program's own
            default:
                return false;
        }
    }

    std::vector<std::vector<QPointer<QWidget>>> blocked_;
};

// Ends a local event loop when a window is hidden (minimising does not count).
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* window, QEventLoop* loop) : window_(window), loop_(loop) {
        window->installEventFilter(this);
    }
    ~HideWatcher() override {
        if (window_) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide && window_->isHidden()) {
            loop_->quit();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QEventLoop* loop_;
};

void bringToFront(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// Centres a window on its anchor each time the program shows it (not when the desktop shows it
// again, say after minimising).
class CentreWhenShown : public QObject {
public:
    CentreWhenShown(QWidget* window, const QWidget* anchor)
        : QObject(window), window_(window), anchor_(anchor) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            moveCentreOnto(window_, anchor_);
        }
        return false;
    }

private:
    QWidget* window_;
    QPointer<const QWidget> anchor_;
};

}  // namespace

void showModally(QWidget* window) {
    if (window->isVisible()) {
        showModelessly(window);
        return;
    }
    ModalInputGuard& guard = ModalInputGuard::instance();
    guard.begin(window);
    QEventLoop loop;
    HideWatcher watcher(window, &loop);
    bringToFront(window);
    if (!window->isHidden()) loop.exec();
    guard.end();
}

void showModelessly(QWidget* window) {
    ModalInputGuard::instance().release(window);
    bringToFront(window);
}

void keepCentredOn(QWidget* window, const QWidget* anchor) { new CentreWhenShown(window, anchor); }

void moveCentreOnto(QWidget* window, const QWidget* anchor) {
    if (anchor == nullptr || window == anchor) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(anchor->frameGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace kavrel
