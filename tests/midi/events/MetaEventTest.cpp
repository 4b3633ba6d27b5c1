/*
 * Checks how meta events encode to bytes, read themselves back, show their columns and take edits.
 * Some events are built loose with just an id; others go into the fixture's song through Add or
 * the Insert functions, the latter working on a transaction. A column edit runs from CreateParam
 * through SetValue to ApplyParam, and an edit that changes a value becomes one step, which StepIds
 * names and history.Undo takes back. Bytes yields the encoding with status, type and length, while
 * GetData yields the payload alone.
 */
#include "EventFixture.h"

namespace cant::test {
namespace {

// GetData fills a vector supplied by the caller; returning it by value lets a payload be compared
// in one expectation.
std::vector<uint8_t> Data(const CMidiMetaEvent& event) {
  std::vector<uint8_t> data;
  event.GetData(data);
  return data;
}

TEST_F(EventTest, TempoEncodingAndPlayerMessage) {
  CMidiTempo tempo(1);
  // 500000 microseconds per beat is 0x07A120, written as three big-endian bytes, and 60000000 /
  // 500000 gives the 120 shown in column 5. The short message packs the same three bytes below a
  // leading 0x89.
  tempo.SetMicroseconds(500000);
  EXPECT_EQ(Bytes(tempo), (std::vector<uint8_t>{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
  EXPECT_EQ(tempo.FormatParam(5, 0), "120");
  EXPECT_EQ(tempo.GetParamName(5), "Tempo");
  EXPECT_EQ(tempo.FormatParam(0, 0), "# Tempo");
  EXPECT_EQ(tempo.GetShortMessage(1), 0x8907A120u);

  // The file form has three bytes for the tempo, so larger values are clamped to 0xFFFFFF instead
  // of losing their high bits. One beat per minute would need 60000000 microseconds, which is
  // above 16777215 and hits the same limit.
  tempo.SetMicroseconds(0x7FFFFFFF);
  EXPECT_EQ(tempo.GetMicroseconds(), 0xFFFFFF);
  tempo.SetBpm(1);
  EXPECT_EQ(tempo.GetMicroseconds(), 0xFFFFFF);
  EXPECT_EQ(Bytes(tempo), (std::vector<uint8_t>{0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));
}

TEST_F(EventTest, TempoOfZeroIsKeptButNeverDividedBy) {
  CMidiTempo tempo(1);
  CMidiByteStream in(std::vector<uint8_t>{0, 0, 0});
  // A tempo of zero is accepted from a file and written back unchanged, so both conversions must
  // treat zero as a special case and return 0 instead of dividing by it.
  ASSERT_TRUE(tempo.ReadData(3, in));
  EXPECT_EQ(tempo.GetMicroseconds(), 0);
  EXPECT_EQ(tempo.GetBpm(), 0);
  EXPECT_EQ(tempo.FormatParam(5, 0), "0");
  EXPECT_EQ(Bytes(tempo), (std::vector<uint8_t>{0xFF, 0x51, 0x03, 0, 0, 0}));
  EXPECT_EQ(BpmToMicroseconds(0), 0);
  CMidiByteStream shortData(std::vector<uint8_t>{1, 2});
  // The first call fails because a tempo payload must be three bytes long, the second because the
  // stream holds two bytes although three are announced.
  EXPECT_FALSE(tempo.ReadData(2, shortData));
  EXPECT_FALSE(tempo.ReadData(3, shortData));
}

TEST_F(EventTest, TempoColumnIsAStepAndRefusesZeroBeats) {
  CMidiTempo* tempo = InsertTempoEvent(transaction.get(), Bar(1), 0, 500000);
  ASSERT_NE(tempo, nullptr);
  EXPECT_EQ(tempo->GetMeasure(), part->GetSystem(1)->GetFirstMeasure());
  auto param = tempo->CreateParam(5);
  // 60000000 / 90 is 666666.67, and the stored value is truncated to 666666.
  static_cast<CMidiNumericParam*>(param.get())->SetValue(90);
  ASSERT_TRUE(tempo->ApplyParam(transaction.get(), param.get()));
  EXPECT_EQ(StepIds().back(), kStrTempoProperties);
  EXPECT_EQ(tempo->GetMicroseconds(), 666666);
  CMidiNumericParam zero(0, tempo, 5, "Tempo");
  // A tempo of 0 beats is refused from the column although ReadData accepts it. The refusal must
  // leave no step behind: the single Undo below has to reach the change to 90 and bring back
  // 500000.
  EXPECT_FALSE(tempo->ApplyParam(transaction.get(), &zero));
  EXPECT_EQ(tempo->GetMicroseconds(), 666666);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(tempo->GetMicroseconds(), 500000);
  // A negative index asks for the tempo in force before this one; the first has none.
  EXPECT_EQ(tempo->GetShortMessage(-1), 0x8907A120u);
  // 400000 is 0x061A80. This tempo sits in bar 0, before the one in bar 1, so index -1 now yields
  // its bytes, where the later event had to fall back on its own value before.
  CMidiTempo* earlier = InsertTempoEvent(transaction.get(), Bar(0), 100, 400000);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(tempo->GetShortMessage(-1), 0x89061A80u);
}

TEST_F(EventTest, KeySignatureReadAndWritten) {
  CMidiMetaKeySignature key(1);
  // The key is a signed byte: 0xFD is -3, shown as three flats, and the second byte 1 selects
  // minor.
  CMidiByteStream in(std::vector<uint8_t>{0xFD, 0x01});
  ASSERT_TRUE(key.ReadData(2, in));
  EXPECT_EQ(key.GetKey(), -3);
  EXPECT_EQ(key.GetMode(), 1);
  EXPECT_EQ(Bytes(key), (std::vector<uint8_t>{0xFF, 0x59, 0x02, 0xFD, 0x01}));
  EXPECT_EQ(key.FormatParam(5, 0), "3 b");
  EXPECT_EQ(key.FormatParam(6, 0), "minor");
  // Out-of-range bytes do not make the read fail. The key 9 is limited to 7, and the mode 7
  // becomes 0.
  CMidiByteStream wide(std::vector<uint8_t>{0x09, 0x07});
  ASSERT_TRUE(key.ReadData(2, wide));
  EXPECT_EQ(key.GetKey(), 7);
  EXPECT_EQ(key.GetMode(), 0);
  EXPECT_EQ(key.FormatParam(5, 0), "7 #");
  CMidiByteStream cut(std::vector<uint8_t>{0x01});
  // A payload cut short and a length of 1 are both refused, and neither may disturb the key read
  // before.
  EXPECT_FALSE(key.ReadData(2, cut));
  EXPECT_FALSE(key.ReadData(1, cut));
  EXPECT_EQ(key.GetKey(), 7);
}

TEST_F(EventTest, TimeSignatureShowsAndSetsItsSystem) {
  CMidiSystem* system = part->GetSystem(1);
  auto* sig = Add(1, new CMidiTimeSignature(song->NextObjectId()), 300);
  // The event is added at time 300 but ends up at time 0 of its system's first measure, because a
  // time signature holds for the whole system.
  EXPECT_EQ(sig->GetTime(), 0);
  EXPECT_EQ(sig->GetMeasure(), system->GetFirstMeasure());
  // The numbers live in the system, not in the event: changing the system alone changes what the
  // event encodes. The denominator is written as a power of two, so 8 becomes 3 and, below, 4
  // becomes 2.
  system->SetTimeSignature(6, 8, 24, 8);
  EXPECT_EQ(Bytes(*sig), (std::vector<uint8_t>{0xFF, 0x58, 0x04, 0x06, 0x03, 24, 8}));
  system->SetTimeSignature(3, 4, 24, 8);
  EXPECT_EQ(sig->GetShortMessage(1), 0x93030200u);

  // A numerator of 0 and a denominator exponent of 8, which would mean 256, are refused. Reading
  // writes into the system, so a failed read must leave its 3/4 intact.
  CMidiByteStream zero(std::vector<uint8_t>{0, 2, 24, 8});
  EXPECT_FALSE(sig->ReadData(4, zero));
  CMidiByteStream huge(std::vector<uint8_t>{4, 8, 24, 8});
  EXPECT_FALSE(sig->ReadData(4, huge));
  EXPECT_EQ(system->GetNumerator(), 3);
  EXPECT_EQ(system->GetDenominator(), 4);
  // Exponent 3 stands for 2 * 2 * 2 = 8, so these bytes set the system to 5/8.
  CMidiByteStream good(std::vector<uint8_t>{5, 3, 36, 8});
  ASSERT_TRUE(sig->ReadData(4, good));
  EXPECT_EQ(system->GetNumerator(), 5);
  EXPECT_EQ(system->GetDenominator(), 8);

  auto param = sig->CreateParam(5);
  static_cast<CMidiNumericParam*>(param.get())->SetValue(7);
  // Column 5 edits the numerator. The step has to restore the system's value, since that is where
  // the edit lands.
  ASSERT_TRUE(sig->ApplyParam(transaction.get(), param.get()));
  EXPECT_EQ(StepIds().back(), kStrChangeTimeSignature);
  EXPECT_EQ(system->GetNumerator(), 7);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(system->GetNumerator(), 5);
}

TEST_F(EventTest, NumberSmpteAndRawMetaEncodings) {
  // The width of the number depends on the meta type: a sequence number takes two big-endian
  // bytes, a channel prefix takes one.
  CMidiMetaNumber sequence(1, kMetaSequenceNumber);
  sequence.SetValue(0x1234);
  EXPECT_EQ(Bytes(sequence), (std::vector<uint8_t>{0xFF, 0x00, 0x02, 0x12, 0x34}));
  CMidiMetaNumber prefix(2, kMetaChannelPrefix);
  prefix.SetValue(9);
  EXPECT_EQ(Bytes(prefix), (std::vector<uint8_t>{0xFF, 0x20, 0x01, 0x09}));
  CMidiByteStream shortNumber(std::vector<uint8_t>{0x01});
  // One byte is too short for a sequence number, and the failed read keeps the old value.
  EXPECT_FALSE(sequence.ReadData(1, shortNumber));
  EXPECT_EQ(sequence.GetValue(), 0x1234u);

  CMidiMetaSMPTE smpte(3);
  CMidiByteStream in(std::vector<uint8_t>{1, 2, 3, 4, 5});
  ASSERT_TRUE(smpte.ReadData(5, in));
  // The first four bytes are packed with the first one lowest, giving 0x04030201. The fifth byte
  // is kept outside the packed value but still has to appear in the encoding.
  EXPECT_EQ(smpte.GetPacked(), 0x04030201u);
  EXPECT_EQ(Bytes(smpte), (std::vector<uint8_t>{0xFF, 0x54, 0x05, 1, 2, 3, 4, 5}));
  EXPECT_EQ(smpte.GetParamName(9), "Ff.");
  EXPECT_EQ(smpte.GetParamCount(), 10);

  CMidiMetaData raw(4, 0x7F);
  raw.SetData({0x00, 0x20, 0x29});
  EXPECT_EQ(Bytes(raw), (std::vector<uint8_t>{0xFF, 0x7F, 0x03, 0x00, 0x20, 0x29}));
  EXPECT_EQ(raw.FormatParam(0, 0), "# Sequencer Specyfic");
  // Each byte is formatted as two hex digits and a space, so the text ends in a space.
  EXPECT_EQ(raw.FormatParam(5, 0), "00 20 29 ");
  EXPECT_EQ(CMidiMetaEvent::GetMetaTypeName(0x60), "# Undefined");
  EXPECT_EQ(CMidiMetaEOT(5).GetParamName(7), "Value");
  EXPECT_EQ(Bytes(CMidiMetaEOT(5)), (std::vector<uint8_t>{0xFF, 0x2F, 0x00}));
  EXPECT_EQ(Data(smpte), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(EventTest, RawMetaDataChangesOnlyWhenDifferent) {
  CMidiMetaData* raw = InsertMetaDataEvent(transaction.get(), 0x7F, Bar(0), 0, {1, 2});
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(Data(*raw), (std::vector<uint8_t>{1, 2}));
  const size_t steps = history.GetStepCount();
  transaction->Begin(kStrChangeMidiEvent);
  // Equal data must record nothing in the open step. Only the third byte added by the next call
  // makes an entry, so the step has a count of 1 and the history grows by one.
  raw->ChangeData(transaction.get(), {1, 2});
  EXPECT_EQ(transaction->GetCurrentStep()->GetCount(), 0u);
  raw->ChangeData(transaction.get(), {1, 2, 3});
  EXPECT_EQ(transaction->GetCurrentStep()->GetCount(), 1u);
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), steps + 1);
}

TEST_F(EventTest, TextsInstrumentNamesAndDeletion) {
  auto* text = dynamic_cast<CMidiMetaText*>(InsertTextEvent(transaction.get(), kMetaMarker, Bar(0), 10, "Verse"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Bytes(*text), (std::vector<uint8_t>{0xFF, 0x06, 0x05, 'V', 'e', 'r', 's', 'e'}));
  CMidiStringParam param("Chorus", text, 5, "Value");
  ASSERT_TRUE(text->ApplyParam(transaction.get(), &param));
  EXPECT_EQ(StepIds().back(), kStrChangeText);
  EXPECT_EQ(text->GetText(), "Chorus");
  // The id is taken before the deletion because the event is looked up by it afterwards; the test
  // does not count on the old pointer after Undo.
  const int32_t id = text->GetObjectId();
  ASSERT_TRUE(text->Delete(transaction.get()));
  EXPECT_EQ(Bar(0)->FindEventById(id), nullptr);
  // Only the deletion is undone, so the text comes back as the edited \"Chorus\", not the inserted
  // \"Verse\".
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CMidiMetaText*>(Bar(0)->FindEventById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetText(), "Chorus");
  EXPECT_EQ(back->GetTime(), 10);

  instrument->SetName("Oboe");
  CMidiInstrumentNameText* name = InsertInstrumentNameEvent(transaction.get(), Bar(0), 0, instrument);
  ASSERT_NE(name, nullptr);
  // Two meta events are written for one object: a channel prefix for channel 2, a zero delta time,
  // then the instrument name. GetData gives the name alone.
  EXPECT_EQ(Bytes(*name), (std::vector<uint8_t>{0xFF, 0x20, 0x01, 0x02, 0x00, 0xFF, 0x04, 0x04, 'O', 'b', 'o', 'e'}));
  EXPECT_EQ(Data(*name), (std::vector<uint8_t>{'O', 'b', 'o', 'e'}));
}

TEST_F(EventTest, TrackNameNamesAnUnlinkedTrackOnlyFromItsFirstEvent) {
  auto* first = Add(0, new CMidiTrackNameText(song->NextObjectId()), 0);
  first->SetText("Strings");
  EXPECT_EQ(track->GetName(), "Strings");
  // Only the track's first event drives the track name. The second one, in bar 1, keeps its own
  // text without renaming the track.
  auto* second = Add(1, new CMidiTrackNameText(song->NextObjectId()), 0);
  second->SetText("Other");
  EXPECT_EQ(track->GetName(), "Strings");
  EXPECT_EQ(second->GetText(), "Other");
}

TEST(MidiLyrics, RecordKeepsEveryLetter) {
  struct Case { const char* text; const char* record; char separator; };
  // Only a trailing '-' or space is cut off and becomes the separator. Text without one keeps its
  // last letter and gets '-', and empty text becomes \"_\" with a space.
  const Case cases[] = {{"la-", "la", '-'}, {"la ", "la", ' '}, {"", "_", ' '},
                        {"la", "la", '-'},  {"a", "a", '-'},    {"word", "word", '-'}};
  for (const Case& c : cases) {
    CMidiLyricText lyric(1);
    lyric.SetText(c.text);
    const CMidiLyricRecord record = lyric.ToLyricRecord();
    EXPECT_EQ(record.text, c.record) << c.text;
    EXPECT_EQ(record.separator, c.separator) << c.text;
  }
}

TEST(MidiMetaReading, TextsAreBoundedByTheData) {
  CMidiMetaText text(1, kMetaText);
  CMidiByteStream in(std::vector<uint8_t>{'a', 'b'});
  // Both refused lengths must consume nothing, because the third read takes \"ab\" from the same
  // stream.
  EXPECT_FALSE(text.ReadData(5, in));
  EXPECT_FALSE(text.ReadData(-1, in));
  ASSERT_TRUE(text.ReadData(2, in));
  EXPECT_EQ(text.GetText(), "ab");
  // A type without a class of its own falls back to CMidiMetaData. The caller owns the returned
  // event, hence the unique_ptr.
  std::unique_ptr<CMidiMetaEvent> made(CreateMetaEvent(2, 0x60));
  EXPECT_NE(dynamic_cast<CMidiMetaData*>(made.get()), nullptr);
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

TEST_F(EventTest, MetaColumnsApplyInTheirSteps) {
  CMidiMetaKeySignature* key = InsertKeySignatureEvent(transaction.get(), Bar(0), 0, 2, 0);
  auto* number = dynamic_cast<CMidiMetaNumber*>(InsertNumberEvent(transaction.get(), kMetaSequenceNumber, Bar(0), 0, 7));
  auto* smpte = dynamic_cast<CMidiMetaSMPTE*>(InsertSmpteEvent(transaction.get(), Bar(0), 0, 0x00000001, 0));
  ASSERT_TRUE(key && number && smpte);
  EXPECT_EQ(key->GetKey(), 2);
  EXPECT_EQ(number->GetValue(), 7u);
  EXPECT_EQ(smpte->GetPacked(), 1u);

  struct Case { CMidiTrackEvent* event; int32_t column; int32_t value; uint32_t step; const char* text; };
  // Every row is applied as a step of its own, so the loop below needs exactly one Undo per row to
  // get back to the inserted values.
  const Case cases[] = {
      {key, 5, -4, kStrChangeKeySignature, "4 b"},
      {key, 6, 1, kStrChangeKeySignature, "minor"},
      {number, 5, 42, kStrChangeMidiEvent, "42"},
      {smpte, 7, 30, kStrChangeSmpteOffset, "30"},
  };
  for (const Case& c : cases) {
    auto param = c.event->CreateParam(c.column);
    ASSERT_NE(param, nullptr);
    static_cast<CMidiNumericParam*>(param.get())->SetValue(c.value);
    ASSERT_TRUE(c.event->ApplyParam(transaction.get(), param.get()));
    EXPECT_EQ(StepIds().back(), c.step);
    EXPECT_EQ(c.event->FormatParam(c.column, 0), c.text);
  }
  // Column 7 edits the third packed byte: 30 is 0x1E, shifted left by 16 bits. The lowest byte
  // keeps the 1 it was inserted with.
  EXPECT_EQ(smpte->GetPacked(), 0x001E0001u);
  for (size_t i = 0; i < std::size(cases); ++i) ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(key->GetKey(), 2);
  EXPECT_EQ(key->GetMode(), 0);
  EXPECT_EQ(number->GetValue(), 7u);
  EXPECT_EQ(smpte->GetPacked(), 1u);

  // Deleting restores the values on undo.
  const int32_t id = key->GetObjectId();
  ASSERT_TRUE(key->Delete(transaction.get()));
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CMidiMetaKeySignature*>(Bar(0)->FindEventById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetKey(), 2);
}

}  // namespace
}  // namespace cant::test
