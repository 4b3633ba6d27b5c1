// Measure content from MIDI: voices, note and rest spans cut into single values, ties.
#include "midi/toscore/MeasureFromMidi.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/MeasureMidiBuilders.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/Staff.h"
#include "midi/toscore/LyricWords.h"
#include "midi/toscore/NoteEvents.h"

namespace {

constexpr int32_t kWhole = 512;
constexpr int32_t kSmallest = 4;   // a 128th
constexpr int32_t kLargest = 1024;  // a breve

using midi_toscore::AsNoteStart;
using midi_toscore::OwnerNote;

int32_t HighestBit(int32_t value) {
  int32_t bit = 1;
  while (bit <= value / 2) bit <<= 1;
  return bit;
}

bool IsValidVoice(int32_t voice) { return voice >= 0 && voice < 4; }

}  // namespace

bool IsSingleNoteValue(int32_t length) {
  if (length <= 0) return length == 0;
  const uint32_t v = static_cast<uint32_t>(length);
  const uint32_t low = v & (~v + 1u);  // lowest set bit
  const uint32_t run = v + low;        // carries through the run of set bits
  return (run & v) == 0;
}

bool IsWrittenNoteValue(int32_t length) {
  if (!IsSingleNoteValue(length)) return false;
  // A run of at most three bits: a plain, dotted or double-dotted value.
  const uint32_t v = static_cast<uint32_t>(length);
  const uint32_t low = v & (~v + 1u);
  return v <= low * 7u;
}

void ReduceMidiKeyValue(int32_t key, int32_t& count, int32_t& kind) {
  int32_t k = key;
  if (k > 7 || k < -7) k = (k < 0 ? -1 : 1) * ((k < 0 ? -k : k) % 8);
  kind = k < 0 ? 0x20 : (k > 0 ? 0x80 : 0);
  count = k < 0 ? -k : k;
}

std::pair<int32_t, int32_t> AlignDownToGrid(int32_t start, int32_t length, int32_t grid) {
  if (grid <= 0) return {start, start + length};
  const int32_t end = start + length;
  return {start - start % grid, end - end % grid};
}

int32_t AlignUpToGrid(int32_t value, int32_t grid) {
  if (grid <= 0) return value;
  const int32_t r = value % grid;
  return r == 0 ? value : value - r + grid;
}

int32_t BeatUnits(int32_t numerator, int32_t denominator) {
  const int32_t unit = kWhole / std::max(denominator, 1);
  return numerator > 3 && numerator % 3 == 0 ? 3 * unit : unit;
}

BeatCutList BeatCuts(int32_t start, int32_t length, int32_t beat) {
  BeatCutList cuts;
  if (beat <= 0 || length <= 0) return cuts;
  const int32_t end = start + length;
  if (start % beat != 0)
    if (const int32_t after = AlignUpToGrid(start, beat); after < end) cuts.at[cuts.count++] = after;
  if (end % beat != 0)
    if (const int32_t before = end - end % beat; before > start && (cuts.count == 0 || before > cuts.at[0]))
      cuts.at[cuts.count++] = before;
  return cuts;
}

// What the span placement of one voice of one measure works with.
struct CMidiMeasureConverter::Span {
  CMeasure* measure = nullptr;
  CUndoTransaction* transaction = nullptr;
  int32_t voice = 0;
  int32_t key = 0;
  double beatUnits = 128;  // J
  double beatTicks = 120;  // B
  double lengthTicks = 480;  // L
  std::vector<int32_t> splits;
  bool useSplits = true;
  int32_t restBeat = 0;  // beat length rests are divided by (0: not divided)
  bool restEveryBeat = false;  // rests cut at every beat they cross (compound metres)
  int32_t noteBeat = 0;  // beat length notes are divided by (0: not divided)

  double Fraction(int32_t s) const { return static_cast<double>(s) / beatUnits * beatTicks / lengthTicks; }
};

namespace {

// The pieces of [s, s + n) between the split points strictly inside it (the whole span when
// splitting is off at the start). The split list is sorted and stays unchanged while the
// pieces are placed; whether to split is decided once, before the first piece.
class PieceWalk {
 public:
  template <class SpanT>
  PieceWalk(const SpanT& span, int32_t s, int32_t n)
      : m_splits(span.splits), m_use(span.useSplits), m_from(s), m_end(s + n) {}

  bool Next(int32_t& start, int32_t& length) {
    if (m_done) return false;
    if (m_use)
      for (; m_index < m_splits.size(); ++m_index) {
        const int32_t p = m_splits[m_index];
        if (p > m_from && p < m_end) {
          start = m_from;
          length = p - m_from;
          m_from = p;
          ++m_index;
          return true;
        }
      }
    start = m_from;
    length = m_end - m_from;
    m_done = true;
    return true;
  }

 private:
  const std::vector<int32_t>& m_splits;
  const bool m_use;
  size_t m_index = 0;
  int32_t m_from;
  const int32_t m_end;
  bool m_done = false;
};

}  // namespace

CMidiMeasureConverter::CMidiMeasureConverter(int32_t maxVoice)
    : m_maxVoice(std::clamp(maxVoice, 0, 3)),
      m_span(std::make_unique<Span>()),
      m_voiceScratch(std::make_unique<VoiceScratch>()) {}

CMidiMeasureConverter::~CMidiMeasureConverter() = default;

CNoteChunk* CMidiMeasureConverter::GetFirstScoreNote(const CMidiNote* note) const {
  auto it = m_scoreNotes.find(note);
  return it == m_scoreNotes.end() ? nullptr : it->second.first;
}

CNoteChunk* CMidiMeasureConverter::GetLastScoreNote(const CMidiNote* note) const {
  auto it = m_scoreNotes.find(note);
  return it == m_scoreNotes.end() ? nullptr : it->second.last;
}

// ---- Voice assignment ----------------------------------------------------------------------

