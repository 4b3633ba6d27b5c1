// The recognition job on generated pages: the real page driver with staff detection, the
// barline stage, the system barline pass, the symbol stage and the score builder, one page
// score per page, on one or several threads.
#include <gtest/gtest.h>

#include <QFont>
#include <QJsonArray>
#include <QJsonObject>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MemoryPageItem.h"
#include "MusicFontTest.h"
#include "recog/driver/PageTasks.h"
#include "recog/driver/RecogServices.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/TestEnv.h"
#include "support/pages/NoteScore.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/PageTruth.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog {
namespace {

class RecogJobTest : public test::MusicFontTest {
 protected:
  static pages::GeneratedPage Generate(const pages::PageSpec& spec) {
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    EXPECT_TRUE(page) << err;
    return page ? std::move(*page) : pages::GeneratedPage{};
  }
};

struct Queue {
  std::vector<pages::GeneratedPage> pages;
  std::vector<std::unique_ptr<test::MemoryPageItem>> items;
  std::vector<IRecogPageItem*> Items() const {
    std::vector<IRecogPageItem*> out;
    for (const auto& i : items) out.push_back(i.get());
    return out;
  }
};

// Everything of a page score but the object ids.
std::string Shape(const CRecogScoreGrid& g) {
  std::string s = "rows " + std::to_string(g.rows.size()) + " columns " + std::to_string(g.columns.size()) + "\n";
  for (const auto& c : g.columns) {
    s += "w" + std::to_string(c.width) + (c.split ? " split" : "");
    for (int p : c.params) s += " " + std::to_string(p);
    for (const auto& m : c.measures)
      s += " [" + std::to_string(m.inUse) + " " + std::to_string(m.spaceAbove) + " " + std::to_string(m.spaceBelow) +
           " " + std::to_string(m.lineSpacing) + " " + std::to_string(m.recogRect.left) + "," +
           std::to_string(m.recogRect.top) + "," + std::to_string(m.recogRect.right) + "]";
    s += "\n";
  }
  for (const auto& p : g.chunks)
    s += "chunk " + std::to_string(int(p.chunk.kind)) + " @" + std::to_string(p.column) + "," +
         std::to_string(p.row) + " pos " + std::to_string(p.chunk.position) + " v" + std::to_string(p.chunk.value) + "\n";
  for (const auto& t : g.pages)
    s += "page " + std::to_string(t.width) + "x" + std::to_string(t.height) + " margins " +
         std::to_string(t.leftMargin) + " " + std::to_string(t.topMargin) + " " + std::to_string(t.rightMargin) + " " +
         std::to_string(t.bottomMargin) + "\n";
  return s;
}

TEST_F(RecogJobTest, GeneratedPagesBecomePageScoresOfTheRightShapeOnAnyThreadCount) {
  Queue q;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    q.pages.push_back(Generate(pages::RandomPageSpec(seed, 300)));
    q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, seed));
  }
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> one = RunRecognitionJob(q.Items(), options, ids);
  options.threads = 4;
  std::vector<size_t> seen;
  options.onPage = [&](size_t done, size_t total, const RecogJobPageResult&) {
    seen.push_back(done);
    EXPECT_EQ(total, 6u);
  };
  std::vector<RecogJobPageResult> four = RunRecognitionJob(q.Items(), options, ids);
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(four.size(), 6u);
  int systemsRight = 0;
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].pageNumber, i + 1);
    EXPECT_TRUE(one[i].loaded);
    EXPECT_EQ(one[i].result, 1) << i;
    EXPECT_FALSE(one[i].failed);
    ASSERT_TRUE(one[i].score) << i;
    ASSERT_TRUE(four[i].score) << i;
    EXPECT_EQ(Shape(*one[i].score), Shape(*four[i].score)) << i;
    EXPECT_EQ(one[i].barsPerSystem, four[i].barsPerSystem);
    std::vector<int> truth;
    for (const auto& sys : q.pages[i].truth.systems) truth.push_back(static_cast<int>(sys.size()));
    systemsRight += one[i].stavesPerSystem == truth ? 1 : 0;
    EXPECT_EQ(q.items[i]->loads, 2);  // loaded and released once per job
    EXPECT_FALSE(q.items[i]->HasImages());
  }
  // Staff detection joins the staves of a system on all but a page or so (the generated
  // pages' own figures, see the builder's page test).
  EXPECT_GE(systemsRight, 5);
  // Ids are drawn from the one counter: the two jobs' objects never share one.
  EXPECT_GT(ids.load(), 0u);
}

