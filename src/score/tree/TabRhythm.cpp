/*
 * Gives tablature notes their rhythm in two passes. The first estimates durations from spacing: it
 * settles on a bar length for the column, turns event positions into percentages of the bar, and
 * picks the note values that fit them best. The second compares a tablature staff with the staff
 * before it by pitch and, where enough bars agree, copies durations, dots, second-voice placement,
 * beams and tuplets from the partnered chords. RefineTablatureStaves runs the estimate first, so
 * copied values replace estimates and the estimates remain where no partner was found.
 */
#include "score/tree/TabRhythm.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

constexpr uint32_t kEventTag = ruz::MakeTag("vert");
constexpr uint32_t kWhole = 172032;
constexpr uint32_t kEighth = 21504;

// Code 1 is the double whole, and each higher code halves it, so code must be at least 1. Any
// nonzero dot count is treated as a single dot.
int32_t DurationOf(int32_t code, int32_t dots) {
  const int32_t plain = CDurationChunk::kDoubleWhole >> (code - 1);
  return dots ? plain + plain / 2 : plain;
}

// A bare pointer that is not deleted here, so whoever installs the marks keeps them alive. While
// it is null, durations are still copied but beams and tuplets are not.
std::atomic<ITabRhythmMarks*> g_marks{nullptr};

// Yields 0 for a null beam or one that is not a CScoreObject.
uint32_t ObjectIdOf(const IDurationBeam* beam) {
  const auto* object = dynamic_cast<const CScoreObject*>(beam);
  return object ? object->GetObjectId() : 0;
}

}  // namespace

ITabRhythmMarks* GetTabRhythmMarks() { return g_marks.load(); }
void SetTabRhythmMarks(ITabRhythmMarks* marks) { g_marks.store(marks); }

// ---- CTabDurationEstimator ------------------------------------------------------------------------

void CTabDurationEstimator::CountDuration(uint32_t duration) {
  // Entries stay in first-seen order, which decides ties when the reference is chosen.
  for (Tally& t : m_tally)
    if (t.duration == duration) {
      ++t.count;
      return;
    }
  m_tally.push_back({duration, 1});
}

// Chooses the bar length by vote: each visible, non-tablature measure with content casts one, and
// the time signature casts one more.
void CTabDurationEstimator::FindReferenceDuration(const CSystem& column) {
  for (int32_t row = 0; row < column.GetMeasureCount(); ++row) {
    CMeasure* measure = column.GetMeasure(row);
    if (!measure || measure->IsOnTablatureStaff() || !measure->IsVisible()) continue;
    measure->ComputeVerticalTimes(0);
    const uint32_t filled = measure->GetContentDuration();
    if (filled == 0) continue;
    // Rounds to the nearest eighth, so 165000 becomes 8 eighths, or 172032. Content shorter than
    // half an eighth votes for 0.
    CountDuration((filled + kEighth / 2) / kEighth * kEighth);
  }
  if (const CTimeSignatureChunk* signature = column.GetTimeSignature())
    CountDuration(static_cast<uint32_t>(signature->GetBarDuration()));
  else if (m_tally.empty())
    m_tally.push_back({kWhole, 0});
  m_reference = kWhole;
  int32_t best = 0;
  // The strict comparison keeps the earlier entry on a tie. One measure voting 129024 therefore
  // beats a signature voting 172032, because measures are tallied first.
  for (const Tally& t : m_tally)
    if (t.count > best) {
      best = t.count;
      m_reference = t.duration;
    }
}

// Lists the values from shortest to longest, each with its share of the reference bar in percent.
// Against 172032, a duration of 43008 has share 25 and its dotted form 37.5. The reference must
// not be zero.
void CTabDurationEstimator::BuildCandidates() {
  m_candidates.clear();
  for (int32_t code = CDurationChunk::kMaxDurationCode; code >= CDurationChunk::kMinDurationCode; --code)
    for (int32_t dots = 0; dots <= 1; ++dots) {
      const int32_t duration = DurationOf(code, dots);
      m_candidates.push_back({code, dots, duration, duration * 100.0 / m_reference});
    }
}

