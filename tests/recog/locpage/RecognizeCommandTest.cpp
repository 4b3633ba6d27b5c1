// The Recognize command's work in the score document: the queue's largest page, the pages
// recognised into the document's score under a progress job, the new document's name; and
// the evaluator's pitches of heads that carry only a staff step.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/ProgressJob.h"
#include "base/Thread.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/driver/RecogSettings.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "support/pages/NoteScore.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/StemmedNotes.h"
#include "view/Cantorelle4Doc.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "view/RecogItem.h"
#include "view/RecognitionDlg.h"
#include "view/RecognizeCommand.h"

namespace cant::recog {
namespace {

using cant::view::RecognitionPage;
using cant::view::RecognitionQueue;

// The largest width and height are taken separately, in inches, as pixels divided by dpi, so they
// may come from different pages.
TEST(RecognizeCommand, TheQueuesLargestPageCountsPagesOf200To1200DpiOnly) {
  struct Page {
    int width, height, dpi;
  };
  // 8.5 x 11 and 8.27 x 11.69 inches at 300 dpi; a 150-dpi page larger than both is left out,
  // a 1200-dpi page wider than both is counted.
  const std::vector<Page> pages = {{2550, 3300, 300}, {2481, 3507, 300}, {1800, 2400, 150}, {10800, 1200, 1200}};
  // All bitmaps are built before the first item, so the vector does not grow and move them once
  // items are made from them. Being declared before the queue, they are also destroyed after it.
  std::vector<pages::PageBitmap> bitmaps;
  for (const Page& p : pages) bitmaps.emplace_back(p.width, p.height);
  RecognitionQueue queue;
  for (size_t i = 0; i < pages.size(); ++i) {
    RecognitionPage entry;
    entry.item = std::make_unique<test::MemoryPageItem>(bitmaps[i], pages[i].dpi, unsigned(i + 1));
    entry.path = "/scans/page" + std::to_string(i + 1) + ".tif";
    queue.pages.push_back(std::move(entry));
  }
  view::MeasureRecognitionQueue(queue);
  // The width comes from the fourth page, 10800 / 1200 = 9.0 inches, and the height from the
  // second, 3507 / 300 = 11.69. Had the 150-dpi page been counted, the result would be 12 by 16
  // inches.
  EXPECT_DOUBLE_EQ(queue.maxPageWidth, 9.0);
  EXPECT_DOUBLE_EQ(queue.maxPageHeight, 3507.0 / 300);
}

// The page's file name keeps its own extension and gains ".ruz". Folder and name are joined by one
// slash whether or not the folder ends in one, an empty folder gives the bare name, and an empty
// page path leaves just the extension.
TEST(RecognizeCommand, TheNewDocumentIsNamedAfterTheFirstPageInTheLastFolder) {
  EXPECT_EQ(view::RecognizedScorePathName("/home/u/scores", "/scans/page one.tif"), "/home/u/scores/page one.tif.ruz");
  EXPECT_EQ(view::RecognizedScorePathName("/home/u/scores/", "/scans/p.png"), "/home/u/scores/p.png.ruz");
  EXPECT_EQ(view::RecognizedScorePathName("", "/scans/p.png"), "p.png.ruz");
  EXPECT_EQ(view::RecognizedScorePathName("/home/u", ""), "/home/u/.ruz");
}

TEST(RecognizeCommand, QueuedPagesBecomeOnePartOfTheScoreUnderTheProgressJob) {
  std::string err;
  auto font = pages::MusicFont::Load(pages::DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
  ASSERT_TRUE(font) << err;
  std::vector<pages::GeneratedPage> generated;
  // Fixed seeds give the same random chords on each run, so a failure can be repeated.
  for (uint32_t seed : {11u, 12u}) {
    const pages::StemmedPage spec = pages::RandomStemmedPage(seed, 20, 3);
    auto page = pages::GeneratePage(spec.spec, *font, &err);
    ASSERT_TRUE(page) << err;
    pages::StemmedTruth truth;
    ASSERT_TRUE(pages::DrawChords(*page, *font, spec.chords, truth, &err)) << err;
    // The page is moved out after the chords are drawn into it, since DrawChords works on the
    // bitmap in place.
    generated.push_back(std::move(*page));
  }
  RecognitionQueue queue;
  for (size_t i = 0; i < generated.size(); ++i) {
    RecognitionPage entry;
    entry.item = std::make_unique<test::MemoryPageItem>(generated[i].bitmap, 300, unsigned(i + 1));
    queue.pages.push_back(std::move(entry));
  }
  // An attachment entry is given no item to read. It stays in the queue through the measuring and
  // the recognition, and must add nothing to the count of two.
  RecognitionPage attachment;
  attachment.attachment = true;
  queue.pages.push_back(std::move(attachment));
  view::MeasureRecognitionQueue(queue);

  // This flag is global and outlives the test, so it is cleared right after the run. Nothing
  // between the two lines may return early, which is why no ASSERT stands there.
  g_runJobsInline = true;
  CScore score;
  std::atomic<uint32_t> ids{0};
  int recognised = 0;
  // Two threads and three queue entries, the attachment included. The callback's return value
  // comes back from Run, and the captured variable lets the same count be checked at its source.
  CMultiProgressJob job(2, 3, [&](CMultiProgressJob& j) {
    recognised = view::RecognizeQueueIntoScore(score, ids, queue, RecogSettings{}, 2, &j);
    return recognised;
  });
  EXPECT_EQ(job.Run(), 2);
  g_runJobsInline = false;
  EXPECT_EQ(recognised, 2);
  // The pages (the attachment is not one) were the first phase; the clean-up is the second,
  // of one unit, and it is done.
  EXPECT_EQ(job.GetTotalUnits(), 1);
  EXPECT_EQ(job.GetFinishedUnits(), 1);
  ASSERT_EQ(score.GetPartCount(), 1);
  EXPECT_GT(score.GetPart(0)->GetSystemManager()->GetSystemCount(), 0);

  // Nothing to recognise: no part.
  RecognitionQueue empty;
  CScore none;
  // An empty queue gives 0 and leaves the score without a part, and a null progress job is
  // accepted.
  EXPECT_EQ(view::RecognizeQueueIntoScore(none, ids, empty, RecogSettings{}, 1, nullptr), 0);
  EXPECT_EQ(none.GetPartCount(), 0);
}

// Stemmed pages of the generator, one per seed.
std::vector<pages::GeneratedPage> StemmedPages(const std::vector<uint32_t>& seeds) {
  std::string err;
  auto font = pages::MusicFont::Load(pages::DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
  EXPECT_TRUE(font) << err;
  std::vector<pages::GeneratedPage> out;
  // ASSERT macros cannot be used in a function that returns a value, so failures are recorded with
  // EXPECT and handled by hand. A page that fails is left out, and callers must check the size of
  // the result before indexing it.
  if (!font) return out;
  for (uint32_t seed : seeds) {
    const pages::StemmedPage spec = pages::RandomStemmedPage(seed, 20, 3);
    auto page = pages::GeneratePage(spec.spec, *font, &err);
    EXPECT_TRUE(page) << err;
    if (!page) continue;
    pages::StemmedTruth truth;
    EXPECT_TRUE(pages::DrawChords(*page, *font, spec.chords, truth, &err)) << err;
    out.push_back(std::move(*page));
  }
  return out;
}

// Lists the widths of all systems, part by part and in their order within the part. Pages merged
// in another order would give another sequence, so the list serves as a fingerprint of the merge.
std::vector<int32_t> ColumnWidths(const CScore& score) {
  std::vector<int32_t> widths;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    const CSystemManager* grid = score.GetPart(p)->GetSystemManager();
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c) widths.push_back(grid->GetSystem(c)->GetWidth());
  }
  return widths;
}

// The score made with one thread is the reference, and four threads, which may finish pages in any
// order, must give the same sequence of widths.
TEST(RecognizeCommand, TenPagesOnFourThreadsMergeInQueueOrder) {
  std::vector<uint32_t> seeds;
  for (uint32_t s = 21; s <= 30; ++s) seeds.push_back(s);
  const std::vector<pages::GeneratedPage> generated = StemmedPages(seeds);
  ASSERT_EQ(generated.size(), 10u);
  // Each run builds its own queue, score and id counter, so the thread count is the one thing that
  // differs between the two results.
  auto run = [&](int threads) {
    RecognitionQueue queue;
    for (size_t i = 0; i < generated.size(); ++i) {
      RecognitionPage entry;
      entry.item = std::make_unique<test::MemoryPageItem>(generated[i].bitmap, 300, unsigned(i + 1));
      entry.path = "/scans/page.tif";
      queue.pages.push_back(std::move(entry));
    }
    view::MeasureRecognitionQueue(queue);
    CScore score;
    std::atomic<uint32_t> ids{0};
    RecogSummary summary;
    EXPECT_EQ(view::RecognizeQueueIntoScore(score, ids, queue, RecogSettings{}, threads, nullptr, nullptr, &summary),
              10);
    EXPECT_EQ(summary.pages, 10);
    EXPECT_EQ(score.GetPartCount(), 1);
    return ColumnWidths(score);
  };
  const std::vector<int32_t> one = run(1);
  // Two empty lists would compare equal, so the reference must hold something before the
  // comparison means anything.
  EXPECT_FALSE(one.empty());
  EXPECT_EQ(run(4), one);
}

TEST(RecognizeCommand, AFailedPageAsksOnceAndCancelStopsTheJob) {
  const std::vector<pages::GeneratedPage> generated = StemmedPages({11, 12});
  ASSERT_EQ(generated.size(), 2u);
  // A page without ink, 8.5 by 11 inches at 300 dpi, is the input that makes recognition fail.
  const pages::PageBitmap blank(2550, 3300);
  struct Case {
    const char* name;
    std::vector<int> pages;  // 0, 1: generated pages; -1: blank
    int threads;
    int answer;
    int recognised;
    std::vector<std::string> questions;
    bool cancelled;
  };
  // In the second case a single thread meets the blank page first, and Cancel keeps it from taking
  // the good page, so the count is 0 after one question. In the third, OK after each failure leads
  // to a second question, yet no page is recognised.
  const std::vector<Case> cases = {
      {"OK goes on with the other pages", {0, -1, 1}, 2, cant::fw::IDOK, 2, {"p-2.tif, p. 2"}, false},
      {"Cancel takes no further page", {-1, 0}, 1, cant::fw::IDCANCEL, 0, {"p-1.tif, p. 1"}, true},
      {"all pages fail", {-1, -1}, 1, cant::fw::IDOK, 0, {"p-1.tif, p. 1", "p-2.tif, p. 2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecognitionQueue queue;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      RecognitionPage entry;
      const pages::PageBitmap& bitmap = c.pages[i] < 0 ? blank : generated[size_t(c.pages[i])].bitmap;
      entry.item = std::make_unique<test::MemoryPageItem>(bitmap, 300, unsigned(i + 1));
      entry.path = "/scans/p-" + std::to_string(i + 1) + ".tif";
      queue.pages.push_back(std::move(entry));
    }
    view::MeasureRecognitionQueue(queue);
    std::vector<std::string> questions;
    // The hook answers in place of a message box and records what was asked. The previous hook is
    // kept and put back after the run, because this lambda refers to locals of the loop body.
    cant::fw::MessageBoxHook previous = cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& r) {
      EXPECT_EQ(r.caption, "WARNING");
      // The low four bits of the flags hold the choice of buttons; the mask ignores the other
      // bits, such as the icon.
      EXPECT_EQ(r.flags & 0xF, cant::fw::MB_OKCANCEL);
      const std::string lead = "Recognition failed for page ";
      EXPECT_EQ(r.text.substr(0, lead.size()), lead);
      // substr throws when its start lies past the end, so the start is limited to the text's
      // length. A text shorter than the lead then gives an empty question and a plain mismatch
      // instead of an exception.
      questions.push_back(r.text.substr(std::min(r.text.size(), lead.size())));
      return cant::fw::MessageBoxAnswer{c.answer, false, true};
    });
    g_runJobsInline = true;
    CScore score;
    std::atomic<uint32_t> ids{0};
    int recognised = -1;
    CMultiProgressJob job(c.threads, int(c.pages.size()), [&](CMultiProgressJob& j) {
      recognised = view::RecognizeQueueIntoScore(score, ids, queue, RecogSettings{}, c.threads, &j);
      return recognised;
    });
    EXPECT_EQ(job.Run(), c.recognised);
    g_runJobsInline = false;
    cant::fw::SetMessageBoxHook(previous);
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(job.IsCancelled(), c.cancelled);
    EXPECT_EQ(score.GetPartCount(), c.recognised > 0 ? 1 : 0);
    // The last status text shows that the job went on from the pages to the clean-up. It is
    // checked just for runs that recognised something.
    if (c.recognised > 0) EXPECT_EQ(job.GetStatusText(), "Recognition postprocessing, please wait...");
    // Each page of the score keeps the scanned page it was read from.
    std::vector<std::string> scanned;
    // The part count is tested first in the condition because a run with no recognised page has no
    // part 0 to ask for images.
    for (int32_t slot = 0; score.GetPartCount() > 0 && slot < score.GetPart(0)->GetPageImages().GetCount(); ++slot) {
      std::string file;
      int32_t page = -1;
      if (score.GetPart(0)->GetPageImages().Get(slot, file, page)) scanned.push_back(file + " " + std::to_string(page));
    }
    // The stored page number counts from 0, while items and questions count from 1: the third
    // entry, made as page 3, comes back as 2. The failed second page leaves no image behind.
    if (c.recognised == 2) EXPECT_EQ(scanned, (std::vector<std::string>{"/scans/p-1.tif 0", "/scans/p-3.tif 2"}));
  }
}

// The failure callback holds its thread until the two good pages are done, which can happen only
// if the other thread keeps working meanwhile.
TEST(RecognizeCommand, OtherThreadsGoOnWhileAFailedPagesQuestionWaits) {
  const std::vector<pages::GeneratedPage> generated = StemmedPages({11, 12});
  ASSERT_EQ(generated.size(), 2u);
  const pages::PageBitmap blank(2550, 3300);
  // The blank page is taken first (the dearest pages go first), so both others are left to
  // the other thread.
  struct DearPage : test::MemoryPageItem {
    using MemoryPageItem::MemoryPageItem;
    // The highest possible estimate puts the blank page ahead of the others, whatever their own
    // estimates are.
    uint64_t WorkEstimate() const override { return UINT64_MAX; }
  };
  std::vector<std::unique_ptr<test::MemoryPageItem>> items;
  items.push_back(std::make_unique<DearPage>(blank, 300, 1));
  for (size_t i = 0; i < 2; ++i) items.push_back(std::make_unique<test::MemoryPageItem>(generated[i].bitmap, 300, unsigned(i + 2)));
  // The job gets plain pointers, and the items vector keeps ownership, so it must outlive the run.
  std::vector<IRecogPageItem*> queue;
  for (const auto& item : items) queue.push_back(item.get());
  // Guards the finished count, which the page callback changes on one thread while the failure
  // callback reads it on another.
  std::mutex lock;
  std::condition_variable changed;
  size_t finished = 0;
  bool othersEndedMeanwhile = false;
  RecogJobOptions options;
  options.threads = 2;
  options.makeStavePasses = MakeStemStavePasses;
  options.onPage = [&](size_t, size_t, const RecogJobPageResult& r) {
    std::lock_guard<std::mutex> hold(lock);
    // A failed page has no score and is not counted, so the count reaches 2 through the good pages
    // alone.
    if (r.score) ++finished;
    changed.notify_all();
  };
  // The question is answered only once both other pages have ended on the other thread
  // (bounded: a job that stopped them would leave it waiting).
  options.onPageFailed = [&](size_t index, const RecogJobPageResult&) {
    EXPECT_EQ(index, 0u);
    std::unique_lock<std::mutex> hold(lock);
    // Waiting releases the lock, so the page callback can take it and raise the count. The
    // predicate is tested before the first wait, so pages that ended earlier are not missed. After
    // 120 seconds it returns false and the test fails rather than hangs.
    othersEndedMeanwhile = changed.wait_for(hold, std::chrono::seconds(120), [&] { return finished == 2; });
    return true;
  };
  RecogObjectIdCounter ids{0};
  const std::vector<RecogJobPageResult> r = RunRecognitionJob(queue, options, ids);
  EXPECT_TRUE(othersEndedMeanwhile);
  ASSERT_EQ(r.size(), 3u);
  // Results stand in queue order, not in order of completion, and the failed page keeps its place
  // at index 0.
  EXPECT_TRUE(RecogPageFailed(r[0]));
  EXPECT_FALSE(RecogPageFailed(r[1]));
  EXPECT_FALSE(RecogPageFailed(r[2]));
}

TEST(RecognizeCommand, ASlopedPageIsReadOnceMoreTurnedAndLevelPagesOnce) {
  struct Case {
    const char* page;
    bool turned;
  };
  for (const Case& c : {Case{"corpus/degraded/lp-45b-RepeatWithAlternatives-p1-rot.tif", true},
                        Case{"corpus/pages/lp-45b-RepeatWithAlternatives-p1.tif", false}}) {
    SCOPED_TRACE(c.page);
    view::CRecogItem item((cant::test::TestDataDir() / "pages" / c.page).string(), 1);
    RecogJobOptions options;
    options.makeStavePasses = MakeStemStavePasses;
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, options, ids);
    ASSERT_EQ(r.size(), 1u);
    // The flag tells whether the result comes from the turned reading. Both pages must still give
    // a score with at least one system, so turning must not cost the page its content.
    EXPECT_EQ(r[0].turned, c.turned);
    EXPECT_TRUE(r[0].score);
    EXPECT_FALSE(RecogPageFailed(r[0]));
    EXPECT_GT(r[0].systems, 0);
  }
}

