// The bar justifier on real bar columns: collecting extents, distribution, widening, moving
// the chunks through their own rules, all as one undoable step.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "files/ScoreFileWriter.h"
#include "render/Justify.h"
#include "render/Paginate.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePage.h"
#include "render/TextDataDrawer.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/VerticalEventExtents.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "render/SystemLayout.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/LayoutBuilder.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr int32_t kQuarter = 4, kHalf = 3, kWhole = 2, kEighth = 5, kSixteenth = 6;
constexpr int32_t kSharp = 0x80;

class UndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// One note or rest to place: duration code, position, dots, an accidental (0 none), rest.
struct Note {
  int32_t code;
  int32_t position;
  int32_t dots = 0;
  int32_t accidental = 0;
  bool rest = false;
};

class JustifyColumn : public ::testing::Test {
 protected:
  void Build(int32_t staves, int32_t width) { Build(staves, std::vector<int32_t>{width}); }
  void Build(int32_t staves, const std::vector<int32_t>& widths) {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    builder = std::make_unique<layout_test::ScoreBuilder>(staves, widths);
    undoDocument.score = &builder->score;
    history.SetDocument(&undoDocument);
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &builder->document.counter);
  }
  ~JustifyColumn() override { history.DiscardRedo(); }

  CSystem* Column() const { return builder->Column(0); }
  CMeasure* Measure(int32_t row) const { return Column()->GetMeasure(row); }

  std::vector<CVerticalEventChunk*> Fill(int32_t row, const std::vector<Note>& notes) {
    std::vector<CVerticalEventChunk*> events;
    auto& ids = builder->document.counter;
    for (const Note& n : notes) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(Measure(row), CVerticalEventChunk::kTag, n.position, ++ids, 0));
      if (n.rest) {
        CDurationChunk* rest = DoInsertDurationChunk(event, 0, CRestChunk::kTag, n.code, ++ids);
        if (n.dots) rest->SetDots(n.dots);
      } else {
        auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, n.code, ++ids));
        stem->SetStoredLength(0x700);  // up
        CNoteChunk* note = DoInsertNote(stem, ++ids);
        note->SetPitchWordUndoable(nullptr, 0x80004u, false);
        if (n.accidental) note->SetAccidentalRaw(n.accidental);
        if (n.dots) stem->SetDots(n.dots);
      }
      event->Relayout();
      events.push_back(event);
    }
    Column()->ComputeVerticalTimes();
    return events;
  }

  static std::vector<int32_t> Positions(const std::vector<CVerticalEventChunk*>& events) {
    std::vector<int32_t> out;
    for (const auto* e : events) out.push_back(e->GetPosition());
    return out;
  }

  bool JustifyAsOneStep() {
    transaction->Begin(1);
    CMeasureJustifier justifier(Column(), transaction.get(), true, 0, 0x7fffffff);
    const bool placed = justifier.Justify();
    entries = justifier.GetEntries();
    transaction->End();
    return placed;
  }

  std::unique_ptr<layout_test::ScoreBuilder> builder;
  UndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::vector<CMeasureJustifier::Entry> entries;
};

TEST_F(JustifyColumn, ExtentsOfEventsCountHeadsFlagsDotsAndAccidentals) {
  Build(1, 10668);
  const auto events = Fill(0, {{kQuarter, 2000},
                               {kEighth, 6000},
                               {kQuarter, 10000, 1},
                               {kQuarter, 14000, 0, kSharp},
                               {kQuarter, 18000, 0, 0, true}});
  // A head is 4 units; a flag another 4; a dot 3; a sharp stands out left of the head.
  EXPECT_EQ(GetEventRightExtent(*events[0]), 4);
  EXPECT_EQ(GetEventLeftExtent(*events[0]), 0);
  EXPECT_EQ(GetEventRightExtent(*events[1]), 8);
  EXPECT_EQ(GetEventRightExtent(*events[2]), 7);
  EXPECT_GT(GetEventLeftExtent(*events[3]), 0);
  EXPECT_EQ(GetEventRightExtent(*events[3]), 4);
  EXPECT_EQ(GetEventLeftExtent(*events[4]), 0);  // rests need no room on the left
  EXPECT_GT(GetEventRightExtent(*events[4]), 0);
}

