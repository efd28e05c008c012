#pragma once

#include <QMainWindow>
#include <functional>

#include "screens/DropTarget.h"

class QAction;
class QCheckBox;
class QAbstractButton;
class QPushButton;

namespace kavrel {

// The frame that the six task screens share. A task screen derives from it, builds its design
// with setupUi(this) and then calls setUpFrame(). The design provides:
//   - a central widget of the screen's client size (its minimum and maximum size), starting with
//     the background picture Image1, then the title label(s) and the screen's own controls;
//   - Button2 "Назад", a QPushButton, visible at start;
//   - the menu bar MainMenu1 with the drop-downs MenuItem2 "Действия", MenuItem3 "Справка" (with
//     the item MenuItem11 "О программе") and MenuItem4 "Выход" (with MenuItem10 "Выйти из
//     программы").
// A job hides Button2 while it runs; the frame looks at that: while Button2 is hidden the
// title-bar close button does nothing, so the program is never left without a visible window.
// Esc acts as "Назад" while "Назад" is offered (a control that uses Esc itself, such as a cell
// being edited, keeps it), and does nothing while a job runs.
class TaskScreen : public QMainWindow {
    Q_OBJECT

public:
    // "Назад": hides this screen (which ends a modal showing) and tells back(), so that the
    // main window shows again in the state it was left in.
    void Button2Click();
    // "О программе": shows the about screen modelessly; this screen stays usable.
    void MenuItem11Click();
    // "Выйти из программы": asks the program to end; a running job finishes first.
    void MenuItem10Click();

protected:
    explicit TaskScreen(QWidget* parent = nullptr);

    // Wires "Назад", "О программе" and "Выйти из программы" and gives the window its style.
    void setUpFrame();

    // A "Действия" item that repeats a control: it clicks the button, which runs exactly the
    // button's own handler...
    static void repeatClick(QAction* item, QAbstractButton* button);
    // ...or flips the check box ("Отметить - ...").
    static void repeatToggle(QAction* item, QCheckBox* box);

    // Lets a box take files or folders dragged onto it (DropTarget): an accepted drop hands its
    // paths to `dropped`, which runs as a click handler does. While a job runs the box takes none.
    void takeDrops(QWidget* box, DropKind kind,
                   std::function<void(const QStringList& paths)> dropped);
    // Whether a job runs: it hides "Назад" for as long as it runs.
    bool jobRunning() const;

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void back();  // "Назад" was pressed and this screen is hidden

private:
    QPushButton* back_ = nullptr;
};

}  // namespace kavrel
