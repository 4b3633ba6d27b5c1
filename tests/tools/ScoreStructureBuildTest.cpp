// Score-structure records read from open scores, and new scores built from them: sources one
// after another in time, kept voices, the first source's instrument, gaps, untouched sources,
// and the older files' staff table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/TreeOperations.h"
#include "tools/structure/ScoreStructure.h"
#include "tools/structure/ScrStrucRecords.h"
#include "undo/ops/UndoFixture.h"

namespace {

// Builds small scores in memory, describes in structure records which staves and voices to take
// from them, has a new score built from a record and compares the bars that come out. MakeSource()
// gives its notes pitch codes that tell voice and bar, so a list from Pitches() shows where a
// built bar came from. OnePart() writes a record by hand, while CScrStrucModel reads records from
// open scores; Build() turns either into a score. Sources must stay alive until the build is done,
// because records hold plain pointers to their documents.
constexpr int32_t kDoc = CScrStrucTree::kDocumentLevel;
constexpr int32_t kScorePart = CScrStrucTree::kScorePartLevel;
constexpr int32_t kPart = CScrStrucTree::kPartLevel;
constexpr int32_t kVoice = CScrStrucTree::kVoiceLevel;

// An open score document of the test: its score, id counter and settings.
struct Source {
  // The two point at each other, and the body runs when both members exist. The document is
  // declared first, so it is destroyed last and outlives the score that was given its address.
  Source() {
    score.SetDocument(&document);
    document.score = &score;
  }
  CDetachedScoreDocument document;
  CScore score;
};

// Tests name just the fields they change; designators must keep the order of the declarations
// here, so moving a field can break the calls that name it with another.
struct Content {
  int32_t staves = 1;
  int32_t bars = 2;
  // Codes stay distinct up to eight bars: bar 8 of voice 0 would give pitch + 8, the code of voice
  // 1 in bar 0. Tests that compare the pitches of two sources start them 32 apart.
  uint32_t pitch = 32768;              // of voice v in bar b: pitch + 8 v + b
  std::vector<int32_t> voices = {0};   // voices every bar holds
  int32_t instrument = 0;              // of every staff, into the table below
  std::vector<std::string> instruments = {"Flute"};
};

class StructureBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    RegisterMidiEventChunkClasses();
    score_tree::RegisterRecords();
    RegisterSpanningClasses();
    // This global keeps a bare pointer to a member of the fixture, so TearDown() has to clear it
    // before the fixture goes.
    SetStaffServices(&services);
    g_runJobsInline = true;
  }
  void TearDown() override {
    SetStaffServices(nullptr);
    g_runJobsInline = false;
  }

  // One part; every bar of every staff holds a treble clef and one stem per voice; 4/4 from the start.
  Source& MakeSource(const Content& c) {
    // Each Source sits behind a pointer, so the references handed out here and by Build() stay
    // good when the vector grows for the next one.
    sources.push_back(std::make_unique<Source>());
    Source& s = *sources.back();
    for (const std::string& name : c.instruments) {
      InstrumentTemplate entry;
      entry.name = name;
      s.score.GetInstrumentTable().AddEntry(entry);
    }
    CPart* part = tree_test::AddPartWithGrid(s.score, c.staves, std::vector<int32_t>(size_t(c.bars), 0), s.document.counter);
    part->SetName("Music");
    CSystemManager* grid = part->GetSystemManager();
    DoSetTimeSignature(DoInsertTimeSignatureRun(grid->GetSystem(0), ++s.document.counter), 4, 4, false);
    for (int32_t st = 0; st < c.staves; ++st) grid->GetStaff(st)->SetInstrumentIndexRaw(c.instrument);
    for (CSystem* column : grid->GetSystems()) {
      const auto bar = uint32_t(grid->IndexOfSystem(column));
      column->GetLeftBarline()->SetPart(part);
      column->GetRightBarline()->SetPart(part);
      for (int32_t st = 0; st < c.staves; ++st) {
        CMeasure* m = column->GetMeasure(st);
        m->SetVisibleRaw(true);
        auto* clef = new CClefChunk(++s.document.counter, CClefChunk::kTreble);
        clef->SetPositionRaw(0);
        m->AddChunk(clef);
        for (int32_t v : c.voices) {
          auto* event = new CVerticalEventChunk(++s.document.counter);
          event->SetPositionRaw(2000 + 6000 * v);
          m->AddChunk(event);
          auto* stem = new CStemChunk(++s.document.counter, 4);
          stem->SetVoiceRaw(v);
          int32_t voice = v;
          EXPECT_TRUE(event->AddVoice(stem, voice));
          // Voice 2 in bar 1 with the base 32768 gets 32768 + 16 + 1 = 32785. The flag shares the
          // word with the code, and Pitches() masks the word to its low 16 bits.
          stem->AddNote(new CNoteChunk(++s.document.counter, CNoteChunk::kOwnStaff | (c.pitch + 8u * uint32_t(v) + bar)));
        }
      }
    }
    grid->RebuildContextChains();
    return s;
  }

  // Builds the record into a new empty score.
  Source& Build(const CScrStrucDoc& record) {
    sources.push_back(std::make_unique<Source>());
    Source& target = *sources.back();
    CScoreStructure4 structure;
    structure.SetRecord(record);
    EXPECT_EQ(structure.BuildScore(&target.document), 1);
    return target;
  }

  // docs and staves run in parallel: entry i takes staff staves[i] of docs[i], and the entries
  // follow one another in time. A staff number the source doesn't have is allowed and gives a gap.
  static CScrStrucDoc OnePart(std::vector<IScoreDocument*> docs, std::vector<int32_t> staves,
                              std::vector<int32_t> keptVoices) {
    CScrStrucPart part;
    part.index = 0;
    part.sourceDocs = docs;
    part.sourceStaves = staves;
    part.sourceParts.assign(docs.size(), 0);
    for (int32_t v : keptVoices) {
      CScrStrucVoice voice;
      // The index counts the kept voices while sourceVoice holds the old number: keeping {0, 2}
      // gives index 0 from voice 0 and index 1 from voice 2.
      voice.index = static_cast<int32_t>(part.voices.size());
      voice.sourceVoice = v;
      part.voices.push_back(voice);
    }
    CScrStrucScorePart scorePart;
    scorePart.index = 0;
    scorePart.name = "Joined";
    scorePart.parts.push_back(part);
    CScrStrucDoc doc;
    doc.index = 0;
    doc.scoreParts.push_back(scorePart);
    return doc;
  }

  // The pitch codes of a bar's notes, in chunk order.
  static std::vector<uint32_t> Pitches(const CMeasure* m) {
    // Clefs fail the first cast. An empty voice slot gives null, which the second cast passes on
    // as null, so it adds nothing and a bar without stems returns an empty list.
    std::vector<uint32_t> pitches;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t v = 0; v < 4; ++v)
          if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(v)))
            for (CNoteChunk* note : stem->GetNotes()) pitches.push_back(note->GetPitchWord() & 0xffff);
    return pitches;
  }
  static CStaff* MainStaff(Source& s) { return s.score.GetPart(0)->GetSystemManager()->GetRealStaff(0); }
  static int32_t Clefs(const CMeasure* m) {
    int32_t n = 0;
    for (CMeasureChunk* chunk : m->GetChunks()) n += chunk->GetTag() == CClefChunk::kTag ? 1 : 0;
    return n;
  }

  CSpanningStaffServices services;
  std::vector<std::unique_ptr<Source>> sources;
};

}  // namespace

