#pragma once
// Comparing run tables in the driver tests.
#include <algorithm>
#include <cstdint>

#include "recog/driver/RunLengths.h"

namespace cant::recog::test {

// The same lines with the same records (words used included).
inline bool SameTable(const RecogRunTable& a, const RecogRunTable& b) {
  if (a.LineCount() != b.LineCount() || a.WordsUsed() != b.WordsUsed()) return false;
  for (int n = 0; n < a.LineCount(); ++n) {
    const uint16_t* ra = a.Record(n);
    const uint16_t* rb = b.Record(n);
    if (!std::equal(ra, ra + ra[0], rb, rb + rb[0])) return false;
  }
  return true;
}

}  // namespace cant::recog::test
