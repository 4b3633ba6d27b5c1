// Byte round trips on a score of two parts: each edit made through the tree's own undoable
// setter in its own step, then undone and redone; the saved bytes before the edit come back
// after undo, those after it after redo. The tree and score factories' operations are each
// reached this way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>

#include "ScoreFixture.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/TreeOperations.h"
#include "undo/GridOperations.h"
#include "undo/GridShapeOperations.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/NoteOperations.h"
#include "undo/ScorePartOperations.h"
#include "undo/SignatureOperations.h"

namespace {

using undo_test::RichScoreFixture;

// Puts score edits through undo and redo and compares the saved bytes on each side. A table lists
// single edits with the step id and operation class expected of them; one parameterised test
// builds a new score for each row, runs the edit and looks for that class in the recorded step.
// The other tests cover what one row can't: ossia staves that go with their staff, key runs when
// bars change places, and 200 mixed edits undone to the start and redone to the end. A round trip
// ends with the edit redone, so code after it must undo once more to see the former state.
struct Case {
  const char* name;
  UINT step;  // the step the edit files: 1 when the test opens it
  const std::type_info& recorded;
  std::function<void(RichScoreFixture&, CUndoTransaction*)> edit;
};

// Adds no data. The using lines make protected members of the base public, because the table's
// lambdas are not members and could not reach them otherwise.
class Fixture : public RichScoreFixture {
 public:
  using RichScoreFixture::FirstRest;
  using RichScoreFixture::FirstStem;
  using RichScoreFixture::MeasureAt;
  using RichScoreFixture::midClef;
  using RichScoreFixture::midKey;
  using RichScoreFixture::midTime;
  using RichScoreFixture::parts;
  CScore& Score() { return score; }
  // Parts and bar columns count from 0, so Column(0, 2) is the third bar of the first part. The
  // lookup is made on each call and follows insertions and deletions.
  CSystem* Column(int p, int c) { return parts[p]->GetSystemManager()->GetSystem(c); }
  // An index names whatever staff stands there now: after a staff is inserted above staff 1, the
  // same staff answers to index 2.
  CStaff* Staff(int p, int s) { return parts[p]->GetSystemManager()->GetStaff(s); }
};

// An unchecked downcast. It holds because the table is run from RoundTrip, which derives from
// Fixture; a plain RichScoreFixture passed here would be undefined behaviour.
Fixture& F(RichScoreFixture& f) { return static_cast<Fixture&>(f); }

// Each row runs on a score of its own, so the order of rows carries no meaning. The name becomes
// part of the test's name and must be unique and made of letters and digits. A row with step 1
// gets its step opened by the test; a row with another id must file the step itself, through the
// setter or with its own Begin and End.
const Case kCases[] = {
    {"MeasureParam", 1, typeid(COpMeasureParam),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).MeasureAt(F(f).parts[0], 1, 1)->SetParamUndoable(t, 1, 777); }},
    {"HideMeasure", 1, typeid(COpHideMeasure),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).MeasureAt(F(f).parts[1], 2, 0)->SetVisibleUndoable(t, false); }},
    {"MeasureMakeRepeatLast", 1, typeid(COpMeasureMakeRepeatLast),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).MeasureAt(F(f).parts[1], 3, 0)->MakeRepeatLastUndoable(t, true); }},
    {"SystemFavSysParam", 1, typeid(COpSystemFavSysParam),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 2)->SetFavouriteParamUndoable(t, 1, 3); }},
    {"SystemResize", 1, typeid(COpSystemResize),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 1)->ResizeUndoable(t, 20000); }},
    {"SystemSetMultiRest", 1, typeid(COpSystemSetMultiRest),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(1, 3)->SetMultiRestUndoable(t, 4); }},
    {"StaffBracketing", 1, typeid(COpStaffBracketing),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Staff(0, 1)->SetBracketingUndoable(t, 0x107); }},
    {"StaffNameAbbr", 1, typeid(COpStaffNameAbbr),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Staff(0, 0)->SetNamesUndoable(t, "Violino", "Vl."); }},
    {"StaffVoiceTranspose", 1, typeid(COpStaffVoiceTranspose),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Staff(0, 1)->SetVoiceTransposeUndoable(t, 2, -12); }},
    {"BarlineParam", 1, typeid(COpBarlineParam),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 1)->GetRightBarline()->SetParamUndoable(t, 0, 2); }},
    {"BarlineAltRepeatNum", 1, typeid(COpBarlineAltRepeatNum),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 2)->GetLeftBarline()->SetEndingNumbersUndoable(t, 3); }},
    {"BarlineAltRepeatEnd", 1, typeid(COpBarlineAltRepeatEnd),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 2)->GetRightBarline()->SetEndingEndUndoable(t, true); }},
    {"ClefIns", 1, typeid(COpClefIns),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       ASSERT_NE(score_tree::InsertClefUndoable(t, F(f).MeasureAt(F(f).parts[1], 2, 0), 16000, t->NewObjectId()), nullptr);
     }},
    {"KeySignatureInsAndChg", 1, typeid(COpKeySignatureIns),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // The insertion and the change of its values share one step, so a single undo must take
       // back both. The row looks for the insertion only.
       CKeySignatureChunk* key =
           score_tree::InsertKeySignatureUndoable(t, F(f).MeasureAt(F(f).parts[1], 1, 0), t->NewObjectId());
       ASSERT_NE(key, nullptr);
       score_tree::ChangeKeySignatureUndoable(t, key, 2, CKeySignatureChunk::kFlats, true);
     }},
    {"KeySignatureChg", 1, typeid(COpKeySignatureChg),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // The built score has three sharps here, so four flats change both the count and the kind
       // that undo must restore.
       score_tree::ChangeKeySignatureUndoable(t, F(f).midKey, 4, CKeySignatureChunk::kFlats, false);
     }},
    {"PartName", 1, typeid(COpPartName),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).parts[1]->SetNameUndoable(t, "Basso continuo"); }},
    {"PartParam", 1, typeid(COpPartParam),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).parts[0]->SetParamUndoable(t, 0, 5); }},
    {"ScoreParam", 1, typeid(COpScoreParam),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Score().SetParamUndoable(t, 0, true); }},
    {"ScoreTextStyles", 1, typeid(COpScoreTextStylesChange),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Score().ScaleTextSizesUndoable(t, 150); }},
    {"SetDefaultTempo", 44098, typeid(COpScoreDefaultTempo),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Score().SetDefaultTempoUndoable(t, 4, 1, 72); }},
    {"InsertPart", 44121, typeid(COpPartIns),
     [](RichScoreFixture& f, CUndoTransaction* t) { ASSERT_NE(F(f).Score().InsertNewPartUndoable(t, 1), nullptr); }},
    {"ChangeChunkVisibility", 44115, typeid(COpHideChunk),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).midClef->SetHiddenUndoable(t, true); }},
    {"DeleteNotehead", 44045, typeid(COpNoteDel),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       CStemChunk* stem = F(f).FirstStem(F(f).MeasureAt(F(f).parts[0], 1, 1));
       // BuildScore gives each chord three heads. Taking the middle one leaves a stem with two,
       // which is why a note deletion is expected here and a stem deletion in the next row.
       ASSERT_EQ(stem->GetNotes().size(), 3u);
       stem->GetNotes()[1]->DeleteUndoable(t, 0);
     }},
    {"DeleteNote", 44048, typeid(COpStemDel),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       CStemChunk* stem = F(f).FirstStem(F(f).MeasureAt(F(f).parts[1], 0, 0));
       stem->DeleteUndoable(t, 0);
     }},
    {"DeleteRest", 44047, typeid(COpStemDel),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // A rest goes through the same operation class as a stem; the two rows differ in their step
       // ids, 44047 and 44048.
       CRestChunk* rest = F(f).FirstRest(F(f).MeasureAt(F(f).parts[0], 3, 0));
       rest->DeleteUndoable(t, 0);
     }},
    {"ChangeKeySignature", 44069, typeid(COpKeySignatureDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).midKey->DeleteUndoable(t, 0); }},
    {"ChangeTimeSignature", 44068, typeid(COpTimeSignatureDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { ASSERT_TRUE(F(f).midTime->DeleteUndoable(t, 0)); }},
    {"InsertTimeSignature", 1, typeid(COpTimeSignatureIns),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(1, 1)->SetTimeSignatureUndoable(t, 5, 4); }},
    {"TimeSignatureValues", 1, typeid(COpTimeSignatureChg),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(1, 2)->SetTimeSignatureUndoable(t, 2, 2); }},
    {"ChangeDrumSet", 44160, typeid(COpStaffDrumSet),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // The change is made on a copy and handed to the setter. Writing to the staff's own map
       // would go past the history.
       CStaffVoiceMap map = F(f).Staff(0, 1)->VoiceMap();
       map.SetAt(3, 7, 45);
       F(f).Staff(0, 1)->SetVoiceMapUndoable(t, map);
     }},
    {"InsertSystem", 1, typeid(COpSystemIns),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).parts[0]->GetSystemManager()->InsertSystem(t, 2, false); }},
    {"DeleteSystem", 1, typeid(COpSystemDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).Column(0, 2)->DeleteUndoable(t); }},
    {"InsertStaff", 1, typeid(COpStaffIns),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).parts[1]->GetSystemManager()->InsertStaffUndoable(t, 0, 0); }},
    {"DeleteMeasure", 1, typeid(COpMeasureDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).MeasureAt(F(f).parts[0], 2, 0)->DeleteMeasureUndoable(t); }},
    {"SwapMeasures", 1, typeid(COpSwapMeasures),
     [](RichScoreFixture& f, CUndoTransaction* t) { AddSwapMeasures(t, F(f).Staff(0, 0), 0, F(f).Staff(0, 1), 2); }},
    {"NoteParam", 1, typeid(COpNoteParam),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       F(f).FirstStem(F(f).MeasureAt(F(f).parts[0], 0, 0))->GetNotes()[0]->SetParamUndoable(t, CNoteBaseChunk::kVelocity, 99);
     }},
    {"StemHeight", 1, typeid(COpStemHeight),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).FirstStem(F(f).MeasureAt(F(f).parts[1], 3, 0))->SetHeightUndoable(t, -12); }},
    {"RestBasePitch", 1, typeid(COpRestBasePitch),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       F(f).FirstRest(F(f).MeasureAt(F(f).parts[0], 1, 1))->MovePositionUndoable(t, -3);
     }},
    {"InsertVerticalEvent", 1, typeid(COpMeasureChunkIns),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // 9000 lies between the bar's chord at 2000 and its rest at 20000, so the new event has
       // neighbours on both sides.
       ASSERT_NE(CreateVerticalEventUndoable(t, F(f).MeasureAt(F(f).parts[1], 1, 0), 9000), nullptr);
     }},
    {"ChangeArticulation", 44041, typeid(COpStemArticulationChg),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       F(f).FirstStem(F(f).MeasureAt(F(f).parts[0], 2, 0))->SetArticulationUndoable(t, 3, false);
     }},
    {"DeleteClef", 44071, typeid(COpClefDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { F(f).midClef->DeleteUndoable(t, 0); }},
    {"DeleteStaff", 44004, typeid(COpStaffDel),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // The test opens a step for rows with id 1 only, so this row opens its own under the id it
       // expects.
       t->Begin(44004);
       F(f).Staff(0, 1)->DeleteUndoable(t);
       t->End();
     }},
    {"DeleteLastPart", 44124, typeid(COpPartDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { ASSERT_TRUE(F(f).Score().DeletePartUndoable(F(f).parts[1], t)); }},
    {"DeleteFirstPart", 44124, typeid(COpPartDel),
     [](RichScoreFixture& f, CUndoTransaction* t) { ASSERT_TRUE(F(f).Score().DeletePartUndoable(F(f).parts[0], t)); }},
    {"DeleteFirstStaff", 44004, typeid(COpStaffDel),
     [](RichScoreFixture& f, CUndoTransaction* t) {
       // The same edit on the upper staff, whose removal changes the index of the staff below it.
       t->Begin(44004);
       F(f).Staff(0, 0)->DeleteUndoable(t);
       t->End();
     }},
};

