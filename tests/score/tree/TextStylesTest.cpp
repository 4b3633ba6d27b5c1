// Finding and importing text styles, and the fixed styles of a table read short.
#include <gtest/gtest.h>

#include "base/RuzStream.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"

// Covers how a text style is matched, imported and restored. A new table starts with five fixed
// styles at indices 0 to 4, so the first added one gets index 5. Import relies on the same kind of
// match to decide between reusing an entry and appending one, and a score header fills in missing
// fixed styles after its table is read.
TEST(TextStyles, EqualityIgnoresTheWeightButNotTheNamesCase) {
  CETextStyleMgr table;
  CETextStyleMgr::Style chorus = *table.GetStyle(0);
  chorus.name = "Chorus";
  ASSERT_EQ(table.AddStyle(chorus), 5);
  CETextStyleMgr::Style heavier = chorus;
  heavier.font.lfWeight = 700;
  EXPECT_TRUE(TextStylesEqual(chorus, heavier));
  EXPECT_EQ(table.FindIdentical(heavier), 5);
  CETextStyleMgr::Style upper = chorus;
  upper.name = "CHORUS";
  EXPECT_EQ(table.FindIdentical(upper), -1);
  CETextStyleMgr::Style taller = chorus;
  taller.font.lfHeight = -20;
  EXPECT_EQ(table.FindIdentical(taller), -1);
}

// The result is an index in the target, not the source. An equal style returns its existing place,
// a new one is appended, and source index 9, which does not exist, gives -1 and leaves the count
// at 6.
TEST(TextStyles, ImportFindsAnEqualStyleOrAppendsACopy) {
  CETextStyleMgr target, source;
  CETextStyleMgr::Style verse = *source.GetStyle(0);
  verse.name = "Verse";
  source.AddStyle(verse);
  EXPECT_EQ(target.ImportStyle(source, 2), 2);  // Title is already there
  EXPECT_EQ(target.GetStyleCount(), 5);
  EXPECT_EQ(target.ImportStyle(source, 5), 5);
  EXPECT_EQ(target.GetStyleCount(), 6);
  EXPECT_EQ(target.ImportStyle(source, 5), 5);  // once only
  EXPECT_EQ(target.ImportStyle(source, 9), -1);
  EXPECT_EQ(target.GetStyleCount(), 6);
}

TEST(TextStyles, AScoreReadWithFewerThanFiveStylesGetsTheFixedOnes) {
  CScore score;
  score.GetTextStyles().SetStyleCount(2);
  RuzStreamWriter writer;
  score.WriteRuzHeader(writer);
  RuzStreamReader reader(writer.Data(), writer.Length());
  // The header reader starts after these leading fields, so they are consumed here in the order
  // they were written.
  reader.ReadU32();
  reader.ReadU16();
  reader.ReadU32();
  std::vector<uint32_t> parts;
  reader.ReadIdList(parts);
  CScore read;
  ASSERT_TRUE(read.ReadRuzHeader(reader));
  const CETextStyleMgr defaults;
  ASSERT_EQ(read.GetTextStyles().GetStyleCount(), 5);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(TextStylesEqual(*read.GetTextStyles().GetStyle(i), *defaults.GetStyle(i))) << i;

  // The table reader itself keeps what the file holds.
  CETextStyleMgr shortTable;
  shortTable.SetStyleCount(3);
  RuzStreamWriter w;
  shortTable.Write(w);
  RuzStreamReader r(w.Data(), w.Length());
  CETextStyleMgr back;
  ASSERT_TRUE(back.Read(r));
  EXPECT_EQ(back.GetStyleCount(), 3);
}
