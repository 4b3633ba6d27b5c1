/*
 * Tracks a rubber-band drag and holds the selection that belongs to it. CSelectionRect keeps the
 * start, current and previous points and turns them into rectangles for drawing. CEditSelection
 * keeps lists of hits, chunks and measures; CollectChunksForTool derives the chunks from the hits,
 * and SelectAll then acts on chunks and measures. The lists hold plain pointers that are not
 * owned, so the objects must outlive the selection.
 */
#include "view/EditSelection.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "score/model/Chunk.h"
#include "score/model/HitPool.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "view/ScoreEditEngine.h"

// ---- CSelectionRect --------------------------------------------------------------------------

void CSelectionRect::Start(int32_t x, int32_t y, int32_t x100, int32_t y100) {
  m_start = {x, y, x100, y100, 0};
  m_current = m_start;
  m_previous = m_start;
  m_firstMove = true;
}

void CSelectionRect::MoveTo(int32_t x, int32_t y, int32_t x100, int32_t y100) {
  m_previous = m_current;
  m_current = {x, y, x100, y100, 0};
}

bool CSelectionRect::IsDragged() const {
  // Exactly 40 pixels is not yet a drag; 41 along either axis is.
  return std::abs(m_start.x - m_current.x) > 40 || std::abs(m_start.y - m_current.y) > 40;
}

CSelectionRect::Shapes CSelectionRect::GetDrawShapes(CPoint origin, const CRect& clip) {
  auto rect = [](const CBandPoint& a, const CBandPoint& b) {
    // Sorts the corners, because a drag may run up or left: (100, 100) to (60, 150) gives 60, 100,
    // 100, 150.
    return CRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  };
  Shapes s;
  s.current = rect(m_start, m_current);
  if (!m_firstMove) {
    s.hasPrevious = true;
    // m_previous advances in MoveTo and not here, so it is the last band drawn only if each move
    // is followed by one draw.
    s.previous = rect(m_start, m_previous);
  }
  m_firstMove = false;
  // The old origin must be saved before it is overwritten. If it goes from y 0 to y 30, the clip
  // moves up by 30.
  m_previousOrigin = m_origin;
  m_origin = origin;
  s.clip = clip;
  s.clip.left += m_previousOrigin.x - origin.x;
  s.clip.right += m_previousOrigin.x - origin.x;
  s.clip.top += m_previousOrigin.y - origin.y;
  s.clip.bottom += m_previousOrigin.y - origin.y;
  return s;
}

// ---- CEditSelection --------------------------------------------------------------------------

void CEditSelection::SetBand(const CSelectionRect* band) {
  m_band = band;
  // A null band clears the pointer but keeps the last coordinates, so GetBandRect still answers.
  if (!band) return;
  m_startX = band->GetStart().x;
  m_startY = band->GetStart().y;
  m_endX = band->GetCurrent().x;
  m_endY = band->GetCurrent().y;
}

void CEditSelection::CollectChunksForTool(uint32_t modeFlags, int32_t tool) {
  m_chunks.clear();
  // A chunk that owns several accepted hits is added once for each of them.
  for (CHitRect* hit : m_hits)
    if (hit && hit->owner && hit->AcceptsTool(modeFlags & 0x130BF58, tool, 0)) m_chunks.push_back(hit->owner);
}

void CEditSelection::SelectAll() {
  for (CChunk* c : m_chunks)
    if (c) c->Select();
  for (CMeasure* m : m_measures)
    if (m) m->Mark();
}

void CEditSelection::Highlight(CScoreEditEngine& engine, bool on) {
  for (CHitRect* hit : m_hits) engine.DrawTouched(hit, on, true);
  for (CMeasure* m : m_measures) engine.DrawSelectionObject(m, on);
}

bool CEditSelection::ContainsHit(const CHitRect* hit) const {
  return std::find(m_hits.begin(), m_hits.end(), hit) != m_hits.end();
}

bool CEditSelection::ContainsMeasure(const CMeasure* measure) const {
  return std::find(m_measures.begin(), m_measures.end(), measure) != m_measures.end();
}

CEditSelection CEditSelection::Difference(const CEditSelection& other) const {
  // Starts from a default selection, so the state and band are not carried over either.
  CEditSelection d;
  for (CHitRect* h : m_hits)
    if (!other.ContainsHit(h)) d.m_hits.push_back(h);
  for (CMeasure* m : m_measures)
    if (!other.ContainsMeasure(m)) d.m_measures.push_back(m);
  return d;
}

int32_t CEditSelection::GetCommonVoice() const {
  if (m_chunks.empty()) return -2;
  const int32_t voice = m_chunks.front()->GetVoice();
  for (const CChunk* c : m_chunks)
    if (c->GetVoice() != voice) return -1;
  return voice;
}

namespace {
int32_t StaffOf(const CMeasure* m) { return m->GetStaff() ? m->GetStaff()->GetIndex() : -1; }
int32_t ColumnOf(const CMeasure* m) { return m->GetSystem() ? m->GetSystem()->GetIndex() : -1; }
}  // namespace

void CEditSelection::FillMeasureRectangle(const CSystemManager& grid) {
  if (m_measures.empty()) return;
  // The bounds are taken before the list is cleared. Measures at staff 0, column 2 and staff 2,
  // column 4 give staves 0 to 2 and columns 2 to 4, up to nine measures, listed staff by staff.
  int32_t s0 = INT32_MAX, s1 = INT32_MIN, c0 = INT32_MAX, c1 = INT32_MIN;
  for (const CMeasure* m : m_measures) {
    s0 = std::min(s0, StaffOf(m));
    s1 = std::max(s1, StaffOf(m));
    c0 = std::min(c0, ColumnOf(m));
    c1 = std::max(c1, ColumnOf(m));
  }
  m_measures.clear();
  // A measure without a staff or system counts as -1, which is raised to 0 here.
  for (int32_t s = std::max(0, s0); s <= s1; ++s) {
    const CStaff* staff = grid.GetStaff(s);
    if (!staff) continue;
    for (int32_t c = std::max(0, c0); c <= c1; ++c)
      if (CMeasure* m = staff->GetMeasure(c)) m_measures.push_back(m);
  }
}

CMeasure* CEditSelection::GetFirstMeasure(int32_t staffIndex) const {
  CMeasure* best = nullptr;
  for (CMeasure* m : m_measures) {
    // A negative staffIndex admits every staff; the topmost staff then wins, and within it the
    // lowest column.
    if (staffIndex >= 0 && StaffOf(m) != staffIndex) continue;
    if (!best || StaffOf(m) < StaffOf(best) || (StaffOf(m) == StaffOf(best) && ColumnOf(m) < ColumnOf(best))) best = m;
  }
  return best;
}

int32_t CEditSelection::GetLowestBarNumber() const {
  // Returned unchanged if no measure has a system. GetHighestBarNumber gives -1 in that case, so a
  // loop from lowest to highest doesn't run.
  int32_t n = 0x7FFFFFFF;
  for (const CMeasure* m : m_measures)
    if (m->GetSystem()) n = std::min(n, m->GetSystem()->GetBarNumber());
  return n;
}

int32_t CEditSelection::GetHighestBarNumber() const {
  int32_t n = -1;
  for (const CMeasure* m : m_measures)
    if (m->GetSystem()) n = std::max(n, m->GetSystem()->GetBarNumber());
  return n;
}
