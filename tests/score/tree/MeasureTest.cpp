// Measure: parameters, lines, the chunk list and finding chunks.
#include <gtest/gtest.h>

#include <algorithm>

#include "score/model/SimpleMeasureChunk.h"
#include "score/tree/TreeOperations.h"
#include "TreeTestSupport.h"
#include "undo/UndoTransaction.h"

using namespace tree_test;

namespace {

// A chunk that only has a position (a text, an anchor).
class PlainChunk : public CMeasureChunk {
 public:
  // The position is set at construction, so chunks can be added in any order and sorted later.
  // With anchor true the chunk reports itself as the end of a long chunk.
  PlainChunk(uint32_t id, uint32_t tag, int32_t position, bool anchor = false) : CMeasureChunk(tag, id), anchor(anchor) {
    SetPositionRaw(position);
  }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}
  bool IsLongChunkEnd() const override { return anchor; }
  bool anchor;
};

// Two lines are stored as three with one hidden: mask 2 (binary 10) hides the middle line, which
// leaves 3 - 1 = 2 visible, and the pitch offset becomes 32768 + 2. Setting 5 afterwards must
// clear the mask and bring the offset back to 32768.
TEST(MeasureParams, LineCountsMasksAndPitchOffsets) {
  CMeasure m(1);
  m.SetLineCount(2);
  EXPECT_EQ(m.GetParam(CMeasure::kLineCount), 3);
  EXPECT_EQ(m.GetParam(CMeasure::kHiddenLineMask), 2);
  EXPECT_EQ(m.GetParam(CMeasure::kPitchOffset), 32770);
  EXPECT_EQ(m.GetVisibleLineCount(), 2);
  m.SetLineCount(5);
  EXPECT_EQ(m.GetParam(CMeasure::kPitchOffset), 32768);
  EXPECT_EQ(m.GetParam(CMeasure::kHiddenLineMask), 0);
  EXPECT_EQ(m.GetVisibleLineCount(), 5);
}

TEST(MeasureParams, UnknownIndexReadsZeroAndWritesNothing) {
  CMeasure m(1);
  EXPECT_EQ(m.GetParam(7), 0);
  EXPECT_EQ(m.GetParam(-1), 0);
  m.SetParamRaw(7, 99);
  // 99 is a marker: had the write to index 7 landed in a real parameter, one of these reads would
  // return it.
  for (int32_t i = 0; i < CMeasure::kParamCount; ++i) EXPECT_NE(m.GetParam(i), 99) << i;
  // Without a transaction the change is made at once.
  m.SetParamUndoable(nullptr, CMeasure::kSpaceAbove, 1234);
  EXPECT_EQ(m.GetParam(CMeasure::kSpaceAbove), 1234);
}

TEST(MeasureParams, CopyBetweenNormalAndOssiaStavesConverts) {
  Grid grid(2, 1);
  grid.Staff(1)->SetOssiaKind(2);
  CMeasure* normal = grid.M(0, 0);
  CMeasure* ossia = grid.M(1, 0);
  normal->CopyParamsTo(ossia, nullptr, false, false);
  // The two directions mirror each other: 571 * 4 = 2284 for the first two parameters, 456 * 4 / 3
  // = 608 for the third. Row 1 is the ossia staff, so copying to it shrinks and copying back
  // enlarges.
  EXPECT_EQ(ossia->GetParam(0), 571);
  EXPECT_EQ(ossia->GetParam(1), 571);
  EXPECT_EQ(ossia->GetParam(2), 456);
  ossia->CopyParamsTo(normal, nullptr, false, false);
  EXPECT_EQ(normal->GetParam(0), 2284);
  EXPECT_EQ(normal->GetParam(1), 2284);
  EXPECT_EQ(normal->GetParam(2), 608);
}

TEST(MeasureParams, ScaleSpacingAndHistoryFreeTransaction) {
  CMeasure m(1);
  std::atomic<uint32_t> ids{10};
  CUndoTransaction transaction(nullptr, nullptr, &ids);
  transaction.Begin(0);
  // The scale is a percentage: at 50 the third parameter ends at 304, half the 608 expected of a
  // normal staff above. The values are read after End, so the change must outlast the closed step.
  m.ScaleSpacingUndoable(&transaction, 50);
  transaction.End();
  EXPECT_EQ(m.GetParam(0), 1143);
  EXPECT_EQ(m.GetParam(1), 1143);
  EXPECT_EQ(m.GetParam(2), 304);
}

