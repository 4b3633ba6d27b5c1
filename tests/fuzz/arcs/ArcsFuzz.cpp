// The beam manager and the arcs pass of one random page: staves of random spacing and line
// count, long strokes, dashed lines, curves, wedges, hooks and noise on it; stems carrying
// beam segments of random course at random places; a digit and a text reader answering from
// the input. Nothing may be read or written outside the page or the fixed tables, every loop
// must end, and the groups and tuplets must keep their bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

// Beam attachments made straight from the line: a stem takes a line crossing it.
class LinePasses : public ILocStavePasses {
 public:
  explicit LinePasses(Input& in) : in_(in) {}
  // Gives the stem's top or bottom end, chosen by end, to the first line that reaches past the
  // stem on either side. An end that already has beams refuses further lines, and one free end in
  // eight is refused by the input. A line reaching past neither side leaves both counts at 0, so
  // that end stays free for a later line.
  bool AttachBeam(CLocStem& stem, const CLocStaveParams&, int y, int left, int right, int t, double slope,
                  int end) override {
    CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
    if (b.leftCount || b.rightCount || in_.Next(8) == 0) return false;
    b.firstLineY = y;
    // Further beams lie towards the middle of the stem: down the page from the top end, up from
    // the bottom end. With t = 6 the step is 6 or -6, and it is never 0.
    b.step = end ? -std::max(t, 1) : std::max(t, 1);
    b.slope = slope;
    b.leftCount = left < stem.stemRect.left ? 1 + in_.Next(4) : 0;
    b.rightCount = right > stem.stemRect.right ? 1 + in_.Next(4) : 0;
    b.lastLeftLineY = b.lastRightLineY = y + b.leftCount * b.step;
    return b.leftCount || b.rightCount;
  }
  void CommitBeamed(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams&, int, int,
                    int beam) override {
    // Only the stem's left edge and the beam number come from the call; the other values are the
    // same for every stem.
    builder.AddStem(cursor, stem.stemRect.left, 5, 0, true, beam);
    stem.committed = 1;
  }

