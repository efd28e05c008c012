#include "screens/Artwork.h"

#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace kavrel {
namespace {

// A picture of the artwork at its own size for a screen of `devicePixelRatio` device pixels per
// pixel: name.png where that is 1, name@2x.png where it is 2, and between or beyond, the double
// size scaled smoothly to the device pixels.
QPixmap drawnPicture(const QString& name, qreal devicePixelRatio) {
    const QString file = QStringLiteral(":/assets/%1.png").arg(name);
    const QSize ownSize = QImageReader(file).size();
    QImage picture(devicePixelRatio > 1 ? QStringLiteral(":/assets/%1@2x.png").arg(name) : file);
    const QSize devicePixels = (QSizeF(ownSize) * devicePixelRatio).toSize();
    if (picture.size() != devicePixels) {
        picture = picture.scaled(devicePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(picture);
}

// Keeps each picture label's pixmap drawn for the density of the screen its window is on. A label
// looks at its pixmap before it paints, so a window moved to a screen of another density gets
// pictures for that density at its next paint. The area itself is painted with the background
// picture first: where a label leaves a strip uncovered (the encrypt-file screen's background
// stands 5 pixels to the left of its 850-pixel window), the artwork shows, not the desktop's
// window colour.
class SharpPictures : public QObject {
public:
    explicit SharpPictures(QWidget* area) : QObject(area), area_(area) {
        for (QLabel* label : area->findChildren<QLabel*>()) {
            if (pictureName(label).isEmpty()) continue;
            draw(label);
            label->installEventFilter(this);
        }
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        if (watched == area_) {
            if (background_.isNull() ||
                !qFuzzyCompare(background_.devicePixelRatio(), area_->devicePixelRatioF())) {
                background_ =
                    drawnPicture(QStringLiteral("background"), area_->devicePixelRatioF());
            }
            QPainter(area_).drawPixmap(0, 0, background_);
            return false;
        }
        auto* label = static_cast<QLabel*>(watched);
        if (!qFuzzyCompare(label->pixmap().devicePixelRatio(), label->devicePixelRatioF())) {
            draw(label);
        }
        return false;
    }

private:
    static QString pictureName(const QLabel* label) {
        return label->property("picture").toString();
    }

    static void draw(QLabel* label) {
        label->setPixmap(drawnPicture(pictureName(label), label->devicePixelRatioF()));
    }

    QWidget* area_;
    QPixmap background_;
};

}  // namespace

QPalette artworkPalette() {
    // Black on light grey and white, as the desktops' light schemes draw controls.
    QPalette palette(QColor(0xef, 0xef, 0xef));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::ButtonText, Qt::black);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x6e, 0x6e, 0x6e));
        palette.setColor(group, QPalette::Highlight, QColor(0x2f, 0x7f, 0xd8));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, QColor(0x1d, 0x4f, 0x8c));
    }
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0xef, 0xef, 0xef));
    return palette;
}

void useArtwork(QWidget* area) {
    // Each control gets it too: a control with a style sheet of its own (the screens' labels set
    // their fonts so) holds the palette it had when its sheet was applied, the desktop's, instead
    // of taking its parent's.
    const QPalette palette = artworkPalette();
    area->setPalette(palette);
    for (QWidget* control : area->findChildren<QWidget*>()) control->setPalette(palette);
    new SharpPictures(area);
}

}  // namespace kavrel
