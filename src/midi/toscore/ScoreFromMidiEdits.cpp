#include "midi/toscore/ScoreFromMidiEdits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MeasureFromMidi.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoTransaction.h"

namespace {

// What a note of the old notation had that its MIDI note cannot carry.
struct OldNote {
  int32_t stemLength = 0;
  CStemArticulations articulations;
  int32_t orderKey = 0;
  int32_t fermata = 0;
  int32_t fermataTempo = 0;
  int32_t headKind = 0;
};

struct Pair {
  CMidiMeasure* midi;
  CMeasure* score;
};

// A tie between a note of a rebuilt bar (by its MIDI note) and a note of a bar that stays.
struct OuterTie {
  const CMidiNote* midi;
  CNoteChunk* outer;
  bool outgoing;
};

// The syllables of a vertical event, by its time in its bar.
struct OldLyrics {
  int32_t time;
  std::vector<CLyricSyllable> verses;
};

// Opens the caller's step for the rebuild and closes it on every way out.
class StepScope {
 public:
  explicit StepScope(CUndoTransaction* transaction) : m_transaction(transaction) {
    if (m_transaction) m_transaction->Begin(0);
  }
  ~StepScope() {
    if (m_transaction) m_transaction->End();
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  CUndoTransaction* m_transaction;
};

void CarryOver(CNoteChunk* note, const OldNote& old, int32_t velocity, CUndoTransaction* transaction) {
  auto* stem = dynamic_cast<CStemChunk*>(note->GetStemChunk());
  if (!stem) return;
  // A new stem takes the old one's length; without one, the default of its value.
  const int32_t length = old.stemLength != 0 ? old.stemLength : stem->GetDurationCode() < 3 ? 0 : 1792;
  stem->SetHeightUndoable(transaction, length);
  stem->SetArticulationsUndoable(transaction, old.articulations);
  stem->SetParam1Undoable(transaction, old.orderKey);
  stem->SetFermataUndoable(transaction, old.fermata);
  stem->SetParamUndoable(transaction, CDurationChunk::kFermataTempo, old.fermataTempo);
  note->SetHeadKindUndoable(transaction, old.headKind);
  note->SetEffectiveVelocityUndoable(transaction, velocity);
}

// The old notation of the bars, copied through a private score clipboard before the bars are
// cleared: per staff, its bars' vertical events and key signatures (not the spanning marks'
// anchors; beams travel with their stems).
class OldBars {
 public:
  // The copy of each pair's bar (null where it could not be copied).
  std::vector<CMeasure*> Copy(const std::vector<Pair>& pairs) {
    std::vector<CMeasure*> bars(pairs.size(), nullptr);
    std::vector<CStaff*> staves;
    for (const Pair& p : pairs)
      if (CStaff* staff = p.score->GetStaff(); staff && std::find(staves.begin(), staves.end(), staff) == staves.end())
        staves.push_back(staff);
    for (CStaff* staff : staves) {
      CPart* part = staff->GetPart();
      if (!part) continue;
      part->SetSavedSelection(false);
      for (const Pair& p : pairs)
        if (p.score->GetStaff() == staff) Mark(*p.score);
      auto clipboard = std::make_unique<CScoreClipboard>();
      clipboard->CopyInternal(part, false, staff->GetIndex());
      // The user's next copy saves its own selection; nothing of this one is left behind.
      part->SetSavedSelection(false);
      CPart* copied = clipboard->GetCopiedPart();
      CStaff* copiedStaff = copied && copied->GetSystemManager() ? copied->GetSystemManager()->GetStaff(0) : nullptr;
      if (!copiedStaff) continue;
      for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].score->GetStaff() != staff) continue;
        if (CMeasure* bar = copiedStaff->GetMeasureAt(pairs[i].score->GetIndex())) {
          bar->ComputeVerticalTimes(0);
          bars[i] = bar;
        }
      }
      m_clipboards.push_back(std::move(clipboard));
    }
    return bars;
  }

 private:
  static void Mark(CMeasure& bar) {
    for (CMeasureChunk* chunk : bar.GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
        event->SetSavedSelection(true);
        // A beam has no anchors: it goes with its stems.
        for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
          if (CDurationChunk* voice = event->GetVoiceChunk(slot))
            if (auto* beam = dynamic_cast<CScoreObject*>(voice->GetBeam())) beam->SetSavedSelection(true);
      }
    if (bar.IsKeySignatureOwner()) bar.GetKeySignature()->SetSavedSelection(true);
  }

  std::vector<std::unique_ptr<CScoreClipboard>> m_clipboards;
};

