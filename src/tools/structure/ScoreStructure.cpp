/*
 * Assembles a new score from staves of other open scores, following the record in m_record.
 * BuildScore runs BuildParts as a progress job; that calls BuildScorePart for each part of the new
 * score, which calls BuildPartStaves for each of its records. Every source staff is marked, copied
 * to a private clipboard and pasted behind the previous source, with offset as the running column.
 * m_record has to be set before BuildScore, and the sources must still be open, since they are
 * looked up by document.
 */
#include "tools/structure/ScoreStructure.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <optional>

#include "base/ProgressJob.h"
#include "score/model/DurationChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoTransaction.h"

namespace {

// The structure constructed last, which Current hands out. It is not owned here.
std::atomic<CScoreStructure4*> g_scoreStructure{nullptr};

bool Keeps(const int32_t* voices, int32_t count, int32_t voice) {
  for (int32_t i = 0; i < count; ++i)
    if (voices[i] == voice) return true;
  return false;
}

// The source's staff and its part, when the k-th source names ones that exist.
struct SourceStaff {
  CScore* score = nullptr;
  CPart* part = nullptr;
  CStaff* staff = nullptr;
};

// The result can be partial, and callers depend on that: a part without a staff means a gap as
// long as that part, and no part means a gap of unknown length. A negative staff index gives the
// first case on purpose.
SourceStaff FindSource(const CScrStrucPart& record, size_t k) {
  SourceStaff s;
  s.score = k < record.sourceDocs.size() ? ScoreOfDocument(record.sourceDocs[k]) : nullptr;
  if (!s.score || k >= record.sourceParts.size() || k >= record.sourceStaves.size()) return s;
  const int32_t partIndex = record.sourceParts[k];
  if (partIndex < 0 || partIndex >= s.score->GetPartCount()) return s;
  s.part = s.score->GetPart(partIndex);
  if (CSystemManager* grid = s.part ? s.part->GetSystemManager() : nullptr)
    if (record.sourceStaves[k] >= 0) s.staff = grid->GetRealStaff(record.sourceStaves[k]);
  return s;
}

int32_t InstrumentCount(const CPart& part) {
  return part.GetScore() ? part.GetScore()->GetInstrumentTable().GetCount() : 0;
}

int32_t ColumnCount(const CPart* part) {
  const CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  return grid ? grid->GetSystemCount() : 0;
}

// Appends columns at the end. The break is needed because a failed insertion would leave the count
// unchanged and the loop endless.
void EnsureColumns(CSystemManager& grid, int32_t count) {
  while (grid.GetSystemCount() < count)
    if (!grid.InsertSystemDirect(grid.GetSystemCount())) break;
}

// One staff of a source part copied (its marked content) into a staff of the new part from
// the column on. The source's marks are cleared again at once.
void CopyStaff(CPart& sourcePart, CStaff& sourceStaff, CStaff& target, int32_t column, const int32_t* voices,
               int32_t count, CUndoTransaction& transaction, const CScoreStructure4::InstrumentMap& map) {
  // Only the staff (and the time signatures of its columns) is marked: the copy keeps that
  // staff alone, whatever else the source may have marked.
  CSystemManager* sourceGrid = sourcePart.GetSystemManager();
  auto markTimes = [sourceGrid](bool on) {
    for (CSystem* system : sourceGrid->GetSystems())
      if (system && system->GetTimeSignature()) system->GetTimeSignature()->SetSavedSelection(on);
  };
  // Earlier marks on the staff are cleared first, otherwise voices that are not wanted could be
  // copied along.
  sourceStaff.SetSavedSelection(false);
  SaveStaffSelectionForVoices(sourceStaff, voices, count);
  markTimes(true);
  CScoreClipboard clipboard;
  clipboard.CopyInternal(&sourcePart, false, sourceGrid->IndexOfStaff(&sourceStaff));
  // The source is an open score, so the temporary marks are taken off before any return.
  sourceStaff.SetSavedSelection(false);
  markTimes(false);
  if (clipboard.IsEmpty()) return;
  CSystemManager* grid = target.GetSystemManager();
  // All columns in front of the paste position must exist: for column 12 that is 0 to 11. At
  // column 0 one column is still made, so the paste has a bar to start in.
  EnsureColumns(*grid, std::max(column, 1));
  PasteOptions options;
  // The columns take the source columns' signatures, widths and parameters.
  options.flag4 = 1;
  options.flag5 = 1;
  // Lets the paste translate the source's instrument numbers into those of the new score's merged
  // table.
  for (int32_t i = 0; i < PasteOptions::kTableSize; ++i) options.instrumentMap[size_t(i)] = map[size_t(i)];
  clipboard.PasteStaff(&target, &transaction, options, column);
}

}  // namespace

