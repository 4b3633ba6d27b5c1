/*
 * Carries the findings of a music page recogniser, given as pixel boxes, into a score behind
 * IRecogScoreTarget, which is a grid of bar columns and staff rows. After CreatePart, a page goes
 * through BeginPage, BuildMeasures, the calls that split bars and add ossias, the symbol calls and
 * EndPage, because the later steps look up what the earlier ones laid out. A symbol finds its
 * measure through a numbered cursor, which names a system and a stave, and through its x, which is
 * walked along the widths of that system's bars. For this the page's list of systems and the list
 * of their first columns must stay in step. A failed lookup gives -1, false or an empty reference,
 * and the symbol is left out.
 */
#include "recog/locpage/ScoreBuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "recog/driver/StaveTable.h"
#include "recog/text/WordDictionary.h"

namespace cant::recog {

// ---- page result lists ----

int CRecogStaveInfo::GetStaffPosition(int y) const {
  const int mid = (top + bottom) / 2;
  if (lineCount >= 2) {
    const int h = bottom - top;
    // A box without height would divide by zero, so any y counts as the middle.
    if (h == 0) return 0x800400;
    return 0x800400 + static_cast<int>(std::trunc((512.0 * lineCount - 512.0) / h * (mid - y)));
  }
  // With fewer than two lines there is no gap to measure, so the recorded line spacing stands for
  // 512.
  if (lineSpacing == 0) return 0x800400;
  return 0x800400 + ((mid - y) * 512) / lineSpacing;
}

// Compares addresses, so it answers for the stave object the system owns; a copy of it would give
// false.
bool CRecogStaveInfo::IsLastInSystem() const {
  return system && system->StaveCount() > 0 && &system->Stave(system->StaveCount() - 1) == this;
}

// Expects the new stave to be in staves_ already. A size of 1 then means the first stave, whose
// box is taken as it is so that the members' starting values do not enter the minimum and maximum.
void CRecogSystemInfo::Grow(const CRect& box) {
  if (staves_.size() == 1) {
    left = static_cast<int16_t>(box.left);
    top = static_cast<int16_t>(box.top);
    right = static_cast<int16_t>(box.right);
    bottom = static_cast<int16_t>(box.bottom);
    return;
  }
  left = static_cast<int16_t>(std::min<int>(left, box.left));
  top = static_cast<int16_t>(std::min<int>(top, box.top));
  right = static_cast<int16_t>(std::max<int>(right, box.right));
  bottom = static_cast<int16_t>(std::max<int>(bottom, box.bottom));
}

CRecogStaveInfo& CRecogSystemInfo::InsertStave(int position, const CRect& box, int pageIndex, bool ossia,
                                               int lineCount, int spacing) {
  auto stave = std::make_unique<CRecogStaveInfo>();
  stave->left = static_cast<int16_t>(box.left);
  stave->top = static_cast<int16_t>(box.top);
  stave->right = static_cast<int16_t>(box.right);
  stave->bottom = static_cast<int16_t>(box.bottom);
  stave->pageIndex = pageIndex;
  stave->ossia = ossia;
  stave->lineCount = lineCount;
  stave->lineSpacing = spacing;
  stave->system = this;
  // A negative position inserts at the front and one past the end appends.
  const size_t at = std::min(static_cast<size_t>(std::max(position, 0)), staves_.size());
  CRecogStaveInfo& ref = *stave;
  // The list holds pointers, so references and pointers to staves stay good when later insertions
  // move the entries along.
  staves_.insert(staves_.begin() + static_cast<std::ptrdiff_t>(at), std::move(stave));
  Grow(box);
  return ref;
}

CRecogStaveInfo& CRecogSystemInfo::AddStave(const CRect& box, int pageIndex, bool ossia, int lineCount, int spacing) {
  return InsertStave(StaveCount(), box, pageIndex, ossia, lineCount, spacing);
}

// Measures to the middle of a stave. At equal distance the earlier stave wins, and a system
// without staves gives null.
const CRecogStaveInfo* CRecogSystemInfo::NearestStave(int y) const {
  const CRecogStaveInfo* best = nullptr;
  long long bestDistance = LLONG_MAX;
  for (const auto& s : staves_) {
    const long long d = std::llabs(static_cast<long long>((s->top + s->bottom) / 2) - y);
    if (d < bestDistance) {
      bestDistance = d;
      best = s.get();
    }
  }
  return best;
}

// The systems are allocated one by one, so a returned reference stays good while more systems are
// added. The staves' back pointers depend on this.
CRecogSystemInfo& CRecogSystemList::AddSystem() {
  systems_.push_back(std::make_unique<CRecogSystemInfo>());
  return *systems_.back();
}

int CRecogSystemList::GetStaveCount() const {
  int n = 0;
  for (const auto& s : systems_) n += s->StaveCount();
  return n;
}

// k counts staves through the whole page. With systems of 2 and 3 staves, k = 3 lies in system 1
// and becomes 3 - 2 = 1, its second stave.
const CRecogStaveInfo* CRecogSystemList::GetStave(int k) const {
  const int sys = SystemOfStave(k);
  if (sys < 0) return nullptr;
  for (int i = 0; i < sys; ++i) k -= systems_[static_cast<size_t>(i)]->StaveCount();
  return &systems_[static_cast<size_t>(sys)]->Stave(k);
}

// Takes off the staves of the systems passed until k fits. With 2 and 3 staves, 4 gives system 1,
// while 5 is past the end and gives -1.
int CRecogSystemList::SystemOfStave(int k) const {
  if (k < 0) return -1;
  for (size_t i = 0; i < systems_.size(); ++i) {
    if (k < systems_[i]->StaveCount()) return static_cast<int>(i);
    k -= systems_[i]->StaveCount();
  }
  return -1;
}

// ---- builder ----

CRecogScoreBuilder::CRecogScoreBuilder(IRecogScoreTarget& score, RecogObjectIdCounter& ids, bool joinSystemsIntoPart)
    : score_(score), ids_(ids), joinSystems_(joinSystemsIntoPart) {}

CRecogScoreBuilder::~CRecogScoreBuilder() = default;

// Ids are drawn in order, one for each measure that a new row or column brings. A negative n gives
// an empty list.
std::vector<uint32_t> CRecogScoreBuilder::Ids(int n) {
  std::vector<uint32_t> v(static_cast<size_t>(std::max(n, 0)));
  for (auto& id : v) id = NextId();
  return v;
}

void CRecogScoreBuilder::CreatePart() {
  score_.CreatePart(NextId());
  hasPart_ = true;
  // The phases are 0 without a part, 1 with a part but no open page, 2 with an open page and 3
  // once its measures are built.
  phase_ = 1;
  // BeginPage counts up before it uses the index, so the first page becomes 0.
  pageIndex_ = -1;
}

void CRecogScoreBuilder::ReleasePart() {
  hasPart_ = false;
  phase_ = 0;
}

void CRecogScoreBuilder::BeginPage(const std::string& imagePath, unsigned pageNumber, const RecogPageTemplate& page,
                                   int resolution) {
  phase_ = 2;
  // Holds the first columns of the open page's systems only. It is cleared here and not in
  // EndPage, which still needs it to work out the margins.
  systemStarts_.clear();
  ++pageIndex_;
  systems_ = std::make_unique<CRecogSystemList>();
  if (!imagePath.empty()) score_.SetPageImage(pageIndex_, imagePath, pageNumber);
  template_ = page;
  // ToUnits divides by the resolution, so zero and negative values are replaced.
  resolution_ = resolution > 0 ? resolution : 300;
  for (auto& c : cursors_) c = {};
}

// The product is formed in 64 bits so that large pixel values do not overflow. The result is cut
// towards zero, so converting a sum can differ by a unit from adding two converted values.
int CRecogScoreBuilder::ToUnits(int pixels) const {
  return static_cast<int>(static_cast<long long>(pixels) * kUnitsPerInch / resolution_);
}

// Gives the place in the bar as a fraction of 32768, counted from the end of the leading space.
// With width 4000, leading space 1000 and offset 2500 it is 1500 * 32768 / 3000 = 16384, half way.
// An offset inside the leading space comes out negative, which some callers raise to 0.
int CRecogScoreBuilder::BarPosition(int offset, int leadingSpace, int width) const {
  if (width == leadingSpace) return 0;
  return static_cast<int>(std::trunc(static_cast<double>(offset - leadingSpace) * 32768.0 / (width - leadingSpace)));
}

// ---- cursors ----

void CRecogScoreBuilder::ResetCursor(int i) { cursors_.at(static_cast<size_t>(i)) = {}; }
// Keeps the system, so that a following SelectStave with kNext begins at stave 0. The checked
// access throws for a cursor number out of range.
void CRecogScoreBuilder::ResetCursorStave(int i) { cursors_.at(static_cast<size_t>(i)).stave = -1; }
void CRecogScoreBuilder::CopyCursor(int from, int to) {
  cursors_.at(static_cast<size_t>(to)) = cursors_.at(static_cast<size_t>(from));
}

int CRecogScoreBuilder::GetSystemCount() const { return systems_ ? systems_->SystemCount() : 0; }

// A cursor without a valid system has 0 staves, which makes SelectStave refuse whatever index it
// is given.
int CRecogScoreBuilder::GetStaveCount(int i) const {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount()) return 0;
  return systems_->System(c.system).StaveCount();
}

