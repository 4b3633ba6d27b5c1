/*
 * Makes the articulations of the score audible in the MIDI song: accents change velocities,
 * staccato and tenuto change lengths, tremolo, mordents and turns add notes, arpeggios shift
 * starts, and fermatas and velocity-as-modulation place events of their own. Each group hangs on a
 * score chunk, reaches the MIDI notes through the sync partners of the chunk's notes, and
 * registers with the measures whose rebuilding must run its Apply again. SetScoreChunk therefore
 * drops the old links before it makes new ones. Apply is written to be repeated: it reuses or
 * deletes what an earlier run generated, and clears it when the chunk, measure or track it needs
 * is gone.
 */
#include "midi/bridge/ArticulationGroups.h"

#include <algorithm>

#include "midi/events/MidiChannelEvents.h"
#include "score/model/ArpeggioChunk.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"

namespace {

// Null at any link of the way gives null, so callers test just the result: no chunk, a chunk
// outside a measure, or a measure without a MIDI counterpart.
CMidiMeasure* MidiMeasureOf(const CDurationChunk* chunk) {
  IChunkMeasure* measure = chunk ? chunk->GetMeasure() : nullptr;
  return measure ? measure->GetMidiMeasure() : nullptr;
}

// The sync partner is cast, so a note whose partner is missing or of another type counts as having
// no MIDI note.
CMidiNote* MidiNoteOf(const CNoteChunk* note) { return note ? dynamic_cast<CMidiNote*>(note->GetSyncPartner()) : nullptr; }

// The group's members become the MIDI notes of the stem's notes that stand in a measure.
void RefillWithStemNotes(CMidiNoteGroup& group, CDurationChunk* chunk) {
  // Emptied first, so the members never mix two chunks. A chunk that is no stem leaves the group
  // empty.
  group.RemoveAllNotes();
  if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
    for (CNoteChunk* n : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(n); midi && midi->GetMeasure()) group.AddMember(midi);
}

// Percent byte of the stem's record: bits 0..6 the amount, bit 7 "leave the note alone".
bool ReadPercent(const CStemChunk& stem, int32_t byte, int32_t& percent) {
  // 0x1E reads as 30 percent. 0x9E has bit 7 set, so the function returns false and the caller's
  // percent keeps its old value.
  const uint8_t value = stem.GetArticulations().bytes[size_t(byte)];
  if (value & 0x80) return false;
  percent = value & 0x7F;
  return true;
}

}  // namespace

// ---- CMidiArticulationGroup -------------------------------------------------------------------

CMidiArticulationGroup::~CMidiArticulationGroup() {
  // The generated notes go while the chunk and the members are still linked. Inside a destructor
  // the virtual calls resolve to this class, so overrides of derived groups do not run here; a
  // derived class with more to release needs its own destructor.
  ClearGeneratedNotes(true);
  SetScoreChunk(nullptr);
  RemoveAllNotes();
  UnlinkAllMeasures();
}

CStemChunk* CMidiArticulationGroup::GetStem() const { return dynamic_cast<CStemChunk*>(m_chunk); }

// Moves the group from one chunk to another, keeping the chunk's list, the measure registration
// and the members in step. With the chunk it already has, it leaves the links alone and just reads
// the members again from the stem.
void CMidiArticulationGroup::SetScoreChunk(CDurationChunk* chunk) {
  if (chunk != m_chunk) {
    CDurationChunk* old = m_chunk;
    m_chunk = nullptr;  // the chunk calls back while it lets the group go
    if (old) {
      // The measure is looked up through the old chunk, since m_chunk is already null at this
      // point.
      old->RemoveArticulationGroup(this);
      if (CMidiMeasure* m = MidiMeasureOf(old)) RemoveMeasure(m);
    }
    m_chunk = chunk;
    if (chunk) {
      chunk->AddArticulationGroup(this);
      if (CMidiMeasure* m = MidiMeasureOf(chunk)) AddMeasure(m);
    }
  }
  // Done for an unchanged chunk too. Unlike RefillWithStemNotes, notes that stand in no measure
  // are handed to AddMember as well.
  RemoveAllNotes();
  if (CStemChunk* stem = GetStem())
    for (CNoteChunk* n : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(n)) AddMember(midi);
}

int32_t CMidiArticulationGroup::GetStartTime() const {
  // The first note of the stem that has a MIDI partner gives the time; the others are not
  // compared. Without such a note the answer is 0, which is also a valid time.
  if (CStemChunk* stem = GetStem())
    for (CNoteChunk* n : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(n)) return midi->GetAbsoluteTime();
  return 0;
}

void CMidiArticulationGroup::Rebuild() {
  // The links are refreshed first, then the measure of the first member is added, so the
  // registration follows where the MIDI note really stands.
  RefreshMeasureLinks();
  if (m_chunk && !GetMembers().empty())
    if (CMidiMeasure* m = GetMembers().front()->GetMeasure()) AddMeasure(m);
}

void CMidiArticulationGroup::AddNote(CMidiNote* note) {
  // Called by the note after it listed the group; kept in the order added.
  if (!note || std::find(GetMembers().begin(), GetMembers().end(), note) != GetMembers().end()) return;
  // A note outside any measure is refused, and it must forget the group again because it has
  // already listed it; otherwise the two sides would disagree.
  if (!note->GetMeasure()) {
    note->RemoveFromGroup(this);
    return;
  }
  MemberList().push_back(note);
}

void CMidiArticulationGroup::RemoveNote(CMidiNote* note) {
  // Removing a note that is no member changes nothing.
  MemberList().remove(note);
  // The registration stays while the group has members or its stem.
  if (GetMembers().empty() && !m_chunk) RefreshMeasureLinks();
}

