// The time-signature localiser on generated staves, with nets that answer from the page's
// truth (the glyph under most of the box).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recog/locpage/LocPage.h"
#include "recog/stave/GreyImage.h"
#include "TimesTestGlyphs.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/times/TimeSignLocaliser.h"

namespace cant::recog::test {
namespace {

// Runs the time-signature localiser over generated pages and checks the items it leaves in the
// page's time-signature manager. The nets are replaced by a lookup in the page's truth, so a
// failure points at the search and grouping, not at classification. LocaliserPage wires page, grey
// copy, location page, nets and localiser together; a test then calls LocaliseAll and reads
// loc->timeSignatures. The nets count the questions put to them, which lets a test show that a
// sign was ruled out before a net was asked. The last test feeds plain boxes to the static
// grouping and voting steps and needs no page.
class TruthNets : public ITimeSignNets {
 public:
  explicit TruthNets(const cant::pages::PageGeometry& truth) : truth_(truth) {}
  int ClassifyTimeSignNumber(const CRecogBox& box) override {
    ++numberQuestions;
    const std::string name = Under(box);
    // "timeSig" is seven characters, so a size of 8 leaves room for one digit: "timeSig4" gives
    // 175. "timeSigCommon" is longer and falls through to 171, the same answer as for a box over
    // nothing.
    if (name.size() == 8 && name.rfind("timeSig", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[7])))
      return 171 + (name[7] - '0');
    return 171;
  }
  int ClassifySemicircleTimeSign(const CRecogBox& box) override {
    ++semicircleQuestions;
    const std::string name = Under(box);
    if (name == "timeSigCommon") return 125;
    if (name == "timeSigCutCommon") return 126;
    return 171;
  }
  int numberQuestions = 0;
  int semicircleQuestions = 0;