TEST_F(JustifyColumn, QuartersSpreadByTimeAndSimultaneousEventsShareTheirPosition) {
  Build(2, 10668);
  const auto upper = Fill(0, {{kQuarter, 1000}, {kQuarter, 1800}, {kQuarter, 2600}, {kQuarter, 3400}});
  const auto lower = Fill(1, {{kHalf, 1200}, {kHalf, 2400, 0, kSharp}});
  const std::vector<int32_t> before = Positions(upper), beforeLower = Positions(lower);
  ASSERT_TRUE(JustifyAsOneStep());

  const int32_t u = Measure(0)->GetLeadSpacePosition();
  ASSERT_GT(u, 0);
  ASSERT_EQ(entries.size(), 4u);
  const uint32_t times[4] = {0, 43008, 86016, 129024};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[i].time, times[i]);
  // The opening event gets two units more on the left, the bar's last chunk one more on
  // the right; the half note's sharp widens the entry of its time for both staves.
  EXPECT_EQ(entries[0].left, 2 * u);
  EXPECT_EQ(entries[0].right, u);
  EXPECT_EQ(entries[2].left, u * GetEventLeftExtent(*lower[1]) / 4);
  EXPECT_EQ(entries[3].right, 2 * u);
  // The distribution of the Part's worked example, on these spaces.
  int64_t sum = 0;
  for (const auto& e : entries) sum += e.left + e.right;
  const double k = double(32768 - sum) / 172032.0;
  double x = 0;
  uint32_t previous = 0;
  for (size_t i = 0; i < 4; ++i) {
    x += (times[i] - previous) * k + entries[i].left;
    EXPECT_EQ(upper[i]->GetPosition(), static_cast<int32_t>(x)) << i;
    x += entries[i].right;
    previous = times[i];
  }
  EXPECT_EQ(lower[0]->GetPosition(), upper[0]->GetPosition());
  EXPECT_EQ(lower[1]->GetPosition(), upper[2]->GetPosition());
  EXPECT_EQ(Column()->GetWidth(), 10668);

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Positions(upper), before);
  EXPECT_EQ(Positions(lower), beforeLower);
}

TEST_F(JustifyColumn, ACrowdedColumnWidensOnceAndUndoRestoresTheWidth) {
  Build(1, 2000);
  std::vector<Note> notes;
  for (int32_t i = 0; i < 16; ++i) notes.push_back({kSixteenth, 500 + 1000 * i, 0, kSharp});
  const auto events = Fill(0, notes);
  const std::vector<int32_t> before = Positions(events);
  const int32_t u = Measure(0)->GetLeadSpacePosition();
  ASSERT_GT(u, 0);
  // The spaces needed at the stored width.
  CMeasureJustifier probe(Column(), nullptr, true, 0, 0x7fffffff);
  probe.Collect();
  int64_t sum = 0;
  for (const auto& e : probe.GetEntries()) sum += e.left + e.right;
  ASSERT_GT(sum, 32768 - 8192) << "the case needs a crowded bar";
  const int32_t widened = static_cast<int32_t>(std::ceil(double(std::max<int64_t>(sum, 32768)) / 32768 * 1.25 * 2000));

  // The second pass, at the wider column, needs only the spaces to fit.
  ASSERT_TRUE(JustifyAsOneStep());
  EXPECT_EQ(Column()->GetWidth(), widened);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GT(events[i]->GetPosition(), events[i - 1]->GetPosition());
  EXPECT_NE(Positions(events), before);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Column()->GetWidth(), 2000);
  EXPECT_EQ(Positions(events), before);
}

