/*
 * Checks how tempo marks and tempo words turn a note value and a number into a tempo in quarters,
 * and how both survive being stored. The arithmetic and clamping tests mostly work on chunks that
 * are attached to no measure. The record tests write a chunk, or bytes laid out by hand, to a
 * stream and let ReadBack build a new object, which is then compared through its getters.
 */
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "base/PropertiesOwner.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/TempoChunks.h"

using namespace fakes;

namespace {

// The chunk classes are registered before the global table is used to read the record. EXPECT is
// used because gtest's ASSERT macros cannot stand in a function that returns a value. The result
// is null when nothing was read or the object is not a T, so callers test it before use.
template <class T>
std::unique_ptr<T> ReadBack(const RuzStreamWriter& writer, uint16_t version = 585) {
  RegisterEventChunkClasses();
  auto objects = ReadAll(writer, RuzObjectTable::Global(), version);
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return nullptr;
  return std::unique_ptr<T>(dynamic_cast<T*>(objects.front()));
}

}  // namespace

TEST(TempoUnits, NoteValuesAndDots) {
  // Value v gives 16384 * 2^(4 - v) units in these cases, and each dot adds half of the amount
  // added before it: value 4 with two dots is 16384 + 8192 + 4096 = 28672. Value 0 stands apart
  // and counts like 4.
  struct Case {
    int32_t value, dots, units;
  } cases[] = {{4, 0, 16384}, {4, 1, 24576}, {4, 2, 28672}, {3, 0, 32768}, {1, 0, 131072},
               {6, 0, 4096},  {0, 0, 16384}, {9, 6, 512 + 256 + 128 + 64 + 32 + 16 + 8}};
  for (const Case& c : cases) EXPECT_EQ(TempoNoteUnits(c.value, c.dots), c.units) << c.value << "," << c.dots;
  // Out-of-range values and dots are clamped before any shift.
  EXPECT_EQ(TempoNoteUnits(40, 0), TempoNoteUnits(9, 0));
  EXPECT_EQ(TempoNoteUnits(-3, 0), TempoNoteUnits(0, 0));
  EXPECT_EQ(TempoNoteUnits(4, 50), TempoNoteUnits(4, 6));
}

TEST(TempoMark, DottedQuarterInQuarters) {
  CTempoMarkChunk mark(3);
  mark.SetTempo(4, 1, 80, true);
  // 80 dotted quarters a minute are 80 * 24576 / 16384 = 120 quarters.
  EXPECT_EQ(mark.GetTempo(), 120);
  // The new tempo is given in quarters while the mark keeps its note value and dot, so 90 is
  // stored as 90 * 16384 / 24576 = 60.
  mark.SetTempoUndoable(nullptr, 90);
  int32_t value = 0, dots = 0, tempo = 0;
  mark.GetTempoParts(&value, &dots, &tempo);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(dots, 1);
  EXPECT_EQ(tempo, 60);
}

TEST(TempoMark, NotShownRegistersNoHitRectangle) {
  ContextMeasure measure(1);
  auto* mark = new CTempoMarkChunk(3);
  mark->AttachToMeasure(&measure);
  CHitPool pool;
  std::vector<int32_t> list;
  mark->AddHitRects(pool, 0, 10, list, 0);
  EXPECT_EQ(list.size(), 1u);
  mark->SetTempo(4, 0, 120, false);
  std::vector<int32_t> none;
  mark->AddHitRects(pool, 0, 10, none, 0);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(mark->IsDisplayed());  // still drawn
  for (int32_t index : list) pool.ReleaseRect(index);
}

