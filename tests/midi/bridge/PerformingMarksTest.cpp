// Dynamics ranges, tempo changes and trills of a score as they are heard: the marks get
// their groups when the MIDI form is built, and the groups read the marks' values and cover
// (division 480, a quarter at 120 beats per minute).
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "BridgeTestFixture.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/bridge/SpanningMarkGroups.h"
#include "score/model/HitPool.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

using namespace bridge_test;

namespace {

class PerformingMarksTest : public NoteEventsTest {
 protected:
  void Attach() {
    score.SetDefaultTempo(4, 0, 120);
    NoteEventsTest::Attach();
    song.SetDivision(480);
    EXPECT_TRUE(BuildMidiFromScore(&score, &song));
    FlushAll();
  }
  void FlushAll() {
    for (int32_t c = 0; c < 3; ++c)
      if (CMidiMeasure* m = Measure(c)->GetMidiMeasure()) m->FlushPendingUpdates(true);
  }
  // The mark on the staff, from just before the event of `fromQuarter` in `fromBar` to just
  // after the one of `toQuarter` in `toBar`.
  template <class Mark>
  Mark* Span(Mark* mark, int32_t fromBar, int32_t fromQuarter, int32_t toBar, int32_t toQuarter) {
    mark->SetStaff(Measure(0)->GetStaff());
    auto anchor = [&](int32_t bar, bool start, int32_t position) {
      auto* end = new CLongChunkEnd(++document.counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
      end->SetPositionRaw(position);
      Measure(bar)->AddChunk(end);
      mark->AttachEnd(end);
    };
    anchor(fromBar, true, 100 + 100 * fromQuarter - 50);
    anchor(toBar, false, 100 + 100 * toQuarter + 50);
    mark->RebuildChunks();
    return mark;
  }
  std::vector<CNoteChunk*> Quarters(int32_t bars, int32_t key) {
    std::vector<CNoteChunk*> notes;
    for (int32_t b = 0; b < bars; ++b)
      for (int32_t q = 0; q < 4; ++q) notes.push_back(Note(b, q, key));
    return notes;
  }
  std::vector<std::pair<int32_t, int32_t>> Tempos() {
    std::vector<std::pair<int32_t, int32_t>> found;
    for (CMidiMeasure* m = song.GetPart(0)->GetTrack(0)->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* t = dynamic_cast<CMidiTempo*>(e); t && t->GetGroup()) found.push_back({t->GetAbsoluteTime(), t->GetBpm()});
    return found;
  }
};

// 40 to 110 over eight quarters: 40, 50 ... 110; new velocities are heard at once.
TEST_F(PerformingMarksTest, CrescendoHairpinRaisesTheVelocities) {
  std::vector<CNoteChunk*> notes = Quarters(2, 60);
  CHairpinChunkData* hairpin = Span(new CHairpinChunkData(++document.counter, 1), 0, 0, 1, 3);
  Attach();
  ASSERT_NE(dynamic_cast<CDynamicsRangeGroup*>(hairpin->GetMidiGroup()), nullptr);
  std::vector<int32_t> heard;
  for (CNoteChunk* n : notes) heard.push_back(MidiOf(n)->GetVelocity());
  EXPECT_EQ(heard, (std::vector<int32_t>{40, 50, 60, 70, 80, 90, 100, 110}));

  ASSERT_TRUE(hairpin->ChangeVelocities(nullptr, 110, 40));
  FlushAll();
  EXPECT_EQ(MidiOf(notes.front())->GetVelocity(), 110);
  EXPECT_EQ(MidiOf(notes.back())->GetVelocity(), 40);
  hairpin->DetachAndDelete(nullptr);
}

// A rit. of 100 to 50 percent over two bars of quarters: ten steps of 384 ticks from 114 down
// to 60 beats per minute, and 120 again at the end.
TEST_F(PerformingMarksTest, RitenutoSlowsDownInTenSteps) {
  Quarters(2, 60);
  CAccelerandoChunkData* rit = Span(new CAccelerandoChunkData(++document.counter, 9), 0, 0, 1, 3);
  Attach();
  ASSERT_NE(dynamic_cast<CTempoChangeGroup*>(rit->GetMidiGroup()), nullptr);
  auto* group = dynamic_cast<CTempoChangeGroup*>(rit->GetMidiGroup());
  EXPECT_EQ(group->GetCoveredStartTick(), 0);
  EXPECT_EQ(group->GetCoveredEndTick(), 3840);
  const std::vector<std::pair<int32_t, int32_t>> expected{{384, 114},  {768, 107},  {1152, 100}, {1536, 94},
                                                          {1920, 87},  {2304, 80},  {2688, 74},  {3072, 67},
                                                          {3456, 60},  {3840, 120}};
  EXPECT_EQ(Tempos(), expected);
  rit->DetachAndDelete(nullptr);
  FlushAll();
  EXPECT_TRUE(Tempos().empty());
}

// A trill of value 4 on a half G4 with a flat: eight pieces of 120 ticks, G4 and A-flat 4 in
// turn; a value whose low 6 bits are 0 plays the note as written.
TEST_F(PerformingMarksTest, TrillAlternatesWithTheFlatUpperNote) {
  CNoteChunk* g = Note(0, 0, 67, 3);
  auto* trill = new CTrillChunkData(++document.counter);
  trill->SetTrillValue(4);
  trill->SetAccidental(CTrillChunkData::kFlat);
  Span(trill, 0, 0, 0, 1);
  Attach();
  std::vector<int32_t> keys, starts, lengths;
  for (CMidiNote* n = MidiOf(g); n; n = n->GetOrnamentNext()) {
    keys.push_back(n->GetPitch());
    starts.push_back(n->GetAbsoluteTime());
    lengths.push_back(n->GetDuration());
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{67, 68, 67, 68, 67, 68, 67, 68}));
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 120, 240, 360, 480, 600, 720, 840}));
  EXPECT_EQ(lengths, std::vector<int32_t>(8, 120));

  trill->SetTrillValue(128);
  FlushAll();
  EXPECT_EQ(MidiOf(g)->GetOrnamentNext(), nullptr);
  EXPECT_EQ(MidiOf(g)->GetDuration(), 960);
  trill->DetachAndDelete(nullptr);
}

