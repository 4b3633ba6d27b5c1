#pragma once
// The edit engine's selection (hit rectangles, chunks and whole measures) and the rubber
// band that makes it.
#include <cstdint>
#include <vector>

#include "base/Geometry.h"

class CHitRect;
class CChunk;
class CMeasure;
class CSystemManager;
class CScoreEditEngine;

// One point of a drag: document pixels and score units at zoom 1.0.
struct CBandPoint {
  int32_t x = 0, y = 0, x100 = 0, y100 = 0, extra = 0;
};

class CSelectionRect {
 public:
  CSelectionRect() = default;
  virtual ~CSelectionRect() = default;

  void Start(int32_t x, int32_t y, int32_t x100, int32_t y100);
  void MoveTo(int32_t x, int32_t y, int32_t x100, int32_t y100);
  const CBandPoint& GetStart() const { return m_start; }
  const CBandPoint& GetCurrent() const { return m_current; }
  const CBandPoint& GetPrevious() const { return m_previous; }
  void UpdateDirection() { m_upward = m_current.y < m_start.y; }
  bool IsUpward() const { return m_upward; }
  // More than 40 document pixels from the start in x or y.
  bool IsDragged() const;
  // The band from start to current, the band from start to previous (none on the first
  // draw), and the clip moved by the change of scroll origin since the last draw.
  struct Shapes {
    CRect current;
    bool hasPrevious = false;
    CRect previous;
    CRect clip;
  };
  Shapes GetDrawShapes(CPoint origin, const CRect& clip);
  bool IsFirstMove() const { return m_firstMove; }

 private:
  CBandPoint m_start;
  CBandPoint m_current;
  CBandPoint m_previous;
  CPoint m_origin;
  CPoint m_previousOrigin;
  bool m_firstMove = true;
  bool m_upward = false;
};

class CEditSelection {
 public:
  CEditSelection() = default;
  CEditSelection(const CEditSelection&) = default;
  CEditSelection& operator=(const CEditSelection&) = default;

  bool IsEmpty() const { return m_hits.empty() && m_chunks.empty() && m_measures.empty(); }
  void ClearHits() { m_hits.clear(); }
  void ClearChunks() { m_chunks.clear(); }
  void AddHit(CHitRect* hit) { m_hits.push_back(hit); }
  void AddChunk(CChunk* chunk) { m_chunks.push_back(chunk); }
  void AddMeasure(CMeasure* measure) { m_measures.push_back(measure); }
  void SetBand(const CSelectionRect* band);
  // The chunks become the owners of the hits that accept the tool.
  void CollectChunksForTool(uint32_t modeFlags, int32_t tool);
  // Selects every chunk and marks every measure.
  void SelectAll();
  void Highlight(CScoreEditEngine& engine, bool on);
  bool ContainsHit(const CHitRect* hit) const;
  bool ContainsMeasure(const CMeasure* measure) const;
  // The hits and measures of this selection that `other` lacks (no chunks).
  CEditSelection Difference(const CEditSelection& other) const;
  // The voice all chunks share; -2 without chunks, -1 when they differ.
  int32_t GetCommonVoice() const;
  // The measure list becomes the whole staff x column rectangle around the selected ones.
  void FillMeasureRectangle(const CSystemManager& grid);
  CMeasure* GetFirstMeasure(int32_t staffIndex) const;
  int32_t GetLowestBarNumber() const;
  int32_t GetHighestBarNumber() const;

  int32_t GetState() const { return m_state; }
  void SetState(int32_t state) { m_state = state; }
  const std::vector<CHitRect*>& Hits() const { return m_hits; }
  const std::vector<CChunk*>& Chunks() const { return m_chunks; }
  const std::vector<CMeasure*>& Measures() const { return m_measures; }
  const CSelectionRect* GetBand() const { return m_band; }
  CRect GetBandRect() const { return {m_startX, m_startY, m_endX, m_endY}; }
  void SetBandRect(const CRect& r) {
    m_startX = r.left, m_startY = r.top, m_endX = r.right, m_endY = r.bottom;
  }

 private:
  int32_t m_state = 0;
  std::vector<CHitRect*> m_hits;
  std::vector<CChunk*> m_chunks;
  std::vector<CMeasure*> m_measures;
  const CSelectionRect* m_band = nullptr;
  int32_t m_startX = 0, m_startY = 0, m_endX = 0, m_endY = 0;
};
