// The drawn pieces of spanning marks live in their bars' chunk lists but are rebuilt from
// their marks after a load: a saved bar lists and writes none of them, and a file saved,
// loaded and saved again is the same file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"
#include "support/ScoreGridSignatures.h"

namespace {

const char* const kPieceTags[] = {"slu~", "bea~", "tie~", "tup~", "al8~", "oss~"};

// Searches the raw bytes, so a tag is found wherever it occurs, in a record header or in a list
// inside another record.
bool HoldsPieceTag(const std::string& bytes) {
  for (const char* tag : kPieceTags)
    if (bytes.find(tag) != std::string::npos) return true;
  return false;
}

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string, which the round-trip test rejects before it compares anything.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pieces are told apart from other chunks by IsLongChunk alone, so notes, clefs and the time
// signature do not count.
int CountPieces(const CMeasure& measure) {
  int n = 0;
  for (const CMeasureChunk* chunk : measure.GetChunks()) n += chunk->IsLongChunk() ? 1 : 0;
  return n;
}

class MeasurePieceRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services are global. The previous ones are kept and cleared before the spanning services
    // are installed, and TearDown puts them back so that other tests do not run with these.
    m_previous = GetStaffServices();
    SetStaffServices(nullptr);
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    score_tree::RegisterRecords();
    RegisterPartRecord();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    // The seed and the fixture's address go into the name to keep the directories of different
    // runs and tests apart.
    m_dir = std::filesystem::temp_directory_path() /
            ("cantorelle_pieces_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    SetStaffServices(m_previous);
    // With an error code the removal does not throw, so a leftover file cannot turn cleanup into a
    // test failure.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  // Two treble bars: a beamed group under a slur in bar 1 and a slur from its last note to
  // the second note of bar 2 (a piece in each bar).
  void Build(cant::test::ScoreTestDocument& document, CScore& score) {
    score.SetDocument(&document);
    CPart* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    grid = cant::test::FillScoreGrid(*part, 1, {20000, 20000}, {1, 1}, document.counter);
    grid->RenumberBars();
    CStaff* staff = grid->GetStaff(0);
    cant::test::AddTrebleClefsAndTime(*grid, 2, 4, document.counter);

    std::vector<std::vector<CStemChunk*>> bars(2);
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t i = 0; i < 4; ++i) {
        CMeasure* m = grid->GetSystem(c)->GetMeasure(0);
        // The four events stand in the middle of equal quarters of 0x7400: 3712, 11136, 18560 and
        // 25984.
        auto* event = dynamic_cast<CVerticalEventChunk*>(
            DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, (2 * i + 1) * 0x7400 / 8, ++document.counter, 0));
        auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 5, ++document.counter));
        stem->SetStoredLength(0x700);
        // The pitch words rise from 0x88000 to 0x88003, one step for each note of the bar.
        DoInsertNote(stem, ++document.counter)->SetPitchWordUndoable(nullptr, 0x80000u | uint32_t(0x8000 + i), false);
        event->Relayout();
        bars[size_t(c)].push_back(stem);
      }
    CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
    for (CStemChunk* stem : bars[0]) beam->AssociateChunk(nullptr, stem);
    // The directions are settled once, after all four stems have joined the beam, since they
    // depend on the group as a whole.
    beam->UpdateStemDirections(nullptr);
    // The anchors stand one unit outside the end notes, so both notes lie inside the slur: from
    // the first note of bar 1 to its last, the slur runs from 3711 to 25985. The measures come
    // from the notes, so the same code makes a slur across the barline.
    auto slur = [&](const CStemChunk* first, const CStemChunk* last) {
      auto* mark = dynamic_cast<CSlurChunkData*>(
          spanning::CreateMark(nullptr, *staff, CSlurChunkData::kTag, ++document.counter, 0));
      spanning::CreateAnchor(nullptr, *mark, *first->GetMeasure(), mark->GetStartAnchorTag(), ++document.counter,
                             first->GetVerticalEvent()->GetPosition() - 1);
      spanning::CreateAnchor(nullptr, *mark, *last->GetMeasure(), mark->GetEndAnchorTag(), ++document.counter,
                             last->GetVerticalEvent()->GetPosition() + 1);
      mark->SetVoice(0);
      return mark;
    };
    slur(bars[0].front(), bars[0].back());
    slur(bars[0].back(), bars[1][1]);
    for (int32_t c = 0; c < 2; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    // The marks are updated last, when notes, anchors and times are all in place. The piece counts
    // expected by the tests are those after this step.
    GetStaffServices()->UpdateSpanningMarks(*staff);
  }

  // A failed save is reported with its message but does not stop the test, so the path comes back
  // either way.
  std::string Save(const CScore& score, const char* name) {
    const std::string path = (m_dir / name).string();
    std::string message;
    EXPECT_TRUE(SaveScoreFile(score, path, &message)) << message;
    return path;
  }

  bool Load(cant::test::ScoreTestDocument& document, CScore& score, const std::string& path) {
    std::string message;
    // The handler writes into a local string by reference, so it must be removed before this
    // function returns. LoadRuz runs only when the file itself could be read.
    SetScoreFileMessageHandler([&](uint32_t, const std::string& text) { message += text; });
    RuzStreamReader reader(path);
    const bool loaded = reader.LoadFile() && score.LoadRuz(&document, reader);
    SetScoreFileMessageHandler(nullptr);
    EXPECT_TRUE(loaded) << message;
    return loaded;
  }

  // Set by Build and owned by that score's part, so it is valid only while the score lives. A
  // loaded score has its own grid, which the round-trip test fetches separately.
  CSystemManager* grid = nullptr;

 private:
  IStaffServices* m_previous = nullptr;
  std::filesystem::path m_dir;
};