// The note of the old bar a MIDI note came from: in the copy's event at the time of the
// note it is still linked to (a note moved in MIDI keeps its marks), else at the MIDI note's
// own time; the stem of its voice, the head of its key. Null when the copy has none (a note
// added in MIDI).
CNoteChunk* FindOldNote(const CMidiNote& note, const CMidiMeasure& midi, const CMeasure& old) {
  int32_t time = -1;
  int32_t voice = note.GetVoice();
  int32_t key = note.GetPitch();
  if (auto* live = dynamic_cast<CNoteChunk*>(note.GetSyncPartner())) {
    auto* stem = live->GetStemChunk();
    CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
    if (event) {
      time = event->GetTime();
      voice = stem->GetVoice();
      key = live->GetStoredMidiKey();
    }
  }
  if (time < 0) {
    const int32_t length = midi.GetLengthTicks();
    if (length <= 0) return nullptr;
    time = static_cast<int32_t>(std::ceil(double(old.GetBarDuration()) * double(note.GetTime()) / double(length)));
  }
  CVerticalEventChunk* event = old.FindVerticalEventAtTime(time, false);
  if (!event || voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots) return nullptr;
  auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(voice));
  if (!stem) return nullptr;
  // The key each head was stored with: the copy reads its heads without the clefs and keys
  // of the bars around it.
  for (CNoteChunk* head : stem->GetNotes())
    if (head->GetStoredMidiKey() == key) return head;
  return nullptr;
}

OldNote PropertiesOf(const CNoteChunk& note) {
  auto* stem = dynamic_cast<CStemChunk*>(note.GetStemChunk());
  if (!stem) return {};
  return {stem->GetStoredStemLength(), stem->GetArticulations(),
          stem->GetOrderKey(),         stem->GetFermata(),
          stem->GetProperty(CDurationChunk::kFermataTempo), note.GetHeadKind()};
}

}  // namespace

