/*
 * Builds one line of a score as a grid of bar columns and staff rows, then measures, draws and
 * edits it. AddSystem collects the columns and notes which staves are visible; BuildStaffRows
 * turns those staves into rows, and the header and line-end passes then derive from the rows how
 * much room each column needs for signs. The line owns its rows and its entries in the marker
 * pool, while the columns belong to the score tree. A height of 0 means "not yet computed", so
 * code that changes rows or columns resets it. Drawing and row lookup rely on positions that the
 * rows keep from the metrics pass.
 */
#include "render/SystemLayout.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "render/LayoutDrawHost.h"
#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"

namespace {

// A null barline counts as no repeat, so callers can pass a column's left barline unchecked.
bool IsRepeatKind(const CBarlineChunk* barline) {
  if (!barline) return false;
  const int32_t kind = barline->GetKind();
  return kind == 4 || kind == 6 || kind == 7 || kind == 8;
}

// A line parameter of a bar column, through the transaction when it records.
void SetColumnParam(CUndoTransaction* undo, CSystem* column, int32_t index, int32_t value) {
  // A true result means the change was made through the transaction, so the direct write below
  // must not follow it.
  if (score_tree::Record(undo, [&](ITreeOperationFactory& f) { return f.SystemFavSysParam(*column, index, value); }))
    return;
  column->SetParam(index, value);
}

constexpr int32_t kSplitMargin = 1800;  // 5 mm either side of a split

}  // namespace

CSystemLayout::CSystemLayout(CStaffMarkerPool* markerPool) : m_markerPool(markerPool) {
  m_rows.reserve(10);
  m_columns.reserve(10);
}

// Deletes the rows and hands the markers back to their pool, but leaves the columns alone, since
// the line merely points at them.
CSystemLayout::~CSystemLayout() {
  DeleteRows();
  if (m_markerPool)
    for (int32_t i : m_markers) m_markerPool->ReleaseMarker(i);
}

// The indices in m_markers mean something only in the pool that issued them, so they are released
// there before the pool is exchanged. Setting the same pool again keeps the markers.
void CSystemLayout::SetMarkerPool(CStaffMarkerPool* pool) {
  if (pool == m_markerPool) return;
  if (m_markerPool)
    for (int32_t i : m_markers) m_markerPool->ReleaseMarker(i);
  m_markers.clear();
  m_markerPool = pool;
}

void CSystemLayout::DeleteRows() {
  for (CStaffLayout* row : m_rows) delete row;
  m_rows.clear();
  m_height = 0;
}

// The first column added sets the spacing, indents, part name position and top offset for the
// whole line; the same parameters of later columns are not read here. A staff counts as shown as
// soon as its measure is visible in one column, so a staff hidden in bar 1 but visible in bar 2
// still gets a row.
void CSystemLayout::AddSystem(CSystem* column) {
  if (!column) return;
  if (m_columns.empty()) {
    m_spacing = column->GetParam(0);
    m_leftIndent = column->GetParam(1);
    m_rightIndent = column->GetParam(2);
    m_partNameX = column->GetParam(3);
    m_topOffset = column->GetParam(4);
  }
  ColumnEntry entry;
  entry.column = column;
  m_columns.push_back(entry);
  const int32_t staves = column->GetMeasureCount();
  // Grows but never shrinks, so a column with fewer staves does not drop marks set by an earlier
  // one.
  if (int32_t(m_shownStaves.size()) < staves) m_shownStaves.resize(size_t(staves), false);
  for (int32_t i = 0; i < staves; ++i)
    if (const CMeasure* m = column->GetMeasure(i); m && m->IsVisible()) m_shownStaves[size_t(i)] = true;
  m_height = 0;
  m_columnsWidth += column->GetWidth();
}

