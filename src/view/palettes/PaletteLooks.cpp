/*
 * Turns a button picture id into a pixmap by looking the id up in a table, drawing the symbol with
 * QPainter and keeping the result in a shared cache. PaletteLook is the main path: FindLook splits
 * the id into a table entry and a state, the state picks the ground and ink, and DrawNormal hands
 * the entry to the drawing helper for its kind. The helpers take their colour from the painter's
 * current pen, so the pen must be set before they are called. MakeToolCursor takes a cursor id
 * apart into a tool and its variations, then builds the cursor around the same pictures. The cache
 * and the drawing into it run under one mutex.
 */
#include "view/palettes/PaletteLooks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QFont>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRawFont>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "render/MusicFont.h"

namespace {

// The code points lie in Unicode's Private Use Area, so they mean these symbols only in a font
// laid out to SMuFL. A name used by kLooks or put together in code, such as "timeSig" plus a digit
// in DrawTime, has to be listed here, or PaletteGlyph answers 0 for it.
constexpr SmuflGlyph kGlyphs[] = {
    {"barlineSingle", 0xE030}, {"barlineDouble", 0xE031}, {"barlineFinal", 0xE032},
    {"repeatLeft", 0xE040}, {"repeatRight", 0xE041}, {"repeatRightLeft", 0xE042},
    {"dalSegno", 0xE045}, {"daCapo", 0xE046}, {"segno", 0xE047}, {"coda", 0xE048},
    {"gClef", 0xE050}, {"gClef8vb", 0xE052}, {"gClef8va", 0xE053}, {"cClef", 0xE05C},
    {"fClef", 0xE062}, {"fClef8vb", 0xE064}, {"fClef8va", 0xE065},
    {"timeSig0", 0xE080}, {"timeSig1", 0xE081}, {"timeSig2", 0xE082}, {"timeSig3", 0xE083},
    {"timeSig4", 0xE084}, {"timeSig5", 0xE085}, {"timeSig6", 0xE086}, {"timeSig7", 0xE087},
    {"timeSig8", 0xE088}, {"timeSig9", 0xE089}, {"timeSigCommon", 0xE08A}, {"timeSigCutCommon", 0xE08B},
    {"noteheadDoubleWhole", 0xE0A0}, {"noteheadBlack", 0xE0A4}, {"noteheadHalf", 0xE0A3},
    {"augmentationDot", 0xE1E7},
    {"tremolo1", 0xE220}, {"tremolo2", 0xE221}, {"tremolo3", 0xE222}, {"tremolo4", 0xE223},
    {"accidentalFlat", 0xE260}, {"accidentalNatural", 0xE261}, {"accidentalSharp", 0xE262},
    {"accidentalDoubleSharp", 0xE263}, {"accidentalDoubleFlat", 0xE264},
    {"accidentalParensLeft", 0xE26A}, {"accidentalParensRight", 0xE26B},
    {"articAccentAbove", 0xE4A0}, {"articStaccatoAbove", 0xE4A2}, {"articTenutoAbove", 0xE4A4},
    {"articMarcatoAbove", 0xE4AC}, {"fermataAbove", 0xE4C0}, {"breathMarkComma", 0xE4CE},
    {"restDoubleWhole", 0xE4E2}, {"restWhole", 0xE4E3}, {"restHalf", 0xE4E4}, {"restQuarter", 0xE4E5},
    {"rest8th", 0xE4E6}, {"rest16th", 0xE4E7}, {"rest32nd", 0xE4E8}, {"rest64th", 0xE4E9},
    {"rest128th", 0xE4EA}, {"restHBar", 0xE4EE}, {"repeat1Bar", 0xE500},
    {"ottavaAlta", 0xE511}, {"ottavaBassaBa", 0xE513},
    {"dynamicPiano", 0xE520}, {"dynamicMezzo", 0xE521}, {"dynamicForte", 0xE522},
    {"dynamicSforzando", 0xE524}, {"dynamicZ", 0xE525},
    {"graceNoteAcciaccaturaStemUp", 0xE560}, {"ornamentTrill", 0xE566}, {"ornamentTurn", 0xE567},
    {"ornamentShortTrill", 0xE56C}, {"ornamentMordent", 0xE56D},
    {"stringsDownBow", 0xE610}, {"stringsUpBow", 0xE612},
    {"keyboardPedalPed", 0xE650}, {"keyboardPedalUp", 0xE655},
    {"tuplet2", 0xE882}, {"tuplet3", 0xE883}, {"tuplet4", 0xE884}, {"tuplet5", 0xE885},
    {"tuplet6", 0xE886}, {"tuplet7", 0xE887}, {"tupletColon", 0xE88A},
    {"wiggleArpeggiatoUp", 0xEAA9},
    {"metNoteDoubleWhole", 0xECA0}, {"metNoteWhole", 0xECA2}, {"metNoteHalfUp", 0xECA3},
    {"metNoteQuarterUp", 0xECA5}, {"metNote8thUp", 0xECA7}, {"metNote16thUp", 0xECA9},
    {"metNote32ndUp", 0xECAB}, {"metNote64thUp", 0xECAD}, {"metNote128thUp", 0xECAF},
};

// What a picture shows. Kinds: 'g' glyphs side by side (comma-separated names), 'v' the same
// turned upright, 'w' upright words, 'i' italic words, 'b' bold words, 'k' a key signature
// (count of sharps, negative for flats), 't' a time signature "n/d", 'r' a boxed rehearsal
// mark, 'm' a metronome mark, 'd' drawn lines (named), 'f' a freedesktop icon, 's' a spacer.
struct Look {
  // Lowest of the picture's four consecutive ids; the offset from it selects the look.
  UINT base;
  char kind;
  // Read according to kind: 'g' splits it at commas, 'k' passes it to std::stoi, which throws on
  // text that is not a number, and 'd' compares it with the names known to DrawLines.
  const char* what;
};

// FindLook takes the first entry whose four ids contain the wanted one, so two bases must stay at
// least four apart. For example 41092 covers 41092 to 41095, and the next entry starts at 41097.
// The ids from 41577 to 41656 are left out because FindLook works out the rehearsal marks by
// arithmetic.
constexpr Look kLooks[] = {
    // Notes and rests
    {41000, 'g', "metNoteDoubleWhole"}, {41004, 'g', "metNoteWhole"}, {41008, 'g', "metNoteHalfUp"},
    {41012, 'g', "metNoteQuarterUp"}, {41016, 'g', "metNote8thUp"}, {41020, 'g', "metNote16thUp"},
    {41024, 'g', "metNote32ndUp"}, {41028, 'g', "metNote64thUp"}, {41032, 'g', "metNote128thUp"},
    {41036, 'd', "cluster"}, {41040, 'd', "beamLeft"}, {41044, 'd', "beamRight"}, {41048, 'd', "beamMiddle"},
    {41052, 'g', "graceNoteAcciaccaturaStemUp"}, {41056, 'g', "augmentationDot"},
    {41060, 'g', "augmentationDot,augmentationDot"}, {41064, 'd', "tie"}, {41068, 'd', "ties"},
    {41072, 'g', "accidentalSharp"}, {41076, 'g', "accidentalDoubleSharp"}, {41080, 'g', "accidentalFlat"},
    {41084, 'g', "accidentalDoubleFlat"}, {41088, 'g', "accidentalNatural"},
    {41092, 'g', "accidentalParensLeft,accidentalParensRight"},
    {41097, 'd', "slur"}, {41101, 'g', "ornamentTurn"}, {41105, 'g', "fermataAbove"},
    {41109, 'g', "articStaccatoAbove"}, {41113, 'g', "articTenutoAbove"}, {41117, 'g', "articAccentAbove"},
    {41121, 'g', "articMarcatoAbove"}, {41125, 'g', "ornamentTrill"}, {41129, 'g', "ornamentMordent"},
    {41133, 'g', "ornamentShortTrill"}, {41137, 'g', "noteheadHalf,tremolo1"}, {41141, 'g', "noteheadHalf,tremolo2"},
    {41145, 'g', "noteheadHalf,tremolo3"}, {41149, 'g', "noteheadHalf,tremolo4"}, {41153, 'v', "wiggleArpeggiatoUp"},
    {41157, 'd', "gliss"}, {41161, 'g', "tuplet2"}, {41165, 'g', "tuplet3"}, {41169, 'g', "tuplet4"},
    {41173, 'g', "tuplet5"}, {41177, 'g', "tuplet6"}, {41181, 'g', "tuplet7"},
    {41185, 'g', "tuplet3,tupletColon,tuplet2"}, {41189, 'g', "restHBar"}, {41193, 'g', "restDoubleWhole"},
    {41197, 'g', "restWhole"}, {41201, 'g', "restHalf"}, {41205, 'g', "restQuarter"}, {41209, 'g', "rest8th"},
    {41213, 'g', "rest16th"}, {41217, 'g', "rest32nd"}, {41221, 'g', "rest64th"}, {41225, 'g', "rest128th"},
    // Clefs and signatures
    {41229, 'g', "gClef"}, {41233, 'g', "fClef"}, {41237, 'g', "cClef"}, {41245, 'g', "gClef8va"},
    {41249, 'g', "gClef8vb"}, {41253, 'g', "fClef8va"}, {41257, 'g', "fClef8vb"}, {41261, 'g', "ottavaAlta"},
    {41265, 'g', "ottavaBassaBa"}, {41269, 'd', "tenorClef"}, {41273, 'd', "mezzoClef"},
    {41277, 'g', "timeSigCommon"}, {41281, 'g', "timeSigCutCommon"}, {41285, 't', "2/2"}, {41289, 't', "2/4"},
    {41293, 't', "3/4"}, {41297, 't', "4/4"}, {41301, 't', "3/8"}, {41305, 't', "6/8"}, {41309, 'i', "n/d"},
    {41313, 'k', "0"}, {41317, 'k', "-1"}, {41321, 'k', "1"}, {41325, 'k', "-2"}, {41329, 'k', "2"},
    {41333, 'k', "-3"}, {41337, 'k', "3"}, {41341, 'k', "-4"}, {41345, 'k', "4"}, {41349, 'k', "-5"},
    {41353, 'k', "5"}, {41357, 'k', "-6"}, {41361, 'k', "6"}, {41365, 'k', "-7"}, {41369, 'k', "7"},
    // Barlines and repeats
    {41373, 'g', "repeatLeft"}, {41377, 'g', "repeatRight"}, {41381, 'g', "repeatRightLeft"},
    {41385, 'g', "barlineFinal"}, {41389, 'd', "endingStart"}, {41393, 'd', "endingEnd"},
    {41397, 'g', "repeat1Bar"}, {41401, 'i', "D.C. al S."}, {41405, 'i', "D.C. al Coda"},
    {41409, 'i', "D.C. al Fine"}, {41413, 'i', "D.S. al Fine"}, {41417, 'i', "D.S. al Coda"},
    {41421, 'g', "daCapo"}, {41425, 'g', "segno"}, {41429, 'i', "Fine"}, {41433, 'g', "coda"},
    {41437, 'i', "To Coda"}, {41441, 'g', "barlineSingle"}, {41445, 'g', "dalSegno"},
    {41449, 'g', "barlineDouble"},
    // Tempo
    {41453, 'b', "Lento"}, {41457, 'b', "Largo"}, {41461, 'b', "Adagio"}, {41465, 'b', "Andante"},
    {41469, 'b', "Allegro"}, {41473, 'b', "Allegretto"}, {41477, 'b', "Presto"}, {41481, 'b', "Prestissimo"},
    {41485, 'i', "rit."}, {41489, 'i', "accel."}, {41493, 'i', "decel."}, {41497, 'm', "= 120"},
    {41693, 'b', "a tempo"},
    // Dynamics
    {41501, 'i', "cresc."}, {41505, 'i', "decresc."},
    {41509, 'g', "dynamicPiano,dynamicPiano,dynamicPiano,dynamicPiano"},
    {41513, 'g', "dynamicPiano,dynamicPiano,dynamicPiano"}, {41517, 'g', "dynamicPiano,dynamicPiano"},
    {41521, 'g', "dynamicPiano"}, {41525, 'g', "dynamicMezzo,dynamicPiano"},
    {41529, 'g', "dynamicForte,dynamicPiano"}, {41533, 'g', "dynamicMezzo,dynamicForte"},
    {41537, 'g', "dynamicForte"}, {41541, 'g', "dynamicForte,dynamicForte"},
    {41545, 'g', "dynamicForte,dynamicForte,dynamicForte"},
    {41549, 'g', "dynamicForte,dynamicForte,dynamicForte,dynamicForte"},
    {41553, 'g', "dynamicSforzando,dynamicForte,dynamicZ"}, {41557, 'g', "dynamicSforzando,dynamicForte"},
    {41561, 'd', "hairpinOpen"}, {41565, 'd', "hairpinClose"},
    // Text and tools
    {41569, 'f', "insert-text"}, {41573, 'i', "la-la"}, {41669, 'w', "C7"}, {41673, 'f', "transform-move"},
    {41657, 'g', "keyboardPedalPed"}, {41661, 'g', "stringsDownBow"}, {41665, 'g', "stringsUpBow"},
    {41677, 'd', "pedalBracket"}, {41681, 'g', "breathMarkComma"}, {41685, 'd', "pedalLine"},
    {41689, 'g', "keyboardPedalUp"},
    {41724, 'i', "espr."}, {41728, 'g', "noteheadHalf,tremolo1,noteheadHalf"},
    {41732, 'g', "noteheadHalf,tremolo2,noteheadHalf"}, {41736, 'g', "noteheadHalf,tremolo3,noteheadHalf"},
    {41740, 'g', "noteheadHalf,tremolo4,noteheadHalf"}, {41744, 's', ""},
    // The mini console (checked, normal, disabled, hover from the base on)
    {652, 'd', "playPause"}, {656, 'd', "record"}, {660, 'd', "toBeginning"}, {664, 'd', "stop"},
};

// The palette command each base picture stands for, for the tool cursors.
struct CommandLook {
  UINT command;
  UINT base;
};

// Guards the picture cache and is held while a picture is drawn. It is not recursive, so nothing
// called from the drawing code may call PaletteLook or ClearPaletteLooks.
std::mutex g_mutex;

// Finds the entry for an id and sets state to 0 normal, 1 checked, 2 disabled or 3 hover. For an
// unknown id it returns null and leaves state untouched, so callers must test the pointer first.
const Look* FindLook(UINT id, int* state) {
  for (const Look& l : kLooks) {
    if (l.base == 41744 && id == 41744) {
      *state = 0;
      return &l;
    }
    if (id >= l.base && id < l.base + 4) {
      // The console pictures start with the checked look, so their offsets are mapped to the
      // common states: 652 gives state 1 and 653 gives state 0. Bases under 1000 are the console
      // ones; for the others the offset is the state itself.
      static constexpr int kConsoleStates[4] = {1, 0, 2, 3};
      *state = l.base < 1000 ? kConsoleStates[id - l.base] : static_cast<int>(id - l.base);
      return &l;
    }
  }
  // Rehearsal marks: eight pictures per command, numbers then letters.
  if (id >= 41577 && id < 41577 + 80) {
    // One entry serves all the rehearsal pictures because the number or letter is not stored in
    // it; DrawRehearsal works it out again from the id. That is why the id travels along with the
    // entry through DrawNormal.
    static Look rehearsal{0, 'r', ""};
    *state = static_cast<int>((id - 41577) % 4);
    return &rehearsal;
  }
  return nullptr;
}

// The button text colour of the current application palette, or black when the running application
// is not a QApplication and so has no widget palette to ask.
QColor Ink() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return QApplication::palette().color(QPalette::ButtonText);
  return Qt::black;
}

