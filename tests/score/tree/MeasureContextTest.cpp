// Measure context: clefs and key signatures in force, the staff's chains.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "base/PropertiesOwner.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"

using namespace tree_test;

namespace {

TEST(MeasureContext, ClefInsideTheBarGovernsOnlyWhatFollows) {
  Grid grid(1, 2);
  CMeasure* first = grid.M(0, 0);
  CMeasure* m = grid.M(0, 1);
  CClefChunk* opening = grid.Clef(first, 0, CClefChunk::kTreble);
  auto* before = grid.Event(m, 8000, {{0, 4, kStem}});
  CClefChunk* change = grid.Clef(m, 16384, CClefChunk::kBass);
  auto* after = grid.Event(m, 20000, {{0, 4, kStem}});
  // This pass carries the treble clef of the first bar into the second as its opening clef. It has
  // to run after the clefs are placed and before the clefs in force are read.
  grid.Staff(0)->UpdateClefChain();

  EXPECT_EQ(m->GetOpeningClef(), opening);
  EXPECT_EQ(m->GetClefAt(0), opening);
  // The boundary is inclusive: a clef already governs its own position.
  EXPECT_EQ(m->GetClefAt(16384), change);
  EXPECT_EQ(m->GetClefAt(20000), change);
  EXPECT_EQ(m->GetClosingClef(), change);
  // The treble clef governs this event too, but GetOwnClef answers null because no clef inside the
  // bar stands before it.
  EXPECT_EQ(before->GetOwnClef(), nullptr);
  EXPECT_EQ(after->GetOwnClef(), change);
  // FindClefAtStart looks for a clef chunk placed in this bar, not for the one in force, so a clef
  // carried over from the bar before does not count.
  EXPECT_EQ(m->FindClefAtStart(), nullptr);
  EXPECT_EQ(first->FindClefAtStart(), opening);
}

// The clef pass tells each event which kept state the running table equals, so an event
// that keeps it already is not compared again: after every edit, what the events keep must
// be what a pass without that knowledge keeps.
TEST(MeasureContext, KeptAccidentalStatesFollowEveryEdit) {
  // The clef comes from the bar before: the events of this bar look no clef chunk up.
  Grid grid(1, 2);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  CMeasure* m = grid.M(0, 1);
  auto* key = new CKeySignatureChunk(grid.NextId());
  key->SetKey(1, CKeySignatureChunk::kSharps, false);
  // The key is set directly and stays the test's own object, which is why the end of the test
  // detaches and deletes it. Its one sharp raises F, so a note without an accidental starts with
  // an alteration of 1.
  m->SetKeySignatureRaw(key);
  std::vector<CVerticalEventChunk*> events;
  std::vector<CNoteChunk*> notes;  // F4 in every event
  for (int32_t i = 0; i < 5; ++i) {
    auto* event = new CVerticalEventChunk(grid.NextId());
    event->SetPositionRaw(2000 + 5000 * i);
    auto* stem = new CStemChunk(grid.NextId(), 4);
    int32_t slot = 0;
    event->AddVoice(stem, slot);
    notes.push_back(new CNoteChunk(grid.NextId(), 0x88001));
    stem->AddNote(notes.back());
    m->AddChunk(event);
    events.push_back(event);
  }
  grid.Staff(0)->UpdateClefChain();
  // Copies the table each event keeps before and after itself, ten tables for five events, so that
  // a later pass may overwrite them without changing the copy.
  auto states = [&events] {
    std::vector<AccidentalMap> kept;
    for (CVerticalEventChunk* e : events) {
      kept.push_back(e->GetStateBefore());
      kept.push_back(e->GetStateAfter());
    }
    return kept;
  };
  struct Edit {
    const char* what;
    size_t note;
    int32_t accidental;
    // The last note is never edited itself, so its alteration shows purely what the notes before
    // it and the key leave in force.
    int32_t alterationOfLast;
  };
  // The last note goes from the key's 1 to 0 with the natural and to -1 with the flat. Removing
  // the first natural changes nothing, as the flat is nearer. Removing the flat brings back 0 from
  // the second natural, and only when that goes too does the key's 1 return.
  for (const Edit& edit : {Edit{"first pass", 0, 0, 1}, Edit{"a natural", 1, 8, 0}, Edit{"the same natural again", 2, 8, 0},
                           Edit{"a flat after it", 3, 32, -1}, Edit{"the natural goes", 1, 0, -1},
                           Edit{"the flat goes", 3, 0, 0}, Edit{"the last natural goes", 2, 0, 1}}) {
    SCOPED_TRACE(edit.what);
    notes[edit.note]->SetAccidentalRaw(edit.accidental);
    m->ApplyClefAndKeyContext();
    // The copy must be made before the loop below, because ApplyAccidentalState writes the same
    // kept tables again.
    const std::vector<AccidentalMap> hinted = states();
    EXPECT_EQ(notes.back()->GetAlterationInForce(), edit.alterationOfLast);
    // The reference pass starts from an empty table, adds the key and then lets each event change
    // it. The events must go from left to right, since each one receives what the previous one
    // left.
    AccidentalMap running{};
    key->ApplyToAccidentalMap(running.data());
    for (CVerticalEventChunk* e : events) e->ApplyAccidentalState(running);
    EXPECT_EQ(hinted, states());
  }
  // The bar lets go of the key before it is deleted, so it is not left with a dangling pointer.
  m->SetKeySignatureRaw(nullptr);
  delete key;
}

TEST(MeasureContext, UpdateClefsFromChunksAnswersTheLastClef) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  CClefChunk* a = grid.Clef(m, 0, CClefChunk::kTreble);
  CClefChunk* b = grid.Clef(m, 20000, CClefChunk::kBass);
  // The return value is the clef in force at the end of the bar, here b, and the same call also
  // sets the opening and closing clefs checked below.
  EXPECT_EQ(m->UpdateClefsFromChunks(nullptr), b);
  EXPECT_EQ(m->GetOpeningClef(), a);
  EXPECT_EQ(m->GetClosingClef(), b);
}

