// Settings of the score and of single signs changed through their undoable edits: each edit
// is one operation of its class, undo gives the file back byte for byte, redo the edited one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/TupletChunk.h"
#include "undo/SettingOperations.h"

namespace {

// Gives each test a score with one sign of every kind the edits touch. They are made by direct
// calls without a transaction, so the history is still empty when a test begins.
class SettingOperations : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, since the part and the document counter used below come from
    // it.
    MusicPartFixture::SetUp();
    part = MusicPart(2, 4);
    CSystemManager* grid = part->GetSystemManager();
    key = DoInsertKeySignature(MeasureAt(part, 1, 0), ++document.counter);
    DoChangeKeySignature(key, 2, CKeySignatureChunk::kFlats, false);
    time = DoInsertTimeSignatureRun(grid->GetSystem(0), ++document.counter);
    DoSetTimeSignature(time, 3, 4, false);
    CStaff* staff = grid->GetStaff(0);
    tuplet = new CTupletChunkData(++document.counter);
    tuplet->SetStaff(staff);
    // Both anchors lie in the same bar, and their tags tell the start, at 1000, from the end, at
    // 30000. The staff is set on the tuplet before either is created.
    spanning::CreateAnchor(nullptr, *tuplet, *MeasureAt(part, 2, 0), tuplet->GetStartAnchorTag(), ++document.counter,
                           1000);
    spanning::CreateAnchor(nullptr, *tuplet, *MeasureAt(part, 2, 0), tuplet->GetEndAnchorTag(), ++document.counter,
                           30000);
    tuplet->SetVoice(0);
    tuplet->SetData(3, 2, "3");
    // Runs once the anchors, voice and ratio are set, so the chunks are built from a complete
    // tuplet. The context chains follow last, when the key and time signatures are in place as
    // well.
    tuplet->RebuildChunks();
    grid->RebuildContextChains();
    // Texts that are not empty, so a value restored by undo can be told from one that was merely
    // cleared.
    score.SetTitle("Old title");
    score.SetComposer("Old composer");
  }
  // Looks in the first bar of the second staff on every call, so no pointer is held across an undo
  // or redo. The cast is unchecked and relies on the tag to select a clef.
  CClefChunk* FirstClef() { return static_cast<CClefChunk*>(MeasureAt(part, 0, 1)->FindFirstChunk(ruz::MakeTag("clef"))); }

  CPart* part = nullptr;
  CKeySignatureChunk* key = nullptr;
  CTimeSignatureChunk* time = nullptr;
  CTupletChunkData* tuplet = nullptr;
};

TEST_F(SettingOperations, EachEditIsOneOperationThatUndoesByteForByte) {
  using namespace setting_edits;
  struct Case {
    const char* what;
    const std::type_info& recorded;
    std::function<void()> edit;
  };
  // The edits capture this list and the instrument table by reference, so both must outlive the
  // loop below.
  CDrumStyleRangeList drums;
  drums.AddRange("Rock", 0, 4);
  // A copy of the score's own table with one entry added, so the edit differs from the present
  // state by that entry alone.
  CInstrumentTemplateTable instruments = score.GetInstrumentTable();
  InstrumentTemplate flute;
  flute.name = "Flute";
  flute.program = 73;
  instruments.AddEntry(flute);
  CUndoTransaction* t = transaction.get();
  const Case cases[] = {
      {"title and composer", typeid(COpScoreTitleComposer), [&] { SetTitleComposerUndoable(t, score, "Title", "Composer"); }},
      {"drum track", typeid(COpScoreDrumTrack), [&] { SetDrumTrackUndoable(t, score, drums, part); }},
      {"instrument table", typeid(COpScoreVoicesChange), [&] { SetInstrumentTableUndoable(t, score, instruments); }},
      {"key signature hidden", typeid(COpHideKeySignature), [&] { SetKeySignatureHiddenUndoable(t, *key, true); }},
      {"time signature hidden", typeid(COpHideTimeSignature), [&] { SetTimeSignatureHiddenUndoable(t, *time, true); }},
      {"string pitch of a clef", typeid(COpClefTabStringPitch), [&] { SetTabStringPitchUndoable(t, *FirstClef(), 3, 50); }},
      {"tuplet bracket height", typeid(COpTupletParam), [&] { SetTupletParamUndoable(t, *tuplet, 1, 0x08800A00u); }},
  };
  // The cases share one score, and each round trip leaves its edit applied, so later cases run on
  // top of earlier ones and only the newest step is examined.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTrip(1, [&] {
      transaction->Begin(1);
      c.edit();
      transaction->End();
    }, c.what);
    const CMultiOperation* step = history.GetStep(history.GetStepCount() - 1);
    // The count is checked before the class: each of these edits must record exactly one
    // operation, so the first entry is the whole step.
    ASSERT_EQ(step->GetCount(), 1u);
    EXPECT_EQ(typeid(*step->GetAt(0)), c.recorded);
  }
}

TEST_F(SettingOperations, ATitleChangedAloneKeepsTheComposerThroughUndoAndRedo) {
  transaction->Begin(1);
  // Title and composer travel in one operation, so changing one of them means passing the other's
  // current value along.
  setting_edits::SetTitleComposerUndoable(transaction.get(), score, "New title", score.GetComposer());
  transaction->End();
  EXPECT_EQ(score.GetTitle(), "New title");
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(score.GetTitle(), "Old title");
  EXPECT_EQ(score.GetComposer(), "Old composer");
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(score.GetTitle(), "New title");
  EXPECT_EQ(score.GetComposer(), "Old composer");
}

TEST_F(SettingOperations, ADrumTrackWithoutItsPartAndEditsWithoutAStep) {
  // Outside a step the edits apply at once and record nothing.
  CDrumStyleRangeList drums;
  drums.AddRange("Swing", 2, CDrumStyleRangeList::kOpenEnd);
  // A null part is accepted: the ranges are stored and the score simply has no drum part.
  setting_edits::SetDrumTrackUndoable(nullptr, score, drums, nullptr);
  EXPECT_EQ(score.GetDrumPart(), nullptr);
  EXPECT_EQ(score.GetDrumTrack().GetRanges().size(), 1u);
  setting_edits::SetTabStringPitchUndoable(nullptr, *FirstClef(), 0, 40);
  EXPECT_EQ(FirstClef()->GetStringPitch(0), 40);
  // Arguments out of range are refused with false. String -1 fails where 0 was accepted just
  // above, and tuplet parameter 2 fails where the table of edits uses 1.
  EXPECT_FALSE(setting_edits::SetTabStringPitchUndoable(nullptr, *FirstClef(), -1, 40));
  EXPECT_FALSE(setting_edits::SetTupletParamUndoable(nullptr, *tuplet, 2, 0));
  // Covers the setup as well as the edits above, as neither may leave a step behind.
  EXPECT_EQ(history.GetStepCount(), 0u);
}

}  // namespace