// Empty pieces are kept: an empty string gives one empty piece, and a trailing comma gives an
// empty last one.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is "<=" so that a start just past a trailing comma still yields its empty piece; find
  // and substr both accept a position equal to the size.
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The music font of the pictures. Kept to the end of the process on purpose: the pictures are
// drawn until the last window goes, and a font freed after the application is gone crashes.
cant::render::CMusicFont& Font() {
  static auto* font = new cant::render::CMusicFont(cant::render::CMusicFont::DataFolder() + "/fonts/bravura");
  return *font;
}

// The glyphs side by side as one path at em 100.
QPainterPath GlyphRow(const std::vector<std::string>& names) {
  // Stays empty when the font did not load. FillFitted draws nothing for an empty path, so the
  // button then shows up without a symbol.
  QPainterPath row;
  cant::render::CMusicFont& font = Font();
  if (!font.IsValid()) return row;
  const QRawFont& raw = font.RawFont(100);
  double x = 0;
  for (const std::string& n : names) {
    const uint32_t index = font.GlyphIndex(PaletteGlyph(n));
    // Glyph 0 is a font's missing-glyph box. Such a name is skipped without moving x, so it leaves
    // no gap in the row.
    if (index == 0) continue;
    QPainterPath p = raw.pathForGlyph(index);
    row.addPath(p.translated(x, 0));
    // The extra 4 units are a gap of 4 percent of the em, which shrinks along with the glyphs when
    // the row is fitted.
    x += font.FontAdvance(index, 100) + 4;
  }
  return row;
}

