// A treble staff of eight bars on the real score tree with every spanning mark drawn on a
// page: slurs over beamed groups, a slur and a tie across the line break, ties in a chord,
// mixed-value beams with hooks, a beam between low and high notes with stems up and down, a
// triplet, a 5:4 group and an 8va line. Saved as a score file and loaded back with the same
// marks; with CANT_SPANNING_RUZ set, the file is written there to be opened in the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "render/PageTemplate.h"
#include "render/Paginate.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/TreeOperations.h"
#include "support/LinedPart.h"

namespace {

using Note = cant::test::BarNote;

class MarkedScore : public cant::test::LinedPart {
 public:
  MarkedScore() {
    staff = grid->GetStaff(0);
    // Room above the staff for the ledger notes and the 8va line of the second line, so
    // that marks above it stand clear of the first line's marks below.
    for (int32_t c = 0; c < 8; ++c) {
      grid->GetSystem(c)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceAbove, kSpaceAbove);
      grid->GetSystem(c)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceBelow, kSpaceBelow);
    }
  }

  void Tie(CStemChunk* from, CStemChunk* to) {
    for (size_t i = 0; i < from->GetNotes().size() && i < to->GetNotes().size(); ++i)
      ASSERT_NE(MakeNoteTie(nullptr, *from->GetNotes()[i], *to->GetNotes()[i], false, i == 0), nullptr);
  }
  CTupletChunkData* Tuplet(const CStemChunk* first, const CStemChunk* last, int32_t actual, int32_t normal,
                           const char* text) {
    auto* t = Span<CTupletChunkData>(first, last);
    t->SetData(actual, normal, text);
    t->SetVoice(0);
    t->SetParam(0, 0x8801000);
    t->SetParam(1, 0x8801000);
    return t;
  }

  void Build() {
    const auto b1 = Fill(0, {{5, {-1}}, {5, {0}}, {5, {1}}, {5, {2}}, {5, {3}}, {5, {2}}, {5, {1}}, {5, {0}}});
    Beam({b1[0], b1[1], b1[2], b1[3]});
    Beam({b1[4], b1[5], b1[6], b1[7]});
    Span<CSlurChunkData>(b1[0], b1[3])->SetVoice(0);
    const auto b2 = Fill(1, {{5, {4}}, {6, {5}}, {6, {6}}, {5, {7}, 1}, {6, {6}}, {4, {-2, 0, 2}}});
    Beam({b2[0], b2[1], b2[2]});
    Beam({b2[3], b2[4]});
    Span<CSlurChunkData>(b2[0], b2[2])->SetVoice(0);
    const auto b3 = Fill(2, {{4, {-2, 0, 2}}, {5, {2}}, {5, {3}}, {5, {4}}, {3, {5}}});
    Tie(b2[5], b3[0]);
    Beam({b3[1], b3[2], b3[3]});
    Tuplet(b3[1], b3[3], 3, 2, "3");
    const auto b4 = Fill(3, {{4, {6}}, {6, {5}}, {6, {4}}, {6, {3}}, {6, {2}}, {6, {1}}, {4, {2}}});
    Beam({b4[1], b4[2], b4[3], b4[4], b4[5]});
    Tuplet(b4[1], b4[5], 5, 4, "5");
    // Across the line break: a tie and a slur from the last note of bar 4.
    const auto b5 = Fill(4, {{4, {2}}, {5, {9}}, {5, {10}}, {5, {11}}, {5, {12}}, {4, {11}}});
    Tie(b4[6], b5[0]);
    Span<CSlurChunkData>(b4[6], b5[2])->SetVoice(0);
    Beam({b5[1], b5[2], b5[3], b5[4]});
    const auto b6 = Fill(5, {{5, {12}}, {5, {10}}, {5, {9}}, {5, {8}}, {2, {7}}});
    Beam({b6[0], b6[1], b6[2], b6[3]});
    // The 8va line at its kind's own height, eight steps above the top line.
    Span<CAll8ChunkData>(b5[1], b6[3], CAll8ChunkData::kAlta);
    // A beam over a wide leap, its line dragged between the low and the high notes: the
    // low notes' stems rise to it, the high notes' stems fall to it.
    const auto b7 = Fill(6, {{5, {-2}}, {5, {9}}, {5, {-1}}, {5, {8}}, {2, {1}}});
    kneed = Beam({b7[0], b7[1], b7[2], b7[3]});
    kneed->SetStartPitchEx(kKneeLine);
    kneed->SetEndPitchEx(kKneeLine + 0x100);
    kneed->UpdateChunkExtents();
    kneedStems = {b7[0], b7[1], b7[2], b7[3]};
    Span<CSlurChunkData>(b7[0], b7[3])->SetVoice(0);
    Fill(7, {{3, {2}}, {3, {0}}});
    for (int32_t c = 0; c < 8; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    CSpanningStaffServices().UpdateSpanningMarks(*staff);
  }

  // Marks of the staff by tag.
  std::map<std::string, int> MarkCounts(const CStaff& s) const {
    std::map<std::string, int> counts;
    for (const CScoreObject* mark : s.GetSpanningMarks()) ++counts[ruz::TagToString(mark->GetTag())];
    return counts;
  }

  static constexpr int32_t kSpaceAbove = 4300;
  static constexpr int32_t kSpaceBelow = 3000;
  static constexpr uint32_t kKneeLine = 0x8800400;

  CBeamChunkData* kneed = nullptr;
  std::vector<CStemChunk*> kneedStems;
  CStaff* staff = nullptr;
};