// A symbol stage that throws something other than the localisers' exceptions fails its
// page, which is reported by number; the page image is given back unmasked and the next
// page is recognised.
struct FailingPasses : ILocStavePasses {
  int pages = 0;
  void RunStemPass(CLocPage&, CLocStave& stave, int index) override {
    if (index == 0) ++pages;
    if (pages == 2) stave.GetStem(stave.AddStem(CRect(400, 400, 403, 500)))->AddNote(4, CRect(390, 480, 402, 492));
  }
  void AddToMask(CLocStem& stem, CLocMask& mask, int, const CLocStaveParams&) override {
    mask.FillBox(CRect(0, 0, 4000, 4000));  // erases ink, as the real passes do
    throw std::runtime_error("stem mask broken");
  }
};

TEST_F(RecogJobTest, AFailedPageIsReportedAndGivenBackUnmaskedAndTheNextGoesOn) {
  Queue q;
  for (uint32_t seed : {3u, 4u, 5u}) {
    q.pages.push_back(Generate(pages::RandomPageSpec(seed, 300)));
    q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, seed));
  }
  RecogJobOptions options;
  options.makeStavePasses = [] { return std::make_unique<FailingPasses>(); };
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> r = RunRecognitionJob(q.Items(), options, ids);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0].failed);
  EXPECT_EQ(r[0].result, 1);
  EXPECT_TRUE(r[1].failed);
  EXPECT_EQ(r[1].result, 0);
  ASSERT_FALSE(r[1].messages.empty());
  EXPECT_EQ(r[1].messages.back(), "Recognition of page 4 failed: stem mask broken");
  EXPECT_FALSE(r[2].failed);
  EXPECT_EQ(r[2].result, 1);
  // The page's bits as they were loaded: the mask's erasing was undone.
  test::MemoryPageItem fresh(q.pages[1].bitmap, 300, 4);
  ASSERT_TRUE(fresh.PrepareImages());
  EXPECT_TRUE(q.items[1]->lastBits == fresh.bits);
}

// Stave passes that run a page's staves as tasks on the job's lent threads when there are
// any; staves 1 and 2 break (the second never runs on one thread).
struct BreakingStavePasses : ILocStavePasses {
  ILocStaveHelpers* helpers = nullptr;
  std::atomic<int>* ran = nullptr;
  void SetStaveHelpers(ILocStaveHelpers* h) override { helpers = h; }
  void RunStemPass(CLocPage&, CLocStave&, int index) override { Stave(index); }
  bool RunStemPasses(CLocPage&, CLocStave* const*, int count) override {
    if (!helpers) return false;
    helpers->RunTasks(count, *this, [this](int i, ILocStavePasses&) { Stave(i); });
    return true;
  }
  void Stave(int index) {
    ++*ran;
    if (index == 1 || index == 2) throw std::runtime_error("stave " + std::to_string(index) + " broken");
  }
};

TEST_F(RecogJobTest, AStaveThatBreaksOnALentThreadFailsItsPageAsOnOneThread) {
  Queue q;
  q.pages.push_back(Generate(pages::RegularPageSpec(300, 6, 20, 3, 250, 160)));
  q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, 1));
  const pages::PageBitmap nothing;
  for (unsigned n = 2; n <= 3; ++n) q.items.push_back(std::make_unique<test::MemoryPageItem>(nothing, 300, n));
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::atomic<int> ran{0};
    RecogJobOptions options;
    options.maxPageWidth = 8.27;
    options.maxPageHeight = 11.69;
    options.threads = threads;
    options.makeStavePasses = [&ran] {
      auto p = std::make_unique<BreakingStavePasses>();
      p->ran = &ran;
      return p;
    };
    RecogObjectIdCounter ids{0};
    std::vector<RecogJobPageResult> r = RunRecognitionJob(q.Items(), options, ids);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].failed);
    EXPECT_EQ(r[0].result, 0);
    ASSERT_FALSE(r[0].messages.empty());
    // The lowest broken stave's failure, whichever thread ran which stave.
    EXPECT_EQ(r[0].messages.back(), "Recognition of page 1 failed: stave 1 broken");
    // One thread stops at the broken stave; tasks given out all run.
    EXPECT_EQ(ran.load(), threads == 1 ? 2 : 6);
    EXPECT_FALSE(r[1].loaded);
    EXPECT_FALSE(r[2].loaded);
  }
}

// Cancelled once the page is taken (the job asks before it takes a page).
struct CancelAfter : IRecogProgress {
  bool IsCancelled() const override { return asked++ > 0; }
  mutable std::atomic<int> asked{0};
};

TEST_F(RecogJobTest, ACancelledPageCommitsNothingAndLeavesTheLocaliserEmpty) {
  Queue q;
  q.pages.push_back(Generate(pages::RandomPageSpec(2, 300)));
  q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, 1));
  CancelAfter cancel;
  RecogJobOptions options;
  options.progress = &cancel;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> r = RunRecognitionJob(q.Items(), options, ids);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].result, 0);
  EXPECT_FALSE(r[0].failed);
  ASSERT_TRUE(r[0].score);
  for (const auto& p : r[0].score->chunks) EXPECT_NE(p.row, -2) << "barline committed after cancel";
}

