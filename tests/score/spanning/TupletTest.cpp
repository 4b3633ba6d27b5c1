/*
 * Checks how tuplets scale the durations of their members, how they choose their numbers and
 * bracket heights, and how they are saved and collected. Members and tuplets know each other, so a
 * change of counts or the end of either side shows at once in GetDuration. Record tests write the
 * current layout through RoundTrip, or build older layouts byte by byte, and read them under a
 * given version. The last test places events around two anchors and lets the tuplet find its own
 * members.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/spanning/TupletChunk.h"

using namespace spanfakes;

namespace {
// Length codes of the duration chunks. Without a tuplet an eighth lasts 21504 and a quarter 43008.
constexpr int32_t kEighth = 5;
constexpr int32_t kQuarter = 4;
}  // namespace

TEST(TupletDurations, ScaledByEveryTuplet) {
  fakes::TestDurationChunk eighth(1, kEighth), quarter(2, kQuarter);
  CTupletChunkData outer(10), inner(11), five(12);
  inner.AddMember(&eighth);
  // A new tuplet is 3 in the time of 2: 21504 * 2 / 3 = 14336. The second one scales that result
  // again, 14336 * 2 / 3 = 9557 with the fraction dropped.
  EXPECT_EQ(eighth.GetDuration(false), 14336);
  outer.AddMember(&eighth);
  EXPECT_EQ(eighth.GetDuration(false), 9557);
  five.SetData(5, 4, "5");
  five.AddMember(&quarter);
  // 43008 * 4 / 5 = 34406.4, cut to 34406.
  EXPECT_EQ(quarter.GetDuration(false), 34406);
  // A count of 0 (a damaged file) scales nothing.
  five.SetData(0, 4, "5");
  EXPECT_EQ(quarter.GetDuration(false), 43008);
}

TEST(TupletDurations, MemberLeavesWhenEitherSideGoes) {
  auto chunk = std::make_unique<fakes::TestDurationChunk>(1, kEighth);
  CTupletChunkData tuplet(10);
  tuplet.AddMember(chunk.get());
  EXPECT_EQ(tuplet.GetMemberCount(), 1);
  // Deleting the chunk takes it out of the tuplet; the block below checks the opposite direction,
  // where the tuplet goes first and the chunk regains its plain duration.
  chunk.reset();
  EXPECT_EQ(tuplet.GetMemberCount(), 0);
  fakes::TestDurationChunk other(2, kEighth);
  {
    CTupletChunkData gone(11);
    gone.AddMember(&other);
  }
  EXPECT_EQ(other.GetTupletAt(0), nullptr);
  EXPECT_EQ(other.GetDuration(false), 21504);
}

TEST(TupletNumbers, ToolsTextsAndSingleNumbers) {
  struct Case {
    int32_t n, m, tool;
    const char* text;
  };
  // The text depends on both counts: 7:4 shows just "7", but 7:2 is spelled out and has a tool of
  // its own.
  for (const Case c : {Case{2, 3, 16498, "2"}, {3, 2, 16499, "3"}, {4, 3, 16500, "4"}, {5, 4, 16501, "5"},
                       {6, 4, 16502, "6"}, {7, 4, 16561, "7"}, {7, 2, 16503, "7:2"}}) {
    EXPECT_EQ(TupletToolId(c.n, c.m), c.tool) << c.n << ":" << c.m;
    EXPECT_EQ(TupletDefaultText(c.n, c.m), c.text);
  }
  CTupletChunkData tuplet(1);
  tuplet.SetFromNumber(8);
  EXPECT_EQ(tuplet.GetActualCount(), 8);
  EXPECT_EQ(tuplet.GetNormalCount(), 12);
  EXPECT_EQ(tuplet.GetText(), "8");
  // 11 has no default ratio, so the call leaves the earlier 8:12 and its text untouched.
  tuplet.SetFromNumber(11);
  EXPECT_EQ(tuplet.GetActualCount(), 8);
  EXPECT_EQ(tuplet.GetText(), "8");
  tuplet.SetFromNumber(2);
  EXPECT_EQ(tuplet.GetNormalCount(), 3);
}

TEST(TupletBracket, Heights) {
  // Below, the bracket keeps 1536 (six steps) from the note but is never higher than 0x87FF700.
  // For 0x8800000 the distance alone would give 0x87FFA00, so the limit applies; for 0x87FFC00 it
  // gives 0x87FF600, which stands.
  EXPECT_EQ(CTupletChunkData::BracketHeightBelow(0x87FFD00), 0x87FF700u);
  EXPECT_EQ(CTupletChunkData::BracketHeightBelow(0x8800000), 0x87FF700u);
  EXPECT_EQ(CTupletChunkData::BracketHeightBelow(0x87FFC00), 0x87FFC00u - 1536);
  // Above, the distance is 768 and the lowest height 0x8800E00. From 0x8800800 the sum is only
  // 0x8800B00, so it is raised to that limit.
  EXPECT_EQ(CTupletChunkData::BracketHeightAbove(0x8800800), 0x8800E00u);
  EXPECT_EQ(CTupletChunkData::BracketHeightAbove(0x8801000), 0x8801000u + 768);
  CTupletChunkData tuplet(1);
  EXPECT_FALSE(tuplet.IsBracketBelow());
  tuplet.SetParam(0, 0x8800400);
  tuplet.SetParam(1, 0x8800400);
  EXPECT_TRUE(tuplet.IsBracketBelow());
}

namespace {
// The version affects only the reading, as the writer has one layout, so it must be one that
// matches it. The result is null unless exactly one tuplet comes back, and the caller owns it.
CTupletChunkData* RoundTrip(CTupletChunkData& tuplet, uint16_t version) {
  RegisterSpanningClasses();
  RuzStreamWriter writer;
  tuplet.WriteRecord(writer, false);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global(), version);
  return objects.size() == 1 ? dynamic_cast<CTupletChunkData*>(objects.front()) : nullptr;
}
}  // namespace

TEST(TupletRecords, VersionsClampsAndVoices) {
  CTupletChunkData tuplet(30);
  tuplet.SetData(5, 4, "5");
  tuplet.SetVoice(2);
  tuplet.SetParam(0, 0x87FF700);
  tuplet.SetParam(1, 0x87FF800);
  std::unique_ptr<CTupletChunkData> now(RoundTrip(tuplet, 585));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->GetVoice(), 2);
  EXPECT_EQ(now->GetActualCount(), 5);
  EXPECT_EQ(now->GetNormalCount(), 4);
  EXPECT_EQ(now->GetText(), "5");
  EXPECT_EQ(now->GetParam(1), 0x87FF800u);
  // Version 513: neither voice nor heights are in the record.
  RuzStreamWriter old;
  old.BeginRecord(CTupletChunkData::kTag, 31);
  // Thirteen zero bytes fill the part of the record that comes before the tuplet's own fields.
  for (int i = 0; i < 13; ++i) old.WriteU8(0);
  old.WriteU16(2);
  old.WriteU16(3);
  old.WriteU16(1);  // text of files older than the code byte
  old.WriteU8('3');
  old.EndRecord();
  RegisterSpanningClasses();
  auto objects = fakes::ReadAll(old, RuzObjectTable::Global(), 513);
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CTupletChunkData> v513(dynamic_cast<CTupletChunkData*>(objects.front()));
  ASSERT_TRUE(v513);
  // A voice that is missing from the record reads as -1, which covers all voices.
  EXPECT_EQ(v513->GetVoice(), -1);
  EXPECT_EQ(v513->GetParam(0), CTupletChunkData::kDefaultHeight);
  EXPECT_EQ(v513->GetParam(1), CTupletChunkData::kDefaultHeight);

  // Version 523: heights but no voice byte.
  RuzStreamWriter v523w;
  v523w.BeginRecord(CTupletChunkData::kTag, 32);
  for (int i = 0; i < 13; ++i) v523w.WriteU8(0);
  v523w.WriteU16(2);
  v523w.WriteU16(3);
  v523w.WriteU16(1);
  v523w.WriteU8('3');
  v523w.WriteU32(0x8801000);
  v523w.WriteU32(0x87FF700);
  v523w.EndRecord();
  auto objects523 = fakes::ReadAll(v523w, RuzObjectTable::Global(), 523);
  ASSERT_EQ(objects523.size(), 1u);
  std::unique_ptr<CTupletChunkData> v523(dynamic_cast<CTupletChunkData*>(objects523.front()));
  ASSERT_TRUE(v523);
  EXPECT_EQ(v523->GetVoice(), -1);
  EXPECT_EQ(v523->GetParam(1), 0x87FF700u);

  // Counts above 65535 are written clamped; "covers nothing" is written as 127.
  tuplet.SetData(70000, 2, "x");
  tuplet.SetVoice(CTupletChunkData::kNoVoice);
  std::unique_ptr<CTupletChunkData> clamped(RoundTrip(tuplet, 585));
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->GetActualCount(), 65535);
  EXPECT_EQ(clamped->GetVoice(), CTupletChunkData::kNoVoice);
}

TEST(TupletMembers, CollectedByVoiceBetweenTheAnchors) {
  fakes::TestDurationChunk d[6] = {{1, kEighth}, {2, kEighth}, {3, kEighth}, {4, kEighth}, {5, kEighth}, {6, kEighth}};
  Bars bars(2);
  std::atomic<uint32_t> counter{900};
  auto tuplet = std::make_unique<CTupletChunkData>(50);
  tuplet->SetIdCounter(&counter);
  // Slot 0 of the event holds the first voice and slot 1 the second; null leaves a voice empty at
  // that position.
  auto addEvent = [&](Bar* bar, int32_t position, CDurationChunk* v0, CDurationChunk* v1) {
    auto* event = new fakes::FakeEvent(800 + position);
    event->SetPositionRaw(position);
    event->slots[0] = v0;
    event->slots[1] = v1;
    event->AttachToMeasure(bar);
  };
  addEvent(bars[0], 100, &d[0], &d[1]);  // before the start
  AddAnchor(*tuplet, bars[0], true, 200, 51);
  addEvent(bars[0], 300, &d[2], &d[3]);
  addEvent(bars[1], 100, &d[4], nullptr);
  AddAnchor(*tuplet, bars[1], false, 200, 52);
  addEvent(bars[1], 300, &d[5], nullptr);  // after the end
  tuplet->RebuildChunks();
  EXPECT_EQ(tuplet->GetPieces().size(), 2u);
  // RebuildChunks also collects the members. With no voice chosen, both voices count: d[2] and
  // d[3] after the start anchor, and d[4] before the end anchor in the next bar.
  EXPECT_EQ(tuplet->GetMembers(), (std::vector<CDurationChunk*>{&d[2], &d[3], &d[4]}));
  // Changing the voice this way collects again by itself, and d[2], now outside, returns to its
  // plain duration. After SetVoice below, CollectMembers has to be called.
  tuplet->ChangeVoiceUndoable(nullptr, 1);
  EXPECT_EQ(tuplet->GetMembers(), (std::vector<CDurationChunk*>{&d[3]}));
  EXPECT_EQ(d[2].GetDuration(false), 21504);
  tuplet->SetVoice(9);
  tuplet->CollectMembers();
  EXPECT_TRUE(tuplet->GetMembers().empty());
  EXPECT_EQ(static_cast<CTupletChunk*>(tuplet->GetPieces()[0])->GetToolId(), 16499);
  tuplet.reset();
}
