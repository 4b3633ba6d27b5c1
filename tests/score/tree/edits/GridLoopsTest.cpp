// The grid's loops over the selected stems and events, on real stems, recorded in one step
// that undo takes back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/SelectionSink.h"
#include "score/tree/Staff.h"
#include "undo/ops/ScoreFixture.h"

namespace {

// Runs edits on the selected stems, events and marked bars of a prepared score, mostly through a
// part's grid. A test first selects or marks objects, then runs the edit through a round trip that
// checks undo and redo, and finally inspects the edited state, which the round trip leaves in
// place. Calls with a null transaction edit directly, without undo. Selection persists between
// calls, so tests that run several edits clear or reuse it deliberately.
class GridLoopsTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  // Fetched anew from the first part at each call, so the tests keep no grid pointer of their own.
  CSystemManager* Grid() { return parts[0]->GetSystemManager(); }
};

TEST_F(GridLoopsTest, SelectedStemsFlipAndUndoBringsThemBack) {
  // MeasureAt takes the column first and the staff second, so these are bars 1 and 2 of the top
  // staff.
  CStemChunk* chosen = FirstStem(MeasureAt(parts[0], 1, 0));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 2, 0));
  const int32_t length = chosen->GetStoredStemLength(), untouched = other->GetStoredStemLength();
  EXPECT_FALSE(Grid()->FlipSelectedStemsUndoable(transaction.get()));  // nothing selected
  chosen->Select();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        EXPECT_TRUE(Grid()->FlipSelectedStemsUndoable(transaction.get()));
        transaction->End();
      },
      "flip");
  // The sign of the stored length carries the stem's direction, so a flip negates it and keeps its
  // size. The second stem, which was not selected, proves that the loop filters by selection.
  EXPECT_EQ(chosen->GetStoredStemLength(), -length);
  EXPECT_EQ(other->GetStoredStemLength(), untouched);
}

TEST_F(GridLoopsTest, SelectedEventsJoinIntoTheNextSelectedOne) {
  CMeasure* bar = MeasureAt(parts[0], 0, 0);
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 2u);
  // One selected event: nothing is joined.
  events[0]->GetVoiceChunk(0)->Select();
  // The result is the number of selected events, not of joins: one selected event returns 1 and
  // changes nothing, two return 2. This call needs no undo step because it makes no edit.
  EXPECT_EQ(Grid()->JoinSelectedVerticalEventsUndoable(nullptr), 1);
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
  events[1]->GetVoiceChunk(0)->Select();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        EXPECT_EQ(Grid()->JoinSelectedVerticalEventsUndoable(transaction.get()), 2);
        transaction->End();
      },
      "join");
  ASSERT_EQ(bar->CountVerticalEvents(), 1);
  std::vector<CVerticalEventChunk*> left;
  bar->CollectVerticalEvents(left);
  EXPECT_EQ(left[0]->CountVoices(), 2);  // the chord's stem joined the rest's event
}

}  // namespace

// ---- Deleting the selection and tidying ossia staves ------------------------------------

namespace {

// Deleting and tidying deal with ossias and other marks that span bars, which are reached through
// installed staff services, so these are set up after the score is built.
class SelectionDeleteTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    InstallSpanningStaffServices();
  }
  // Counts by tag, not by class, so a bar's clefs can be told from its other chunks without a
  // cast.
  int32_t CountChunks(CMeasure* m, uint32_t tag) {
    int32_t n = 0;
    for (CMeasureChunk* c : m->GetChunks()) n += c->GetTag() == tag ? 1 : 0;
    return n;
  }
};

