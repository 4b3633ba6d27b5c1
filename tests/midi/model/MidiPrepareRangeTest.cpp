// Fitting a part's systems to a range: systems are appended undoably up to the range's
// end; a range whose bars already begin and end systems changes nothing; a system of a
// part without score is never cut.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ScoreSyncObject.h"
#include "undo/UndoTransaction.h"
#include "ModelFakes.h"

namespace {

// An operation with its own undo, standing in for the MIDI undo operations.
class ReversibleOperation : public COperation {
 public:
  ReversibleOperation(std::function<bool()> run, std::function<bool()> undo)
      : m_run(std::move(run)), m_undo(std::move(undo)) {}
  // The inverse is the same pair swapped, so the inverse of an inverse runs the change again. Both
  // functions are copied, which leaves this operation usable.
  std::unique_ptr<COperation> CreateInverse() const override {
    return std::make_unique<ReversibleOperation>(m_undo, m_run);
  }
  bool Execute() override { return m_run(); }

 private:
  std::function<bool()> m_run, m_undo;
};

// Each operation the range tests need carries both directions. The log is written when an
// operation is made, so an empty log proves that the model asked for no change at all.
class ReversibleOperations : public IMidiOperationFactory {
 public:
  std::vector<std::string> log;
  std::unique_ptr<COperation> Make(std::string name, std::function<bool()> run, std::function<bool()> undo) {
    log.push_back(std::move(name));
    return std::make_unique<ReversibleOperation>(std::move(run), std::move(undo));
  }
  std::unique_ptr<COperation> DivisionChg(CMidi*, int32_t) override { return nullptr; }
  std::unique_ptr<COperation> SystemIns(CMidiPart* part, uint32_t id, int32_t index) override {
    const auto sid = static_cast<int32_t>(id);
    return Make(
        "system", [=] { return part->CreateSystem(sid, index, false) != nullptr; },
        [=] {
          // The system is looked up by id because its pointer is not known when the operation is
          // made: the object comes into being when the first function runs. RemoveSystem takes it
          // out of the part without freeing it, so the delete has to come after.
          CMidiSystem* s = part->FindSystemById(sid);
          if (!s) return false;
          part->RemoveSystem(s, true);
          delete s;
          return true;
        });
  }
  std::unique_ptr<COperation> MeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id) override {
    const auto mid = static_cast<int32_t>(id);
    return Make(
        "measure",
        [=] { return track->InsertMeasure(system->GetIndex(), new CMidiMeasure(mid), system); },
        [=] {
          // A missing measure makes the undo fail instead of passing null on to RemoveMeasure.
          CMidiMeasure* m = track->FindMeasureById(mid);
          return m && track->RemoveMeasure(m, false, true);
        });
  }
  std::unique_ptr<COperation> MeasureDel(CMidiMeasure*) override { return nullptr; }
  std::unique_ptr<COperation> TimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c,
                                               int32_t t) override {
    // The old meter is read here, when the operation is made, and not inside the undo function,
    // which would by then find the new values.
    const int32_t on = system->GetNumerator(), od = system->GetDenominator(), oc = system->GetClocksPerClick(),
                  ot = system->GetThirtySecondsPerQuarter();
    return Make(
        "meter", [=] { system->SetTimeSignature(n, d, c, t); return true; },
        [=] { system->SetTimeSignature(on, od, oc, ot); return true; });
  }
  std::unique_ptr<COperation> InstrumentIns(uint32_t, int32_t, int32_t, int32_t, bool, bool) override { return nullptr; }
  std::unique_ptr<COperation> InstrumentDel(CMidiInstrument*) override { return nullptr; }
  std::unique_ptr<COperation> InstrumentChg(CMidiInstrument*, int32_t) override { return nullptr; }
  std::unique_ptr<COperation> TrackIns(CMidiPart*, uint32_t, int32_t, const std::string&) override { return nullptr; }
};

// Gives the history access to the song's objects by path. It has no score to offer, and it does
// not own the song.
class RangeUndoDocument : public IUndoDocument {
 public:
  explicit RangeUndoDocument(CMidi* song) : m_song(song) {}
  IScorePathResolver* GetUndoScore() override { return nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return m_song; }
  void CountAutosaveEdit() override {}

 private:
  CMidi* m_song;
};

