#pragma once
// One staff row of a laid-out line: the staff's measures in the line's bar columns side by
// side, its vertical extent and distances, where it was last drawn, and the lists of pool
// entries (hit rectangles, edit handles, controller points) it owns.
#include <cstdint>
#include <vector>

#include "score/model/ScoreModelSeams.h"

class CMeasure;
class CStaff;
class CSystemLayout;
class CHitPool;
class CHandlePool;
class CControllerPointPool;
class CBarlineChunk;
class CUndoTransaction;
struct CRect;
struct CPoint;
namespace cant::render {
class ILayoutDrawHost;
}

class CStaffLayout : public IStaffRow {
 public:
  static constexpr int32_t kBottomLine = 0x8000;
  // The lyric items' band: eight to five and a half spaces below the bottom line.
  static constexpr int32_t kLyricBandLow = 0x87FF000;
  static constexpr int32_t kLyricBandHigh = 0x87FF500;
  // Verse 0 stands on this line, four and a half spaces below the bottom line (clear of
  // stems reaching down from the staff's lower spaces); each further verse one text line
  // lower.
  static constexpr int32_t kLyricBaseWord = 0x87FF700;

  CStaffLayout(CStaff* staff, CSystemLayout* line, CHitPool* hitPool, CHandlePool* handlePool,
               CControllerPointPool* velocityPool, CControllerPointPool* tempoPool);
  ~CStaffLayout() override;
  CStaffLayout(const CStaffLayout&) = delete;
  CStaffLayout& operator=(const CStaffLayout&) = delete;

  void AddMeasure(CMeasure* measure);
  // Rows of three lines or fewer take the extent of a five-line staff.
  void ClampVerticalExtent();
  int32_t GetStaffHeight() const;

  // The measure under x (painter x of the last drawing pass) and x inside it. Without clamp,
  // null outside every measure; with clamp, the first or last measure.
  CMeasure* FindMeasureAtX(int32_t x, bool clamp, int32_t& xInMeasure) const;
  int32_t IndexOfMeasure(const CMeasure* measure) const;

  // Completes the start and end bits of the three bracketing groups for the rows shown
  // around this one (null at the top or bottom of the line).
  void FixGroupFlags(const CStaff* staffAbove, const CStaff* staffBelow);

  // Where the row was drawn: x of its ends and y of its top and bottom lines (device units).
  void SetDrawnPosition(int32_t leftX, int32_t rightX, int32_t topY, int32_t bottomY);
  // Squared distance of a point from the drawn row, with vertical distances scaled back to
  // zoom 100 (a zoom of 0 or less counts as 100).
  double DistanceSquared(int32_t x, int32_t y, int32_t zoom) const;

  // ---- Metrics and drawing ---------------------------------------------------------------
  // Where the row stands in the painter's registered layout: baseY, leftX = rightX = the
  // painter's current origin, middleY (the row's staff is selected on the painter).
  void PrepareMetrics(CScorePainter& painter);
  // Registers the row's staff with the painter (its gaps, line distance, steps, flags).
  void AddLineMetrics(CScorePainter& painter) const;
  // The row's hit rectangles: barlines, the line-start clef, key and time signatures, every
  // chunk of its measures, the courtesy signs at the line's end. Ordinary entries are kept
  // smallest area first.
  void BuildHitRects(bool lyricsOnly);
  void ReleaseHitRects(bool lyricsOnly);
  bool AreHitsBuilt() const { return m_hitsBuilt; }
  // The first entry (ordinary, then barlines) under x (painter x) and a staff position
  // whose owner takes the tool; null when none.
  CHitRect* HitTest(int32_t x, int32_t position, uint32_t toolFlags, int32_t toolId, int32_t mode) const;
  // The flags a row's objects are drawn with: full strength (8) or black (128) for output,
  // else 8 when the view reports the row active, with the nudge and hidden-symbols bits.
  int32_t StateFlags(const cant::render::ILayoutDrawHost* host) const;
  // Staff lines and bar decorations of every measure, then their stems' ledger lines. The
  // painter's origin stands at the row's left end.
  void Draw(CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip);
  void DrawHitItems(CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip);
  void DrawBarlineItems(CScorePainter& painter, const CRect* clip);
  // The lyrics of the row's events along the row, each verse a line below the staff, with the
  // hyphens and extender lines between syllables (nothing when lyrics are not shown).
  void DrawLyricLinks(CScorePainter& painter);
  // The line of verse 0 on this row as a position word: the usual place, or lower when the
  // row's stems, rests or marks hang down toward the verses.
  int32_t GetLyricBaseWord() const;
  // The line of verse 0 under the events as a position word, as a row of them sets it.
  static int32_t LyricBaseWordOf(const std::vector<const CVerticalEventChunk*>& events);
  // Where the painter draws a verse of the event's syllable on this row, in device pixels:
  // centred on its item, one text line high, as wide as the syllable (at least a head);
  // empty when the event has no lyric item here.
  CRect GetLyricBox(CScorePainter& painter, const CVerticalEventChunk* event, int32_t verse) const;
  // The lyric item whose drawn syllable lies under the device point, and the verse of that
  // syllable; null when no syllable is drawn there.
  CHitRect* FindLyricAt(CScorePainter& painter, int32_t x, int32_t y, int32_t& verse) const;
  // Edit handles of the row's symbols (nudge mode).
  void BuildHandles();
  void ReleaseHandles();
  void DrawHandles(CScorePainter& painter);
  // The first handle drawn within 4 device units of the point, or null.
  CEditHandle* FindHandleAt(const CPoint& point) const;
  int32_t GetBaseY() const { return m_baseY; }
  int32_t GetMiddleY() const { return m_middleY; }

