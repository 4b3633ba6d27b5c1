// Notes, stems, rests, articulations and tablature symbols of the duration chunks.
#include <algorithm>
#include <cstdlib>

#include "render/ArticulationStack.h"
#include "render/ScorePainter.h"

namespace cant::render {
namespace {

// The extent of a ledger line on the side of a head (device units).
int LedgerExtent(int s, int widthClass) {
  switch (widthClass) {
    case 1: return s * 3 / 4;
    case 2: return s * 7 / 4;
    default: return s * 6 / 4;
  }
}

// Raising and lowering a step word keeps its staff bits.
int RaiseTo(int word, int low16) { return (word & 0xFFFF) < low16 ? (word & ~0xFFFF) | low16 : word; }
int LowerTo(int word, int low16) { return (word & 0xFFFF) > low16 ? (word & ~0xFFFF) | low16 : word; }

constexpr int kMaxDots = 8;

}  // namespace

void CScorePainter::StaffFontUnits() { SetDC(m_dc, GetStaffSpace() > 0 ? GetStaffSpace() : m_u, m_avgSpace > 0 ? m_avgSpace : GetStaffSpace(), m_zoomPct); }

void CScorePainter::PopColour() {
  PopTextColours(1);
  PopBrushes(1);
  PopPens(1);
}

void CScorePainter::DrawStem(int x, int code, int lowStep, int highStep, int length, bool grace, int strokes,
                             bool beamed) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int w = m_stemWidthPx;
  const bool down = length < 1;
  const int step = down ? lowStep : highStep;
  const int e = PitchExToY(length + static_cast<int>(static_cast<unsigned>(step) << 8));
  const int b = down ? StepToY(highStep) : StepToY(lowStep);
  const int left = X - w / 2;
  if (code > 2) {
    CRect r(left, e, left + w, b);
    r.NormalizeRect();
    m_dc->FillRect(r);
  }
  if (code > 4) {
    if (grace) DrawGraceFlagGlyph(left, e, code - 4, length < 0);
    else DrawFlagGlyph(left, e, code - 4, length < 0);
  }
  if (strokes > 0 && !grace) {
    const int s = GetStaffSpace();
    int y = e;
    if (length == 0) y -= s;
    if (beamed) {
      if (length > 0) y += s;
      if (length < 0) y -= s;
    }
    DrawTremoloGlyph(left, y, std::min(strokes, 4), length < 0);
  }
}

void CScorePainter::DrawNoteHead(int x, int code, int step, bool leftOfStem, int shape) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int w = m_stemWidthPx;
  if (code < 3) DrawWholeNoteGlyph(X + w - w / 2, StepToY(step), code, leftOfStem);
  else DrawNoteHeadGlyph(X - w / 2, StepToY(step), shape, leftOfStem, code < 4, w);
}

void CScorePainter::DrawNoteMark(int x, int step, bool leftOfStem) {
  if (!m_dc) return;
  StaffFontUnits();
  const int w = m_stemWidthPx;
  DrawSmallNoteHeadGlyph(XToDevice(x) - w / 2, StepToY(step), leftOfStem, w);
}

void CScorePainter::DrawAccidental(int x, int step, int accidental) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawAccidentalGlyph(XToDevice(x), StepToY(step), accidental, true);
}

void CScorePainter::DrawAccidentalVariant(int x, int step, int accidental) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawSmallAccidentalGlyph(XToDevice(x), StepToY(step), accidental, true);
}

void CScorePainter::DrawLedgerLines(int x, int lowLeft, int highLeft, int lowRight, int highRight, int widthClass,
                                    int bottomStep, int topStep) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int s = GetStaffSpace();
  const int l = ThinLineWidth();
  auto line = [&](int k, int a, int b) {
    const int y = StepToY(k) - l / 2;
    m_dc->FillRect(CRect(X - a, y, X + b, y + l));
  };
  // At most 25 ledger lines on each side of the staff.
  lowLeft = std::max(lowLeft, bottomStep - 50);
  lowRight = std::max(lowRight, bottomStep - 50);
  highLeft = std::min(highLeft, topStep + 50);
  highRight = std::min(highRight, topStep + 50);
  const int lowest = std::min(lowLeft, lowRight);
  for (int k = bottomStep - 2; k >= lowest; k -= 2)
    line(k, k < lowLeft ? s / 2 : LedgerExtent(s, widthClass), k < lowRight ? s / 2 : LedgerExtent(s, widthClass));
  const int highest = std::max(highLeft, highRight);
  for (int k = topStep + 2; k <= highest; k += 2)
    line(k, highLeft < k ? s / 2 : s * 6 / 4, highRight < k ? s / 2 : s * 6 / 4);
}