// The parameter is an index into kCases. Deriving from Fixture is what makes the cast in F valid.
class RoundTrip : public Fixture, public ::testing::WithParamInterface<int> {};

TEST_P(RoundTrip, UndoAndRedoGiveBackTheSameBytes) {
  const Case& c = kCases[GetParam()];
  BuildScore();
  // The qualification is needed: inside this class the plain name RoundTrip means the class itself
  // and hides the inherited method.
  ScoreUndoFixture::RoundTrip(
      c.step,
      [&] {
        // Edits with another id file their step on their own, and that id is what the round trip
        // is told to expect.
        if (c.step == 1) transaction->Begin(1);
        c.edit(*this, transaction.get());
        if (c.step == 1) transaction->End();
      },
      c.name);
  // The redo has put the edit's step back at the end of the history, so the last step is the one
  // to search.
  const CMultiOperation* step = history.GetStep(history.GetStepCount() - 1);
  bool found = false;
  // The step may hold further operations, as in the key insertion row, so one object of exactly
  // the expected class is enough.
  for (size_t i = 0; i < step->GetCount(); ++i)
    if (typeid(*step->GetAt(i)) == c.recorded) found = true;
  EXPECT_TRUE(found) << c.name << ": " << c.recorded.name() << " not recorded";
}

