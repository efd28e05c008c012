#include "screens/unit2.h"

#include <QShowEvent>

#include "kavrel_config.h"
#include "screens/Application.h"

namespace kavrel {

TForm2* Form2 = nullptr;

namespace {

constexpr int kLineHeight = 15;
constexpr int kScrollWidth = 549;  // the width the list scrolls over horizontally
constexpr int kWebsiteLine = 7;  // "Обратная связь и инструкция на сайте" and the address

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    QListWidgetItem* website = ListBox1->item(kWebsiteLine);
    website->setText(website->text() + u' ' + QString::fromUtf8(config::kWebsite));
    for (int line = 0; line < ListBox1->count(); ++line) {
        ListBox1->item(line)->setSizeHint(QSize(kScrollWidth, kLineHeight));
    }
    applyFixedWindowStyle(this, TitleButtons::CloseOnly);
    ListBox1->setFocus();
}

void TForm2::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) kavrel::centreOn(this, anchor_);
    QWidget::showEvent(event);
}

}  // namespace kavrel
