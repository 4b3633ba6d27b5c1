// Clefs, key and time signatures, bar lines with endings and repeat counts, jumps, tempo
// and dynamics marks, lyrics and the measure's own staff lines.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"

namespace cant::render {
namespace {

constexpr int kNaturalCode = 0x08;
constexpr int kMaxKeySigns = 7;
// Matches the 32 bits of the hidden-line mask, so the shift in DrawMeasureRect stays within the
// width of the mask.
constexpr int kMaxStaffLines = 32;
// A lyric line longer than this many repetitions is not a sensible stretch.
constexpr int kMaxLyricRepeats = 4096;

}  // namespace

// ---------------------------------------------------------------------------------------
// Staff metrics of the current staff

int CScorePainter::TopLineY() const {
  const StaffRecord* st = CurrentStaffRecord();
  return st ? st->topY : 0;
}

int CScorePainter::BottomLineY() const {
  const StaffRecord* st = CurrentStaffRecord();
  // Two steps make one staff space. From 0x8008 down to 0x8000 is 8 steps, so with a space of 10
  // the bottom line lies 40 below the top one.
  return st ? st->topY + (st->topStep - st->bottomStep) / 2 * st->space : 0;
}

int CScorePainter::StaffTopStep() const {
  const StaffRecord* st = CurrentStaffRecord();
  // Without a staff record the steps of a five-line staff are assumed, 0x8000 to 0x8008, with the
  // middle line at 0x8004.
  return st ? st->topStep : 0x8008;
}

int CScorePainter::StaffBottomStep() const {
  const StaffRecord* st = CurrentStaffRecord();
  return st ? st->bottomStep : 0x8000;
}

// Draws a block of text whose lower edge lies at bottom. Only whether xAlign is zero reaches the
// drawer. Returns false if there is no device, no style table or the drawer throws.
bool CScorePainter::DrawStyledText(const std::vector<std::string>& lines, int styleIndex, double zoom, int x,
                                   int bottom, int xAlign, bool useStyleColour) {
  if (!m_dc || !m_textStyles) return false;
  try {
    CTextDataDrawer drawer(m_dc, lines, styleIndex, *m_textStyles, zoom, xAlign == 0);
    const CTextStyleRecord* style = m_textStyles->GetStyle(styleIndex);
    // Records how many colours were pushed so that the pop below matches; it is 0 when the style's
    // colour is not wanted or the style is not found.
    const int pushed = useStyleColour && style ? PushTextColour(m_monochrome ? RGB(0, 0, 0) : style->colour) : 0;
    // The drawer takes the top of the block, so the height of all its lines is taken off the lower
    // edge.
    drawer.Draw(x, bottom - drawer.GetBlockHeight());
    PopTextColours(pushed);
    return true;
  } catch (const std::exception&) {
    // A text style the document does not hold (damaged file): the text is not drawn.
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Symbols at a placement word

void CScorePainter::DrawDynamicsSymbol(int x, int word, int kind) {
  if (!m_dc) return;
  // The glyph size belongs to the device state and other symbols change it, DrawTempoMark for one,
  // so it is set for the current staff before drawing. The symbol methods below do the same.
  StaffFontUnits();
  DrawDynamicsWord(XToDevice(x), PitchExToY(word), kind);
}

void CScorePainter::DrawDynamicsText(int x, int word, std::string_view text) {
  if (!m_dc) return;
  StaffFontUnits();
  CMusicFontSet::DrawDynamicsText(XToDevice(x), PitchExToY(word), text);
}

void CScorePainter::DrawTempoSymbol(int x, int word, int kind) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawTempoWord(XToDevice(x), PitchExToY(word), kind);
}

void CScorePainter::DrawTempoSymbolText(int x, int word, std::string_view text) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawTempoText(XToDevice(x), PitchExToY(word), text);
}

void CScorePainter::DrawExpression(int x, int word, std::string_view text) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawExpressionText(XToDevice(x), PitchExToY(word), text);
}

void CScorePainter::DrawBreath(int x, int word) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawBreathGlyph(XToDevice(x), PitchExToY(word));
}

void CScorePainter::DrawPedalMark(int x, int word, bool release) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawPedalGlyph(XToDevice(x), PitchExToY(word), release);
}

void CScorePainter::DrawRehearsal(int x, int word, int n) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawRehearsalGlyph(XToDevice(x), PitchExToY(word), n, m_rehearsalLetters);
}

