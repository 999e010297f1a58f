// Maps the font faces that the dialogs name onto fonts that Debian ships
// (fonts-nanum), so Korean text is drawn with a Korean font.
#pragma once

#include <QFont>
#include <QString>

// The family to use for a requested face; faces we do not know pass through and
// fontconfig falls back for them.
QString SubstituteFontFamily(const QString& face);

// A font height as the dialogs give it: negative = character height in pixels,
// positive = cell height (character height plus internal leading).
int PixelSizeFromLogicalHeight(int height);

// The face, height and weight of a dialog font, substituted.
QFont SkinFont(const QString& face, int logicalHeight, int weight = 400);

// Stands in for the system's default GUI font.
QFont DefaultGuiFont();
