#pragma once
// What the New dialog asks for a new score, as the part that builds it reads it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/tree/PartTemplatesRecord.h"

class CScore;
class CUndoTransaction;

struct CNewScoreSpec {
  static constexpr int32_t kKeyboardSystem = 1;
  static constexpr int32_t kPercussionSystem = 10;
  static constexpr int32_t kMaxStaves = 64;

  int32_t systemKind = 0;
  bool clefsAndKeys = true;
  int32_t staffSize = 0;  // tenths of a point: the staves' line spacing
  std::string partName;
  bool title = false;
  bool composer = false;
  int32_t staffCount = 1;
  int32_t lineCount = 1;
  int32_t barsPerLine = 1;
  int32_t spacing[2] = {0, 0};  // tenths of a point; the first also spaces the staves
  std::array<int32_t, kMaxStaves> clefs{};  // clef kind per staff
  std::array<int32_t, kMaxStaves> keys{};   // > 0 that many sharps, <= 0 that many flats
};

// One staff of the new score: its instrument template and its bracketing word.
struct ScoreSetupStaff {
  uint8_t templateIndex = 0;
  uint16_t bracketing = 7;
};

struct ScoreSetup {
  CScore* score = nullptr;
  CUndoTransaction* transaction = nullptr;
  CNewScoreSpec spec;
  std::vector<ScoreSetupStaff> staves;  // spec.staffCount entries are used
  PartTemplatesRecord pageTemplates;
};
