/*
 * Turns glyph names into code points and draws the glyphs' outlines as black pixels on a page.
 * Bounds and Draw start the same way: name to code point through Table, code point to glyph index
 * in the font, then the outline at the wanted em size. Draw goes on to paint the outline into a
 * small image and copies its dark pixels to the page. Both change the pixel size of the one font_
 * they share, so each call sets it anew before asking for an outline.
 */
#include "support/pages/MusicFont.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

namespace cant::pages {
namespace {

// Names and code points of the glyphs the painter uses, plus the time-signature digits.
const std::map<std::string, char32_t>& Table() {
  // Built once on the first call and shared after that. A name left out here can't be drawn or
  // measured, even if the font has its glyph.
  static const std::map<std::string, char32_t> t = {
    {"4stringTabClef", 0xE06E},
    {"6stringTabClef", 0xE06D},
    {"accidentalDoubleFlat", 0xE264},
    {"accidentalDoubleSharp", 0xE263},
    {"accidentalFlat", 0xE260},
    {"accidentalNatural", 0xE261},
    {"accidentalParensLeft", 0xE26A},
    {"accidentalParensRight", 0xE26B},
    {"accidentalSharp", 0xE262},
    {"articAccentAbove", 0xE4A0},
    {"articAccentBelow", 0xE4A1},
    {"articMarcatoAbove", 0xE4AC},
    {"articMarcatoBelow", 0xE4AD},
    {"articStaccatoAbove", 0xE4A2},
    {"articStaccatoBelow", 0xE4A3},
    {"articTenutoAbove", 0xE4A4},
    {"articTenutoBelow", 0xE4A5},
    {"augmentationDot", 0xE1E7},
    {"brace", 0xE000},
    {"bracketBottom", 0xE004},
    {"bracketTop", 0xE003},
    {"breathMarkComma", 0xE4CE},
    {"cClef", 0xE05C},
    {"cClefChange", 0xE07B},
    {"coda", 0xE048},
    {"fClef", 0xE062},
    {"fClef8va", 0xE065},
    {"fClef8vb", 0xE064},
    {"fClefChange", 0xE07C},
    {"dynamicFF", 0xE52F},
    {"dynamicForte", 0xE522},
    {"dynamicFortePiano", 0xE534},
    {"dynamicMF", 0xE52D},
    {"dynamicMP", 0xE52C},
    {"dynamicMezzo", 0xE521},
    {"dynamicPP", 0xE52B},
    {"dynamicPiano", 0xE520},
    {"dynamicSforzato", 0xE539},
    {"fermataAbove", 0xE4C0},
    {"fermataBelow", 0xE4C1},
    {"flag128thDown", 0xE249},
    {"flag128thUp", 0xE248},
    {"flag16thDown", 0xE243},
    {"flag16thUp", 0xE242},
    {"flag32ndDown", 0xE245},
    {"flag32ndUp", 0xE244},
    {"flag64thDown", 0xE247},
    {"flag64thUp", 0xE246},
    {"flag8thDown", 0xE241},
    {"flag8thUp", 0xE240},
    {"gClef", 0xE050},
    {"gClef8va", 0xE053},
    {"gClef8vb", 0xE052},
    {"gClefChange", 0xE07A},
    {"keyboardPedalPed", 0xE650},
    {"keyboardPedalUp", 0xE655},
    {"metAugmentationDot", 0xECB7},
    {"metNote8thUp", 0xECA7},
    {"metNoteHalfUp", 0xECA3},
    {"metNoteQuarterUp", 0xECA5},
    {"metNoteWhole", 0xECA2},
    {"noteheadBlack", 0xE0A4},
    {"ornamentTrill", 0xE566},
    {"noteheadDiamondBlack", 0xE0DB},
    {"noteheadDiamondWhite", 0xE0DD},
    {"noteheadDoubleWhole", 0xE0A0},
    {"noteheadHalf", 0xE0A3},
    {"noteheadTriangleUpBlack", 0xE0BE},
    {"noteheadTriangleUpWhite", 0xE0BD},
    {"noteheadWhole", 0xE0A2},
    {"noteheadXBlack", 0xE0A9},
    {"ornamentMordent", 0xE56D},
    {"ornamentShortTrill", 0xE56C},
    {"ornamentTrill", 0xE566},
    {"ornamentTurn", 0xE567},
    {"repeat1Bar", 0xE500},
    {"repeatDot", 0xE044},
    {"rest128th", 0xE4EA},
    {"rest16th", 0xE4E7},
    {"rest32nd", 0xE4E8},
    {"rest64th", 0xE4E9},
    {"rest8th", 0xE4E6},
    {"restDoubleWhole", 0xE4E2},
    {"restHBar", 0xE4EE},
    {"restHalf", 0xE4E4},
    {"restQuarter", 0xE4E5},
    {"restWhole", 0xE4E3},
    {"segno", 0xE047},
    {"stringsDownBow", 0xE610},
    {"stringsUpBow", 0xE612},
    {"timeSig0", 0xE080},
    {"timeSig1", 0xE081},
    {"timeSig2", 0xE082},
    {"timeSig3", 0xE083},
    {"timeSig4", 0xE084},
    {"timeSig5", 0xE085},
    {"timeSig6", 0xE086},
    {"timeSig7", 0xE087},
    {"timeSig8", 0xE088},
    {"timeSig9", 0xE089},
    {"timeSigCommon", 0xE08A},
    {"timeSigCutCommon", 0xE08B},
    {"tremolo1", 0xE220},
    {"tremolo2", 0xE221},
    {"tremolo3", 0xE222},
    {"tremolo4", 0xE223},
    {"unpitchedPercussionClef1", 0xE069},
    {"wiggleArpeggiatoUp", 0xEAA9},
    {"wiggleArpeggiatoUpArrow", 0xEAAD},
    {"wiggleTrill", 0xEAA4},
  };
  return t;
}

}  // namespace

std::optional<MusicFont> MusicFont::Load(const std::filesystem::path& otf, std::string* error) {
  MusicFont f;
  // The size of 100 is only a start, since Bounds and Draw set their own before use.
  f.font_ = QRawFont(QString::fromStdString(otf.string()), 100.0);
  if (!f.font_.isValid()) {
    if (error) *error = "cannot load music font " + otf.string();
    return std::nullopt;
  }
  return f;
}

std::optional<char32_t> MusicFont::CodePoint(const std::string& name) {
  const auto it = Table().find(name);
  if (it == Table().end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> MusicFont::KnownNames() {
  std::vector<std::string> v;
  for (const auto& [n, c] : Table()) v.push_back(n);
  return v;
}

// The box is relative to the glyph's origin, with y growing downwards, so ink above the baseline
// has a negative top. It comes from the outline, not from drawn pixels.
std::optional<Box> MusicFont::Bounds(const std::string& name, double em_px) {
  const auto cp = CodePoint(name);
  if (!cp) return std::nullopt;
  const char32_t ucs[1] = {*cp};
  const QVector<quint32> idx = font_.glyphIndexesForString(QString::fromUcs4(ucs, 1));
  // Glyph 0 is what a font shows for a character it lacks, so it counts as not found.
  if (idx.size() != 1 || idx[0] == 0) return std::nullopt;
  font_.setPixelSize(em_px);
  const QRectF r = font_.pathForGlyph(idx[0]).boundingRect();
  return Box{r.left(), r.top(), r.right(), r.bottom()};
}

std::optional<Box> MusicFont::Draw(PageBitmap& page, const std::string& name, double em_px, double ox, double oy,
                                   double stretch_y) {
  const auto cp = CodePoint(name);
  if (!cp) return std::nullopt;
  const char32_t ucs[1] = {*cp};
  const QVector<quint32> idx = font_.glyphIndexesForString(QString::fromUcs4(ucs, 1));
  if (idx.size() != 1 || idx[0] == 0) return std::nullopt;
  font_.setPixelSize(em_px);
  QPainterPath path = font_.pathForGlyph(idx[0]);
  // Points are scaled before they are moved, so the stretch leaves the baseline at oy: with
  // stretch_y 2 and oy 150, a point 10 above the baseline lands at 130.
  path = QTransform().translate(ox, oy).scale(1.0, stretch_y).map(path);
  const QRectF r = path.boundingRect();
  // A glyph whose outline has no area is still known, so it gives an empty box at the origin, not
  // nullopt.
  if (r.isEmpty()) return Box{ox, oy, ox, oy};
  // One spare pixel on each side leaves room for smoothed edges: an outline from 60.3 to 72.4
  // gives bx 59 and bw 15, columns 59 to 73.
  const int bx = int(std::floor(r.left())) - 1, by = int(std::floor(r.top())) - 1;
  const int bw = int(std::ceil(r.right())) + 1 - bx, bh = int(std::ceil(r.bottom())) + 1 - by;
  QImage img(bw, bh, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(-bx, -by);
    p.fillPath(path, Qt::black);
  }
  int l = bw, t = bh, rgt = -1, btm = -1;
  for (int y = 0; y < bh; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < bw; ++x) {
      // Smoothed edge pixels are split at mid-grey: 127 becomes ink, 128 doesn't.
      if (qGray(line[x]) >= 128) continue;
      // Ink off the page is dropped and doesn't widen the returned box.
      if (bx + x < 0 || by + y < 0 || bx + x >= page.Width() || by + y >= page.Height()) continue;
      page.Set(bx + x, by + y);
      l = std::min(l, x);
      t = std::min(t, y);
      rgt = std::max(rgt, x);
      btm = std::max(btm, y);
    }
  }
  if (rgt < 0) return Box{ox, oy, ox, oy};
  // Right and bottom lie one past the last ink pixel: with bx 59 and ink in columns 1 to 13, the
  // box runs from 60 to 73.
  return Box{double(bx + l), double(by + t), double(bx + rgt + 1), double(by + btm + 1)};
}

}  // namespace cant::pages
