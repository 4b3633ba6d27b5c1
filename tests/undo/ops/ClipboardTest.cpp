// The score clipboard: what a copy of a selection keeps (columns, staves, marks, ids), the
// copy's bytes for another process, and pasting it back as one undo step.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/TextChunk.h"
#include "undo/PasteDialogModel.h"
#include "undo/ScoreClipboard.h"

namespace {

// Marks bars of a generated part, copies them into one clipboard, and checks what the copy holds,
// what its bytes read back as, and what a paste does to a target grid. The clipboard lives as long
// as one test, so the cases of a loop copy and paste with the same object. A copy of selected
// content follows a fixed order: mark or select, call SaveSelections or CountSelectedParts, then
// copy. Options and the dialog flag are set before Paste. Paste records its own step, while
// PasteDirect works inside a step the test has opened.
class ClipboardTest : public undo_test::MusicPartFixture {
 protected:
  // Copies the part's bars (all of them when none are given) into the clipboard.
  void CopyBars(CPart* part, std::initializer_list<int32_t> columns) {
    // Parts made by earlier cases stay in the same score, so selections and marks are cleared in
    // every part, not just in the given one. A bar left marked elsewhere would make the count
    // below come out above 1.
    for (CPart* p : score.GetParts()) p->GetSystemManager()->DeselectAll();
    for (CPart* p : score.GetParts())
      for (CSystem* column : p->GetSystemManager()->GetSystems())
        for (CMeasure* m : column->GetMeasures()) m->Unmark();
    MarkBars(part, columns);
    // A failed assertion ends only this helper, not the test that called it; the test then goes on
    // with whatever the clipboard holds.
    ASSERT_EQ(CScoreClipboard::CountSelectedParts(score), 1);
    clipboard.Copy(score.GetFirstSelectedPart(), true, true);
    ASSERT_FALSE(clipboard.IsEmpty());
  }

