// The System Manager's score side on a real part: unticked voices are hidden bar by bar,
// undoably, and the hidden flags travel in the saved score.
#include <gtest/gtest.h>

#include <memory>

#include "midi/model/MidiInstrument.h"
#include "score/model/ClefChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/RestChunk.h"
#include "tools/setup/SystemManagerScore.h"
#include "undo/ops/MusicPartFixture.h"

namespace {

class SystemManagerScoreTest : public undo_test::MusicPartFixture {
 protected:
  // The hidden flags of the chunks of one voice in the bar, in event order.
  static std::vector<bool> HiddenInVoice(const CMeasure* m, int32_t voice) {
    std::vector<bool> hidden;
    for (CDurationChunk* d = m->FindNextVoiceChunk(nullptr, voice); d; d = m->FindNextVoiceChunk(d, voice))
      hidden.push_back(d->IsHidden());
    return hidden;
  }
};

TEST_F(SystemManagerScoreTest, UntickedVoicesAreHiddenInEveryBarOfThePartAsOneUndoableStep) {
  CPart* part = MusicPart(2, 3);
  // A second voice on the second staff: a rest beside the chord of every bar.
  for (int32_t c = 0; c < 3; ++c) {
    CVerticalEventChunk* event = MeasureAt(part, c, 1)->FindNextVerticalEvent(nullptr);
    int32_t voice = 1;
    ASSERT_TRUE(event->AddVoice(new CRestChunk(++document.counter, 4), voice));
  }
  CSystemManagerScore staves(part, {}, {});
  ASSERT_EQ(HiddenInVoice(MeasureAt(part, 0, 1), 1), std::vector<bool>{false});
  // The chord and rest of staff 1 take voice 0; staff 2 keeps voice 0, loses voice 1.
  const std::vector<std::array<int32_t, 4>> table = {{1, 1, 1, 1}, {1, 0, 1, 1}};
  RoundTripInStep([&](CUndoTransaction* t) { staves.HideVoices(t, table, ISystemManagerScore::kPart); },
                  "hide voice 2 of staff 2");
  for (int32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(HiddenInVoice(MeasureAt(part, c, 1), 1), std::vector<bool>{true});
    EXPECT_EQ(HiddenInVoice(MeasureAt(part, c, 1), 0), (std::vector<bool>{false, false}));
    EXPECT_EQ(HiddenInVoice(MeasureAt(part, c, 0), 0), (std::vector<bool>{false, false}));
  }
  // A ticked table changes nothing; a table shorter than the part leaves the rest alone.
  const size_t steps = history.GetStepCount();
  transaction->Begin(1);
  staves.HideVoices(transaction.get(), {{1, 1, 1, 1}}, ISystemManagerScore::kPart);
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), steps);
}

TEST_F(SystemManagerScoreTest, NamingAStaffLetsItsVoicesFollowTheStaffsTransposition) {
  CPart* part = MusicPart(1, 1);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  staff->GetVoiceInstrument(2)->SetTranspose(-12);
  ASSERT_TRUE(staff->GetVoiceInstrument(2)->HasOwnTranspose());
  CSystemManagerScore staves(part, {}, {});
  CStaffEntry entry = staves.PartStaves()[0];
  entry.name = "Bassoon";
  RoundTripInStep([&](CUndoTransaction* t) { staves.ApplyNames(t, entry); }, "name the staff");
  for (int32_t v = 0; v < CStaff::kVoices; ++v) EXPECT_FALSE(staff->GetVoiceInstrument(v)->HasOwnTranspose()) << v;
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(staff->GetVoiceInstrument(2)->GetOwnTranspose(), -12);
}

TEST_F(SystemManagerScoreTest, WithoutACurrentSystemTheSystemReachHidesNothing) {
  CPart* part = MusicPart(1, 2);
  CSystemManagerScore staves(part, [] { return nullptr; }, {});
  staves.HideVoices(nullptr, {{0, 0, 0, 0}}, ISystemManagerScore::kSystem);
  staves.HideVoices(nullptr, {{0, 0, 0, 0}}, ISystemManagerScore::kSystemToEnd);
  EXPECT_EQ(HiddenInVoice(MeasureAt(part, 0, 0), 0), (std::vector<bool>{false, false}));
  staves.HideVoices(nullptr, {{0, 1, 1, 1}}, ISystemManagerScore::kPart);
  EXPECT_EQ(HiddenInVoice(MeasureAt(part, 1, 0), 0), (std::vector<bool>{true, true}));
}

