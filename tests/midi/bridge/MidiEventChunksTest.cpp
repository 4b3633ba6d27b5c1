// Raw MIDI event chunks of a measure: score-file bodies and value changes.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>

#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "score/model/MidiEventChunks.h"

namespace {

// Writes the chunk's record to memory and reads it back through the chunk factory, so a test can
// compare both ends of the file format. The caller owns the returned object; it is null when
// nothing was read.
std::unique_ptr<CScoreObject> RoundTrip(CMidiChunk& chunk) {
  // The classes are registered before ReadObjects, which has to create the chunk from its record.
  RegisterMidiEventChunkClasses();
  RuzStreamWriter writer;
  chunk.WriteRecord(writer, false);
  EXPECT_FALSE(writer.Failed());
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(585);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global()), RuzReadStatus::Complete);
  EXPECT_EQ(objects.size(), 1u);
  return std::unique_ptr<CScoreObject>(objects.empty() ? nullptr : objects.front());
}

// The bytes the chunk writes after its measure-chunk body.
std::vector<uint8_t> OwnBytes(CMidiChunk& chunk, size_t count) {
  // The chunk's own fields come last in the record, so counting back from the end skips the
  // measure-chunk body. count must not exceed the written length, or the range would start before
  // the buffer.
  RuzStreamWriter writer;
  chunk.WriteRecord(writer, false);
  const uint8_t* end = writer.Data() + writer.Length();
  return std::vector<uint8_t>(end - count, end);
}

TEST(MidiEventChunks, VoiceNoneIsTheByteFFAndReadsBackAsMinusOne) {
  CChanPressureChunk chunk(7);
  MidiChunkRecord r;
  chunk.GetEventData(r);
  EXPECT_EQ(r.voice, -1);
  r.second = 90;
  r.timeOffset = 43008;
  chunk.SetEventData(r);
  // High byte first: the time 43008 is 0x0000A800, voice -1 becomes 0xFF, and the pressure 90
  // fills the last four bytes.
  EXPECT_EQ(OwnBytes(chunk, 9), (std::vector<uint8_t>{0, 0, 0xA8, 0, 0xFF, 0, 0, 0, 90}));
  auto back = RoundTrip(chunk);
  auto* read = dynamic_cast<CChanPressureChunk*>(back.get());
  ASSERT_NE(read, nullptr);
  MidiChunkRecord again;
  read->GetEventData(again);
  EXPECT_EQ(again, r);
}

TEST(MidiEventChunks, ProgramIsOneByteAndEveryClassRoundTrips) {
  CProgramChangeChunk program(8);
  // 200 lies above 127, so reading the byte 0xC8 back as signed would give -56 and fail the check
  // below.
  program.SetProgramUndoable(nullptr, 200);
  EXPECT_EQ(OwnBytes(program, 1), (std::vector<uint8_t>{0xC8}));
  auto back = RoundTrip(program);
  ASSERT_NE(dynamic_cast<CProgramChangeChunk*>(back.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CProgramChangeChunk*>(back.get())->GetProgram(), 200);

  // Three different values, so fields swapped between writing and reading would show.
  CKeyPressureChunk key(9);
  key.SetKeyUndoable(nullptr, 61);
  key.SetPressureUndoable(nullptr, 33);
  key.ChangeVoice(nullptr, 2);
  back = RoundTrip(key);
  auto* k = dynamic_cast<CKeyPressureChunk*>(back.get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->GetKey(), 61);
  EXPECT_EQ(k->GetPressure(), 33);
  EXPECT_EQ(k->GetVoice(), 2);

  CControlEvChunk control(10);
  MidiChunkRecord r;
  control.GetEventData(r);
  r.first = 7;
  r.second = 100;
  control.SetEventData(r);
  back = RoundTrip(control);
  auto* c = dynamic_cast<CControlEvChunk*>(back.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetController(0), 7);
  EXPECT_EQ(c->GetControlValue(0), 100);
  EXPECT_EQ(c->GetControlCount(), 1);
}

TEST(MidiEventChunks, DataBlocksCarryTheirLengthAndOversizeFailsTheSave) {
  CSysExEvChunk sysex(11, 0xF0);
  // 300 bytes need both length bytes: 300 is 0x012C, written as 0x01, 0x2C, which makes the tail 2
  // + 300 = 302 bytes.
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  sysex.SetDataUndoable(nullptr, bytes);
  const std::vector<uint8_t> tail = OwnBytes(sysex, 302);
  EXPECT_EQ(tail[0], 0x01);
  EXPECT_EQ(tail[1], 0x2C);
  EXPECT_EQ(0, std::memcmp(tail.data() + 2, bytes.data(), bytes.size()));
  auto back = RoundTrip(sysex);
  auto* s = dynamic_cast<CSysExEvChunk*>(back.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetData(), bytes);
  EXPECT_EQ(s->GetSubtype(), 0xF0);

  CMetaEvChunk meta(12, 1);
  // 70000 is more than 65535, the largest length two bytes can hold; cut to 16 bits it would read
  // as 4464.
  meta.SetDataUndoable(nullptr, std::vector<uint8_t>(70000, 'x'));
  RuzStreamWriter writer;
  meta.WriteRecord(writer, false);
  EXPECT_TRUE(writer.Failed());  // nothing is truncated: the save fails
}

TEST(MidiEventChunks, EqualValuesChangeNothing) {
  CChanPressureChunk chunk(13);
  chunk.SetPressureUndoable(nullptr, 50);
  MidiChunkRecord before;
  chunk.GetEventData(before);
  chunk.SetPressureUndoable(nullptr, 50);
  MidiChunkRecord after;
  chunk.GetEventData(after);
  EXPECT_EQ(before, after);
  // Without this check the test would also pass if neither call had stored the pressure.
  EXPECT_EQ(after.second, 50);
}

}  // namespace