  CScoreClipboard clipboard;
};

TEST_F(ClipboardTest, CopyKeepsTheColumnsFromTheFirstToTheLastSelectedBar) {
  CPart* part = MusicPart(1, 10);
  MarkBars(part, {3, 5});
  ASSERT_EQ(CScoreClipboard::CountSelectedParts(score), 1);
  clipboard.Copy(score.GetFirstSelectedPart(), true, true);
  ASSERT_FALSE(clipboard.IsEmpty());
  CSystemManager* copy = clipboard.GetCopiedPart()->GetSystemManager();
  // Source columns 3, 4 and 5 become columns 0, 1 and 2 of the copy: 5 - 3 + 1 = 3.
  ASSERT_EQ(copy->GetSystemCount(), 3);
  ASSERT_EQ(copy->GetStaffCount(), 1);
  EXPECT_EQ(Events(copy->GetSystem(0)->GetMeasure(0)), 2);
  EXPECT_EQ(Events(copy->GetSystem(1)->GetMeasure(0)), 0) << "the unselected bar between stays, empty";
  EXPECT_EQ(Events(copy->GetSystem(2)->GetMeasure(0)), 2);
  // Fresh ids: none of the source's.
  const std::set<uint32_t> source = Ids(part);
  // Objects are looked up by id, so an id shared between the copy and its source would name two
  // objects once both stand in one score.
  for (uint32_t id : Ids(clipboard.GetCopiedPart())) EXPECT_EQ(source.count(id), 0u) << id;
}

// The events of a bar stand at 2000 and 20000, so the copied music begins at 2000 in bar 3 and
// ends at 20000 in bar 5. A slur is kept when both ends lie inside that range. An end at 1000 in
// bar 5 passes, as it comes before the last event there, but a start at 1000 in bar 3 comes before
// the first.
TEST_F(ClipboardTest, MarksReachingPastTheCopiedEventsAreLeftOut) {
  CPart* part = MusicPart(1, 10);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  struct Case {
    const char* what;
    int32_t fromPos, toPos;
    bool kept;
  };
  const Case cases[] = {
      {"between the events", 3000, 1000, true},
      {"starting before the first event", 1000, 1000, false},
      {"ending after the last event", 3000, 25000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSlurChunkData* slur = Slur(staff, staff->GetMeasure(3), c.fromPos, staff->GetMeasure(5), c.toPos);
    MarkBars(part, {3, 5});
    score.SaveSelections();
    clipboard.Copy(part, true, true);
    ASSERT_FALSE(clipboard.IsEmpty());
    CStaff* copied = clipboard.GetCopiedPart()->GetSystemManager()->GetStaff(0);
    EXPECT_EQ(copied->GetSpanningMarks().size(), c.kept ? 1u : 0u);
    // Counts the slur's ends among the chunks of the copied bars. A kept slur needs both, and a
    // dropped one must leave neither, or a bar would hold an end without its mark.
    int32_t anchors = 0;
    for (int32_t i = 0; i < copied->GetMeasureCount(); ++i)
      for (CMeasureChunk* chunk : copied->GetMeasure(i)->GetChunks()) anchors += chunk->IsLongChunkEnd() ? 1 : 0;
    EXPECT_EQ(anchors, c.kept ? 2 : 0);
    // Removed without a transaction, so no step is recorded and the next case counts only its own
    // slur.
    slur->DeleteUndoable(nullptr, 0);
  }
}

TEST_F(ClipboardTest, ACopyOfClefsOnlyLeavesTheClipboardEmpty) {
  CPart* part = MusicPart(1, 6);
  // With both flags false the copy is made without anything being marked. It is here only so that
  // the later copy has something to clear.
  clipboard.Copy(MusicPart(1, 2), false, false);  // something held before
  ASSERT_FALSE(clipboard.IsEmpty());
  for (int32_t c : {3, 5}) part->GetSystemManager()->GetSystem(c)->GetMeasure(0)->FindFirstChunk(ruz::MakeTag("clef"))->Select();
  score.SaveSelections();
  // A selection with no events in it must also drop what was held before; otherwise the next paste
  // would bring in the bars of the older copy.
  clipboard.Copy(part, true, true);
  EXPECT_TRUE(clipboard.IsEmpty());
  EXPECT_EQ(clipboard.GetBytes(), "");
}

TEST_F(ClipboardTest, KeepOnlyStaffKeepsTheStaffAtTheIndex) {
  CPart* part = MusicPart(3, 2);
  MarkBars(part, {0, 1});
  score.SaveSelections();
  // Two ways to the same result: CopyInternal picks the staff while copying, and KeepOnlyStaff
  // cuts a finished three-staff copy down to one. Both are given staff index 1.
  for (bool internal : {false, true}) {
    SCOPED_TRACE(internal ? "CopyInternal" : "Copy, then KeepOnlyStaff");
    if (internal) {
      clipboard.CopyInternal(part, true, 1);
    } else {
      clipboard.Copy(part, true, true);
      ASSERT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetStaffCount(), 3);
      clipboard.KeepOnlyStaff(1);
    }
    CSystemManager* copy = clipboard.GetCopiedPart()->GetSystemManager();
    ASSERT_EQ(copy->GetStaffCount(), 1);
    CMeasure* m = copy->GetSystem(0)->GetMeasure(0);
    ASSERT_NE(m, nullptr);
    auto* event = m->FindNextVerticalEvent(nullptr);
    ASSERT_NE(event, nullptr);
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNotes().size(), 1u);
    // The mask keeps the low 16 bits, where the pitch stands. The first staff's note is 32770, so
    // 32771 shows that the right staff was kept and not merely the first one.
    EXPECT_EQ(stem->GetNotes()[0]->GetPitchWord() & 0xffff, 32771u) << "the second staff's note";
  }
}

