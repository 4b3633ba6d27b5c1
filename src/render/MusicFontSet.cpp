/*
 * Turns requests for notation signs and words into glyph runs and text runs on a drawing surface.
 * SetDC must come first: it supplies the surface and the sizes from which font slots are built
 * when they are first selected. A sign is looked up by use and position, SelectFont sets the
 * current em, Place or Row computes origins from the font metadata, and Emit sends the run; words
 * go through EmitText instead. The selected kind and its em are shared state that each selection
 * overwrites, so the selection has to precede any placement that depends on it. The composite
 * marks at the end switch between sign and text kinds and reselect as they go.
 */
#include "render/MusicFontSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/PropertiesOwner.h"
#include "render/MusicFont.h"
#include "render/TextFonts.h"

namespace cant::render {
namespace {

constexpr TextAlign kBaseLeft{HAlign::Left, VAlign::Baseline};
constexpr TextAlign kBaseCentre{HAlign::Centre, VAlign::Baseline};
constexpr TextAlign kBaseRight{HAlign::Right, VAlign::Baseline};
constexpr TextAlign kTopCentre{HAlign::Centre, VAlign::Top};
constexpr TextAlign kTopLeft{HAlign::Left, VAlign::Top};
constexpr TextAlign kBottomLeft{HAlign::Left, VAlign::Bottom};
constexpr TextAlign kBottomCentre{HAlign::Centre, VAlign::Bottom};

// Slots of these kinds carry an em for glyph placement and no usable text spec, so GetTextFont
// answers null for them.
bool IsMusicKind(int kind) { return kind == 0 || kind == 1 || kind == 17 || kind == 19; }

// Accidental code -> position of the normal set; -1 for a code that has no sign.
int AccidentalPosition(int code) {
  // Bit 0x04 asks for parentheses, and the parenthesised form sits one position after the plain
  // one: 0x20 gives 35, 0x24 gives 36.
  const bool parens = (code & 0x04) != 0;
  int base = -1;
  switch (code & ~0x04) {
    case 0x08: base = 39; break;
    case 0x20: base = 35; break;
    case 0x30: base = 37; break;
    case 0x80: base = 31; break;
    case 0xC0: base = 33; break;
    default: return -1;
  }
  return base + (parens ? 1 : 0);
}

// Here the parenthesised form sits five positions after the plain one, not one as in the normal
// set: 0x80 gives 95, 0x84 gives 100.
int SmallAccidentalPosition(int code) {
  switch (code) {
    case 0x08: return 99;
    case 0x0C: return 104;
    case 0x20: return 97;
    case 0x24: return 102;
    case 0x30: return 98;
    case 0x34: return 103;
    case 0x80: return 95;
    case 0x84: return 100;
    case 0xC0: return 96;
    case 0xC4: return 101;
    default: return -1;
  }
}

}  // namespace

CMusicFontSet::CMusicFontSet() = default;

const CMusicFont& CMusicFontSet::Font() const { return CMusicFont::Shared(); }

CMusicFontSet::~CMusicFontSet() = default;

// Cell heights derive from u, v and the zoom, so a change in one of them makes the created slots
// stale. They are dropped here and rebuilt on the next selection.
void CMusicFontSet::SetDC(IDrawSurface* dc, int u, int v, double zoom) {
  // The zoom is compared as given: a fractional zoom that did not change keeps the fonts.
  if (dc != m_dc || u != m_u || v != m_v || zoom != m_zoom) {
    DropFonts();
    m_dc = dc;
    m_u = u;
    m_v = v;
    m_zoom = zoom;
    // Truncated to a whole number: zoom 1.5 gives 10, zoom 1 gives 6. Only the chord name kinds 16
    // to 19 are sized from it.
    m_c = static_cast<int>(zoom * 20 / 3);
  }
}

// Clears the selection and the em together with the slots, so no size from the old fonts stays in
// force. Until the next SelectFont, GetGlyphOutline answers false.
void CMusicFontSet::DropFonts() {
  for (Slot& s : m_fonts) s = Slot{};
  m_selected = -1;
  m_em = 0;
}

// The default stands in when there is no settings store, no preference set in it, or no such item
// in the set.
int CMusicFontSet::SettingInt(unsigned id, int def) const {
  if (!m_props || !m_props->GetPreferenceSet() || !m_props->GetPreferenceSet()->FindItem(id)) return def;
  return m_props->GetPrefInt(id);
}

bool CMusicFontSet::SettingBool(unsigned id, bool def) const {
  if (!m_props || !m_props->GetPreferenceSet() || !m_props->GetPreferenceSet()->FindItem(id)) return def;
  return m_props->GetPrefBool(id);
}

// Unlike the other two readers, this one also treats a stored empty string as unset, so a face
// name falls back to its default.
std::string CMusicFontSet::SettingString(unsigned id, const std::string& def) const {
  if (!m_props || !m_props->GetPreferenceSet() || !m_props->GetPreferenceSet()->FindItem(id)) return def;
  std::string s = m_props->GetPrefString(id);
  return s.empty() ? def : s;
}

// Builds one slot from the current sizes and settings. SelectFont does not rebuild a created slot,
// so a changed setting reaches it only after the slot has been dropped.
void CMusicFontSet::CreateFont(int kind) {
  const int u = std::max(m_u, 0);
  const int v = std::max(m_v, 0);
  const int c = std::max(m_c, 0);
  // A text-symbol font group: face, bold, italic, underline and size percent.
  struct Group {
    unsigned face, bold, italic, underline, size;
  };
  // The size setting is a percentage of the cell at 100, with integer division: 80 percent of 16
  // gives 12. The cell is also handed back because the slot records it after the switch.
  auto groupFont = [&](const Group& g, int cellAt100, int* cell) {
    const int size = SettingInt(g.size, 100);
    *cell = size * cellAt100 / 100;
    return MakeTextFont(kind, SettingString(g.face, "Times New Roman"), *cell,
                        SettingBool(g.bold, false) ? 700 : 400, SettingBool(g.italic, false),
                        SettingBool(g.underline, false));
  };
  Slot& s = m_fonts[kind];
  s = Slot{};
  int cell = 0;
  switch (kind) {
    // With u = 10 the cell is 64, and 0.625 of that is an em of 40, or 4u. As an em holds four
    // staff spaces, one staff space equals u in this kind.
    case 0: cell = u * 480 / 75; break;
    // The size setting is the one kind 10 uses, so the coda and segno signs scale together with
    // the "To Coda" words.
    case 1: cell = SettingInt(8278, 100) * (u * 576 / 75) / 100; break;
    // Kinds 16 to 19 share size setting 8201, which keeps a chord name's accidentals in proportion
    // to its letters.
    case 17: cell = SettingInt(8201, 100) * (c * 408 / 75) / 100; break;
    case 19: cell = SettingInt(8201, 100) * (c * 306 / 75) / 100; break;
    case 2: cell = u * 160 / 75; s.text = MakeTextFont(kind, "Times New Roman", cell, 700, true, false); break;
    case 3: cell = u * 240 / 75; s.text = MakeTextFont(kind, "Times New Roman", cell, 700, true, false); break;
    case 4: s.text = groupFont({8293, 8294, 8295, 8296, 8297}, v * 120 / 75, &cell); break;
    case 5: cell = u * 168 / 75; s.text = MakeTextFont(kind, "Arial", cell, 700, false, false); break;
    case 6: s.text = groupFont({8280, 8281, 8282, 8283, 8284}, v * 216 / 75, &cell); break;
    case 7: s.text = groupFont({8256, 8257, 8258, 8259, 8260}, u * 308 / 75, &cell); break;
    case 8: s.text = groupFont({8262, 8263, 8264, 8265, 8266}, u * 160 / 75, &cell); break;
    case 9: s.text = groupFont({8268, 8269, 8270, 8271, 8272}, v * 200 / 75, &cell); break;
    case 10: s.text = groupFont({8274, 8275, 8276, 8277, 8278}, u * 208 / 75, &cell); break;
    case 11: s.text = groupFont({8286, 8287, 8288, 8289, 8290}, v * 192 / 75, &cell); break;
    case 12: cell = u * 160 / 75; s.text = MakeTextFont(kind, "Arial", cell, 400, false, false); break;
    case 13: cell = u * 100 / 75; s.text = MakeTextFont(kind, "Arial", cell, 700, false, false); break;
    case 14: cell = u * 100 / 75; s.text = MakeTextFont(kind, "Arial", cell, 400, false, false); break;
    case 15:
      // Three quarters of the percentage-scaled cell, where adding 50 rounds to the nearest whole:
      // u = 10 at 100 percent gives 32, then (2400 + 50) / 100 = 24.
      cell = (SettingInt(8214, 100) * (u * 240 / 75) / 100 * 75 + 50) / 100;
      s.text = MakeTextFont(kind, SettingString(8213, "Times New Roman"), cell, 700, true, false);
      break;
    case 16:
    case 18: {
      // With c = 30 the large names get 80 and the small ones 60. DrawChordName repeats these
      // ratios in 150ths, so a change here must be made there too.
      const int at100 = kind == 16 ? c * 200 / 75 : c * 300 / 150;
      cell = SettingInt(8201, 100) * at100 / 100;
      s.text = MakeTextFont(kind, SettingString(8197, "Arial"), cell, SettingBool(8200, false) ? 700 : 400,
                            SettingBool(8198, false), false);
      break;
    }
    // Leaves the slot reset and not marked as created, so the getters answer 0 or null for it.
    default: return;
  }
  s.created = true;
  s.music = IsMusicKind(kind);
  // A negative percentage would give a negative cell. The absolute value is stored, and the text
  // spec is overwritten with it so that both agree.
  s.cell = std::abs(cell);
  s.text.cellHeight = s.cell;
  if (s.music) s.em = 0.625 * s.cell;
  ++m_fontCreations;
}

// Returns the kind actually selected, which may differ from the one asked for, or -1 for a kind
// out of range, which leaves the selection untouched. Callers that read the slot afterwards must
// use the returned kind.
int CMusicFontSet::SelectFont(int kind) {
  if (kind < 0 || kind >= kFontKinds) return -1;
  if (!m_props) {
    switch (kind) {
      case 6: case 9: case 10: case 11: case 15: case 16: case 18: kind = 2; break;
      case 7: case 8: kind = 4; break;
      default: break;
    }
  }
  if (!m_fonts[kind].created) CreateFont(kind);
  m_selected = kind;
  m_em = m_fonts[kind].em;
  return kind;
}

// Neither creates the slot nor applies the replacements of SelectFont. If kind 16 was replaced by
// kind 2, asking for 16 here gives 0 unless slot 16 was created earlier.
int CMusicFontSet::GetFontHeight(int kind) const {
  if (kind < 0 || kind >= kFontKinds || !m_fonts[kind].created) return 0;
  return m_fonts[kind].cell;
}

// The pointer leads into the slot itself, so its contents change when the fonts are dropped or the
// slot is rebuilt.
const TextFontSpec* CMusicFontSet::GetTextFont(int kind) const {
  if (kind < 0 || kind >= kFontKinds || !m_fonts[kind].created || m_fonts[kind].music) return nullptr;
  return &m_fonts[kind].text;
}

double CMusicFontSet::GetMusicEm(int kind) const {
  if (kind < 0 || kind >= kFontKinds || !m_fonts[kind].created) return 0;
  return m_fonts[kind].em;
}

// ---------------------------------------------------------------------------------------
// Glyph placement

PlacedGlyph CMusicFontSet::Place(const GlyphMapEntry& e, double ax, double ay, HAlign h) const {
  // The point (ax, ay) is where the glyph's reference point must land, and the result is the
  // glyph's origin. The current em must already be set. Offsets dx and dy count in plain staff
  // spaces (ss), the glyph's own measures in scaled ones (gss).
  const double ss = StaffSpace();
  const double gss = ss * e.scale;
  const SmuflBox box = Font().BBox(e.name);
  const double adv = Font().Advance(e.name);
  PlacedGlyph g;
  g.name = e.name;
  g.codePoint = e.codePoint;
  g.glyphIndex = Font().GlyphIndex(e.codePoint);
  g.pixelSize = m_em * e.scale;
  double ox = ax;
  double oy = ay;
  switch (e.href) {
    case HRef::Ink:
      // Moves the origin so that the chosen edge or middle of the ink meets ax. With ink from 0.1
      // to 1.1, gss 10 and Right, ax = 100 gives 89, and the ink ends at 89 + 11 = 100.
      ox = ax - (h == HAlign::Left ? box.swX : h == HAlign::Centre ? (box.swX + box.neX) / 2 : box.neX) * gss;
      break;
    case HRef::Advance:
      ox = ax - (h == HAlign::Left ? 0 : h == HAlign::Centre ? adv / 2 : adv) * gss;
      break;
    case HRef::StemUp:
    case HRef::StemDown: {
      SmuflPoint a;
      // Without the anchor the origin itself goes on the point.
      if (!Font().Anchor(e.name, e.href == HRef::StemUp ? "stemUpNW" : "stemDownSW", &a)) a = {};
      ox = ax - a.x * gss;
      // The metadata's y points up and the surface's y down, hence plus here where x has minus.
      oy = ay + a.y * gss;
      break;
    }
  }
  ox += e.dx * ss;
  // Stem-anchored glyphs keep the height their anchor gave them, and the entry's dy does not apply
  // to them. For the others a positive dy raises the glyph.
  if (e.href != HRef::StemUp && e.href != HRef::StemDown) {
    oy = ay - e.dy * ss;
    // Lowers the origin by the height of the ink's middle above the baseline, so that the middle,
    // not the baseline, falls on the wanted height.
    if (e.vref == VRef::InkCentre) oy += (box.swY + box.neY) / 2 * gss;
  }
  g.x = ox;
  g.y = oy;
  return g;
}

// Sets glyphs side by side by their advances from a pen at 0, then shifts the whole row so that
// its ink edge or ink centre stands at x. Null entries are skipped; an empty result means there
// was nothing to place. With useDy false the entries' vertical offsets are ignored.
std::vector<PlacedGlyph> CMusicFontSet::Row(const std::vector<const GlyphMapEntry*>& row, double x, double y,
                                            HAlign h, bool useDy) const {
  std::vector<PlacedGlyph> out;
  const double ss = StaffSpace();
  double pen = 0;
  double inkL = std::numeric_limits<double>::max();
  double inkR = std::numeric_limits<double>::lowest();
  for (const GlyphMapEntry* e : row) {
    if (!e) continue;
    const double gss = ss * e->scale;
    GlyphMapEntry at = *e;
    // Overrides the entry's own horizontal reference so that each origin follows the pen. An ink
    // reference would cancel the side bearings and spoil the spacing.
    at.href = HRef::Advance;
    if (!useDy) at.dy = 0;
    PlacedGlyph g = Place(at, pen, y, HAlign::Left);
    const SmuflBox box = Font().BBox(e->name);
    inkL = std::min(inkL, g.x + box.swX * gss);
    inkR = std::max(inkR, g.x + box.neX * gss);
    pen += Font().Advance(e->name) * gss;
    out.push_back(g);
  }
  // Without a glyph the ink limits still hold their extreme start values, which must not enter the
  // shift below.
  if (out.empty()) return out;
  // For ink from 2 to 22 and x = 100, Centre shifts by 100 - 12 = 88.
  const double shift = x - (h == HAlign::Left ? inkL : h == HAlign::Centre ? (inkL + inkR) / 2 : inkR);
  for (PlacedGlyph& g : out) g.x += shift;
  return out;
}

// The glyphs bring their own origins; the point and alignment travel beside them and do not move
// them here. The em is read at this moment, so a temporary em must stay in force until the run has
// been sent.
void CMusicFontSet::Emit(CPoint point, TextAlign align, std::vector<PlacedGlyph> glyphs) {
  if (!m_dc || glyphs.empty()) return;
  GlyphRunSpec run;
  run.fontKind = m_selected;
  run.emPixels = m_em;
  run.point = point;
  run.align = align;
  run.glyphs = std::move(glyphs);
  m_dc->Glyphs(run);
}

// Selecting the text kind replaces the current kind and em. A caller that places signs after
// writing words has to select its music kind again.
void CMusicFontSet::EmitText(int kind, CPoint point, TextAlign align, std::string_view text) {
  if (!m_dc || text.empty()) return;
  const int selected = SelectFont(kind);
  if (selected < 0) return;
  TextRunSpec run;
  const Slot& s = m_fonts[selected];
  // Words asked for in a music kind are set in the serif text face at the same cell.
  run.font = s.music ? MakeTextFont(selected, "Times New Roman", s.cell, 400, false, false) : s.text;
  run.point = point;
  run.align = align;
  run.text = std::string(text);
  m_dc->Text(run);
}

// Measures with the font selected at the time of the call and selects none itself. A null out only
// asks whether the glyph can be measured. The origin's y is the height of the ink's top above the
// baseline.
bool CMusicFontSet::GetGlyphOutline(GlyphUse use, int position, int variant, GlyphMetrics* out) {
  const GlyphMapEntry* e = FindGlyph(use, position, variant);
  if (!e || !Font().IsValid() || !Font().HasMetadata(e->name) || m_em <= 0) return false;
  const double gss = StaffSpace() * e->scale;
  const SmuflBox b = Font().BBox(e->name);
  if (out) {
    out->blackBoxX = b.Width() * gss;
    out->blackBoxY = b.Height() * gss;
    out->originX = b.swX * gss;
    out->originY = b.neY * gss;
    out->advance = Font().Advance(e->name) * gss;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Symbol primitives

void CMusicFontSet::DrawNoteHeadGlyph(int x, int y, int shape, bool rightAligned, bool hollow, int width) {
  if (!m_dc) return;
  // Shapes 1 to 5 map to positions 139 to 143 and ignore the hollow flag; any other shape takes
  // the ordinary hollow or filled head.
  const int pos = (shape >= 1 && shape <= 5) ? 138 + shape : (hollow ? 12 : 13);
  const GlyphMapEntry* e = FindGlyph(GlyphUse::NoteHead, pos);
  if (!e) return;
  SelectFont(0);
  const int px = rightAligned ? x + width : x;
  const HAlign h = rightAligned ? HAlign::Right : HAlign::Left;
  // The run's point and the glyph's origin are separate: with u = 10 the point lies 6 below y,
  // while the head is placed on y. Several signs below shift only the point in this way.
  Emit({px, (m_u + 1) / 2 + y + 1}, {h, VAlign::Baseline}, {Place(*e, px, y, h)});
}

void CMusicFontSet::DrawSmallNoteHeadGlyph(int x, int y, bool rightAligned, int width) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::SmallNoteHead, 88);
  if (!e) return;
  SelectFont(0);
  const int px = rightAligned ? x + width : x;
  const HAlign h = rightAligned ? HAlign::Right : HAlign::Left;
  Emit({px, y + m_u / 4}, {h, VAlign::Baseline}, {Place(*e, px, y, h)});
}

void CMusicFontSet::DrawWholeNoteGlyph(int x, int y, int code, bool rightAligned) {
  if (!m_dc || (code != 1 && code != 2)) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::WholeNote, 9 + code);
  if (!e) return;
  SelectFont(0);
  const int px = rightAligned ? x + m_u / 4 : x - m_u / 4;
  const HAlign h = rightAligned ? HAlign::Right : HAlign::Left;
  // With u = 10, code 1 puts the point at y + 3 + 5 + 1 and code 2 at y + 6.
  const int py = (code == 1 ? (m_u + 2) / 4 : 0) + (m_u + 1) / 2 + y + 1;
  Emit({px, py}, {h, VAlign::Baseline}, {Place(*e, px, y, h)});
}