TEST(MeasureParams, VisibleAndRepeatLastThroughDirectPaths) {
  CMeasure m(1);
  m.SetVisibleUndoable(nullptr, false);
  EXPECT_FALSE(m.IsVisible());
  m.MakeRepeatLastUndoable(nullptr, true);
  EXPECT_TRUE(m.IsRepeatLast());
  EXPECT_TRUE(DoSetMeasureVisible(&m, true));
  EXPECT_TRUE(m.IsVisible());
  // With no measure to change, the call reports false.
  EXPECT_FALSE(DoSetMeasureParam(nullptr, 0, 1));
}

// Ties need a stable sort. Sorted, the positions read 0, 100, 100, 500, 500, 500, which are
// insertion indexes 5, then 1 and 3, then 0, 2 and 4; a second sort must not disturb that. The
// vector just remembers the pointers, as the measure owns its chunks.
TEST(MeasureChunks, EqualPositionsKeepInsertionOrderAfterEverySort) {
  CMeasure m(1);
  std::vector<PlainChunk*> added;
  const int32_t positions[] = {500, 100, 500, 100, 500, 0};
  uint32_t id = 10;
  for (int32_t p : positions) {
    added.push_back(new PlainChunk(++id, ruz::MakeTag("text"), p));
    m.AddChunk(added.back());
  }
  m.SortChunks();
  m.SortChunks();
  const auto& chunks = m.GetChunks();
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_EQ(chunks[0], added[5]);
  EXPECT_EQ(chunks[1], added[1]);
  EXPECT_EQ(chunks[2], added[3]);
  EXPECT_EQ(chunks[3], added[0]);
  EXPECT_EQ(chunks[4], added[2]);
  EXPECT_EQ(chunks[5], added[4]);
}

TEST(MeasureChunks, FindingChunks) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  auto* a = grid.Event(m, 1000, {{0, 4, kStem}});
  auto* b = grid.Event(m, 3000, {{0, 4, kStem}});
  auto* text = new PlainChunk(grid.NextId(), ruz::MakeTag("text"), 2000);
  m->AddChunk(text);
  PlainChunk outsider(999, ruz::MakeTag("text"), 0);

  // A start chunk outside the list finds nothing, whereas a null start, two lines down, searches
  // from the beginning.
  EXPECT_EQ(m->FindNextChunk(&outsider, 0), nullptr);
  EXPECT_EQ(m->FindPrevChunk(&outsider, 0), nullptr);
  EXPECT_EQ(m->FindNextChunk(nullptr, ruz::MakeTag("vert")), a);
  EXPECT_EQ(m->FindNextChunk(a, 0), text);
  EXPECT_EQ(m->FindLastChunk(ruz::MakeTag("vert")), b);
  EXPECT_EQ(m->FindFirstNonClefChunk(0), a);
  // Equidistant events: the earlier one.
  EXPECT_EQ(m->FindNearestVerticalEvent(2000, 0), a);
  // The last argument is a direction. With 0 both sides count, so 2900 finds b, 100 away, not a,
  // 1900 away; 1 looks past 4000, where nothing lies, and -1 looks back to b.
  EXPECT_EQ(m->FindNearestVerticalEvent(2900, 0), b);
  EXPECT_EQ(m->FindNearestVerticalEvent(4000, 1), nullptr);
  EXPECT_EQ(m->FindNearestVerticalEvent(4000, -1), b);
  EXPECT_EQ(m->FindVerticalEventAtPosition(3000, true, false), b);
  EXPECT_EQ(m->CountVerticalEvents(), 2);
  EXPECT_EQ(m->FindNextVoiceChunk(nullptr, 0), a->GetVoiceChunk(0));
  EXPECT_EQ(m->FindNextVoiceChunk(a->GetVoiceChunk(0), 0), b->GetVoiceChunk(0));
  EXPECT_EQ(m->FindPrevVoiceChunk(b, 0), a->GetVoiceChunk(0));
  EXPECT_EQ(m->FindNextVoiceChunk(nullptr, 4), nullptr);
  EXPECT_EQ(m->FindNextVoiceChunk(nullptr, -1), nullptr);
  CDurationChunk *prev = nullptr, *next = nullptr;
  m->FindVoiceNeighbours(b->GetVoiceChunk(0), 0, prev, next);
  EXPECT_EQ(prev, a->GetVoiceChunk(0));
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(m->GetNextVoiceChunk(a->GetVoiceChunk(0)), b->GetVoiceChunk(0));
  EXPECT_EQ(m->CountUsedVoices(), 1);
  EXPECT_TRUE(m->HasVoice(0));
  EXPECT_FALSE(m->HasVoice(7));
}

