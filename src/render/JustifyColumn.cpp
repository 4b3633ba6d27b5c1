// The bar justifier on a real bar column: collecting the measures' events and moving their
// chunks through the chunks' own position rules.
#include <algorithm>
#include <cstdint>
#include <tuple>

#include "base/PropertiesOwner.h"
#include "render/Justify.h"
#include "render/TextDataDrawer.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/VerticalEventExtents.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/System.h"

namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Only the event class carries the event tag (the measure relies on it too).
CVerticalEventChunk* AsEvent(CMeasureChunk* chunk) {
  return chunk && chunk->GetTag() == CVerticalEventChunk::kTag ? static_cast<CVerticalEventChunk*>(chunk) : nullptr;
}

// Texts, clefs, events and the anchors of these spanning marks keep their own places.
bool StaysWhenOthersMove(uint32_t tag) {
  static const uint32_t kTags[] = {Tag("acc["), Tag("acc]"), Tag("al8["), Tag("al8]"), Tag("clef"), Tag("cre["),
                                   Tag("cre]"), Tag("dyn["), Tag("dyn]"), Tag("slu["), Tag("slu]"), Tag("text"),
                                   Tag("tri["), Tag("tri]"), Tag("tup["), Tag("tup]"), Tag("vert"),
                                   // stand-ins of events on other staves follow their event
                                   Tag("vis~")};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Moves the chunk to the target when its rules allow it, else to the place they propose.
// True when the chunk moved.
bool MoveChunk(CMeasureChunk& chunk, int32_t target, CUndoTransaction* transaction) {
  const int32_t current = chunk.GetPosition();
  if (current == target) return false;
  int32_t proposed = current;
  if (chunk.CanSetPosition(target, &proposed)) {
    chunk.SetPositionUndoable(transaction, target);
    return true;
  }
  if (proposed == current) return false;
  chunk.SetPositionUndoable(transaction, proposed);
  return true;
}

// The same for an event, without the measure's refresh that a position change brings (order
// kept, clef and key context, times): the run refreshes each measure once at its end. The
// list stays sorted, since the position rules look up the neighbours in it.
// The list is sorted before the move; when the event still stands between its neighbours in
// the list it stays sorted, and only a move past a neighbour sorts it again.
bool MoveEventRaw(CVerticalEventChunk& event, int32_t target, CMeasure& measure) {
  const int32_t current = event.GetPosition();
  if (current == target) return false;
  int32_t proposed = current;
  if (!event.CanSetPosition(target, &proposed)) {
    if (proposed == current) return false;
    target = proposed;
  }
  event.SetPositionRaw(target);
  const auto& chunks = measure.GetChunks();
  if (const auto it = std::find(chunks.begin(), chunks.end(), &event); it != chunks.end()) {
    const bool afterPrevious = it == chunks.begin() || (*(it - 1))->GetPosition() <= target;
    const bool beforeNext = it + 1 == chunks.end() || target <= (*(it + 1))->GetPosition();
    if (afterPrevious && beforeNext) return true;
  }
  static_cast<IChunkMeasure&>(measure).SortChunks();
  return true;
}

// The event's time in the bar without the time grace events before it took.
uint32_t EventTime(const CVerticalEventChunk& event) {
  return static_cast<uint32_t>(event.GetTime() - event.GetGraceReduction());
}

bool Justifiable(const CMeasure* measure) { return measure && !measure->IsOnOssiaStaff(); }

}  // namespace

CMeasureJustifier::CMeasureJustifier(CSystem* column, CUndoTransaction* transaction, bool mayWiden,
                                     int32_t firstRow, int32_t lastRow)
    : m_column(column),
      m_transaction(transaction),
      m_firstRow(std::max(firstRow, 0)),
      m_rowCount(column ? column->GetMeasureCount() : 0),
      m_mayWiden(mayWiden) {
  m_lastRow = std::min(lastRow, m_rowCount - 1);
}

uint32_t CMeasureJustifier::GetColumnDuration() const {
  if (!m_column) return 0;
  uint32_t duration = static_cast<uint32_t>(std::max(m_column->GetContentDuration(), 0));
  if (m_column->GetPerformanceFlag()) {
    if (const CTimeSignatureChunk* signature = m_column->GetTimeSignature()) {
      const int32_t bar = signature->GetBarDuration();
      if (bar > 0 && uint32_t(bar) >= duration) duration = uint32_t(bar);
    }
  }
  return duration;
}

