/*
 * Gives a note chunk its MIDI note: stem times are converted to ticks, cut at the bar end, and
 * written with pitch, velocity, voice and tie links. BuildNoteEvent is the centre; TimesOf
 * supplies its notated and played ticks, and IsTieContinuation decides which tie links it may set.
 * LinkTiedNoteEvents ties two chunks afterwards and first builds whichever note is missing. The
 * link from chunk to note runs through the chunk's sync partner, and while the sync switch is off
 * these entry points change nothing.
 */
#include "midi/bridge/NoteEvents.h"

#include <algorithm>

#include "midi/bridge/ConversionTables.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Staff.h"

namespace {


int32_t DivisionOf(const CMidiMeasure* measure) {
  const CMidi* song = measure ? measure->GetSong() : nullptr;
  return song ? song->GetDivision() : 120;
}

CMidiNote* MidiNoteOf(const CNoteBaseChunk* chunk) {
  return chunk ? dynamic_cast<CMidiNote*>(chunk->GetSyncPartner()) : nullptr;
}

CMidiMeasure* MidiMeasureOf(const CNoteBaseChunk* chunk) {
  CDurationChunk* stem = chunk ? chunk->GetStemChunk() : nullptr;
  IChunkMeasure* measure = stem ? stem->GetMeasure() : nullptr;
  return measure ? measure->GetMidiMeasure() : nullptr;
}

struct NoteTimes {
  NoteTicks notated;
  NoteTicks played;
};

// Needs a measure, since its length is read at once; a chunk without a stem gets zero times.
// Notated ticks come from the stem's offset and written duration, and played ticks are derived
// from them as differences.
NoteTimes TimesOf(const CNoteBaseChunk* chunk, const CMidiMeasure* measure) {
  const int32_t d = DivisionOf(measure);
  const int32_t bar = measure->GetLengthTicks();
  CDurationChunk* stem = chunk->GetStemChunk();
  if (!stem) return {{0, 0}, {0, 0}};
  const int64_t start = ScoreUnitsToTicks(stem->GetTimeOffset(), d);
  const int64_t written = ScoreUnitsToTicks(stem->GetDuration(true), d);
  const NoteTicks notated = CutAtMeasureEnd(start, written, bar);
  // The played start lies before the notated one by the grace notes that take its time; the
  // played duration may differ from the written one.
  const int64_t offset = start - ScoreUnitsToTicks(stem->GetPlayedTimeOffset(), d);
  const int64_t extension = ScoreUnitsToTicks(stem->GetDuration(false), d) - written;
  return {notated, PlayedTicks(notated, offset, extension, bar)};
}

// Deletes the notes note groups generated into the tie chain after `note`.
void DropGeneratedTiePieces(CMidiNote* note) {
  // The walk stops at the first note that was not generated, so a note of the score further along
  // the chain survives. The successor is read before a piece is removed, because the piece can't
  // be asked for it afterwards.
  CMidiNote* next = note->GetTieNext();
  while (next && next->IsGenerated()) {
    CMidiNote* after = next->GetTieNext();
    note->SetTieNext(nullptr);
    if (CMidiMeasure* m = next->GetMeasure()) next->DetachFromMeasure(m, true);
    else delete next;
    next = after;
  }
}

}  // namespace

// In a bar of 480, a note at 400 with length 200 becomes 400 and 80; one at 500 becomes 480 and 0.
NoteTicks CutAtMeasureEnd(int64_t start, int64_t length, int32_t bar) {
  if (start + length <= bar) return {NarrowTicks(start), NarrowTicks(length)};
  if (bar - start > 0) return {NarrowTicks(start), NarrowTicks(bar - start)};
  return {bar, 0};
}

// An earlier start adds to the length, so the end moves only by the extension. Start 240, length
// 240, offset 30, extension 60 in a bar of 480 gives start 210 and length 330; that ends at 540,
// so the length is cut to 270.
NoteTicks PlayedTicks(NoteTicks notated, int64_t o, int64_t e, int32_t bar) {
  int64_t ps = int64_t{notated.start} - o;
  int64_t pn = int64_t{notated.length} + o + e;
  if (ps + pn > bar) {
    pn = std::max<int64_t>(0, bar - ps);
    if (bar - ps < 1) ps = bar;
  }
  return {NarrowTicks(ps), NarrowTicks(pn)};
}

// Inside one measure the end must meet the start exactly. Across a bar line the second measure
// must directly follow on the same track, its note must start at 0, and the first must reach at
// least its bar's end.
bool IsTieContinuation(const CMidiMeasure* a, int64_t endTick, const CMidiMeasure* b, int64_t startTick) {
  if (!a || !b) return false;
  if (a == b) return endTick == startTick;
  return a->GetNext() == b && a->GetTrack() == b->GetTrack() && endTick >= a->GetLengthTicks() && startTick == 0;
}

