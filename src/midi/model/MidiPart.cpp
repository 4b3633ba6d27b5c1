/*
 * Keeps a part as a grid: tracks are its rows, systems its columns, and slot i of every system
 * belongs to track i. Inserting or removing a track or a system therefore changes both sides,
 * renumbers what follows and restarts a playing song first. Tick, bar and beat conversions walk
 * the system list. A part may be paired with a score part, which then supplies its name, play
 * order and new tracks. Methods taking a transaction edit through undo operations, while the
 * others change the model directly.
 */
#include "midi/model/MidiPart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/EventAccess.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ScoreTrackMaker.h"
#include "undo/UndoTransaction.h"

namespace {

// Setting 1282: 1 shows absolute ticks, anything else bar:beat:tick.
bool TickDisplay() {
  // Asked afresh on each call, so a changed setting shows at once; without a settings object the
  // bar:beat:tick form is used.
  IPropertiesOwner* settings = cant::GetAppProperties();
  return settings && settings->GetInt(1282) == 1;
}

// Text longer than 511 characters is cut, as snprintf keeps room for the terminator. The arguments
// must match the format's conversions, also where the format comes from the string table.
std::string Printf(const char* format, auto... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}
}  // namespace

CMidiPart::CMidiPart(int32_t id, CMidi* song) : m_song(song) { m_objectId = id; }

CMidiPart::~CMidiPart() {
  // Reset would install a new conductor track; the destructor only tears down.
  for (auto it = m_tracks.rbegin(); it != m_tracks.rend(); ++it) delete *it;
  m_tracks.clear();
  while (CMidiSystem* s = m_systems.First()) {
    m_systems.Unlink(s);
    delete s;
  }
}

// Null when there is no partner or when the partner is no score part. The other methods use this
// result as the test for whether the part is score-linked.
IScorePartPartner* CMidiPart::GetScorePart() const { return dynamic_cast<IScorePartPartner*>(GetSyncPartner()); }

// The score part's name wins; m_name counts only while the part has no score partner.
std::string CMidiPart::GetName() const {
  if (IScorePartPartner* p = GetScorePart()) return p->GetName();
  return m_name;
}

// The number shown starts at 1. Named parts use formats that take the number and then the name,
// unnamed ones formats that take the number alone, so the string table entries must keep that
// order.
std::string CMidiPart::GetDisplayName(bool shortForm) const {
  std::string name = GetName();
  unsigned number = static_cast<unsigned>(m_partIndex + 1);
  if (shortForm) {
    if (name.empty()) return Printf(cant::LoadString(24758).c_str(), number);
    return Printf(cant::LoadString(24759).c_str(), number, name.c_str());
  }
  if (name.empty()) return Printf(cant::LoadString(24760).c_str(), number);
  return Printf(cant::LoadString(24761).c_str(), number, name.c_str());
}

void CMidiPart::RestartSongIfPlaying() {
  if (m_song) m_song->RestartIfPlaying();
}

void CMidiPart::RepaginateScorePart() {
  if (IScorePartPartner* p = GetScorePart()) p->Repaginate();
}

// The conductor is taken to be whatever stands at index 0, so an empty list or a null first entry
// takes nothing off the count.
int32_t CMidiPart::GetTrackCount(bool excludeConductor) const {
  int32_t n = static_cast<int32_t>(m_tracks.size());
  if (excludeConductor && n > 0 && m_tracks[0]) --n;
  return n;
}

// The track is checked against `part`, not against this object, so any part can answer for another
// one.
int32_t CMidiPart::GetTrackIndex(const CMidiPart* part, const CMidiTrack* track) const {
  if (!track || !part || track->GetPart() != part) return -1;
  return track->GetTrackIndex();
}

CMidiTrack* CMidiPart::FindTrackById(int32_t id) const {
  for (CMidiTrack* t : m_tracks)
    if (t && t->GetObjectId() == id) return t;
  return nullptr;
}

// Callers pass hints that live on their stack, so a view must not keep the pointer after the call.
// Nothing is sent for a part without a song or a song without a document.
void CMidiPart::SendViewHint(int32_t code, CHint* hint) {
  if (m_song && m_song->GetDocument()) m_song->GetDocument()->UpdateMidiViews(nullptr, code, hint);
}

// Tracks before `from` keep their place, so only the rest needs new indices.
void CMidiPart::RenumberTracks(size_t from) {
  for (size_t i = from; i < m_tracks.size(); ++i)
    if (m_tracks[i]) m_tracks[i]->SetTrackIndex(static_cast<int32_t>(i));
}

// A part that the song doesn't list yet is passed over, since its tracks have no place in the
// song-wide numbering.
void CMidiPart::RenumberFirstTrackNumbers() {
  if (m_song && m_song->IndexOfPart(this) >= 0) m_song->UpdateFirstTrackNumbers();
}