TEST(SpanningScoreFile, APageOfMarksSavesAndLoadsBack) {
  MarkedScore marked;
  marked.Build();
  const auto counts = marked.MarkCounts(*marked.staff);
  EXPECT_EQ(counts, (std::map<std::string, int>{{"al8-", 1}, {"bea-", 9}, {"slu-", 4}, {"tie-", 4}, {"tup-", 2}}));
  std::string path;
  if (const char* out = std::getenv("CANT_SPANNING_RUZ"); out && *out)
    path = out;
  else
    path = (std::filesystem::temp_directory_path() / "cantorelle_spanning_page.ruz").string();
  std::string message;
  ASSERT_TRUE(SaveScoreFile(marked.score, path, &message)) << message;

  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  std::string loadMessage;
  SetScoreFileMessageHandler([&](uint32_t, const std::string& text) { loadMessage += text; });
  cant::test::ScoreTestDocument document;
  CScore loaded;
  RuzStreamReader reader(path);
  ASSERT_TRUE(reader.LoadFile());
  EXPECT_TRUE(loaded.LoadRuz(&document, reader)) << loadMessage;
  SetScoreFileMessageHandler(nullptr);
  if (!std::getenv("CANT_SPANNING_RUZ")) std::filesystem::remove(path);
  ASSERT_EQ(loaded.GetPartCount(), 1);
  const CStaff* back = loaded.GetPart(0)->GetSystemManager()->GetStaff(0);
  EXPECT_EQ(marked.MarkCounts(*back), counts);
  // Every mark is whole again: anchors, notes or stems.
  for (const CScoreObject* object : back->GetSpanningMarks()) {
    const auto* mark = static_cast<const CLongChunkData*>(object);
    EXPECT_TRUE(mark->IsComplete()) << ruz::TagToString(mark->GetTag());
    EXPECT_FALSE(mark->GetPieces().empty()) << ruz::TagToString(mark->GetTag());
    EXPECT_EQ(mark->GetStaff(), back) << ruz::TagToString(mark->GetTag());
  }
  // The 8va line and its text (about a line distance high) stay inside the room the staff
  // keeps above itself, so they read as belonging to it and not to the line above.
  const CMeasure* bar5 = loaded.GetPart(0)->GetSystemManager()->GetSystem(4)->GetMeasure(0);
  for (const CScoreObject* object : back->GetSpanningMarks())
    if (const auto* ottava = dynamic_cast<const CAll8ChunkData*>(object)) {
      const int32_t stepsAboveTop = int32_t((ottava->GetBasePitchEx() & 0xFFFF00u) >> 8) - 0x8008;
      const int32_t line = bar5->GetParam(CMeasure::kLineSpacing);
      EXPECT_GT(stepsAboveTop, 0);
      EXPECT_LT(stepsAboveTop * line / 2 + line, bar5->GetParam(CMeasure::kSpaceAbove));
    }
  // The beam of bar 7 lies between its notes: low notes' stems rise to it, high notes'
  // stems fall to it and run through its stroke (187 below the line).
  const CBeamChunkData* knee = nullptr;
  for (const CScoreObject* object : back->GetSpanningMarks())
    if (const auto* beam = dynamic_cast<const CBeamChunkData*>(object);
        beam && !beam->GetStems().empty() && static_cast<const CMeasure*>(beam->GetStems().front()->GetMeasure())->GetSystem()->GetIndex() == 6)
      knee = beam;
  ASSERT_NE(knee, nullptr);
  ASSERT_EQ(knee->GetStems().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const auto* stem = static_cast<const CStemChunk*>(knee->GetStems()[i]);
    const bool high = i % 2 == 1;
    EXPECT_EQ(stem->IsStemDown(), high) << i;
    const int32_t through = high ? 187 : 0;
    EXPECT_GE(int32_t(stem->GetStemEndY()), int32_t(knee->GetStartPitchEx()) - through) << i;
    EXPECT_LE(int32_t(stem->GetStemEndY()), int32_t(knee->GetEndPitchEx()) - through) << i;
  }
}

// Laying the part out gives the bars that open a line room for the clef and time
// signature, which moves their notes; the staff's marks updated afterwards follow them.
TEST(SpanningScoreFile, MarksFollowTheirNotesWhenTheLayoutMovesThem) {
  MarkedScore marked;
  marked.Build();
  InstallPagination();
  const int32_t lead = marked.grid->GetSystem(4)->GetMeasure(0)->GetSystemLeadWidth();
  PaginatePart(*marked.part, false);
  ASSERT_GT(marked.grid->GetSystem(4)->GetMeasure(0)->GetSystemLeadWidth(), lead);  // bar 5 opens line 2
  CSpanningStaffServices().UpdateSpanningMarks(*marked.staff);
  for (const CScoreObject* object : marked.staff->GetSpanningMarks()) {
    if (const auto* beam = dynamic_cast<const CBeamChunkData*>(object)) {
      EXPECT_EQ(beam->GetFirstChunk()->xStart, beam->GetStems().front()->GetHeadX());
      EXPECT_EQ(beam->GetLastChunk()->xEnd, beam->GetStems().back()->GetHeadX());
    } else if (const auto* tie = dynamic_cast<const CTieChunkData*>(object)) {
      EXPECT_EQ(tie->GetFirstChunk()->xStart, tie->GetStartNote()->GetStem()->GetHeadX());
      EXPECT_EQ(tie->GetLastChunk()->xEnd, tie->GetEndNote()->GetStem()->GetHeadX());
    } else if (const auto* mark = dynamic_cast<const CLongChunkData*>(object)) {
      EXPECT_EQ(mark->GetFirstChunk()->xStart, mark->GetStartAnchor()->GetX());
      EXPECT_EQ(mark->GetLastChunk()->xEnd, mark->GetEndAnchor()->GetX());
    }
  }
}

}  // namespace
