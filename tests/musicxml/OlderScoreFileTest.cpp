// Score files older than version 512, made by the test writer for versions 264 to 299:
// their styles, bars, clefs, events and marks, and what damaged tables still load.
#include <gtest/gtest.h>

#include "base/RuzStream.h"
#include "files/older/LegacyScoreFile.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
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

// Pixels of a 300 dpi page in lengths.
int32_t At300(int32_t pixels) { return pixels * 9144 / 300; }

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
      if (auto* t = dynamic_cast<CTupletChunkData*>(mark)) {
        tuplet = t->GetText() == "5:3";
        // Its bracket at the record's middle height, the staff line's reference here.
        EXPECT_EQ(t->GetParam(0), 0x8800800u);
        EXPECT_EQ(t->GetParam(1), 0x8800800u);
      }
    EXPECT_TRUE(tuplet);
  }
}

TEST(OlderScoreFile, TiesAndBeamsJoinTheirNotes) {
  for (int version : {270, 299}) {
    SCOPED_TRACE(version);
    OlderScoreWriter w(version);
    const std::string records = w.Record("sbeg") + w.Clef(1, 10) + w.Event(100) + w.Stem(5, 0, 1, 0, 100) +
                                w.Beam(true, 3) + w.Note(132) + w.Tie(true, 7) + w.Event(200) +
                                w.Stem(5, 0, 9, 0, 200) + w.Beam(false, 3) + w.Note(132) + w.Tie(false, 7) +
                                w.Event(300) + w.Stem(4, 0, 9, 0, 300) + w.Note(133) + w.Tie(false, 9) +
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
    // The beam starts at the first stem's lower end (its kind keeps no stored length) and
    // ends at the second stem's top (its kind keeps it).
    auto* beam = dynamic_cast<CBeamChunkData*>(first->GetBeam());
    ASSERT_NE(beam, nullptr);
    const int32_t space = At300(40) / 4;
    EXPECT_EQ(beam->GetStartPitchEx(), 0x8000000u | uint32_t(0x800800 - At300(40) * 512 / space));
    EXPECT_EQ(beam->GetEndPitchEx(), 0x8800800u);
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

// A page that names its image by a path gets that image's slot (the number counted from 1);
// a page without a path, or with a bare name, gets none.
TEST(OlderScoreFile, PagesHandOverTheirImages) {
  OlderScoreWriter w(290);
  const std::string records = w.Record("sbeg") + w.Clef(1, 10) + w.Event(100) + w.Stem(4, 0, 1, 0, 100) +
                              w.Note(132) + w.Barline(0, 500) + w.Record("send");
  const auto system = [&] { return w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)}); };
  auto loaded = Load(w.File({}, {40},
                            {w.Part({"Flute"}, {w.Page(300, {system()}, "C:\\Scans\\sonata.tif", 2),
                                                w.Page(300, {system()}), w.Page(300, {system()}, "bare.tif", 3)})}),
                     mxl_test::Marks::Score);
  ASSERT_TRUE(loaded->ok);
  const CPart& part = *loaded->imported.part;
  std::string name;
  int32_t page = -1;
  ASSERT_TRUE(part.GetPageImage(0, name, page));
  EXPECT_EQ(name, "C:\\Scans\\sonata.tif");
  EXPECT_EQ(page, 1);
  for (int32_t slot : {1, 2}) {
    std::string other;
    int32_t number = -1;
    EXPECT_FALSE(part.GetPageImage(slot, other, number) && !other.empty()) << slot;
  }
}