// Takes a track that may already own measures and ties them to the columns in order: the first
// measure to the first system and so on. An index past the end is clamped to an append. Player and
// views hear of the track only once its indices, slots and styles are set, so they meet a finished
// track.
bool CMidiPart::InsertTrack(size_t index, CMidiTrack* track) {
  RestartSongIfPlaying();
  index = std::min(index, m_tracks.size());
  m_tracks.insert(m_tracks.begin() + static_cast<std::ptrdiff_t>(index), track);
  track->SetPart(this);
  RenumberTracks(index);
  RenumberFirstTrackNumbers();
  CMidiMeasure* measure = track->GetFirstMeasure();
  for (CMidiSystem* s = GetFirstSystem(); s; s = s->GetNext()) {
    // Each system gets the slot even when the track has run out of measures; otherwise the slots
    // of later tracks would no longer match their track indices.
    s->InsertMeasureSlot(index);
    if (measure) {
      s->SetMeasureSlot(index, measure);
      measure->SetSystem(s);
      measure = measure->GetNext();
    }
  }
  // Measures left over lie beyond the last system, so one new system is appended for each of them.
  while (measure) {
    CMidiSystem* s = CreateSystem(m_song ? m_song->NextObjectId() : 0, GetSystemCount(), false);
    s->SetMeasureSlot(index, measure);
    measure->SetSystem(s);
    measure = measure->GetNext();
  }
  // This is how a new track gets the styles that AddStyle stored in the part earlier; conductor
  // and automatic drum tracks go without.
  if (!track->IsConductor() && !track->IsAutoDrumTrack()) track->GetStyles().CopyStylesFrom(m_styles);
  if (m_song && m_song->PeekPlayer()) m_song->PeekPlayer()->OnTrackAdded(track);
  CMidiTrackInsertHint hint(track);
  SendViewHint(6, &hint);
  return true;
}

// Views are told twice: hint 4 while the track is still in place, hint 5 once its row is gone.
// With `del` false the caller receives the track and must see to its deletion.
void CMidiPart::RemoveTrack(CMidiTrack* track, bool del) {
  RestartSongIfPlaying();
  if (!track || track->GetPart() != this || track->GetTrackIndex() < 0) return;
  size_t index = static_cast<size_t>(track->GetTrackIndex());
  // The stored index is compared with the list before anything is erased, so a track that isn't
  // really at that place is left alone.
  if (index >= m_tracks.size() || m_tracks[index] != track) return;
  const int32_t id = track->GetObjectId();
  CMidiTrackRemoveHint before(4, track, id);
  SendViewHint(4, &before);
  if (m_song && m_song->PeekPlayer()) m_song->PeekPlayer()->OnTrackRemoved(track);
  if (track == m_autoDrumTrack) m_autoDrumTrack = nullptr;
  m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(index));
  RenumberTracks(index);
  RenumberFirstTrackNumbers();
  for (CMidiSystem* s = GetFirstSystem(); s; s = s->GetNext()) s->RemoveMeasureSlot(index);
  CMidiTrackRemoveHint after(5, track, id);
  SendViewHint(5, &after);
  // Deletion waits until hint 5 has been handled, because that hint still carries the track
  // pointer.
  if (del) {
    delete track;
  } else {
    // Index -1 marks the track as detached; a second RemoveTrack on it returns at the index check.
    track->SetTrackIndex(-1);
  }
}

CMidiSystem* CMidiPart::GetSystem(int32_t index) const {
  const int32_t count = m_systems.Count();
  if (index < 0 || index >= count) return nullptr;
  // From the nearer end: a growing song asks for its last systems.
  if (index >= count / 2) {
    CMidiSystem* s = GetLastSystem();
    // With 10 systems and index 8, i starts at 9 and a single step back is enough.
    for (int32_t i = count - 1; i > index && s; --i) s = s->GetPrevious();
    return s;
  }
  CMidiSystem* s = GetFirstSystem();
  for (int32_t i = 0; i < index && s; ++i) s = s->GetNext();
  return s;
}

int32_t CMidiPart::GetSystemIndex(const CMidiSystem* system) const {
  if (!system || system->GetPart() != this) return -1;
  return system->GetIndex();
}

CMidiSystem* CMidiPart::FindSystemById(int32_t id) const {
  for (CMidiSystem* s = GetFirstSystem(); s; s = s->GetNext())
    if (s->GetObjectId() == id) return s;
  return nullptr;
}

// Adds up the bar counts of the systems in front, so the result is a zero-based bar number; with
// systems of 1, 4 and 1 bars the third one starts at bar 5. Gives -1 for null or a system of
// another part.
int32_t CMidiPart::GetFirstBarOfSystem(const CMidiSystem* system) const {
  if (!system || system->GetPart() != this) return -1;
  int64_t bars = 0;
  for (CMidiSystem* s = GetFirstSystem(); s && s != system; s = s->GetNext()) bars += s->GetBarCount();
  return NarrowTicks(bars);
}

int32_t CMidiPart::GetBarCount() const {
  CMidiSystem* last = GetLastSystem();
  return last ? GetFirstBarOfSystem(last) + 1 : 0;
}