// The range stops before the table's size, so each row gives one test and a new row is taken in
// without a change here.
INSTANTIATE_TEST_SUITE_P(Edits, RoundTrip, ::testing::Range(0, int(std::size(kCases))),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kCases[info.param].name); });

// A staff with ossia staves above and below takes them with it; undo brings all three back
// (bytes and staff kinds), redo takes them again. A deleted part leaves the score.
TEST_F(Fixture, DeletingAStaffTakesItsOssiaStavesAndDeletingAPartLeavesTheScore) {
  BuildScore();
  CSystemManager* grid = parts[0]->GetSystemManager();
  const int32_t staves = grid->GetStaffCount();
  transaction->Begin(1);
  // The new staff takes index 1 and moves the one it belongs to down to index 2, which is why the
  // next lookup asks for Staff(0, 2).
  ASSERT_NE(Staff(0, 1)->GetOrAddOssiaAbove(transaction.get(), 0, nullptr), nullptr);
  CStaff* staff = Staff(0, 2);
  ASSERT_NE(staff->GetOrAddOssiaBelow(transaction.get(), 0, nullptr), nullptr);
  transaction->End();
  // Two staves plus two ossia staves make four.
  ASSERT_EQ(grid->GetStaffCount(), staves + 2);
  ASSERT_EQ(staff->GetOssiaKind(), 0);
  RoundTrip(
      44004,
      [&] {
        transaction->Begin(44004);
        staff->DeleteUndoable(transaction.get());
        transaction->End();
        // Three of the four staves must go with the one call: 2 + 2 - 3 = 1, one fewer than before
        // the ossia staves came.
        EXPECT_EQ(grid->GetStaffCount(), staves - 1);
      },
      "DeleteStaffWithOssia");
  // The round trip ended with the deletion redone; this undo brings the staves back for a look at
  // their kinds.
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(grid->GetStaffCount(), staves + 2);
  // Staves are read by index and not through the earlier pointer, since undo need not give back
  // the same object. The order from the top is plain staff, ossia above, its main staff, ossia
  // below.
  EXPECT_EQ(grid->GetStaff(1)->GetOssiaKind(), CStaff::kOssiaAbove);
  EXPECT_EQ(grid->GetStaff(2)->GetOssiaKind(), 0);
  EXPECT_EQ(grid->GetStaff(3)->GetOssiaKind(), CStaff::kOssiaBelow);

  const int32_t partCount = score.GetPartCount();
  // No Begin here: deleting a part files its own step, with the id checked below.
  ASSERT_TRUE(score.DeletePartUndoable(parts[1], transaction.get()));
  EXPECT_EQ(score.GetPartCount(), partCount - 1);
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), 44124u);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(score.GetPartCount(), partCount);
  // A null part is refused with false.
  EXPECT_FALSE(score.DeletePartUndoable(nullptr, transaction.get()));
}