namespace {

// Positions in a list kept in creation order, looked up by time (sorted by time; a bar's
// times mostly arrive in order, so an insertion is nearly always at the end).
using TimeIndex = std::vector<std::pair<int32_t, size_t>>;

// The position recorded for the time, or `next` recorded as new (`made` tells which).
size_t IndexOfTime(TimeIndex& index, int32_t time, size_t next, bool& made) {
  // In order: the time is the last one or comes after it.
  if (index.empty() || index.back().first < time) {
    made = true;
    index.emplace_back(time, next);
    return next;
  }
  if (index.back().first == time) {
    made = false;
    return index.back().second;
  }
  auto it = std::lower_bound(index.begin(), index.end(), time,
                             [](const std::pair<int32_t, size_t>& a, int32_t t) { return a.first < t; });
  made = it == index.end() || it->first != time;
  if (made) it = index.insert(it, {time, next});
  return it->second;
}

constexpr size_t kNone = SIZE_MAX;

// The notes starting together and ending together. A chord's notes and an onset's chords
// are chained through the flat lists, in the order they came.
struct Chord {
  int32_t end = 0;
  int32_t voice = -1;
  size_t firstNote = kNone;
  size_t lastNote = kNone;
  size_t noteCount = 0;
  size_t nextInGroup = kNone;
};

struct ChordNote {
  CMidiNote* note = nullptr;
  size_t next = kNone;
};

struct OnsetGroup {
  int32_t time = 0;
  size_t firstChord = kNone;
  size_t lastChord = kNone;
};

struct Slice {
  int32_t time = 0;
  int32_t noteDelta = 0;
  std::array<int32_t, 4> voiceDelta{};
  int32_t notes = 0;
  std::array<int32_t, 4> voices{};
  int32_t soundingVoices = 0;
  std::array<bool, 4> free{};
  int32_t freeCount = 0;
  int32_t surplus = 0;
};

Slice& SliceAt(std::vector<Slice>& slices, TimeIndex& index, int32_t time) {
  bool made = false;
  const size_t at = IndexOfTime(index, time, slices.size(), made);
  if (!made) return slices[at];
  slices.push_back(Slice{});
  slices.back().time = time;
  return slices.back();
}

}  // namespace

// The voice assignment's lists, kept from measure to measure.
struct CMidiMeasureConverter::VoiceScratch {
  std::vector<OnsetGroup> groups;
  TimeIndex groupIndex;
  std::vector<Chord> chords;
  std::vector<ChordNote> notes;
  std::vector<Slice> slices;
  TimeIndex sliceIndex;
  std::vector<CMidiNote*> chordNotes;

  void Clear() {
    groups.clear();
    groupIndex.clear();
    chords.clear();
    notes.clear();
    slices.clear();
    sliceIndex.clear();
  }
};

void CMidiMeasureConverter::AssignTrackVoices(CMidiTrack* track) {
  for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext()) {
    std::array<bool, 4> busy{};
    AssignMeasureVoices(m, busy);
  }
}

