// How the screens look on any desktop: their texts stay legible on the light artwork under a dark
// desktop palette, their pictures are drawn for the screen's pixel density, and no strip of the
// window shows beside the artwork. Run at scale 1 and, as a test of its own, at scale 2
// (QT_SCALE_FACTOR=2).

#include <QCheckBox>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ScreenFixture.h"

namespace kavrel::testing_screens {
namespace {

// A dark desktop palette, as a dark colour scheme of KDE or GNOME gives Qt.
QPalette darkDesktopPalette() {
    QPalette palette(QColor(0x35, 0x35, 0x35));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, QColor(0x2a, 0x2a, 0x2a));
        palette.setColor(group, QPalette::WindowText, Qt::white);
        palette.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        palette.setColor(group, QPalette::Text, Qt::white);
        palette.setColor(group, QPalette::Button, QColor(0x35, 0x35, 0x35));
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    return palette;
}

// Relative luminance, as WCAG 2 defines it.
double luminance(QRgb pixel) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

// The contrast ratio between a text and what lies behind it, from the pixels of the rectangle
// that the text takes: the background is the median luminance there (text covers the lesser
// part), the text the luminance that lies farthest from it.
double contrastOfText(const QImage& image, const QRect& textRect) {
    std::vector<double> values;
    for (int y = textRect.top(); y <= textRect.bottom(); ++y) {
        for (int x = textRect.left(); x <= textRect.right(); ++x) {
            values.push_back(luminance(image.pixel(x, y)));
        }
    }
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double background = values[values.size() / 2];
    const auto [darkest, lightest] = std::minmax_element(values.begin(), values.end());
    const double text = background - *darkest > *lightest - background ? *darkest : *lightest;
    return (std::max(text, background) + 0.05) / (std::min(text, background) + 0.05);
}

// Where a control draws its text, in its own coordinates.
QRect textRectOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A label aligns its text by the text's own direction, whatever its layout direction.
        const Qt::LayoutDirection direction =
            label->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags = int(QStyle::visualAlignment(direction, label->alignment())) |
                          (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        return label->fontMetrics()
            .boundingRect(label->contentsRect(), flags, label->text())
            .intersected(label->contentsRect());
    }
    return control->rect();  // buttons, check boxes and boxes: text and frame together
}

// The controls of a screen that show a text: labels, buttons, check boxes and text boxes.
QString shownText(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) {
        return label->property("picture").isValid() ? QString() : label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (qobject_cast<QLineEdit*>(control) != nullptr) return text("Пример 123");
    return {};
}

// The windows that draw on the artwork.
std::vector<QMainWindow*> artworkWindows() {
    return {Form1, Form7, Form8, Form9, Form10, Form11, Form13};
}

class LookTest : public ScreenTest {
protected:
    void SetUp() override {
        desktopPalette_ = QApplication::palette();
        QApplication::setPalette(darkDesktopPalette());
        ScreenTest::SetUp();  // the screens start under the dark palette
    }
    void TearDown() override {
        ScreenTest::TearDown();
        QApplication::setPalette(desktopPalette_);
    }

private:
    QPalette desktopPalette_;
};

// Measures every text of the screens drawn on the artwork, whatever step of its screen shows it.
void expectEveryTextLegible() {
    int measured = 0;
    for (QMainWindow* window : artworkWindows()) {
        QWidget* area = window->centralWidget();
        for (QWidget* control : area->findChildren<QWidget*>()) {
            const QString shown = shownText(control);
            if (shown.trimmed().isEmpty()) continue;
            SCOPED_TRACE(qPrintable(window->objectName() + u' ' + control->objectName()));
            // Every text counts, whatever step of its screen shows it: shown for the picture,
            // with a sample text in an empty box, then put back.
            auto* box = qobject_cast<QLineEdit*>(control);
            const QString boxText = box != nullptr ? box->text() : QString();
            if (box != nullptr && boxText.isEmpty()) box->setText(shown);
            const bool wasHidden = control->isHidden();
            control->show();
            const QRect place(control->mapTo(area, QPoint(0, 0)), control->size());
            const QPixmap picture = area->grab(place);
            const qreal ratio = picture.devicePixelRatio();
            const QRect textRect = textRectOf(control);
            const QRect devicePixels(
                QPoint(int(textRect.left() * ratio), int(textRect.top() * ratio)),
                QPoint(int((textRect.right() + 1) * ratio) - 1,
                       int((textRect.bottom() + 1) * ratio) - 1));
            EXPECT_GE(contrastOfText(picture.toImage(), devicePixels), 4.5);
            if (wasHidden) control->hide();
            if (box != nullptr) box->setText(boxText);
            ++measured;
        }
    }
    EXPECT_GT(measured, 40);  // every screen's texts, not a few
}