// The reverse of SelectPageStave: adds the staves of the systems before the cursor's own to its
// stave number.
int CRecogScoreBuilder::GetCursorStavePageIndex(int i) const {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.stave < 0 || c.system >= GetSystemCount()) return -1;
  int k = c.stave;
  for (int s = 0; s < c.system; ++s) k += systems_->System(s).StaveCount();
  return k;
}

bool CRecogScoreBuilder::SelectSystem(int i, int n) {
  Cursor& c = cursors_.at(static_cast<size_t>(i));
  // A cleared cursor holds -1, so kNext starts at system 0. Running past the last system clears
  // the cursor again, and a further kNext would start over.
  const int index = n == kNext ? c.system + 1 : n;
  c.stave = -1;
  if (index >= 0 && index < GetSystemCount()) {
    c.system = index;
    return true;
  }
  c.system = -1;
  return false;
}

bool CRecogScoreBuilder::SelectStave(int i, int n) {
  Cursor& c = cursors_.at(static_cast<size_t>(i));
  // Here -1 asks for the stave before the current one, not for a cleared cursor. Stepping back
  // from stave 0 fails and leaves the stave cleared but the system kept.
  const int index = n == kNext ? c.stave + 1 : n == -1 ? c.stave - 1 : n;
  if (index >= 0 && index < GetStaveCount(i)) {
    c.stave = index;
    return true;
  }
  c.stave = -1;
  return false;
}

// On failure the cursor stays where it was, unlike in SelectSystem and SelectStave, which clear
// it.
bool CRecogScoreBuilder::SelectPageStave(int i, int k) {
  if (!systems_ || k < 0) return false;
  const int sys = systems_->SystemOfStave(k);
  if (sys < 0) return false;
  for (int s = 0; s < sys; ++s) k -= systems_->System(s).StaveCount();
  cursors_.at(static_cast<size_t>(i)) = {sys, k};
  return true;
}

void CRecogScoreBuilder::SelectNearestStave(int i, int y) {
  // This is also the result on a page without staves, so the cursor may then name a stave that
  // does not exist; CursorStave answers null for it.
  Cursor best{0, 0};
  long long bestDistance = LLONG_MAX;
  for (int s = 0; s < GetSystemCount(); ++s) {
    const CRecogSystemInfo& sys = systems_->System(s);
    const CRecogStaveInfo* near = sys.NearestStave(y);
    if (!near) continue;
    const long long d = std::llabs(static_cast<long long>((near->top + near->bottom) / 2) - y);
    if (d < bestDistance) {
      bestDistance = d;
      // NearestStave gives a pointer, so the stave's number is found again by comparing addresses.
      for (int k = 0; k < sys.StaveCount(); ++k)
        if (&sys.Stave(k) == near) best = {s, k};
    }
  }
  cursors_.at(static_cast<size_t>(i)) = best;
}

// Takes the first stave whose bottom lies below y, so a y inside a stave picks that stave. Ossias
// are passed over, but when nothing matches the cursor goes to the last stave of the page,
// whatever its kind.
void CRecogScoreBuilder::SelectStaveBelow(int i, int y) {
  Cursor last{0, 0};
  for (int s = 0; s < GetSystemCount(); ++s) {
    const CRecogSystemInfo& sys = systems_->System(s);
    for (int k = 0; k < sys.StaveCount(); ++k) {
      last = {s, k};
      const CRecogStaveInfo& st = sys.Stave(k);
      if (!st.ossia && y < st.bottom) {
        cursors_.at(static_cast<size_t>(i)) = last;
        return;
      }
    }
  }
  cursors_.at(static_cast<size_t>(i)) = last;
}

// Searches from the foot of the page upwards for a stave that ends above y. If there is none, the
// cursor is left alone.
bool CRecogScoreBuilder::SelectStaveAbove(int i, int y) {
  for (int s = GetSystemCount() - 1; s >= 0; --s) {
    const CRecogSystemInfo& sys = systems_->System(s);
    for (int k = sys.StaveCount() - 1; k >= 0; --k) {
      const CRecogStaveInfo& st = sys.Stave(k);
      if (!st.ossia && st.bottom < y) {
        cursors_.at(static_cast<size_t>(i)) = {s, k};
        return true;
      }
    }
  }
  return false;
}

bool CRecogScoreBuilder::SelectSystemBelow(int i, int y) {
  for (int s = 0; s < GetSystemCount(); ++s) {
    const CRecogSystemInfo& sys = systems_->System(s);
    for (int k = 0; k < sys.StaveCount(); ++k) {
      const CRecogStaveInfo& st = sys.Stave(k);
      if (st.ossia || !(st.top > y)) continue;
      // The first stave to begin below y must open its system. If y lies between staves 0 and 1 of
      // a system, stave 1 is met first and the answer is false, because y is inside the system and
      // not above it.
      if (k != 0) return false;
      cursors_.at(static_cast<size_t>(i)) = {s, 0};
      return true;
    }
  }
  return false;
}

// Saves the whole set of cursors. Calls may be nested, and PopCursors brings back the latest set.
void CRecogScoreBuilder::PushCursors() { saved_.push_back(cursors_); }

void CRecogScoreBuilder::PopCursors() {
  if (saved_.empty()) return;
  cursors_ = saved_.back();
  saved_.pop_back();
}

// ---- grid lookups ----

int CRecogScoreBuilder::SystemStartColumn(int system) const {
  if (system < 0 || system >= static_cast<int>(systemStarts_.size())) return -1;
  return systemStarts_[static_cast<size_t>(system)];
}

// Gives the column after the system's last bar. With starts 4 and 9 and 12 columns, system 0 has
// columns 4 to 8 and system 1 has 9 to 11. A negative system is not refused here, so check
// SystemStartColumn first.
int CRecogScoreBuilder::SystemEndColumn(int system) const {
  if (system + 1 < static_cast<int>(systemStarts_.size())) return systemStarts_[static_cast<size_t>(system + 1)];
  return score_.ColumnCount();
}

int CRecogScoreBuilder::GetSystemBarCount(int system) const {
  const int start = SystemStartColumn(system);
  if (start < 0) return 0;
  return std::max(0, SystemEndColumn(system) - start);
}

bool CRecogScoreBuilder::IsSystemStart(int column) const {
  return std::find(systemStarts_.begin(), systemStarts_.end(), column) != systemStarts_.end();
}

// A column ends a system when it is the last of the score or when the next column begins another
// system of the open page.
bool CRecogScoreBuilder::IsSystemEnd(int column) const {
  return column + 1 >= score_.ColumnCount() || IsSystemStart(column + 1);
}

// x is in units from the left edge of the system. With bar widths 3000 and 2000, x = 3500 gives
// the second bar and offset 500, and x = 3000 gives it with offset 0.
int CRecogScoreBuilder::FindBarColumnAt(int i, int x, int& offset) const {
  int c = SystemStartColumn(cursors_.at(static_cast<size_t>(i)).system);
  if (c < 0 || c >= score_.ColumnCount()) return -1;
  int passed = 0;
  // The walk stops at the system's last bar, so an x past the right edge gets that bar with an
  // offset beyond its width. An x left of the system gets the first bar with a negative offset.
  while (!IsSystemEnd(c) && x >= passed + score_.GetColumnWidth(c)) {
    passed += score_.GetColumnWidth(c);
    ++c;
  }
  offset = x - passed;
  return c;
}

// Rows are shared by the whole score, and a system with fewer staves leaves some unused, so a
// stave number has to be counted over the rows in use. If rows 1 and 3 are in use, stave 1 is row
// 3.
int CRecogScoreBuilder::InUseRow(int column, int stave) const {
  int seen = 0;
  for (int r = 0; r < score_.RowCount(); ++r) {
    if (!score_.GetMeasure(column, r).inUse) continue;
    if (seen++ == stave) return r;
  }
  return -1;
}

RecogMeasureRef CRecogScoreBuilder::FindStaveMeasureAt(int i, int x, int& offset) const {
  return MeasureAtUnits(i, ToUnits(x), offset);
}

RecogMeasureRef CRecogScoreBuilder::MeasureAtUnits(int i, int xUnits, int& offset) const {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount() || c.stave < 0) return {};
  // xUnits counts from the left edge of the page, while FindBarColumnAt wants it from the left
  // edge of the system.
  const int column = FindBarColumnAt(i, xUnits - ToUnits(systems_->System(c.system).left), offset);
  if (column < 0) return {};
  const int row = InUseRow(column, c.stave);
  if (row < 0) return {};
  return {column, row};
}

