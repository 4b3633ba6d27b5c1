// Notes and rests placed by fraction of the bar (the MIDI conversion's builders).
#include "score/tree/MeasureMidiBuilders.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/model/ClefChunk.h"

namespace score_tree {

namespace {

int32_t TimeOfFraction(const CMeasure& measure, double fraction) {
  // A fraction that stands for an exact time may come out a hair above it (0.55 of a 5/4 bar
  // is 118272.00000000001 units): rounding that up would make a second event beside the one
  // at the time.
  constexpr double kHair = 1e-6;
  return static_cast<int32_t>(std::ceil(static_cast<double>(measure.GetBarDuration()) * fraction - kHair));
}

int32_t PositionOfFraction(double fraction) {
  const double position = fraction * CMeasure::kBarEnd;
  if (position <= 0) return 0;
  if (position >= CMeasure::kBarEnd) return CMeasure::kBarEnd;
  return static_cast<int32_t>(position);
}

// The event at the fraction's time, made at the fraction's position when missing.
CVerticalEventChunk* EventAt(CMeasure& measure, CUndoTransaction* transaction, double fraction, bool fromEnd,
                             bool& made) {
  const int32_t time = TimeOfFraction(measure, fraction);
  made = false;
  measure.ApplyPendingTimes();
  if (CVerticalEventChunk* event = measure.FindVerticalEventAtTime(time, fromEnd)) return event;
  const int32_t position = PositionOfFraction(fraction);
  CMeasure::ContextChangeScope changes(measure, position);
  CVerticalEventChunk* event = nullptr;
  {
    // The new event has no voice yet: the measure's times stay as they are until its first
    // voice goes in.
    CMeasure::UntimedAddScope untimed(measure);
    event = CreateVerticalEventUndoable(transaction, &measure, position);
  }
  if (!event) return nullptr;
  event->SetTime(time);
  made = true;
  return event;
}

// A key whose usual spelling lands on a step the chord already alters (E flat and E in one
// chord) is written with an accidental of its own or on the neighbouring step instead, so
// that the note sounds its key.
void RespellToSound(CMeasure& measure, CNoteChunk& note, CUndoTransaction* transaction, int32_t key) {
  static constexpr int32_t kCodes[] = {8, 128, 32, 192, 48};
  const uint32_t word = note.GetPitchWord();
  for (int32_t delta : {0, 1, -1}) {
    const uint32_t candidate = static_cast<uint32_t>(static_cast<int64_t>(word) + delta);
    for (int32_t code : kCodes) {
      measure.ApplyPendingContext();
      if (note.GetMidiKeyAt(candidate, code) != key) continue;
      if (candidate != word) note.SetPitchWordUndoable(transaction, candidate, true);
      note.SetAccidentalUndoable(transaction, code);
      measure.ApplyPendingContext();
      if (note.GetMidiKey(false) == key) {
        note.SetStoredMidiKey(key);
        return;
      }
    }
  }
}

// The accidental that gives a staff position's natural key the alteration (0 for none that
// fits).
int32_t AccidentalFor(int32_t alteration) {
  switch (alteration) {
    case 0: return 8;
    case 1: return 128;
    case -1: return 32;
    case 2: return 192;
    case -2: return 48;
    default: return 0;
  }
}

// The untied notes of the note's vertical event, every voice.
void CollectEventNotes(const CNoteChunk& note, std::vector<CNoteChunk*>& out) {
  out.clear();
  CStemChunk* stem = note.GetStem();
  CVerticalEventChunk* event = stem ? stem->GetVerticalEvent() : nullptr;
  if (!event) return;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
    CDurationChunk* voice = event->GetVoiceChunk(slot);
    CStemChunk* other = voice ? voice->AsStaffStem() : nullptr;
    if (!other) continue;
    for (CNoteChunk* n : other->GetNotes())
      if (!n->GetTiedPrevNote()) out.push_back(n);
  }
}

// Two notes of one letter sounding together (C and C sharp, D flat and D) each show their
// own accidental, the plain one a natural; within one stem they never share a head position:
// the altered one moves to the neighbouring letter (C sharp becomes D flat). Every note keeps
// the key it had been given. True when a note was changed.
bool SeparateSameLetterNotes(CMeasure& measure, CNoteChunk& note, CUndoTransaction* transaction) {
  thread_local std::vector<CNoteChunk*> notes;
  // A note alone in its event has nothing to share a letter with.
  CollectEventNotes(note, notes);
  if (notes.size() < 2) return false;
  measure.ApplyPendingContext();
  const uint32_t word = note.GetPitchWord();
  const int32_t natural = note.GetMidiKeyAt(word, 8);
  // Percussion and staves without clef: positions do not spell keys.
  if (natural == note.GetMidiKeyAt(word, 128)) return false;
  bool changed = false;
  for (CNoteChunk* other : std::vector<CNoteChunk*>(notes)) {
    if (other == &note || other->GetPitchWord() != word) continue;
    const int32_t mine = note.GetStoredMidiKey();
    const int32_t theirs = other->GetStoredMidiKey();
    if (mine == theirs) continue;
    if (other->GetStem() == note.GetStem()) {
      // The altered one of the two moves to the neighbouring letter.
      CNoteChunk& moving = (mine == natural) ? *other : note;
      const int32_t key = moving.GetStoredMidiKey();
      const int32_t toward = key > natural ? 1 : -1;
      const auto candidate = static_cast<uint32_t>(static_cast<int64_t>(word) + toward);
      const int32_t code = AccidentalFor(key - moving.GetMidiKeyAt(candidate, 8));
      if (code != 0) {
        moving.SetPitchWordUndoable(transaction, candidate, true);
        moving.SetAccidentalUndoable(transaction, code);
        changed = true;
      }
    }
    // Whatever shares the position now shows its own accidental.
    for (CNoteChunk* n : {&note, other}) {
      if (n->GetPitchWord() != word) continue;
      const int32_t code = AccidentalFor(n->GetStoredMidiKey() - natural);
      if (code != 0 && n->GetAccidental() != code) {
        n->SetAccidentalUndoable(transaction, code);
        changed = true;
      }
    }
  }
  // A plain note sounding with a note a semitone away that is spelt with an accidental on its
  // own letter or the next (C with C sharp or D flat) shows its natural.
  measure.ApplyPendingContext();
  CollectEventNotes(note, notes);
  for (CNoteChunk* plain : notes) {
    const uint32_t at = plain->GetPitchWord();
    const int32_t key = plain->GetStoredMidiKey();
    if (plain->GetAccidental() != 0 || plain->GetMidiKeyAt(at, 8) != key) continue;
    for (CNoteChunk* other : notes) {
      const int64_t apart = static_cast<int64_t>(other->GetPitchWord()) - at;
      const int32_t theirs = other->GetStoredMidiKey();
      if (other == plain || (theirs != key + 1 && theirs != key - 1) || apart < -1 || apart > 1) continue;
      if (other->GetMidiKeyAt(other->GetPitchWord(), 8) == theirs) continue;  // plain too
      plain->SetAccidentalUndoable(transaction, 8);
      changed = true;
      break;
    }
  }
  measure.ApplyPendingContext();
  return changed;
}

// Calls f(stem) for every staff stem of the measure's vertical events at the position or
// after it.
template <class F>
void ForEachStemFrom(const CMeasure& measure, int32_t position, F&& f) {
  for (CMeasureChunk* chunk : measure.GetChunks()) {
    if (chunk->GetTag() != CVerticalEventChunk::kTag || chunk->GetPosition() < position) continue;
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr) f(*stem);
    }
  }
}

