// Bars merged by their widths, spanning-mark anchors brought back to their music, and the
// duration bits of the MIDI builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/tree/MeasureMidiBuilders.h"
#include "undo/SpanningBeamOperations.h"

namespace {

class Restructure : public undo_test::MusicPartFixture {
 protected:
  // Recognised chords: each stem's notes and the stem carry the head's box on the page.
  std::vector<CVerticalEventChunk*> RecognisedChords(CMeasure* bar, const std::vector<std::pair<int32_t, int32_t>>& heads) {
    std::vector<CVerticalEventChunk*> events;
    int32_t position = 4000;
    for (auto [left, right] : heads) {
      CStemChunk* stem = AddStem(AddEvent(bar, position), 4);
      position += 4000;
      auto* note = new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32774u);
      stem->AddNote(note);
      note->SetPageRect(0, left, 10, right, 20);
      stem->SetPageRect(0, left, right, 10, 20);
      events.push_back(stem->GetVerticalEvent());
    }
    return events;
  }
};

TEST_F(Restructure, MergedBarsShareTheBarByTheirColumnsWidths) {
  CPart* part = MusicPart(1, 2);
  CSystemManager* grid = part->GetSystemManager();
  grid->GetSystem(0)->ResizeUndoable(nullptr, 6000);
  grid->GetSystem(1)->ResizeUndoable(nullptr, 12000);
  CMeasure* left = MeasureAt(part, 0, 0);
  CMeasure* right = MeasureAt(part, 1, 0);
  RoundTrip(1, [&] {
    transaction->Begin(1);
    left->MergeFromUndoable(right, transaction.get(), false);
    transaction->End();
  }, "merge");
  // s = 6000 / 18000 x 32768 = 10922: the left bar's events into 0..10922, the right's after.
  const auto scaled = [](int32_t from, int32_t to, int32_t p) { return int32_t(from + double(p) * (to - from) / 32768); };
  EXPECT_EQ(EventPositions(left), (std::vector<int32_t>{scaled(0, 10922, 2000), scaled(0, 10922, 20000),
                                                       scaled(10922, 32768, 2000), scaled(10922, 32768, 20000)}));
  EXPECT_EQ(Events(right), 0);
}

TEST_F(Restructure, AnAnchorComesBackToItsMusicAndAMarkSpanningNothingGoes) {
  struct Case {
    const char* what;
    int32_t startBar, startAt, endBar, endAt;
    bool fixStart;
    int32_t fixedBar, fixedAt;  // -1: the mark is deleted
  };
  // Bar 1's first chord stands at 8192, its rest at 20000; bars 2 and 3 as made (2000, 20000).
  const Case cases[] = {
      {"start before the first chord, end in bar 3 before its chord", 0, 1000, 2, 1000, true, 0, 8191},
      {"start before the first chord, end in bar 3 after it", 0, 1000, 2, 25000, true, 0, 8191},
      {"end after bar 3's last event, start in bar 1 after it", 0, 25000, 2, 30000, false, 2, 20001},
      {"both ends before the bar's first chord", 0, 1000, 0, 1500, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = MusicPart(1, 3);
    CMeasure* first = MeasureAt(part, 0, 0);
    first->FindNextVerticalEvent(nullptr)->SetPositionRaw(8192);
    first->SortChunks();
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    CSlurChunkData* slur = Slur(staff, MeasureAt(part, c.startBar, 0), c.startAt, MeasureAt(part, c.endBar, 0), c.endAt);
    CMeasureChunk* anchor = c.fixStart ? slur->GetStartAnchor() : slur->GetEndAnchor();
    CMeasure* bar = static_cast<CMeasure*>(anchor->GetMeasure());
    transaction->Begin(1);
    const bool moved = bar->FixSpanAnchorUndoable(transaction.get(), anchor, nullptr);
    transaction->End();
    EXPECT_EQ(moved, c.fixedBar >= 0);
    if (c.fixedBar >= 0) {
      ASSERT_EQ(staff->GetSpanningMarks().size(), 1u) << "the mark is kept";
      EXPECT_EQ(anchor->GetMeasure(), static_cast<IChunkMeasure*>(MeasureAt(part, c.fixedBar, 0)));
      EXPECT_EQ(anchor->GetPosition(), c.fixedAt);
    } else {
      EXPECT_TRUE(staff->GetSpanningMarks().empty());
    }
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(staff->GetSpanningMarks().size(), 1u) << "undo gives the mark back";
    history.DiscardRedo();
  }
}

TEST_F(Restructure, CloseEventsJoinedAndRetimedInOneStepThatUndoes) {
  CPart* part = MusicPart(1, 2);
  CMeasure* bar = MeasureAt(part, 0, 0);
  // A second chord whose head touches the first's, with a syllable for each.
  CStemChunk* stem = AddStem(AddEvent(bar, 3000));
  stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32774u));
  part->GetSystemManager()->RebuildContextChains();
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 3u);
  const int32_t heads[3][2] = {{100, 200}, {200, 300}, {900, 1000}};
  // A stem's recognised extent is that of its notes; a rest's its own.
  for (size_t i = 0; i < 3; ++i) {
    CDurationChunk* voice = events[i]->GetVoiceChunk(0);
    voice->SetPageRect(0, heads[i][0], heads[i][1], 10, 20);
    if (auto* chord = dynamic_cast<CStemChunk*>(voice))
      for (CNoteChunk* note : chord->GetNotes()) note->SetPageRect(0, heads[i][0], 10, heads[i][1], 20);
  }
  events[0]->SetLyric(0, CLyricSyllable("Ky", '-', 0));
  events[1]->SetLyric(0, CLyricSyllable("ri", '-', 0));
  RoundTrip(1, [&] {
    transaction->Begin(1);
    bar->MergeCloseEventsUndoable(0, transaction.get());
    transaction->End();
  }, "merge close events");
  ASSERT_EQ(Events(bar), 2);
  EXPECT_EQ(bar->FindNextVerticalEvent(nullptr)->CountVoices(), 2);
  EXPECT_EQ(bar->FindNextVerticalEvent(nullptr)->GetLyric(0).GetText(), "Kyri");

  // The next bar's events take the places this bar gives their times.
  CMeasure* next = MeasureAt(part, 1, 0);
  next->FindNextVerticalEvent(nullptr)->SetPositionRaw(5000);
  next->SortChunks();
  bar->ComputeVerticalTimes(0);
  next->ComputeVerticalTimes(0);
  RoundTrip(1, [&] {
    transaction->Begin(1);
    next->RetimeFromMeasureUndoable(transaction.get(), *bar);
    transaction->End();
  }, "retime");
  EXPECT_EQ(EventPositions(next), EventPositions(bar));
}