RecogMeasureRef CRecogScoreBuilder::GetCursorFirstMeasure(int i) const {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  const int column = SystemStartColumn(c.system);
  if (column < 0 || c.stave < 0 || column >= score_.ColumnCount()) return {};
  const int row = InUseRow(column, c.stave);
  if (row < 0) return {};
  return {column, row};
}

// ---- bars and measures ----

void CRecogScoreBuilder::BuildMeasures(const RecogStaveTable& staves) {
  const int count = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  // BuildSystem takes at least one record and returns the index after its last one, so the loop
  // moves forward and ends.
  for (int first = 0; first < count;) first = BuildSystem(staves, first);
  // Has to wait for the last system, since the space between two staves is shared out between
  // them.
  SetSystemSpacing();
  phase_ = 3;
}

namespace {
int FirstLineY(const RecogStaveRecord& r) { return r.samples[0].lineY[0]; }
int LastLineY(const RecogStaveRecord& r) {
  // Clamping to at least 1 makes a record without lines answer with its first entry, so its height
  // is 0 and the index stays inside the array.
  const int n = std::clamp<int>(r.samples[0].lineCount, 1, kMaxStaveLines);
  return r.samples[0].lineY[n - 1];
}
int LeftX(const RecogStaveRecord& r) { return r.samples[0].x; }
int RightX(const RecogStaveRecord& r) {
  const int n = std::clamp<int>(r.sampleCount, 1, kMaxStaveSamples);
  return r.samples[n - 1].x;
}
}  // namespace

// Walks the records and the page's staves side by side, so an ossia's record must come just before
// that of the stave it stands over. For the records stave, ossia, stave and a system of two
// staves, the ossia goes in at 1 and the old stave 1 becomes stave 2, which then meets record 2.
void CRecogScoreBuilder::BuildOssias(const RecogStaveTable& staves) {
  if (!systems_) return;
  const int count = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  int k = 0;
  for (int s = 0; s < systems_->SystemCount(); ++s) {
    CRecogSystemInfo& sys = systems_->System(s);
    // The stave count is read anew on each turn because AddOssia makes the system longer.
    for (int j = 0; j < sys.StaveCount() && k < count; ++j, ++k) {
      if (staves.staves[k].addedStave == 1 && !sys.Stave(j).ossia) AddOssia(staves.staves[k], k, s, j);
      sys.Stave(j).pageIndex = k;
    }
  }
  SetSystemSpacing();
}

void CRecogScoreBuilder::AddOssia(const RecogStaveRecord& record, int k, int system, int position) {
  CRecogSystemInfo& sys = systems_->System(system);
  const int start = SystemStartColumn(system);
  if (start < 0 || start >= score_.ColumnCount()) return;
  // The row of the stave the ossia stands over; the ossia's row goes right above it.
  const int row = InUseRow(start, position);
  if (row < 0) return;
  const CRect box(LeftX(record), FirstLineY(record), RightX(record), LastLineY(record));
  // The page list and the score rows get the ossia at matching places, which keeps InUseRow's
  // counting in agreement with the stave numbers.
  sys.InsertStave(position, box, k, true, 5, record.lineSpacing);
  score_.InsertStaff(row, NextId(), true, Ids(score_.ColumnCount()));
  const int spacing = ToUnits(LastLineY(record) - FirstLineY(record)) / 4;
  // The new row is switched on for the bars of this system alone.
  for (int c = start; c < SystemEndColumn(system); ++c) {
    RecogMeasureData m = score_.GetMeasure(c, row);
    m.inUse = true;
    m.lineCount = 5;
    m.lineSpacing = spacing;
    score_.SetMeasure(c, row, m);
  }
}

// first must lie below the record count, since its record is read without a check. Returns the
// index of the next system's first record.
int CRecogScoreBuilder::BuildSystem(const RecogStaveTable& staves, int first) {
  const int count = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  // 1. The system's records: each further one while the one before it continues.
  int n = 1;
  while (first + n < count && (staves.staves[first + n - 1].joinFlags & 4)) ++n;
  const RecogStaveRecord& lastRecord = staves.staves[first + n - 1];
  // The bottom stave's length becomes the width of the whole system's bar column.
  const int length = ToUnits(RightX(lastRecord) - LeftX(lastRecord));

  // 2. Staff rows.
  while (score_.CountRealStaves() < n) {
    // Joined systems gain new rows at the bottom, others at the top, and MarkSystemStaves counts
    // from the opposite end to match. Without joining, a 3-stave system after a 2-stave one puts a
    // row in at 0, and the earlier system keeps the bottom two rows.
    const int row = joinSystems_ ? score_.RowCount() : 0;
    const uint32_t staffId = NextId();
    score_.InsertStaff(row, staffId, false, Ids(score_.ColumnCount()));
  }
  // 3. Bar column.
  int column;
  // The single column that the score has before the first page's first system is used for that
  // system, so no empty bar is left in front.
  if (systemStarts_.empty() && pageIndex_ == 0 && score_.ColumnCount() == 1) {
    column = 0;
  } else {
    column = score_.ColumnCount();
    // Drawn before the call, because the order in which arguments are evaluated is not fixed and
    // the order of the ids would vary with it.
    const uint32_t id1 = NextId(), id2 = NextId();
    score_.CreateColumnAt(column, id1, id2, false, Ids(score_.RowCount()));
  }
  // Entry s must be the first column of system s, so this goes together with the single AddSystem
  // call below.
  systemStarts_.push_back(column);
  // 4. Mark and width.
  MarkSystemStaves(column, n);
  // At least 1, because SplitBarAt divides by the width.
  score_.SetColumnWidth(column, std::max(1, length));

  // 5. Page result.
  CRecogSystemInfo& sys = systems_->AddSystem();
  int smallestLeft = INT_MAX;
  for (int i = 0; i < n; ++i) {
    const RecogStaveRecord& r = staves.staves[first + i];
    const int lines = r.samples[0].lineCount;
    CRect box(LeftX(r), FirstLineY(r), RightX(r), LastLineY(r));
    // Staves of few lines get a box as tall as a five-line stave, since later code takes a quarter
    // of the height as one gap. A single line at y = 200 with spacing 10 gets 4 * 10 / 2 = 20 on
    // both sides, so 180 to 220.
    if (lines < 4) {
      box.top -= (5 - lines) * r.lineSpacing / 2;
      box.bottom += (5 - lines) * r.lineSpacing / 2;
    }
    sys.AddStave(box, first + i, false, lines, r.lineSpacing);
    smallestLeft = std::min(smallestLeft, LeftX(r));
  }
  // 6. Statistics.
  ++stats_.systemsBuilt;
  if (n > stats_.mostStaves) {
    stats_.mostStaves = n;
    stats_.mostStavesCount = 1;
    // The page being built has not been counted in pagesEnded yet. Ties raise the count but keep
    // the page on which the number was first reached.
    stats_.mostStavesPage = stats_.pagesEnded + 1;
  } else if (n == stats_.mostStaves) {
    ++stats_.mostStavesCount;
  }
  if (n < stats_.fewestStaves) {
    stats_.fewestStaves = n;
    stats_.fewestStavesCount = 1;
    stats_.fewestStavesPage = stats_.pagesEnded + 1;
  } else if (n == stats_.fewestStaves) {
    ++stats_.fewestStavesCount;
  }
  // 7. Column parameters.
  const int leftOffset = ToUnits(smallestLeft);
  score_.SetColumnParam(column, 1, leftOffset);
  // What is left of the page width to the right of the system: with a width of 20000, an offset of
  // 2000 and a length of 15000 this is 2999. EndPage later takes the common margins out of
  // parameters 1 and 2.
  score_.SetColumnParam(column, 2, template_.width - leftOffset - length - 1);

  // 8. Measures, top row first, one record each.
  int record = first;
  // MarkSystemStaves has switched on one row for each record, so going down the rows pairs the
  // records with them in order. Ossia rows have no record here and are skipped.
  for (int row = 0; row < score_.RowCount() && record < first + n; ++row) {
    RecogMeasureData m = score_.GetMeasure(column, row);
    if (!m.inUse || score_.IsOssiaRow(row)) continue;
    const RecogStaveRecord& r = staves.staves[record++];
    uint32_t flags = score_.GetStaffFlags(row);
    const bool below = r.barlineFlags & 4, above = r.barlineFlags & 8;
    // The flags belong to the row and not to the bar, so later systems change what earlier ones
    // set. Both bits clear both flags, neither bit sets both, and a single bit clears just the
    // opposite flag.
    if (below && above) flags &= ~(kStaffBarBelow | kStaffBarAbove);
    else if (below) flags &= ~kStaffBarAbove;
    else if (above) flags &= ~kStaffBarBelow;
    else flags |= kStaffBarBelow | kStaffBarAbove;
    // Bit 4 alone marks the top end of a group and bit 8 alone its bottom end; both together mean
    // a stave in between. Codes 4, 12 and 8 therefore describe a group of three. These flags are
    // added and not taken back.
    auto mark = [&flags](int code, uint32_t any, uint32_t top, uint32_t bottom) {
      const bool a = code & 4, b = code & 8;
      if (a || b) flags |= any;
      if (a && !b) flags |= top;
      if (b && !a) flags |= bottom;
    };
    mark(r.barlineWord3 & 0xFF, kStaffBracket, kStaffBracketTop, kStaffBracketBottom);
    mark(r.barlineWord5 & 0xFF, kStaffBrace, kStaffBraceTop, kStaffBraceBottom);
    score_.SetStaffFlags(row, flags);

    const int lines = r.samples[0].lineCount;
    // The measured height is shared among the gaps. With one line or none there is no gap to
    // divide by, so the recorded spacing is used.
    const int spacing = lines <= 1 ? r.lineSpacing : (LastLineY(r) - FirstLineY(r)) / (lines - 1);
    m.lineSpacing = ToUnits(spacing);
    m.recogRect = CRect(LeftX(r), FirstLineY(r), RightX(r), LastLineY(r));
    m.recogPage = pageIndex_;
    if (lines > 0) {
      // A stave read with two lines is stored with three.
      m.lineCount = lines == 2 ? 3 : lines;
    } else {
      m.lineCount = 5;
      // If no lines were read, the bar to the left on the same row lends its count, even when it
      // belongs to the system before. Failing that, the count stays 5.
      if (column > 0) {
        const int previous = score_.GetMeasure(column - 1, row).lineCount;
        if (previous > 0) m.lineCount = previous;
      }
    }
    score_.SetMeasure(column, row, m);
  }
  return first + n;
}