// Inserts a column at `index`; a negative index means the front, one at or past the count means
// the end. With `allTracks` false, only tracks without a score staff in a score-linked part
// receive a measure, and in a part without score none do.
CMidiSystem* CMidiPart::CreateSystem(int32_t id, int32_t index, bool allTracks) {
  RestartSongIfPlaying();
  auto* system = new CMidiSystem(id, this);
  system->SetBarCount(0);
  system->SetIndex(index);
  CMidiSystem* before = index < m_systems.Count() ? GetSystem(std::max(index, 0)) : nullptr;
  m_systems.InsertBefore(system, before);
  system->UpdateStartTicks();
  // Numbers run on from the previous system, which replaces the index set above when that was out
  // of range. This has to precede the measure loop, which inserts each measure at the system's
  // index.
  int32_t i = system->GetPrevious() ? system->GetPrevious()->GetIndex() + 1 : 0;
  for (CMidiSystem* s = system; s; s = s->GetNext()) s->SetIndex(i++);
  const bool scoreLinked = GetScorePart() != nullptr;
  for (size_t slot = 0; slot < m_tracks.size(); ++slot) {
    CMidiTrack* track = m_tracks[slot];
    if (!track) continue;
    if (!allTracks && (track->GetScoreStaff() || !scoreLinked)) continue;
    auto* measure = new CMidiMeasure(m_song ? m_song->NextObjectId() : 0);
    track->InsertMeasure(system->GetIndex(), measure, system);
  }
  return system;
}

CMidiSystem* CMidiPart::AppendSystem(bool allTracks) {
  return CreateSystem(m_song ? m_song->NextObjectId() : 0, GetSystemCount(), allTracks);
}

// Appends systems until `tick` is covered. A last system ending at 1920 covers tick 1920 only with
// `endInclusive`; without it another system is added, since the tick is then the start of the next
// one. `near` only shortens the search and is ignored if it belongs to another part.
CMidiSystem* CMidiPart::EnsureSystemAt(int32_t tick, bool endInclusive, CMidiSystem* near) {
  CMidiSystem* s = near && near->GetPart() == this ? FindSystemAtFrom(near, tick, endInclusive) : FindSystemAt(tick, endInclusive);
  const int64_t extra = endInclusive ? 1 : 0;
  while (!s || int64_t{tick} >= int64_t{s->GetEndTicks()} + extra) {
    const int32_t before = GetLengthTicks();
    s = CreateSystem(m_song ? m_song->NextObjectId() : 0, GetSystemCount(), true);
    if (GetLengthTicks() <= before) break;  // a system without length never reaches the tick
  }
  return s;
}

// The column leaves the list first and its followers are renumbered, then the measures go. With
// `allTracks` false, measures with a score partner stay untouched, as do all measures of a part
// without score.
void CMidiPart::RemoveSystem(CMidiSystem* system, bool allTracks) {
  RestartSongIfPlaying();
  if (!system || system->GetPart() != this) return;
  CMidiSystem* next = system->GetNext();
  int32_t index = system->GetIndex();
  m_systems.Unlink(system);
  for (CMidiSystem* s = next; s; s = s->GetNext()) s->SetIndex(index++);
  if (next) next->UpdateStartTicks();
  const bool scoreLinked = GetScorePart() != nullptr;
  for (size_t slot = 0; slot < m_tracks.size() && slot < system->GetSlotCount(); ++slot) {
    CMidiMeasure* measure = system->GetMeasureAt(slot);
    if (!measure) continue;
    if (!allTracks && (measure->HasScorePartner() || !scoreLinked)) continue;
    if (m_tracks[slot]) m_tracks[slot]->RemoveMeasure(measure, false, true);
  }
}

// Empties the part and leaves a single conductor track at index 0. The systems must be gone before
// InsertTrack runs, as it would give each remaining one a slot for the new track.
bool CMidiPart::Reset() {
  for (CMidiTrack* t : m_tracks) delete t;
  m_tracks.clear();
  // The pointer referred to one of the tracks just deleted.
  m_autoDrumTrack = nullptr;
  while (CMidiSystem* s = m_systems.First()) {
    m_systems.Unlink(s);
    delete s;
  }
  InsertTrack(0, new CMidiTrack(m_song ? m_song->NextObjectId() : 0, this, true));
  return true;
}

// The track is made on the first call, with one measure for each system; later calls only generate
// its content again.
CMidiTrack* CMidiPart::EnsureAutoDrumTrack() {
  if (m_autoDrumTrack) {
    m_autoDrumTrack->RegenerateAutoDrums(GetFirstSystem());
    return m_autoDrumTrack;
  }
  auto* track = new CMidiTrack(m_song ? m_song->NextObjectId() : 0, this, false);
  AppendTrack(track);
  track->SetName(cant::LoadString(24762));
  track->SetListed(false);
  for (CMidiSystem* s = GetFirstSystem(); s; s = s->GetNext())
    track->AppendMeasure(new CMidiMeasure(m_song ? m_song->NextObjectId() : 0), s);
  m_autoDrumTrack = track;
  track->RegenerateAutoDrums(GetFirstSystem());
  return track;
}

