#include "recog/locpage/RecogJob.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/PageServices.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/staff/StaffDetection.h"

namespace cant::recog {

namespace {

// The calling thread's CPU time: a page is recognised on one thread, and on a busy machine
// its wall time says more about the other programs than about the page.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
};

double SecondsSince(Clock::time_point t) { return Clock::now() - t; }

// Keeps the shape of the page's systems while the builder still has them (it drops them
// when the page ends), and how long each stage took.
class SystemShapes : public IRecogPageObserver {
 public:
  explicit SystemShapes(CRecogScoreBuilder& builder) : builder_(builder) {}
  void Start() { mark_ = Clock::now(); }
  bool AfterStage(RecogStage stage, RecogStageStatus, const CRecogPageContext&) override {
    const int k = static_cast<int>(stage);
    if (k >= 0 && k < kRecogStageCount) seconds[static_cast<size_t>(k)] += SecondsSince(mark_);
    mark_ = Clock::now();
    if (stage < RecogStage::Systems || !builder_.Systems()) return true;
    stavesPerSystem.clear();
    barsPerSystem.clear();
    for (int k = 0; k < builder_.GetSystemCount(); ++k) {
      stavesPerSystem.push_back(builder_.Systems()->System(k).StaveCount());
      barsPerSystem.push_back(builder_.GetSystemBarCount(k));
    }
    return true;
  }
  std::vector<int> stavesPerSystem, barsPerSystem;
  std::array<double, kRecogStageCount> seconds{};

 private:
  CRecogScoreBuilder& builder_;
  Clock::time_point mark_ = Clock::now();
};

// The stages of one recognition thread.
class Worker {
 public:
  explicit Worker(const RecogJobOptions& options) : options_(options) {
    IRecogBarStrokeTest* bars = &BarlineStrokeTest();
    projection_ = MakeProjectionStaffDetection(bars);
    tracking_ = MakeTrackingStaffDetection(bars);
    if (options.makeStavePasses) passes_ = options.makeStavePasses();
  }

  void Recognize(IRecogPageItem* item, RecogJobPageResult& out, RecogObjectIdCounter& ids) {
    const Clock::time_point begin = Clock::now();
    out.pageNumber = item ? item->PageNumber() : 0;
    RecogPageRequest request;
    request.item = item;
    struct Release {
      RecogPageRequest& r;
      ~Release() {
        if (r.item && r.item->HasImages()) ReleasePageImages(r);
      }
    } release{request};
    if (!PreparePageImage(request, options_.maxPageWidth, options_.maxPageHeight)) {
      out.messages.push_back("Page " + std::to_string(out.pageNumber) + " cannot be read");
      return;
    }
    out.loaded = true;
    out.prepareSeconds = SecondsSince(begin);
    auto score = std::make_unique<CRecogScoreGrid>();
    CRecogScoreBuilder builder(*score, ids, options_.settings.joinSystemsIntoPart != 0);
    builder.tripletsOnly = options_.settings.tripletsOnly;
    if (!symbols_) {
      symbols_ = std::make_unique<CRecogSymbolStage>(builder, passes_.get());
      symbols_->Attach(context_);
    }
    CRecogSymbolStage& symbols = *symbols_;
    symbols.SetBuilder(builder);
    // A page that ended before the symbol stage, or left by an exception, leaves its items
    // (and a masked image) in the reused localiser: empty it on every way out.
    struct ClearAtExit {
      CLocPage& page;
      ~ClearAtExit() { page.ClearPage(); }
    } clearPage{symbols.Page()};
    CRecogPageContext& context = context_;
    CRecogPageBuilderService pageBuilder(builder);
    CRecogSystemGroupingService systems(builder, symbols.Page().barlines);
    CRecogBarlineItemsService items(symbols.Page().barlines);
    std::unique_ptr<IRecogBarlineDetection> barlines = CreateBarlineDetection(&systems);
    SystemShapes shapes(builder);

    RecogPageServices services;
    services.messages = options_.messages;
    services.pageBuilder = &pageBuilder;
    services.staffByProjection = projection_.get();
    services.staffByTracking = tracking_.get();
    services.barlines = barlines.get();
    services.systems = &systems;
    services.barlineItems = &items;
    services.symbols = &symbols;
    services.observer = &shapes;
    services.trackingFallback = true;
    context.SetServices(services);
    context.SetSettings(options_.settings);

    const size_t failuresBefore = symbols.FailedPages().size();
    builder.CreatePart();
    shapes.Start();
    context.RecognizePage(request, options_.progress);
    std::vector<std::string> messages = context.LastOutcome().messages;
    if (context.LastOutcome().retryRequested) {
      out.turned = true;
      const int slope = request.skew;
      request.firstAttempt = 0;
      if (PrepareRotatedPage(request, slope, options_.maxPageWidth, options_.maxPageHeight)) {
        shapes.Start();
        context.RecognizePage(request, options_.progress);
        messages.insert(messages.end(), context.LastOutcome().messages.begin(), context.LastOutcome().messages.end());
      }
    }
    const RecogPageOutcome& outcome = context.LastOutcome();
    out.result = outcome.result;
    out.failed = symbols.FailedPages().size() != failuresBefore;
    out.stavesByTracking = outcome.stavesByTrackingFallback;
    out.messages.insert(out.messages.end(), messages.begin(), messages.end());
    out.stavesPerSystem = shapes.stavesPerSystem;
    out.barsPerSystem = shapes.barsPerSystem;
    out.systems = static_cast<int>(out.stavesPerSystem.size());
    for (int n : out.stavesPerSystem) out.staves += n;
    if (outcome.pageBegun) out.score = std::move(score);
    out.stageSeconds = shapes.seconds;
    out.totalSeconds = SecondsSince(begin);
  }

