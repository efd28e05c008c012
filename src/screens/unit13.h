#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit13.h"

namespace kavrel {

// The speed test screen: times the file-encryption loop on the test file. Opened by the main screen
// modally; its frame (window, background, title, "Назад", "Справка", "Выход") is the
// shared task-screen frame.
class TForm13 : public TaskScreen, private Ui::TForm13 {
    Q_OBJECT

public:
    explicit TForm13(QWidget* parent = nullptr);
};

extern TForm13* Form13;

}  // namespace kavrel
