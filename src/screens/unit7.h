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