TEST_F(SelectionDeleteTest, SelectedNotesRestsChunksAndMarkedBarsGoInOneStep) {
  CStemChunk* chord = FirstStem(MeasureAt(parts[0], 1, 0));
  // Selecting one head of the chord, and not its stem, must take away just that head: three notes
  // become two and the stem stays.
  chord->GetNotes()[1]->Select();
  FirstRest(MeasureAt(parts[0], 2, 1))->Select();
  midClef->Select();
  CStemChunk* whole = FirstStem(MeasureAt(parts[1], 0, 0));
  // Here the stem itself is selected, so the whole chord goes. It lies in the second part, which
  // is why the deletion runs on the score and not on one part.
  whole->Select();
  MeasureAt(parts[0], 3, 1)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        score.DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete selection");
  EXPECT_EQ(FirstStem(MeasureAt(parts[0], 1, 0))->GetNotes().size(), 2u);
  // The search gives null when the bar holds no rest, so this shows that the selected rest was
  // removed.
  EXPECT_EQ(FirstRest(MeasureAt(parts[0], 2, 1)), nullptr);
  EXPECT_EQ(CountChunks(MeasureAt(parts[0], 1, 0), CClefChunk::kTag), 1);  // the opening clef stays
  EXPECT_EQ(FirstStem(MeasureAt(parts[1], 0, 0)), nullptr);
  // The marked bar is emptied and hidden; its column keeps the other staff's bar.
  EXPECT_TRUE(MeasureAt(parts[0], 3, 1)->GetChunks().empty());
  EXPECT_FALSE(MeasureAt(parts[0], 3, 1)->IsVisible());
  // A column is removed when all its bars end up hidden. Just one of the two bars in column 3 was
  // marked, so all four columns remain.
  EXPECT_EQ(parts[0]->GetSystemManager()->GetSystemCount(), 4);
  // Untouched: the other notes of the chord's staff.
  EXPECT_EQ(FirstStem(MeasureAt(parts[0], 2, 0))->GetNotes().size(), 3u);
}

TEST_F(SelectionDeleteTest, ColumnsLeftHiddenGoAndTheLastIsClearedDownToOneStaff) {
  CSystemManager* grid = parts[0]->GetSystemManager();
  // Both bars of column 1 marked: the column goes.
  MeasureAt(parts[0], 1, 0)->Mark();
  // The part has two staves, so with this second mark no visible bar is left in column 1, and the
  // count falls from 4 to 3.
  MeasureAt(parts[0], 1, 1)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        parts[0]->DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete column");
  EXPECT_EQ(grid->GetSystemCount(), 3);
  // The round trip left the column deleted, so it is undone to get all four columns back. The redo
  // entry is dropped so that the next edit starts from a clean history.
  ASSERT_EQ(history.Undo(), 1);
  history.DiscardRedo();
  // Every bar marked: the part keeps one cleared column and one staff.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) MeasureAt(parts[0], c, s)->Mark();
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        parts[0]->DeleteSelectionUndoable(transaction.get());
        transaction->End();
      },
      "delete all");
  // Deleting everything stops at one column and one staff, because a part is not left without a
  // bar. The surviving bar must also lose its mark, or the next deletion would pick it up again.
  EXPECT_EQ(grid->GetSystemCount(), 1);
  EXPECT_EQ(grid->GetStaffCount(), 1);
  EXPECT_FALSE(MeasureAt(parts[0], 0, 0)->IsMarked());
}

