/*
 * Binds the performing groups to their score marks and keeps their members in step with what the
 * marks cover. EnsurePerformingMarkGroup finds the type of a mark, creates its group if it has
 * none and asks the mark to update it. A Rebuild queues the old bars, replaces the members by the
 * MIDI notes now covered and queues the new bars; the Apply methods of the base classes do the
 * performing.
 */
#include "midi/bridge/SpanningMarkGroups.h"

#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"

namespace {

// Null for a null note, for one that is not a CNoteChunk and for one whose MIDI note is absent or
// in no measure, so callers can pass what they have and skip null results.
CMidiNote* MidiNoteOf(const CNoteBaseChunk* note) {
  const auto* score = dynamic_cast<const CNoteChunk*>(note);
  auto* midi = score ? dynamic_cast<CMidiNote*>(score->GetSyncPartner()) : nullptr;
  return midi && midi->GetMeasure() ? midi : nullptr;
}

// The group's members become the MIDI notes of the stems; the bars they leave and join are
// queued.
void TakeStemNotes(CMidiNoteGroup& group, const std::vector<CStemChunk*>& stems) {
  // Must come before the members are removed, since the bars to queue are found through them;
  // otherwise a bar that loses its notes would keep the old performance.
  group.QueueMemberMeasures();
  group.RemoveAllNotes();
  for (const CStemChunk* stem : stems)
    for (const CNoteChunk* note : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(note)) group.AddMember(midi);
  // Naming the base class keeps the call from landing in a group's own Rebuild, which would call
  // this function again without end.
  group.CMidiNoteGroup::Rebuild();
  group.QueueMemberMeasures();
}

}  // namespace

// ---- Dynamics ranges ------------------------------------------------------------------------------

CDynamicsRangeGroup::CDynamicsRangeGroup(const CDynamicsChunkData& mark) : m_mark(mark) { SetDynamics(&mark); }
CDynamicsRangeGroup::~CDynamicsRangeGroup() {
  // Queued while the members are still there, so the bars are performed again without this group.
  QueueMemberMeasures();
  RemoveAllNotes();
  UnlinkAllMeasures();
}
void CDynamicsRangeGroup::Rebuild() { TakeStemNotes(*this, m_mark.GetCoveredStems()); }

// ---- Tempo changes --------------------------------------------------------------------------------

CTempoChangeGroup::CTempoChangeGroup(const CTempoChunkData& mark) : m_mark(mark) { SetTempoChange(&mark); }
CTempoChangeGroup::~CTempoChangeGroup() {
  QueueMemberMeasures();
  // The base destructor runs after this one; without a change Apply would only clear the tempo
  // events and not read the mark.
  SetTempoChange(nullptr);
}

// Takes the notes of all four voices of the covered events. Apply does not alter these notes; as
// members they tie the group to the bars whose systems get the tempo events.
void CTempoChangeGroup::Rebuild() {
  QueueMemberMeasures();
  RemoveAllNotes();
  for (const CVerticalEventChunk* event : m_mark.GetCovered()) {
    for (int32_t slot = 0; slot < 4; ++slot) {
      const CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (!voice) continue;
      std::vector<CNoteBaseChunk*> notes;
      voice->CollectNotes(notes);
      for (const CNoteBaseChunk* note : notes)
        if (CMidiNote* midi = MidiNoteOf(note)) AddMember(midi);
    }
  }
  CMidiNoteGroup::Rebuild();
  QueueMemberMeasures();
}

// ---- Trills ---------------------------------------------------------------------------------------

CTrillLineGroup::CTrillLineGroup(const CTrillChunkData& mark) : m_mark(mark) { SetTrill(&mark); }
CTrillLineGroup::~CTrillLineGroup() {
  QueueMemberMeasures();
  // The generated notes belong to the group and are deleted before the members they ornament are
  // let go.
  ClearGeneratedNotes(true);
  RemoveAllNotes();
  UnlinkAllMeasures();
}
void CTrillLineGroup::Rebuild() { TakeStemNotes(*this, m_mark.GetMembers()); }

