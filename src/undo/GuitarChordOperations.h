#pragma once
// Operations on guitar chord symbols: a new empty chord in a measure
// (COpGuitarChordChunkIns), its deletion (COpGuitarChordChunkDel) and the change of its whole
// chord record with its appearance override (COpGuitarChordChunkChange).
#include <cstdint>
#include <memory>

#include "score/model/GuitarChordChunk.h"
#include "undo/ScoreAtomOperation.h"

class CMeasure;

// What COpGuitarChordChunkChange replaces: the 56-byte record and the appearance override.
struct GuitarChordValue {
  CGuitarChunkData data;
  int32_t appearance = 0;
  bool operator==(const GuitarChordValue&) const = default;
};

class COpGuitarChordChunkChange : public CScoreValueOperation<COpGuitarChordChunkChange, GuitarChordValue> {
 public:
  COpGuitarChordChunkChange(CGuitarChordChunk& chord, const CGuitarChunkData& data, int32_t appearance);
  explicit COpGuitarChordChunkChange(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const GuitarChordValue& value);
};

// The measure's path, the new chord's id at the chunk level.
class COpGuitarChordChunkIns : public CScoreAtomOperation {
 public:
  COpGuitarChordChunkIns(CMeasure& measure, uint32_t id, int32_t position);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpGuitarChordChunkDel;
  COpGuitarChordChunkIns() = default;
  int32_t m_position = 0;
  int32_t m_rank = -1;  // undoing a deletion: the place among the chunks at the position
};

class COpGuitarChordChunkDel : public CScoreAtomOperation {
 public:
  explicit COpGuitarChordChunkDel(CGuitarChordChunk& chord);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpGuitarChordChunkIns;
  COpGuitarChordChunkDel() = default;
  int32_t m_position = 0;
  int32_t m_rank = -1;
};

// Hands the operations above to the chord chunks.
void InstallGuitarChordOperations();