TEST_F(Restructure, TextsAndTemposGoToTheTargetBarAtTheirPlaces) {
  CPart* part = MusicPart(1, 2);
  CMeasure* from = MeasureAt(part, 0, 0);
  CMeasure* to = MeasureAt(part, 1, 0);
  auto* text = new CTextChunk(++document.counter);
  text->SetLines(CTextLines("dolce", 0));
  text->SetPositionRaw(5000);
  from->AddChunk(text);
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetTempo(4, 0, 90, true);
  mark->SetPositionRaw(8000);
  from->AddChunk(mark);
  auto* word = new CTempoSymbolChunk(++document.counter, 1);
  word->SetTempo(60);
  word->SetPositionRaw(9000);
  from->AddChunk(word);
  const size_t kept = from->GetChunks().size() - 3;
  RoundTrip(1, [&] {
    transaction->Begin(1);
    from->MoveTextsAndTemposToUndoable(transaction.get(), to);
    transaction->End();
  }, "move texts and tempos");
  // The clef, the chord and the rest stay; the three marks keep their places in the next bar.
  EXPECT_EQ(from->GetChunks().size(), kept);
  EXPECT_EQ(from->FindFirstChunk(CTextChunk::kTag), nullptr);
  ASSERT_EQ(to->FindFirstChunk(CTextChunk::kTag), text);
  EXPECT_EQ(text->GetPosition(), 5000);
  ASSERT_EQ(to->FindFirstChunk(CTempoMarkChunk::kTag), mark);
  EXPECT_EQ(mark->GetPosition(), 8000);
  ASSERT_EQ(to->FindFirstChunk(CTempoSymbolChunk::kTag), word);
  EXPECT_EQ(word->GetPosition(), 9000);
}

TEST_F(Restructure, ARefreshedBarJoinsEventsCloserThanAnEighthOfAHeadInOneStep) {
  CPart* part = MusicPart(1, 1);
  CMeasure* bar = MeasureAt(part, 0, 0);
  bar->DeleteVerticalEventsUndoable(nullptr);
  // Heads 100 wide: 10 apart (within 100 / 8, rounded: 13) joins, 14 apart does not.
  RecognisedChords(bar, {{100, 200}, {210, 310}, {324, 424}});
  part->GetSystemManager()->RebuildContextChains();
  EXPECT_DOUBLE_EQ(bar->GetAverageNoteheadWidth(), 100.0);
  RoundTrip(1, [&] {
    transaction->Begin(1);
    bar->RefreshUndoable(transaction.get());
    transaction->End();
  }, "refresh");
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->CountVoices(), 2);
  EXPECT_EQ(events[1]->CountVoices(), 1);
}

