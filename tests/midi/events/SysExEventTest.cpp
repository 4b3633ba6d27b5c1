/*
 * Tests system exclusive and system common events: encoding, bounded reading, the hex column and
 * undoable changes. The two differ in where the first byte goes. A CMidiSysExEvent keeps all bytes
 * as raw data, whereas a CMidiSysCommon splits off the first one as its kind and puts it back when
 * it is encoded.
 */
#include "EventFixture.h"

namespace cant::test {
namespace {

TEST_F(EventTest, SystemExclusiveEncodingAndColumn) {
  CMidiSysExEvent sysex(1);
  sysex.SetData({0x7E, 0x7F, 0x09, 0x01, 0xF7});
  // The length 5 counts the closing 0xF7, which is stored as part of the data and not added while
  // writing.
  EXPECT_EQ(Bytes(sysex), (std::vector<uint8_t>{0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(sysex.FormatParam(5, 0), "7E 7F 09 01 F7 ");
  EXPECT_EQ(sysex.GetParamName(5), "SysEx data");
  EXPECT_EQ(sysex.FormatParam(0, 0), "System Exclusive");
  EXPECT_EQ(sysex.GetMessageCount(), 0);
  CMidiSysExEvent empty(2);
  EXPECT_EQ(empty.FormatParam(5, 0), "");

  CMidiByteStream in(std::vector<uint8_t>{1, 2, 3});
  // Too long and negative lengths fail without consuming anything, so the last read still finds
  // all three bytes.
  EXPECT_FALSE(empty.ReadData(4, in));
  EXPECT_FALSE(empty.ReadData(-1, in));
  ASSERT_TRUE(empty.ReadData(3, in));
  EXPECT_EQ(empty.GetRawData(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(EventTest, SystemCommonRoundTrip) {
  CMidiSysCommon position(1, 0xF2);
  position.SetData({0xF2, 0x10, 0x00});
  EXPECT_EQ(position.GetKind(), 0xF2);
  EXPECT_EQ(Bytes(position), (std::vector<uint8_t>{0xF7, 0x03, 0xF2, 0x10, 0x00}));
  EXPECT_EQ(position.FormatParam(0, 0), "Song Position");

  CMidiByteStream in(std::vector<uint8_t>{0xF7, 0x03, 0xF2, 0x10, 0x00});
  uint8_t status = 0;
  // The caller reads the status and the length; ReadData gets only the payload. Its first byte
  // 0xF2 replaces the kind 0xF7 given at construction, leaving two raw bytes, and GetData returns
  // all three.
  ASSERT_TRUE(in.ReadByte(status));
  uint32_t length = 0;
  ASSERT_TRUE(in.ReadVarLen(length));
  CMidiSysCommon read(2, 0xF7);
  ASSERT_TRUE(read.ReadData(static_cast<int32_t>(length), in));
  EXPECT_EQ(read.GetKind(), 0xF2);
  EXPECT_EQ(read.GetRawData(), (std::vector<uint8_t>{0x10, 0x00}));
  std::vector<uint8_t> data;
  read.GetData(data);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xF2, 0x10, 0x00}));

  CMidiByteStream escape;
  CMidiSysCommon empty(3, 0xF8);
  // With length 0 there is no byte to take the kind from, so the one from the constructor stays.
  ASSERT_TRUE(empty.ReadData(0, escape));
  EXPECT_EQ(empty.GetKind(), 0xF8);
  EXPECT_TRUE(empty.GetRawData().empty());
  EXPECT_EQ(CMidiSysExEvent::GetKindName(0xF4), "Simple");
}

TEST_F(EventTest, SysExChangesAreUndoableSteps) {
  CMidiSysExEvent* sysex = InsertSysExEvent(transaction.get(), Bar(0), 5, {0x41, 0x10});
  ASSERT_NE(sysex, nullptr);
  EXPECT_EQ(sysex->GetRawData(), (std::vector<uint8_t>{0x41, 0x10}));
  const size_t steps = history.GetStepCount();
  CMidiHexDataParam same({0x41, 0x10}, sysex, 5, "SysEx data");
  // Applying equal data reports success but adds no step.
  ASSERT_TRUE(sysex->ApplyParam(transaction.get(), &same));
  EXPECT_EQ(history.GetStepCount(), steps);
  CMidiHexDataParam param({0x7E, 0x00}, sysex, 5, "SysEx data");
  ASSERT_TRUE(sysex->ApplyParam(transaction.get(), &param));
  EXPECT_EQ(StepIds().back(), kStrChangeMidiEvent);
  EXPECT_EQ(sysex->GetRawData(), (std::vector<uint8_t>{0x7E, 0x00}));
  // Column 5 takes hex data here, so a numeric parameter is refused even though the column
  // matches.
  CMidiNumericParam wrong(1, sysex, 5, "SysEx data");
  EXPECT_FALSE(sysex->ApplyParam(transaction.get(), &wrong));

  CMidiSysCommon* common = InsertSysCommonEvent(transaction.get(), 0xF3, Bar(0), 6, {0x05});
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->GetKind(), 0xF3);
  EXPECT_EQ(common->GetRawData(), (std::vector<uint8_t>{0x05}));
  const int32_t id = common->GetObjectId();
  ASSERT_TRUE(common->Delete(transaction.get()));
  // The kind is stored apart from the raw data, so Undo has to bring back both.
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CMidiSysCommon*>(Bar(0)->FindEventById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetKind(), 0xF3);
  EXPECT_EQ(back->GetRawData(), (std::vector<uint8_t>{0x05}));
}

}  // namespace
}  // namespace cant::test