void CMidiArticulationGroup::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  measures.clear();
  // A group without chunk or members reports no measures, even if its chunk still stands in one.
  if (!m_chunk || GetMembers().empty()) return;
  if (CMidiMeasure* m = MidiMeasureOf(m_chunk)) measures.push_back(m);
}

// Goes by the stem's notes rather than the member list. A note passes when it stands in the given
// measure and this group is the effective one among the groups on the note, so competing
// articulations do not both act on it.
std::vector<CMidiNote*> CMidiArticulationGroup::NotesToApply(CMidiMeasure* measure) const {
  std::vector<CMidiNote*> notes;
  if (CStemChunk* stem = GetStem())
    for (CNoteChunk* n : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(n); midi && midi->GetMeasure() == measure &&
                                           IsNoteGroupEffective(midi->GetGroups(), this))
        notes.push_back(midi);
  return notes;
}

// ---- CMidiAccent ----------------------------------------------------------------------------------

namespace {
// Whether the note or a piece tied on from it lies in the measure.
bool ChainReaches(const CMidiNote* note, const CMidiMeasure* measure) {
  // The bound ends the walk even if the ties form a ring; the 4096th piece is the last one looked
  // at.
  int guard = 0;
  for (; note && guard < 4096; note = note->GetTieNext(), ++guard)
    if (note->GetMeasure() == measure) return true;
  return false;
}
}  // namespace

void CMidiAccent::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  // The base supplies the stem's own measure. If it finds none, the tied pieces are not followed
  // either.
  CMidiArticulationGroup::CollectMeasures(measures);
  if (measures.empty()) return;
  // The bars a raised note goes on into: rebuilt alone, they take the raised velocity again.
  for (const CMidiNote* n : GetMembers()) {
    int guard = 0;
    // Starts at the piece after the member, because the member's own bar is covered by the stem's
    // measure. A bar that several chains reach is listed once.
    for (CMidiNote* piece = n ? n->GetTieNext() : nullptr; piece && guard < 4096; piece = piece->GetTieNext(), ++guard)
      if (CMidiMeasure* m = piece->GetMeasure(); m && std::find(measures.begin(), measures.end(), m) == measures.end())
        measures.push_back(m);
  }
}

// Raises the velocity of the stem's notes by a percentage, cut to 0..127. With 30 percent, a base
// of 80 becomes 80 + 24 = 104, and a base of 100 would be 130 and becomes 127. The measure may be
// a later bar that a note is tied into; the velocity is still set on the note at the stem.
void CMidiAccent::Apply(CMidiMeasure* measure) {
  CStemChunk* stem = GetStem();
  if (!stem || !measure) return;
  // The amount for the kinds that have no percent byte in this branch. Marcato and accent read
  // theirs from the stem, and bit 7 there leaves the notes untouched.
  int32_t percent = 30;
  if (GetKind() == kGroupMarcato || GetKind() == kGroupAccent)
    if (!ReadPercent(*stem, CStemArticulations::kAccentPercent, percent)) return;
  for (CNoteChunk* n : stem->GetNotes()) {
    CMidiNote* midi = MidiNoteOf(n);
    if (!midi || !ChainReaches(midi, measure) || !IsNoteGroupEffective(midi->GetGroups(), this)) continue;
    // Taken from the score note, not from the MIDI velocity written just below. Reading that one
    // back would let the accent grow with each run.
    const int64_t base = n->GetEffectiveVelocity();
    midi->SetVelocity(static_cast<int32_t>(std::clamp<int64_t>(base + base * percent / 100, 0, 127)), true);
    // Registered with the bars the note goes on into, once it is tied there.
    for (CMidiNote* piece = midi->GetTieNext(); piece; piece = piece->GetTieNext())
      if (CMidiMeasure* m = piece->GetMeasure(); m && m != measure) AddMeasure(m);
  }
}

// ---- CMidiStaccatoTenuto --------------------------------------------------------------------------

void CMidiStaccatoTenuto::RemoveNote(CMidiNote* note) {
  // Membership has to be read before the base removes the note. It also guards the next use of the
  // pointer, since a null note is no member.
  const bool member = note && std::find(GetMembers().begin(), GetMembers().end(), note) != GetMembers().end();
  CMidiArticulationGroup::RemoveNote(note);
  // The pieces generated for the note go with it, but just those in its own measure.
  if (member && note->GetMeasure()) DeleteGeneratedNotesInMeasure(note->GetMeasure(), true);
}

// Shortens or lengthens the notes by the stem's percentage. For 480 ticks, staccato at 50 percent
// gives 240 and tenuto at 10 percent gives 480 + 48 = 528.
void CMidiStaccatoTenuto::Apply(CMidiMeasure* measure) {
  CStemChunk* stem = GetStem();
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!stem || !track) return;
  int32_t percent = 0;
  if (!ReadPercent(*stem, m_staccato ? CStemArticulations::kStaccatoPercent : CStemArticulations::kTenutoPercent,
                   percent))
    return;
  for (CMidiNote* note : NotesToApply(measure)) {
    // A note that is tied on does not end here, so its length stays; the last piece of the chain
    // is the one to change.
    if (note->GetTieNext()) continue;
    const int64_t old = note->GetDuration();
    int64_t d = m_staccato ? old * percent / 100 : old + old * percent / 100;
    // A small percentage of a short note may round down to 0, and a note needs at least one tick.
    d = std::max<int64_t>(d, 1);
    // In the track's last bar the note ends at the bar end at the latest.
    if (measure == track->GetLastMeasure()) d = std::min<int64_t>(d, int64_t(measure->GetLengthTicks()) - note->GetTime());
    // The limit at the bar end can undo the minimum of one tick: a note standing at or behind the
    // end has no room left and is skipped.
    if (d <= 0) continue;
    SetMemberLength(track, note, d);
  }
  SortGeneratedNotes();
}