TEST_F(JustifyColumn, AfterWideningTheSpacesFollowTheWiderColumn) {
  Build(1, 2000);
  std::vector<Note> notes;
  for (int32_t i = 0; i < 16; ++i) notes.push_back({kSixteenth, 500 + 1000 * i, i % 2, i % 3 ? 0 : kSharp});
  Fill(0, notes);
  const int32_t unitBefore = Measure(0)->GetLeadSpacePosition();
  CMeasureJustifier justifier(Column(), nullptr, true, 0, 0x7fffffff);
  ASSERT_TRUE(justifier.Justify());
  ASSERT_GT(Column()->GetWidth(), 2000) << "the case needs a column that widens";
  ASSERT_LT(Measure(0)->GetLeadSpacePosition(), unitBefore);
  // The spaces the run placed with are those of the column at its new width.
  CMeasureJustifier fresh(Column(), nullptr, true, 0, 0x7fffffff);
  fresh.Collect();
  ASSERT_EQ(justifier.GetEntries().size(), fresh.GetEntries().size());
  for (size_t i = 0; i < fresh.GetEntries().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(justifier.GetEntries()[i].time, fresh.GetEntries()[i].time);
    EXPECT_EQ(justifier.GetEntries()[i].left, fresh.GetEntries()[i].left);
    EXPECT_EQ(justifier.GetEntries()[i].right, fresh.GetEntries()[i].right);
  }
}

TEST_F(JustifyColumn, OssiaMeasuresAreNeitherCollectedNorMoved) {
  Build(2, 10668);
  builder->Staff(1)->SetOssiaKind(1);
  const auto upper = Fill(0, {{kHalf, 1000}, {kHalf, 2000}});
  const auto ossia = Fill(1, {{kQuarter, 1100}, {kQuarter, 1200}, {kQuarter, 1300}, {kQuarter, 1400}});
  const std::vector<int32_t> ossiaBefore = Positions(ossia);
  ASSERT_TRUE(JustifyAsOneStep());
  EXPECT_EQ(entries.size(), 2u);  // only the half notes' times
  EXPECT_EQ(Positions(ossia), ossiaBefore);
  EXPECT_NE(upper[1]->GetPosition(), 2000);
}

TEST_F(JustifyColumn, ALoneWholeRestStandsInTheMiddleOfTheBar) {
  Build(2, 10668);
  Fill(0, {{kHalf, 1000}, {kHalf, 2000}});
  const auto rest = Fill(1, {{kWhole, 700, 0, 0, true}});
  ASSERT_TRUE(JustifyAsOneStep());
  EXPECT_EQ(rest[0]->GetPosition(), 16384);
}

TEST_F(JustifyColumn, ClefsComeBeforeTheirEventAndOtherChunksFollowTheBracket) {
  Build(1, 10668);
  const auto events = Fill(0, {{kQuarter, 1000}, {kQuarter, 2000}, {kQuarter, 3000}, {kQuarter, 4000}});
  auto& ids = builder->document.counter;
  CMeasureChunk* clef = DoCreateMeasureChunk(Measure(0), CClefChunk::kTag, 2500, ++ids, CClefChunk::kBass);
  ASSERT_NE(clef, nullptr);
  // Any other measure chunk between the second and third events (a bare simple chunk).
  CMeasureChunk* other = nullptr;
  for (uint32_t tag : {ruz::MakeTag("temp"), ruz::MakeTag("ped1"), ruz::MakeTag("fing")}) {
    other = DoCreateMeasureChunk(Measure(0), tag, 2250, ++ids, 1);
    if (other) break;
  }
  ASSERT_NE(other, nullptr);
  Column()->ComputeVerticalTimes();
  ASSERT_TRUE(JustifyAsOneStep());
  const int32_t u = Measure(0)->GetLeadSpacePosition();
  // The clef needs 3u before the third event and stands between the two events.
  EXPECT_GT(clef->GetPosition(), events[1]->GetPosition());
  EXPECT_LT(clef->GetPosition(), events[2]->GetPosition());
  EXPECT_EQ(clef->GetPosition(), std::max(events[1]->GetPosition() + 1, events[2]->GetPosition() - 2 * u));
  {
    const double t = (2250.0 - 2000.0) / (3000.0 - 2000.0);
    EXPECT_EQ(other->GetPosition(),
              static_cast<int32_t>(t * (events[2]->GetPosition() - events[1]->GetPosition()) + events[1]->GetPosition()));
  }
}

