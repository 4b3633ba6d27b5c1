// Recognised chord symbols named and drawn from the chord library when the pages join the
// score: a chord name read as text takes the library's diagram of that name (none when the
// library has no such chord), a diagram read without a name takes the name of the library
// chord of its shape, spelt as the key in force has it; the score is then written as a file.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "score/model/GuitarChordChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "tools/GuchLibrary.h"

namespace cant::recog {
namespace {

std::array<uint8_t, 56> Bytes(const CGuitarChunkData& chord) {
  std::array<uint8_t, 56> out{};
  ChordRecordToBytes(chord, out.data());
  return out;
}

struct ReadChord {
  CGuitarChunkData data;
  bool lookUp;
};

// One page of one stave and one bar with the chords (each at its own place) and, when
// `flats` or `sharps` is set, a key signature of three at the bar's start; through the merge
// (which reads the chord library), the finishing, the file and back: the chords of the score
// read back, in order.
std::vector<CGuitarChunkData> ThroughTheScore(const std::vector<ReadChord>& chords, int keyKind) {
  auto page = std::make_unique<CRecogScoreGrid>();
  page->CreatePart(1);
  page->InsertStaff(0, 10, false, {});
  RecogMeasureData d;
  d.inUse = true;
  d.lineSpacing = 720;
  page->SetMeasure(0, 0, d);
  page->SetColumnWidth(0, 8000);
  page->pages.push_back({20000, 28000, 0, 0, 0, 0});
  if (keyKind != 0) {
    RecogChunk key;
    key.kind = RecogChunkKind::KeySignature;
    key.value = keyKind;
    key.count = 3;
    page->AddMeasureChunk(0, 0, key);
  }
  for (size_t k = 0; k < chords.size(); ++k) {
    RecogChunk c;
    c.kind = RecogChunkKind::GuitarChord;
    c.position = 2000 + 4000 * static_cast<int>(k);
    c.chord = Bytes(chords[k].data);
    c.lookUp = chords[k].lookUp;
    c.hasPlacement = true;
    c.placement = 0x8000000 | 0x800C00;
    page->AddMeasureChunk(0, 0, c);
  }
  std::vector<RecogJobPageResult> results(1);
  results[0].taken = true;
  results[0].loaded = true;
  results[0].result = 1;
  results[0].score = std::move(page);
  std::atomic<uint32_t> ids{100};
  CScore score;
  EXPECT_TRUE(MergePages(score, results, ids, true));
  FinishScore(score, nullptr);
  // The score is written as the document saves it.
  RuzStreamWriter writer;
  EXPECT_TRUE(WriteScoreFile(score, writer));
  const CScore& loaded = score;
  std::vector<CGuitarChunkData> out;
  if (loaded.GetPartCount() == 0) return out;
  CMeasure* m = loaded.GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  for (CMeasureChunk* c = m->FindNextChunk(nullptr, CGuitarChordChunk::kTag); c;
       c = m->FindNextChunk(c, CGuitarChordChunk::kTag))
    out.push_back(static_cast<CGuitarChordChunk*>(c)->GetData());
  return out;
}

bool HasGrid(const CGuitarChunkData& c) {
  for (uint16_t s : c.strings)
    if (s != 0) return true;
  return false;
}

class ChordLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(library.LoadDefault(), 0); }
  // The first library chord whose root the predicate accepts and that has a diagram.
  template <class Pred>
  CGuitarChunkData First(Pred pred) const {
    for (const CGuitarChunkData& c : library.Records())
      if (pred(c) && HasGrid(c)) return c;
    ADD_FAILURE() << "no such chord in the library";
    return {};
  }
  CGuchLibrary library;
};

TEST_F(ChordLibrary, ChordNamesReadAsTextTakeTheLibrarysDiagram) {
  const CGuitarChunkData plain = First([](const CGuitarChunkData& c) { return c.root != 0 && (c.root & 0xC0) == 0; });
  CGuitarChunkData named;  // the name as read, no diagram
  named.root = plain.root;
  named.bass = plain.bass;
  named.quality = plain.quality;
  named.extension = plain.extension;
  named.added = plain.added;
  CGuitarChunkData unknown = named;
  unknown.added = {'q', 'q', 'q'};
  const std::vector<CGuitarChunkData> read = ThroughTheScore({{named, true}, {unknown, true}}, 0);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(CompareChordNames(read[0], plain), 0);
  EXPECT_EQ(CompareChordDiagrams(read[0], plain), 0);
  // A name the library does not know keeps its name and has no diagram.
  EXPECT_EQ(CompareChordNames(read[1], unknown), 0);
  EXPECT_FALSE(HasGrid(read[1]));
}

TEST_F(ChordLibrary, DiagramsReadWithoutANameTakeTheNameOfTheirShapeInTheKeysSpelling) {
  const CGuitarChunkData flat = First([](const CGuitarChunkData& c) { return (c.root & 0x80) != 0; });
  CGuitarChunkData shape;  // the diagram as read, no name
  shape.grid = flat.grid;
  shape.baseFret = flat.baseFret;
  shape.strings = flat.strings;
  for (const int key : {0, 32, 128}) {
    const std::vector<CGuitarChunkData> read = ThroughTheScore({{shape, false}}, key);
    ASSERT_EQ(read.size(), 1u) << key;
    EXPECT_NE(read[0].root, 0) << key;
    EXPECT_EQ(CompareChordDiagrams(read[0], shape), 0) << key;
    CGuitarChordChunk own;
    own.SetData(shape);
    own.NameFromLibrary(library, key == 128, key == 32);
    EXPECT_EQ(CompareChordNames(read[0], own.GetData()), 0) << key;
    // In a key of flats the chord is spelt with a flat.
    if (key == 32) EXPECT_NE(read[0].root & 0x80, 0);
  }
  // A diagram read with its name keeps that name.
  const std::vector<CGuitarChunkData> kept = ThroughTheScore({{flat, false}}, 128);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(CompareChordNames(kept[0], flat), 0);
}

}  // namespace
}  // namespace cant::recog
