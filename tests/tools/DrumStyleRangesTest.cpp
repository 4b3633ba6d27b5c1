/*
 * Checks the list of ranges that assigns drum styles to measures, and the sequence that plays it.
 * Edits work on real style files, which the fixture saves before each test and removes afterwards.
 * Most results are compared as text from Describe, which shows zero-based measures. The list is
 * also taken through its record form, from which the playing sequence can be made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/RuzStream.h"
#include "score/tree/ScoreRecords.h"
#include "support/TestEnv.h"
#include "tools/drums/DrumStyleRanges.h"

namespace fs = std::filesystem;
using namespace drums;

namespace {

// "name first..last" per range, "END" for the open end, "-" for a silence.
std::string Describe(const CDrumTrackRanges& list) {
  std::string text;
  for (const CDrumPattern& r : list.GetRanges()) {
    if (!text.empty()) text += ", ";
    text += (r.IsSilence() ? std::string("-") : r.GetName()) + " " + std::to_string(r.GetFirstMeasure()) + ".." +
            (r.EndsAtEnd() ? std::string("END") : std::to_string(r.GetLastMeasure()));
  }
  return text;
}

// Saves a one-bar style with a bass drum on every beat of four.
void SaveStyle(const std::string& name, int key = 36) {
  CDrumPattern p;
  p.SetName(name);
  for (int beat = 0; beat < 4; ++beat) {
    DrumHit h;
    h.beat = static_cast<uint8_t>(beat);
    h.key = static_cast<uint8_t>(key);
    h.duration = 250;
    h.velocity = 90;
    p.AddHit(h);
  }
  ASSERT_TRUE(p.Save());
}

// Styles A and B differ in their key, 36 against 38, so a hit tells which style it came from.
class DrumStyleRanges : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveStyle("A");
    SaveStyle("B", 38);
    list.Clear();
  }
  void TearDown() override {
    for (const char* name : {"A", "B"}) fs::remove(MakeDrumStylePath(name, false, true));
  }
  CDrumTrackRanges list;
};

TEST_F(DrumStyleRanges, ClearLeavesOneSilence) {
  EXPECT_EQ(Describe(list), "- 0..END");
  EXPECT_EQ(list.GetRanges()[0].FormatRange(), "  1 - ...\t");
  EXPECT_FALSE(list.HasStyledRange());
}

// The ranges cover every measure from 0 to the open end without gaps, and neighbours of the same
// style are joined. Inserting at 4 therefore cuts the silence to 0..3.
TEST_F(DrumStyleRanges, InsertingKeepsTheNormalForm) {
  list.InsertFrom("A", 4);
  EXPECT_EQ(Describe(list), "- 0..3, A 4..END");
  EXPECT_EQ(list.GetRanges()[0].FormatRange(), "  1 - 4  \t");
  EXPECT_EQ(list.GetRanges()[1].FormatRange(), "  5 - ...\tA");
  EXPECT_TRUE(list.GetRanges()[1].HasHits());
  list.InsertFrom("", 7);
  EXPECT_EQ(Describe(list), "- 0..3, A 4..6, - 7..END");

  CDrumTrackRanges other;
  other.Clear();
  other.InsertFrom("A", 10);
  other.InsertFrom("B", 20);
  EXPECT_EQ(Describe(other), "- 0..9, A 10..19, B 20..END");
  // B's range becomes A and then merges with A 10..19 before it, leaving one range instead of two.
  other.InsertFrom("A", 20);
  EXPECT_EQ(Describe(other), "- 0..9, A 10..END");
}

TEST_F(DrumStyleRanges, DeletingTurnsAStyleIntoSilence) {
  list.InsertFrom("A", 4);
  list.SetCurrent(1);
  list.DeleteCurrent();
  // The deleted range turns silent and joins the silence before it, so one range is left.
  EXPECT_EQ(Describe(list), "- 0..END");

  CDrumTrackRanges three;
  three.Clear();
  three.InsertFrom("A", 10);
  three.InsertFrom("B", 20);
  three.SetCurrent(1);
  three.DeleteCurrent();
  EXPECT_EQ(Describe(three), "- 0..19, B 20..END");

  // The trailing silence of A 0..9 gives its measures to A.
  CDrumTrackRanges tail;
  tail.Clear();
  tail.InsertFrom("A", 0);
  tail.InsertFrom("", 10);
  ASSERT_EQ(Describe(tail), "A 0..9, - 10..END");
  tail.SetCurrent(1);
  tail.DeleteCurrent();
  EXPECT_EQ(Describe(tail), "A 0..END");
}

// The styles change places while the spans stay: the ten measures 0..9 go from A to B, and the
// five measures 10..14 from B to A.
TEST_F(DrumStyleRanges, SwappingTradesPlacesKeepingLengths) {
  list.AddRange("A", 0, 9);
  list.AddRange("B", 10, 14);
  ASSERT_EQ(Describe(list), "A 0..9, B 10..14, - 15..END");
  list.SetCurrent(0);
  EXPECT_TRUE(list.SwapWithNext());
  EXPECT_EQ(Describe(list), "B 0..9, A 10..14, - 15..END");
  // A swap needs a neighbour on that side; the last range, the first range and an index of -1 are
  // each refused.
  list.SetCurrent(2);
  EXPECT_FALSE(list.SwapWithNext());
  list.SetCurrent(0);
  EXPECT_FALSE(list.SwapWithPrev());
  list.SetCurrent(-1);
  EXPECT_FALSE(list.SwapWithNext());
}

TEST_F(DrumStyleRanges, FieldBoundsOfTheCurrentRange) {
  list.InsertFrom("A", 10);
  list.InsertFrom("B", 20);
  list.SetCurrent(2);
  // The current range is B 20..END. An open end gives the fixed limit 998, and 21 is B's first
  // measure counted from one.
  EXPECT_EQ(list.GetNextLimit(), 998);
  EXPECT_EQ(list.GetPrevStyledStart(), 21);
  list.SetCurrent(1);
  // For A 10..19 the limit is 18, two below the first measure of B, 20.
  EXPECT_EQ(list.GetNextLimit(), 18);
  EXPECT_EQ(list.GetPrevStyledStart(), 11);
  list.SetCurrent(0);
  EXPECT_EQ(list.GetPrevStyledStart(), 0);
  EXPECT_TRUE(list.IsCurrentFirst());
  // An index past the end counts as the last range.
  list.SetCurrent(50);
  EXPECT_TRUE(list.IsCurrentLast());
}

TEST_F(DrumStyleRanges, OlderScoreFilesPlaceTheirStyleFromTheSecondMeasure) {
  // A string of those files: its length, then its bytes.
  const uint8_t bytes[] = {0, 1, 'A'};
  RuzStreamReader reader(bytes, sizeof bytes);
  // The version decides how the record is read: here it holds just a style name, without any
  // measures. The silence in measure 0 is added on reading and survives the way back through
  // ToRecord.
  reader.SetVersion(295);
  ::CDrumStyleRangeList record;
  record.Read(reader);
  const CDrumTrackRanges read = CDrumTrackRanges::FromRecord(record);
  EXPECT_EQ(Describe(read), "- 0..0, A 1..END");
  EXPECT_EQ(Describe(CDrumTrackRanges::FromRecord(read.ToRecord())), "- 0..0, A 1..END");
}

TEST_F(DrumStyleRanges, StylesWithoutFilesMakeNoSequence) {
  ::CDrumStyleRangeList record;
  record.AddRange("gone", 0, kToEnd);
  EXPECT_EQ(MakeDrumPatternSequence(record), nullptr);
  // One style that can be found is enough for a sequence, even beside one that cannot.
  record.AddRange("A", 3, kToEnd);
  EXPECT_NE(MakeDrumPatternSequence(record), nullptr);
}

TEST_F(DrumStyleRanges, SequenceGivesTheHitsOfEachMeasure) {
  list.InsertFrom("A", 2);
  list.InsertFrom("B", 5);
  CDrumPatternSequence sequence(list);
  ASSERT_TRUE(sequence.SeekElementContaining(3));
  // The ranges are - 0..1, A 2..4 and B 5..END, so the element around bar 3 ends at bar 4.
  EXPECT_EQ(sequence.GetElementLastBar(), 4);
  const auto hits = sequence.HitsAtBar(3, 1920, 4);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[1].start, 480);
  EXPECT_EQ(hits[1].length, 120);
  EXPECT_EQ(hits[1].key, 36);
  ASSERT_TRUE(sequence.NextElement());
  EXPECT_EQ(sequence.HitsAtBar(5, 1920, 4)[0].key, 38);
  // With 3 ticks for 4 beats a beat has no whole tick, so no hit can be placed.
  EXPECT_TRUE(sequence.HitsAtBar(5, 3, 4).empty());
  EXPECT_FALSE(sequence.NextElement());
  // Seeking also works backwards, after the last element was reached; a silent element is found
  // but has no hits.
  ASSERT_TRUE(sequence.SeekElementContaining(0));
  EXPECT_TRUE(sequence.HitsAtBar(0, 1920, 4).empty());
}

}  // namespace