void CScorePainter::DrawTempoMark(int x, int word, int code, int dots, int value) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  // The mark is drawn at three quarters of the staff space, at least 1: a space of 10 gives 7. The
  // staff's own space stands in when no average is known.
  SetDC(m_dc, std::max(1, 3 * s / 4), m_avgSpace > 0 ? m_avgSpace : s, m_zoomPct);
  DrawMetronome(XToDevice(x), PitchExToY(word), code, dots, value);
}

void CScorePainter::DrawTextBlock(int x, int word, const std::vector<std::string>& lines, int styleIndex) {
  if (!m_dc) return;
  // The style's colour is not pushed here, unlike for lyrics, so the text takes the colour already
  // in force.
  DrawStyledText(lines, styleIndex, m_zoomPct, XToDevice(x), PitchExToY(word), -1, false);
}

// ---------------------------------------------------------------------------------------
// Clefs, keys, times

void CScorePainter::DrawClef(int type, int x, int step, bool small) {
  // Types 6 to 9 are drawn as glyph 1 or 2 plus a separate 8, placed above the clef's line for 6
  // and 8 and below it for 7 and 9. The other known types return from the switch as soon as their
  // glyph is drawn.
  if (!m_dc) return;
  StaffFontUnits();
  const int s = GetStaffSpace();
  const int X = XToDevice(x);
  const int y = StepToY(step);
  int d = s;
  // This affects only where the 8 goes; the clef glyph gets the small flag itself.
  if (small) d = type == 6 ? s / 2 : 3 * s / 4;
  CPoint eight;
  int base = 0;
  switch (type) {
    case 6: eight = {X + d / 2, y - 3 * d}; base = 1; break;
    case 7: {
      // With d = 10, e is 5 + 20 = 25, so the 8 goes 25 right of and 25 below the clef's point.
      const int e = d / 2 + 2 * d;
      eight = {X + e, y + e};
      base = 1;
      break;
    }
    case 8: eight = {X + d / 2, y - d}; base = 2; break;
    case 9: eight = {X + 2 * d, y + 3 * d}; base = 2; break;
    case 1: case 2: case 4: case 10: case 11:
      DrawClefGlyph(type, small, X, y);
      return;
    case 3: case 5:
      // The C clef of another line: the alto glyph, centred on the clef's own line.
      DrawClefGlyph(4, small, X, y);
      return;
    default:
      return;  // no clef of that kind
  }
  DrawNumberGlyphs(eight.x, eight.y, 2, "8");
  // Set again so that the clef's size does not depend on what drawing the 8 leaves behind.
  StaffFontUnits();
  DrawClefGlyph(base, small, X, y);
}

void CScorePainter::DrawClefText(int x, int step, std::string_view text) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int y = StepToY(step);
  PushColour(ResolveColour(-1, 0x20, 0));
  // The wide pass in the resolved colour must come first, since the second pass draws the text
  // itself over it. Adding 1 keeps the halo at least one pixel wide when the scaled part is 0.
  DrawHaloText(X, y, text, 1 + Scale(91));
  PopColour();
  DrawHaloText(X, y, text, 0);
}

void CScorePainter::DrawKeySignature(int x, int accidental, int naturalCount, const int* naturalSteps, int count,
                                     const int* steps) {
  if (!m_dc) return;
  StaffFontUnits();
  const int s = GetStaffSpace();
  // Signs stand one space apart, starting half a space in. With a space of 10 and a device x of
  // 100, two naturals go to 105 and 115 and the first new sign to 125.
  int at = XToDevice(x) + s / 2;
  // A null array counts as empty, and counts are held to 0 to 7 so that the loops read at most
  // seven steps.
  naturalCount = naturalSteps ? std::clamp(naturalCount, 0, kMaxKeySigns) : 0;
  count = steps ? std::clamp(count, 0, kMaxKeySigns) : 0;
  for (int i = 0; i < naturalCount; ++i, at += s) DrawAccidentalGlyph(at, StepToY(naturalSteps[i]), kNaturalCode, false);
  for (int i = 0; i < count; ++i, at += s) DrawAccidentalGlyph(at, StepToY(steps[i]), accidental, false);
}

