#include "midi/bridge/ScoreMidiBridge.h"

#include "midi/bridge/ControlEvents.h"

#include <vector>

#include "midi/bridge/ArticulationGroups.h"
#include "midi/bridge/ControlEvents.h"
#include "midi/bridge/ConversionTables.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/MidiChunkEvents.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/bridge/TempoEvents.h"
#include "score/model/TempoChunks.h"
#include "score/model/MidiEventChunks.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/bridge/SpanningGroups.h"
#include "midi/bridge/SpanningMarkGroups.h"
#include "score/spanning/SlurChunk.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/ScoreChannelEvents.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/ScoreTrackMaker.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/LyricSyllable.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {
int32_t DivisionOf(const CMidiMeasure* measure) {
  const CMidi* song = measure ? measure->GetSong() : nullptr;
  return song ? song->GetDivision() : 120;
}
}  // namespace

std::string LyricEventText(const CLyricSyllable& syllable) {
  if (syllable.GetText() == "_") return std::string();
  std::string text = syllable.GetText();
  const char separator = syllable.GetSeparator();
  if (separator != '-' && separator != '_' && separator != 0) text += separator;
  return text;
}

CMidiLyricText* BuildLyricEvent(CVerticalEventChunk* event, int32_t verse, CMidiMeasure* midiMeasure,
                                CMidiLyricText* lyric) {
  if (!event || !midiMeasure) return lyric;
  const CLyricSyllable syllable = event->GetLyric(verse);
  if (syllable.IsEmpty()) {
    if (lyric) {
      if (CMidiMeasure* m = lyric->GetMeasure()) {
        if (!lyric->DetachFromMeasure(m, true)) m->RemoveEvent(lyric, true);
      } else {
        delete lyric;
      }
    }
    return nullptr;
  }
  const int32_t time = static_cast<int32_t>(ScoreUnitsToTicks(event->GetTime(), DivisionOf(midiMeasure)));
  if (!lyric) {
    CMidi* song = midiMeasure->GetSong();
    lyric = new CMidiLyricText(song ? song->NextObjectId() : 0);
    lyric->SetTimes(time, time);
    midiMeasure->AddEvent(lyric);
  } else {
    lyric->SetTimes(time, time);
    if (lyric->GetMeasure() == midiMeasure) midiMeasure->RepositionEvent(lyric, nullptr);
  }
  lyric->SetSyncPartner(event);
  lyric->SetText(LyricEventText(syllable));
  return lyric;
}

void CScoreMidiBridge::RefreshEventFromScore(CMidiTrackEvent* event) {
  if (!IsScoreMidiSyncEnabled() || !event || IsFreshlyBuilt(event->GetMeasure())) return;
  if (auto* note = dynamic_cast<CMidiNote*>(event)) {
    auto* chunk = dynamic_cast<CNoteBaseChunk*>(note->GetSyncPartner());
    if (chunk && note->GetMeasure()) BuildNoteEvent(chunk, note->GetMeasure(), note);
  } else if (auto* tempo = dynamic_cast<CMidiTempo*>(event);
             tempo && dynamic_cast<ITempoChange*>(event->GetSyncPartner())) {
    if (event->GetMeasure())
      BuildTempoEvent(dynamic_cast<CMeasureChunk*>(event->GetSyncPartner()), event->GetMeasure(), tempo);
  } else if (auto* chunk = dynamic_cast<CMidiChunk*>(event->GetSyncPartner())) {
    if (event->GetMeasure()) BuildMidiChunkEvent(chunk, event->GetMeasure(), event);
  } else if (auto* lyric = dynamic_cast<CMidiLyricText*>(event)) {
    auto* vertical = dynamic_cast<CVerticalEventChunk*>(lyric->GetSyncPartner());
    if (vertical && lyric->GetMeasure()) BuildLyricEvent(vertical, 0, lyric->GetMeasure(), lyric);
  }
}

void CScoreMidiBridge::EnableScoreMidiSync() { ::EnableScoreMidiSync(); }