// Fills the path into the rectangle, at most at em `maxEm` pixels.
void FillFitted(QPainter& p, const QPainterPath& path, const QRectF& r, double maxEm, bool upright = false) {
  QPainterPath shape = path;
  // A turn of -90 degrees is counter-clockwise on screen, so the right end of the row points up.
  // It has to happen before the bounding box is taken, because width and height change places.
  if (upright) shape = QTransform().rotate(-90).map(path);
  const QRectF box = shape.boundingRect();
  // Also keeps the divisions below away from a zero width or height.
  if (box.isEmpty()) return;
  double scale = std::min(r.width() / box.width(), r.height() / box.height());
  scale = std::min(scale, maxEm / 100.0);
  p.save();
  // Painter transforms apply to the shape in reverse order of these calls: its centre moves to the
  // origin, it is scaled there, and then it moves to the centre of the rectangle.
  p.translate(r.center());
  p.scale(scale, scale);
  p.translate(-box.center());
  p.fillPath(shape, p.pen().color());
  p.restore();
}

// Starts at three quarters of the rectangle's height and shrinks pixel by pixel until the text
// fits the width. A 20 pixel high rectangle starts at 15. The shrinking ends at about 6 pixels
// even if the text is still too wide, so long words need a wide enough button. The painter keeps
// the font set here.
void DrawWords(QPainter& p, const QString& text, const QRectF& r, bool italic, bool bold) {
  QFont f("Liberation Serif");
  f.setItalic(italic);
  f.setBold(bold);
  double px = r.height() * 0.75;
  f.setPixelSize(std::max(6, static_cast<int>(px)));
  while (px > 6 && QFontMetricsF(f).horizontalAdvance(text) > r.width()) {
    px -= 1;
    f.setPixelSize(static_cast<int>(px));
  }
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter, text);
}

