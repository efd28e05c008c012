#include "screens/unit1.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "access/PasswordRecord.h"
#include "kavrel_config.h"
#include "screens/AccessibleNames.h"
#include "screens/Application.h"
#include "screens/Modality.h"
#include "screens/Seams.h"
#include "screens/WindowLook.h"
#include "screens/unit10.h"
#include "screens/unit11.h"
#include "screens/unit13.h"
#include "screens/unit2.h"
#include "screens/unit7.h"
#include "screens/unit8.h"
#include "screens/unit9.h"
#include "ui_unit1.h"

namespace kavrel {

TForm1* Form1 = nullptr;

namespace {

// The reveal: labels 4 and 5 come in from the right edge to the right column, labels 6 to 10
// travel as far from the left edge to the left column (left 0), two pixels a step, while the
// two pictures grow from 1 x 1 to their full size.
constexpr int kRightColumn = 416;
constexpr int kStep = 2;
constexpr int kPictureSize = 128;

// A task label at rest and while the pointer is on it.
constexpr QSize kLabelAtRest(384, 32);
constexpr QSize kLabelHovered(399, 39);
constexpr int kLabelPointsAtRest = 17;
constexpr int kLabelPointsHovered = 24;

void resizeTaskLabel(QLabel* label, QSize size, int points) {
    QFont font = label->font();
    font.setPointSize(points);
    label->setFont(font);
    label->resize(size);
}

// The keys that press a tile that has the focus, as they press a button.
bool pressesTile(const QKeyEvent* key) {
    if (key->isAutoRepeat()) return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Space;
}

// The mark of the tile that has the keyboard focus: a dark dashed frame just inside its edge, on
// top of the tile as it is drawn anyway (the tiles' colours are the same on every desktop).
void drawFocusMark(QLabel* tile) {
    QPainter painter(tile);
    QPen pen(QColor(0x20, 0x20, 0x20), 2, Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(tile->rect()).adjusted(1, 1, -1, -1));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    setWindowTitle(windowTitle() + u' ' + QString::fromUtf8(config::kVersion));
    ui_->Label3->setText(ui_->Label3->text() + u' ' + QString::fromUtf8(config::kDefaultPassword));

    onClick(ui_->Button1, [this] { Button1Click(); });
    onTrigger(ui_->MenuItem1, [this] { MenuItem1Click(); });
    onTrigger(ui_->MenuItem5, [this] { MenuItem5Click(); });
    onTrigger(ui_->MenuItem6, [this] { MenuItem6Click(); });
    onTrigger(ui_->MenuItem7, [this] { MenuItem7Click(); });
    onTrigger(ui_->MenuItem8, [this] { MenuItem8Click(); });
    onTrigger(ui_->MenuItem9, [this] { MenuItem9Click(); });
    onTrigger(ui_->MenuItem11, [this] { MenuItem11Click(); });
    onTrigger(ui_->MenuItem10, [this] { MenuItem10Click(); });

    pointables_ = {
        {ui_->Label4, &TForm1::Label4Click, &TForm1::Label4MouseEnter, &TForm1::Label4MouseLeave},
        {ui_->Label5, &TForm1::Label5Click, &TForm1::Label5MouseEnter, &TForm1::Label5MouseLeave},
        {ui_->Label6, &TForm1::Label6Click, &TForm1::Label6MouseEnter, &TForm1::Label6MouseLeave},
        {ui_->Label7, &TForm1::Label7Click, &TForm1::Label7MouseEnter, &TForm1::Label7MouseLeave},
        {ui_->Label8, &TForm1::Label8Click, &TForm1::Label8MouseEnter, &TForm1::Label8MouseLeave},
        {ui_->Label9, &TForm1::Label9Click, &TForm1::Label9MouseEnter, &TForm1::Label9MouseLeave},
        {ui_->Label10, &TForm1::Label10Click, &TForm1::Label10MouseEnter,
         &TForm1::Label10MouseLeave},
        {ui_->Image3, &TForm1::Image3Click, nullptr, nullptr},
    };
    // The tiles take the focus from the keyboard alone (a click starts them at once), show a mark
    // while they have it, and are pressed by Enter or Space; screen readers see buttons.
    for (const Pointable& pointable : pointables_) {
        pointable.label->installEventFilter(this);
        pointable.label->setFocusPolicy(Qt::TabFocus);
    }

    fitLabelsToText(this);
    nameControlsForScreenReaders(this);
    for (const Pointable& pointable : pointables_) presentAsButton(pointable.label);
    applyFixedWindowStyle(this);
    adjustSize();
    centreOnScreen(this);
    // Brought back by "Назад" where it was left.
    keepPlaceWhenShownAgain(this);
    ui_->Edit1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() {
    bool admitted = false;
    {
        // The store is opened for this check alone. On an account without a record the core
        // writes the default record first; a store that cannot take it raises the report.
        const std::unique_ptr<PasswordStore> REG = seams().openPasswordStore();
        admitted = checkLogin(*REG, ui_->Edit1->text());
    }
    if (admitted) reveal();
}

void TForm1::reveal() {
    ui_->Label11->hide();
    ui_->Label3->hide();
    ui_->Edit1->hide();
    ui_->Edit1->clear();  // the password is not kept in a box that nobody sees again
    ui_->Button1->hide();
    // The focus leaves the hidden login controls for the window itself, not for a tile (where Qt
    // would put it, also when the window is activated again): the menu shows no focus mark until
    // Tab, which starts at the first tile, puts one there.
    setFocus(Qt::OtherFocusReason);
    for (QAction* item : {ui_->MenuItem1, ui_->MenuItem5, ui_->MenuItem6, ui_->MenuItem7,
                          ui_->MenuItem8, ui_->MenuItem9}) {
        item->setVisible(true);
    }
    const QList<QLabel*> fromRight = {ui_->Label4, ui_->Label5};
    const QList<QLabel*> fromLeft = {ui_->Label6, ui_->Label7, ui_->Label8, ui_->Label9,
                                     ui_->Label10};
    for (QLabel* label : fromRight) label->move(ui_->centralwidget->width(), label->y());
    for (QLabel* label : fromLeft) label->move(-kLabelAtRest.width(), label->y());
    ui_->Image4->resize(1, 1);
    ui_->Image5->resize(1, 1);
    for (QWidget* widget : fromRight + fromLeft) widget->show();
    ui_->Image4->show();
    ui_->Image5->show();

    // No timer: each step follows the previous one as soon as the pending events are done, so a
    // label already in view can be clicked before the labels have arrived.
    while (ui_->Label4->x() > kRightColumn) {
        processPendingEvents();
        for (QLabel* label : fromRight) label->move(label->x() - kStep, label->y());
        for (QLabel* label : fromLeft) label->move(label->x() + kStep, label->y());
        if (ui_->Image5->width() < kPictureSize) {
            ui_->Image4->resize(ui_->Image4->width() + 1, ui_->Image4->height() + 1);
            ui_->Image5->resize(ui_->Image5->width() + 1, ui_->Image5->height() + 1);
        }
    }
}

void TForm1::openTaskScreen(QWidget* screen, bool modal) {
    hide();
    if (modal) {
        showModally(screen);
    } else {
        showModelessly(screen);
    }
}

void TForm1::Label4Click() { openTaskScreen(Form7, true); }
void TForm1::Label5Click() { openTaskScreen(Form8, false); }
void TForm1::Label6Click() { openTaskScreen(Form10, true); }
void TForm1::Label7Click() { openTaskScreen(Form11, false); }
void TForm1::Label8Click() { openTaskScreen(Form13, true); }
void TForm1::Label9Click() { openTaskScreen(Form9, true); }
void TForm1::Label10Click() { showModally(Form2); }

void TForm1::MenuItem1Click() { Label4Click(); }
void TForm1::MenuItem5Click() { Label5Click(); }
void TForm1::MenuItem6Click() { Label6Click(); }
void TForm1::MenuItem7Click() { Label7Click(); }
void TForm1::MenuItem8Click() { Label8Click(); }
void TForm1::MenuItem9Click() { Label9Click(); }
void TForm1::MenuItem11Click() { Label10Click(); }
void TForm1::MenuItem10Click() { requestTermination(); }
void TForm1::Image3Click() { requestTermination(); }

void TForm1::Label4MouseEnter() {
    resizeTaskLabel(ui_->Label4, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label5MouseEnter() {
    resizeTaskLabel(ui_->Label5, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label6MouseEnter() {
    resizeTaskLabel(ui_->Label6, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label7MouseEnter() {
    resizeTaskLabel(ui_->Label7, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label8MouseEnter() {
    resizeTaskLabel(ui_->Label8, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label9MouseEnter() {
    resizeTaskLabel(ui_->Label9, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label10MouseEnter() {
    resizeTaskLabel(ui_->Label10, kLabelHovered, kLabelPointsHovered);
}
void TForm1::Label4MouseLeave() { resizeTaskLabel(ui_->Label4, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label5MouseLeave() { resizeTaskLabel(ui_->Label5, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label6MouseLeave() { resizeTaskLabel(ui_->Label6, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label7MouseLeave() { resizeTaskLabel(ui_->Label7, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label8MouseLeave() { resizeTaskLabel(ui_->Label8, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label9MouseLeave() { resizeTaskLabel(ui_->Label9, kLabelAtRest, kLabelPointsAtRest); }
void TForm1::Label10MouseLeave() {
    resizeTaskLabel(ui_->Label10, kLabelAtRest, kLabelPointsAtRest);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    for (const Pointable& pointable : pointables_) {
        if (pointable.label != watched) continue;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                    pressed_ = pointable.label;
                }
                return true;
            case QEvent::MouseButtonRelease: {
                // A click: pressed and released on the same label.
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const bool click = mouse->button() == Qt::LeftButton &&
                                   pressed_ == pointable.label &&
                                   pointable.label->rect().contains(mouse->position().toPoint());
                pressed_ = nullptr;
                if (click) runGuarded(this, [this, &pointable] { (this->*pointable.click)(); });
                return true;
            }
            case QEvent::KeyPress:
                if (!pressesTile(static_cast<QKeyEvent*>(event))) return false;
                runGuarded(this, [this, &pointable] { (this->*pointable.click)(); });
                return true;
            case QEvent::Paint:
                if (!pointable.label->hasFocus()) return false;
                // The label paints itself first (QObject::event is public, QLabel's own is not).
                static_cast<QObject*>(pointable.label)->event(event);
                drawFocusMark(pointable.label);
                return true;
            case QEvent::Enter:
                if (pointable.enter != nullptr) (this->*pointable.enter)();
                return false;
            case QEvent::Leave:
                if (pointable.leave != nullptr) (this->*pointable.leave)();
                return false;
            default:
                return false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, before the login as well as after it.
    event->accept();
    requestTermination();
}

}  // namespace kavrel
