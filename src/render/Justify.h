#pragma once
// Horizontal placement of the events of one bar column. Every event time of the column
// gets one shared position (0..32768 across the bar), with room for what stands left and
// right of the notes; the width left over is spread in proportion to time. When the bar is
// too crowded the column may be widened once and the distribution tried again.
//
// Built on a bar column (JustifyColumn.cpp), Justify() collects the events of every
// measure that is not on an ossia staff, distributes them (widening the column once when
// needed) and moves the events, grace events, clefs and other chunks of the rows first..last
// through the chunks' own position rules, recorded in the transaction. Built on a row count
// alone, the distribution and the brackets can be fed and read directly.
#include <cstdint>
#include <utility>
#include <vector>

class CMeasure;
class CMeasureChunk;
class CSystem;
class CUndoTransaction;

class CMeasureJustifier {
 public:
  static constexpr int32_t kBarPositions = 32768;
  static constexpr int32_t kNoPosition = static_cast<int32_t>(0x80000000u);

  struct Entry {
    uint32_t time = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t newPosition = 0;
    std::vector<int32_t> oldPositions;  // one per row; kNoPosition where the row has no event
  };

  explicit CMeasureJustifier(int32_t rowCount, bool mayWiden = true);
  // A justifier of the column; lastRow is clamped to the column's last row.
  CMeasureJustifier(CSystem* column, CUndoTransaction* transaction, bool mayWiden, int32_t firstRow,
                    int32_t lastRow);

  // The whole run on the column. False when the events could not be placed even after
  // widening (nothing moved then; a widening stays recorded) or there is no column.
  bool Justify();
  // The entries of every measure of the column (all rows) not on an ossia staff.
  void Collect();
  void CollectMeasure(const CMeasure& measure, int32_t row);
  // The column's longest filled duration, or the bar of its time signature when the column
  // plays as performed and that bar is at least as long.
  uint32_t GetColumnDuration() const;

  void Clear() { m_entries.clear(); }
  // Merges with the entry of the same time (larger spaces; the first event of a row keeps
  // its position) or adds one, keeping the list sorted by time.
  void AddEntry(uint32_t time, int32_t left, int32_t right, int32_t row, int32_t position);
  // Spreads the entries over the bar for a column whose longest filled duration is
  // longestDuration. False when nothing could be placed: duration 0 (required width
  // unchanged), or too little room (required width becomes the sum of the spaces). On a
  // first pass (required width 0) a quarter of the bar must stay free.
  bool Distribute(uint32_t longestDuration);
  // After a failed distribution: the column width to widen to, from the column's stored
  // width; 0 when the justifier may not widen or no width is required. Records the target.
  int32_t WidenedWidth(int32_t storedWidth);

  // The entries around position p of a row: the last one before it and the first at or
  // after it (only entries with a position on the row count).
  void FindBracket(int32_t row, int32_t p, int32_t& oldBefore, int32_t& newBefore, int32_t& oldAfter,
                   int32_t& newAfter) const;
  // Where a chunk at p on the row goes. A chunk in an empty bracket stays with its event.
  int32_t Interpolate(int32_t row, int32_t p) const;
  // A mid-bar clef at p (0 keeps the opening clef at 0); unit is its measure's lead unit.
  int32_t ClefPosition(int32_t row, int32_t p, int32_t unit) const;
  // A grace event goes one unit before the next event, else one after the previous; false
  // when the measure has neither.
  static bool GracePosition(int32_t nextEvent, int32_t previousEvent, int32_t& target);

  const std::vector<Entry>& GetEntries() const { return m_entries; }
  int32_t GetRequiredWidth() const { return m_requiredWidth; }
  const Entry* FindEntry(uint32_t time) const;

 private:
  // Moves every chunk of rows first..last to its new place (after a distribution).
  void Apply();
  bool MoveEvents(CMeasure& measure);
  // The chunks of a row with the positions they had before anything moved.
  using RowSnapshot = std::vector<std::pair<CMeasureChunk*, int32_t>>;
  bool MoveGraceAndClefs(CMeasure& measure, int32_t row, const RowSnapshot& before);
  // The events (grace events too) move without the measure's refresh while the passes run;
  // this refreshes the measure once, or, in an open undo step, records each event's move.
  void CommitEventMoves(CMeasure& measure, const RowSnapshot& before);
  void MoveOtherChunks(int32_t row, const RowSnapshot& before);

  CSystem* m_column = nullptr;
  CUndoTransaction* m_transaction = nullptr;
  int32_t m_firstRow = 0;
  int32_t m_lastRow = -1;
  int32_t m_rowCount;
  bool m_mayWiden;
  int32_t m_requiredWidth = 0;
  std::vector<Entry> m_entries;
};

// A bar column after its events changed: its measures are timed again, then the justifier
// runs over all its rows and may widen it once. Meant for the bar column's layout refresh
// (CSystem), which cannot call up into the layout library itself: the score tree should take
// it through a hook installed at start-up, as it takes the pagination.
void RecomputeColumnLayout(CSystem& column, CUndoTransaction* transaction);
// The narrowest width the column's events fit in, each beside the next with the room its own
// heads, accidentals, clefs and syllables take and nothing for the time between them.
int32_t NarrowestColumnWidth(const CSystem& column);