namespace {
// The arpeggio's group (made when missing) takes the MIDI notes the arpeggio covers.
CMidiArpeggio* FillArpeggioGroup(CArpeggioChunk& arpeggio) {
  CMidiArpeggio* group = arpeggio.GetMidiGroup();
  if (!group) {
    group = new CMidiArpeggio();
    group->SetArpeggio(&arpeggio);
    arpeggio.SetMidiGroup(group);
  }
  group->RemoveAllNotes();
  if (CVerticalEventChunk* event = arpeggio.GetVerticalEvent())
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)); stem && stem->GetTag() == CStemChunk::kTag)
        for (CNoteChunk* note : stem->GetNotes())
          if (auto* midi = note ? dynamic_cast<CMidiNote*>(note->GetSyncPartner()) : nullptr;
              midi && arpeggio.Covers(CNoteChunk::StaffPosition(note->GetPitchWord())))
            group->AddMember(midi);
  return group;
}
}  // namespace

void CScoreMidiBridge::RefreshArpeggio(CArpeggioChunk& arpeggio) {
  // The measures that played the old members are rebuilt too.
  if (CMidiArpeggio* old = arpeggio.GetMidiGroup()) old->QueueMemberMeasures();
  FillArpeggioGroup(arpeggio)->QueueMemberMeasures();
}

void CScoreMidiBridge::ReleaseArpeggio(CArpeggioChunk& arpeggio) {
  CMidiArpeggio* group = arpeggio.GetMidiGroup();
  if (!group) return;
  arpeggio.SetMidiGroup(nullptr);
  group->QueueMemberMeasures();
  group->SetArpeggio(nullptr);
  delete group;
}

void CScoreMidiBridge::RefreshLyric(CVerticalEventChunk& event, CMidiMeasure& midiMeasure) {
  BuildLyricEvent(&event, 0, &midiMeasure, dynamic_cast<CMidiLyricText*>(event.GetSyncPartner()));
}

void CScoreMidiBridge::BuildMidiFromScoreOrClear(IScoreSongPartner* score, CMidi* song) {
  ::BuildMidiFromScoreOrClear(dynamic_cast<CScore*>(score), song);
}

namespace {

// A dynamics mark that comes or goes changes how the notes after it sound, up to the next
// mark: the staff links its marks again and those bars are built again.
void RefreshGovernedBars(CMeasureChunk& mark) {
  IChunkMeasure* measure = mark.GetMeasure();
  CStaff* staff = measure ? measure->GetStaff() : nullptr;
  if (!staff) return;
  staff->RebuildDynamicsChain();
  for (IChunkMeasure* m = measure; m; m = m->GetNextInStaff()) {
    if (CMidiMeasure* midi = m->GetMidiMeasure()) midi->QueueUpdate(false);
    if (m != measure && m->FindNextChunk(nullptr, CDynaSymbolChunk::kTag)) break;
  }
  // The notes sound so at once (an edit of the bar alone would not build the bars after it).
  if (CMidiMeasure* midi = measure->GetMidiMeasure()) midi->FlushPendingUpdates(true);
}

}  // namespace

void CScoreMidiBridge::AttachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure) {
  if (chunk.GetTag() == CDynaSymbolChunk::kTag) {
    RefreshGovernedBars(chunk);
    return;
  }
  if (auto* midiChunk = dynamic_cast<CMidiChunk*>(&chunk)) {
    CMidiTrackEvent* existing = dynamic_cast<CMidiTrackEvent*>(midiChunk->GetSyncPartner());
    BuildMidiChunkEvent(midiChunk, &midiMeasure, existing);
    return;
  }
  if (dynamic_cast<ITempoChange*>(&chunk)) {
    BuildTempoEvent(&chunk, &midiMeasure, nullptr);
    return;
  }
  // Pedal marks and their visitors: one controller event per control.
  if (auto* control = dynamic_cast<IControlChange*>(&chunk)) {
    BuildControlEvents(control, &midiMeasure, nullptr);
    return;
  }
  BuildChunkNotes(&chunk, &midiMeasure);
}

namespace {
// The MIDI notes of a voice's notes (stem or tablature) leave the MIDI measure.
void DetachNoteEvents(CDurationChunk& voice, CMidiMeasure& midiMeasure, bool deleteEvents) {
  std::vector<CNoteBaseChunk*> notes;
  voice.CollectNotes(notes);
  for (CNoteBaseChunk* n : notes) {
    auto* note = n ? dynamic_cast<CMidiNote*>(n->GetSyncPartner()) : nullptr;
    if (note && note->GetMeasure() == &midiMeasure) note->DetachFromMeasure(&midiMeasure, deleteEvents);
  }
}
}  // namespace

