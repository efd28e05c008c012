#include "screens/WindowLook.h"

#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QWidget>

namespace kavrel {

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

}  // namespace kavrel