namespace {

// A fermata above the staff stands about three steps tall, from the step it is drawn at.
constexpr int kFermataSteps = 3;

enum { kArticulationMark, kArticulationAccidental, kArticulationWord };

// Walks the marks of an articulation record in their stacking order, outward from the heads:
// those above upward from step word `aboveStep`, those below downward from `belowStep`, and
// hands every glyph to glyph(what, step, code, above). Answers the below cursor after the last
// mark; `top`, when given, receives the above cursor past the last mark above.
template <typename Glyph>
int WalkArticulations(int aboveStep, int belowStep, const int8_t* record, int fermata, Glyph&& glyph,
                      int* top = nullptr) {
  int a = aboveStep;
  int b = belowStep;
  auto mark = [&](int step, int kind, bool above) { glyph(kArticulationMark, step, kind, above); };
  auto small = [&](int step, int code, bool above) { glyph(kArticulationAccidental, step, code, above); };
  if (record) {
    const int upper = static_cast<uint8_t>(record[13]);
    const int lower = static_cast<uint8_t>(record[14]);
    // Kinds 1 and 0: one step pair each.
    for (int byte : {4, 0}) {
      const int kind = byte == 4 ? 1 : 0;
      if (record[byte] < 0) {
        mark(a, kind, true);
        a += 2;
      } else if (record[byte] > 0) {
        mark(b, kind, false);
        b -= 2;
      }
    }
    for (int byte : {1, 2}) {
      const int kind = byte == 1 ? 2 : 3;
      if (record[byte] < 0) {
        mark(a, kind, true);
        a += 2;
      } else if (record[byte] > 0) {
        mark(b - 1, kind, false);
        b -= 3;
      }
    }
    // Ornaments stay clear of the staff.
    if (record[5] < 0) {
      a = RaiseTo(a, 0x800B);
      mark(a, 5, true);
      if (upper) {
        small(a + 3, upper, true);
        a += 5;
      } else {
        a += 2;
      }
    } else if (record[5] > 0) {
      b = LowerTo(b, 0x7FFD);
      if (upper) {
        small(b, upper, false);
        b -= 2;
      }
      mark(b - 1, 5, false);
      b -= 3;
    }
    if (record[6] < 0) {
      a = RaiseTo(a, 0x800B);
      if (lower) {
        small(a, lower, true);
        a += 2;
      }
      mark(a, 4, true);
      a += 2;
    } else if (record[6] > 0) {
      b = LowerTo(b, 0x7FFD);
      mark(b - 1, 4, false);
      if (lower) {
        small(b - 3, lower, false);
        b -= 5;
      } else {
        b -= 3;
      }
    }
    // The turn is an ornament too: over or under a note inside the staff it would sit on a
    // staff line, so it keeps the ornaments' distance from the staff.
    if (record[3] < 0) {
      a = RaiseTo(a, 0x800B);
      if (lower) {
        small(a, lower, true);
        a += 2;
      }
      mark(a, 8, true);
      if (upper) {
        small(a + 3, upper, true);
        a += 5;
      } else {
        a += 3;
      }
    } else if (record[3] > 0) {
      b = LowerTo(b, 0x7FFD);
      if (upper) {
        small(b, upper, false);
        b -= 2;
      }
      mark(b - 1, 8, false);
      if (lower) {
        small(b - 3, lower, false);
        b -= 5;
      } else {
        b -= 3;
      }
    }
    switch (static_cast<uint8_t>(record[8])) {
      case 255: mark(a, 6, true); a += 2; break;
      case 254: mark(a, 7, true); a += 2; break;
      case 1: mark(b, 6, false); b -= 2; break;
      case 2: mark(b, 7, false); b -= 2; break;
      default: break;
    }
  }
  // A fermata is taller than the other marks: it never reaches into a standard staff, and
  // over a mark it stands a step further out (its arc hangs lower than a mark's ink).
  if (fermata < 0) {
    a = RaiseTo(a != aboveStep ? a + 1 : a, 0x800A);
    mark(a, 9, true);
    a += kFermataSteps;
  } else if (fermata > 0) {
    mark(LowerTo(b - 2, 0x7FFE), 9, false);
    b -= 4;
  }
  if (record && (record[9] == 1 || record[9] == 2)) glyph(kArticulationWord, b - 2, record[9] == 1 ? 11 : 12, false);
  if (top) *top = a;
  return b;
}

}  // namespace

void CScorePainter::DrawArticulations(int x, int aboveStep, int belowStep, const int8_t* record, int fermata) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  WalkArticulations(aboveStep, belowStep, record, fermata, [&](int what, int step, int code, bool above) {
    if (what == kArticulationMark) DrawArticulationGlyph(X, StepToY(step), code, above);
    else if (what == kArticulationAccidental) DrawSmallAccidentalGlyph(X, StepToY(step), code, false);
    else DrawDynamicsWord(X, StepToY(step), code);
  });
}

int CScorePainter::ArticulationsBelowReach(int belowStep, const int8_t* record, int fermata) {
  // Every glyph under the notes keeps two steps of room under its step; the fermata hangs
  // down from its step and takes four.
  int reach = belowStep;
  const int b = WalkArticulations(0x8000, belowStep, record, fermata, [&](int what, int step, int code, bool above) {
    if (!above) reach = std::min(reach, step - (what == kArticulationMark && code == 9 ? 4 : 2));
  });
  return std::min(reach, b);
}

