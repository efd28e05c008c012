#pragma once

#include <QWidget>

#include "ui_unit2.h"

namespace kavrel {

// The about screen: nine lines in a list, closed with the title-bar button. The main screen
// shows it modally, the task screens modelessly.
class TForm2 : public QWidget, private Ui::TForm2 {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // The window this screen is centred on whenever it is shown.
    void centreOn(QWidget* window) { anchor_ = window; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* anchor_ = nullptr;
};

extern TForm2* Form2;

}  // namespace kavrel
