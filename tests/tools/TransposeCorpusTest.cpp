// Every song of the MIDI corpus converted into a score, laid out, and transposed to F major
// (up, down and to the closest F) with the stems adjusted: every beam keeps its stems and
// lies clear of the note heads at each of them, as it did before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "../midi/toscore/ToScoreFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/LayoutBuilder.h"
#include "support/TestEnv.h"
#include "tools/Transposer.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

namespace fs = std::filesystem;

// Half a staff space beyond the outer head: a beam nearer than that lies on the heads.
constexpr int32_t kClearance = 384;

// Gives the undo history and transaction a document that knows only a score. The pointer is
// borrowed: it must be set before the transaction begins, and the score must outlive both.
class CorpusUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// Matches the plain `new` ownership of the pages that LayOut releases to a part; SetUp registers
// it with CPart.
void DeletePage(CPageLayout* page) { delete page; }

// Runs once after the conversion and again after the transposition, so both measurements read stem
// ends that belong to the current notes.
void LayOut(CScore& score) {
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    CPart* part = score.GetPart(p);
    CPartPageTemplates templates(1, 0);
    auto pages = layout_test::Paginate(part, templates, CPageLayout::kTitleHeight, 0);
    std::vector<CPageLayout*> raw;
    for (auto& page : pages) raw.push_back(page.release());
    part->SetPages(raw);
    // Walks a copy of the staff list, so the loop holds even if updating the marks alters the
    // manager's own list.
    for (CStaff* staff : std::vector<CStaff*>(part->GetSystemManager()->GetStaves()))
      if (staff) GetStaffServices()->UpdateSpanningMarks(*staff);
  }
}

// Both pointers are borrowed from the score and double as identities: the test compares them
// across the transposition.
struct BeamedStem {
  CStemChunk* stem;
  CBeamChunkData* beam;
  std::string where;
};

// Collects in a fixed order of part, staff, bar, chunk and voice slot. The test pairs the lists
// from before and after by index, so this order must not depend on pitch.
std::vector<BeamedStem> BeamedStems(CScore& score) {
  std::vector<BeamedStem> out;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    CSystemManager* grid = score.GetPart(p)->GetSystemManager();
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s)
      for (CMeasure* measure : grid->GetStaff(s)->GetMeasures()) {
        if (!measure) continue;
        for (CMeasureChunk* chunk : measure->GetChunks()) {
          auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
          if (!event) continue;
          for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
            auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
            auto* beam = stem ? dynamic_cast<CBeamChunkData*>(stem->GetBeam()) : nullptr;
            // A stem without notes has no outer heads to measure the beam against.
            if (!beam || stem->GetNotes().empty()) continue;
            std::ostringstream where;
            where << "part " << p << " staff " << s << " bar " << measure->GetSystem()->GetBarNumber() << " at "
                  << event->GetPosition();
            out.push_back({stem, beam, where.str()});
          }
        }
      }
  }
  return out;
}

// Where the beam meets the stem, against the stem's outer heads: empty when it lies clear.
std::string BeamFault(const CStemChunk& stem) {
  if (stem.GetBeamLength() == CStemChunk::kNoBeamLength) return "no stem end from the beam";
  const int32_t end = static_cast<int32_t>(stem.GetStemEndY());
  // Positions are scaled by 256 to the unit of the stem end. With heads at 126 and 128, low is
  // 32256 and high 32768, so the beam is clear from 33152 upwards or from 31872 downwards.
  const int32_t high = static_cast<int32_t>(stem.GetPositionWord()) * 256;
  const int32_t low = static_cast<int32_t>(stem.GetPositionWord2()) * 256;
  if (end >= high + kClearance || end <= low - kClearance) return {};
  std::ostringstream text;
  text << "the beam meets the stem at " << end << " between the heads at " << low << " and " << high;
  return text.str();
}

struct Run {
  std::string song;
  int direction;
};

// Yields three runs per song. Directory order is unspecified, so the names are sorted to keep the
// test order stable.
std::vector<Run> Runs() {
  std::vector<std::string> songs;
  for (const auto& entry : fs::directory_iterator(cant::test::CorpusDir() / "midi"))
    if (entry.path().extension() == ".mid") songs.push_back(entry.path().filename().string());
  std::sort(songs.begin(), songs.end());
  std::vector<Run> runs;
  for (const std::string& song : songs)
    for (const int direction : {transpose::kClosest, transpose::kUp, transpose::kDown}) runs.push_back({song, direction});
  return runs;
}