TEST(OlderScoreFile, LeadInAndPageTemplates) {
  OlderScoreWriter w(290);
  // A clef from 10 to 40 and a key signature ending at 60 at the bar's start: positions in
  // the bar count from 60; a clef placed inside the bar (bit 7) keeps its position.
  const std::string kysg = w.Record("kysg", w.Zeros(4) + w.U8(16) + w.U8(2) + w.U8(0), 40, 0, 60, 0);
  const std::string records = w.Record("sbeg") + w.Clef(1, 10) + kysg + w.Event(100) + w.Stem(4, 0, 1, 0, 100) +
                              w.Note(132) + w.Clef(0x80 | 2, 300) + w.Barline(0, 500) + w.Record("send");
  const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)});
  auto loaded = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}), mxl_test::Marks::Score);
  ASSERT_TRUE(loaded->ok);
  CMeasure* first = loaded->imported.Measure(0, 0);
  EXPECT_EQ(first->GetLayoutWord1(), At300(60));
  const int32_t width = At300(500), lead = At300(60);
  auto events = loaded->imported.Events(0, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->GetPosition(), int32_t(double(At300(100) - lead) * 32768.0 / double(width - lead)));
  ASSERT_NE(first->GetClefAt(0), nullptr);
  bool inner = false;
  for (CMeasureChunk* c : first->GetChunks())
    if (auto* clef = dynamic_cast<CClefChunk*>(c); clef && clef->GetPosition() > 0)
      inner = clef->GetPosition() == int32_t(double(At300(300) - lead) * 32768.0 / double(width - lead));
  EXPECT_TRUE(inner);

  // The page's template converted from its pixels; a page without resolution keeps the
  // default template.
  const auto& pages = loaded->imported.part->GetPageTemplates().recognized;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 77724);
  EXPECT_EQ(pages[0].height, 100584);
  EXPECT_EQ(pages[0].topMargin, At300(100));
  EXPECT_EQ(pages[0].bottomMargin, At300(120));
  EXPECT_EQ(pages[0].leftMargin, At300(140));
  EXPECT_EQ(pages[0].rightMargin, At300(160));
  EXPECT_EQ(loaded->imported.part->GetPageTemplates().mode, 0);
}

