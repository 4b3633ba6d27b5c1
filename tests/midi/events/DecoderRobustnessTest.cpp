// Every decoder of event data meets cut and random data: it may refuse it, but it never
// reads past the data (the address sanitizer watches) and never leaves the cursor beyond
// the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "midi/events/MidiEvents.h"

namespace {

// Data placed at the very end of a heap block of exactly its size.
std::unique_ptr<CMidiByteStream> Exact(const std::vector<uint8_t>& bytes) {
  return std::make_unique<CMidiByteStream>(bytes);
}

TEST(MidiEventDecoders, RandomAndCutDataStayInBounds) {
  std::mt19937 random(20260101);
  std::vector<std::function<bool(CMidiByteStream&, int32_t)>> decoders;
  for (int32_t status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0}) {
    decoders.push_back([status](CMidiByteStream& s, int32_t) {
      std::unique_ptr<CMidiTrackEvent> e(CreateMidiEvent(1, status, 7));
      return static_cast<CMidiEvent*>(e.get())->ReadData(s);
    });
  }
  for (int32_t type : {0x00, 0x01, 0x03, 0x04, 0x05, 0x20, 0x21, 0x2F, 0x51, 0x54, 0x58, 0x59, 0x7F, 0x60}) {
    decoders.push_back([type](CMidiByteStream& s, int32_t length) {
      std::unique_ptr<CMidiMetaEvent> e(CreateMetaEvent(1, type));
      return e->ReadData(length, s);
    });
  }
  decoders.push_back([](CMidiByteStream& s, int32_t length) { return CMidiSysExEvent(1).ReadData(length, s); });
  decoders.push_back([](CMidiByteStream& s, int32_t length) { return CMidiSysCommon(1, 0xF7).ReadData(length, s); });

  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes(random() % 9);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const int32_t length = static_cast<int32_t>(random() % 12) - 2;
    for (auto& decode : decoders) {
      auto stream = Exact(bytes);
      decode(*stream, length);
      ASSERT_LE(stream->GetPosition(), stream->GetLength());
      uint32_t v = 0;
      if (stream->ReadVarLen(v)) {
        ASSERT_LE(stream->GetPosition(), stream->GetLength());
      }
    }
  }
}

TEST(MidiEventDecoders, WrittenEventsReadBack) {
  // Each encoder's bytes, after status (and type and length), decode to the same values.
  CMidiControlEvent control(1);
  control.SetController(10);
  control.SetValue(33);
  CMidiKeyPressure key(2);
  key.SetKey(61);
  key.SetPressure(12);
  CMidiNote note(3, 72, 88, 0, 10);
  for (CMidiEvent* e : std::initializer_list<CMidiEvent*>{&control, &key, &note}) {
    CMidiByteStream out;
    ASSERT_TRUE(e->WriteToStream(out, 0));
    const std::vector<uint8_t> all = out.ToVector();
    CMidiByteStream in(std::vector<uint8_t>(all.begin() + 1, all.begin() + out.GetPosition()));
    std::unique_ptr<CMidiTrackEvent> copy(CreateMidiEvent(9, e->GetStatus(), 0));
    ASSERT_TRUE(static_cast<CMidiEvent*>(copy.get())->ReadData(in));
    EXPECT_EQ(copy->GetShortMessage(1), e->GetShortMessage(1));
  }
}

}  // namespace