TEST_F(ClipboardTest, BytesCarryTheCopyAndDamagedBytesGiveNothing) {
  CPart* part = MusicPart(2, 4);
  MarkBars(part, {1, 2});
  score.SaveSelections();
  clipboard.Copy(part, true, true);
  const std::string bytes = clipboard.GetBytes();
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 4), "RUZ ");
  // The two bytes after the magic form one number, high byte first: 2 * 256 + 73 = 585. The casts
  // to uint8_t keep a byte above 127 from counting as negative where char is signed.
  EXPECT_EQ(uint8_t(bytes[4]) * 256 + uint8_t(bytes[5]), 585);

  // A second clipboard plays the other process: it gets nothing but the bytes.
  CScoreClipboard other;
  ASSERT_TRUE(other.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  CSystemManager* read = other.GetCopiedPart()->GetSystemManager();
  EXPECT_EQ(read->GetSystemCount(), 2);
  EXPECT_EQ(read->GetStaffCount(), 2);
  EXPECT_EQ(Events(read->GetSystem(1)->GetMeasure(1)), 2);
  EXPECT_EQ(other.GetBytes().size(), bytes.size()) << "read back, the copy writes as much";

  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flipped = bytes;
  // Inverts all eight bits of the middle byte. What that byte belongs to depends on the layout, so
  // the outcome is not fixed and this case stays out of the table below.
  flipped[bytes.size() / 2] = char(~flipped[bytes.size() / 2]);
  std::string noPart = bytes;
  noPart[noPart.find("part")] = 'q';  // a record of no known kind: the copy has no part
  std::string longRecord = bytes;
  const size_t staff = bytes.find("staf");
  // The byte right after the tag is part of the record's length, and 0x7f there makes the length
  // far greater than what is left of the bytes.
  longRecord[staff + 4] = char(0x7f);  // a staff record running past the end of the bytes
  const Damage damages[] = {
      {"empty", ""},
      {"header only", bytes.substr(0, 6)},
      {"other magic", "XUZ " + bytes.substr(4)},
      {"cut short", bytes.substr(0, bytes.size() - 7)},
      {"no part", noPart},
      {"record past the end", longRecord},
  };
  // When the first case runs, the second clipboard still holds the good copy read above. So a
  // failed load has to empty the clipboard, not just return false.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    EXPECT_FALSE(other.LoadFromBytes(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size()));
    EXPECT_TRUE(other.IsEmpty());
  }
  // A flipped byte may still read as some score; it never crashes, and what it gives is a
  // part with a grid.
  if (other.LoadFromBytes(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()))
    EXPECT_GE(other.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 1);
}

TEST_F(ClipboardTest, BarsPastedAsNewBarsBeforeABarlineAreOneStepThatUndoes) {
  CPart* target = MusicPart(1, 6);
  // The last two arguments are the first pitch and the step from bar to bar, giving 32780 and
  // 32781. With two different pitches the check can tell whether the pasted bars kept their order.
  CPart* source = MusicPart(1, 2, 32780, 1);
  CopyBars(source, {0, 1});
  clipboard.SetShowDialog(false);
  clipboard.GetOptions().insertBars = 1;
  clipboard.GetOptions().beforeBarline = 1;
  CSystemManager* grid = target->GetSystemManager();
  // Paste opens and closes its step itself, so there is no Begin here. RoundTrip leaves the paste
  // in place, which is why the checks below find the longer grid.
  RoundTrip(CScoreClipboard::kStepPaste, [&] { EXPECT_TRUE(clipboard.Paste(grid, 4, transaction.get(), 0)); },
            "new bars before bar 5");
  ASSERT_EQ(grid->GetSystemCount(), 8);
  // Before the barline at column 4 means that the new bars become columns 4 and 5, and the
  // target's own bars 4 and 5 move on to 6 and 7: 6 + 2 = 8 columns.
  const std::vector<std::vector<uint32_t>> expected = {{32770}, {32770}, {32770}, {32770},
                                                       {32780}, {32781}, {32770}, {32770}};
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(Pitches(grid->GetSystem(c)->GetMeasure(0)), expected[size_t(c)]) << c;
  // The clipboard keeps its copy for the next paste.
  EXPECT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 2);
}

