// What a staff row adds to its measures' symbols: jump marks on the line's top row, lyric
// items in a list of their own, ossia rows limited to their ossias' ranges, and the
// velocity controller over the staff.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "files/ScoreFileWriter.h"
#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::render {
namespace {

constexpr double kRowsZoom = 2.0;

// The view with the velocity controller switched on.
class VelocityHost : public test::COutputHost {
 public:
  bool IsDrawingForOutput() const override { return false; }
  bool ShowsVelocityController() const override { return true; }
};

class RowExtras : public ::testing::Test {
 protected:
  CPageLayout* Page() const { return piano.part->GetPage(0); }
  CHitPool& Pool() const { return Page()->GetPools()->hits; }
  CSystem* Column(int32_t i) const { return piano.part->GetSystemManager()->GetSystem(i); }
  void RebuildRows() {
    for (int32_t l = 0; l < Page()->GetLineCount(); ++l) Page()->GetLine(l)->Relayout(false);
  }
  std::vector<const CHitRect*> OwnedBy(const CStaffLayout* row, uint32_t tag) const {
    std::vector<const CHitRect*> out;
    for (int32_t i : const_cast<CStaffLayout*>(row)->Hits())
      if (const CHitRect* r = Pool().Get(i); r->owner && r->owner->GetTag() == tag) out.push_back(r);
    return out;
  }
  test::PianoScore piano;
  CScorePainter painter{&piano.score.GetTextStyles()};
  CRecordingSurface rec;
};

TEST_F(RowExtras, JumpsStandOnTheTopRowWordsAtTheLineEndSignsAtTheNextStart) {
  test::DrawPianoPage(piano, painter, &rec, kRowsZoom);
  // The barline between lines 1 and 2 (after bar 4) carries "Fine", a "d.c. al coda" moved
  // right by 300 and a segno; the barline after bar 2 a coda.
  CBarlineChunk* between = Column(3)->GetRightBarline();
  ASSERT_EQ(between, Column(4)->GetLeftBarline());
  auto jump = [&](CBarlineChunk* barline, int32_t kind, int32_t offset) {
    auto* j = new CJumpChunk(++piano.document.counter, kind);
    j->SetPositionRaw(CJumpChunk::kDefaultPlacement, offset);
    j->SetBarline(barline);  // the barline owns it
    return j;
  };
  CJumpChunk* fine = jump(between, 5, 0);
  CJumpChunk* dc = jump(between, 1, 300);
  CJumpChunk* segno = jump(between, 6, 0);
  CJumpChunk* coda = jump(Column(1)->GetRightBarline(), 8, 0);
  RebuildRows();

  CSystemLayout* first = Page()->GetLine(0);
  CSystemLayout* second = Page()->GetLine(1);
  const std::vector<const CHitRect*> top1 = OwnedBy(first->GetRow(0), CJumpChunk::kTag);
  const std::vector<const CHitRect*> top2 = OwnedBy(second->GetRow(0), CJumpChunk::kTag);
  EXPECT_TRUE(OwnedBy(first->GetRow(1), CJumpChunk::kTag).empty());
  EXPECT_TRUE(OwnedBy(second->GetRow(1), CJumpChunk::kTag).empty());
  auto owners = [](const std::vector<const CHitRect*>& hits) {
    std::vector<const CChunk*> out;
    for (const CHitRect* r : hits) out.push_back(r->owner);
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<const CChunk*> expected1 = {fine, dc, coda}, expected2 = {segno};
  std::sort(expected1.begin(), expected1.end());
  EXPECT_EQ(owners(top1), expected1);
  EXPECT_EQ(owners(top2), expected2);

  // Extents by kind around c = barline x + offset, from 256 below to 1024 above the word.
  const int32_t s = first->GetRow(0)->GetLineDistance();
  int32_t barlineX = 0;
  for (int32_t i : first->GetRow(0)->BarlineHits())
    if (Pool().Get(i)->owner == between) barlineX = Pool().Get(i)->value;
  for (const CHitRect* r : top1) {
    if (r->owner == dc) {
      EXPECT_EQ(r->value, barlineX + 300);
      EXPECT_EQ(r->left, barlineX + 300 - 9 * s);
      EXPECT_EQ(r->right, barlineX + 300 + s);
    } else if (r->owner == fine) {
      EXPECT_EQ(r->left, barlineX - 2 * s);
      EXPECT_EQ(r->right, barlineX + 2 * s);
    }
    EXPECT_EQ(r->low, int32_t(CJumpChunk::kDefaultPlacement) - 256);
    EXPECT_EQ(r->high, int32_t(CJumpChunk::kDefaultPlacement) + 1024);
  }

  // Drawn once each, through the painter's jump texts.
  CRecordingSurface again;
  test::DrawPianoPage(piano, painter, &again, kRowsZoom);
  int fines = 0, dcs = 0;
  for (const RecordedCall& c : again.CallsOf(RecordedCall::Op::Text)) {
    fines += c.text.text == "Fine";
    dcs += c.text.text == "d.c. al coda";
  }
  EXPECT_EQ(fines, 1);
  EXPECT_EQ(dcs, 1);
  // The page with its jumps as a score file, for people to open in the program.
  EXPECT_TRUE(SaveScoreFile(piano.score, std::string(CANT_RENDER_ARTEFACT_DIR) + "/score_page_jumps.ruz"));
}

TEST(RowOssia, OnlySymbolsTouchingAnOssiaRangeStay) {
  CHitPool pool;
  COssiaChunkData ossia(70);
  COssiaChunk piece(71, &ossia);
  CClefChunk outside(72), startsInside(73), spans(74), endsInside(75), farRight(76);
  CStaff staff(77);
  staff.SetOssiaKind(1);
  CStaffLayout row(&staff, nullptr, &pool, nullptr, nullptr, nullptr);
  auto add = [&](CChunk* owner, int32_t left, int32_t right) {
    const int32_t i = pool.NewRect();
    pool.Get(i)->Set(owner, left, 0x8800000, right, 0x8800800, left);
    row.Hits().push_back(i);
  };
  add(&piece, 1000, 3000);
  add(&outside, 500, 900);
  add(&startsInside, 2900, 3500);
  add(&spans, 0, 5000);
  add(&endsInside, 800, 1000);
  add(&farRight, 4000, 4500);
  row.BuildOssiaRanges();
  ASSERT_EQ(row.GetOssiaRanges().size(), 1u);
  EXPECT_EQ(row.GetOssiaRanges()[0].xStart, 1000);
  EXPECT_EQ(row.GetOssiaRanges()[0].xEnd, 3000);
  EXPECT_EQ(row.GetOssiaRanges()[0].ossiaId, 70);
  EXPECT_EQ(row.FindOssiaAtX(1000), 70);
  EXPECT_EQ(row.FindOssiaAtX(3000), 70);
  EXPECT_EQ(row.FindOssiaAtX(3001), 0);

  const int32_t freeBefore = pool.GetFreeCount();
  row.FilterHitRectsToOssia();
  std::vector<const CChunk*> kept;
  for (int32_t i : row.Hits()) kept.push_back(pool.Get(i)->owner);
  EXPECT_EQ(kept, (std::vector<const CChunk*>{&piece, &startsInside, &spans, &endsInside}));
  EXPECT_EQ(pool.GetFreeCount(), freeBefore + 2);
}

TEST(RowOssia, AnOssiaRowWithoutOssiasKeepsNothingButThePieces) {
  CHitPool pool;
  CClefChunk clef(80);
  CStaff staff(81);
  staff.SetOssiaKind(2);
  CStaffLayout row(&staff, nullptr, &pool, nullptr, nullptr, nullptr);
  const int32_t i = pool.NewRect();
  pool.Get(i)->Set(&clef, 0, 0x8800000, 100, 0x8800800, 0);
  row.Hits().push_back(i);
  row.BuildOssiaRanges();
  row.FilterHitRectsToOssia();
  EXPECT_TRUE(row.Hits().empty());
  EXPECT_EQ(row.FindOssiaAtX(50), 0);
}

TEST_F(RowExtras, VelocityMarksShowEachEventsVelocityAndADragSetsThem) {
  test::DrawPianoPage(piano, painter, &rec, kRowsZoom);
  CStaffLayout* row = Page()->GetLine(0)->GetRow(0);
  row->BuildVelocityPoints();
  std::vector<CVerticalEventChunk*> events;
  for (int32_t i : row->Hits())
    if (const CHitRect* r = Pool().Get(i); r->owner->GetTag() == CVerticalEventChunk::kTag) {
      auto* e = dynamic_cast<CVerticalEventChunk*>(r->owner);
      if (e->CountNotes() > 0) events.push_back(e);
    }
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(row->VelocityPoints().size(), events.size());
  const CControllerPointPool& points = Page()->GetPools()->velocities;
  for (int32_t i : row->VelocityPoints()) {
    const CControllerPoint* p = points.Get(i);
    EXPECT_EQ(p->right - p->left, 4);
    EXPECT_EQ(p->low, 0x87FF900);
    EXPECT_EQ(p->high, 0x8800F00);
    EXPECT_EQ(p->row, static_cast<IStaffRow*>(row));
  }

  // Drawn by the line when the view shows the controller: one green mark per event on
  // both rows.
  CRecordingSurface shown;
  const VelocityHost host;
  painter.AttachDC(&shown, false, false);
  Page()->GetLine(0)->Draw(painter, &host, nullptr);
  painter.DetachDC();
  int marks = 0;
  for (const RecordedCall& c : shown.CallsOf(RecordedCall::Op::Line)) marks += c.pen.colour == RGB(0, 170, 0);
  int withNotes = 0;
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t i : Page()->GetLine(0)->GetRow(r)->Hits())
      if (const CHitRect* h = Pool().Get(i); h->owner->GetTag() == CVerticalEventChunk::kTag)
        withNotes += dynamic_cast<CVerticalEventChunk*>(h->owner)->CountNotes() > 0;
  EXPECT_EQ(marks, withNotes);

  // A level drag sets every event in its range; equal x values do nothing.
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int32_t i : row->VelocityPoints()) {
    lo = std::min(lo, points.Get(i)->left + 2);
    hi = std::max(hi, points.Get(i)->left + 2);
  }
  EXPECT_FALSE(row->DragVelocity(nullptr, lo, 0x8800000, lo, 0x8800000));
  const int32_t word = 0x8000000 | CStaffLayout::VelocityWord(100);
  EXPECT_TRUE(row->DragVelocity(nullptr, hi, word, lo, word));
  for (CVerticalEventChunk* e : events) EXPECT_EQ(e->GetAverageNoteVelocity(), 100);
  // A rising drag gives velocities rising along the line, clamped to the band.
  EXPECT_TRUE(row->DragVelocity(nullptr, lo, 0x8000000 | CStaffLayout::VelocityWord(10), hi,
                                0x8000000 | CStaffLayout::VelocityWord(200)));
  std::vector<std::pair<int32_t, int32_t>> byX;
  for (int32_t i : row->VelocityPoints())
    byX.emplace_back(points.Get(i)->left, static_cast<CVerticalEventChunk*>(points.Get(i)->owner)->GetAverageNoteVelocity());
  std::sort(byX.begin(), byX.end());
  EXPECT_EQ(byX.front().second, 10);
  EXPECT_EQ(byX.back().second, 128);
  for (size_t i = 1; i < byX.size(); ++i) EXPECT_GE(byX[i].second, byX[i - 1].second);
}