// Without a score, any track but the conductor and the one at index 0 may go. With a score, the
// automatic drum track is refused and more than one real staff must exist, so that one is left
// afterwards.
bool CMidiPart::CanDeleteTrack(const CMidiTrack* track) const {
  IScorePartPartner* score = GetScorePart();
  if (!score) return track && !track->IsConductor() && track->GetTrackIndex() != 0;
  if (track == m_autoDrumTrack || !score->HasSystemManager()) return false;
  return score->CountRealStaves() > 1;
}

// Moves the first track's events to new tracks: one for each channel in use, or a single one at
// the end for everything. The source track itself stays, and does nothing when there is no system
// or no first track.
void CMidiPart::SplitFirstTrackByChannel(bool perChannel) {
  if (GetSystemCount() < 1 || m_tracks.empty() || !m_tracks[0]) return;
  CMidiTrack* source = m_tracks[0];
  int32_t endTick = GetLastSystem()->GetEndTicks();
  // An end-of-track event counts only while it sits in a measure; otherwise the end of the last
  // system serves as the end of the new tracks.
  if (CMidiTrackEvent* eot = source->GetEndOfTrack(); eot && eot->GetMeasure()) endTick = eot->GetAbsoluteTime();
  std::vector<CMidiTrack*> table(16, nullptr);
  CMidiTrack* defaultTarget = source;
  auto makeTrack = [&](size_t slot) {
    auto* t = new CMidiTrack(m_song ? m_song->NextObjectId() : 0, this, false);
    InsertTrack(slot, t);
    for (CMidiSystem* s = GetFirstSystem(); s; s = s->GetNext())
      t->AppendMeasure(new CMidiMeasure(m_song ? m_song->NextObjectId() : 0), s);
    t->SetEndOfTrack(endTick);
    return t;
  };
  if (perChannel) {
    // Iterates over a copy of the use counts, so changes to the source's own map can't disturb the
    // loop. The map is ordered by instrument address, which says nothing about channels; that is
    // why the insert position is computed below.
    for (const auto& [instrument, count] : std::map<CMidiInstrument*, int32_t>(source->GetInstrumentUses())) {
      if (count <= 0 || !instrument) continue;
      size_t channel = static_cast<size_t>(instrument->GetChannel() & 0x0F);
      // Several instruments on one channel share that channel's track.
      if (table[channel]) continue;
      // Keeps the new tracks in channel order behind the source. If channel 9 comes first it goes
      // to index 1; channel 0 then finds no lower channel, also takes index 1 and pushes channel 9
      // to index 2.
      size_t lower = 0;
      for (size_t c = 0; c < channel; ++c)
        if (table[c]) ++lower;
      table[channel] = makeTrack(1 + lower);
    }
    if (GetTrackCount(false) >= 2) defaultTarget = m_tracks[1];
  } else {
    CMidiTrack* t = makeTrack(m_tracks.size());
    std::fill(table.begin(), table.end(), t);
    defaultTarget = t;
  }
  for (CMidiMeasure* m = source->GetFirstMeasure(); m; m = m->GetNext()) m->DistributeEvents(table, defaultTarget);
}

// With `exclusive`, a tick on a boundary belongs to the system that ends there. For systems
// starting at 0 and 1920, tick 1920 gives the second normally and the first with `exclusive`. A
// tick before every start gives the first system; one past the end gives the last, so callers must
// check the end themselves.
CMidiSystem* CMidiPart::FindSystemAt(int32_t tick, bool exclusive) const {
  CMidiSystem* first = GetFirstSystem();
  if (!first) return nullptr;
  const int64_t extra = exclusive ? 1 : 0;
  // Starts only grow from system to system: the last system that starts at or before the
  // tick, looked for from the end, where a song being built asks.
  CMidiSystem* s = GetLastSystem();
  while (s && int64_t{s->GetStartTicks()} + extra > tick) s = s->GetPrevious();
  return s ? s : first;
}

// Finds the place by walking from `hint` in either direction, which is short when successive ticks
// lie close together. Boundaries are treated as in FindSystemAt. The walk stops at the first or
// last system when the tick lies outside the part.
CMidiSystem* CMidiPart::FindSystemAtFrom(CMidiSystem* hint, int32_t tick, bool exclusive) const {
  if (!hint) return FindSystemAt(tick, exclusive);
  const int64_t extra = exclusive ? 1 : 0;
  CMidiSystem* s = hint;
  if (tick < int64_t{s->GetStartTicks()} + extra) {
    while (CMidiSystem* prev = s->GetPrevious()) {
      if (int64_t{tick} < int64_t{prev->GetEndTicks()} + extra) s = prev;
      else break;
    }
    return s;
  }
  while (CMidiSystem* next = s->GetNext()) {
    if (int64_t{tick} >= int64_t{next->GetStartTicks()} + extra) s = next;
    else break;
  }
  return s;
}

int32_t CMidiPart::GetLengthTicks() const {
  CMidiSystem* last = GetLastSystem();
  return last ? NarrowTicks(int64_t{last->GetStartTicks()} + last->GetLengthTicks()) : 0;
}

