/*
 * Turns a block of UTF-8 lines and one text style into drawn runs, widths, a caret and selection
 * bands. The constructor scales the style's font once into a spec, and drawing and measuring both
 * work from it. Widths come by two routes: prefix widths and hit tests add up rounded widths of
 * single characters, while line extents and the start of centred lines measure the whole run at
 * once. Caret, selection and hit test add the same line start to the caller's x, so they must keep
 * using it together.
 */
#include "render/TextDataDrawer.h"

#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <cmath>
#include <stdexcept>
#include <algorithm>
#include <cstring>

#include "render/TextFonts.h"

namespace cant::render {
namespace {

// Gives one entry per code point, so an index here is a character index. A character beyond U+FFFF
// is one entry, though a QString holds it as two units.
std::u32string Decode(const std::string& utf8) {
  const QList<uint> ucs = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
  std::u32string out;
  out.reserve(static_cast<size_t>(ucs.size()));
  for (uint c : ucs) out.push_back(static_cast<char32_t>(c));
  return out;
}

}  // namespace

CTextDataDrawer::CTextDataDrawer(IDrawSurface* dc, const std::vector<std::string>& lines, int styleIndex,
                                 const ITextStyleTable& styles, double zoom, bool centred)
    : m_dc(dc), m_lines(lines), m_centred(centred) {
  const CTextStyleRecord* style =
      styleIndex >= 0 && styleIndex < styles.GetStyleCount() ? styles.GetStyle(styleIndex) : nullptr;
  if (!style) throw std::invalid_argument("text style index out of range");
  m_font = style->font;
  // The cast cuts toward zero and keeps the sign, which the code below relies on: -20 at zoom 1
  // gives -19.05, stored as -19.
  m_font.lfHeight = static_cast<int32_t>(m_font.lfHeight * 127 * zoom * 0.75 / 100);
  // The length is bounded by the array, so a name that fills it without a terminator is still read
  // correctly.
  const std::string face(m_font.lfFaceName, strnlen(m_font.lfFaceName, sizeof m_font.lfFaceName));
  // A negative height is the character (em) height, a positive one the cell height.
  const int h = m_font.lfHeight;
  // A negative height passes cell 0 here and gets its pixel size directly on the next line,
  // skipping the cell-to-em ratio.
  m_spec = MakeTextFont(-1, face, h > 0 ? h : 0, m_font.lfWeight, m_font.lfItalic != 0, m_font.lfUnderline != 0);
  if (h < 0) m_spec.pixelSize = -h;
  m_spec.cellHeight = std::abs(h);
}

CTextDataDrawer::~CTextDataDrawer() = default;

const std::string& CTextDataDrawer::LineAt(int line) const {
  // Static, so the returned reference outlives the call when there are no lines.
  static const std::string kEmpty;
  if (m_lines.empty()) return kEmpty;
  if (line < 0) line = 0;
  if (line >= static_cast<int>(m_lines.size())) line = static_cast<int>(m_lines.size()) - 1;
  return m_lines[static_cast<size_t>(line)];
}

int CTextDataDrawer::GetLineHeight() const { return std::abs(m_font.lfHeight); }

int CTextDataDrawer::GetBlockHeight() const { return static_cast<int>(m_lines.size()) * GetLineHeight(); }

void CTextDataDrawer::Draw(int x, int y) {
  if (!m_dc) return;
  const int h = GetLineHeight();
  // DrawLine aligns runs by their bottom, hence i + 1: with y 100 and height 19 the first line is
  // written at 119.
  for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) DrawLine(i, x, y + (i + 1) * h);
}

void CTextDataDrawer::DrawLine(int line, int x, int y) {
  if (!m_dc) return;
  const std::string& text = LineAt(line);
  if (text.empty()) return;
  TextRunSpec run;
  run.font = m_spec;
  run.point = {x, y};
  run.align = {m_centred ? HAlign::Centre : HAlign::Left, VAlign::Bottom};
  run.text = text;
  m_dc->Text(run);
}

// Widths are cached per character for the object's lifetime. That holds because the font spec does
// not change after construction.
int CTextDataDrawer::CharWidth(char32_t c) {
  auto it = m_widths.find(c);
  if (it != m_widths.end()) return it->second;
  const QFontMetricsF fm(MakeQFont(m_spec));
  const char32_t buf[1] = {c};
  const int w = static_cast<int>(std::lround(fm.horizontalAdvance(QString::fromUcs4(buf, 1))));
  m_widths.emplace(c, w);
  return w;
}

