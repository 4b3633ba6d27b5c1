/*
 * Chooses a string and fret for each tablature note of one vertical event, and converts the
 * event's stems between noteheads and tablature. Run fills the open pitches and the notes, sorts
 * the notes, deletes those beyond the string count, then enumerates, scores and applies
 * placements; the steps share the member lists, so their order matters. The search is exhaustive:
 * a placement gives the sorted notes strictly rising string indexes, and the cheapest one wins.
 * Conversion instead replaces stem by stem, carrying over sounding keys, duration, dots and beam.
 * Edits go through the caller's undo transaction.
 */
#include "score/model/TabFingering.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr int32_t kNoFret = 0x7FFFFFFF;

// The chunk's beam holds another stem too (the beam then outlives the chunk's replacement).
bool BeamHasOthers(const CDurationChunk& chunk) {
  // Has to be asked while the chunk is still in its slot, since it compares beam membership and
  // walks on from the chunk's event. When the chunk is the first member, the next event with a
  // chunk in the same voice decides: sharing the beam means there is another member.
  IDurationBeam* beam = chunk.GetBeam();
  if (!beam) return false;
  if (beam->GetFirstMember() != &chunk) return beam->GetFirstMember() != nullptr;
  const CVerticalEventChunk* event = chunk.GetVerticalEvent();
  for (CVerticalEventChunk* e = event ? event->GetNextEvent(false, false) : nullptr; e; e = e->GetNextEvent(false, false))
    if (const CDurationChunk* next = e->GetVoiceChunk(chunk.GetVoice())) return next->GetBeam() == beam;
  return false;
}
// The keys the chunk's notes sound. While the clef in force still reads them (a tablature
// clef for fret numbers, another for noteheads) they are read afresh; once the staff has
// taken its new clef, the keys the notes stored before it changed.
std::vector<int32_t> SoundingKeys(CDurationChunk& chunk, const CClefChunk* clef) {
  const bool tablatureClef = clef && CClefChunk::NormalizeKind(clef->GetKind()) == CClefChunk::kTablature;
  const bool tablatureChunk = chunk.GetTag() == CTabulatureStemChunk::kTag;
  // Without a clef, or with one of the other kind, nothing is refreshed and the stored keys are
  // returned as they are.
  if (clef && tablatureClef == tablatureChunk) chunk.RefreshNotesMidi();
  std::vector<CNoteBaseChunk*> notes;
  chunk.CollectNotes(notes);
  std::vector<int32_t> keys;
  for (const CNoteBaseChunk* note : notes) keys.push_back(note->GetStoredMidiKey());
  return keys;
}
}  // namespace

// ---- CTabFingering ----------------------------------------------------------------------------------

int32_t CTabFingering::ReferenceFretBefore(const CVerticalEventChunk& event) {
  // Looks back one event only. An event without tablature stems reports kNoFret, which is above 24
  // and so becomes 0, as does a missing event.
  const CVerticalEventChunk* previous = event.GetPrevEvent(false, false);
  if (!previous) return 0;
  const int32_t fret = previous->GetMinTabValue();
  return fret > 24 ? 0 : fret;
}

// Orders by pitch, with pitches outside the range from the first open string to 24 frets above the
// last one put at the end. With open pitches 40 to 64 the range is 40 to 88. Run deletes surplus
// notes from the back, so out-of-range notes go first, then the highest. At equal pitch the higher
// voice number sorts first and is kept longer. Needs a non-empty m_openPitch.
bool CTabFingering::CompareNotes(const CTabulatureNoteChunk* a, const CTabulatureNoteChunk* b) const {
  const int32_t low = m_openPitch.front();
  const int32_t high = m_openPitch.back() + 24;
  auto key = [&](const CTabulatureNoteChunk* n) {
    const int32_t pitch = n->GetMidiKey(false);
    return pitch >= low && pitch <= high ? pitch : INT32_MAX;
  };
  const int32_t ka = key(a), kb = key(b);
  if (ka != kb) return ka < kb;
  return a->GetVoice() > b->GetVoice();
}

