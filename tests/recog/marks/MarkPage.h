#pragma once
// A generated page with one five-line stave (top line y 200, spacing 20, lines 2 thick, so
// the line weight is 10) on which the mark tests draw their shapes stroke by stroke.
#include <algorithm>
#include <cmath>

#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {

constexpr int kMarkTop = 200, kMarkSpacing = 20, kMarkLineWeight = 10, kMarkHeadWidth = 24;

struct MarkPage {
  explicit MarkPage(int width = 1000, int height = 600) : page(Spec(width, height)) {}
  static cant::pages::PageSpec Spec(int width, int height) {
    auto spec = SmallPage(width, height);
    spec.staves.push_back(MakeStave(kMarkTop, 50, width - 50, kMarkSpacing, 2));
    return spec;
  }
  void Fill(int left, int top, int right, int bottom) { page.Fill(left, top, right, bottom); }
  // A stroke from (x0, y0) to (x1, y1), a square of `thick` pixels stamped along it.
  void Line(double x0, double y0, double x1, double y1, int thick) {
    const int steps = int(std::ceil(std::max(std::abs(x1 - x0), std::abs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      const int x = int(std::lround(x0 + (x1 - x0) * t)), y = int(std::lround(y0 + (y1 - y0) * t));
      Fill(x - thick / 2, y - thick / 2, x - thick / 2 + thick, y - thick / 2 + thick);
    }
  }
  // The part of a ring between radii r0 and r1 around (cx, cy) on the side `up` of cy.
  void HalfRing(int cx, int cy, double r0, double r1, bool up) {
    for (int y = cy - int(r1) - 1; y <= cy + int(r1) + 1; ++y)
      for (int x = cx - int(r1) - 1; x <= cx + int(r1) + 1; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d >= r0 && d <= r1 && (up ? y < cy : y >= cy)) Fill(x, y, x + 1, y + 1);
      }
  }
  // A quarter note with its stem up: head [x, yHead) 24 x 16, stem at its right from yTop.
  CRect StemUpNote(int x, int yTop, int yHead) {
    Fill(x, yHead, x + kMarkHeadWidth, yHead + 16);
    Fill(x + kMarkHeadWidth - 3, yTop, x + kMarkHeadWidth, yHead + 8);
    return CRect(x, yTop, x + kMarkHeadWidth, yHead + 16);
  }
  void Encode() { page.Encode(); }
  const CRecogRunLengths& Runs() const { return page.ctx.runLengths; }
  StavePage page;
};

}  // namespace cant::recog::test