// Draws five lines centred on the rectangle, a distance of space apart. The thin pen is confined
// by save and restore, so the caller's pen is still there for the symbols that follow.
void DrawStaff(QPainter& p, const QRectF& r, double space) {
  QPen pen(p.pen().color(), 0.6);
  p.save();
  p.setPen(pen);
  for (int i = -2; i <= 2; ++i) p.drawLine(QPointF(r.left(), r.center().y() + i * space), QPointF(r.right(), r.center().y() + i * space));
  p.restore();
}

// Draws a short staff with the accidentals on it. The count is positive for sharps and negative
// for flats and must lie between -7 and 7, because the step tables hold seven entries. Zero leaves
// just the staff, and so does a font that did not load.
void DrawKey(QPainter& p, const QRectF& r, int count) {
  // The staff takes four of the seven parts of the height, leaving one and a half above and below
  // for accidentals that reach past the outer lines.
  const double space = r.height() / 7;
  DrawStaff(p, r, space);
  if (count == 0) return;
  cant::render::CMusicFont& font = Font();
  if (!font.IsValid()) return;
  const bool sharps = count > 0;
  const int n = std::abs(count);
  // In SMuFL fonts one em is the height of a five-line staff, which is four spaces, so this size
  // makes the accidentals match the staff.
  const double em = space * 4;
  const QRawFont& raw = font.RawFont(em);
  const uint32_t index = font.GlyphIndex(PaletteGlyph(sharps ? "accidentalSharp" : "accidentalFlat"));
  // Staff steps from the middle line, treble clef order.
  static const int sharpSteps[] = {4, 1, 5, 2, -1, 3, 0};
  static const int flatSteps[] = {0, 3, -1, 2, -2, 1, -3};
  const double step = (r.width() - 2) / std::max(n, 1);
  // Few accidentals stand at their natural advance; when there are too many for the width they
  // move closer together, down to an equal share of it.
  const double advance = std::min(step, font.FontAdvance(index, em));
  for (int i = 0; i < n; ++i) {
    const int s = sharps ? sharpSteps[i] : flatSteps[i];
    // A step is half a space and y grows downwards, so positive steps are subtracted. The first
    // sharp has step 4, two spaces above the middle line, which is the top line; the first flat
    // has step 0 and sits on the middle line itself.
    const QPointF at(r.left() + 1 + i * advance, r.center().y() - s * space / 2);
    p.fillPath(raw.pathForGlyph(index).translated(at), p.pen().color());
  }
}

