/*
 * Changes the timing of the MIDI notes behind a score measure: one style swings pairs of beamed
 * eighths, the other shifts starts and velocities at random. Both walk the measure's vertical
 * events voice by voice and reach the notes through their sync partners. Times and velocities are
 * altered through the track while the played values are put back, and swing later relies on that
 * difference to recognise notes it has already changed. Because beams and ties cross bar lines,
 * QueueMeasureUpdate can queue the neighbouring measures too.
 */
#include "midi/bridge/PerformanceStyles.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/tree/Measure.h"

namespace {

constexpr int32_t kEighth = 5;

CMidiNote* MidiNoteOf(const CNoteChunk* note) { return note ? dynamic_cast<CMidiNote*>(note->GetSyncPartner()) : nullptr; }

// The vertical events of a score measure in order.
std::vector<CVerticalEventChunk*> EventsOf(const CMeasure* measure) {
  std::vector<CVerticalEventChunk*> events;
  if (!measure) return events;
  for (CMeasureChunk* c = measure->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = measure->FindNextChunk(c, CVerticalEventChunk::kTag))
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(c)) events.push_back(event);
  return events;
}

// Null when there is no event or when the voice's chunk is something other than a stem.
CStemChunk* StemIn(const CVerticalEventChunk* event, int32_t voice) {
  return event ? dynamic_cast<CStemChunk*>(event->GetVoiceChunk(voice)) : nullptr;
}

// An eighth under a beam and no tuplet: a stem swing may pair.
CBeamChunkData* SwingBeamOf(const CStemChunk* stem) {
  if (!stem || stem->GetDurationCode() != kEighth || stem->GetTupletAt(0)) return nullptr;
  return dynamic_cast<CBeamChunkData*>(stem->GetBeam());
}

// One tied note is enough to rule out the whole chord; notes without a MIDI note are passed over.
bool HasTiedNote(const CStemChunk* stem) {
  for (CNoteChunk* n : stem->GetNotes())
    if (CMidiNote* midi = MidiNoteOf(n); midi && (midi->GetTiePrevious() || midi->GetTieNext())) return true;
  return false;
}

// Whether the event at the measure's start (or end) holds a stem that performs together with
// the bar before (after) it.
template <class Test>
bool AnyVoice(const CVerticalEventChunk* event, Test test) {
  // Stops at the first voice whose stem passes the test; a null event gives false.
  for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v)
    if (CStemChunk* stem = StemIn(event, v); stem && test(stem)) return true;
  return false;
}

// The measure itself is queued in any case; the flags concern only its neighbours.
void QueueNeighbours(CMidiMeasure* measure, bool before, bool after) {
  if (!measure) return;
  measure->QueueUpdate(false);
  if (before)
    if (CMidiMeasure* previous = measure->GetPrevious()) previous->QueueUpdate(false);
  if (after)
    if (CMidiMeasure* next = measure->GetNext()) next->QueueUpdate(false);
}

}  // namespace

CMeasure* CMidiNoteStyle::ScoreMeasureOf(const CMidiMeasure* measure) {
  return measure ? dynamic_cast<CMeasure*>(measure->GetSyncPartner()) : nullptr;
}

// ---- Swing ----------------------------------------------------------------------------------------

void CStyleSwing::Swing(CMidiTrack* track, CStemChunk* first, CStemChunk* second, int64_t systemStart) {
  int64_t shift = 0;
  // For two eighths of 60 ticks at 0 and 60, the first gets length 80 and the shift becomes 20.
  // The second then starts at 80 with length 40, so the pair still ends at 120.
  for (CNoteChunk* n : first->GetNotes()) {
    CMidiNote* note = MidiNoteOf(n);
    if (!note || note->GetTiePrevious() || note->GetTieNext()) continue;
    // The first stem may lie in the bar before, so the track is taken from each note's own
    // measure.
    CMidiTrack* own = note->GetMeasure() ? note->GetMeasure()->GetTrack() : nullptr;
    if (!own) continue;
    // Tied notes were skipped above, so the chain SetMemberLength adopts holds only pieces made by
    // the new length, for instance across the bar line.
    const int64_t length = note->GetDuration();
    SetMemberLength(own, note, 4 * length / 3);
    // Taken from the rounded length, so the second note starts where the first ends: length 50
    // gives 66 and a shift of 16.
    shift = 4 * length / 3 - length;
  }
  for (CNoteChunk* n : second->GetNotes()) {
    CMidiNote* note = MidiNoteOf(n);
    if (!note || note->GetTiePrevious() || note->GetTieNext()) continue;
    // Saved before the move and written back after it, so that the played time and duration stay
    // as they were.
    const int32_t playedTime = note->GetPlayedTime();
    const int32_t playedDuration = note->GetPlayedDuration();
    const int64_t start = systemStart + note->GetTime() + shift;
    track->MoveNote(note, static_cast<int32_t>(std::clamp<int64_t>(start, 0, INT32_MAX)), 2 * note->GetDuration() / 3);
    note->SetPlayedTime(playedTime);
    note->SetPlayedDuration(playedDuration);
    for (CMidiNote* piece = note->GetTieNext(); piece; piece = piece->GetTieNext()) AdoptGeneratedNote(piece);
  }
}