// Shares the width left between the indents among the columns in proportion to their nominal
// widths. With 1200 usable and nominal widths of 300 and 500, the columns get 1200 * 300 / 800 =
// 450 and 750. Quotients are truncated, so three columns of 100 on a width of 1000 take 333 each
// and leave one unit over. When the nominal widths add up to 0, the usable width is still stored
// but nothing is scaled.
void CSystemLayout::SetWidth(int32_t width) {
  m_usableWidth = width - m_leftIndent - m_rightIndent;
  int64_t sum = 0;
  for (const ColumnEntry& e : m_columns) sum += e.column->GetWidth();
  if (sum == 0) return;
  for (const ColumnEntry& e : m_columns) {
    const int64_t nominal = e.column->GetWidth();
    const int64_t display = nominal * m_usableWidth / sum;
    // The column keeps its nominal width and scales its display width by a factor; half a
    // unit above the exact quotient makes the truncation land on it.
    if (nominal != 0) e.column->ScaleWidth((double(display) + (display >= 0 ? 0.5 : -0.5)) / double(nominal));
  }
}

// The cached sum does not notice a row's distances being changed from outside; ShrinkSpacing
// clears it for that reason. The line spacing counts twice, once above and once below the rows, as
// in AddMetrics.
int32_t CSystemLayout::GetHeight() {
  if (m_height == 0) {
    int32_t h = 0;
    for (const CStaffLayout* row : m_rows)
      h += row->GetTopDistance() + row->GetBottomDistance() + row->GetStaffHeight();
    m_height = h + m_topOffset + 2 * m_spacing;
  }
  return m_height;
}

// Takes the excess out of the distances around the staves and leaves the staff heights as they
// are. Distances totalling 1000 with an excess of 250 give a factor of 0.75, so a distance of 400
// becomes 300. If the distances together are smaller than the excess, nothing changes, and the
// caller has to find the room elsewhere.
void CSystemLayout::ShrinkSpacing(int32_t excess) {
  int64_t s = 0;
  for (const CStaffLayout* row : m_rows) s += int64_t(row->GetTopDistance()) + row->GetBottomDistance();
  if (excess <= 0 || s <= 0 || s < excess) return;
  const double factor = 1.0 - double(excess) / double(s);
  for (CStaffLayout* row : m_rows) {
    row->SetTopDistance(static_cast<int32_t>(row->GetTopDistance() * factor));
    row->SetBottomDistance(static_cast<int32_t>(row->GetBottomDistance() * factor));
  }
  m_height = 0;
}

