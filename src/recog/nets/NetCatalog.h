#pragma once
// The fixed facts of the 21 nets: engine position, name, outputs and label table.
#include <string>

namespace duzirir {

struct NetInfo {
  int position;           // 1..21, the net's place in the engine
  const char* className;  // e.g. "AllNet"
  const char* name;       // e.g. "all"; also the weight table's file name
  int outputs;
  const int* labels;      // outputs entries
};

inline constexpr int kNetCount = 21;

// position 1..21
const NetInfo& GetNetInfo(int position);
// nullptr when no net has that name
const NetInfo* FindNetInfo(const std::string& name);
// Expected table length of a net with n outputs.
constexpr int WeightCountFor(int n) { return 132830 + 101 * n; }

}  // namespace duzirir