// A part without score: the conductor track and one track, two bars of 4/4 at 480.
class PrepareRange : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMidiOperationFactory(&m_ops);
    m_history.SetDocument(&m_undoDoc);
    m_doc.song->SetDivision(480);
    m_part = m_doc.song->CreatePart(0);
    m_track = new CMidiTrack(m_doc.song->NextObjectId(), m_part, false);
    m_part->AppendTrack(m_track);
    m_part->AppendSystem(true);
    m_part->AppendSystem(true);
  }
  void TearDown() override {
    // Tests that call Undo leave redo steps behind; they are dropped while the song they refer to
    // still exists.
    m_history.DiscardRedo();
    SetMidiOperationFactory(nullptr);
  }

  // Begin and End enclose one call, so everything PrepareRange adds becomes a single undo step. A
  // call that adds nothing leaves no step.
  CMidiSystem* Prepare(int32_t start, int32_t end) {
    m_tx.Begin(44093);
    CMidiSystem* first = m_part->PrepareRange(&m_tx, start, end);
    m_tx.End();
    return first;
  }
  // Gives each system as its start tick and bar count, so {1920, 6} is a system of six bars from
  // tick 1920. The start ticks also reveal a wrong length in any system before.
  std::vector<std::pair<int32_t, int32_t>> Systems() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext())
      out.emplace_back(s->GetStartTicks(), s->GetBarCount());
    return out;
  }

  ReversibleOperations m_ops;
  cant::test::DocumentSong m_doc;
  // This reads the song pointer while the fixture is being constructed, so m_doc has to be
  // declared before it.
  RangeUndoDocument m_undoDoc{m_doc.song.get()};
  CUndoHistory m_history;
  CUndoTransaction m_tx{&m_undoDoc, &m_history, &m_doc.document.m_counter};
  CMidiPart* m_part = nullptr;
  CMidiTrack* m_track = nullptr;
};

TEST_F(PrepareRange, RangeOnSystemBoundariesChangesNothing) {
  const auto before = Systems();
  struct Case {
    int32_t start, end, firstIndex;
  };
  // Whole bars, a range inside one bar, one across the bar line, one ending at the part's end.
  for (const Case& c : {Case{0, 1920, 0}, Case{100, 300, 0}, Case{1000, 2500, 0}, Case{1920, 3840, 1},
                        Case{3000, 3000, 1}}) {
    SCOPED_TRACE(c.start);
    // The result is the system that holds the start tick: 3000 / 1920 gives index 1. The end is
    // exclusive, so 3840, the end of the part, asks for no further system, and an empty range such
    // as 3000 to 3000 is accepted.
    CMidiSystem* first = Prepare(c.start, c.end);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetIndex(), c.firstIndex);
  }
  EXPECT_EQ(Systems(), before);
  EXPECT_TRUE(m_ops.log.empty());
  EXPECT_EQ(m_history.GetStepCount(), 0u);
}

TEST_F(PrepareRange, RangePastTheEndAppendsSystemsThatUndoTakesAway) {
  auto* control = new CMidiControlEvent(m_doc.song->NextObjectId());
  control->SetController(7);
  control->SetTimes(100, 100);
  m_track->GetMeasureAt(1)->AddEvent(control);

  // The end, 7780, lies 100 ticks into the fifth bar, so three systems are appended to the two
  // that exist. The start lies in the second bar, hence index 1.
  CMidiSystem* first = Prepare(3000, 4 * 1920 + 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetIndex(), 1);
  EXPECT_EQ(Systems(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1920, 1}, {3840, 1}, {5760, 1}, {7680, 1}}));
  for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext()) {
    EXPECT_NE(s->GetMeasureOfTrack(m_track), nullptr);
    EXPECT_NE(s->GetFirstMeasure(), nullptr);
  }
  EXPECT_EQ(control->GetAbsoluteTime(), 2020);
  // The three systems and their measures form one step, so a single Undo takes them all away. The
  // event in the second bar is untouched by either direction.
  ASSERT_EQ(m_history.GetStepCount(), 1u);

  m_history.Undo();
  EXPECT_EQ(Systems(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1920, 1}}));
  EXPECT_EQ(m_track->GetMeasureCount(), 2);
  EXPECT_EQ(control->GetAbsoluteTime(), 2020);
}

TEST_F(PrepareRange, SystemOfAPartWithoutScoreIsNotCut) {
  CMidiSystem* second = m_part->GetSystem(1);
  second->SetBarCount(4);  // bars 2 to 5 in one system
  auto* control = new CMidiControlEvent(m_doc.song->NextObjectId());
  control->SetController(7);
  // The time counts from the system's start at 1920, so the event stands in the system's fourth
  // bar, at absolute 7685. Any cut of this system would have to move it.
  control->SetTimes(3 * 1920 + 5, 3 * 1920 + 5);
  second->GetMeasureOfTrack(m_track)->AddEvent(control);
  const auto before = Systems();

  // Whole system, or an empty range at its start: nothing to cut.
  EXPECT_EQ(Prepare(1920, 5 * 1920), second);
  // The system runs from 1920 to 9600, so both ranges begin where it begins and neither end falls
  // inside it.
  EXPECT_EQ(Prepare(1920, 1920), second);
  // From its second bar, or up to its third: the system would have to be cut.
  EXPECT_EQ(Prepare(2 * 1920, 5 * 1920), nullptr);
  // Tick 3841 is one tick into the bar that starts at 3840. That bar would have to be included,
  // which puts the cut at 5760, inside the system. The call refuses with null before it changes
  // anything.
  EXPECT_EQ(Prepare(1920, 2 * 1920 + 1), nullptr);
  EXPECT_EQ(Systems(), before);
  EXPECT_EQ(control->GetAbsoluteTime(), 1920 + 3 * 1920 + 5);
  EXPECT_TRUE(m_ops.log.empty());
}