TEST_F(MeasurePieceRecord, ABarWritesNoPiecesOfItsMarks) {
  cant::test::ScoreTestDocument document;
  CScore score;
  Build(document, score);
  CMeasure* bar1 = grid->GetSystem(0)->GetMeasure(0);
  CMeasure* bar2 = grid->GetSystem(1)->GetMeasure(0);
  // Bar 1 holds pieces of the beam and both slurs, bar 2 the second piece of the long slur.
  ASSERT_EQ(CountPieces(*bar1), 3);
  ASSERT_EQ(CountPieces(*bar2), 1);

  for (bool selectionOnly : {false, true}) {
    SCOPED_TRACE(selectionOnly ? "selection" : "whole bar");
    if (selectionOnly) bar1->SetSavedSelection(true);
    // The pieces are selected along with everything else, so in the second round they cannot be
    // left out merely for being unselected.
    for (CMeasureChunk* chunk : bar1->GetChunks()) chunk->SetSavedSelection(selectionOnly);
    RuzStreamWriter writer;
    bar1->WriteRecord(writer, selectionOnly);
    auto reader = RuzStreamReader::FromWriter(writer);
    const std::string bytes(reinterpret_cast<const char*>(reader->Data()), size_t(reader->Length()));
    EXPECT_FALSE(HoldsPieceTag(bytes));
    // The bar's list of chunks names no piece either.
    for (const CMeasureChunk* chunk : bar1->GetChunks()) {
      if (!chunk->IsLongChunk()) continue;
      const uint32_t id = chunk->GetObjectId();
      // The id is searched for as four bytes with the highest first: 42 would be the bytes 0, 0,
      // 0, 42.
      const char be[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
      EXPECT_EQ(bytes.find(std::string(be, 4)), std::string::npos) << "piece id " << id;
    }
  }
}

// Loading gives some objects new ids, so the first file and its copy differ in ids only (the
// same records of the same sizes); from then on a file loaded and saved again is the same file.
TEST_F(MeasurePieceRecord, AFileSavedLoadedAndSavedAgainIsTheSame) {
  cant::test::ScoreTestDocument document;
  CScore score;
  Build(document, score);
  std::string path = Save(score, "0.ruz");
  std::vector<std::string> files{ReadBytes(path)};
  // Each round loads the file of the round before, so file 1 comes from file 0 and file 2 from
  // file 1. A fresh document and score each time ensure that nothing carries over except through
  // the file.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    cant::test::ScoreTestDocument loadedDocument;
    CScore loaded;
    ASSERT_TRUE(Load(loadedDocument, loaded, path));
    ASSERT_EQ(loaded.GetPartCount(), 1);
    CSystemManager* back = loaded.GetPart(0)->GetSystemManager();
    // The pieces are made again from their marks.
    EXPECT_EQ(CountPieces(*back->GetSystem(0)->GetMeasure(0)), 3);
    EXPECT_EQ(CountPieces(*back->GetSystem(1)->GetMeasure(0)), 1);
    path = Save(loaded, (std::to_string(round) + ".ruz").c_str());
    files.push_back(ReadBytes(path));
  }
  for (const std::string& bytes : files) {
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(HoldsPieceTag(bytes));
  }
  // The first two files may differ in their ids, so only their sizes are compared; the last two
  // must match byte for byte. The plain comparison inside EXPECT_TRUE avoids printing two whole
  // binary files on failure.
  EXPECT_EQ(files[1].size(), files[0].size());
  EXPECT_TRUE(files[2] == files[1]);
}

}  // namespace