TEST(MeasureContext, RemoveRedundantClefs) {
  Grid grid(1, 2);
  CClefChunk* first = grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  CMeasure* m = grid.M(0, 1);
  grid.Clef(m, 0, CClefChunk::kTreble);
  CClefChunk* inside = grid.Clef(m, 8000, CClefChunk::kTreble);
  // Only the clef at the start of the second bar goes, because it repeats the one carried over.
  // The clef at 8000 stays although it is treble as well, so an equal kind alone is not enough for
  // removal.
  grid.Staff(0)->RemoveRedundantClefs(nullptr);
  ASSERT_EQ(m->GetChunks().size(), 1u);
  EXPECT_EQ(m->GetChunks()[0], inside);
  // The staff's first clef stays.
  ASSERT_EQ(grid.M(0, 0)->GetChunks().size(), 1u);
  EXPECT_EQ(grid.M(0, 0)->GetChunks()[0], first);
  // With the bar's own start clef gone, the opening clef must point back to the one in the first
  // bar and not to the removed chunk.
  EXPECT_EQ(m->GetOpeningClef(), first);
  EXPECT_EQ(m->GetClosingClef(), inside);
}

TEST(MeasureContext, KeyChangeKeepingTheFollowingKey) {
  Grid grid(1, 4);
  CMeasure* m0 = grid.M(0, 0);
  CKeySignatureChunk* d = DoInsertKeySignature(m0, grid.NextId());
  DoChangeKeySignature(d, 2, CKeySignatureChunk::kSharps, true);
  // All four bars share one signature object, so the change in bar 1 cannot simply edit it: that
  // would alter bar 0 as well.
  for (int32_t c = 1; c < 4; ++c) d->AddMeasure(grid.M(0, c));
  grid.Staff(0)->RebuildKeySignatureChain();

  CMeasure* m1 = grid.M(0, 1);
  // Bar 1 gets a signature of its own with one flat. The last argument asks for the old key to
  // return afterwards, so bar 2 owns a new signature with two sharps and bar 3 joins it, while bar
  // 0 keeps d.
  m1->SetKeySignatureUndoable(nullptr, 1, CKeySignatureChunk::kFlats, true);
  EXPECT_EQ(m1->GetKeySignature()->GetCount(), 1);
  EXPECT_EQ(m1->GetKeySignature()->GetAccidentalKind(), CKeySignatureChunk::kFlats);
  for (int32_t c : {2, 3}) {
    CKeySignatureChunk* key = grid.M(0, c)->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), 2) << c;
    EXPECT_EQ(key->GetAccidentalKind(), CKeySignatureChunk::kSharps) << c;
  }
  EXPECT_EQ(m0->GetKeySignature(), d);
  EXPECT_TRUE(m1->IsKeySignatureOwner());
  EXPECT_TRUE(grid.M(0, 2)->IsKeySignatureOwner());
  EXPECT_FALSE(grid.M(0, 3)->IsKeySignatureOwner());
}

