#pragma once
// Operations on the jump marks of barlines. The path holds the part (level 0), the barline's
// id (level 4) and the jump's id (level 5); the resolver finds only the part, Execute finds
// the barline in the part and the jump in the barline's list.
#include <cstdint>
#include <memory>
#include <utility>

#include "undo/ScoreAtomOperation.h"

class CBarlineChunk;
class CJumpChunk;

// A jump of the kind with the id at level 5, at its former place in the barline's list when it
// had one (else last).
class COpJumpSymbolIns : public CScoreAtomOperation {
 public:
  COpJumpSymbolIns(CBarlineChunk& barline, uint32_t id, int32_t kind);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpJumpSymbolDel;
  COpJumpSymbolIns() = default;
  int32_t m_kind = 0;
  int32_t m_place = -1;
};

class COpJumpSymbolDel : public CScoreAtomOperation {
 public:
  explicit COpJumpSymbolDel(CJumpChunk& jump);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpJumpSymbolIns;
  COpJumpSymbolDel() = default;
  int32_t m_kind = 0;
  int32_t m_place = -1;
};

// Placement word and x offset; merge kind 6 (a drag of one jump in one step stays one).
class COpJumpSymbolPos : public CScoreValueOperation<COpJumpSymbolPos, std::pair<uint32_t, int32_t>> {
 public:
  COpJumpSymbolPos(CJumpChunk& jump, uint32_t placement, int32_t xOffset);
  explicit COpJumpSymbolPos(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::pair<uint32_t, int32_t>& position);
};

class COpHideJumpSymbol : public CScoreValueOperation<COpHideJumpSymbol, uint8_t> {
 public:
  COpHideJumpSymbol(CJumpChunk& jump, bool hidden);
  explicit COpHideJumpSymbol(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};