// Projection looks for staves in the page's middle band: a page whose staves all end left of
// the middle gives it nothing. Tracking then runs on the same page and says so.
TEST_F(RecogJobTest, StavesLeftOfTheMiddleAreFoundByTrackingWhenProjectionFindsNone) {
  pages::PageSpec spec = pages::RegularPageSpec(300, 3, 20, 3, 400, 220);
  for (auto& s : spec.staves) s.right = spec.width * 2 / 5;
  Queue q;
  q.pages.push_back(Generate(spec));
  q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, 1));
  // An empty page: nothing to track either.
  q.pages.push_back(Generate(pages::PageSpec{}));
  q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, 2));
  RecogJobOptions options;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> r = RunRecognitionJob(q.Items(), options, ids);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].stavesByTracking);
  EXPECT_EQ(r[0].staves, 3);
  ASSERT_FALSE(r[0].messages.empty());
  EXPECT_EQ(r[0].messages.front(), "No staves found by projection; 3 found by line tracking");
  EXPECT_FALSE(r[1].stavesByTracking);
  EXPECT_EQ(r[1].staves, 0);
  EXPECT_EQ(r[1].messages, std::vector<std::string>{"The page is blank: nothing to recognize"});
  EXPECT_FALSE(r[1].score);
}

// A committed engraved page with its truth.
struct EngravedPage {
  pages::PageRecord record;
  pages::PageBitmap bitmap;
};
std::optional<EngravedPage> LoadEngravedPage(const std::string& name) {
  std::string err;
  auto record = pages::ReadPageRecord(
      (cant::test::TestDataDir() / "pages" / "engraved" / (name + ".json")).string(), {}, &err);
  EXPECT_TRUE(record) << err;
  if (!record) return std::nullopt;
  auto page = pages::ReadTiffPage(record->image_path, &err);
  EXPECT_TRUE(page) << err;
  if (!page) return std::nullopt;
  return EngravedPage{std::move(*record), std::move(page->bitmap)};
}

// The page through the job on one thread, staves found by tracking or by projection.
RecogJobPageResult RecognizeOnePage(const pages::PageBitmap& page, bool tracking) {
  test::MemoryPageItem item(page, 300, 1);
  RecogJobOptions options;
  options.settings.trackStaves = tracking;
  RecogObjectIdCounter ids{0};
  std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, options, ids);
  EXPECT_EQ(r.size(), 1u);
  return r.empty() ? RecogJobPageResult{} : std::move(r[0]);
}

// A page of text only: lines of words, as a letter or a page of a book.
pages::PageBitmap TextPage() {
  QImage image(2480, 3508, QImage::Format_Grayscale8);
  image.fill(255);
  QPainter painter(&image);
  QFont font("DejaVu Serif");
  font.setPixelSize(42);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, and the dog sleeps on. 0123456789");
  for (int k = 0; k < 50; ++k) painter.drawText(240, 300 + k * 60, line);
  painter.end();
  pages::PageBitmap page(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      if (row[x] < 128) page.Set(x, y);
  }
  return page;
}

// Pages that give no score say why, with either staff detector, and make no stave of specks
// or text; a page whose staves leave most of its ink outside their reach says that staves may
// be missing.
TEST_F(RecogJobTest, PagesWithoutStavesOrWithStavesMissedSaySoInTheirMessages) {
  pages::PageSpec noise;
  noise.seed = 5;
  noise.degrade.noise_black = 0.004;
  // Three staves, the lower two broken into short dashes no detector takes for staff lines.
  pages::PageSpec three = pages::RegularPageSpec(300, 3, 20, 3, 400, 600);
  pages::GeneratedPage broken = Generate(three);
  for (size_t i = 1; i < broken.truth.staves.size(); ++i) {
    const pages::StaveTruth& st = broken.truth.staves[i];
    const int top = int(st.LineY(0, st.left)) - 4, bottom = int(st.LineY(st.lines.size() - 1, st.left)) + 4;
    for (int y = top; y <= bottom; ++y)
      for (int x = int(st.left) - 2; x < int(st.right) + 2; ++x)
        if ((x / 4) % 10 != 0) broken.bitmap.Set(x, y, false);
  }
  struct Case {
    const char* name;
    pages::PageBitmap page;
    int staves;
    std::string projection, tracking;  // the page's messages with each detector
  } cases[] = {
      {"blank", Generate(pages::PageSpec{}).bitmap, 0, "The page is blank: nothing to recognize",
       "The page is blank: nothing to recognize"},
      {"noise", Generate(noise).bitmap, 0, "No staves found by projection nor by line tracking", "No staves found"},
      {"text", TextPage(), 0, "No staves found by projection nor by line tracking", "No staves found"},
      {"two of three staves broken", broken.bitmap, 1, "The 1 stave found cover", "The 1 stave found cover"},
  };
  for (const bool tracking : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tracking ? ", tracking" : ", projection"));
      const RecogJobPageResult r = RecognizeOnePage(c.page, tracking);
      EXPECT_EQ(r.staves, c.staves);
      EXPECT_EQ(bool(r.score), c.staves > 0);
      ASSERT_EQ(r.messages.size(), 1u) << (r.messages.empty() ? "" : r.messages[0]);
      const std::string& want = tracking ? c.tracking : c.projection;
      EXPECT_EQ(r.messages[0].substr(0, want.size()), want) << r.messages[0];
    }
  }
}