// All results are zero-based, and null outputs are skipped. A tick past the end is counted on in
// bars of the last system: with one bar of 1920 ticks and beats of 480, tick 4330 gives 4330 /
// 1920 = 2 bars and 490 left, hence bar 2, beat 1, tick 10.
void CMidiPart::TicksToBarBeatTick(int32_t tick, int32_t* bar, int32_t* beat, int32_t* ticks) const {
  int64_t b = 0;
  int32_t bt = 0, tk = 0;
  CMidiSystem* s = GetFirstSystem();
  if (s) {
    while (tick >= s->GetEndTicks()) {
      CMidiSystem* next = s->GetNext();
      if (!next) break;
      b += s->GetBarCount();
      s = next;
    }
    int64_t r = int64_t{tick} - s->GetStartTicks();
    int64_t barTicks = s->GetBarTicks();
    if (barTicks > 0 && r >= barTicks) {
      b += r / barTicks;
      r %= barTicks;
    }
    int32_t rem = 0;
    bt = s->SplitBeats(NarrowTicks(r), &rem);
    tk = rem;
  }
  if (bar) *bar = NarrowTicks(b);
  if (beat) *beat = bt;
  if (ticks) *ticks = tk;
}

// Counts whole bars system by system, since meters may differ, then adds beats in the target
// system's beat length. Negative input or a part without systems gives 0.
int32_t CMidiPart::BarBeatTickToTicks(int32_t bars, int32_t beats, int32_t ticks) const {
  if (bars < 0 || beats < 0 || ticks < 0 || !GetFirstSystem()) return 0;
  int64_t sum = 0;
  int64_t remaining = bars;  // bars still to count
  int64_t a = beats;
  CMidiSystem* s = GetFirstSystem();
  CMidiSystem* target = s;
  bool done = remaining == 0;
  if (!done) {
    int32_t usedInS = 0;  // bars of s counted so far
    while (s) {
      while (remaining > 0 && usedInS < s->GetBarCount()) {
        sum += s->GetBarTicks();
        --remaining;
        ++usedInS;
      }
      if (remaining == 0) {
        // All of this system's bars counted: the target bar is the next system's first.
        if (usedInS >= s->GetBarCount() && s->GetNext()) {
          s = s->GetNext();
          usedInS = 0;
        }
        int32_t numerator = s->GetNumerator();
        // Too many beats for the meter become one more bar to count. With two 4/4 systems of one
        // 1920-tick bar, bar 1 beat 5 counts 1920, turns 5 beats into a bar and 1 beat, counts
        // 1920 again and ends at 3840 + 480 = 4320.
        if (numerator > 0 && a >= numerator) {
          a -= numerator;
          remaining = 1;
          if (usedInS < s->GetBarCount()) continue;
        } else {
          target = s;
          done = true;
          break;
        }
      }
      s = s->GetNext();
      usedInS = 0;
    }
    // The bars asked for go past the last system, so the remaining ones are counted in its length:
    // 3 bars left at 1920 ticks add 5760. Surplus beats are folded into bars of that same meter.
    if (!done) {
      CMidiSystem* last = GetLastSystem();
      target = last;
      int64_t barTicks = last->GetBarTicks();
      sum += barTicks * remaining;
      int32_t numerator = last->GetNumerator();
      if (numerator > 0 && a >= numerator) {
        sum += barTicks * (a / numerator);
        a %= numerator;
      }
    }
  }
  if (a >= 1) sum += a * target->GetBeatTicks();
  return NarrowTicks(sum + ticks);
}

// FormatTime and FormatBarBeatTick call each other, but in each display mode one of them prints
// directly, so the calls end. Bar 2, beat 1, tick 10 prints as 3:2:0010.
std::string CMidiPart::FormatTime(int32_t tick) const {
  if (TickDisplay()) return Printf("%lu", static_cast<unsigned long>(static_cast<uint32_t>(tick)));
  int32_t bar = 0, beat = 0, rest = 0;
  TicksToBarBeatTick(tick, &bar, &beat, &rest);
  return FormatBarBeatTick(bar, beat, rest);
}

std::string CMidiPart::FormatBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const {
  if (TickDisplay()) return FormatTime(BarBeatTickToTicks(bar, beat, tick));
  return Printf("%u:%u:%04u", static_cast<unsigned>(bar + 1), static_cast<unsigned>(beat + 1),
                static_cast<unsigned>(tick));
}

// Gives -1 for text that can't be read. In tick mode a number followed by other text still counts,
// as with 12x, which gives 12.
int32_t CMidiPart::ParseTime(const std::string& text) const {
  if (TickDisplay()) {
    const char* begin = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin) return text.empty() ? 0 : -1;  // no digits: empty text is 0
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    if (value != 0) return static_cast<int32_t>(value);
    // A zero is accepted only when nothing follows it, so 0x gives -1.
    return *end == '\0' ? 0 : -1;
  }
  int32_t bar = 0, beat = 0, tick = 0;
  ParseBarBeatTick(text, &bar, &beat, &tick);
  if (bar >= 0 && beat >= 0 && tick >= 0) return BarBeatTickToTicks(bar, beat, tick);
  return -1;
}

