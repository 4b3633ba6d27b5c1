// Guitar chord symbols: the chord's name from its parts, the diagram's edits and their
// clamping, shapes matched against library chords, and the record across file versions.
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/GuitarChordChunk.h"

using namespace fakes;

namespace {

// A library of the chords given, in order.
class TestLibrary : public IGuitarChordLibrary {
 public:
  explicit TestLibrary(std::vector<CGuitarChunkData> chords) : m_chords(std::move(chords)) {}
  int32_t GetChordCount() const override { return static_cast<int32_t>(m_chords.size()); }
  bool GetChord(int32_t index, CGuitarChunkData& chord) const override {
    if (index < 0 || index >= GetChordCount()) return false;
    chord = m_chords[size_t(index)];
    return true;
  }

 private:
  std::vector<CGuitarChunkData> m_chords;
};

CGuitarChunkData Shape(const std::vector<int>& frets, int baseFret, uint8_t root, const char* quality) {
  CGuitarChordChunk chord;
  chord.SetNameParts(root, 0, quality, nullptr, nullptr);
  for (size_t s = 0; s < frets.size(); ++s) chord.SetStringFret(int32_t(s), frets[s], 0);
  CGuitarChunkData data = chord.GetData();
  data.baseFret = uint8_t(baseFret);
  return data;
}

}  // namespace

TEST(GuitarChord, NamesFromRootQualityExtensionAndBass) {
  struct Case {
    uint8_t root, bass;
    const char *quality, *extension, *added, *shortName, *longName;
  } cases[] = {
      {0x86, 0x83, "mi", "9", nullptr, "Abm9/Eb", "Abmin9/Eb"},
      {0x45, 0x82, "ma", "7", nullptr, "G#M7/Db", "G#maj7/Db"},
      {0x01, 0, "sus", "4", "add9", "Csus4add9", "Csus4add9"},
      {0x05, 0, "", "", nullptr, "G", "G"},
  };
  for (const Case& c : cases) {
    CGuitarChordChunk chord(1);
    chord.SetNameParts(c.root, c.bass, c.quality, c.extension, c.added);
    EXPECT_EQ(chord.GetChordName(false), c.shortName);
    EXPECT_EQ(chord.GetChordName(true), c.longName);
  }
  EXPECT_EQ(NormalizeChordQuality("min", false), "m");
  EXPECT_EQ(NormalizeChordQuality("sus4", true), "sus4");
  // Fields keep what fits: 12 characters into the extension keep 5, 11 into the added text 9.
  CGuitarChordChunk chord(1);
  chord.SetNameParts(1, 0, nullptr, "123456789012", "abcdefghijk");
  EXPECT_EQ(chord.GetChordName(false), "C12345abcdefghi");
  std::array<char, 6> field{};
  EXPECT_TRUE(SetTextField(field, "7"));
  EXPECT_FALSE(SetTextField(field, "7"));
  EXPECT_TRUE(SetTextField(field, nullptr));
  EXPECT_FALSE(SetTextField(field, nullptr));
}

TEST(GuitarChord, DiagramEditsClampToTheGrid) {
  CGuitarChordChunk chord(1);
  EXPECT_EQ(chord.GetData().grid, 0x65);
  chord.SetStringFret(2, 9, 0x10);  // five frets shown: fret 4 at most
  EXPECT_EQ(chord.GetData().strings[2], 0x14);
  chord.SetFingerNumber(9, 2);  // a finger goes on string 4 at most
  EXPECT_EQ(chord.GetData().strings[4], 0x0280);
  chord.SetBarre(9, 9);  // from clamped to 4, to 5: a barre from string 4 to 5
  EXPECT_EQ(chord.GetData().strings[4] >> 12, 5);
  chord.ClearFingerMarks();
  EXPECT_EQ(chord.GetData().strings[4] & 0x0F80, 0x0280);  // the barre keeps its finger
  int32_t fret = -1;
  EXPECT_EQ(chord.GetStringFret(2, fret), 0x10);
  EXPECT_EQ(fret, 4);
  // Outside the strings: fret 0, no marks (never an exception).
  EXPECT_EQ(chord.GetStringFret(6, fret), 0);
  EXPECT_EQ(fret, 0);
  EXPECT_EQ(chord.GetStringFret(-1, fret), 0);
  chord.ResetGrid();
  EXPECT_EQ(chord.GetData().baseFret, 1);
  EXPECT_EQ(chord.GetData().strings[2], 0);
}

