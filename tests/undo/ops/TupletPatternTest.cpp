// Tuplets found by the rhythm of the staff's beams, and the searches along a staff that
// go on from bar to bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/RestChunk.h"
#include "score/spanning/TupletChunk.h"
#include "undo/SpanningBeamOperations.h"

namespace {

// Builds small bars event by event, beams their notes and checks that a rhythm pattern turns the
// matching beams into tuplets, first on one staff and then over a whole score. Eighth makes the
// notes and rests, BeamTogetherUndoable joins the notes, and Tuplets reads the result back from
// the staff's spanning marks. The edit under test runs through RoundTrip, which also undoes and
// redoes it, so the checks after it see the redone score. The last test leaves tuplets aside and
// searches from chunk to chunk across bars, some of them emptied.
class TupletPattern : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    InstallBeamOperations();
  }
  // An eighth (code 5) rest or note of voice 0 at the position.
  CDurationChunk* Eighth(CMeasure* m, int32_t position, bool rest) {
    CVerticalEventChunk* event = AddEvent(m, position);
    if (!rest) {
      CStemChunk* stem = AddStem(event, 5);
      stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
      return stem;
    }
    auto* chunk = new CRestChunk(++document.counter, 5);
    int32_t voice = 0;
    EXPECT_TRUE(event->AddVoice(chunk, voice));
    return chunk;
  }
  // Marks of other types fail the cast and are left out, so an empty result means no tuplet,
  // whatever else spans the staff.
  static std::vector<CTupletChunkData*> Tuplets(const CStaff* staff) {
    std::vector<CTupletChunkData*> tuplets;
    for (CScoreObject* object : staff->GetSpanningMarks())
      if (auto* tuplet = dynamic_cast<CTupletChunkData*>(object)) tuplets.push_back(tuplet);
    return tuplets;
  }
};

TEST_F(TupletPattern, ABeamWhoseRhythmSpellsThePatternGetsATuplet) {
  struct Case {
    const char* what;
    const char* bar;  // r: an eighth rest, n: a beamed eighth, q: an unbeamed quarter
    // Two characters stand for one chunk, so the ten characters of the second case give five
    // members. A capital E matches a beamed eighth, a small e a rest beside the beam.
    const char* pattern;
    size_t members;  // 0: no tuplet
  };
  const Case cases[] = {
      {"three beamed eighths", "nnnq", "E0E0E0", 3},
      {"rests before and after the beam", "rnnnrq", "e0E0E0E0e0", 5},
      {"no rest after the beam", "rnnnqq", "e0E0E0E0e0", 0},
      {"four eighths do not spell three", "nnnnq", "E0E0E0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new part for each case gives it a staff of its own, so tuplets of earlier cases are not
    // counted.
    CPart* part = AddPart(1, 1);
    CMeasure* bar = MeasureAt(part, 0, 0);
    bar->SetVisibleRaw(true);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    std::vector<CDurationChunk*> beamed;
    int32_t position = 1000;
    // The position moves on in the loop header, so the continue after a quarter advances it too:
    // nnnq stands at 1000, 4000, 7000 and 10000.
    for (const char* k = c.bar; *k; ++k, position += 3000) {
      if (*k == 'q') {
        AddStem(AddEvent(bar, position), 4)->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32770u));
        continue;
      }
      CDurationChunk* chunk = Eighth(bar, position, *k == 'r');
      if (*k == 'n') beamed.push_back(chunk);
    }
    bar->ComputeVerticalTimes(0);
    // The beam is filed as its own step before RoundTrip starts, because RoundTrip expects its
    // edit to add exactly one.
    transaction->Begin(1);
    bar->BeamTogetherUndoable(transaction.get(), beamed);
    transaction->End();
    history.DiscardRedo();
    if (c.members == 0) {
      EXPECT_EQ(staff->ApplyTupletPatternUndoable(transaction.get(), c.pattern, 3, 2, "3"), 0);
      EXPECT_TRUE(Tuplets(staff).empty());
      continue;
    }
    // The id given to Begin has to equal this first argument, which RoundTrip compares with the
    // filed step. The lambda runs once; undo and redo go through the history.
    RoundTrip(1, [&] {
      transaction->Begin(1);
      EXPECT_EQ(staff->ApplyTupletPatternUndoable(transaction.get(), c.pattern, 3, 2, "3"), 1);
      transaction->End();
    }, "tuplet by pattern");
    const std::vector<CTupletChunkData*> tuplets = Tuplets(staff);
    ASSERT_EQ(tuplets.size(), 1u);
    EXPECT_EQ(tuplets[0]->GetMembers().size(), c.members);
    // With five members the leading rest is member 0 and the beam starts at member 1; with three
    // the beam starts at member 0.
    EXPECT_EQ(tuplets[0]->GetMembers()[c.members == 3 ? 0 : 1], beamed.front());
    EXPECT_EQ(tuplets[0]->GetActualCount(), 3);
    EXPECT_EQ(tuplets[0]->GetNormalCount(), 2);
    EXPECT_EQ(tuplets[0]->GetText(), "3");
    // Chunks in a tuplet already are not given a second one.
    EXPECT_EQ(staff->ApplyTupletPatternUndoable(transaction.get(), c.pattern, 3, 2, "3"), 0);
  }
}