// A drum key the staff's percussion map does not hold gets a position of its own: the free
// slot nearest the middle of the measure's table (free: its key sounds nowhere on the staff),
// recorded in the map; the note is then put there. False when the staff is no drum staff or
// the key has no place.
bool PlaceDrumKey(CMeasure& measure, CNoteChunk& note, CUndoTransaction* transaction, int32_t key) {
  CStaff* staff = measure.GetStaff();
  CClefChunk* clef = measure.GetClefAt(0);
  if (!staff || !clef || clef->GetKind() != CClefChunk::kPercussion) return false;
  const int32_t lines = measure.GetVisibleLineCount();
  if (staff->VoiceMap().FindValue(lines, key) < 0) {
    bool used[256] = {};
    for (CMeasure* m : staff->GetMeasures())
      if (m)
        ForEachStemFrom(*m, 0, [&](CStemChunk& stem) {
          for (CNoteChunk* n : stem.GetNotes())
            if (n != &note) used[std::clamp(n->GetStoredMidiKey(), 0, 255)] = true;
        });
    if (staff->VoiceMap().PlaceKey(lines, key, used) < 0) return false;
  }
  note.SetPitchFromMidiKey(key, transaction);
  measure.ApplyPendingContext();
  return note.GetMidiKey(false) == key;
}