TEST(TempoMark, RecordWithAndWithoutShownByte) {
  CTempoMarkChunk mark(3);
  mark.SetTempo(5, 2, 144, false);
  RuzStreamWriter writer;
  mark.WriteRecord(writer, false);
  auto back = ReadBack<CTempoMarkChunk>(writer);
  ASSERT_TRUE(back);
  int32_t value = 0, dots = 0, tempo = 0;
  back->GetTempoParts(&value, &dots, &tempo);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(dots, 2);
  EXPECT_EQ(tempo, 144);
  EXPECT_FALSE(back->IsShown());

  // Version 521: no shown byte, every mark is shown.
  RuzStreamWriter old;
  old.WriteU32(CTempoMarkChunk::kTag);
  // The length covers the whole record: 10 bytes of tag, length and id, 12 of measure id, position
  // and placement, and 5 of note value, dots, two-byte tempo and hidden byte.
  old.WriteU16(10 + 12 + 5);
  old.WriteU32(4);
  old.WriteU32(0);
  old.WriteU32(0);
  old.WriteU32(0x8800C00);
  // (files before 582 have no hidden byte in the positioned body)
  old.WriteU8(4);
  old.WriteU8(0);
  old.WriteU16(100);
  old.WriteU8(0);  // hidden (second copy)
  auto oldMark = ReadBack<CTempoMarkChunk>(old, 521);
  ASSERT_TRUE(oldMark);
  EXPECT_TRUE(oldMark->IsShown());
  EXPECT_EQ(oldMark->GetTempo(), 100);
}

TEST(TempoSymbol, KindsAreClampedAndTakeTheirSetting) {
  // Kinds run from 1 to 9, and the constructor pulls 0 up to 1 and 12 down to 9.
  CTempoSymbolChunk low(1, 0), high(2, 12);
  EXPECT_EQ(low.GetKind(), 1);
  EXPECT_STREQ(CTempoSymbolChunk::Word(low.GetKind()), "Lento");
  EXPECT_EQ(CTempoSymbolChunk::DefaultTempoSetting(low.GetKind()), 1053u);
  EXPECT_EQ(high.GetKind(), 9);
  EXPECT_STREQ(CTempoSymbolChunk::Word(high.GetKind()), "a tempo");
  EXPECT_EQ(CTempoSymbolChunk::DefaultTempoSetting(high.GetKind()), 1067u);
  EXPECT_EQ(high.GetToolId(), 16562);
  EXPECT_EQ(low.GetWidth(), 5);
}

TEST(TempoSymbol, ZeroTempoFollowsTheScoreDefault) {
  CTempoSymbolChunk word(1, 5);
  word.SetTempo(0);
  EXPECT_EQ(word.GetTempo(), 100);
  word.SetTempoUndoable(nullptr, 132);
  EXPECT_EQ(word.GetStoredTempo(), 132);
  EXPECT_EQ(word.GetTempo(), 132);
}

TEST(TempoSymbol, CustomWordWidthCountsCharacters) {
  CTempoSymbolChunk word(1, 5);
  word.SetUncommonName("Mäßig");  // 5 characters, 7 bytes
  EXPECT_TRUE(word.HasCustomText());
  EXPECT_EQ(word.GetWidth(), 5);
  word.SetUncommonName("");
  EXPECT_EQ(word.GetWidth(), 6);
}

TEST(TempoSymbol, RecordRoundTripClampsTheKind) {
  CTempoSymbolChunk word(7, 4);
  word.SetTempo(88);
  word.SetUncommonName("Langsam");
  word.SetHidden(true);
  RuzStreamWriter writer;
  word.WriteRecord(writer, false);
  auto back = ReadBack<CTempoSymbolChunk>(writer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetKind(), 4);
  EXPECT_EQ(back->GetStoredTempo(), 88);
  EXPECT_EQ(back->GetUncommonName(), "Langsam");
  EXPECT_TRUE(back->IsHidden());

  // The constructor limits the kind, so 40 is set afterwards; the object read back must have kind
  // 9.
  CTempoSymbolChunk wild(8, 3);
  wild.SetKind(40);  // as a damaged file would carry it
  RuzStreamWriter w2;
  wild.WriteRecord(w2, false);
  auto clamped = ReadBack<CTempoSymbolChunk>(w2);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->GetKind(), 9);
}
