// Score files older than version 512, made by the test writer for versions 264 to 299:
// their styles, bars, clefs, events and marks, and what damaged tables still load.
#include <gtest/gtest.h>

#include "files/RuzStream.h"
#include "files/older/LegacyScoreFile.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/ClefChunk.h"
#include "score/model/MarkChunks.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/TreeOperations.h"
#include "support/OlderScoreWriter.h"

using cant::test::OlderScoreWriter;

namespace {

struct Loaded {
  explicit Loaded(mxl_test::Marks marks) : imported(marks) {}
  mxl_test::Imported imported;
  bool ok = false;
};

std::unique_ptr<Loaded> Load(const std::string& bytes, mxl_test::Marks marks = mxl_test::Marks::Recorded) {
  auto loaded = std::make_unique<Loaded>(marks);
  score_tree::RegisterRecords();
  RegisterPartRecord();
  InstallLegacyScoreReader();
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  loaded->ok = loaded->imported.score.LoadRuz(&loaded->imported.document, reader);
  if (loaded->imported.score.GetPartCount() > 0) loaded->imported.part = loaded->imported.score.GetPart(0);
  return loaded;
}

// One part of one staff, one page at 300 dpi, one system: a clef, a note, a final barline,
// a tuplet over a rest in the second bar.
std::string TwoBars(int version, int sizeIndex = 0, int staffIndex = 0, int resolution = 300,
                    const std::vector<int>& heights = {40}) {
  OlderScoreWriter w(version);
  const std::string records = w.Record("sbeg") + w.Clef(1, 10) + w.Event(100) + w.Stem(4, 1, 1, 0, 100) +
                              w.Note(132) + w.Barline(132, 500) + w.Event(700) + w.Stem(3, 0, 0, 0, 700) +
                              w.Tuplet(1, 5, 3) + w.Record("send");
  const std::string line = w.StaffLine(100, 1100, records);
  const std::string system = w.System({{staffIndex, sizeIndex, 200}}, {line});
  return w.File({w.Style("One", 12), w.Style("Two", 10), w.Style("Three", 14), w.Style("Four", 9)}, heights,
                {w.Part({"Violin"}, {w.Page(resolution, {system})})});
}

TEST(OlderScoreFile, SymbolCodesAndTupletTexts) {
  const std::pair<int32_t, int32_t> codes[] = {{143, 4}, {137, 5}, {145, 6}, {150, 1}, {131, 2}, {133, 3}, {0, 1}};
  for (const auto& [code, kind] : codes) EXPECT_EQ(BarlineKindFromSymbolCode(code), kind) << code;
  EXPECT_EQ(LegacyTupletText(6, 4), "6");
  EXPECT_EQ(LegacyTupletText(5, 3), "5:3");
  EXPECT_EQ(LegacyTupletText(3, 2), "3");
  EXPECT_EQ(LegacyTupletText(9, 8), "9:8");
}

TEST(OlderScoreFile, TextStylesAndTheTextBlock) {
  auto loaded = Load(TwoBars(290));
  ASSERT_TRUE(loaded->ok);
  const CETextStyleMgr& styles = loaded->imported.score.GetTextStyles();
  ASSERT_EQ(styles.GetStyleCount(), 7);
  EXPECT_EQ(styles.GetStyle(0)->name, "Default");
  EXPECT_EQ(styles.GetStyle(1)->name, "Lyric");
  EXPECT_EQ(styles.GetStyle(5)->name, "Three");
  EXPECT_EQ(styles.GetStyle(6)->name, "Four");
  EXPECT_EQ(styles.GetStyle(6)->font.lfHeight, -9);
  EXPECT_EQ(styles.GetStyle(6)->font.lfWidth, 0);

  // A text record: the back distance (least significant byte first) and the stored style
  // (most significant first) at the offset from the block's end.
  std::string block = std::string(6, 'x') + "Allegro" + std::string(1, '\0');
  const int32_t textAt = 6;
  const int32_t p = int32_t(block.size());
  block += std::string{char(p - textAt + 6), 0, 0, 3};
  RuzLegacyTextBlock text;
  text.Set(block);
  std::string found;
  int32_t style = -1;
  ASSERT_TRUE(text.GetText(290, int32_t(block.size()) - p, found, style));
  EXPECT_EQ(found, "Allegro");
  EXPECT_EQ(style, 6);
  ASSERT_TRUE(text.GetText(298, int32_t(block.size()) - p, found, style));
  EXPECT_EQ(style, 3);
  EXPECT_FALSE(text.GetText(290, 5000, found, style));
}

TEST(OlderScoreFile, BarsClefsNotesAndTupletsAcrossVersions) {
  for (int version : {264, 272, 280, 290, 299}) {
    SCOPED_TRACE(version);
    auto loaded = Load(TwoBars(version));
    ASSERT_TRUE(loaded->ok);
    ASSERT_NE(loaded->imported.part, nullptr);
    CSystemManager* grid = loaded->imported.Grid();
    ASSERT_EQ(grid->GetSystemCount(), 2);
    EXPECT_EQ(grid->GetStaff(0)->GetName(), "Violin");
    EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetKind(), CBarlineChunk::kFinal);
    ASSERT_NE(loaded->imported.Measure(0, 0)->GetClefAt(0), nullptr);
    EXPECT_EQ(loaded->imported.Measure(0, 0)->GetClefAt(0)->GetKind(), CClefChunk::kTreble);
    auto first = loaded->imported.Events(0, 0);
    ASSERT_EQ(first.size(), 1u);
    CStemChunk* stem = mxl_test::StemOf(first[0]);
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetDurationCode(), 4);
    EXPECT_EQ(stem->GetDots(), 1);
    ASSERT_EQ(stem->GetNotes().size(), 1u);
    EXPECT_EQ(stem->GetNotes().front()->GetPitchWord(), 0x80000u | (0x7F80u + 132u));
    auto second = loaded->imported.Events(0, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(dynamic_cast<CRestChunk*>(second[0]->GetVoiceChunk(0)), nullptr);
    bool tuplet = false;
    for (CScoreObject* mark : grid->GetStaff(0)->GetSpanningMarks())
      if (auto* t = dynamic_cast<CTupletChunkData*>(mark)) tuplet = t->GetText() == "5:3";
    EXPECT_TRUE(tuplet);
  }
}