void CScorePainter::DrawTimeSignature(int x, int numerator, int denominator, bool small) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  int y;
  if (small) {
    SetDC(m_dc, std::max(1, s / 2), m_avgSpace > 0 ? m_avgSpace : s, m_zoomPct);
    // The small form stands one and a half spaces above the top line, the full one on the middle
    // line.
    y = TopLineY() - s / 2 - s;
  } else {
    StaffFontUnits();
    y = StepToY(0x8004);
  }
  DrawTimeSignatureGlyphs(XToDevice(x), y, numerator, denominator);
}

// ---------------------------------------------------------------------------------------
// Bar lines

bool CScorePainter::IsStaffHiddenAt(const StaffRecord& st) const {
  if (!st.ossia) return false;
  // The current position measured from this staff's own origin, the scale its ranges are compared
  // in.
  const int at = m_origin - st.xOrigin;
  // An ossia staff shows only inside its ranges, both ends included. The ends may come in either
  // order, and without ranges the staff is hidden throughout.
  for (const OssiaRange& r : st.ranges)
    if (at >= std::min(r.from, r.to) && at <= std::max(r.from, r.to)) return false;
  return true;
}

void CScorePainter::DrawBarline(int type, bool atLineStart, bool atLineEnd) {
  if (!m_dc) return;
  StaffFontUnits();
  const int r = XToDevice(0);
  const int t1 = ThinLineWidth();
  // The lower limits keep strokes and gaps visible when scaling would bring them to 0.
  const int T = std::max(1, Scale(182));
  const int C = std::max(2, Scale(182));
  const int E = 1 + Scale(182);
  const int H = 1 + Scale(91);
  const int W = std::max(3, Scale(274));
  const int o = 1 + Scale(274);
  // About half the heavy stroke, so that it is centred on the bar position: if Scale(274) is 9, W
  // is 9 and O is 5, and the stroke runs from r - 5 to r + 4.
  const int O = o > 5 ? o / 2 : 2;
  const int e = E > 3 ? E / 2 : 1;
  const int h = H > 3 ? H / 2 : 1;
  // A line opens with a plain bar whatever the type, repeat signs included.
  if (atLineStart && type >= 2 && type <= 8) type = 1;
  if (atLineEnd) {
    // At the end of a line the part that opens a repeat is dropped: 6 keeps its closing half as 5,
    // 7 becomes a double bar and 8 a closing bar.
    switch (type) {
      case 4: type = 1; break;
      case 6: type = 5; break;
      case 7: type = 2; break;
      case 8: type = 3; break;
      default: break;
    }
  }
  // This must follow the line-end mapping; done earlier, 7 and 8 would both end up as plain bars
  // there.
  if (type == 7 || type == 8) type = 4;
  // At the start of a line the stroke runs through all visible staves; elsewhere the staff flags
  // decide.
  const bool join = atLineStart;
  auto heavy = [&] { DrawBarlineStaves(r - O, W, join); };
  // The stroke's own width is taken off as well, which leaves a gap of T to the heavy stroke, the
  // same as on the right.
  auto thinLeft = [&] { DrawBarlineStaves(r - O - t1 - T, t1, join); };
  auto thinRight = [&] { DrawBarlineStaves(r + O + T, t1, join); };
  auto dotsLeft = [&] { DrawRepeatDots(r - 2 * T - C - O - t1); };
  auto dotsRight = [&] { DrawRepeatDots(r + 2 * T + C + O + t1); };
  switch (type) {
    case 1: DrawBarlineStaves(r, t1, join); break;
    case 2:
      DrawBarlineStaves(r - h - e, t1, join);
      DrawBarlineStaves(r + T - e, t1, join);
      break;
    case 3: heavy(); thinLeft(); break;
    case 4: heavy(); thinRight(); dotsRight(); break;
    case 5: heavy(); thinLeft(); dotsLeft(); break;
    case 6: heavy(); thinLeft(); thinRight(); dotsLeft(); dotsRight(); break;
    default: break;  // 0 and unknown types: no line
  }
}

