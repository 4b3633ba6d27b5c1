/*
 * Checks channel events in three roles: as bytes written and read back, as numbered columns that
 * can be formatted and edited, and as members of a bar whose changes are undo steps. Column edits
 * go through CreateParam, a value set on the parameter, then ApplyParam with the fixture's
 * transaction, after which the value, the newest step's name and often an undo are checked. The
 * fixture's instrument is on channel 2, so events given it write status bytes ending in 2, while
 * the loose pitch bend writes 0xE0.
 */
#include "EventFixture.h"

namespace cant::test {
namespace {

// A short message holds the status in its low byte and the data bytes above it, so 0x4000E0 gives
// 0x00 here and 0x40 from Data2; the casts drop the higher bits.
uint8_t Data1(uint32_t message) { return static_cast<uint8_t>(message >> 8); }
uint8_t Data2(uint32_t message) { return static_cast<uint8_t>(message >> 16); }

TEST_F(EventTest, PitchBendDataBytes) {
  struct Case { int32_t value; uint8_t low, high; };
  // The bend is stored signed and sent as value + 8192 in two 7-bit halves, low half first. A
  // value of 1 becomes 8193 = 64 * 128 + 1, hence 0x01 then 0x40.
  for (const Case& c : {Case{-8192, 0x00, 0x00}, Case{0, 0x00, 0x40}, Case{8191, 0x7F, 0x7F}, Case{1, 0x01, 0x40}}) {
    CMidiPitchBend bend(1);
    bend.SetValue(c.value);
    EXPECT_EQ(Data1(bend.GetShortMessage(1)), c.low) << c.value;
    EXPECT_EQ(Data2(bend.GetShortMessage(1)), c.high) << c.value;
    EXPECT_EQ(Bytes(bend), (std::vector<uint8_t>{0xE0, c.low, c.high}));
    CMidiByteStream in(std::vector<uint8_t>{c.low, c.high});
    CMidiPitchBend back(2);
    ASSERT_TRUE(back.ReadData(in));
    EXPECT_EQ(back.GetValue(), c.value);
  }
}

TEST_F(EventTest, FourteenBitControllerColumns) {
  auto* event = Add(0, new CMidiControlEvent(song->NextObjectId()), 10);
  event->SetController(7);
  // Controller values are kept as MSB * 128 + LSB, so this is 12805. Controller 7 shows the halves
  // in columns 5 and 6, which makes seven columns against the six of controller 64 in the next
  // test.
  event->SetValue(100 * 128 + 5);
  EXPECT_EQ(event->GetMessageValue(), 100);
  EXPECT_EQ(event->GetParamCount(), 7);
  EXPECT_EQ(event->GetParamName(5), "MSB");
  EXPECT_EQ(event->FormatParam(5, 0), "100");
  EXPECT_EQ(event->GetParamName(6), "LSB");
  EXPECT_EQ(event->FormatParam(6, 0), "5");

  auto param = event->CreateParam(5);
  ASSERT_NE(param, nullptr);
  static_cast<CMidiNumericParam*>(param.get())->SetValue(20);
  ASSERT_TRUE(event->ApplyParam(transaction.get(), param.get()));
  // Editing one half must keep the other: the value goes from 12805 to 2565, and the LSB edit
  // below then gives 2569.
  EXPECT_EQ(event->GetValue(), 20 * 128 + 5);
  EXPECT_EQ(StepIds().back(), kStrChangeControllerValue);
  EXPECT_EQ(cant::LoadString(kStrChangeControllerValue), "Change controller value");

  auto low = event->CreateParam(6);
  static_cast<CMidiNumericParam*>(low.get())->SetValue(9);
  ASSERT_TRUE(event->ApplyParam(transaction.get(), low.get()));
  EXPECT_EQ(event->GetValue(), 20 * 128 + 9);

  // Each column edit was a step of its own, so two undos are needed to reach the starting value.
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(static_cast<CMidiControlEvent*>(Bar(0)->FindEventById(event->GetObjectId()))->GetValue(), 100 * 128 + 5);
}

TEST_F(EventTest, SevenBitControllerAndNames) {
  CMidiControlEvent sustain(1);
  sustain.SetController(64);
  sustain.SetValue(127);
  EXPECT_EQ(sustain.GetParamCount(), 6);
  EXPECT_EQ(sustain.GetParamName(5), "Value");
  // Controller 64 has a single value column that shows the stored number as it is, with no
  // division by 128.
  EXPECT_EQ(sustain.FormatParam(5, 0), "127");
  EXPECT_EQ(CMidiControlEvent::GetControllerName(121), "~ Reset All Contr.");
  EXPECT_EQ(CMidiControlEvent::GetControllerName(0), "@ Bank");
  EXPECT_EQ(CMidiControlEvent::GetControllerName(127), "~ Poly Mode On");
  // A controller number beyond the table takes the last name, that of 127.
  EXPECT_EQ(CMidiControlEvent::GetControllerName(500), "~ Poly Mode On");
  sustain.SetController(121);
  EXPECT_EQ(sustain.FormatParam(0, 0), "~ Reset All Contr.");
}

TEST_F(EventTest, MutedVolumeWritesZeroAndDataBytesStaySevenBit) {
  auto* volume = Add(0, new CMidiControlEvent(song->NextObjectId()));
  volume->SetController(7);
  volume->SetValue(100 * 128);
  volume->SetInstrument(instrument);
  EXPECT_EQ(Bytes(*volume), (std::vector<uint8_t>{0xB2, 7, 100}));
  instrument->SetMuted(true);
  // Only the instrument's mute state changed since the last write, so the zero is put in while the
  // bytes are written.
  EXPECT_EQ(Bytes(*volume), (std::vector<uint8_t>{0xB2, 7, 0}));
  instrument->SetMuted(false);

  // Out-of-range values from anywhere never leave the 7-bit data range.
  CMidiControlEvent odd(2);
  odd.SetController(300);
  odd.SetValue(0x7FFF);
  CMidiChannelPressure pressure(3);
  pressure.SetPressure(200);
  CMidiKeyPressure key(4);
  key.SetKey(126);
  key.SetPressure(-1);
  CMidiProgramChange program(5);
  program.SetProgram(200);
  for (const CMidiTrackEvent* e : std::initializer_list<const CMidiTrackEvent*>{&odd, &pressure, &key, &program}) {
    const auto bytes = Bytes(*e);
    ASSERT_GE(bytes.size(), 2u);
    // Byte 0 is the status, whose high bit is set, so the limit of 127 applies from byte 1. The
    // size check above keeps this loop from passing without testing anything.
    for (size_t i = 1; i < bytes.size(); ++i) EXPECT_LE(bytes[i], 127) << e->GetStatus();
  }
}

TEST_F(EventTest, KeyPressureTransposesWithinTheKeyRange) {
  auto* event = Add(0, new CMidiKeyPressure(song->NextObjectId()));
  event->SetKey(126);
  event->SetPressure(40);
  event->SetInstrument(instrument);
  instrument->SetTranspose(5);
  // The transposed key is held at the top of the range: 126 + 5 = 131 is written as 127. With -40
  // it becomes 86, which needs no limit.
  EXPECT_EQ(Bytes(*event), (std::vector<uint8_t>{0xA2, 127, 40}));
  instrument->SetTranspose(-40);
  EXPECT_EQ(Bytes(*event), (std::vector<uint8_t>{0xA2, 86, 40}));
  // The column shows the stored key, not the transposed one: 126 = 10 * 12 + 6 is F#-10, even
  // though 86 is what gets written.
  EXPECT_EQ(event->FormatParam(4, 0), "F#-10");
}

TEST_F(EventTest, ChannelDecodersAreBounded) {
  const uint8_t one[] = {0x40};
  struct Case { CMidiEvent* event; int32_t needs; };
  CMidiNote note(1, kMidiNoteOn);
  CMidiKeyPressure key(2);
  CMidiControlEvent control(3);
  CMidiPitchBend bend(4);
  CMidiProgramChange program(5);
  CMidiChannelPressure pressure(6);
  for (Case c : {Case{&note, 2}, Case{&key, 2}, Case{&control, 2}, Case{&bend, 2}, Case{&program, 1},
                 Case{&pressure, 1}}) {
    CMidiByteStream empty;
    EXPECT_FALSE(c.event->ReadData(empty));
    CMidiByteStream single(1, one);
    EXPECT_EQ(c.event->ReadData(single), c.needs == 1);
    if (c.needs == 2) {
      // A decoder that needs two bytes and finds one must refuse without consuming it, leaving the
      // cursor at the start.
      EXPECT_EQ(single.GetPosition(), 0);
    }
  }
  CMidiByteStream controlBytes(std::vector<uint8_t>{7, 100});
  ASSERT_TRUE(control.ReadData(controlBytes));
  // The single data byte read for controller 7 becomes the MSB, so 100 is stored as 12800.
  EXPECT_EQ(control.GetValue(), 100 * 128);
  CMidiByteStream keyBytes(std::vector<uint8_t>{200, 9});
  ASSERT_TRUE(key.ReadData(keyBytes));
  // A key byte above the range is limited rather than masked: 200 gives 127, where dropping the
  // high bit would give 72.
  EXPECT_EQ(key.GetKey(), 127);
}

TEST_F(EventTest, ProgramChangeFollowsItsInstrument) {
  auto* event = Add(0, new CMidiProgramChange(song->NextObjectId()));
  event->SetInstrument(instrument);
  instrument->SetProgram(41);
  event->SetFollowsInstrument(true);
  EXPECT_EQ(event->GetProgram(), 41);
  EXPECT_EQ(Bytes(*event), (std::vector<uint8_t>{0xC2, 41}));
  std::unique_ptr<CMidiTrackEvent> copy(event->Clone());
  auto* clone = static_cast<CMidiProgramChange*>(copy.get());
  // A clone takes over the program number in force, 41, but not the link, so it no longer follows
  // the instrument.
  EXPECT_FALSE(clone->FollowsInstrument());
  EXPECT_EQ(clone->GetProgram(), 41);
}

TEST_F(EventTest, ValueChangesAreStepsAndEqualValuesAddNothing) {
  CMidiChannelPressure* pressure = InsertChannelPressureEvent(transaction.get(), Bar(0), instrument, 10, 30);
  ASSERT_NE(pressure, nullptr);
  EXPECT_EQ(StepIds().back(), kStrInsertMidiEvent);
  EXPECT_EQ(pressure->GetPressure(), 30);
  EXPECT_EQ(pressure->GetInstrument(), instrument);
  const size_t steps = history.GetStepCount();

  transaction->Begin(kStrChangeChannelPressure);
  pressure->ChangeValue(transaction.get(), 30);
  // Setting the value it already has records no change, and ending the empty step must not
  // lengthen the history, which the count taken above confirms.
  EXPECT_EQ(transaction->GetCurrentStep()->GetCount(), 0u);
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), steps);