int ArticulationsTopStep(int aboveStep, const int8_t* record, int fermata) {
  int top = aboveStep;
  WalkArticulations(aboveStep, 0, record, fermata, [](int, int, int, bool) {}, &top);
  return top;
}

void CScorePainter::DrawDurationGlyphs(int x, int dots, int n, const int* steps) {
  if (!m_dc || !steps) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int s = GetStaffSpace();
  dots = std::clamp(dots, 0, kMaxDots);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < dots; ++j) DrawDotGlyph(X + j * 3 * s / 4, StepToY(steps[i]));
}

void CScorePainter::DrawStemSegment(int xa, int wordA, int xb, int wordB, bool dashed, int voice, int flags) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  PushPen(ResolveColour(voice, flags, 0), m_stemWidthPx, kPenSolid);
  const CPoint from(XToDevice(xa) + s / 2, PitchExToY(wordA));
  const CPoint to(XToDevice(xb) - s / 2, PitchExToY(wordB));
  if (dashed) DrawDashedLine(from.x, from.y, to.x, to.y, s / 2);
  else m_dc->Line(from, to);
  PopPens(1);
}

void CScorePainter::DrawRestAt(int x, int code, int step) {
  if (!m_dc) return;
  StaffFontUnits();
  DrawRestGlyph(XToDevice(x), StepToY(step), code);
}

void CScorePainter::DrawRest(int x, int code, int dots, bool above) {
  if (!m_dc || code < 1 || code > 9) return;  // no rest of that code, nor its dots
  const int s = GetStaffSpace();
  const int top = TopLineY();
  SetDC(m_dc, std::max(1, s / 2), m_avgSpace > 0 ? m_avgSpace : s, m_zoomPct);
  const int X = XToDevice(x) + s / 2;
  const int y = above ? top - s / 2 - s : s / 2 + s * ((StaffTopStep() - StaffBottomStep()) / 2 + 1) + top;
  DrawRestGlyph(X, y, code);
  dots = std::clamp(dots, 0, kMaxDots);
  for (int i = 0; i < dots; ++i) DrawDotGlyph(X + s * (i + 2) * 3 / 8, y);
}

void CScorePainter::DrawTablatureStem(int x, int code, int dots, bool above) {
  if (!m_dc) return;
  const int s = GetStaffSpace();
  const int w = m_stemWidthPx;
  const int X = XToDevice(x);
  const bool below = !above;
  const int left = above ? X + s / 2 - w / 2 : X - w / 2;
  const int topLine = TopLineY();
  int top, bottom;
  if (below) {
    top = s * ((StaffTopStep() - StaffBottomStep()) / 2 + 1) + topLine;
    bottom = top + s + s / 2;
  } else {
    top = topLine - s;
    bottom = top - s / 2 - s;
  }
  if (code > 2) {
    CRect r(left, top, left + w, bottom);
    r.NormalizeRect();
    m_dc->FillRect(r);
  }
  SetDC(m_dc, std::max(1, s / 2), m_avgSpace > 0 ? m_avgSpace : s, m_zoomPct);
  if (code > 4) DrawFlagGlyph(left, bottom, code - 4, below);
  if (code >= 4) DrawNoteHeadGlyph(left, top, 0, above, false, w);
  else if (code == 3) DrawNoteHeadGlyph(left, top, 0, above, true, w);
  else DrawWholeNoteGlyph(left, top, code, above);
  dots = std::clamp(dots, 0, kMaxDots);
  for (int i = 0; i < dots; ++i) {
    const int dx = (i + 1) * 3 * s / 8 + left + w + (below ? 5 * s / 12 : -3 * s / 16);
    DrawDotGlyph(dx, below ? top - s / 6 : top + (s + 5) / 6);
  }
}

void CScorePainter::DrawTablatureNote(int x, int step, int fret) {
  if (!m_dc) return;
  StaffFontUnits();
  const int X = XToDevice(x);
  const int y = StepToY(step);
  // A halo in the page colour clears the staff line behind the number.
  PushColour(ResolveColour(-1, 0x20, 0));
  DrawFretNumber(X, y, fret, 1 + Scale(91));
  PopColour();
  DrawFretNumber(X, y, fret, 0);
}

void CScorePainter::DrawTablatureNoteMark(int xa, int wordA, int xb, int wordB) {
  if (!m_dc) return;
  PushPen(RGB(170, 0, 0), Scale(182), kPenSolid);
  const int x0 = XToDevice(xa), x1 = XToDevice(xb);
  const int y0 = PitchExToY(wordA), y1 = PitchExToY(wordB);
  m_dc->Polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
  PopPens(1);
}

void CScorePainter::DrawGhostHead(int x, int step) {
  if (!m_dc) return;
  const int c = XToDevice(x) - GetStaffSpace() / 2;
  const int t = StepToY(step + 1);
  const int u = StepToY(step - 1);
  const int m = (t + u) / 2;
  const int d = std::abs(t - u);
  const int r = static_cast<int>(d / 2.5);
  const int extra = d % 2 ? 2 : 1;
  m_dc->Ellipse(CRect(c - r, m - r, c + r + extra, m + r + extra));
}

}  // namespace cant::render