// Takes one character on each side of the slash, so "6/8" becomes timeSig6 over timeSig8. The text
// must contain a slash, and both numbers must be single digits.
void DrawTime(QPainter& p, const QRectF& r, const std::string& what) {
  const size_t slash = what.find('/');
  const auto digit = [](char c) { return std::string("timeSig") + c; };
  // The rectangle is halved and each digit is fitted into its own half. The one pixel taken off
  // the top and the bottom keeps the digits off the edges.
  const QRectF top(r.left(), r.top(), r.width(), r.height() / 2);
  const QRectF bottom(r.left(), r.center().y(), r.width(), r.height() / 2);
  FillFitted(p, GlyphRow({digit(what[0])}), top.adjusted(0, 1, 0, 0), r.height() * 0.9);
  FillFitted(p, GlyphRow({digit(what[slash + 1])}), bottom.adjusted(0, 0, 0, -1), r.height() * 0.9);
}

void DrawLines(QPainter& p, const QRectF& r, const std::string& what) {
  // Kept aside because the branches for the console buttons replace the pen with Qt::NoPen, after
  // which the pen no longer carries the drawing colour.
  const QColor ink = p.pen().color();
  QPen pen(ink, std::max(1.0, r.height() / 16));
  // Flat caps end a line exactly at its coordinates; square caps would lengthen it by half the pen
  // width.
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  const double l = r.left() + 2, rt = r.right() - 2, t = r.top() + 2, b = r.bottom() - 2;
  const double cy = r.center().y(), cx = r.center().x();
  const auto beam = [&](double x0, double x1, bool stems) {
    p.fillRect(QRectF(x0, t, x1 - x0, r.height() / 6), ink);
    if (stems) {
      p.drawLine(QPointF(x0 + 0.5, t), QPointF(x0 + 0.5, b - 3));
      p.drawLine(QPointF(x1 - 0.5, t), QPointF(x1 - 0.5, b - 3));
    }
  };
  if (what == "beamRight") {
    beam(cx, rt, false);
    p.drawLine(QPointF(cx, t), QPointF(cx, b - 2));
  } else if (what == "beamLeft") {
    beam(l, cx, false);
    p.drawLine(QPointF(cx, t), QPointF(cx, b - 2));
  } else if (what == "beamMiddle") {
    beam(l, rt, false);
    p.drawLine(QPointF(cx, t), QPointF(cx, b - 2));
  } else if (what == "tie" || what == "ties" || what == "slur") {
    const int n = what == "ties" ? 2 : 1;
    for (int i = 0; i < n; ++i) {
      QPainterPath arc;
      // Spreads the arcs evenly around the centre. With a height of 20, one arc lies at cy, and
      // two lie at cy - 2.5 and cy + 2.5.
      const double y = cy + (i - (n - 1) / 2.0) * r.height() / 4;
      arc.moveTo(l, y);
      // Both control points share one offset, and the curve reaches three quarters of it. At a
      // height of 20 a slur rises 7.5 pixels and a tie sags 3.75, since negative y is up.
      arc.cubicTo(l + (rt - l) / 3, y + (what == "slur" ? -r.height() / 2 : r.height() / 4), l + 2 * (rt - l) / 3,
                  y + (what == "slur" ? -r.height() / 2 : r.height() / 4), rt, y);
      p.setBrush(Qt::NoBrush);
      p.drawPath(arc);
    }
  } else if (what == "cluster") {
    // Stacks three note heads 25 units apart, a quarter of the em, which is one staff space in a
    // SMuFL font.
    FillFitted(p, GlyphRow({"noteheadBlack"}).translated(0, -25) + GlyphRow({"noteheadBlack"}).translated(0, 25) +
                      GlyphRow({"noteheadBlack"}),
               r.adjusted(2, 2, -2, -2), r.height());
  } else if (what == "gliss") {
    p.drawLine(QPointF(l, b), QPointF(rt, t));
  } else if (what == "hairpinOpen" || what == "hairpinClose") {
    const bool open = what == "hairpinOpen";
    const double h = r.height() / 3;
    p.drawLine(QPointF(open ? l : rt, cy), QPointF(open ? rt : l, cy - h));
    p.drawLine(QPointF(open ? l : rt, cy), QPointF(open ? rt : l, cy + h));
  } else if (what == "endingStart" || what == "endingEnd") {
    const double x = what == "endingStart" ? l + 3 : rt - 3;
    p.drawLine(QPointF(x, b), QPointF(x, t + 3));
    p.drawLine(QPointF(x, t + 3), QPointF(what == "endingStart" ? rt : l, t + 3));
    p.drawLine(QPointF(cx, r.top()), QPointF(cx, r.bottom()));
  } else if (what == "tenorClef" || what == "mezzoClef") {
    const double space = r.height() / 8;
    DrawStaff(p, r, space);
    // Shifts the C clef by one staff space, which is one line: up for the tenor clef, down for the
    // mezzo one.
    const double dy = (what == "tenorClef" ? -1 : 1) * space;
    FillFitted(p, GlyphRow({"cClef"}), r.adjusted(2, 2, -2, -2).translated(0, dy), r.height() * 0.9);
  } else if (what == "playPause" || what == "record" || what == "toBeginning" || what == "stop") {
    const double side = std::min(r.width(), r.height()) * 0.8;
    const QRectF box(cx - side / 2, cy - side / 2, side, side);
    p.setPen(Qt::NoPen);
    if (what == "record") {
      p.setBrush(QColor(200, 30, 30));
      p.drawEllipse(box);
    } else if (what == "stop") {
      p.fillRect(box.adjusted(1, 1, -1, -1), ink);
    } else {
      QPainterPath tri;
      const bool back = what == "toBeginning";
      // x0 is the upright edge of the triangle and x1 its tip. Going back, the tip points left and
      // stops at a quarter of the side, clear of the bar that fills the first 18 percent. For play
      // and pause it points right and ends at 60 percent, before the two bars at 68 and 88
      // percent.
      const double x0 = back ? box.right() : box.left(), x1 = back ? box.left() + side * 0.25 : box.left() + side * 0.6;
      tri.moveTo(x0, box.top());
      tri.lineTo(x1, cy);
      tri.lineTo(x0, box.bottom());
      tri.closeSubpath();
      p.fillPath(tri, ink);
      if (back) p.fillRect(QRectF(box.left(), box.top(), side * 0.18, side), ink);
      else {
        p.fillRect(QRectF(box.left() + side * 0.68, box.top(), side * 0.12, side), ink);
        p.fillRect(QRectF(box.left() + side * 0.88, box.top(), side * 0.12, side), ink);
      }
    }
  } else if (what == "pedalLine" || what == "pedalBracket") {
    p.drawLine(QPointF(l, t + 2), QPointF(l, b));
    p.drawLine(QPointF(l, b), QPointF(rt, b));
    if (what == "pedalBracket") p.drawLine(QPointF(rt, b), QPointF(rt, t + 2));
  }
}