 private:
  // The glyph whose ink box shares the most area with the box.
  std::string Under(const CRecogBox& box) const {
    // Stays empty when no glyph touches the box, which both classifiers turn into 171. On equal
    // areas the earlier symbol wins, as the comparison is strict.
    std::string best;
    double bestArea = 0;
    for (const auto& s : truth_.symbols) {
      // The box is stored as origin and size, the ink as edges, hence the sums. A gap gives a
      // negative extent, so both signs are tested: the product of two negatives would pass for an
      // area.
      const double w = std::min<double>(box.x + box.width, s.box.right) - std::max<double>(box.x, s.box.left);
      const double h = std::min<double>(box.y + box.height, s.box.bottom) - std::max<double>(box.y, s.box.top);
      if (w > 0 && h > 0 && w * h > bestArea) {
        bestArea = w * h;
        best = s.name;
      }
    }
    return best;
  }
  // A reference into the page's own truth, so the page must outlive the nets.
  const cant::pages::PageGeometry& truth_;
};

// `staves` staves of `lines` lines at spacing 20, one system; the glyphs as given.
struct LocaliserPage {
  LocaliserPage(int staves, int lines, const std::vector<cant::pages::GlyphSpec>& glyphs) {
    cant::pages::PageSpec spec = SmallPage(1400, 300 + 220 * staves);
    for (int i = 0; i < staves; ++i) spec.staves.push_back(MakeStave(150 + 220 * i, 60, 1340, 20, 3, lines));
    spec.glyphs = glyphs;
    page = std::make_unique<StavePage>(spec);
    RecogStaveTable& t = *page->ctx.staveTable;
    // Bit 4 joins a stave to the one below it, so the last stave goes without. A single stave gets
    // no join at all.
    for (int i = 0; i + 1 < staves; ++i) t.staves[i].joinFlags |= 4;
    MakeGreyCopy(page->ctx.dibHeader, grey);
    loc = std::make_unique<CLocPage>(&page->ctx.runLengths, page->ctx.staveTable, spec.width, spec.height);
    nets = std::make_unique<TruthNets>(page->generated.truth);
    localiser = std::make_unique<CTimeSignLocaliser>(*loc, page->ctx.runLengths, *page->ctx.staveTable, &grey,
                                                     nets.get());
  }
  // Members are destroyed from the last to the first, so the localiser goes before the nets,
  // tables and images it was handed. Keep this order.
  std::unique_ptr<StavePage> page;
  CRecogGreyImage grey;
  std::unique_ptr<CLocPage> loc;
  std::unique_ptr<TruthNets> nets;
  std::unique_ptr<CTimeSignLocaliser> localiser;
};

TEST(TimeSignLocaliser, FourFourOnThreeStavesIsOneItemWithThreeParts) {
  std::vector<cant::pages::GlyphSpec> glyphs;
  for (int s = 0; s < 3; ++s) {
    // Steps count half spacings up from the bottom line, so 6 and 2 are the middles of the upper
    // and lower halves of a five-line stave.
    glyphs.push_back(Glyph("timeSig4", s, 6, 300));
    glyphs.push_back(Glyph("timeSig4", s, 2, 300));
  }
  LocaliserPage p(3, 5, glyphs);
  p.localiser->LocaliseAll();
  const CLocMgrTimeSign& mgr = p.loc->timeSignatures;
  ASSERT_EQ(mgr.GetCount(), 1);
  const auto* item = mgr.GetTimeItem(0);
  EXPECT_EQ(item->numerator, 4);
  EXPECT_EQ(item->denominator, 4);
  EXPECT_EQ(item->key, 0);
  ASSERT_EQ(item->parts.size(), 3u);
  for (const auto& part : item->parts) {
    EXPECT_EQ(part.found, 1);
    // The glyphs' origin is 300. The part may be wider than the digits, but has to cover the
    // columns from about there to 330.
    EXPECT_LE(part.rect.left, 302);
    EXPECT_GE(part.rect.right, 330);
  }
  EXPECT_GT(p.nets->numberQuestions, 0);
}

TEST(TimeSignLocaliser, SemicirclesGiveCommonAndCutTime) {
  LocaliserPage p(1, 5, {Glyph("timeSigCommon", 0, 4, 300), Glyph("timeSigCutCommon", 0, 4, 700)});
  p.localiser->LocaliseAll();
  const CLocMgrTimeSign& mgr = p.loc->timeSignatures;
  ASSERT_EQ(mgr.GetCount(), 2);
  // A numerator of 0 marks a semicircle sign; the denominator tells common time (4) from cut time
  // (2).
  EXPECT_EQ(mgr.GetTimeItem(0)->numerator, 0);
  EXPECT_EQ(mgr.GetTimeItem(0)->denominator, 4);
  EXPECT_EQ(mgr.GetTimeItem(1)->numerator, 0);
  EXPECT_EQ(mgr.GetTimeItem(1)->denominator, 2);  // handed to the builder as (0, 2)
  EXPECT_LT(mgr.GetTimeItem(0)->rect.left, 320);
  EXPECT_GT(mgr.GetTimeItem(1)->rect.left, 680);
}

TEST(TimeSignLocaliser, FourLineStavesHaveNoSemicircles) {
  LocaliserPage p(1, 4, {Glyph("timeSigCommon", 0, 3, 300)});
  // Asks the box finder directly at fifty columns around the glyph, so the refusal is shown in the
  // finder itself and not just in the final result.
  for (int x = 280; x < 330; ++x) EXPECT_EQ(p.localiser->FindSemicircleBox(0, x), CRecogBox{}) << x;
  p.localiser->LocaliseAll();
  EXPECT_EQ(p.nets->semicircleQuestions, 0);
}

TEST(TimeSignLocaliser, ClefAndKeyItemsHideSemicircles) {
  LocaliserPage p(1, 5, {Glyph("timeSigCommon", 0, 4, 300)});
  // The clef's columns 290 to 320 take in the sign's origin at 300.
  p.loc->clefs.AddValueItem(0, CRect(290, 100, 320, 300), 1);
  p.localiser->LocaliseAll();
  EXPECT_EQ(p.loc->timeSignatures.GetCount(), 0);
  EXPECT_EQ(p.nets->semicircleQuestions, 0);
}

TEST(TimeSignLocaliser, PairsWithoutACodeRecordNothing) {
  // 5/16 has no time-signature code.
  LocaliserPage p(1, 5, {Glyph("timeSig5", 0, 6, 300), Glyph("timeSig1", 0, 2, 290), Glyph("timeSig6", 0, 2, 318)});
  p.localiser->LocaliseAll();
  EXPECT_EQ(p.loc->timeSignatures.GetCount(), 0);
}

TEST(TimeSignLocaliser, VotingAndGrouping) {
  const std::vector<CRecogBox> boxes = {
      {100, 10, 20, 40}, {102, 10, 18, 40}, {104, 10, 17, 40}, {106, 10, 13, 40},  // one group
      {300, 10, 20, 40},                                                           // another
  };
  const auto groups = CTimeSignLocaliser::GroupCandidateBoxes(boxes);
  // Left edges 100 to 106 fall together; the box at 300 is far enough away to open a second group.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 4u);
  // Right edges 120, 120, 121, 119: the first box gets three votes.
  EXPECT_EQ(CTimeSignLocaliser::VoteAlignedBox(groups[0]), boxes[0]);
  // An empty group is allowed and yields a default box.
  EXPECT_EQ(CTimeSignLocaliser::VoteAlignedBox({}), CRecogBox{});
  // Only the first hundred boxes of a long group vote.
  std::vector<CRecogBox> many(150, CRecogBox{0, 0, 10, 10});
  for (int i = 0; i < 100; ++i) many[static_cast<size_t>(i)].width = 10 + 3 * i;
  EXPECT_EQ(CTimeSignLocaliser::VoteAlignedBox(many).width, 10);
}

}  // namespace
}  // namespace cant::recog::test
