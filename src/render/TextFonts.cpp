/*
 * Turns a stored face name, cell height and style flags into a font spec, and that spec into a Qt
 * font for measuring. The face is mapped first, because the ratio from cell height to pixel size
 * is looked up by the mapped family. Measured extents then feed the alignment offsets.
 */
#include "render/TextFonts.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QString>
#include <cmath>
#include <map>

namespace cant::render {

std::string MapFaceName(const std::string& face) {
  if (face == "Times New Roman") return "Liberation Serif";
  if (face == "Arial") return "Liberation Sans";
  if (face == "Courier New") return "Liberation Mono";
  return face;
}

// The ratio is measured once per family at 1000 pixels and reused for each later size. With a
// ratio of 0.9, a cell of 20 gives 18 pixels; the sign of the cell is ignored.
double PixelSizeForCell(const std::string& family, int cell) {
  // The cell of a font is ascent + descent; the em is a fixed fraction of it per face.
  static std::map<std::string, double> ratios;
  auto it = ratios.find(family);
  if (it == ratios.end()) {
    QFont f(QString::fromStdString(family));
    f.setPixelSize(1000);
    const QRawFont raw = QRawFont::fromFont(f);
    double ratio = 0.9;  // typical of serif faces when the face cannot be measured
    if (raw.isValid() && raw.ascent() + raw.descent() > 0) ratio = raw.pixelSize() / (raw.ascent() + raw.descent());
    it = ratios.emplace(family, ratio).first;
  }
  return std::abs(cell) * it->second;
}

TextFontSpec MakeTextFont(int kind, const std::string& face, int cell, int weight, bool italic, bool underline) {
  TextFontSpec s;
  s.kind = kind;
  s.family = MapFaceName(face.empty() ? std::string("Times New Roman") : face);
  s.cellHeight = std::abs(cell);
  s.pixelSize = PixelSizeForCell(s.family, cell);
  // Weights collapse to two values: 599 becomes 400 and 600 becomes 700.
  s.weight = weight >= 600 ? 700 : 400;
  s.italic = italic;
  s.underline = underline;
  return s;
}

QFont MakeQFont(const TextFontSpec& spec) {
  QFont f(QString::fromStdString(spec.family));
  // Qt accepts only pixel sizes above zero, so a height that rounds to 0 is drawn at 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.pixelSize))));
  f.setWeight(spec.weight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(spec.italic);
  f.setUnderline(spec.underline);
  // Without kerning, pairs do not shift each other, which keeps summed character widths close to
  // the width of the whole run.
  f.setKerning(false);
  return f;
}

TextExtent MeasureText(const TextFontSpec& spec, std::string_view utf8) {
  const QFontMetricsF fm(MakeQFont(spec));
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  TextExtent e;
  e.width = fm.horizontalAdvance(s);
  e.ascent = fm.ascent();
  e.descent = fm.descent();
  const QRectF ink = fm.tightBoundingRect(s);
  e.inkLeft = ink.left();
  e.inkTop = ink.top();
  e.inkRight = ink.right();
  e.inkBottom = ink.bottom();
  return e;
}

// With y down, width 30, ascent 15 and descent 4, centre and top give (-15, 15), and right and
// bottom give (-30, -4).
void AlignTextOrigin(const TextExtent& e, TextAlign align, double* dx, double* dy) {
  *dx = align.h == HAlign::Left ? 0 : align.h == HAlign::Centre ? -e.width / 2 : -e.width;
  *dy = align.v == VAlign::Baseline ? 0 : align.v == VAlign::Top ? e.ascent : -e.descent;
}

}  // namespace cant::render