// Leaves a mark on exactly what a copy of the given voices should take. With a count of 0 only
// content bound to no voice stays marked.
void SaveStaffSelectionForVoices(CStaff& staff, const int32_t* voices, int32_t count) {
  for (CMeasure* measure : staff.GetMeasures()) {
    if (!measure) continue;
    // Every chunk (and the key signature) whole, then the voice-bound content by voice.
    measure->SetSavedSelection(true);
    for (CMeasureChunk* chunk : measure->GetChunks()) {
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
        // Undoes the blanket mark from above, then marks the kept voices singly. For voices 0 and
        // 2, an event holding only voice 1 ends up unmarked, together with its arpeggio.
        event->SetSavedSelection(false);
        bool any = false;
        for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v)
          if (CDurationChunk* voice = event->GetVoiceChunk(v); voice && Keeps(voices, count, v)) {
            voice->SetSavedSelection(true);
            any = true;
          }
        if (any) {
          // The qualified call runs the base version and no override, so the event gets its own
          // mark while the choice of voices made above stands.
          event->CMeasureChunk::SetSavedSelection(true);
          if (CMeasureChunk* arpeggio = event->GetArpeggio()) arpeggio->SetSavedSelection(true);
        }
      } else if (auto* end = dynamic_cast<CLongChunkEnd*>(chunk)) {
        // Voice -1 means the end is bound to no voice, so it is kept whatever the selection.
        end->SetSavedSelection(end->GetVoice() == -1 || Keeps(voices, count, end->GetVoice()));
      }
    }
  }
  // Marks that are not CLongChunkData stay cleared; the others decide by their voices.
  for (CScoreObject* mark : staff.GetSpanningMarks()) {
    mark->SetSavedSelection(false);
    if (auto* data = dynamic_cast<CLongChunkData*>(mark)) data->SaveSelectionForVoices(voices, count);
  }
  // Again the base version only: marking the staff through an override could reach its bars and
  // undo the selection.
  staff.CScoreObject::SetSavedSelection(true);
}

CScoreStructure4::CScoreStructure4() { g_scoreStructure = this; }

CScoreStructure4::~CScoreStructure4() {
  CScoreStructure4* self = this;
  // Clears the pointer only if it still names this object. If A is constructed and then B,
  // destroying A leaves B as the current one.
  g_scoreStructure.compare_exchange_strong(self, nullptr);
}

CScoreStructure4* CScoreStructure4::Current() { return g_scoreStructure.load(); }

// m_record is replaced before each fileNew call, so whatever the call triggers sees the record of
// its own document. Afterwards the last record remains.
int32_t CScoreStructure4::ApplyToNewDocuments(const std::vector<CScrStrucDoc>& documents, const FileNew& fileNew) {
  for (const CScrStrucDoc& document : documents) {
    m_record = document;
    if (fileNew) fileNew();
  }
  return 1;
}

int32_t CScoreStructure4::BuildScore(IScoreDocument* document) {
  if (!ScoreOfDocument(document)) return 0;
  m_target = document;
  CProgressJob job(&CScoreStructure4::BuildJob, this);
  return job.Run();
}

// Static bridge for the job, which takes a plain function and a context pointer.
int CScoreStructure4::BuildJob(CProgressJob* job, void* structure) {
  return static_cast<CScoreStructure4*>(structure)->BuildParts(job) ? 1 : 0;
}

// Adds the parts in record order, then recomputes over the whole score once, clefs and keys before
// the vertical times.
int32_t CScoreStructure4::BuildParts(CProgressJob* job) {
  CScore* score = ScoreOfDocument(m_target);
  if (!score) return 0;
  if (job) job->BeginSteps(static_cast<int>(m_record.scoreParts.size()));
  for (const CScrStrucScorePart& scorePart : m_record.scoreParts) {
    BuildScorePart(*score, scorePart, job);
    if (job) job->Step(1);
  }
  if (job) job->EndSteps();
  // As a loaded score stands: every bar's notes read with the clef and key in force.
  score->RebuildContextChains();
  score->ComputeVerticalTimes();
  return 1;
}