void RebuildScoreMeasuresFromMidi(const std::vector<CMidiMeasure*>& measures, CUndoTransaction* transaction) {
  std::vector<Pair> pairs;
  for (CMidiMeasure* m : measures)
    if (auto* score = m ? dynamic_cast<CMeasure*>(m->GetSyncPartner()) : nullptr) pairs.push_back({m, score});
  if (pairs.empty()) return;
  StepScope step(transaction);
  {
    // The score edits below must not rebuild MIDI events meanwhile; whatever way the rebuild
    // ends, later edits reach the MIDI form again.
    CScoreMidiSyncScope quiet(false);

    // The old bars, copied aside; what each old note had, found in the copy by the time,
    // voice and key of the MIDI note it sounded as.
    OldBars copies;
    const std::vector<CMeasure*> oldBars = copies.Copy(pairs);
    std::unordered_map<const CMidiNote*, OldNote> old;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (!oldBars[i]) continue;
      for (CMidiTrackEvent* e : pairs[i].midi->GetEvents())
        if (auto* note = dynamic_cast<CMidiNote*>(e); note && note->GetSyncPartner())
          if (const CNoteChunk* head = FindOldNote(*note, *pairs[i].midi, *oldBars[i])) old[note] = PropertiesOf(*head);
    }
    // Ties into and out of the rebuilt bars, and the lyrics of their events.
    std::vector<const CMeasure*> rebuilt;
    for (const Pair& p : pairs) rebuilt.push_back(p.score);
    auto outside = [&rebuilt](const CNoteBaseChunk* n) {
      return n && std::find(rebuilt.begin(), rebuilt.end(), n->GetMeasure()) == rebuilt.end();
    };
    std::vector<OuterTie> outerTies;
    std::unordered_map<const CMeasure*, std::vector<OldLyrics>> lyrics;
    for (const Pair& p : pairs) {
      for (CMidiTrackEvent* e : p.midi->GetEvents()) {
        auto* note = dynamic_cast<CMidiNote*>(e);
        auto* chunk = note ? dynamic_cast<CNoteChunk*>(note->GetSyncPartner()) : nullptr;
        if (!chunk) continue;
        if (auto* next = dynamic_cast<CNoteChunk*>(chunk->GetTiedNextNote()); outside(next))
          outerTies.push_back({note, next, true});
        if (auto* previous = dynamic_cast<CNoteChunk*>(chunk->GetTiedPrevNote()); outside(previous))
          outerTies.push_back({note, previous, false});
      }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      // The syllables as the copy holds them (the live bar's own when it could not be copied).
      const CMeasure* source = oldBars[i] ? oldBars[i] : pairs[i].score;
      for (CMeasureChunk* c : source->GetChunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(c); event && event->GetVerseCount() > 0) {
          OldLyrics entry{event->GetTime(), {}};
          for (int32_t v = 0; v < event->GetVerseCount(); ++v) entry.verses.push_back(event->GetLyric(v));
          lyrics[pairs[i].score].push_back(entry);
        }
    }
    for (const Pair& p : pairs)
      for (CMidiTrackEvent* e : p.midi->GetEvents())
        if (e->GetSyncPartner()) e->DetachSyncPartner();

    // The bars' vertical events go (with their stems, notes and ties).
    for (const Pair& p : pairs) {
      std::vector<CVerticalEventChunk*> events;
      for (CMeasureChunk* c : p.score->GetChunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(c)) events.push_back(event);
      for (CVerticalEventChunk* event : events) {
        // A deleted event comes back empty when the step is undone: its syllables are taken
        // off first, so that undo gives them back.
        for (int32_t v = event->GetVerseCount() - 1; v >= 0; --v)
          if (!event->GetLyric(v).IsEmpty()) event->SetLyricUndoable(transaction, v, CLyricSyllable());
        event->DeleteUndoable(transaction, 0);
      }
    }

    // The new notation from the MIDI measures, each new note with its old note's properties.
    CMidiMeasureConverter converter(3);
    std::vector<MidiTiePair> ties;
    for (const Pair& p : pairs) {
      converter.ConvertMeasureFromMidi(p.midi, p.score, transaction, 0, 0, ties);
      for (CMidiTrackEvent* e : p.midi->GetEvents()) {
        auto* note = dynamic_cast<CMidiNote*>(e);
        auto found = note ? old.find(note) : old.end();
        if (found == old.end()) continue;
        CNoteChunk* last = converter.GetLastScoreNote(note);
        int guard = 0;
        for (CNoteChunk* n = converter.GetFirstScoreNote(note); n && guard < 64; ++guard) {
          CarryOver(n, found->second, note->GetVelocity(), transaction);
          if (n == last) break;
          n = dynamic_cast<CNoteChunk*>(n->GetTiedNextNote());
        }
      }
    }
    // The old syllables on the new events at their times.
    for (const Pair& p : pairs) {
      const std::vector<OldLyrics>& held = lyrics[p.score];
      for (CMeasureChunk* c : p.score->GetChunks()) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(c);
        if (!event) continue;
        auto at = std::find_if(held.begin(), held.end(), [event](const OldLyrics& l) { return l.time == event->GetTime(); });
        const int32_t verses = std::max<int32_t>(event->GetVerseCount(), at == held.end() ? 0 : int32_t(at->verses.size()));
        for (int32_t v = 0; v < verses; ++v) {
          const CLyricSyllable syllable = at != held.end() && v < int32_t(at->verses.size()) ? at->verses[size_t(v)] : CLyricSyllable();
          if (!(event->GetLyric(v) == syllable)) event->SetLyricUndoable(transaction, v, syllable);
        }
      }
    }
    // The beams of the old bars laid again over the new stems of the same times.
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (!oldBars[i]) continue;
      pairs[i].score->ComputeVerticalTimes(0);
      pairs[i].score->CopyBeamsFromUndoable(transaction, *oldBars[i]);
    }
    for (const Pair& p : pairs) converter.CollectCrossMeasureTiePairs(p.midi, ties);
    for (const Pair& p : pairs)
      for (CMidiTrackEvent* e : p.midi->GetEvents())
        if (e->GetSyncPartner()) e->DetachSyncPartner();
    CPart* part = nullptr;
    if (CStaff* staff = pairs.back().score->GetStaff()) part = staff->GetPart();
    converter.TieCrossMeasurePairs(transaction, ties, part);
    // Ties to the bars that stay are made again.
    for (const OuterTie& t : outerTies) {
      CNoteChunk* own = t.outgoing ? converter.GetLastScoreNote(t.midi) : converter.GetFirstScoreNote(t.midi);
      CNoteChunk* from = t.outgoing ? own : t.outer;
      CNoteChunk* to = t.outgoing ? t.outer : own;
      if (from && to && !from->GetTiedNextNote() && !to->GetTiedPrevNote()) from->CreateLinkDefault(transaction, to, false);
    }

    // The MIDI measures forget the events they were edited into.
    for (const Pair& p : pairs) p.midi->DeleteAllEvents(true);
    if (CMidiTrack* track = pairs.front().midi->GetTrack()) track->UpdateEndOfTrack();
  }
  // Built again from the new notation.
  CScoreMidiSyncScope live(true);
  for (const Pair& p : pairs) FillMidiMeasure(p.score, p.midi);
  // Emptying the track's first bar took the program changes of its instruments with it.
  if (CMidiTrack* track = pairs.front().midi->GetTrack()) {
    const std::map<CMidiInstrument*, int32_t> uses = track->GetInstrumentUses();
    for (const auto& [instrument, count] : uses) track->EnsureProgramChangeFor(instrument);
  }
  if (CStaff* staff = pairs.front().score->GetStaff())
    if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarks(*staff);
}

void ApplyMidiTrackToScore(CMidiTrack* track, CUndoTransaction* transaction) {
  if (!track || !track->GetScoreStaff()) return;
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) measures.push_back(m);
  RebuildScoreMeasuresFromMidi(measures, transaction);
}

void ApplyMidiPartToScore(CMidiPart* part, CUndoTransaction* transaction) {
  if (!part || !part->GetSyncPartner()) return;
  for (int32_t t = 0; t < part->GetTrackCount(); ++t) ApplyMidiTrackToScore(part->GetTrack(size_t(t)), transaction);
}