void CMusicFontSet::DrawFlagGlyph(int x, int y, int n, bool down) {
  if (!m_dc || n < 1 || n > 5) return;
  // Upward flags occupy positions 14 to 18 and downward ones 19 to 23, in the order of n.
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Flag, down ? 18 + n : 13 + n);
  if (!e) return;
  SelectFont(0);
  Emit({x, y + 3 * m_u}, down ? kBottomLeft : kBaseLeft, {Place(*e, x, y, HAlign::Left)});
}

void CMusicFontSet::DrawGraceFlagGlyph(int x, int y, int n, bool down) {
  if (!m_dc || n < 1) return;
  // From three flags on, the same pair of positions serves every n.
  const int pos = n == 1 ? (down ? 90 : 89) : n == 2 ? (down ? 125 : 124) : (down ? 127 : 126);
  const GlyphMapEntry* e = FindGlyph(GlyphUse::GraceFlag, pos);
  if (!e) return;
  SelectFont(0);
  std::vector<PlacedGlyph> glyphs{Place(*e, x, y, HAlign::Left)};
  // A single grace note is slashed across its flag.
  SmuflPoint anchor;
  if (n == 1)
    if (const GlyphMapEntry* slash = FindGlyph(GlyphUse::GraceFlag, pos, 1);
        slash && Font().Anchor(e->name, down ? "graceNoteSlashNW" : "graceNoteSlashSW", &anchor)) {
      const double gss = StaffSpace() * e->scale;
      // Placed at the origin only to fill in the glyph and its size. Its position is then set from
      // the flag's anchor, with y subtracted because the anchor counts upward.
      PlacedGlyph placed = Place(*slash, 0, 0, HAlign::Left);
      placed.x = glyphs.front().x + anchor.x * gss;
      placed.y = glyphs.front().y - anchor.y * gss;
      glyphs.push_back(placed);
    }
  Emit({x, y}, kBaseLeft, glyphs);
}