void CMidiMeasureConverter::AssignMeasureVoices(CMidiMeasure* measure, std::array<bool, 4>& busy) {
  if (!measure) return;
  VoiceScratch& scratch = *m_voiceScratch;
  scratch.Clear();
  std::vector<OnsetGroup>& groups = scratch.groups;
  std::vector<Chord>& chords = scratch.chords;
  std::vector<ChordNote>& notes = scratch.notes;
  std::vector<Slice>& slices = scratch.slices;
  std::array<bool, 4> used{};
  struct Joined {
    CMidiNote* note;
    int32_t end;
    int32_t voice;
    bool ended;
  };
  std::vector<Joined> joined;
  auto lowestFree = [&]() -> int32_t {
    for (int32_t v = 0; v <= m_maxVoice; ++v)
      if (!busy[static_cast<size_t>(v)]) return v;
    return -1;
  };
  for (CMidiTrackEvent* event : measure->GetEvents()) {
    if (CMidiNote* note = AsNoteStart(event)) {
      const int32_t start = note->GetTime();
      const int32_t end = start + note->GetDuration();
      bool made = false;
      const size_t gi = IndexOfTime(scratch.groupIndex, start, groups.size(), made);
      if (made) groups.push_back(OnsetGroup{start, kNone, kNone});
      size_t ci = kNone;
      for (size_t c = groups[gi].firstChord; c != kNone; c = chords[c].nextInGroup)
        if (chords[c].end == end) ci = c;
      if (ci == kNone) {
        ci = chords.size();
        chords.push_back(Chord{end, -1, kNone, kNone, 0, kNone});
        OnsetGroup& group = groups[gi];
        if (group.lastChord == kNone)
          group.firstChord = ci;
        else
          chords[group.lastChord].nextInGroup = ci;
        group.lastChord = ci;
      }
      Chord& chord = chords[ci];
      if (chord.voice < 0) {
        chord.voice = lowestFree();
        if (chord.voice >= 0) busy[static_cast<size_t>(chord.voice)] = true;
      }
      for (size_t n = chord.firstNote; n != kNone; n = notes[n].next) {
        if (notes[n].note->GetPitch() != note->GetPitch()) continue;
        const int32_t v = lowestFree();
        if (v >= 0) {
          chord.voice = v;
          busy[static_cast<size_t>(v)] = true;
        }
      }
      int32_t voice = chord.voice;
      if (voice < 0 && !note->GetTiePrevious() && !note->GetTieNext() && note->GetEndEvent() &&
          note->GetEndEvent()->GetMeasure() == measure) {
        // Every voice is busy: rather than leave the note out, it joins the chord starting with
        // it whose end is nearest its own, and takes that chord's length.
        const Chord* nearest = nullptr;
        for (size_t c = groups[gi].firstChord; c != kNone; c = chords[c].nextInGroup)
          if (c != ci && chords[c].voice >= 0 &&
              (!nearest || std::abs(chords[c].end - end) < std::abs(nearest->end - end)))
            nearest = &chords[c];
        if (nearest) {
          voice = nearest->voice;
          joined.push_back(Joined{note, nearest->end, voice, false});
        }
      }
      note->SetVoice(voice);
      const size_t ni = notes.size();
      notes.push_back(ChordNote{note, kNone});
      if (chord.lastNote == kNone)
        chord.firstNote = ni;
      else
        notes[chord.lastNote].next = ni;
      chord.lastNote = ni;
      ++chord.noteCount;
      Slice& slice = SliceAt(slices, scratch.sliceIndex, start);
      ++slice.noteDelta;
      if (IsValidVoice(voice)) {
        used[static_cast<size_t>(voice)] = true;
        ++slice.voiceDelta[static_cast<size_t>(voice)];
      }
    } else if (CMidiNote* owner = OwnerNote(event)) {
      // A joined note ends with its chord, not at its own note-off.
      if (std::any_of(joined.begin(), joined.end(), [owner](const Joined& j) { return j.note == owner; })) continue;
      const int32_t voice = owner->GetVoice();
      if (IsValidVoice(voice)) busy[static_cast<size_t>(voice)] = false;
      Slice& slice = SliceAt(slices, scratch.sliceIndex, event->GetTime());
      --slice.noteDelta;
      if (IsValidVoice(voice)) --slice.voiceDelta[static_cast<size_t>(voice)];
      for (Joined& j : joined) {
        if (j.ended || j.end != event->GetTime()) continue;
        j.ended = true;
        --slice.noteDelta;
        --slice.voiceDelta[static_cast<size_t>(j.voice)];
      }
    }
  }
  if (CMidiTrack* track = measure->GetTrack())
    for (const Joined& j : joined) track->SetNoteDuration(j.note, j.end - j.note->GetTime());
  // Running totals per slice, in creation order.
  int32_t sounding = 0;
  std::array<int32_t, 4> voices{};
  for (Slice& slice : slices) {
    sounding += slice.noteDelta;
    slice.notes = sounding;
    slice.soundingVoices = 0;
    slice.freeCount = 0;
    for (size_t v = 0; v < 4; ++v) {
      voices[v] += slice.voiceDelta[v];
      slice.voices[v] = voices[v];
      if (voices[v] > 0) ++slice.soundingVoices;
      slice.free[v] = used[v] && voices[v] == 0;
      if (slice.free[v]) ++slice.freeCount;
    }
    slice.surplus = slice.notes - slice.soundingVoices;
  }
  // Chords spread over the voices that are free while they sound.
  std::vector<CMidiNote*>& chordNotes = scratch.chordNotes;
  for (const OnsetGroup& group : groups) {
    for (size_t ci = group.firstChord; ci != kNone; ci = chords[ci].nextInGroup) {
      const Chord& chord = chords[ci];
      if (chord.noteCount < 2) continue;
      chordNotes.clear();
      for (size_t n = chord.firstNote; n != kNone; n = notes[n].next) chordNotes.push_back(notes[n].note);
      const int32_t s = chordNotes.front()->GetTime();
      const int32_t e = s + chordNotes.front()->GetDuration();
      Slice* found = nullptr;
      for (size_t i = 0; i < slices.size(); ++i) {
        if (slices[i].time > s) continue;
        if (i + 1 < slices.size() && slices[i + 1].time < e) continue;
        found = &slices[i];
        break;
      }
      if (!found) continue;
      const int32_t f = std::min(found->freeCount, static_cast<int32_t>(chordNotes.size()) - 1);
      for (int32_t k = 0; k < f; ++k) {
        CMidiNote* note = chordNotes[chordNotes.size() - static_cast<size_t>(f - k)];
        for (size_t v = 0; v < 4; ++v) {
          if (!found->free[v]) continue;
          found->free[v] = false;
          --found->freeCount;
          note->SetVoice(static_cast<int32_t>(v));
          break;
        }
      }
    }
  }
  measure->UpdateVoiceFlags();
}

// ---- Measures --------------------------------------------------------------------------------

void CMidiMeasureConverter::SetKeySignatureFromMidi(CMidiMeasure* midi, CMeasure* measure,
                                                    CUndoTransaction* transaction) {
  auto* key = dynamic_cast<CMidiMetaKeySignature*>(KeySignatureEventFor(midi));
  if (!key) return;
  int32_t count = 0, kind = 0;
  ReduceMidiKeyValue(key->GetKey(), count, kind);
  measure->SetKeySignatureUndoable(transaction, count, kind, false);
}

const CMidiMeasureConverter::LyricWriting& CMidiMeasureConverter::LyricWritingOf(const CMidiTrack* track) {
  static const LyricWriting kNone;
  if (!track) return kNone;
  const auto [at, added] = m_lyricWriting.emplace(track, LyricWriting{});
  if (added) {
    LyricWriting& writing = at->second;
    writing.versesAtOneTime = CountLyricVerses(*track) > 1;
    writing.wordEndsMarked = MarksWordEnds(*track);
    if (!writing.wordEndsMarked) writing.marked = MarkBareSyllables(*track, writing.versesAtOneTime);
  }
  return at->second;
}

