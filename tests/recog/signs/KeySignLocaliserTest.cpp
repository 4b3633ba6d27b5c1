// The page-wide key-signature run on a drawn stave: every recogniser group, the resolution
// across groups, and the survivors into the manager.
#include <gtest/gtest.h>

#include <vector>

#include "SignPage.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/signs/FlatSignatureRecognizer.h"
#include "recog/signs/KeySignatureLocaliser.h"
#include "recog/signs/NaturalSignatureRecognizer.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {
namespace {

// Holds both ends of a run: the drawing in sp and the located items in page. Run is called once
// the signs are drawn.
struct Localised {
  SignPage sp;
  CLocPage page{nullptr, nullptr, 1100, 500};
  void Run() {
    // Stave 0 of the located page must refer to the drawn record before the run. The record lives
    // in sp, which is declared first and so is destroyed after page.
    page.GetStave(0)->params.stave = &sp.page.Record(0);
    const KeySignStave& st = sp.Stave();
    RecognizeKeySignatures(page.keySignatures, &st, 1, sp.kpage);
  }
};

TEST(KeySignLocaliser, NaturalsCancellingSharpsJoinTheFlatsAfterThem) {
  Localised l;
  l.sp.Natural(120, 0);
  l.sp.Natural(140, 3);
  l.sp.Flat(200, 4);
  l.sp.Flat(222, 1);
  l.Run();
  // Naturals left on their own would make a second item, so a count of 1 shows that both rows
  // ended up in one.
  ASSERT_EQ(l.page.keySignatures.GetCount(), 1);
  const auto* item = l.page.keySignatures.KeyItem(0);
  EXPECT_EQ(item->flats, 1);
  EXPECT_EQ(item->accidentalCount, 2);
  EXPECT_EQ(item->naturalCount, 2);
  EXPECT_EQ(item->confirmed, 1);
  // The naturals are kept apart from the key's own signs: the first accidental is the flat at 200,
  // not the natural at 120.
  EXPECT_EQ(item->accidentals[0].left, 200);
}

TEST(KeySignLocaliser, TrebleSharpsAloneMakeASharpItem) {
  Localised l;
  l.sp.Sharp(120, 0);
  l.sp.Sharp(144, 3);
  l.sp.Sharp(168, -1);
  l.Run();
  // The other recogniser groups see the same drawing, so a single item also means that no rival
  // row of theirs survived.
  ASSERT_EQ(l.page.keySignatures.GetCount(), 1);
  EXPECT_EQ(l.page.keySignatures.KeyItem(0)->flats, 0);
  EXPECT_EQ(l.page.keySignatures.KeyItem(0)->accidentalCount, 3);
}

TEST(KeySignLocaliser, EveryRecogniserStopsAtItsCapacity) {
  SignPage sp;
  sp.Sharp(120, 0);
  sp.Sharp(144, 3);
  // Signs of one row start 24 pixels apart, while this one starts 276 after the last, so it opens
  // a second row. The naturals below form two rows in the same way.
  sp.Sharp(420, 0);
  sp.Sharp(444, 3);
  sp.Natural(620, 0);
  sp.Natural(640, 3);
  sp.Natural(820, 0);
  sp.Natural(840, 3);
  const KeySignStave& st = sp.Stave();
  std::vector<KeySignatureCandidate> c(2);
  for (const int capacity : {0, 1}) {
    sp.kpage.capacity = capacity;
    EXPECT_EQ(TrebleSharpSignatureRecognizer(sp.kpage).RecognizeAll(&st, 1, c.data()), capacity);
    EXPECT_EQ(NaturalSignatureRecognizer(sp.kpage).RecognizeAll(&st, 1, c.data()), capacity);
    // Nothing was drawn for these two recognisers, so only the upper bound is checked, not an
    // exact count.
    EXPECT_LE(CClefSharpSignatureRecognizer(sp.kpage).RecognizeAll(&st, 1, c.data()), capacity);
    EXPECT_LE(FlatSignatureRecognizer(sp.kpage, 1).RecognizeAll(&st, 1, c.data()), capacity);
  }
  // With room for both rows each recogniser returns 2, which shows that the 0 and 1 above were set
  // by the capacity and not by the drawing.
  sp.kpage.capacity = 2;
  EXPECT_EQ(TrebleSharpSignatureRecognizer(sp.kpage).RecognizeAll(&st, 1, c.data()), 2);
  EXPECT_EQ(NaturalSignatureRecognizer(sp.kpage).RecognizeAll(&st, 1, c.data()), 2);
}

TEST(KeySignLocaliser, EmptyPageAddsNothing) {
  Localised l;
  l.Run();
  EXPECT_EQ(l.page.keySignatures.GetCount(), 0);
  CLocPage none(nullptr, nullptr, 100, 100);
  // With a count of 0 the stave pointer may be null.
  RecognizeKeySignatures(none.keySignatures, nullptr, 0, l.sp.kpage);
  EXPECT_EQ(none.keySignatures.GetCount(), 0);
}

}  // namespace
}  // namespace cant::recog::test
