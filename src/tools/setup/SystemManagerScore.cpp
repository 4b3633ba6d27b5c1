/*
 * Reads and edits the staves of one part, addressing each staff by its index among the staves that
 * are not ossias rather than by its grid row. An index is resolved against the grid at the time of
 * each call, so inserting or deleting a staff changes what later indices mean. Edits limited to a
 * system turn the line from m_line into a range of bar columns through LineColumns, and do nothing
 * when there is no such range. CaptureLineWidths and RestoreLineWidths are a pair called around a
 * change, with the snapshot held in m_widths between them.
 */
#include "tools/setup/SystemManagerScore.h"

#include <algorithm>
#include <limits>

#include "midi/model/MidiInstrument.h"
#include "render/SystemLayout.h"
#include "score/model/DurationChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "tools/setup/RelinkLogic.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepCreateStaff = 44112;
// ResetSpacing sets this same value on all measures of the part, so changing it affects more than
// converted tablature staves.
constexpr int32_t kTablatureToNormalLineDistance = 457;
// The spacing of a new score's bar columns and of the room above and below its staves.
constexpr int32_t kDefaultColumnSpace = 914;
constexpr int32_t kDefaultStaffSpace = 2743;

// A null part or a part without a grid gives an empty list. Ossias and null entries are dropped,
// so the position in the result is not the grid row: with the rows ossia, A, B, staff A has index
// 0 but stands in row 1.
std::vector<CStaff*> RealStavesOfPart(const CPart* part) {
  std::vector<CStaff*> real;
  if (CSystemManager* grid = part ? part->GetSystemManager() : nullptr)
    for (CStaff* staff : grid->GetStaves())
      if (staff && !staff->IsOssia()) real.push_back(staff);
  return real;
}

// The staff with the ossia staves attached above and below it.
std::vector<CStaff*> WithOssias(CStaff* staff) {
  std::vector<CStaff*> all;
  for (int32_t k = 0; k < staff->CountOssiaAbove(); ++k)
    if (CStaff* o = staff->GetOssiaAbove(k)) all.push_back(o);
  // The staff must come after the ossias above it, because InsertStaff takes front() of this list
  // as the row to insert at.
  all.push_back(staff);
  for (int32_t k = 0; k < staff->CountOssiaBelow(); ++k)
    if (CStaff* o = staff->GetOssiaBelow(k)) all.push_back(o);
  return all;
}

}  // namespace

std::vector<CStaff*> CSystemManagerScore::RealStaves() const { return RealStavesOfPart(m_part); }

CStaff* CSystemManagerScore::RealStaff(int32_t index) const {
  const std::vector<CStaff*> real = RealStaves();
  // An index out of range gives null, which the callers take as "nothing to do".
  return index >= 0 && size_t(index) < real.size() ? real[size_t(index)] : nullptr;
}

std::vector<int32_t> CSystemManagerScore::RealStaffCounts() const {
  std::vector<int32_t> counts;
  CScore* score = m_part ? m_part->GetScore() : nullptr;
  // A part without a score is counted alone, which fits CurrentPart returning 0 in that case.
  if (!score) return {static_cast<int32_t>(RealStaves().size())};
  for (const CPart* part : score->GetParts()) counts.push_back(static_cast<int32_t>(RealStavesOfPart(part).size()));
  return counts;
}

int32_t CSystemManagerScore::CurrentPart() const {
  CScore* score = m_part ? m_part->GetScore() : nullptr;
  const int32_t index = score ? score->IndexOfPart(m_part) : 0;
  // A part that its score does not list falls back to 0, so the result stays a usable index into
  // RealStaffCounts as long as the score has a part.
  return index >= 0 && index < (score ? score->GetPartCount() : 1) ? index : 0;
}