// A drum key that found no place on the staff (every place is taken by a key that sounds on
// it): the note stands on another key's place and keeps its own key.
void KeepUnplacedDrumKey(CMeasure& measure, CNoteChunk& note, CUndoTransaction* transaction, int32_t key) {
  CClefChunk* clef = measure.GetClefAt(0);
  if (!clef || clef->GetKind() != CClefChunk::kPercussion) return;
  measure.ApplyPendingContext();
  if (note.GetPlaceMidiKey(true) != key && note.GetMidiKey(true) != key)
    note.SetParamUndoable(transaction, CNoteBaseChunk::kDrumKey, key);
}

// The MIDI-note update of a note just made (no ties yet, so its own measure only) inside a
// batch: the note takes the key's spelling, and every other note of the measure keeps sounding
// what it sounded. The context is brought up to date only where it is read.
void SetNewNoteKeyInBatch(CMeasure& measure, CNoteChunk& note, int32_t pitch, CUndoTransaction* transaction,
                          int32_t position) {
  const int32_t key = std::clamp(pitch, 0, 127);
  thread_local std::vector<std::pair<CNoteChunk*, int32_t>> others;
  others.clear();
  measure.ApplyPendingContext();
  // The new note's accidental reaches only the notes of its own event and of the events
  // after it: the notes before it sound what they sounded.
  ForEachStemFrom(measure, position, [&](CStemChunk& stem) {
    for (CNoteChunk* n : stem.GetNotes())
      if (n != &note) others.emplace_back(n, n->GetMidiKey(true));
  });
  note.SetPitchFromMidiKey(key, transaction);
  for (auto& [other, before] : others) {
    measure.ApplyPendingContext();
    if (other->GetMidiKey(true) == before) continue;
    other->SetPitchFromMidiKey(before, transaction);
    // The key's own spelling can still read the new note's accidental: an accidental of its own.
    measure.ApplyPendingContext();
    if (other->GetMidiKey(true) != before && !other->GetTiedPrevNote()) RespellToSound(measure, *other, transaction, before);
  }
  measure.ApplyPendingContext();
  note.SetStoredMidiKey(key);
}

bool ValidVoice(int32_t voice) { return voice >= 0 && voice < CVerticalEventChunk::kVoiceSlots; }

// The notes of the measure from the position on that no longer sound the key they were
// given are spelt again.
void KeepStoredKeysFrom(CMeasure& measure, CUndoTransaction* transaction, int32_t position) {
  measure.ApplyPendingContext();
  ForEachStemFrom(measure, position, [&](CStemChunk& stem) {
    for (CNoteChunk* n : std::vector<CNoteChunk*>(stem.GetNotes().begin(), stem.GetNotes().end())) {
      if (n->GetTiedPrevNote()) continue;
      const int32_t key = n->GetStoredMidiKey();
      if (n->GetMidiKey(false) != key) RespellToSound(measure, *n, transaction, key);
    }
  });
}

}  // namespace

void DecodeDurationBits(int32_t bits, int32_t& code, int32_t& dots) {
  code = 4;
  dots = 0;
  for (int32_t bit = 10; bit >= 2; --bit) {
    if (!(bits & (1 << bit))) continue;
    code = 11 - bit;  // bit 10 a breve (1) ... bit 2 a 128th (9)
    for (int32_t below = bit - 1; below >= 0 && (bits & (1 << below)); --below) ++dots;
    return;
  }
}

CVerticalEventChunk* FindVerticalEventAtBarFraction(CMeasure& measure, double fraction, bool fromEnd) {
  measure.ApplyPendingTimes();
  return measure.FindVerticalEventAtTime(TimeOfFraction(measure, fraction), fromEnd);
}

