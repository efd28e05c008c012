#include "screens/unit9.h"

#include "access/PasswordRecord.h"
#include "screens/Application.h"

namespace kavrel {

TForm9* Form9 = nullptr;

TForm9::TForm9(QWidget* parent) : TaskScreen(parent) {
    setupUi(this);
    onClick(Button1, [this] { Button1Click(); });
    onClick(Button3, [this] { Button3Click(); });
    onTrigger(MenuItem1, [this] { MenuItem1Click(); });
    setUpFrame();
}

void TForm9::Button1Click() {
    bool admitted = false;
    {
        // Read without asking whether there is a record: a missing one reads as empty text,
        // which admits no password.
        const PasswordStore REG;
        admitted = recordAdmits(REG.read(), Edit1->text());
    }
    if (admitted) {
        Label2->hide();
        Button1->hide();
        Label3->show();
        Button3->show();
        Edit1->clear();
    }
}

void TForm9::Button3Click() {
    {
        PasswordStore REG;
        REG.write(newRecord(Edit1->text()));
    }
    Button3->hide();
    Label3->hide();
    Edit1->hide();
    Edit1->clear();  // the new password is not kept in a box that nobody sees again
    Label4->show();
}

void TForm9::MenuItem1Click() {
    if (!Button1->isHidden()) {
        Button1->click();
    } else if (!Button3->isHidden()) {
        Button3->click();
    }
}

}  // namespace kavrel
