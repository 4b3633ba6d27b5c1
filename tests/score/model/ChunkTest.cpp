/*
 * Exercises chunks that belong to a measure: their record bytes, position and time, dragging,
 * undoable changes and detaching. Positions run from 0 to 32768 across a bar whatever its width or
 * duration, and most expected numbers follow from that scale. Fake measures, events and rows stand
 * around the chunk under test. Chunks are created with new and attached to a measure, which then
 * disposes of them through DeleteChunks. Undoable changes need both an open step in the
 * transaction and a live TestOperationFactory, while a null transaction applies them directly.
 */
#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "files/RuzChunkFactory.h"
#include "ModelFakes.h"

using namespace fakes;

namespace {

// Reads the writer's bytes back as a file of the given version and hands the single object to the
// caller, who owns it. The static_cast holds because the table registers just one maker, which
// builds this type. EXPECT is used because ASSERT cannot return from a function with a result,
// hence the separate check for an empty list.
std::unique_ptr<TestSimplePosChunk> ReadOne(const RuzStreamWriter& writer, uint16_t version) {
  RuzObjectTable table;
  table.Register(kTestTag, [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<TestSimplePosChunk>(r, h.id);
  });
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(version);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, table), RuzReadStatus::Complete);
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return nullptr;
  return std::unique_ptr<TestSimplePosChunk>(static_cast<TestSimplePosChunk*>(objects.front()));
}

TEST(MeasureChunkRecord, SimplePositionedBodyIsMeasurePositionPlacementHidden) {
  FakeMeasure measure(77);
  auto* chunk = new TestSimplePosChunk(9, 0x8801234);
  chunk->SetPositionRaw(16384);
  chunk->SetHidden(true);
  ASSERT_TRUE(chunk->AttachToMeasure(&measure));
  EXPECT_FALSE(chunk->AttachToMeasure(&measure));  // its own measure: nothing happens
  EXPECT_EQ(measure.chunks.size(), 1u);

  RuzStreamWriter writer;
  chunk->WriteRecord(writer, false);
  ASSERT_FALSE(writer.Failed());
  // Numbers are big-endian. The length 23 counts the 10 header bytes as well as the body: 4 for
  // the measure id, 4 for the position (16384 is 0x4000), 4 for the placement and 1 for the hidden
  // flag.
  const uint8_t expected[] = {'t', 'e', 'x', 't', 0, 23, 0, 0, 0, 9,       // header
                              0, 0, 0, 77, 0, 0, 0x40, 0, 0x08, 0x80, 0x12, 0x34, 1};
  ASSERT_EQ(writer.Length(), sizeof expected);
  EXPECT_EQ(0, memcmp(writer.Data(), expected, sizeof expected));

  auto back = ReadOne(writer, 585);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPosition(), 16384);
  EXPECT_EQ(back->GetPlacement(), 0x8801234u);
  EXPECT_TRUE(back->IsHidden());
  // The record carries only the measure's id, so the chunk knows 77 but has no measure pointer
  // until the links are resolved.
  EXPECT_EQ(back->GetFirstLinkId(), 77u);
  EXPECT_EQ(back->GetMeasure(), nullptr);
  // Resolving: only a "meas" object with the id of row 0 becomes the measure.
  FakeMeasure other(78);
  back->ResolveLinkTable({{78, &other}});
  EXPECT_EQ(back->GetMeasure(), nullptr);
  back->ResolveLinkTable({{77, &measure}});
  EXPECT_EQ(back->GetMeasure(), &measure);
  measure.DeleteChunks();
}

TEST(MeasureChunkRecord, OldVersionHasNoHiddenByteAndPlacementGainsOwnStaff) {
  RuzStreamWriter writer;
  // Three 4-byte fields make a 12-byte body, one byte short of the current layout. Version 581
  // accepts that and leaves the chunk visible. The reader also sets the missing staff flag:
  // 0x801000 becomes 0x8801000.
  writer.BeginRecord(kTestTag, 3);
  writer.WriteU32(5);
  writer.WriteI32(100);
  writer.WriteU32(0x801000);  // no staff flag
  writer.EndRecord();
  auto chunk = ReadOne(writer, 581);
  ASSERT_TRUE(chunk);
  EXPECT_FALSE(chunk->IsHidden());
  EXPECT_EQ(chunk->GetPlacement(), 0x8801000u);
  EXPECT_EQ(chunk->GetPosition(), 100);

  // A current file whose record lacks the hidden byte is cut short: a corrupt record.
  RuzObjectTable table;
  table.Register(kTestTag, [](const RuzRecordHeader& h, RuzStreamReader& r) -> CScoreObject* {
    return RuzMakeAndRead<TestSimplePosChunk>(r, h.id);
  });
  auto reader = RuzStreamReader::FromWriter(writer);
  // The version is left at the reader's default here, so the same bytes now count as a current
  // file. Objects that may have reached the list despite the corrupt status still have to be
  // deleted.
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, table), RuzReadStatus::Corrupt);
  for (auto* o : objects) delete o;
}