TEST(MeasureChunks, KeySignatureIsFoundByIdOutsideTheList) {
  Grid grid(1, 2);
  CMeasure* m = grid.M(0, 0);
  CKeySignatureChunk* key = DoInsertKeySignature(m, 555);
  ASSERT_NE(key, nullptr);
  // The key signature is kept apart from the chunk list, so the search by id has to look there as
  // well.
  EXPECT_EQ(m->FindChunkById(555), key);
  EXPECT_TRUE(m->GetChunks().empty());
}

TEST(MeasureChunks, EmptinessIgnoresClefsAndAnchors) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  grid.Clef(m, 0, CClefChunk::kTreble);
  m->AddChunk(new PlainChunk(grid.NextId(), ruz::MakeTag("slu]"), 900, true));
  EXPECT_TRUE(m->IsEmpty());
  m->AddChunk(new PlainChunk(grid.NextId(), ruz::MakeTag("text"), 900));
  EXPECT_FALSE(m->IsEmpty());
}

// A rest of duration code 2 counts just when it stands alone: a grace event before it or a rest in
// a second voice makes the answer null.
TEST(MeasureChunks, WholeMeasureRest) {
  Grid grid(1, 3);
  CMeasure* alone = grid.M(0, 0);
  auto* event = grid.Event(alone, 100, {{0, 2, kRest}});
  EXPECT_EQ(alone->GetWholeMeasureRest(), event->GetVoiceChunk(0));
  CMeasure* withGrace = grid.M(0, 1);
  grid.Event(withGrace, 50, {{0, 5, kStem}}, true);
  grid.Event(withGrace, 100, {{0, 2, kRest}});
  EXPECT_EQ(withGrace->GetWholeMeasureRest(), nullptr);
  CMeasure* twoVoices = grid.M(0, 2);
  grid.Event(twoVoices, 100, {{0, 2, kRest}, {1, 2, kRest}});
  EXPECT_EQ(twoVoices->GetWholeMeasureRest(), nullptr);
}

TEST(MeasureChunks, RemovingAndDetaching) {
  Grid grid(1, 1);
  CMeasure* m = grid.M(0, 0);
  auto* a = grid.Event(m, 1000, {{0, 4, kStem}});
  grid.Event(m, 2000, {{0, 4, kStem}});
  CScoreObjectList removed;
  EXPECT_TRUE(m->RemoveChunk(a, true, &removed));
  EXPECT_EQ(m->CountVerticalEvents(), 1);
  EXPECT_NE(std::find(removed.begin(), removed.end(), static_cast<CScoreObject*>(a)), removed.end());
  // Switched on first so that its clearing shows: detaching with true empties the list, resets
  // this flag and hides the measure.
  m->MakeRepeatLastUndoable(nullptr, true);
  m->DetachAllChunks(true);
  EXPECT_TRUE(m->GetChunks().empty());
  EXPECT_FALSE(m->IsRepeatLast());
  EXPECT_FALSE(m->IsVisible());
}

TEST(MeasureChunks, MovingAllChunks) {
  Grid grid(1, 2);
  CMeasure* from = grid.M(0, 0);
  CMeasure* to = grid.M(0, 1);
  auto* a = grid.Event(from, 1000, {{0, 4, kStem}});
  from->MoveAllChunksTo(to);
  EXPECT_TRUE(from->GetChunks().empty());
  ASSERT_EQ(to->GetChunks().size(), 1u);
  // Moving must also change the measure the chunk points back to, or it would still name the old
  // one.
  EXPECT_EQ(a->GetMeasure(), static_cast<IChunkMeasure*>(to));
}