// Each command owns eight ids, four looks of the number followed by four of the letter. Id 41590
// has offset 13, so k is 1 and the remainder 5 means letters: the mark is "B", in the checked look
// since 13 % 4 is 1. The ten commands give 1 to 10 and A to J.
void DrawRehearsal(QPainter& p, const QRectF& r, UINT id) {
  const UINT k = (id - 41577) / 8;
  const bool letters = ((id - 41577) % 8) >= 4;
  const QString text = letters ? QString(QChar('A' + static_cast<int>(k))) : QString::number(k + 1);
  const QRectF box = r.adjusted(3, 3, -3, -3);
  p.setBrush(Qt::NoBrush);
  p.drawRect(box);
  DrawWords(p, text, box.adjusted(1, 1, -1, -1), false, true);
}

// The normal look of a picture, symbol only, on a transparent ground.
void DrawNormal(QPainter& p, const Look& look, UINT id, const QRectF& r) {
  const std::string what = look.what;
  const QRectF inner = r.adjusted(2, 2, -2, -2);
  switch (look.kind) {
    case 'g': FillFitted(p, GlyphRow(Split(what)), inner, r.height() * 1.1); break;
    case 'v': FillFitted(p, GlyphRow(Split(what)), inner, r.height() * 1.1, true); break;
    case 'w': DrawWords(p, QString::fromStdString(what), inner, false, false); break;
    case 'i': DrawWords(p, QString::fromStdString(what), inner, true, false); break;
    case 'b': DrawWords(p, QString::fromStdString(what), inner, false, true); break;
    case 'k': DrawKey(p, inner, std::stoi(what)); break;
    case 't': DrawTime(p, inner, what); break;
    // Gets the full rectangle rather than the inset one, because DrawRehearsal makes its own
    // margin of 3 pixels.
    case 'r': DrawRehearsal(p, r, id); break;
    case 'm': {
      // The note takes a strip on the left as wide as 60 percent of the height, and the words are
      // fitted into what remains.
      const QRectF note(inner.left(), inner.top(), inner.height() * 0.6, inner.height());
      FillFitted(p, GlyphRow({"metNoteQuarterUp"}), note, r.height() * 1.1);
      DrawWords(p, QString::fromStdString(what), inner.adjusted(note.width(), 0, 0, 0), false, false);
      break;
    }
    case 'd': DrawLines(p, inner, what); break;
    case 'f': {
      // When the icon theme has no such name the icon is null and paints nothing, leaving the
      // button's symbol empty.
      const QIcon icon = QIcon::fromTheme(QString::fromStdString(what));
      const int side = static_cast<int>(std::min(inner.width(), inner.height()));
      icon.paint(&p, QRect(static_cast<int>(inner.center().x() - side / 2.0), static_cast<int>(inner.center().y() - side / 2.0), side, side));
      break;
    }
    default: break;
  }
}

}  // namespace