// ---- CMidiTremolo ---------------------------------------------------------------------------------

void CMidiArticulationNoteAddingGroup::SetScoreChunk(CDurationChunk* chunk) {
  // The generated notes belong to the old chunk's note, so they go before the base cuts the link
  // to it. Setting the same chunk again keeps them.
  if (chunk != GetScoreChunk()) ClearGeneratedNotes(true);
  CMidiArticulationGroup::SetScoreChunk(chunk);
}

// Ornaments and tremolo act on the last note of the stem alone. Null covers an empty stem, a note
// in another measure and a group that is not effective; a result that is not null also proves that
// the stem has notes.
CMidiNote* CMidiArticulationNoteAddingGroup::LastNoteToApply(CMidiMeasure* measure) const {
  CStemChunk* stem = GetStem();
  CMidiNote* note = stem && !stem->GetNotes().empty() ? MidiNoteOf(stem->GetNotes().back()) : nullptr;
  if (!note || !measure || note->GetMeasure() != measure || !IsNoteGroupEffective(note->GetGroups(), this))
    return nullptr;
  return note;
}

// Splits the last note into repeated strokes. The original is shortened to be the first stroke and
// generated copies follow it. If there is no note to split, the generated notes of the measure are
// still deleted at the end.
void CMidiTremolo::Apply(CMidiMeasure* measure) {
  CStemChunk* stem = GetStem();
  CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
  if (!stem || !track) {
    ClearGeneratedNotes(true);
    return;
  }
  // The cursor runs through the notes generated here earlier while strokes are placed. What still
  // lies between it and the run's end afterwards is surplus and is deleted.
  auto cursor = FindFirstGeneratedInMeasure(measure);
  const auto runEnd = FindEndOfGeneratedRun(measure);
  // One to eight strokes: more would cut the note into pieces shorter than a tick.
  const int32_t strokes =
      std::clamp<int32_t>(static_cast<int8_t>(stem->GetArticulations().bytes[CStemArticulations::kTremolo]), 1, 8);
  CMidiNote* note = LastNoteToApply(measure);
  const CMidi* song = measure->GetSong();
  if (note && song) {
    CMidiNote* tieNext = note->GetTieNext();
    // The tie is taken off while the note is shortened and joined again after the last stroke;
    // otherwise it would link a stroke in the middle of the note's time.
    if (tieNext) note->SetTieNext(nullptr);
    // The division is halved once per stroke count: with 480 ticks, one stroke gives a step of 240
    // and three give 60.
    const double step = double(song->GetDivision()) / double(int64_t{1} << strokes);
    // Two thirds of the step sound and one third is a gap, rounded to the nearest tick: a step of
    // 60 gives 40.
    const int32_t length = static_cast<int32_t>(step - step / 3 + 0.5);
    const int32_t duration = note->GetDuration();
    double t = note->GetAbsoluteTime();
    // A stroke must have a full step left before the note's end. For 480 ticks and a step of 120
    // the last start is at 360, so copies stand at 120, 240 and 360: four strokes with the
    // original.
    const double lastStart = t + duration - step;
    CMidiNote* previous = note;
    // A note no longer than one step stays whole, and so does one whose strokes would round to no
    // length, which a small division can cause.
    if (step > 0 && duration > step && length > 0) {
      // Saved and put back, so the shortening leaves the played duration as it was.
      const int32_t played = note->GetPlayedDuration();
      track->SetNoteDuration(note, length);
      note->SetPlayedDuration(played);
      // The position stays a fraction and is rounded for each copy, so steps that are not whole
      // ticks do not add up to a drift.
      for (t += step; t <= lastStart; t += step) {
        CMidiNote* copy = PlaceGeneratedNote(cursor, runEnd, *note, measure);
        track->MoveNote(copy, static_cast<int32_t>(t + 0.5), length);
        previous->SetOrnamentNext(copy);
        previous = copy;
      }
    }
    if (tieNext) {
      // The tie goes on from the last repetition when it ends where the tied note starts.
      if (previous != note && previous->GetAbsoluteTime() + previous->GetDuration() != tieNext->GetAbsoluteTime())
        previous->SetOrnamentNext(tieNext);
      else
        previous->SetTieNext(tieNext);
    }
  }
  DeleteGeneratedNoteRange(cursor, runEnd, true);
  DropNotesOutsideMeasures(true);
}

// ---- Mordents and turn ----------------------------------------------------------------------------

int32_t GetKeyForPitchWord(const CNoteChunk& note, uint32_t word, int32_t code) {
  // A note without a clef has no key to work out and gets 0. Other results are kept within the
  // MIDI range 0..127.
  if (!note.GetClefFor(CNoteChunk::Selector(word))) return 0;
  return std::clamp(note.GetMidiKeyAt(word, code), 0, 127);
}

namespace {

// The key of the stem's last note moved one staff step up or down, with the stem's upper or
// lower accidental code.
int32_t NeighbourKey(const CStemChunk& stem, bool upper) {
  // The stem must have notes here. That holds because ApplyOrnament asks for the pieces only after
  // LastNoteToApply has found one.
  const CNoteChunk* last = stem.GetNotes().back();
  const uint32_t word = last->GetPitchWord();
  const auto& bytes = stem.GetArticulations().bytes;
  return upper ? GetKeyForPitchWord(*last, word + 1, bytes[CStemArticulations::kUpperAccidental])
               : GetKeyForPitchWord(*last, word - 1, bytes[CStemArticulations::kLowerAccidental]);
}

}  // namespace

