/*
 * Stores one page's score as a grid of staff rows and bar columns, with its musical objects in one
 * flat list of chunks. A chunk is known by its index, which owners, spans and lookups all use, so
 * this code only appends chunks until the whole grid is cleared. Inserting a row or column
 * therefore leaves the indices alone and shifts the positions stored in chunks, spans and endings.
 * A chunk must be added after its owner, whose place it takes over. Adding with a place or owner
 * out of range returns -1 and stores nothing.
 */
#include "recog/locpage/RecogScoreGrid.h"

#include <algorithm>
#include <cstdlib>

namespace cant::recog {

void CRecogScoreGrid::Clear() { *this = CRecogScoreGrid{}; }

// Starts from an empty grid, so a page image or anything else set before this call is lost.
void CRecogScoreGrid::CreatePart(uint32_t id) {
  Clear();
  partId = id;
  hasPart = true;
  columns.assign(1, Column{});  // a new part has one empty bar column
}

void CRecogScoreGrid::SetPageImage(int pageIndex, const std::string& path, unsigned pageNumber) {
  images.push_back({pageIndex, path, pageNumber});
}

int CRecogScoreGrid::CountRealStaves() const {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.ossia; }));
}

bool CRecogScoreGrid::IsOssiaRow(int row) const { return ValidRow(row) && rows[static_cast<size_t>(row)].ossia; }

// Every column gains a measure at the same index, which keeps its measures as long as `rows`;
// GetMeasure and SetMeasure check only the row and rely on that. Inserting at row 1 of three turns
// the old rows 1 and 2 into 2 and 3.
void CRecogScoreGrid::InsertStaff(int row, uint32_t staffId, bool ossia, const std::vector<uint32_t>& measureIds) {
  // With the row at least 0, the negative row marks of column and barline chunks never match the
  // shifts below.
  row = std::clamp(row, 0, RowCount());
  rows.insert(rows.begin() + row, Row{staffId, ossia, 0});
  for (size_t c = 0; c < columns.size(); ++c) {
    Column& col = columns[c];
    col.measures.insert(col.measures.begin() + row, RecogMeasureData{});
    // Columns beyond the given ids get measure id 0.
    col.measureIds.insert(col.measureIds.begin() + row, c < measureIds.size() ? measureIds[c] : 0);
  }
  // Objects below the new row move down with their measures.
  for (Placed& p : chunks)
    if (p.row >= row) ++p.row;
  for (RecogSpan& s : spans)
    if (s.row >= row) ++s.row;
  ForEachAnchor([row](RecogSpanAnchor& a) {
    // An anchor with a negative column keeps its row.
    if (a.column >= 0 && a.row >= row) ++a.row;
  });
}

// Makes the new column with an empty measure for each staff row, then moves what stood at or right
// of it one column on. A position past the end is clamped and appends the column.
void CRecogScoreGrid::CreateColumnAt(int column, uint32_t id1, uint32_t id2, bool split,
                                     const std::vector<uint32_t>& measureIds) {
  column = std::clamp(column, 0, ColumnCount());
  Column c;
  c.id1 = id1;
  c.id2 = id2;
  c.split = split;
  c.measures.assign(rows.size(), RecogMeasureData{});
  c.measureIds = measureIds;
  // Brings the ids to one per row: missing ones become 0, surplus ones are dropped.
  c.measureIds.resize(rows.size(), 0);
  columns.insert(columns.begin() + column, std::move(c));
  for (Placed& p : chunks)
    if (p.column >= column) ++p.column;
  ForEachAnchor([column](RecogSpanAnchor& a) {
    if (a.column >= column) ++a.column;
  });
  // Map keys cannot be changed in place, so the endings are rebuilt. Inserting at column 2 takes
  // keys 1, 2, 3 to 1, 3, 4; the shift keeps distinct keys distinct, so no ending overwrites
  // another.
  std::map<std::pair<int, bool>, int> moved;
  for (const auto& [key, number] : endings)
    moved[{key.first >= column ? key.first + 1 : key.first, key.second}] = number;
  endings = std::move(moved);
  for (auto& e : endingEnds)
    if (e.first >= column) ++e.first;
}

int CRecogScoreGrid::GetColumnWidth(int column) const {
  return ValidColumn(column) ? columns[static_cast<size_t>(column)].width : 0;
}

void CRecogScoreGrid::SetColumnWidth(int column, int width) {
  if (ValidColumn(column)) columns[static_cast<size_t>(column)].width = width;
}