namespace {

// What a main event needs on either side, in the units its extents come in (quarter staff
// spaces), gathered once: the measure's unit follows the column width, which may change
// between two distributions.
struct EventRoom {
  int32_t row = 0;
  int32_t position = 0;
  uint32_t time = 0;
  int32_t left = 0;
  int32_t right = 0;
  int32_t clefs = 0;         // mid-bar clefs between the previous main event and this one
  size_t firstGrace = 0;     // the grace events there, into ColumnRoom::graces
  size_t graceCount = 0;
  bool lastChunk = false;
};

struct ColumnRoom {
  std::vector<EventRoom> events;
  std::vector<std::pair<int32_t, int32_t>> graces;  // left and right extents
};

// The score's lyric style when the score shows its lyrics (setting 8247, 0 "Show and
// Print"); null otherwise.
const cant::render::ITextStyleTable* LyricStyles(const CSystem& column) {
  const CScore* score = column.GetScore();
  if (!score) return nullptr;
  IPropertiesOwner* settings = score->GetProperties();
  const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
  if (set && set->FindItem(8247) && settings->GetPrefInt(8247) != 0) return nullptr;
  return &score->GetTextStyles();
}

// A syllable stands centred under its event: the event needs half the widest syllable's
// width on either side, with a little air between two words, and on the right the room
// of the hyphen that joins a syllable to the next. In quarter head widths, the units of
// the other extents.
void AddLyricRoom(const CVerticalEventChunk& event, const CMeasure& measure,
                  const cant::render::ITextStyleTable& styles, EventRoom& entry) {
  constexpr int32_t kAir = 2;     // half a head between two words
  constexpr int32_t kHyphen = 6;  // a hyphen with air on both sides
  const int32_t head = measure.GetParam(CMeasure::kLineSpacing) * 9 / 8;
  if (head <= 0) return;
  for (int32_t verse = 0; verse < event.GetVerseCount(); ++verse) {
    const CLyricSyllable syllable = event.GetLyric(verse);
    const std::string& text = syllable.GetText();
    if (syllable.IsEmpty() || text.empty() || text == "_" || text == "-") continue;
    int width = 0;
    try {
      cant::render::CTextDataDrawer drawer(nullptr, {text}, 1, styles, 100.0, false);
      width = std::max(0, drawer.GetLineWidth(0));
    } catch (const std::exception&) {
      continue;
    }
    // Half the width, in quarter heads, rounded up.
    const int32_t half = static_cast<int32_t>((int64_t(width) * 2 + head - 1) / head);
    entry.left = std::max(entry.left, half + kAir / 2);
    entry.right = std::max(entry.right, half + (syllable.GetSeparator() == '-' ? kHyphen : kAir) - kAir / 2);
  }
}

void GatherMeasure(const CMeasure& measure, int32_t row, ColumnRoom& room) {
  const auto& chunks = measure.GetChunks();
  const CSystem* column = measure.GetSystem();
  const cant::render::ITextStyleTable* lyricStyles = column ? LyricStyles(*column) : nullptr;
  for (size_t index = 0; index < chunks.size(); ++index) {
    CVerticalEventChunk* event = AsEvent(chunks[index]);
    if (!event || event->IsGrace()) continue;
    EventRoom entry;
    entry.row = row;
    entry.position = event->GetPosition();
    entry.time = EventTime(*event);
    entry.left = GetEventLeftExtent(*event);
    entry.right = GetEventRightExtent(*event);
    if (lyricStyles && event->GetVerseCount() > 0) AddLyricRoom(*event, measure, *lyricStyles, entry);
    entry.firstGrace = room.graces.size();
    // What stands between the previous main event and this one needs room too.
    for (size_t k = index; k-- > 0;) {
      CMeasureChunk* before = chunks[k];
      if (CVerticalEventChunk* other = AsEvent(before)) {
        if (!other->IsGrace()) break;
        room.graces.emplace_back(GetEventLeftExtent(*other), GetEventRightExtent(*other));
      } else if (before->GetTag() == CClefChunk::kTag && before->GetPosition() != 0) {
        ++entry.clefs;
      }
    }
    entry.graceCount = room.graces.size() - entry.firstGrace;
    entry.lastChunk = index + 1 == chunks.size();
    room.events.push_back(entry);
  }
}

// The entries of the gathered events at the measures' present units. Two neighbouring events
// of a row are given at least the gap their own position rules keep between them (the
// measure's minimum gap and a quarter of it), so that short notes close together can stand
// where the distribution puts them.
void AddEntries(CMeasureJustifier& justifier, const ColumnRoom& room, const std::vector<int32_t>& units,
                const std::vector<int32_t>& gaps) {
  std::vector<int32_t> previousRight(units.size(), -1);
  for (const EventRoom& event : room.events) {
    const int32_t u = units[size_t(event.row)];
    int32_t left = u * event.left / 4 + 3 * u * event.clefs;
    for (size_t g = event.firstGrace; g < event.firstGrace + event.graceCount; ++g)
      left += u * room.graces[g].first / 4 + u * room.graces[g].second / 4;
    int32_t right = u * event.right / 4;
    if (event.time == 0) left += 2 * u;
    if (event.lastChunk) right += u;
    if (const int32_t before = previousRight[size_t(event.row)]; before >= 0 && gaps[size_t(event.row)] > 0)
      left = std::max(left, gaps[size_t(event.row)] - before);
    previousRight[size_t(event.row)] = right;
    justifier.AddEntry(event.time, left, right, event.row, event.position);
  }
}

std::vector<int32_t> MeasureUnits(const CSystem& column, int32_t rowCount) {
  std::vector<int32_t> units(size_t(std::max(rowCount, 0)), 0);
  for (int32_t row = 0; row < rowCount; ++row)
    if (const CMeasure* measure = column.GetMeasure(row)) units[size_t(row)] = measure->GetLeadSpacePosition();
  return units;
}

// The closest two events of each row may stand, as their position rules keep them apart.
std::vector<int32_t> MeasureGaps(const CSystem& column, int32_t rowCount) {
  std::vector<int32_t> gaps(size_t(std::max(rowCount, 0)), 0);
  for (int32_t row = 0; row < rowCount; ++row) {
    if (const CMeasure* measure = column.GetMeasure(row)) {
      const int32_t m = measure->GetMinGapPosition();
      gaps[size_t(row)] = m + m / 4;
    }
  }
  return gaps;
}

}  // namespace