TEST(MeasureContext, TablaturePitches) {
  Grid grid(1, 2);
  CMeasure* four = grid.M(0, 0);
  four->SetLineCount(4);
  // The number of lines selects the tuning: the same arguments give 43 on four lines and 55 on
  // six. An index below the first string answers 0 instead of reading outside the tuning.
  EXPECT_EQ(four->GetTabPitch(0, 3), 43);
  CMeasure* six = grid.M(0, 1);
  six->SetLineCount(6);
  EXPECT_EQ(six->GetTabPitch(0, 3), 55);
  EXPECT_EQ(six->GetTabPitch(5, 0), 76);
  EXPECT_EQ(six->GetTabPitch(-1, 3), 0);
}

TEST(MeasureContext, OpeningClefWidth) {
  Grid grid(1, 2);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Staff(0)->UpdateClefChain();
  EXPECT_EQ(grid.M(0, 0)->GetOpeningClefWidth(100), 350);
  // The second bar has no clef chunk, yet its width is the same because it opens with the clef
  // carried over from the first.
  EXPECT_EQ(grid.M(0, 1)->GetOpeningClefWidth(100), 350);
  CMeasure empty(1);
  // A bar outside any staff has no opening clef and takes no width.
  EXPECT_EQ(empty.GetOpeningClefWidth(100), 0);
}

TEST(MeasureContext, OpeningClefWidthFollowsTheShowClefsSetting) {
  SettingsDoc doc({CMeasure::kSettingShowClefs});
  doc.props.SetPrefInt(CMeasure::kSettingShowClefs, 1);
  Grid grid(1, 2);
  grid.UseSettings(doc);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Staff(0)->UpdateClefChain();
  EXPECT_EQ(grid.M(0, 0)->GetOpeningClefWidth(100), 350);
  // With the setting at 1 the continued clef takes no room in the second bar, while the first bar,
  // where the clef stands, keeps its 350.
  EXPECT_EQ(grid.M(0, 1)->GetOpeningClefWidth(100), 0);
}

TEST(StaffChains, ClefChangeAfterLoadingHoldsUntilTheNextChange) {
  Grid grid(1, 6);
  CClefChunk* treble = grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  CClefChunk* bass = grid.Clef(grid.M(0, 2), 0, CClefChunk::kBass);
  // The links are cleared first so that FinishLoad has to build them from the clef chunks alone.
  // Bars 0 and 1 must then open with the treble clef and bars 2 to 5 with the bass clef.
  grid.Staff(0)->ClearClefLinks();
  grid.Staff(0)->FinishLoad();
  for (int32_t c : {0, 1}) EXPECT_EQ(grid.M(0, c)->GetOpeningClef(), treble) << c;
  for (int32_t c : {2, 3, 4, 5}) EXPECT_EQ(grid.M(0, c)->GetOpeningClef(), bass) << c;
  EXPECT_EQ(grid.M(0, 1)->GetClosingClef(), treble);
  EXPECT_FALSE(grid.Staff(0)->IsPercussionStaff());
  EXPECT_FALSE(grid.Staff(0)->IsTablatureStaff());
}

TEST(StaffChains, ChainUpdatesOffLeaveLinksAlone) {
  Grid grid(1, 2);
  grid.Staff(0)->DisableClefChain();
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kPercussion);
  // While the chain is off this call does nothing, so the second bar still has no opening clef.
  grid.Staff(0)->UpdateClefChain();
  EXPECT_EQ(grid.M(0, 1)->GetOpeningClef(), nullptr);
  // Switching the chain on again also catches up on the missed update: no further call is made
  // before the links and the percussion state are checked.
  grid.Staff(0)->EnableClefChain();
  EXPECT_NE(grid.M(0, 1)->GetOpeningClef(), nullptr);
  EXPECT_TRUE(grid.Staff(0)->IsPercussionStaff());
}

TEST(StaffChains, KeySignatureChainJoinsTheMeasuresOfARun) {
  Grid grid(1, 4);
  CKeySignatureChunk* a = DoInsertKeySignature(grid.M(0, 0), grid.NextId());
  CKeySignatureChunk* b = DoInsertKeySignature(grid.M(0, 2), grid.NextId());
  // Signatures stand in bars 0 and 2 only. The rebuild lets each following bar share the last one
  // before it and links the two signatures both ways, with null at the end of the chain.
  grid.Staff(0)->RebuildKeySignatureChain();
  EXPECT_EQ(grid.M(0, 1)->GetKeySignature(), a);
  EXPECT_EQ(grid.M(0, 3)->GetKeySignature(), b);
  EXPECT_EQ(a->GetNext(), b);
  EXPECT_EQ(b->GetPrevious(), a);
  EXPECT_EQ(b->GetNext(), nullptr);
}

}  // namespace