// The two sources give 3 + 2 bars on one staff. Bar numbers in the codes start again with the
// second source, so built bar 3 must read 32800 and bar 4 32801.
TEST_F(StructureBuildTest, SourcesFollowOneAnotherInTime) {
  Source& a = MakeSource({.bars = 3, .pitch = 32768});
  Source& b = MakeSource({.bars = 2, .pitch = 32800});
  Source& built = Build(OnePart({&a.document, &b.document}, {0, 0}, {0}));
  ASSERT_EQ(built.score.GetPartCount(), 1);
  CSystemManager* grid = built.score.GetPart(0)->GetSystemManager();
  EXPECT_EQ(built.score.GetPart(0)->GetName(), "Joined");
  ASSERT_EQ(grid->GetStaffCount(), 1);
  ASSERT_EQ(grid->GetSystemCount(), 5);
  CStaff* staff = MainStaff(built);
  const std::vector<std::vector<uint32_t>> expected = {{32768}, {32769}, {32770}, {32800}, {32801}};
  for (int32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(Pitches(staff->GetMeasure(c)), expected[size_t(c)]) << "bar " << c;
    EXPECT_TRUE(staff->GetMeasure(c)->IsVisible()) << "bar " << c;
  }
}

TEST_F(StructureBuildTest, KeptVoicesOnlyAndEverythingElseWhole) {
  Source& a = MakeSource({.bars = 2, .pitch = 32768, .voices = {0, 1, 2, 3}});
  Source& built = Build(OnePart({&a.document}, {0}, {0, 2}));
  CStaff* staff = MainStaff(built);
  ASSERT_EQ(staff->GetMeasureCount(), 2);
  // Voice 0 gives 32768 and voice 2 gives 32768 + 16. The dropped voices 1 and 3 would show as
  // 32776 and 32792.
  EXPECT_EQ(Pitches(staff->GetMeasure(0)), (std::vector<uint32_t>{32768, 32784}));
  EXPECT_EQ(Pitches(staff->GetMeasure(1)), (std::vector<uint32_t>{32769, 32785}));
  EXPECT_EQ(Clefs(staff->GetMeasure(0)), 1);
  EXPECT_EQ(Clefs(staff->GetMeasure(1)), 1);
  ASSERT_NE(built.score.GetPart(0)->GetSystemManager()->GetSystem(0)->GetTimeSignature(), nullptr);
  // The source keeps no marks of the copy.
  for (CMeasure* m : MainStaff(a)->GetMeasures())
    for (CMeasureChunk* chunk : m->GetChunks()) EXPECT_FALSE(chunk->GetSavedSelection());
}