TEST(GuitarChord, ShapesMatchTheLibraryNoLowerOnTheNeck) {
  CGuitarChordChunk barre(1);
  for (int s = 0; s < 6; ++s) barre.SetStringFret(s, (std::vector<int>{3, 5, 5, 4, 3, 3})[size_t(s)], 0);
  // The grid shows five frets: the fifth-fret strings are clamped to 4; use a wider grid.
  CGuitarChunkData wide = barre.GetData();
  wide.grid = 0x68;
  barre.SetData(wide);
  for (int s = 0; s < 6; ++s) barre.SetStringFret(s, (std::vector<int>{3, 5, 5, 4, 3, 3})[size_t(s)], 0);
  CGuitarChunkData atThree = Shape({1, 3, 3, 2, 1, 1}, 3, 0x05, "");
  CGuitarChunkData atOne = atThree;
  atOne.baseFret = 1;
  EXPECT_TRUE(barre.ShapeMatches(atThree));
  EXPECT_FALSE(barre.ShapeMatches(atOne));
  CGuitarChunkData fiveStrings = atThree;
  fiveStrings.grid = 0x55;
  EXPECT_FALSE(barre.ShapeMatches(fiveStrings));

  // Named from the library: the first match, or the flat / sharp spelling when preferred.
  CGuitarChunkData sharp = Shape({1, 3, 3, 2, 1, 1}, 3, 0x44, "m");  // F#m
  CGuitarChunkData flat = Shape({1, 3, 3, 2, 1, 1}, 3, 0x85, "m");   // Gbm
  TestLibrary library({atOne, sharp, flat});
  CGuitarChordChunk named;
  named.SetData(barre.GetData());
  EXPECT_TRUE(named.NameFromLibrary(library, false, false));
  EXPECT_EQ(named.GetChordName(false), "F#m");
  EXPECT_TRUE(named.NameFromLibrary(library, false, true));
  EXPECT_EQ(named.GetChordName(false), "Gbm");
  EXPECT_FALSE(named.NameFromLibrary(TestLibrary({}), false, false));
  CGuitarChordChunk read;
  read.SetData(barre.GetData());
  EXPECT_TRUE(read.NameFromText(library, "Gbm7"));
  EXPECT_EQ(read.GetChordName(false), "Gbm");
  EXPECT_FALSE(read.NameFromText(library, "X"));
}

TEST(GuitarChord, RecordsReadBackAndOldOnesHaveNoAppearanceByte) {
  RegisterEventChunkClasses();
  CGuitarChordChunk chord(31);
  chord.SetNameParts(0x86, 0x83, "mi", "9", nullptr);
  chord.SetStringFret(0, 3, 0x20);
  chord.SetAppearanceOverride(3);
  chord.SetPositionRaw(5000);
  RuzStreamWriter writer;
  chord.WriteRecord(writer, false);
  auto objects = ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  std::unique_ptr<CGuitarChordChunk> back(dynamic_cast<CGuitarChordChunk*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetData(), chord.GetData());
  EXPECT_EQ(back->GetAppearanceOverride(), 3);
  EXPECT_EQ(back->GetAppearance(), 2);
  EXPECT_EQ(back->GetPosition(), 5000);

  // Version 514: no hidden byte, strings without code-page byte, no appearance byte; the
  // chord follows the document.
  RuzStreamWriter old;
  const std::vector<uint8_t> body = {0, 0, 0, 1, 0, 0, 0x13, 0x88, 0x08, 0x80, 0x0C, 0,  // bar, position, placement
                                     0x86, 0x83, 0, 2, 'm', 'i', 0, 1, '9', 0, 0,      // names
                                     0x65, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};       // grid, entries
  old.WriteU32(CGuitarChordChunk::kTag);
  old.WriteU16(static_cast<uint16_t>(10 + body.size()));
  old.WriteU32(34);
  for (uint8_t b : body) old.WriteU8(b);
  auto olds = ReadAll(old, RuzObjectTable::Global(), 514);
  ASSERT_EQ(olds.size(), 1u);
  std::unique_ptr<CGuitarChordChunk> oldChord(dynamic_cast<CGuitarChordChunk*>(olds.front()));
  ASSERT_TRUE(oldChord);
  EXPECT_EQ(oldChord->GetAppearanceOverride(), 0);
  EXPECT_EQ(oldChord->GetAppearance(), 0);  // no document settings: name and fretboard
  EXPECT_EQ(oldChord->GetChordName(false), "Abm9/Eb");

  CGuitarChunkData gridless = chord.GetData();
  gridless.grid = 0;
  CGuitarChordChunk made(32);
  made.SetData(gridless);
  EXPECT_EQ(made.GetData().grid, 0x65);
}

TEST(GuitarChord, ARecordClaimingMoreStringsThanItHoldsFailsTheLoad) {
  RegisterEventChunkClasses();
  CGuitarChordChunk chord(33);
  RuzStreamWriter writer;
  chord.WriteRecord(writer, false);
  std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Length());
  // The grid byte sits before the base fret, the six entries and the appearance byte.
  const size_t gridAt = bytes.size() - 1 - 12 - 1 - 1;
  ASSERT_EQ(bytes[gridAt], 0x65);
  bytes[gridAt] = 0xF5;  // 15 strings claimed, 6 stored
  RuzStreamWriter bad;
  for (uint8_t b : bytes) bad.WriteU8(b);
  auto reader = RuzStreamReader::FromWriter(bad);
  reader->SetVersion(ruz::kCurrentVersion);
  std::list<CScoreObject*> objects;
  const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global());
  for (CScoreObject* o : objects) delete o;
  EXPECT_EQ(status, RuzReadStatus::Corrupt);
  EXPECT_EQ(RuzReadStatusMessageId(status), 162u);
}