// Replaces the rows, so pointers to earlier rows are invalid afterwards. The staves come from the
// first column, and measure i of each further column is taken to belong to the same staff.
void CSystemLayout::BuildStaffRows(CHitPool* hitPool, CHandlePool* handlePool, CControllerPointPool* velocityPool,
                                   CControllerPointPool* tempoPool) {
  DeleteRows();
  CSystem* first = GetFirstSystem();
  if (!first) return;
  const int32_t n = first->GetMeasureCount();
  if (int32_t(m_shownStaves.size()) < n) m_shownStaves.resize(size_t(n), false);
  bool any = false;
  for (int32_t i = 0; i < n; ++i) any = any || m_shownStaves[size_t(i)];
  // A line whose staves are all hidden still shows its first staff that is no ossia. The choice is
  // written to m_shownStaves, so ShowsStaff reports it too. If there are only ossia staves, the
  // line stays without rows.
  if (!any) {
    for (int32_t i = 0; i < n; ++i) {
      const CStaff* staff = first->GetStaffOfMeasure(i);
      if (staff && !staff->IsOssia()) {
        m_shownStaves[size_t(i)] = true;
        break;
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (!m_shownStaves[size_t(i)]) {
      // The measures of a hidden staff are told so in every column, because they may still be
      // marked as shown from an earlier build.
      for (const ColumnEntry& e : m_columns)
        if (CMeasure* m = e.column->GetMeasure(i)) m->SetShown(false);
      continue;
    }
    auto* row = new CStaffLayout(first->GetStaffOfMeasure(i), this, hitPool, handlePool, velocityPool, tempoPool);
    for (const ColumnEntry& e : m_columns) {
      if (CMeasure* m = e.column->GetMeasure(i)) {
        row->AddMeasure(m);
        m->SetShown(true);
      }
    }
    row->ClampVerticalExtent();
    m_rows.push_back(row);
  }
  // Needs a pass of its own: a row's group bits depend on the staff below it, whose row does not
  // exist yet while the rows are being created.
  for (size_t r = 0; r < m_rows.size(); ++r) {
    const CStaff* above = r > 0 ? m_rows[r - 1]->GetStaff() : nullptr;
    const CStaff* below = r + 1 < m_rows.size() ? m_rows[r + 1]->GetStaff() : nullptr;
    m_rows[r]->FixGroupFlags(above, below);
  }
  m_height = 0;
}

int32_t CSystemLayout::GetUnit() const {
  int32_t u = 0;
  for (const CStaffLayout* row : m_rows) u = std::max(u, row->GetLineDistance());
  return u;
}

// Works out, from each column's left edge, where clef, key and time signature end and the music
// starts. Each end is the widest over the rows, so that the music starts at the same x on every
// staff. With u = 600 (gap 300), a clef of 1500 and a key of 700, the first column gets clefEnd
// 1800 and keyEnd 2500; a time signature moves timeEnd to 3700.
void CSystemLayout::LayoutHeaderColumns() {
  int32_t u = 0;
  for (const CStaffLayout* row : m_rows) {
    const bool tab = row->GetStaff() && row->GetStaff()->IsTablatureStaff();
    // A tablature row counts with a third of its line distance, so a distance of 900 adds no more
    // than 300 to the common unit.
    u = std::max(u, tab ? row->GetLineDistance() / 3 : row->GetLineDistance());
  }
  for (size_t i = 0; i < m_columns.size(); ++i) {
    ColumnEntry& e = m_columns[i];
    CSystem* column = e.column;
    const bool firstColumn = i == 0;
    e.gap = u / 2;
    if (firstColumn) {
      e.clefEnd = 0;
      for (const CStaffLayout* row : m_rows) {
        const CMeasure* m = row->GetMeasures().size() > i ? row->GetMeasures()[i] : nullptr;
        const int32_t clef = m ? m->GetOpeningClefWidth(row->GetLineDistance()) : 0;
        e.clefEnd = std::max(e.clefEnd, clef + e.gap);
      }
    } else {
      // Later columns reserve no clef, but a repeat at their left needs room before the key
      // signature: with u = 600 that is 300 + 300 + 600 = 1200 instead of 300.
      e.clefEnd = IsRepeatKind(column->GetLeftBarline()) ? e.gap + e.gap + u : e.gap;
    }
    e.keyEnd = e.clefEnd;
    for (const CStaffLayout* row : m_rows) {
      const CMeasure* m = row->GetMeasures().size() > i ? row->GetMeasures()[i] : nullptr;
      const int32_t key = m ? m->GetKeySignatureWidth(row->GetLineDistance(), firstColumn) : 0;
      e.keyEnd = std::max(e.keyEnd, e.clefEnd + key);
    }
    e.timeEnd = column->BeginsTimeSignature() ? e.keyEnd + 2 * u : e.keyEnd;
    e.contentStart = e.timeEnd;
    // In the first column the room for a repeat comes after the signatures, not before them. With
    // u = 600 and a timeEnd of 3700, timeEnd becomes 4300 and the content starts at 5500.
    if (firstColumn && IsRepeatKind(column->GetLeftBarline())) {
      e.timeEnd += u;
      e.contentStart = e.timeEnd + 2 * u;
    }
    column->SetLeadingSpace(e.contentStart);
  }
}

// Reserves room behind the last bar for courtesy signs announcing a change at the start of the
// next line. With u = 600, a time signature takes 1200; a key of 900 brings this to 2100, and the
// half unit added after a key makes 2400.
void CSystemLayout::LayoutLineEnd() {
  const int32_t u = GetUnit();
  // Columns that were last in an earlier layout may still hold a reserve, so all are cleared
  // first, and the loop at the end passes the zeros on.
  for (ColumnEntry& e : m_columns) e.endTimeArea = e.endKeyArea = e.endArea = e.reservedEnd = 0;
  if (!m_columns.empty()) {
    ColumnEntry& last = m_columns.back();
    if (CSystem* next = last.column->GetNext()) {
      // A change is recognised by comparing chunk pointers: two bars under the same signature
      // share one chunk.
      const CTimeSignatureChunk* nextTime = next->GetTimeSignature();
      const CTimeSignatureChunk* lastTime = last.column->GetTimeSignature();
      if (nextTime && nextTime != lastTime && nextTime->GetCourtesy()) last.endTimeArea = 2 * u;
      last.endKeyArea = last.endTimeArea;
      for (const CStaffLayout* row : m_rows) {
        const CMeasure* m = row->GetLastRowMeasure();
        const CStaff* staff = row->GetStaff();
        const CMeasure* following = m && staff ? staff->GetNextMeasure(m) : nullptr;
        if (!following) continue;
        const CKeySignatureChunk* key = following->GetKeySignature();
        if (key && key != m->GetKeySignature() && key->GetCourtesy())
          last.endKeyArea =
              std::max(last.endKeyArea, key->GetWidth(row->GetLineDistance(), true) + last.endTimeArea);
      }
      last.endArea = last.endKeyArea == last.endTimeArea ? last.endKeyArea : last.endKeyArea + u / 2;
      last.reservedEnd = last.endArea;
    }
  }
  for (const ColumnEntry& e : m_columns) e.column->SetTrailingSpace(e.reservedEnd);
}

// Returns the squared distance, capped at 0x7FFFFFFF, which is also the result when there are no
// rows and `row` becomes null. On a tie the upper row wins, because a later one must be strictly
// nearer.
int32_t CSystemLayout::FindNearestRow(int32_t x, int32_t y, int32_t zoom, CStaffLayout*& row) const {
  double best = 0;
  CStaffLayout* found = nullptr;
  for (CStaffLayout* r : m_rows) {
    const double d = r->DistanceSquared(x, y, zoom);
    if (!found || d < best) {
      best = d;
      found = r;
    }
  }
  row = found;
  if (!found) return 0x7FFFFFFF;
  return best >= double(0x7FFFFFFF) ? 0x7FFFFFFF : static_cast<int32_t>(best);
}

CSystem* CSystemLayout::GetBarColumn(int32_t index) const {
  return index >= 0 && index < GetColumnCount() ? m_columns[size_t(index)].column : nullptr;
}

CStaffLayout* CSystemLayout::GetRow(int32_t index) const {
  return index >= 0 && index < GetRowCount() ? m_rows[size_t(index)] : nullptr;
}

int32_t CSystemLayout::IndexOfRow(const CStaffLayout* row) const {
  auto it = std::find(m_rows.begin(), m_rows.end(), row);
  return it == m_rows.end() ? -1 : static_cast<int32_t>(it - m_rows.begin());
}

CStaffLayout* CSystemLayout::FindRowOfStaff(const CStaff* staff) const {
  for (CStaffLayout* row : m_rows)
    if (row->GetStaff() == staff) return row;
  return nullptr;
}

// Takes the staff's index within a column, not a row index; the two differ as soon as a staff
// above is hidden.
bool CSystemLayout::ShowsStaff(int32_t staffIndex) const {
  return staffIndex >= 0 && size_t(staffIndex) < m_shownStaves.size() && m_shownStaves[size_t(staffIndex)];
}

int32_t CSystemLayout::CountNonOssiaRows() const {
  return static_cast<int32_t>(std::count_if(m_rows.begin(), m_rows.end(), [](auto* r) { return !r->IsOssia(); }));
}

CStaffLayout* CSystemLayout::GetNonOssiaRow(int32_t n) const {
  // n is counted down only on rows that are no ossia, because the && skips the decrement for the
  // others; n = 0 gives the first such row.
  for (CStaffLayout* row : m_rows)
    if (!row->IsOssia() && n-- == 0) return row;
  return nullptr;
}

// Gives the y of the row's top line. With a page y and top offset of 0, spacing 100, top and
// bottom distances of 200 and heights of 400, the first row stands at 300 and the second at 300 +
// 400 + 200 + 200 = 1100. For a row not in this line the result is the end of the last row's
// bottom distance.
int32_t CSystemLayout::GetStaffRowY(const CStaffLayout* row) const {
  int32_t y = (m_page ? m_page->GetLineY(this) : 0) + m_topOffset + m_spacing;
  for (const CStaffLayout* r : m_rows) {
    y += r->GetTopDistance();
    if (r == row) return y;
    y += r->GetStaffHeight() + r->GetBottomDistance();
  }
  return y;
}

// Prepares the two parts to stand side by side. AddSystem reads indents and top offset from a
// line's first column, so the values for the right part go to b and those for the left part to f.
// With indents of 0, a usable width of 100000 and x = 40000, b gets a left indent of 41800 and f a
// right indent of 61800, which leaves a gap of 3600.
bool CSystemLayout::SplitAfterBarline(CUndoTransaction* undo, CBarlineChunk* barline, int32_t x) {
  CSystem* a = barline ? barline->GetLeftSystem() : nullptr;
  CSystem* b = barline ? barline->GetRightSystem() : nullptr;
  CSystem* f = GetFirstSystem();
  if (!a || !b || !f) return false;
  const int32_t w = m_usableWidth;
  const int32_t leftOfB = f->GetParam(1) + x + kSplitMargin;
  const int32_t rightOfF = f->GetParam(2) + w - x + kSplitMargin;
  // Subtracting the line's height lifts the right part by that much, to stand beside the left part
  // rather than below it.
  const int32_t topOfB = m_topOffset - GetHeight();
  SetColumnParam(undo, b, 1, leftOfB);
  SetColumnParam(undo, f, 2, rightOfF);
  a->ResizeUndoable(undo, a->GetWidth() - kSplitMargin);
  b->ResizeUndoable(undo, b->GetWidth() - kSplitMargin);
  SetColumnParam(undo, b, 4, topOfB);
  // The right part takes its vertical measures from the line's first column, staff by staff, so
  // that both parts keep the same row distances.
  for (int32_t i = 0; i < b->GetMeasureCount(); ++i) {
    CMeasure* mb = b->GetMeasure(i);
    const CMeasure* mf = f->GetMeasure(i);
    if (!mb || !mf || mb == mf) continue;
    for (int32_t p : {int32_t(CMeasure::kSpaceAbove), int32_t(CMeasure::kLineSpacing),
                      int32_t(CMeasure::kSpaceBelow), int32_t(CMeasure::kAnchorY)})
      mb->SetParamUndoable(undo, p, mf->GetParam(p));
  }
  return true;
}

// Writes `number` only for setting 4, where staff index 0 gives "1."; for other settings the
// string is left as it was.
CSystemLayout::PartNameText CSystemLayout::PartNameFor(int32_t setting, bool firstLineOfFirstPage, bool ossia,
                                                       int32_t staffIndex, std::string& number) {
  if (ossia) return kNoName;
  switch (setting) {
    case 0: return firstLineOfFirstPage ? kFullName : kAbbreviation;
    case 1: return firstLineOfFirstPage ? kFullName : kNoName;
    case 2: return kAbbreviation;
    case 3: return firstLineOfFirstPage ? kAbbreviation : kNoName;
    case 4: number = std::to_string(staffIndex + 1) + "."; return kPartNumber;
    default: return kNoName;
  }
}

// Makes the stretched widths the nominal ones, so a later SetWidth to the same width has next to
// nothing left to scale.
void CSystemLayout::FixColumnWidthsUndoable(CUndoTransaction* undo) {
  for (const ColumnEntry& e : m_columns) e.column->ResizeUndoable(undo, e.column->GetDisplayWidth());
}

// Scales by the ratio of the new usable width to the old: with 1000 usable and a delta of 100, a
// column displayed at 300 becomes 330. The product is formed in 64 bits, as two widths multiplied
// can exceed 32.
void CSystemLayout::ScaleColumnWidthsUndoable(CUndoTransaction* undo, int32_t delta) {
  if (m_usableWidth <= 0) return;
  for (const ColumnEntry& e : m_columns) {
    const int64_t width = int64_t(e.column->GetDisplayWidth()) * (int64_t(m_usableWidth) + delta) / m_usableWidth;
    e.column->ResizeUndoable(undo, static_cast<int32_t>(width));
  }
}

// ---- Metrics, drawing and hit tests ----------------------------------------------------------

namespace {

constexpr uint32_t kSettingPartNames = 8240;

// A document setting, or the fallback when the document does not define it.
int32_t DocumentSetting(const CPageLayout* page, uint32_t id, int32_t fallback) {
  const CPart* part = page ? page->GetPart() : nullptr;
  const CScore* score = part ? part->GetScore() : nullptr;
  IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
  const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
  // Looking the item up first tells a setting that is missing from one whose stored value happens
  // to be 0.
  return set && set->FindItem(id) ? settings->GetPrefInt(id) : fallback;
}

}  // namespace

bool CSystemLayout::IsFirstLineOfPart() const {
  return m_page && m_page->GetPageIndex() == 0 && m_page->IsFirstLine(this);
}

void CSystemLayout::AddMetrics(cant::render::CScorePainter& painter) {
  painter.AdvanceStaffCursor(m_topOffset + m_spacing);
  for (const CStaffLayout* row : m_rows) row->AddLineMetrics(painter);
  painter.AdvanceStaffCursor(m_spacing);
  BuildStaffMarkers();
}

// Places a marker at the middle of each staff, counted down from the top line of the first row,
// which is why that row's top distance is left out. With heights of 400 and distances of 200, the
// first two markers stand at 200 and 1000.
void CSystemLayout::BuildStaffMarkers() {
  if (!m_markerPool) return;
  for (int32_t i : m_markers) m_markerPool->ReleaseMarker(i);
  m_markers.clear();
  const CSystem* first = GetFirstSystem();
  if (!first) return;
  const int32_t n = first->GetMeasureCount();
  std::vector<int32_t> markers(size_t(n), -1);
  std::vector<bool> placed(size_t(n), false);
  for (int32_t i = 0; i < n; ++i) {
    markers[size_t(i)] = m_markerPool->NewMarker();
    CStaffMarker* marker = m_markerPool->Get(markers[size_t(i)]);
    marker->staff = first->GetStaffOfMeasure(i);
    marker->line = this;
    marker->row = nullptr;
    marker->x = 0;
    marker->y = 0;
  }
  int32_t sum = 0;
  for (size_t r = 0; r < m_rows.size(); ++r) {
    CStaffLayout* row = m_rows[r];
    if (r > 0) sum += row->GetTopDistance();
    const int32_t height = row->GetStaffHeight();
    sum += height / 2;
    const int32_t i = row->GetStaffIndex();
    if (i >= 0 && i < n) {
      CStaffMarker* marker = m_markerPool->Get(markers[size_t(i)]);
      marker->row = row;
      marker->y = sum;
      placed[size_t(i)] = true;
    }
    // Adds what is left of the height after its truncated half, so that odd heights lose no unit
    // from row to row.
    sum += height + row->GetBottomDistance() - height / 2;
  }
  // Staves the line does not show stand between their shown neighbours.
  for (int32_t i = 0; i < n; ++i) {
    if (placed[size_t(i)]) continue;
    int32_t above = -1, below = -1;
    for (int32_t k = i - 1; k >= 0; --k)
      if (placed[size_t(k)]) {
        above = k;
        break;
      }
    for (int32_t k = i + 1; k < n; ++k)
      if (placed[size_t(k)]) {
        below = k;
        break;
      }
    // Without a shown staff above, the scale starts over the first row at index 0; without one
    // below, it ends at the foot of the line at index n. If staff 0 stands at 200 and staff 3 at
    // 1100, the hidden staves 1 and 2 get 500 and 800.
    int32_t yAbove, iAbove, yBelow, iBelow;
    if (above >= 0) {
      yAbove = m_markerPool->Get(markers[size_t(above)])->y;
      iAbove = above;
    } else {
      const CStaffLayout* top = m_rows.empty() ? nullptr : m_rows.front();
      yAbove = top ? -top->GetTopDistance() - top->GetStaffHeight() / 2 : 0;
      iAbove = 0;
    }
    if (below >= 0) {
      yBelow = m_markerPool->Get(markers[size_t(below)])->y;
      iBelow = below;
    } else {
      yBelow = sum;
      iBelow = n;
    }
    const int32_t steps = iBelow - iAbove;
    m_markerPool->Get(markers[size_t(i)])->y = steps != 0 ? yAbove + (yBelow - yAbove) / steps * (i - iAbove) : yAbove;
  }
  // Ossia markers are released only now, because the shown ones served as fixed points for the
  // staves between them.
  for (int32_t i = 0; i < n; ++i) {
    const CStaffMarker* marker = m_markerPool->Get(markers[size_t(i)]);
    if (marker->staff && marker->staff->IsOssia())
      m_markerPool->ReleaseMarker(markers[size_t(i)]);
    else
      m_markers.push_back(markers[size_t(i)]);
  }
}

void CSystemLayout::Draw(cant::render::CScorePainter& painter, const cant::render::ILayoutDrawHost* host,
                         const CRect* clip) {
  // Must come before BeginObject, which needs its EndObject, and protects the front() and back()
  // calls below.
  if (m_rows.empty()) return;
  const int32_t objectFlags = host && !host->IsDrawingForOutput() ? 0x08 : (host && host->PrintsColours() ? 0x08 : 0x80);
  painter.BeginObject(objectFlags, -1, 0);
  // Brackets and braces.
  const CStaffLayout* bracketStart = m_rows.front();
  const CStaffLayout* braceStart = m_rows.front();
  for (size_t r = 0; r < m_rows.size(); ++r) {
    const CStaffLayout* row = m_rows[r];
    const int32_t flags = row->GetFlags();
    // The start bits are tested before the end bits, so a row carrying both gets a bracket or
    // brace of its own. An end without a start reaches back to the first row.
    if (flags & 32) bracketStart = row;
    if (flags & 512) braceStart = row;
    if (flags & 64) painter.DrawBracket(bracketStart, row);
    if (flags & 1024) {
      bool bracketed = false;
      for (size_t k = size_t(IndexOfRow(braceStart)); k <= r; ++k)
        bracketed = bracketed || (m_rows[k]->GetFlags() & (16 | 32 | 64)) != 0;
      painter.DrawBrace(braceStart, row, bracketed);
    }
  }
  // Part names.
  const int32_t setting = DocumentSetting(m_page, kSettingPartNames, 5);
  const bool firstLine = IsFirstLineOfPart();
  const int32_t nameX = (m_page ? m_page->GetTemplate().leftMargin : 0) + m_partNameX;
  for (const CStaffLayout* row : m_rows) {
    std::string number;
    const PartNameText kind = PartNameFor(setting, firstLine, row->IsOssia(), row->GetStaffIndex(), number);
    const CStaff* staff = row->GetStaff();
    if (kind == kNoName || !staff) continue;
    const std::string text =
        kind == kFullName ? staff->GetName() : kind == kAbbreviation ? staff->GetAbbreviation() : number;
    if (!text.empty()) painter.DrawPartName(row, {text}, nameX, kind != kFullName);
  }
  // The rows: staves, then their symbols, then the barlines through the last row.
  for (CStaffLayout* row : m_rows) row->Draw(painter, host, clip);
  // A second loop, so that a symbol reaching into a neighbouring row is not drawn over by that
  // row's staff lines.
  for (CStaffLayout* row : m_rows) {
    row->DrawHitItems(painter, host, clip);
    row->DrawLyricLinks(painter);
    // The velocity controller over each staff (editing only).
    if (host && !host->IsDrawingForOutput() && host->ShowsVelocityController()) row->DrawVelocityCurve(painter);
    // Drawn on one row alone, since that row's tempo points cover the whole line.
    if (host && !host->IsDrawingForOutput() && host->ShowsTempoController() && row == GetFirstNonOssiaRow())
      row->DrawTempoCurve(painter);
  }
  m_rows.back()->DrawBarlineItems(painter, clip);
  // The current line's editing marks.
  if (host && !host->IsDrawingForOutput() && host->GetCurrentLine() == this) {
    // The host's current row is used only if it is found among this line's rows.
    CStaffLayout* current = nullptr;
    for (CStaffLayout* row : m_rows)
      if (row == host->GetCurrentRow()) current = row;
    if (current && host->IsNudgeMode()) current->DrawHandles(painter);
    if (host->ShowsStaffMarkers() && m_markerPool) {
      // Marker heights count from the first row, so the painter's origin has to be set there
      // first.
      painter.SelectStaff(m_rows.front());
      painter.LoadStaffOrigin();
      for (int32_t i : m_markers)
        if (CStaffMarker* marker = m_markerPool->Get(i)) {
          const CRect r = painter.DrawStaffMarker(marker->x, marker->y);
          marker->drawnLeft = r.left;
          marker->drawnTop = r.top;
          marker->drawnRight = r.right;
          marker->drawnBottom = r.bottom;
        }
    }
  }
  painter.EndObject(1);
}

// Hits a row from its bottom line up to four staff spaces above it, edges included. With a space
// of 10 and the bottom line at y 500, y 460 gives 80 <= 80 and hits, while 459 and 501 miss. The
// staff selected on the painter before is put back, so that the lookup does not disturb its user.
CStaffLayout* CSystemLayout::FindRowAt(int32_t x, int32_t y, cant::render::CScorePainter& painter) const {
  for (CStaffLayout* row : m_rows) {
    if (x < row->GetLeftX() || x > row->GetRightX()) continue;
    const void* previous = painter.GetCurrentStaff();
    painter.SelectStaff(row);
    const int32_t space = std::max(1, painter.GetStaffSpace());
    if (previous) painter.SelectStaff(previous);
    // Half-line steps above the row's bottom line.
    const int64_t twice = (int64_t(row->GetBaseY()) - y) * 2;
    if (twice >= 0 && twice <= int64_t(8) * space) return row;
  }
  return nullptr;
}

void CSystemLayout::Relayout(bool lyricsOnly) {
  Layout();
  for (CStaffLayout* row : m_rows) {
    row->BuildHitRects(lyricsOnly);
    row->BuildHandles();
  }
}

// The rows themselves stay; they give their pool entries back and are left with empty lists.
void CSystemLayout::ClearRows() {
  Layout();
  for (CStaffLayout* row : m_rows) row->ReleaseAll();
}

// ---- Merging two lines ------------------------------------------------------------------------

namespace {

constexpr uint32_t kStringBarlineCountsDiffer = 61471;
// Both hooks are shared by all lines and may be unset: without a message handler a failed check is
// silent, and without a merger MergeColumns returns false.
CSystemLayout::MessageHandler g_messageHandler = nullptr;
CSystemLayout::ColumnMerger g_columnMerger = nullptr;

}  // namespace

void CSystemLayout::SetMessageHandler(MessageHandler handler) { g_messageHandler = handler; }
void CSystemLayout::SetColumnMerger(ColumnMerger merger) { g_columnMerger = merger; }

// A missing neighbour line is reported with the same message as a differing number of bars.
bool CSystemLayout::CheckColumnsLike(const CSystemLayout* other) const {
  if (other && !m_columns.empty() && other->GetColumnCount() == GetColumnCount()) return true;
  if (g_messageHandler) g_messageHandler(kStringBarlineCountsDiffer);
  return false;
}

bool CSystemLayout::CheckColumnsLikeNext() const {
  return CheckColumnsLike(m_page ? m_page->GetNextLine(this, true) : nullptr);
}

bool CSystemLayout::CheckColumnsLikePrevious() const {
  return CheckColumnsLike(m_page ? m_page->GetPrevLine(this, true) : nullptr);
}

// Merges the columns pairwise from the left; the first argument of the merger is the column that
// receives. Surplus columns of the longer line are left out, so equal counts should be checked
// beforehand with CheckColumnsLike. The loop stops at the first failure, so false can follow pairs
// that were already merged.
bool CSystemLayout::MergeColumns(CSystemLayout* other, CUndoTransaction* undo, bool intoOther) {
  if (!other || !g_columnMerger) return false;
  const size_t n = std::min(m_columns.size(), size_t(other->GetColumnCount()));
  for (size_t i = 0; i < n; ++i) {
    CSystem* mine = m_columns[i].column;
    CSystem* theirs = other->GetBarColumn(int32_t(i));
    if (!mine || !theirs) return false;
    if (!(intoOther ? g_columnMerger(*theirs, *mine, undo) : g_columnMerger(*mine, *theirs, undo))) return false;
  }
  return true;
}

// This line's columns go into the previous line, whereas MergeWithNextUndoable brings the next
// line's into this one; either way the upper line receives.
bool CSystemLayout::MergeWithPreviousUndoable(CUndoTransaction* undo) {
  return MergeColumns(m_page ? m_page->GetPrevLine(this, true) : nullptr, undo, true);
}

bool CSystemLayout::MergeWithNextUndoable(CUndoTransaction* undo) {
  return MergeColumns(m_page ? m_page->GetNextLine(this, true) : nullptr, undo, false);
}