TEST_F(PrepareRange, InvalidRangeIsRefused) {
  // A negative start or an end before the start is refused, and no system is appended on the way.
  EXPECT_EQ(Prepare(-1, 100), nullptr);
  EXPECT_EQ(Prepare(500, 100), nullptr);
  EXPECT_EQ(m_part->GetSystemCount(), 2);
}

// A bar column of the score that may be a multi-bar rest; its MIDI system stands for as
// many bars as the rest counts (the score-to-MIDI bridge keeps them in line).
class FakeColumn : public CScoreSyncObject, public IScoreSystemPartner {
 public:
  // SetSyncPartner ties the column to its system, which is how the system's GetScoreSystem finds
  // it later.
  explicit FakeColumn(CMidiSystem* system) : m_system(system) { SetSyncPartner(system); }
  uint32_t GetColumnDuration() const override { return 0; }
  int32_t GetMultiRestCount() const override { return m_rest; }
  void SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count) override {
    // The old count is kept for the undo. Both functions hold a bare pointer to this column, so
    // the column must live as long as the operations can still run.
    const int32_t old = m_rest;
    transaction->Add(std::make_unique<ReversibleOperation>([this, count] { return Set(count); },
                                                           [this, old] { return Set(old); }));
  }
  void ComputeVerticalTimes() override {}
  void SetTimeSignatureUndoable(CUndoTransaction*, int32_t, int32_t) override {}

 private:
  bool Set(int32_t count) {
    m_rest = count;
    // A count of 0 means an ordinary bar, which still takes one bar in the MIDI system; a rest of
    // six makes the system six bars long.
    m_system->SetBarCount(count > 0 ? count : 1);
    return true;
  }
  CMidiSystem* m_system;
  int32_t m_rest = 0;
};

class FakeScorePart : public CScoreSyncObject, public IScorePartPartner {
 public:
  explicit FakeScorePart(CMidiPart* part) : m_part(part) { SetSyncPartner(part); }
  std::string GetName() const override { return "Piano"; }
  void Repaginate() override {}
  bool HasSystemManager() const override { return true; }
  int32_t CountRealStaves() const override { return 1; }
  void BuildPerformedOrder(CPlayOrder&) override {}
  CMidiSystem* InsertSystemUndoable(CUndoTransaction* transaction, int32_t index) override {
    // The id is drawn once, outside the functions, so the system can be found by it again in the
    // undo and after Add.
    const auto id = static_cast<int32_t>(transaction->NewObjectId());
    transaction->Add(std::make_unique<ReversibleOperation>(
        [this, id, index] {
          // Here the system is created together with its measures, so no separate measure
          // operations are needed. Undo deletes the system but leaves the column in the vector,
          // where pointers to it stay valid.
          columns.push_back(std::make_unique<FakeColumn>(m_part->CreateSystem(id, index, true)));
          return true;
        },
        [this, id] {
          CMidiSystem* s = m_part->FindSystemById(id);
          if (!s) return false;
          m_part->RemoveSystem(s, true);
          delete s;
          return true;
        }));
    // Add has already run the operation at this point; otherwise there would be no system to find.
    return m_part->FindSystemById(id);
  }
  // Goes through the system's partner because the vector is in order of creation, not of position.
  // The result is null when the partner is not a FakeColumn.
  FakeColumn* Column(CMidiSystem* s) { return dynamic_cast<FakeColumn*>(s->GetScoreSystem()); }

  std::vector<std::unique_ptr<FakeColumn>> columns;

 private:
  CMidiPart* m_part;
};