TEST_F(JustifyColumn, RecomputingAColumnTimesItsEventsAndSpreadsThem) {
  Build(1, 10668);
  const auto events = Fill(0, {{kHalf, 1000}, {kHalf, 1100}});
  transaction->Begin(1);
  RecomputeColumnLayout(*Column(), transaction.get());
  transaction->End();
  EXPECT_EQ(events[1]->GetTime(), 86016);
  EXPECT_GT(events[1]->GetPosition() - events[0]->GetPosition(), 10000);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Positions(events), (std::vector<int32_t>{1000, 1100}));
}

// The bar column's own layout refresh reaches the justifier once the layout services are
// installed, as at start-up.
TEST_F(JustifyColumn, TheColumnsLayoutRefreshRunsTheJustifierOnceInstalled) {
  Build(1, 10668);
  const auto events = Fill(0, {{kHalf, 1000}, {kHalf, 1100}});
  CSystem::SetLayoutRecomputer(nullptr);
  Column()->RecomputeLayout(nullptr);  // times only
  EXPECT_EQ(events[1]->GetTime(), 86016);
  EXPECT_EQ(Positions(events), (std::vector<int32_t>{1000, 1100}));
  InstallPagination();
  transaction->Begin(1);
  Column()->RecomputeLayout(transaction.get());
  transaction->End();
  EXPECT_GT(events[1]->GetPosition() - events[0]->GetPosition(), 10000);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Positions(events), (std::vector<int32_t>{1000, 1100}));
}

// Merging two lines of one page: each bar column of the second line gives its shown measure
// to the spare (hidden) staff of the first line's column and goes; undo brings it back.
TEST_F(JustifyColumn, MergingTwoLinesMovesTheSecondLinesMeasuresIntoSpareStaves) {
  InstallPagination();
  Build(2, std::vector<int32_t>(12, 10000));
  CSystemManager* grid = builder->Grid();
  for (int32_t c = 0; c < 12; ++c) builder->Column(c)->GetMeasure(1)->SetVisibleRaw(false);
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(builder->part, templates);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0]->GetLineCount(), 2);
  CSystemLayout* second = pages[0]->GetLine(1);
  ASSERT_EQ(second->GetColumnCount(), pages[0]->GetLine(0)->GetColumnCount());
  const int32_t n = second->GetColumnCount();
  std::vector<CMeasure*> moved;
  for (int32_t c = 0; c < n; ++c) moved.push_back(second->GetBarColumn(c)->GetMeasure(0));
  transaction->Begin(1);
  EXPECT_TRUE(second->MergeWithPreviousUndoable(transaction.get()));
  transaction->End();
  ASSERT_EQ(grid->GetSystemCount(), 12 - n);
  for (int32_t c = 0; c < n; ++c) {
    CSystem* column = grid->GetSystem(c);
    EXPECT_TRUE(column->GetMeasure(0)->IsVisible());
    EXPECT_EQ(column->GetMeasure(1), moved[size_t(c)]) << c;
    EXPECT_TRUE(column->GetMeasure(1)->IsVisible());
  }
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(grid->GetSystemCount(), 12);
  pages.clear();
}

