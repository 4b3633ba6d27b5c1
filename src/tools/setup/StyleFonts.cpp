/*
 * Converts a stored font record to a QFont and back, swapping face names on the way so that a
 * record keeps its original family name rather than the installed substitute.
 */
#include "tools/setup/StyleFonts.h"

#include <cstring>
#include <string>

#include "render/TextFonts.h"

QFont FontFromStyle(const CLogFont& font) {
  // The length is bounded because a full name array may have no terminator.
  const std::string face(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
  QFont f(QString::fromStdString(cant::render::MapFaceName(face.empty() ? "Times New Roman" : face)));
  // Zero height falls back to 16 pixels; otherwise the sign is dropped.
  const int height = font.lfHeight == 0 ? 16 : font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
  f.setPixelSize(std::max(1, height));
  f.setWeight(font.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(font.lfItalic != 0);
  f.setUnderline(font.lfUnderline != 0);
  f.setStrikeOut(font.lfStrikeOut != 0);
  return f;
}

void StyleFromFont(const QFont& qfont, CLogFont& font) {
  std::string face = qfont.family().toStdString();
  if (face == "Liberation Serif") face = "Times New Roman";
  else if (face == "Liberation Sans") face = "Arial";
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  // One byte stays zero as terminator, so longer names are cut.
  std::memcpy(font.lfFaceName, face.data(), std::min(face.size(), sizeof font.lfFaceName - 1));
  // A font sized in points has no pixel size: 12 points give 16 pixels at 96 dpi.
  const int pixels = qfont.pixelSize() > 0 ? qfont.pixelSize() : static_cast<int>(qfont.pointSizeF() * 96 / 72 + 0.5);
  font.lfHeight = -pixels;
  font.lfWeight = qfont.bold() ? 700 : 400;
  font.lfItalic = qfont.italic() ? 1 : 0;
  font.lfUnderline = qfont.underline() ? 1 : 0;
  font.lfStrikeOut = qfont.strikeOut() ? 1 : 0;
}
