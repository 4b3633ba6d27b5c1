#pragma once
// Characters and words made by hand for the text assembly tests.
#include <cstdint>

#include "recog/text/TextResult.h"

namespace texttest {

// A character (or word) with its box; `line`: its line id, with line order 100 + id (0: none).
inline CTextResult Char(const char* text, int left, int top, int w, int h, int state = 1, uint32_t line = 0) {
  CTextResult c;
  c.text = text;
  c.left = left;
  c.top = top;
  c.right = left + w;
  c.bottom = top + h;
  c.state = state;
  c.lineId = line;
  c.lineOrder = line ? 100 + line : 0;
  return c;
}

}  // namespace texttest