TEST_F(ClipboardTest, MergeKeepsTheBarsNotesAndReplaceOnlyThePasted) {
  struct Case {
    const char* what;
    // Goes to Paste as its last argument. The replace option stays 0 in both cases, so a mode of 1
    // must bring about the replacing by itself.
    int32_t mode;
    std::vector<uint32_t> bar;
  };
  // Merge through the options (no dialog); replace through the mode.
  const Case cases[] = {{"merge", 0, {32770, 32790}}, {"replace", 1, {32790}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* target = MusicPart(1, 3);
    CPart* source = MusicPart(1, 1, 32790);
    // The pasted chord lies apart from the bar's own.
    CMeasure* from = source->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    // At 2000 the chord would land on the target's own chord. At 10000 it stands 8000 away, so a
    // merge has to show two separate events.
    from->FindNextVerticalEvent(nullptr)->SetPositionRaw(10000);
    // The position was set directly, so the chunks are put back in order of position before the
    // bar is copied.
    from->SortChunks();
    CopyBars(source, {0});
    clipboard.SetShowDialog(false);
    clipboard.GetOptions().insertBars = 0;
    clipboard.GetOptions().replace = 0;
    // The history still holds the step of the case before, so the count is compared with this one
    // and not with a fixed number.
    const size_t steps = history.GetStepCount();
    EXPECT_TRUE(clipboard.Paste(target->GetSystemManager(), 1, transaction.get(), c.mode));
    EXPECT_EQ(history.GetStepCount(), steps + 1);
    CSystemManager* grid = target->GetSystemManager();
    EXPECT_EQ(grid->GetSystemCount(), 3);
    EXPECT_EQ(Pitches(grid->GetSystem(1)->GetMeasure(0)), c.bar);
    // The bar after the target bar keeps its note: neither merging nor replacing may reach beyond
    // the one bar that was copied.
    EXPECT_EQ(Pitches(grid->GetSystem(2)->GetMeasure(0)), std::vector<uint32_t>{32770});
  }
}

TEST_F(ClipboardTest, TheOptionsDialogDecidesAndItsCheckBoxHoldsEvenOnCancel) {
  CPart* target = MusicPart(1, 3);
  CopyBars(MusicPart(1, 1, 32790), {0});
  document.Settings().CreatePreferenceSet(false);
  document.Settings().AddBool(CScoreClipboard::kSettingShowPasteDialog, false, true);
  clipboard.SetApplicationSettings(&document.Settings());
  int asked = 0;
  // Paste calls this before it changes the score. The model is built from the clipboard, so it
  // opens with the clipboard's present options, here merge.
  clipboard.SetOptionsAsker([&](CScoreClipboard& c) {
    ++asked;
    CDialogPasteModel dialog(c);
    EXPECT_TRUE(dialog.IsChecked(CDialogPasteModel::kMerge));
    // Before and after only have a meaning for inserted bars, so the choice is disabled under
    // merge and becomes enabled with the click on insert.
    EXPECT_FALSE(dialog.IsEnabled(CDialogPasteModel::kBefore));
    dialog.Click(CDialogPasteModel::kInsert);
    EXPECT_TRUE(dialog.IsEnabled(CDialogPasteModel::kAfter));
    dialog.Click(CDialogPasteModel::kShowDialog);
    EXPECT_FALSE(dialog.IsChecked(CDialogPasteModel::kShowDialog));
    // Ok() was not called, so the click on insert goes away with the model. The check box is
    // different: its click reaches the clipboard at once and outlives the cancel.
    return false;  // Cancel
  });
  const std::string before = undo_test::SavedBytes(score);
  const size_t steps = history.GetStepCount();
  EXPECT_FALSE(clipboard.Paste(target->GetSystemManager(), 1, transaction.get(), 0));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(history.GetStepCount(), steps) << "no step";
  EXPECT_EQ(undo_test::SavedBytes(score), before) << "nothing pasted";
  EXPECT_FALSE(clipboard.GetShowDialog()) << "the unticked box stays unticked";
  EXPECT_EQ(clipboard.GetOptions().insertBars, 0) << "a cancelled choice is not kept";
  // Without the flag the next paste does not ask.
  EXPECT_TRUE(clipboard.Paste(target->GetSystemManager(), 1, transaction.get(), 0));
  EXPECT_EQ(asked, 1);

  // OK hands the choice over.
  clipboard.SetShowDialog(true);
  clipboard.SetOptionsAsker([](CScoreClipboard& c) {
    CDialogPasteModel dialog(c);
    dialog.Click(CDialogPasteModel::kInsert);
    dialog.Click(CDialogPasteModel::kAfter);
    // Ok() carries the choices over to the clipboard's options; returning true then lets Paste go
    // on with them.
    dialog.Ok();
    return true;
  });
  EXPECT_TRUE(clipboard.Paste(target->GetSystemManager(), 1, transaction.get(), 0));
  EXPECT_EQ(clipboard.GetOptions().insertBars, 1);
  EXPECT_EQ(clipboard.GetOptions().beforeBarline, 0);
  // The second paste merged, as insertBars was still 0, and left 3 bars. Only the third one
  // inserted a bar: 3 + 1 = 4.
  EXPECT_EQ(target->GetSystemManager()->GetSystemCount(), 4);
}

TEST_F(ClipboardTest, PasteDirectPutsTheFirstContentAtThePoint) {
  // The copy's bar: its clef, a rest at 16384 and a chord at 24576.
  CPart* source = AddPart(1, 1);
  CMeasure* bar = source->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  bar->SetVisibleRaw(true);
  auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
  clef->SetPositionRaw(0);
  bar->AddChunk(clef);
  auto* rest = new CRestChunk(++document.counter, 4);
  int32_t voice = -1;
  AddEvent(bar, 16384)->AddVoice(rest, voice);
  AddStem(AddEvent(bar, 24576))->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32775u));
  source->GetSystemManager()->RebuildContextChains();
  CopyBars(source, {0});

  // Every event of the copy moves by at - 16384. At 6144 that is -10240, so the chord goes from
  // 24576 to 14336. At 29000 it is 12616, so the chord comes to 37192, past the bar's 32768, and
  // lands in the next bar at 37192 - 32768 = 4424. There it is 2424 away from the event at 2000,
  // more than the gap of 2104, and stays an event of its own.
  struct Case {
    const char* what;
    // Where the rest lands, the copy's first event. The clef at 0 does not count as the first
    // content, or the shift would be measured from 0.
    int32_t at;
    std::vector<int32_t> first, second;
  };
  // The bar's minimum gap is 2104 here: content landing closer than that to an event of the
  // target joins it.
  const Case cases[] = {
      {"inside one bar", 6144, {2000, 6144, 14336, 20000}, {2000, 20000}},
      {"next to the chord at 2000: the rest joins it", 3000, {2000, 11192, 20000}, {2000, 20000}},
      {"shifted by 8192 (the chord at the bar's end)", 24576, {2000, 20000, 24576, 32768}, {2000, 20000}},
      {"running into the next bar", 29000, {2000, 20000, 29000}, {2000, 4424, 20000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* target = MusicPart(1, 3);
    CMeasure* into = target->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    // PasteDirect adds its operations to a step that is already open, so the test begins and ends
    // one around it.
    transaction->Begin(CScoreClipboard::kStepPaste);
    EXPECT_TRUE(clipboard.PasteDirect(into, c.at, transaction.get(), 0));
    transaction->End();
    EXPECT_EQ(EventPositions(into), c.first);
    EXPECT_EQ(EventPositions(into->GetNextInStaff()), c.second);
    // Where the copy's bar went: from the shift on in the next bar.
    const uint32_t copied = clipboard.GetCopiedPart()->GetSystemManager()->GetSystem(0)->GetMeasure(0)->GetObjectId();
    // Only a move to the right can spread the copied bar over two target bars; a move to the left
    // gives 0 here and skips the checks.
    const int32_t shift = c.at - 16384 > 0 ? c.at - 16384 : 0;
    if (shift > 0) {
      // Position 20000 of the copied bar stays in the first bar even with the largest shift: 20000
      // + 12616 = 32616, just under 32768.
      EXPECT_EQ(clipboard.GetAssociations().FindMeasureAt(copied, 20000), into);
      EXPECT_EQ(clipboard.GetAssociations().FindMeasureAt(copied, CMeasure::kBarEnd - shift - 1), into);
      EXPECT_EQ(clipboard.GetAssociations().FindMeasureAt(copied, CMeasure::kBarEnd - shift), into->GetNextInStaff());
    }
  }
}

TEST_F(ClipboardTest, CopiesOfOnePasteDoNotJoinEachOther) {
  // Two chords 1000 apart, closer than the target bar's minimum gap (2104): the bar they were
  // copied from was wider, or never justified. Pasted, they stay two chords; only an event
  // that stood in the target takes them in.
  CPart* source = AddPart(1, 1);
  CMeasure* bar = source->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  bar->SetVisibleRaw(true);
  for (int32_t at : {16384, 17384})
    AddStem(AddEvent(bar, at))->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32775u));
  source->GetSystemManager()->RebuildContextChains();
  CopyBars(source, {0});
  struct Case {
    const char* what;
    int32_t at;
    // The chords land at the point and 1000 after it. From 17500 the first is 2500 before the rest
    // at 20000 and stays alone, while the second, at 18500, is 1500 before it and joins the rest,
    // although the first chord is nearer. From 19000 the first is 1000 before the rest and the
    // second falls right on it.
    std::vector<int32_t> positions;
  };
  const Case cases[] = {
      {"between the target's events", 8192, {2000, 8192, 9192, 20000}},
      {"the second nearer the first than the rest at 20000, the rest within the gap", 17500, {2000, 17500, 20000}},
      {"both within the gap of the rest at 20000", 19000, {2000, 20000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* target = MusicPart(1, 1);
    CMeasure* into = target->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    transaction->Begin(CScoreClipboard::kStepPaste);
    EXPECT_TRUE(clipboard.PasteDirect(into, c.at, transaction.get(), 0));
    transaction->End();
    EXPECT_EQ(EventPositions(into), c.positions);
  }
}

TEST_F(ClipboardTest, TheBarsAfterPastedBarsKeepTheirClef) {
  // The target staff: a percussion clef in its first bar only.
  CPart* target = MusicPart(1, 4);
  for (CSystem* column : target->GetSystemManager()->GetSystems()) {
    CMeasure* m = column->GetMeasure(0);
    CMeasureChunk* clef = m->FindFirstChunk(ruz::MakeTag("clef"));
    if (column->GetIndex() == 0)
      static_cast<CClefChunk*>(clef)->SetKind(CClefChunk::kPercussion);
    else
      m->RemoveChunk(clef, true, nullptr);
  }
  // Bars 2 to 4 have lost their own clefs; after the rebuild they read the percussion clef of bar
  // 1.
  target->GetSystemManager()->RebuildContextChains();
  CopyBars(MusicPart(1, 1, 32790), {0});
  clipboard.SetShowDialog(false);
  clipboard.GetOptions().insertBars = 1;
  RoundTrip(CScoreClipboard::kStepPaste, [&] { clipboard.Paste(target->GetSystemManager(), 2, transaction.get(), 0); },
            "a treble bar among percussion bars");
  CSystemManager* grid = target->GetSystemManager();
  ASSERT_EQ(grid->GetSystemCount(), 5);
  // The pasted treble bar becomes column 2. The two bars after it have no clef of their own and
  // would take over the treble, so the paste has to see to it that they still open with
  // percussion.
  const int32_t expected[] = {CClefChunk::kPercussion, CClefChunk::kPercussion, CClefChunk::kTreble,
                              CClefChunk::kPercussion, CClefChunk::kPercussion};
  for (int32_t c = 0; c < 5; ++c) {
    CMeasure* m = grid->GetSystem(c)->GetMeasure(0);
    ASSERT_NE(m->GetOpeningClef(), nullptr) << c;
    EXPECT_EQ(m->GetOpeningClef()->GetKind(), expected[c]) << "bar " << c + 1;
  }
}

TEST_F(ClipboardTest, MultiBarRestsOfTheCopyBecomeBarsOfTheirOwn) {
  // The numbers are bars per column: the middle column is a single rest of three bars.
  CPart* part = tree_test::AddPartWithGrid(score, 1, {1, 3, 1}, document.counter);
  for (CSystem* column : part->GetSystemManager()->GetSystems()) column->GetMeasure(0)->SetVisibleRaw(true);
  AddStem(AddEvent(MeasureAt(part, 0, 0), 2000))->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32770u));
  AddStem(AddEvent(MeasureAt(part, 2, 0), 2000))->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32771u));
  CopyBars(part, {0, 1, 2});
  ASSERT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 3);
  clipboard.ExpandMultiRests();
  CSystemManager* copy = clipboard.GetCopiedPart()->GetSystemManager();
  // 1 + 3 + 1 = 5: the rest takes up columns 1 to 3, and the bar with 32771 moves from column 2 to
  // column 4.
  ASSERT_EQ(copy->GetSystemCount(), 5);
  for (int32_t c = 1; c <= 3; ++c) EXPECT_NE(copy->GetSystem(c)->GetMeasure(0)->GetWholeMeasureRest(), nullptr) << c;
  EXPECT_EQ(Pitches(copy->GetSystem(4)->GetMeasure(0)), std::vector<uint32_t>{32771});
}