// Recursive step that places one note and passes the rest on; chosen holds the string of each
// earlier note. Once all are placed, the candidate is stored indexed by string, with null and -1
// on unused strings. A fret comes out negative when the note lies below the open string; such
// candidates are kept and left to the scoring.
void CTabFingering::AssignFrom(size_t note, int32_t firstString, std::vector<int32_t>& chosen) {
  const auto strings = static_cast<int32_t>(m_openPitch.size());
  const auto count = static_cast<int32_t>(m_notes.size());
  if (note == m_notes.size()) {
    Candidate candidate;
    candidate.notes.assign(m_openPitch.size(), nullptr);
    candidate.frets.assign(m_openPitch.size(), -1);
    for (size_t i = 0; i < chosen.size(); ++i) {
      const auto s = size_t(chosen[i]);
      candidate.notes[s] = m_notes[i];
      candidate.frets[s] = m_notes[i]->GetMidiKey(false) - m_openPitch[s];
    }
    m_candidates.push_back(std::move(candidate));
    return;
  }
  // Enough strings must stay for the notes after this one.
  const int32_t last = strings - (count - static_cast<int32_t>(note));
  // With 6 strings and 3 notes, the first note tries strings 0 to 3, leaving two for the others,
  // which gives 20 candidates in all.
  for (int32_t s = firstString; s <= last; ++s) {
    chosen.push_back(s);
    AssignFrom(note + 1, s + 1, chosen);
    chosen.pop_back();
  }
}

void CTabFingering::Enumerate() {
  m_candidates.clear();
  if (m_notes.empty() || m_notes.size() > m_openPitch.size()) return;
  std::vector<int32_t> chosen;
  AssignFrom(0, 0, chosen);
}

// For a playable fret, distance plus fret equals r up to the reference and 2f - r above it, so
// only going higher costs more per note. Open strings stay out of the span. With r = 5 and frets 5
// and 9: 5 + 13, then 400 for a span of 4, then 5 for the lowest fret, 423 in total.
void CTabFingering::ScoreCandidates(int32_t r) {
  for (Candidate& c : m_candidates) {
    int32_t cost = 0;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (size_t s = 0; s < c.notes.size(); ++s) {
      if (!c.notes[s]) continue;
      const int32_t f = c.frets[s];
      // Far above the other penalties, so a placement with fewer impossible frets normally wins,
      // yet one is still chosen when none is fully playable.
      if (f < 0) cost += 10000;
      const int32_t limit = s <= 1 ? 12 : (s == 2 ? 14 : 24);
      if (f > limit) cost += 1000;
      cost += std::abs(r - f) + f;
      if (f != 0) {
        lo = std::min(lo, f);
        hi = std::max(hi, f);
      }
    }
    if (lo != INT32_MAX) {
      if (hi - lo > 3) cost += (hi - lo) * 100;
      cost += lo;
    }
    c.cost = cost;
  }
}

const CTabFingering::Candidate* CTabFingering::GetBest() const {
  const Candidate* best = nullptr;
  // The strict comparison keeps the earliest candidate on a tie, the one using lower string
  // indexes first.
  for (const Candidate& c : m_candidates)
    if (!best || c.cost < best->cost) best = &c;
  return best;
}

void CTabFingering::ApplyBest(CUndoTransaction* transaction) {
  const Candidate* best = GetBest();
  if (!best) return;
  for (size_t s = 0; s < best->notes.size(); ++s) {
    CTabulatureNoteChunk* note = best->notes[s];
    if (!note) continue;
    // A note no string can carry keeps where it is.
    const int32_t fret = best->frets[s];
    if (fret < 0) continue;
    // Values that already match are not set again, so an unchanged note adds no edit to the
    // transaction.
    if (note->GetFret() != fret) note->SetParamUndoable(transaction, CTabulatureNoteChunk::kFret, fret);
    if (note->GetString() != static_cast<int32_t>(s))
      note->SetParamUndoable(transaction, CTabulatureNoteChunk::kString, static_cast<int32_t>(s));
  }
}

void CTabFingering::Run(CUndoTransaction* transaction, CVerticalEventChunk& event, int32_t referenceFret) {
  IChunkMeasure* measure = event.GetMeasure();
  const int32_t strings = TabLineCount(measure);
  // A staff without lines has nowhere to put a note: nothing changes.
  if (strings < 1) return;
  const int32_t r = referenceFret == -1 ? ReferenceFretBefore(event) : referenceFret;
  const CClefChunk* clef = event.GetClef();
  m_openPitch.clear();
  // Must precede the sort, because CompareNotes reads the open pitches.
  for (int32_t s = 0; s < strings; ++s) m_openPitch.push_back(TabStringPitch(measure, clef, s));
  m_notes.clear();
  event.CollectTabItems(m_notes);
  if (m_notes.empty()) return;
  std::stable_sort(m_notes.begin(), m_notes.end(),
                   [this](const CTabulatureNoteChunk* a, const CTabulatureNoteChunk* b) { return CompareNotes(a, b); });
  while (m_notes.size() > m_openPitch.size()) {
    CTabulatureNoteChunk* surplus = m_notes.back();
    // Taken off the list before deletion so that no later step reaches the deleted note.
    m_notes.pop_back();
    surplus->DeleteUndoable(transaction, 0);
  }
  Enumerate();
  ScoreCandidates(r);
  ApplyBest(transaction);
}