// The shared frame of mordent and turn: it divides the last note into equal parts, lets the
// callback name the pieces after the first, and has them played in place of the whole note. As in
// the tremolo, the tie is set aside and surplus generated notes are deleted at the end.
void CMidiArticulationNoteAddingGroup::ApplyOrnament(CMidiMeasure* measure, int32_t parts,
                                                     const OrnamentPieces& pieces) {
  CStemChunk* stem = GetStem();
  if (!stem || !measure || !measure->GetTrack()) {
    ClearGeneratedNotes(true);
    return;
  }
  auto cursor = FindFirstGeneratedInMeasure(measure);
  const auto runEnd = FindEndOfGeneratedRun(measure);
  if (CMidiNote* note = LastNoteToApply(measure)) {
    CMidiNote* tieNext = note->GetTieNext();
    if (tieNext) note->SetTieNext(nullptr);
    // A whole division: 480 ticks in 8 parts give 60, and 484 give 60 too.
    const int32_t part = note->GetDuration() / parts;
    CMidiNote* last = note;
    // A note with fewer ticks than parts gives a part of 0 and stays plain. The callback runs
    // before PlayOrnament, so it still sees the note's full duration.
    if (part > 0)
      last = PlayOrnament(cursor, runEnd, note, measure, part, pieces(*stem, *note, note->GetAbsoluteTime(), part));
    if (tieNext) last->SetTieNext(tieNext);
  }
  DeleteGeneratedNoteRange(cursor, runEnd, true);
  DropNotesOutsideMeasures(true);
}

// The main note, its neighbour, then the main note for the rest. With 480 ticks the neighbour
// sounds from 60 to 120 and the main key from 120 to 480; the last piece also takes the remainder
// of the division.
void CMidiMordent::Apply(CMidiMeasure* measure) {
  ApplyOrnament(measure, 8, [this](const CStemChunk& stem, const CMidiNote& note, int64_t t, int32_t piece) {
    return std::vector<OrnamentPiece>{{t + piece, piece, NeighbourKey(stem, !m_lower)},
                                      {t + 2 * piece, note.GetDuration() - 2 * piece, note.GetPitch()}};
  });
}

// Five equal parts: main note, lower neighbour, main note, upper neighbour, main note. With 480
// ticks each lasts 96.
void CMidiTurn::Apply(CMidiMeasure* measure) {
  ApplyOrnament(measure, 5, [](const CStemChunk& stem, const CMidiNote& note, int64_t t, int32_t part) {
    const int32_t key = note.GetPitch();
    return std::vector<OrnamentPiece>{{t + part, part, NeighbourKey(stem, false)},
                                      {t + 2 * part, part, key},
                                      {t + 3 * part, part, NeighbourKey(stem, true)},
                                      {t + 4 * part, part, key}};
  });
}

// ---- CMidiArpeggio --------------------------------------------------------------------------------

CMidiArpeggio::~CMidiArpeggio() {
  RemoveAllNotes();
  UnlinkAllMeasures();
}

// An arpeggio may run through several linked chunks. The notes of all their groups are gathered
// from the top chunk down, so each group of the chain gets the same list. Without a chunk it is
// just the group's own members.
void CMidiArpeggio::CollectChainNotes(std::vector<CMidiNote*>& notes) const {
  notes.clear();
  if (!m_arpeggio) {
    notes.assign(GetMembers().begin(), GetMembers().end());
    return;
  }
  // From the chain's top down (bounded, so a damaged ring cannot loop).
  const CArpeggioChunk* top = m_arpeggio;
  for (int guard = 0; guard < 64 && top->GetLinkedAbove(); ++guard) top = top->GetLinkedAbove();
  int guard = 0;
  // For its own chunk the group uses itself, so it does not depend on the chunk pointing back to
  // it. Linked chunks without a MIDI group add nothing.
  for (const CArpeggioChunk* a = top; a && guard < 64; a = a->GetLinkedBelow(), ++guard)
    if (const CMidiArpeggio* group = a == m_arpeggio ? this : a->GetMidiGroup())
      notes.insert(notes.end(), group->GetMembers().begin(), group->GetMembers().end());
}

void CMidiArpeggio::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  measures.clear();
  std::vector<CMidiNote*> notes;
  CollectChainNotes(notes);
  const CMidiMeasure* previous = nullptr;
  for (const CMidiNote* n : notes) {
    CMidiMeasure* m = n->GetMeasure();
    // Neighbouring notes often share a measure, so comparing with the previous one saves most
    // searches of the list.
    if (m && m != previous && std::find(measures.begin(), measures.end(), m) == measures.end()) measures.push_back(m);
    previous = m;
  }
}

void CMidiArpeggio::QueueMemberMeasures() {
  std::vector<CMidiMeasure*> measures;
  CollectMeasures(measures);
  for (CMidiMeasure* m : measures) m->QueueUpdate(false);
}