std::vector<CStaffEntry> CSystemManagerScore::PartStaves() const {
  std::vector<CStaffEntry> entries;
  for (CStaff* staff : RealStaves()) {
    CStaffEntry e;
    // The size before the push is the index of this staff, the same number that RealStaff accepts.
    e.realIndex = static_cast<int32_t>(entries.size());
    e.name = staff->GetName();
    e.abbreviation = staff->GetAbbreviation();
    e.instrument = staff->GetInstrumentIndex();
    for (int32_t v = 0; v < CStaff::kVoices; ++v) {
      const CMidiInstrument* instrument = staff->GetVoiceInstrument(v);
      // A voice without an instrument of its own is reported with the program of the staff.
      e.voicePrograms[size_t(v)] = instrument ? instrument->GetProgram() : staff->GetEntryProgram();
    }
    entries.push_back(e);
  }
  return entries;
}

std::vector<int32_t> CSystemManagerScore::ShownRealStaves() const {
  return CSystemRelink(m_line, m_part).ShownRealStaves();
}

bool CSystemManagerScore::HasVisibleMeasure(int32_t realIndex) const {
  const CStaff* staff = RealStaff(realIndex);
  return staff && staff->HasVisibleMeasure();
}

std::vector<std::array<int32_t, 4>> CSystemManagerScore::VoiceUse(bool system) const {
  const std::vector<CStaff*> real = RealStaves();
  // Entries start at 0 and become 1 once a single bar uses the voice. When a system is asked for
  // and there is none, the table is returned with zeros only.
  std::vector<std::array<int32_t, 4>> use(real.size(), {0, 0, 0, 0});
  int32_t first = 0, last = -1;
  if (system && !LineColumns(false, first, last)) return use;
  for (size_t i = 0; i < real.size(); ++i) {
    // Without a system the range runs from column 0 to the last bar of each staff, counted per
    // staff.
    const int32_t end = system ? last : real[i]->GetMeasureCount() - 1;
    for (int32_t c = first; c <= end; ++c) {
      const CMeasure* m = real[i]->GetMeasure(c);
      if (!m) continue;
      std::array<bool, 4> used{};
      m->GetUsedVoices(used);
      for (size_t v = 0; v < 4; ++v)
        if (used[v]) use[i][v] = 1;
    }
  }
  return use;
}

const CInstrumentTemplateTable* CSystemManagerScore::Templates() const {
  CScore* score = m_part ? m_part->GetScore() : nullptr;
  return score ? &score->GetInstrumentTable() : nullptr;
}

void CSystemManagerScore::ApplyNames(CUndoTransaction* transaction, const CStaffEntry& e) {
  CStaff* staff = RealStaff(e.realIndex);
  if (!staff) return;
  // Compared here because SetNamesUndoable at the end overwrites the name that the staff kind
  // depends on.
  const bool renamed = staff->GetName() != e.name;
  staff->ApplyTemplateUndoable(transaction, e.instrument);
  // The voices play in the staff's transposition again.
  for (int32_t v = 0; v < CStaff::kVoices; ++v) {
    const CMidiInstrument* instrument = staff->GetVoiceInstrument(v);
    if (instrument && instrument->HasOwnTranspose()) staff->SetVoiceTransposeUndoable(transaction, v, CStaff::kFollowTranspose);
  }
  // The staff kind follows a new name only: a staff left as it was keeps its kind.
  if (renamed && e.name == "Drum") {
    staff->ConvertToPercussionUndoable(transaction);
  } else if (renamed && (staff->IsTablatureStaff() || staff->IsPercussionStaff())) {
    // Read before the conversion, since afterwards the staff no longer says that it was a
    // tablature staff. Only former tablature gets the new line distance, over all its bars; a
    // percussion staff keeps its own.
    const bool tablature = staff->IsTablatureStaff();
    staff->ConvertToNormalStaffUndoable(transaction);
    if (tablature)
      staff->SetMeasureRangeParam(transaction, kTablatureToNormalLineDistance, 0, staff->GetMeasureCount() - 1);
  }
  staff->SetNamesUndoable(transaction, e.name, e.abbreviation);
}

void CSystemManagerScore::SetVoiceProgram(CUndoTransaction* transaction, int32_t realIndex, int32_t voice,
                                          int32_t program) {
  CStaff* staff = RealStaff(realIndex);
  const CMidiInstrument* instrument = staff ? staff->GetVoiceInstrument(voice) : nullptr;
  // A voice that already has the program is skipped, so no needless change goes into the undo
  // step. Voices without an instrument of their own are left alone.
  if (instrument && instrument->GetProgram() != program) staff->SetVoiceProgramUndoable(transaction, voice, program);
}