void CTabDurationEstimator::CollectEvents(const CMeasure& measure) {
  m_events.clear();
  int32_t origin = -1;
  for (CMeasureChunk* chunk = measure.FindNextChunk(nullptr, kEventTag); chunk;
       chunk = measure.FindNextChunk(chunk, kEventTag)) {
    // The first event sets the origin even if it has no voice 0 and is itself left out below.
    if (origin < 0) origin = chunk->GetPosition();
    auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
    CDurationChunk* voice = event ? event->GetVoiceChunk(0) : nullptr;
    if (!voice) continue;
    // Positions are scaled to the room between the origin and 32768. With origin 2768, an event at
    // 17768 starts at 50 percent. The minimum of 1 prevents division by zero.
    const int32_t span = std::max(32768 - origin, 1);
    m_events.push_back({(chunk->GetPosition() - origin) * 100.0 / span, 0.0, voice});
  }
  // An event lasts until the next one starts, and the last one until the end of the bar.
  for (size_t i = m_events.size(); i-- > 0;)
    m_events[i].end = i + 1 == m_events.size() ? std::max(100.0, m_events[i].start) : m_events[i + 1].start;
}

// Fits the running total of chosen shares to each event's end rather than fitting each width
// alone, so rounding errors do not pile up. Ends at 22, 50 and 100 against a 172032 bar give
// shares 25, 25 and 50.
void CTabDurationEstimator::AssignDurations() {
  m_assignments.clear();
  double sum = 0.0;
  for (const Event& event : m_events) {
    double best = 2147483647.0;
    const Candidate* choice = nullptr;
    for (const Candidate& c : m_candidates) {
      const double score = std::fabs(c.share + sum - event.end);
      // On a tie the later and therefore longer candidate wins. If the sum has already passed the
      // end, the shortest value scores best.
      if (score <= best) {
        best = score;
        choice = &c;
      }
    }
    if (!choice) continue;
    m_assignments.push_back({event.chunk, choice->code, choice->dots});
    sum += choice->share;
  }
}

void CTabDurationEstimator::ApplyDurations() {
  for (const Assignment& a : m_assignments) {
    a.chunk->SetDurationCode(a.code);
    a.chunk->SetDots(a.dots);
  }
}

void CTabDurationEstimator::Run(CMeasure& measure) {
  CSystem* column = measure.GetSystem();
  if (!column) return;
  FindReferenceDuration(*column);
  // A bar length of nothing gives every value an infinite share: the bar stays as it is.
  if (m_reference == 0) return;
  BuildCandidates();
  CollectEvents(measure);
  AssignDurations();
  ApplyDurations();
}

// ---- Chords ---------------------------------------------------------------------------------------

void CNoteChord::AddNote(CNoteBaseChunk* note) {
  const int32_t pitch = note->GetMidiKey(true);
  // Notes of equal pitch share a group. A group is created with its first note, so its note list
  // is never empty and CopyMeasure can take the front.
  for (Group& g : groups)
    if (g.pitch == pitch) {
      g.notes.push_back(note);
      return;
    }
  groups.push_back({{note}, pitch});
}

void CNoteChord::Sort() {
  // Ascending pitch makes the front and back groups the outer notes that ChordsMatch compares, and
  // lets CopyMeasure pair groups by rank.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.pitch < b.pitch; });
  for (Group& g : groups)
    std::stable_sort(g.notes.begin(), g.notes.end(), [](const CNoteBaseChunk* a, const CNoteBaseChunk* b) {
      // A higher code is a shorter value, so the shortest note comes first, and the one with fewer
      // dots among equals. CopyMeasure reads the rhythm from that front note.
      if (a->GetStemDurationCode() != b->GetStemDurationCode())
        return a->GetStemDurationCode() > b->GetStemDurationCode();
      return a->GetStemDots() < b->GetStemDots();
    });
}

// Merges the notes of all voice slots of an event into one chord. An event without notes still
// adds an empty chord.
CStaffRhythmCopier::ChordList CStaffRhythmCopier::BuildChordList(const CMeasure& measure) {
  ChordList list;
  for (CMeasureChunk* chunk = measure.FindNextChunk(nullptr, kEventTag); chunk;
       chunk = measure.FindNextChunk(chunk, kEventTag)) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
    if (!event) continue;
    CNoteChord chord;
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (CDurationChunk* voice = event->GetVoiceChunk(slot)) {
        std::vector<CNoteBaseChunk*> notes;
        voice->CollectNotes(notes);
        for (CNoteBaseChunk* note : notes) chord.AddNote(note);
      }
    chord.Sort();
    list.push_back(std::move(chord));
  }
  return list;
}

// ---- Matching -------------------------------------------------------------------------------------