// Starts the chord's notes one after another while their ends stay in place. The topmost group
// does the work for the whole chain; a group with another one above it returns, or the chord would
// be spread twice.
void CMidiArpeggio::Apply(CMidiMeasure*) {
  if (!m_arpeggio) return;
  if (const CArpeggioChunk* above = m_arpeggio->GetLinkedAbove(); above && above->GetMidiGroup()) return;
  std::vector<CMidiNote*> notes;
  CollectChainNotes(notes);
  if (notes.empty()) return;
  const int64_t start = notes.front()->GetAbsoluteTime();
  int64_t end = start + notes.front()->GetDuration();
  for (const CMidiNote* n : notes) {
    // The notes must all start together, otherwise nothing is moved. A chord that is still spread
    // from an earlier run is therefore left as it is.
    if (n->GetAbsoluteTime() != start) return;
    end = std::min<int64_t>(end, start + n->GetDuration());
  }
  if (start >= end) return;
  // The spread is counted in 128ths of the time until the first note ends: a spread of 64 over 480
  // ticks gives 240.
  const int64_t spread = int64_t(m_arpeggio->GetSpread()) * (end - start) / 128;
  if (spread <= 0) return;
  // Lowest key first; direction 1 turns the order round. After sorting, equal keys stand side by
  // side, which the counting and the stepping below rely on.
  std::stable_sort(notes.begin(), notes.end(), [](const CMidiNote* a, const CMidiNote* b) { return a->GetPitch() < b->GetPitch(); });
  if (m_arpeggio->GetDirection() == 1) std::reverse(notes.begin(), notes.end());
  if (notes.front()->GetPitch() == notes.back()->GetPitch()) return;
  int32_t count = 1;
  for (size_t i = 1; i < notes.size(); ++i) count += notes[i]->GetPitch() != notes[i - 1]->GetPitch() ? 1 : 0;
  // One share for each different key. Three keys over 240 ticks start at 0, 80 and 160, and notes
  // of equal key start together.
  const double step = double(spread) / count;
  double position = double(start);
  for (size_t i = 0; i < notes.size(); ++i) {
    CMidiNote* note = notes[i];
    // Moved on before the checks below, so a skipped note still takes its place in the order and
    // the others keep their distance.
    if (i > 0 && note->GetPitch() != notes[i - 1]->GetPitch()) position += step;
    CMidiTrack* track = note->GetTrack();
    // A note tied from an earlier one is already sounding, so a new start would break it.
    if (!track || note->GetTiePrevious() || !IsNoteGroupEffective(note->GetGroups(), this)) continue;
    const int64_t newStart = static_cast<int64_t>(position + 0.5);
    // What remains up to the old end. A note whose new start would reach its end is left alone.
    const int64_t duration = int64_t(note->GetAbsoluteTime()) + note->GetDuration() - newStart;
    if (duration <= 0) continue;
    // Played time and duration are put back after the move, so the spread changes just the note's
    // own start and length.
    const int32_t playedTime = note->GetPlayedTime();
    const int32_t playedDuration = note->GetPlayedDuration();
    CMidiNote* tieNext = note->GetTieNext();
    if (tieNext) note->SetTieNext(nullptr);
    track->MoveNote(note, static_cast<int32_t>(newStart), static_cast<int32_t>(duration));
    if (tieNext) note->SetTieNext(tieNext);
    note->SetPlayedTime(playedTime);
    note->SetPlayedDuration(playedDuration);
  }
}

// ---- CMidiVelocityAsMod ---------------------------------------------------------------------------

CMidiVelocityAsMod::~CMidiVelocityAsMod() {
  DeleteControlEvent();
  SetScoreChunk(nullptr);
  RemoveAllNotes();
  UnlinkAllMeasures();
}

// The pointer is cleared and the flag set before the event goes, because its deletion may call
// back into OnEventDeleted. An event in a measure has to leave through that measure; one that was
// never placed is deleted directly.
void CMidiVelocityAsMod::DeleteControlEvent() {
  CMidiControlEvent* control = m_control;
  m_control = nullptr;
  if (!control) return;
  m_deletingControl = true;
  if (CMidiMeasure* m = control->GetMeasure()) {
    if (!control->DetachFromMeasure(m, true)) m->RemoveEvent(control, true);
  } else {
    delete control;
  }
  m_deletingControl = false;
}

// When someone else deletes the control event the pointer is forgotten, so the next Apply makes a
// new one instead of using freed memory.
void CMidiVelocityAsMod::OnEventDeleted(CMidiTrackEvent* event) {
  if (!m_deletingControl && event && event == m_control) m_control = nullptr;
  else CMidiNoteGroup::OnEventDeleted(event);
}

void CMidiVelocityAsMod::SetScoreChunk(CDurationChunk* chunk) {
  if (chunk != m_chunk) {
    // The control event goes while the old chunk is still set, before the registrations change.
    DeleteControlEvent();
    auto registerWith = [this](CDurationChunk* c, bool on) {
      CMidiMeasure* m = MidiMeasureOf(c);
      if (!m) return;
      // The system's first measure is registered as well as the chunk's own. If they are the same
      // measure, it is registered once.
      CMidiMeasure* conductor = m->GetSystem() ? m->GetSystem()->GetFirstMeasure() : nullptr;
      for (CMidiMeasure* each : {m, conductor != m ? conductor : nullptr})
        if (each) on ? AddMeasure(each) : RemoveMeasure(each);
    };
    registerWith(m_chunk, false);
    m_chunk = chunk;
    registerWith(m_chunk, true);
  }
  RefillNotesFromChunk();
}

void CMidiVelocityAsMod::RefillNotesFromChunk() { RefillWithStemNotes(*this, m_chunk); }

void CMidiVelocityAsMod::Rebuild() {
  // The base runs first and the members are then read from the stem, so they reflect the score
  // whatever the base left in the list.
  CMidiNoteGroup::Rebuild();
  RefillNotesFromChunk();
}

