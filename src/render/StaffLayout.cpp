#include "render/StaffLayout.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

CStaffLayout::CStaffLayout(CStaff* staff, CSystemLayout* line, CHitPool* hitPool, CHandlePool* handlePool,
                           CControllerPointPool* velocityPool, CControllerPointPool* tempoPool)
    : m_hitPool(hitPool),
      m_handlePool(handlePool),
      m_velocityPool(velocityPool),
      m_tempoPool(tempoPool),
      m_staff(staff),
      m_line(line),
      m_flags(static_cast<int32_t>(staff ? staff->GetBracketing() : 0) | 1) {}

CStaffLayout::~CStaffLayout() { ReleaseAll(); }

void CStaffLayout::ReleaseAll() {
  if (m_hitPool) {
    for (int32_t i : m_hits) m_hitPool->ReleaseRect(i);
    for (int32_t i : m_barlineHits) m_hitPool->ReleaseRect(i);
    for (int32_t i : m_lyricHits) m_hitPool->ReleaseRect(i);
  }
  m_hits.clear();
  m_barlineHits.clear();
  m_lyricHits.clear();
  if (m_handlePool)
    for (int32_t i : m_handles) m_handlePool->ReleaseHandle(i);
  m_handles.clear();
  if (m_velocityPool)
    for (int32_t i : m_velocityPoints) m_velocityPool->ReleasePoint(i);
  m_velocityPoints.clear();
  if (m_tempoPool)
    for (int32_t i : m_tempoPoints) m_tempoPool->ReleasePoint(i);
  m_tempoPoints.clear();
}

void CStaffLayout::AddMeasure(CMeasure* m) {
  if (!m) return;
  m_measures.push_back(m);
  // Staff lines count up from the bottom line at 0x8000, two steps per line.
  const int32_t bottom = kBottomLine;
  const int32_t top = bottom + 2 * m->GetLineCount() - 2;
  if (m_measures.size() == 1) {
    m_lineDistance = std::max(m->GetParam(CMeasure::kLineSpacing), 1);
    m_topDistance = m->GetParam(CMeasure::kSpaceAbove);
    m_bottomDistance = m->GetParam(CMeasure::kSpaceBelow);
    m_topPosition = top;
    m_bottomPosition = bottom;
  }
  m_topPosition = std::max(m_topPosition, top);
  m_bottomPosition = std::min(m_bottomPosition, bottom);
}

void CStaffLayout::ClampVerticalExtent() {
  if (m_topPosition - m_bottomPosition <= 4) {
    m_topPosition = 0x8008;
    m_bottomPosition = 0x8000;
  }
}

int32_t CStaffLayout::GetStaffHeight() const { return (m_topPosition - m_bottomPosition) * m_lineDistance / 2; }

CMeasure* CStaffLayout::FindMeasureAtX(int32_t x, bool clamp, int32_t& xInMeasure) const {
  if (m_measures.empty()) return nullptr;
  const int32_t r = x - m_leftX;
  if (r < 0) {
    if (!clamp) return nullptr;
    xInMeasure = r;
    return m_measures.front();
  }
  int32_t sum = 0;
  for (CMeasure* m : m_measures) {
    const int32_t w = m->GetSystemDisplayWidth();
    if (r >= sum && r < sum + w) {
      xInMeasure = r - sum;
      return m;
    }
    sum += w;
  }
  if (!clamp) return nullptr;
  xInMeasure = r - (sum - m_measures.back()->GetSystemDisplayWidth());
  return m_measures.back();
}

bool CStaffLayout::GetXInMeasure(const IChunkMeasure* measure, int32_t x, int32_t& xInMeasure) const {
  int32_t sum = 0;
  for (CMeasure* m : m_measures) {
    if (static_cast<const IChunkMeasure*>(m) == measure) {
      xInMeasure = x - m_leftX - sum;
      return true;
    }
    sum += m->GetSystemDisplayWidth();
  }
  return false;
}

int32_t CStaffLayout::IndexOfMeasure(const CMeasure* measure) const {
  auto it = std::find(m_measures.begin(), m_measures.end(), measure);
  return it == m_measures.end() ? -1 : static_cast<int32_t>(it - m_measures.begin());
}