  // ---- IStaffRow ---------------------------------------------------------------------------
  CStaff* GetStaff() const override { return m_staff; }
  void RemoveHitRef(int32_t index, int32_t flags) override;
  void RemoveHandleRef(int32_t index) override;
  int32_t GetLineDistance() const override { return m_lineDistance; }
  bool IsOssiaRow() const override { return IsOssia(); }
  int32_t GetLeftX() const override { return m_leftX; }
  bool GetXInMeasure(const IChunkMeasure* measure, int32_t x, int32_t& xInBar) const override;
  IChunkMeasure* FindMeasureAtX(int32_t x, int32_t& xInBar) const override;
  IChunkMeasure* GetFirstMeasure() const override;
  IChunkMeasure* GetLastMeasure() const override;
  void MoveHandleGroup(const CEditHandle& handle, int32_t dx, int32_t dy, CUndoTransaction* undo) override;
  const void* SelectOnPainter(CScorePainter& painter) const override;
  void RestorePainterStaff(CScorePainter& painter, const void* previous) const override;
  // Rows keep no clip of their own yet: nothing is outside.
  bool IsOutsideClip(CScorePainter& painter, const CHitRect& rect) const override;

  CMeasure* GetFirstRowMeasure() const { return m_measures.empty() ? nullptr : m_measures.front(); }
  CMeasure* GetLastRowMeasure() const { return m_measures.empty() ? nullptr : m_measures.back(); }
  CSystemLayout* GetLine() const { return m_line; }
  bool IsOssia() const;
  int32_t GetStaffIndex() const;

  // ---- Ossia rows ----------------------------------------------------------------------------
  // An x range of an ossia row in which the ossia staff is in use (row x) and its ossia's id.
  struct OssiaRange {
    int32_t xStart = 0;
    int32_t xEnd = 0;
    int32_t ossiaId = 0;
  };
  // The ranges of the row's ossia pieces (from the ordinary hit list).
  void BuildOssiaRanges();
  // Every ordinary entry but the ossia pieces whose x range does not touch a range goes.
  void FilterHitRectsToOssia();
  // The id of the first range holding x (row x); 0 when none.
  int32_t FindOssiaAtX(int32_t x) const;
  const std::vector<OssiaRange>& GetOssiaRanges() const { return m_ossiaRanges; }

  // ---- Graphical controllers ---------------------------------------------------------------
  // One velocity point per event with notes of the ordinary list (x from the hit's left - 4
  // to its left, over the controllers' band).
  void BuildVelocityPoints();
  void ReleaseVelocityPoints();
  const std::vector<int32_t>& VelocityPoints() const { return m_velocityPoints; }
  // Each event's average velocity as a mark at the hit's left - 2 (none on an ossia row).
  void DrawVelocityCurve(CScorePainter& painter);
  // The velocity points between the two x values take the straight line between the two
  // positions; their events' notes take the velocity read there. True when any changed.
  bool DragVelocity(CUndoTransaction* undo, int32_t fromX, int32_t fromPosition, int32_t toX, int32_t toPosition);
  // The velocities shown for events covered by a crescendo or hairpin from a to b: events
  // whose notes still have the default 85 take the value along the mark, by time from the
  // first covered event; the others show their own.
  struct CoveredEvent {
    int64_t time = 0;      // from the start of the first covered event's bar
    int32_t velocity = 0;  // the event's average note velocity
  };
  static void InterpolateVelocities(const std::vector<CoveredEvent>& events, int32_t a, int32_t b,
                                    std::vector<int32_t>& values);
  // Velocity v (0..128) in the controllers' band, as a position word.
  static int32_t VelocityWord(int32_t v);
  // Tempo t (beats per minute, 30..200) in the band, as a position word.
  static int32_t TempoWord(int32_t t);
  // The tempo points of the whole line, kept by this row: one per tempo mark or symbol of
  // any row of the line, at the x of this row that matches the mark's time, ordered by x.
  void BuildTempoPoints();
  void ReleaseTempoPoints();
  const std::vector<int32_t>& TempoPoints() const { return m_tempoPoints; }
  // A step line from the tempo of the line's first bar column through every point to the
  // row's drawable end (none on an ossia row).
  void DrawTempoCurve(CScorePainter& painter);
  const std::vector<CMeasure*>& GetMeasures() const { return m_measures; }