TEST_F(SelectionDeleteTest, OssiaStavesShowTheirOssiaBarsAndAnEmptyOneIsDeleted) {
  CSystemManager* grid = parts[0]->GetSystemManager();
  const int32_t staves = grid->GetStaffCount();
  CStaff* above = grid->GetStaff(0)->GetOrAddOssiaAbove(nullptr, 0, nullptr);
  // The ossia staff added above took index 0 and moved the old second staff from 1 to 2, hence the
  // 1 + 1.
  CStaff* below = grid->GetStaff(1 + 1)->GetOrAddOssiaBelow(nullptr, 0, nullptr);
  ASSERT_NE(above, nullptr);
  ASSERT_NE(below, nullptr);
  ASSERT_EQ(grid->GetStaffCount(), staves + 2);
  // The staff above holds an ossia over bar 1 and stray content in bars 0 and 2.
  auto* ossia = new COssiaChunkData(++document.counter);
  // The ossia is given its staff before its ends are attached. Both ends then go into bar 1, at
  // positions 0 and 0x8000, so the ossia covers part of that bar and reaches no other.
  ossia->SetStaff(above);
  auto* start = new CLongChunkEnd(++document.counter, ossia->GetStartAnchorTag());
  auto* end = new CLongChunkEnd(++document.counter, ossia->GetEndAnchorTag());
  start->SetPositionRaw(0);
  end->SetPositionRaw(0x8000);
  ossia->AttachEnd(start);
  ossia->AttachEnd(end);
  above->GetMeasureAt(1)->AddChunk(start);
  above->GetMeasureAt(1)->AddChunk(end);
  // Each of these bars gets a clef and an event, to show that tidying removes the event but keeps
  // the clef.
  for (int32_t c : {0, 2}) {
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
    above->GetMeasureAt(c)->AddChunk(clef);
    AddEvent(above->GetMeasureAt(c), 4000);
  }
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    // Visibility is set to the opposite of the wanted result: the ossia's bar is hidden and the
    // others are shown. Tidying therefore has to change each of them, and a call that did nothing
    // would fail the checks below.
    above->GetMeasureAt(c)->SetVisibleRaw(c != 1);
    below->GetMeasureAt(c)->SetVisibleRaw(true);
  }
  // The bars learn which spanning marks cross them in this update. Without it bar 1 would not
  // report its ossia piece, and tidying could take the staff for an empty one.
  GetStaffServices()->UpdateSpanningMarks(*above);
  ASSERT_TRUE(above->GetMeasureAt(1)->HasVisibleOssiaPiece());
  EXPECT_TRUE(grid->GetStaff(0)->UpdateOssiaVisibilityUndoable(nullptr));  // a normal staff: true
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        score.TidyOssiaStaves(transaction.get());
        transaction->End();
      },
      "tidy ossias");
  // Two staves were added and one is left. The count is asserted first, since the checks after it
  // depend on which staff was deleted.
  ASSERT_EQ(grid->GetStaffCount(), staves + 1);  // the staff below had no ossia: gone
  EXPECT_EQ(grid->GetStaff(0), above);
  EXPECT_TRUE(above->GetMeasureAt(1)->IsVisible());
  for (int32_t c : {0, 2}) {
    EXPECT_FALSE(above->GetMeasureAt(c)->IsVisible()) << c;
    ASSERT_EQ(above->GetMeasureAt(c)->GetChunks().size(), 1u) << c;  // the clef stays
    EXPECT_EQ(above->GetMeasureAt(c)->GetChunks()[0]->GetTag(), CClefChunk::kTag);
  }
}

}  // namespace

namespace {

class SelectionLoopsTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override { BuildScore(); }
  CSystemManager* Grid() { return parts[0]->GetSystemManager(); }
  // The edit gets the transaction as its argument and opens no step itself, unlike the lambdas
  // given to RoundTrip above that call Begin and End.
  void Recorded(const std::function<void(CUndoTransaction*)>& edit, const std::string& what) {
    RoundTripInStep(edit, what);
  }
};