void CMusicFontSet::DrawTremoloGlyph(int x, int y, int n, bool down) {
  if (!m_dc || n < 1 || n > 4) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Tremolo, 73 + n, down ? 1 : 0);
  if (!e) return;
  SelectFont(0);
  // Going up, fewer strokes push the point further from the stem end: with u = 10 it is y - 30 for
  // one stroke and y - 15 for four. Going down it is y + 25 for any count.
  const CPoint point = down ? CPoint{x, y + m_u / 2 + 2 * m_u} : CPoint{x, y - (m_u / 2) * (5 - n) - m_u};
  // x is the stem's left edge and y its end; the strokes centre on the stem line.
  Emit(point, down ? kBottomCentre : kTopCentre, {Place(*e, x + m_stemWidth / 2.0, y, HAlign::Centre)});
}

void CMusicFontSet::DrawDotGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Dot, 52);
  if (!e) return;
  SelectFont(0);
  Emit({x, y + m_u / 3}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawAccidentalGlyph(int x, int y, int code, bool rightAligned) {
  if (!m_dc) return;
  const int pos = AccidentalPosition(code);
  if (pos < 0) return;
  SelectFont(0);
  const HAlign h = rightAligned ? HAlign::Right : HAlign::Centre;
  std::vector<const GlyphMapEntry*> row;
  // The sign and its parentheses form one row, so centring or right alignment applies to the whole
  // group, not to the sign alone.
  if (code & 0x04) {
    row = {FindGlyph(GlyphUse::Parenthesis, 0), FindGlyph(GlyphUse::Accidental, pos, 1),
           FindGlyph(GlyphUse::Parenthesis, 1)};
  } else {
    row = {FindGlyph(GlyphUse::Accidental, pos)};
  }
  Emit({x, y}, {h, VAlign::Baseline}, Row(row, x, y, h));
}

void CMusicFontSet::DrawSmallAccidentalGlyph(int x, int y, int code, bool rightAligned) {
  if (!m_dc) return;
  const int pos = SmallAccidentalPosition(code);
  if (pos < 0) return;
  SelectFont(0);
  const HAlign h = rightAligned ? HAlign::Right : HAlign::Centre;
  std::vector<const GlyphMapEntry*> row;
  if (code & 0x04) {
    // Copies of the normal parentheses at the scale of the small accidentals, made once on first
    // use. They are static because the row keeps pointers to them beyond this block. The glyph
    // table must hold both parentheses and position 95.
    static const GlyphMapEntry kLeft = [] {
      GlyphMapEntry e = *FindGlyph(GlyphUse::Parenthesis, 0);
      e.scale = FindGlyph(GlyphUse::SmallAccidental, 95)->scale;
      return e;
    }();
    static const GlyphMapEntry kRight = [] {
      GlyphMapEntry e = *FindGlyph(GlyphUse::Parenthesis, 1);
      e.scale = FindGlyph(GlyphUse::SmallAccidental, 95)->scale;
      return e;
    }();
    row = {&kLeft, FindGlyph(GlyphUse::SmallAccidental, pos, 1), &kRight};
  } else {
    row = {FindGlyph(GlyphUse::SmallAccidental, pos)};
  }
  Emit({x, y}, {h, VAlign::Baseline}, Row(row, x, y, h));
}

void CMusicFontSet::DrawRestGlyph(int x, int y, int code) {
  if (!m_dc || code < 1 || code > 9) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Rest, 42 + code);
  if (!e) return;
  SelectFont(0);
  int py = y;
  // Adjusts only the run's point for each rest; the glyph itself is placed on y whatever the code.
  switch (code) {
    case 2: py = y - m_u; break;
    case 4: case 6: case 7: case 8: py = y + m_u + m_u / 2; break;
    case 5: py = y + m_u; break;
    case 9: py = y + 2 * m_u; break;
    default: break;
  }
  Emit({x, py}, kBaseLeft, {Place(*e, x, y, HAlign::Left)});
}

