#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit7.h"

namespace kavrel {

// The file encryption screen: encrypts one file into a new file with a fresh key text. Opened by
// the main screen modally; its frame (window, background, title, "Назад", "Справка", "Выход") is
// the shared task-screen frame.
class TForm7 : public TaskScreen, private Ui::TForm7 {
    Q_OBJECT

public:
    explicit TForm7(QWidget* parent = nullptr);
};

extern TForm7* Form7;

}  // namespace kavrel