TEST_F(SelectionLoopsTest, AnEvenChordSplitsIntoTwoStemsAnOddOneStays) {
  CStemChunk* odd = FirstStem(MeasureAt(parts[0], 0, 0));
  CStemChunk* even = FirstStem(MeasureAt(parts[0], 1, 0));
  // The chord has three heads, so a fourth makes it even and it can be divided two and two.
  even->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 9)));
  odd->Select();
  even->Select();
  even->SetHeightUndoable(nullptr, -even->GetStoredStemLength());  // stem down: turned up first
  // Copied before the split, because the stem's own list shrinks. The pointers later show that the
  // heads were moved and not made anew.
  const std::vector<CNoteChunk*> heads = even->GetNotes();
  // Recorded: undo gives the bar back byte for byte, redo the split again.
  Recorded([&](CUndoTransaction* t) { Grid()->SplitSelectedStemsUndoable(t); }, "split chord");
  EXPECT_EQ(odd->GetVerticalEvent()->CountVoices(), 1);
  CVerticalEventChunk* event = even->GetVerticalEvent();
  ASSERT_EQ(event->CountVoices(), 2);
  CStemChunk* lower = nullptr;
  // The new stem may take any free voice, so all four slots are searched for a stem other than the
  // one that was split.
  for (int32_t v = 0; v < 4; ++v)
    if (auto* s = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(v)); s && s != even) lower = s;
  ASSERT_NE(lower, nullptr);
  // The lower two heads (the same notes, ids kept) went to the new stem, turned down; the
  // stem kept the upper two, turned up.
  ASSERT_EQ(even->GetNotes().size(), 2u);
  ASSERT_EQ(lower->GetNotes().size(), 2u);
  EXPECT_EQ(lower->GetNotes()[0], heads[0]);
  EXPECT_EQ(lower->GetNotes()[1], heads[1]);
  // Heads are listed from the lowest up, so the third of the old four is now the first on the
  // upper stem.
  EXPECT_EQ(even->GetNotes()[0], heads[2]);
  EXPECT_FALSE(even->IsStemDown());
  EXPECT_TRUE(lower->IsStemDown());
  EXPECT_EQ(lower->GetDurationCode(), even->GetDurationCode());
  EXPECT_EQ(lower->GetDots(), even->GetDots());
  // Made directly the same way.
  CStemChunk* direct = FirstStem(MeasureAt(parts[0], 3, 0));
  direct->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 9)));
  Grid()->DeselectAll();
  // The stems of the first split are deselected one by one as well, so that the direct call splits
  // just the new chord.
  even->Deselect();
  lower->Deselect();
  odd->Deselect();
  direct->Select();
  Grid()->SplitSelectedStemsUndoable(nullptr);
  EXPECT_EQ(direct->GetVerticalEvent()->CountVoices(), 2);
  EXPECT_EQ(direct->GetNotes().size(), 2u);
}

TEST_F(SelectionLoopsTest, OneSelectedEventSplitsSeveralJoin) {
  CMeasure* bar = MeasureAt(parts[0], 0, 0);
  std::vector<CVerticalEventChunk*> events;
  bar->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 2u);
  events[0]->GetVoiceChunk(0)->Select();
  events[1]->GetVoiceChunk(0)->Select();
  // With two events selected the call joins. Their voices stay selected inside the joined event,
  // so the same call below finds one selected event and splits it again, without a new selection.
  Recorded([&](CUndoTransaction* t) { Grid()->JoinOrSplitVerticalEventsUndoable(t); }, "join");
  ASSERT_EQ(bar->CountVerticalEvents(), 1);
  Recorded([&](CUndoTransaction* t) { Grid()->JoinOrSplitVerticalEventsUndoable(t); }, "split");
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
  std::vector<CVerticalEventChunk*> after;
  bar->CollectVerticalEvents(after);
  // One voice each shows that the split shared the voices out and did not leave an empty event
  // beside a full one.
  for (CVerticalEventChunk* event : after) EXPECT_EQ(event->CountVoices(), 1);
  // Nothing selected: nothing happens.
  Grid()->DeselectAll();
  Grid()->JoinOrSplitVerticalEventsUndoable(nullptr);
  EXPECT_EQ(bar->CountVerticalEvents(), 2);
}

TEST_F(SelectionLoopsTest, SelectedStemsTakeFlagsAndArticulations) {
  CStemChunk* stem = FirstStem(MeasureAt(parts[0], 2, 1));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 3, 1));
  const CStemArticulations untouched = other->GetArticulations();
  stem->Select();
  const int32_t flag = stem->GetStemProperty5();
  Recorded([&](CUndoTransaction* t) { Grid()->ToggleSelectedStemFlagUndoable(t); }, "stem flag");
  // The expected value is worked out from the flag read before the edit, so the test holds
  // whichever way the fixture's stem starts.
  EXPECT_EQ(stem->GetStemProperty5(), flag ? 0 : 1);
  // No step is opened in this lambda, and the number given to RoundTrip differs from the 1 used
  // where the test calls Begin(1) itself.
  RoundTrip(
      44041, [&] { EXPECT_TRUE(Grid()->SetSelectedArticulationUndoable(transaction.get(), 1, true)); },
      "set articulation");
  // Setting the articulation stores -1 for staccato, and the reset brings it back to 0. The second
  // stem is compared as a whole, so a change to any of its marks would show.
  EXPECT_EQ(stem->GetArticulations().Mark(CStemArticulations::kStaccato), -1);
  Recorded([&](CUndoTransaction* t) { Grid()->ResetSelectedArticulationsUndoable(t); }, "reset articulations");
  EXPECT_EQ(stem->GetArticulations().Mark(CStemArticulations::kStaccato), 0);
  EXPECT_EQ(other->GetArticulations(), untouched);
}