TEST_F(LookTest, EveryTextOnTheArtworkKeepsAContrastOfAtLeast4_5UnderADarkPalette) {
    expectEveryTextLegible();
}

// The desktop turns dark while the program runs.
class LateDarkLookTest : public ScreenTest {
protected:
    void TearDown() override {
        ScreenTest::TearDown();
        QApplication::setPalette(desktopPalette_);
    }
    QPalette desktopPalette_ = QApplication::palette();
};

TEST_F(LateDarkLookTest, TextsStayLegibleWhenTheDesktopTurnsDarkWhileTheProgramRuns) {
    QApplication::setPalette(darkDesktopPalette());
    expectEveryTextLegible();
}

TEST_F(LookTest, TheArtworkReachesEveryEdgeOfTheWindow) {
    for (QMainWindow* window : artworkWindows()) {
        SCOPED_TRACE(qPrintable(window->objectName()));
        // The whole window, as it shows: what its central area leaves unpainted is the window's.
        QWidget* area = window->centralWidget();
        const QImage picture = window->grab(area->geometry()).toImage();
        // The artwork is light from edge to edge: the dark desktop's window colour shows at no
        // edge (above the progress bars along the bottom).
        const int right = picture.width() - 1;
        for (int y = 0; y < 460 * picture.devicePixelRatio(); y += 7) {
            EXPECT_GT(luminance(picture.pixel(0, y)), 0.5) << "left edge, y " << y;
            EXPECT_GT(luminance(picture.pixel(right, y)), 0.5) << "right edge, y " << y;
        }
        for (int x = 0; x < picture.width(); x += 7) {
            EXPECT_GT(luminance(picture.pixel(x, 0)), 0.5) << "top edge, x " << x;
        }
    }
}

TEST_F(LookTest, PicturesAreDrawnForTheScreensPixelDensity) {
    int pictures = 0;
    for (QMainWindow* window : artworkWindows()) {
        window->show();
        for (QLabel* label : window->centralWidget()->findChildren<QLabel*>()) {
            const QString name = label->property("picture").toString();
            if (name.isEmpty()) continue;
            SCOPED_TRACE(qPrintable(window->objectName() + u' ' + label->objectName()));
            label->repaint();  // a label draws its picture anew when the density differs
            const qreal ratio = label->devicePixelRatioF();
            const QPixmap shown = label->pixmap();
            const QSize ownSize = QImage(QStringLiteral(":/assets/%1.png").arg(name)).size();
            EXPECT_EQ(shown.devicePixelRatio(), ratio);
            EXPECT_EQ(shown.deviceIndependentSize().toSize(), ownSize);
            EXPECT_EQ(shown.size(), (QSizeF(ownSize) * ratio).toSize());
            if (ratio == 2) {
                // Drawn from the double-size artwork, not enlarged from the small one.
                EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          QImage(QStringLiteral(":/assets/%1@2x.png").arg(name))
                              .convertToFormat(QImage::Format_ARGB32_Premultiplied));
            }
            ++pictures;
        }
        if (window != Form1) window->hide();
    }
    EXPECT_GE(pictures, 14);
}

}  // namespace
}  // namespace kavrel::testing_screens

namespace kavrel::testing_screens {
namespace {

#ifndef Q_OS_WIN  // the Windows zip carries the file beside the program; the test build does not
TEST(QtRussianTexts, QtsOwnDialogsAndButtonsSpeakRussian) {
    ASSERT_TRUE(useQtRussianTexts());
    // The standard buttons of the error report, the file dialogs' titles and buttons, and the
    // edit boxes' context menu.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), text("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), text("Открыть"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Find Directory"), text("Найти каталог"));
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Paste"), text("В&ставить"));
}
#endif

}  // namespace
}  // namespace kavrel::testing_screens