TEST_F(Restructure, ARefreshedBarSingsItsOnlyVerseAsTheFirst) {
  CPart* part = MusicPart(1, 1);
  CMeasure* bar = MeasureAt(part, 0, 0);
  bar->DeleteVerticalEventsUndoable(nullptr);
  // Far apart: nothing joins; each chord sings in the second verse only.
  const auto events = RecognisedChords(bar, {{100, 200}, {1000, 1100}});
  events[0]->SetLyric(1, CLyricSyllable("Ky", '-', 1));
  events[1]->SetLyric(1, CLyricSyllable("rie", ' ', 1));
  part->GetSystemManager()->RebuildContextChains();
  // Without a recognised box the line spacing stands for a head's width.
  EXPECT_DOUBLE_EQ(MeasureAt(AddPart(1, 1), 0, 0)->GetAverageNoteheadWidth(), double(CMeasure::kDefaultLineSpacing));
  bar->RefreshUndoable(nullptr);
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
  EXPECT_EQ(events[0]->GetLyric(0).GetText(), "Ky");
  EXPECT_EQ(events[1]->GetLyric(0).GetText(), "rie");
  EXPECT_TRUE(events[0]->GetLyric(1).IsEmpty());
}

class ChunkListRepair : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    InstallBeamOperations();
  }
};

TEST_F(ChunkListRepair, LoneBeamsGoAndTheEighthsAreBeamedByBeat) {
  CPart* part = MusicPart(1, 1);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  CMeasure* bar = MeasureAt(part, 0, 0);
  bar->DeleteVerticalEventsUndoable(nullptr);
  // Four eighths from the bar's start (no time signature: a quarter is a beat), the first in
  // a beam of its own; a grace note before them in a beam of its own too.
  std::vector<CDurationChunk*> eighths;
  for (int32_t i = 0; i < 4; ++i) {
    CStemChunk* stem = AddStem(AddEvent(bar, 1000 + i * 7000), 5);
    stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
    eighths.push_back(stem);
  }
  CVerticalEventChunk* graceEvent = AddEvent(bar, 500);
  graceEvent->SetGrace(true);
  CStemChunk* grace = AddStem(graceEvent, 5);
  grace->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32773u));
  CBeamChunkData* lone = CBeamChunkData::Create(nullptr, staff);
  CBeamChunkData* graceBeam = CBeamChunkData::Create(nullptr, staff);
  ASSERT_TRUE(lone && graceBeam);
  lone->AssociateChunk(nullptr, eighths[0]);
  graceBeam->AssociateChunk(nullptr, grace);
  part->GetSystemManager()->RebuildContextChains();
  services.UpdateSpanningMarks(*staff);
  bar->ComputeVerticalTimes(0);
  ASSERT_TRUE(bar->HasChunkWithTag(CBeamChunkData::kPieceTag));
  // The lone beam is deleted, brought back by the undo as a new object and deleted again by
  // the redo: it is known by its id, its address may hold one of the new beams by then.
  const uint32_t loneId = lone->GetObjectId();
  lone = nullptr;
  RoundTrip(1, [&] {
    transaction->Begin(1);
    bar->RepairChunkList(transaction.get());
    transaction->End();
  }, "repair");
  // Two beams of two eighths; the grace beam kept; the lone beam gone.
  const auto& marks = staff->GetSpanningMarks();
  EXPECT_TRUE(std::none_of(marks.begin(), marks.end(), [&](const CScoreObject* m) { return m->GetObjectId() == loneId; }));
  EXPECT_EQ(std::count(marks.begin(), marks.end(), graceBeam), 1);
  EXPECT_EQ(grace->GetBeam(), graceBeam);
  ASSERT_TRUE(eighths[0]->HasBeam());
  EXPECT_EQ(eighths[0]->GetBeam(), eighths[1]->GetBeam());
  EXPECT_EQ(eighths[2]->GetBeam(), eighths[3]->GetBeam());
  EXPECT_NE(eighths[0]->GetBeam(), eighths[2]->GetBeam());
}

TEST_F(ChunkListRepair, AColumnRepairsItsMarkedBarsOnly) {
  CPart* part = MusicPart(2, 1);
  CSystem* column = part->GetSystemManager()->GetSystem(0);
  EXPECT_FALSE(column->RepairMarkedChunkLists(nullptr));
  EXPECT_FALSE(score.RepairMarkedMeasures(nullptr));
  MeasureAt(part, 0, 1)->Mark();
  EXPECT_TRUE(column->RepairMarkedChunkLists(nullptr));
  EXPECT_TRUE(score.RepairMarkedMeasures(nullptr));
}

TEST(DurationBits, TheHighestBitGivesTheValueAndTheBitsBelowItTheDots) {
  const struct {
    int32_t bits, code, dots;
  } cases[] = {{0x80, 4, 0}, {0x60, 5, 1}, {0xC0, 4, 1}, {0xE0, 4, 2}, {0x1C0, 3, 2}, {0x400, 1, 0}, {0, 4, 0}, {0x3, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    int32_t code = -1, dots = -1;
    score_tree::DecodeDurationBits(c.bits, code, dots);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(dots, c.dots);
  }
}

}  // namespace
