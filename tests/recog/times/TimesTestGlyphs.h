#pragma once
// A glyph of the generated test pages at a staff step (0 = the bottom line) and origin x.
#include <string>

#include "support/pages/PageGenerator.h"

namespace cant::recog::test {

inline cant::pages::GlyphSpec Glyph(const std::string& name, int stave, double step, double x) {
  cant::pages::GlyphSpec g;
  g.name = name;
  g.stave = stave;
  g.step = step;
  g.x = x;
  return g;
}

}  // namespace cant::recog::test