void CScorePainter::DrawBarlineStaves(int x, int width, bool joinAll) {
  if (!m_dc || m_currentPage < 0 || m_currentPage >= GetPageCount()) return;
  const auto& staves = m_pages[static_cast<size_t>(m_currentPage)].staves;
  const StaffRecord* first = CurrentStaffRecord();
  if (!first) return;
  const int base = m_currentStaff;
  // Limited to the staves left on the page, in case the record names more than there are.
  const int n = std::min(std::max(1, first->stavesInLine), static_cast<int>(staves.size()) - base);
  auto at = [&](int i) -> const StaffRecord& { return staves[static_cast<size_t>(base + i)]; };
  for (int i = 0; i < n; ++i) {
    if (IsStaffHiddenAt(at(i))) continue;
    int join = 0;
    // The stroke is extended up to the nearest visible staff above. Hidden staves are stepped
    // over, without joinAll only while the staff above them carries flag 0x08. If staff 1 is
    // hidden, staff 2 has 0x04 and staff 0 has 0x08, join becomes 2 and the stroke of staff 2
    // starts at staff 0. If no visible staff can be reached, it covers its own staff alone.
    if (i >= 1 && (joinAll || (at(i).flags & 0x04))) {
      int j = i - 1;
      bool joined = true;
      while (IsStaffHiddenAt(at(j))) {
        if (j == 0 || (!joinAll && !(at(j - 1).flags & 0x08))) {
          joined = false;
          break;
        }
        --j;
      }
      join = joined ? i - j : 0;
    }
    DrawStaffBar(i, x, width, join);
  }
}

void CScorePainter::DrawStaffBar(int staff, int x, int width, int join) {
  if (!m_dc) return;
  const StaffRecord* lower = StaffAt(m_currentPage, m_currentStaff + staff);
  // join counts staves upwards, so 0 makes upper and lower the same staff.
  const StaffRecord* upper = StaffAt(m_currentPage, m_currentStaff + staff - join);
  if (!lower || !upper) return;
  const int t1 = ThinLineWidth();
  // Staff lines are centred on their y, so the stroke starts half a line width higher. With topY
  // 100, a space of 10, five lines and t1 = 3, it runs from 99 to 142.
  const int top = upper->topY - t1 / 2;
  // The stroke covers the ink of both outer staff lines (a line of odd width has its
  // extra row below its y).
  const int bottom = lower->topY + (lower->topStep - lower->bottomStep) / 2 * lower->space - t1 / 2 + t1;
  m_dc->FillRect(CRect(x, top, x + width, bottom));
}

void CScorePainter::DrawRepeatDots(int x) {
  if (!m_dc || m_currentPage < 0 || m_currentPage >= GetPageCount()) return;
  const auto& staves = m_pages[static_cast<size_t>(m_currentPage)].staves;
  const StaffRecord* first = CurrentStaffRecord();
  if (!first) return;
  const int n = std::min(std::max(1, first->stavesInLine), static_cast<int>(staves.size()) - m_currentStaff);
  for (int i = 0; i < n; ++i) {
    const StaffRecord& st = staves[static_cast<size_t>(m_currentStaff + i)];
    if (IsStaffHiddenAt(st)) continue;
    // Staves of one line may differ in size, so the glyph size is set for each; the current
    // staff's size is put back after the loop.
    SetDC(m_dc, st.space, m_avgSpace > 0 ? m_avgSpace : st.space, m_zoomPct);
    // The dots lie one and a half and two and a half spaces below the top line, on either side of
    // the middle line of a five-line staff.
    for (int j = 1; j <= 2; ++j) DrawDotGlyph(x, st.topY + j * st.space + st.space / 2);
  }
  StaffFontUnits();
}

void CScorePainter::DrawBarlineBoxedText(bool atLineStart, bool atLineEnd, uint32_t endingMask, bool closesEnding) {
  if (!m_dc) return;
  const int f = XToDevice(0);
  const int t1 = ThinLineWidth();
  // An ending that begins at a line's end is not drawn there, and one that closes at a line's
  // start is not drawn there either.
  if (endingMask != 0 && !atLineEnd) DrawEndingStart(f, endingMask, t1);
  if (closesEnding && !atLineStart) DrawEndingEnd(f - std::max(1, Scale(182)), t1);
}

void CScorePainter::DrawEndingStart(int x, uint32_t mask, int width) {
  if (!m_dc) return;
  StaffFontUnits();
  const int s = GetStaffSpace();
  const int top = TopLineY();
  std::string text;
  // Bit i stands for ending i + 1, so a mask of 5 gives " 1. 3.".
  for (int i = 0; i < 32; ++i)
    if (mask & (1u << i)) text += " " + std::to_string(i + 1) + ".";
  DrawTextLeft(x, top - 2 * s, 5, text);
  // Four and a quarter spaces above the top line, multiplied before dividing to keep the quarter:
  // top 100 and a space of 10 give 57.
  const int b = (4 * top - 17 * s) / 4;
  m_dc->FillRect(CRect(x, b, x + width, top - s / 4));
  m_dc->FillRect(CRect(x, b, x + 4 * s, b + width));
}