// Switches on the first n real rows, counted from the top when systems are joined and otherwise
// from the bottom, and switches the others off. Ossia rows go off without being counted.
void CRecogScoreBuilder::MarkSystemStaves(int column, int n) {
  const int rows = score_.RowCount();
  if (rows == 0) return;
  int counted = 0;
  for (int k = 0; k < rows; ++k) {
    const int row = joinSystems_ ? k : rows - 1 - k;
    RecogMeasureData m = score_.GetMeasure(column, row);
    if (score_.IsOssiaRow(row)) {
      m.inUse = false;
    } else {
      m.inUse = counted < n;
      ++counted;
    }
    score_.SetMeasure(column, row, m);
  }
}

// Works through cursor 3 and clears it at the end, so a caller must not keep a place in that
// cursor across this call. It can be run again after staves are added, since it sets the spaces
// afresh.
void CRecogScoreBuilder::SetSystemSpacing() {
  const int cur = 3;
  RecogMeasureRef previous;
  int previousColumn = -1;
  int previousBottom = 0;
  bool first = true;
  for (int s = 0; s < GetSystemCount(); ++s) {
    const CRecogSystemInfo& sys = systems_->System(s);
    for (int k = 0; k < sys.StaveCount(); ++k) {
      cursors_[cur] = {s, k};
      const CRecogStaveInfo& st = sys.Stave(k);
      int gap = ToUnits(first ? st.top : st.top - previousBottom);
      const RecogMeasureRef m = GetCursorFirstMeasure(cur);
      if (m) {
        // Overlapping staves give a negative gap. It is stored in the column's parameter 4, and
        // the spaces themselves become 0.
        if (gap < 0) {
          score_.SetColumnParam(m.column, 4, gap);
          // The first stave of a system that does not overlap sets the parameter back, so a value
          // from an earlier run does not stay.
          gap = 0;
        } else if (m.column != previousColumn) {
          score_.SetColumnParam(m.column, 4, 0);
        }
        if (!first && previous) {
          // Half the gap goes below the upper stave and half above the lower one, so 600 units
          // become 300 and 300. The first stave on the page keeps its full distance from the top
          // edge.
          gap /= 2;
          RecogMeasureData p = score_.GetMeasure(previous.column, previous.row);
          p.spaceBelow = gap;
          score_.SetMeasure(previous.column, previous.row, p);
        }
        RecogMeasureData d = score_.GetMeasure(m.column, m.row);
        d.spaceAbove = gap;
        score_.SetMeasure(m.column, m.row, d);
      }
      previous = m;
      previousColumn = m.column;
      previousBottom = st.bottom;
      first = false;
    }
  }
  if (previous) {
    RecogMeasureData p = score_.GetMeasure(previous.column, previous.row);
    // The last stave takes the remaining height down to the edge of the page.
    p.spaceBelow = template_.height - ToUnits(previousBottom);
    score_.SetMeasure(previous.column, previous.row, p);
  }
  ResetCursor(cur);
}

// x is in pixels from the left edge of the system. The result names a column and whether the
// barline is at its end (true) or its start (false). After a split that is the start of the new
// column.
RecogBarRef CRecogScoreBuilder::SplitBarAt(int i, int x, int tolerance, int barWidth) {
  int offset = 0;
  const int column = FindBarColumnAt(i, ToUnits(x), offset);
  if (column < 0) return {};
  const int system = cursors_.at(static_cast<size_t>(i)).system;
  const CRecogSystemInfo& sys = systems_->System(system);
  const int d = sys.StaveCount() > 0 ? ToUnits((sys.Stave(0).bottom - sys.Stave(0).top) / 2) : 0;
  // A barline closer to the bar's start than half the height of the system's first stave is taken
  // as the one already there.
  if (offset < d) return {column, false};
  const int width = score_.GetColumnWidth(column);
  // The stave past a double or final barline is measured from the barline's right edge: the
  // barline's own strokes are no bar after it.
  const int rest = width - offset - ToUnits(std::max(barWidth, 0));
  // The same distance holds at the end of the bar. In the system's last bar a wider tolerance can
  // apply too, and a negative tolerance turns that test off.
  if (rest < d || (tolerance >= 0 && IsSystemEnd(column) && rest < ToUnits(tolerance))) return {column, true};

  const int added = column + 1;
  const uint32_t id1 = NextId(), id2 = NextId();
  score_.CreateColumnAt(added, id1, id2, true, Ids(score_.RowCount()));
  // The new column moves the systems after this one a place to the right. Their starts must
  // follow, or later lookups would land in the wrong bars.
  for (int& start : systemStarts_)
    if (start >= added) ++start;
  for (int row = 0; row < score_.RowCount(); ++row) {
    RecogMeasureData old = score_.GetMeasure(column, row);
    RecogMeasureData fresh = score_.GetMeasure(added, row);
    fresh.spaceAbove = old.spaceAbove;
    fresh.spaceBelow = old.spaceBelow;
    fresh.lineSpacing = old.lineSpacing;
    fresh.lineCount = old.lineCount;
    // The pixel box is cut in the same proportion as the width. With left 100, right 1100, width
    // 10000 and offset 2500 the cut is at 100 + 1000 * 2500 / 10000 = 350.
    const int cut = old.recogRect.left +
                    static_cast<int>(static_cast<long long>(old.recogRect.right - old.recogRect.left) * offset / width);
    fresh.recogRect = CRect(cut, old.recogRect.top, old.recogRect.right, old.recogRect.bottom);
    fresh.recogPage = old.recogPage;
    old.recogRect.right = cut;
    score_.SetMeasure(column, row, old);
    score_.SetMeasure(added, row, fresh);
  }
  // The two widths still add up to the old one, which keeps the bars further right in place for
  // FindBarColumnAt.
  score_.SetColumnWidth(added, width - offset);
  score_.SetColumnWidth(column, offset);
  // The loop above does not copy inUse, so the new column gets its rows switched on here.
  MarkSystemStaves(added, sys.StaveCount());
  return {added, false};
}