// Systems that end with a courtesy key or time signature after their last barline (the
// change comes at the next system): that stretch is no bar. The committed page has one
// system ending with each, one with both; with either detector the systems and their bars are
// the truth's, and no bar lies right of a system's last barline.
TEST_F(RecogJobTest, ACourtesySignatureAfterASystemsLastBarlineIsNoBar) {
  const auto page = LoadEngravedPage("lp-own-courtesy-p1");
  ASSERT_TRUE(page && page->record.geometry);
  const pages::PageGeometry& g = *page->record.geometry;
  const std::vector<int> truthBars = pages::MeasuresPerSystem(page->record.raw);
  ASSERT_EQ(truthBars, (std::vector<int>{6, 5, 6, 4}));
  // The last barline of each system, and the stave's end beyond it.
  std::vector<double> lastBarline(g.systems.size(), 0);
  for (const auto& b : g.barlines)
    if (b.style != "system-start") {
      const size_t sys = size_t(g.staves[size_t(b.first_stave)].system);
      lastBarline[sys] = std::max(lastBarline[sys], b.box.right);
    }
  for (size_t k = 0; k + 1 < g.systems.size(); ++k)
    ASSERT_GT(g.staves[size_t(g.systems[k][0])].right - lastBarline[k], 2 * g.staves[0].spacing) << "system " << k;

  for (const bool tracking : {false, true}) {
    SCOPED_TRACE(tracking ? "tracking" : "projection");
    const RecogJobPageResult r = RecognizeOnePage(page->bitmap, tracking);
    ASSERT_TRUE(r.score);
    EXPECT_EQ(r.stavesPerSystem, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(r.barsPerSystem, truthBars);
    const CRecogScoreGrid& grid = *r.score;
    int bars = 0;
    for (const auto& column : grid.columns)
      for (const RecogMeasureData& m : column.measures) {
        if (!m.inUse) continue;
        ++bars;
        EXPECT_GT(m.recogRect.right - m.recogRect.left, 2 * g.staves[0].spacing);
        // No bar starts right of its system's last barline.
        size_t k = 0;
        while (k + 1 < g.systems.size() && m.recogRect.top > g.staves[size_t(g.systems[k][0])].lines.back().y_left) ++k;
        EXPECT_LT(m.recogRect.left, lastBarline[k] - g.staves[0].spacing) << "bar at " << m.recogRect.left;
      }
    EXPECT_EQ(bars, 21);
  }
}

// A page on which the two staff detectors find different stave counts says so: the
// percussion page's one-line staves beside five-line ones, which projection leaves out. With
// projection in force the job lets tracking look again and takes its staves (and says that);
// with tracking in force the page says that projection finds fewer.
TEST_F(RecogJobTest, StaveCountsOfTheTwoDetectorsThatDifferAreSaid) {
  const auto page = LoadEngravedPage("lp-own-percussion-p1");
  ASSERT_TRUE(page);
  for (const bool tracking : {false, true}) {
    SCOPED_TRACE(tracking ? "tracking" : "projection");
    const RecogJobPageResult r = RecognizeOnePage(page->bitmap, tracking);
    EXPECT_EQ(r.staves, 4);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], tracking ? "4 staves found by line tracking, 2 by projection: a stave may be missing"
                                         : "Staff lines outside the staves found by projection; 4 staves found by line "
                                           "tracking");
  }
}

// A page with a number and a work estimate that has no images: the job reaches for it
// (PrepareImages, where the pages below note it) and finds it unreadable.
class UnreadableItem : public IRecogPageItem {
 public:
  UnreadableItem(unsigned number, uint64_t estimate) : number_(number), estimate_(estimate) {}
  bool HasImages() const override { return false; }
  RecogBitmapView Bilevel() const override { return {}; }
  RecogGreyView Grey() const override { return {}; }
  void SetStoredResolution(int32_t, int32_t) override {}
  bool Rotate(double) override { return false; }
  void ReleaseImages() override {}
  unsigned PageNumber() const override { return number_; }
  uint64_t WorkEstimate() const override { return estimate_; }

