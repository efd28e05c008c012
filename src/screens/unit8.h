#pragma once

#include <memory>

#include "screens/TaskScreen.h"

namespace Ui {
class TForm8;
}

namespace kavrel {

// The file decryption screen: decrypts one file with the key text that the user types. Opened by
// the main screen modelessly; its frame (window, background, title, "Назад", "Справка", "Выход") is
// the shared task-screen frame.
// Its controls (ui_), as the design names them:
//   Edit2 encrypted file, BitBtn2 its choose button; Edit4 folder of the decrypted file, BitBtn1
//   its choose button; Edit5 name of the decrypted file (the output is Edit4 followed by Edit5);
//   Edit3 key text; CheckBox1 "delete the file after decrypting"; Button3 "Расшифровать";
//   BitBtn3 "Стоп"; ProgressBar1; Image3 the error sign (Image2 is the title picture).
class TForm8 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    void Button3Click();    // "Расшифровать": the decryption job
    void BitBtn3Click();    // "Стоп"
    void BitBtn2Click();    // choose the encrypted file
    void BitBtn1Click();    // choose the destination folder
    void MenuItem6Click();  // "Отметить - удалить файл после расшифрования": flips the check box
private:
    std::unique_ptr<Ui::TForm8> ui_;  // the controls of the design
};

extern TForm8* Form8;

}  // namespace kavrel