void CMusicFontSet::DrawArticulationGlyph(int x, int y, int k, bool above) {
  if (!m_dc) return;
  int pos = -1;
  // Kinds 3 and 9 have separate positions for above and below. The others share one position and
  // rely on the variant passed to FindGlyph.
  switch (k) {
    case 0: pos = 52; break;
    case 1: pos = 53; break;
    case 2: pos = 56; break;
    case 3: pos = above ? 54 : 55; break;
    case 4: pos = 58; break;
    case 5: pos = 57; break;
    case 6: pos = 121; break;
    case 7: pos = 122; break;
    case 8: pos = 120; break;
    case 9: pos = above ? 68 : 69; break;
    default: return;  // no mark of that kind
  }
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Articulation, pos, above ? 0 : 1);
  if (!e) return;
  SelectFont(0);
  Emit({x, y}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawTrillGlyph(int x, int y, int accidental) {
  if (!m_dc) return;
  int pos = 70;
  int small = -1;
  // A code outside these three, such as 0x30, keeps the plain sign without a small accidental.
  switch (accidental) {
    case 0x08: pos = 73; small = 99; break;
    case 0x20: pos = 72; small = 97; break;
    case 0x80: pos = 71; small = 95; break;
    default: break;
  }
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Trill, pos);
  if (!e) return;
  SelectFont(0);
  std::vector<PlacedGlyph> glyphs{Place(*e, x, y, HAlign::Left)};
  if (small >= 0) {
    // The accidental of the upper note stands small above the sign.
    const GlyphMapEntry* a = FindGlyph(GlyphUse::SmallAccidental, small);
    const SmuflBox tb = Font().BBox(e->name);
    const SmuflBox ab = Font().BBox(a->name);
    const double ss = StaffSpace();
    const double cx = glyphs[0].x + (tb.swX + tb.neX) / 2 * ss;
    const double top = glyphs[0].y - tb.neY * ss;
    // Leaves a quarter space between the trill's top and the accidental's ink. With ss = 10, top =
    // 50, swY = -0.7 and scale 0.6 the baseline is 50 - 2.5 - 4.2 = 43.3, so the ink ends at 47.5,
    // before Place adds the entry's own offsets.
    const double baseline = top - 0.25 * ss + ab.swY * ss * a->scale;
    glyphs.push_back(Place(*a, cx, baseline, HAlign::Centre));
  }
  Emit({x, y + m_u / 2}, kBaseLeft, std::move(glyphs));
}