 private:
  unsigned number_;
  uint64_t estimate_;
};

// An unreadable page with a given work estimate that notes when the job reached for it.
class EstimatedItem : public UnreadableItem {
 public:
  using Taken = std::vector<std::pair<std::thread::id, unsigned>>;
  EstimatedItem(unsigned number, uint64_t estimate, Taken& taken, std::mutex& lock)
      : UnreadableItem(number, estimate), taken_(taken), lock_(lock) {}
  bool PrepareImages() override {
    std::lock_guard<std::mutex> guard(lock_);
    taken_.emplace_back(std::this_thread::get_id(), PageNumber());
    return false;
  }

 private:
  Taken& taken_;
  std::mutex& lock_;
};

TEST_F(RecogJobTest, SeveralThreadsStartTheDearestPagesFirstAndResultsKeepTheQueueOrder) {
  // Page numbers 1..8 with estimates; equal estimates keep their queue order.
  const uint64_t estimates[] = {10, 50, 0, 70, 50, 20, 90, 0};
  const std::vector<unsigned> dearestFirst = {7, 4, 2, 5, 6, 1, 3, 8};
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    EstimatedItem::Taken taken;
    std::mutex lock;
    std::vector<std::unique_ptr<EstimatedItem>> items;
    std::vector<IRecogPageItem*> queue;
    for (unsigned k = 0; k < 8; ++k) {
      items.push_back(std::make_unique<EstimatedItem>(k + 1, estimates[k], taken, lock));
      queue.push_back(items.back().get());
    }
    std::vector<size_t> doneCounts;
    RecogJobOptions options;
    options.threads = threads;
    options.onPage = [&](size_t done, size_t total, const RecogJobPageResult&) {
      EXPECT_EQ(total, 8u);
      doneCounts.push_back(done);
    };
    RecogObjectIdCounter ids{0};
    std::vector<RecogJobPageResult> r = RunRecognitionJob(queue, options, ids);
    ASSERT_EQ(r.size(), 8u);
    for (unsigned k = 0; k < 8; ++k) {
      EXPECT_EQ(r[k].pageNumber, k + 1);
      EXPECT_FALSE(r[k].loaded);
      ASSERT_FALSE(r[k].messages.empty());
      EXPECT_EQ(r[k].messages.front(), "Page " + std::to_string(k + 1) + " cannot be read");
      EXPECT_EQ(r[k].workEstimate, threads == 1 ? 0u : estimates[k]);
    }
    // The pages reported done are counted 1, 2, ... whatever page each was.
    EXPECT_EQ(doneCounts, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(taken.size(), 8u);
    if (threads == 1) {
      std::vector<unsigned> order;
      for (const auto& t : taken) order.push_back(t.second);
      EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8}));
    } else {
      // Each thread takes its pages dearest first (which thread reaches a page first after
      // taking it depends on the scheduler, the order within a thread does not).
      std::map<std::thread::id, std::vector<size_t>> ranks;
      for (const auto& t : taken)
        ranks[t.first].push_back(size_t(std::find(dearestFirst.begin(), dearestFirst.end(), t.second) - dearestFirst.begin()));
      EXPECT_LE(ranks.size(), size_t(threads));
      for (const auto& entry : ranks) EXPECT_TRUE(std::is_sorted(entry.second.begin(), entry.second.end()));
    }
  }
}

// What the job's threads did, in the order they did it: one event a name, with the thread.
struct EventLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::thread::id>> events;
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    events.emplace_back(name, std::this_thread::get_id());
    changed.notify_all();
  }
  size_t Find(const std::string& name) {
    for (size_t k = 0; k < events.size(); ++k)
      if (events[k].first == name) return k;
    return events.size();
  }
  // Waits a while for another thread's event (not forever: a job that never posts it ends
  // the test with a failure rather than a hang).
  void WaitFor(const std::string& name) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return Find(name) < events.size(); });
  }
  std::optional<std::thread::id> Who(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    const size_t k = Find(name);
    return k < events.size() ? std::optional<std::thread::id>(events[k].second) : std::nullopt;
  }
  bool Before(const std::string& a, const std::string& b) {
    std::lock_guard<std::mutex> guard(lock);
    return Find(a) < Find(b) && Find(a) < events.size();
  }
};