TEST_F(SelectionLoopsTest, SelectedShortStemsAreBeamedPerVoiceAndBeamingThemAgainUnbeams) {
  CStaff* staff = Grid()->GetStaff(0);
  CStemChunk* a = FirstStem(MeasureAt(parts[0], 0, 0));
  CStemChunk* b = FirstStem(MeasureAt(parts[0], 1, 0));
  CStemChunk* quarter = FirstStem(MeasureAt(parts[0], 2, 0));
  CStemChunk* lone = FirstStem(MeasureAt(parts[0], 3, 1));  // the only eighth of its staff
  // Code 5 is an eighth, short enough for a beam. The stem left out keeps its quarter, to show
  // that a selected stem can still be passed over.
  for (CStemChunk* stem : {a, b, lone}) stem->SetDurationCode(5);
  for (CStemChunk* stem : {a, b, quarter, lone}) stem->Select();
  // Counted before beaming, so that a leftover beam object would show even if no stem pointed to
  // it.
  const size_t marks = staff->GetSpanningMarks().size();
  const size_t otherMarks = Grid()->GetStaff(1)->GetSpanningMarks().size();
  Recorded([&](CUndoTransaction* t) { Grid()->BeamSelectedStemsUndoable(t); }, "beam");
  ASSERT_NE(a->GetBeam(), nullptr);
  // The two stems lie in neighbouring bars of one staff, so the shared beam crosses the barline.
  EXPECT_EQ(a->GetBeam(), b->GetBeam());
  EXPECT_EQ(quarter->GetBeam(), nullptr);  // a quarter takes no beam
  EXPECT_EQ(lone->GetBeam(), nullptr);     // a beam of one stem lets it go
  EXPECT_EQ(staff->GetSpanningMarks().size(), marks + 1);  // one beam, no empty ones
  EXPECT_LE(Grid()->GetStaff(1)->GetSpanningMarks().size(), otherMarks + 1);
  // Stems all in one beam: beaming them again takes them out of it.
  quarter->Deselect();
  // Beaming turns into unbeaming when the selected stems all share one beam. The quarter and the
  // lone eighth have none, so they must leave the selection first.
  lone->Deselect();
  Recorded([&](CUndoTransaction* t) { Grid()->BeamSelectedStemsUndoable(t); }, "unbeam");
  EXPECT_EQ(a->GetBeam(), nullptr);
  EXPECT_EQ(b->GetBeam(), nullptr);
  // Nothing selected: nothing happens.
  Grid()->DeselectAll();
  a->Deselect();
  b->Deselect();
  const size_t before = staff->GetSpanningMarks().size();
  Grid()->BeamSelectedStemsUndoable(nullptr);
  EXPECT_EQ(staff->GetSpanningMarks().size(), before);
}

TEST_F(SelectionLoopsTest, EverySelectedStemRunsTheOperationWithTheValue) {
  CStemChunk* chosen = FirstStem(MeasureAt(parts[0], 1, 1));
  CStemChunk* other = FirstStem(MeasureAt(parts[0], 2, 1));
  const int32_t untouched = other->GetStoredStemLength();
  chosen->Select();
  Recorded(
      [&](CUndoTransaction* t) {
        // The value travels as its own argument and the transaction is handed to each call, so the
        // operation captures nothing and its changes land in the same undo step.
        Grid()->ApplyToSelectedStems(
            t, [](CStemChunk& stem, CUndoTransaction* tx, int32_t value) { stem.SetHeightUndoable(tx, value); }, 3000);
      },
      "apply to stems");
  EXPECT_EQ(chosen->GetStoredStemLength(), 3000);
  EXPECT_EQ(other->GetStoredStemLength(), untouched);
  // The stem is still selected, so the loop would have something to call; a null operation has to
  // be turned away before that.
  Grid()->ApplyToSelectedStems(nullptr, nullptr, 1);  // no operation: nothing
}