// Needs the score measure, the track and the system; without one of them the measure stays as it
// is. Each voice is paired by itself, with the candidate carrying the eighth that still waits for
// a partner.
void CStyleSwing::ApplyStyle(CMidiMeasure* measure) {
  CMeasure* score = ScoreMeasureOf(measure);
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!score || !track || !measure->GetSystem()) return;
  const int64_t systemStart = measure->GetSystem()->GetStartTicks();
  const std::vector<CVerticalEventChunk*> events = EventsOf(score);
  CMeasure* before = score->GetPrevInStaff();
  // The last event of the bar before, where the first half of a pair across the bar line would be.
  auto* lastBefore =
      before ? dynamic_cast<CVerticalEventChunk*>(before->FindPrevChunk(nullptr, CVerticalEventChunk::kTag)) : nullptr;
  for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v) {
    // An eighth at the end of the bar before that still sounds as written and ends at the
    // bar line may pair with this bar's first.
    CStemChunk* candidate = StemIn(lastBefore, v);
    if (candidate) {
      CMidiNote* note = candidate->GetNotes().empty() ? nullptr : MidiNoteOf(candidate->GetNotes().front());
      // A note swung earlier has a length that differs from its played length, for example 40
      // against 60, and is rejected here. The end test alone would let it through, as the second
      // note of a pair still ends at the bar line.
      if (!SwingBeamOf(candidate) || !note || note->GetDuration() != note->GetPlayedDuration() ||
          int64_t{note->GetAbsoluteTime()} + note->GetDuration() != systemStart)
        candidate = nullptr;
    }
    for (CVerticalEventChunk* event : events) {
      CStemChunk* stem = StemIn(event, v);
      // An event without a stem in this voice doesn't break a pair; the candidate keeps waiting.
      if (!stem) continue;
      CStemChunk* eighth = stem->GetDurationCode() == kEighth ? stem : nullptr;
      CBeamChunkData* beam = SwingBeamOf(eighth);
      // Four beamed eighths a, b, c, d pair as a with b and c with d. The candidate's beam is
      // tested as well, since the last branch accepts an eighth without one.
      if (candidate && beam && beam->GetPrevStem(eighth) == candidate && SwingBeamOf(candidate)) {
        // A pair with ties is left as written but still used up, so the following eighths keep
        // their pairing.
        if (!HasTiedNote(candidate) && !HasTiedNote(eighth)) Swing(track, candidate, eighth, systemStart);
        candidate = nullptr;  // each stem belongs to one pair at most
      } else {
        // Null for any other duration, so a quarter between two eighths keeps them from pairing.
        candidate = eighth;
      }
    }
  }
  // Pieces were adopted voice by voice, not in time order, so the list is sorted once all voices
  // are done.
  SortGeneratedNotes();
}

// The bar before is queued when a swing eighth in the first event has a previous stem in its beam,
// the bar after when one in the last event has a following stem. Such pairs may span the bar line
// and alter both measures.
void CStyleSwing::QueueMeasureUpdate(CMidiMeasure* measure) {
  const CMeasure* score = ScoreMeasureOf(measure);
  const std::vector<CVerticalEventChunk*> events = EventsOf(score);
  const bool before = !events.empty() && AnyVoice(events.front(), [](CStemChunk* s) {
    CBeamChunkData* beam = SwingBeamOf(s);
    return beam && beam->GetPrevStem(s);
  });
  const bool after = !events.empty() && AnyVoice(events.back(), [](CStemChunk* s) {
    CBeamChunkData* beam = SwingBeamOf(s);
    return beam && beam->GetNextStem(s);
  });
  QueueNeighbours(measure, before, after);
}

// ---- Randomizer -----------------------------------------------------------------------------------

CMidiRandomStyle::CMidiRandomStyle(int32_t timeRange, int32_t velocityRange)
    : CMidiRandomStyle(timeRange, velocityRange, static_cast<uint32_t>(std::time(nullptr))) {}

CMidiRandomStyle::CMidiRandomStyle(int32_t timeRange, int32_t velocityRange, uint32_t seed)
    : CMidiNoteStyle(kRandom), m_timeRange(0), m_velocityRange(0), m_random(seed) {
  // Set through SetRanges so that the constructor's values are limited as well.
  SetRanges(timeRange, velocityRange);
}

void CMidiRandomStyle::SetRanges(int32_t timeRange, int32_t velocityRange) {
  m_timeRange = std::clamp(timeRange, 0, kMaxRange);
  m_velocityRange = std::clamp(velocityRange, 0, kMaxRange);
}

// Squaring while keeping the sign makes small offsets more likely than large ones. A draw of 24576
// gives x = 0.5, so a range of 40 yields 10; 8192 yields -10 and 16384 yields 0. Fractions are cut
// towards zero.
int32_t CMidiRandomStyle::TimeOffset(int32_t draw, int32_t range) {
  const double x = draw / 16384.0 - 1;
  return static_cast<int32_t>(x * std::fabs(x) * range);
}