TEST(RecognizeCommand, ACancelledDialogMakesNoDocumentAndClearsTheRequestBits) {
  CCantorelle4App app;
  // The global application pointer is swapped for a local object, so the old one is saved here and
  // restored before that object is destroyed.
  CCantorelle4App* before = g_app;
  g_app = &app;
  // All sixteen low bits are set beforehand, so that both a bit wrongly kept and a bit wrongly
  // cleared would show.
  app.SetRequestFlags(0xFFFF);
  // The runner stands in for the dialog, and its false means the user cancelled. It is reset to
  // null afterwards, so later tests do not inherit it.
  view::SetRecognitionDlgRunner([](view::CRecognitionDlg&) { return false; });
  CCantorelle4Doc doc;
  EXPECT_FALSE(view::RecognizeToNewScore(doc));
  view::SetRecognitionDlgRunner(nullptr);
  // The mask 0xA033 covers bits 0, 1, 4, 5, 13 and 15, so 0xFFFF becomes 0x5FCC.
  EXPECT_EQ(app.GetRequestFlags(), 0xFFFFu & ~0xA033u);
  g_app = before;
}

// Staff steps under the clef and key the truth has in force at the staff's start.
TEST(NoteScoreTruthClefs, StaffStepsTakeThePitchOfTheTruthsClefAndKey) {
  struct Case {
    QJsonObject clef;
    int fifths;
    // Steps count lines and spaces up from the bottom line, which is 0; negative steps lie below
    // it.
    int step;
    int midi;
  };
  // The octave change moves the whole clef: the bottom line of treble8 sounds 64 - 12 = 52.
  const QJsonObject treble{{"sign", "G"}, {"line", 2}}, bass{{"sign", "F"}, {"line", 4}},
      alto{{"sign", "C"}, {"line", 3}}, treble8{{"sign", "G"}, {"line", 2}, {"octave_change", -1}};
  // A step is first counted along the scale, then altered by the key. Step 1 in treble is F4, 65,
  // and two sharps raise it to 66; step 2 in bass is B2, 47, and one flat lowers it to 46.
  const std::vector<Case> cases = {
      {treble, 0, 0, 64},   // E4 on the bottom line
      {treble, 0, 2, 67},   // G4
      {treble, 0, -2, 60},  // C4 below the stave
      {bass, 0, 0, 43},     // G2
      {bass, 0, 5, 52},     // E3
      {alto, 0, 0, 53},     // F3
      {treble8, 0, 0, 52},  // E3
      {treble, 2, 1, 66},   // F#4 in D major
      {treble, 2, -2, 61},  // C#4
      {bass, -1, 2, 46},    // Bb2 in F major
      {treble, -1, 8, 77},  // F5, no flat on F
  };
  for (const Case& c : cases) {
    const QJsonObject truthMeasure{{"index", 0}, {"clef", c.clef}, {"key", QJsonObject{{"fifths", c.fifths}}}};
    const QJsonObject page{
        {"parts", QJsonArray{QJsonObject{{"staves", QJsonArray{QJsonObject{{"measures", QJsonArray{truthMeasure}}}}}}}}};
    const QJsonObject note{{"kind", "note"}, {"staff_step", c.step}};
    // The same step with a pitch already given. No case expects 1, so an overwritten pitch would
    // show.
    const QJsonObject pitched{{"kind", "note"}, {"staff_step", c.step}, {"midi", 1}};
    const QJsonObject result{
        {"parts", QJsonArray{QJsonObject{{"staves", QJsonArray{QJsonObject{
                      {"measures", QJsonArray{QJsonObject{{"index", 0}, {"notes", QJsonArray{note, pitched}}}}}}}}}}}};
    const QJsonObject out = pages::ResultWithTruthClefs(page, result);
    const QJsonArray notes = out["parts"][0]["staves"][0]["measures"][0]["notes"].toArray();
    ASSERT_EQ(notes.size(), 2);
    // A missing "midi" reads as 0, which no case expects, so a note left without a pitch fails
    // here too.
    EXPECT_EQ(notes[0].toObject().value("midi").toInt(), c.midi) << c.step << " " << c.fifths;
    EXPECT_EQ(notes[1].toObject().value("midi").toInt(), 1);  // a pitch the result knows stays
  }
}

}  // namespace
}  // namespace cant::recog
