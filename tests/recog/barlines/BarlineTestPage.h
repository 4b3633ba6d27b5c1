#pragma once
// A page for the barline stage: a 1-bit test page with staves drawn at known rows, a page
// context whose run tables are built over it, and a stave table filled with the drawn
// staves (staff detection is not part of these tests).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/TestPage.h"

namespace cant::recog::test {

struct DrawnStave {
  int left = 0, right = 0;
  int top = 0;       // first row of the top line at the left end
  int spacing = 20;  // between line tops
  int lines = 5;
  int thickness = 3;
  double slope = 0;  // rows per column (negative: the stave rises to the right)
  int joinFlags = 0, rightJoinFlags = 0;

  int LineTop(int i, int x) const { return top + i * spacing + static_cast<int>(std::lround(slope * (x - left))); }
  int LineCentre(int i, int x) const { return LineTop(i, x) + thickness / 2; }
  int FirstLine(int x) const { return LineCentre(0, x); }
  int LastLine(int x) const { return LineCentre(lines - 1, x); }
};

// Fills the stave table from the drawn staves (staff detection's part).
class DrawnStaffDetection : public IRecogStaffDetection {
 public:
  explicit DrawnStaffDetection(const std::vector<DrawnStave>* staves) : staves_(staves) {}
  int DetectStaves(CRecogPageContext& context) override {
    RecogStaveTable& t = *context.staveTable;
    t.staveCount = static_cast<int>(staves_->size());
    for (size_t i = 0; i < staves_->size(); ++i) {
      const DrawnStave& d = (*staves_)[i];
      RecogStaveRecord& r = t.staves[i];
      r.joinFlags = d.joinFlags;
      r.rightJoinFlags = d.rightJoinFlags;
      r.lineSpacing = d.spacing;
      r.left = d.left;
      r.right = d.right;
      r.sampleCount = 3;
      const int xs[3] = {d.left, (d.left + d.right) / 2, d.right};
      for (int s = 0; s < 3; ++s) {
        CStaveLineSet& ls = r.samples[s];
        ls.x = xs[s];
        ls.lineCount = d.lines;
        for (int k = 0; k < d.lines && k < kMaxStaveLines; ++k) ls.lineY[k] = d.LineCentre(k, xs[s]);
      }
    }
    t.SelectStave(0);
    return 1;
  }

 private:
  const std::vector<DrawnStave>* staves_;
};

class BarlinePage {
 public:
  BarlinePage(int width, int height, int dpi = 300) : page(width, height, dpi), dpi_(dpi), detection_(&staves) {}

  // Draws a stave and remembers it for the stave table.
  DrawnStave& AddStave(const DrawnStave& s) {
    for (int i = 0; i < s.lines; ++i) {
      for (int x = s.left; x < s.right; ++x) {
        const int y = s.LineTop(i, x);
        page.Fill(x, y, x + 1, y + s.thickness);
      }
    }
    staves.push_back(s);
    return staves.back();
  }
  // A vertical stroke of `width` columns from row `top` to row `bottom` (exclusive),
  // leaning `lean` columns per row (positive: to the right going down).
  void Stroke(int x, int top, int bottom, int width, double lean = 0) {
    for (int y = top; y < bottom; ++y) {
      const int dx = static_cast<int>(std::lround(lean * (y - top)));
      page.Fill(x + dx, y, x + dx + width, y + 1);
    }
  }
  // A barline through stave i from its top line's first row to its bottom line's last row.
  void Barline(int stave, int x, int width, int extendAbove = 0, int extendBelow = 0) {
    const DrawnStave& s = staves[static_cast<size_t>(stave)];
    Stroke(x, s.LineTop(0, x) - extendAbove, s.LineTop(s.lines - 1, x) + s.thickness + extendBelow, width);
  }
  // A system barline from the top line of stave a to the bottom line of stave b.
  void SystemBarline(int a, int b, int x, int width) {
    const DrawnStave& sa = staves[static_cast<size_t>(a)];
    const DrawnStave& sb = staves[static_cast<size_t>(b)];
    Stroke(x, sa.LineTop(0, x), sb.LineTop(sb.lines - 1, x) + sb.thickness, width);
  }
  // A round dot of diameter d centred on (cx, cy).
  void Dot(int cx, int cy, int d) {
    const double r = d / 2.0;
    for (int y = cy - d; y <= cy + d; ++y)
      for (int x = cx - d; x <= cx + d; ++x)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) page.Set(x, y, true);
  }
  // Dots in spaces 1 and 2 (or the given spaces) of stave i, centred on column cx.
  void RepeatDots(int stave, int cx, int d, int firstSpace = 1, int secondSpace = 2) {
    const DrawnStave& s = staves[static_cast<size_t>(stave)];
    for (int k : {firstSpace, secondSpace}) {
      const int cy = (s.LineCentre(k, cx) + s.LineCentre(k + 1, cx) + 1) / 2;
      Dot(cx, cy, d);
    }
  }

  // Builds the run tables and the stave table; false when that fails.
  bool Prepare(IRecogMessageSink* messages = nullptr) {
    RecogPageServices services;
    services.messages = messages;
    services.staffByProjection = staffDetection ? staffDetection : &detection_;
    context = std::make_unique<CRecogPageContext>(services);
    CRecogPageContext& c = *context;
    c.dibHeader = page.View();
    c.resolution = static_cast<int16_t>(dpi_);
    c.sixtyFourthInch = static_cast<int16_t>(dpi_ >= 128 ? dpi_ >> 6 : 1);
    c.sixthInch = static_cast<int16_t>(dpi_ / 6);
    c.pageFormat = page.Format();
    // A page without staves ends staff detection as failed; its tables are still built.
    return c.BuildRunLengths(page.Bits().data()) != 0 || (staves.empty() && !staffDetection && c.staveTable != nullptr);
  }

  RecogStaveRecord& Record(int i) { return context->staveTable->staves[i]; }
  RecogBarlineRecord& Bars(int i) { return (*context->barlineTable)[static_cast<size_t>(i)]; }
  RecogBarlineRecord& Gaps(int i) { return (*context->spaceBarlineTable)[static_cast<size_t>(i)]; }

  // A stage over the prepared context with its work memory.
  CRecogBarlineStage& Stage(IRecogBarlineAlignment* alignment = nullptr) {
    stage_ = std::make_unique<CRecogBarlineStage>(*context, alignment);
    counts_.assign(static_cast<size_t>(page.Stride()) * 8, 0);
    stage_->AllocateWork(counts_);
    return *stage_;
  }

  TestPage page;
  std::vector<DrawnStave> staves;
  IRecogStaffDetection* staffDetection = nullptr;  // fills the stave table instead of `staves`
  std::unique_ptr<CRecogPageContext> context;

 private:
  int dpi_;
  DrawnStaffDetection detection_;
  std::unique_ptr<CRecogBarlineStage> stage_;
  std::vector<int16_t> counts_;
};

// Lefts and kinds of a record's entries.
struct EntryView {
  int left, right, kind;
};
inline std::vector<EntryView> Entries(const RecogBarlineRecord& r) {
  std::vector<EntryView> v;
  for (int k = 1; k <= r.EntryCount(); ++k) v.push_back({r.Entry(k).left, r.Entry(k).right, r.Entry(k).kind});
  return v;
}

}  // namespace cant::recog::test
