// Searches along a staff that go on from bar to bar, and the staff's tuplets found by the
// rhythm of its beams.
#include <string>

#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"

namespace {

constexpr uint32_t kVert = ruz::MakeTag("vert");

// The measure chunk a search starts from: a duration chunk's event, else the chunk itself.
const CMeasureChunk* StartChunk(const CChunk* chunk) {
  if (!chunk) return nullptr;
  if (const auto* duration = dynamic_cast<const CDurationChunk*>(chunk)) return duration->GetOwnerEvent();
  return dynamic_cast<const CMeasureChunk*>(chunk);
}

const CMeasure* MeasureOf(const CChunk* chunk) {
  const CMeasureChunk* start = StartChunk(chunk);
  return start ? dynamic_cast<const CMeasure*>(start->GetMeasure()) : nullptr;
}

}  // namespace

// Asks `find`(measure, chunk) in the chunk's measure and then, with no chunk, in each
// following (or preceding) measure of the staff.
template <class Result, class Find>
Result* WalkStaff(const CStaff& staff, const CChunk* chunk, bool forward, Find find) {
  const std::vector<CMeasure*>& measures = staff.GetMeasures();
  if (measures.empty()) return nullptr;
  int32_t column = 0;
  if (chunk) {
    const CMeasure* own = MeasureOf(chunk);
    // A chunk without a measure, or one whose measure is not on this staff, ends the search with
    // null instead of starting it at the first bar.
    column = own ? staff.IndexOfMeasure(own) : -1;
    if (column < 0) return nullptr;
  }
  const CChunk* from = chunk;
  while (column >= 0 && column < static_cast<int32_t>(measures.size())) {
    if (const CMeasure* measure = measures[size_t(column)])
      if (Result* found = find(*measure, from)) return found;
    // The chunk belongs to the starting measure only; later measures are asked with null so that
    // they search from their own edge.
    from = nullptr;
    // A backward search without a chunk looks in the first bar only.
    if (!forward && !chunk) break;
    column += forward ? 1 : -1;
  }
  return nullptr;
}

// The cast gives null for a chunk that is not a duration chunk. The search still begins in that
// chunk's measure, but as if no chunk had been given.
CDurationChunk* CStaff::FindNextDurationChunk(const CChunk* chunk) const {
  return WalkStaff<CDurationChunk>(*this, chunk, true, [](const CMeasure& m, const CChunk* c) {
    return m.GetNextVoiceChunk(dynamic_cast<const CDurationChunk*>(c));
  });
}

// The voice searches hand the chunk on as it is, while the tag searches below convert it with
// StartChunk first.
CDurationChunk* CStaff::FindNextVoiceChunk(const CChunk* chunk, int32_t voice) const {
  return WalkStaff<CDurationChunk>(*this, chunk, true,
                                   [voice](const CMeasure& m, const CChunk* c) { return m.FindNextVoiceChunk(c, voice); });
}

CDurationChunk* CStaff::FindPrevVoiceChunk(const CChunk* chunk, int32_t voice) const {
  return WalkStaff<CDurationChunk>(*this, chunk, false,
                                   [voice](const CMeasure& m, const CChunk* c) { return m.FindPrevVoiceChunk(c, voice); });
}

// Finds a chunk of the given tag after the start chunk, going on through the following bars until
// one has it.
CMeasureChunk* CStaff::FindNextChunk(const CChunk* chunk, uint32_t tag) const {
  return WalkStaff<CMeasureChunk>(*this, chunk, true,
                                  [tag](const CMeasure& m, const CChunk* c) { return m.FindNextChunk(StartChunk(c), tag); });
}

CVerticalEventChunk* CStaff::FindNextVerticalEvent(const CChunk* chunk) const {
  return WalkStaff<CVerticalEventChunk>(*this, chunk, true, [](const CMeasure& m, const CChunk* c) {
    // The static cast rests on the tag: only chunks tagged kVert are asked for here.
    return static_cast<CVerticalEventChunk*>(m.FindNextChunk(StartChunk(c), kVert));
  });
}

CVerticalEventChunk* CStaff::FindPrevVerticalEvent(const CChunk* chunk) const {
  return WalkStaff<CVerticalEventChunk>(*this, chunk, false, [](const CMeasure& m, const CChunk* c) {
    return static_cast<CVerticalEventChunk*>(m.FindPrevChunk(StartChunk(c), kVert));
  });
}