// Bars and beats are typed from 1 and returned from 0. Outside tick mode the incoming *bar and
// *beat act as 1-based defaults for fields the text lacks, so callers must initialise them; a
// missing tick is 0. ParseTime passes zeros, so there a text of just 3 leaves beat at -1 and is
// rejected.
void CMidiPart::ParseBarBeatTick(const std::string& text, int32_t* bar, int32_t* beat, int32_t* tick) const {
  if (TickDisplay()) {
    int32_t b = 0, bt = 0, tk = 0;
    TicksToBarBeatTick(ParseTime(text), &b, &bt, &tk);
    if (bar) *bar = b;
    if (beat) *beat = bt;
    if (tick) *tick = tk;
    return;
  }
  int b = bar ? *bar : 0;
  int bt = beat ? *beat : 0;
  int tk = 0;
  std::sscanf(text.c_str(), "%d:%d:%d", &b, &bt, &tk);
  if (bar) *bar = b - 1;
  if (beat) *beat = bt - 1;
  if (tick) *tick = tk;
}

// Works like EnsureSystemAt, but adds each system through the undo transaction. If an insert
// fails, the result may be null or a system that ends before the tick, so the caller has to check
// the reach.
CMidiSystem* CMidiPart::EnsureSystemAtUndoable(CUndoTransaction* transaction, int32_t tick, bool exclusive) {
  CMidiSystem* s = FindSystemAt(tick, exclusive);
  const int64_t extra = exclusive ? 1 : 0;
  while (!s || int64_t{tick} >= int64_t{s->GetEndTicks()} + extra) {
    const int32_t before = GetLengthTicks();
    CMidiSystem* added = CMidiSystem::InsertSystemUndoable(transaction, this, GetSystemCount());
    if (!added) return s;
    s = FindSystemAt(tick, exclusive);
    if (GetLengthTicks() <= before) break;
  }
  return s;
}

void CMidiPart::ChangeDivision(int32_t oldDivision, int32_t newDivision) {
  if (CMidiSystem* first = GetFirstSystem()) first->UpdateStartTicks();
  // Loops over a copy of the list, so a track that alters m_tracks meanwhile doesn't invalidate
  // the iteration.
  std::vector<CMidiTrack*> tracks = m_tracks;
  for (CMidiTrack* t : tracks)
    if (t) t->ChangeDivision(oldDivision, newDivision);
}

// Each track offers its own match and the latest one wins. On equal times the lower track index
// wins, because only a strictly later event replaces the best so far.
CMidiTrackEvent* CMidiPart::FindProgramChangeAt(int32_t tick, int32_t port, int32_t channel) const {
  CMidiTrackEvent* best = nullptr;
  int32_t bestTime = 0;
  for (CMidiTrack* t : m_tracks) {
    if (!t) continue;
    CMidiTrackEvent* e = t->FindProgramChangeAt(tick, port, channel);
    if (e && (!best || e->GetAbsoluteTime() > bestTime)) {
      best = e;
      bestTime = e->GetAbsoluteTime();
    }
  }
  return best;
}

// The event's own track takes precedence even when another track has a later change: with changes
// at 0 in its own track and at 960 in another, an event at 1920 gets the one at 0. An event
// outside a measure gives null.
CMidiTrackEvent* CMidiPart::FindProgramChangeBefore(CMidiTrackEvent* event, int32_t port, int32_t channel) const {
  if (!event || !event->GetMeasure()) return nullptr;
  int32_t time = event->GetAbsoluteTime();
  if (CMidiTrack* own = event->GetTrack())
    if (CMidiTrackEvent* e = own->FindProgramChangeAt(time, port, channel)) return e;
  return FindProgramChangeAt(time, port, channel);
}

CMidiInstrument* CMidiPart::FindInstrumentBefore(CMidiTrackEvent* event, int32_t port, int32_t channel) const {
  auto* e = dynamic_cast<CMidiEvent*>(FindProgramChangeBefore(event, port, channel));
  return e ? e->GetInstrument() : nullptr;
}

// Without a score part `out` is left as the caller passed it.
void CMidiPart::GetPlayOrder(CPlayOrder& out) const {
  if (IScorePartPartner* p = GetScorePart()) p->BuildPerformedOrder(out);
}

bool CMidiPart::IsAnyMarked() const {
  if (IsMarked()) return true;
  for (CMidiTrack* t : m_tracks)
    if (t && t->IsAnyMarked()) return true;
  return false;
}

void CMidiPart::AddStyle(CMidiStyle* style) {
  if (!style) return;
  m_styles.AddStyle(style);
  for (CMidiTrack* t : m_tracks)
    if (t) t->AddStyle(style);
}

void CMidiPart::RemoveStyle(int32_t kind) {
  m_styles.RemoveStyle(kind);
  for (CMidiTrack* t : m_tracks)
    if (t) t->RemoveStyle(kind);
}

void CMidiPart::RefreshStyles() {
  for (CMidiTrack* t : m_tracks)
    if (t) t->RefreshStyles();
}

void CMidiPart::FlushPendingUpdates(bool full) {
  if (m_updateQueue) m_updateQueue->Flush(full);
}

void CMidiPart::SelectAll(bool flag) {
  if (flag) Select();
  for (CMidiTrack* t : m_tracks)
    if (t) t->SelectAll(flag);
}

