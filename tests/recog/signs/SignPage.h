#pragma once
// A drawn stave for the key-signature recognisers (top line y 200, line spacing 20, so staff
// position p lies at y 200 + 10p) with sharps, flats and naturals drawn stroke by stroke, the
// flats' strokes handed in as the stave's vertical segments (by decreasing left edge), and a
// classifier that answers from the drawn signs.
#include <algorithm>
#include <vector>

#include "recog/signs/KeySignatureRecognizer.h"
#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {

constexpr int kSignTop = 200, kSignSpacing = 20;

// The scorers' sharp: box [left, y - 32, left + 20, y + 32] (stave height 80): strokes of 2
// columns at left + 5 and left + 13, two bars 4 rows thick rising to the right.
inline void DrawBoxSharp(StavePage& p, int left, int y) {
  p.Fill(left + 5, y - 30, left + 7, y + 30);
  p.Fill(left + 13, y - 30, left + 15, y + 30);
  for (int c = 0; c < 20; ++c) {
    p.Fill(left + c, y - 9 - c / 5, left + c + 1, y - 5 - c / 5);
    p.Fill(left + c, y + 9 - c / 5, left + c + 1, y + 13 - c / 5);
  }
}
inline int PosY(int p) { return kSignTop + p * kSignSpacing / 2; }

// `label` for a box whose centre lies in one of the drawn signs' boxes, 171 otherwise.
class DrawnSigns : public ISignClassifier {
 public:
  struct Sign {
    CRecogBox box;
    int label;
  };
  std::vector<Sign> signs;
  int asked = 0;
  int ClassifySign(const CRecogBox& b) override {
    ++asked;
    const int cx = b.x + b.width / 2, cy = b.y + b.height / 2;
    for (const Sign& s : signs)
      if (cx >= s.box.x && cx < s.box.x + s.box.width && cy >= s.box.y && cy < s.box.y + s.box.height) return s.label;
    return 171;
  }
};

struct SignPage {
  SignPage() : page(Spec()) {
    kpage.runs = &page.ctx.runLengths;
    kpage.buffer = buffer.data();
    kpage.classifier = &oracle;
    stave.record = &page.Record(0);
  }
  static cant::pages::PageSpec Spec() {
    auto spec = SmallPage(1100, 500);
    spec.staves.push_back(MakeStave(kSignTop, 50, 1000, kSignSpacing, 2));
    return spec;
  }
  // Strokes at x and x + 9, three spacings tall, two bars.
  void Sharp(int x, int p) {
    const int y = PosY(p);
    page.Fill(x, y - 30, x + 2, y + 30);
    page.Fill(x + 9, y - 30, x + 11, y + 30);
    page.Fill(x - 3, y - 9, x + 14, y - 5);
    page.Fill(x - 3, y + 5, x + 14, y + 9);
    oracle.signs.push_back({{x - 3, y - 30, 17, 60}, kLabelSharp});
  }
  // The stroke at x from two spacings above y(p) to half one below, the bowl to its right.
  void Flat(int x, int p) {
    const int y = PosY(p);
    page.Fill(x, y - 40, x + 2, y + 10);
    page.Fill(x + 2, y - 10, x + 12, y - 7);
    page.Fill(x + 10, y - 10, x + 13, y + 6);
    page.Fill(x + 2, y + 6, x + 13, y + 10);
    Segment({x, y - 40, 2, 50});
    oracle.signs.push_back({{x - 3, y - 40, 20, 50}, kLabelFlat});
  }
  // The left stroke reaches up, the right one (10 to the right) down.
  void Natural(int x, int p) {
    const int y = PosY(p);
    page.Fill(x, y - 30, x + 2, y + 15);
    page.Fill(x + 10, y - 15, x + 12, y + 30);
    page.Fill(x, y - 12, x + 12, y - 8);
    page.Fill(x, y + 8, x + 12, y + 12);
    oracle.signs.push_back({{x - 1, y - 30, 14, 60}, kLabelNatural});
  }
  void Segment(const CRecogBox& b) {
    segments.push_back(b);
    std::sort(segments.begin(), segments.end(), [](const CRecogBox& a, const CRecogBox& c) { return a.x > c.x; });
  }
  // The run tables brought up to date and the segments handed to the stave view.
  const KeySignStave& Stave() {
    page.Encode();
    stave.segments = segments.data();
    stave.segmentCount = static_cast<int>(segments.size());
    return stave;
  }

  StavePage page;
  std::vector<int16_t> buffer = std::vector<int16_t>(4096);
  DrawnSigns oracle;
  KeySignPage kpage;
  KeySignStave stave;
  std::vector<CRecogBox> segments;
};

}  // namespace cant::recog::test
