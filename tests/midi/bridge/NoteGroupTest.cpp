// The note-group base with small test groups: membership on both sides, registration with
// measures, ornament precedence, order of application and reuse of generated notes.
#include <gtest/gtest.h>

#include <vector>

#include "midi/bridge/NoteGroup.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"

namespace {

// Exercises CMidiNoteGroup through a minimal subclass that makes a settable number of notes per
// member. The fixture builds a song with one part, one track and two bars, and notes must sit in a
// bar before they can join a group. A pass starts at the measure: ApplyNoteGroups calls Apply on
// its registered groups, which log their kind here and then place or reuse their notes. The log is
// global because groups have no link to the fixture, so SetUp clears it for each test.
std::vector<int32_t> g_applied;  // kinds in the order groups applied

// Generates `copies` notes per member of the measure, one tick after the member.
class CopyGroup : public CMidiNoteGroup {
 public:
  explicit CopyGroup(int32_t kind) : CMidiNoteGroup(kind) {}
  // Cursor and end bound the notes this group made in the measure on an earlier pass. Placing
  // works through that run first, so what is left between them at the end is surplus. Going from 3
  // copies to 1 with one member keeps the first note and deletes two.
  void Apply(CMidiMeasure* measure) override {
    g_applied.push_back(GetKind());
    auto cursor = FindFirstGeneratedInMeasure(measure);
    auto end = FindEndOfGeneratedRun(measure);
    // Walks a copy of the member list, so a change to the list while notes are placed cannot
    // invalidate the loop.
    for (CMidiNote* member : std::vector<CMidiNote*>(GetMembers().begin(), GetMembers().end()))
      if (member->GetMeasure() == measure)
        for (int32_t i = 0; i < copies; ++i) PlaceGeneratedNote(cursor, end, *member, measure);
    DeleteGeneratedNoteRange(cursor, end, true);
    DropNotesOutsideMeasures(true);
  }
  int32_t copies = 1;
};

class NoteGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    part = song.CreatePart(0);
    track = new CMidiTrack(0, part, false);
    part->AppendTrack(track);
    part->AppendSystem(true);
    part->AppendSystem(true);
    g_applied.clear();
  }
  // The bar index counts from 0, so 1 is the second and last bar that SetUp makes.
  CMidiNote* NoteIn(int32_t bar, int32_t time) {
    auto* n = new CMidiNote(0, 60, 85, time, 120);
    track->GetMeasureAt(bar)->AddEvent(n);
    return n;
  }
  CMidi song;
  CMidiPart* part = nullptr;
  CMidiTrack* track = nullptr;
};

TEST_F(NoteGroupTest, MembershipIsMutualAndRegistersMeasures) {
  CopyGroup group(8);
  CMidiNote* a = NoteIn(0, 0);
  CMidiNote* b = NoteIn(1, 0);
  EXPECT_TRUE(group.AddMember(a));
  EXPECT_FALSE(group.AddMember(a));  // the same note twice: one member
  EXPECT_EQ(group.GetMembers().size(), 1u);
  EXPECT_EQ(a->GetGroups().size(), 1u);
  EXPECT_TRUE(group.AddMember(b));
  EXPECT_EQ(group.GetMeasures().size(), 2u);
  EXPECT_EQ(track->GetMeasureAt(1)->GetNoteGroups().size(), 1u);
  EXPECT_TRUE(group.RemoveMember(b));  // the last member of bar 2 leaves: unregistered
  EXPECT_EQ(group.GetMeasures().size(), 1u);
  EXPECT_TRUE(track->GetMeasureAt(1)->GetNoteGroups().empty());
  EXPECT_FALSE(group.RemoveMember(b));
  CMidiNote loose(0, 60, 85, 0, 120);
  EXPECT_FALSE(group.AddMember(&loose));  // no measure: nothing
}

TEST_F(NoteGroupTest, FirstOrnamentOnANoteActsAndGlissandoAlwaysActs) {
  CopyGroup trill(13), mordent(14), gliss(12), accent(7);
  CMidiNote* n = NoteIn(0, 0);
  // Joining order matters here: the trill comes before the mordent and silences it, while the
  // glissando joins third and still acts.
  trill.AddMember(n);
  mordent.AddMember(n);
  gliss.AddMember(n);
  accent.AddMember(n);
  EXPECT_TRUE(IsNoteGroupEffective(n->GetGroups(), &trill));
  EXPECT_FALSE(IsNoteGroupEffective(n->GetGroups(), &mordent));
  EXPECT_TRUE(IsNoteGroupEffective(n->GetGroups(), &gliss));
  EXPECT_TRUE(IsNoteGroupEffective(n->GetGroups(), &accent));
}

TEST_F(NoteGroupTest, MeasureAppliesByKindAndReusesGeneratedNotes) {
  CopyGroup staccato(8), accent(7);
  CMidiNote* n = NoteIn(0, 0);
  // Kind 8 joins before kind 7, so the expected 7, 8 shows that joining order does not decide.
  staccato.AddMember(n);
  accent.AddMember(n);
  CMidiMeasure* bar = track->GetMeasureAt(0);
  bar->ApplyNoteGroups();
  // Checked after the first pass only, since each later pass appends to the log again.
  EXPECT_EQ(g_applied, (std::vector<int32_t>{7, 8}));

  staccato.copies = 3;
  bar->ApplyNoteGroups();
  ASSERT_EQ(staccato.GetGeneratedNotes().size(), 3u);
  // Keeps the pointers themselves, so the comparison proves identity and not just equal counts.
  const std::vector<CMidiNote*> before(staccato.GetGeneratedNotes().begin(), staccato.GetGeneratedNotes().end());
  bar->ApplyNoteGroups();  // equal count: the same notes again
  EXPECT_EQ(std::vector<CMidiNote*>(staccato.GetGeneratedNotes().begin(), staccato.GetGeneratedNotes().end()), before);
  staccato.copies = 1;
  bar->ApplyNoteGroups();  // the surplus goes
  ASSERT_EQ(staccato.GetGeneratedNotes().size(), 1u);
  EXPECT_EQ(staccato.GetGeneratedNotes().front(), before.front());
  for (CMidiNote* g : staccato.GetGeneratedNotes()) EXPECT_EQ(g->GetGroup(), &staccato);
}

TEST_F(NoteGroupTest, DeletedMeasureLeavesNoGeneratedNoteInTheGroup) {
  auto group = std::make_unique<CopyGroup>(8);
  CMidiNote* n = NoteIn(1, 0);
  group->AddMember(n);
  group->copies = 2;
  track->GetMeasureAt(1)->ApplyNoteGroups();
  ASSERT_EQ(group->GetGeneratedNotes().size(), 2u);
  track->RemoveMeasure(track->GetMeasureAt(1), false, true);
  EXPECT_TRUE(group->GetGeneratedNotes().empty());
  EXPECT_TRUE(group->GetMembers().empty());
  EXPECT_TRUE(group->GetMeasures().empty());
  // Destroys the group after its measure is gone but while the song still exists.
  group.reset();
}

}  // namespace