void CScorePainter::DrawEndingEnd(int x, int width) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  const int top = TopLineY();
  // Must stay the same formula as in DrawEndingStart, or the two ends of a bracket would lie at
  // different heights.
  const int b = (4 * top - 17 * s) / 4;
  m_dc->FillRect(CRect(x, b, x + width, top - s / 4));
  m_dc->FillRect(CRect(x - 2 * s, b, x + width, b + width));
}

void CScorePainter::DrawRepeatCount(int count) {
  // A count below 1 means there is nothing to show.
  if (!m_dc || count < 1) return;
  StaffFontUnits();
  DrawNumberGlyphs(XToDevice(0), TopLineY() - GetStaffSpace() / 2, 4, std::to_string(count));
}

void CScorePainter::DrawBarNumber(int number) {
  if (!m_dc || number < 1) return;
  StaffFontUnits();
  // Two spaces above the top line: clear of the repeat count and of a clef's head.
  DrawTextLeft(XToDevice(0), TopLineY() - 2 * GetStaffSpace(), 4, std::to_string(number));
}

void CScorePainter::DrawJump(int x, int word, int kind) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int y = PitchExToY(word);
  const int s = GetStaffSpace();
  // Kinds 11 and 12 are the short forms and go through the number glyphs; the phrases are set as
  // text one space further right. An unknown kind draws nothing.
  switch (kind) {
    case 1: DrawTextRight(X + s, y, 10, "d.c. al coda"); break;
    case 2: DrawTextRight(X + s, y, 10, "d.s. al coda"); break;
    case 3: DrawTextRight(X + s, y, 10, "d.c. al fine"); break;
    case 4: DrawTextRight(X + s, y, 10, "d.c. al segno"); break;
    case 5: DrawTextRight(X + s, y, 10, "Fine"); break;
    case 7: DrawTextRight(X + s, y, 10, "d.s. al fine"); break;
    case 11: DrawNumberGlyphs(X, y, 10, "D.C."); break;
    case 12: DrawNumberGlyphs(X, y, 10, "D.S."); break;
    case 6: DrawSegnoGlyph(X, y); break;
    case 8: DrawCodaGlyph(X, y); break;
    case 9: DrawToCoda(X, y); break;
    default: break;
  }
}

// Spans two staves by selecting each in turn to place its end. Both the selected staff and the
// origin are changed on the way and are put back at the end.
void CScorePainter::DrawArpeggio(int x, const void* staffA, int wordA, const void* staffB, int wordB, bool arrow) {
  if (!m_dc) return;
  const void* previous = m_currentKey;
  const int origin = m_origin;
  SelectStaff(staffA);
  LoadStaffOrigin();
  // x and the space are taken while the first staff is selected, so the position and the glyph
  // size follow that staff even if the second differs.
  const int X = XToDevice(x);
  const int ya = PitchExToY(wordA);
  const int space = GetStaffSpace();
  SelectStaff(staffB);
  const int yb = PitchExToY(wordB);
  SetDC(m_dc, space, m_avgSpace > 0 ? m_avgSpace : space, m_zoomPct);
  DrawArpeggioGlyphs(X, ya, yb, arrow);
  if (previous) SelectStaff(previous);
  // Restored after the staff is selected again, so that the caller's origin is what remains.
  m_origin = origin;
}

// ---------------------------------------------------------------------------------------
// Lyrics

int CScorePainter::GetLyricY(int word, int verse, int shift) {
  double h = 0;
  if (m_textStyles) {
    try {
      // The drawer gets no device because it is used only to measure.
      CTextDataDrawer drawer(nullptr, {}, 1, *m_textStyles, m_zoomPct, false);
      h = drawer.GetLineHeight();
    } catch (const std::exception&) {
      // Without a line height all verses fall on the same y.
      h = 0;
    }
  }
  // Each verse goes one line height down, and shift raises the text by eighths of a line. With h =
  // 16, verse 1 and shift 2 give 12 below the word's y. The sum is cut to an integer once, at the
  // end.
  return static_cast<int>(PitchExToYd(word) - shift * h / 8 + verse * h);
}

