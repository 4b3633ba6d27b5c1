// Stave, stem and note records: stem order, fixed-table limits, note order, slot operations,
// the exceptions they raise, the stave set of a page and the box operations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "recog/stave/BoxOps.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"

namespace cant::recog {
namespace {

std::unique_ptr<CLocStave> NewStave() { return std::make_unique<CLocStave>(nullptr, 0); }

// A segment list: count, then left, top, right, bottom per segment.
std::vector<int16_t> Segments(int n) {
  std::vector<int16_t> v(1 + 4 * static_cast<size_t>(n));
  v[0] = static_cast<int16_t>(n);
  for (int k = 0; k < n; ++k) {
    int16_t* r = v.data() + 1 + 4 * k;
    r[0] = static_cast<int16_t>(10 + k);
    r[1] = 100;
    r[2] = static_cast<int16_t>(12 + k);
    r[3] = 160;
  }
  return v;
}

TEST(StemRecords, AddStemKeepsDecreasingLeftEdgesOlderFirst) {
  auto stave = NewStave();
  stave->AddStem(CRect(50, 0, 52, 40));
  const int first80 = stave->AddStem(CRect(80, 1, 82, 40));
  stave->AddStem(CRect(80, 2, 82, 40));
  stave->AddStem(CRect(20, 0, 22, 40));
  EXPECT_EQ(first80, 0);
  ASSERT_EQ(stave->stemCount, 4);
  const int lefts[] = {80, 80, 50, 20};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stave->stems[i].stemRect.left, lefts[i]) << i;
  EXPECT_EQ(stave->stems[0].stemRect.top, 1) << "the first 80 added stays first";
  EXPECT_EQ(stave->stems[1].stemRect.top, 2);
}

TEST(StemRecords, SegmentPathStopsAt255WhileSegmentRectsKeep256) {
  auto stave = NewStave();
  const std::vector<int16_t> segs = Segments(300);
  EXPECT_THROW(stave->AddStemsFromSegments(segs.data()), CLocExc_NoEmptyStem);
  EXPECT_EQ(stave->stemCount, 255);
  EXPECT_NO_THROW(stave->AddSegmentRects(segs.data()));
  EXPECT_EQ(stave->segmentRectCount, 256);
  EXPECT_EQ(stave->segmentRects[255], (CRecogBox{265, 100, 2, 60}));
}

TEST(StemRecords, FullStaveAndBadIndicesThrowTheIndex) {
  auto stave = NewStave();
  for (int i = 0; i < 256; ++i) stave->AddStem(CRect(i, 0, i + 1, 10));
  try {
    stave->AddStem(CRect(5, 0, 6, 10));
    FAIL();
  } catch (const CLocExc_BadNumStem& e) {
    EXPECT_EQ(e.index, 256);
  }
  try {
    stave->GetStem(256);
    FAIL();
  } catch (const CLocExc_BadNum& e) {
    EXPECT_EQ(e.GetDescription(), "CLocExc_BadNumStem(256)");
  }
  EXPECT_NO_THROW(stave->GetStem(255));
  CLocStem copy;
  EXPECT_THROW(stave->InsertStem(0, copy), CLocExc_BadNumStem);
  EXPECT_EQ(stave->stemCount, 256);
  // AddStemCopy ignores what does not fit.
  stave->AddStemCopy(stave->stems[3]);
  EXPECT_EQ(stave->stemCount, 256);
}

TEST(StemRecords, RemoveAndInsertMoveRecordsWithTheirNotes) {
  auto stave = NewStave();
  for (int x : {90, 60, 30}) stave->AddStem(CRect(x, 0, x + 2, 50));
  stave->stems[1].AddNote(130, CRect(60, 10, 70, 20));
  stave->stems[1].AddNote(128, CRect(60, 30, 70, 40));
  stave->stems[1].BuildNoteOrder();
  EXPECT_THROW(stave->RemoveStem(3), CLocExc_BadNumStem);
  stave->RemoveStem(0);
  ASSERT_EQ(stave->stemCount, 2);
  const CLocStem& moved = stave->stems[0];
  EXPECT_EQ(moved.noteCount, 2);
  // The order points into the record's own slots after the move.
  EXPECT_EQ(moved.noteOrder[0], &moved.notes[0]);
  EXPECT_EQ(moved.noteOrder[1], &moved.notes[1]);
  EXPECT_EQ(stave->stems[2].stemRect, CRect()) << "the freed record is cleared";
  // Removing the last leaves the others as they were.
  stave->RemoveStem(1);
  EXPECT_EQ(stave->stems[0].stemRect.left, 60);

  CLocStem s = stave->stems[0];
  s.stemRect = CRect(100, 0, 102, 50);
  stave->InsertStem(0, s);
  ASSERT_EQ(stave->stemCount, 2);
  EXPECT_EQ(stave->stems[0].stemRect.left, 100);
  EXPECT_EQ(stave->stems[1].stemRect.left, 60);
  EXPECT_EQ(stave->stems[1].noteOrder[0], &stave->stems[1].notes[0]);
  EXPECT_THROW(stave->InsertStem(3, s), CLocExc_BadNumStem);
}

TEST(StemRecords, AssignLeavesSecondCandidateListAlone) {
  CLocStem a, b;
  a.Reset(nullptr, true);
  b.Reset(nullptr, true);
  a.candidatesA.Add(CRect(1, 2, 3, 4), 1, 131);
  a.CandidatesB().Add(CRect(1, 2, 3, 4), 0, 129);
  b.CandidatesB().Add(CRect(5, 6, 7, 8), 0, 133);
  b.CandidatesB().Add(CRect(5, 6, 7, 8), 0, 133);
  b.Assign(a);
  EXPECT_EQ(b.candidatesA.count, 1);
  EXPECT_EQ(b.candidatesA.entries[0].rect, CRect(1, 2, 3, 4));
  EXPECT_EQ(b.candidatesA.entries[0].side, 1);
  EXPECT_EQ(b.candidatesA.entries[0].staffStep, 131);
  EXPECT_EQ(b.CandidatesBCount(), 2);
  // A copy takes list B as its own; copying a stem without one empties it; a reset empties it.
  CLocStem c(b);
  ASSERT_EQ(c.CandidatesBCount(), 2);
  c.CandidatesB().entries[1].staffStep = 140;
  c.CandidatesB().Add(CRect(), 0, 0);
  EXPECT_EQ(b.CandidatesBCount(), 2);
  EXPECT_EQ(b.FindCandidatesB()->entries[1].staffStep, 133);
  c = a;
  ASSERT_EQ(c.CandidatesBCount(), 1);
  EXPECT_EQ(c.FindCandidatesB()->entries[0].staffStep, 129);
  CLocStem none;
  none.Reset(nullptr, true);
  EXPECT_EQ(none.FindCandidatesB(), nullptr);
  c = none;
  EXPECT_EQ(c.CandidatesBCount(), 0);
  b.Reset(nullptr, true);
  EXPECT_EQ(b.CandidatesBCount(), 0);
  for (int i = 1; i < 56; ++i) a.candidatesA.Add(CRect(), 0, 0);
  EXPECT_THROW(a.candidatesA.Add(CRect(), 0, 0), CLocExc_NoEmptyNoteTry);
}

TEST(NoteOrder, MergesLeftAndRightRunsByDecreasingKey) {
  CLocStem stem;
  stem.Reset(nullptr, true);
  struct Head {
    unsigned key;
    unsigned left;
  };
  const Head heads[] = {{7, 1}, {3, 1}, {7, 0}, {5, 0}};
  for (int i = 0; i < 4; ++i) {
    stem.notes[i].key = heads[i].key;
    stem.notes[i].leftOfStem = heads[i].left;
  }
  stem.noteCount = 4;
  stem.BuildNoteOrder();
  EXPECT_EQ(stem.leftHeads, 2);
  EXPECT_EQ(stem.rightHeads, 2);
  const CLocNote* expected[] = {&stem.notes[2], &stem.notes[0], &stem.notes[3], &stem.notes[1]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(stem.noteOrder[i], expected[i]) << i;
  for (int i = 4; i < 16; ++i) EXPECT_EQ(stem.noteOrder[i], nullptr) << i;

  // Removing with the order kept up to date drops its entry.
  stem.RemoveNote(1, true);
  EXPECT_EQ(stem.noteCount, 3);
  EXPECT_EQ(stem.leftHeads, 1);
  EXPECT_EQ(stem.noteOrder[3], nullptr);
  EXPECT_EQ(stem.noteOrder[2], &stem.notes[3]) << "entries after the removed one move up";
  EXPECT_THROW(stem.RemoveNote(3, false), CLocExc_BadNumNote);
}

TEST(NoteSlots, LimitsAndIndexErrors) {
  CLocStem stem;
  stem.Reset(nullptr, true);
  for (int i = 0; i < 2; ++i) stem.AddNote(128 + 2 * i, CRect(10, 10 * i, 20, 10 * i + 8));
  EXPECT_EQ(stem.GetNote(15), &stem.notes[15]);
  EXPECT_THROW(stem.GetNote(16), CLocExc_BadNumNote);
  EXPECT_THROW(stem.RemoveNote(2, false), CLocExc_BadNumNote);
  EXPECT_TRUE(stem.HasNoteWithKey(130));
  EXPECT_FALSE(stem.HasNoteWithKey(129));
  EXPECT_EQ(stem.notesAddedDirectly, 1);
  EXPECT_EQ(stem.valid, 1);
  EXPECT_EQ(stem.boundingRect, CRect(10, 0, 20, 18));
  for (int i = 2; i < 16; ++i) stem.AddNote(100 + i, CRect(10, 0, 20, 8));
  EXPECT_THROW(stem.AddNote(99, CRect(10, 0, 20, 8)), CLocExc_NoEmptyNote) << "no write past the slots";
  EXPECT_EQ(stem.noteCount, 16);
}

TEST(NoteSlots, InitClearAndAccidentals) {
  CLocNote n;
  n.fillRatio = 640;
  n.exclusionMark = 1;
  n.Init(nullptr, CRect(1, 2, 3, 4), 131, 300, -1);
  EXPECT_EQ(n.symbolKind, 44) << "the kind keeps its low byte";
  EXPECT_EQ(n.key, 131u);
  EXPECT_EQ(n.staveOffset, -1);
  EXPECT_EQ(n.accepted, 1u);
  EXPECT_EQ(n.headRect, CRect(1, 2, 3, 4));
  EXPECT_EQ(n.fillRatio, 640);
  EXPECT_EQ(n.exclusionMark, 1u) << "clearing keeps the exclusion mark";

  CLocNote other;
  other.Clear();
  n.SetRect(kAccidentalSharp, ShortRect{-5, 6, 7, 8}, 3);
  EXPECT_EQ(n.symbolRect, CRect(-5, 6, 7, 8));
  n.CopyAccidental(other);  // kind -1: nothing changes
  EXPECT_EQ(n.symbolKind, kAccidentalSharp);
  other.CopyAccidental(n);
  EXPECT_EQ(other.symbolKind, kAccidentalSharp);
  EXPECT_EQ(other.symbolValue, 0) << "the value is not copied";
  n.ClearAccidental();
  EXPECT_EQ(n.symbolKind, -1);
  EXPECT_EQ(n.symbolRect, CRect(0, 0, 0, 0));
  n.SetDots(2, CRect(30, 3, 34, 7));
  EXPECT_EQ(n.dotCount, 2);
}

TEST(StemMarks, TenutoTakenByANeighboursLedgerLines) {
  CLocStem stem;
  stem.Reset(nullptr, true);
  CLocStaveParams params;
  params.staveHeight = 80;  // grows the box by 8 rows each way
  EXPECT_FALSE(stem.TakeTenutoRect(CRect(0, 0, 100, 100), params));
  stem.markMask = 0x300 | 0x4;
  stem.marks[8] = CRect(10, 50, 20, 52);
  stem.marks[9] = CRect(10, 120, 20, 122);
  EXPECT_TRUE(stem.TakeTenutoRect(CRect(5, 58, 25, 115), params));
  EXPECT_EQ(stem.markMask, 0x4u);
}

TEST(StemMarks, SegmentsInFermataMarks) {
  auto stave = NewStave();
  stave->AddStem(CRect(100, 0, 102, 60));
  CLocStem& stem = stave->stems[0];
  stem.marks[2] = CRect(90, -30, 110, -20);  // 20 x 10: grown to 80..120, -35..-15
  stem.marks[3] = CRect(90, 70, 110, 80);
  EXPECT_FALSE(stave->IsSegmentMarked(85, -34, 115, -16)) << "no mark bit";
  stem.markMask = 0x4;
  EXPECT_TRUE(stave->IsSegmentMarked(85, -34, 115, -16));
  EXPECT_FALSE(stave->IsSegmentMarked(85, -34, 125, -16)) << "one end outside";
  EXPECT_FALSE(stave->IsSegmentMarked(95, 72, 105, 78));
  stem.markMask = 0x4 | 0x8;
  EXPECT_TRUE(stave->IsSegmentMarked(95, 72, 105, 78)) << "the mark below";
  stave->RemoveStem(0);
  EXPECT_FALSE(stave->IsSegmentMarked(95, 72, 105, 78)) << "only stored stems count";
}

TEST(StemBounds, UpdateBoundsJoinsHeadsDotsAndFlags) {
  CLocStem stem;
  stem.Reset(nullptr, true);
  stem.stemRect = CRect(50, 10, 52, 80);
  stem.noteCount = 1;
  stem.notes[0].headRect = CRect(30, 70, 50, 85);
  stem.notes[0].symbolKind = kAccidentalFlat;
  stem.notes[0].symbolRect = CRect(15, 60, 25, 85);
  stem.dotCount = 1;
  stem.dotsRight = 70;
  stem.flagCount = 1;
  stem.flagRect = CRect(52, 10, 64, 40);
  stem.UpdateBounds(true);
  EXPECT_EQ(stem.headsRect, CRect(30, 70, 50, 85));
  EXPECT_EQ(stem.headsAndSymbolsRect, CRect(15, 60, 50, 85));
  EXPECT_EQ(stem.boundingRect, CRect(15, 10, 70, 85));
}

TEST(Exceptions, TwoUnrelatedRootsAndTheirTexts) {
  bool caught = false;
  try {
    try {
      throw CLocExc_BadNumNote(7);
    } catch (const CLocExc&) {
      FAIL() << "an index error passes the item handlers";
    }
  } catch (const CLocExc_BadNum& e) {
    caught = true;
    EXPECT_EQ(e.GetDescription(), "CLocExc_BadNumNote(7)");
  }
  EXPECT_TRUE(caught);
  const CLocExc_BadRect r(10, 20, 10, 40);
  EXPECT_EQ(r.GetDescription(), "CLocExc_BadRect(10,20,10,40)");
  EXPECT_EQ(CLocExc().GetDescription(), "CLocExc - unknown");
  EXPECT_EQ(CLocExc_BadStaveParamsTrBufNum(-1).GetDescription(), "CLocExc_BadStaveParamsTrBufNum(-1)");
  // A per-item loop loses only the failing item.
  int processed = 0;
  for (int i = 0; i < 5; ++i) {
    try {
      if (i == 2) throw CLocExc_NoEmptyNote();
      ++processed;
    } catch (const CLocExc&) {
    }
  }
  EXPECT_EQ(processed, 4);
}

TEST(StaveSet, CreatesOnFirstUseAndCountsLeadingStaves) {
  CLocStaveSet set;
  EXPECT_EQ(set.CountStaves(), 0);
  CLocStave* s0 = set.GetStave(0);
  EXPECT_EQ(set.GetStave(0), s0);
  EXPECT_EQ(s0->staveIndex, 0);
  set.GetStave(1);
  set.GetStave(3);
  EXPECT_EQ(set.CountStaves(), 2);
  EXPECT_EQ(set.GetExistingStave(2), nullptr);
  EXPECT_THROW(set.GetStave(64), CLocExc_BadNumStave);
  EXPECT_THROW(set.GetExistingStave(-1), CLocExc_BadNumStave);
}

// The fields of a stem record a page can change, for comparing a reused record with a new one.
void ExpectSameStem(const CLocStem& a, const CLocStem& b, int i) {
  SCOPED_TRACE("stem " + std::to_string(i));
  EXPECT_EQ(a.valid, b.valid);
  EXPECT_EQ(a.copyMark, b.copyMark);
  EXPECT_EQ(a.stemRect, b.stemRect);
  EXPECT_EQ(a.boundingRect, b.boundingRect);
  EXPECT_EQ(a.stemDown, b.stemDown);
  EXPECT_EQ(a.page, b.page);
  EXPECT_EQ(a.topStub.leftCount, b.topStub.leftCount);
  EXPECT_EQ(a.segmentFits[1].valid, b.segmentFits[1].valid);
  EXPECT_EQ(a.segmentFits[1].page, b.segmentFits[1].page);
  EXPECT_EQ(a.candidatesA.count, b.candidatesA.count);
  ASSERT_EQ(a.CandidatesBCount(), b.CandidatesBCount());
  for (int k = 0; k < a.CandidatesBCount(); ++k) {
    EXPECT_EQ(a.FindCandidatesB()->entries[k].rect, b.FindCandidatesB()->entries[k].rect) << k;
    EXPECT_EQ(a.FindCandidatesB()->entries[k].staffStep, b.FindCandidatesB()->entries[k].staffStep) << k;
  }
  EXPECT_EQ(a.noteCount, b.noteCount);
  for (int n = 0; n < kMaxNotesPerStem; ++n) {
    EXPECT_EQ(a.notes[n].fillRatio, b.notes[n].fillRatio) << n;
    EXPECT_EQ(a.notes[n].headRect, b.notes[n].headRect) << n;
    EXPECT_EQ(a.notes[n].key, b.notes[n].key) << n;
    EXPECT_EQ(a.notes[n].exclusionMark, b.notes[n].exclusionMark) << n;
    EXPECT_EQ(a.notes[n].page, b.notes[n].page) << n;
    EXPECT_EQ(a.noteOrder[n] == nullptr, b.noteOrder[n] == nullptr) << n;
  }
  EXPECT_EQ(a.headsRect, b.headsRect);
  EXPECT_EQ(a.leftHeads, b.leftHeads);
  EXPECT_EQ(a.marks[2], b.marks[2]);
  EXPECT_EQ(a.markMask, b.markMask);
  EXPECT_EQ(a.flagState, b.flagState);
  EXPECT_EQ(a.committed, b.committed);
  EXPECT_EQ(a.secondPass, b.secondPass);
}

// A record reused for the next page (only the stems the last page wrote are reset) is the
// same as a new one, whichever way the stems were written: added, inserted, copied, from
// segments, removed again (the count falls below what was used), or through GetStem beyond
// the count; with the record's own lists and parameters.
TEST(StaveSet, ReusedRecordIsAsNew) {
  auto* owner = reinterpret_cast<CLocPage*>(uintptr_t(0x1000));
  CLocStaveSet set(owner);
  CLocStave* s = set.GetStave(2);
  for (int i = 0; i < 40; ++i) s->AddStem(CRect(10 * i, 0, 10 * i + 2, 50));
  const std::vector<int16_t> segs = Segments(20);
  s->AddStemsFromSegments(segs.data());
  s->AddSegmentRects(segs.data());
  s->InsertStem(3, s->stems[7]);
  s->AddStemCopy(s->stems[5]);
  for (int i = 0; i < s->stemCount; ++i) {
    CLocStem& stem = s->stems[i];
    stem.AddNote(4 + i % 3, CRect(10 * i, 40, 10 * i + 8, 48));
    stem.BuildNoteOrder();
    stem.notes[0].fillRatio = 700;
    stem.notes[1].exclusionMark = 1;
    stem.CandidatesB().Add(CRect(1, 2, 3, 4), 1, 5);
    stem.CandidatesB().entries[3].rect = CRect(5, 6, 7, 8);
    stem.committed = 1;
    stem.marks[2] = CRect(1, 1, 2, 2);
    stem.markMask = 4;
    stem.valid = 1;
  }
  s->GetStem(230)->committed = 7;
  s->GetStem(230)->CandidatesB().count = 3;
  while (s->stemCount > 4) s->RemoveStem(s->stemCount - 1);
  s->headBoxes.push_back(CRecogBox{1, 2, 3, 4});
  s->extraStems.push_back(s->stems[0]);
  s->params.staveHeight = 40;
  s->params.slope = 0.25;
  s->params.solidHeadMean = 12;

  set.Clear();
  CLocStave* again = set.GetStave(2);
  EXPECT_EQ(again, s) << "the record is kept from page to page";
  const auto fresh = std::make_unique<CLocStave>(owner, 2);
  EXPECT_EQ(again->stemCount, 0);
  EXPECT_EQ(again->staveIndex, 2);
  EXPECT_EQ(again->page, owner);
  EXPECT_EQ(again->segmentRectCount, 0);
  EXPECT_EQ(again->segmentRects[5], CRecogBox{});
  EXPECT_TRUE(again->headBoxes.empty());
  EXPECT_TRUE(again->extraStems.empty());
  EXPECT_EQ(again->params.staveHeight, 0);
  EXPECT_EQ(again->params.slope, 0.0);
  EXPECT_EQ(again->params.solidHeadMean, fresh->params.solidHeadMean);
  for (int i = 0; i < kMaxStemsPerStave; ++i) ExpectSameStem(*again->GetStem(i), *fresh->GetStem(i), i);

  // A second page that writes less: the first page's leftovers are gone all the same.
  again->AddStem(CRect(1, 0, 3, 10));
  set.Clear();
  CLocStave* third = set.GetStave(2);
  for (int i = 0; i < kMaxStemsPerStave; ++i) ExpectSameStem(*third->GetStem(i), *fresh->GetStem(i), i);
}

// Records a stave has not reached yet are made when asked for, as new ones; clearing the
// stems clears those made.
TEST(StemRecords, RecordsBeyondTheCountAreNew) {
  auto stave = NewStave();
  CLocStem expected;
  expected.Reset(nullptr, true);
  stave->AddStem(CRect(5, 0, 7, 10));
  CLocStem* far = stave->GetStem(255);
  ExpectSameStem(*far, expected, 255);
  far->valid = 1;
  far->stemRect = CRect(1, 2, 3, 4);
  stave->ClearStems();
  EXPECT_EQ(stave->GetStem(255)->valid, 0);
  EXPECT_EQ(stave->GetStem(255)->stemRect, CRect());
  EXPECT_EQ(stave->GetStem(0)->stemRect, CRect());
}

// Stave records made and dropped on several threads at once take their stem records from
// one shared pool of blocks: no record is handed to two staves (what each stave wrote is
// still there when it checks), and blocks given back serve the next staves.
TEST(StemRecords, StavesOnManyThreadsKeepTheirOwnRecords) {
  constexpr int kThreads = 4, kStaves = 5, kRounds = 3, kStems = 200;
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<CLocStave>> staves;
        for (int s = 0; s < kStaves; ++s) {
          staves.push_back(std::make_unique<CLocStave>(nullptr, s));
          // Every record by index (its block taken as it is reached), written with its owner.
          for (int i = 0; i < kStems; ++i)
            staves.back()->GetStem(i)->stemRect = CRect(t, s, round, i);
        }
        for (int s = 0; s < kStaves; ++s)
          for (int i = 0; i < kStems; ++i)
            if (staves[s]->GetStem(i)->stemRect != CRect(t, s, round, i)) ++bad[t];
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
  // A record reached on a fresh stave starts empty, whatever a dropped stave left in its block.
  auto stave = NewStave();
  CLocStem expected;
  expected.Reset(nullptr, true);
  ExpectSameStem(*stave->GetStem(kStems - 1), expected, kStems - 1);
}

// Removing marked stems in one pass leaves every record (those kept and those freed) as
// removing them one at a time from the first does: the order of the rest, their notes with
// the note order in their own slots, and what a cleared record keeps of the stem it held.
// So does a walk that moves the kept stems down as it goes and closes the freed records.
TEST(StemRecords, RemovingMarkedStemsAtOnceMatchesOneByOne) {
  constexpr int kStems = 7;
  const auto fill = [](CLocStave& s) {
    for (int k = 0; k < kStems; ++k) s.AddStem(CRect(200 - 20 * k, 0, 202 - 20 * k, 50));
    for (int k = 0; k < kStems; ++k) {
      CLocStem& stem = s.stems[k];
      stem.SetPage(reinterpret_cast<CLocPage*>(uintptr_t(0x1000 + 0x100 * k)));
      // Heads added out of key order, so the order table is no identity.
      for (int n = 0; n < k % 4; ++n) stem.AddNote(120 + 3 * ((n + k) % 4), CRect(20 * k, 10 * n, 20 * k + 8, 10 * n + 8));
      stem.BuildNoteOrder();
      stem.stemRect = CRect(200 - 20 * k, 0, 202 - 20 * k, 50);
      stem.valid = 1;
      stem.committed = 100u + k;
      stem.secondPass = static_cast<uint8_t>(k);
      stem.markMask = 1u << k;
      stem.marks[2] = CRect(k, k, k + 1, k + 1);
      for (int c = 0; c <= k; ++c) stem.candidatesA.Add(CRect(c, k, c + 1, k + 1), c & 1, 130 + c);
      // List B belongs to the record, not to the stem in it.
      if (k % 3 == 0) stem.CandidatesB().Add(CRect(k, 0, k + 1, 1), 0, k);
    }
  };
  struct Case {
    const char* name;
    std::vector<int> removed;
  };
  const Case cases[] = {
      {"none", {}},
      {"first", {0}},
      {"last", {6}},
      {"last two", {5, 6}},
      {"first and last", {0, 6}},
      {"every other", {0, 2, 4, 6}},
      {"every other from the second", {1, 3, 5}},
      {"a run in the middle", {2, 3, 4}},
      {"all", {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto oneByOne = NewStave();
    auto atOnce = NewStave();
    fill(*oneByOne);
    fill(*atOnce);
    uint8_t drop[kStems] = {};
    int gone = 0;
    for (int k : c.removed) {
      oneByOne->RemoveStem(k - gone++);
      drop[k] = 1;
    }
    EXPECT_EQ(atOnce->RemoveStems(drop), gone);
    ASSERT_EQ(atOnce->stemCount, oneByOne->stemCount);

    // A walk that examines (here: changes) every stem where one-by-one removal has it, the
    // one-by-one way and moving the kept stems down as it goes.
    auto walkedOneByOne = NewStave();
    auto walked = NewStave();
    fill(*walkedOneByOne);
    fill(*walked);
    for (int r = 0, k = 0; r < kStems; ++r) {
      walkedOneByOne->stems[k].committed += 1000;
      walkedOneByOne->stems[k].stemRect.top = 7;
      if (drop[r]) walkedOneByOne->RemoveStem(k);
      else ++k;
    }
    int kept = 0;
    for (int r = 0; r < kStems; ++r) {
      if (kept != r) walked->stems[kept].Assign(walked->stems[r]);
      walked->stems[kept].committed += 1000;
      walked->stems[kept].stemRect.top = 7;
      if (!drop[r]) ++kept;
    }
    walked->CloseRemovals(kept, drop[kStems - 1] != 0);
    ASSERT_EQ(walked->stemCount, walkedOneByOne->stemCount);

    for (int k = 0; k < 2 * kStems; ++k) {
      const CLocStem& a = k < kStems ? atOnce->stems[k] : walked->stems[k - kStems];
      const CLocStem& b = k < kStems ? oneByOne->stems[k] : walkedOneByOne->stems[k - kStems];
      ExpectSameStem(a, b, k);
      EXPECT_EQ(a.stemRect, b.stemRect) << k;
      for (int n = 0; n < kMaxNotesPerStem; ++n) {
        const CLocNote* p = a.noteOrder[n];
        const CLocNote* q = b.noteOrder[n];
        ASSERT_EQ(p == nullptr, q == nullptr) << k << " " << n;
        if (p) {
          EXPECT_EQ(p - a.notes, q - b.notes) << k << " " << n;
          EXPECT_TRUE(p >= a.notes && p < a.notes + kMaxNotesPerStem) << k << " " << n;
        }
      }
      ASSERT_EQ(a.candidatesA.count, b.candidatesA.count) << k;
      for (int e = 0; e < a.candidatesA.count; ++e) {
        EXPECT_EQ(a.candidatesA.entries[e].rect, b.candidatesA.entries[e].rect) << k << " " << e;
        EXPECT_EQ(a.candidatesA.entries[e].staffStep, b.candidatesA.entries[e].staffStep) << k << " " << e;
      }
      for (int m = 0; m < kMaxStemMarks; ++m) EXPECT_EQ(a.marks[m], b.marks[m]) << k << " " << m;
    }
  }
}

TEST(BoxOps, TestsAndUnions) {
  CRecogBox u;
  BoxUnion(u, CRecogBox{0, 0, 2, 2}, CRecogBox{5, 5, 1, 1});
  EXPECT_EQ(u, (CRecogBox{0, 0, 6, 6}));
  EXPECT_FALSE(BoxIntersects(CRecogBox{0, 0, 10, 10}, CRecogBox{10, 0, 5, 10})) << "shared edge";
  EXPECT_TRUE(BoxIntersects(CRecogBox{0, 0, 10, 10}, CRecogBox{9, 9, 5, 5}));
  EXPECT_TRUE(BoxIntersects(CRecogBox{9, 9, 5, 5}, CRecogBox{0, 0, 10, 10}));
  const CRecogBox b{3, 4, 5, 6};
  EXPECT_TRUE(BoxContains(b, b));
  EXPECT_FALSE(BoxContains(b, CRecogBox{3, 4, 6, 6}));
  EXPECT_TRUE(BoxIsEmpty(CRecogBox{1, 1, 0, 5}));
  CRecogBox v{0, 0, 1, 1};
  BoxUnite(v, CRecogBox{-2, 3, 1, 1});
  EXPECT_EQ(v, (CRecogBox{-2, 0, 3, 4}));
  EXPECT_EQ(SquareAroundCentre(CRecogBox{10, 20, 11, 6}, 5), (CRecogBox{8, 15, 14, 14}));
  ShortRect s;
  RectToShortRect(s, CRect(1, -2, 3, 4));
  CRect r;
  ShortRectToRect(r, s);
  EXPECT_EQ(r, CRect(1, -2, 3, 4));
}

}  // namespace
}  // namespace cant::recog
