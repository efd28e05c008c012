#pragma once

#include "screens/TaskScreen.h"
#include "ui_unit9.h"

namespace kavrel {

// The change-password screen. It asks for the old password, checks it against the password
// record, then takes the new password in the same box and writes its record at once. Its state
// (old password, new password, done) is kept between visits.
class TForm9 : public TaskScreen, private Ui::TForm9 {
    Q_OBJECT

public:
    explicit TForm9(QWidget* parent = nullptr);

    void Button1Click();    // "Ok": the old-password check
    void Button3Click();    // "Применить": writes the new record
    void MenuItem1Click();  // "ОК": clicks "Ok" or "Применить", whichever is shown
};

extern TForm9* Form9;

}  // namespace kavrel
