/*
 * Moves the notes, rests, chord symbols and slur ends of a list of bars to a new clef, key or
 * pitch, recording the changes in an undo transaction. Configure must come before Run. Run first
 * moves each bar's contents while the old clefs and keys can still be read, then writes the new
 * key signatures or clefs, then mends or deletes ties whose ends no longer agree, and lastly
 * refreshes the bars touched. Two contexts, source for the old state and target for the new, are
 * shared by all bars and set up afresh for each pitched one. Percussion and tablature bars are
 * passed over.
 */
#include "tools/Transposer.h"

#include <algorithm>

#include "base/ProgressJob.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "tools/ChordMatching.h"

using namespace transpose;

namespace {

// The bits of a pitch word that survive a move; the low 16 hold the position. kPlacementFlags is
// the same mask shifted left by 8, as placement words carry the position in bits 8 to 23.
constexpr uint32_t kNoteFlags = 0x2F0000;
constexpr uint32_t kPlacementFlags = 0x2F000000;
constexpr uint32_t kPositionBase = 0x7F80;
constexpr int32_t kMiddleLineWord = 0x8004;

// The middle line word 0x8004 gives position 0x84, or 132. Respell returns positions in one byte,
// so words 0x7F80 to 0x807F are the ones that fit.
int PositionOf(uint32_t word) { return int(word & 0xFFFF) - int(kPositionBase); }
uint32_t WordOf(int position) { return uint32_t(position + int(kPositionBase)) & 0xFFFF; }

// Drum and tablature staves carry no pitches to move: a drum note moved would be another
// instrument, a drum staff given a clef or key would lose its map.
bool Pitched(const CMeasure* measure) {
  const int clef = ClefAtMeasureStart(measure);
  return clef != CClefChunk::kPercussion && clef != CClefChunk::kTablature;
}

// These three accept a null job, so Run works without progress display.
void BeginSteps(CProgressJob* job, int n) {
  if (job) job->BeginSteps(n);
}
void Step(CProgressJob* job) {
  if (job) job->Step(1);
}
void EndSteps(CProgressJob* job) {
  if (job) job->EndSteps();
}

}  // namespace

// Flats count as negative: three flats give -3. No measure or no key signature gives 0.
int KeyAtMeasureStart(const CMeasure* measure) {
  const CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
  if (!key) return 0;
  return key->GetKind() == CKeySignatureChunk::kFlats ? -key->GetCount() : key->GetCount();
}

int ClefAtMeasureStart(const CMeasure* measure) {
  const CClefChunk* clef = measure ? measure->GetClefAt(0) : nullptr;
  return clef ? clef->GetKind() : CClefChunk::kTreble;
}

CTransposer::CTransposer(CScore* score, std::vector<CMeasure*> measures, const Options& options)
    : m_score(score), m_measures(std::move(measures)), m_options(options) {}

// For the clef kind, value is the clef and value2 the octaves. Otherwise value is the amount, in
// fifths or semitones, and value2 the direction.
void CTransposer::Configure(CUndoTransaction* transaction, int32_t value, int32_t value2, bool askForChord) {
  m_transaction = transaction;
  m_value = value;
  m_value2 = value2;
  m_askForChord = askForChord;
  m_configured = true;
}

