#include <gtest/gtest.h>

#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/model/StemChunk.h"
#include "score/spanning/SlurChunk.h"

using namespace spanfakes;

TEST(Slur, DefaultShapeAndMargins) {
  CSlurChunkData slur(1);
  EXPECT_EQ(slur.GetPoint(0).y, 0x8800A00);
  EXPECT_EQ(slur.GetPoint(3).y, 0x8800A00);
  EXPECT_EQ(slur.GetPoint(1), (ArcPoint{600, 375}));
  EXPECT_EQ(slur.GetPoint(2), (ArcPoint{600, 375}));
  EXPECT_EQ(slur.GetVoice(), -1);
  EXPECT_EQ(slur.GetExtendDurationValue(), 25);
  EXPECT_FALSE(slur.IsExtendDurationOff());
  EXPECT_EQ(slur.GetStartMargin(160), -90);
  EXPECT_EQ(slur.GetEndMargin(160), 45);
}

TEST(Slur, CoversStemsOfItsVoiceOnly) {
  CStemChunk s0(1, 5), s1(2, 5), s2(3, 5), s3(4, 5);
  fakes::TestDurationChunk rest(5, 5);
  Bars bars(1);
  std::atomic<uint32_t> counter{400};
  auto event = new fakes::FakeEvent(90);
  event->SetPositionRaw(100);
  event->slots[0] = &s0;
  event->slots[1] = &s1;
  event->slots[2] = &s2;
  event->slots[3] = &s3;
  event->AttachToMeasure(bars[0]);
  auto restEvent = new fakes::FakeEvent(91);
  restEvent->SetPositionRaw(200);
  restEvent->slots[2] = &rest;
  restEvent->AttachToMeasure(bars[0]);
  {
    CSlurChunkData slur(10);
    slur.SetIdCounter(&counter);
    slur.SetVoice(2);
    AddAnchor(slur, bars[0], true, 50, 11);
    AddAnchor(slur, bars[0], false, 300, 12);
    slur.RebuildChunks();
    EXPECT_EQ(slur.GetCoveredStems(), (std::vector<CStemChunk*>{&s2}));
    EXPECT_EQ(s2.GetCoveringSlurs().size(), 1u);
    EXPECT_TRUE(s0.GetCoveringSlurs().empty());
    EXPECT_TRUE(s1.GetCoveringSlurs().empty());
    EXPECT_TRUE(s3.GetCoveringSlurs().empty());
    ASSERT_EQ(slur.GetPieces().size(), 1u);
    EXPECT_EQ(slur.GetPoint(3).x, slur.GetPieces()[0]->xEnd - slur.GetPieces()[0]->xStart);
  }
  EXPECT_TRUE(s2.GetCoveringSlurs().empty());
}

TEST(Slur, DeletedStemLeavesTheSlur) {
  auto stem = std::make_unique<CStemChunk>(1, 5);
  Bars bars(1);
  std::atomic<uint32_t> counter{400};
  auto event = new fakes::FakeEvent(90);
  event->SetPositionRaw(100);
  event->slots[0] = stem.get();
  event->AttachToMeasure(bars[0]);
  CSlurChunkData slur(10);
  slur.SetIdCounter(&counter);
  AddAnchor(slur, bars[0], true, 50, 11);
  AddAnchor(slur, bars[0], false, 300, 12);
  slur.RebuildChunks();
  EXPECT_EQ(slur.GetCoveredStems().size(), 1u);
  event->slots[0] = nullptr;
  stem.reset();
  EXPECT_TRUE(slur.GetCoveredStems().empty());
  slur.DetachEnd(slur.GetStartAnchor());
  slur.DetachEnd(slur.GetEndAnchor());
}

TEST(Slur, RecordRoundTripAddsOwnStaffBit) {
  RegisterSpanningClasses();
  CSlurChunkData slur(20);
  slur.SetVoice(1);
  slur.SetExtendDuration(0x80 | 30);
  slur.SetPointRaw(0, 5, 0x800A00);  // no selector bits
  RuzStreamWriter writer;
  slur.WriteRecord(writer, false);
  EXPECT_EQ(writer.Length(), 10u + 13u + 32u + 3u);
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CSlurChunkData> back(dynamic_cast<CSlurChunkData*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetVoice(), 1);
  EXPECT_TRUE(back->IsExtendDurationOff());
  EXPECT_EQ(back->GetExtendDurationValue(), 30);
  EXPECT_EQ(back->GetPoint(0), (ArcPoint{5, 0x8800A00}));
  EXPECT_EQ(back->GetPoint(1), (ArcPoint{600, 375}));
}