  // ---- Deleting the row (StaffLayoutDelete.cpp) ----------------------------------------------
  static constexpr uint32_t kStepDeleteStaff = 44004;
  // When both rows hold as many bars, every text, metronome mark and tempo word of each bar
  // moves to the other row's bar of the same column; false (nothing moved) otherwise.
  bool MoveTextsToUndoable(CUndoTransaction* transaction, CStaffLayout* other);
  // Every bar of the row is emptied and hidden.
  void ClearAndHideMeasuresUndoable(CUndoTransaction* transaction);
  // One step "Delete staff": the texts and tempo marks saved to the nearest row below that
  // is no ossia row (above, from the line's last row), the ossia rows of this staff right
  // above and below emptied and hidden, the key signatures begun in its bars handed to the
  // following bars, its bars emptied and hidden; then the first column lays out its events.
  bool DeleteStaffUndoable(CUndoTransaction* transaction);

  int32_t GetTopDistance() const { return m_topDistance; }
  int32_t GetBottomDistance() const { return m_bottomDistance; }
  void SetTopDistance(int32_t v) { m_topDistance = v; }
  void SetBottomDistance(int32_t v) { m_bottomDistance = v; }
  int32_t GetTopPosition() const { return m_topPosition; }
  int32_t GetBottomPosition() const { return m_bottomPosition; }
  int32_t GetFlags() const { return m_flags; }
  int32_t GetRightX() const { return m_rightX; }

  // Gives every entry of the row's lists back to its pool.
  void ReleaseAll();
  std::vector<int32_t>& Hits() { return m_hits; }
  CHitPool* GetHitPool() const { return m_hitPool; }
  std::vector<int32_t>& BarlineHits() { return m_barlineHits; }
  std::vector<int32_t>& LyricHits() { return m_lyricHits; }
  std::vector<int32_t>& Handles() { return m_handles; }

 private:
  void RegisterMeasure(CMeasure* measure, int32_t x, size_t column, bool last);
  // `signsEnd`: at the line's left edge, where the clef, key and time signatures end.
  void RegisterBarline(CBarlineChunk* barline, int32_t x, int32_t flags, int32_t signsEnd = 0);
  // The jump marks of a barline, on the line's first row that is no ossia row; a segno or
  // coda that opens a line stands over the bar's start after its signatures (signsEnd).
  void RegisterJumps(const CBarlineChunk* barline, int32_t x, bool lineStart, bool lineEnd, int32_t signsEnd);
  void RegisterCourtesySigns(CMeasure* measure, int32_t barlineX, size_t column);
  // One lyric item per vertical event of the measure, in the band under the staff; its x
  // (and value) is the middle of a head beside the stem, on the row.
  void RegisterLyricItems(CMeasure* measure, int32_t x);

  std::vector<CMeasure*> m_measures;
  CHitPool* m_hitPool;
  CHandlePool* m_handlePool;
  CControllerPointPool* m_velocityPool;
  CControllerPointPool* m_tempoPool;
  CStaff* m_staff;
  int32_t m_topDistance = 0;
  int32_t m_bottomDistance = 0;
  int32_t m_lineDistance = 0;
  int32_t m_topPosition = 0x8004;
  int32_t m_bottomPosition = 0x8004;
  int32_t m_leftX = 0;
  int32_t m_rightX = 0;
  int32_t m_topY = 0;
  int32_t m_bottomY = 0;
  int32_t m_baseY = 0;
  int32_t m_middleY = 0;
  bool m_hitsBuilt = false;
  bool m_showHidden = false;  // the view's hidden-symbols mode when the hits were built
  bool m_handlesBuilt = false;
  CSystemLayout* m_line;
  int32_t m_flags = 1;
  std::vector<int32_t> m_velocityPoints;
  std::vector<int32_t> m_tempoPoints;
  std::vector<int32_t> m_hits;
  std::vector<int32_t> m_barlineHits;
  std::vector<int32_t> m_lyricHits;
  std::vector<int32_t> m_handles;
  std::vector<OssiaRange> m_ossiaRanges;
  bool m_velocityBuilt = false;
  bool m_tempoBuilt = false;
};
