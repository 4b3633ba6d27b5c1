#pragma once
// Operations a paste records besides the chunks' own: a vertical event's grace flag.
#include <cstdint>

#include "undo/ScoreAtomOperation.h"

class CVerticalEventChunk;

// Old and new grace flag of a vertical event (its path down to the event).
class COpVerticalEventGrace : public CScoreValueOperation<COpVerticalEventGrace, uint8_t> {
 public:
  COpVerticalEventGrace(CVerticalEventChunk& event, bool grace);
  explicit COpVerticalEventGrace(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& grace);
};