TEST(OlderScoreFile, TextsTempiChordsAndLineMarks) {
  for (int version : {270, 290, 299}) {
    SCOPED_TRACE(version);
    OlderScoreWriter w(version);
    // The text block: a Windows-1252 text of stored style 3 behind six bytes of other texts.
    std::string block = std::string(6, 'x') + "Allegro \xE9" + std::string(1, '\0');
    const int32_t p = int32_t(block.size());
    block += std::string{char(p), 0, 0, 3};
    const int32_t offset = int32_t(block.size()) - p;
    const std::string records =
        w.Record("sbeg") + w.Event(100) + w.Stem(4, 0, 1, 0, 100) + w.Note(132) + w.Arpeggio(1, 1, 2, -20, 40) +
        w.Event(300) + w.Stem(4, 0, 1, 0, 300) + w.Note(130) + w.Arpeggio(1, 1, 0, 40, 60) + w.TempoWord(5, 150) +
        w.TempoMark(4, 1, 96, 200) + w.Symbol("brth", 0, 250) + w.Symbol("fing", 3, 260) +
        w.GuitarChord(0x83, "min", "7", "b5", 0x65, 3, {16, 17, 18, 0, 19, 16}, 300, 320) + w.Text(offset, 350) +
        w.Line("acct", 0, 4, 100, 400, 80) + w.Line("ritt", 0, 0, 120, 420, 80) + w.Line("cres", 0, 1, 100, 400, 70, 5) +
        w.Line("all8", 0, 4096, 100, 400, -30) + w.Trill(0, 2, 100, 400, -20) +
        w.PedalLine(4, 3, 16, 100, 60, 450, 80) + w.PedalStep(4, 0, 16, 150) + w.PedalStep(4, 2, 16, 250) +
        w.PedalStep(9, 0, 16, 100) + w.Barline(0, 500) + w.Record("send");
    const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records, block)});
    auto loaded = Load(w.File({w.Style("One", 12), w.Style("Two", 10), w.Style("Three", 14), w.Style("Four", 9)}, {40},
                              {w.Part({"Flute"}, {w.Page(300, {system})})}),
                       mxl_test::Marks::Score);
    ASSERT_TRUE(loaded->ok);
    const auto& imported = loaded->imported;

    const auto words = imported.ChunksOf<CTempoSymbolChunk>();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->GetKind(), 5);
    // At its record's lower edge (the staff line's reference), on its own staff.
    EXPECT_EQ(words[0]->GetPlacement(), 0x8800800u);
    const auto marks = imported.ChunksOf<CTempoMarkChunk>();
    ASSERT_EQ(marks.size(), 1u);
    int32_t value = 0, dots = 0, tempo = 0;
    marks[0]->GetTempoParts(&value, &dots, &tempo);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(tempo, 96);
    EXPECT_EQ(imported.ChunksOf<CBreathChunk>().size(), 1u);
    const auto rehearsal = imported.ChunksOf<CRehearsalChunk>();
    ASSERT_EQ(rehearsal.size(), 1u);
    EXPECT_EQ(rehearsal[0]->GetKind(), 2);

    const auto chords = imported.ChunksOf<CGuitarChordChunk>();
    ASSERT_EQ(chords.size(), 1u);
    const CGuitarChunkData& chord = chords[0]->GetData();
    EXPECT_EQ(chord.root, 0x83);
    EXPECT_STREQ(chord.quality.data(), "min");
    EXPECT_STREQ(chord.extension.data(), "7");
    EXPECT_STREQ(chord.added.data(), "b5");
    EXPECT_EQ(chord.grid, 0x65);
    EXPECT_EQ(chord.baseFret, 3);
    EXPECT_EQ(chord.strings[2], 18);
    EXPECT_EQ(chord.strings[4], 19);

    const auto texts = imported.ChunksOf<CTextChunk>();
    if (version >= 290) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0]->GetTextData().GetLine(0), "Allegro \xC3\xA9");
      EXPECT_EQ(texts[0]->GetTextData().GetStyle(), version >= 298 ? 3 : 6);
    } else {
      // Without stored styles the table holds too few for style 6: the block takes style 0.
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0]->GetTextData().GetLine(0), "Allegro \xC3\xA9");
    }

    std::vector<int32_t> tempoKinds;
    int32_t crescendos = 0, ottavas = 0, trills = 0, pedals = 0;
    for (CScoreObject* mark : imported.Grid()->GetStaff(0)->GetSpanningMarks()) {
      if (auto* t = dynamic_cast<CAccelerandoChunkData*>(mark)) tempoKinds.push_back(t->GetKind());
      if (auto* c = dynamic_cast<CCrescendoChunkData*>(mark)) {
        ++crescendos;
        EXPECT_EQ(c->GetKind(), 1);
      }
      if (auto* o = dynamic_cast<CAll8ChunkData*>(mark)) {
        ++ottavas;
        // A one-byte value before version 278 cannot hold the 4096 of the octave above.
        EXPECT_EQ(o->GetKind(), version >= 278 ? 5 : 6);
        EXPECT_EQ(o->GetBasePitchEx(), 0x8000000u | uint32_t(0x800800 + At300(30) * 512 / (At300(40) / 4)));
      }
      if (auto* t = dynamic_cast<CTrillChunkData*>(mark)) {
        ++trills;
        EXPECT_EQ(t->GetAccidental(), 128);
      }
      if (auto* pedal = dynamic_cast<CLongPedalChunkData*>(mark)) {
        ++pedals;
        EXPECT_EQ(pedal->GetKind(), CLongPedalChunkData::kWithChanges);
        // The line's two ends and the one step below the last index of its count of 3.
        EXPECT_EQ(pedal->GetSteps().size(), 3u);
        EXPECT_EQ(pedal->GetProperty0(), At300(80) * 512 / (At300(40) / 4) - At300(60) * 512 / (At300(40) / 4));
      }
    }
    std::sort(tempoKinds.begin(), tempoKinds.end());
    EXPECT_EQ(tempoKinds, (std::vector<int32_t>{3, 9}));
    EXPECT_EQ(crescendos, 1);
    EXPECT_EQ(ottavas, 1);
    EXPECT_EQ(trills, 1);
    EXPECT_EQ(pedals, 1);

    // Arpeggios of one group are linked from the earlier to the later.
    auto events = imported.Events(0, 0);
    ASSERT_EQ(events.size(), 2u);
    auto* upper = dynamic_cast<CArpeggioChunk*>(events[0]->GetArpeggio());
    auto* lower = dynamic_cast<CArpeggioChunk*>(events[1]->GetArpeggio());
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper->GetLinkedBelow(), lower);
    EXPECT_EQ(upper->GetDirection(), version >= 299 ? 2 : 0);
  }
}