int32_t CScoreStructure4::BuildScorePart(CScore& score, const CScrStrucScorePart& scorePart, CProgressJob* job) {
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  // The id comes from the score's counter, incremented before use, or is 0 without one. The part
  // is handed to the score before its staves are built and is not deleted here.
  auto* part = new CPart(counter ? ++*counter : 0u);
  part->InitForBuild(&score);
  score.AddPart(part);
  if (job) job->BeginSteps(static_cast<int>(scorePart.parts.size()));
  for (const CScrStrucPart& record : scorePart.parts) {
    InstrumentMap map;
    // Starts as the identity, so a record without a source score leaves instrument numbers as they
    // are.
    for (int32_t i = 0; i < kInstrumentMapSize; ++i) map[size_t(i)] = i;
    int32_t partIndex = -1;
    int32_t staffIndex = -1;
    if (CScore* source = record.GetSourceScore(0, partIndex, staffIndex)) {
      // The merge works on a copy of the score's table, which is then put back, so later records
      // build on the instruments gathered so far. If source instrument 3 lands at position 9,
      // map[3] is 9.
      CInstrumentTemplateTable table = score.GetInstrumentTable();
      table.MergeFrom(source->GetInstrumentTable(), map);
      score.SetInstrumentTable(table);
    }
    // The sources of the Score Part give a gap its length when the Part has none there.
    CScrStrucPart filled = record;
    // Only a source that names no part is replaced; a part index that is set but not found is left
    // alone. The staff becomes -1, so FindSource yields a part without a staff, and a 24-bar part
    // there gives 24 hidden bars.
    for (size_t k = 0; k < filled.sourceDocs.size(); ++k)
      if (!FindSource(filled, k).part && k < scorePart.sourceDocs.size() && k < scorePart.sourceParts.size() &&
          (k >= filled.sourceParts.size() || filled.sourceParts[k] < 0)) {
        filled.sourceDocs[k] = scorePart.sourceDocs[k];
        if (k < filled.sourceParts.size()) filled.sourceParts[k] = scorePart.sourceParts[k];
        if (k < filled.sourceStaves.size()) filled.sourceStaves[k] = -1;
      }
    int32_t firstInstrument = -1;
    BuildPartStaves(part, filled, job, map, firstInstrument);
    if (job) job->Step(1);
  }
  part->SetName(scorePart.name);
  CUndoTransaction transaction(nullptr, nullptr, counter);
  transaction.Begin(0);
  // Done once all records have added their staves, since bracketing concerns the part as a whole.
  part->NormalizeBracketingUndoable(&transaction);
  transaction.End();
  if (job) job->EndSteps();
  return 1;
}