// Every bar of the staff names the key begun last before it in the staff (or none); a key
// lists exactly the bars that name it, the one that begins it first, and links to the key
// before it in the staff.
void ExpectKeyRunsWhole(CStaff* staff, const std::string& what) {
  // The key in force while walking the bars from left to right; null until a bar begins one.
  CKeySignatureChunk* held = nullptr;
  for (CMeasure* m : staff->GetMeasures()) {
    CKeySignatureChunk* key = m->GetKeySignature();
    // Only the bar a key names as its first owner may start a run. A key met anywhere else leaves
    // `held` as it is and fails the comparison below. With a key begun in bar 2 of four, bars 0
    // and 1 must name none, bar 2 sets `held` and bar 3 must name the same key.
    if (key && key->IsFirstOwner(m) && key != held) {
      // The first key of a staff must link to nothing, as `held` is still null then.
      EXPECT_EQ(key->GetPrevious(), held) << what;
      held = key;
    }
    EXPECT_EQ(key, held) << what << ", bar " << m->GetSystemIndex();
    if (key)
      EXPECT_NE(std::find(key->GetMeasures().begin(), key->GetMeasures().end(), static_cast<IChunkMeasure*>(m)),
                key->GetMeasures().end())
          << what;
  }
  // The walk above shows that each bar stands in its key's list. This one goes the other way: the
  // list may hold no bar of another staff, as could remain after a swap between staves.
  for (CMeasure* m : staff->GetMeasures())
    if (CKeySignatureChunk* key = m->GetKeySignature())
      for (IChunkMeasure* member : key->GetMeasures()) EXPECT_EQ(member->GetStaff(), staff) << what;
}