TEST(MeasureLifecycle, DestroyingTheLastMeasureOfAKeyDeletesIt) {
  Grid grid(1, 2);
  CMeasure* m = grid.M(0, 1);
  CKeySignatureChunk* key = DoInsertKeySignature(m, 777);
  ASSERT_EQ(key->GetMeasures().size(), 1u);
  CScoreObjectList deleted;
  // The key has no other measure, so it goes too: two entries are reported, the key first.
  m->DestroyMeasure(&deleted);
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(deleted.front(), static_cast<CScoreObject*>(key));
  EXPECT_EQ(grid.Column(1)->GetMeasure(0), nullptr);
  // The staff still names the slot; the grid repairs it as loading does.
  grid.Staff(0)->RemoveMeasureAt(1, true);
}

TEST(MeasureNavigation, NeighboursThroughTheGrid) {
  Grid grid(3, 3);
  CMeasure* m = grid.M(1, 1);
  EXPECT_EQ(m->GetNextInStaff(), grid.M(1, 2));
  EXPECT_EQ(m->GetPrevInStaff(), grid.M(1, 0));
  EXPECT_EQ(grid.M(1, 2)->GetNextInStaff(), nullptr);
  EXPECT_EQ(m->GetMeasureAbove(false), grid.M(0, 1));
  EXPECT_EQ(m->GetMeasureBelow(false), grid.M(2, 1));
  // Row 2 is the last staff, so once it is hidden a search limited to visible measures runs out
  // and gives null.
  grid.M(2, 1)->SetVisibleRaw(false);
  EXPECT_EQ(m->GetMeasureBelow(true), nullptr);
  EXPECT_EQ(m->GetIndex(), 1);
  EXPECT_EQ(m->GetRowIndex(), 1);
  EXPECT_EQ(m->GetBarDuration(), kWhole);
  grid.Staff(0)->SetOssiaKind(1);
  EXPECT_EQ(m->CountOssiaStavesAbove(), 1);
  EXPECT_EQ(m->CountOssiaStavesBelow(), 0);
  // A measure that is itself on an ossia staff gets -1, which keeps it apart from a normal staff
  // with no ossia above, where the count is 0.
  EXPECT_EQ(grid.M(0, 1)->CountOssiaStavesAbove(), -1);
}

}  // namespace

#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace {

TEST(MeasureLifecycle, LinkingIntoTheGridMakesTheMidiPartner) {
  // Track and system are declared outside the block so that they outlive the grid, whose staff and
  // column refer to them.
  auto track = std::make_unique<CMidiTrack>(1, nullptr, false);
  auto midiSystem = std::make_unique<CMidiSystem>(2, nullptr);
  {
    Grid grid(1, 2);
    grid.Staff(0)->SetSyncPartner(track.get());
    grid.Column(1)->SetSyncPartner(midiSystem.get());
    // The slot is cleared before a new measure is linked: the old one leaves both column and
    // staff, and is deleted once neither holds it.
    CMeasure* old = grid.Column(1)->TakeMeasure(0);
    grid.Staff(0)->RemoveMeasureAt(1, true);
    delete old;
    auto* measure = new CMeasure(grid.NextId());
    // Linking fills the slot in column and staff, leaves the measure hidden and makes its partner
    // in the track and system set above.
    EXPECT_TRUE(measure->LinkToGrid(grid.Column(1), grid.Staff(0)));
    EXPECT_EQ(grid.Column(1)->GetMeasure(0), measure);
    EXPECT_EQ(grid.Staff(0)->GetMeasure(1), measure);
    EXPECT_FALSE(measure->IsVisible());
    CMidiMeasure* partner = measure->GetMidiMeasure();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->GetTrack(), track.get());
    EXPECT_EQ(partner->GetSystem(), midiSystem.get());
    measure->SetRepeatLast(true);
    EXPECT_TRUE(partner->GetRepeatFlag());
    // The measure is destroyed here, so its pointer must not be used afterwards. The partner
    // leaves the track as well, whose count drops to 0.
    measure->RemoveFromGridAndDestroy(nullptr);
    EXPECT_EQ(track->GetMeasureCount(), 0);
    EXPECT_EQ(grid.Column(1)->GetMeasure(0), nullptr);
    grid.Staff(0)->DetachSyncPartner();
    grid.Column(1)->DetachSyncPartner();
  }
}

}  // namespace