// Writes the average velocity of the stem's notes as one controller event at the stem's time.
// Without notes, track or system there is nothing to express, and an earlier event is deleted.
void CMidiVelocityAsMod::Apply(CMidiMeasure*) {
  auto* stem = dynamic_cast<CStemChunk*>(m_chunk);
  CMidiMeasure* own = MidiMeasureOf(stem);
  CMidiNote* first = nullptr;
  int64_t sum = 0;
  int64_t count = 0;
  if (stem && stem->CanHoldNotes() && own)
    for (CNoteChunk* n : stem->GetNotes())
      if (CMidiNote* midi = MidiNoteOf(n)) {
        if (!first) first = midi;
        sum += midi->GetVelocity();
        ++count;
      }
  CMidiTrack* track = own ? own->GetTrack() : nullptr;
  if (!first || !track || !own->GetSystem()) {
    DeleteControlEvent();
    return;
  }
  if (!m_control) {
    CMidi* song = own->GetSong();
    m_control = new CMidiControlEvent(song ? song->NextObjectId() : 0);
    m_control->SetGroup(this);
  }
  const int32_t time = stem->GetVerticalEvent() ? own->DurationToTicks(uint32_t(stem->GetVerticalEvent()->GetTime())) : 0;
  // A new event gets its time relative to the measure; one already placed is moved by its absolute
  // tick, hence the system's start in the other branch.
  if (!m_control->GetMeasure()) {
    m_control->SetTimes(time, time);
    own->AddEvent(m_control);
  } else {
    track->MoveEvent(m_control, static_cast<int32_t>(own->GetSystem()->GetStartTicks() + time), false);
  }
  // Controller 1 is the modulation wheel in the MIDI standard.
  m_control->SetController(1);
  m_control->SetInstrument(first->GetInstrument());
  // Scales 0..127 to the 14-bit range, after the average is cut to a whole number: velocities 64
  // and 65 average to 64, which gives 8191.
  m_control->SetValue(static_cast<int32_t>(sum / count * 16383 / 128));
}

// ---- CMidiFermata ---------------------------------------------------------------------------------

namespace {

void DeleteTempoEvent(CMidiTempo* tempo) {
  if (!tempo) return;
  if (CMidiMeasure* m = tempo->GetMeasure()) {
    if (!tempo->DetachFromMeasure(m, true)) m->RemoveEvent(tempo, true);
  } else {
    delete tempo;
  }
}

// Null when the measure is itself the system's first one, so callers do not list it twice.
CMidiMeasure* ConductorOf(CMidiMeasure* measure) {
  CMidiMeasure* conductor = measure && measure->GetSystem() ? measure->GetSystem()->GetFirstMeasure() : nullptr;
  return conductor != measure ? conductor : nullptr;
}

// Goes by the kind of the event's group, so the tempo events of other fermatas are recognised too.
bool IsFermataTempo(const CMidiTrackEvent* event) {
  const IMidiEventGroup* group = event ? event->GetGroup() : nullptr;
  return group && group->GetKind() == 2;
}

// The last tempo event at or before the tick that no fermata made: from the own event when
// it stands at the tick, else from the last event up to the tick, walking back.
CMidiTempo* FindTempoIgnoringFermatas(CMidiTrack* track, CMidiTempo* own, int32_t tick) {
  if (!track) return nullptr;
  // Searching before tick + 1 lets an event standing exactly at the tick be found.
  CMidiTrackEvent* e = own && own->GetMeasure() && own->GetAbsoluteTime() == tick
                           ? static_cast<CMidiTrackEvent*>(own)
                           : track->FindLastEventBefore(tick + 1, kMidiMeta, kMetaTempo);
  while (e && IsFermataTempo(e)) e = track->FindPreviousEvent(e, kMidiMeta, kMetaTempo);
  return dynamic_cast<CMidiTempo*>(e);
}

}  // namespace

CMidiFermata::~CMidiFermata() {
  DeleteTempoEvents();
  SetScoreChunk(nullptr);
  RemoveAllNotes();
  UnlinkAllMeasures();
}

void CMidiFermata::DeleteTempoEvents() {
  CMidiTempo* start = m_start;
  CMidiTempo* end = m_end;
  m_start = m_end = nullptr;
  // While the flag is set, OnEventDeleted ignores the callbacks of these deletions.
  m_deletingTempo = true;
  DeleteTempoEvent(start);
  // Both pointers may name one event, which must not be deleted twice.
  if (end != start) DeleteTempoEvent(end);
  m_deletingTempo = false;
}

void CMidiFermata::OnEventDeleted(CMidiTrackEvent* event) {
  if (m_deletingTempo || !event) return;
  if (event == m_start) m_start = nullptr;
  if (event == m_end) m_end = nullptr;
}

void CMidiFermata::SetScoreChunk(CDurationChunk* chunk) {
  if (chunk != m_chunk) {
    DeleteTempoEvents();
    std::vector<CMidiMeasure*> old;
    // Must run before m_chunk changes, because the measures are worked out from the chunk;
    // afterwards the old ones could not be found for removal.
    CollectMeasures(old);
    for (CMidiMeasure* m : old) RemoveMeasure(m);
    m_chunk = chunk;
    std::vector<CMidiMeasure*> measures;
    CollectMeasures(measures);
    for (CMidiMeasure* m : measures) AddMeasure(m);
  }
  RefillNotesFromChunk();
}

void CMidiFermata::RefillNotesFromChunk() { RefillWithStemNotes(*this, m_chunk); }

void CMidiFermata::Rebuild() {
  CMidiNoteGroup::Rebuild();
  RefillNotesFromChunk();
}