// Returns 0 only when Configure was not called. A pitch that could not be placed or spelled still
// gives 1 and is reported through m_failed.
int CTransposer::Run(CProgressJob* job) {
  BeginSteps(job, 3);
  if (!m_configured) {
    if (job) job->Cancel();
    EndSteps(job);
    return 0;
  }
  CTransposeContext source, target;
  source.kind = target.kind = m_options.kind;
  int32_t value = m_value;
  int32_t direction = m_value2;
  int32_t chosenClef = 0;
  if (m_options.kind == kClef) {
    chosenClef = m_value;
    // Set once for the whole run, since TransposeMeasure leaves target.clef alone for the clef
    // kind.
    target.clef = chosenClef;
    value = m_value2;  // octaves
    direction = kStay;
  }
  m_ties.clear();
  m_tieSet.clear();
  // This must precede ApplyKeySignatures and ApplyClefs, because TransposeMeasure works out its
  // shifts from the clef and key the bar still has.
  for (CMeasure* measure : m_measures) TransposeMeasure(measure, source, target, value, direction);
  Step(job);

  if (m_options.kind == kKey) ApplyKeySignatures(job);
  else if (m_options.kind == kClef) ApplyClefs(job, chosenClef);
  Step(job);

  std::vector<IChunkMeasure*> retouched;
  for (CTieChunkData* tie : m_ties) {
    CNoteChunk* from = tie->GetStartNote();
    CNoteChunk* to = tie->GetEndNote();
    // The words are compared as they stand now, so a note pulled along by an earlier repair is
    // seen by the next tie in its chain.
    if (from && to && from->GetPitchWord() == to->GetPitchWord()) continue;
    // An end note pulled along may lie in a bar outside the run.
    if (to && to->GetMeasure()) retouched.push_back(to->GetMeasure());
    if (!RepairTie(tie)) tie->DeleteUndoable(m_transaction, 0);
  }
  // The clefs were resolved as they were set and the key signatures rebuilt their staff's
  // chain; the bars whose notes moved take their accidental state again.
  for (CMeasure* measure : m_measures) retouched.push_back(measure);
  // Sorting by address brings duplicates together, so a bar listed both for a tie and for the run
  // is refreshed once.
  std::sort(retouched.begin(), retouched.end());
  retouched.erase(std::unique(retouched.begin(), retouched.end()), retouched.end());
  for (IChunkMeasure* measure : retouched)
    if (measure) measure->ApplyClefAndKeyContext();
  m_failed = target.failed || source.failed;
  Step(job);
  EndSteps(job);
  return 1;
}