TEST(OlderScoreFile, StemMarksRestHeightsEndingsAndSpacing) {
  OlderScoreWriter w(290);
  // A: staccato below (bits 7, 6), accent above (bit 3), tenuto above (bit 5); B: mordent
  // below; D: turn above; E: bowing -2 (bit 6 wins over 7) and the fermata below (both low
  // bits); F: tremolo 5.
  const std::string marks{char(0xE8), char(0xC0), 0, char(0x80), char(0xC3), 5};
  const std::string records =
      w.Record("sbeg") + w.Event(100) + w.Stem(4, 0, 1, 0, 100, marks) + w.Note(132) + w.Event(200) +
      w.Stem(3, 0, 0, 0, 200, std::string{0, 0, 0, 0, 2, 0}, 24) + w.Event(300) + w.Stem(3, 0, 0, 1, 300, std::string(6, '\0'), 30) +
      w.Barline(0, 500, 0x12, 2) + w.Record("send");
  const std::string system = w.System({{0, 0, 60}}, {w.StaffLine(100, 1100, records)});
  auto loaded = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}), mxl_test::Marks::Score);
  ASSERT_TRUE(loaded->ok);
  auto events = loaded->imported.Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  CStemChunk* stem = mxl_test::StemOf(events[0]);
  ASSERT_NE(stem, nullptr);
  const CStemArticulations a = stem->GetArticulations();
  const int8_t expected[9] = {1, -1, 0, -1, -1, 1, 0, 5, -2};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(a.Mark(i), expected[i]) << i;
  EXPECT_EQ(stem->GetFermata(), 1);

  // A rest one step off the middle line sits on it; two steps off keeps its step.
  auto* onMiddle = dynamic_cast<CRestChunk*>(events[1]->GetVoiceChunk(0));
  auto* below = dynamic_cast<CRestChunk*>(events[2]->GetVoiceChunk(1));
  ASSERT_TRUE(onMiddle && below);
  EXPECT_EQ(onMiddle->GetPositionWord(), 0x88004u);
  EXPECT_EQ(below->GetPositionWord(), 0x88002u);
  EXPECT_EQ(onMiddle->GetFermata(), -1);

  // Endings 2 and 3 over the barline, closed; the measure's spacing from the staff size and
  // the distance to the next staff line.
  CBarlineChunk* barline = loaded->imported.Grid()->GetSystem(0)->GetRightBarline();
  EXPECT_EQ(barline->GetEndingNumbers(), 0b110u);
  EXPECT_TRUE(barline->GetEndingEnd());
  CMeasure* m = loaded->imported.Measure(0, 0);
  EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), At300(10));
  EXPECT_EQ(m->GetParam(CMeasure::kSpaceAbove), 0);
  EXPECT_EQ(m->GetParam(CMeasure::kSpaceBelow), At300(60) / 2);
}

