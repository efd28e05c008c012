#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit11.h"

namespace kavrel {

// The archive decryption screen: unpacks an encrypted archive into a folder. Opened by the main
// screen modelessly; its frame (window, background, title, "Назад", "Справка", "Выход") is the
// shared task-screen frame.
class TForm11 : public TaskScreen, private Ui::TForm11 {
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);
};

extern TForm11* Form11;

}  // namespace kavrel