bool CStaffRhythmCopier::ChordsMatch(CNoteChord& a, CNoteChord& b) {
  if (a.partner || b.partner) return false;
  // Reduces pitch to 0 to 11, so octave differences do not matter; the added 12 keeps negative
  // pitches in range.
  auto pc = [](const CNoteChord::Group& g) { return ((g.pitch % 12) + 12) % 12; };
  bool match = false;
  const size_t na = a.groups.size(), nb = b.groups.size();
  // For chords of one or two pitches, one shared outer pitch class is enough.
  if (na >= 1 && na <= 2 && nb >= 1 && nb <= 2) {
    const int32_t af = pc(a.groups.front()), al = pc(a.groups.back());
    const int32_t bf = pc(b.groups.front()), bl = pc(b.groups.back());
    match = af == bf || al == bl || af == bl || al == bf;
  }
  // Otherwise the sizes must agree and up to a third of the groups may differ: none of two, one of
  // four, two of six. Two empty chords match.
  if (!match && na == nb) {
    size_t differences = 0;
    for (size_t i = 0; i < na; ++i)
      if (pc(a.groups[i]) != pc(b.groups[i])) ++differences;
    match = differences <= na / 3;
  }
  if (!match) return false;
  // These point into the chord lists, so the lists must not grow or be rebuilt while partners are
  // in use.
  a.partner = &b;
  b.partner = &a;
  return true;
}

// Pairs chords from the front and, if that falls short, from the back. Partners set along the way
// remain even when the result is false.
bool CStaffRhythmCopier::MeasuresMatch(ChordList& a, ChordList& b) {
  const auto na = static_cast<int32_t>(a.size());
  const auto nb = static_cast<int32_t>(b.size());
  const int32_t count = std::min(na, nb);
  int32_t matched = 0;
  // One skip is allowed, on the side with more chords.
  auto walk = [&](int32_t ia, int32_t ib, int32_t step) {
    bool skipped = false;
    while (ia >= 0 && ib >= 0 && ia < na && ib < nb && matched < count) {
      if (ChordsMatch(a[size_t(ia)], b[size_t(ib)])) {
        ia += step;
        ib += step;
        ++matched;
        continue;
      }
      if (skipped || na == nb) break;
      skipped = true;
      if (na > nb) ia += step;
      else ib += step;
    }
  };
  // With 5 and 4 chords, the forward walk must pair 3. Failing that, the backward walk adds to the
  // same total and 2 suffice. Chords already paired cannot be paired again.
  walk(0, 0, 1);
  if (matched >= count - 1) return true;
  walk(na - 1, nb - 1, -1);
  return matched >= count - 2 && matched >= count / 2;
}

bool CStaffRhythmCopier::StavesMatch(CStaff& tablature, CStaff& notation) {
  m_tablatureChords.clear();
  m_notationChords.clear();
  // A missing measure gets an empty list, so that index j means the same bar on both staves.
  for (int32_t j = 0; j < tablature.GetMeasureCount(); ++j)
    if (CMeasure* m = tablature.GetMeasureAt(j)) m_tablatureChords.push_back(BuildChordList(*m));
    else m_tablatureChords.emplace_back();
  for (int32_t j = 0; j < notation.GetMeasureCount(); ++j)
    if (CMeasure* m = notation.GetMeasureAt(j)) m_notationChords.push_back(BuildChordList(*m));
    else m_notationChords.emplace_back();
  const auto measures = static_cast<int32_t>(m_tablatureChords.size());
  int32_t matching = 0;
  for (int32_t j = 0; j < measures && size_t(j) < m_notationChords.size(); ++j)
    if (MeasuresMatch(m_tablatureChords[size_t(j)], m_notationChords[size_t(j)])) ++matching;
  // More than half of the tablature's bars must match: 3 of 4, or 3 of 5.
  return matching > measures / 2;
}

void CStaffRhythmCopier::Run(CStaff& tablature, CStaff& notation) {
  // Chord lists left by an earlier StavesMatch call are reused; only when both are empty is the
  // comparison run here.
  if (m_tablatureChords.empty() && m_notationChords.empty() && !StavesMatch(tablature, notation)) return;
  for (size_t j = 0; j < m_tablatureChords.size() && j < m_notationChords.size(); ++j) {
    ChordList& chords = m_tablatureChords[j];
    const auto partners = std::count_if(chords.begin(), chords.end(), [](const CNoteChord& c) { return c.partner; });
    // At most two chords may lack a partner. The cast to a signed type matters because an unsigned
    // size below 2 would wrap around.
    if (partners >= static_cast<int64_t>(chords.size()) - 2) CopyMeasure(chords, m_notationChords[j]);
  }
}

// ---- Copying --------------------------------------------------------------------------------------

