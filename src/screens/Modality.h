#pragma once

#include <QRect>

class QWidget;

namespace kavrel {

// How the screens show one another: modally or not, and where.

// Shows a window and waits until it is hidden again; meanwhile the windows that were visible
// when it opened take no input (a window shown later, such as the about screen opened from a
// modal task screen, stays usable). A window that is already visible is brought to the front
// instead, and the call returns at once.
void showModally(QWidget* window);

// Shows a window (or brings it to the front when it is already visible) and returns at once.
void showModelessly(QWidget* window);

// Centres `window` on `anchor` each time the program shows it (through a show() or the showing
// functions above, not when the desktop restores it).
void keepCentredOn(QWidget* window, const QWidget* anchor);

// Moves a window now so that its centre lies on the centre of `anchor` (nothing when there is
// none, or when the two are one window), as far as the screen lets it (onAScreen).
void moveCentreOnto(QWidget* window, const QWidget* anchor);

// Moves a window now to the centre of its screen's available area.
void centreOnScreen(QWidget* window);

// Shows the window, each time the program shows it again, where it was when it was hidden.
void keepPlaceWhenShownAgain(QWidget* window);

// A window's client area at `place`, moved as little as it takes for the whole window, frame
// included, to lie on the available area of the screen it is on; along a side where the window is
// larger than that area, centred on it.
QRect onAScreen(QRect place, const QWidget* window);

}  // namespace kavrel