// Collects what the grid hands over, in order.
struct ChunkList : IChunkSelectionSink {
  // Chunks are kept in a plain list with repeats, not in a set, so that Count can reveal one
  // handed over twice. The pointers are borrowed from the score.
  void AddChunk(CChunk* chunk) override { chunks.push_back(chunk); }
  size_t Count(const CChunk* chunk) const { return size_t(std::count(chunks.begin(), chunks.end(), chunk)); }
  std::vector<CChunk*> chunks;
};

TEST_F(SelectionLoopsTest, TheSelectionAndRangesAreHandedOverOnceEach) {
  CStemChunk* chord = FirstStem(MeasureAt(parts[0], 1, 0));
  CNoteChunk* note = chord->GetNotes()[1];
  note->Select();
  CRestChunk* rest = FirstRest(MeasureAt(parts[0], 2, 1));
  rest->Select();
  midClef->Select();
  midKey->Select();
  CMeasure* marked = MeasureAt(parts[0], 3, 1);
  marked->Mark();
  ChunkList selection;
  // The return value is the number of columns in the part, not the number of chunks found, so the
  // amount is checked on the list.
  EXPECT_EQ(parts[0]->CollectSelection(selection), 4);  // the column count
  EXPECT_EQ(selection.Count(note), 1u);
  EXPECT_EQ(selection.Count(rest), 1u);
  EXPECT_EQ(selection.Count(midClef), 1u);
  EXPECT_EQ(selection.Count(midKey), 1u);  // once, though two bars share it
  EXPECT_EQ(selection.Count(chord), 0u);   // only its selected note
  for (CMeasureChunk* chunk : marked->GetChunks()) EXPECT_EQ(selection.Count(chunk), 1u);
  // Four selected objects, the note, rest, clef and key, plus the contents of the marked bar. The
  // exact total rules out extras that the single counts would miss.
  EXPECT_EQ(selection.chunks.size(), 4 + marked->GetChunks().size());

  // A selected time signature comes once, from the columns of its run.
  ChunkList times;
  midTime->Select();
  // The signature serves several columns and each of them can lead to it, so the walk must hand it
  // over once for the whole run. The selection in the first part does not matter here.
  parts[1]->CollectSelection(times);
  EXPECT_EQ(times.Count(midTime), 1u);

  // Columns 1 to the last of row 1: every chunk of those bars and the time signatures.
  ChunkList range;
  CSystemManager* second = parts[1]->GetSystemManager();
  // The arguments are first column, last column and row, with -1 as last meaning up to the end.
  // The result covers just the final column: its bar's chunks plus one for the time signature.
  const int32_t last = second->CollectRange(range, 1, -1, 0);
  EXPECT_EQ(last, int32_t(MeasureAt(parts[1], 3, 0)->GetChunks().size()) + 1);
  size_t expected = 0;
  for (int32_t c = 1; c < 4; ++c) {
    for (CMeasureChunk* chunk : MeasureAt(parts[1], c, 0)->GetChunks()) EXPECT_EQ(range.Count(chunk), 1u);
    expected += MeasureAt(parts[1], c, 0)->GetChunks().size();
  }
  EXPECT_EQ(range.Count(midTime), 1u);
  EXPECT_EQ(range.chunks.size(), expected + 2);  // the 4/4 run's signature and the 3/8 one
  // Another row only: nothing of row 0; an empty range walks nothing.
  ChunkList none;
  // The first column, 2, lies after the last, 1, so nothing is walked and the result is 0.
  EXPECT_EQ(Grid()->CollectRange(none, 2, 1, -1), 0);
  EXPECT_TRUE(none.chunks.empty());
  ChunkList row1;
  // Column 0 alone, row 1 alone: the bar above it in the same column must stay out, while each
  // chunk of the chosen bar comes once.
  Grid()->CollectRange(row1, 0, 0, 1);
  for (CMeasureChunk* chunk : MeasureAt(parts[0], 0, 0)->GetChunks()) EXPECT_EQ(row1.Count(chunk), 0u);
  for (CMeasureChunk* chunk : MeasureAt(parts[0], 0, 1)->GetChunks()) EXPECT_EQ(row1.Count(chunk), 1u);
}

}  // namespace