TEST(MeasureChunkTime, BarWithoutEventsInterpolatesOverBarDuration) {
  FakeMeasure measure(1);
  auto* chunk = new TestMeasureChunk(2);
  EXPECT_EQ(chunk->GetTimeOffset(), 0);  // no measure
  chunk->AttachToMeasure(&measure);
  // With no events the time is position / 32768 of the bar's duration: 16384 is half of 172032,
  // which gives 86016. A position below 0 gives time 0.
  struct Case { int32_t position; int32_t time; } cases[] = {{0, 0}, {16384, 86016}, {32768, 172032}, {-50, 0}};
  for (const auto& c : cases) {
    chunk->SetPositionRaw(c.position);
    EXPECT_EQ(chunk->GetTimeOffset(), c.time) << c.position;
  }
  measure.barDuration = 129024;  // 3/4
  chunk->SetPositionRaw(32768);
  EXPECT_EQ(chunk->GetTimeOffset(), 129024);
  measure.DeleteChunks();
}

// The time is interpolated between the nearest events on both sides, with the bar's start and end
// standing in where there is none. At 12288, halfway from 8192 to 16384, it is 43008 + 21504 =
// 64512. At 24576, halfway from the last event to the bar's end, it is 86016 + 43008.
TEST(MeasureChunkTime, InterpolatesBetweenNeighbouringEvents) {
  FakeMeasure measure(1);
  auto* e1 = new FakeEvent(10, 43008);
  e1->SetPositionRaw(8192);
  auto* e2 = new FakeEvent(11, 86016);
  e2->SetPositionRaw(16384);
  auto* chunk = new TestMeasureChunk(2);
  // The list type is spelled out because the three pointers have different types, from which no
  // common element type would be deduced.
  for (CMeasureChunk* c : std::initializer_list<CMeasureChunk*>{e1, e2, chunk}) c->AttachToMeasure(&measure);
  chunk->SetPositionUndoable(nullptr, 12288);  // between the events
  EXPECT_EQ(chunk->GetTimeOffset(), 64512);
  chunk->SetPositionUndoable(nullptr, 24576);  // after the last: toward the bar's end
  EXPECT_EQ(chunk->GetTimeOffset(), 86016 + 43008);
  chunk->SetPositionUndoable(nullptr, 0);  // before the first
  EXPECT_EQ(chunk->GetTimeOffset(), 0);
  measure.DeleteChunks();
}

TEST(MeasureChunkDrag, HorizontalDragClampsToBar) {
  FakeMeasure measure(1);
  auto* chunk = new TestMeasureChunk(2);
  chunk->AttachToMeasure(&measure);
  CEditHandle handle;
  handle.kind = CMeasureChunk::kDragHorizontal;
  // The drag's x is turned into a position by taking off the bar's lead of 100 and scaling by its
  // content width, which here makes one unit of x one unit of position. Results are held within 0
  // to 32768.
  struct Case { int32_t x; int32_t position; } cases[] = {
      {0, 0}, {99, 0}, {100 + 5000, 5000}, {100 + 32767, 32767}, {100 + 32768, 32768}, {100 + 90000, 32768}};
  for (const auto& c : cases) {
    chunk->DragEdit(handle, c.x, 0, nullptr);
    EXPECT_EQ(chunk->GetPosition(), c.position) << c.x;
  }
  // A refusing chunk keeps its substitute (its current position).
  chunk->acceptsAll = false;
  chunk->DragEdit(handle, 100 + 1000, 0, nullptr);
  EXPECT_EQ(chunk->GetPosition(), 32768);
  // A bar without content width gives no position (and no division by zero).
  chunk->acceptsAll = true;
  measure.content = 0;
  chunk->DragEdit(handle, 500, 0, nullptr);
  EXPECT_EQ(chunk->GetPosition(), 0);
  measure.DeleteChunks();
}