void CMidiPart::DeselectAll(bool flag) {
  for (CMidiTrack* t : m_tracks)
    if (t) t->DeselectAll(flag);
  if (flag) Deselect();
}

// A range that starts at or past the part's end is stored as -1, -1, and the tracks are handed
// these stored values rather than the arguments.
void CMidiPart::MarkRange(int32_t start, int32_t end, uint32_t channelMask) {
  if (start < GetLengthTicks()) SetRange(start, end);
  else ClearRange();
  Mark();
  for (CMidiTrack* t : m_tracks)
    if (t) t->MarkRange(m_rangeStart, m_rangeEnd, channelMask);
}

void CMidiPart::MarkAll(bool flag) {
  ClearRange();
  if (flag) Mark();
  for (CMidiTrack* t : m_tracks)
    if (t) t->MarkAll(flag);
}

void CMidiPart::UnmarkAll(bool flag) {
  ClearRange();
  for (CMidiTrack* t : m_tracks)
    if (t) t->UnmarkAll(flag);
  if (flag) Unmark();
}

void CMidiPart::SetOperationMarkAll(bool value, bool flag) {
  for (CMidiTrack* t : m_tracks)
    if (t) t->SetOperationMarkAll(value, flag);
  if (flag) SetOperationMarked(value);
}

void CMidiPart::TakeMarkForOperationAll(bool flag) {
  for (CMidiTrack* t : m_tracks)
    if (t) t->TakeMarkForOperationAll(flag);
  if (flag) TakeMarkForOperation();
}

// Cuts multi-bar rests so that the bars of the range stand as single systems, and returns the
// system where the range begins. For an 8-bar rest of 1920-tick bars with tick 3840 and length
// 3840, it leaves a 2-bar rest, two single bars and a 4-bar rest, 8 bars as before. Returns early
// with what it has when an insert fails.
CMidiSystem* CMidiPart::IsolateRangeUndoable(CUndoTransaction* transaction, int32_t tick, int32_t length) {
  CMidiSystem* p = EnsureSystemAtUndoable(transaction, tick, false);
  if (!p) return nullptr;
  CMidiSystem* result = p;
  const int64_t rangeEnd = int64_t{tick} + length;
  while (rangeEnd >= p->GetEndTicks() || p->IsMultiRest()) {
    int32_t i = p->GetIndex();
    const int64_t d = p->GetBarTicks();
    // `e` is the number of whole bars before the range and `f` the number after it, 2 and 4 in the
    // example above. Both are taken before the edits below, which change the extent of p.
    const int64_t e = d < 1 ? 0 : (int64_t{tick} - p->GetStartTicks()) / d;
    const int64_t f = d < 1 ? 0 : (int64_t{p->GetEndTicks()} - rangeEnd) / d;
    // The bars the column stands for: a multi-bar rest cut into pieces keeps them all, the
    // ones of the range as single bars, so that nothing after it moves.
    const int64_t bars = p->IsMultiRest() ? p->GetScoreSystem()->GetMultiRestCount() : 1;
    if (e > 0) {
      p->SetMultiRestUndoable(transaction, static_cast<int32_t>(e));
      CMidiSystem* inserted = CMidiSystem::InsertSystemUndoable(transaction, this, i + 1);
      if (!inserted) return result;
      ++i;
      p = inserted;
      result = p;
    }
    p->ClearMultiRestUndoable(transaction);
    // p itself is already one bar of the range, hence the - 1: 8 - 2 - 1 - 4 = 1 further bar. In
    // later systems `e` can be negative, as the range began before them, and `f` is negative where
    // the range runs on past the system; both then count as 0.
    for (int64_t single = bars - std::max<int64_t>(e, 0) - 1 - std::max<int64_t>(f, 0); single > 0; --single) {
      CMidiSystem* inserted = CMidiSystem::InsertSystemUndoable(transaction, this, i + 1);
      if (!inserted) return result;
      ++i;
      p = inserted;
    }
    if (f > 0) {
      if (CMidiSystem* rest = CMidiSystem::InsertSystemUndoable(transaction, this, i + 1))
        rest->SetMultiRestUndoable(transaction, static_cast<int32_t>(f));
      break;
    }
    CMidiSystem* next = p->GetNext();
    if (!next) next = CMidiSystem::InsertSystemUndoable(transaction, this, i + 1);
    if (!next) return result;
    p = next;
  }
  return result;
}

