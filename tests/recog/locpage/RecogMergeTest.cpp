// A recognition job's pages into its target score: which pages join, which start a new part,
// which add nothing; and the job's summary figures.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

// A page score of one staff and one bar whose width tells the page.
std::unique_ptr<CRecogScoreGrid> OneBarPage(int width) {
  auto g = std::make_unique<CRecogScoreGrid>();
  g->CreatePart(1);
  g->InsertStaff(0, 10, false, {});
  // The width is the only thing that differs between two of these pages, and PartsOf reads it back
  // after the merge to tell which page a bar came from.
  g->SetColumnWidth(0, width);
  RecogMeasureData m;
  m.inUse = true;
  m.lineSpacing = 720;
  m.recogRect = CRect(200, 100, 500, 180);
  g->SetMeasure(0, 0, m);
  g->pages.push_back({20000, 28000, 0, 0, 0, 0});
  return g;
}

// Result turns these into flags: Recognised is taken and loaded with a score, Failed is taken and
// loaded without one, PassedOver is taken but not loaded, NotTaken is neither.
enum class Kind { Recognised, PassedOver, Failed, NotTaken };

RecogJobPageResult Result(Kind kind, int width, std::vector<int> stavesPerSystem = {1}) {
  RecogJobPageResult r;
  r.taken = kind != Kind::NotTaken;
  r.loaded = kind == Kind::Recognised || kind == Kind::Failed;
  if (kind == Kind::Recognised) {
    r.result = 1;
    r.score = OneBarPage(width);
    // The staff counts are independent of the score, which has one staff whatever is given here.
    // The summary test relies on this to describe systems of 4 or 5 staves.
    r.stavesPerSystem = std::move(stavesPerSystem);
  }
  return r;
}

// The widths of the bars of each part: the pages each part took, in order.
std::vector<std::vector<int>> PartsOf(const CScore& score) {
  std::vector<std::vector<int>> parts;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    // The row is added before its bars are read, so a part without bars would show as an empty
    // list and fail the comparison instead of vanishing.
    parts.emplace_back();
    const CSystemManager* grid = score.GetPart(p)->GetSystemManager();
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c) parts.back().push_back(grid->GetSystem(c)->GetWidth());
  }
  return parts;
}

TEST(RecogMerge, PagesJoinInQueueOrderAndPagesPassedOverStartANewPart) {
  struct Case {
    const char* name;
    std::vector<Kind> kinds;  // page i's bar is 1000 + i wide
    std::vector<std::vector<int>> parts;
  };
  using K = Kind;
  // A passed-over entry splits only what has recognised pages on both sides: one at the start
  // leaves no empty part, and two in a row make a single break, giving {1000} and {1003}.
  const std::vector<Case> cases = {
      {"ten pages", std::vector<Kind>(10, K::Recognised),
       {{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}}},
      {"a first entry without images", {K::PassedOver, K::Recognised, K::Recognised}, {{1001, 1002}}},
      {"an entry without images in the middle", {K::Recognised, K::PassedOver, K::PassedOver, K::Recognised},
       {{1000}, {1003}}},
      {"a failed page adds nothing and starts nothing", {K::Recognised, K::Failed, K::Recognised}, {{1000, 1002}}},
      {"pages a cancelled job left", {K::Recognised, K::NotTaken, K::Recognised}, {{1000, 1002}}},
      {"all failed", {K::Failed, K::PassedOver, K::Failed}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecogJobPageResult> results;
    // The width follows the queue index, counting entries that add nothing, so a page missing from
    // the middle leaves a gap: 1000, then 1002.
    for (size_t i = 0; i < c.kinds.size(); ++i) results.push_back(Result(c.kinds[i], 1000 + int(i)));
    CScore score;
    std::atomic<uint32_t> ids{100};
    // The merge reports true exactly when the case expects at least one part.
    EXPECT_EQ(MergePages(score, results, ids, true), !c.parts.empty());
    EXPECT_EQ(PartsOf(score), c.parts);
  }
}

TEST(RecogMerge, SummaryCountsTheLargestAndSmallestSystemsAndWhereTheyFirstOccur) {
  struct Case {
    const char* name;
    std::vector<RecogJobPageResult> pages;
    RecogSummary want;
  };
  std::vector<Case> cases;
  {
    Case c{"4, 2, 4 staves, then a page of 3", {}, {}};
    c.pages.push_back(Result(Kind::Recognised, 1000, {4, 2, 4}));
    c.pages.push_back(Result(Kind::Recognised, 1000, {3}));
    // In order: 4 systems on 2 pages; the largest has 4 staves, occurs twice, first on page 1; the
    // smallest has 2, occurs once, on page 1.
    c.want = {4, 2, 4, 2, 1, 2, 1, 1};
    cases.push_back(std::move(c));
  }
  {
    Case c{"failed pages are not counted; equal figures add up", {}, {}};
    c.pages.push_back(Result(Kind::Failed, 0));
    c.pages.push_back(Result(Kind::Recognised, 1000, {2, 2}));
    c.pages.push_back(Result(Kind::PassedOver, 0));
    c.pages.push_back(Result(Kind::Recognised, 1000, {5, 2}));
    c.pages.push_back(Result(Kind::Recognised, 1000, {5}));
    // Page numbers start at 1 and count recognised pages only: the first system of 5 staves is in
    // the fourth entry but on page 2. The 2-staff systems add up across pages, two and one making
    // 3.
    c.want = {5, 3, 5, 2, 2, 2, 3, 1};
    cases.push_back(std::move(c));
  }
  {
    Case c{"no page", {}, {}};
    c.pages.push_back(Result(Kind::Failed, 0));
    // Without a recognised page the smallest staff count is the largest 32-bit signed value, not
    // 0, while its count and page are 0.
    c.want = {0, 0, 0, 0, 0, 0x7FFFFFFF, 0, 0};
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecogSummary s = GetSummary(c.pages);
    // Both sides are listed in the same field order, so a mismatch prints all eight figures
    // together.
    const std::vector<int> got = {s.systems,        s.pages,         s.largestStaves, s.largestCount,
                                  s.largestPage,    s.smallestStaves, s.smallestCount, s.smallestPage};
    const RecogSummary& w = c.want;
    const std::vector<int> want = {w.systems,        w.pages,         w.largestStaves, w.largestCount,
                                   w.largestPage,    w.smallestStaves, w.smallestCount, w.smallestPage};
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace cant::recog
