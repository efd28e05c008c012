#pragma once

#include <memory>

#include "screens/TaskScreen.h"

namespace Ui {
class TForm7;
}

namespace kavrel {

// The file encryption screen: encrypts one file into a new file with a fresh key text, then shows
// that key text once, with a button that copies it. Opened by the main screen modally; its frame
// (window, background, title, "Назад", "Справка", "Выход") is the shared task-screen frame.
// Its controls (ui_), as the design names them:
//   Edit2 source file, BitBtn1 its choose button; Edit4 folder of the encrypted file, BitBtn2 its
//   choose button; Edit1 name of the encrypted file (the output is Edit4 followed by Edit1);
//   Edit3 key length; CheckBox1 "delete the file after encrypting"; Button3 "Зашифровать";
//   BitBtn3 "Стоп"; ProgressBar1; Image2 the error sign. The key display: Label8 "Ваш ключ:",
//   Edit5 the key text, Button5 "Копировать", Button4 "Ok".
class TForm7 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    void Button3Click();  // "Зашифровать": the encryption job
    void BitBtn3Click();  // "Стоп"
    void BitBtn1Click();  // choose the source file
    void BitBtn2Click();  // choose the destination folder
    void Button5Click();  // "Копировать": the key text to the clipboard
    void Button4Click();  // "Ok": closes the key display
    void MenuItem6Click();  // "Отметить - удалить файл после шифрования": flips the check box
private:
    std::unique_ptr<Ui::TForm7> ui_;  // the controls of the design
};

extern TForm7* Form7;

}  // namespace kavrel
