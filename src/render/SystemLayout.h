#pragma once
// One line of music on a page: consecutive bar columns of a part side by side, one staff
// row per staff the line shows, the clef/key/time areas at the start of every column and
// the courtesy area at the line's end. Lengths are page units (1/360 mm).
#include <cstdint>
#include <vector>

#include <string>

class CBarlineChunk;
class CSystem;
class CStaff;
class CUndoTransaction;
class CPageLayout;
class CStaffLayout;
class CHitPool;
class CHandlePool;
class CControllerPointPool;
class CStaffMarkerPool;
struct CRect;
namespace cant::render {
class CScorePainter;
class ILayoutDrawHost;
}

class CSystemLayout {
 public:
  struct ColumnEntry {
    CSystem* column = nullptr;
    int32_t gap = 0;
    int32_t clefEnd = 0;
    int32_t keyEnd = 0;
    int32_t timeEnd = 0;
    int32_t contentStart = 0;
    int32_t endTimeArea = 0;
    int32_t endKeyArea = 0;
    int32_t endArea = 0;
    int32_t reservedEnd = 0;
  };

  explicit CSystemLayout(CStaffMarkerPool* markerPool);
  // The pool the line takes its staff markers from (the page's that took the line: the
  // markers go back to it while it lives). Markers held go back to the previous pool.
  void SetMarkerPool(CStaffMarkerPool* pool);
  ~CSystemLayout();
  CSystemLayout(const CSystemLayout&) = delete;
  CSystemLayout& operator=(const CSystemLayout&) = delete;

  void AddSystem(CSystem* column);
  // Gives the columns display widths that fill width less the indents. Nothing when the
  // columns' widths sum to 0.
  void SetWidth(int32_t width);
  int32_t GetHeight();
  // Takes excess off the rows' top and bottom distances in proportion; nothing when they
  // cannot absorb it (or there is nothing to take).
  void ShrinkSpacing(int32_t excess);
  // A line without bar columns builds no rows.
  void BuildStaffRows(CHitPool* hitPool, CHandlePool* handlePool, CControllerPointPool* velocityPool,
                      CControllerPointPool* tempoPool);
  void LayoutHeaderColumns();
  void LayoutLineEnd();
  void Layout() {
    LayoutHeaderColumns();
    LayoutLineEnd();
  }

  // Every column's nominal width becomes its display width.
  void FixColumnWidthsUndoable(CUndoTransaction* undo);
  // Every column's nominal width becomes its display width scaled by (usable + delta) /
  // usable; nothing while the line has no usable width.
  void ScaleColumnWidthsUndoable(CUndoTransaction* undo, int32_t delta);

  // A staff beside the row (kind 0 a normal staff, 1 an ossia above, 2 an ossia below; x in
  // row coordinates tells which ossia range is meant): a neighbour the line does not show, or
  // an ossia staff free at x, is taken instead of inserting one. A new normal staff shows its
  // measures on this line. The staff the line now has there; null when the row is not here.
  CStaff* InsertStaffUndoable(CUndoTransaction* undo, CStaffLayout* row, bool below, int32_t kind, int32_t x);
  // The column after the line (the line's first column when none follows) gives its line
  // and measure parameters to every column of the line but the first.
  void CopyParamsFromNextUndoable(CUndoTransaction* undo);

  // "Split Systems" at a barline of this line: the column right of it starts a line of its
  // own at x (line usable coordinates). False when the barline lacks a column on a side.
  bool SplitAfterBarline(CUndoTransaction* undo, CBarlineChunk* barline, int32_t x);

  // What a row shows as its part name (document setting 8240): 0 nothing, 1 the name, 2 the
  // abbreviation, 3 the part number (text "%i." in number). Ossia rows show nothing.
  enum PartNameText { kNoName = 0, kFullName = 1, kAbbreviation = 2, kPartNumber = 3 };
  static PartNameText PartNameFor(int32_t setting, bool firstLineOfFirstPage, bool ossia, int32_t staffIndex,
                                  std::string& number);

  // Row under a device point by the rows' drawn positions; the nearest row with its squared
  // distance (0x7FFFFFFF and null without rows; the upper row on a tie).
  int32_t FindNearestRow(int32_t x, int32_t y, int32_t zoom, CStaffLayout*& row) const;

