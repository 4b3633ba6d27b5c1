// The MIDI quantizer: starts and durations onto grids of ticks, tuplet groups left alone,
// chord durations made equal.
#include "midi/toscore/MidiQuantizer.h"

#include <algorithm>
#include <cstdlib>

#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/NoteEvents.h"

namespace {

using midi_toscore::AsNoteStart;

int32_t RoundNearest(int32_t value, int32_t grid) {
  const int32_t remainder = value % grid;
  return value - remainder + (remainder > grid / 2 ? grid : 0);
}

// Removes the note and the pieces it is tied to.
void DeleteNote(CMidiQuantizer& quantizer, CMidiNote* note) {
  if (quantizer.target) {
    note->Delete(quantizer.target);
    return;
  }
  if (CMidiTrack* track = note->GetTrack()) track->SetNoteDuration(note, 0);
  note->Delete(nullptr);
}

void SetChordNoteDuration(CMidiQuantizer& quantizer, CMidiNote* note, int32_t duration) {
  if (duration < 1) {
    DeleteNote(quantizer, note);
  } else if (quantizer.target) {
    note->ChangeDuration(quantizer.target, duration);
  } else if (CMidiTrack* track = note->GetTrack()) {
    track->SetNoteDuration(note, duration);
  }
}

// The measure's order ranks most events plainly: by time, note-offs first at a tick. Only a
// program change (before everything at its tick), an end of track (behind everything) and a
// sustain pedal (among controllers by value) are ranked otherwise.
bool RankedPlainly(const CMidiTrackEvent* e) {
  const int32_t status = e->GetStatus();
  if (status == kMidiProgramChange) return false;
  if (status == kMidiControlChange) return e->GetSubType() != 64;  // the sustain pedal
  return status != kMidiMeta || e->GetSubType() != kMetaEndOfTrack;
}
int32_t PlainRank(const CMidiTrackEvent* e) { return e->GetStatus() == kMidiNoteOff ? 0 : 1; }

// True when every event of the measure is ranked plainly and the list stands in that ranking.
// Every sort leaves such a list as it is (the ranking is a strict one and the sorts are
// stable), and moving one of its events from the front, or behind an event ranked before it,
// puts the event in front of the events of its rank: where it is put does not depend on where
// it stood before, nor on the other events' places, as long as they stand in the ranking.
bool InPlainRanking(const CMidiMeasure* measure) {
  const CMidiTrackEvent* previous = nullptr;
  for (const CMidiTrackEvent* e : measure->GetEvents()) {
    if (!RankedPlainly(e)) return false;
    if (previous && (e->GetTime() < previous->GetTime() ||
                     (e->GetTime() == previous->GetTime() && PlainRank(e) < PlainRank(previous))))
      return false;
    previous = e;
  }
  return true;
}

// For a note of a list in the plain ranking whose time has been set without a move: true when
// the note already stands where a move from the front would put it, in front of the events of
// its rank (its own note-off, which moves behind it anyway, left out).
bool InFrontOfItsRank(const CMidiMeasure* measure, const CMidiNote* note) {
  const CMidiTrackEvent* own = note->GetEndEvent();
  const CMidiTrackEvent* before = nullptr;
  const CMidiTrackEvent* after = nullptr;
  bool seen = false;
  for (const CMidiTrackEvent* e : measure->GetEvents()) {
    if (e == own) continue;
    if (e == note) {
      seen = true;
    } else if (!seen) {
      before = e;
    } else {
      after = e;
      break;
    }
  }
  if (!seen) return false;
  const int32_t t = note->GetTime();
  // Ranked before the note: earlier, or a note-off at its time; ranked with it or after it:
  // later, or anything but a note-off at its time.
  if (before && (before->GetTime() > t || (before->GetTime() == t && PlainRank(before) != 0))) return false;
  return !after || after->GetTime() > t || (after->GetTime() == t && PlainRank(after) != 0);
}

template <class F>
void ForEachMeasureOfPart(CMidiPart* part, F&& f) {
  if (!part) return;
  for (size_t t = 0; t < static_cast<size_t>(part->GetTrackCount()); ++t) {
    CMidiTrack* track = part->GetTrack(t);
    std::vector<CMidiMeasure*> measures;
    for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext()) measures.push_back(m);
    for (CMidiMeasure* m : measures) f(m);
  }
}

}  // namespace

