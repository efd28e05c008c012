#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit11.h"

namespace kavrel {

// The archive decryption screen: unpacks an encrypted archive into a folder with the key text
// typed by the user and, when asked, deletes the archive afterwards. Opened by the main screen
// modelessly; its frame (window, background, title, "Назад", "Справка", "Выход") is the shared
// task-screen frame.
class TForm11 : public TaskScreen, private Ui::TForm11 {
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);

    void BitBtn2Click();  // the archive through the open-file dialog into Edit2
    void BitBtn1Click();  // the extraction folder through the select-folder dialog into Edit6
    void Button3Click();  // "Расшифровать": the unpacking job
    void BitBtn5Click();  // " Стоп"

private:
    void showStartControls(bool visible);
};

extern TForm11* Form11;

}  // namespace kavrel