// Index 1 is Violin in the first source's table, and index 0 is Trumpet in the second's. The check
// goes by name because the built score has its own table, where the index may differ.
TEST_F(StructureBuildTest, TheStaffPlaysItsFirstSourcesInstrument) {
  Source& a = MakeSource({.bars = 1, .instrument = 1, .instruments = {"Flute", "Violin"}});
  Source& b = MakeSource({.bars = 1, .instrument = 0, .instruments = {"Trumpet"}});
  Source& built = Build(OnePart({&a.document, &b.document}, {0, 0}, {0}));
  CStaff* staff = MainStaff(built);
  EXPECT_EQ(built.score.GetInstrumentTable().GetName(staff->GetInstrumentIndex()), "Violin");
}

TEST_F(StructureBuildTest, AMissingStaffLeavesItsPartsLengthOfHiddenBars) {
  Source& a = MakeSource({.bars = 3, .pitch = 32768});
  Source& b = MakeSource({.bars = 2, .pitch = 32800});
  // Staff 4 doesn't exist in the first source, which has staff 0 alone. Its three bars still take
  // up time, so the second source begins at bar 3 and not at bar 0.
  Source& built = Build(OnePart({&a.document, &b.document}, {4, 0}, {0}));
  CStaff* staff = MainStaff(built);
  ASSERT_EQ(staff->GetMeasureCount(), 5);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_FALSE(staff->GetMeasure(c)->IsVisible()) << c;
    EXPECT_TRUE(Pitches(staff->GetMeasure(c)).empty()) << c;
  }
  EXPECT_EQ(Pitches(staff->GetMeasure(3)), (std::vector<uint32_t>{32800}));
  EXPECT_TRUE(staff->GetMeasure(4)->IsVisible());
}

TEST_F(StructureBuildTest, SourcesSaveTheSameBytesAfterTheBuild) {
  Source& a = MakeSource({.staves = 2, .bars = 3, .voices = {0, 1}});
  Source& b = MakeSource({.bars = 2, .pitch = 32800});
  const std::string beforeA = undo_test::SavedBytes(a.score);
  const std::string beforeB = undo_test::SavedBytes(b.score);
  // Two empty saves would compare as equal, so this makes sure there is something to compare.
  ASSERT_FALSE(beforeA.empty());
  Build(OnePart({&a.document, &b.document}, {1, 0}, {1}));
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(a.score), beforeA), "");
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(b.score), beforeB), "");
}

TEST_F(StructureBuildTest, WithoutDocumentOrScoreNothingIsBuilt) {
  CScoreStructure4 structure;
  EXPECT_EQ(CScoreStructure4::Current(), &structure);
  EXPECT_EQ(structure.BuildScore(nullptr), 0);
  // Unlike a Source, this document is not given a score, so here the build must stop at the
  // missing score instead of the null document.
  CDetachedScoreDocument empty;
  EXPECT_EQ(structure.BuildScore(&empty), 0);
}