int32_t CScoreStructure4::BuildPartStaves(CPart* part, const CScrStrucPart& record, CProgressJob* job,
                                          const InstrumentMap& map, int32_t& firstInstrument) {
  CSystemManager* grid = part->GetSystemManager();
  std::atomic<uint32_t>* counter = grid->GetIdCounter();
  CUndoTransaction transaction(nullptr, nullptr, counter);
  transaction.Begin(0);

  std::vector<int32_t> voices;
  // Takes at most four voices and skips numbers outside 0 to 3: 2, -1, 5, 0 becomes 2, 0.
  for (const CScrStrucVoice& voice : record.voices)
    if (voice.sourceVoice >= 0 && voice.sourceVoice < 4 && voices.size() < 4) voices.push_back(voice.sourceVoice);
  const auto n = static_cast<int32_t>(voices.size());

  int32_t above = 0;
  int32_t below = 0;
  // One set of ossia staves serves all sources, so the largest count decides. With 1 and 2 ossias
  // above, two staves are made and the first source fills only the first of them.
  for (size_t k = 0; k < record.sourceDocs.size(); ++k)
    if (const SourceStaff s = FindSource(record, k); s.staff) {
      above = std::max(above, s.staff->CountOssiaAbove());
      below = std::max(below, s.staff->CountOssiaBelow());
    }
  // INT_MAX puts the staff at the end, so the order of the calls below is the order on the page:
  // above, main, below. Columns left by earlier records are given bars at once.
  auto addStaff = [&](int32_t kind) {
    CStaff* staff = grid->InsertStaff(grid->NewObjectId(), kind, INT_MAX);
    if (staff) grid->CreateMissingMeasures(staff->GetIndex(), nullptr, counter);
    return staff;
  };
  std::vector<CStaff*> staffAbove;
  std::vector<CStaff*> staffBelow;
  for (int32_t i = 0; i < above; ++i) staffAbove.push_back(addStaff(1));
  CStaff* main = addStaff(0);
  for (int32_t i = 0; i < below; ++i) staffBelow.push_back(addStaff(2));
  // Without a main staff nothing can be copied, but the transaction still has to be closed.
  if (!main) {
    transaction.End();
    return 1;
  }

  int32_t offset = 0;
  bool copied = false;
  // Bar by bar, each pasted bar would relay every later bar of the staff again.
  std::optional<CMeasure::NeighbourRelayoutSuspension> suspension(std::in_place);
  for (size_t k = 0; k < record.sourceDocs.size(); ++k) {
    const SourceStaff s = FindSource(record, k);
    if (s.staff) {
      // Of the five steps four stand for the main staff and one for its ossias.
      if (job) job->BeginSteps(5);
      CopyStaff(*s.part, *s.staff, *main, offset, voices.data(), n, transaction, map);
      if (job) job->Step(4);
      for (int32_t i = 0; i < s.staff->CountOssiaAbove() && i < above; ++i)
        if (CStaff* ossia = s.staff->GetOssiaAbove(i); ossia && staffAbove[size_t(i)])
          CopyStaff(*s.part, *ossia, *staffAbove[size_t(i)], offset, voices.data(), n, transaction, map);
      for (int32_t i = 0; i < s.staff->CountOssiaBelow() && i < below; ++i)
        if (CStaff* ossia = s.staff->GetOssiaBelow(i); ossia && staffBelow[size_t(i)])
          CopyStaff(*s.part, *ossia, *staffBelow[size_t(i)], offset, voices.data(), n, transaction, map);
      // The staff plays the instrument of its first source, whatever the later ones play.
      if (!copied) {
        main->VoiceMap() = s.staff->VoiceMap();
        const int32_t index = s.staff->GetInstrumentIndex();
        // Translates through the merged table; a number outside the map is kept and then has to
        // pass the range check below.
        firstInstrument = index >= 0 && index < kInstrumentMapSize ? map[size_t(index)] : index;
        copied = true;
      }
      // Set directly: the build records nothing, and the staff's own setter needs a table
      // service that a score being built may not have.
      if (firstInstrument >= 0 && firstInstrument < InstrumentCount(*part)) main->SetInstrumentIndexRaw(firstInstrument);
      // Advances by the source part's full column count, not by what was copied. After sources of
      // 32 and 16 bars the offset is 48, and records drawing on the same parts stay aligned bar by
      // bar.
      offset += ColumnCount(s.part);
      if (job) {
        job->Step(1);
        job->EndSteps();
      }
      continue;
    }
    // A gap: the length of the source part when there is one, else one bar at the start.
    const int32_t from = offset;
    // Without a part only the first source adds a bar; a later one adds nothing.
    if (s.part)
      offset += ColumnCount(s.part);
    else if (k == 0)
      offset += 1;
    EnsureColumns(*grid, offset);
    // The bars of a gap exist but are hidden, and only on the main staff.
    for (int32_t c = from; c < offset; ++c)
      if (CMeasure* measure = main->GetMeasure(c)) measure->SetVisibleRaw(false);
  }
  // The suspension must end before the calls below, which make up for the skipped work with one
  // relayout per staff from its first bar.
  suspension.reset();
  for (CStaff* staff : staffAbove)
    if (CMeasure* first = staff ? staff->GetMeasureAt(0) : nullptr) first->RelayoutVerticals(&transaction, false, false);
  if (CMeasure* first = main->GetMeasureAt(0)) first->RelayoutVerticals(&transaction, false, false);
  for (CStaff* staff : staffBelow)
    if (CMeasure* first = staff ? staff->GetMeasureAt(0) : nullptr) first->RelayoutVerticals(&transaction, false, false);
  transaction.End();
  return 1;
}
