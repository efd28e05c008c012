#include "screens/Application.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "screens/Messages.h"
#include "screens/Seams.h"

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

}  // namespace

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

void applyFixedWindowStyle(QWidget* window, TitleButtons buttons) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (buttons == TitleButtons::MinimiseAndClose) flags |= Qt::WindowMinimizeButtonHint;
    window->setWindowFlags(flags);
    if (qobject_cast<QMainWindow*>(window) != nullptr) {
        // The central area has its fixed size in the design; the window adds the menu bar.
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
        window->layout()->activate();
    } else {
        window->setFixedSize(window->size());
    }
}

void fitLabelsToText(QWidget* screen) {
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->property("autoSize").toBool()) label->adjustSize();
    }
}

namespace {

// A caption as it reads: without the '&' that marks a shortcut letter ("&&" stands for '&'), and
// without the blanks that only set it apart from its picture.
QString readableCaption(const QString& caption) {
    QString readable;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        readable += caption[i];
    }
    return readable.trimmed();
}

// Names each control after the labels whose buddy it is, again whenever one of them is shown or
// hidden.
class LabelledControls : public QObject {
public:
    explicit LabelledControls(QWidget* screen) : QObject(screen) {
        for (QLabel* label : screen->findChildren<QLabel*>()) {
            if (label->buddy() == nullptr) continue;
            labels_[label->buddy()].push_back(label);
            label->installEventFilter(this);
        }
        for (auto& [control, labels] : labels_) {
            std::sort(labels.begin(), labels.end(), [](const QLabel* a, const QLabel* b) {
                return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
            });
            name(control, labels);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            QWidget* control = static_cast<QLabel*>(watched)->buddy();
            if (control != nullptr) name(control, labels_[control]);
        }
        return false;
    }

private:
    static void name(QWidget* control, const std::vector<QLabel*>& labels) {
        QStringList shownTexts;
        QStringList allTexts;
        for (const QLabel* label : labels) {
            allTexts << readableCaption(label->text());
            if (!label->isHidden()) shownTexts << readableCaption(label->text());
        }
        control->setAccessibleName((shownTexts.isEmpty() ? allTexts : shownTexts).join(u' '));
    }

    std::map<QWidget*, std::vector<QLabel*>> labels_;
};

}  // namespace

void nameControlsForScreenReaders(QWidget* screen) {
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
        const QString caption = readableCaption(button->text());
        if (!caption.isEmpty()) button->setAccessibleName(caption);
    }
    new LabelledControls(screen);
}

void nameAfterItem(QAbstractButton* button, const QAction* item) {
    if (readableCaption(button->text()).isEmpty()) {
        button->setAccessibleName(readableCaption(item->text()));
    }
}

void centreOn(QWidget* window, const QWidget* anchor) {
    if (anchor == nullptr || window == anchor) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(anchor->frameGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace kavrel