void CMusicFontSet::DrawTrillWave(int x, int y, int length) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::TrillWave, 94);
  if (!e) return;
  SelectFont(0);
  SmuflPoint rep;
  // The repeat offset is the step at which the wave joins its next copy; the advance takes its
  // place when the anchor is absent.
  if (!Font().Anchor(e->name, "repeatOffset", &rep)) rep.x = Font().Advance(e->name);
  const double w = rep.x * StaffSpace() * e->scale;
  // Guards the division below, since a missing glyph or an em of 0 gives a zero step.
  if (w <= 0) return;
  // Rounds to the nearest whole number of elements: with w = 10 a length of 47 draws five, and a
  // length of 4 draws none.
  const int n = static_cast<int>(std::floor((length + w / 2) / w));
  if (n <= 0) return;
  std::vector<PlacedGlyph> glyphs;
  glyphs.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) glyphs.push_back(Place(*e, x + i * w, y, HAlign::Left));
  Emit({x, y}, kBaseLeft, std::move(glyphs));
}

void CMusicFontSet::DrawBreathGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Breath, 123);
  if (!e) return;
  SelectFont(0);
  Emit({x, y}, kBaseLeft, {Place(*e, x, y, HAlign::Left)});
}

void CMusicFontSet::DrawPedalGlyph(int x, int y, bool release) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Pedal, release ? 115 : 116);
  if (!e) return;
  SelectFont(0);
  // Here the glyph moves down by u together with the point.
  Emit({x, y + m_u}, kBaseLeft, {Place(*e, x, y + m_u, HAlign::Left)});
}

void CMusicFontSet::DrawRehearsalGlyph(int x, int y, int n, bool letters) {
  // The range gives the letters A to J or the numbers 1 to 10.
  if (!m_dc || n < 0 || n > 9) return;
  // A boxed number or letter in a bold sans face, the box a fifth of a space clear of it.
  const std::string text = letters ? std::string(1, static_cast<char>('A' + n)) : std::to_string(n + 1);
  // Built directly with kind -1, outside the slots, so the current selection and em stay as they
  // were.
  const TextFontSpec font = MakeTextFont(-1, "Arial", m_u * 240 / 75, 700, false, false);
  const TextExtent ext = MeasureText(font, text);
  const int pad = std::max(1, m_u / 4);
  const int baseline = y + m_u;
  TextRunSpec run;
  run.font = font;
  run.point = {x + pad, baseline};
  run.align = kBaseLeft;
  run.text = text;
  m_dc->Text(run);
  const int left = x;
  const int right = x + pad * 2 + static_cast<int>(std::lround(ext.width));
  // The ink's top is measured from the baseline and negative above it, and floor rounds it
  // outward: baseline 100, ink top -14.3 and pad 2 give 83.
  const int top = baseline + static_cast<int>(std::floor(ext.inkTop)) - pad;
  const int bottom = baseline + pad;
  // The first corner is repeated to close the box.
  m_dc->Polyline({{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}});
}

void CMusicFontSet::DrawMeasureRepeatGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::MeasureRepeat, 118);
  if (!e) return;
  SelectFont(0);
  Emit({x, y}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawMultiRestGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::MultiRest, 91);
  if (!e) return;
  SelectFont(0);
  Emit({x, y + m_u / 4 + m_u / 2}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawBracketHookGlyph(bool top, int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::BracketHook, top ? 92 : 93);
  if (!e) return;
  SelectFont(0);
  Emit({x, y}, kBaseLeft, {Place(*e, x, y, HAlign::Left)});
}

void CMusicFontSet::DrawCodaGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Coda, 117);
  if (!e) return;
  // Kind 1 is larger than kind 0: with u = 10 at 100 percent its cell is 76 and its em 47.5,
  // against 64 and 40.
  SelectFont(1);
  Emit({x, y}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawSegnoGlyph(int x, int y) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Segno, 67);
  if (!e) return;
  SelectFont(1);
  Emit({x, y}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
}

