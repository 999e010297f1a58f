// Button strips: equal frames side by side, four for a push button (normal, hover,
// pressed, disabled) and two for a check button (off, on). Each frame is a rounded
// face whose corners are exact magenta, so the dialog shows through them.
#pragma once

#include <QImage>
#include <QString>

namespace art {

enum class ButtonLook {
  Primary,  // blue face, white caption: the action a dialog is for
  Plain,    // white face, grey border, dark caption
  Title,    // sits on the dark title bar
  Danger,   // title-bar button that turns red under the cursor (close)
};

enum class Glyph { None, Close, Minimise, Tray, Top, Up, Down, Bottom, Back, Parent,
                   Star, Desktop, Computer, Network };

QImage PushStrip(int frameWidth, int frameHeight, const QString& caption, ButtonLook look,
                 Glyph glyph = Glyph::None);

// The two-frame check box: an empty box, then a blue box with a white tick.
QImage CheckStrip(int frame);

}  // namespace art