// A page that is taken, noted and not read; it may first wait for another page's event.
class NotedItem : public UnreadableItem {
 public:
  NotedItem(unsigned number, uint64_t estimate, EventLog& log, std::string waitFor = {})
      : UnreadableItem(number, estimate), log_(log), waitFor_(std::move(waitFor)) {}
  bool PrepareImages() override {
    if (!waitFor_.empty()) log_.WaitFor(waitFor_);
    log_.Add("page " + std::to_string(PageNumber()));
    return false;
  }

 private:
  EventLog& log_;
  std::string waitFor_;
};

class EstimatedMemoryItem : public test::MemoryPageItem {
 public:
  EstimatedMemoryItem(const pages::PageBitmap& page, unsigned number, uint64_t estimate)
      : MemoryPageItem(page, 300, number), estimate_(estimate) {}
  uint64_t WorkEstimate() const override { return estimate_; }

 private:
  uint64_t estimate_;
};

// Staves whose pass goes in two pieces on stave 1, piece 1 breaking. Stave 0 waits for
// stave 1 to be taken, so that on several threads another thread takes it.
struct PiecedStavePasses : ILocStavePasses {
  ILocStaveHelpers* helpers = nullptr;
  EventLog* log = nullptr;
  void SetStaveHelpers(ILocStaveHelpers* h) override { helpers = h; }
  void RunStemPass(CLocPage&, CLocStave&, int index) override { Stave(index, *this); }
  bool RunStemPasses(CLocPage&, CLocStave* const*, int count) override {
    if (!helpers) return false;
    helpers->RunTasks(count, *this, [this](int i, ILocStavePasses& runner) { Stave(i, runner); });
    return true;
  }
  void Stave(int index, ILocStavePasses& runner) {
    log->Add("stave " + std::to_string(index));
    if (index == 0 && helpers) log->WaitFor("stave 1");
    if (index != 1) return;
    auto piece = [this](int j, ILocStavePasses&) {
      log->Add("piece " + std::to_string(j));
      if (j == 1) throw std::runtime_error("piece 1 broken");
    };
    if (helpers) {
      helpers->RunTasks(2, runner, piece);
    } else {
      for (int j = 0; j < 2; ++j) piece(j, runner);
    }
  }
};

TEST_F(RecogJobTest, AThreadWithoutAPageTakesAnotherPagesStaveAndABrokenPieceFailsThatPage) {
  // Page 1 (the dearest, staves), then pages 2 and 3 that cannot be read; page 2 is read only
  // once page 1's staves have begun.
  const pages::GeneratedPage page = Generate(pages::RegularPageSpec(300, 6, 20, 3, 250, 160));
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    EventLog log;
    EstimatedMemoryItem dear(page.bitmap, 1, 100);
    NotedItem second(2, 10, log, threads > 1 ? "stave 0" : "");
    NotedItem third(3, 1, log);
    RecogJobOptions options;
    options.maxPageWidth = 8.27;
    options.maxPageHeight = 11.69;
    options.threads = threads;
    options.makeStavePasses = [&log] {
      auto p = std::make_unique<PiecedStavePasses>();
      p->log = &log;
      return p;
    };
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob({&dear, &second, &third}, options, ids);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].failed);
    ASSERT_FALSE(r[0].messages.empty());
    // The broken piece fails its stave's page, whichever thread ran it.
    EXPECT_EQ(r[0].messages.back(), "Recognition of page 1 failed: piece 1 broken");
    EXPECT_FALSE(r[1].loaded);
    EXPECT_FALSE(r[2].loaded);
    // (On three threads the third takes page 3 while page 2 waits.)
    if (threads < 3) EXPECT_TRUE(log.Before("page 2", "page 3"));
    ASSERT_TRUE(log.Who("stave 0") && log.Who("stave 1") && log.Who("piece 0") && log.Who("piece 1"));
    // Stave 0 waits for stave 1: on several threads another thread took it.
    if (threads > 1) {
      EXPECT_NE(*log.Who("stave 1"), *log.Who("stave 0"));
      EXPECT_GE(r[0].lentTasks, 1);
    } else {
      EXPECT_EQ(r[0].lentTasks, 0);
    }
  }
}

// How a page's tasks reach the job's other threads: the cases below post them when the
// other threads have ended their pages (which cannot be read) and wait for work, and stall
// the lent tasks a while.
struct WakeCase {
  const char* what;
  int threads;
  int tasks;
  int together;   // tasks 0 .. together - 1 each wait for all of them to start
  int lentSleep;  // ms a task on a lent thread sleeps first
  int fails;      // the task that throws (-1: none)
  bool pieces;    // task 1 posts two pieces
};