void CMeasureJustifier::Collect() {
  Clear();
  if (!m_column) return;
  ColumnRoom room;
  for (int32_t row = 0; row < m_rowCount; ++row) {
    const CMeasure* measure = m_column->GetMeasure(row);
    if (Justifiable(measure)) GatherMeasure(*measure, row, room);
  }
  AddEntries(*this, room, MeasureUnits(*m_column, m_rowCount), MeasureGaps(*m_column, m_rowCount));
}

void CMeasureJustifier::CollectMeasure(const CMeasure& measure, int32_t row) {
  ColumnRoom room;
  GatherMeasure(measure, row, room);
  std::vector<int32_t> units(size_t(row) + 1, 0);
  units[size_t(row)] = measure.GetLeadSpacePosition();
  std::vector<int32_t> gaps(size_t(row) + 1, 0);
  gaps[size_t(row)] = measure.GetMinGapPosition() + measure.GetMinGapPosition() / 4;
  AddEntries(*this, room, units, gaps);
}

bool CMeasureJustifier::Justify() {
  if (!m_column) return false;
  const uint32_t duration = GetColumnDuration();
  // The events' extents are gathered once; a widened column only changes the units.
  ColumnRoom room;
  for (int32_t row = 0; row < m_rowCount; ++row) {
    const CMeasure* measure = m_column->GetMeasure(row);
    if (Justifiable(measure)) GatherMeasure(*measure, row, room);
  }
  Clear();
  AddEntries(*this, room, MeasureUnits(*m_column, m_rowCount), MeasureGaps(*m_column, m_rowCount));
  if (!Distribute(duration)) {
    if (const int32_t width = WidenedWidth(m_column->GetWidth()); width > 0)
      m_column->ResizeUndoable(m_transaction, width);
    Clear();
    AddEntries(*this, room, MeasureUnits(*m_column, m_rowCount), MeasureGaps(*m_column, m_rowCount));
    if (!Distribute(duration)) return false;
  }
  Apply();
  return true;
}

void CMeasureJustifier::Apply() {
  for (int32_t row = m_firstRow; row <= m_lastRow; ++row) {
    CMeasure* measure = m_column->GetMeasure(row);
    if (!Justifiable(measure)) continue;
    // The moves below keep the list sorted from here on.
    static_cast<IChunkMeasure&>(*measure).SortChunks();
    RowSnapshot before;
    before.reserve(measure->GetChunks().size());
    for (CMeasureChunk* chunk : measure->GetChunks()) before.emplace_back(chunk, chunk->GetPosition());
    // Each pass lets the chunks that blocked one another move on; a pass that moves nothing
    // ends it. The limit only guards against rules that never settle.
    for (int32_t pass = 0; pass < 256; ++pass) {
      const bool events = MoveEvents(*measure);
      const bool others = MoveGraceAndClefs(*measure, row, before);
      if (!events && !others) break;
    }
    CommitEventMoves(*measure, before);
    MoveOtherChunks(row, before);
    if (CDurationChunk* rest = measure->GetWholeMeasureRest())
      if (CVerticalEventChunk* event = rest->GetVerticalEvent())
        if (event->GetPosition() != kBarPositions / 2) event->SetPositionUndoable(m_transaction, kBarPositions / 2);
  }
}