void CTransposer::TransposeMeasure(CMeasure* measure, CTransposeContext& source, CTransposeContext& target,
                                   int32_t value, int32_t direction) {
  if (!Pitched(measure)) return;
  source.clef = ClefAtMeasureStart(measure);
  // For key and pitch the clef stays, so the target must follow the source or the interval would
  // include a clef change.
  if (m_options.kind != kClef) target.clef = source.clef;
  const int key = KeyAtMeasureStart(measure);
  const int change = m_options.kind == kKey ? value : 0;
  source.oldKey = target.oldKey = key;
  source.newKey = target.newKey = key + change;
  target.spellKey = NormalizeKey(key + value);
  target.ComputeInterval(source, direction, value);
  // The tables start each bar with the key signature alone, the source with the old key and the
  // target with the new one. Chunks are then taken in list order, as each accidental affects the
  // notes after it.
  source.ResetAccidentals(key);
  target.ResetAccidentals(target.newKey);

  const int strategy = m_options.strategy;
  const CMeasure::ChunkList chunks = measure->GetChunks();
  for (CMeasureChunk* chunk : chunks) {
    const uint32_t tag = chunk->GetTag();
    if (tag == CClefChunk::kTag) {
      source.clef = static_cast<CClefChunk*>(chunk)->GetKind();
      if (m_options.kind != kClef) target.clef = source.clef;
      // A clef inside the bar changes the interval but not the accidentals in force. The tables
      // are kept by diatonic index, not staff position, so they are not reset.
      target.ComputeInterval(source, direction, value);
    } else if (tag == CGuitarChordChunk::kTag) {
      auto* chord = static_cast<CGuitarChordChunk*>(chunk);
      // The chord's names change only for the key kind; its placement below moves for every kind.
      if (m_options.kind == kKey && m_options.transposeSymbols) {
        CGuitarChunkData data = chord->GetData();
        data.root = TransposeChordNote(data.root, target.semitoneShift, target.spellKey);
        data.bass = TransposeChordNote(data.bass, target.semitoneShift, target.spellKey);
        if (!(data == chord->GetData())) chord->ChangeDataUndoable(m_transaction, data, chord->GetAppearanceOverride());
        MatchLibraryChord(m_transaction, *chord, m_askForChord ? 1 : 0);
      }
      const uint32_t placement = chord->GetPlacement();
      const int position = PositionOf(placement >> 8);
      // Only the position byte is used, as a symbol has no accidental to write.
      const uint32_t moved = target.Respell(position, 0, source, strategy) & 0xFF;
      const uint32_t word = (placement & (kPlacementFlags | 0xFF)) | (WordOf(int(moved)) << 8);
      if (word != placement) chord->ChangePlacementUndoable(m_transaction, word);
    } else if (auto* anchor = dynamic_cast<CLongChunkEnd*>(chunk)) {
      // The end of a slur's curve at this anchor moves with the notes.
      if (auto* slur = dynamic_cast<CSlurChunkData*>(anchor->GetData()); slur && (anchor->IsStart() || anchor->IsEnd())) {
        const bool start = anchor->IsStart();
        const uint32_t word = slur->GetEndPlacement(start);
        const uint32_t moved = target.Respell(PositionOf(word >> 8), 0, source, strategy) & 0xFF;
        const uint32_t newWord = (word & (kPlacementFlags | 0xFF)) | (WordOf(int(moved)) << 8);
        if (newWord != word) slur->ChangeEndPlacement(m_transaction, start, newWord);
      }
    } else if (tag == CVerticalEventChunk::kTag) {
      auto* event = static_cast<CVerticalEventChunk*>(chunk);
      for (int32_t slot = 0; slot < 4; ++slot) {
        CDurationChunk* voice = event->GetVoiceChunk(slot);
        if (!voice) continue;
        if (voice->GetTag() == CStemChunk::kTag) {
          auto* stem = static_cast<CStemChunk*>(voice);
          // A negative voice option means all voices.
          if (m_options.voice >= 0 && stem->GetVoice() != m_options.voice) continue;
          // A copy, so the loop does not depend on the stem's own list while notes are changed.
          const std::vector<CNoteChunk*> notes(stem->GetNotes().begin(), stem->GetNotes().end());
          struct Moved {
            CNoteChunk* note;
            uint32_t word;
            int code;
            int offset;  // the alteration the note sounds with at its new place
          };
          // The whole chord is worked out before any note is set, because the check for shared
          // places below needs every new position.
          std::vector<Moved> moved;
          for (CNoteChunk* note : notes) {
            // A tie can be met from both of its notes; m_tieSet lets it into m_ties once, in the
            // order met.
            for (int end = 0; end < 2; ++end)
              if (auto* tie = dynamic_cast<CTieChunkData*>(note->GetTie(end)); tie && m_tieSet.insert(tie).second)
                m_ties.push_back(tie);
            const uint32_t word = note->GetPitchWord();
            // A note tied from the bar before keeps the alteration the tie carried in.
            const CNoteChunk* tiedFrom = nullptr;
            if (auto* in = dynamic_cast<CTieChunkData*>(note->GetTie(0))) tiedFrom = in->GetStartNote();
            const bool carried = tiedFrom && tiedFrom->GetMeasure() != note->GetMeasure();
            const int alteration = note->GetAlterationInForce();
            const uint32_t r = target.Respell(PositionOf(word), note->GetAccidental(), source, strategy,
                                              carried ? &alteration : nullptr);
            const int position = int(r & 0xFF);
            // The alteration must be read straight after Respell: a later note of the chord on the
            // same place could overwrite the table entry.
            moved.push_back({note, (word & kNoteFlags) | WordOf(position), int((r >> 8) & 0xFF),
                             target.OffsetInForce(position)});
          }
          // Two notes of one chord on one place need their own signs: a sign written for one
          // would otherwise hold for the other.
          for (Moved& m : moved)
            if (m.code == 0 && std::any_of(moved.begin(), moved.end(), [&m](const Moved& other) {
                  return &other != &m && (other.word & 0xFFFF) == (m.word & 0xFFFF);
                }))
              m.code = AccidentalCode(m.offset);
          // A beam that ends at this stem follows its outer note as the notes are set.
          for (const Moved& m : moved) {
            CNoteChunk* note = m.note;

            if (m.word != note->GetPitchWord()) note->SetPitchWordUndoable(m_transaction, m.word, true);
            if (m.code != note->GetAccidental()) note->SetAccidentalUndoable(m_transaction, m.code);
            // Ties ending here lie below the notes on or under the middle line.
            const int below = int(m.word & 0xFFFF) <= kMiddleLineWord ? 1 : 0;
            CNoteChunk* walk = note;
            // Goes back through the ties that lead to this note and gives each the same side, even
            // in earlier bars. The guard ends the walk should a chain loop.
            for (int32_t guard = 0; walk && guard < CNoteChunk::kMaxTieChain; ++guard) {
              auto* tie = dynamic_cast<CTieChunkData*>(walk->GetTie(0));
              if (!tie) break;
              if (tie->GetProperty(CTieChunkData::kPropertyBelow) != below)
                tie->ChangeProperty(m_transaction, CTieChunkData::kPropertyBelow, below);
              walk = tie->GetStartNote();
            }
          }
          // Done after the notes are set, since both helpers read the new pitch words. In bars
          // with more than one voice, stems keep their directions.
          if (m_options.adjustStems && measure->CountUsedVoices() == 1) {
            // Runs for each stem of the beam, so an early call may still see old pitches further
            // on; the call at the last member sees them all moved.
            if (auto* beam = dynamic_cast<CBeamChunkData*>(stem->GetBeam())) AdjustBeam(beam);
            else AdjustStem(stem);
          }
        } else if (voice->GetTag() == CRestChunk::kTag && m_options.moveRests) {
          auto* rest = static_cast<CRestChunk*>(voice);
          const uint32_t word = rest->GetPositionWord();
          const uint32_t moved = target.Respell(PositionOf(word), 0, source, strategy) & 0xFF;
          // Only the low 16 bits change; the rest's upper bits are kept whole.
          const uint32_t newWord = (word & ~0xFFFFu) | WordOf(int(moved));
          if (newWord != word) rest->SetBasePitchUndoable(m_transaction, newWord);
        }
      }
    }
  }
  if (CMidiMeasure* midi = measure->GetMidiMeasure()) midi->QueueUpdate(false);
}