void CMidiFermata::CollectMeasures(std::vector<CMidiMeasure*>& measures) const {
  measures.clear();
  CMidiMeasure* own = MidiMeasureOf(m_chunk);
  if (!own) return;
  // The own measure and the conductor come first, and the search in the loop keeps them from being
  // listed again.
  measures.push_back(own);
  if (CMidiMeasure* conductor = ConductorOf(own)) measures.push_back(conductor);
  // The notes of the bar's other staves decide where the slowing begins: their measures
  // apply the fermata again when they change.
  if (CMidiSystem* system = own->GetSystem())
    for (size_t slot = 0; slot < system->GetSlotCount(); ++slot)
      if (CMidiMeasure* m = system->GetMeasureAt(slot);
          m && std::find(measures.begin(), measures.end(), m) == measures.end())
        measures.push_back(m);
}

void CMidiFermata::QueueMemberMeasures() {
  // Queuing the fermata's own measure is enough here, although the group is registered with the
  // whole bar.
  if (CMidiMeasure* own = MidiMeasureOf(m_chunk)) own->QueueUpdate(false);
}

// Gives the slowed stretch relative to the bar's start, cut at the bar end. False means that the
// chunk stands in no MIDI measure or system; true may still come with a length of 0. For a held
// note of 960 ticks with another voice entering at 480, the stretch starts at 480 and lasts 480.
bool CMidiFermata::GetSpan(int32_t& offset, int32_t& length) const {
  CMidiMeasure* own = MidiMeasureOf(m_chunk);
  const CVerticalEventChunk* event = m_chunk ? m_chunk->GetVerticalEvent() : nullptr;
  if (!own || !own->GetSystem()) return false;
  const int64_t start = event ? own->DurationToTicks(uint32_t(event->GetTime())) : 0;
  const int64_t len = own->DurationToTicks(uint32_t(m_chunk->GetDuration(false)));
  const NoteTicks t = CutAtMeasureEnd(start, len, own->GetLengthTicks());
  offset = t.start;
  length = t.length;
  // Notes that start while the fermata's note is held (another voice, another staff of the
  // bar) are played in tempo: the slowing begins at the last of them.
  auto* measure = dynamic_cast<CMeasure*>(m_chunk->GetMeasure());
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column || length <= 0) return true;
  int32_t last = offset;
  for (CMeasure* m : column->GetMeasures()) {
    if (!m) continue;
    for (CMeasureChunk* chunk : m->GetChunks()) {
      auto* other = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (!other || other == event) continue;
      const int64_t at = own->DurationToTicks(uint32_t(other->GetTime()));
      // Starts at or before the latest one found, or at or after the held note's end, do not
      // matter.
      if (at <= last || at >= int64_t(offset) + length) continue;
      for (int32_t slot = 0; slot < 4; ++slot)
        if (CDurationChunk* voice = other->GetVoiceChunk(slot); voice && voice->CanHoldNotes()) {
          last = int32_t(at);
          break;
        }
    }
  }
  // The length is reduced first, since it needs the old offset. The end of the stretch stays where
  // it was.
  length -= last - offset;
  offset = last;
  return true;
}

int32_t CMidiFermata::GetStartTime() const {
  int32_t offset = 0, length = 0;
  if (!GetSpan(offset, length)) return 0;
  // Needs no null checks: GetSpan returned true, which proves the measure and its system.
  return MidiMeasureOf(m_chunk)->GetSystem()->GetStartTicks() + offset;
}

// The tempo under the fermata, or -1 if it has none to set. The percentage is rounded to the
// nearest whole beat: 50 percent of 75 is 37.5 and gives (7500 + 100) / 200 = 38.
int32_t CMidiFermata::GetReducedBpm() const {
  const int32_t percent = m_chunk ? m_chunk->GetFermataTempoPercent() : 0;
  int32_t offset = 0, length = 0;
  if (!m_chunk || m_chunk->GetFermata() == 0 || percent <= 0 || !GetSpan(offset, length) || length == 0) return -1;
  CMidiMeasure* own = MidiMeasureOf(m_chunk);
  CMidiSystem* system = own->GetSystem();
  CMidiMeasure* conductor = system->GetFirstMeasure();
  CMidiTrack* track = conductor ? conductor->GetTrack() : nullptr;
  // Fermata tempos are passed over, so the percentage is not applied to a tempo that a fermata has
  // already slowed.
  CMidiTempo* base = FindTempoIgnoringFermatas(track, m_start, system->GetStartTicks() + offset);
  if (!base) base = own->GetSong() ? own->GetSong()->GetTempoEvent() : nullptr;
  if (!base) return -1;
  // At least 4 beats per minute: slower would not fit the tempo event's three bytes.
  return std::max<int32_t>(kMinFermataBpm, static_cast<int32_t>((int64_t(percent) * base->GetBpm() * 2 + 100) / 200));
}