int CScorePainter::MeasureLyricWidth(std::string_view text) const {
  // A lone underscore or hyphen counts as having no width of its own.
  if (!m_textStyles || text.empty() || text == "_" || text == "-") return 0;
  try {
    // Measured at zoom 100, so the result does not change with the view.
    CTextDataDrawer drawer(nullptr, {std::string(text)}, 1, *m_textStyles, 100.0, false);
    return std::max(0, drawer.GetLineWidth(0));
  } catch (const std::exception&) {
    return 0;
  }
}

void CScorePainter::DrawLyric(int x, int word, int verse, int shift, std::string_view text) {
  if (!m_dc) return;
  DrawStyledText({std::string(text)}, 1, m_zoomPct, XToDevice(x), GetLyricY(word, verse, shift), 0, true);
}

void CScorePainter::DrawLyricLine(int xa, int xb, int word, int verse, int shift, std::string_view text, bool snap) {
  if (!m_dc || !m_textStyles || text.empty()) return;
  int t = 0;
  try {
    CTextDataDrawer drawer(nullptr, {std::string(text)}, 1, *m_textStyles, m_zoomPct, false);
    t = drawer.GetLineWidth(0);
  } catch (const std::exception&) {
    return;
  }
  // This also protects the divisions by t below.
  if (t <= 0) return;  // a text without width cannot fill a stretch
  int l = XToDevice(xa);
  int m = XToDevice(xb);
  if (snap) {
    // Both ends move to multiples of the text width so that neighbouring pieces meet. With t = 10,
    // a piece from 23 to 87 becomes 30 to 80 and its six copies reach 90, where a piece starting
    // at 87 begins. Adding t before the second remainder keeps this right for negative positions.
    l = l + t - ((l % t) + t) % t;
    m = m - ((m % t) + t) % t;
  }
  const int n = (m - l) / t;
  // m < l is tested separately because the division cuts towards zero: from 30 to 25 with t = 10,
  // n is 0 and not negative.
  if (m < l || n < 0) return;
  std::string repeated;
  // Runs n + 1 times, so the text covers the end of the stretch: 20 to 55 with t = 10 gives four
  // copies, up to 60.
  for (int i = 0; i <= std::min(n, kMaxLyricRepeats); ++i) repeated += text;
  DrawStyledText({repeated}, 1, m_zoomPct, l, GetLyricY(word, verse, shift), -1, true);
}

// ---------------------------------------------------------------------------------------
// The measure

void CScorePainter::DrawMeasureRect(int lines, int bottomStep, uint32_t hiddenMask, int width, bool repeatSign,
                                    bool selected, bool error, bool fill) {
  if (!m_dc) return;
  StaffFontUnits();
  const int left = XToDevice(0);
  const int w = Scale(width);
  const int s = GetStaffSpace();
  const int top = TopLineY();
  bool background = true;
  COLORREF colour = 0;
  // Selection wins over the error colour, and that over the page background. In monochrome or in
  // print an error falls through to the fill case.
  if (selected) colour = GetColour(ColourSlot::SelectedMeasure);
  else if (error && !m_monochrome && !m_printing) colour = GetColour(ColourSlot::Error);
  else if (fill) colour = GetColour(ColourSlot::PageBackground);
  else background = false;
  if (background) {
    PushColour(colour);
    // The background goes in before the lines, which it would otherwise cover.
    m_dc->FillRect(CRect(left, top, left + w, top + (StaffTopStep() - StaffBottomStep()) / 2 * s));
    PopColour();
  }
  const int t1 = ThinLineWidth();
  lines = std::clamp(lines, 0, kMaxStaffLines);
  for (int i = 0; i < lines; ++i) {
    // Bit 0 is the bottom line, as the loop counts upwards from bottomStep.
    if (hiddenMask & (1u << i)) continue;
    const int y = StepToY(bottomStep + 2 * i) - t1 / 2;
    // The extra pixel carries the line past the scaled width, which closes a one-pixel gap left by
    // rounding.
    m_dc->FillRect(CRect(left, y, left + w + 1, y + t1));
  }
  // Half the width and the origin are added before scaling, so the middle of the measure is
  // rounded once.
  if (repeatSign) DrawMeasureRepeatGlyph(Scale(width / 2 + m_origin), StepToY(0x8004));
}

void CScorePainter::DrawMultiMeasureRest(int x, int count) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  DrawMultiRestGlyph(X, StepToY(0x8004));
  // The count stands at 0x8009, one step above the top line of a five-line staff, while the rest
  // itself is on the middle line.
  DrawNumberGlyphs(X, StepToY(0x8009), 7, std::to_string(count));
}

}  // namespace cant::render