// The span points at a table with static storage, so it stays valid for the whole run.
std::span<const SmuflGlyph> PaletteGlyphs() { return kGlyphs; }

// A plain search from the front. Since 0 stands for "not found", no entry may carry code point 0.
char32_t PaletteGlyph(std::string_view name) {
  for (const SmuflGlyph& g : kGlyphs)
    if (name == g.name) return g.codePoint;
  return 0;
}

// The state is required by FindLook but not used here; nothing is drawn or cached by asking.
bool HasPaletteLook(UINT bitmapId) {
  int state = 0;
  return FindLook(bitmapId, &state) != nullptr;
}

namespace {
// Kept to the end of the process like the font: pixmaps must not outlive the application.
std::map<std::tuple<UINT, int, int, int>, QPixmap>& LookCache() {
  static auto* cache = new std::map<std::tuple<UINT, int, int, int>, QPixmap>();
  return *cache;
}
}  // namespace

// Needed after a change of the application palette: the cache keys hold no colours, so pictures
// drawn earlier would go on showing the old ones.
void ClearPaletteLooks() {
  std::lock_guard lock(g_mutex);
  LookCache().clear();
}

QPixmap PaletteLook(UINT bitmapId, QSize size, qreal dpr) {
  int state = 0;
  const Look* look = FindLook(bitmapId, &state);
  // An unknown id or an empty size gives a null pixmap, which is not put into the cache.
  if (!look || size.isEmpty()) return {};
  std::lock_guard lock(g_mutex);
  auto& cache = LookCache();
  // The pixel ratio is keyed in whole hundredths, so 1.25 becomes 125. Ratios that agree in those
  // hundredths share one picture.
  const auto key = std::make_tuple(bitmapId, size.width(), size.height(), static_cast<int>(dpr * 100));
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // The pixmap is made in device pixels while the drawing goes on in logical ones: 24 x 24 at a
  // ratio of 1.5 gives 36 x 36 pixels, still addressed as 24 x 24.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  // A spacer skips the drawing and stays fully transparent, yet it is cached like the rest.
  if (look->kind != 's') {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    const QPalette pal = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette() : QPalette();
    QColor ink = Ink();
    // The derived looks: checked sits sunken on a lighter ground, hover is raised, disabled greyed.
    if (state == 1) {
      p.fillRect(r, pal.color(QPalette::Midlight));
      p.setPen(pal.color(QPalette::Dark));
      // The half pixel inset puts the one pixel frame on pixel centres, so antialiasing does not
      // smear it over two rows.
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (state == 3) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    } else if (state == 2) {
      // Alpha 90 of 255 lets about two thirds of the button ground show through the symbol.
      ink.setAlpha(90);
    }
    p.setPen(ink);
    // The checked symbol moves half a pixel down and right to look pressed in.
    DrawNormal(p, *look, bitmapId, state == 1 ? r.translated(0.5, 0.5) : r);
  }
  cache[key] = pm;
  return pm;
}