int CRecogScoreGrid::GetColumnParam(int column, int kind) const {
  if (!ValidColumn(column) || kind < 0 || kind >= 5) return 0;
  return columns[static_cast<size_t>(column)].params[kind];
}

void CRecogScoreGrid::SetColumnParam(int column, int kind, int value) {
  if (ValidColumn(column) && kind >= 0 && kind < 5) columns[static_cast<size_t>(column)].params[kind] = value;
}

// Returns a copy: a change to it reaches the grid only through SetMeasure.
RecogMeasureData CRecogScoreGrid::GetMeasure(int column, int row) const {
  if (!ValidColumn(column) || !ValidRow(row)) return {};
  return columns[static_cast<size_t>(column)].measures[static_cast<size_t>(row)];
}

void CRecogScoreGrid::SetMeasure(int column, int row, const RecogMeasureData& data) {
  if (ValidColumn(column) && ValidRow(row)) columns[static_cast<size_t>(column)].measures[static_cast<size_t>(row)] = data;
}

// Chunks held by another chunk count too, since they carry their owner's column and row; column
// and barline chunks have negative rows and do not match a staff row.
bool CRecogScoreGrid::MeasureHasChunk(int column, int row) const {
  return std::any_of(chunks.begin(), chunks.end(), [&](const Placed& p) { return p.column == column && p.row == row; });
}

void CRecogScoreGrid::SetMultiRestCount(int column, int count) {
  if (ValidColumn(column)) columns[static_cast<size_t>(column)].multiRest = count;
}

// The index returned is the chunk's handle for later calls.
int CRecogScoreGrid::Add(const Placed& p) {
  chunks.push_back(p);
  return static_cast<int>(chunks.size()) - 1;
}

int CRecogScoreGrid::AddMeasureChunk(int column, int row, const RecogChunk& chunk) {
  if (!ValidColumn(column) || !ValidRow(row)) return -1;
  return Add({column, row, -1, chunk});
}

// Row -1 marks a chunk that belongs to the whole column and not to one staff.
int CRecogScoreGrid::AddColumnChunk(int column, const RecogChunk& chunk) {
  if (!ValidColumn(column)) return -1;
  return Add({column, -1, -1, chunk});
}

// The owner's index is lower than the new chunk's, which GetMeasureEvents needs to resolve owners
// in one pass.
int CRecogScoreGrid::AddToChunk(int owner, const RecogChunk& chunk) {
  if (owner < 0 || owner >= static_cast<int>(chunks.size())) return -1;
  const Placed& o = chunks[static_cast<size_t>(owner)];
  // The new entry is complete before `chunks` grows, so `o` is no longer needed when the vector
  // may move its elements.
  return Add({o.column, o.row, owner, chunk});
}

int CRecogScoreGrid::GetStemLength(int stem) const {
  if (stem < 0 || stem >= static_cast<int>(chunks.size())) return 0;
  return chunks[static_cast<size_t>(stem)].stemLength;
}

void CRecogScoreGrid::SetStemLength(int stem, int length) {
  if (stem >= 0 && stem < static_cast<int>(chunks.size())) chunks[static_cast<size_t>(stem)].stemLength = length;
}

// Barline chunks use the row as a side mark: -2 for the left barline, -3 for the right.
// FindJumpAtBarline looks for the same marks.
int CRecogScoreGrid::AddBarlineChunk(int column, bool right, const RecogChunk& chunk) {
  if (!ValidColumn(column)) return -1;
  return Add({column, right ? -3 : -2, -1, chunk});
}

// Gives the first match in order of adding, or -1.
int CRecogScoreGrid::FindJumpAtBarline(int column, bool right, int kind) const {
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Placed& p = chunks[k];
    if (p.column == column && p.row == (right ? -3 : -2) && p.chunk.kind == RecogChunkKind::Jump &&
        p.chunk.value == kind)
      return static_cast<int>(k);
  }
  return -1;
}

void CRecogScoreGrid::SetJumpKind(int jump, int kind) {
  if (jump >= 0 && jump < static_cast<int>(chunks.size())) chunks[static_cast<size_t>(jump)].chunk.value = kind;
}

// One number per column and side: a second call for the same barline replaces the first.
void CRecogScoreGrid::SetBarlineEnding(int column, bool right, int number) { endings[{column, right}] = number; }

