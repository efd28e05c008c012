#pragma once

#include <memory>

#include "screens/TaskScreen.h"

namespace Ui {
class TForm9;
}

namespace kavrel {

// The change-password screen. It asks for the old password, checks it against the password
// record, then takes the new password in the same box and writes its record at once. Its state
// (old password, new password, done) is kept between visits.
// Its controls (ui_), as the design names them:
//   Edit1 the one password box, for the old password and then the new one; Label2 and Label3 its
//   two captions; Button1 "Ok" (old password), Button3 "Применить" (new password); Label4
//   "Успешно изменено".
class TForm9 : public TaskScreen {
    Q_OBJECT

public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

    void Button1Click();    // "Ok": the old-password check
    void Button3Click();    // "Применить": writes the new record
    void MenuItem1Click();  // "ОК": clicks "Ok" or "Применить", whichever is shown
private:
    std::unique_ptr<Ui::TForm9> ui_;  // the controls of the design
};

extern TForm9* Form9;

}  // namespace kavrel