// Makes sure the range start..end exists and begins and ends without whole foreign bars in its
// outer systems. Returns the first system of the range, or null when the range is invalid, can't
// be reached or can't be cut. An empty range, with start equal to end, needs only its start
// system.
CMidiSystem* CMidiPart::PrepareRange(CUndoTransaction* transaction, int32_t start, int32_t end) {
  if (start < 0 || end < start) return nullptr;
  CMidiSystem* first = EnsureSystemAtUndoable(transaction, start, false);
  if (end > start) EnsureSystemAtUndoable(transaction, end, true);
  // The ensuring calls may stop short, so the reach is measured again here before anything is cut.
  if (!first || int64_t{first->GetEndTicks()} <= start || GetLengthTicks() < end) return nullptr;
  // Exclusive, so that an end on a bar line picks the system ending there and not the one that
  // starts there.
  CMidiSystem* last = end > start ? FindSystemAt(end, true) : first;
  if (!last) return nullptr;
  // Whole bars of a system before the range's first bar, and after its last one.
  auto barsBefore = [](const CMidiSystem* s, int32_t tick) -> int64_t {
    const int64_t bar = s->GetBarTicks();
    return bar < 1 ? 0 : (int64_t{tick} - s->GetStartTicks()) / bar;
  };
  auto barsAfter = [](const CMidiSystem* s, int32_t tick) -> int64_t {
    const int64_t bar = s->GetBarTicks();
    return bar < 1 ? 0 : (int64_t{s->GetEndTicks()} - tick) / bar;
  };
  if (barsBefore(first, start) <= 0 && (end == start || barsAfter(last, end) <= 0)) return first;
  // Only a multi-bar system has to be cut. In a part of the score that is a multi-bar rest,
  // which the score splits; a system of a part without score never has more than one bar
  // in the document (its systems are made bar by bar) and the MIDI undo operations have no
  // change of a bar count, so it is not cut here: cutting it without undo would leave the
  // document changed after the paste is undone, and inserting systems without shortening
  // it would move every later bar.
  if (!GetScorePart()) return nullptr;
  return IsolateRangeUndoable(transaction, start, end - start);
}

namespace {
// One hook for the whole program. Until SetScoreTrackMaker has set it, CreateTrackUndoable gives
// null for score-linked parts.
ScoreTrackMaker g_scoreTrackMaker = nullptr;
}  // namespace

void SetScoreTrackMaker(ScoreTrackMaker maker) { g_scoreTrackMaker = maker; }

CMidiTrack* CMidiPart::CreateTrackUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                           const std::string& name) {
  if (!transaction || !part) return nullptr;
  // A score-linked part's tracks are its staves' partners: the score makes the staff.
  if (part->GetScorePart()) return g_scoreTrackMaker ? g_scoreTrackMaker(transaction, part, index, name) : nullptr;
  IMidiOperationFactory* ops = GetMidiOperationFactory();
  if (!ops) return nullptr;
  transaction->Begin(44170);
  const uint32_t id = transaction->NewObjectId();
  // The operation is given the id beforehand, so the new track can be looked up by that id
  // afterwards; null is returned if it isn't found.
  transaction->Add(ops->TrackIns(part, id, index, name));
  CMidiTrack* track = part->FindTrackById(static_cast<int32_t>(id));
  if (track)
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext())
      if (!s->GetMeasureOfTrack(track)) InsertMidiMeasureUndoable(transaction, track, s);
  transaction->End();
  return track;
}

// The sort is stable: events at the same tick stay in track order, then in their order within the
// track. Times are read once per event up front instead of in every comparison. The events still
// belong to their measures.
std::vector<CMidiTrackEvent*> CMidiPart::CollectEventsInTimeOrder() const {
  struct Entry {
    CMidiTrackEvent* event;
    int32_t time;
  };
  std::vector<Entry> entries;
  for (CMidiTrack* t : m_tracks) {
    if (!t) continue;
    for (CMidiMeasure* m = t->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents()) entries.push_back({e, e->GetAbsoluteTime()});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  std::vector<CMidiTrackEvent*> events;
  events.reserve(entries.size());
  for (const Entry& e : entries) events.push_back(e.event);
  return events;
}

// Replays the part in time order, remembering the last program change for each port and channel.
// Every other channel event takes the instrument last set in its own track or, failing that, in
// any track. If track 1 sets A at 0 and track 2 sets B at 480 on the same channel, a note at 960
// gets A in track 1 but B in track 3.
void CMidiPart::ReassignInstruments(CUndoTransaction* transaction) {
  if (!transaction) return;
  using Key = std::pair<int32_t, int32_t>;
  std::map<CMidiTrack*, std::map<Key, CMidiInstrument*>> perTrack;
  std::map<Key, CMidiInstrument*> whole;
  transaction->Begin(44140);
  for (CMidiTrackEvent* e : CollectEventsInTimeOrder()) {
    auto* channel = dynamic_cast<CMidiEvent*>(e);
    CMidiInstrument* instrument = channel ? channel->GetInstrument() : nullptr;
    if (!instrument) continue;
    const Key key{instrument->GetPort(), instrument->GetChannel()};
    CMidiTrack* track = e->GetTrack();
    if (e->GetStatus() == kMidiProgramChange) {
      perTrack[track][key] = instrument;
      whole[key] = instrument;
      continue;
    }
    CMidiInstrument* found = nullptr;
    auto& own = perTrack[track];
    if (auto it = own.find(key); it != own.end()) found = it->second;
    else if (auto w = whole.find(key); w != whole.end()) found = w->second;
    // Only real differences go into the transaction; an event with no earlier program change for
    // its key keeps its instrument.
    if (found && found != instrument) channel->ChangeInstrument(transaction, found);
  }
  transaction->End();
}