void CMidiQuantizer::Init() {
  mode = kRoundNearest;
  tolerance = 0;
  tuplets = false;
  selectedOnly = false;
  target = nullptr;
}

int32_t CMidiQuantizer::RoundToGrid(int32_t value, int32_t grid) const {
  grid = std::max(grid, 1);
  const int32_t remainder = value % grid;
  if (mode == kRoundNearest) return RoundNearest(value, grid);
  if (mode == kRoundUp) return value - remainder + (remainder > 0 ? grid : 0);
  return value - remainder;
}

bool CMidiQuantizer::IsNearGrid(int32_t value, int32_t grid) const {
  grid = std::max(grid, 1);
  int32_t remainder = value % grid;
  if (remainder < 0) remainder += grid;
  return remainder < tolerance || grid - remainder < tolerance;
}

bool CMidiQuantizer::Wanted(const CMidiTrackEvent* event) const { return !selectedOnly || event->IsMarked(); }

void CMidiQuantizer::QuantizeMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid) {
  Quantize(measure, startGrid, durationGrid, false);
}

void CMidiQuantizer::QuantizeMeasureEnds(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid) {
  Quantize(measure, startGrid, durationGrid, true);
}

void CMidiQuantizer::Quantize(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid, bool ends) {
  if (!measure || !measure->GetSystem()) return;
  const int32_t s = std::max(startGrid, 1);
  const int32_t d = std::max(durationGrid, 1);
  std::vector<CMidiTrackEvent*> list;
  list.reserve(static_cast<size_t>(measure->GetEventCount()));
  for (CMidiTrackEvent* event : measure->GetEvents()) {
    if (event->GetStatus() == kMidiNoteOff) continue;
    if (CMidiNote* note = AsNoteStart(event); note && note->GetTiePrevious()) continue;
    list.push_back(event);
  }
  PrepareTuplets(measure, std::min(s, d), list);
  const int32_t systemStart = measure->GetSystem()->GetStartTicks();
  CMidiTrack* track = measure->GetTrack();
  // A measure in the plain ranking whose other events keep their times stays in it through
  // the moves below (each puts its events in front of their ranks, the model's own moves do
  // the same); a note moved in place then goes straight to its place (see there). Not with
  // the measures' kept order off: the per-event way is the reference this one is checked
  // against.
  bool plain = !target && CMidiMeasure::KeepsOrder() && InPlainRanking(measure);
  for (CMidiTrackEvent* event : list)
    if (plain && !AsNoteStart(event) && Wanted(event) && RoundNearest(event->GetTime(), s) != event->GetTime())
      plain = false;
  std::vector<CMidiNote*> lengthened;
  for (CMidiTrackEvent* event : list) {
    if (!Wanted(event)) continue;
    const int32_t t = event->GetTime();
    const int32_t e = RoundNearest(t, s);
    if (CMidiNote* note = AsNoteStart(event)) {
      const int32_t f = note->GetTiedDuration(0);
      int32_t h = 0;
      if (ends) {
        h = RoundNearest(t + f, d) - e;
      } else {
        h = RoundToGrid(f, d);
      }
      if (h < 1) {
        // A note shorter than the grid is still music: it keeps one grid.
        h = d;
        lengthened.push_back(note);
      }
      if (target) {
        note->ChangeTimeAndDuration(target, AddTicks(systemStart, e), h);
      } else if (const int64_t reach = int64_t{e} + h, length = measure->GetLengthTicks();
                 !note->GetTieNext() && note->GetEndEvent() && note->GetEndEvent()->GetMeasure() == measure &&
                 e >= 0 &&
                 (reach < length || (plain && track && reach == length && note->GetEndEvent()->GetOwner() == note))) {
        // Start and end stay inside the measure: moved in place, without looking for the
        // bars a longer note would be cut at. A note ending on the bar line goes through the
        // track (MoveNote) otherwise; in the plain ranking it comes to the same places, and
        // the track's way leaves such a note alone when neither its time nor its length
        // changes, and takes an object id when its length changes.
        const bool toBarLine = reach == length;
        if (toBarLine && note->GetTime() == e && note->GetDuration() == h) continue;
        if (toBarLine) {
          if (note->GetDuration() != h)
            if (CMidi* song = track->GetSong()) song->NextObjectId();
          note->GetEndEvent()->SetMainNote(nullptr);
        }
        if (plain && note->GetEndEvent()->GetOwner() == note && note->GetTime() != e) {
          // Setting the times moves the note-off behind the note, moving the note moves the
          // note-off behind it again and setting the lengths once more. In the plain ranking
          // the note and its note-off end in front of their ranks whatever the steps between,
          // so the note takes its times without a move, its note-off goes to the new end
          // (from behind the note's old place, where nothing ranked after the note's new
          // place stands in front of it), and the note is moved once, its note-off with it.
          note->CMidiTrackEvent::SetTime(e);
          note->CMidiTrackEvent::SetPlayedTime(e);
          if (InFrontOfItsRank(measure, note)) {
            // Where the move would put it already: only its note-off goes to the new end. (The
            // order a long measure keeps between additions trusts the times it has seen; it is
            // given up, to be made again from the list when next needed.)
            measure->InvalidateEventOrder();
            note->SetLengthBehind(h);
          } else {
            note->SetLengthBehind(h);
            measure->RepositionEvent(note, nullptr);
          }
        } else {
          if (note->GetTime() != e) {
            note->SetTimes(e, e);
            measure->RepositionEvent(note, nullptr);
          }
          note->SetDurations(h, h);
        }
      } else if (track) {
        track->MoveNote(note, AddTicks(systemStart, e), h);
        // (A note gone to another bar has only been taken out of this one.)
        plain = plain && (note->GetMeasure() != measure || InPlainRanking(measure));
      }
    } else if (e != t) {
      if (target) {
        event->ChangeTime(target, AddTicks(systemStart, e));
      } else {
        event->SetTimes(e, e);
        measure->InvalidateEventOrder();
      }
    }
  }
  for (CMidiNote* note : lengthened)
    if (note->GetMeasure() == measure) {
      measure->SortByTime();
      MakeRoomAfter(measure, note, d);
      plain = false;
    }
  // (A list in the plain ranking is left as it is by the sort.)
  if (!plain || !InPlainRanking(measure)) measure->SortByTime();
}