struct WakingStavePasses : ILocStavePasses {
  const WakeCase* c = nullptr;
  EventLog* log = nullptr;
  std::atomic<bool>* posted = nullptr;  // the job's first page's staves were posted
  ILocStaveHelpers* helpers = nullptr;
  void SetStaveHelpers(ILocStaveHelpers* h) override { helpers = h; }
  bool RunStemPasses(CLocPage&, CLocStave* const*, int) override {
    if (!helpers) return false;
    if (posted->exchange(true)) return true;
    // Give the other threads time to end their pages and fall asleep.
    auto* tasks = dynamic_cast<IRecogPageTasks*>(helpers);
    for (int k = 0; k < 5000 && tasks && !tasks->HasIdleThread(); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::thread::id poster = std::this_thread::get_id();
    log->Add("posted");
    helpers->RunTasks(c->tasks, *this, [this, poster](int i, ILocStavePasses& runner) {
      const std::string name = "task " + std::to_string(i);
      log->Add(name);
      if (i < c->together) {
        bool all = true;
        for (int j = 0; j < c->together; ++j) {
          log->WaitFor("task " + std::to_string(j));
          all = all && log->Who("task " + std::to_string(j));
        }
        if (all) log->Add(name + " met the others");
      }
      if (std::this_thread::get_id() != poster) std::this_thread::sleep_for(std::chrono::milliseconds(c->lentSleep));
      if (c->pieces && i == 1)
        helpers->RunTasks(2, runner, [this](int j, ILocStavePasses&) {
          log->Add("piece " + std::to_string(j));
        });
      if (i == c->fails) throw std::runtime_error(name + " broken");
    });
    return true;
  }
};

TEST_F(RecogJobTest, ThreadsWithoutAPageTakeAPagesTasksTogetherAndAFailedTaskFailsThePage) {
  const pages::GeneratedPage page = Generate(pages::RegularPageSpec(300, 6, 20, 3, 250, 160));
  const WakeCase cases[] = {
      {"a batch posted while every lent thread sleeps", 4, 4, 4, 0, -1, false},
      {"a batch of more tasks than sleeping threads", 3, 9, 3, 0, -1, false},
      {"tasks ending while the page's thread waits", 3, 3, 0, 30, -1, false},
      {"a task failing while the page's thread waits", 3, 4, 0, 30, 2, false},
      {"pieces posted by a lent task", 2, 2, 2, 30, -1, true},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EventLog log;
    std::atomic<bool> posted{false};
    EstimatedMemoryItem dear(page.bitmap, 1, 100);
    std::vector<std::unique_ptr<NotedItem>> others;
    std::vector<IRecogPageItem*> queue{&dear};
    for (int n = 2; n <= c.threads; ++n) {
      others.push_back(std::make_unique<NotedItem>(unsigned(n), 1, log));
      queue.push_back(others.back().get());
    }
    RecogJobOptions options;
    options.maxPageWidth = 8.27;
    options.maxPageHeight = 11.69;
    options.threads = c.threads;
    options.makeStavePasses = [&] {
      auto p = std::make_unique<WakingStavePasses>();
      p->c = &c;
      p->log = &log;
      p->posted = &posted;
      return p;
    };
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob(queue, options, ids);
    ASSERT_EQ(r.size(), queue.size());
    ASSERT_TRUE(log.Who("posted"));
    std::map<std::string, int> runs;
    for (const auto& e : log.events) ++runs[e.first];
    for (int i = 0; i < c.tasks; ++i) {
      const std::string name = "task " + std::to_string(i);
      EXPECT_EQ(runs[name], 1) << name;
      // As many threads as tasks waiting for each other took them at once.
      if (i < c.together) EXPECT_EQ(runs[name + " met the others"], 1) << name;
    }
    if (c.together > 0) EXPECT_GE(r[0].lentTasks, c.together - 1);
    if (c.pieces) {
      EXPECT_EQ(runs["piece 0"], 1);
      EXPECT_EQ(runs["piece 1"], 1);
    }
    EXPECT_EQ(r[0].failed, c.fails >= 0);
    if (c.fails >= 0) {
      ASSERT_FALSE(r[0].messages.empty());
      EXPECT_EQ(r[0].messages.back(), "Recognition of page 1 failed: task " + std::to_string(c.fails) + " broken");
    }
  }
}

// Stave passes that count themselves per job while they live.
std::atomic<int> gLivePasses[2];

struct CountedPasses : ILocStavePasses {
  explicit CountedPasses(int job) : job(job) { ++gLivePasses[job]; }
  ~CountedPasses() override { --gLivePasses[job]; }
  int job;
};

TEST_F(RecogJobTest, EveryThreadsStagesAreTakenDownBeforeTheJobReturns) {
  const pages::PageBitmap nothing;
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::unique_ptr<test::MemoryPageItem>> items;
    std::vector<IRecogPageItem*> queue;
    for (unsigned n = 1; n <= 10; ++n) {
      items.push_back(std::make_unique<test::MemoryPageItem>(nothing, 300, n));
      queue.push_back(items.back().get());
    }
    for (int job : {0, 1}) {
      RecogJobOptions options;
      options.threads = threads;
      options.makeStavePasses = [job]() -> std::unique_ptr<ILocStavePasses> {
        return std::make_unique<CountedPasses>(job);
      };
      size_t reported = 0;
      options.onPage = [&](size_t, size_t, const RecogJobPageResult&) { ++reported; };
      RecogObjectIdCounter ids{0};
      const std::vector<RecogJobPageResult> r = RunRecognitionJob(queue, options, ids);
      ASSERT_EQ(r.size(), 10u);
      EXPECT_EQ(reported, 10u);
      for (size_t k = 0; k < r.size(); ++k) {
        EXPECT_EQ(r[k].pageNumber, k + 1);
        EXPECT_FALSE(r[k].loaded);
        EXPECT_GE(r[k].thread, 0);
        EXPECT_LT(r[k].thread, threads);
      }
      EXPECT_EQ(gLivePasses[job].load(), 0);
    }
  }
}