void CMusicFontSet::DrawClefGlyph(int type, bool small, int x, int y) {
  if (!m_dc) return;
  int pos = -1;
  CPoint point{x, y};
  switch (type) {
    case 1: pos = 24; break;
    case 2: pos = 25; break;
    case 4: pos = 26; break;
    case 10: pos = small ? 122 : 119; point.y = y + m_u; break;
    // This clef is written as three stacked letters, one and a half units apart: with u = 10 their
    // baselines are y, y + 15 and y + 30. The small flag has no effect on it.
    case 11: {
      const int cx = x + m_u;
      const int base = y + 2 * m_u;
      EmitText(2, {cx, base - 2 * m_u}, kBaseCentre, "T");
      EmitText(2, {cx, base - m_u / 2}, kBaseCentre, "A");
      EmitText(2, {cx, base + m_u}, kBaseCentre, "B");
      return;
    }
    default: return;
  }
  // Small forms sit three positions after the full ones, so 24 becomes 27. Type 10 has already
  // chosen its own small position.
  if (small && type != 10) pos += 3;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Clef, pos);
  if (!e) return;
  SelectFont(0);
  Emit(point, kBaseLeft, {Place(*e, x, y, HAlign::Left)});
}

void CMusicFontSet::DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator) {
  if (!m_dc) return;
  SelectFont(0);
  // A zero denominator marks a symbol instead of digits: numerator 2 takes position 42, any other
  // 41.
  if (denominator == 0) {
    const GlyphMapEntry* e = FindGlyph(GlyphUse::TimeSig, numerator == 2 ? 42 : 41);
    if (!e) return;
    Emit({x, y + m_u}, kBaseCentre, {Place(*e, x, y, HAlign::Centre)});
    return;
  }
  // Digits 0 to 9 are the table positions themselves, so 12 becomes positions 1 and 2. A minus
  // sign is skipped.
  auto digits = [](int value) {
    std::vector<const GlyphMapEntry*> row;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    for (const char* p = buf; *p; ++p)
      if (*p >= '0' && *p <= '9') row.push_back(FindGlyph(GlyphUse::TimeSig, *p - '0'));
    return row;
  };
  Emit({x, y}, kBaseCentre, Row(digits(numerator), x, y, HAlign::Centre));
  Emit({x, y + 2 * m_u}, kBaseCentre, Row(digits(denominator), x, y + 2 * m_u, HAlign::Centre));
}

// ---------------------------------------------------------------------------------------
// Words

bool CMusicFontSet::DrawDynamicsGlyphs(int x, int y, std::string_view word) {
  // A face chosen for the dynamics in the document's settings is honoured as text.
  const std::string face = SettingString(8268, "Times New Roman");
  // False means that nothing was drawn and the caller should write the word as text.
  if (face != "Times New Roman" && face != "Liberation Serif") return false;
  std::vector<const GlyphMapEntry*> letters;
  for (const char c : word) {
    const GlyphMapEntry* e = FindGlyph(GlyphUse::Dynamic, static_cast<unsigned char>(c));
    // One letter without a glyph rejects the whole word, so a word is not set half in signs and
    // half in text.
    if (!e) return false;
    letters.push_back(e);
  }
  if (letters.empty() || !Font().IsValid() || SelectFont(0) < 0 || m_em <= 0) return false;
  // The dynamics' size setting scales the letters as it scales the text.
  const double em = m_em;
  // Replaces the shared em for this word only: 40 at 150 percent gives 60. Row and Emit both read
  // it, so it is put back only after the run has gone out.
  m_em = em * std::max(1, SettingInt(8272, 100)) / 100.0;
  std::vector<PlacedGlyph> glyphs = Row(letters, x, y, HAlign::Left, false);
  Emit({x, y}, kBaseLeft, std::move(glyphs));
  m_em = em;
  return true;
}

void CMusicFontSet::DrawDynamicsWord(int x, int y, int k) {
  static const char* const kWords[] = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff", "sf", "sfz", "pppp", "ffff", "fp"};
  // Codes 3 to 15 index the thirteen words from 0, so 3 is "ppp" and 15 is "fp".
  if (!m_dc || k < 3 || k > 15) return;
  // The music font's dynamics letters; the text font only when they cannot be had.
  if (DrawDynamicsGlyphs(x, y + m_u / 2, kWords[k - 3])) return;
  EmitText(9, {x, y + m_u / 2}, kBaseLeft, kWords[k - 3]);
}

void CMusicFontSet::DrawCrescendoWord(int x, int y, bool crescendo) {
  if (!m_dc) return;
  EmitText(9, {x, y + m_u / 2}, kBaseLeft, crescendo ? "crescendo" : "decrescendo");
}

void CMusicFontSet::DrawTempoChangeWord(int x, int y, int k) {
  if (!m_dc) return;
  // Other codes draw nothing.
  const char* w = k == 3 ? "accel." : k == 4 ? "decel." : k == 9 ? "rit." : nullptr;
  if (w) EmitText(6, {x, y + m_u / 2}, kBaseLeft, w);
}

void CMusicFontSet::DrawTempoWord(int x, int y, int k) {
  static const char* const kWords[] = {"Lento", "Largo", "Adagio", "Andante", "Allegro",
                                       "Allegretto", "Presto", "Prestissimo", "a tempo"};
  if (!m_dc || k < 1 || k > 9) return;
  EmitText(6, {x, y + m_u / 2}, kBaseLeft, kWords[k - 1]);
}

void CMusicFontSet::DrawOttavaText(int x, int y, bool above) {
  if (!m_dc) return;
  EmitText(15, {x, y + m_u / 2}, kBaseLeft, above ? "8va" : "8vb");
}

// These three differ only in font kind, each with its own settings, and write on a baseline half a
// unit below y.
void CMusicFontSet::DrawDynamicsText(int x, int y, std::string_view text) { EmitText(9, {x, y + m_u / 2}, kBaseLeft, text); }
void CMusicFontSet::DrawTempoText(int x, int y, std::string_view text) { EmitText(6, {x, y + m_u / 2}, kBaseLeft, text); }
void CMusicFontSet::DrawExpressionText(int x, int y, std::string_view text) { EmitText(11, {x, y + m_u / 2}, kBaseLeft, text); }

// These four pass y through unchanged, as the top of the text or its baseline.
void CMusicFontSet::DrawTextTopCentre(int x, int y, int kind, std::string_view text) { EmitText(kind, {x, y}, kTopCentre, text); }
void CMusicFontSet::DrawNumberGlyphs(int x, int y, int kind, std::string_view text) { EmitText(kind, {x, y}, kBaseCentre, text); }
void CMusicFontSet::DrawTextLeft(int x, int y, int kind, std::string_view text) { EmitText(kind, {x, y}, kBaseLeft, text); }
void CMusicFontSet::DrawTextRight(int x, int y, int kind, std::string_view text) { EmitText(kind, {x, y}, kBaseRight, text); }