void CMidiQuantizer::MakeRoomAfter(CMidiMeasure* measure, CMidiNote* note, int32_t durationGrid) {
  const int32_t start = note->GetTime();
  const int32_t end = start + std::max(durationGrid, 1);
  std::vector<CMidiNote*> crowded;
  for (CMidiTrackEvent* event : measure->GetEvents()) {
    CMidiNote* other = AsNoteStart(event);
    if (!other || other == note || other->GetTiePrevious() || other->GetPitch() != note->GetPitch()) continue;
    if (other->GetTime() >= start && other->GetTime() < end) crowded.push_back(other);
  }
  CMidiSystem* system = measure->GetSystem();
  CMidiTrack* track = measure->GetTrack();
  if (!system || !track) return;
  for (CMidiNote* other : crowded) {
    // It starts where the lengthened note ends and ends where it ended; one that ended
    // within the grid stays as it is beside it.
    const int32_t length = other->GetTime() + other->GetTiedDuration(0) - end;
    if (length < 1) continue;
    if (target)
      other->ChangeTimeAndDuration(target, AddTicks(system->GetStartTicks(), end), length);
    else
      track->MoveNote(other, AddTicks(system->GetStartTicks(), end), length);
  }
}

void CMidiQuantizer::QuantizeTrack(CMidiTrack* track, int32_t startGrid, int32_t durationGrid) {
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext()) measures.push_back(m);
  for (CMidiMeasure* m : measures) QuantizeMeasure(m, startGrid, durationGrid);
}

