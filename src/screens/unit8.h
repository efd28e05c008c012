#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit8.h"

namespace kavrel {

// The file decryption screen: decrypts one file with the key text that the user types. Opened by
// the main screen modelessly; its frame (window, background, title, "Назад", "Справка", "Выход") is
// the shared task-screen frame.
class TForm8 : public TaskScreen, private Ui::TForm8 {
    Q_OBJECT

public:
    explicit TForm8(QWidget* parent = nullptr);

    void Button3Click();    // "Расшифровать": the decryption job
    void BitBtn3Click();    // "Стоп"
    void BitBtn2Click();    // choose the encrypted file
    void BitBtn1Click();    // choose the destination folder
    void MenuItem6Click();  // "Отметить - удалить файл после расшифрования": flips the check box
};

extern TForm8* Form8;

}  // namespace kavrel
