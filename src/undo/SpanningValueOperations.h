#pragma once
// Value changes of the performing spanning marks: a dynamics range's velocities, a tempo
// change's percentages, a trill's value and accidental, a mark's own word. Each names the
// mark by its staff and id and applies the value through the mark's setter.
#include <cstdint>
#include <string>
#include <utility>

#include "undo/ScoreAtomOperation.h"

class CLongChunkData;

using BeginEndValues = std::pair<int32_t, int32_t>;

class COpDynamicsBeginEndVelocity : public CScoreValueOperation<COpDynamicsBeginEndVelocity, BeginEndValues> {
 public:
  COpDynamicsBeginEndVelocity(CLongChunkData& mark, int32_t begin, int32_t end);
  explicit COpDynamicsBeginEndVelocity(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const BeginEndValues& values);
};

class COpAccelBeginEndValues : public CScoreValueOperation<COpAccelBeginEndValues, BeginEndValues> {
 public:
  COpAccelBeginEndValues(CLongChunkData& mark, int32_t begin, int32_t end);
  explicit COpAccelBeginEndValues(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const BeginEndValues& values);
};

class COpTrillChangeValue : public CScoreValueOperation<COpTrillChangeValue, int32_t> {
 public:
  COpTrillChangeValue(CLongChunkData& trill, int32_t value);
  explicit COpTrillChangeValue(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

class COpTrillChangeAccdt : public CScoreValueOperation<COpTrillChangeAccdt, int32_t> {
 public:
  COpTrillChangeAccdt(CLongChunkData& trill, int32_t accidental);
  explicit COpTrillChangeAccdt(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& accidental);
};

class COpLongChunkUncommonName : public CScoreValueOperation<COpLongChunkUncommonName, std::string> {
 public:
  COpLongChunkUncommonName(CLongChunkData& mark, const std::string& text);
  explicit COpLongChunkUncommonName(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::string& text);
};

// Hands these operations to the spanning marks (SetSpanningValueOperationFactory).
void InstallSpanningValueOperations();