// The piano page of the drawing tests with every bar justified: events in time order with
// the room their notes need, the staves' simultaneous events at one place. Kept as a PNG and
// a score file for people to look at.
TEST(JustifyPianoPage, EveryBarSpreadsItsEventsByTime) {
  cant::render::test::PianoScore piano;
  CSystemManager* grid = piano.part->GetSystemManager();
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    CSystem* column = grid->GetSystem(c);
    RecomputeColumnLayout(*column, nullptr);
    std::map<int32_t, int32_t> positionOfTime;
    for (int32_t row = 0; row < column->GetMeasureCount(); ++row) {
      std::vector<CVerticalEventChunk*> events;
      column->GetMeasure(row)->CollectVerticalEvents(events);
      const int32_t u = column->GetMeasure(row)->GetLeadSpacePosition();
      // The gap the events' own position rules keep: the distribution leaves them room for it.
      const int32_t gap = column->GetMeasure(row)->GetMinGapPosition();
      EXPECT_GT(gap, 0);
      for (size_t i = 0; i < events.size(); ++i) {
        const CVerticalEventChunk* e = events[i];
        if (i > 0) {
          EXPECT_GT(e->GetPosition(), events[i - 1]->GetPosition()) << "column " << c << " row " << row;
          EXPECT_GT(e->GetTime(), events[i - 1]->GetTime());
          // The earlier event's notes, flags and dots stay clear of this one's accidentals.
          EXPECT_GE(e->GetPosition() - events[i - 1]->GetPosition(),
                    u * GetEventRightExtent(*events[i - 1]) / 4 + u * GetEventLeftExtent(*e) / 4)
              << "column " << c << " row " << row << " event " << i;
          EXPECT_GE(e->GetPosition() - events[i - 1]->GetPosition(), gap + gap / 4)
              << "column " << c << " row " << row << " event " << i;
        }
        EXPECT_GE(e->GetPosition(), 2 * u);
        EXPECT_LT(e->GetPosition(), 32768);
        auto [at, fresh] = positionOfTime.emplace(e->GetTime() - e->GetGraceReduction(), e->GetPosition());
        if (!fresh && column->GetMeasure(row)->GetWholeMeasureRest() == nullptr)
          EXPECT_EQ(at->second, e->GetPosition()) << "column " << c << " time " << at->first;
      }
    }
  }
  PaginatePart(*piano.part, false);
  const QImage img = cant::render::test::PianoPageImage(piano, 96.0 / 9144.0 * 100);
  EXPECT_FALSE(cant::render::test::FindInk(img).empty);
  EXPECT_TRUE(img.save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/score_page_justified_100.png")));
  EXPECT_TRUE(SaveScoreFile(piano.score, std::string(CANT_RENDER_ARTEFACT_DIR) + "/score_page_justified.ruz"));
}

}  // namespace

namespace {

// Syllables under quarters of a narrow bar ("Son-ne hoch am Him-mel"): the justifier gives
// each event half its syllable's width on either side, so that neighbouring syllables do not
// run together and a hyphen finds room between two syllables of a word; the bar widens for it.
TEST_F(JustifyColumn, SyllablesGetRoomAndTheBarWidensForThem) {
  Build(1, 2500);
  const auto events = Fill(0, {{kEighth, 1000}, {kEighth, 1500}, {kEighth, 2000}, {kEighth, 2500},
                               {kEighth, 3000}, {kEighth, 3500}, {kEighth, 4000}, {kEighth, 4500}});
  const std::vector<std::pair<std::string, char>> syllables = {{"Son", '-'}, {"ne", ' '}, {"hoch", ' '},
                                                               {"am", ' '},  {"Him", '-'}, {"mel", ' '},
                                                               {"wei", '-'}, {"ter", ' '}};
  for (size_t i = 0; i < events.size(); ++i)
    events[i]->SetLyric(0, CLyricSyllable(syllables[i].first, syllables[i].second, 0));
  ASSERT_TRUE(JustifyAsOneStep());
  EXPECT_GT(Column()->GetWidth(), 2500);

  // Gaps in layout units at the column's new width.
  const int32_t head = Measure(0)->GetParam(CMeasure::kLineSpacing) * 9 / 8;
  const int32_t u = Measure(0)->GetLeadSpacePosition();
  ASSERT_GT(u, 0);
  auto width = [&](const std::string& text) {
    cant::render::CTextDataDrawer drawer(nullptr, {text}, 1, builder->score.GetTextStyles(), 100.0, false);
    return drawer.GetLineWidth(0);
  };
  ASSERT_GT(width("hoch"), head) << "a syllable is wider than a head";
  for (size_t i = 1; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const int64_t gap = int64_t(events[i]->GetPosition() - events[i - 1]->GetPosition()) * head / u;
    const int64_t needed = (width(syllables[i - 1].first) + width(syllables[i].first)) / 2;
    EXPECT_GE(gap, needed + (syllables[i - 1].second == '-' ? head : 0));
  }
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Column()->GetWidth(), 2500);
}

}  // namespace