  struct Case { CMidiTrackEvent* event; int32_t column; int32_t value; uint32_t step; };
  CMidiPitchBend* bend = InsertPitchBendEvent(transaction.get(), Bar(0), instrument, 20, 0);
  CMidiKeyPressure* key = InsertKeyPressureEvent(transaction.get(), Bar(0), instrument, 30, 10, 60);
  CMidiProgramChange* program = InsertProgramChangeEvent(transaction.get(), Bar(0), instrument, 0, false, 5);
  ASSERT_TRUE(bend && key && program);
  EXPECT_EQ(program->GetProgram(), 5);
  // Each case names the column holding the value under test; for key pressure that is column 4,
  // the key, not the pressure.
  for (const Case& c : {Case{pressure, 5, 64, kStrChangeChannelPressure}, Case{bend, 5, -300, kStrChangePitchBend},
                        Case{key, 4, 61, kStrChangeKeyPressure}, Case{program, 5, 7, kStrChangeInstrument}}) {
    auto param = c.event->CreateParam(c.column);
    ASSERT_NE(param, nullptr);
    static_cast<CMidiNumericParam*>(param.get())->SetValue(c.value);
    ASSERT_TRUE(c.event->ApplyParam(transaction.get(), param.get()));
    EXPECT_EQ(StepIds().back(), c.step);
    EXPECT_EQ(c.event->FormatParam(c.column, 0),
              c.column == 4 ? CMidiNote::FormatNoteName(c.value) : (c.event == program ? "" : std::to_string(c.value)));
  }
  EXPECT_EQ(program->GetProgram(), 7);
  // The program was the last case edited in the loop, so one undo brings back 5 and leaves the
  // other edits alone.
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(program->GetProgram(), 5);
}