void CRecogScoreBuilder::EndPage() {
  // From here on cursor lookups find no system, so symbols of this page must be added before this
  // call.
  systems_.reset();
  phase_ = 1;
  const int columns = score_.ColumnCount();
  std::vector<int> starts;
  for (int c : systemStarts_)
    if (c >= 0 && c < columns) starts.push_back(c);
  if (!starts.empty()) {
    int left = INT_MAX, right = INT_MAX;
    for (int c : starts) {
      // The smallest offset on each side becomes the page margin, and the systems keep the
      // difference. Left offsets of 2000 and 2600 give a margin of 2000 and leave 0 and 600.
      left = std::min(left, score_.GetColumnParam(c, 1));
      right = std::min(right, score_.GetColumnParam(c, 2));
    }
    template_.leftMargin = left;
    template_.rightMargin = right;
    for (int c : starts) {
      score_.SetColumnParam(c, 1, score_.GetColumnParam(c, 1) - left);
      score_.SetColumnParam(c, 3, 2286 - left);
      score_.SetColumnParam(c, 2, score_.GetColumnParam(c, 2) - right);
    }
    for (int r = 0; r < score_.RowCount(); ++r) {
      RecogMeasureData m = score_.GetMeasure(starts.front(), r);
      if (!m.inUse) continue;
      // The top margin is limited to 6858 and the rest stays with the stave: 8000 units of space
      // become a margin of 6858 and 1142 above the stave.
      const int top = std::min(m.spaceAbove, 6858);
      template_.topMargin = top;
      m.spaceAbove -= top;
      score_.SetMeasure(starts.front(), r, m);
      break;
    }
    for (int r = score_.RowCount() - 1; r >= 0; --r) {
      RecogMeasureData m = score_.GetMeasure(starts.back(), r);
      if (!m.inUse) continue;
      const int p = m.lineSpacing;
      // Four line spacings stay below the last stave before anything goes to the margin, which is
      // again limited to 6858. With spacing 100, a space of 1000 gives a margin of 600, 9000 gives
      // 6858 and 300 gives 0.
      const int c = std::max(0, std::min(4 * p + 6858, m.spaceBelow) - 4 * p);
      template_.bottomMargin = c;
      m.spaceBelow -= c;
      score_.SetMeasure(starts.back(), r, m);
      break;
    }
  }
  // Comes after the margins are worked out. A page without systems is added with the template that
  // BeginPage received.
  score_.AddRecognizedPage(template_);
  ++stats_.pagesEnded;
}

// ---- events and single symbols ----

const CRecogStaveInfo* CRecogScoreBuilder::CursorStave(int i) const {
  // Gives null for a cursor outside the page. The pointer lasts until EndPage or the next
  // BeginPage drops the list of systems.
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount()) return nullptr;
  const CRecogSystemInfo& sys = systems_->System(c.system);
  if (c.stave < 0 || c.stave >= sys.StaveCount()) return nullptr;
  return &sys.Stave(c.stave);
}

// Uses the leading space as it is at this moment. Clefs, keys and time signatures widen it, and
// this class does not rework positions already given, so opening signs have to be added before the
// notes of their bar.
int CRecogScoreBuilder::Position(const RecogMeasureRef& m, int offset) const {
  return BarPosition(offset, score_.GetMeasure(m.column, m.row).leadingSpace, score_.GetColumnWidth(m.column));
}

int CRecogScoreBuilder::PlacedSymbol(int i, const CRect& box, RecogChunkKind kind, int value, int placementY) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(box.left), offset);
  const CRecogStaveInfo* stave = CursorStave(i);
  // The tests come before the id is drawn, so a symbol that finds no place uses up no id.
  if (!m || !stave) return -1;
  RecogChunk chunk;
  chunk.kind = kind;
  chunk.id = NextId();
  chunk.position = Position(m, offset);
  chunk.value = value;
  chunk.hasPlacement = true;
  // Staff positions lie near 0x800400, well below this bit, so it can be set without disturbing
  // them.
  chunk.placement = stave->GetStaffPosition(placementY) | 0x8000000;
  return score_.AddMeasureChunk(m.column, m.row, chunk);
}

int CRecogScoreBuilder::AddClef(int i, const CRect& box, int value) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(box.left), offset);
  if (!m) return -1;
  const int p = Position(m, offset);
  // On an ossia row a clef past the middle of the bar (0x4000 of 0x8000) counts as a change, even
  // if the caller did not mark it as one.
  if (score_.IsOssiaRow(m.row) && p > 0x4000) value |= 0x80;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::Clef;
  chunk.id = NextId();
  chunk.value = value & 0x7F;
  // Bit 0x80 marks a change inside the bar, which keeps its position. Otherwise the clef opens the
  // bar at position 0 and pushes the leading space out to its right edge.
  if (value & 0x80) {
    chunk.position = p;
    // A change close after the bar's opening signs (drawn after the barline, or after the
    // clef a system begins with) may be the clef the bar begins with: the score takes it as
    // the bar's clef when no event of the bar comes before it.
    const CRecogStaveInfo* stave = CursorStave(i);
    const int space = stave ? ToUnits((stave->bottom - stave->top) / 4) : 0;
    // Four gaps past the leading space still count as near: with a leading space of 400 and a gap
    // of 100 the limit is offset 800. A stave without height gives no gap and so no such clef.
    chunk.nearBarStart = space > 0 && offset <= score_.GetMeasure(m.column, m.row).leadingSpace + 4 * space;
  } else {
    chunk.position = 0;
    RecogMeasureData data = score_.GetMeasure(m.column, m.row);
    data.leadingSpace = std::max(data.leadingSpace, offset + ToUnits(box.right) - ToUnits(box.left));
    score_.SetMeasure(m.column, m.row, data);
  }
  return score_.AddMeasureChunk(m.column, m.row, chunk);
}

int CRecogScoreBuilder::AddKeySignature(int i, const CRect& box, int kind, int count) {
  int offset = 0;
  // The middle of the box decides the bar, so a signature whose edge touches a barline still falls
  // on the right side of it.
  const RecogMeasureRef m = MeasureAtUnits(i, (ToUnits(box.left) + ToUnits(box.right)) / 2, offset);
  if (!m) return -1;
  // A key change in the right half of a system's last bar column stands after the notes: it
  // announces the next system's key, which that system prints again. Taken into this bar it
  // would change the bar's key and move its leading space past the notes, which then all
  // stand at the bar's start.
  if (IsSystemEnd(m.column) && 2 * offset > score_.GetColumnWidth(m.column)) return -1;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::KeySignature;
  chunk.id = NextId();
  chunk.value = kind;
  chunk.count = count;
  RecogMeasureData data = score_.GetMeasure(m.column, m.row);
  // offset points at the middle of the box, so half the box is added to reach its right edge. An
  // offset of 500 with a box from 400 to 600 gives 600.
  data.leadingSpace = std::max(data.leadingSpace, offset + ToUnits(box.right) - (ToUnits(box.left) + ToUnits(box.right)) / 2);
  score_.SetMeasure(m.column, m.row, data);
  return score_.AddMeasureChunk(m.column, m.row, chunk);
}

int CRecogScoreBuilder::AddTimeSignature(int i, const CRect& box, int numerator, int denominator) {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount()) return -1;
  const CRecogSystemInfo& sys = systems_->System(c.system);
  if (sys.StaveCount() == 0) return -1;
  // A signature with less than a quarter of the stave height between it and the system's right
  // edge is refused, as it stands after the last bar's music.
  if (sys.right < box.right + (sys.Stave(0).bottom - sys.Stave(0).top) / 4) return -1;
  int offset = 0;
  // Measured at the right edge of the box, so offset can serve directly as the new leading space.
  const int column = FindBarColumnAt(i, ToUnits(box.right - sys.left), offset);
  if (column < 0) return -1;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::TimeSignature;
  chunk.id = NextId();
  // With numerator 0 the second argument goes into count and the denominator stays 0. An ordinary
  // 3 over 4 gives count 3 and denominator 4.
  if (numerator == 0) {
    chunk.count = denominator;
    chunk.denominator = 0;
  } else {
    chunk.count = numerator;
    chunk.denominator = denominator;
  }
  chunk.value = 1;
  // The signature belongs to the whole column, so the rows all make room for it and their notes
  // stay aligned.
  for (int row = 0; row < score_.RowCount(); ++row) {
    RecogMeasureData data = score_.GetMeasure(column, row);
    data.leadingSpace = std::max(data.leadingSpace, offset);
    score_.SetMeasure(column, row, data);
  }
  return score_.AddColumnChunk(column, chunk);
}

int CRecogScoreBuilder::AddStem(int i, int x, int duration, int dots, bool side, int group) {
  int offset = 0;
  // A unit to the left or right decides the bar for a stem that stands exactly on a bar's
  // boundary.
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(x) + (side ? -1 : 1), offset);
  if (!m) return -1;
  RecogChunk event;
  event.kind = RecogChunkKind::VerticalEvent;
  event.id = NextId();
  event.position = std::max(0, Position(m, offset));
  const int handle = score_.AddMeasureChunk(m.column, m.row, event);
  if (handle < 0) return -1;
  RecogChunk stem;
  stem.kind = RecogChunkKind::Stem;
  stem.id = NextId();
  stem.duration = duration;
  stem.dots = dots;
  // AddNote hangs its notes on this stem, so a chord's notes must follow their own AddStem call
  // before the next one.
  currentStem_ = score_.AddToChunk(handle, stem);
  // A negative group means that the stem joins no span.
  if (currentStem_ >= 0 && group >= 0) score_.AddStemToSpan(group, currentStem_);
  return currentStem_;
}