 private:
  Input& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  // One stream feeds the drawing, the stems and the callbacks alike, so adding, removing or moving
  // a Next call changes what every later value of a stored input means.
  Input in{data, size};
  const int width = 200 + in.Next(1000);
  const int height = 200 + in.Next(1200);
  cant::fuzz::FuzzPage bitmap(width, height);
  CRecogPageContext ctx;
  ctx.resolution = 300;
  ctx.sixtyFourthInch = 4;
  ctx.sixthInch = 50;
  ctx.pageFormat = RecogPageFormat{width, height, bitmap.Stride(), bitmap.Stride() * height, 1};
  ctx.staveTable = new RecogStaveTable();
  RecogStaveTable& t = *ctx.staveTable;
  const int staves = in.Next(5);
  int top = in.Next(height / 3);
  for (int s = 0; s < staves; ++s) {
    const int spacing = 4 + in.Next(36), thick = 1 + in.Next(5), lines = 1 + in.Next(6);
    // Both margins are under a third of the width, so left stays below right: at width 200, left
    // is at most 65 and right at least 135.
    const int left = in.Next(width / 3), right = width - in.Next(width / 3);
    RecogStaveRecord& r = t.staves[t.staveCount++];
    r.lineSpacing = spacing;
    r.lineThickness = thick * lines;
    r.left = left;
    // Fill stops before right, while the record holds the last inked column.
    r.right = right - 1;
    // At least two samples, since the spacing of their x divides by sampleCount - 1.
    r.sampleCount = 2 + in.Next(4);
    const int rise = in.Next(2 * spacing + 1) - spacing;
    for (int k = 0; k < r.sampleCount; ++k) {
      CStaveLineSet& l = r.samples[k];
      // Spreads the samples from the first inked column to the last: left 20, right 180 and three
      // samples give 20, 99 and 179.
      l.x = left + k * (right - 1 - left) / (r.sampleCount - 1);
      l.lineCount = lines;
      l.spacingHint = spacing;
      // The table's lines may slope while the ink below is drawn level, so the two can disagree. A
      // rise of 8 over four samples adds 0, 2, 4 and 6.
      for (int j = 0; j < lines; ++j) l.lineY[j] = top + j * spacing + rise * k / r.sampleCount;
    }
    for (int j = 0; j < lines; ++j) bitmap.Fill(left, top + j * spacing, right, top + j * spacing + thick);
    // Staves can run past the bottom of the page; Fill clips their ink, but the table keeps the
    // rows.
    top += lines * spacing + in.Next(10 * spacing);
  }
  const int things = in.Next(300);
  for (int k = 0; k < things; ++k) {
    const int x = in.Next(width), y = in.Next(height);
    switch (in.Next(7)) {
      case 0: bitmap.Fill(x, y, x + in.Next(width), y + 1 + in.Next(4)); break;  // long strokes
      case 1: {  // dashed lines
        const int dash = 1 + in.Next(20), gap = 1 + in.Next(10), n = in.Next(60);
        for (int d = 0; d < n; ++d) bitmap.Fill(x + d * (dash + gap), y, x + d * (dash + gap) + dash, y + 2);
        break;
      }
      case 2: {  // curves either way
        const int w = 10 + in.Next(600), rise = in.Next(120) - 60, th = 1 + in.Next(5);
        for (int c = 0; c <= w; ++c) {
          // d runs from -1 to 1, so the middle of the curve is at y and both ends at y - rise. A
          // rise of 40 lifts the ends 40 rows above the middle; a negative one turns the curve
          // over.
          const double d = 2.0 * c / w - 1;
          const int cy = y - static_cast<int>(rise * d * d);
          bitmap.Fill(x + c, cy, x + c + 1, cy + th);
        }
        break;
      }
      case 3: {  // wedges
        const int w = 10 + in.Next(400), open = in.Next(60);
        for (int c = 0; c <= w; ++c) {
          // The two strokes start together at x and part to the right: with open 40 and w 100,
          // they are 10 rows above and below y at c = 50.
          bitmap.Fill(x + c, y - open * c / w / 2, x + c + 1, y - open * c / w / 2 + 2);
          bitmap.Fill(x + c, y + open * c / w / 2, x + c + 1, y + open * c / w / 2 + 2);
        }
        break;
      }
      case 4: {  // hooked lines
        const int w = 10 + in.Next(500), hook = in.Next(80) - 40;
        bitmap.Fill(x, y, x + w, y + 2);
        // A negative hook points up, so the rows are put in order first; Fill draws nothing when
        // top is not above bottom.
        bitmap.Fill(x, std::min(y, y + hook), x + 2, std::max(y, y + hook));
        bitmap.Fill(x + w - 2, std::min(y, y + hook), x + w, std::max(y, y + hook));
        break;
      }
      case 5: bitmap.Fill(x, y, x + 1 + in.Next(40), y + 1 + in.Next(40)); break;  // blobs
      default: bitmap.Fill(x, y, x + 1, y + 1); break;
    }
  }
  // Drawing has to be finished here, as the passes below work from the encoded runs.
  if (!ctx.runLengths.EncodePage(ctx.pageFormat, bitmap.Bits().data())) return 0;
  LinePasses passes(in);
  CLocPage page(&ctx.runLengths, &t, width, height);
  page.SetStavePasses(&passes);
  const uint16_t pageSize[2] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  for (int s = 0; s < t.staveCount; ++s) {
    CLocStave* stave = page.GetStave(s);
    // A stave whose measurements are refused stays in the test with whatever parameters it has by
    // then.
    try {
      stave->params.SetFromStave(&t.staves[s], pageSize, 20, 22, 0);
    } catch (const CLocExc&) {
    }
    stave->params.staveHeight = std::max(stave->params.staveHeight, 0);
    const int stems = in.Next(60);
    for (int k = 0; k < stems; ++k) {
      const int x = in.Next(width), y = in.Next(height), len = in.Next(200);
      int index = 0;
      try {
        index = stave->AddStem(CRect(x, y, x + 1 + in.Next(6), y + len));
      } catch (const CLocExc_BadNum&) {
        // Here the exception only ends this stave's stems, and those already added stay; the same
        // exception out of Sort aborts.
        break;
      }
      CLocStem& stem = stave->stems[index];
      stem.noteCount = in.Next(3);
      for (int n = 0; n < stem.noteCount; ++n) {
        // Every head of a stem gets the same box, left of the stem's lower end; only the keys
        // differ.
        stem.notes[n].headRect = CRect(x - 10, y + len - 8, x, y + len + 8);
        stem.notes[n].key = static_cast<unsigned>(in.Next(20));
      }
      for (int end = 0; end < 2; ++end) {
        if (in.Next(3) == 0) continue;
        CLocSegment& seg = stem.segmentFits[end];
        seg.valid = 1;
        seg.x0 = x - in.Next(100);
        seg.x1 = x + in.Next(100);
        // The segment starts within 10 rows of the stem's end and its far end lies within 20 rows
        // of that. Thickness runs from -2 to 13, so zero and negative values are tried too.
        seg.y0 = (end ? y + len : y) + in.Next(21) - 10;
        seg.y1 = seg.y0 + in.Next(41) - 20;
        seg.thickness = in.Next(16) - 2;
        seg.beamCount = in.Next(5);
        // Both x are equal only when both offsets are 0; the slope is then set to 0 instead of
        // dividing by zero.
        seg.slope = seg.x1 != seg.x0 ? double(seg.y1 - seg.y0) / (seg.x1 - seg.x0) : 0.0;
      }
    }
  }
  try {
    page.beams.Sort();
  } catch (const CLocExc&) {
  } catch (const CLocExc_BadNum&) {
    std::abort();  // an index computed wrongly
  }
  // Checked even when Sort stopped with a CLocExc, so the groups must keep their bounds after an
  // interrupted sort as well.
  for (int g = 0; g < page.beams.GroupCount(); ++g)
    if (page.beams.Group(g).StemCount() < 1 || page.beams.Group(g).StemCount() > CLocBeamPage::kMaxStems) std::abort();
  CLocArches arches(&ctx.runLengths, &page);
  arches.tupletsOn = in.Next(4) != 0;
  arches.SetDigitReader([&in](const CRect& r, CRect& found) {
    found = CRect(r.left, r.top, r.left + std::max(r.Width() / 2, 1), r.bottom);
    // Answers run from -2 to 11, beyond single digits both ways, to try the tuplet bounds checked
    // after Run.
    return in.Next(14) - 2;
  });
  arches.SetTieClassifier([&in](const CRect&) { return 206 + in.Next(4); });
  arches.SetTextReader([&in](const CRect& r) {
    std::vector<ArcTextItem> items;
    const int n = in.Next(4);
    // The characters go two past '9', so ':' and ';' turn up among the digits, and the boxes may
    // reach beyond the right edge of r.
    for (int k = 0; k < n; ++k) items.push_back({CRect(r.left + 10 * k, r.top, r.left + 10 * k + 8, r.bottom),
                                                 std::string(1, static_cast<char>('0' + in.Next(12)))});
    return items;
  });
  std::vector<ArcTextItem> numbers;
  for (int k = in.Next(6); k > 0; --k) {
    // Boxes may start up to 20 pixels off the left or top of the page and may have no width or
    // height.
    const int x = in.Next(width) - 20, y = in.Next(height) - 20;
    numbers.push_back({CRect(x, y, x + in.Next(40), y + in.Next(40)), std::string(1, static_cast<char>('0' + in.Next(10)))});
  }
  arches.SetNumberCandidates(std::move(numbers));
  // The readers and number candidates have to be set before this call; the readers take their
  // answers from the input as they are asked.
  arches.Run(t);
  for (const CTuplet& tu : arches.Tuplets())
    if (tu.number < 2 || tu.number > 10) std::abort();
  CRecogScoreGrid grid;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder(grid, ids);
  builder.CreatePart();
  builder.BeginPage("", 1, {75600, 106920}, 300);
  builder.BuildMeasures(t);
  // Beams and arcs are committed after the part, page and measures have been built from the same
  // stave table.
  page.beams.CommitAll(builder, 0);
  arches.CommitAll(builder, 0);
  page.ClearPage();
  return 0;
}
