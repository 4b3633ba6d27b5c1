// A treble staff of eight bars (four to a line) with every performing mark: a crescendo
// hairpin, a trill, a glissando and a pedal line with a change across the line break after
// bar 4, a two-note tremolo in bar 2, a written decrescendo and a rit. over the last bars. Saved as a score file
// and loaded back with the same marks, whole; with CANT_PERFORMING_RUZ set, the file is
// written there to be opened, looked at and played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/ProgressJob.h"
#include "score/model/SimpleMeasureChunk.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "support/LinedPart.h"

namespace {

using Note = cant::test::BarNote;

// A LinedPart score with eight filled bars and one mark of each kind. The constructor only fetches
// the staff and sets the spacing, so Build has to run before anything is counted or saved. The
// staff pointer comes from the grid and is not owned here.
class PerformedScore : public cant::test::LinedPart {
 public:
  PerformedScore() {
    staff = grid->GetStaff(0);
    // Each bar of this part is a system of its own with a single staff, so the loop walks systems
    // and takes measure 0 in each.
    for (int32_t c = 0; c < 8; ++c) {
      grid->GetSystem(c)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceAbove, 4300);
      grid->GetSystem(c)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceBelow, 4300);
    }
  }

  // The order matters: Fill returns the stems that the marks are then hung on, so the notes of a
  // bar have to exist before a mark can name them. Times and mark updates come last, when all
  // notes and marks are in.
  void Build() {
    score.SetDefaultTempo(4, 0, 120);  // a quarter is 500 ms
    // The first number of each entry is the duration code, which falls as the value grows: four 4s
    // fill a bar, so do two 3s in bar 2 and the single 2 in bar 8.
    const auto b1 = Fill(0, {{4, {0}}, {4, {2}}, {4, {4}}, {4, {2}}});
    const auto b2 = Fill(1, {{3, {2}}, {3, {6}}});  // the tremolo's two halves
    const auto b3 = Fill(2, {{4, {0}}, {4, {1}}, {4, {2}}, {4, {3}}});
    const auto b4 = Fill(3, {{4, {4}}, {4, {5}}, {4, {6}}, {4, {-1}}});
    const auto b5 = Fill(4, {{4, {3}}, {4, {4}}, {4, {5}}, {4, {6}}});
    const auto b6 = Fill(5, {{4, {7}}, {4, {6}}, {4, {5}}, {4, {4}}});
    const auto b7 = Fill(6, {{4, {3}}, {4, {2}}, {4, {1}}, {4, {0}}});
    const auto b8 = Fill(7, {{2, {0}}});
    (void)b1;
    // From the first quarter of bar 3 to the last of bar 6: four bars of four quarters, which
    // gives the 16 covered stems checked after loading.
    auto* hairpin = Span<CHairpinChunkData>(b3[0], b6[3], CDynamicsChunkData::kCrescendo);
    hairpin->SetBasePitchEx(0x87ffa00);  // six steps below the bottom line
    auto* word = Span<CCrescendoChunkData>(b7[0], b7[3], CDynamicsChunkData::kDecrescendo);
    word->SetBasePitchEx(0x87ffa00);
    // Runs one event past the decrescendo word, onto the whole note of bar 8. Four quarters and
    // that note make the five covered events expected below.
    Span<CAccelerandoChunkData>(b7[0], b8[0], CAccelerandoChunkData::kRitenuto);
    // Takes in the last two quarters of bar 4 and the first two of bar 5, so it has four members
    // and crosses the line break.
    auto* trill = Span<CTrillChunkData>(b4[2], b5[1]);
    trill->SetBasePitchEx(0x8800e00);
    trill->SetTrillValue(4);
    auto* glissando = dynamic_cast<CGlissChunkData*>(
        spanning::CreateMark(nullptr, *staff, CGlissChunkData::kTag, ++document.counter, 0));
    // The order of the two calls decides the direction: the first note attached becomes the start,
    // the second the end.
    glissando->AttachNote(b4[3]->GetNotes().front());
    glissando->AttachNote(b5[0]->GetNotes().front());
    CLongTremoloChunkData* tremolo = CreateTremoloUndoable(nullptr, *b2[0], *b2[1]);
    tremolo->SetStrokes(2);
    // The end lies 1000 beyond the position of the last quarter of bar 6, so that the pedal is
    // still down when that quarter begins.
    CLongPedalChunkData* pedal = CreatePedalUndoable(nullptr, CLongPedalChunkData::kWithChanges, *b3[0]->GetMeasure(),
                                                     b3[0]->GetVerticalEvent()->GetPosition(), *b6[3]->GetMeasure(),
                                                     b6[3]->GetVerticalEvent()->GetPosition() + 1000);
    // The change falls on the first beat of bar 5, directly after the line break. It is one of the
    // three steps expected after loading.
    AddPedalStepUndoable(nullptr, *b5[0]->GetMeasure(), b5[0]->GetVerticalEvent()->GetPosition(), *pedal);
    pedal->SetBasePitchEx(0x87ff200);
    pedal->SetProperty0(1024);
    for (int32_t c = 0; c < 8; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    CSpanningStaffServices().UpdateSpanningMarks(*staff);
  }

  // Counts by tag rather than by pointer or id, so the built staff and the loaded one can be
  // compared directly.
  std::map<std::string, int> MarkCounts(const CStaff& s) const {
    std::map<std::string, int> counts;
    for (const CScoreObject* mark : s.GetSpanningMarks()) ++counts[ruz::TagToString(mark->GetTag())];
    return counts;
  }

  CStaff* staff = nullptr;
};

