#pragma once
// Transposes a range of measures by clef, key or semitones, recording every change in the
// open undo step: note positions and accidentals, rests, chord symbols (placement, and the
// name in the key kind), ties, stem and beam directions, then the key signatures or clefs.
// Drum and tablature staves are left as they are.
#include <cstdint>
#include <set>
#include <vector>

#include "tools/TransposeContext.h"

class CMeasure;
class CProgressJob;
class CUndoTransaction;
class CStemChunk;
class CBeamChunkData;
class CTieChunkData;
class CGuitarChordChunk;
struct CGuitarChunkData;
class CScore;

// The key in force at the measure's start in fifths (flats negative, 0 without one) and the
// clef kind in force there (treble without one).
int KeyAtMeasureStart(const CMeasure* measure);
int ClefAtMeasureStart(const CMeasure* measure);

class CTransposer {
 public:
  struct Options {
    int32_t fromBar = 0, throughBar = 0, partIndex = 0;
    int32_t oldKey = 0, newKey = 0;
    int32_t voice = -1;  // 0..3, or -1 for every voice
    bool adjustStems = true;
    bool moveRests = false;
    bool transposeSymbols = true;
    int32_t kind = transpose::kKey;
    int32_t strategy = transpose::kLinkAccidentalsToKey;
    int32_t oldClef = 1;
  };

  CTransposer(CScore* score, std::vector<CMeasure*> measures, const Options& options);

  // value: the clef (clef kind), the change in fifths (key kind) or semitones; value2: the
  // octaves (clef kind) or the direction (transpose::Direction).
  void Configure(CUndoTransaction* transaction, int32_t value, int32_t value2, bool askForChord);
  // 1 when it ran, 0 when not configured (the job is cancelled). The job may be null.
  int Run(CProgressJob* job);
  bool Failed() const { return m_failed; }

 private:
  void TransposeMeasure(CMeasure* measure, transpose::CTransposeContext& source, transpose::CTransposeContext& target,
                        int32_t value, int32_t direction);
  void AdjustStem(CStemChunk* stem);
  void AdjustBeam(CBeamChunkData* beam);
  void ApplyKeySignatures(CProgressJob* job);
  void ApplyClefs(CProgressJob* job, int32_t clef);
  bool RepairTie(CTieChunkData* tie);

  CScore* m_score;
  std::vector<CMeasure*> m_measures;
  Options m_options;
  CUndoTransaction* m_transaction = nullptr;
  int32_t m_value = 0;
  int32_t m_value2 = 0;
  bool m_askForChord = false;
  bool m_configured = false;
  bool m_failed = false;
  std::vector<CTieChunkData*> m_ties;
  std::set<CTieChunkData*> m_tieSet;
};
