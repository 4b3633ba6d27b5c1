// The note groups of spanning marks and the arpeggio, at division 480 as the worked examples
// of their rules: what each writes into the MIDI form (keys, ticks, velocities, tempo events),
// that a rebuild reuses what it generated, and that without its mark it leaves the notes
// as the score gives them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "BridgeTestFixture.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/bridge/SpanningGroups.h"
#include "score/model/ArpeggioChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Staff.h"

using namespace bridge_test;

namespace {

// The mark on the staff from just before the event of `fromQuarter` in `fromBar` to just after
// the one of `toQuarter` in `toBar`.
template <class Mark>
Mark* Anchor(Mark* mark, CStaff* staff, CMeasure* fromBar, int32_t fromQuarter, CMeasure* toBar, int32_t toQuarter,
             std::atomic<uint32_t>& counter) {
  mark->SetStaff(staff);
  auto anchor = [&](CMeasure* bar, bool start, int32_t position) {
    auto* end = new CLongChunkEnd(++counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
    end->SetPositionRaw(position);
    bar->AddChunk(end);
    mark->AttachEnd(end);
  };
  anchor(fromBar, true, 100 + 100 * fromQuarter - 50);
  anchor(toBar, false, 100 + 100 * toQuarter + 50);
  mark->RebuildChunks();
  return mark;
}

class SpanningGroupsTest : public NoteEventsTest {
 protected:
  // The song takes its document's division when the score is attached: built again at 480.
  void Attach() {
    NoteEventsTest::Attach();
    song.SetDivision(480);
    EXPECT_TRUE(BuildMidiFromScore(&score, &song));
  }
  // Queues the members' bars and rebuilds them (twice: the second run reuses what the first
  // generated).
  static void Perform(CMidiNoteGroup& group) {
    for (int round = 0; round < 2; ++round) {
      group.QueueMemberMeasures();
      if (!group.GetMembers().empty()) group.GetMembers().front()->GetMeasure()->FlushPendingUpdates(true);
    }
  }
  static void AddMembers(CMidiNoteGroup& group, const std::vector<CNoteChunk*>& notes) {
    for (CNoteChunk* n : notes) ASSERT_TRUE(group.AddMember(MidiOf(n)));
    group.Rebuild();
  }
  struct Heard {
    std::vector<int32_t> keys, starts, lengths, velocities;
  };
  // The notes of the ornament chain from the note on.
  static Heard Chain(CMidiNote* note) {
    Heard h;
    for (CMidiNote* n = note; n; n = n->GetOrnamentNext()) {
      h.keys.push_back(n->GetPitch());
      h.starts.push_back(n->GetAbsoluteTime());
      h.lengths.push_back(n->GetDuration());
      h.velocities.push_back(n->GetVelocity());
    }
    return h;
  }
  int CountNotes() const {
    int count = 0;
    for (CMidiMeasure* m = song.GetPart(0)->GetTrack(1)->GetFirstMeasure(); m; m = m->GetNext())
      for (const CMidiTrackEvent* e : m->GetEvents()) count += e->GetStatus() == kMidiNoteOn ? 1 : 0;
    return count;
  }
  CNoteChunk* AddToChord(CNoteChunk* note, int32_t key) {
    auto* other = new CNoteChunk(++document.counter);
    EXPECT_TRUE(note->GetStem()->AddNote(other));
    other->SetPitchFromMidiKey(key, nullptr);
    return other;
  }
};

// ---- Accelerando --------------------------------------------------------------------------------

// 100 to 150 percent over 4800 ticks (its covered events: a quarter at 0 to a half at 3840) at
// 120 beats per minute: a tempo event every 480 ticks
// (126, 133, ... 180 in integer steps), back at 120 at the end; each bar column writes its own
// grid points into the conductor track, a point on a column's end belonging to that column.
TEST_F(SpanningGroupsTest, AccelerandoWritesTenTempoStepsIntoTheConductorTrack) {
  score.SetDefaultTempo(4, 0, 120);
  std::vector<CNoteChunk*> notes{Note(0, 0, 60), Note(1, 0, 62), Note(2, 0, 64, 3)};
  CAccelerandoChunkData& change = *Anchor(new CAccelerandoChunkData(++document.counter, 0), Measure(0)->GetStaff(),
                                          Measure(0), 0, Measure(2), 0, document.counter);
  change.SetBeginValue(100);
  change.SetEndValue(150);
  Attach();
  change.SetMidiGroup(nullptr);  // the mark's own group makes way for the one under test
  auto group = std::make_unique<CMidiAccelerando>();
  group->SetTempoChange(&change);
  AddMembers(*group, notes);
  EXPECT_EQ(group->GetMeasures().size(), 6u);  // the staff's three bars and their conductor measures
  Perform(*group);
  CMidiTrack* conductor = song.GetPart(0)->GetTrack(0);
  auto tempos = [&] {
    std::vector<std::pair<int32_t, int32_t>> found;
    for (CMidiMeasure* m = conductor->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* t = dynamic_cast<CMidiTempo*>(e); t && t->GetGroup() == group.get())
          found.push_back({t->GetAbsoluteTime(), t->GetBpm()});
    return found;
  };
  const std::vector<std::pair<int32_t, int32_t>> expected{{480, 126},  {960, 133},  {1440, 140}, {1920, 146},
                                                          {2400, 153}, {2880, 160}, {3360, 166}, {3840, 173},
                                                          {4320, 180}, {4800, 120}};
  EXPECT_EQ(tempos(), expected);
  EXPECT_EQ(group->GetGeneratedEvents().size(), expected.size());
  EXPECT_EQ(conductor->GetSystemMeasureAt(1920, false)->GetSystem()->GetIndex(), 1);
  // 1920 is both the end of column 0 and the start of column 1: column 0 writes it.
  for (CMidiTrackEvent* e : group->GetGeneratedEvents())
    if (e->GetAbsoluteTime() == 1920) EXPECT_EQ(e->GetSystem()->GetIndex(), 0);

  change.SetEndValue(100);  // no change of tempo: nothing written
  Perform(*group);
  EXPECT_TRUE(tempos().empty());
  change.SetEndValue(150);
  CAccelerandoChunkData uncovered(++document.counter, 0);  // covers nothing: shorter than ten ticks
  uncovered.SetBeginValue(100);
  uncovered.SetEndValue(150);
  group->SetTempoChange(&uncovered);
  Perform(*group);
  EXPECT_TRUE(tempos().empty());
  group->SetTempoChange(&change);
  Perform(*group);
  EXPECT_EQ(tempos().size(), expected.size());
  // A conductor measure emptied of its events takes the group's events there out of its list.
  conductor->GetSystemMeasureAt(2400, false)->DeleteAllEvents(true);
  EXPECT_EQ(group->GetGeneratedEvents().size(), expected.size() - 4);
  group->SetTempoChange(nullptr);
  Perform(*group);
  EXPECT_TRUE(tempos().empty());
  EXPECT_TRUE(group->GetGeneratedEvents().empty());
}

// ---- Crescendo ----------------------------------------------------------------------------------

// 40 to 110 over notes at 0, 480 and 960 gives 40, 75, 110 (velocity and release, notated and
// played); notes all at one tick all get 40; equal ends change nothing.
TEST_F(SpanningGroupsTest, CrescendoMovesVelocitiesByTime) {
  std::vector<CNoteChunk*> line{Note(0, 0, 60), Note(0, 1, 62), Note(0, 2, 64)};
  CNoteChunk* chordRoot = Note(1, 0, 60);
  std::vector<CNoteChunk*> chord{chordRoot, AddToChord(chordRoot, 64), AddToChord(chordRoot, 67)};
  CNoteChunk* steady = Note(2, 0, 60);
  Attach();
  CHairpinChunkData rising(901, 1), flat(902, 1);
  rising.SetVelocitiesRaw(40, 110);
  flat.SetVelocitiesRaw(70, 70);
  CMidiCrescendo overLine, overChord, unchanged;
  overLine.SetDynamics(&rising);
  overChord.SetDynamics(&rising);
  unchanged.SetDynamics(&flat);
  AddMembers(overLine, line);
  AddMembers(overChord, chord);
  AddMembers(unchanged, {steady});
  for (CMidiNoteGroup* g : {static_cast<CMidiNoteGroup*>(&overLine), static_cast<CMidiNoteGroup*>(&overChord),
                            static_cast<CMidiNoteGroup*>(&unchanged)})
    Perform(*g);
  const int32_t expected[] = {40, 75, 110};
  for (size_t i = 0; i < 3; ++i) {
    CMidiNote* n = MidiOf(line[i]);
    EXPECT_EQ(n->GetVelocity(), expected[i]);
    EXPECT_EQ(n->GetPlayedVelocity(), expected[i]);
    EXPECT_EQ(n->GetReleaseVelocity(), expected[i]);
    EXPECT_EQ(n->GetPlayedReleaseVelocity(), expected[i]);
    EXPECT_EQ(MidiOf(chord[i])->GetVelocity(), 40);
  }
  EXPECT_EQ(MidiOf(steady)->GetVelocity(), 85);
}

// ---- Slur ---------------------------------------------------------------------------------------

CSlurChunkData* AddSlur(CStaff* staff, CMeasure* fromBar, int32_t fromQuarter, CMeasure* toBar, int32_t toQuarter,
                        std::atomic<uint32_t>& counter) {
  return Anchor(new CSlurChunkData(++counter), staff, fromBar, fromQuarter, toBar, toQuarter, counter);
}

// The slur owns its group: made when the MIDI form is built (a slur already there) or when the
// slur is drawn over bars that have one. 25 percent over three quarters lengthens the first two
// to 600 and leaves the last at 480 (the slur's end); "do not lengthen" gives 480 back; a note
// lengthened over the bar line goes on in a tied piece the group owns, which goes with the slur.
TEST_F(SpanningGroupsTest, SlurOwnsItsGroupAndLengthensItsNotes) {
  std::vector<CNoteChunk*> notes{Note(0, 0, 60), Note(0, 1, 62), Note(0, 2, 64)};
  for (int32_t q = 0; q < 3; ++q) Note(1, q, 60);  // the bar is full: its events keep their times
  CNoteChunk* crossing = Note(1, 3, 65);
  CNoteChunk* after = Note(2, 0, 67);
  CStaff* staff = Measure(0)->GetStaff();
  CSlurChunkData* slur = AddSlur(staff, Measure(0), 0, Measure(0), 2, document.counter);
  ASSERT_EQ(slur->GetCoveredStems().size(), 3u);
  EXPECT_EQ(slur->GetMidiGroup(), nullptr);  // no MIDI form yet
  Attach();
  auto* group = dynamic_cast<CMidiSlur*>(slur->GetMidiGroup());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetMembers().size(), 3u);
  EXPECT_EQ(MidiOf(notes[0])->GetDuration(), 600);
  EXPECT_EQ(MidiOf(notes[1])->GetDuration(), 600);
  EXPECT_EQ(MidiOf(notes[2])->GetDuration(), 480);
  EXPECT_EQ(MidiOf(notes[0])->GetPlayedDuration(), 480);

  ASSERT_TRUE(slur->ChangeExtendDuration(nullptr, 0x80 | 25));
  MidiOf(notes[0])->GetMeasure()->FlushPendingUpdates(true);
  for (CNoteChunk* n : notes) EXPECT_EQ(MidiOf(n)->GetDuration(), 480);

  const int before = CountNotes();
  CSlurChunkData* second = AddSlur(staff, Measure(1), 3, Measure(2), 0, document.counter);
  auto* secondGroup = dynamic_cast<CMidiSlur*>(second->GetMidiGroup());
  ASSERT_NE(secondGroup, nullptr);
  MidiOf(crossing)->GetMeasure()->FlushPendingUpdates(true);
  EXPECT_EQ(MidiOf(crossing)->GetDuration(), 480);  // cut at the bar line ...
  CMidiNote* piece = MidiOf(crossing)->GetTieNext();
  ASSERT_NE(piece, nullptr);  // ... and going on for 120 in the next bar
  EXPECT_EQ(piece->GetAbsoluteTime(), 3840);
  EXPECT_EQ(piece->GetDuration(), 120);
  EXPECT_EQ(piece->GetGroup(), static_cast<IMidiEventGroup*>(secondGroup));
  EXPECT_EQ(MidiOf(after)->GetDuration(), 480);
  EXPECT_EQ(CountNotes(), before + 1);

  second->DetachAndDelete(nullptr);  // the piece goes with the slur's group
  EXPECT_EQ(CountNotes(), before);
  MidiOf(crossing)->GetMeasure()->QueueUpdate(false);
  MidiOf(crossing)->GetMeasure()->FlushPendingUpdates(true);
  EXPECT_EQ(MidiOf(crossing)->GetDuration(), 480);
  EXPECT_EQ(MidiOf(crossing)->GetTieNext(), nullptr);
}

// ---- Glissando ----------------------------------------------------------------------------------

class TestGlissando : public INoteLink {
 public:
  TestGlissando(CNoteChunk* a, CNoteChunk* b) : m_a(a), m_b(b) {}
  CNoteChunk* GetStartNote() const override { return m_a; }
  CNoteChunk* GetEndNote() const override { return m_b; }
  void RemoveNote(CNoteChunk*) override {}
  bool DeleteUndoable(CUndoTransaction*) override { return false; }

