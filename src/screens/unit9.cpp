#include "screens/unit9.h"

#include "access/PasswordRecord.h"
#include "screens/Application.h"
#include "screens/Seams.h"
#include "ui_unit9.h"

namespace kavrel {

TForm9* Form9 = nullptr;

TForm9::TForm9(QWidget* parent) : TaskScreen(parent), ui_(std::make_unique<Ui::TForm9>()) {
    ui_->setupUi(this);
    onClick(ui_->Button1, [this] { Button1Click(); });
    onClick(ui_->Button3, [this] { Button3Click(); });
    onTrigger(ui_->MenuItem1, [this] { MenuItem1Click(); });
    setUpFrame();
}

TForm9::~TForm9() = default;

void TForm9::Button1Click() {
    bool admitted = false;
    {
        // Read without asking whether there is a record: a missing one reads as empty text,
        // which admits no password.
        const std::unique_ptr<const PasswordStore> REG = seams().openPasswordStore();
        admitted = recordAdmits(REG->read(), ui_->Edit1->text());
    }
    if (admitted) {
        ui_->Label2->hide();
        ui_->Button1->hide();
        ui_->Label3->show();
        ui_->Button3->show();
        ui_->Edit1->clear();
    }
}

void TForm9::Button3Click() {
    {
        const std::unique_ptr<PasswordStore> REG = seams().openPasswordStore();
        REG->write(newRecord(ui_->Edit1->text()));
    }
    ui_->Button3->hide();
    ui_->Label3->hide();
    ui_->Edit1->hide();
    ui_->Edit1->clear();  // the new password is not kept in a box that nobody sees again
    ui_->Label4->show();
}

void TForm9::MenuItem1Click() {
    if (!ui_->Button1->isHidden()) {
        ui_->Button1->click();
    } else if (!ui_->Button3->isHidden()) {
        ui_->Button3->click();
    }
}

}  // namespace kavrel
