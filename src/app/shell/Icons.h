#pragma once
// The images of the tool-bar and navigator buttons. Generic actions take the desktop's icon
// theme by freedesktop name (with the packaged Breeze theme as fallback); buttons that stand
// for a music symbol draw that symbol from the music font at the button's size.
#include <QIcon>
#include <QString>

#include "base/WinTypes.h"

// Chooses the icon themes: the desktop's own when it has one, else Breeze; Breeze is the
// fallback for names the desktop's theme lacks.
void SetUpIconTheme();

// The freedesktop icon name of a command ("" when the command draws a music symbol or has
// no image).
QString CommandIconName(UINT id);
// The music-font code point a command's button draws (0 when it uses a theme icon).
char32_t CommandGlyph(UINT id);

// The program's own icon (the score file's icon too), for its windows; null when the
// installed image is missing.
QIcon ProgramIcon();

// The icon of a command: its music symbol, else its theme icon (null icon when neither).
QIcon CommandIcon(UINT id);
// The icon with a faded image for its disabled state: monochrome theme icons look the same
// enabled and disabled otherwise.
QIcon WithFadedDisabledImage(const QIcon& icon);

// A music-font glyph drawn into square images of the usual button sizes, in the colour given
// (invalid colour: the palette's text colour). Null when the font or the glyph is missing.
QIcon GlyphIcon(char32_t codePoint, const QColor& colour = QColor());
// The voice button's image: the voice number in the music font's digits; for all voices
// (kAllVoices) the word "All".
constexpr int kAllVoices = 5;
QIcon VoiceIcon(int voice);
