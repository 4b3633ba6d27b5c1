/*
 * Draws and erases the note-entry ghost in XOR mode, so the same call repeated with unchanged
 * inputs restores the surface. Callers store a place for each position and enable the ghost; Draw
 * then turns the stored y into a staff step, checks it against the staff's range and paints
 * through the shared painter. The Paint functions wrap this in AttachDC and DetachDC, while
 * DrawFirst and DrawSecond need a surface already bound.
 */
#include "render/NoteEntryGhost.h"

#include "render/ScorePainter.h"

namespace cant::render {
namespace {

constexpr COLORREF kGhostGrey = RGB(128, 128, 128);
// How far outside the staff's content the ghost may still show (steps).
constexpr int kGhostReach = 11;

}  // namespace

void CNoteEntryGhost::Reset() {
  m_enabled = false;
  m_pos[0].countdown = 1;
  m_pos[1].countdown = 0;
}

void CNoteEntryGhost::SetPosition(int i, int x, int y, const void* staffKey) {
  Position& p = m_pos[i & 1];
  p.x = x;
  p.y = y;
  p.staffKey = staffKey;
}

// A negative count becomes 0, which lets the next draw show at once.
void CNoteEntryGhost::SetCountdown(int i, int n) { m_pos[i & 1].countdown = n < 0 ? 0 : n; }

void CNoteEntryGhost::Draw(int i, int lineX, const void* staffKey, bool snapToLines) {
  if (!m_enabled || !m_painter) return;
  CScorePainter& p = *m_painter;
  Position& pos = m_pos[i & 1];
  p.SelectStaff(staffKey);
  p.LoadStaffOrigin();
  const int step = snapToLines ? p.YToPitchEx(pos.y) : p.FindStepAtY(pos.y, 0, 0x80000);
  m_lastStep = step;
  const bool tablature = m_staves && m_staves->IsTablature(staffKey);
  int lowest = p.StaffBottomStep(), highest = p.StaffTopStep();
  if (m_staves) m_staves->GetContentSteps(staffKey, &lowest, &highest);
  const int reach = tablature ? 0 : kGhostReach;
  const int k = step & 0xFFFF;
  // A waiting position uses up one count per enabled draw, even out of range: with 1, the first
  // draw shows nothing and the second can show.
  if (pos.countdown > 0 || k < (lowest & 0xFFFF) - reach || k > (highest & 0xFFFF) + reach) {
    if (pos.countdown > 0) --pos.countdown;
    return;
  }
  const int x = pos.x - lineX;
  p.PushRop2(kRop2XorPen);
  p.PushBrush(kGhostGrey);
  p.PushPen(kGhostGrey, 0, kPenSolid);
  if (!tablature) {
    int bottom = 0x8000, lines = 0;
    int top = 0x8000;
    // Lines lie two steps apart: bottom 0x8000 with 5 lines gives top 0x8008.
    if (m_staves && m_staves->GetMeasureLines(staffKey, pos.x, &bottom, &lines) && lines > 0)
      top = bottom + 2 * (lines - 1);
    p.DrawLedgerLines(x, k, k, k, k, 0, bottom, top);
  }
  // Black in XOR leaves pixels unchanged, so this pen adds nothing to the grey fill.
  p.PushPen(RGB(0, 0, 0), 0, kPenSolid);
  p.DrawGhostHead(x, k);
  p.PopPens(2);
  p.PopBrushes(1);
  p.PopRop2(1);
}

void CNoteEntryGhost::PaintBoth(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines) {
  if (!m_painter) return;
  m_painter->AttachDC(dc, false, false);
  DrawFirst(lineX, staffKey, snapToLines);
  DrawSecond(lineX, staffKey, snapToLines);
  m_painter->DetachDC();
}

void CNoteEntryGhost::PaintFirst(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines) {
  if (!m_painter) return;
  m_painter->AttachDC(dc, false, false);
  DrawFirst(lineX, staffKey, snapToLines);
  m_painter->DetachDC();
}

void CNoteEntryGhost::PaintSecond(IDrawSurface* dc, int lineX, const void* staffKey, bool snapToLines) {
  if (!m_painter) return;
  m_painter->AttachDC(dc, false, false);
  DrawSecond(lineX, staffKey, snapToLines);
  m_painter->DetachDC();
}

}  // namespace cant::render
