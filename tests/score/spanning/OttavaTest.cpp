/*
 * Lays ottava lines over stems in one bar and checks which stems each line takes as members and
 * how the lines' octave shifts add up on a stem. A line gathers its members while it is built,
 * adds its shift to each, and takes it back when it is destroyed; a stem that is deleted first
 * leaves the line's list. Default heights and the saved record are checked without a staff.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/model/StemChunk.h"
#include "score/spanning/OttavaChunk.h"

using namespace spanfakes;

namespace {
struct Staff {
  Staff() : bars(2) {}
  // One event per position in bar 0 with the chunks in voice slots 0 and 1.
  void AddEvent(int32_t position, CDurationChunk* v0, CDurationChunk* v1) {
    auto* event = new fakes::FakeEvent(700 + position);
    event->SetPositionRaw(position);
    event->slots[0] = v0;
    event->slots[1] = v1;
    event->AttachToMeasure(bars[0]);
  }
  // The anchors at 10 and 1000 enclose the events the tests put at 100 and 200. The line uses id,
  // id + 1 and id + 2, so callers space their ids by ten.
  std::unique_ptr<CAll8ChunkData> Line(int32_t kind, int32_t voice, uint32_t id) {
    auto line = std::make_unique<CAll8ChunkData>(id, kind);
    line->SetIdCounter(&counter);
    line->SetVoice(voice);
    AddAnchor(*line, bars[0], true, 10, id + 1);
    AddAnchor(*line, bars[0], false, 1000, id + 2);
    line->RebuildChunks();
    return line;
  }
  std::atomic<uint32_t> counter{600};
  Bars bars;
};
}  // namespace

TEST(Ottava, DefaultHeightsByKind) {
  EXPECT_EQ(CAll8ChunkData(1, 6).GetBasePitchEx(), 0x87FFA00u);
  EXPECT_EQ(CAll8ChunkData(1, 5).GetBasePitchEx(), 0x8801000u);
  EXPECT_EQ(CAll8ChunkData(1, 9).GetBasePitchEx(), 0x8801000u);
}

TEST(Ottava, OctaveShiftsAndCoveredVoices) {
  // Declared before the staff so that they outlive the events whose slots point at them.
  CStemChunk a(1, 5), b(2, 5);
  fakes::TestDurationChunk rest(3, 5);
  Staff staff;
  staff.AddEvent(100, &a, &b);
  staff.AddEvent(200, &rest, nullptr);
  {
    auto alta = staff.Line(5, -1, 10);
    EXPECT_EQ(alta->GetMembers(), (std::vector<CStemChunk*>{&a, &b}));  // never the rest
    EXPECT_EQ(a.GetOctaveShift(), 1);
    auto alta2 = staff.Line(5, -1, 20);
    EXPECT_EQ(a.GetOctaveShift(), 2);
    // Kind 6 shifts down and voice 1 holds only b, so b goes from 2 to 1 while a keeps its 2.
    auto bassa = staff.Line(6, 1, 30);
    EXPECT_EQ(bassa->GetMembers(), (std::vector<CStemChunk*>{&b}));
    EXPECT_EQ(b.GetOctaveShift(), 1);
    EXPECT_EQ(a.GetOctaveShift(), 2);
    auto none = staff.Line(6, CAll8ChunkData::kNoVoice, 40);
    EXPECT_TRUE(none->GetMembers().empty());
    // One bar: one piece with both handles.
    ASSERT_EQ(alta->GetPieces().size(), 1u);
    EXPECT_EQ(alta->GetPieces()[0]->GetHandleKinds(),
              (std::vector<int32_t>{CLongChunk::kStartHandle, CLongChunk::kEndHandle}));
    EXPECT_EQ(alta->GetPieces()[0]->GetToolId(), 16546);
  }
  // The lines died with the block above, and each took its own shift back: b had 1 + 1 - 1.
  EXPECT_EQ(a.GetOctaveShift(), 0);
  EXPECT_EQ(b.GetOctaveShift(), 0);
}

TEST(Ottava, DeletedStemLeavesTheLine) {
  auto stem = std::make_unique<CStemChunk>(1, 5);
  Staff staff;
  staff.AddEvent(100, stem.get(), nullptr);
  auto line = staff.Line(5, -1, 10);
  EXPECT_EQ(line->GetMembers().size(), 1u);
  stem.reset();
  EXPECT_TRUE(line->GetMembers().empty());
}

TEST(Ottava, RecordRoundTrip) {
  RegisterSpanningClasses();
  CAll8ChunkData line(5, 5);
  line.SetVoice(2);
  // Differs from kind 5's default of 0x8801000, so a reader that skipped the height would be
  // noticed.
  line.SetBasePitchEx(0x8801200);
  line.SetHidden(true);
  RuzStreamWriter writer;
  line.WriteRecord(writer, false);
  ASSERT_EQ(writer.Length(), 10u + 13u + 7u);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CAll8ChunkData> back(dynamic_cast<CAll8ChunkData*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetKind(), 5);
  EXPECT_EQ(back->GetVoice(), 2);
  EXPECT_EQ(back->GetBasePitchEx(), 0x8801200u);
  EXPECT_TRUE(back->IsHidden());
}