// D4 to A4 a dotted quarter later (velocities 60 and 95): D4 is cut to 103 ticks and the
// six semitones between follow, each about a seventh of the way, growing louder.
TEST_F(PerformingMarksTest, GlissandoSlidesThroughTheSemitones) {
  CNoteChunk* d = Note(0, 0, 62);
  CNoteChunk* a = Note(0, 1, 69);
  times.back().second = kQuarterUnits * 3 / 2;
  d->SetVelocityRaw(60);
  a->SetVelocityRaw(95);
  auto* glissando = new CGlissChunkData(++document.counter);
  glissando->SetStaff(Measure(0)->GetStaff());
  ASSERT_TRUE(glissando->AttachNote(d));
  ASSERT_TRUE(glissando->AttachNote(a));
  glissando->RebuildChunks();
  Attach();
  std::vector<int32_t> keys, starts, lengths, velocities;
  for (CMidiNote* n = MidiOf(d); n; n = n->GetOrnamentNext()) {
    keys.push_back(n->GetPitch());
    starts.push_back(n->GetAbsoluteTime());
    lengths.push_back(n->GetDuration());
    velocities.push_back(n->GetVelocity());
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{62, 63, 64, 65, 66, 67, 68}));
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 103, 206, 309, 412, 514, 617}));
  EXPECT_EQ(lengths, (std::vector<int32_t>{103, 103, 103, 103, 102, 103, 103}));
  EXPECT_EQ(velocities, (std::vector<int32_t>{60, 60, 65, 70, 75, 80, 85}));
  EXPECT_EQ(MidiOf(a)->GetAbsoluteTime(), 720);
  glissando->DetachAndDelete(nullptr);
  FlushAll();
  EXPECT_EQ(MidiOf(d)->GetOrnamentNext(), nullptr);
}