TEST(PerformingMarksPage, EveryKindSavesAndLoadsBackWhole) {
  PerformedScore performed;
  performed.Build();
  const auto counts = performed.MarkCounts(*performed.staff);
  EXPECT_EQ(counts, (std::map<std::string, int>{
                        {"acc-", 1}, {"cre-", 1}, {"dyn-", 1}, {"gli-", 1}, {"ped-", 1}, {"tre-", 1}, {"tri-", 1}}));
  std::string path;
  // An empty variable counts as unset when the path is chosen, since an empty path could not be
  // written to.
  if (const char* out = std::getenv("CANT_PERFORMING_RUZ"); out && *out)
    path = out;
  else
    path = (std::filesystem::temp_directory_path() / "cantorelle_performing_page.ruz").string();
  std::string message;
  ASSERT_TRUE(SaveScoreFile(performed.score, path, &message)) << message;

  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  std::string loadMessage;
  SetScoreFileMessageHandler([&](uint32_t, const std::string& text) { loadMessage += text; });
  // The document is declared before the score that is given its address, so it is destroyed after
  // it.
  cant::test::ScoreTestDocument document;
  CScore loaded;
  RuzStreamReader reader(path);
  ASSERT_TRUE(reader.LoadFile());
  EXPECT_TRUE(loaded.LoadRuz(&document, reader)) << loadMessage;
  // The handler refers to the local loadMessage, so it is taken off once the load is over.
  SetScoreFileMessageHandler(nullptr);
  if (!std::getenv("CANT_PERFORMING_RUZ")) std::filesystem::remove(path);
  ASSERT_EQ(loaded.GetPartCount(), 1);
  const CStaff* back = loaded.GetPart(0)->GetSystemManager()->GetStaff(0);
  EXPECT_EQ(performed.MarkCounts(*back), counts);
  for (const CScoreObject* object : back->GetSpanningMarks()) {
    // The cast relies on the staff's list of spanning marks holding nothing but CLongChunkData
    // objects.
    const auto* mark = static_cast<const CLongChunkData*>(object);
    const std::string tag = ruz::TagToString(mark->GetTag());
    // Complete means that both ends were found again. The pieces and the staff pointer are checked
    // too, because a mark could come back with its ends and still not be placed on the staff.
    EXPECT_TRUE(mark->IsComplete()) << tag;
    EXPECT_FALSE(mark->GetPieces().empty()) << tag;
    EXPECT_EQ(mark->GetStaff(), back) << tag;
    if (const auto* hairpin = dynamic_cast<const CHairpinChunkData*>(mark)) {
      EXPECT_EQ(hairpin->GetPieces().size(), 4u);  // bars 3 to 6, over the line break
      EXPECT_EQ(hairpin->GetCoveredStems().size(), 16u);
    }
    if (const auto* pedal = dynamic_cast<const CLongPedalChunkData*>(mark)) {
      EXPECT_EQ(pedal->GetSteps().size(), 3u);
      EXPECT_EQ(pedal->GetProperty0(), 1024);
    }
    if (const auto* tremolo = dynamic_cast<const CLongTremoloChunkData*>(mark)) EXPECT_EQ(tremolo->GetStrokes(), 2);
    if (const auto* trill = dynamic_cast<const CTrillChunkData*>(mark)) {
      EXPECT_EQ(trill->GetTrillValue(), 4);
      EXPECT_EQ(trill->GetMembers().size(), 4u);
    }
    if (const auto* tempo = dynamic_cast<const CAccelerandoChunkData*>(mark)) EXPECT_EQ(tempo->GetCovered().size(), 5u);
  }
}

}  // namespace