void CScoreMidiBridge::DetachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure, bool deleteEvents) {
  if (auto* control = dynamic_cast<IControlChange*>(&chunk)) {
    for (IControlEventLink* link : std::vector<IControlEventLink*>(control->GetControlEvents()))
      if (auto* e = dynamic_cast<CMidiTrackEvent*>(link))
        if (e->GetMeasure() == &midiMeasure) e->DetachFromMeasure(&midiMeasure, deleteEvents);
    return;
  }
  // A tempo mark's event leaves with it, also from the conductor bar the measure handed it
  // to: a mark taken away stops changing the tempo.
  if (dynamic_cast<ITempoChange*>(&chunk)) {
    auto* e = dynamic_cast<CMidiTempo*>(chunk.GetSyncPartner());
    if (CMidiMeasure* holder = e ? e->GetMeasure() : nullptr) e->DetachFromMeasure(holder, deleteEvents);
    return;
  }
  if (dynamic_cast<CMidiChunk*>(&chunk)) {
    auto* e = dynamic_cast<CMidiTrackEvent*>(chunk.GetSyncPartner());
    if (e && e->GetMeasure() == &midiMeasure) e->DetachFromMeasure(&midiMeasure, deleteEvents);
    return;
  }
  if (auto* event = dynamic_cast<CVerticalEventChunk*>(&chunk)) {
    // The event takes its voices with it: their notes stop sounding here, and so does its
    // lyric event.
    for (CDurationChunk* v = event->GetNextVoiceChunk(nullptr); v; v = event->GetNextVoiceChunk(v))
      DetachNoteEvents(*v, midiMeasure, deleteEvents);
    auto* lyric = dynamic_cast<CMidiLyricText*>(event->GetSyncPartner());
    if (lyric && lyric->GetMeasure() == &midiMeasure && !lyric->DetachFromMeasure(&midiMeasure, deleteEvents))
      midiMeasure.RemoveEvent(lyric, deleteEvents);
    return;
  }
  if (auto* voice = dynamic_cast<CDurationChunk*>(&chunk)) DetachNoteEvents(*voice, midiMeasure, deleteEvents);
}

void CScoreMidiBridge::ReleaseNote(CNoteBaseChunk& chunk) {
  // While the score is edited without its MIDI form following, the caller builds that again.
  if (!IsScoreMidiSyncEnabled()) return;
  auto* note = dynamic_cast<CMidiNote*>(chunk.GetSyncPartner());
  if (!note) return;
  if (CMidiMeasure* measure = note->GetMeasure()) note->DetachFromMeasure(measure, true);
  else chunk.DetachSyncPartner();
}

void CScoreMidiBridge::QueueUpdate(CMidiMeasure& midiMeasure) { midiMeasure.QueueUpdate(false); }

void CScoreMidiBridge::ApplyKey(CMidiMeasure& midiMeasure, int32_t key) {
  // (A bar being rebuilt takes its key when it is filled.)
  if (!IsScoreMidiSyncEnabled()) return;
  midiMeasure.SetKeySignature(key, 0);
  // The bars after it that were given the same key one by one (a transposition goes from
  // the last bar to the first) keep it without an event of their own.
  for (CMidiMeasure* next = midiMeasure.GetNext(); next; next = next->GetNext()) {
    auto* own = dynamic_cast<CMidiMetaKeySignature*>(next->FindNextMatching(nullptr, midi_status::kMeta, kMetaKeySignature));
    if (!own || own->GetKey() != key || own->GetMode() != 0) break;
    next->RemoveKeySignature();
  }
  midiMeasure.QueueUpdate(false);
}

void CScoreMidiBridge::ClearKey(CMidiMeasure& midiMeasure) {
  if (!IsScoreMidiSyncEnabled()) return;
  midiMeasure.RemoveKeySignature();
  midiMeasure.QueueUpdate(false);
}

IChunkNoteGroup* CScoreMidiBridge::CreateFermataGroup(CDurationChunk&, CMidiMeasure&) { return new CMidiFermata(); }

IChunkNoteGroup* CScoreMidiBridge::CreateVelocityGroup(CDurationChunk&) { return new CMidiVelocityAsMod(); }

IChunkNoteGroup* CScoreMidiBridge::CreateArticulationGroup(CDurationChunk& chunk, int32_t kind) {
  return CreateStemArticulationGroup(kind);
}