// A note that starts a glissando and is then put under a trill slides: an ornament added to
// a note after another gives way to it, and the glissando never gives way to the trill.
TEST_F(PerformingMarksTest, TrillGivesWayToAnEarlierGlissando) {
  CNoteChunk* d = Note(0, 0, 62);
  CNoteChunk* f = Note(0, 1, 65);
  auto* glissando = new CGlissChunkData(++document.counter);
  glissando->SetStaff(Measure(0)->GetStaff());
  ASSERT_TRUE(glissando->AttachNote(d));
  ASSERT_TRUE(glissando->AttachNote(f));
  glissando->RebuildChunks();
  Attach();
  auto* trill = new CTrillChunkData(++document.counter);
  trill->SetTrillValue(4);
  Span(trill, 0, 0, 0, 0);
  FlushAll();
  auto* trillGroup = dynamic_cast<CMidiNoteGroup*>(trill->GetMidiGroup());
  ASSERT_NE(trillGroup, nullptr);
  EXPECT_EQ(trillGroup->GetMembers().size(), 1u);
  std::vector<int32_t> keys;
  for (CMidiNote* n = MidiOf(d); n; n = n->GetOrnamentNext()) keys.push_back(n->GetPitch());
  EXPECT_EQ(keys, (std::vector<int32_t>{62, 63, 64}));
  EXPECT_TRUE(trillGroup->GetGeneratedNotes().empty());
  trill->DetachAndDelete(nullptr);
  glissando->DetachAndDelete(nullptr);
}

// Two strokes over two quarters: the two notes in turn every 120 ticks, 80 long, the second
// note itself last at 840.
TEST_F(PerformingMarksTest, TwoNoteTremoloAlternatesEvery120Ticks) {
  CNoteChunk* a = Note(0, 0, 69);
  CNoteChunk* b = Note(0, 1, 71);
  CLongTremoloChunkData* tremolo = CreateTremoloUndoable(nullptr, *a->GetStem(), *b->GetStem());
  ASSERT_NE(tremolo, nullptr);
  EXPECT_EQ(tremolo->GetStrokes(), 1);
  tremolo->SetStrokes(2);
  Attach();
  std::vector<int32_t> keys, starts, lengths;
  for (CMidiNote* n = MidiOf(a); n; n = n->GetOrnamentNext()) {
    keys.push_back(n->GetPitch());
    starts.push_back(n->GetAbsoluteTime());
    lengths.push_back(n->GetDuration());
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{69, 71, 69, 71, 69, 71, 69, 71}));
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 120, 240, 360, 480, 600, 720, 840}));
  EXPECT_EQ(lengths, std::vector<int32_t>(8, 80));
  EXPECT_EQ(MidiOf(b)->GetAbsoluteTime(), 840);
  tremolo->DetachAndDelete(nullptr);
  EXPECT_EQ(a->GetStem()->GetTremoloData(), nullptr);
}

// ---- Pedal lines ----------------------------------------------------------------------------------

// Four steps of a pedal with change notches: per voice a release and a press at the first,
// two releases and a press at each change, a release at the last: 8, 12, 12 and 4 events of
// controller 64, at the steps' times.
TEST_F(PerformingMarksTest, PedalStepsSendTheSustainController) {
  Quarters(2, 60);
  CLongPedalChunkData* pedal = CreatePedalUndoable(nullptr, 8, *Measure(0), 100, *Measure(1), 300);
  ASSERT_NE(pedal, nullptr);
  ASSERT_NE(AddPedalStepUndoable(nullptr, *Measure(1), 100, *pedal), nullptr);
  ASSERT_NE(AddPedalStepUndoable(nullptr, *Measure(0), 300, *pedal), nullptr);
  Attach();
  ASSERT_EQ(pedal->GetSteps().size(), 4u);
  EXPECT_EQ(pedal->GetPieces().size(), 2u);
  std::vector<size_t> counts;
  std::vector<int32_t> firstValues;
  for (CLongPedalStepChunk* step : pedal->GetSteps()) {
    counts.push_back(step->GetControlEvents().size());
    for (IControlEventLink* link : step->GetControlEvents()) {
      auto* e = dynamic_cast<CMidiControlEvent*>(link);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->GetController(), 64);
      if (step == pedal->GetSteps().front()) firstValues.push_back(e->GetValue());
    }
  }
  EXPECT_EQ(counts, (std::vector<size_t>{8, 12, 12, 4}));
  EXPECT_EQ(firstValues, (std::vector<int32_t>{0, 127, 0, 127, 0, 127, 0, 127}));
  // A step that leaves the pedal takes its events along; the others follow their new places.
  CLongPedalStepChunk* last = pedal->GetSteps().back();
  pedal->RemoveStep(last);
  EXPECT_TRUE(last->GetControlEvents().empty());
  EXPECT_EQ(pedal->GetSteps().back()->GetControlEvents().size(), 4u);
  pedal->DeleteUndoable(nullptr, 0);  // its steps go with it
  for (int32_t c = 0; c < 2; ++c)
    for (CMeasureChunk* chunk : Measure(c)->GetChunks())
      if (chunk != last) EXPECT_EQ(dynamic_cast<CLongPedalStepChunk*>(chunk), nullptr);
  last->DetachFromMeasure(last->GetMeasure(), true, nullptr);
}