// With sync on, a missing chunk or measure gives null even when a note was passed in. A given note
// is updated in place, so pointers to it stay good; otherwise a new one is created and added to
// the measure.
CMidiNote* BuildNoteEvent(CNoteBaseChunk* chunk, CMidiMeasure* measure, CMidiNote* note) {
  if (!IsScoreMidiSyncEnabled()) return note;
  if (!chunk || !measure) return nullptr;
  // A note read from a file knows from here on whether it keeps a drum key of its own.
  if (chunk->GetTag() == CNoteChunk::kTag) static_cast<CNoteChunk*>(chunk)->SettleDrumKey();
  const int32_t pitch = std::clamp(chunk->GetMidiKey(false), 0, 127);
  const int32_t velocity = std::clamp(chunk->GetEffectiveVelocity(), 0, 127);
  const NoteTimes t = TimesOf(chunk, measure);
  if (note) {
    note->SetPitch(pitch);
    note->SetVelocities(velocity, velocity, false);
    note->SetReleaseVelocities(velocity, velocity, false);
    note->SetTimes(t.notated.start, t.played.start);
    note->SetDuration(t.notated.length);
    note->SetPlayedDuration(t.played.length);
    // The start may have changed, so the note's place among the measure's events is renewed, but
    // only if it is in this measure.
    if (note->GetMeasure() == measure) measure->RepositionEvent(note, nullptr);
  } else {
    CMidi* song = measure->GetSong();
    note = new CMidiNote(song ? song->NextObjectId() : 0, pitch, velocity, t.notated.start, t.notated.length);
    note->SetPlayedTime(t.played.start);
    note->SetPlayedDuration(t.played.length);
    measure->AddEvent(note);
  }
  CDurationChunk* stem = chunk->GetStemChunk();
  IChunkMeasure* stemMeasure = stem ? stem->GetMeasure() : nullptr;
  const int32_t voice = chunk->GetVoice();
  if (CStaff* staff = stemMeasure ? stemMeasure->GetStaff() : nullptr)
    if (voice >= 0 && voice < 4) note->SetInstrument(staff->GetVoiceInstrument(voice));
  note->SetScoreNote(chunk);
  note->SetVoice(voice);

  // Forward tie: the tied-next chunk's note when it continues this one at the same pitch.
  CMidiNote* next = MidiNoteOf(chunk->GetTiedNextNote());
  if (next && (next->GetPitch() != pitch ||
               !IsTieContinuation(measure, int64_t{t.notated.start} + t.notated.length, next->GetMeasure(),
                                  next->GetTime())))
    next = nullptr;
  // Must come before the new forward tie is set: the old generated pieces are reachable only
  // through the note's present tie chain.
  DropGeneratedTiePieces(note);
  note->SetTieNext(next);
  note->SetOrnamentNext(nullptr);

  // Backward tie.
  CMidiNote* prev = MidiNoteOf(chunk->GetTiedPrevNote());
  if (prev && (prev->GetPitch() != pitch ||
               !IsTieContinuation(prev->GetMeasure(), int64_t{prev->GetTime()} + prev->GetDuration(), measure,
                                  t.notated.start)))
    prev = nullptr;
  // A neighbour at another pitch, or one that doesn't meet this note in time, was dropped above,
  // so null here also clears a stale tie.
  note->SetTiePrevious(prev);
  note->SetOrnamentPrevious(nullptr);
  return note;
}

// BuildNoteEvent answers null for a chunk without a MIDI measure, and the link is then given up.
// Pitch and times are compared on the MIDI notes, after clamping and cutting, not on the chunks.
void LinkTiedNoteEvents(CNoteBaseChunk* a, CNoteBaseChunk* b) {
  if (!IsScoreMidiSyncEnabled() || !a || !b) return;
  CMidiNote* na = MidiNoteOf(a);
  if (!na) na = BuildNoteEvent(a, MidiMeasureOf(a), nullptr);
  CMidiNote* nb = MidiNoteOf(b);
  if (!nb) nb = BuildNoteEvent(b, MidiMeasureOf(b), nullptr);
  if (!na || !nb || na->GetPitch() != nb->GetPitch()) return;
  if (!IsTieContinuation(na->GetMeasure(), int64_t{na->GetTime()} + na->GetDuration(), nb->GetMeasure(), nb->GetTime()))
    return;
  na->SetTieNext(nb);
}

void ClearMidiTieBack(CNoteBaseChunk* chunk) {
  if (!IsScoreMidiSyncEnabled()) return;
  if (CMidiNote* note = MidiNoteOf(chunk)) note->SetTiePrevious(nullptr);
}