 private:
  const RecogJobOptions& options_;
  std::unique_ptr<IRecogStaffDetection> projection_, tracking_;
  std::unique_ptr<ILocStavePasses> passes_;
  // Reused page after page: the page context (run tables) and the symbol stage with its page
  // localiser, which points at the context's run tables (declared after it, gone before it).
  CRecogPageContext context_;
  std::unique_ptr<CRecogSymbolStage> symbols_;
};

}  // namespace

std::vector<RecogJobPageResult> RunRecognitionJob(const std::vector<IRecogPageItem*>& pages,
                                                  const RecogJobOptions& options, RecogObjectIdCounter& ids) {
  std::vector<RecogJobPageResult> results(pages.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex report;
  std::atomic<int> threadNumbers{0};
  const auto jobStart = std::chrono::steady_clock::now();
  auto wallNow = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStart).count(); };
  auto fail = [](RecogJobPageResult& r, const std::string& why) {
    r.failed = true;
    r.score.reset();
    r.messages.push_back("Recognition of page " + std::to_string(r.pageNumber) + " failed" +
                         (why.empty() ? std::string() : ": " + why));
  };
  // On several threads the dearest pages go first: the job cannot end before its dearest page
  // does, and a dear page taken last keeps one thread busy while the others wait. Pages of
  // equal (or unknown) estimate keep their queue order; one thread takes the queue as it is.
  // Results stay in queue order either way.
  const int threads = std::clamp(options.threads, 1, std::max(1, static_cast<int>(pages.size())));
  std::vector<size_t> order(pages.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<uint64_t> estimate(pages.size(), 0);
  if (threads > 1) {
    for (size_t i = 0; i < pages.size(); ++i) estimate[i] = pages[i] ? pages[i]->WorkEstimate() : 0;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return estimate[a] > estimate[b]; });
  }
  auto run = [&] {
    // Nothing leaves a recognition thread: a thread whose stages cannot be set up fails each
    // page it takes, and a page whose recognition throws fails and says why.
    const int thread = threadNumbers++;
    const Clock::time_point setupStart = Clock::now();
    std::unique_ptr<Worker> worker;
    std::string setupFailure;
    try {
      worker = std::make_unique<Worker>(options);
    } catch (const std::exception& e) {
      setupFailure = e.what();
    } catch (...) {
    }
    double setup = SecondsSince(setupStart);
    for (size_t k = next++; k < pages.size(); k = next++) {
      const size_t i = order[k];
      RecogJobPageResult& r = results[i];
      r.thread = thread;
      r.workEstimate = estimate[i];
      r.setupSeconds = setup;
      setup = 0;
      r.startWall = wallNow();
      try {
        if (!worker) {
          r.pageNumber = pages[i] ? pages[i]->PageNumber() : 0;
          fail(r, setupFailure);
        } else {
          worker->Recognize(pages[i], r, ids);
        }
      } catch (const std::exception& e) {
        fail(r, e.what());
      } catch (...) {
        fail(r, std::string());
      }
      r.endWall = wallNow();
      const size_t n = ++done;
      if (options.onPage) {
        std::lock_guard<std::mutex> lock(report);
        options.onPage(n, pages.size(), r);
      }
    }
  };
  if (threads == 1) {
    run();
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(run);
    for (std::thread& t : pool) t.join();
  }
  return results;
}

}  // namespace cant::recog
