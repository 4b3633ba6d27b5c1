// The records of texts, dynamics, expressions, breath, rehearsal and pedal marks: each reads
// back as it was written, and records that claim more than they hold fail the load.
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"

using namespace fakes;

namespace {

// Writes the chunk's record and reads it back (one object of the same class).
template <class T>
std::unique_ptr<T> RoundTripRecord(T& chunk) {
  RegisterEventChunkClasses();
  RuzStreamWriter writer;
  chunk.WriteRecord(writer, false);
  auto objects = ReadAll(writer, RuzObjectTable::Global());
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return nullptr;
  return std::unique_ptr<T>(dynamic_cast<T*>(objects.front()));
}

void ExpectSamePlace(const CSimpleMeasureChunk& a, const CSimpleMeasureChunk& b) {
  EXPECT_EQ(a.GetPosition(), b.GetPosition());
  EXPECT_EQ(a.GetPlacement(), b.GetPlacement());
  EXPECT_EQ(a.IsHidden(), b.IsHidden());
  EXPECT_EQ(a.GetKind(), b.GetKind());
  EXPECT_EQ(a.GetWidth(), b.GetWidth());
}

// A record whose body is the bytes given, read at the current version.
RuzReadStatus ReadRecord(uint32_t tag, const std::vector<uint8_t>& body) {
  RegisterEventChunkClasses();
  RuzStreamWriter writer;
  writer.WriteU32(tag);
  writer.WriteU16(static_cast<uint16_t>(10 + body.size()));
  writer.WriteU32(7);
  for (uint8_t b : body) writer.WriteU8(b);
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(ruz::kCurrentVersion);
  std::list<CScoreObject*> objects;
  const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global());
  for (CScoreObject* o : objects) delete o;
  return status;
}

// Measure id, position, placement word and the hidden byte of a placed chunk.
std::vector<uint8_t> PlacedHead() { return {0, 0, 0, 1, 0, 0, 0x10, 0, 0x08, 0x80, 0x0C, 0, 0}; }

}  // namespace

TEST(TextMarkRecords, EveryMarkReadsBackFieldByField) {
  CTextChunk text(11);
  text.SetPositionRaw(4096);
  text.SetPlacementRaw(0x87FF400);
  CTextLines lines("Tempo di minuetto \xE2\x80\x93 \xC3\xA0", 3);
  lines.AppendLine("");
  lines.AppendLine("dolce");
  text.SetLines(lines);
  auto textBack = RoundTripRecord(text);
  ASSERT_TRUE(textBack);
  EXPECT_EQ(textBack->GetTextData(), lines);
  EXPECT_EQ(textBack->GetPosition(), 4096);
  EXPECT_EQ(textBack->GetPlacement(), 0x87FF400u);

  CDynaSymbolChunk dynamics(12, 7);
  dynamics.SetVolume(73);
  dynamics.SetUncommonName("pi\xC3\xB9 f");
  dynamics.SetHidden(true);
  dynamics.SetPositionRaw(100);
  auto dynamicsBack = RoundTripRecord(dynamics);
  ASSERT_TRUE(dynamicsBack);
  ExpectSamePlace(dynamics, *dynamicsBack);
  EXPECT_EQ(dynamicsBack->GetVolume(), 73);
  EXPECT_EQ(dynamicsBack->GetUncommonName(), "pi\xC3\xB9 f");

  CExpressionChunk expression(13);
  expression.SetUncommonName("espressivo");
  auto expressionBack = RoundTripRecord(expression);
  ASSERT_TRUE(expressionBack);
  ExpectSamePlace(expression, *expressionBack);
  EXPECT_EQ(expressionBack->GetUncommonName(), "espressivo");

  CBreathChunk breath(14);
  breath.SetPlacementRaw(0x8801400);
  auto breathBack = RoundTripRecord(breath);
  ASSERT_TRUE(breathBack);
  ExpectSamePlace(breath, *breathBack);

  CRehearsalChunk rehearsal(15, 6);
  rehearsal.SetHidden(true);
  auto rehearsalBack = RoundTripRecord(rehearsal);
  ASSERT_TRUE(rehearsalBack);
  ExpectSamePlace(rehearsal, *rehearsalBack);

  for (int32_t kind : {0, 1}) {
    CPedalChunk pedal(16, kind);
    pedal.SetPositionRaw(20000);
    auto pedalBack = RoundTripRecord(pedal);
    ASSERT_TRUE(pedalBack);
    pedalBack->FinishLoad();
    ExpectSamePlace(pedal, *pedalBack);
    EXPECT_EQ(pedalBack->GetControlCount(), pedal.GetControlCount());
  }
}

TEST(TextMarkRecords, ATextRecordWithoutLinesReadsAsOneEmptyLine) {
  std::vector<uint8_t> body = PlacedHead();
  for (uint8_t b : {0, 2, 0, 0}) body.push_back(b);  // style 2, no lines
  RegisterEventChunkClasses();
  RuzStreamWriter writer;
  writer.WriteU32(CTextChunk::kTag);
  writer.WriteU16(static_cast<uint16_t>(10 + body.size()));
  writer.WriteU32(7);
  for (uint8_t b : body) writer.WriteU8(b);
  auto objects = ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CTextChunk> text(dynamic_cast<CTextChunk*>(objects.front()));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetTextData().GetLines(), std::vector<std::string>{""});
  EXPECT_EQ(text->GetTextData().GetStyle(), 2);
  EXPECT_TRUE(text->GetTextData().IsEmpty());
}

TEST(TextMarkRecords, RecordsClaimingMoreThanTheyHoldFailTheLoad) {
  struct Case {
    const char* what;
    uint32_t tag;
    std::vector<uint8_t> tail;
  } cases[] = {
      // 300 lines, one short one held.
      {"text", CTextChunk::kTag, {0, 0, 0x01, 0x2C, 3, 0, 2, 'a', 'b', 3}},
      // A custom text longer than the record.
      {"dyns", CDynaSymbolChunk::kTag, {0, 7, 0, 80, 3, 0, 40, 'f'}},
      {"expr", CExpressionChunk::kTag, {0, 0, 3, 0, 9, 'd'}},
      // The second copy of the hidden byte is missing.
      {"fing", CRehearsalChunk::kTag, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> body = PlacedHead();
    body.insert(body.end(), c.tail.begin(), c.tail.end());
    const RuzReadStatus status = ReadRecord(c.tag, body);
    EXPECT_EQ(status, RuzReadStatus::Corrupt) << c.what;
    EXPECT_EQ(RuzReadStatusMessageId(status), 162u) << c.what;
  }
  // A vertical event claiming 255 verses and holding two.
  CVerticalEventChunk event(21);
  event.SetLyric(0, CLyricSyllable("A", ' ', 0));
  event.SetLyric(1, CLyricSyllable("B", ' ', 1));
  RuzStreamWriter writer;
  event.WriteRecord(writer, false);
  std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Length());
  // The verse count follows the measure id, position, grace byte and the five slot ids.
  const size_t countAt = 10 + 4 + 4 + 1 + 5 * 4;
  ASSERT_EQ(bytes[countAt], 2);
  bytes[countAt] = 255;
  const RuzReadStatus status =
      ReadRecord(CVerticalEventChunk::kTag, std::vector<uint8_t>(bytes.begin() + 10, bytes.end()));
  EXPECT_EQ(status, RuzReadStatus::Corrupt);
}