// Brings the tempo event of one end of the fermata to the tick and returns the event to write to.
// That may belong to another group, in which case slot is empty afterwards; the result may also be
// null.
CMidiTempo* CMidiFermata::PlaceTempoEvent(CMidiTrack* track, int32_t tick, CMidiTempo*& slot, bool atEnd) {
  // Another group's tempo event standing at the tick takes this fermata's tempo.
  if (!slot || slot->GetAbsoluteTime() != tick) {
    for (CMidiTrackEvent* e = track->FindEventAt(tick, kMidiMeta, kMetaTempo); e && e->GetAbsoluteTime() == tick;
         e = track->FindNextEvent(e, kMidiMeta, kMetaTempo))
      if (e != slot && e->IsGenerated()) {
        CMidiTempo* own = slot;
        // The slot is emptied before the deletion, so the member does not point to a freed event.
        slot = nullptr;
        m_deletingTempo = true;
        DeleteTempoEvent(own);
        m_deletingTempo = false;
        return dynamic_cast<CMidiTempo*>(e);
      }
  }
  if (!slot) {
    CMidi* song = track->GetSong();
    slot = new CMidiTempo(song ? song->NextObjectId() : 0);
    slot->SetGroup(this);
  }
  if (!slot->GetMeasure()) {
    CMidiMeasure* m = track->GetSystemMeasureAt(tick, false);
    // An end that falls on a bar line belongs to the bar before it. In a bar of 1920 ticks
    // starting at 0, the end at 1920 is stored there with relative time 1920, not at 0 in the next
    // bar.
    if (atEnd && (!m || !m->GetSystem() || m->GetSystem()->GetStartTicks() == tick))
      if (CMidiMeasure* before = track->GetSystemMeasureAt(tick, true)) m = before;
    // With no measure to hold it, the event stays in the slot unplaced, and a later call can try
    // again.
    if (!m || !m->GetSystem()) return slot;
    const int32_t relative = tick - m->GetSystem()->GetStartTicks();
    slot->SetTimes(relative, relative);
    m->AddEvent(slot);
  } else {
    track->MoveEvent(slot, tick, atEnd);
  }
  return slot;
}

// Sets the slower tempo at the start of the stretch and a tempo to go on with at its end. A
// fermata that has no tempo to set, such as one whose mark was taken away, loses both events.
void CMidiFermata::Apply(CMidiMeasure*) {
  const int32_t reduced = GetReducedBpm();
  if (reduced < 1) {
    DeleteTempoEvents();
    return;
  }
  int32_t offset = 0, length = 0;
  // The result needs no test: GetReducedBpm returned a tempo, so GetSpan has succeeded for the
  // same state.
  GetSpan(offset, length);
  CMidiMeasure* own = MidiMeasureOf(m_chunk);
  CMidiSystem* system = own->GetSystem();
  CMidiTrack* track = system->GetFirstMeasure() ? system->GetFirstMeasure()->GetTrack() : nullptr;
  if (!track) return;
  const int32_t start = system->GetStartTicks() + offset;
  const int32_t end = start + length;
  // The tempo to go back to is looked for at the end first, so a tempo change written under the
  // fermata takes effect there. Then come the tempo at the start, the song's own and finally
  // 500000 microseconds, which is 120 beats per minute.
  CMidiTempo* endBase = FindTempoIgnoringFermatas(track, m_end, end);
  if (!endBase) endBase = FindTempoIgnoringFermatas(track, m_start, start);
  if (!endBase && own->GetSong()) endBase = own->GetSong()->GetTempoEvent();
  int32_t endMicroseconds = endBase ? endBase->GetMicroseconds() : 500000;
  // A longer fermata spanning this one's end keeps its own slower tempo there.
  if (CMidiMeasure* conductor = system->GetFirstMeasure()) {
    const CMidiFermata* over = nullptr;
    int32_t overEnd = 0;
    for (IMidiMeasureGroup* g : conductor->GetNoteGroups()) {
      auto* other = dynamic_cast<const CMidiFermata*>(g);
      if (!other || other == this) continue;
      int32_t o = 0, n = 0;
      if (!other->GetSpan(o, n)) continue;
      const int32_t otherStart = system->GetStartTicks() + o;
      // The other fermata must begin before this end and go on past it. If several do, the one
      // that lasts longest counts.
      if (otherStart < end && end < otherStart + n && (!over || otherStart + n > overEnd)) {
        over = other;
        overEnd = otherStart + n;
      }
    }
    const int32_t endBpm = endBase ? endBase->GetBpm() : 120;
    // Just a slower tempo replaces the end tempo, so the longer fermata cannot speed the music up.
    if (over && over->GetReducedBpm() > 0 && over->GetReducedBpm() < endBpm)
      endMicroseconds = BpmToMicroseconds(over->GetReducedBpm());
  }
  if (CMidiTempo* first = PlaceTempoEvent(track, start, m_start, false)) first->SetBpm(reduced);
  // Written in microseconds, so the old tempo comes back exactly and not rounded to whole beats.
  if (CMidiTempo* last = PlaceTempoEvent(track, end, m_end, true)) last->SetMicroseconds(endMicroseconds);
}

// Makes a new group for a score articulation kind, not yet tied to a chunk; SetScoreChunk does
// that. Kinds not listed give null, so the result must be tested.
CMidiArticulationGroup* CreateStemArticulationGroup(int32_t scoreKind) {
  switch (static_cast<ArticulationGroupKind>(scoreKind)) {
    case ArticulationGroupKind::kAccent: return new CMidiAccent(kGroupAccent);
    // Made with the marcato kind, so it reads its percentage from the stem like the accent, while
    // the two sf kinds below use the fixed 30.
    case ArticulationGroupKind::kSoftAccent: return new CMidiAccent(kGroupMarcato);
    case ArticulationGroupKind::kSforzato: return new CMidiAccent(kGroupSf);
    case ArticulationGroupKind::kSforzando: return new CMidiAccent(kGroupSfz);
    case ArticulationGroupKind::kStaccato: return new CMidiStaccatoTenuto(true);
    case ArticulationGroupKind::kTenuto: return new CMidiStaccatoTenuto(false);
    case ArticulationGroupKind::kMordentUpper: return new CMidiMordent(false);
    case ArticulationGroupKind::kMordentLower: return new CMidiMordent(true);
    case ArticulationGroupKind::kTremolo: return new CMidiTremolo();
    case ArticulationGroupKind::kTurn: return new CMidiTurn();
    default: return nullptr;
  }
}
