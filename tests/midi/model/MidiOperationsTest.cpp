// The model's undoable structure changes, run through a stand-in for the MIDI undo
// operations that applies each change directly.
#include <gtest/gtest.h>

#include <functional>

#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"
#include "ModelFakes.h"

namespace {

// Execute runs the stored function, while the inverse does nothing and reports success. Undoing
// such an operation therefore leaves the model as it is; these tests check the forward change.
class DirectOperation : public COperation {
 public:
  explicit DirectOperation(std::function<bool()> run) : m_run(std::move(run)) {}
  std::unique_ptr<COperation> CreateInverse() const override {
    return std::make_unique<DirectOperation>([] { return true; });
  }
  bool Execute() override { return m_run(); }

 private:
  std::function<bool()> m_run;
};

class DirectOperations : public IMidiOperationFactory {
 public:
  std::vector<std::string> log;
  // The name is logged when the operation is made, not when it runs, so the log shows the order in
  // which the model asked for changes. The function's result becomes the operation's success.
  template <class F>
  std::unique_ptr<COperation> Make(std::string name, F f) {
    log.push_back(std::move(name));
    return std::make_unique<DirectOperation>(std::function<bool()>(f));
  }
  std::unique_ptr<COperation> DivisionChg(CMidi* song, int32_t division) override {
    return Make("division", [=] { song->SetDivision(division); return true; });
  }
  // The system is created without measures; those come one by one through MeasureIns, as separate
  // operations.
  std::unique_ptr<COperation> SystemIns(CMidiPart* part, uint32_t id, int32_t index) override {
    return Make("system", [=] { return part->CreateSystem(static_cast<int32_t>(id), index, false) != nullptr; });
  }
  std::unique_ptr<COperation> MeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id) override {
    return Make("measure", [=] {
      // The system's index is read when the operation runs, so it is right even if the system has
      // moved since the operation was made.
      return track->InsertMeasure(system->GetIndex(), new CMidiMeasure(static_cast<int32_t>(id)), system);
    });
  }
  std::unique_ptr<COperation> MeasureDel(CMidiMeasure* measure) override {
    return Make("measure-del", [=] { return measure->GetTrack()->RemoveMeasure(measure, false, true); });
  }
  std::unique_ptr<COperation> TimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c, int32_t t) override {
    return Make("meter", [=] { system->SetTimeSignature(n, d, c, t); return true; });
  }
  std::unique_ptr<COperation> InstrumentIns(uint32_t, int32_t, int32_t, int32_t, bool, bool) override { return nullptr; }
  std::unique_ptr<COperation> InstrumentDel(CMidiInstrument*) override { return nullptr; }
  std::unique_ptr<COperation> InstrumentChg(CMidiInstrument*, int32_t) override { return nullptr; }
  std::unique_ptr<COperation> TrackIns(CMidiPart* part, uint32_t id, int32_t index, const std::string& name) override {
    return Make("track", [=] {
      // The track is built inside the function, so no track exists until the operation runs.
      auto* t = new CMidiTrack(static_cast<int32_t>(id), part, false);
      t->SetName(name);
      return part->InsertTrack(static_cast<size_t>(index), t);
    });
  }
};

class MidiOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMidiOperationFactory(&m_ops);
    m_part = m_doc.song->CreatePart(0);
    m_track = new CMidiTrack(m_doc.song->NextObjectId(), m_part, false);
    m_part->AppendTrack(m_track);
  }
  // The factory is a member of the fixture, so the global pointer to it must be cleared before the
  // fixture is destroyed, or the next user would reach a dead object.
  void TearDown() override { SetMidiOperationFactory(nullptr); }

  DirectOperations m_ops;
  cant::test::DocumentSong m_doc;
  // It works without a document or a history and takes object ids from the document's counter, so
  // m_doc has to be declared before it.
  CUndoTransaction m_tx{nullptr, nullptr, &m_doc.document.m_counter};
  CMidiPart* m_part = nullptr;
  CMidiTrack* m_track = nullptr;
};