// A bar that begins a key, exchanged with a bar of another staff, begins that key in its new
// place; each staff's runs stay whole; undo puts the memberships back byte for byte.
TEST_F(Fixture, SwappedBarsKeepEachStaffsKeyRuns) {
  BuildScore();
  CStaff* treble = Staff(0, 0);
  CStaff* bass = Staff(0, 1);
  // Kept to compare by address: the swap must move this very key and not make a copy.
  CKeySignatureChunk* key = midKey;
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        // Before the swap the treble's bars 2 and 3 name the key and the bass has none. Treble bar
        // 2, where the key begins, changes places with bass bar 0.
        AddSwapMeasures(transaction.get(), treble, 2, bass, 0);
        transaction->End();
      },
      "swap key start");
  ExpectKeyRunsWhole(treble, "treble after");
  ExpectKeyRunsWhole(bass, "bass after");
  // With its beginning gone from the staff, the key no longer reaches treble bar 3; in the bass it
  // now runs from bar 0 to the last bar.
  EXPECT_EQ(treble->GetMeasureAt(3)->GetKeySignature(), nullptr);
  EXPECT_EQ(bass->GetMeasureAt(0)->GetKeySignature(), key);
  EXPECT_EQ(bass->GetMeasureAt(3)->GetKeySignature(), key);
  ASSERT_EQ(history.Undo(), 1);
  ExpectKeyRunsWhole(treble, "treble undone");
  ExpectKeyRunsWhole(bass, "bass undone");
  EXPECT_EQ(treble->GetMeasureAt(3)->GetKeySignature(), key);
  EXPECT_EQ(bass->GetMeasureAt(0)->GetKeySignature(), nullptr);
  // Drops the undone swap, so the second one starts from the built score with nothing left to
  // redo.
  history.DiscardRedo();
  // Within one staff: the key's first bar moved later leaves the bars before it keyless.
  RoundTrip(
      1,
      [&] {
        transaction->Begin(1);
        AddSwapMeasures(transaction.get(), treble, 2, treble, 0);
        transaction->End();
      },
      "swap in staff");
  ExpectKeyRunsWhole(treble, "treble in staff");
  // The bar that begins the key now stands at place 0, so the run covers the staff from its start.
  // Place 2 holds the former first bar, which had no key and now falls inside the run.
  EXPECT_EQ(treble->GetMeasureAt(0)->GetKeySignature(), key);
  EXPECT_EQ(treble->GetMeasureAt(2)->GetKeySignature(), key);
}

