// The segment scanners of the stem pass over the zones of each bar: on a sloped stave they
// follow the lines over the bar, so stems of notes far above the stave's high end and far
// below its low end are scanned, which the stave's own zones, measured at its two ends, leave
// out; on a one-line stave the bars' zones reach a stave height around the line, where the
// stave's own have no height.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/driver/BarlineTable.h"
#include "recog/stem/StemPass.h"

namespace cant::recog::test {
namespace {

bool Covers(const CRect& r, const cant::pages::Box& b) {
  if (r.left > b.right + 1 || b.left > r.right + 1) return false;
  const double overlap = std::min<double>(r.bottom, b.bottom) - std::max<double>(r.top, b.top);
  return overlap >= 0.5 * b.Height();
}

// Which drawn stems the narrow scanner's list holds after the stave's pass; with a barline at
// column 800 or with none.
std::vector<bool> ScannedStems(const cant::pages::StaveSpec& stave, const std::vector<cant::pages::ChordSpec>& chords,
                               bool withBarline) {
  cant::pages::PageSpec spec = SmallPage(1600, 900);
  spec.staves.push_back(stave);
  StemPage page(spec, chords);
  if (withBarline) {
    auto bars = std::make_unique<RecogBarlineTable>();
    RecogBarlineRecord& r = (*bars)[0];
    r.slots[1].left = 800;
    r.slots[1].right = 803;
    r.SetCount(2);
    page.page.ctx.barlineTable = std::move(bars);
  }
  CStemPass pass(page.ctx, page.page.ctx.staveTable);
  RunStaveStemPass(pass, page, 0, 1);
  std::vector<bool> found;
  for (const auto& s : page.truth.stems) {
    bool any = false;
    for (int i = 0; i < pass.narrow.Count(); ++i) any = any || Covers(pass.narrow.Segment(i), s.box);
    found.push_back(any);
  }
  return found;
}

cant::pages::ChordSpec Chord(double x, double step, bool up) {
  cant::pages::ChordSpec c;
  c.x = x;
  c.steps = {step};
  c.up = up;
  return c;
}

TEST(StemScanZones, StemsFarFromASlopedStaveAreScannedBarByBar) {
  // The right end 240 rows higher than the left: three stave heights over the width. Five
  // spaces under the low end with the stem down, five over the high end with the stem up.
  const auto stave = MakeStave(400, 100, 1500, 20, 2, 5, 240);
  const std::vector<cant::pages::ChordSpec> chords = {Chord(300, -10, false), Chord(1300, 18, true)};
  EXPECT_EQ(ScannedStems(stave, chords, true), (std::vector<bool>{true, true}));
  EXPECT_EQ(ScannedStems(stave, chords, false), (std::vector<bool>{false, false})) << "the stave's own zones";
}

TEST(StemScanZones, StemsBesideAOneLineStaveAreScannedBarByBar) {
  // Heads a space above the line with the stem up, a space below it with the stem down: no
  // stem crosses the line's rows.
  const auto stave = MakeStave(400, 100, 1500, 20, 2, 1);
  const std::vector<cant::pages::ChordSpec> chords = {Chord(400, 2, true), Chord(1200, -2, false)};
  EXPECT_EQ(ScannedStems(stave, chords, true), (std::vector<bool>{true, true}));
  EXPECT_EQ(ScannedStems(stave, chords, false), (std::vector<bool>{false, false})) << "the stave's own zones";
}

}  // namespace
}  // namespace cant::recog::test