  // ---- Metrics, drawing and hit tests -------------------------------------------------------
  // Registers the line's rows with the painter (the page was registered before), then
  // builds the staff markers.
  void AddMetrics(cant::render::CScorePainter& painter);
  void BuildStaffMarkers();
  const std::vector<int32_t>& GetMarkers() const { return m_markers; }
  // Brackets, braces, part names, the rows' staves and symbols, the barlines through the
  // last row, and with a view its current line's handles and staff markers.
  void Draw(cant::render::CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip);
  // The first row whose drawn x range holds x (painter x) and at whose staff the device y
  // lies between the bottom and top lines of a five-line staff.
  CStaffLayout* FindRowAt(int32_t x, int32_t y, cant::render::CScorePainter& painter) const;
  // Header areas and line end again, then every row's hit rectangles (and handles).
  void Relayout(bool lyricsOnly);
  // Header areas and line end again; every row gives its pool entries back.
  void ClearRows();
  bool IsFirstLineOfPart() const;

  // ---- Merging two lines -----------------------------------------------------------------
  // What a refused merge tells the user (string 61471, error icon); none installed: nothing.
  using MessageHandler = void (*)(uint32_t stringId);
  static void SetMessageHandler(MessageHandler handler);
  // Seam: the bar columns' merge (the measures of the other column's shown staves move into
  // this one, with their bracketing and MIDI system); the score tree's CSystem fills it.
  // False when a measure cannot be placed.
  using ColumnMerger = bool (*)(CSystem& into, CSystem& from, CUndoTransaction* undo);
  static void SetColumnMerger(ColumnMerger merger);
  // The line after (before) this one, across pages, has as many bar columns; otherwise the
  // message 61471 and false (also without such a line or without columns).
  bool CheckColumnsLikeNext() const;
  bool CheckColumnsLikePrevious() const;
  // Column i of the previous (next) line merges with column i of this line; the first pair
  // that cannot merge stops the walk (false). False without a merger or a neighbour line.
  bool MergeWithPreviousUndoable(CUndoTransaction* undo);
  bool MergeWithNextUndoable(CUndoTransaction* undo);

  CSystem* GetFirstSystem() const { return m_columns.empty() ? nullptr : m_columns.front().column; }
  CSystem* GetLastSystem() const { return m_columns.empty() ? nullptr : m_columns.back().column; }
  CSystem* GetBarColumn(int32_t index) const;
  int32_t GetColumnCount() const { return static_cast<int32_t>(m_columns.size()); }
  const std::vector<ColumnEntry>& GetColumns() const { return m_columns; }
  CStaffLayout* GetRow(int32_t index) const;
  int32_t GetRowCount() const { return static_cast<int32_t>(m_rows.size()); }
  CStaffLayout* GetFirstRow() const { return GetRow(0); }
  CStaffLayout* GetLastStaffEntry() const { return m_rows.empty() ? nullptr : m_rows.back(); }
  int32_t IndexOfRow(const CStaffLayout* row) const;
  CStaffLayout* FindRowOfStaff(const CStaff* staff) const;
  bool ShowsStaff(int32_t staffIndex) const;
  int32_t CountNonOssiaRows() const;
  CStaffLayout* GetNonOssiaRow(int32_t n) const;
  CStaffLayout* GetFirstNonOssiaRow() const { return GetNonOssiaRow(0); }
  // y of a row's staff top relative to the page (below the last row for a row not here).
  int32_t GetStaffRowY(const CStaffLayout* row) const;

  CPageLayout* GetPage() const { return m_page; }
  void SetPage(CPageLayout* page) { m_page = page; }
  int32_t GetLineWidth() const { return m_usableWidth + m_leftIndent + m_rightIndent; }
  int32_t GetColumnsWidth() const { return m_columnsWidth; }
  int32_t GetUsableWidth() const { return m_usableWidth; }
  int32_t GetLeftIndent() const { return m_leftIndent; }
  int32_t GetRightIndent() const { return m_rightIndent; }
  int32_t GetPartNameX() const { return m_partNameX; }
  int32_t GetSpacing() const { return m_spacing; }
  int32_t GetTopOffset() const { return m_topOffset; }
  // The largest line distance of the rows; with tabsThird, tablature rows count a third.
  int32_t GetUnit() const;

 private:
  void DeleteRows();
  bool CheckColumnsLike(const CSystemLayout* other) const;
  bool MergeColumns(CSystemLayout* other, CUndoTransaction* undo, bool intoOther);

  std::vector<CStaffLayout*> m_rows;
  std::vector<ColumnEntry> m_columns;
  CPageLayout* m_page = nullptr;
  CStaffMarkerPool* m_markerPool;
  std::vector<int32_t> m_markers;
  int32_t m_height = 0;
  int32_t m_columnsWidth = 0;
  int32_t m_usableWidth = 0;
  int32_t m_leftIndent = 0;
  int32_t m_rightIndent = 0;
  int32_t m_partNameX = -100;
  int32_t m_spacing = 0;
  int32_t m_topOffset = 0;
  std::vector<bool> m_shownStaves;
};