// Same curve as TimeOffset, scaled by 1.27: a draw of 24576 and a range of 40 give 12.7, cut to
// 12.
int32_t CMidiRandomStyle::VelocityOffset(int32_t draw, int32_t range) {
  const double y = draw / 16384.0 - 1;
  return static_cast<int32_t>(1.27 * y * std::fabs(y) * range);
}

void CMidiRandomStyle::RandomizeNote(CMidiTrack* track, CMidiNote* note) {
  // Both draws are taken before any early return, so each note uses up two whether or not it is
  // changed.
  const int32_t dt = TimeOffset(m_random.Next(), m_timeRange);
  const int32_t dv = VelocityOffset(m_random.Next(), m_velocityRange);
  CMidiMeasure* measure = note->GetMeasure();
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  if (!system) return;
  const int64_t start = system->GetStartTicks();
  const int64_t length = int64_t{system->GetEndTicks()} - start;
  const int64_t t = std::llabs(int64_t{note->GetTime()} + dt);  // a start before the bar is mirrored into it
  // A start at or past the bar's end cancels the velocity change too: in a bar of 480, a note at
  // 470 with an offset of 15 stays entirely as it was.
  if (t >= length) return;
  const int32_t velocity = std::clamp(note->GetVelocity() + dv, 0, 127);
  const int32_t playedTime = note->GetPlayedTime();
  const int32_t playedVelocity = note->GetPlayedVelocity();
  // The whole tied length moves along: the pieces follow without a gap.
  if (t != note->GetTime()) {
    // The pieces after the moved note are adopted only up to the first one with a sync partner,
    // which belongs to the score and must not end up among the generated notes.
    track->MoveNote(note, static_cast<int32_t>(start + t), -1);
    // A note moved across its bar line goes on in a piece the style owns.
    for (CMidiNote* piece = note->GetTieNext(); piece && !piece->GetSyncPartner(); piece = piece->GetTieNext())
      AdoptGeneratedNote(piece);
  }
  note->SetVelocity(velocity, false);
  // Restores what the move and the velocity change may have touched, so the played values stay as
  // they were.
  note->SetPlayedTime(playedTime);
  note->SetPlayedVelocity(playedVelocity, false);
}

void CMidiRandomStyle::FollowTieChain(CMidiTrack* track, CMidiNote* note) {
  // The continuation pieces start where the moved note ends and sound at its velocity.
  int64_t at = int64_t{note->GetAbsoluteTime()} + note->GetDuration();
  const int32_t velocity = note->GetVelocity();
  // A moved note at 967 with length 240 puts the next piece at 1207, and that piece's own length
  // gives the start of the one after. A piece already in place isn't moved but still takes the
  // velocity.
  for (CMidiNote* c = note->GetTieNext(); c; c = c->GetTieNext()) {
    const int32_t playedTime = c->GetPlayedTime();
    const int32_t playedVelocity = c->GetPlayedVelocity();
    // A piece may lie in another measure, so its own track is used; the given one serves only a
    // piece without a measure.
    CMidiTrack* own = c->GetMeasure() ? c->GetMeasure()->GetTrack() : track;
    if (own && c->GetAbsoluteTime() != at) own->MoveNote(c, static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)), -1);
    c->SetVelocity(velocity, false);
    c->SetPlayedTime(playedTime);
    c->SetPlayedVelocity(playedVelocity, false);
    at += c->GetDuration();
  }
}

void CMidiRandomStyle::ApplyStyle(CMidiMeasure* measure) {
  CMeasure* score = ScoreMeasureOf(measure);
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!score || !track) return;
  const std::vector<CVerticalEventChunk*> events = EventsOf(score);
  for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v)
    for (CVerticalEventChunk* event : events)
      if (CStemChunk* stem = StemIn(event, v))
        for (CNoteChunk* n : stem->GetNotes()) {
          CMidiNote* note = MidiNoteOf(n);
          // A note tied from an earlier one is skipped, because FollowTieChain places it when the
          // chain's first note is handled. Drawing for it separately would pull the tie apart.
          if (!note || note->GetTiePrevious() || note->GetMeasure() != measure) continue;
          RandomizeNote(track, note);
          // Runs after RandomizeNote even if that left the note alone; the chain is then just
          // lined up with the unchanged note.
          if (note->GetTieNext()) FollowTieChain(track, note);
        }
}

// Any stem in the first or last event is enough to queue the neighbour on that side, since a
// shifted note there may reach over the bar line or be tied across it.
void CMidiRandomStyle::QueueMeasureUpdate(CMidiMeasure* measure) {
  const CMeasure* score = ScoreMeasureOf(measure);
  const std::vector<CVerticalEventChunk*> events = EventsOf(score);
  auto anyStem = [](CStemChunk*) { return true; };
  QueueNeighbours(measure, !events.empty() && AnyVoice(events.front(), anyStem),
                  !events.empty() && AnyVoice(events.back(), anyStem));
}