TEST(OlderScoreFile, SlurArcsFromTheirPoints) {
  // A slur's four points give its end words and its inner points relative to its ends.
  OlderScoreWriter w(296);
  const std::string records = w.Record("sbeg") + w.Event(100) + w.Stem(4, 0, 1, 0, 100) + w.Note(132) +
                              w.Event(300) + w.Stem(4, 0, 1, 0, 300) + w.Note(132) +
                              w.Slur(100, 300, {100, 10, 150, -5, 250, -5, 300, 12}) + w.Record("send");
  const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)});
  auto loaded = Load(w.File({}, {40}, {w.Part({"Flute"}, {w.Page(300, {system})})}));
  ASSERT_TRUE(loaded->ok);
  CSlurChunkData* slur = nullptr;
  for (CScoreObject* mark : loaded->imported.Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* found = dynamic_cast<CSlurChunkData*>(mark)) slur = found;
  ASSERT_NE(slur, nullptr);
  const int32_t space = At300(40) / 4;
  const auto word = [space](int32_t pixels) { return int32_t(0x8000000 | (0x800800 - At300(pixels) * 512 / space)); };
  EXPECT_EQ(slur->GetPoint(0).y, word(10));
  EXPECT_EQ(slur->GetPoint(1).x, At300(150) - At300(100));
  EXPECT_EQ(slur->GetPoint(1).y, word(-5) - word(10));
  EXPECT_EQ(slur->GetPoint(2).x, At300(300) - At300(250));
  EXPECT_EQ(slur->GetPoint(2).y, word(-5) - word(12));
  EXPECT_EQ(slur->GetPoint(3).y, word(12));
}

TEST(OlderScoreFile, ArcsBeforeVersion266AreComputedFromTheirEnds) {
  // Ends (100, 0) and (300, 0) with the record's first y 0: the ends keep their order, the
  // control points lean toward the apex 0.4 of the length beside the middle.
  ArcPoint slur[4] = {{}, {}, {100, 0}, {300, 0}};
  ComputeOldArc(slur, 0, true);
  const double r = 130.0 / 200.0 > 0.5 ? 0.5 : 130.0 / 200.0;
  EXPECT_EQ(slur[0], (ArcPoint{100, 0}));
  EXPECT_EQ(slur[1], (ArcPoint{int32_t(100 + r * 100), int32_t(r * 80)}));
  EXPECT_EQ(slur[2], (ArcPoint{int32_t(300 - r * 100), int32_t(r * 80)}));
  EXPECT_EQ(slur[3], (ArcPoint{300, 0}));

  // Without an end on the first y, the fourth point starts the arc; a tie's ratio is
  // rescaled toward 0.1.
  ArcPoint tie[4] = {{}, {}, {1000, 50}, {0, 50}};
  ComputeOldArc(tie, 0, false);
  const double t = (140.0 / 1000.0 - 0.1) * 0.4 / 0.9 + 0.1;
  EXPECT_EQ(tie[0], (ArcPoint{0, 50}));
  // The apex lies 0.4 of the length above the middle (500, 50 - 400).
  EXPECT_EQ(tie[1], (ArcPoint{int32_t(0 + t * 500), int32_t(50 + t * (-350 - 50))}));
  EXPECT_EQ(tie[3], (ArcPoint{1000, 50}));

  // Two equal ends leave the points as they were.
  ArcPoint same[4] = {{1, 2}, {3, 4}, {5, 5}, {5, 5}};
  ComputeOldArc(same, 0, true);
  EXPECT_EQ(same[0], (ArcPoint{1, 2}));
}

TEST(OlderScoreFile, DamagedBodiesAreRefused) {
  // A body cut inside its part and a part of no staves fail the load; the good file loads.
  const std::string good = TwoBars(290);
  OlderScoreWriter w(290);
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"sound", good, true},
      {"cut inside the part", good.substr(0, good.size() - 30), false},
      {"no staves", w.File({}, {40}, {w.Part({}, {})}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Load(c.bytes)->ok, c.loads);
  }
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