bool CMeasureJustifier::MoveEvents(CMeasure& measure) {
  bool moved = false;
  // Moving re-sorts the measure's list: walk a copy. Events moving left go first from the
  // left, then events moving right from the right, so that an event rarely waits for its
  // neighbour to make room (each refused move costs a pass).
  const std::vector<CMeasureChunk*> chunks(measure.GetChunks().begin(), measure.GetChunks().end());
  std::vector<std::pair<CVerticalEventChunk*, int32_t>> targets;
  for (CMeasureChunk* chunk : chunks) {
    CVerticalEventChunk* event = AsEvent(chunk);
    if (!event || event->IsGrace()) continue;
    if (const Entry* entry = FindEntry(EventTime(*event))) targets.emplace_back(event, entry->newPosition);
  }
  for (const auto& [event, target] : targets)
    if (target < event->GetPosition() && MoveEventRaw(*event, target, measure)) moved = true;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    if (it->second > it->first->GetPosition() && MoveEventRaw(*it->first, it->second, measure)) moved = true;
  return moved;
}

void CMeasureJustifier::CommitEventMoves(CMeasure& measure, const RowSnapshot& before) {
  IChunkMeasure& chunks = measure;
  if (!score_model::HasOpenStep(m_transaction)) {
    // Nothing to record: the measure is refreshed once for all the moves.
    chunks.SortChunks();
    chunks.ApplyClefAndKeyContext();
    chunks.ComputeVerticalTimes(0);
    return;
  }
  // Recorded: the events go back to where they were and each moves once, in the step, to
  // where the run put it; leftward moves from the left, rightward from the right, so that
  // no event passes another on the way.
  std::vector<std::tuple<CVerticalEventChunk*, int32_t, int32_t>> moves;  // event, old, new
  for (const auto& [chunk, oldPosition] : before)
    if (CVerticalEventChunk* event = AsEvent(chunk); event && event->GetPosition() != oldPosition)
      moves.emplace_back(event, oldPosition, event->GetPosition());
  if (moves.empty()) return;
  for (const auto& [event, from, to] : moves) event->SetPositionRaw(from);
  chunks.SortChunks();
  std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
  for (const auto& [event, from, to] : moves)
    if (to < from) event->SetPositionUndoable(m_transaction, to);
  for (auto it = moves.rbegin(); it != moves.rend(); ++it)
    if (std::get<2>(*it) > std::get<1>(*it)) std::get<0>(*it)->SetPositionUndoable(m_transaction, std::get<2>(*it));
}

bool CMeasureJustifier::MoveGraceAndClefs(CMeasure& measure, int32_t row, const RowSnapshot& before) {
  bool moved = false;
  const int32_t u = measure.GetLeadSpacePosition();
  for (const auto& [chunk, oldPosition] : before) {
    if (CVerticalEventChunk* event = AsEvent(chunk)) {
      if (!event->IsGrace()) continue;
      const CVerticalEventChunk* next = measure.FindNextVerticalEvent(event);
      const CVerticalEventChunk* previous = measure.FindPrevVerticalEvent(event);
      // A grace note stands in the room its note was given for it: its own right side and
      // the next event's left side before that event, and at least three quarters of a head
      // (a grace head and a little air) before a grace note after it.
      const int32_t room =
          next ? std::max(u * (GetEventRightExtent(*event) + GetEventLeftExtent(*next)) / 4, u * 3 / 4) : 0;
      int32_t target = 0;
      if (GracePosition(next ? next->GetPosition() - room : kNoPosition,
                        previous ? previous->GetPosition() : kNoPosition, target) &&
          MoveEventRaw(*event, target, measure))
        moved = true;
    } else if (chunk->GetTag() == CClefChunk::kTag) {
      // The bracket is looked up at the clef's place before the run, so a clef that moved
      // does not change brackets between passes.
      if (MoveChunk(*chunk, ClefPosition(row, oldPosition, u), m_transaction)) moved = true;
    }
  }
  return moved;
}

void CMeasureJustifier::MoveOtherChunks(int32_t row, const RowSnapshot& before) {
  for (const auto& [chunk, oldPosition] : before) {
    if (StaysWhenOthersMove(chunk->GetTag())) continue;
    MoveChunk(*chunk, Interpolate(row, oldPosition), m_transaction);
  }
}

int32_t NarrowestColumnWidth(const CSystem& column) {
  // Collecting reads the measures only.
  CMeasureJustifier justifier(const_cast<CSystem*>(&column), nullptr, false, 0, 0x7fffffff);
  justifier.Collect();
  int64_t sum = 0;
  for (const CMeasureJustifier::Entry& e : justifier.GetEntries()) sum += int64_t(e.left) + e.right;
  return static_cast<int32_t>(std::min<int64_t>(sum * column.GetWidth() / CMeasureJustifier::kBarPositions, INT32_MAX));
}

void RecomputeColumnLayout(CSystem& column, CUndoTransaction* transaction) {
  column.ComputeVerticalTimes();
  CMeasureJustifier(&column, transaction, true, 0, 0x7fffffff).Justify();
}
