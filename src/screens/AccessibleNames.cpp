#include "screens/AccessibleNames.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kavrel {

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

// The property that marks a label acting as a button.
constexpr char kActsAsButton[] = "kavrelActsAsButton";

// What a screen reader is told of a label that acts as a button.
class LabelButtonAccessible : public QAccessibleWidget {
public:
    explicit LabelButtonAccessible(QWidget* label)
        : QAccessibleWidget(label, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Posted, so that the task screen it opens (and waits for) runs from the event loop
        // rather than inside the screen reader's call.
        QCoreApplication::postEvent(widget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space,
                                                            Qt::NoModifier, QStringLiteral(" ")));
        QCoreApplication::postEvent(widget(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space,
                                                            Qt::NoModifier, QStringLiteral(" ")));
    }
};

QAccessibleInterface* labelButtonFactory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || !object->property(kActsAsButton).toBool()) {
        return nullptr;
    }
    return new LabelButtonAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void presentAsButton(QWidget* label) {
    // Qt asks the factories installed last first, so this one comes before Qt's own for labels.
    static const bool installed = [] {
        QAccessible::installFactory(labelButtonFactory);
        return true;
    }();
    (void)installed;
    label->setProperty(kActsAsButton, true);
    // An interface made for the label before (while a screen reader listens, Qt makes one as soon
    // as a control changes) still says "label": it goes, and the next question makes a button.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label);
        made != nullptr && made->role() != QAccessible::Button) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    if (auto* text = qobject_cast<QLabel*>(label);
        text != nullptr && label->accessibleName().isEmpty()) {
        label->setAccessibleName(readableCaption(text->text()));
    }
}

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

}  // namespace kavrel