// Kept as a list, so a repeated call adds a repeated entry.
void CRecogScoreGrid::SetBarlineEndingEnd(int column, bool right) { endingEnds.emplace_back(column, right); }

uint32_t CRecogScoreGrid::GetStaffFlags(int row) const { return ValidRow(row) ? rows[static_cast<size_t>(row)].flags : 0; }

void CRecogScoreGrid::SetStaffFlags(int row, uint32_t flags) {
  if (ValidRow(row)) rows[static_cast<size_t>(row)].flags = flags;
}

void CRecogScoreGrid::SetBeamSide(int stem, int side) {
  if (ValidChunk(stem)) chunks[static_cast<size_t>(stem)].chunk.beamSide = side;
}

void CRecogScoreGrid::SetArticulations(int stem, const std::array<uint8_t, 9>& bytes) {
  if (ValidChunk(stem)) chunks[static_cast<size_t>(stem)].chunk.articulations = bytes;
}

void CRecogScoreGrid::SetFermata(int chunk, int place) {
  if (ValidChunk(chunk)) chunks[static_cast<size_t>(chunk)].chunk.fermata = place;
}

// All references are checked before anything is stored, so a refused span leaves the grid
// unchanged. A negative note index means no note and passes; an index of 0 or more must name an
// existing chunk.
int CRecogScoreGrid::AddSpan(const RecogSpan& span) {
  if (!ValidAnchor(span.start) || !ValidAnchor(span.end)) return -1;
  for (const RecogSpanAnchor& a : span.steps)
    if (!ValidAnchor(a)) return -1;
  if (span.startNote >= 0 && !ValidChunk(span.startNote)) return -1;
  if (span.endNote >= 0 && !ValidChunk(span.endNote)) return -1;
  spans.push_back(span);
  return static_cast<int>(spans.size()) - 1;
}

void CRecogScoreGrid::AddStemToSpan(int span, int stem) {
  if (span >= 0 && span < static_cast<int>(spans.size()) && ValidChunk(stem))
    spans[static_cast<size_t>(span)].stems.push_back(stem);
}

namespace {
// Pixels from a point to a rectangle (0 inside), horizontally and vertically summed.
int DistanceTo(const CRect& r, const CPoint& p) {
  // At most one side of each axis is positive. For a rectangle 10..20 across and 0..8 down, the
  // point (25, 12) gives 5 + 4 = 9.
  const int dx = std::max({r.left - p.x, 0, p.x - r.right});
  const int dy = std::max({r.top - p.y, 0, p.y - r.bottom});
  return dx + dy;
}
}  // namespace

// Picks the note of one measure nearest to an arc's end, then reports how it lies among the
// measure's other events and whether ties already touch it. Without a note in reach the default
// result comes back.
RecogArcNote CRecogScoreGrid::FindArcNote(int column, int row, const CPoint& at, int reach) const {
  RecogArcNote found;
  // One more than the reach, so that the strict comparison accepts a note exactly `reach` away. Of
  // equally near notes the one added first wins.
  int best = reach + 1;
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Placed& p = chunks[k];
    if (p.chunk.kind != RecogChunkKind::Note || p.column != column || p.row != row || !p.chunk.hasPageRect) continue;
    const int d = DistanceTo(p.chunk.pageRect, at);
    if (d < best) {
      best = d;
      found.note = static_cast<int>(k);
    }
  }
  if (found.note < 0) return found;
  const Placed& note = chunks[static_cast<size_t>(found.note)];
  found.pitch = note.chunk.pitch;
  found.rect = note.chunk.pageRect;
  // Other events of the measure: recognised notes and rests not on this note's stem.
  found.firstInMeasure = found.lastInMeasure = true;
  for (const Placed& p : chunks) {
    if (p.column != column || p.row != row || !p.chunk.hasPageRect || &p == &note) continue;
    if (p.chunk.kind != RecogChunkKind::Note && p.chunk.kind != RecogChunkKind::Rest) continue;
    // Notes with the same owner sound on one stem and are no separate event.
    if (p.chunk.kind == RecogChunkKind::Note && p.owner == note.owner) continue;
    // Only an event wholly to one side counts. With the note at 40..50, a rest ending at 38 means
    // it is not first, while a rest at 45..60 changes neither flag.
    if (p.chunk.pageRect.right <= found.rect.left) found.firstInMeasure = false;
    if (p.chunk.pageRect.left >= found.rect.right) found.lastInMeasure = false;
  }
  for (const RecogSpan& s : spans) {
    // Ties are matched by chunk index, so only those already added as spans are seen.
    if (s.kind != RecogSpanKind::Tie) continue;
    if (s.startNote == found.note) found.tiedToNext = true;
    if (s.endNote == found.note) found.tiedFromPrevious = true;
  }
  return found;
}