// Turns the stem by the midpoint of its outer notes; inner notes do not count. Notes at 0x8002 and
// 0x8008 have their midpoint at 0x8005, above the middle line, so a positive length is negated. A
// midpoint on the line counts as below, and a length of 0 stays.
void CTransposer::AdjustStem(CStemChunk* stem) {
  const auto& notes = stem->GetNotes();
  if (notes.empty()) return;
  int32_t low = 0xFFFF, high = 0;
  for (CNoteChunk* note : notes) {
    const int32_t word = int32_t(note->GetPitchWord() & 0xFFFF);
    low = std::min(low, word);
    high = std::max(high, word);
  }
  const int32_t middle = (low + high) / 2;
  const int32_t length = stem->GetStoredStemLength();
  if ((middle <= kMiddleLineWord && length < 0) || (middle > kMiddleLineWord && length > 0))
    stem->SetHeightUndoable(m_transaction, -length);
}

// Takes the average of the stems' midpoints, each weighted by its number of notes. One note at
// 0x8002 and a triad centred on 0x8006 average 0x8005, above the middle line, so the beam flips if
// its first stem points up.
void CTransposer::AdjustBeam(CBeamChunkData* beam) {
  int64_t weight = 0, total = 0;
  for (CDurationChunk* member : beam->GetStems()) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (!stem || stem->GetNotes().empty()) continue;
    int32_t low = 0xFFFF, high = 0;
    for (CNoteChunk* note : stem->GetNotes()) {
      const int32_t word = int32_t(note->GetPitchWord() & 0xFFFF);
      low = std::min(low, word);
      high = std::max(high, word);
    }
    const int64_t count = int64_t(stem->GetNotes().size());
    weight += count;
    total += count * ((low + high) / 2);
  }
  // No stem with notes was found; this also prevents a division by zero.
  if (weight < 1) return;
  const int64_t average = total / weight;
  auto* first = dynamic_cast<CStemChunk*>(beam->GetFirstMember());
  if (!first) return;
  const bool up = !first->IsStemDown();
  if ((average > kMiddleLineWord && up) || (average <= kMiddleLineWord && !up)) beam->Flip(m_transaction);
}