namespace {

class ClefEdits : public ::testing::Test {
 protected:
  void SetUp() override { RegisterEventChunkClasses(); }
};

TEST_F(ClefEdits, OpeningClefKindChangesTheClefInForce) {
  Grid grid(1, 3);
  CClefChunk* treble = grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Staff(0)->UpdateClefChain();
  // The first bar changes its own clef.
  EXPECT_EQ(grid.M(0, 0)->SetOpeningClefKindUndoable(nullptr, CClefChunk::kAlto), treble);
  EXPECT_EQ(treble->GetKind(), CClefChunk::kAlto);
  // The second bar continues the first bar's clef: that clef takes the kind.
  EXPECT_EQ(grid.M(0, 1)->SetOpeningClefKindUndoable(nullptr, CClefChunk::kBass), treble);
  EXPECT_EQ(treble->GetKind(), CClefChunk::kBass);
  // A bar without any clef gets one at its start.
  Grid bare(1, 1);
  CClefChunk* made = bare.M(0, 0)->SetOpeningClefKindUndoable(nullptr, CClefChunk::kTenor);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetMeasure(), static_cast<IChunkMeasure*>(bare.M(0, 0)));
  EXPECT_EQ(made->GetPosition(), 0);
  EXPECT_EQ(made->GetKind(), CClefChunk::kTenor);
}

TEST_F(ClefEdits, ClefInARangeRestoresTheClefAfterIt) {
  Grid grid(1, 2);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Staff(0)->UpdateClefChain();
  CMeasure* m = grid.M(0, 0);
  // The end of the range is exclusive: bass holds from 8000, and at 16000 the treble clef is
  // already back. The chain is updated after the edit and before the clefs are read.
  CClefChunk* inserted = m->SetClefInRangeUndoable(nullptr, CClefChunk::kBass, 8000, 16000);
  grid.Staff(0)->UpdateClefChain();
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(m->GetClefAt(8000)->GetKind(), CClefChunk::kBass);
  EXPECT_EQ(m->GetClefAt(16000)->GetKind(), CClefChunk::kTreble);
  EXPECT_EQ(m->GetClefAt(0)->GetKind(), CClefChunk::kTreble);
  // To the end of the bar: the next bar gets the clef back at its start.
  m->SetClefInRangeUndoable(nullptr, CClefChunk::kAlto, 20000, -1);
  grid.Staff(0)->UpdateClefChain();
  EXPECT_EQ(m->GetClefAt(30000)->GetKind(), CClefChunk::kAlto);
  // An end of -1 runs to the end of the bar, so there is no place left in it to restore the treble
  // clef. It has to be a real chunk at the start of the next bar, or the alto clef would carry on
  // there.
  ASSERT_NE(grid.M(0, 1)->FindClefAtStart(), nullptr);
  EXPECT_EQ(grid.M(0, 1)->FindClefAtStart()->GetKind(), CClefChunk::kTreble);
}

TEST_F(ClefEdits, StartSignsMoveToAnotherMeasure) {
  Grid grid(1, 2);
  CMeasure* from = grid.M(0, 0);
  CMeasure* to = grid.M(0, 1);
  grid.Clef(from, 0, CClefChunk::kBass);
  CKeySignatureChunk* key = DoInsertKeySignature(from, grid.NextId());
  DoChangeKeySignature(key, 4, CKeySignatureChunk::kSharps, true);
  grid.Staff(0)->UpdateClefChain();
  from->MoveStartSignsToUndoable(nullptr, to);
  grid.Staff(0)->UpdateClefChain();
  EXPECT_EQ(from->FindClefAtStart(), nullptr);
  ASSERT_NE(to->FindClefAtStart(), nullptr);
  EXPECT_EQ(to->FindClefAtStart()->GetKind(), CClefChunk::kBass);
  // The signature is checked through the measure and by its count, so it makes no difference
  // whether the edit moves the old object or makes a new one.
  ASSERT_NE(to->GetKeySignature(), nullptr);
  EXPECT_TRUE(to->IsKeySignatureOwner());
  EXPECT_EQ(to->GetKeySignature()->GetCount(), 4);
  EXPECT_FALSE(from->IsKeySignatureOwner());
}

}  // namespace