// Pages whose estimate cannot be made (every third page): on several threads the job takes
// no page and throws the failure of the lowest such page, however the estimates were shared
// out among the threads.
class FailingEstimateItem : public EstimatedItem {
 public:
  using EstimatedItem::EstimatedItem;
  uint64_t WorkEstimate() const override {
    if (PageNumber() % 3 == 0) throw std::runtime_error("no estimate for page " + std::to_string(PageNumber()));
    return EstimatedItem::WorkEstimate();
  }
};

TEST_F(RecogJobTest, AnEstimateThatFailsEndsTheJobBeforeAnyPageIsTaken) {
  for (int threads : {2, 3, 8}) {
    for (unsigned pageCount : {3u, 8u, 40u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << pageCount << " pages");
      EstimatedItem::Taken taken;
      std::mutex lock;
      std::vector<std::unique_ptr<FailingEstimateItem>> items;
      std::vector<IRecogPageItem*> queue;
      for (unsigned k = 1; k <= pageCount; ++k) {
        items.push_back(std::make_unique<FailingEstimateItem>(k, k, taken, lock));
        queue.push_back(items.back().get());
      }
      RecogJobOptions options;
      options.threads = threads;
      RecogObjectIdCounter ids{0};
      std::string what;
      try {
        RunRecognitionJob(queue, options, ids);
      } catch (const std::runtime_error& e) {
        what = e.what();
      }
      EXPECT_EQ(what, "no estimate for page 3");
      EXPECT_TRUE(taken.empty());
    }
  }
}


TEST_F(RecogJobTest, JobsAfterJobsOfOtherSettingsAndThreadCountsGiveTheSamePageScores) {
  // Each job's page scores are those of the same job run first, on one thread or several,
  // whatever jobs ran before it.
  std::string err;
  Queue q;
  for (uint32_t seed : {21u, 22u, 23u, 24u}) {
    const pages::StemmedPage spec = pages::RandomStemmedPage(seed, 20, 3);
    auto page = pages::GeneratePage(spec.spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    pages::StemmedTruth truth;
    ASSERT_TRUE(pages::DrawChords(*page, *font_, spec.chords, truth, &err)) << err;
    q.pages.push_back(std::move(*page));
    q.items.push_back(std::make_unique<test::MemoryPageItem>(q.pages.back().bitmap, 300, seed));
  }
  struct Job {
    int threads;
    bool tracking;
  };
  const std::vector<Job> jobs = {{1, false}, {3, true}, {4, false}, {1, true}, {2, false}, {3, true},
                                 {1, false}, {4, false}, {8, true},  {1, true}, {4, false}};
  std::map<bool, std::vector<std::string>> first;  // by tracking
  for (size_t k = 0; k < jobs.size(); ++k) {
    SCOPED_TRACE(k);
    RecogJobOptions options;
    options.threads = jobs[k].threads;
    options.settings.trackStaves = jobs[k].tracking;
    options.makeStavePasses = MakeStemStavePasses;
    options.maxPageWidth = 8.27;
    options.maxPageHeight = 11.69;
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob(q.Items(), options, ids);
    ASSERT_EQ(r.size(), q.items.size());
    std::vector<std::string> shapes;
    for (const RecogJobPageResult& p : r) {
      ASSERT_TRUE(p.score);
      shapes.push_back(Shape(*p.score) + " staves " + std::to_string(p.staves));
    }
    auto [seen, made] = first.emplace(jobs[k].tracking, shapes);
    if (!made) {
      EXPECT_EQ(shapes, seen->second);
    }
  }
}

}  // namespace
}  // namespace cant::recog