int CRecogScoreBuilder::AddNote(int stepValue, int accidental, int side, const CRect& box) {
  if (currentStem_ < 0) return -1;
  RecogChunk note = PlacedChunk(RecogChunkKind::Note, box);
  note.hasPageRect = !box.IsRectEmpty();
  // The low 16 bits hold the step plus 32640 and the bits above them the side. Step 4 with side 0
  // gives 32644 | 0x80000.
  note.pitch = (stepValue + 32640) | (side < 0 ? 0x200000 : side == 0 ? 0x80000 : 0x10000);
  switch (accidental) {
    case 8: case 32: case 48: case 128: case 192: note.accidental = accidental; break;
    // An unknown accidental is dropped but the note is kept.
    default: note.accidental = 0;
  }
  return score_.AddToChunk(currentStem_, note);
}

int CRecogScoreBuilder::AddRest(int i, int x, int duration, int dots, const CRect& box) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(x), offset);
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!m || !stave) return -1;
  const int refY = duration < 4 ? box.bottom : (box.top + box.bottom) / 2;
  const int d = stave->GetStaffPosition(refY);
  // A step is 256 units. Adding 119 rounds up from a remainder of 137, so 0x800488 gives step
  // 0x8004 and 0x800489 gives 0x8005.
  int e = (d + 119) >> 8;
  // A rest within a step of the middle is put on the middle.
  if (e >= 0x8003 && e <= 0x8005) e = 0x8004;
  const RecogMeasureData data = score_.GetMeasure(m.column, m.row);
  const int lines = data.lineCount;
  const int bottomStep = 0x8005 - lines;
  if (e - 2 * lines - bottomStep + 2 > 20 || bottomStep - e > 20) return -1;
  RecogChunk event;
  event.kind = RecogChunkKind::VerticalEvent;
  event.id = NextId();
  event.position = std::max(0, Position(m, offset));
  const int handle = score_.AddMeasureChunk(m.column, m.row, event);
  if (handle < 0) return -1;
  RecogChunk rest = PlacedChunk(RecogChunkKind::Rest, box);
  rest.duration = duration;
  rest.dots = dots;
  int step = e;
  // Rests of these durations are moved one step further out when they lie away from the middle:
  // 0x8008 becomes 0x8009 and 0x8001 becomes 0x8000.
  if (duration >= 4) step = e < 0x8002 ? e - 1 : e > 0x8006 ? e + 1 : e;
  rest.restPosition = step | 0x80000;
  return score_.AddToChunk(handle, rest);
}

int CRecogScoreBuilder::AddPedal(int i, const CRect& box, int kind) {
  return PlacedSymbol(i, box, RecogChunkKind::Pedal, kind, (box.top + box.bottom) / 2);
}

int CRecogScoreBuilder::AddDynamics(int i, const CRect& box, int kind) {
  return PlacedSymbol(i, box, RecogChunkKind::Dynamics, kind, (box.top + box.bottom) / 2);
}

int CRecogScoreBuilder::AddArpeggio(int i, int event, const CRect& box, int previous) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave || event < 0) return -1;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::Arpeggio;
  chunk.id = NextId();
  // The shift drops the fraction of a step, so value and count hold the whole steps of the top and
  // bottom ends.
  chunk.value = (stave->GetStaffPosition(box.top) >> 8) | 0x80000;
  chunk.count = (stave->GetStaffPosition(box.bottom) >> 8) | 0x80000;
  chunk.linked = previous;
  return score_.AddToChunk(event, chunk);
}

int CRecogScoreBuilder::AddTempoSymbol(int i, const CRect& box, int kind) {
  // The lower edge sets the height here, where pedals and dynamics use the middle of the box.
  return PlacedSymbol(i, box, RecogChunkKind::TempoSymbol, kind, box.bottom);
}

int CRecogScoreBuilder::AddText(int i, const CRect& box, const std::string& text, int height, bool italic) {
  // The recogniser reads a flat as "%"; the word list repairs misread words, and what is left
  // unread becomes spaces.
  std::string prepared = text;
  std::replace(prepared.begin(), prepared.end(), '%', 'b');
  // Without a word list the text goes on unrepaired. The repair runs first because
  // ConvertTextMarks works on whatever it leaves.
  if (wordList) wordList->CorrectText(prepared);
  ConvertTextMarks(prepared, true);
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(box.left), offset);
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!m || !stave) return -1;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::Text;
  chunk.id = NextId();
  chunk.position = Position(m, offset);
  chunk.text = std::move(prepared);
  chunk.textSize = ToUnits(height) / 127;
  chunk.italic = italic;
  chunk.hasPlacement = true;
  chunk.placement = stave->GetStaffPosition(box.top) | 0x8000000;
  return score_.AddMeasureChunk(m.column, m.row, chunk);
}

int CRecogScoreBuilder::AddGuitarChord(int i, const CRect& box, const std::array<uint8_t, 56>& chord, bool lookUp,
                                       int value) {
  int offset = 0;
  // The chord is placed across by the middle of its box and in height by its lower edge.
  const RecogMeasureRef m = MeasureAtUnits(i, (ToUnits(box.left) + ToUnits(box.right)) / 2, offset);
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!m || !stave) return -1;
  RecogChunk chunk;
  chunk.kind = RecogChunkKind::GuitarChord;
  chunk.id = NextId();
  chunk.position = Position(m, offset);
  chunk.value = value;
  chunk.hasPlacement = true;
  chunk.placement = stave->GetStaffPosition(box.bottom) | 0x8000000;
  chunk.chord = chord;
  chunk.lookUp = lookUp;
  return score_.AddMeasureChunk(m.column, m.row, chunk);
}

// The count belongs to the column and so to the staves together; the cursor needs a system but no
// stave.
bool CRecogScoreBuilder::SetMultiMeasureRest(int i, const CRect& box, int count) {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount()) return false;
  int offset = 0;
  const int left = systems_->System(c.system).left;
  const int column = FindBarColumnAt(i, ToUnits((box.left + box.right) / 2 - left), offset);
  if (column < 0) return false;
  score_.SetMultiRestCount(column, count);
  return true;
}

bool CRecogScoreBuilder::SetMeasureRepeat(int i, const CRect& box, bool onlyIfEmpty) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, (ToUnits(box.left) + ToUnits(box.right)) / 2, offset);
  if (!m) return false;
  // Lets a caller keep a sign from turning a bar that already holds something into a repeat.
  if (onlyIfEmpty && score_.MeasureHasChunk(m.column, m.row)) return false;
  RecogMeasureData data = score_.GetMeasure(m.column, m.row);
  data.measureRepeat = true;
  score_.SetMeasure(m.column, m.row, data);
  return true;
}

// Builds an event, a stem and one note in a single call and returns the stem's handle.
// currentStem_ is left alone, so AddNote goes on adding to the last ordinary stem.
int CRecogScoreBuilder::AddGraceNote(int i, const CRect& box, int stepValue) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(box.left), offset);
  if (!m) return -1;
  RecogChunk event;
  event.kind = RecogChunkKind::VerticalEvent;
  event.id = NextId();
  event.grace = true;
  event.position = Position(m, offset);
  const int handle = score_.AddMeasureChunk(m.column, m.row, event);
  if (handle < 0) return -1;
  RecogChunk stem;
  stem.kind = RecogChunkKind::Stem;
  stem.id = NextId();
  stem.duration = 5;
  const int stemHandle = score_.AddToChunk(handle, stem);
  if (stemHandle < 0) return -1;
  // Halves the length that the score gave the new stem.
  score_.SetStemLength(stemHandle, score_.GetStemLength(stemHandle) / 2);
  RecogChunk note;
  note.kind = RecogChunkKind::Note;
  note.id = NextId();
  note.pitch = (stepValue + 32640) | 0x80000;
  score_.AddToChunk(stemHandle, note);
  return stemHandle;
}

// The returned handle is what AddTabNote needs. As with grace notes, currentStem_ is not touched.
int CRecogScoreBuilder::AddTabStem(int i, const CRect& box, int duration, int dots) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(box.left), offset);
  if (!m) return -1;
  RecogChunk event;
  event.kind = RecogChunkKind::VerticalEvent;
  event.id = NextId();
  event.position = std::max(0, Position(m, offset));
  const int handle = score_.AddMeasureChunk(m.column, m.row, event);
  if (handle < 0) return -1;
  RecogChunk stem = PlacedChunk(RecogChunkKind::TabStem, box);
  stem.duration = duration;
  stem.dots = dots;
  return score_.AddToChunk(handle, stem);
}

int CRecogScoreBuilder::AddTabNote(int tabStem, int string, int fret, const CRect& box) {
  if (tabStem < 0) return -1;
  RecogChunk note = PlacedChunk(RecogChunkKind::TabNote, box);
  note.count = string;
  note.value = fret;
  return score_.AddToChunk(tabStem, note);
}