TEST_F(MidiOperations, InsertedSystemTakesThePreviousMeterAndAMeasurePerTrack) {
  m_doc.song->SetDivision(480);
  m_part->AppendSystem(true)->SetTimeSignature(3, 4, 24, 8);
  // Index 1 is one past the last system, so this appends. The start tick of 1440 follows from the
  // 3/4 bar before it: 3 * 480.
  CMidiSystem* added = CMidiSystem::InsertSystemUndoable(&m_tx, m_part, 1);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetIndex(), 1);
  EXPECT_EQ(added->GetNumerator(), 3);
  EXPECT_NE(added->GetMeasureOfTrack(m_track), nullptr);
  EXPECT_NE(added->GetMeasureOfTrack(m_part->GetTrack(0)), nullptr);
  EXPECT_EQ(added->GetStartTicks(), 1440);
}

TEST_F(MidiOperations, ShorterBarsAfterADivisionChangeGetSystemsToHoldTheSong) {
  m_doc.song->SetDivision(480);
  m_part->AppendSystem(true);
  m_part->AppendSystem(true);
  auto* e = new CMidiControlEvent(m_doc.song->NextObjectId());
  e->SetController(7);
  e->SetTimes(100, 100);
  m_track->GetMeasureAt(1)->AddEvent(e);
  m_tx.Begin(1);  // the caller's step (the MIDI file settings)
  // Two bars of 1920 ticks make 3840. At 240 a bar has 960, so four systems are needed to cover
  // the same length. The event stays at 1920 + 100 = 2020, which now lies in the third bar (1920
  // to 2879).
  m_doc.song->ChangeDivisionUndoable(&m_tx, 240);
  m_tx.End();
  EXPECT_EQ(m_doc.song->GetDivision(), 240);
  EXPECT_EQ(m_part->GetSystemCount(), 4);
  EXPECT_EQ(m_part->GetLengthTicks(), 3840);
  EXPECT_EQ(e->GetAbsoluteTime(), 2020);
  EXPECT_EQ(e->GetMeasure(), m_track->GetMeasureAt(2));
  // The division is the last change asked for, so no further structure operation follows it.
  EXPECT_EQ(m_ops.log.back(), "division");
  m_ops.log.clear();
  m_doc.song->ChangeDivisionUndoable(&m_tx, 240);  // unchanged: nothing
  EXPECT_TRUE(m_ops.log.empty());
}

TEST_F(MidiOperations, DeletingAMeasureTakesItsEventsAndTheMeasure) {
  m_part->AppendSystem(true);
  m_part->AppendSystem(true);
  CMidiMeasure* m = m_track->GetMeasureAt(1);
  m->AddEvent(new CMidiNote(m_doc.song->NextObjectId(), 60, 90, 0, 10));
  // The system itself stays, with an empty slot for this track. The other tracks may still have
  // measures there, so a null from GetMeasureOfTrack is a normal result.
  m->DeleteUndoable(&m_tx);
  EXPECT_EQ(m_track->GetMeasureCount(), 1);
  EXPECT_EQ(m_part->GetSystem(1)->GetMeasureOfTrack(m_track), nullptr);
}

TEST_F(MidiOperations, NewTrackGetsAMeasureInEverySystem) {
  m_part->AppendSystem(true);
  m_part->AppendSystem(true);
  // Index 0 is the conductor track, so inserting at 1 pushes the existing track from 1 to 2. The
  // systems were there before the new track, which is why it has to be given a measure in each.
  CMidiTrack* track = CMidiPart::CreateTrackUndoable(&m_tx, m_part, 1, "Bass");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetTrackIndex(), 1);
  EXPECT_EQ(track->GetName(), "Bass");
  EXPECT_EQ(track->GetMeasureCount(), 2);
  EXPECT_EQ(m_track->GetTrackIndex(), 2);
  for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext()) EXPECT_NE(s->GetMeasureOfTrack(track), nullptr);
}

TEST_F(MidiOperations, WithoutTheUndoOperationsStructureEditsDoNothing) {
  // This takes away the factory that SetUp installed. Without one the insertion returns null and
  // the division keeps the song's initial 120; the one system counted below comes from the direct
  // AppendSystem call.
  SetMidiOperationFactory(nullptr);
  m_part->AppendSystem(true);
  EXPECT_EQ(CMidiSystem::InsertSystemUndoable(&m_tx, m_part, 1), nullptr);
  m_doc.song->ChangeDivisionUndoable(&m_tx, 240);
  EXPECT_EQ(m_doc.song->GetDivision(), 120);
  EXPECT_EQ(m_part->GetSystemCount(), 1);
}

}  // namespace