// Many edits of the table one after the other, each its own step on what the score holds
// at that moment (contents, bar columns, staves), undone to the start and redone to the end.
TEST_F(Fixture, SeededEditsUndoToTheStartAndRedoToTheEnd) {
  BuildScore();
  // Taken after BuildScore, whose direct edits are not part of the history, so undoing every step
  // must lead back to exactly these bytes.
  const std::string start = undo_test::SavedBytes(score);
  // A fixed seed, so that a failing sequence can be run again.
  uint32_t seed = 12345;
  // A linear congruential generator; the unsigned product wraps at 32 bits by definition. The low
  // bits of such a generator repeat after short periods, so eight are dropped. What remains is
  // below 2^24 and fits the int32_t casts.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  int made = 0, splits = 0;
  for (int i = 0; i < 200; ++i) {
    // No edit below adds or deletes a part, so these two pointers hold through all rounds. Columns
    // and staves do come and go and are looked up afresh in each round.
    CPart* part = parts[next() % 2];
    CSystemManager* grid = part->GetSystemManager();
    // The modulus is the count at this moment. It can't be 0: columns are deleted only while more
    // than two stand, and staves are never deleted.
    CSystem* column = grid->GetSystem(int32_t(next() % uint32_t(grid->GetSystemCount())));
    CStaff* staff = grid->GetStaff(int32_t(next() % uint32_t(grid->GetStaffCount())));
    CMeasure* m = column->GetMeasure(staff->GetIndex());
    ASSERT_NE(m, nullptr);
    CUndoTransaction* t = transaction.get();
    // Compared after the step is closed to tell whether this round left something to undo.
    const size_t steps = history.GetUndoCount();
    transaction->Begin(1);
    switch (next() % 14) {
      case 0: m->SetParamUndoable(t, 1, int32_t(next() % 1000)); break;
      case 1: column->ResizeUndoable(t, 5000 + int32_t(next() % 20000)); break;
      case 2: m->SetVisibleUndoable(t, (next() & 1) != 0); break;
      case 3:
        // A stem with a single head is left alone, so this case takes a head off a chord and never
        // the last one.
        if (CStemChunk* stem = FirstStem(m); stem && stem->GetNotes().size() > 1)
          stem->GetNotes()[next() % stem->GetNotes().size()]->DeleteUndoable(t, 0);
        break;
      case 4:
        // An earlier round may have deleted the bar's rest; the round then records no edit.
        if (CRestChunk* rest = FirstRest(m)) rest->DeleteUndoable(t, 0);
        break;
      case 5:
        // At most eight columns, to keep the score small. The + 1 allows the place after the last
        // column as well.
        if (grid->GetSystemCount() < 8)
          grid->InsertSystem(t, int32_t(next() % uint32_t(grid->GetSystemCount() + 1)), (next() & 1) != 0);
        break;
      case 6:
        // Keeps at least two columns, so later rounds have bars to work on.
        if (grid->GetSystemCount() > 2) column->DeleteUndoable(t);
        break;
      case 7:
        if (grid->GetStaffCount() < 4) grid->InsertStaffUndoable(t, 0, int32_t(next() % 4));
        break;
      case 8: m->SetParamUndoable(t, 0, int32_t(next() % 500)); break;
      case 9: CreateVerticalEventUndoable(t, m, int32_t(next() % 30000)); break;
      case 10:
        // Heights run from -20 to 19.
        if (CStemChunk* stem = FirstStem(m)) stem->SetHeightUndoable(t, int32_t(next() % 40) - 20);
        break;
      case 11:
        if (CStemChunk* stem = FirstStem(m)) stem->DeleteUndoable(t, 0);
        break;
      case 12: {
        // Two crossings of the part change places (each bar keeps its own content).
        CStaff* other = grid->GetStaff(int32_t(next() % uint32_t(grid->GetStaffCount())));
        // The second crossing is drawn without regard to the first, so it may lie in the same
        // staff, the same column or be the same bar.
        const int32_t to = int32_t(next() % uint32_t(grid->GetSystemCount()));
        AddSwapMeasures(t, staff, grid->IndexOfSystem(column), other, to);
        break;
      }
      case 13:
        // A chord of the bar split in two stems (made even by a new head first).
        if (CStemChunk* stem = FirstStem(m)) {
          // An odd chord gets one more head first. The new head's step is one of 1, 3, 5, 7 and 9,
          // which differs from the 2, 4 and 6 that BuildScore gives. The head and the split belong
          // to one step and are undone together.
          if (stem->GetNotes().size() % 2 != 0)
            CreateNoteUndoable(t, stem, CNoteChunk::kOwnStaff | (32768u + 1 + 2 * (next() % 5)));
          if (score_tree::SplitChordUndoable(t, *stem)) ++splits;
        }
        break;
    }
    transaction->End();
    // Rounds whose condition failed leave the count as it was and are not counted as made.
    if (size_t(history.GetUndoCount()) > steps) ++made;
  }
  const std::string end = undo_test::SavedBytes(score);
  // Checked before anything is undone, on the score as all the edits together have left it.
  for (CPart* part : parts)
    for (CStaff* staff : part->GetSystemManager()->GetStaves()) ExpectKeyRunsWhole(staff, "after the edits");
  // Undo returns 1 for each step it takes back, so the loop runs until no step is left. The
  // history has to keep every step of the 200 rounds for the bytes to match the start.
  while (history.Undo() == 1) {
  }
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), start), "");
  while (history.Redo() == 1) {
  }
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), end), "");
  // The rounds could pass by doing nothing; more than half must have left a step and at least one
  // chord must have been split.
  EXPECT_GT(made, 100);
  EXPECT_GT(splits, 0);
}

}  // namespace