const std::vector<std::pair<int32_t, CMidiTrackEvent*>>& CMidiMeasureConverter::KeyEventsOf(CMidiTrack* track) {
  auto it = m_keyEvents.find(track);
  if (it != m_keyEvents.end()) return it->second;
  std::vector<std::pair<int32_t, CMidiTrackEvent*>>& list = m_keyEvents[track];
  for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (e->GetStatus() == kMidiMeta && e->GetSubType() == kMetaKeySignature) list.emplace_back(e->GetAbsoluteTime(), e);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

CMidiTrackEvent* CMidiMeasureConverter::KeySignatureEventFor(CMidiMeasure* midi) {
  CMidiSystem* system = midi->GetSystem();
  CMidiTrack* track = midi->GetTrack();
  CMidiPart* part = track ? track->GetPart() : nullptr;
  if (!system || !track || !part) return nullptr;
  const int32_t end = system->GetEndTicks();
  auto lastBefore = [end](const std::vector<std::pair<int32_t, CMidiTrackEvent*>>& list) -> CMidiTrackEvent* {
    auto it = std::lower_bound(list.begin(), list.end(), end,
                               [](const std::pair<int32_t, CMidiTrackEvent*>& a, int32_t t) { return a.first < t; });
    return it == list.begin() ? nullptr : std::prev(it)->second;
  };
  if (CMidiTrackEvent* own = lastBefore(KeyEventsOf(track))) return own;
  if (CMidiTrack* conductor = part->GetConductorTrack(); conductor && conductor != track)
    return lastBefore(KeyEventsOf(conductor));
  return nullptr;
}

// The events' voices laid out again and the measure's own times. Every measure of a bar
// column keeps its times by itself, so the column's other measures (the other tracks) are
// left alone: recomputing them for every converted measure made the conversion grow with
// the square of the track count. The new score has no MIDI form to update yet.
bool VoiceOrderKeepsEvents(const std::vector<CVerticalEventChunk*>& events) {
  for (const CVerticalEventChunk* event : events) {
    if (event->IsGrace()) return false;
    const CDurationChunk* chunk = event->GetVoiceChunk(0);
    if (!chunk) return false;
    for (int32_t slot = 1; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (event->GetVoiceChunk(slot)) return false;
    const int32_t permanent = chunk->GetPermanentVoice();
    if (permanent != -1 && permanent != 0) return false;
    if (chunk->HasBeam() || chunk->HasTremoloPartner()) return false;
    if (const CDurationChunk* tied = chunk->GetTiedChunk(0); tied && tied->GetTiedChunk(1) && tied->GetVoice() != 0)
      return false;
  }
  return true;
}

void CMidiMeasureConverter::RelayoutConvertedMeasure(CMeasure& measure, CUndoTransaction* transaction) {
  if (measure.IsOnTablatureStaff()) return;
  std::vector<CVerticalEventChunk*>& events = m_eventScratch;
  events.clear();
  measure.CollectVerticalEvents(events);
  // A measure of one voice, as most are, keeps its order: nothing to weigh.
  if (VoiceOrderKeepsEvents(events)) {
    measure.ComputeTimes(false);
    return;
  }
  for (CVerticalEventChunk* event : events)
    if (!event->IsGrace()) event->AssignVoicesUndoable(transaction, true);
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if ((*it)->IsGrace()) (*it)->AssignVoicesUndoable(transaction, true);
  measure.ComputeTimes(false);
}

// A rest between two stems of one beam in its voice stands under (or over) the beam clear of
// its strokes, a step away from the innermost, in whole spaces off where it stood (an eighth
// rest between sixteenths was drawn on the beam). The beam's line runs straight from one stem
// end to the other.
void CMidiMeasureConverter::KeepRestsClearOfBeamsUndoable(CMeasure& measure, CUndoTransaction* transaction) {
  // The painter's strokes in 1/256 steps: their thickness and their pitch one to the next.
  constexpr int32_t kStroke = 187, kPitch = 375, kStep = 256;
  std::vector<CVerticalEventChunk*> events;
  measure.CollectVerticalEvents(events);
  for (int32_t voice = 0; voice < CVerticalEventChunk::kVoiceSlots; ++voice) {
    const CDurationChunk* before = nullptr;  // the last stem met with a beam
    int32_t beforeAt = 0;
    std::vector<std::pair<CRestChunk*, int32_t>> waiting;  // rests after it, with their places
    for (CVerticalEventChunk* event : events) {
      if (event->IsGrace()) continue;
      CDurationChunk* chunk = event->GetVoiceChunk(voice);
      if (!chunk) continue;
      if (auto* rest = dynamic_cast<CRestChunk*>(chunk)) {
        if (before) waiting.emplace_back(rest, event->GetPosition());
        continue;
      }
      if (before && chunk->HasBeam() && chunk->GetBeam() == before->GetBeam() && event->GetPosition() > beforeAt) {
        const bool down = before->IsStemDown();
        const int32_t strokes = std::max(1, std::max(before->GetDurationCode(), chunk->GetDurationCode()) - 4);
        const auto from = int32_t(before->GetStemEndY()), to = int32_t(chunk->GetStemEndY());
        for (const auto& [rest, at] : waiting) {
          const int32_t line = from + int32_t(int64_t(to - from) * (at - beforeAt) / (event->GetPosition() - beforeAt));
          // The stroke nearest the notes, and the rest's step count to clear it by a step.
          const int32_t inner = down ? line + kPitch / 2 + (strokes - 1) * kPitch
                                     : line - (strokes - 1) * kPitch - kStroke;
          const int32_t reach = down ? inner + kStep - rest->GetLowerY(false) : rest->GetUpperY(false) - (inner - kStep);
          if (reach <= 0) continue;
          int32_t steps = (reach + kStep - 1) / kStep;
          steps += steps % 2;
          const auto word = int32_t(rest->GetPositionWord()) + (down ? steps : -steps);
          rest->SetBasePitchUndoable(transaction, uint32_t(word));
        }
      }
      waiting.clear();
      before = chunk->HasBeam() ? chunk : nullptr;
      beforeAt = event->GetPosition();
    }
  }
}


CMeasure* CMidiMeasureConverter::ConvertMeasureFromMidi(CMidiMeasure* midi, CMeasure* measure,
                                                        CUndoTransaction* transaction, uint32_t options,
                                                        int32_t transpose, std::vector<MidiTiePair>& pairs) {
  if (!midi || !measure) return measure;
  midi->SortByPlayedTime();
  SetKeySignatureFromMidi(midi, measure, transaction);
  const int32_t length = midi->GetLengthTicks();
  std::array<std::vector<CMidiTrackEvent*>, 4>& lists = m_lists;
  for (auto& list : lists) list.clear();
  bool hasNotes = false;
  for (CMidiTrackEvent* event : midi->GetEvents()) {
    if (CMidiNote* note = AsNoteStart(event)) {
      if (note->IsGenerated()) continue;
      if (!note->GetEndEvent() && !note->GetTieNext() && note->GetTime() + note->GetDuration() == length) {
        CMidiMeasure* next = midi->GetNext();
        if (CMidiNote* following = next ? next->FindNoteAt(0, note->GetPitch()) : nullptr) {
          following->SetVoice(note->GetVoice());
          pairs.push_back({note, following});
        }
      }
      const int32_t voice = note->GetVoice();
      if (IsValidVoice(voice)) {
        lists[static_cast<size_t>(voice)].push_back(note);
        hasNotes = true;
      } else {
        ++m_notesWithoutVoice;
      }
    } else if (CMidiNote* owner = OwnerNote(event)) {
      if (!owner->IsGenerated() && IsValidVoice(owner->GetVoice()))
        lists[static_cast<size_t>(owner->GetVoice())].push_back(event);
    } else if (event->GetStatus() == kMidiMeta) {
      if (!(options & kMidiMeasureOptionNoLyrics) || event->GetSubType() != kMetaLyric) lists[0].push_back(event);
    }
  }
  std::array<bool, 4> flags{};
  for (size_t v = 0; v < 4; ++v)
    for (CMidiTrackEvent* e : lists[v])
      if (AsNoteStart(e)) flags[v] = true;
  midi->UpdateVoiceFlags();
  bool keepsOrder = false;
  {
    // The measure's clef and key context follows once per read, not after every note set.
    CMeasure::BatchScope batch(*measure);
    bool any = false;
    for (size_t v = 0; v < 4; ++v) {
      if (!flags[v]) continue;
      any = true;
      ConvertVoice(lists[v], midi, measure, transaction, static_cast<int32_t>(v), transpose);
    }
    if (!any) ConvertVoice(lists[0], midi, measure, transaction, 0, transpose);
    // A measure that keeps its voice order needs no relayout: its times are set once, as the
    // batch closes (there are no stems to flip either, voices 1 and 3 being empty).
    if ((options & kMidiMeasureOptionRelayout) && !measure->IsOnTablatureStaff()) {
      std::vector<CVerticalEventChunk*>& events = m_eventScratch;
      events.clear();
      measure->CollectVerticalEvents(events);
      keepsOrder = VoiceOrderKeepsEvents(events);
      if (keepsOrder) measure->ComputeVerticalTimes(0);
    }
  }
  if ((options & kMidiMeasureOptionRelayout) && !keepsOrder) RelayoutConvertedMeasure(*measure, transaction);
  if (options & kMidiMeasureOptionFlipStems) {
    // The second and fourth voices, as the layout has ordered them, point their stems down.
    std::vector<CVerticalEventChunk*>& events = m_eventScratch;
    events.clear();
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v : {1, 3})
        if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->AsStaffStem() && !chunk->AsStaffStem()->IsStemDown())
          chunk->FlipStemUndoable(transaction, false);
  }
  score_tree::PlaceRestsOfVoicesUndoable(*measure, transaction);
  // Eighths and shorter beamed by beat, once the events have their times.
  if ((options & kMidiMeasureOptionBeams) && hasNotes) {
    measure->BeamAllVoicesByBeatUndoable(transaction);
    if (!m_restsAfterLayout) KeepRestsClearOfBeamsUndoable(*measure, transaction);
  }
  // Voices laid out again change the order the accidentals of one event are read in: the
  // spelling is settled as a load will read it.
  if (!keepsOrder && !measure->IsOnTablatureStaff()) score_tree::SettleSpelling(*measure, transaction);
  measure->SetVisibleRaw(hasNotes);
  midi->SortByTime();
  return measure;
}