TEST_F(ClipboardTest, APasteAddsTheCopysStylesItsObjectsUseAndNoOthers) {
  // The source score has two styles of its own; the copied bar uses the second.
  for (const char* name : {"Verse", "Chorus"}) {
    CETextStyleMgr::Style style = *score.GetTextStyles().GetStyle(0);
    style.name = name;
    score.GetTextStyles().AddStyle(style);
  }
  // A score starts with five styles, 0 to 4, so Verse becomes 5 and Chorus 6.
  ASSERT_EQ(score.GetTextStyles().GetStyleCount(), 7);
  CPart* source = MusicPart(1, 1);
  auto* text = new CTextChunk(++document.counter);
  text->SetLines(CTextLines("dolce", 6));
  text->SetPositionRaw(20000);
  ASSERT_TRUE(MeasureAt(source, 0, 0)->AddChunk(text));
  CopyBars(source, {0});
  // Declared before the score that points to it, so that it is destroyed after that score.
  tree_test::FakeDocument otherDocument;
  CScore other;
  other.SetDocument(&otherDocument);
  CPart* target = tree_test::AddPartWithGrid(other, 1, {0, 0}, otherDocument.counter);
  clipboard.SetShowDialog(false);
  clipboard.GetOptions().insertBars = 1;
  // With no transaction the paste works directly on the other score and records no step.
  EXPECT_TRUE(clipboard.Paste(target->GetSystemManager(), 1, nullptr, 0));
  ASSERT_EQ(other.GetTextStyles().GetStyleCount(), 6) << "one style added";
  EXPECT_EQ(other.GetTextStyles().GetStyle(5)->name, "Chorus");
  CMeasure* pasted = target->GetSystemManager()->GetSystem(1)->GetMeasure(0);
  int32_t texts = 0;
  for (CMeasureChunk* chunk : pasted->GetChunks())
    if (auto* pastedText = dynamic_cast<CTextChunk*>(chunk)) {
      // Chorus is style 6 in the source but 5 in the target, as Verse was not brought along. A
      // text that kept its old number would name a style the target does not have.
      EXPECT_EQ(pastedText->GetTextData().GetStyle(), 5) << "the pasted text names the target's index";
      ++texts;
    }
  EXPECT_EQ(texts, 1);
}