void CMidiQuantizer::PrepareTuplets(CMidiMeasure* measure, int32_t grid, std::vector<CMidiTrackEvent*>& list) const {
  if (!tuplets) return;
  const auto groups = FindTupletGroups(measure, list, grid);
  for (const auto& group : groups)
    for (CMidiNote* note : group) list.erase(std::remove(list.begin(), list.end(), note), list.end());
}

std::vector<std::vector<CMidiNote*>> CMidiQuantizer::FindTupletGroups(CMidiMeasure* measure,
                                                                      const std::vector<CMidiTrackEvent*>& list,
                                                                      int32_t grid) const {
  std::vector<std::vector<CMidiNote*>> accepted;
  const int32_t g = std::max(grid, 1);
  const int32_t unit = std::max(2 * g / 3, 1);
  // A tuplet rounding is always to the nearest unit, whatever the mode.
  CMidiQuantizer nearest = *this;
  nearest.mode = kRoundNearest;
  std::vector<CMidiNote*> notes;
  for (CMidiTrackEvent* event : list)
    if (CMidiNote* note = AsNoteStart(event); note && !note->GetTiePrevious()) notes.push_back(note);
  // Candidates: notes whose length lies near a multiple of the unit but off the grid.
  std::vector<CMidiNote*> candidates;
  for (CMidiNote* note : notes) {
    const int32_t length = note->GetTiedDuration(0);
    if (!IsNearGrid(length, g) && IsNearGrid(length, unit)) candidates.push_back(note);
  }
  const int32_t measureEnd = measure ? measure->GetLengthTicks() : 0;
  size_t next = 0;
  while (next < candidates.size()) {
    CMidiNote* first = candidates[next];
    std::vector<CMidiNote*> members{first};
    int32_t groupStart = first->GetTime();
    int32_t length = nearest.RoundToGrid(first->GetTiedDuration(0), unit);
    bool abandoned = false;
    if (!IsNearGrid(groupStart, g)) {
      // The gap from the end of the last note before it must itself be a whole unit count.
      int32_t lastEnd = 0;
      for (CMidiNote* note : notes)
        if (note->GetTime() < groupStart) lastEnd = std::max(lastEnd, note->GetTime() + note->GetTiedDuration(0));
      const int32_t gap = groupStart - lastEnd;
      if (gap < 1 || !IsNearGrid(gap, unit) || std::abs(gap) < tolerance) {
        abandoned = true;
      } else {
        const int32_t rounded = nearest.RoundToGrid(gap, unit);
        groupStart -= rounded;
        length += rounded;
      }
    }
    size_t taken = next + 1;
    while (!abandoned && (!IsNearGrid(length, g) || members.size() < 2) && taken < candidates.size()) {
      CMidiNote* m = candidates[taken];
      const int32_t gap = m->GetTime() - (groupStart + length);
      if (gap < 0) break;
      if (!IsNearGrid(gap, unit) && gap != 0) break;
      length += nearest.RoundToGrid(gap, unit);
      if (IsNearGrid(length, g) && members.size() >= 2) break;
      length += nearest.RoundToGrid(m->GetTiedDuration(0), unit);
      members.push_back(m);
      ++taken;
    }
    if (!abandoned && !IsNearGrid(length, g)) {
      // A closing rest up to the next note start or the measure end.
      int32_t reach = measureEnd;
      for (CMidiNote* note : notes)
        if (note->GetTime() >= groupStart + length) reach = std::min(reach, note->GetTime());
      const int32_t rest = nearest.RoundToGrid(reach - (groupStart + length), unit);
      if (rest <= 0) abandoned = true;
      else length += rest;
    }
    if (!abandoned && IsNearGrid(length, g)) accepted.push_back(members);
    next = std::max(taken, next + 1);
  }
  return accepted;
}

