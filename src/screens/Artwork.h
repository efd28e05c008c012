#pragma once

class QPalette;
class QWidget;

namespace kavrel {

// The screens' artwork is light whatever the desktop's colours, so the area of a window that
// draws on it keeps one fixed light palette for its texts and controls (labels, check boxes, text
// boxes, buttons), while the menu bar and the dialogs follow the desktop.
QPalette artworkPalette();

// Gives the area of a window that draws on the artwork (a screen's central widget) the artwork's
// palette, and draws its pictures for the pixel density of the screen it is on: each label whose
// design gives it the property picture (the name of a picture under :/assets/) shows that picture
// at its own size, drawn from the double-size artwork where the screen has more than one device
// pixel per pixel, and again whenever the window moves to a screen of another density.
void useArtwork(QWidget* area);

}  // namespace kavrel
