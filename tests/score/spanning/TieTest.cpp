/*
 * Checks ties from their links to their drawn curve and their saved record. AddNote fills the
 * start of a tie first and then its end, and enters the tie in each note as well, so the tests
 * look at both sides after linking, refusal and deletion. Shape and curve tests then work on such
 * linked pairs, with pitch heights in 256ths of a step. The record test reads a tie back with note
 * ids only and gives it a note object by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/spanning/TieChunk.h"

using namespace spanfakes;

TEST(TieHeights, ByLengthAtUnit609) {
  struct Case {
    int32_t length, height;
  };
  // The limits are multiples of the unit 609: 1, 4, 8 and 16 times give 609, 2436, 4872 and 9744.
  // The first two lengths already belong to the next height, while the last two still belong to
  // the lower one, so 4872 gives 256 and 4873 gives 512.
  for (const Case c : {Case{608, 48}, {609, 128}, {2435, 128}, {2436, 256}, {4872, 256}, {4873, 512}, {9744, 512},
                       {9745, 768}}) {
    EXPECT_EQ(CTieChunkData::HeightFor(609, c.length, false), c.height) << c.length;
    EXPECT_EQ(CTieChunkData::HeightFor(609, c.length, true), -c.height) << c.length;
  }
}

TEST(TieNotes, LinksBothNotesAndRefusesAThird) {
  CNoteChunk a(1), b(2), c(3);
  auto tie = std::make_unique<CTieChunkData>(10);
  EXPECT_TRUE(tie->AddNote(&a));
  EXPECT_TRUE(tie->AddNote(&b));
  EXPECT_FALSE(tie->AddNote(&c));
  EXPECT_EQ(tie->GetStartNote(), &a);
  EXPECT_EQ(tie->GetEndNote(), &b);
  // Slot 1 of a note holds the tie that leaves it, slot 0 the tie that arrives.
  EXPECT_EQ(a.GetTie(1), tie.get());
  EXPECT_EQ(b.GetTie(0), tie.get());
  EXPECT_EQ(c.GetTie(0), nullptr);
  EXPECT_EQ(a.GetTiedNextNote(), &b);
  EXPECT_TRUE(tie->HasSamePitch());
  EXPECT_TRUE(tie->ChainContainsNote(&b, 0));
  EXPECT_FALSE(tie->ChainContainsNote(&c, 0));
  // Deleting the tie must clear both notes' slots, or they would point at freed memory.
  tie.reset();
  EXPECT_EQ(a.GetTie(1), nullptr);
  EXPECT_EQ(b.GetTie(0), nullptr);
}

TEST(TieNotes, ChainsAcrossTies) {
  CNoteChunk a(1), b(2), c(3);
  CTieChunkData first(10), second(11);
  first.AddNote(&a);
  first.AddNote(&b);
  second.AddNote(&b);
  second.AddNote(&c);
  // Note b joins both ties. Direction -1 walks back from `second` through b to a, while 1 walks
  // forward only and misses a.
  EXPECT_TRUE(second.ChainContainsNote(&a, -1));
  EXPECT_FALSE(second.ChainContainsNote(&a, 1));
  EXPECT_TRUE(first.ChainContainsNote(&c, 1));
  // A tie back to the first note would close a ring: refused by the note.
  CTieChunkData ring(12);
  // The tie still accepts c as its start; only the end stays empty.
  ring.AddNote(&c);
  ring.AddNote(&a);
  EXPECT_EQ(ring.GetEndNote(), nullptr);
}

TEST(TieNotes, DeletedNoteIsForgotten) {
  auto a = std::make_unique<CNoteChunk>(1);
  CNoteChunk b(2);
  CTieChunkData tie(10);
  tie.AddNote(a.get());
  tie.AddNote(&b);
  // The note is on the heap so that it can die before the tie, which has to drop its pointer and
  // then counts as hidden and incomplete.
  a.reset();
  EXPECT_EQ(tie.GetStartNote(), nullptr);
  EXPECT_TRUE(tie.IsHidden());
  EXPECT_FALSE(tie.IsComplete());
}

TEST(TieShape, DirectionPropertyAndEnds) {
  CNoteChunk a(1), b(2);
  CTieChunkData tie(10);
  tie.AddNote(&a);
  tie.AddNote(&b);
  tie.ComputeDefaultShape();
  // Multiplying the pitch word by 256 brings it to the scale of the curve points. The ends lie
  // 288, a little over one step, below or above the note.
  const int32_t word = static_cast<int32_t>(a.GetPitchWord() * 256u);
  EXPECT_EQ(tie.GetPoint(0).y, word - 288);
  EXPECT_EQ(tie.GetPoint(3).y, word - 288);
  // Any non-zero value is stored as 1, so 5 reads back as 1.
  EXPECT_EQ(tie.SetProperty(CTieChunkData::kPropertyBelow, 5), 0);
  EXPECT_EQ(tie.GetProperty(CTieChunkData::kPropertyBelow), 1);
  tie.SetProperty(CTieChunkData::kPropertyBelow, 0);
  EXPECT_EQ(tie.GetProperty(CTieChunkData::kPropertyBelow), 0);
  EXPECT_EQ(tie.GetPoint(0).y, word + 288);
  EXPECT_EQ(tie.GetPoint(3).y, word + 288);
  EXPECT_GT(tie.GetPoint(1).y, 0);
}

TEST(TieShape, InsetsOnOneLineAndAcrossABreak) {
  CNoteChunk a(1), b(2);
  CTieChunkData tie(10);
  tie.AddNote(&a);
  tie.AddNote(&b);
  tie.ComputeDefaultShape();  // new notes: head-side flags set
  EXPECT_DOUBLE_EQ(tie.GetStartInset(), 0.2);
  EXPECT_DOUBLE_EQ(tie.GetEndInset(), 1.2);
  const int32_t u = 600;
  TieCurve one = ComputeTieCurve(tie, 1000, 5000, 0, 0, u, false, false);
  // Insets are multiples of the unit: 0.2 * 600 = 120 at the start and 1.2 * 600 = 720 at the end,
  // which leaves 1120 to 4280.
  EXPECT_EQ(one.x[0], 1000 + 120);
  EXPECT_EQ(one.x[3], 5000 - 720);
  // Across a break: the second curve has no start inset.
  TieCurve second = ComputeTieCurve(tie, 0, 800, 200, 0, u, true, false);
  EXPECT_EQ(second.x[0], -200);
  TieCurve first = ComputeTieCurve(tie, 9000, 12000, 0, 0, u, false, true);
  // The piece before the break runs to the full 12000, without the 720 taken off at the end.
  EXPECT_EQ(first.x[3], 12000);
  // A very short curve: the inner points meet.
  TieCurve tiny = ComputeTieCurve(tie, 1000, 1100, 0, 0, u, false, false);
  EXPECT_EQ(tiny.x[1], tiny.x[2]);
}

TEST(TieRecords, RoundTripAndDroppedWithoutNote) {
  RegisterSpanningClasses();
  CNoteChunk a(21), b(22);
  CTieChunkData tie(20);
  tie.AddNote(&a);
  tie.AddNote(&b);
  tie.SetProperty(CTieChunkData::kPropertyBelow, 0);
  tie.SetPointRaw(0, 77, 1234);
  RuzStreamWriter writer;
  tie.WriteRecord(writer, false);
  ASSERT_EQ(writer.Length(), 10u + 13u + 32u + 9u);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  auto* back = dynamic_cast<CTieChunkData*>(objects.front());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPoint(0), tie.GetPoint(0));
  EXPECT_EQ(back->GetPoint(1), tie.GetPoint(1));
  EXPECT_EQ(back->GetPoint(3), tie.GetPoint(3));
  EXPECT_EQ(back->GetProperty(CTieChunkData::kPropertyBelow), 0);
  EXPECT_EQ(back->LinkIds()[2], (std::vector<uint32_t>{21, 22}));

  // Only the start note is loaded: the tie removes itself.
  tie.RemoveNote(&a);
  tie.RemoveNote(&b);
  CNoteChunk a2(21);
  // `a2` carries the id 21 saved in the record, which is how the loaded tie recognises it as its
  // start.
  back->ResolveLink(&a2);
  EXPECT_EQ(back->GetStartNote(), &a2);
  CScoreObjectList removed;
  // Once this returns true `back` is gone, so the checks below touch only the list's size and the
  // note.
  EXPECT_TRUE(back->DeleteIfEmpty(&removed));  // deletes `back`
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(a2.GetTie(1), nullptr);
}

TEST(TieRecords, NoteTieMakerNeedsAStaff) {
  RegisterSpanningClasses();
  CNoteChunk a(1), b(2);
  // These notes stand alone without a staff; the refusal must leave neither of them half linked.
  EXPECT_EQ(MakeNoteTie(nullptr, a, b, false, true), nullptr);
  EXPECT_EQ(a.GetTie(1), nullptr);
  EXPECT_EQ(b.GetTie(0), nullptr);
}

TEST(TieRebuild, PiecesFromStemBars) {
  CTieChunkData tie(10);
  std::atomic<uint32_t> counter{500};
  tie.SetIdCounter(&counter);
  tie.RebuildChunks();  // no notes: no pieces
  EXPECT_TRUE(tie.GetPieces().empty());
}