void QuantizePart(CMidiQuantizer& quantizer, CMidiPart* part, int32_t startGrid, int32_t durationGrid) {
  ForEachMeasureOfPart(part, [&](CMidiMeasure* m) { quantizer.QuantizeMeasure(m, startGrid, durationGrid); });
}

void QuantizePartEnds(CMidiQuantizer& quantizer, CMidiPart* part, int32_t startGrid, int32_t durationGrid) {
  ForEachMeasureOfPart(part, [&](CMidiMeasure* m) { quantizer.QuantizeMeasureEnds(m, startGrid, durationGrid); });
}

void QuantizeSong(CMidiQuantizer& quantizer, CMidi* song, int32_t startGrid, int32_t durationGrid) {
  for (int32_t p = 0; song && p < song->GetPartCount(); ++p)
    QuantizePart(quantizer, song->GetPart(p), startGrid, durationGrid);
}

void QuantizeSongEnds(CMidiQuantizer& quantizer, CMidi* song, int32_t startGrid, int32_t durationGrid) {
  for (int32_t p = 0; song && p < song->GetPartCount(); ++p)
    QuantizePartEnds(quantizer, song->GetPart(p), startGrid, durationGrid);
}

namespace {

// The common duration of a chord of the given durations (see EqualizeChords).
int32_t CommonChordDuration(const CMidiQuantizer& quantizer, int32_t longest, int32_t shortest, int64_t sum,
                            size_t count, int32_t grid) {
  if (quantizer.mode == CMidiQuantizer::kRoundUp) return longest;
  if (quantizer.mode != CMidiQuantizer::kRoundNearest) return shortest;
  // The mean on the grid, so that the chord still starts and ends on it.
  const int32_t g = std::max(grid, 1);
  const auto mean = static_cast<int32_t>(sum / static_cast<int64_t>(std::max<size_t>(count, 1)));
  return std::max(RoundNearest(mean, g), g);
}

}  // namespace

void EqualizeChords(CMidiQuantizer& quantizer, CMidiMeasure* measure, bool flag, int32_t grid) {
  if (!measure) return;
  std::vector<CMidiNote*> notes;
  for (CMidiTrackEvent* event : measure->GetEvents()) {
    CMidiNote* note = AsNoteStart(event);
    if (!note) continue;
    CMidiNote* previous = note->GetTiePrevious();
    if (!previous || previous->GetMeasure() != measure) notes.push_back(note);
  }
  std::vector<CMidiNote*> group;
  int32_t groupStart = 0;
  auto wanted = [&](CMidiNote* n) { return !quantizer.selectedOnly || n->IsMarked(); };
  for (CMidiNote* note : notes) {
    const int32_t start = note->GetTime();
    if (!group.empty() && start > groupStart) {
      int32_t longest = 0, shortest = INT32_MAX;
      int64_t sum = 0;
      for (CMidiNote* n : group) {
        const int32_t f = n->GetTiedDuration(0);
        longest = std::max(longest, f);
        shortest = std::min(shortest, f);
        sum += f;
      }
      int32_t common = longest;
      if (flag && group.size() > 1) {
        common = CommonChordDuration(quantizer, longest, shortest, sum, group.size(), grid);
        for (CMidiNote* n : group)
          if (wanted(n)) SetChordNoteDuration(quantizer, n, common);
      }
      if (start < groupStart + longest)
        for (CMidiNote* n : group)
          if (wanted(n) && n->GetMeasure()) SetChordNoteDuration(quantizer, n, start - groupStart);
      group.clear();
    }
    if (group.empty()) groupStart = start;
    group.push_back(note);
  }
  // (A list in the plain ranking is left as it is by the sort; with the measures' kept order
  // off, the reference, it is sorted all the same.)
  if (!CMidiMeasure::KeepsOrder() || !InPlainRanking(measure)) measure->SortByTime();
}

