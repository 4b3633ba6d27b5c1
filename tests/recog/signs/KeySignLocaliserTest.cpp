// The page-wide key-signature run on a drawn stave: every recogniser group, the resolution
// across groups, and the survivors into the manager.
#include <gtest/gtest.h>

#include "SignPage.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/signs/KeySignatureLocaliser.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {
namespace {

struct Localised {
  SignPage sp;
  CLocPage page{nullptr, nullptr, 1100, 500};
  void Run() {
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
  ASSERT_EQ(l.page.keySignatures.GetCount(), 1);
  const auto* item = l.page.keySignatures.KeyItem(0);
  EXPECT_EQ(item->flats, 1);
  EXPECT_EQ(item->accidentalCount, 2);
  EXPECT_EQ(item->naturalCount, 2);
  EXPECT_EQ(item->confirmed, 1);
  EXPECT_EQ(item->accidentals[0].left, 200);
}

TEST(KeySignLocaliser, TrebleSharpsAloneMakeASharpItem) {
  Localised l;
  l.sp.Sharp(120, 0);
  l.sp.Sharp(144, 3);
  l.sp.Sharp(168, -1);
  l.Run();
  ASSERT_EQ(l.page.keySignatures.GetCount(), 1);
  EXPECT_EQ(l.page.keySignatures.KeyItem(0)->flats, 0);
  EXPECT_EQ(l.page.keySignatures.KeyItem(0)->accidentalCount, 3);
}

TEST(KeySignLocaliser, EmptyPageAddsNothing) {
  Localised l;
  l.Run();
  EXPECT_EQ(l.page.keySignatures.GetCount(), 0);
  CLocPage none(nullptr, nullptr, 100, 100);
  RecognizeKeySignatures(none.keySignatures, nullptr, 0, l.sp.kpage);
  EXPECT_EQ(none.keySignatures.GetCount(), 0);
}

}  // namespace
}  // namespace cant::recog::test