// ---------------------------------------------------------------------------------------
// Composite marks

void CMusicFontSet::DrawToCoda(int x, int y) {
  if (!m_dc) return;
  EmitText(10, {x, y}, kBaseRight, "To Coda");
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Coda, 117);
  if (!e) return;
  // Needed after the words, which left a text kind selected; both the sign's size and the gap
  // before it come from this kind's em.
  SelectFont(1);
  // The space before the sign is a staff space of the large symbol font.
  Emit({x, y}, kBaseLeft, {Place(*e, x + StaffSpace(), y, HAlign::Left)});
}

void CMusicFontSet::DrawArpeggioGlyphs(int x, int yTop, int yBottom, bool arrow) {
  if (!m_dc) return;
  const GlyphMapEntry* e = FindGlyph(GlyphUse::Arpeggio, 128, 0);
  const GlyphMapEntry* ea = FindGlyph(GlyphUse::Arpeggio, 128, 1);
  if (!e || !ea) return;
  SelectFont(0);
  const double gss = StaffSpace() * e->scale;
  SmuflPoint rep;
  if (!Font().Anchor(e->name, "repeatOffset", &rep)) rep.x = Font().Advance(e->name);
  // Also ensures that h below is at least 1, so the remainder and the loop step are valid.
  if (rep.x * gss < 1) return;  // no usable element (font missing or no size)
  const int h = static_cast<int>(std::lround(rep.x * gss));
  if (yBottom < yTop) std::swap(yTop, yBottom);
  // Half of what the elements overshoot the span. For 100 to 145 with h = 10 the remainder is 5,
  // so g = (10 - 5) / 2 = 2.
  const int g = (h - (yBottom - yTop) % h) / 2;
  // The wiggle runs left to right in the font; turned clockwise it runs downward, its
  // upper side to the right. The ink's right edge stands at x.
  const SmuflBox box = Font().BBox(e->name);
  const double ox = x - box.neY * gss;
  std::vector<int> tops;
  // Steps upward from the bottom until the top is covered. In the same example the tops are 137,
  // 127, 117, 107 and 97, so the wiggle covers 97 to 147.
  for (int k = yBottom; k >= yTop - g; k -= h) tops.push_back(g + k - h);
  // Puts the lowest element last, which is the one that becomes the arrow.
  std::reverse(tops.begin(), tops.end());
  std::vector<PlacedGlyph> glyphs;
  for (size_t i = 0; i < tops.size(); ++i) {
    const bool last = arrow && i + 1 == tops.size();
    PlacedGlyph pg;
    const GlyphMapEntry& use = last ? *ea : *e;
    pg.name = use.name;
    pg.codePoint = use.codePoint;
    pg.glyphIndex = Font().GlyphIndex(use.codePoint);
    pg.pixelSize = m_em * use.scale;
    pg.rotation = 90;
    pg.x = ox;
    pg.y = tops[i];
    glyphs.push_back(pg);
  }
  Emit({x, yBottom}, kBaseRight, std::move(glyphs));
}

void CMusicFontSet::DrawMetronome(int x, int y, int code, int dots, int value) {
  if (!m_dc) return;
  int ch = 0x3E;
  switch (code) {
    case 2: ch = 0x44; break;
    case 3: ch = 0x40; break;
    case 4: ch = 0x3E; break;
    // Codes 5 to 9 map in order to 0x46 to 0x4A.
    case 5: case 6: case 7: case 8: case 9: ch = 0x46 + (code - 5); break;
    default: break;
  }
  const GlyphMapEntry* note = FindGlyph(GlyphUse::Metronome, ch);
  const GlyphMapEntry* dot = FindGlyph(GlyphUse::Metronome, 0x42);
  if (!note || !dot) return;
  SelectFont(0);
  const double ss = StaffSpace();
  // The note's ink stands with its bottom-left corner on the pen point.
  const SmuflBox nb = Font().BBox(note->name);
  std::vector<PlacedGlyph> glyphs;
  PlacedGlyph n = Place(*note, x, y, HAlign::Left);
  // Replaces the height Place gave. With swY = -0.5, a glyph scale of 10 pixels per space and y =
  // 100 the baseline is 95, and the ink ends on 100.
  n.y = y + nb.swY * ss * note->scale;
  glyphs.push_back(n);
  double pen = n.x + Font().Advance(note->name) * ss * note->scale;
  const double dotAdv = Font().Advance(dot->name) * ss * dot->scale;
  // At most four dots are drawn, and a negative count draws none. Each starts half its advance
  // after the pen, which then moves on by one and a half advances, so the gaps stay equal.
  for (int i = 0; i < std::clamp(dots, 0, 4); ++i) {
    PlacedGlyph d = Place(*dot, pen + dotAdv / 2, n.y, HAlign::Left);
    d.y = n.y;
    glyphs.push_back(d);
    pen += dotAdv * 1.5;
  }
  Emit({x, y}, kBaseLeft, std::move(glyphs));
  // The value follows in the metronome text font, its digits' ink standing on y.
  if (SelectFont(3) != 3) return;
  // Slot 3 exists from the selection just made, so its font can be measured before the text is
  // written.
  const TextFontSpec& font = m_fonts[3].text;
  const TextExtent zero = MeasureText(font, "0");
  char buf[32];
  std::snprintf(buf, sizeof buf, " = %d  ", value);
  // Subtracting the ink offsets of "0" makes the position refer to a digit's ink, not to its
  // origin.
  const int tx = static_cast<int>(std::lround(pen + ss / 2 - zero.inkLeft));
  const int ty = static_cast<int>(std::lround(y - zero.inkBottom));
  EmitText(3, {tx, ty}, kBaseLeft, buf);
}

// With a halo it draws only a mask of zeros in the bold kind and not the number itself; the number
// takes a call with halo 0.
void CMusicFontSet::DrawFretNumber(int x, int y, int n, int halo) {
  if (!m_dc) return;
  const int kind = halo != 0 ? 13 : 14;
  if (SelectFont(kind) < 0) return;
  // y is the vertical middle, so the top lies half a cell above it. The cell is known only after
  // the selection.
  const int yy = y - GetFontHeight(kind) / 2;
  if (halo == 0) {
    EmitText(kind, {x, yy}, kTopCentre, std::to_string(n));
    return;
  }
  // The mask has one zero for values up to 9 and two for any larger one.
  const char* mask = n <= 9 ? "0" : "00";
  for (int dx : {halo / 2, -halo / 2, halo, -halo}) EmitText(kind, {x + dx, yy}, kTopCentre, mask);
}