TEST(OlderScoreFile, TiesAndBeamsJoinTheirNotes) {
  for (int version : {270, 299}) {
    SCOPED_TRACE(version);
    OlderScoreWriter w(version);
    const std::string records = w.Record("sbeg") + w.Clef(1, 10) + w.Event(100) + w.Stem(5, 0, 1, 0, 100) +
                                w.Beam(true, 3) + w.Note(132) + w.Tie(true, 7) + w.Event(200) +
                                w.Stem(5, 0, 1, 0, 200) + w.Beam(false, 3) + w.Note(132) + w.Tie(false, 7) +
                                w.Event(300) + w.Stem(4, 0, 1, 0, 300) + w.Note(133) + w.Tie(false, 9) +
                                w.Record("send");
    const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)});
    auto loaded = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}));
    ASSERT_TRUE(loaded->ok);
    auto events = loaded->imported.Events(0, 0);
    ASSERT_EQ(events.size(), 3u);
    CStemChunk* first = mxl_test::StemOf(events[0]);
    CStemChunk* second = mxl_test::StemOf(events[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetNotes().front()->GetTiedNextNote(), second->GetNotes().front());
    EXPECT_EQ(second->GetNotes().front()->GetTiedNextNote(), nullptr);
    ASSERT_NE(first->GetBeam(), nullptr);
    EXPECT_EQ(first->GetBeam(), second->GetBeam());
    EXPECT_EQ(mxl_test::StemOf(events[2])->GetBeam(), nullptr);
  }
}

TEST(OlderScoreFile, SlursJumpsAndDynamics) {
  OlderScoreWriter w(296);
  const std::string records = w.Record("sbeg") + w.Event(100) + w.Stem(4, 0, 1, 0, 100) + w.Note(132) +
                              w.Event(300) + w.Stem(4, 0, 1, 0, 300) + w.Note(132) + w.Slur(100, 300) +
                              w.Value("repe", 9, 450) + w.Value("dyns", 7, 120) + w.Barline(0, 500) +
                              w.Value("repe", 10, 700) + w.Record("send");
  const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)});
  auto loaded = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}));
  ASSERT_TRUE(loaded->ok);
  int slurs = 0;
  for (CScoreObject* mark : loaded->imported.Grid()->GetStaff(0)->GetSpanningMarks())
    if (dynamic_cast<CSlurChunkData*>(mark)) ++slurs;
  EXPECT_EQ(slurs, 1);
  EXPECT_TRUE(loaded->imported.Grid()->GetSystem(0)->GetRightBarline()->HasJump(9));
  EXPECT_TRUE(loaded->imported.Measure(0, 1)->IsRepeatLast());
  ASSERT_EQ(loaded->imported.recorded.marks.size(), 1u);
  EXPECT_EQ(loaded->imported.recorded.marks[0].kind, 7);

  // Read into the score, the dynamics record is a dynamics sign of its kind.
  auto made = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}), mxl_test::Marks::Score);
  ASSERT_TRUE(made->ok);
  const auto dynamics = made->imported.ChunksOf<CDynaSymbolChunk>();
  ASSERT_EQ(dynamics.size(), 1u);
  EXPECT_EQ(dynamics[0]->GetKind(), 7);
}

TEST(OlderScoreFile, DamagedTablesLoadWhatIsSound) {
  // 18 staff sizes (one more than the table holds), an entry naming a missing staff or
  // staff size, a page without resolution, a cut file: each loads without a crash.
  const struct {
    const char* name;
    std::string bytes;
    bool notes;
  } cases[] = {
      {"18 staff sizes", TwoBars(290, 0, 0, 300, std::vector<int>(18, 40)), true},
      {"bad staff index", TwoBars(290, 0, 5), false},
      {"bad staff size", TwoBars(290, 3, 0), false},
      {"resolution 0", TwoBars(290, 0, 0, 0), true},
      {"cut", TwoBars(290).substr(0, 700), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = Load(c.bytes);
    if (!c.notes) continue;
    ASSERT_NE(loaded->imported.part, nullptr);
    EXPECT_EQ(loaded->imported.Events(0, 0).size(), 1u);
  }
}

}  // namespace