void CRecogScoreBuilder::SetStemLength(int i, int stem, bool up, const CRect& box) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave || stem < 0) return;
  // Both edges go through GetStaffPosition, so the length is in staff position units and not in
  // pixels. The sign carries the direction, positive for up.
  const int length = std::abs(stave->GetStaffPosition(box.top) - stave->GetStaffPosition(box.bottom));
  score_.SetStemLength(stem, up ? length : -length);
}

int CRecogScoreBuilder::AddJump(int i, const CRect& box, int kind) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, (ToUnits(box.left) + ToUnits(box.right)) / 2, offset);
  if (!m) return -1;
  // The half of the bar in which the sign stands picks the left or the right barline.
  const bool right = offset >= score_.GetColumnWidth(m.column) / 2;
  // Kinds 8 and 9 exclude each other at a barline and 9 wins: an 8 is refused where a 9 stands,
  // and a 9 turns an existing 8 into itself and returns that handle. A second sign of the same
  // kind is refused as well.
  if (kind == 8 && score_.FindJumpAtBarline(m.column, right, 9) >= 0) return -1;
  if (score_.FindJumpAtBarline(m.column, right, kind) >= 0) return -1;
  if (kind == 9) {
    const int coda = score_.FindJumpAtBarline(m.column, right, 8);
    if (coda >= 0) {
      score_.SetJumpKind(coda, 9);
      return coda;
    }
  }
  RecogChunk jump;
  jump.kind = RecogChunkKind::Jump;
  jump.id = NextId();
  jump.value = kind;
  return score_.AddBarlineChunk(m.column, right, jump);
}

// The two ends are handled apart, so a bracket that runs on into another system can be given in
// pieces, with starts set on the first and ends on the last.
void CRecogScoreBuilder::AddEnding(int i, const CRect& box, bool starts, bool ends, int number) {
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  if (c.system < 0 || c.system >= GetSystemCount()) return;
  const int systemLeft = systems_->System(c.system).left;
  int offset = 0;
  if (starts) {
    const int column = FindBarColumnAt(i, ToUnits(box.left - systemLeft), offset);
    // An ending without a number is stored as 255.
    if (column >= 0)
      score_.SetBarlineEnding(column, offset >= score_.GetColumnWidth(column) / 2, number == 0 ? 255 : number);
  }
  if (ends) {
    const int column = FindBarColumnAt(i, ToUnits(box.right - systemLeft), offset);
    if (column >= 0) score_.SetBarlineEndingEnd(column, offset >= score_.GetColumnWidth(column) / 2);
  }
}

// ---- stem marks ----

void CRecogScoreBuilder::SetStemBeamSide(int stem, int side) {
  if (stem >= 0 && (side == 0 || side == 1)) score_.SetBeamSide(stem, side);
}

void CRecogScoreBuilder::SetStemArticulations(int stem, const std::array<uint8_t, 9>& bytes) {
  if (stem >= 0) score_.SetArticulations(stem, bytes);
}

void CRecogScoreBuilder::SetFermata(int chunk, int place) {
  // Values other than -1 and 1 are ignored, as is a negative handle.
  if (chunk >= 0 && (place == -1 || place == 1)) score_.SetFermata(chunk, place);
}

// ---- spanning marks ----

bool CRecogScoreBuilder::AnchorSpan(int i, const CRect& box, RecogSpan& span) {
  // Both ends are looked up on the cursor's stave. An end past the system's edge falls in its last
  // bar, so a mark does not run over into the next system. The span is changed only when both are
  // found.
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave) return false;
  int startOffset = 0, endOffset = 0;
  const RecogMeasureRef s = MeasureAtUnits(i, ToUnits(box.left), startOffset);
  const RecogMeasureRef e = MeasureAtUnits(i, ToUnits(box.right), endOffset);
  if (!s || !e) return false;
  span.row = s.row;
  // The leading 0 is the id, which CommitSpan fills in.
  span.start = {0, s.column, s.row, Position(s, startOffset)};
  span.end = {0, e.column, e.row, Position(e, endOffset)};
  span.hasBasePitch = true;
  span.basePitch = stave->GetStaffPosition((box.top + box.bottom) / 2) | 0x8000000;
  return true;
}

// Ids: the mark first, then its start and end anchors, then any further steps.
int CRecogScoreBuilder::CommitSpan(RecogSpan& span) {
  span.id = NextId();
  // An anchor without a column is unused and takes no id, as for ties and beams, which are held by
  // notes or stems.
  if (span.start.column >= 0) span.start.id = NextId();
  if (span.end.column >= 0) span.end.id = NextId();
  return score_.AddSpan(span);
}

int CRecogScoreBuilder::AnchoredMark(int i, const CRect& box, RecogSpanKind kind, int value) {
  RecogSpan span;
  span.kind = kind;
  span.value = value;
  if (!AnchorSpan(i, box, span)) return -1;
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddHairpin(int i, const CRect& box, bool crescendo) {
  return AnchoredMark(i, box, RecogSpanKind::Hairpin, crescendo ? 1 : 2);
}

int CRecogScoreBuilder::AddCrescendo(int i, const CRect& box, int kind) {
  return AnchoredMark(i, box, RecogSpanKind::Crescendo, kind);
}

int CRecogScoreBuilder::AddAccelerando(int i, const CRect& box, int kind) {
  RecogSpan span;
  span.kind = RecogSpanKind::Accelerando;
  span.value = kind;
  if (!AnchorSpan(i, box, span)) return -1;
  // Inside one bar the mark is drawn out to 0x7fff, the last position before the bar's end at
  // 0x8000. An end that already lies further is kept.
  if (span.start.column == span.end.column && span.end.position <= 0x7fff) span.end.position = 0x7fff;
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddTrill(int i, const CRect& box) { return AnchoredMark(i, box, RecogSpanKind::Trill, 0); }

int CRecogScoreBuilder::AddAll8(int i, const CRect& box) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave) return -1;
  // Kind 5 is used above the middle of the stave, and kind 6 at or below it.
  const bool above = stave->GetStaffPosition((box.top + box.bottom) / 2) > 0x800400;
  return AnchoredMark(i, box, RecogSpanKind::Ottava, above ? 5 : 6);
}

int CRecogScoreBuilder::AddSlur(int i, const RecogArc& arc) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave) return -1;
  const int q = (stave->bottom - stave->top) / 4;
  // The ends are looked up slightly outside the arc, a full gap to the left and a quarter of one
  // to the right, so that the notes at its tips fall inside the slur.
  const int startX = ToUnits(arc.left.x - q);
  const int endX = ToUnits(arc.right.x + q / 4);
  const int middleX = ToUnits((arc.box.left + arc.box.right) / 2);
  int startOffset = 0, endOffset = 0;
  const RecogMeasureRef s = MeasureAtUnits(i, startX, startOffset);
  const RecogMeasureRef e = MeasureAtUnits(i, endX, endOffset);
  if (!s || !e) return -1;
  RecogSpan span;
  span.kind = RecogSpanKind::Slur;
  span.row = s.row;
  span.start = {0, s.column, s.row, Position(s, startOffset)};
  span.end = {0, e.column, e.row, Position(e, endOffset)};
  const int a = stave->GetStaffPosition(arc.left.y) | 0x8000000;
  const int b = stave->GetStaffPosition(arc.right.y) | 0x8000000;
  // The inner edge at the bulge gives the height of the curve, and c - a and c - b are its rise
  // from either tip, negative when the arc hangs down.
  const int c = stave->GetStaffPosition(arc.bulgesDown ? arc.innerBottom : arc.innerTop) | 0x8000000;
  span.arc = {a, (endX - middleX) / 3, c - a, (middleX - startX) / 3, c - b, b};
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddTuplet(int i, const CRect& box, int number) {
  if (tripletsOnly && number != 3) return -1;
  RecogSpan span;
  span.kind = RecogSpanKind::Tuplet;
  span.value = number;
  if (!AnchorSpan(i, box, span)) return -1;
  // AnchorSpan has set a base pitch, which a tuplet does not use.
  span.hasBasePitch = false;
  int s = span.start.position, e = span.end.position;
  if (span.start.column != span.end.column) {
    // A tuplet must lie in one bar, so the bar with the larger share gets it. With s = 0x6000 and
    // e = 0x1000 the first bar holds 0x2000 and wins, and the end moves to 0x7fff. Equal shares go
    // to the second bar.
    if (e < 0x8000 - s) {
      span.end.column = span.start.column;
      span.end.row = span.start.row;
      e = 0x7fff;
    } else {
      span.start.column = span.end.column;
      span.start.row = span.end.row;
      s = 1;
    }
  }
  span.row = span.start.row;
  const int nearest = score_.FindNearestEventPosition(span.start.column, span.start.row, s, 0);
  // The ends are set one position outside the events found, so that those events lie inside the
  // tuplet. If none is found, the drawn ends stay.
  if (nearest >= 0) s = nearest - 1;
  const int before = score_.FindNearestEventPosition(span.end.column, span.end.row, e, -1);
  if (before >= 0) e = before + 1;
  span.start.position = s;
  span.end.position = e;
  if (box.top > box.bottom) {
    span.hasParams = true;
    span.params = {0x87FFA00, 0x87FFA00};
  }
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddLongPedal(int i, const CRect& box, const std::vector<int>& steps) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave) return -1;
  RecogSpan span;
  span.kind = RecogSpanKind::PedalLine;
  span.value = 8;
  if (!AnchorSpan(i, box, span)) return -1;
  const int top = stave->GetStaffPosition(box.top);
  const int bottom = stave->GetStaffPosition(box.bottom);
  // Replaces the middle height set by AnchorSpan: the line hangs on the lower edge of its box, and
  // property0 holds the box's height.
  span.basePitch = bottom | 0x8000000;
  span.property0 = top - bottom;
  // The two ends are steps of the line, not anchors. Ids in the order the parts are made:
  // the line, its two end steps, then the further steps.
  span.id = NextId();
  span.steps.push_back(span.start);
  span.steps.push_back(span.end);
  for (RecogSpanAnchor& step : span.steps) step.id = NextId();
  span.start = {};
  span.end = {};
  for (int x : steps) {
    int offset = 0;
    const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(x), offset);
    // The first step without a measure ends the list, and the steps before it are kept.
    if (!m) break;
    span.steps.push_back({NextId(), m.column, m.row, Position(m, offset)});
  }
  // Kept in bar order, as the line keeps its steps.
  std::stable_sort(span.steps.begin(), span.steps.end(), [](const RecogSpanAnchor& a, const RecogSpanAnchor& b) {
    return a.column != b.column ? a.column < b.column : a.position < b.position;
  });
  // Goes straight to AddSpan, because CommitSpan would draw a new id for the line.
  return score_.AddSpan(span);
}