TEST_F(StructureBuildTest, ReadTreeAndRecordsOfAnUnchangedStructure) {
  Source& a = MakeSource({.staves = 2, .bars = 2, .voices = {0, 1}});
  Source& b = MakeSource({.bars = 1, .pitch = 32800});
  CScrStrucTree tree;
  CScrStrucModel model(tree, {{&a.document, &a.score, "First"}, {&b.document, &b.score, "Second"}});
  EXPECT_EQ(tree.GetItemCount(kDoc), 2);
  EXPECT_EQ(tree.GetItemCount(kScorePart), 2);
  EXPECT_EQ(tree.GetItemCount(kPart), 3);
  EXPECT_EQ(tree.GetItemCount(kVoice), 2 + 2 + 1);
  EXPECT_EQ(tree.GetItem(kDoc, 1).names.front(), "Second");
  EXPECT_EQ(tree.GetItem(kVoice, 0).names.front(), "Flute");
  std::vector<CScrStrucDoc> records;
  EXPECT_EQ(model.BuildRecords(tree, records), 1);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sourceDoc, &a.document);
  ASSERT_EQ(records[0].scoreParts.size(), 1u);
  const CScrStrucScorePart& sp = records[0].scoreParts[0];
  EXPECT_EQ(sp.sourceDocs, (std::vector<IScoreDocument*>{&a.document}));
  ASSERT_EQ(sp.parts.size(), 2u);
  EXPECT_EQ(sp.parts[1].sourceStaves, (std::vector<int32_t>{1}));
  ASSERT_EQ(sp.parts[1].voices.size(), 2u);
  EXPECT_EQ(sp.parts[1].voices[1].sourceVoice, 1);
  EXPECT_EQ(sp.parts[1].voices[1].sourceStaff, 1);
  EXPECT_EQ(sp.parts[1].voices[1].sourceDoc, &a.document);
  // Built as it stands, the first record gives the first score's music again.
  Source& built = Build(records[0]);
  CSystemManager* grid = built.score.GetPart(0)->GetSystemManager();
  ASSERT_EQ(grid->GetStaffCount(), 2);
  for (int32_t s = 0; s < 2; ++s)
    for (int32_t c = 0; c < 2; ++c)
      EXPECT_EQ(Pitches(grid->GetStaff(s)->GetMeasure(c)),
                Pitches(a.score.GetPart(0)->GetSystemManager()->GetStaff(s)->GetMeasure(c)));
}

TEST_F(StructureBuildTest, RecordsCopyDeepAndAnInsertedDocumentHasNoSource) {
  Source& a = MakeSource({.bars = 2});
  CScrStrucTree tree;
  CScrStrucModel model(tree, {{&a.document, &a.score, "First"}});
  // A new document item takes the Score Part; the read one goes.
  const int32_t made = tree.InsertItem(kDoc, 5);
  ASSERT_GE(made, 0);
  // Parents are named by id, not by index. The index in made is valid until the erase below, which
  // moves the new item from 1 to 0, so the parent is set first.
  tree.GetItem(kScorePart, 0).parent = tree.GetItem(kDoc, made).id;
  tree.GetLevel(kDoc).items.erase(tree.GetLevel(kDoc).items.begin());
  std::vector<CScrStrucDoc> records;
  model.BuildRecords(tree, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].sourceDoc, nullptr);
  CScrStrucDoc copy = records[0];
  copy.scoreParts[0].parts[0].voices[0].sourceVoice = 3;
  EXPECT_EQ(records[0].scoreParts[0].parts[0].voices[0].sourceVoice, 0);
  Source& built = Build(records[0]);
  EXPECT_EQ(Pitches(MainStaff(built)->GetMeasure(1)), (std::vector<uint32_t>{32769}));
}

// The table is a big-endian 16-bit count followed by two 16-bit values per entry. At most capacity
// entries are stored, but the bytes of the rest are consumed as well: a count of 3 with room for 2
// uses 2 + 12 bytes and leaves the one byte 9. A zero or negative count, such as 0xfffe for -2,
// consumes just the count. When the stream ends early, the entries that fit are kept and nothing
// remains.
TEST(LegacyStaffTable, CountsAndBounds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t capacity;
    int32_t read;
    int32_t remaining;
  };
  const std::vector<Case> cases = {
      {"zero count", {0, 0, 1, 2}, 4, 0, 2},
      {"negative count", {0xff, 0xfe, 1, 2}, 4, 0, 2},
      {"two entries", {0, 2, 0, 1, 0, 2, 0, 3, 0, 4, 9}, 4, 2, 1},
      {"more than fits", {0, 3, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 9}, 2, 2, 1},
      {"more than the stream holds", {0, 40, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5}, 2, 2, 0},
  };
  for (const Case& c : cases) {
    RuzStreamReader reader(c.bytes.data(), c.bytes.size());
    // Filled with 7 so that untouched places show: entries write the first two columns, and the
    // third must keep its 7.
    std::array<int16_t, 3> table[4] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(ReadLegacyStaffTable(reader, table, c.capacity), c.read) << c.what;
    EXPECT_EQ(reader.Remaining(), c.remaining) << c.what;
    if (c.read >= 2) {
      EXPECT_EQ(table[0], (std::array<int16_t, 3>{1, 2, 7})) << c.what;
      EXPECT_EQ(table[1], (std::array<int16_t, 3>{3, 4, 7})) << c.what;
    }
    EXPECT_EQ(table[2][0], 7) << c.what;
  }
}
