#pragma once
// Fonts of text styles: a style's font record as a QFont and back. A negative height is a
// character height in pixels, a positive one a cell height; weight 700 is bold; the stored
// face names map to the installed metric-compatible faces and back.
#include <QFont>

#include "base/PropertiesOwner.h"

QFont FontFromStyle(const CLogFont& font);
// Writes the QFont's face, pixel height (as a negative height), weight, italic and underline
// into the record; the other fields stay.
void StyleFromFont(const QFont& qfont, CLogFont& font);