IChunkNoteGroup* CScoreMidiBridge::CreateSpanningGroup(CScoreObject& mark) {
  if (auto* slur = dynamic_cast<CSlurChunkData*>(&mark)) return new CMidiSlur(slur);
  return CreatePerformingMarkGroup(mark);
}

void BuildChunkNotes(CMeasureChunk* chunk, CMidiMeasure* midiMeasure) {
  if (!chunk || !midiMeasure) return;
  auto build = [midiMeasure](CDurationChunk* voice) {
    if (!voice) return;
    if (auto* stem = dynamic_cast<CStemChunk*>(voice)) {
      for (CNoteChunk* n : stem->GetNotes())
        if (n) BuildNoteEvent(n, midiMeasure, dynamic_cast<CMidiNote*>(n->GetSyncPartner()));
      // The stem's articulations perform on the notes just built.
      if (!stem->GetArticulationGroups().empty() || !ArticulationGroupsOf(stem->GetArticulations()).empty())
        stem->RebuildArticulationGroups();
    }
    if (voice->GetTag() == CTabulatureStemChunk::kTag) {
      std::vector<CNoteBaseChunk*> notes;
      voice->CollectNotes(notes);
      for (CNoteBaseChunk* n : notes) BuildNoteEvent(n, midiMeasure, dynamic_cast<CMidiNote*>(n->GetSyncPartner()));
    }
    // A fermata gets its group (made when missing) rebuilt; stems their velocity group.
    if (voice->GetFermata() != 0) {
      if (IChunkNoteGroup* fermata = voice->GetFermataGroup()) fermata->Rebuild();
      else voice->SetFermata(voice->GetFermata());
      if (IChunkNoteGroup* fermata = voice->GetFermataGroup()) fermata->UpdateMeasures();
    }
    voice->RefreshVelocityGroup();
  };
  if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
    for (CDurationChunk* v = event->GetNextVoiceChunk(nullptr); v; v = event->GetNextVoiceChunk(v)) build(v);
    if (!dynamic_cast<CMidiLyricText*>(event->GetSyncPartner())) BuildLyricEvent(event, 0, midiMeasure, nullptr);
    if (auto* arpeggio = dynamic_cast<CArpeggioChunk*>(event->GetArpeggio())) FillArpeggioGroup(*arpeggio);
  } else if (auto* duration = dynamic_cast<CDurationChunk*>(chunk)) {
    build(duration);
  }
}

namespace {
bool (*g_nativeSoundsQuery)() = nullptr;
}  // namespace

void SetNativeSoundsPlayerQuery(bool (*query)()) { g_nativeSoundsQuery = query; }

bool CScoreMidiBridge::IsNativeSoundsPlayerActive() const { return g_nativeSoundsQuery && g_nativeSoundsQuery(); }

namespace {

constexpr uint32_t kStepCreateStaff = 44112;

// A new track of a score-linked part: a staff named as the track, at the row of the real
// staff the track index follows (index - 1, the conductor track being track 0), else after
// the last row, in one step "Create staff"; the staff's track is the new track.
CMidiTrack* CreateScoreStaffTrack(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                  const std::string& name) {
  auto* scorePart = part ? dynamic_cast<CPart*>(part->GetScorePart()) : nullptr;
  CSystemManager* grid = scorePart ? scorePart->GetSystemManager() : nullptr;
  if (!grid || !transaction) return nullptr;
  const CStaff* at = grid->GetRealStaff(index - 1);
  const int32_t row = at ? at->GetIndex() : grid->GetStaffCount();
  transaction->Begin(kStepCreateStaff);
  CStaff* staff = grid->InsertStaffUndoable(transaction, 0, row);
  if (staff) staff->SetNamesUndoable(transaction, name, staff->GetAbbreviation());
  transaction->End();
  return staff ? staff->GetMidiTrack() : nullptr;
}

}  // namespace

void InstallScoreMidiBridge() {
  static CScoreMidiBridge bridge;
  InitMidiConversionTable();
  SetMidiScoreBridge(&bridge);
  SetChunkMidiBridge(&bridge);
  SetScoreDataEventInserter(&InsertScoreMidiDataEvent);
  SetMidiSystemMeasureFinder(&FindMeasureOfMidiSystem);
  SetScoreChannelEventInserter(&InsertScoreChannelChunk);
  SetScoreTrackMaker(&CreateScoreStaffTrack);
}
