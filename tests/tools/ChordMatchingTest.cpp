// Chord symbols named and given diagrams from the generated library: by shape (with sharp
// or flat preference), by recognised text, and by name with the dialog as the fallback.
#include <gtest/gtest.h>

#include "tools/ChordMatching.h"
#include "tools/GuchLibrary.h"

namespace {

CGuchLibrary& Library() {
  static CGuchLibrary library;
  if (library.GetChordCount() == 0) library.LoadProgramDefault();
  return library;
}

// The first primary record named like this.
CGuitarChunkData Primary(uint8_t root, const char* quality = nullptr) {
  CGuitarChordChunk probe;
  probe.SetNameParts(root, 0, quality, nullptr, nullptr);
  const int32_t index = Library().FindChord(&probe, 0);
  EXPECT_GE(index, 0);
  return Library().Records()[size_t(index)];
}

// The record's diagram under a plain C name.
CGuitarChunkData DiagramOnly(const CGuitarChunkData& record) {
  CGuitarChunkData data = record;
  data.root = 1;
  data.quality = {};
  return data;
}

int g_dialogCalls = 0;
int32_t ChooseSecondRecord(CGuitarChunkData& chord, int32_t& appearance, CGuchLibrary& library) {
  ++g_dialogCalls;
  library.GetChord(1, chord);
  appearance = 3;
  return 1;
}

}  // namespace

TEST(ChordMatching, ShapesTakeTheirNamesFromTheLibrary) {
  ASSERT_EQ(Library().GetChordCount(), 570);
  // F sharp and G flat share their voicing: the preference picks the spelling.
  const CGuitarChunkData fSharp = Primary(0x44);
  struct Case {
    bool sharps, flats;
    uint8_t root;
  } cases[] = {{true, false, 0x44}, {false, true, 0x85}, {false, false, 0x85}};
  for (const Case& c : cases) {
    CGuitarChordChunk chord;
    chord.SetData(DiagramOnly(fSharp));
    EXPECT_TRUE(chord.NameFromLibrary(Library(), c.sharps, c.flats));
    EXPECT_EQ(chord.GetData().root, c.root) << c.sharps << c.flats;
  }
  // Read text decides between the names of one shape.
  CGuitarChordChunk read;
  read.SetData(DiagramOnly(fSharp));
  EXPECT_TRUE(read.NameFromText(Library(), "F#"));
  EXPECT_EQ(read.GetChordName(false), "F#");
  // The C major open shape is a C.
  CGuitarChordChunk c;
  c.SetData(DiagramOnly(Primary(0x01)));
  EXPECT_TRUE(c.NameFromLibrary(Library(), false, false));
  EXPECT_EQ(c.GetChordName(false), "C");
}

TEST(ChordMatching, NamesFindTheirDiagramOrAskTheDialog) {
  const GuitarChordDialogRunner previous = SetGuitarChordDialogRunner(ChooseSecondRecord);
  g_dialogCalls = 0;
  // A name the library knows, with an empty diagram: the primary record comes in.
  CGuitarChordChunk am;
  am.SetNameParts(0x06, 0, "m", nullptr, nullptr);
  am.ClearGrid();
  const int32_t index = MatchLibraryChord(nullptr, am, 1, &Library());
  ASSERT_GE(index, 0);
  EXPECT_EQ(am.GetData(), Library().Records()[size_t(index)]);
  // Now exact: found again, nothing changes.
  EXPECT_EQ(MatchLibraryChord(nullptr, am, 1, &Library()), index);
  EXPECT_EQ(g_dialogCalls, 0);

  // An unknown name: mode 0 leaves it, mode 1 asks, mode 2 always asks.
  CGuitarChordChunk odd;
  odd.SetNameParts(0x01, 0, nullptr, nullptr, "(b9#11)");
  const CGuitarChunkData before = odd.GetData();
  EXPECT_EQ(MatchLibraryChord(nullptr, odd, 0, &Library()), -1);
  EXPECT_EQ(odd.GetData(), before);
  EXPECT_EQ(EditGuitarChordInDialog(nullptr, odd, 1, &Library()), 1);
  EXPECT_EQ(g_dialogCalls, 1);
  EXPECT_EQ(odd.GetData(), Library().Records()[1]);
  EXPECT_EQ(odd.GetAppearanceOverride(), 3);
  EXPECT_EQ(MatchLibraryChord(nullptr, am, 2, &Library()), 1);
  EXPECT_EQ(g_dialogCalls, 2);
  SetGuitarChordDialogRunner(previous);
}

TEST(ChordMatching, SymbolsReachTheLibraryThroughTheirOwnLookups) {
  CGuitarChordChunk d;
  d.SetNameParts(0x02, 0, nullptr, nullptr, nullptr);
  d.ClearGrid();
  EXPECT_EQ(d.MatchLibraryChord(nullptr, 0), -1);  // no lookups installed yet
  InstallChordLibraryLookups();
  const int32_t index = d.MatchLibraryChord(nullptr, 0);
  ASSERT_GE(index, 0);
  EXPECT_EQ(d.GetData(), SharedChordLibrary().Records()[size_t(index)]);
  EXPECT_EQ(d.EditInDialog(nullptr, 0), index);  // exact now: found, nothing asked
  CGuitarChordChunk::SetLibraryLookups(nullptr, nullptr);
}
