#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit10.h"

namespace kavrel {

// The archive encryption screen: packs the listed files into one encrypted archive. Opened by the
// main screen modally; its frame (window, background, title, "Назад", "Справка", "Выход") is the
// shared task-screen frame.
class TForm10 : public TaskScreen, private Ui::TForm10 {
    Q_OBJECT

public:
    explicit TForm10(QWidget* parent = nullptr);
};

extern TForm10* Form10;

}  // namespace kavrel