// A right-angled triangle with its square corner at the lower right. It is drawn anew on each call
// and takes no lock.
QPixmap FlyoutMarker(qreal dpr) {
  QPixmap pm(QSize(10, 10) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath tri;
  tri.moveTo(9, 3);
  tri.lineTo(9, 9);
  tri.lineTo(3, 9);
  tri.closeSubpath();
  p.fillPath(tri, Ink());
  return pm;
}

bool MakeToolCursor(uint32_t id, QCursor& cursor) {
  // Undo the mappings of the cursor id: rehearsal letters, delete, flipped stem, beams.
  uint32_t tool = id;
  bool letters = false;
  bool erase = false;
  bool flipped = false;
  int beam = 0;
  if (tool >= 20011 && tool <= 20020) {
    // Letter ids lie 3475 above their tools, so 20011 is tool 16536. The delete variant in the
    // next branch undoes two steps, 2953 and the delete offset 512, so 20001 is also tool 16536.
    tool -= 3475;
    letters = true;
  } else if (tool >= 20001 && tool <= 20010) {
    tool -= 2953 + 512;
    letters = true;
    erase = true;
  }
  // A tool counts only if it lies in the command range and has a button picture to show.
  const auto valid = [](uint32_t t) { return t >= 16400 && t <= 16573 && PaletteCommandBitmap(t) != 0; };
  if (!valid(tool)) {
    bool found = false;
    // Tries the sums of a delete, a stem and a beam offset and keeps the first that leaves a valid
    // tool. For 19220 that is 2048 + 768, leaving 16404 with a flipped stem and a beam.
    for (uint32_t del : {0u, 512u})
      for (uint32_t flip : {0u, 2048u})
        for (uint32_t b : {0u, 768u, 832u, 896u}) {
          if (found || id < del + flip + b) continue;
          const uint32_t t = id - del - flip - b;
          // The narrower ranges for stems and beams prevent false matches. Id 17300 less 768 is
          // 16532, a command in range but not a beamable note, so the search goes on to 896 and
          // finds 16404.
          if (!valid(t) || (flip && (t < 16402 || t > 16408)) || (b && (t < 16404 || t > 16408))) continue;
          tool = t, erase = del != 0, flipped = flip != 0, beam = static_cast<int>(b);
          found = true;
        }
    if (!found) return false;
  }
  UINT bitmap = PaletteCommandBitmap(tool);
  // Rehearsal marks have eight pictures per tool, so their id is computed. Tool 16538 with letters
  // gives 41577 + 16 + 4 = 41597, which DrawRehearsal shows as "C".
  if (tool >= 16536 && tool <= 16545) bitmap = 41577 + 8 * (tool - 16536) + (letters ? 4 : 0);
  // A QPixmap needs a running QGuiApplication, so without one the answer is false and the caller's
  // cursor stays as it was.
  if (!bitmap || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to QCursor.
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The hot spot: a small cross at the top left.
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(0, 3, 6, 3);
    p.drawLine(3, 0, 3, 6);
    QImage symbol = PaletteLook(bitmap, QSize(24, 24)).toImage();
    // Mirroring both ways is a half turn, so the stem points down and also changes to the other
    // side of the head.
    if (flipped) symbol = symbol.mirrored(true, true);
    p.drawImage(QPoint(7, 7), symbol);
    if (beam) {
      // 768 draws the beam from the middle to the right edge, 896 from the left edge to the
      // middle, and 832 across the whole width.
      const int x0 = beam == 768 ? 20 : 8, x1 = beam == 896 ? 20 : 31;
      p.fillRect(QRect(x0, 7, x1 - x0, 3), Qt::black);
    }
    if (erase) {
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(9, 9, 29, 29);
      p.drawLine(29, 9, 9, 29);
    }
  }
  // The hot spot (3, 3) is the crossing point of the two lines drawn above; the two must change
  // together.
  cursor = QCursor(pm, 3, 3);
  return true;
}