// A negative direction admits only events at or before `position`; otherwise both sides compete.
// With events at 0, 480 and 960, position 800 gives 480 backwards and 960 otherwise. Equal
// distances go to the event added first, and -1 means none qualified.
int CRecogScoreGrid::FindNearestEventPosition(int column, int row, int position, int direction) const {
  int best = -1;
  long long bestDistance = -1;
  for (const Placed& p : chunks) {
    if (p.chunk.kind != RecogChunkKind::VerticalEvent || p.owner >= 0 || p.column != column || p.row != row) continue;
    const int at = p.chunk.position;
    if (direction < 0 && at > position) continue;
    // Widened before subtracting, so that far apart positions cannot overflow an int.
    const long long d = std::llabs(static_cast<long long>(at) - position);
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = at;
    }
  }
  return best;
}

// Gathers each event's extent from its own rectangle and those of all chunks below it, in a single
// pass over the list.
std::vector<IRecogScoreTarget::EventExtent> CRecogScoreGrid::GetMeasureEvents(int column, int row) const {
  std::vector<EventExtent> out;
  // An entry of -1 marks a chunk outside any event, and its descendants inherit it. For event 3,
  // stem 5 on it and note 6 on the stem, the note finds its entry through 5, which took it from 3.
  std::vector<int> slot(chunks.size(), -1);  // chunk -> its entry in out
  for (size_t k = 0; k < chunks.size(); ++k) {
    const Placed& p = chunks[k];
    if (p.column != column || p.row != row) continue;
    if (p.owner < 0) {
      if (p.chunk.kind != RecogChunkKind::VerticalEvent) continue;
      slot[k] = static_cast<int>(out.size());
      // The extent starts inside out, so the first rectangle sets all four sides.
      out.push_back({static_cast<int>(k), p.chunk.position, 1 << 30, -(1 << 30), 1 << 30, -(1 << 30)});
    } else if (p.owner < static_cast<int>(k)) {
      // Stems and rests in the event, notes on the stems: owners come first.
      slot[k] = slot[static_cast<size_t>(p.owner)];
    }
    if (slot[k] >= 0 && p.chunk.hasPageRect) {
      EventExtent& e = out[static_cast<size_t>(slot[k])];
      e.left = std::min(e.left, p.chunk.pageRect.left);
      e.right = std::max(e.right, p.chunk.pageRect.right);
      e.top = std::min(e.top, p.chunk.pageRect.top);
      e.bottom = std::max(e.bottom, p.chunk.pageRect.bottom);
    }
  }
  // Events still inside out had no rectangle at all and are dropped. This shifts the entries, so
  // `slot` no longer fits `out` from here on.
  out.erase(std::remove_if(out.begin(), out.end(), [](const EventExtent& e) { return e.left > e.right; }), out.end());
  // Stable, so events at the same position stay in the order they were added.
  std::stable_sort(out.begin(), out.end(), [](const EventExtent& a, const EventExtent& b) { return a.position < b.position; });
  return out;
}

// The pointer leads into the event's own list; a SetLyric on that event may move or reorder what
// it points to.
const RecogLyric* CRecogScoreGrid::GetLyric(int event, int verse) const {
  if (!ValidChunk(event)) return nullptr;
  for (const RecogLyric& l : chunks[static_cast<size_t>(event)].chunk.lyrics)
    if (l.verse == verse) return &l;
  return nullptr;
}

// Keeps one lyric per verse, in verse order. A replacement has the same verse number and so needs
// no new sort.
void CRecogScoreGrid::SetLyric(int event, const RecogLyric& lyric) {
  if (!ValidChunk(event)) return;
  std::vector<RecogLyric>& lyrics = chunks[static_cast<size_t>(event)].chunk.lyrics;
  for (RecogLyric& l : lyrics)
    if (l.verse == lyric.verse) {
      l = lyric;
      return;
    }
  lyrics.push_back(lyric);
  std::sort(lyrics.begin(), lyrics.end(), [](const RecogLyric& a, const RecogLyric& b) { return a.verse < b.verse; });
}

}  // namespace cant::recog
