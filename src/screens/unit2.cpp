#include "screens/unit2.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "kavrel_config.h"
#include "screens/Messages.h"
#include "screens/Seams.h"
#include "screens/WindowLook.h"
#include "ui_unit2.h"

namespace kavrel {

TForm2* Form2 = nullptr;

namespace {

constexpr int kLineHeight = 15;    // the design's line height, kept wherever the font fits in it
constexpr int kScrollWidth = 549;  // the width the list scrolls over horizontally, at the least
constexpr int kTitleLine = 0;      // the program's name and version
constexpr int kWebsiteLine = 7;  // "Обратная связь и инструкция на сайте" and the address

// The address as the line shows it: a file by its full path, a web address as it is.
QString shownAddress(const QUrl& address) {
    return address.isLocalFile() ? QDir::toNativeSeparators(address.toLocalFile())
                                 : address.toString();
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm2>()) {
    ui_->setupUi(this);
    address_ = websiteAddress();
    QListWidgetItem* title = ui_->ListBox1->item(kTitleLine);
    title->setText(title->text() + u' ' + QString::fromUtf8(config::kVersion));
    QListWidgetItem* website = ui_->ListBox1->item(kWebsiteLine);
    website->setText(website->text() + u' ' + shownAddress(address_));
    if (address_.isLocalFile() && !QFileInfo::exists(address_.toLocalFile())) {
        sayAddressUnavailable(messages::aboutFileMissing(shownAddress(address_)), false);
    }
    fitLinesToFont();
    ui_->ListBox1->installEventFilter(this);  // its font follows the desktop's
    connect(ui_->ListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (ui_->ListBox1->row(item) == kWebsiteLine) openAddress(item);
    });
    applyFixedWindowStyle(this, TitleButtons::CloseOnly);
    ui_->ListBox1->setFocus();
}

TForm2::~TForm2() = default;

QUrl TForm2::websiteAddress() {
    const QString website = QString::fromUtf8(config::kWebsite);
    if (!website.isEmpty()) {
        const QUrl url(website);
        if (!url.scheme().isEmpty()) return url;
        return QUrl::fromLocalFile(
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(website));
    }
    const QStringList places = seams().readmePlaces();
    if (places.isEmpty()) return {};
    const auto found = std::find_if(places.begin(), places.end(),
                                    [](const QString& place) { return QFileInfo::exists(place); });
    return QUrl::fromLocalFile(found != places.end() ? *found : places.front());
}

void TForm2::fitLinesToFont() {
    // As high as the font's lines (never lower than the design's), as wide as the text, so that
    // the list scrolls rather than cutting a line short.
    QListWidget* list = ui_->ListBox1;
    const QFontMetrics metrics(list->font());
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    const int height = std::max(kLineHeight, metrics.lineSpacing());
    for (int line = 0; line < list->count(); ++line) {
        QListWidgetItem* item = list->item(line);
        const int width = metrics.horizontalAdvance(item->text()) + 2 * margin + 2;
        item->setSizeHint(QSize(std::max(kScrollWidth, width), height));
    }
}

void TForm2::openAddress(QListWidgetItem* line) {
    if (address_.isEmpty()) return;
    if (address_.isLocalFile() && !QFileInfo::exists(address_.toLocalFile())) {
        sayAddressUnavailable(messages::aboutFileMissing(shownAddress(address_)), true);
        return;
    }
    if (!seams().openAddress(address_)) {
        sayAddressUnavailable(messages::aboutAddressNotOpened(shownAddress(address_)), true);
        return;
    }
    line->setToolTip({});
    ui_->ListBox1->setAccessibleDescription({});
}

void TForm2::sayAddressUnavailable(const QString& why, bool now) {
    QListWidgetItem* line = ui_->ListBox1->item(kWebsiteLine);
    line->setToolTip(why);
    ui_->ListBox1->setAccessibleDescription(why);
    if (now) {
        QListWidget* list = ui_->ListBox1;
        const QRect place = list->visualItemRect(line);
        QToolTip::showText(list->viewport()->mapToGlobal(place.bottomLeft()), why, list->viewport(),
                           place);
    }
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window as its title-bar button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ListBox1 && event->type() == QEvent::FontChange) fitLinesToFont();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