class TransposeCorpus : public toscore_test::ToScoreTest, public ::testing::WithParamInterface<Run> {
 protected:
  void SetUp() override {
    ToScoreTest::SetUp();
    InstallUndoOperations();
    InstallSpanningStaffServices();  // as the program runs: the marks follow the layout
    CPart::SetPageDeleter(&DeletePage);
  }
};

// Fifteen runs mean at least five songs. Without this check an empty corpus would pass unnoticed,
// as it yields no parameterised cases.
TEST(TransposeCorpusSongs, TheCorpusHoldsTheSongs) { EXPECT_GE(Runs().size(), 15u); }

TEST_P(TransposeCorpus, ToFMajorEveryBeamKeepsItsStemsAndStaysOffTheHeads) {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::CorpusDir() / "midi" / GetParam().song);
  ASSERT_FALSE(bytes.empty());
  Read(cant::test::Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(Convert(Defaults(song.GetDivision())), 1);
  LayOut(*score);
  // (A song of long notes has no beams; its transposition is checked all the same.)
  const std::vector<BeamedStem> before = BeamedStems(*score);
  std::printf("%s: %zu beamed stems\n", GetParam().song.c_str(), before.size());
  std::map<const CStemChunk*, bool> clearBefore;
  int clear = 0;
  // The inner assignment records each stem's state in the map while the sum counts the clear ones.
  for (const BeamedStem& b : before) clear += (clearBefore[b.stem] = BeamFault(*b.stem).empty()) ? 1 : 0;
  // The converted song itself draws its beams clear of the heads.
  EXPECT_EQ(clear, static_cast<int>(before.size()));

  // Declared before the history and the transaction, which hold its address, so it is destroyed
  // after them.
  CorpusUndoDocument undoDocument;
  undoDocument.score = score.get();
  CUndoHistory history;
  history.SetDocument(&undoDocument);
  CUndoTransaction transaction(&undoDocument, &history, &document.counter);
  // One transaction spans the staves of all parts, so the single Undo at the end answers for the
  // whole transposition.
  transaction.Begin(44184);
  for (int32_t p = 0; p < score->GetPartCount(); ++p) {
    CSystemManager* grid = score->GetPart(p)->GetSystemManager();
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
      std::vector<CMeasure*> measures;
      for (CMeasure* m : grid->GetStaff(s)->GetMeasures())
        if (m) measures.push_back(m);
      // A staff with no bars is skipped, since front() below needs at least one.
      if (measures.empty()) continue;
      CTransposer::Options options;
      options.kind = transpose::kKey;
      options.partIndex = s;
      options.oldKey = KeyAtMeasureStart(measures.front());
      // One flat, F major. Configure takes the difference from the old key: from D major (2) it is
      // -1 - 2 = -3.
      options.newKey = -1;
      options.adjustStems = true;
      CTransposer transposer(score.get(), measures, options);
      transposer.Configure(&transaction, options.newKey - options.oldKey, GetParam().direction, false);
      ASSERT_EQ(transposer.Run(nullptr), 1);
    }
  }
  transaction.End();
  LayOut(*score);

  const std::vector<BeamedStem> after = BeamedStems(*score);
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(after.size(), before.size());
  int faults = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(before[i].where);
    ASSERT_EQ(after[i].stem, before[i].stem);
    EXPECT_EQ(after[i].beam, before[i].beam) << "the stem left its beam";
    const std::string fault = BeamFault(*after[i].stem);
    // Only stems that were clear before count. Each such fault raises the counter but just the
    // first five are printed: eight faults give five messages and a final count of 8.
    if (clearBefore[after[i].stem] && !fault.empty() && ++faults <= 5) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(faults, 0) << "of " << after.size() << " beamed stems";
  ASSERT_EQ(history.Undo(), 1);
}

INSTANTIATE_TEST_SUITE_P(Corpus, TransposeCorpus, ::testing::ValuesIn(Runs()), [](const auto& info) {
  // Test names may hold only letters, digits and underscores, and must be unique. "my-song.mid"
  // transposed up becomes "my_song_up"; songs differing only in replaced characters or after the
  // first dot would collide.
  std::string name = info.param.song.substr(0, info.param.song.find('.'));
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  const int d = info.param.direction;
  return name + (d == transpose::kUp ? "_up" : d == transpose::kDown ? "_down" : "_closest");
});

}  // namespace