void CTransposer::ApplyKeySignatures(CProgressJob* job) {
  BeginSteps(job, int(m_measures.size()));
  // Runs from the last bar back, so that the key read for a bar is its old one, not one already
  // changed by setting a bar before it.
  for (auto it = m_measures.rbegin(); it != m_measures.rend(); ++it) {
    CMeasure* measure = *it;
    if (!Pitched(measure)) {
      Step(job);
      continue;
    }
    int c = KeyAtMeasureStart(measure) + m_value;
    // Keys beyond seven accidentals move by twelve fifths to the enharmonic key: 8 sharps become 4
    // flats (-4), 9 become 3 flats, and -8 becomes 4 sharps. Further out the result repeats every
    // twelve.
    if (c < -7) c = 4 - ((-c - 8) % 12);
    else if (c > 7) c = ((c - 8) % 12) - 4;
    measure->SetKeySignatureUndoable(m_transaction, std::abs(c),
                                     c < 0 ? CKeySignatureChunk::kFlats : CKeySignatureChunk::kSharps, true);
    Step(job);
  }
  EndSteps(job);
}

void CTransposer::ApplyClefs(CProgressJob* job, int32_t clef) {
  BeginSteps(job, int(m_measures.size()));
  for (CMeasure* measure : m_measures) {
    if (Pitched(measure)) {
      measure->SetClefInRangeUndoable(m_transaction, clef, -1, -1);
      CMeasure* previous = measure->GetPrevInStaff();
      // Resolving starts from the clef the previous bar closes with, or from none at the start of
      // the staff.
      CClefChunk* carried = measure->ResolveClef(previous ? previous->GetClosingClef() : nullptr);
      // The clef given back after the measure, and the measures on that still point at the
      // clefs this one replaced, take the new chain up to the first that keeps its clefs.
      for (CMeasure* next = measure->GetNextInStaff(); next; next = next->GetNextInStaff()) {
        // Both clefs are noted before ResolveClef can replace them. The walk stops only when
        // opening and closing are both unchanged, as later bars then receive the same clef as
        // before.
        CClefChunk* opening = next->GetOpeningClef();
        CClefChunk* closing = next->GetClosingClef();
        carried = next->ResolveClef(carried);
        if (next->GetOpeningClef() == opening && carried == closing) break;
      }
    }
    Step(job);
  }
  EndSteps(job);
}

// Returns false when an end or its stem is missing, and Run then deletes the tie. Otherwise the
// end note is moved to the start note's place.
bool CTransposer::RepairTie(CTieChunkData* tie) {
  CNoteChunk* from = tie->GetStartNote();
  CNoteChunk* to = tie->GetEndNote();
  if (!from || !to || !from->GetStem() || !to->GetStem()) return false;
  if (from->GetPitchWord() == to->GetPitchWord()) return true;
  // The position comes from the start note and the upper bits from the end note: 0x8006 and
  // 0x18004 give 0x18006.
  const uint32_t word = (from->GetPitchWord() & 0xFFFF) | (to->GetPitchWord() & ~0xFFFFu);
  to->SetPitchWordUndoable(m_transaction, word, true);
  // Across a bar line the tie carries the alteration over, so the end note needs no sign of its
  // own. Within one bar its sign is left.
  if (from->GetMeasure() != to->GetMeasure() && to->GetAccidental() != 0) to->SetAccidentalUndoable(m_transaction, 0);
  return true;
}