class ScorePrepareRange : public PrepareRange {
 protected:
  void SetUp() override {
    PrepareRange::SetUp();
    score = std::make_unique<FakeScorePart>(m_part);
    for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext())
      score->columns.push_back(std::make_unique<FakeColumn>(s));
    // Bar 1, a rest of six bars (2 to 7), bar 8 with an event.
    m_tx.Begin(1);
    // The third system is inserted while the second is still one bar long. Making that one a rest
    // of six then moves the new system's start from 3840 to 1920 + 6 * 1920 = 13440.
    CMidiSystem* last = score->InsertSystemUndoable(&m_tx, 2);
    score->Column(m_part->GetSystem(1))->SetMultiRestUndoable(&m_tx, 6);
    m_tx.End();
    m_history.DiscardRedo();
    control = new CMidiControlEvent(m_doc.song->NextObjectId());
    control->SetController(7);
    control->SetTimes(100, 100);
    last->GetMeasureOfTrack(m_track)->AddEvent(control);
    ASSERT_EQ(Systems(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1920, 6}, {13440, 1}}));
  }
  void TearDown() override {
    // The systems outlive the columns here, so they must let go of them before score.reset() frees
    // them.
    for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext()) s->DetachSyncPartner();
    score.reset();
    PrepareRange::TearDown();
  }
  std::unique_ptr<FakeScorePart> score;
  CMidiControlEvent* control = nullptr;
};

TEST_F(ScorePrepareRange, RangeOfSeveralBarsKeepsEveryBarOfTheRest) {
  using Systems_ = std::vector<std::pair<int32_t, int32_t>>;
  const auto before = Systems();
  // Bars 4 and 5, and bars 6 to 9 (past the rest's end and the part's).
  struct Case {
    int32_t start, end;
    Systems_ after;
  };
  // The first range takes bars 4 and 5 out of the rest and leaves two bars on either side: 2 + 1 +
  // 1 + 2 = 6. The second leaves bars 2 to 5 as a rest of four, makes bars 6 and 7 single, and
  // appends bar 9 because 15370 lies past the part's end at 15360.
  for (const Case& c : {Case{3 * 1920, 5 * 1920 - 1, Systems_{{0, 1}, {1920, 2}, {5760, 1}, {7680, 1}, {9600, 2}, {13440, 1}}},
                        Case{5 * 1920 + 10, 8 * 1920 + 10,
                             Systems_{{0, 1}, {1920, 4}, {9600, 1}, {11520, 1}, {13440, 1}, {15360, 1}}}}) {
    SCOPED_TRACE(c.start);
    CMidiSystem* first = Prepare(c.start, c.end);
    ASSERT_NE(first, nullptr);
    // The integer division rounds down to the bar line: 9610 becomes 9600.
    EXPECT_EQ(first->GetStartTicks(), c.start / 1920 * 1920);
    EXPECT_EQ(Systems(), c.after);
    // The pieces add up to the six bars of the old rest, so the event behind it does not move.
    EXPECT_EQ(control->GetAbsoluteTime(), 13440 + 100);
    // Undo restores the starting layout, which the next case depends on.
    m_history.Undo();
    EXPECT_EQ(Systems(), before);
  }
}

TEST_F(PrepareRange, ScorePartCutsAMultiBarRestAroundTheRange) {
  // This score is a local and is destroyed before the fixture's part, so the systems have to be
  // detached from it at the end of the test.
  FakeScorePart score(m_part);
  for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext())
    score.columns.push_back(std::make_unique<FakeColumn>(s));
  // Bar 1, a rest of six bars (2 to 7), bar 8 with an event.
  m_tx.Begin(1);
  CMidiSystem* last = score.InsertSystemUndoable(&m_tx, 2);
  score.Column(m_part->GetSystem(1))->SetMultiRestUndoable(&m_tx, 6);
  m_tx.End();
  m_history.DiscardRedo();
  auto* control = new CMidiControlEvent(m_doc.song->NextObjectId());
  control->SetController(7);
  control->SetTimes(100, 100);
  last->GetMeasureOfTrack(m_track)->AddEvent(control);
  const auto before = Systems();
  ASSERT_EQ(before, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1920, 6}, {13440, 1}}));
  // The setup has left steps of its own in the history, so the count is taken here and compared
  // with one more below.
  const size_t steps = m_history.GetStepCount();

  // The fourth bar, beats 2 to 3.
  CMidiSystem* first = Prepare(3 * 1920 + 480, 3 * 1920 + 1440);
  ASSERT_NE(first, nullptr);
  // The range, 6240 to 7200, is widened to its whole bar, 5760 to 7680. The rest keeps bars 2 and
  // 3 before it and bars 5 to 7 after it.
  EXPECT_EQ(first->GetStartTicks(), 3 * 1920);
  EXPECT_EQ(first->GetLengthTicks(), 1920);
  EXPECT_EQ(Systems(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1920, 2}, {5760, 1}, {7680, 3}, {13440, 1}}));
  EXPECT_EQ(control->GetAbsoluteTime(), 13440 + 100);

  ASSERT_EQ(m_history.GetStepCount(), steps + 1);
  m_history.Undo();
  EXPECT_EQ(Systems(), before);
  EXPECT_EQ(control->GetAbsoluteTime(), 13440 + 100);
  for (CMidiSystem* s = m_part->GetFirstSystem(); s; s = s->GetNext()) s->DetachSyncPartner();
}

}  // namespace