// Staff services whose instrument table is the staff's score's (a staff takes a template
// index only inside that table).
class ScoreTableServices : public CSpanningStaffServices {
 public:
  // Passes each question on to the table it points to. While it points to none, it acts as an
  // empty table: count 0, empty names, program 0.
  class Table : public IStaffInstrumentTable {
   public:
    const CInstrumentTemplateTable* table = nullptr;
    int32_t GetCount() const override { return table ? table->GetCount() : 0; }
    std::string GetName(int32_t index) const override { return table ? table->GetName(index) : std::string(); }
    std::string GetShortName(int32_t index) const override { return table ? table->GetShortName(index) : std::string(); }
    int32_t GetProgram(int32_t index) const override { return table ? table->GetProgram(index) : 0; }
  };
  // Looks the table up from the staff through its part to its score, so staves of two scores get
  // different tables during one paste. A staff not yet in a score gets nullptr.
  const IStaffInstrumentTable* GetInstrumentTable(const CStaff& staff) const override {
    const CScore* score = staff.GetPart() ? staff.GetPart()->GetScore() : nullptr;
    if (!score) return nullptr;
    m_table.table = &score->GetInstrumentTable();
    return &m_table;
  }

 private:
  // One object serves every staff: each call points it at another score's table and returns the
  // same address, so a result has to be used before the next call. It is mutable because the
  // lookup is const.
  mutable Table m_table;
};

