#pragma once
// Stave tables of straight five-line staves for the page localiser tests.
#include <initializer_list>
#include <memory>

#include "recog/driver/StaveTable.h"

namespace cant::recog::test {

// Appends a level stave from x0 to x1 whose top line is at `top`, lines `spacing` apart,
// with `samples` evenly spread samples. `continues`: the next stave is in the same system.
inline void AddStave(RecogStaveTable& t, int x0, int x1, int top, int spacing, bool continues, int samples = 2,
                     int thickness = 3) {
  RecogStaveRecord& r = t.staves[t.staveCount++];
  r.joinFlags = continues ? 4 : 0;
  r.lineThickness = thickness;
  r.lineSpacing = spacing;
  r.left = x0;
  r.right = x1;
  r.sampleCount = samples;
  for (int k = 0; k < samples; ++k) {
    CStaveLineSet& s = r.samples[k];
    s.x = samples > 1 ? x0 + (x1 - x0) * k / (samples - 1) : x0;
    s.lineCount = 5;
    for (int j = 0; j < 5; ++j) s.lineY[j] = top + j * spacing;
  }
}

// Systems of the given stave counts, staves 200 px apart, systems 400 px apart.
inline std::unique_ptr<RecogStaveTable> MakeSystems(std::initializer_list<int> staves, int x0 = 100, int x1 = 2100) {
  auto t = std::make_unique<RecogStaveTable>();
  int y = 300;
  for (int n : staves) {
    for (int i = 0; i < n; ++i) {
      AddStave(*t, x0, x1, y, 20, i + 1 < n);
      y += 200;
    }
    y += 200;
  }
  return t;
}

}  // namespace cant::recog::test