// A beam gets a row and two end heights but no anchors. Its stems join later, when the returned
// handle is given to AddStem as group, so the beam has to come first.
int CRecogScoreBuilder::AddBeam(int i, int startY, int endY) {
  const CRecogStaveInfo* stave = CursorStave(i);
  const RecogMeasureRef first = GetCursorFirstMeasure(i);
  if (!stave || !first) return -1;
  RecogSpan span;
  span.kind = RecogSpanKind::Beam;
  span.row = first.row;
  span.startPitch = stave->GetStaffPosition(startY) | 0x8000000;
  span.endPitch = stave->GetStaffPosition(endY) | 0x8000000;
  return CommitSpan(span);
}

bool CRecogScoreBuilder::AddTie(int i, const RecogArc& arc) {
  const CRecogStaveInfo* stave = CursorStave(i);
  if (!stave) return false;
  const int q = (stave->bottom - stave->top) / 4;
  // Too steep or too tall an arc is no tie. With a gap of 10 pixels the limits are 30 between the
  // ends and 50 for the inner height.
  if (std::abs(arc.right.y - arc.left.y) > 3 * q) return false;
  if (arc.innerBottom - arc.innerTop > 5 * q) return false;
  int startOffset = 0, endOffset = 0;
  const RecogMeasureRef s = MeasureAtUnits(i, ToUnits(arc.left.x), startOffset);
  const RecogMeasureRef e = MeasureAtUnits(i, ToUnits(arc.right.x), endOffset);
  if (!s || !e) return false;
  // Notes are sought within two gaps of a tip, and within at least 2 pixels if the stave has no
  // height.
  const int reach = std::max(q, 1) * 2;
  RecogArcNote start = score_.FindArcNote(s.column, s.row, arc.left, reach);
  RecogArcNote end = score_.FindArcNote(e.column, e.row, arc.right, reach);
  // A note already tied on that side is not used again, so a chain of ties takes each link once.
  if (start.note >= 0 && start.tiedToNext) start = {};
  if (end.note >= 0 && end.tiedFromPrevious) end = {};
  if (start.note >= 0 && start.note == end.note) {
    // One note at both ends: the arc's side of the note decides which end it is.
    const int middle = (arc.left.x + arc.right.x) / 2;
    if (middle < (start.rect.left + start.rect.right) / 2)
      start = {};
    else
      end = {};
  }
  int startNote = -1, endNote = -1;
  if (start.note < 0) {
    // A tie from the previous system: its note opens the system.
    if (end.note < 0 || !end.firstInMeasure || !IsSystemStart(e.column)) return false;
    endNote = end.note;
  } else if (end.note < 0) {
    // A tie into the next system: its note closes the system.
    if (!start.lastInMeasure || !IsSystemEnd(s.column)) return false;
    startNote = start.note;
  } else {
    // Two different pitches cannot be tied; AddTieOrSlur then tries the arc as a slur.
    if (start.pitch != end.pitch) return false;
    startNote = start.note;
    endNote = end.note;
  }
  RecogSpan span;
  span.kind = RecogSpanKind::Tie;
  span.row = s.row;
  span.value = arc.bulgesDown ? 1 : 0;
  span.startNote = startNote;
  span.endNote = endNote;
  return CommitSpan(span) >= 0;
}

// Joins two notes the caller has already chosen, without comparing their pitches. x serves only to
// find the row.
bool CRecogScoreBuilder::TieNotes(int i, int x, int startNote, int endNote) {
  int offset = 0;
  const RecogMeasureRef m = MeasureAtUnits(i, ToUnits(x), offset);
  if (!m || startNote < 0 || endNote < 0) return false;
  RecogSpan span;
  span.kind = RecogSpanKind::Tie;
  span.row = m.row;
  span.startNote = startNote;
  span.endNote = endNote;
  return CommitSpan(span) >= 0;
}

// The tie is tried first because its conditions are the stricter ones. kind is written only when
// the result is true.
bool CRecogScoreBuilder::AddTieOrSlur(int i, const RecogArc& arc, bool slursAllowed, int& kind) {
  if (AddTie(i, arc)) {
    kind = 16414;
    return true;
  }
  if (!slursAllowed) return false;
  AddSlur(i, arc);
  kind = 16436;
  return true;
}

// ---------------------------------------------------------------- texts of the text recogniser

std::vector<CRecogScoreBuilder::StaveEvent> CRecogScoreBuilder::CollectStaveObjects(int i) const {
  std::vector<StaveEvent> out;
  const Cursor& c = cursors_.at(static_cast<size_t>(i));
  const int first = SystemStartColumn(c.system);
  if (first < 0 || c.stave < 0) return out;
  const int end = SystemEndColumn(c.system);
  for (int column = first; column < end && column < score_.ColumnCount(); ++column) {
    const int row = InUseRow(column, c.stave);
    if (row < 0) continue;
    for (const IRecogScoreTarget::EventExtent& e : score_.GetMeasureEvents(column, row))
      out.push_back({e.event, RecogMeasureRef{column, row}, e.left, e.right, e.top, e.bottom});
  }
  return out;
}

void CRecogScoreBuilder::SetLyricPosition(const RecogMeasureRef& m, int position) {
  if (!m) return;
  RecogMeasureData data = score_.GetMeasure(m.column, m.row);
  data.lyricPosition = position;
  score_.SetMeasure(m.column, m.row, data);
}

RecogMeasureRef CRecogScoreBuilder::GetPrevInStaff(const RecogMeasureRef& m) const {
  // Goes one column back on the same row, even across the start of a system. The row may not be in
  // use there, so a caller has to check.
  if (!m || m.column == 0) return {};
  return {m.column - 1, m.row};
}

int CRecogScoreBuilder::AddNamedCrescendo(int i, const CRect& box, int kind, const std::string& name) {
  RecogSpan span;
  span.kind = RecogSpanKind::Crescendo;
  span.value = kind;
  span.name = name;
  if (!AnchorSpan(i, box, span)) return -1;
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddNamedAccelerando(int i, const CRect& box, int kind, const std::string& name) {
  RecogSpan span;
  span.kind = RecogSpanKind::Accelerando;
  span.value = kind;
  span.name = name;
  if (!AnchorSpan(i, box, span)) return -1;
  // Drawn out to the bar's end, as in AddAccelerando.
  if (span.start.column == span.end.column && span.end.position <= 0x7fff) span.end.position = 0x7fff;
  return CommitSpan(span);
}

int CRecogScoreBuilder::AddAll8OfKind(int i, const CRect& box, int kind) {
  // Kind 0 leaves the choice to the mark's place above or below the middle of the stave.
  if (kind == 0) return AddAll8(i, box);
  if (!CursorStave(i)) return -1;
  return AnchoredMark(i, box, RecogSpanKind::Ottava, kind);
}

}  // namespace cant::recog