// Three linked bars with the dragged chunk starting in the middle one. A drag may leave the chunk
// in another bar, so the destructor empties all three.
struct ThreeBars {
  FakeMeasure left{1}, middle{2}, right{3};
  FakeRow row;
  ThreeBars() {
    left.next = &middle;
    middle.prev = &left;
    middle.next = &right;
    right.prev = &middle;
  }
  ~ThreeBars() {
    left.DeleteChunks();
    middle.DeleteChunks();
    right.DeleteChunks();
  }
};

TEST(SimplePosChunkDrag, WrapsIntoNeighbouringMeasures) {
  // A position outside the bar is carried over by 32768: -1 becomes 32767 in the left bar and
  // 32769 becomes 1 in the right one. 65536 lands on 32768, the right bar's very end. Without a
  // neighbour the position is limited to the nearer edge instead.
  struct Case {
    int32_t position;
    int expectedBar;  // 0 left, 1 middle, 2 right
    int32_t expected;
    bool neighbours;
  } cases[] = {
      {-1, 0, 32767, true},    {-32768, 0, 0, true},    {32769, 2, 1, true},  {65536, 2, 32768, true},
      {-1, 1, 0, false},       {40000, 1, 32768, false}, {16000, 1, 16000, true},
  };
  for (const auto& c : cases) {
    ThreeBars bars;
    // The drag's measure list: a row with other bars than these, so none is its first or last.
    FakeMeasure elsewhere(99);
    bars.row.measures = {&elsewhere};
    if (!c.neighbours) bars.middle.prev = bars.middle.next = nullptr;
    auto* chunk = new TestSimplePosChunk(7);
    chunk->AttachToMeasure(&bars.middle);
    CEditHandle handle;
    handle.kind = CMeasureChunk::kDragFree;
    handle.row = &bars.row;
    // The factory has to exist before the drag, since the drag's changes are made as operations;
    // without one the chunk stays as it was.
    TestOperationFactory ops;
    CUndoTransaction tx(nullptr, nullptr);
    tx.Begin(44093);
    chunk->DragEdit(handle, bars.middle.lead + c.position, 0x8802000, &tx);
    tx.End();
    FakeMeasure* bar[] = {&bars.left, &bars.middle, &bars.right};
    EXPECT_EQ(chunk->GetMeasure(), bar[c.expectedBar]) << c.position;
    EXPECT_EQ(chunk->GetPosition(), c.expected) << c.position;
    EXPECT_EQ(chunk->GetPlacement(), 0x8802000u);
    EXPECT_EQ(bar[c.expectedBar]->chunks.size(), 1u);
  }
}

TEST(SimplePosChunkDrag, FirstMeasureOfTheListKeepsPositionBelowZero) {
  ThreeBars bars;
  // The middle bar comes first in the row's list although it still has a left neighbour. The list
  // decides: -1 is neither carried into the left bar nor limited to 0.
  bars.row.measures = {&bars.middle, &bars.right};
  auto* chunk = new TestSimplePosChunk(7);
  chunk->AttachToMeasure(&bars.middle);
  CEditHandle handle;
  handle.kind = CMeasureChunk::kDragFree;
  handle.row = &bars.row;
  TestOperationFactory ops;
  CUndoTransaction tx(nullptr, nullptr);
  tx.Begin(44093);
  chunk->DragEdit(handle, bars.middle.lead - 1, 0x8801000, &tx);
  tx.End();
  EXPECT_EQ(chunk->GetMeasure(), &bars.middle);
  EXPECT_EQ(chunk->GetPosition(), -1);
}

TEST(SimplePosChunkDrag, WithoutOperationFactoryNothingChanges) {
  ThreeBars bars;
  auto* chunk = new TestSimplePosChunk(7, 0x8801000);
  chunk->AttachToMeasure(&bars.middle);
  chunk->SetPositionRaw(500);
  CEditHandle handle;
  handle.kind = CMeasureChunk::kDragFree;
  handle.row = &bars.row;
  // The step is open, yet with no factory to make operations the measure, position and placement
  // all stay unchanged.
  CUndoTransaction tx(nullptr, nullptr);
  tx.Begin(44093);
  chunk->DragEdit(handle, bars.middle.lead - 1, 0x8802000, &tx);
  tx.End();
  EXPECT_EQ(chunk->GetMeasure(), &bars.middle);
  EXPECT_EQ(chunk->GetPosition(), 500);
  EXPECT_EQ(chunk->GetPlacement(), 0x8801000u);
}