 private:
  CNoteChunk* m_a;
  CNoteChunk* m_b;
};

// C4 (a quarter, velocity 40) to G4 at +480 (velocity 110): C4 is cut to 69 ticks and C#4 to
// F#4 follow at 69, 138, 206, 275, 343, 412 (69, 68, 69, 68, 69, 68 long) with velocities
// 40, 50, ... 90; G4 keeps its start. One semitone apart, or both at one tick: nothing.
TEST_F(SpanningGroupsTest, GlissandoRunsTheSemitonesBetweenItsNotes) {
  CNoteChunk* from = Note(0, 0, 60);
  CNoteChunk* to = Note(0, 1, 67);
  CNoteChunk* near = Note(1, 0, 64);
  CNoteChunk* nearTo = Note(1, 1, 65);
  CNoteChunk* together = Note(2, 0, 60);
  CNoteChunk* togetherTo = AddToChord(together, 67);
  from->SetVelocityRaw(40);
  to->SetVelocityRaw(110);
  Attach();
  TestGlissando run(from, to), semitone(near, nearTo), chord(together, togetherTo);
  CMidiGlissando glissando, none, alsoNone;
  glissando.SetGlissando(&run);
  none.SetGlissando(&semitone);
  alsoNone.SetGlissando(&chord);
  AddMembers(glissando, {from, to});
  AddMembers(none, {near, nearTo});
  AddMembers(alsoNone, {together, togetherTo});
  const int before = CountNotes();
  for (CMidiNoteGroup* g : {static_cast<CMidiNoteGroup*>(&glissando), static_cast<CMidiNoteGroup*>(&none),
                            static_cast<CMidiNoteGroup*>(&alsoNone)})
    Perform(*g);
  const Heard h = Chain(MidiOf(from));
  EXPECT_EQ(h.keys, (std::vector<int32_t>{60, 61, 62, 63, 64, 65, 66}));
  EXPECT_EQ(h.starts, (std::vector<int32_t>{0, 69, 138, 206, 275, 343, 412}));
  EXPECT_EQ(h.lengths, (std::vector<int32_t>{69, 69, 68, 69, 68, 69, 68}));
  EXPECT_EQ(h.velocities, (std::vector<int32_t>{40, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(MidiOf(to)->GetAbsoluteTime(), 480);
  EXPECT_EQ(MidiOf(to)->GetVelocity(), 110);
  EXPECT_EQ(MidiOf(from)->GetPlayedDuration(), 480);
  EXPECT_EQ(glissando.GetGeneratedNotes().size(), 6u);
  EXPECT_EQ(glissando.GetStartTime(), 0);
  EXPECT_EQ(CountNotes(), before + 6);
  EXPECT_EQ(MidiOf(near)->GetDuration(), 480);
  EXPECT_EQ(MidiOf(together)->GetDuration(), 480);

  glissando.RemoveMember(MidiOf(to));  // losing a note removes the run
  EXPECT_TRUE(glissando.GetGeneratedNotes().empty());
  EXPECT_EQ(CountNotes(), before);
}

// ---- Trill --------------------------------------------------------------------------------------

// Value 8 on a quarter: 8 pieces of 60 from the main note, alternating with the upper one
// (F over E as the key gives it, F sharp with the sharp code); on a half 16 pieces.
TEST_F(SpanningGroupsTest, TrillAlternatesWithTheUpperNote) {
  CNoteChunk* quarter = Note(0, 0, 64);
  CNoteChunk* half = Note(1, 0, 64, 3);
  CNoteChunk* sharp = Note(2, 0, 64);
  Attach();
  CTrillChunkData plain(901), raised(902);
  plain.SetTrillValue(8);
  plain.SetAccidental(0);
  raised.SetTrillValue(8);
  raised.SetAccidental(128);
  CMidiTrill trill, trillRaised;
  trill.SetTrill(&plain);
  trillRaised.SetTrill(&raised);
  AddMembers(trill, {quarter, half});
  AddMembers(trillRaised, {sharp});
  Perform(trill);
  Perform(trillRaised);
  const Heard q = Chain(MidiOf(quarter));
  EXPECT_EQ(q.keys, (std::vector<int32_t>{64, 65, 64, 65, 64, 65, 64, 65}));
  EXPECT_EQ(q.lengths, std::vector<int32_t>(8, 60));
  for (size_t i = 0; i < q.starts.size(); ++i) EXPECT_EQ(q.starts[i], int32_t(60 * i));
  const Heard h = Chain(MidiOf(half));
  EXPECT_EQ(h.keys.size(), 16u);
  EXPECT_EQ(h.starts.back(), 1920 + 15 * 60);
  EXPECT_EQ(h.lengths.back(), 60);
  EXPECT_EQ(Chain(MidiOf(sharp)).keys, (std::vector<int32_t>{64, 66, 64, 66, 64, 66, 64, 66}));
  EXPECT_EQ(trill.GetGeneratedNotes().size(), 7u + 15u);

  trill.SetTrill(nullptr);  // without its mark the notes sound as written
  Perform(trill);
  EXPECT_TRUE(trill.GetGeneratedNotes().empty());
  EXPECT_EQ(MidiOf(quarter)->GetDuration(), 480);
  EXPECT_EQ(MidiOf(quarter)->GetOrnamentNext(), nullptr);
}

// ---- Two-note tremolo ---------------------------------------------------------------------------

// One stroke over two half notes: eight notes of 160 every 240 ticks, alternating the two,
// the last the second note itself at 1680. Notes that do not meet: nothing.
TEST_F(SpanningGroupsTest, TwoNoteTremoloAlternatesItsNotes) {
  CNoteChunk* a = Note(0, 0, 60, 3);
  CNoteChunk* b = Note(0, 2, 67, 3);
  CNoteChunk* apart = Note(1, 0, 60);
  CNoteChunk* apartB = Note(1, 2, 67);
  Attach();
  CLongTremoloChunkData strokes(901);
  strokes.SetStrokes(1);
  CMidiAltTremolo tremolo, unusable;
  tremolo.SetTremolo(&strokes);
  unusable.SetTremolo(&strokes);
  AddMembers(tremolo, {a, b});
  AddMembers(unusable, {apart, apartB});
  Perform(tremolo);
  Perform(unusable);
  const Heard h = Chain(MidiOf(a));
  EXPECT_EQ(h.keys, (std::vector<int32_t>{60, 67, 60, 67, 60, 67, 60, 67}));
  EXPECT_EQ(h.starts, (std::vector<int32_t>{0, 240, 480, 720, 960, 1200, 1440, 1680}));
  EXPECT_EQ(h.lengths, std::vector<int32_t>(8, 160));
  EXPECT_EQ(MidiOf(a)->GetOrnamentNext()->GetOrnamentNext()->GetOrnamentNext()->GetOrnamentNext()->GetOrnamentNext()
                ->GetOrnamentNext()->GetOrnamentNext(),
            MidiOf(b));
  EXPECT_EQ(MidiOf(b)->GetPlayedTime(), 960);
  EXPECT_EQ(tremolo.GetGeneratedNotes().size(), 6u);
  EXPECT_TRUE(unusable.GetGeneratedNotes().empty());
  EXPECT_EQ(MidiOf(apart)->GetDuration(), 480);
}

// ---- Arpeggio -----------------------------------------------------------------------------------


// C4, E4, G4 together, the shortest 480, spread 32: 120 ticks in steps of 40, lowest first
// (highest first with direction 1), every note keeping its end. A chain of two linked
// arpeggios is performed by its top one over all their notes; notes that do not start
// together, or all of one pitch, are left alone.
TEST_F(SpanningGroupsTest, ArpeggioSpreadsItsChordsStart) {
  CNoteChunk* up = Note(0, 0, 60);
  std::vector<CNoteChunk*> upChord{up, AddToChord(up, 64), AddToChord(up, 67)};
  CNoteChunk* down = Note(1, 0, 60);
  std::vector<CNoteChunk*> downChord{down, AddToChord(down, 64), AddToChord(down, 67)};
  CNoteChunk* ragged = Note(2, 0, 60);
  CNoteChunk* late = Note(2, 1, 67);
  CNoteChunk* unison = Note(2, 2, 60);
  Attach();
  // Arpeggios without events: the test hands their groups the notes itself.
  CArpeggioChunk top(901, 0), bottom(902, 0), downwards(903, 1), raggedArp(904, 0), unisonArp(905, 0);
  for (CArpeggioChunk* a : {&top, &bottom, &downwards, &raggedArp, &unisonArp}) a->SetSpread(32);
  top.SetLinkedBelow(&bottom, true);
  // Linking made them groups of their own (empty: they have no event); the test's take over.
  for (CArpeggioChunk* a : {&top, &bottom, &downwards, &raggedArp, &unisonArp})
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ReleaseArpeggio(*a);
  CMidiArpeggio topGroup, bottomGroup, downGroup, raggedGroup, unisonGroup;
  top.SetMidiGroup(&topGroup);
  bottom.SetMidiGroup(&bottomGroup);
  downwards.SetMidiGroup(&downGroup);
  raggedArp.SetMidiGroup(&raggedGroup);
  unisonArp.SetMidiGroup(&unisonGroup);
  topGroup.SetArpeggio(&top);
  bottomGroup.SetArpeggio(&bottom);
  downGroup.SetArpeggio(&downwards);
  raggedGroup.SetArpeggio(&raggedArp);
  unisonGroup.SetArpeggio(&unisonArp);
  AddMembers(topGroup, {upChord[2]});
  AddMembers(bottomGroup, {upChord[0], upChord[1]});
  AddMembers(downGroup, downChord);
  AddMembers(raggedGroup, {ragged, late});
  AddMembers(unisonGroup, {unison});
  std::vector<CMidiNote*> chain;
  bottomGroup.CollectChainNotes(chain);
  EXPECT_EQ(chain, (std::vector<CMidiNote*>{MidiOf(upChord[2]), MidiOf(upChord[0]), MidiOf(upChord[1])}));
  for (CMidiNoteGroup* g : {static_cast<CMidiNoteGroup*>(&bottomGroup), static_cast<CMidiNoteGroup*>(&downGroup),
                            static_cast<CMidiNoteGroup*>(&raggedGroup), static_cast<CMidiNoteGroup*>(&unisonGroup)})
    Perform(*g);
  const int32_t offsets[] = {0, 40, 80};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(MidiOf(upChord[i])->GetAbsoluteTime(), offsets[i]);
    EXPECT_EQ(MidiOf(upChord[i])->GetAbsoluteTime() + MidiOf(upChord[i])->GetDuration(), 480);
    EXPECT_EQ(MidiOf(upChord[i])->GetPlayedTime(), 0);
    EXPECT_EQ(MidiOf(downChord[i])->GetAbsoluteTime(), 1920 + offsets[2 - i]);
    EXPECT_EQ(MidiOf(downChord[i])->GetAbsoluteTime() + MidiOf(downChord[i])->GetDuration(), 1920 + 480);
  }
  EXPECT_EQ(MidiOf(ragged)->GetAbsoluteTime(), 3840);
  EXPECT_EQ(MidiOf(late)->GetAbsoluteTime(), 3840 + 480);
  EXPECT_EQ(MidiOf(unison)->GetAbsoluteTime(), 3840 + 960);
  for (CArpeggioChunk* a : {&top, &bottom, &downwards, &raggedArp, &unisonArp}) a->SetMidiGroup(nullptr);
}

}  // namespace