void CStaffLayout::FixGroupFlags(const CStaff* staffAbove, const CStaff* staffBelow) {
  static const int32_t kGroups[3][3] = {{1, 2, 4}, {16, 32, 64}, {256, 512, 1024}};
  for (const auto& g : kGroups) {
    const int32_t in = g[0], start = g[1], end = g[2];
    if (!(m_flags & in)) continue;
    if (!(m_flags & start)) {
      if (!staffAbove || !m_staff) {
        m_flags |= start;
      } else {
        for (const CStaff* s = m_staff->GetPrev();; s = s->GetPrev()) {
          if (!s) {
            m_flags |= start;
            break;
          }
          if (s == staffAbove) break;
          if (s->GetBracketing() & uint32_t(start)) {
            m_flags |= start;
            break;
          }
        }
      }
    }
    if (!(m_flags & end)) {
      if (!staffBelow || !m_staff) {
        m_flags |= end;
      } else {
        for (const CStaff* s = m_staff->GetNext();; s = s->GetNext()) {
          if (!s) {
            m_flags |= end;
            break;
          }
          if (s == staffBelow) break;
          if (s->GetBracketing() & uint32_t(end)) {
            m_flags |= end;
            break;
          }
        }
      }
    }
  }
}

void CStaffLayout::SetDrawnPosition(int32_t leftX, int32_t rightX, int32_t topY, int32_t bottomY) {
  m_leftX = leftX;
  m_rightX = rightX;
  m_topY = topY;
  m_bottomY = bottomY;
}

double CStaffLayout::DistanceSquared(int32_t x, int32_t y, int32_t zoom) const {
  if (zoom <= 0) zoom = 100;
  double d = 0;
  if (x < m_leftX) d += double(m_leftX - x) * double(m_leftX - x);
  if (x > m_rightX) d += double(x - m_rightX) * double(x - m_rightX);
  if (y < m_topY) {
    const double v = double(m_topY - y) * 100.0 / zoom;
    d += v * v;
  }
  if (y > m_bottomY) {
    const double v = double(y - m_bottomY) * 100.0 / zoom;
    d += v * v;
  }
  return d;
}

bool CStaffLayout::IsOssia() const { return m_staff && m_staff->IsOssia(); }

int32_t CStaffLayout::GetStaffIndex() const { return m_staff ? m_staff->GetIndex() : -1; }

// ---- IStaffRow ----------------------------------------------------------------------------

void CStaffLayout::RemoveHitRef(int32_t index, int32_t flags) {
  std::vector<int32_t>& list = (flags & CHitRect::kLyricItem)     ? m_lyricHits
                               : (flags & CHitRect::kBarlineItem) ? m_barlineHits
                                                                  : m_hits;
  auto it = std::find(list.begin(), list.end(), index);
  if (it != list.end()) list.erase(it);
}

void CStaffLayout::RemoveHandleRef(int32_t index) {
  auto it = std::find(m_handles.begin(), m_handles.end(), index);
  if (it != m_handles.end()) m_handles.erase(it);
}

IChunkMeasure* CStaffLayout::FindMeasureAtX(int32_t x, int32_t& xInBar) const {
  return FindMeasureAtX(x, false, xInBar);
}

IChunkMeasure* CStaffLayout::GetFirstMeasure() const { return GetFirstRowMeasure(); }
IChunkMeasure* CStaffLayout::GetLastMeasure() const { return GetLastRowMeasure(); }

void CStaffLayout::MoveHandleGroup(const CEditHandle& handle, int32_t dx, int32_t dy, CUndoTransaction* undo) {
  if (!m_handlePool) return;
  const std::vector<int32_t> handles = m_handles;  // dragging may rebuild the list
  for (int32_t index : handles) {
    CEditHandle* h = m_handlePool->Get(index);
    if (h && h->kind == handle.kind && h->MovesWithSelection()) h->DragBy(dx, dy, undo);
  }
}

// The painter knows the row by its own address (the key the row registers its metrics with).
const void* CStaffLayout::SelectOnPainter(CScorePainter& painter) const {
  const void* previous = painter.GetCurrentStaff();
  painter.SelectStaff(this);
  painter.LoadStaffOrigin();
  return previous;
}

void CStaffLayout::RestorePainterStaff(CScorePainter& painter, const void* previous) const {
  if (previous) painter.SelectStaff(previous);
}

bool CStaffLayout::IsOutsideClip(CScorePainter&, const CHitRect&) const { return false; }