TEST_F(ClipboardTest, APasteAddsTheInstrumentsOfItsStavesAndNoOthers) {
  ScoreTableServices tables;
  const auto entry = [](const char* name, uint16_t program) {
    InstrumentTemplate t;
    t.name = name;
    t.program = program;
    return t;
  };
  struct Case {
    const char* what;
    std::vector<const char*> table;    // the copy's score's instruments
    std::vector<int32_t> staves;       // the copied staves' instrument indices
    std::vector<std::string> after;    // the target's instruments after the paste
    std::vector<int32_t> targetStaves;  // the target staves' instrument indices
  };
  // Indices on the copy's side count in its own table. In the second case the violin is 1 there
  // because of the flute; in the target it becomes 1 because it is added after the piano. It also
  // brings a new staff, as the target has only a piano staff.
  const Case cases[] = {
      {"a piano and a violin staff", {"Piano", "Violin"}, {0, 1}, {"Piano", "Violin"}, {0, 1}},
      {"a violin staff: the flute is left out", {"Flute", "Violin"}, {1}, {"Piano", "Violin"}, {0, 1}},
      {"a piano staff: nothing added", {"Piano", "Flute"}, {0}, {"Piano"}, {0}},
  };
  // Services with a table of their own, and the plain ones: a staff then reads its score's.
  for (IStaffServices* installed : {static_cast<IStaffServices*>(&tables), static_cast<IStaffServices*>(&services)})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStaffServices(installed);
    while (score.GetPartCount() > 0) score.RemovePartAt(0);
    CInstrumentTemplateTable own;
    own.AddEntry(entry("Piano", 1));
    score.SetInstrumentTable(own);
    CPart* target = MusicPart(1, 2);

    // The copy comes from another score with its own instrument table.
    tree_test::FakeDocument otherDocument;
    CScore other;
    other.SetDocument(&otherDocument);
    CInstrumentTemplateTable theirs;
    for (const char* name : c.table) theirs.AddEntry(entry(name, std::string(name) == "Piano" ? 1 : 41));
    // The table goes in before the staves get their indices, because a staff takes only an index
    // that lies inside it.
    other.SetInstrumentTable(theirs);
    CPart* source = tree_test::AddPartWithGrid(other, int32_t(c.staves.size()), {0}, document.counter);
    for (size_t s = 0; s < c.staves.size(); ++s) {
      CMeasure* m = MeasureAt(source, 0, int32_t(s));
      m->SetVisibleRaw(true);
      m->GetStaff()->SetInstrumentIndexRaw(c.staves[s]);
      AddStem(AddEvent(m, 2000))->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32775u));
      m->Mark();
    }
    source->GetSystemManager()->RebuildContextChains();
    ASSERT_EQ(CScoreClipboard::CountSelectedParts(other), 1);
    clipboard.Copy(other.GetFirstSelectedPart(), true, true);
    ASSERT_FALSE(clipboard.IsEmpty());

    clipboard.SetShowDialog(false);
    clipboard.GetOptions().insertBars = 1;
    clipboard.GetOptions().beforeBarline = 1;
    CSystemManager* grid = target->GetSystemManager();
    RoundTrip(CScoreClipboard::kStepPaste, [&] { EXPECT_TRUE(clipboard.Paste(grid, 1, transaction.get(), 0)); },
              "paste with instruments");
    std::vector<std::string> names;
    for (int32_t i = 0; i < score.GetInstrumentTable().GetCount(); ++i) names.push_back(score.GetInstrumentTable().GetName(i));
    EXPECT_EQ(names, c.after);
    std::vector<int32_t> indices;
    for (CStaff* staff : grid->GetStaves()) indices.push_back(staff->GetInstrumentIndex());
    EXPECT_EQ(indices, c.targetStaves);
    // The pasted notes stand on the staff of their instrument.
    const int32_t row = c.targetStaves.back();
    EXPECT_EQ(Pitches(grid->GetSystem(1)->GetMeasure(row)).back(), 32775u);
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(score.GetInstrumentTable().GetCount(), 1) << "undo gives the table back";
    // The undone step is dropped before the next case removes the parts it was recorded on.
    history.DiscardRedo();
  }
  // The other services are a local of this test, so the fixture's own are put back before that
  // local is destroyed.
  SetStaffServices(&services);
}

}  // namespace