TEST(MeasureChunkUndo, AlignRefusedByBothRecordsNothing) {
  FakeMeasure measure(1);
  auto* a = new TestMeasureChunk(2);
  auto* b = new TestMeasureChunk(3);
  a->AttachToMeasure(&measure);
  b->AttachToMeasure(&measure);
  a->SetPositionRaw(100);
  b->SetPositionRaw(200);
  // Aligning first offers this chunk the other's position, and if that is refused offers the other
  // this chunk's. With both refusing, the call returns false and must not leave an operation in
  // the step.
  a->acceptsAll = b->acceptsAll = false;
  TestOperationFactory ops;
  CUndoTransaction tx(nullptr, nullptr);
  tx.Begin(44093);
  EXPECT_FALSE(a->AlignPositionUndoable(&tx, *b));
  EXPECT_TRUE(ops.log.empty());
  b->acceptsAll = true;  // the other takes this chunk's substitute (its own position)
  EXPECT_TRUE(a->AlignPositionUndoable(&tx, *b));
  tx.End();
  EXPECT_EQ(a->GetPosition(), 100);
  EXPECT_EQ(b->GetPosition(), 100);
  measure.DeleteChunks();
}

TEST(MeasureChunkUndo, HiddenAndDeletion) {
  FakeMeasure measure(1);
  auto* chunk = new TestSimplePosChunk(2);
  chunk->AttachToMeasure(&measure);
  TestOperationFactory ops;
  CUndoHistory history;
  CUndoTransaction tx(nullptr, &history);
  // No step is open here, so the call makes a step of its own, with its own description 44115.
  chunk->SetHiddenUndoable(&tx, true);
  EXPECT_TRUE(chunk->IsHidden());
  ASSERT_EQ(history.GetStepCount(), 1u);
  EXPECT_EQ(history.GetStep(0)->GetDescriptionId(), 44115u);

  ops.log.clear();
  tx.Begin(44093);
  EXPECT_TRUE(chunk->DeleteUndoable(&tx, 0));
  tx.End();
  // Deletion inside a step consists of three operations in this order. The chunk object survives
  // it and is used again below.
  EXPECT_EQ(ops.log, (std::vector<std::string>{"placement", "show", "delete"}));

  // Without an open step the chunk leaves its measure and is deleted at once.
  EXPECT_TRUE(chunk->DeleteUndoable(nullptr, 0));
  EXPECT_TRUE(measure.chunks.empty());
}

TEST(MeasureChunk, DetachFromAnotherMeasureIsRefused) {
  FakeMeasure a(1), b(2);
  auto* chunk = new TestMeasureChunk(3);
  chunk->AttachToMeasure(&a);
  EXPECT_FALSE(chunk->DetachFromMeasure(&b, true, nullptr));
  CScoreObjectList removed;
  // With false the chunk is taken out but not destroyed: it is handed over in the list, and the
  // test has to delete it.
  EXPECT_TRUE(chunk->DetachFromMeasure(&a, false, &removed));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(a.chunks.empty());
  EXPECT_EQ(chunk->GetMeasure(), nullptr);
  delete chunk;
}

TEST(MeasureChunk, XOrderKeyAndSpanPieceTags) {
  FakeMeasure measure(1);
  measure.lead = 300;
  measure.content = 1000;
  measure.columnIndex = 4;
  auto* chunk = new TestMeasureChunk(2);
  chunk->AttachToMeasure(&measure);
  chunk->SetPositionRaw(16384);
  // x is the lead plus the position's share of the content width: 300 + 1000 * 16384 / 32768 =
  // 800.
  EXPECT_EQ(chunk->GetX(), 800);
  // The column index fills the upper 32 bits and the position the lower ones, so comparing keys
  // orders chunks by bar first and by position within the bar second.
  EXPECT_EQ(chunk->GetOrderKey(), (uint64_t(4) << 32) | 16384u);
  EXPECT_FALSE(chunk->HasSpanPieceTag());
  TestMeasureChunk piece(5, ruz::MakeTag("slu~"));
  EXPECT_TRUE(piece.HasSpanPieceTag());
  measure.DeleteChunks();
}

}  // namespace