TEST_F(RowExtras, TempoMarksOfEveryRowBecomeOneStepLineOnTheFirstRow) {
  test::DrawPianoPage(piano, painter, &rec, kRowsZoom);
  CSystemLayout* line = Page()->GetLine(0);
  CStaffLayout* top = line->GetRow(0);
  CStaffLayout* bottom = line->GetRow(1);
  // A mark at the top staff's third event, and one on the bottom staff at its second event
  // (a time the top staff shares: both staves have events on every quarter of bar 2).
  auto events = [](const CMeasure* m) {
    std::vector<CVerticalEventChunk*> out;
    for (CMeasureChunk* c : m->GetChunks())
      if (c->GetTag() == CVerticalEventChunk::kTag) out.push_back(static_cast<CVerticalEventChunk*>(c));
    return out;
  };
  // A column where both staves have an event at one time after the bar's start.
  CMeasure* upper = nullptr;
  CMeasure* lower = nullptr;
  CVerticalEventChunk* shared = nullptr;
  CVerticalEventChunk* sharedUpper = nullptr;
  int32_t barX = 0;
  for (size_t c = 0, x = 0; c < top->GetMeasures().size() && !shared; ++c) {
    for (CVerticalEventChunk* l : events(bottom->GetMeasures()[c]))
      for (CVerticalEventChunk* u : events(top->GetMeasures()[c]))
        if (!shared && l->GetTime() == u->GetTime() && l->GetTime() > 0) {
          shared = l;
          sharedUpper = u;
          upper = top->GetMeasures()[c];
          lower = bottom->GetMeasures()[c];
          barX = int32_t(x);
        }
    x += top->GetMeasures()[c]->GetSystemDisplayWidth();
  }
  ASSERT_NE(shared, nullptr) << "the staves share no time";
  const auto upperEvents = events(upper);
  auto mark = [&](CMeasure* m, int32_t position, int32_t tempo) {
    auto* t = new CTempoMarkChunk(++piano.document.counter);
    t->SetPositionRaw(position);
    m->AddChunk(t);
    t->SetTempo(4, 0, tempo, true);
    return t;
  };
  // One at the top staff's first event of that bar, one on the bottom staff at the shared
  // time (its tempo drawn clamped to 200).
  CVerticalEventChunk* lastUpper = upperEvents.front();
  ASSERT_NE(lastUpper, sharedUpper);
  mark(upper, lastUpper->GetPosition(), 90);
  mark(lower, shared->GetPosition(), 300);
  const int32_t sharedX = barX + sharedUpper->GetX();

  top->BuildTempoPoints();
  const CControllerPointPool& pool = Page()->GetPools()->tempos;
  ASSERT_EQ(top->TempoPoints().size(), 2u);
  const CControllerPoint* a = pool.Get(top->TempoPoints()[0]);
  const CControllerPoint* b = pool.Get(top->TempoPoints()[1]);
  EXPECT_LE(a->left, b->left);
  EXPECT_EQ(a->left, barX + lastUpper->GetX());
  EXPECT_EQ(a->value, 90);
  EXPECT_EQ(a->right - a->left, 5);
  EXPECT_EQ(b->left, sharedX);  // the bottom staff's mark, at the same time on the top staff
  EXPECT_EQ(b->value, 200);
  EXPECT_EQ(b->low & 0xFFFFFF, CStaffLayout::TempoWord(200));

  // Drawn on the first row only: a step from the line's tempo to each point, then on to the
  // row's end.
  class TempoHost : public VelocityHost {
   public:
    bool ShowsVelocityController() const override { return false; }
    bool ShowsTempoController() const override { return true; }
  } host;
  CRecordingSurface shown;
  painter.AttachDC(&shown, false, false);
  line->Draw(painter, &host, nullptr);
  painter.DetachDC();
  int segments = 0;
  for (const RecordedCall& c : shown.CallsOf(RecordedCall::Op::Line)) segments += c.pen.colour == RGB(255, 128, 0);
  EXPECT_EQ(segments, 2 * 2 + 1);
}

TEST(RowVelocity, MarksAlongACrescendoMoveOnlyNotesLeftAtTheDefault) {
  using E = CStaffLayout::CoveredEvent;
  const std::vector<E> events = {{0, 85}, {43008, 85}, {86016, 60}, {172032, 85}};
  std::vector<int32_t> values;
  CStaffLayout::InterpolateVelocities(events, 40, 100, values);
  EXPECT_EQ(values, (std::vector<int32_t>{40, 55, 60, 100}));
  CStaffLayout::InterpolateVelocities(events, 100, 40, values);
  EXPECT_EQ(values, (std::vector<int32_t>{100, 85, 60, 40}));
  // Equal ends change nothing; one event (span 0) takes the start.
  std::vector<int32_t> same = {1, 2, 3, 4};
  CStaffLayout::InterpolateVelocities(events, 70, 70, same);
  EXPECT_EQ(same, (std::vector<int32_t>{1, 2, 3, 4}));
  std::vector<int32_t> one;
  CStaffLayout::InterpolateVelocities({{500, 85}}, 30, 90, one);
  EXPECT_EQ(one, std::vector<int32_t>{30});
}

}  // namespace
}  // namespace cant::render