CNoteChunk* AddNoteAtBarFractionUndoable(CMeasure& measure, CUndoTransaction* transaction, int32_t key,
                                         double fraction, int32_t bits, int32_t voice) {
  if (!ValidVoice(voice)) return nullptr;
  int32_t code = 4, dots = 0;
  DecodeDurationBits(bits, code, dots);
  bool made = false;
  CVerticalEventChunk* event = EventAt(measure, transaction, fraction, true, made);
  if (!event) return nullptr;
  // Making the stem and the note changes this event only; spelling a note without ties
  // changes its own event's notes and the notes after it that its accidental reaches. A tied
  // note's chain may start before it: that change is not confined.
  const int32_t position = event->GetPosition();
  std::optional<CMeasure::ContextChangeScope> changes(std::in_place, measure, position);
  CDurationChunk* slot = event->GetVoiceChunk(voice);
  CStemChunk* stem = slot ? slot->AsStaffStem() : nullptr;
  if (!stem || stem->GetDurationCode() != code || stem->GetDots() != dots) {
    if (slot) return nullptr;
    stem = CreateStemUndoable(transaction, event, voice, code);
    if (!stem) return nullptr;
    if (dots > 0) stem->SetDotsUndoable(transaction, dots, false);
  }
  CNoteChunk* note = CreateNoteUndoable(transaction, stem, 0x88000);
  if (!note) return nullptr;
  const bool untied = !note->GetTiedPrevNote() && !note->GetTiedNextNote();
  if (!untied) changes.reset();
  if (measure.IsBatchOpen() && untied)
    SetNewNoteKeyInBatch(measure, *note, key, transaction, position);
  else
    note->UpdateMidiNote(key, transaction);
  measure.ApplyPendingContext();
  if (note->GetPlaceMidiKey(false) != key && !PlaceDrumKey(measure, *note, transaction, key))
    RespellToSound(measure, *note, transaction, key);
  if (untied) {
    note->SetStoredMidiKey(key);
    if (SeparateSameLetterNotes(measure, *note, transaction)) KeepStoredKeysFrom(measure, transaction, position);
  }
  KeepUnplacedDrumKey(measure, *note, transaction, key);
  return note;
}

CRestChunk* AddRestAtBarFractionUndoable(CMeasure& measure, CUndoTransaction* transaction, double fraction,
                                         int32_t bits, int32_t voice) {
  if (!ValidVoice(voice)) return nullptr;
  int32_t code = 4, dots = 0;
  DecodeDurationBits(bits, code, dots);
  bool made = false;
  CVerticalEventChunk* event = EventAt(measure, transaction, fraction, false, made);
  if (!event || event->GetVoiceChunk(voice)) return nullptr;
  CMeasure::ContextChangeScope changes(measure, event->GetPosition());
  CRestChunk* rest = CreateRestUndoable(transaction, event, voice, code);
  if (rest && dots > 0) rest->SetDotsUndoable(transaction, dots, false);
  return rest;
}

void SettleSpelling(CMeasure& measure, CUndoTransaction* transaction) {
  if (measure.IsBatchOpen()) return;
  // Only an event holding two notes of one position with different accidentals in different
  // voices reads differently in another voice order.
  bool ambiguous = false;
  thread_local std::vector<std::pair<uint32_t, int32_t>> seen;  // pitch word, accidental
  for (CMeasureChunk* chunk : measure.GetChunks()) {
    if (ambiguous) break;
    if (chunk->GetTag() != CVerticalEventChunk::kTag) continue;
    auto* event = static_cast<CVerticalEventChunk*>(chunk);
    seen.clear();
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots && !ambiguous; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr;
      if (!stem) continue;
      for (const auto& [word, accidental] : seen)
        for (CNoteChunk* n : stem->GetNotes())
          if (n->GetPitchWord() == word && n->GetAccidental() != accidental) ambiguous = true;
      for (CNoteChunk* n : stem->GetNotes()) seen.emplace_back(n->GetPitchWord(), n->GetAccidental());
    }
  }
  if (!ambiguous) return;
  measure.ApplyClefAndKeyContext();
  KeepStoredKeysFrom(measure, transaction, 0);
  measure.ApplyClefAndKeyContext();
}

CRestChunk* AddWholeBarRestUndoable(CMeasure& measure, CUndoTransaction* transaction) {
  return AddRestAtBarFractionUndoable(measure, transaction, 0.5, 512, 0);
}

}  // namespace score_tree