TEST_F(EventTest, DeletingAChannelEventIsUndone) {
  CMidiPitchBend* bend = InsertPitchBendEvent(transaction.get(), Bar(1), instrument, 20, -77);
  ASSERT_NE(bend, nullptr);
  const int32_t id = bend->GetObjectId();
  ASSERT_TRUE(bend->Delete(transaction.get()));
  EXPECT_EQ(StepIds().back(), kStrDeleteMidiEvent);
  EXPECT_EQ(Bar(1)->FindEventById(id), nullptr);
  // Deletion also gives up the event's use of its instrument; the undo must take it again,
  // bringing the count back to 1.
  EXPECT_EQ(instrument->GetEventUseCount(), 0);
  ASSERT_EQ(history.Undo(), 1);
  // The event is looked up by the id saved before the deletion, since the old pointer is not
  // relied on once the event has left the bar.
  auto* back = dynamic_cast<CMidiPitchBend*>(Bar(1)->FindEventById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetValue(), -77);
  EXPECT_EQ(back->GetTime(), 20);
  EXPECT_EQ(back->GetInstrument(), instrument);
  EXPECT_EQ(instrument->GetEventUseCount(), 1);
}

TEST_F(EventTest, ChannelColumnMovesTheEventToTheChannelsInstrument) {
  CMidiChannelPressure* pressure = InsertChannelPressureEvent(transaction.get(), Bar(0), instrument, 10, 30);
  auto param = pressure->CreateParam(1);
  ASSERT_NE(param, nullptr);
  // Column 1 is the channel. Applying it assigns an instrument on channel 5 to the event, and undo
  // must restore the very instrument it had, not merely its channel number.
  static_cast<CMidiNumericParam*>(param.get())->SetValue(5);
  ASSERT_TRUE(pressure->ApplyParam(transaction.get(), param.get()));
  EXPECT_EQ(StepIds().back(), kStrChangeMidiChannel);
  ASSERT_NE(pressure->GetInstrument(), nullptr);
  EXPECT_EQ(pressure->GetChannel(), 5);
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(pressure->GetInstrument(), instrument);
}

}  // namespace
}  // namespace cant::test