void CMusicFontSet::DrawHaloText(int x, int y, std::string_view text, int halo) {
  if (!m_dc) return;
  const int kind = halo != 0 ? 13 : 14;
  if (SelectFont(kind) < 0) return;
  const int yy = y - GetFontHeight(kind) / 2;
  if (halo == 0) {
    EmitText(kind, {x, yy}, kTopLeft, text);
    return;
  }
  // Twelve copies: four sideways shifts in each of three rows. The rows lie a third of the halo
  // apart in whole pixels, so halo 3 gives -1, 0 and 1, while halo 2 puts all three on the same
  // height.
  for (int d : {-halo, 0, halo})
    for (int dx : {halo / 2, -halo / 2, halo, -halo}) EmitText(kind, {x + dx, yy + d / 3}, kTopLeft, text);
}

// Splits the name into letter runs and accidentals, measures them to find their places, then draws
// the whole centred on x. Letters and accidentals use different kinds, so the selection changes
// from piece to piece.
void CMusicFontSet::DrawChordName(int x, int y, std::string_view text, bool small) {
  if (!m_dc) return;
  const int wantedText = small ? 18 : 16;
  const int textKind = SelectFont(wantedText);
  const int accKind = small ? 19 : 17;
  if (textKind < 0) return;
  const TextFontSpec font = m_fonts[textKind].text;
  // The flats and sharps keep the size they have beside the letters of their own kind: a
  // name whose letters are set in a replacement kind (no settings store: the staff's text
  // kind) has its accidentals scaled with those letters, not with the zoom alone, else a
  // small staff shows a large sharp among tiny letters.
  const int letterCell = m_fonts[textKind].cell;
  SelectFont(accKind);
  double accEm = m_em;
  int accCell = GetFontHeight(accKind);
  if (textKind != wantedText) {
    // The cells of the name kinds (16, 18) and of their accidental kinds (17, 19), in 150ths
    // of the zoom's unit.
    const int wantedCell = small ? 300 : 400;
    const int accidentalCell = small ? 612 : 816;
    // Both ratios are 2.04, that of the name kinds to their accidentals. Replacement letters with
    // a cell of 21 give 21 * 816 / 400 = 42 and an em of 26.25.
    accCell = letterCell * accidentalCell / wantedCell;
    accEm = 0.625 * accCell;
  }
  // Runs between the accidentals, each with its advance and the reach of its ink from its
  // origin (an italic letter's ink may stand out past its advance).
  struct Piece {
    std::string text;  // empty for an accidental
    int accPos = -1;
    double width = 0;
    double inkLeft = 0, inkRight = 0;
    double at = 0;  // origin from the name's start
  };
  std::vector<Piece> pieces;
  size_t start = 0;
  // Runs one step past the last character so that the final letter run is closed as well.
  for (size_t i = 0; i <= text.size(); ++i) {
    // Every lower-case b counts as a flat, wherever it stands: "C#m7b5" becomes C, sharp, m7,
    // flat, 5.
    if (i == text.size() || text[i] == 'b' || text[i] == '#') {
      if (i > start) pieces.push_back({std::string(text.substr(start, i - start)), -1, 0});
      if (i < text.size()) pieces.push_back({{}, text[i] == 'b' ? 35 : 31, 0});
      start = i + 1;
    }
  }
  SelectFont(accKind);
  // Selecting a kind restores that kind's own em, so the adjusted one has to be set again after
  // each selection and before StaffSpace is read.
  m_em = accEm;
  const double accSs = StaffSpace();
  // Between a letter and an accidental a clear gap, so that the two never touch on screen.
  const double gap = std::max(1.5, accSs * 0.2);
  double end = 0;
  const Piece* previous = nullptr;
  for (Piece& p : pieces) {
    if (p.accPos < 0) {
      const TextExtent extent = MeasureText(font, p.text);
      p.width = extent.width;
      // The reach is at least the advance box, so ink narrower than its advance does not pull
      // neighbours closer.
      p.inkLeft = std::min(0.0, extent.inkLeft);
      p.inkRight = std::max(extent.width, extent.inkRight);
    } else if (const GlyphMapEntry* e = FindGlyph(GlyphUse::ChordAccidental, p.accPos)) {
      const double gss = accSs * e->scale;
      const SmuflBox box = Font().BBox(e->name);
      p.width = Font().Advance(e->name) * gss;
      p.inkLeft = std::min(0.0, box.swX * gss);
      p.inkRight = std::max(p.width, box.neX * gss);
    }
    p.at = end;
    // The gap applies only where a letter run meets an accidental; two accidentals in a row follow
    // by advance. With the previous piece at 0, its ink reaching 12, gap 2 and inkLeft -1, the
    // origin is 15 and the ink begins at 14.
    if (previous && (previous->accPos < 0) != (p.accPos < 0))
      p.at = std::max(end, previous->at + previous->inkRight + gap - p.inkLeft);
    end = p.at + p.width;
    previous = &p;
  }
  // The last piece's ink may reach past its advance, and that overhang counts towards the centred
  // width.
  const double total = pieces.empty() ? 0 : std::max(end, pieces.back().at + pieces.back().inkRight);
  const double left = x - total / 2;
  for (const Piece& p : pieces) {
    const double pen = left + p.at;
    if (p.accPos < 0) {
      EmitText(textKind, {static_cast<int>(std::lround(pen)), y}, kBaseLeft, p.text);
    } else if (const GlyphMapEntry* e = FindGlyph(GlyphUse::ChordAccidental, p.accPos)) {
      // A letter run drawn before has switched to the text kind, so both the kind and the adjusted
      // em are set again for each accidental.
      SelectFont(accKind);
      m_em = accEm;
      // Flats are raised by a tenth of the accidental cell and sharps by a sixth: a cell of 60
      // gives 6 and 10.
      const int raise = p.accPos == 35 ? accCell / 10 : accCell / 6;
      const int px = static_cast<int>(std::lround(pen));
      // The glyph keeps the fractional pen position; only the run's point is rounded.
      Emit({px, y - raise}, kBaseLeft, {Place(*e, pen, y - raise, HAlign::Left)});
    }
  }
}

}  // namespace cant::render