// "Insert pedal" from a drag: the tool picks the kind, the lower point the line, the distance
// the height; the first step's height handle sets the height.
TEST_F(PerformingMarksTest, InsertingAndShapingAPedal) {
  constexpr uint32_t kLow = 0x87ff000;
  struct Case {
    int32_t tool, kind;
  };
  for (const Case& c : {Case{16534, 8}, Case{16535, 7}}) {
    CLongPedalChunkData* pedal =
        InsertPedalUndoable(nullptr, c.tool, *Measure(0), 100, kLow + 3000, *Measure(0), 900, kLow, false);
    ASSERT_NE(pedal, nullptr);
    EXPECT_EQ(pedal->GetKind(), c.kind);
    EXPECT_EQ(pedal->GetBasePitchEx(), kLow);
    EXPECT_EQ(pedal->GetProperty0(), 3000);
    EXPECT_FALSE(pedal->IsHidden());
    CLongPedalStepChunk* first = pedal->GetSteps().front();
    CHandlePool handles;
    std::vector<int32_t> list;
    CHitRect rect;
    first->AddHandles(handles, list, rect);
    ASSERT_EQ(list.size(), 2u);
    CEditHandle height = *handles.Get(list[1]);
    EXPECT_EQ(height.kind, 5);
    EXPECT_EQ(height.y, static_cast<int32_t>(kLow) + 3000);
    first->DragEdit(height, height.x, static_cast<int32_t>(kLow) + 1536, nullptr);
    EXPECT_EQ(pedal->GetProperty0(), 1536);
    EXPECT_EQ(pedal->GetBasePitchEx(), kLow);
    for (int32_t i : list) handles.ReleaseHandle(i);
    pedal->DeleteUndoable(nullptr, 0);
  }
}

// A step on the upper staff of a braced pair is copied onto the lower staff at its position,
// with the same events; without the brace the copy goes.
TEST_F(PerformingMarksTest, BracedStaffGetsAVisitingStep) {
  CScore piano;
  piano.SetDocument(&document);
  CSystemManager* pair = tree_test::AddPartWithGrid(piano, 2, {0}, document.counter)->GetSystemManager();
  CStaff* upper = pair->GetStaff(0);
  CStaff* lower = pair->GetStaff(1);
  upper->SetBracketingRaw(256 | 512);
  lower->SetBracketingRaw(256 | 1024);
  EXPECT_EQ(BracedStavesOf(upper), std::vector<CStaff*>{lower});
  EXPECT_EQ(BracedStavesOf(lower), std::vector<CStaff*>{upper});
  auto* pedal = new CLongPedalChunkData(++document.counter, 8);
  pedal->SetStaff(upper);
  CLongPedalStepChunk* step = AddPedalStepUndoable(nullptr, *upper->GetMeasure(0), 4000, *pedal);
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->GetVisitingSteps().size(), 1u);
  CLongPedalStepVisitingChunk* copy = step->GetVisitingSteps().front();
  EXPECT_EQ(copy->GetMeasure(), lower->GetMeasure(0));
  EXPECT_EQ(copy->GetPosition(), 4000);
  EXPECT_EQ(copy->GetControlCount(), 8);
  EXPECT_EQ(copy->GetControlValue(1), step->GetControlValue(1));
  step->SetPositionRaw(6000);
  EXPECT_EQ(copy->GetPosition(), 6000);
  upper->SetBracketingRaw(0);
  lower->SetBracketingRaw(0);
  step->RefreshVisitingSteps();
  EXPECT_TRUE(step->GetVisitingSteps().empty());
  pedal->DeleteUndoable(nullptr, 0);
}

}  // namespace