TEST_F(TupletPattern, TheScoreGivesEveryPartsMatchingBeamsTheirTuplet) {
  // Two parts; the first with two staves. A beamed triplet on each staff but the second
  // part's, which beams four eighths.
  std::vector<CStaff*> staves;
  auto beam = [&](CMeasure* bar, int count) {
    bar->SetVisibleRaw(true);
    std::vector<CDurationChunk*> beamed;
    for (int i = 0; i < count; ++i) beamed.push_back(Eighth(bar, 1000 + 3000 * i, false));
    bar->ComputeVerticalTimes(0);
    transaction->Begin(1);
    bar->BeamTogetherUndoable(transaction.get(), beamed);
    transaction->End();
  };
  CPart* first = AddPart(2, 1);
  CPart* second = AddPart(1, 1);
  // MeasureAt takes the column before the staff: the next line means bar 0 of the second staff.
  beam(MeasureAt(first, 0, 0), 3);
  beam(MeasureAt(first, 0, 1), 3);
  beam(MeasureAt(second, 0, 0), 4);
  history.DiscardRedo();
  RoundTrip(1, [&] {
    transaction->Begin(1);
    // The count covers the whole score: one tuplet on each staff of the first part, none for the
    // four eighths. Both belong to one step, so a single undo takes them away together.
    EXPECT_EQ(score.CreateTupletsOnBeams(transaction.get(), "E0E0E0", 3, 2, "3"), 2);
    transaction->End();
  }, "tuplets on beams of the score");
  EXPECT_EQ(Tuplets(first->GetSystemManager()->GetStaff(0)).size(), 1u);
  EXPECT_EQ(Tuplets(first->GetSystemManager()->GetStaff(1)).size(), 1u);
  EXPECT_TRUE(Tuplets(second->GetSystemManager()->GetStaff(0)).empty());
}

TEST_F(TupletPattern, SearchesGoOnFromBarToBar) {
  CPart* part = MusicPart(1, 4);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  // Bar 2 holds nothing: the searches pass over it.
  MeasureAt(part, 1, 0)->DeleteVerticalEventsUndoable(nullptr);
  std::vector<CVerticalEventChunk*> first, third;
  MeasureAt(part, 0, 0)->CollectVerticalEvents(first);
  MeasureAt(part, 2, 0)->CollectVerticalEvents(third);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(staff->FindNextVerticalEvent(first.back()), third.front());
  EXPECT_EQ(staff->FindNextMainEvent(first.back()), third.front());
  EXPECT_EQ(staff->FindPrevVerticalEvent(third.front()), first.back());
  EXPECT_EQ(staff->FindNextVoiceChunk(first.back()->GetVoiceChunk(0), 0), third.front()->GetVoiceChunk(0));
  EXPECT_EQ(staff->FindPrevVoiceChunk(third.front()->GetVoiceChunk(0), 0), first.back()->GetVoiceChunk(0));
  EXPECT_EQ(staff->FindNextDurationChunk(first.back()->GetVoiceChunk(0)), third.front()->GetVoiceChunk(0));
  // Emptying bar 2 took only its vertical events; its clef chunk is still there, so a search by
  // tag stops in the bar that the event searches skip.
  EXPECT_EQ(staff->FindNextChunk(first.back(), ruz::MakeTag("clef"))->GetMeasure(),
            static_cast<IChunkMeasure*>(MeasureAt(part, 1, 0)));
  // Without a chunk: forward from the first bar's start; backward in the first bar only.
  EXPECT_EQ(staff->FindNextVerticalEvent(nullptr), first.front());
  EXPECT_EQ(staff->FindPrevVerticalEvent(nullptr), first.back());
  // From here on the pointers in first are not to be used. Backward from null now finds nothing in
  // the first bar, while forward from null passes over two empty bars to the third.
  MeasureAt(part, 0, 0)->DeleteVerticalEventsUndoable(nullptr);
  EXPECT_EQ(staff->FindPrevVerticalEvent(nullptr), nullptr);
  EXPECT_EQ(staff->FindNextVerticalEvent(nullptr), third.front());
  std::vector<CVerticalEventChunk*> last;
  MeasureAt(part, 3, 0)->CollectVerticalEvents(last);
  EXPECT_EQ(staff->FindNextVerticalEvent(last.back()), nullptr) << "the walk runs out";
  EXPECT_EQ(staff->GetFirstVisibleMeasure(), MeasureAt(part, 0, 0));
}

}  // namespace
