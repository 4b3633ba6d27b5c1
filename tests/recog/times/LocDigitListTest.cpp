// The page's list of single digits: size, place, text and classifier tests before a blob is
// kept as a digit.
#include <gtest/gtest.h>

#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/times/LocDigitList.h"

namespace cant::recog::test {
namespace {

// Answers a fixed code for every square and counts the questions.
class FixedDigitNet : public ILocDigitClassifier {
 public:
  explicit FixedDigitNet(int code) : code_(code) {}
  int ClassifySingleDigit(const CRecogBox& square, CRecogBox& answered) override {
    ++asked;
    // Hands the square back as the answered one, without refining it.
    answered = square;
    return code_;
  }
  int asked = 0;

 private:
  int code_;
};

// The params point at the record inside the same object, so a copied DigitPage would still refer
// to the original's record.
struct DigitPage {
  DigitPage() : page(nullptr, nullptr, 1000, 1000) {
    record.lineSpacing = 20;
    params.stave = &record;
    // Asking for staves 0 and 1 puts them on the page; stave 2 stays absent, which a refusal case
    // below needs.
    page.GetStave(0);
    page.GetStave(1);
  }
  RecogStaveRecord record;
  CLocStaveParams params;
  CLocPage page;
};

TEST(LocDigitList, KeepsADigitSizedBlobTheNetReads) {
  DigitPage p;
  FixedDigitNet net(20);  // '3'
  CLocDigitList list(&p.page, &net);
  const CRecogBox blob{400, 300, 10, 24};  // 0.5 s wide, 1.2 s high
  EXPECT_TRUE(list.AddIfDigit(blob, 0, p.params));
  ASSERT_EQ(list.Items().size(), 1u);
  EXPECT_EQ(list.Items()[0].digit, 3);
  // The item keeps the blob's own box, not the square shown to the net.
  EXPECT_EQ(list.Items()[0].box, blob);
  list.Clear();
  EXPECT_TRUE(list.Items().empty());
}

TEST(LocDigitList, RefusesBeforeAskingTheNet) {
  struct Case {
    const char* what;
    CRecogBox box;
    int stave;
  };
  // Boxes are left, top, width, height. At spacing 20 the small one is 0.2 by 0.7 spacings and the
  // tall one 1.65 high; 995 + 10 passes the page width of 1000.
  const Case cases[] = {
      {"wider than high", {400, 300, 20, 18}, 0},
      {"too small", {400, 300, 4, 14}, 0},
      {"too tall", {400, 300, 10, 33}, 0},
      {"off the page", {995, 300, 10, 24}, 0},
      {"stave not on the page", {400, 300, 10, 24}, 2},
      {"negative stave", {400, 300, 10, 24}, -1},
  };
  for (const Case& c : cases) {
    DigitPage p;
    FixedDigitNet net(19);
    CLocDigitList list(&p.page, &net);
    EXPECT_FALSE(list.AddIfDigit(c.box, c.stave, p.params)) << c.what;
    EXPECT_EQ(net.asked, 0) << c.what;
  }
}

TEST(LocDigitList, RefusesWhatTheNetRejectsAndSquaresLeavingThePage) {
  DigitPage p;
  // The blob is the one accepted in the first test, so only the code can cause the refusal.
  for (int code : {0, 171, 30}) {
    FixedDigitNet net(code);
    CLocDigitList list(&p.page, &net);
    EXPECT_FALSE(list.AddIfDigit({400, 300, 10, 24}, 0, p.params)) << code;
  }
  FixedDigitNet net(18);
  CLocDigitList list(&p.page, &net);
  // The blob is inside the page, its square (side 36) is not.
  EXPECT_FALSE(list.AddIfDigit({2, 300, 10, 24}, 0, p.params));
  EXPECT_EQ(net.asked, 0);
  EXPECT_EQ(list.GetSquareAround({2, 300, 10, 24}), CRecogBox{});
  // The side is 1.5 times the height of 24. The margins are 14 left, 12 right, 7 above and 5
  // below, so a blob at x 2 would start its square at -12 and gets an empty box instead.
  EXPECT_EQ(list.GetSquareAround({400, 300, 10, 24}), (CRecogBox{386, 293, 36, 36}));
}

TEST(LocDigitList, StaveStartSymbolsOfTheSameStaveClaimTheirColumns) {
  DigitPage p;
  FixedDigitNet net(18);
  CLocDigitList list(&p.page, &net);
  p.page.timeSignatures.AddBoxItem(0, CRect(380, 100, 400, 200));  // ends where the blob starts
  p.page.clefs.AddValueItem(1, CRect(380, 100, 420, 200), 1);       // another stave
  EXPECT_TRUE(list.IsClearOfStaveStartSymbols({400, 300, 10, 24}, 0));
  EXPECT_TRUE(list.AddIfDigit({400, 300, 10, 24}, 0, p.params));
  // The clef covers rows 100 to 200 and the blob starts at 300: sharing columns on the same stave
  // is enough to refuse it.
  EXPECT_FALSE(list.AddIfDigit({405, 300, 10, 24}, 1, p.params));
  // Overlaps the blob by the single column 400.
  p.page.keySignatures.AddBoxItem(0, CRect(399, 100, 401, 200));
  EXPECT_FALSE(list.IsClearOfStaveStartSymbols({400, 300, 10, 24}, 0));
}

TEST(LocDigitList, TextWordsHideDigits) {
  DigitPage p;
  FixedDigitNet net(18);
  const CRecogBox blob{400, 300, 10, 20};
  // 80 % of the blob under each word.
  const CRecogBox under{400, 304, 60, 30};
  struct Case {
    const char* text;
    bool inside;
  };
  // Two letters are too few to hide a digit, but the two digits of 31 do. The mark in front of ~ab
  // does not make it long enough, while ~abc hides the blob.
  const Case cases[] = {
      {"word", true}, {"a", false}, {"ab", false}, {"3rd", true}, {"31", true},
      {"*bold", false}, {"~ab", false}, {"~abc", true},
  };
  for (const Case& c : cases) {
    std::vector<CLocTextWord> words = {{under, c.text}};
    CLocDigitList list(&p.page, &net, &words);
    EXPECT_EQ(list.IsInsideText(blob), c.inside) << c.text;
    // The net accepts each blob, so the text test alone decides.
    EXPECT_EQ(list.AddIfDigit(blob, 0, p.params), !c.inside) << c.text;
  }
  // Less than three quarters under a word does not hide it.
  std::vector<CLocTextWord> words = {{{400, 306, 60, 30}, "word"}};
  CLocDigitList list(&p.page, &net, &words);
  EXPECT_FALSE(list.IsInsideText(blob));
  // Without a word list no blob counts as inside text.
  CLocDigitList noText(&p.page, &net);
  EXPECT_FALSE(noText.IsInsideText(blob));
}

}  // namespace
}  // namespace cant::recog::test
