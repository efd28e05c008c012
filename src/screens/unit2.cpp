#include "screens/unit2.h"

#include <QCoreApplication>
#include <QDir>

#include "kavrel_config.h"
#include "screens/Seams.h"
#include "screens/WindowLook.h"
#include "ui_unit2.h"

namespace kavrel {

TForm2* Form2 = nullptr;

namespace {

constexpr int kLineHeight = 15;
constexpr int kScrollWidth = 549;  // the width the list scrolls over horizontally
constexpr int kTitleLine = 0;      // the program's name and version
constexpr int kWebsiteLine = 7;  // "Обратная связь и инструкция на сайте" and the address

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm2>()) {
    ui_->setupUi(this);
    QListWidgetItem* title = ui_->ListBox1->item(kTitleLine);
    title->setText(title->text() + u' ' + QString::fromUtf8(config::kVersion));
    QListWidgetItem* website = ui_->ListBox1->item(kWebsiteLine);
    website->setText(website->text() + u' ' + QString::fromUtf8(config::kWebsite));
    for (int line = 0; line < ui_->ListBox1->count(); ++line) {
        ui_->ListBox1->item(line)->setSizeHint(QSize(kScrollWidth, kLineHeight));
    }
    connect(ui_->ListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (ui_->ListBox1->row(item) == kWebsiteLine) seams().openAddress(websiteAddress());
    });
    applyFixedWindowStyle(this, TitleButtons::CloseOnly);
    ui_->ListBox1->setFocus();
}

QUrl TForm2::websiteAddress() {
    const QString address = QString::fromUtf8(config::kWebsite);
    const QUrl url(address);
    if (!url.scheme().isEmpty()) return url;
    return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(address));
}

TForm2::~TForm2() = default;

}  // namespace kavrel