bool CSystemManagerScore::LineColumns(bool toEnd, int32_t& first, int32_t& last) const {
  CSystemLayout* line = m_line ? m_line() : nullptr;
  CSystemManager* grid = m_part ? m_part->GetSystemManager() : nullptr;
  if (!line || !grid || !line->GetFirstSystem()) return false;
  // With a line that starts at column 4 and has 3 columns, the range is 4 to 6; with toEnd in a
  // grid of 10 systems it is 4 to 9. A first system that is not in the grid gives a negative index
  // and so false. The two results may have been written even then, so they count only when true is
  // returned.
  first = grid->IndexOfSystem(line->GetFirstSystem());
  last = toEnd ? grid->GetSystemCount() - 1 : first + line->GetColumnCount() - 1;
  return first >= 0 && first <= last;
}

void CSystemManagerScore::HideVoices(CUndoTransaction* transaction, const std::vector<std::array<int32_t, 4>>& table,
                                     Reach reach) {
  // For the whole part the end is left open here and cut down to the bar count of each staff
  // below, so this reach needs no current line.
  int32_t first = 0, last = std::numeric_limits<int32_t>::max();
  if (reach != kPart && !LineColumns(reach == kSystemToEnd, first, last)) return;
  const std::vector<CStaff*> real = RealStaves();
  // Staves beyond the end of the table are not touched.
  for (size_t i = 0; i < real.size() && i < table.size(); ++i) {
    const int32_t end = std::min(last, real[i]->GetMeasureCount() - 1);
    for (int32_t voice = 0; voice < CStaff::kVoices; ++voice) {
      if (table[i][size_t(voice)] != 0) continue;
      for (int32_t c = first; c <= end; ++c) {
        const CMeasure* m = real[i]->GetMeasure(c);
        // The search starts from null and goes on from the chunk just found until none is left; a
        // missing bar yields no chunk at all. Chunks already hidden are passed over, which keeps
        // them out of the undo step.
        for (CDurationChunk* d = m ? m->FindNextVoiceChunk(nullptr, voice) : nullptr; d;
             d = m->FindNextVoiceChunk(d, voice))
          if (!d->IsHidden()) d->SetHiddenUndoable(transaction, true);
      }
    }
  }
}

// Hiding takes the ossia staves along, while showing affects the staff alone. The whole-part reach
// returns before LineColumns is asked, so it also works without a current system.
void CSystemManagerScore::SetStaffShown(CUndoTransaction* transaction, int32_t realIndex, bool shown, Reach reach) {
  CStaff* staff = RealStaff(realIndex);
  if (!staff) return;
  if (reach == kPart) {
    if (shown) staff->ShowAllMeasures(transaction);
    else
      for (CStaff* s : WithOssias(staff)) s->HideAllMeasuresUndoable(transaction);
    return;
  }
  int32_t first = 0, last = 0;
  if (!LineColumns(reach == kSystemToEnd, first, last)) return;
  if (shown) staff->SetVisibleUndoable(transaction, first, last, true);
  else
    for (CStaff* s : WithOssias(staff)) s->SetVisibleUndoable(transaction, first, last, false);
}

// When several staves are handled in a row, go from the highest index down: once staff 1 of 0, 1,
// 2 is deleted, the former staff 2 answers to index 1.
void CSystemManagerScore::KeepOrDeleteStaff(CUndoTransaction* transaction, int32_t realIndex, bool keep) {
  CStaff* staff = RealStaff(realIndex);
  if (!staff) return;
  if (keep) {
    staff->ShowAllMeasures(transaction);
    return;
  }
  DeleteStaff(transaction, realIndex);
}