void EqualizeChordsInTrack(CMidiQuantizer& quantizer, CMidiTrack* track, bool flag, int32_t grid) {
  if (!track) return;
  // The heads of the track's tie chains by absolute start (the bars are in order, and so are
  // the events of each).
  struct Head {
    int64_t start;
    CMidiNote* note;
  };
  std::vector<Head> heads;
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) {
    measures.push_back(m);
    for (CMidiTrackEvent* event : m->GetEvents())
      if (CMidiNote* note = AsNoteStart(event); note && !note->GetTiePrevious())
        heads.push_back({note->GetAbsoluteTime(), note});
  }
  std::stable_sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.start < b.start; });
  auto wanted = [&](CMidiNote* n) { return !quantizer.selectedOnly || n->IsMarked(); };
  for (size_t first = 0; first < heads.size();) {
    size_t last = first;
    while (last < heads.size() && heads[last].start == heads[first].start) ++last;
    int32_t longest = 0, shortest = INT32_MAX;
    int64_t sum = 0;
    for (size_t i = first; i < last; ++i) {
      const int32_t f = heads[i].note->GetTiedDuration(0);
      longest = std::max(longest, f);
      shortest = std::min(shortest, f);
      sum += f;
    }
    std::vector<int32_t> lengths;
    for (size_t i = first; i < last; ++i) lengths.push_back(heads[i].note->GetTiedDuration(0));
    if (flag && last - first > 1) {
      const int32_t common = CommonChordDuration(quantizer, longest, shortest, sum, last - first, grid);
      for (int32_t& length : lengths) length = common;
    }
    if (last < heads.size()) {
      const int64_t room = heads[last].start - heads[first].start;
      for (int32_t& length : lengths) length = static_cast<int32_t>(std::min<int64_t>(length, room));
    }
    for (size_t i = first; i < last; ++i) {
      CMidiNote* note = heads[i].note;
      const int32_t length = lengths[i - first];
      if (wanted(note) && length != note->GetTiedDuration(0)) SetChordNoteDuration(quantizer, note, length);
    }
    first = last;
  }
  for (CMidiMeasure* m : measures)
    if (!CMidiMeasure::KeepsOrder() || !InPlainRanking(m)) m->SortByTime();
}

void EqualizeChordsInPart(CMidiQuantizer& quantizer, CMidiPart* part, bool flag, int32_t grid) {
  for (size_t t = 0; part && t < static_cast<size_t>(part->GetTrackCount()); ++t)
    EqualizeChordsInTrack(quantizer, part->GetTrack(t), flag, grid);
}

void EqualizeChordsInSong(CMidiQuantizer& quantizer, CMidi* song, bool flag, int32_t grid) {
  for (int32_t p = 0; song && p < song->GetPartCount(); ++p)
    EqualizeChordsInPart(quantizer, song->GetPart(p), flag, grid);
}

int32_t NoteValueDuration(const CMidi* song, int32_t code, int32_t dots) {
  if (!song) return 0;
  const int32_t d = song->NoteValueToTicks(code);
  int32_t total = d;
  int32_t addition = d;
  for (int32_t i = 0; i < dots; ++i) {
    addition /= 2;
    total += addition;
  }
  return total;
}

int32_t ScaleNoteValueDuration(const CMidi* song, int32_t a, int32_t b, int32_t code, int32_t dots,
                               int32_t* remainder) {
  const int64_t product = int64_t{a} * NoteValueDuration(song, code, dots);
  if (b == 0) {
    if (remainder) *remainder = 0;
    return 0;
  }
  if (remainder) *remainder = static_cast<int32_t>(product % b);
  return static_cast<int32_t>(product / b);
}