// Differs from FindNextVerticalEvent in asking the measure's own vertical-event search rather than
// looking for the tag, so the measure decides which events count.
CVerticalEventChunk* CStaff::FindNextMainEvent(const CChunk* chunk) const {
  return WalkStaff<CVerticalEventChunk>(
      *this, chunk, true, [](const CMeasure& m, const CChunk* c) { return m.FindNextVerticalEvent(StartChunk(c)); });
}

CVerticalEventChunk* CStaff::FindPrevMainEvent(const CChunk* chunk) const {
  return WalkStaff<CVerticalEventChunk>(
      *this, chunk, false, [](const CMeasure& m, const CChunk* c) { return m.FindPrevVerticalEvent(StartChunk(c)); });
}

// Returns null when no measure is visible, which callers must allow for.
CMeasure* CStaff::GetFirstVisibleMeasure() const {
  for (CMeasure* measure : m_measures)
    if (measure && measure->IsVisible()) return measure;
  return nullptr;
}

// Writes two characters per chunk: a letter for the duration code, counted from 1, and a digit for
// the dots. Code 3 with one dot is "C1" for a note and "c1" for a rest. ApplyTupletPatternUndoable
// relies on this fixed width when it rejects odd lengths.
std::string CStaff::TupletPatternCode(const CDurationChunk& chunk) {
  const int32_t code = chunk.GetDurationCode();
  std::string text;
  text += static_cast<char>((chunk.IsRest() ? 'a' : 'A') + code - 1);
  text += static_cast<char>('0' + chunk.GetDots());
  return text;
}

// Checks the pattern and leaves the matching to the staff services. A result of 0 also covers an
// empty or odd-length pattern and absent services.
int32_t CStaff::ApplyTupletPatternUndoable(CUndoTransaction* transaction, const std::string& pattern, int32_t kind,
                                           int32_t value, const std::string& text) {
  // A pattern spells whole chunks.
  if (pattern.empty() || pattern.size() % 2 != 0) return 0;
  IStaffServices* services = GetStaffServices();
  return services ? services->ApplyTupletPatternUndoable(*this, transaction, pattern, kind, value, text) : 0;
}

// ---- Values of the spanning marks of a family ------------------------------------------------

namespace {
// Each Change method below fills a StaffMarkValues with the tag of its mark family and passes it
// through here. False is returned when there are no staff services.
bool ChangeMarks(CStaff& staff, CUndoTransaction* transaction, const StaffMarkValues& change) {
  IStaffServices* services = GetStaffServices();
  return services && services->ChangeMarkValuesUndoable(staff, transaction, change);
}
}  // namespace

bool CStaff::ChangeDynamicsVelocitiesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end, int32_t kind) {
  // Only kinds 1 and 2 are accepted; another kind is refused before the services are asked.
  if (kind != 1 && kind != 2) return false;
  return ChangeMarks(*this, transaction, {ruz::MakeTag("dyn-"), kind, begin, end, {}});
}

bool CStaff::ChangeCrescendoVelocitiesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end,
                                               int32_t kind) {
  if (kind != 1 && kind != 2) return false;
  return ChangeMarks(*this, transaction, {ruz::MakeTag("cre-"), kind, begin, end, {}});
}

bool CStaff::ChangeSlurExtendUndoable(CUndoTransaction* transaction, int32_t extend) {
  // A single value travels in the place the velocity changes use for begin, and the end place is
  // 0. The trill and tuplet changes do the same.
  return ChangeMarks(*this, transaction, {ruz::MakeTag("slu-"), 0, extend, 0, {}});
}

bool CStaff::ChangeTrillValueUndoable(CUndoTransaction* transaction, int32_t value) {
  return ChangeMarks(*this, transaction, {ruz::MakeTag("tri-"), 0, value, 0, {}});
}

// Unlike the two velocity changes, the kind is passed on without a check here.
bool CStaff::ChangeAccelerandoValuesUndoable(CUndoTransaction* transaction, int32_t begin, int32_t end,
                                             int32_t kind) {
  return ChangeMarks(*this, transaction, {ruz::MakeTag("acc-"), kind, begin, end, {}});
}

bool CStaff::ChangeTupletDataUndoable(CUndoTransaction* transaction, int32_t kind, int32_t value,
                                      const std::string& text) {
  return ChangeMarks(*this, transaction, {ruz::MakeTag("tup-"), kind, value, 0, text});
}
