#include "screens/Modality.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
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

// Shows a window again where it was when the program hid it. The place is given again as the
// client area's (as the program gives every place), which the window system keeps as it is;
// left to itself, a window system that takes the place for the frame's would move the window by
// its frame at each showing.
class KeepPlaceWhenShownAgain : public QObject {
public:
    explicit KeepPlaceWhenShownAgain(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->spontaneous()) return false;
        if (event->type() == QEvent::Hide) {
            place_ = window_->geometry();
        } else if (event->type() == QEvent::Show && place_.isValid()) {
            // Where it was, unless no screen shows that place any more (a screen unplugged).
            const bool onScreen = QGuiApplication::screenAt(place_.center()) != nullptr;
            window_->setGeometry(onScreen ? place_ : onAScreen(place_, window_));
        }
        return false;
    }

private:
    QWidget* window_;
    QRect place_;
};

}  // namespace

QRect onAScreen(QRect place, const QWidget* window) {
    // The frame's widths as the window system last told them (none before the first showing).
    const QMargins frame =
        window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (screen == nullptr) screen = window->screen();
    if (screen == nullptr) return place;
    const QRect available = screen->availableGeometry();
    QRect outer = place.marginsAdded(frame);
    // Along each side: within the screen where the window fits, else centred on it, so that it
    // overhangs both edges alike.
    if (outer.width() > available.width()) {
        outer.moveLeft(available.left() - (outer.width() - available.width()) / 2);
    } else {
        outer.moveLeft(
            std::clamp(outer.left(), available.left(), available.right() - outer.width() + 1));
    }
    if (outer.height() > available.height()) {
        outer.moveTop(available.top() - (outer.height() - available.height()) / 2);
    } else {
        outer.moveTop(
            std::clamp(outer.top(), available.top(), available.bottom() - outer.height() + 1));
    }
    return outer.marginsRemoved(frame);
}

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
    // By the client areas, whose places the window system keeps as given: a hidden window's frame
    // may be unknown or out of date, and the program's windows have frames alike.
    QRect place(QPoint(0, 0), window->size());
    place.moveCenter(anchor->geometry().center());
    window->setGeometry(onAScreen(place, window));
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    QRect place(QPoint(0, 0), window->size());
    place.moveCenter(screen->availableGeometry().center());
    window->setGeometry(onAScreen(place, window));
}

void keepPlaceWhenShownAgain(QWidget* window) { new KeepPlaceWhenShownAgain(window); }

}  // namespace kavrel