// ---- Glissandos -----------------------------------------------------------------------------------

CGlissandoGroup::CGlissandoGroup(const CGlissChunkData& mark) : m_mark(mark) { SetGlissando(&mark); }
CGlissandoGroup::~CGlissandoGroup() {
  QueueMemberMeasures();
  ClearGeneratedNotes(true);
  RemoveAllNotes();
  UnlinkAllMeasures();
}
void CGlissandoGroup::Rebuild() {
  QueueMemberMeasures();
  RemoveAllNotes();
  // A missing start or end note is skipped, which leaves fewer than two members; Apply itself
  // reads both notes from the mark.
  for (const CNoteChunk* note : {m_mark.GetStartNote(), m_mark.GetEndNote()})
    if (CMidiNote* midi = MidiNoteOf(note)) AddMember(midi);
  CMidiNoteGroup::Rebuild();
  QueueMemberMeasures();
}

// ---- Two-note tremolos ----------------------------------------------------------------------------

CTwoNoteTremoloGroup::CTwoNoteTremoloGroup(const CLongTremoloChunkData& mark) : m_mark(mark) { SetTremolo(&mark); }
CTwoNoteTremoloGroup::~CTwoNoteTremoloGroup() {
  QueueMemberMeasures();
  ClearGeneratedNotes(true);
  RemoveAllNotes();
  UnlinkAllMeasures();
}
void CTwoNoteTremoloGroup::Rebuild() {
  QueueMemberMeasures();
  RemoveAllNotes();
  // An incomplete tremolo gets no members, and Apply then removes its generated notes. Of each
  // stem only the last note takes part, since Apply works with exactly two members.
  if (m_mark.IsComplete())
    for (const CStemChunk* stem : {m_mark.GetFirstStem(), m_mark.GetSecondStem()})
      if (CMidiNote* midi = MidiNoteOf(stem->GetLastNote())) AddMember(midi);
  CMidiNoteGroup::Rebuild();
  QueueMemberMeasures();
}

// The caller owns the new group, which has no members yet. Null means a mark of another type;
// slurs are among these, as their group is made elsewhere.
IChunkNoteGroup* CreatePerformingMarkGroup(CScoreObject& mark) {
  if (auto* range = dynamic_cast<CDynamicsChunkData*>(&mark)) return new CDynamicsRangeGroup(*range);
  if (auto* tempo = dynamic_cast<CTempoChunkData*>(&mark)) return new CTempoChangeGroup(*tempo);
  if (auto* trill = dynamic_cast<CTrillChunkData*>(&mark)) return new CTrillLineGroup(*trill);
  if (auto* glissando = dynamic_cast<CGlissChunkData*>(&mark)) return new CGlissandoGroup(*glissando);
  if (auto* tremolo = dynamic_cast<CLongTremoloChunkData*>(&mark)) return new CTwoNoteTremoloGroup(*tremolo);
  return nullptr;
}

namespace {
// True means that the mark is of this type, whether or not a group had to be made, so the chain
// below stops at the first match.
template <class Mark>
bool Ensure(CLongChunkData* data) {
  auto* mark = dynamic_cast<Mark*>(data);
  if (!mark) return false;
  if (!mark->GetMidiGroup()) mark->SetMidiGroup(std::unique_ptr<IChunkNoteGroup>(CreatePerformingMarkGroup(*mark)));
  // Runs for existing groups too, so repeated calls bring the members up to date without making a
  // second group.
  mark->UpdateMidiGroup();
  return true;
}
}  // namespace

void EnsurePerformingMarkGroup(CLongChunkData* mark) {
  Ensure<CDynamicsChunkData>(mark) || Ensure<CTempoChunkData>(mark) || Ensure<CTrillChunkData>(mark) ||
      Ensure<CGlissChunkData>(mark) || Ensure<CLongTremoloChunkData>(mark);
}