int CTextDataDrawer::GetPrefixWidth(int line, int n) {
  const std::u32string chars = Decode(LineAt(line));
  // A negative count measures nothing and one past the end measures the whole line.
  n = std::clamp(n, 0, static_cast<int>(chars.size()));
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += CharWidth(chars[static_cast<size_t>(i)]);
  return sum;
}

int CTextDataDrawer::GetLineWidth(int line) { return GetPrefixWidth(line, static_cast<int>(Decode(LineAt(line)).size())); }

int CTextDataDrawer::GetMaxLineWidth() {
  int w = 0;
  for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) w = std::max(w, GetLineWidth(i));
  return w;
}

int CTextDataDrawer::GetLineExtent(int line) {
  return static_cast<int>(std::lround(MeasureText(m_spec, LineAt(line)).width));
}

int CTextDataDrawer::GetLineStart(int line) {
  // A centred line is drawn on its x as the surface centres a run: by the run's advance.
  return m_centred ? -static_cast<int>(std::lround(MeasureText(m_spec, LineAt(line)).width / 2)) : 0;
}

int CTextDataDrawer::GetMaxLineExtent() {
  int w = 0;
  for (int i = 0; i < static_cast<int>(m_lines.size()); ++i) w = std::max(w, GetLineExtent(i));
  return w;
}

// The index is -1 at or left of the line's start, the character whose right edge first reaches x,
// or the character count past the end. With widths 5 and 7, x 5 gives 0, x 6 gives 1 and x 13
// gives 2.
void CTextDataDrawer::HitTest(int x, int y, int* index, int* line) {
  const int h = GetLineHeight();
  const int l = h > 0 ? y / h : 0;
  if (line) *line = l;
  if (!index) return;
  x -= GetLineStart(l);
  if (x <= 0) {
    *index = -1;
    return;
  }
  const std::u32string chars = Decode(LineAt(l));
  int sum = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    sum += CharWidth(chars[i]);
    if (sum >= x) {
      *index = static_cast<int>(i);
      return;
    }
  }
  *index = static_cast<int>(chars.size());
}

void CTextDataDrawer::DrawCaret(int line, int n, int x, int y) {
  if (!m_dc) return;
  const int h = GetLineHeight();
  const int xc = x + GetLineStart(line) + GetPrefixWidth(line, n) - 1;
  const int bottom = y + h / 10 + (line + 1) * h;
  const int top = bottom - h * 6 / 5;
  // With the XOR pen, drawing the same caret a second time restores the pixels. The copy pen must
  // be set again afterwards, or later drawing on the surface would be XORed too.
  m_dc->SetRop2(kRop2XorPen);
  m_dc->SetPen({RGB(255, 255, 255), 0, kPenSolid});
  m_dc->SetBrush({RGB(255, 255, 255), false});
  m_dc->Line({xc, bottom}, {xc, top});
  m_dc->Line({xc + 1, bottom}, {xc + 1, top});
  m_dc->SetRop2(kRop2CopyPen);
}

// Expects the ends in reading order: the first line is filled from fromIndex to its end, lines
// between in full, and the last up to toIndex. It paints on the surface passed in, not on the
// drawer's own.
void CTextDataDrawer::DrawSelection(IDrawSurface* dc, int x, int y, int fromIndex, int fromLine, int toIndex, int toLine) {
  if (!dc) return;
  const int h = GetLineHeight();
  auto band = [&](int line, int from, int to) {
    const int bottom = y + h / 10 + (line + 1) * h;
    const int start = x - 1 + GetLineStart(line);
    dc->FillRect(CRect(start + GetPrefixWidth(line, from), bottom - h * 6 / 5, start + GetPrefixWidth(line, to), bottom));
  };
  if (fromLine == toLine) {
    band(fromLine, fromIndex, toIndex);
    return;
  }
  band(fromLine, fromIndex, static_cast<int>(Decode(LineAt(fromLine)).size()));
  for (int l = fromLine + 1; l < toLine; ++l) band(l, 0, static_cast<int>(Decode(LineAt(l)).size()));
  band(toLine, 0, toIndex);
}

}  // namespace cant::render
