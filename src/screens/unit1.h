#pragma once

#include <QMainWindow>
#include <memory>

class QLabel;

namespace Ui {
class TForm1;
}

namespace kavrel {

// The login and main menu screen, the program's main window. It opens asking for the password;
// once the password matches the password record, the login controls go and the task menu
// slides in. Each task label and its "Действия" item hide this window and open a task screen.
// Its controls (ui_), as the design names them:
//   login: Label11 "Введите пароль", Edit1 the password, Button1 "OK", Label3 the default
//   password hint; task menu: Label4 to Label10 its entries (each with the MenuItem of
//   "Действия" listed below), Label2 "Выход" and Image3 the exit sign; Image4 and Image5 the
//   pictures that slide in. The task labels and the exit sign are reached by Tab (a dashed frame
//   marks the one with the focus) and pressed by Enter or Space, as buttons are.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void Button1Click();  // "OK": the login check

    void Label4Click();   // "Зашифровать файл": TForm7, modally
    void Label5Click();   // "Расшифровать файл": TForm8, modelessly
    void Label6Click();   // "Зашифровать архив": TForm10, modally
    void Label7Click();   // "Расшифровать архив": TForm11, modelessly
    void Label8Click();   // "Тест скорости шифрования": TForm13, modally
    void Label9Click();   // "Изменить пароль": TForm9, modally
    void Label10Click();  // "Справка": the about screen, modally, this window staying visible

    void MenuItem1Click();   // "Зашифровать файл", as Label4
    void MenuItem5Click();   // "Расшифровать файл", as Label5
    void MenuItem6Click();   // "Зашифровать архив", as Label6
    void MenuItem7Click();   // "Расшифровать архив", as Label7
    void MenuItem8Click();   // "Тест скорости шифрования", as Label8
    void MenuItem9Click();   // "Изменить пароль", as Label9
    void MenuItem11Click();  // "О программе"
    void MenuItem10Click();  // "Выйти из программы"
    void Image3Click();      // the exit sign

    void Label4MouseEnter();
    void Label5MouseEnter();
    void Label6MouseEnter();
    void Label7MouseEnter();
    void Label8MouseEnter();
    void Label9MouseEnter();
    void Label10MouseEnter();
    void Label4MouseLeave();
    void Label5MouseLeave();
    void Label6MouseLeave();
    void Label7MouseLeave();
    void Label8MouseLeave();
    void Label9MouseLeave();
    void Label10MouseLeave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TForm1> ui_;  // the controls of the design
    // What a label or picture does on a click and while the pointer is on it.
    struct Pointable {
        QLabel* label;
        void (TForm1::*click)();
        void (TForm1::*enter)();
        void (TForm1::*leave)();
    };

    void reveal();
    void openTaskScreen(QWidget* screen, bool modal);

    std::vector<Pointable> pointables_;
    QLabel* pressed_ = nullptr;  // the label under a pending mouse press
};

extern TForm1* Form1;

}  // namespace kavrel