TEST_F(SystemManagerScoreTest, OnlyOssiaStavesWithoutAShownBarAreRemoved) {
  CPart* part = MusicPart(2, 2);
  CSystemManager* grid = part->GetSystemManager();
  CStaff* emptied = grid->InsertStaffUndoable(nullptr, 1, 1);
  CStaff* showing = grid->InsertStaffUndoable(nullptr, 2, 3);
  ASSERT_TRUE(emptied && showing);
  for (CStaff* ossia : {emptied, showing})
    for (int32_t c = 0; c < 2; ++c) ossia->GetMeasure(c)->SetVisibleRaw(false);
  showing->GetMeasure(1)->SetVisibleRaw(true);
  CStaff* real = grid->GetStaff(0);
  real->HideAllMeasuresUndoable(nullptr);  // a real staff stays however empty
  RoundTripInStep([&](CUndoTransaction* t) { EXPECT_EQ(grid->RemoveEmptyOssiaStaves(t), 1); }, "remove ossia");
  EXPECT_EQ(grid->GetStaffCount(), 3);
  EXPECT_EQ(grid->IndexOfStaff(emptied), 2147483647);
  EXPECT_NE(grid->IndexOfStaff(showing), 2147483647);
  EXPECT_EQ(grid->IndexOfStaff(real), 0);
}

// Refreshing the staves lets every bar of every staff read its events again: a clef an event
// kept from before its bar changed hands gives way to the one in force.
TEST_F(SystemManagerScoreTest, RefreshingTheStavesGivesEveryEventTheClefInForce) {
  CPart* part = MusicPart(2, 2);
  CSystemManager* grid = part->GetSystemManager();
  auto stray = std::make_unique<CClefChunk>(++document.counter, CClefChunk::kBass);
  std::vector<std::pair<CVerticalEventChunk*, CClefChunk*>> events;
  for (int32_t c = 0; c < 2; ++c)
    for (int32_t s = 0; s < 2; ++s) {
      CVerticalEventChunk* chord = MeasureAt(part, c, s)->FindNextVerticalEvent(nullptr);
      ASSERT_NE(chord, nullptr);
      ASSERT_NE(chord->GetClef(), nullptr);
      events.emplace_back(chord, chord->GetClef());
      chord->SetClef(stray.get());
    }
  grid->RefreshStaves(nullptr);
  for (const auto& [chord, inForce] : events) EXPECT_EQ(chord->GetClef(), inForce);
}

// Insert Above and Insert Below: the new staff is set up after the staff above it (the one above
// the first after the first): its instrument, its bars' spacing and its opening clef; a name
// that is another staff's already gets a number. Undo takes the staff away.
TEST_F(SystemManagerScoreTest, AnInsertedStaffTakesItsNeighboursClefAndANameOfItsOwn) {
  CPart* part = MusicPart(2, 3);
  CSystemManager* grid = part->GetSystemManager();
  CStaff* lower = grid->GetStaff(1);
  lower->GetMeasureAt(0)->GetClefAt(0)->SetKindUndoable(nullptr, CClefChunk::kBass);
  grid->GetStaff(0)->SetNamesUndoable(nullptr, "Piano", "Pno.");
  lower->SetNamesUndoable(nullptr, "Piano", "Pno.");
  CSystemManagerScore staves(part, {}, {});
  struct Case {
    int32_t index;    // where the staff goes among the real staves
    int32_t model;    // the staff it is set up after, before the insertion
    int32_t clef;     // the opening clef it gets
  };
  for (const Case c : {Case{0, 0, CClefChunk::kTreble}, Case{2, 1, CClefChunk::kBass}, Case{1, 0, CClefChunk::kTreble}}) {
    SCOPED_TRACE(c.index);
    const CStaff* model = grid->GetStaff(c.model);
    const size_t steps = history.GetStepCount();
    staves.InsertStaff(transaction.get(), c.index);
    ASSERT_EQ(history.GetStepCount(), steps + 1);
    ASSERT_EQ(grid->GetStaffCount(), 3);
    CStaff* added = grid->GetStaff(c.index);
    ASSERT_NE(added, nullptr);
    CClefChunk* clef = added->GetMeasureAt(0)->GetOpeningClef();
    ASSERT_NE(clef, nullptr) << "no clef";
    EXPECT_EQ(clef->GetKind(), c.clef);
    EXPECT_EQ(added->GetInstrumentIndex(), model->GetInstrumentIndex());
    EXPECT_EQ(added->GetMeasureAt(1)->GetParam(0), model->GetMeasureAt(1)->GetParam(0));
    EXPECT_EQ(added->GetName(), "Piano 2");
    EXPECT_EQ(added->GetAbbreviation(), "Pno.2");
    ASSERT_EQ(history.Undo(), 1);
    EXPECT_EQ(grid->GetStaffCount(), 2);
    history.DiscardRedo();
  }
}

}  // namespace