void CSystemManagerScore::InsertStaff(CUndoTransaction* transaction, int32_t index) {
  CSystemManager* grid = m_part ? m_part->GetSystemManager() : nullptr;
  if (!grid) return;
  const std::vector<CStaff*> real = RealStaves();
  // The grid row: the real staff now at that place with its ossia staves above, or after the
  // last staff (and its ossia staves below).
  int32_t row = grid->GetStaffCount();
  // With the rows A, ossia above B, B, inserting at index 1 gives row 1, so the new staff does not
  // come between B and its ossia. An index out of range keeps the row count and appends.
  if (index >= 0 && size_t(index) < real.size()) row = grid->IndexOfStaff(WithOssias(real[size_t(index)]).front());
  // Set up after the staff above it; a staff inserted above the first after the first.
  const CStaff* model = index > 0 && size_t(index) <= real.size() ? real[size_t(index) - 1]
                        : !real.empty()                          ? real.front()
                                                                 : nullptr;
  if (transaction) transaction->Begin(kStepCreateStaff);
  CStaff* added = grid->InsertStaffUndoable(transaction, 0, row);
  // If no staff was created or the part had none to copy from, the setup is skipped, but End below
  // still closes the step that Begin opened.
  if (added && model) {
    added->ApplyTemplateUndoable(transaction, model->GetInstrumentIndex());
    // Its bars take the model's spacing and its opening clef.
    grid->CreateStaffMeasuresUndoable(transaction, added->GetObjectId(), model);
    // The model's name, with a number when another staff of the part shows it already.
    const std::string name = model->GetName();
    const std::string abbreviation = model->GetAbbreviation();
    // Lists the staves again on each call and leaves out the new one, so its own name never counts
    // as a clash.
    const auto taken = [&](const std::string& candidate) {
      for (const CStaff* other : RealStaves())
        if (other != added && other->GetName() == candidate) return true;
      return false;
    };
    if (!name.empty()) {
      // The model holds the bare name, so numbering starts at 2. If "Violin 2" exists beside the
      // model "Violin", the new staff becomes "Violin 3", and an abbreviation "Vl." becomes "Vl.3"
      // without a space. A model without a name leaves the new staff's names as they are.
      int n = 2;
      while (taken(name + " " + std::to_string(n))) ++n;
      added->SetNamesUndoable(transaction, name + " " + std::to_string(n),
                              abbreviation.empty() ? abbreviation : abbreviation + std::to_string(n));
    }
  }
  if (transaction) transaction->End();
}

void CSystemManagerScore::DeleteStaff(CUndoTransaction* transaction, int32_t realIndex) {
  CStaff* staff = RealStaff(realIndex);
  if (!staff) return;
  // Ossia staves first: they hang on the staff.
  std::vector<CStaff*> all = WithOssias(staff);
  for (CStaff* s : all)
    if (s != staff) s->DeleteUndoable(transaction);
  staff->DeleteUndoable(transaction);
}

void CSystemManagerScore::CaptureLineWidths() {
  // The snapshot is built on *m_lines, so the old one has to go before m_lines is replaced below.
  // The order of the two members in the class gives the same order on destruction.
  m_widths.reset();
  if (!m_part) return;
  m_lines = std::make_unique<CPartLines>(*m_part);
  m_widths = std::make_unique<CLineWidthSnapshot>(nullptr, *m_lines);
  m_widths->Capture(true);
}

void CSystemManagerScore::ResetSpacing(CUndoTransaction* transaction) {
  if (!m_part) return;
  // The staff space is passed twice, once for the room above and once for the room below.
  m_part->SetAllSystemsParams(transaction, kDefaultColumnSpace, kDefaultStaffSpace, kDefaultStaffSpace);
  m_part->SetAllMeasuresParam2Undoable(transaction, kTablatureToNormalLineDistance);
}

void CSystemManagerScore::RestoreLineWidths(CUndoTransaction* transaction) {
  if (m_widths) m_widths->Apply(transaction);
  // The snapshot is used up here, so a second call without a new capture changes nothing.
  m_widths.reset();
}

void CSystemManagerScore::Repaginate(bool wholeScore) {
  // The callback receives null for the whole score and the current part otherwise.
  if (m_repaginate) m_repaginate(wholeScore ? nullptr : m_part);
}
