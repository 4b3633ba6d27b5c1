/*
 * Exercises chunks that have a written duration: the computed length, dots, voice and slot in a
 * vertical event, undoable parameters and the stored record. A duration code from 1 to 9 and up to
 * six dots give the written length, which tuplets and grace notes then alter. A chunk occupies the
 * slot of its voice in an event, and ties link chunks across events. The record tests write bytes,
 * read them back through the chunk factory and check that codes, dots and voices end up in range
 * whatever was stored.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "files/RuzChunkFactory.h"
#include "ModelFakes.h"

using namespace fakes;

namespace {

TEST(DurationChunk, WrittenDurations) {
  // Code 1 is 344064 and each further code halves it, so code 4 is 43008 and code 9 is 1344. Each
  // dot adds half of the previous addition: three dots on code 4 give 43008 + 21504 + 10752 + 5376
  // = 80640.
  struct Case {
    int32_t code, dots;
    int32_t expected;
  } cases[] = {
      {4, 0, 43008}, {4, 1, 64512}, {1, 0, 344064}, {2, 0, 172032}, {9, 0, 1344},
      {4, 3, 80640}, {4, 6, 43008 + 21504 + 10752 + 5376 + 2688 + 1344 + 672},
  };
  for (const auto& c : cases) {
    TestDurationChunk chunk(1, c.code, c.dots);
    EXPECT_EQ(chunk.GetDuration(true), c.expected) << c.code << "/" << c.dots;
  }
  TestDurationChunk six(1, 4, 6);
  EXPECT_EQ(six.GetDuration(true), 85344);
}

TEST(DurationChunk, TupletsTremoloAndGrace) {
  FakeTuplet triplet(2, 3), broken(2, 0);
  {
    // The chunk lives in an inner block so that its destructor runs while the tuplets still exist
    // and can count the removal. Its length is 86016 + 43008 = 129024, and the 2:3 triplet makes
    // that 86016. Had the second AddTuplet taken effect, the length would be scaled twice and two
    // removals counted.
    TestDurationChunk dottedHalf(1, 3, 1);
    EXPECT_EQ(dottedHalf.GetDuration(true), 129024);
    dottedHalf.AddTuplet(&triplet);
    dottedHalf.AddTuplet(&triplet);  // listed once
    EXPECT_EQ(dottedHalf.GetDuration(true), 86016);
    dottedHalf.AddTuplet(&broken);  // a tuplet without actual count scales nothing
    EXPECT_EQ(dottedHalf.GetDuration(true), 86016);
    EXPECT_EQ(dottedHalf.GetTupletAt(1), &broken);
    EXPECT_EQ(dottedHalf.GetTupletAt(2), nullptr);
    dottedHalf.tremolo = true;  // a two-note tremolo's notes keep their written values
    EXPECT_EQ(dottedHalf.GetDuration(true), 86016);
  }
  EXPECT_EQ(triplet.removals, 1);  // the chunk left its tuplets when it went

  FakeEvent grace(5);
  grace.grace = true;
  auto* rest = new TestDurationChunk(2, 4);
  ASSERT_TRUE(rest->SetVerticalEvent(&grace));
  // In a grace event the chunk lasts a third of its written value: 43008 / 3 = 14336.
  EXPECT_EQ(rest->GetDuration(true), 43008 / 3);
  grace.grace = false;
  grace.graceReduction = 1000;
  rest->SetGraceReduction(8);
  // true gives the length without grace reductions. false takes off both the event's 1000 and the
  // chunk's own 8.
  EXPECT_EQ(rest->GetDuration(true), 43008);
  EXPECT_EQ(rest->GetDuration(false), 43008 - 1008);
  rest->DetachFromVerticalEvent(true);
  EXPECT_EQ(grace.slots[0], nullptr);
}

TEST(DurationChunk, DotsUndoableIsLimited) {
  TestDurationChunk chunk(1, 4, 0);
  // Without a transaction the change is made at once, and the dots are limited to 0 to 6: 9
  // becomes 6 and -2 becomes 0.
  chunk.SetDotsUndoable(nullptr, 9, false);
  EXPECT_EQ(chunk.GetDots(), 6);
  chunk.SetDots(1);
  chunk.SetDotsUndoable(nullptr, -2, true);
  EXPECT_EQ(chunk.GetDots(), 0);

  // With an open step the change is one operation inside the step "Change number of dots".
  TestOperationFactory ops;
  CUndoHistory history;
  CUndoTransaction tx(nullptr, &history);
  tx.Begin(44093);
  chunk.SetDotsUndoable(&tx, 3, true);
  tx.End();
  EXPECT_EQ(chunk.GetDots(), 3);
  EXPECT_EQ(ops.log, (std::vector<std::string>{"param 0=3"}));
  ASSERT_EQ(history.GetStepCount(), 1u);
  history.Undo();
  EXPECT_EQ(chunk.GetDots(), 0);
}

TEST(DurationChunk, ParametersThroughProperties) {
  TestDurationChunk chunk(1, 4);
  chunk.SetProperty(CDurationChunk::kDurationCode, 0);  // out of range: limited
  EXPECT_EQ(chunk.GetDurationCode(), 1);
  chunk.SetProperty(CDurationChunk::kDurationCode, 40);
  EXPECT_EQ(chunk.GetDurationCode(), 9);
  // 7 is no known property: reading it gives 0 and writing it changes nothing.
  EXPECT_EQ(chunk.GetProperty(7), 0);
  chunk.SetProperty(7, 5);  // ignored
  chunk.SetParam1Undoable(nullptr, 12);
  EXPECT_EQ(chunk.GetOrderKey(), 12);
  // The undoable setters that always go through the transaction do nothing without a step.
  chunk.SetDurationCodeUndoable(nullptr, 5);
  EXPECT_EQ(chunk.GetDurationCode(), 9);
  TestOperationFactory ops;
  CUndoTransaction tx(nullptr, nullptr);
  tx.Begin(44093);
  chunk.SetDurationCodeUndoable(&tx, 5);
  tx.End();
  EXPECT_EQ(chunk.GetDurationCode(), 5);
}

TEST(DurationChunk, VoiceOrderKeyIsSetOnce) {
  TestDurationChunk chunk(1, 4);
  chunk.SetVoiceRaw(2);
  // The first voice set fixes the order key at voice + 1, here 3. Later voice changes leave it
  // alone, so the chunk keeps its place in the order.
  EXPECT_EQ(chunk.GetOrderKey(), 3);
  chunk.SetVoiceRaw(0);
  EXPECT_EQ(chunk.GetOrderKey(), 3);
  EXPECT_EQ(chunk.GetVoice(), 0);
}

TEST(DurationChunk, EventRefusingTheSlotLeavesChunkWithoutEvent) {
  FakeEvent event(5);
  auto* a = new TestDurationChunk(1, 4);
  auto* b = new TestDurationChunk(2, 4);
  a->SetVoiceRaw(1);
  b->SetVoiceRaw(1);
  EXPECT_TRUE(a->SetVerticalEvent(&event));
  EXPECT_TRUE(a->SetVerticalEvent(&event));  // already there
  // Slot 1 is already taken by a, so b is refused and must not keep a pointer to the event. As
  // nothing took b over, the test deletes it.
  EXPECT_FALSE(b->SetVerticalEvent(&event));
  EXPECT_EQ(b->GetVerticalEvent(), nullptr);
  EXPECT_EQ(event.slots[1], a);
  a->DetachFromVerticalEvent(true);
  delete b;
}

TEST(DurationChunk, VoiceChangeWalkOverTiesEndsWithoutOpenStep) {
  FakeEvent e1(5), e2(6);
  auto* a = new TestDurationChunk(1, 4);
  auto* b = new TestDurationChunk(2, 4);
  ASSERT_TRUE(a->SetVerticalEvent(&e1));
  ASSERT_TRUE(b->SetVerticalEvent(&e2));
  // The tie is linked from both sides, so a walk that follows the links without remembering where
  // it came from would go back and forth between a and b forever.
  a->tied[1] = b;
  b->tied[0] = a;
  a->ChangeVoice(nullptr, 2);
  EXPECT_EQ(a->GetVoice(), 2);
  EXPECT_EQ(b->GetVoice(), 2);
  EXPECT_EQ(e1.slots[2], a);
  EXPECT_EQ(e2.slots[2], b);
  EXPECT_EQ(e1.slots[0], nullptr);
  a->DetachFromVerticalEvent(true);
  b->DetachFromVerticalEvent(true);
}

std::unique_ptr<CScoreObject> ReadRecord(const RuzStreamWriter& writer) {
  RuzObjectTable table;
  // The 4 and 0 are only starting values for the constructor; reading the record replaces them.
  table.Register(ruz::MakeTag("rest"), [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<TestDurationChunk>(r, h.id, 4, 0);
  });
  auto reader = RuzStreamReader::FromWriter(writer);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, table), RuzReadStatus::Complete);
  EXPECT_EQ(objects.size(), 1u);
  return std::unique_ptr<CScoreObject>(objects.empty() ? nullptr : objects.front());
}

TEST(DurationChunkRecord, RoundTripWithAndWithoutPageRectangle) {
  FakeEvent event(31);
  auto* chunk = new TestDurationChunk(8, 5, 2);
  chunk->SetVoiceRaw(3);
  ASSERT_TRUE(chunk->SetVerticalEvent(&event));
  chunk->SetHidden(true);
  chunk->SetPageRect(2, 10, 20, 30, 40);
  RuzStreamWriter writer;
  chunk->WriteRecord(writer, false);
  // 10 header bytes, 4 for the event's id, 8 for the duration fields, 1 for the hidden flag, 2 for
  // the page index and 16 for the four edges of the rectangle.
  EXPECT_EQ(writer.Length(), 10u + 4 + 8 + 1 + 2 + 16);
  auto back = ReadRecord(writer);
  auto* read = dynamic_cast<TestDurationChunk*>(back.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetFirstLinkId(), 31u);
  EXPECT_EQ(read->GetVoice(), 3);
  EXPECT_EQ(read->GetDurationCode(), 5);
  EXPECT_EQ(read->GetDots(), 2);
  EXPECT_EQ(read->GetOrderKey(), 4);
  EXPECT_TRUE(read->IsHidden());
  EXPECT_EQ(read->GetPageIndex(), 2);
  EXPECT_EQ(read->GetBottom(), 40);
  read->ResolveLinkTable({{31, &event}});
  EXPECT_EQ(read->GetVerticalEvent(), &event);

  // A page index of -1 means there is no rectangle, and its 16 bytes are then left out of the
  // record.
  chunk->SetPageRect(-1, 0, 0, 0, 0);
  RuzStreamWriter shortWriter;
  chunk->WriteRecord(shortWriter, false);
  EXPECT_EQ(shortWriter.Length(), 10u + 4 + 8 + 1 + 2);
  auto shortBack = ReadRecord(shortWriter);
  ASSERT_TRUE(shortBack);
  EXPECT_EQ(static_cast<CDurationChunk*>(shortBack.get())->GetPageIndex(), -1);
  chunk->DetachFromVerticalEvent(true);
}

// Values that index tables are kept in range whatever the file holds.
TEST(DurationChunkRecord, OutOfRangeValuesAreLimited) {
  // Code and dots are limited to the nearest valid value, while a voice outside 0 to 3 becomes -1,
  // meaning none. 0xFFFF becomes 9 and not 1, because the code is read as unsigned.
  struct Case {
    uint16_t code;
    uint8_t dots;
    int8_t voice;
    int32_t code_, dots_, voice_;
  } cases[] = {
      {0, 0, 0, 1, 0, 0}, {10, 7, 4, 9, 6, -1}, {0xFFFF, 255, -7, 9, 6, -1}, {3, 6, 3, 3, 6, 3},
  };
  for (const auto& c : cases) {
    RuzStreamWriter writer;
    writer.BeginRecord(ruz::MakeTag("rest"), 4);
    writer.WriteU32(0);
    // The voice is stored twice, as the current and the permanent one, and both are checked below.
    writer.WriteU8(static_cast<uint8_t>(c.voice));
    writer.WriteU8(static_cast<uint8_t>(c.voice));
    writer.WriteU16(c.code);
    writer.WriteU8(c.dots);
    writer.WriteU8(0);
    writer.WriteU8(0);
    writer.WriteU8(50);
    writer.WriteU8(0);
    writer.WriteI16(-1);
    writer.EndRecord();
    auto back = ReadRecord(writer);
    auto* read = dynamic_cast<CDurationChunk*>(back.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetDurationCode(), c.code_) << c.code;
    EXPECT_EQ(read->GetDots(), c.dots_);
    EXPECT_EQ(read->GetVoice(), c.voice_);
    EXPECT_EQ(read->GetPermanentVoice(), c.voice_);
    EXPECT_GT(read->GetDuration(true), 0);
  }
}

}  // namespace

namespace {

// Bodies of any length and content, read through the factory, never read outside their
// record and leave every value in range.
TEST(ChunkRecords, ArbitraryBodiesAreReadSafely) {
  RuzObjectTable table;
  table.Register(ruz::MakeTag("rest"), [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<TestDurationChunk>(r, h.id, 4, 0);
  });
  table.Register(kTestTag, [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<TestSimplePosChunk>(r, h.id);
  });
  // The fixed seed gives the same bodies on each run, so a failure can be repeated. The upper bits
  // are used because the low bits of such a generator repeat after a short cycle.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 2000; ++round) {
    RuzStreamWriter writer;
    writer.BeginRecord(round % 2 ? ruz::MakeTag("rest") : kTestTag, 1);
    // Lengths run from 0 to 47, around the 31 bytes of a full duration body, so records come out
    // both too short and too long.
    const int length = int(next() % 48);
    for (int i = 0; i < length; ++i) writer.WriteU8(static_cast<uint8_t>(next()));
    writer.EndRecord();
    auto reader = RuzStreamReader::FromWriter(writer);
    // Tags alternate every 2 rounds and versions follow a cycle of 3, so both record types are
    // read under both versions.
    reader->SetVersion(static_cast<uint16_t>(round % 3 ? 585 : 581));
    std::list<CScoreObject*> objects;
    // The status is ignored because many of these bodies are corrupt. What counts is that the
    // objects that do come out hold values in range.
    RuzChunkFactory::ReadObjects(objects, *reader, table);
    for (CScoreObject* object : objects) {
      if (auto* d = dynamic_cast<CDurationChunk*>(object)) {
        EXPECT_GE(d->GetDurationCode(), 1);
        EXPECT_LE(d->GetDurationCode(), 9);
        EXPECT_LE(d->GetDots(), 6);
        EXPECT_GE(d->GetVoice(), -1);
        EXPECT_LE(d->GetVoice(), 3);
        EXPECT_GT(d->GetDuration(true), 0);
      }
      delete object;
    }
  }
}

}  // namespace