void CMidiMeasureConverter::ConvertVoice(const std::vector<CMidiTrackEvent*>& events, CMidiMeasure* midi,
                                         CMeasure* measure, CUndoTransaction* transaction, int32_t voice,
                                         int32_t transpose) {
  CMidiSystem* system = midi->GetSystem();
  const int32_t denominator = system ? std::max(system->GetDenominator(), 1) : 4;
  // One span object serves every voice of every measure: its split list keeps its storage.
  Span& span = *m_span;
  span.splits.clear();
  span.useSplits = true;
  span.key = 0;
  span.measure = measure;
  span.transaction = transaction;
  span.voice = voice;
  span.beatUnits = static_cast<double>(kWhole / denominator);
  span.beatTicks = static_cast<double>(std::max(midi->GetBeatTicks(), 1));
  span.lengthTicks = static_cast<double>(std::max(midi->GetLengthTicks(), 1));
  span.restBeat = span.noteBeat = 0;
  span.restEveryBeat = false;
  if (m_divideByBeats && system) {
    span.restBeat = BeatUnits(system->GetNumerator(), denominator);
    // A compound metre's beat is dotted: the halving grid does not find it, so a rest is cut
    // at each beat it crosses and a note where it starts or ends inside a beat.
    if (span.restBeat != kWhole / denominator) {
      span.noteBeat = span.restBeat;
      span.restEveryBeat = true;
    }
  }
  const int32_t length = midi->GetLengthTicks();
  auto toGrid = [&](int32_t t) { return static_cast<int32_t>(static_cast<double>(t) * span.beatUnits / span.beatTicks); };
  auto lengthToGrid = [&](int32_t n) {
    return static_cast<int32_t>(static_cast<double>(n) * kWhole / (span.beatTicks * denominator));
  };
  // The split points: the grid places of the distinct times of note starts, ends and lyrics.
  bool anyTick = false;
  int32_t lastTick = 0;
  for (CMidiTrackEvent* e : events) {
    const bool lyric = e->GetStatus() == kMidiMeta && e->GetSubType() == kMetaLyric;
    if (!AsNoteStart(e) && !OwnerNote(e) && !lyric) continue;
    const int32_t t = e->GetPlayedTime();
    if (anyTick && lastTick == t) continue;
    anyTick = true;
    lastTick = t;
    span.splits.push_back(toGrid(t));
  }
  LyricTexts lyrics;
  const LyricWriting& writing = LyricWritingOf(midi->GetTrack());
  const bool verses = writing.versesAtOneTime;
  int32_t c = 0;
  bool anyNote = false;
  for (CMidiTrackEvent* e : events) {
    const int32_t t = e->GetPlayedTime();
    if (CMidiNote* note = AsNoteStart(e)) {
      anyNote = true;
      if (c < t) {
        RestGap(span, toGrid(c), lengthToGrid(t - c));
        c = t;
      }
      span.key = note->GetPitch() - transpose;
      NoteRange range = ConvertNote(note, span, transpose);
      m_scoreNotes[note] = range;
      if (CMidiDurationEndEvent* end = note->GetEndEvent(); end && end->GetMeasure() == midi)
        c = std::max(c, end->GetPlayedTime());
      else
        c = std::max(c, t + note->GetPlayedDuration());
    } else if (OwnerNote(e)) {
      if (t >= c) c = t;
    } else if (e->GetSubType() == kMetaLyric) {
      if (auto* text = dynamic_cast<CMidiMetaText*>(e)) {
        const auto marked = writing.marked.find(e);
        AddLyricText(lyrics, static_cast<double>(t) / span.lengthTicks,
                     marked != writing.marked.end() ? marked->second : text->GetText(), verses);
      }
    }
  }
  if (c == 0 && !span.splits.empty() && !anyNote) {
    // Only lyrics or the ends of earlier notes fall into this bar: the voice is silent for the
    // whole bar, which is written as one whole rest however long the bar is. A lyric keeps its
    // place on that rest when the bar's start carries it.
    if (lyrics.empty()) {
      score_tree::AddRestAtBarFractionUndoable(*measure, transaction, 0.5, kWhole, voice);
    } else if (CRestChunk* rest = score_tree::AddRestAtBarFractionUndoable(*measure, transaction, 0.0, kWhole, voice)) {
      if (CVerticalEventChunk* event = rest->GetVerticalEvent()) event->SetPositionUndoable(transaction, 16384);
    }
    PutVersesOnMeasure(*measure, lyrics, 0, writing.wordEndsMarked);
  } else if (c > 0 || !span.splits.empty()) {
    if (c < length) RestGap(span, toGrid(c), lengthToGrid(length - c));
    PutVersesOnMeasure(*measure, lyrics, 0, writing.wordEndsMarked);
  } else {
    score_tree::AddWholeBarRestUndoable(*measure, transaction);
  }
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::ConvertNote(CMidiNote* note, Span& span, int32_t transpose) {
  (void)transpose;
  CMidiMeasure* midi = note->GetMeasure();
  CMidiSystem* system = midi ? midi->GetSystem() : nullptr;
  const int32_t denominator = system ? std::max(system->GetDenominator(), 1) : 4;
  const int32_t s = static_cast<int32_t>(static_cast<double>(note->GetPlayedTime()) * span.beatUnits / span.beatTicks);
  const int32_t n =
      static_cast<int32_t>(static_cast<double>(note->GetPlayedDuration()) * kWhole / (span.beatTicks * denominator));
  const int32_t g = kWhole / denominator;
  auto place = [&](int32_t from, int32_t len) {
    span.useSplits = true;
    if (IsWrittenNoteValue(len)) return PlaceNoteSpan(span, from, len, g);
    return SplitNoteSpan(span, from, len, g);
  };
  if (span.noteBeat <= 0) return place(s, n);
  NoteRange all;
  int32_t from = s;
  for (int32_t cut : BeatCuts(s, n, span.noteBeat)) {
    all = Join(span.transaction, all, place(from, cut - from));
    from = cut;
  }
  return Join(span.transaction, all, place(from, s + n - from));
}

void CMidiMeasureConverter::RestGap(Span& span, int32_t s, int32_t n) {
  const int32_t end = s + n;
  int32_t from = s;
  auto upTo = [&](int32_t at) {
    span.useSplits = true;
    // A whole dotted beat is one dotted rest: the halving grid would cut it at the half bar.
    if (span.restEveryBeat && from % span.restBeat == 0 && at - from == span.restBeat)
      InsertRestPieces(span, from, at - from, kWhole);
    else
      SplitRestSpan(span, from, at - from, kWhole);
    from = at;
  };
  const int32_t beat = span.restBeat;
  if (beat > 0 && span.restEveryBeat) {
    for (int32_t at = s - s % beat + beat; at < end; at += beat) upTo(at);
  } else if (beat > 0) {
    for (int32_t at : BeatCuts(s, n, beat)) upTo(at);
  }
  upTo(end);
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::Join(CUndoTransaction* transaction, const NoteRange& a,
                                                             const NoteRange& b) {
  if (!a.first) return b;
  if (!b.first) return a;
  if (a.last && b.first) a.last->CreateLinkDefault(transaction, b.first, false);
  return NoteRange{a.first, b.last ? b.last : a.last};
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::PlaceNoteSpan(Span& span, int32_t s, int32_t n, int32_t g) {
  if (n <= 0 || g <= 0) return {};
  if (IsWrittenNoteValue(n)) return InsertNotePieces(span, s, n, g);
  span.useSplits = false;
  return SplitNoteSpan(span, s, n, g / 2);
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::SplitNoteSpan(Span& span, int32_t s, int32_t n, int32_t g) {
  if (g <= 0 || n <= 0) return {};
  const auto [a, b] = AlignDownToGrid(s, n, g);
  if (a == b) return PlaceNoteSpan(span, s, n, g);
  if (a + g == b) {
    const NoteRange first = PlaceNoteSpan(span, s, b - s, g);
    const NoteRange second = PlaceNoteSpan(span, b, s + n - b, g);
    return Join(span.transaction, first, second);
  }
  if (s % g == 0 && n % g == 0) {
    // Both ends on the grid with several cells between: halving the grid would find the
    // same span again, so the longest single value is cut off the front.
    const int32_t cut = s + HighestBit(n);
    const NoteRange first = PlaceNoteSpan(span, s, cut - s, g);
    const NoteRange second = SplitNoteSpan(span, cut, s + n - cut, g);
    return Join(span.transaction, first, second);
  }
  const int32_t u = AlignUpToGrid(s, g);
  const NoteRange first = PlaceNoteSpan(span, s, u - s, g);
  const NoteRange second = PlaceNoteSpan(span, u, b - u, g);
  const NoteRange third = PlaceNoteSpan(span, b, s + n - b, g);
  return Join(span.transaction, Join(span.transaction, first, second), third);
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::InsertNotePieces(Span& span, int32_t s, int32_t n,
                                                                         int32_t g) {
  NoteRange all;
  PieceWalk walk(span, s, n);
  for (int32_t start = 0, len = 0; walk.Next(start, len);) {
    NoteRange piece;
    if (!IsWrittenNoteValue(len)) {
      span.useSplits = false;
      piece = SplitNoteSpan(span, start, len, g);
    } else {
      piece = InsertOneNote(span, start, len);
    }
    all = Join(span.transaction, all, piece);
  }
  return all;
}

CMidiMeasureConverter::NoteRange CMidiMeasureConverter::InsertOneNote(Span& span, int32_t s, int32_t n) {
  if (n < kSmallest) return {};
  if (n > kLargest + kLargest / 2 + kLargest / 4) {
    const NoteRange first = InsertOneNote(span, s, kLargest);
    const int32_t rest = n - kLargest;
    span.useSplits = false;
    const NoteRange second = IsWrittenNoteValue(rest) ? InsertOneNote(span, s + kLargest, rest)
                                                     : SplitNoteSpan(span, s + kLargest, rest, kLargest);
    return Join(span.transaction, first, second);
  }
  CNoteChunk* note =
      score_tree::AddNoteAtBarFractionUndoable(*span.measure, span.transaction, span.key, span.Fraction(s), n, span.voice);
  return NoteRange{note, note};
}

void CMidiMeasureConverter::RestPart(Span& span, int32_t s, int32_t n, int32_t g) {
  if (n <= 0) return;
  if (IsWrittenNoteValue(n)) {
    InsertRestPieces(span, s, n, g);
  } else if (s % g == 0 && n % g == 0) {
    const int32_t cut = s + HighestBit(n);
    InsertRestPieces(span, s, cut - s, g);
    RestPart(span, cut, s + n - cut, g);
  } else {
    SplitRestSpan(span, s, n, g / 2);
  }
}

void CMidiMeasureConverter::SplitRestSpan(Span& span, int32_t s, int32_t n, int32_t g) {
  while (g > 0 && n > 0) {
    const auto [a, b] = AlignDownToGrid(s, n, g);
    if (a == b) {
      if (IsWrittenNoteValue(n)) {
        InsertRestPieces(span, s, n, g);
        return;
      }
      g /= 2;
      continue;
    }
    if (a + g == b) {
      RestPart(span, s, b - s, g);
    } else {
      const int32_t u = AlignUpToGrid(s, g);
      RestPart(span, s, u - s, g);
      RestPart(span, u, b - u, g);
    }
    n = s + n - b;
    s = b;
    if (n == 0) return;
    if (IsWrittenNoteValue(n)) {
      InsertRestPieces(span, s, n, g);
      return;
    }
    g /= 2;
  }
}

void CMidiMeasureConverter::InsertRestPieces(Span& span, int32_t s, int32_t n, int32_t g) {
  PieceWalk walk(span, s, n);
  for (int32_t start = 0, len = 0; walk.Next(start, len);) {
    if (!IsWrittenNoteValue(len)) {
      SplitRestSpan(span, start, len, g);
    } else if (len >= kSmallest && len <= kLargest) {
      score_tree::AddRestAtBarFractionUndoable(*span.measure, span.transaction, span.Fraction(start), len, span.voice);
    } else if (len > kLargest) {
      InsertRestPieces(span, start, kLargest, g);
      RestPart(span, start + kLargest, len - kLargest, kLargest);
    }
  }
}

namespace {

std::string TrimmedLyric(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// A verse's number written as a text of its own: digits and a full stop or parenthesis.
bool IsVerseNumber(const std::string& text) {
  const std::string trimmed = TrimmedLyric(text);
  if (trimmed.size() < 2 || (trimmed.back() != '.' && trimmed.back() != ')')) return false;
  return std::all_of(trimmed.begin(), trimmed.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLyric(const CMidiTrackEvent* event) {
  return event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaLyric;
}

// The text joins the texts held at its time, as AddLyricText tells.
void AddLyricText(std::vector<std::string>& held, const std::string& text, bool verses) {
  if (!held.empty() && IsVerseNumber(held.back()) && !text.empty()) {
    std::string& number = held.back();
    if (number.back() != ' ') number += ' ';
    number += text;
  } else if (verses || held.empty() || (!text.empty() && !TrimmedLyric(held.front()).empty() &&
                                        TrimmedLyric(held.front()) != TrimmedLyric(text))) {
    held.push_back(text);
  } else if (!text.empty() && TrimmedLyric(held.front()).empty()) {
    held.front() = text;  // a word in place of a held syllable
  }
}

}  // namespace

void AddLyricText(LyricTexts& lyrics, double fraction, const std::string& text, bool verses) {
  AddLyricText(lyrics[fraction], text, verses);
}

int32_t CountLyricVerses(const CMidiTrack& track) {
  // The texts at each time, each the next verse's.
  std::map<int32_t, std::vector<std::string>> times;
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents())
      if (IsLyric(event))
        if (auto* text = dynamic_cast<CMidiMetaText*>(event))
          AddLyricText(times[event->GetAbsoluteTime()], text->GetText(), true);
  if (times.empty()) return 0;
  size_t most = 1;
  bool twoWords = false;
  for (const auto& [time, texts] : times) {
    most = std::max(most, texts.size());
    for (size_t i = 1; i < texts.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        twoWords |= !TrimmedLyric(texts[i]).empty() && !TrimmedLyric(texts[j]).empty() &&
                    TrimmedLyric(texts[i]) != TrimmedLyric(texts[j]);
  }
  return twoWords ? static_cast<int32_t>(std::min<size_t>(most, CVerticalEventChunk::kMaxVerse + 1)) : 1;
}

bool MarksWordEnds(const CMidiTrack& track) {
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents())
      if (IsLyric(event))
        if (auto* lyric = dynamic_cast<CMidiMetaText*>(event)) {
          const std::string text = lyric->GetText();
          if (!text.empty() && (text.back() == ' ' || text.back() == '-' || text.front() == ' ' || text.front() == '/'))
            return true;
        }
  return false;
}

std::unordered_map<const CMidiTrackEvent*, std::string> MarkBareSyllables(const CMidiTrack& track, bool verses) {
  std::unordered_map<const CMidiTrackEvent*, std::string> marked;
  const ILyricWordLists* lists = GetLyricWordLists();
  if (!lists || MarksWordEnds(track)) return marked;
  // Each verse's syllables in the order they are sung (a text written twice at one time, and
  // a held syllable's empty text, left out).
  std::vector<std::vector<std::pair<const CMidiTrackEvent*, std::string>>> sung;
  std::vector<std::string> atTime;
  int32_t time = -1;
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents()) {
      if (!IsLyric(event)) continue;
      auto* lyric = dynamic_cast<CMidiMetaText*>(event);
      if (!lyric) continue;
      const std::string text = lyric->GetText();
      if (event->GetAbsoluteTime() != time) {
        time = event->GetAbsoluteTime();
        atTime.clear();
      }
      if (TrimmedLyric(text).empty() ||
          std::find(atTime.begin(), atTime.end(), TrimmedLyric(text)) != atTime.end())
        continue;
      atTime.push_back(TrimmedLyric(text));
      const size_t verse = verses ? atTime.size() - 1 : 0;
      if (sung.size() <= verse) sung.resize(verse + 1);
      sung[verse].emplace_back(event, text);
    }
  for (const auto& verse : sung) {
    std::vector<std::string> texts;
    for (const auto& syllable : verse) texts.push_back(syllable.second);
    const std::vector<bool> joins = JoinBareSyllables(texts, *lists);
    for (size_t i = 0; i < verse.size(); ++i)
      marked[verse[i].first] = TrimmedLyric(verse[i].second) + (joins[i] ? "-" : "");
  }
  return marked;
}

void PutVersesOnMeasure(CMeasure& measure, const LyricTexts& lyrics, int32_t firstVerse, bool wordEndsMarked) {
  size_t verses = 0;
  for (const auto& [fraction, texts] : lyrics) verses = std::max(verses, texts.size());
  for (size_t v = 0; v < verses && firstVerse + int64_t(v) <= CVerticalEventChunk::kMaxVerse; ++v) {
    std::map<double, std::string> verse;
    for (const auto& [fraction, texts] : lyrics)
      if (v < texts.size()) verse.emplace(fraction, texts[v]);
    PutLyricsOnMeasure(measure, verse, firstVerse + static_cast<int32_t>(v), wordEndsMarked);
  }
}

void PutLyricsOnMeasure(CMeasure& measure, const std::map<double, std::string>& lyrics, int32_t verse,
                        bool wordEndsMarked) {
  CVerticalEventChunk* previous = nullptr;
  for (const auto& [fraction, text] : lyrics) {
    CVerticalEventChunk* event = score_tree::FindVerticalEventAtBarFraction(measure, fraction, false);
    if (!event) continue;
    if (text.empty()) {
      if (previous) {
        CLyricSyllable before = previous->GetLyric(verse);
        previous->SetLyric(verse, CLyricSyllable(before.GetText(), '_', 0));
      }
      event->SetLyric(verse, CLyricSyllable("_", ' ', 0));
    } else if (text.back() == ' ') {
      event->SetLyric(verse, CLyricSyllable(text, ' ', 0));
    } else if (const size_t end = text.find_last_not_of('-'); end != std::string::npos && end + 1 < text.size()) {
      // A syllable written with the hyphen that joins it to the next ("ham-"): the hyphen is
      // the one drawn between the two. (Bare syllables that the word lists join come so.)
      event->SetLyric(verse, CLyricSyllable(text.substr(0, end + 1), '-', 0));
    } else if (!wordEndsMarked) {
      event->SetLyric(verse, CLyricSyllable(text, ' ', 0));
    } else {
      event->SetLyric(verse, CLyricSyllable(text, '-', 0));
    }
    previous = event;
  }
}

// ---- Ties across bar lines -------------------------------------------------------------------

void CMidiMeasureConverter::CollectCrossMeasureTiePairs(CMidiMeasure* midi, std::vector<MidiTiePair>& pairs) const {
  for (CMidiTrackEvent* event : midi->GetEvents()) {
    CMidiNote* note = AsNoteStart(event);
    if (!note) continue;
    CMidiNote* next = note->GetTieNext();
    if (next && next->GetTiePrevious() == note && GetLastScoreNote(note)) pairs.push_back({note, next});
    CMidiNote* previous = note->GetTiePrevious();
    if (previous && previous->GetTieNext() == note && GetFirstScoreNote(note) && !GetLastScoreNote(previous))
      pairs.push_back({previous, note});
  }
}

void CMidiMeasureConverter::TieCrossMeasurePairs(CUndoTransaction* transaction, const std::vector<MidiTiePair>& pairs,
                                                 CPart* part) {
  for (const MidiTiePair& pair : pairs) {
    CNoteChunk* from = GetLastScoreNote(pair.earlier);
    CNoteChunk* to = GetFirstScoreNote(pair.later);
    if (!from || !to) continue;
    if (part) {
      CStaff* a = from->GetMeasure() ? from->GetMeasure()->GetStaff() : nullptr;
      CStaff* b = to->GetMeasure() ? to->GetMeasure()->GetStaff() : nullptr;
      if ((!a || a->GetPart() != part) && (!b || b->GetPart() != part)) continue;
    }
    for (int32_t guard = 0; guard < CNoteChunk::kMaxTieChain; ++guard) {
      auto* next = dynamic_cast<CNoteChunk*>(from->GetTiedNextNote());
      if (!next) break;
      from = next;
    }
    if (from == to || from->GetTiedNextNote()) continue;
    from->CreateLinkDefault(transaction, to, false);
  }
}