// ---- The vertical event's tablature operations ---------------------------------------------------------

bool CVerticalEventChunk::HasTablatureStem() const {
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (CDurationChunk* chunk = GetVoiceChunk(slot); chunk && chunk->GetTag() == CTabulatureStemChunk::kTag)
      return true;
  return false;
}

// Returns kNoFret when the event has no tablature stem, so callers must test for it before using
// the result as a fret.
int32_t CVerticalEventChunk::GetMinTabValue() const {
  int32_t lowest = kNoFret;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (auto* stem = dynamic_cast<CTabulatureStemChunk*>(GetVoiceChunk(slot)))
      lowest = std::min(lowest, stem->GetLowestFret());
  return lowest;
}

void CVerticalEventChunk::CollectTabItems(std::vector<CTabulatureNoteChunk*>& list) const {
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (auto* stem = dynamic_cast<CTabulatureStemChunk*>(GetVoiceChunk(slot))) stem->AppendNotes(list);
}

void CVerticalEventChunk::ReassignTabFretsUndoable(CUndoTransaction* transaction) {
  CTabFingering fingering;
  fingering.Run(transaction, *this, -1);
  RefreshContext();
}

// Each stem's data is read before its deletion, and the deletion comes before the creation because
// the replacement takes the same slot. The beam pointer is used afterwards only if another member
// keeps the beam alive.
void CVerticalEventChunk::ConvertStemsUndoable(CUndoTransaction* transaction, bool toTablature) {
  if (toTablature) {
    const int32_t strings = TabLineCount(GetMeasure());
    for (int32_t slot = 0; slot < 2; ++slot) {
      auto* stem = dynamic_cast<CStemChunk*>(GetVoiceChunk(slot));
      if (!stem) continue;
      const std::vector<int32_t> keys = SoundingKeys(*stem, GetClef());
      const int32_t code = stem->GetDurationCode();
      const int32_t dots = stem->GetDots();
      IDurationBeam* beam = stem->GetBeam();
      const bool keepsBeam = BeamHasOthers(*stem);
      stem->DeleteUndoable(transaction, 0);
      CTabulatureStemChunk* tab = CreateTabStemUndoable(transaction, this, slot, code);
      if (!tab) continue;
      if (dots) tab->SetDotsUndoable(transaction, dots, false);
      if (keepsBeam) beam->AddMember(tab);
      // Keys past the string count are dropped: eight keys on six strings leave the first six.
      for (size_t i = 0; i < keys.size() && static_cast<int32_t>(i) < strings; ++i)
        if (CTabulatureNoteChunk* note = CreateTabNoteUndoable(transaction, tab, 0))
          note->UpdateMidiNote(keys[i], transaction);
    }
    // Tablature keeps two voices, so whatever stands in the higher slots is deleted, rests
    // included.
    for (int32_t slot = 2; slot < kVoiceSlots; ++slot)
      if (CDurationChunk* chunk = GetVoiceChunk(slot)) chunk->DeleteUndoable(transaction, 0);
    return;
  }
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    auto* tab = dynamic_cast<CTabulatureStemChunk*>(GetVoiceChunk(slot));
    if (!tab) continue;
    const std::vector<int32_t> keys = SoundingKeys(*tab, GetClef());
    const int32_t code = tab->GetDurationCode();
    const int32_t dots = tab->GetDots();
    IDurationBeam* beam = tab->GetBeam();
    const bool keepsBeam = BeamHasOthers(*tab);
    tab->DeleteUndoable(transaction, 0);
    CStemChunk* stem = CreateStemUndoable(transaction, this, slot, code);
    if (!stem) continue;
    if (dots) stem->SetDotsUndoable(transaction, dots, false);
    for (int32_t key : keys)
      if (CNoteChunk* note = CreateNoteUndoable(transaction, stem, CNoteChunk::kDefaultWord))
        note->UpdateMidiNote(key, transaction);
    // Negative lengths point down, so the second voice's stem is turned downwards: 1792 becomes
    // -1792, and an already negative length stays as it is.
    if (slot == 1) stem->SetHeightUndoable(transaction, -std::abs(stem->GetStoredStemLength()));
    if (keepsBeam) beam->AddMember(stem);
  }
}