void CStaffRhythmCopier::CopyMeasure(ChordList& tablature, ChordList&) {
  ITabRhythmMarks* marks = GetTabRhythmMarks();
  for (CNoteChord& chord : tablature) {
    CNoteChord* other = chord.partner;
    if (!other || chord.groups.empty() || other->groups.empty()) continue;
    CVerticalEventChunk* event = chord.groups.front().notes.front()->GetVerticalEvent();
    if (!event) continue;
    for (size_t g = 0; g < chord.groups.size() && g < other->groups.size(); ++g) {
      auto* n = dynamic_cast<CTabulatureNoteChunk*>(chord.groups[g].notes.front());
      CNoteBaseChunk* i = other->groups[g].notes.front();
      CDurationChunk* iStem = i->GetStemChunk();
      if (!n || !n->GetStem() || !iStem) continue;
      // Only a move into voice 1 is made. If that slot is occupied or the old stem carries other
      // notes, this note alone changes stems, with a new stem made for an empty slot; otherwise
      // the whole stem changes voice.
      if (i->GetVoice() == 1 && n->GetVoice() != 1) {
        CTabulatureStemChunk* old = n->GetStem();
        CDurationChunk* present = event->GetVoiceChunk(1);
        if (present || old->GetNotes().size() > 1) {
          auto* target = dynamic_cast<CTabulatureStemChunk*>(present);
          if (!present) target = CreateTabStemUndoable(nullptr, event, 1, iStem->GetDurationCode());
          if (target) {
            DoMoveTabNoteToStem(n, target);
            if (old->GetNotes().empty()) old->DeleteUndoable(nullptr, 0);
          }
        } else {
          event->MoveVoice(old, 1, old->GetVoice());
        }
      }
      // If the voices still differ, the rhythm belongs to another voice and is not copied.
      if (i->GetVoice() != n->GetVoice()) continue;
      // Fetched again because the note may have been moved to a different stem above.
      CTabulatureStemChunk* stem = n->GetStem();
      stem->SetDurationCode(iStem->GetDurationCode());
      stem->SetDots(iStem->GetDots());
      if (!marks) continue;
      IDurationBeam* beam = iStem->GetBeam();
      if (beam && !stem->GetBeam()) {
        const uint32_t key = ObjectIdOf(beam);
        // Keyed by the notation beam's id, so stems under one source beam join one tablature beam,
        // even across bars.
        IDurationBeam*& made = m_beams[key];
        if (!made && event->GetStaff()) made = marks->CreateBeam(*event->GetStaff());
        if (made) marks->JoinBeam(*made, *stem);
      }
      auto* measure = dynamic_cast<CMeasure*>(event->GetMeasure());
      const int32_t p = event->GetPosition();
      // One position either side of the event, kept within the bar: an event at 0 gives 0 to 1.
      const int32_t from = std::clamp(p - 1, 0, 32768);
      const int32_t to = std::clamp(p + 1, 0, 32768);
      for (size_t k = 0; IDurationTuplet* tuplet = iStem->GetTupletAt(k); ++k) {
        const auto* object = dynamic_cast<const CScoreObject*>(tuplet);
        const uint32_t key = object ? object->GetObjectId() : 0;
        // The first stem of a source tuplet creates the copy over its own narrow span, and later
        // stems stretch it to reach them.
        auto found = m_tuplets.find(key);
        if (found != m_tuplets.end() && found->second) {
          if (measure) marks->StretchTuplet(*found->second, *measure, from, to);
        } else if (measure) {
          m_tuplets[key] = marks->CreateTuplet(*measure, from, to, *tuplet);
        }
      }
    }
  }
}

// ---- The part's finishing pass --------------------------------------------------------------------

void CSystemManager::RefineTablatureStaves() {
  for (CStaff* staff : GetStaves()) {
    if (!staff || !staff->IsTablatureStaff()) continue;
    // A fresh estimator for each measure keeps the votes of one bar out of the next.
    for (int32_t j = 0; j < staff->GetMeasureCount(); ++j)
      if (CMeasure* measure = staff->GetMeasureAt(j)) CTabDurationEstimator().Run(*measure);
  }
  const std::vector<CStaff*>& staves = GetStaves();
  // Starts at 1 because each tablature staff is compared with the staff just before it in the
  // list.
  for (size_t s = 1; s < staves.size(); ++s) {
    CStaff* tablature = staves[s];
    CStaff* notation = staves[s - 1];
    if (!tablature || !notation || !tablature->IsTablatureStaff()) continue;
    if (notation->IsTablatureStaff() || notation->IsPercussionStaff()) continue;
    // A new copier for each pair starts with empty chord lists, which makes Run do the comparison,
    // and with its own beam and tuplet maps.
    CStaffRhythmCopier().Run(*tablature, *notation);
  }
}
