#include "recog/locpage/RecogJob.h"

#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/PageTasks.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/PageServices.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/staff/StaffDetection.h"
#include "recog/stave/LocRecords.h"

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

// The task arena hands a task from the thread that posts it to the thread that runs it inside
// the scheduler's library, where the thread checker does not see it. Under the checker,
// posting holds a lock that a task passes through before it reads anything it was given (and
// every task ends with a release its poster acquires once they have ended: JobThreads::Ended).
#if defined(__SANITIZE_THREAD__)
std::mutex gHandOver;
struct PostingScope {
  std::lock_guard<std::mutex> hold{gHandOver};
};
void TakeOver() { std::lock_guard<std::mutex> hold(gHandOver); }
#else
struct PostingScope {};
void TakeOver() {}
#endif

// Runs body() on the calling thread and on `copies` more tasks of the current arena, and
// returns when every one has ended.
void RunCopies(int copies, const std::function<void()>& body) {
  tbb::task_group group;
  {
    [[maybe_unused]] const PostingScope posting;
    for (int k = 0; k < copies; ++k)
      group.run([&body] {
        TakeOver();
        body();
      });
  }
  body();
  group.wait();
}

// Tasks of the calling thread's page that other threads ran: stave passes and their pieces,
// and page tasks (a run table encoded beside the other).
thread_local int tLentTasks = 0;
thread_local int tLentPageTasks = 0;

// The stages of one thread for one job: the page context, the staff detections, the symbol
// stage with its page localiser over the context's run tables, and the stave passes. Members
// go in the reverse of their order here: the symbol stage before the passes its page
// localiser was given and the context whose run tables it reads, the passes before the
// context.
class Worker {
 public:
  Worker(const RecogJobOptions& options, ILocStaveHelpers* helpers, IRecogPageTasks* pageTasks)
      : options_(options), context_(std::make_unique<CRecogPageContext>()) {
    if (options.makeStavePasses) passes_ = options.makeStavePasses();
    IRecogBarStrokeTest* bars = &BarlineStrokeTest();
    projection_ = MakeProjectionStaffDetection(bars);
    tracking_ = MakeTrackingStaffDetection(bars);
    symbols_ = std::make_unique<CRecogSymbolStage>();
    symbols_->Attach(*context_);
    symbols_->SetPasses(passes_.get());
    if (passes_) passes_->SetStaveHelpers(helpers);
    context_->runLengths.SetPageTasks(pageTasks);
  }

  ILocStavePasses* Passes() const { return passes_.get(); }

  void Recognize(IRecogPageItem* item, RecogJobPageResult& out, RecogObjectIdCounter& ids, const std::string& path) {
    const Clock::time_point begin = Clock::now();
    out.pageNumber = item ? item->PageNumber() : 0;
    RecogPageRequest request;
    request.item = item;
    request.path = path;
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
    builder.wordList = options_.wordList;
    CRecogSymbolStage& symbols = *symbols_;
    symbols.SetBuilder(builder);
    // A page that ended before the symbol stage, or left by an exception, leaves its items
    // (and a masked image) in the reused localiser: empty it on every way out.
    struct ClearAtExit {
      CLocPage& page;
      ~ClearAtExit() { page.ClearPage(); }
    } clearPage{symbols.Page()};
    CRecogPageContext& context = *context_;
    CRecogPageBuilderService pageBuilder(builder);
    CRecogSystemGroupingService systems(builder, symbols.Page().barlines);
    if (passes_)
      systems.SetDigitStrokeTest([this](CRecogPageContext& page, int stave, const CRect& stroke) {
        return passes_->IsTimeSignatureStroke(page, stave, stroke);
      });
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
    services.crossCheckStaves = true;
    context.SetServices(services);
    context.SetSettings(options_.settings);

    const size_t failuresBefore = symbols.FailedPages().size();
    const int lentBefore = tLentTasks;
    const int lentPageBefore = tLentPageTasks;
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
    out.lentTasks = tLentTasks - lentBefore;
    out.lentPageTasks = tLentPageTasks - lentPageBefore;
    out.stageSeconds = shapes.seconds;
    out.totalSeconds = SecondsSince(begin);
  }

 private:
  const RecogJobOptions& options_;
  std::unique_ptr<CRecogPageContext> context_;
  std::unique_ptr<ILocStavePasses> passes_;
  std::unique_ptr<IRecogStaffDetection> projection_, tracking_;
  std::unique_ptr<CRecogSymbolStage> symbols_;
};

// The threads of one job, as a task arena runs them: each thread's stages, made when the
// thread first needs them, and the tasks a page shares with the threads that have no page of
// their own (a page's staves, their pieces, a run table encoded beside the other).
class JobThreads : public ILocStaveHelpers, public IRecogPageTasks {
 public:
  JobThreads(const RecogJobOptions& options, int threads) : options_(options), threads_(threads) {}

  struct Stages {
    std::unique_ptr<Worker> worker;  // null when they could not be made
    std::string failure;             // then why
    double setupSeconds = 0;         // CPU time making them took
    bool tried = false;
  };

  // The calling thread's stages, made on first use. On one thread the passes have no one to
  // share their staves with.
  Stages& Mine() {
    Stages& s = stages_.local();
    if (!s.tried) {
      s.tried = true;
      const Clock::time_point start = Clock::now();
      try {
        JobThreads* shared = threads_ > 1 ? this : nullptr;
        s.worker = std::make_unique<Worker>(options_, shared, shared);
      } catch (const std::exception& e) {
        s.failure = e.what();
      } catch (...) {
      }
      s.setupSeconds = SecondsSince(start);
    }
    return s;
  }

  void RunTasks(int count, ILocStavePasses& own, const std::function<void(int, ILocStavePasses&)>& task) override {
    std::vector<std::exception_ptr> failures(static_cast<size_t>(std::max(count, 0)));
    tLentTasks += Share(
        count,
        [&](int i, bool lent) {
          try {
            if (!lent) {
              task(i, own);
              return;
            }
            task(i, *Mine().worker->Passes());  // (Share lends only threads that have stages)
          } catch (...) {
            failures[static_cast<size_t>(i)] = std::current_exception();
          }
        },
        true);
    for (const std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
  }

  // (A hint: a thread counted free here may have taken a page's task by the time it is asked.)
  bool HasIdleThread() override { return busy_.load(std::memory_order_relaxed) < threads_; }

  void RunPageTasks(int count, const std::function<void(int, bool)>& task) override {
    tLentPageTasks += Share(count, task, false);
  }

  // A thread begins and ends a page of its own, or a stretch of tasks lent to another's.
  void Busy() { busy_.fetch_add(1, std::memory_order_relaxed); }
  void Free() { busy_.fetch_sub(1, std::memory_order_relaxed); }

  // Every thread's work, as the calling thread sees it once the job's tasks have ended: the
  // task arena hands its tasks over in code the thread checker does not see, so each task
  // ends with a release here and the job's caller acquires it before it reads their results
  // and takes their stages down.
  void Ended() { ended_.fetch_add(1, std::memory_order_release); }
  void AfterAll() { (void)ended_.load(std::memory_order_acquire); }

 private:
  // Runs fn(i, lent) for every i in [0, count) and returns when all have ended. The calling
  // thread takes the tasks in order from the first while any is left; other threads of the
  // arena that come free meanwhile take the next ones (`lent` true), with stages of their own
  // when `needsStages`. While it waits for them, the calling thread runs only tasks posted
  // here or below (isolation): a thread in the middle of a page never takes up another page
  // or another page's stave. The number of tasks other threads ran.
  int Share(int count, const std::function<void(int, bool)>& fn, bool needsStages) {
    if (count <= 0) return 0;
    if (count == 1 || threads_ == 1) {
      for (int i = 0; i < count; ++i) fn(i, false);
      return 0;
    }
    std::atomic<int> next{1};  // task 0 is the caller's
    std::atomic<int> lent{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::exception_ptr failure;
    tbb::this_task_arena::isolate([&] {
      tbb::task_group group;
      const int others = std::min(count - 1, threads_ - 1);
      {
        [[maybe_unused]] const PostingScope posting;
        for (int k = 0; k < others; ++k)
          group.run([&] {
            TakeOver();
            if (std::this_thread::get_id() != caller && (!needsStages || Mine().worker)) {
              Busy();
              for (int i = next.fetch_add(1, std::memory_order_acq_rel); i < count;
                   i = next.fetch_add(1, std::memory_order_acq_rel)) {
                fn(i, true);
                lent.fetch_add(1, std::memory_order_acq_rel);
              }
              Free();
            }
            Ended();
          });
      }
      try {
        fn(0, false);
        for (int i = next.fetch_add(1, std::memory_order_acq_rel); i < count;
             i = next.fetch_add(1, std::memory_order_acq_rel))
          fn(i, false);
      } catch (...) {
        failure = std::current_exception();  // (the tasks taken still hold this frame)
      }
      group.wait();
    });
    const int byOthers = lent.load(std::memory_order_acquire);
    if (failure) std::rethrow_exception(failure);
    return byOthers;
  }

  const RecogJobOptions& options_;
  const int threads_;
  tbb::enumerable_thread_specific<Stages> stages_;
  std::atomic<int> busy_{0};
  std::atomic<unsigned> ended_{0};
};

}  // namespace

std::vector<RecogJobPageResult> RunRecognitionJob(const std::vector<IRecogPageItem*>& pages,
                                                  const RecogJobOptions& options, RecogObjectIdCounter& ids) {
  std::vector<RecogJobPageResult> results(pages.size());
  if (pages.empty()) return results;
  const int threads = std::clamp(options.threads, 1, static_cast<int>(pages.size()));
  // (The scheduler makes one thread fewer than the machine's CPUs unless allowed more.)
  std::optional<tbb::global_control> allowMore;
  if (threads > tbb::info::default_concurrency())
    allowMore.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  tbb::task_arena arena(threads);
  JobThreads job(options, threads);

  // On several threads the dearest pages go first: the job cannot end before its dearest page
  // does, and a dear page taken last keeps one thread busy while the others wait. Pages of
  // equal (or unknown) estimate keep their queue order; one thread takes the queue as it is.
  // An estimate that fails ends the job before any page is taken (the lowest page's failure
  // is thrown).
  std::vector<size_t> order(pages.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::vector<uint64_t> estimate(pages.size(), 0);
  if (threads > 1) {
    std::vector<std::exception_ptr> failures(pages.size());
    std::atomic<size_t> nextEstimate{0};
    arena.execute([&] {
      RunCopies(threads - 1, [&] {
        for (size_t i = nextEstimate++; i < pages.size(); i = nextEstimate++) {
          try {
            estimate[i] = pages[i] ? pages[i]->WorkEstimate() : 0;
          } catch (...) {
            failures[i] = std::current_exception();
          }
        }
        job.Ended();
      });
    });
    job.AfterAll();
    for (const std::exception_ptr& f : failures)
      if (f) std::rethrow_exception(f);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return estimate[a] > estimate[b]; });
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> cancelled{false};  // a failed page's question was answered with Cancel
  size_t done = 0;
  std::mutex report;
  const auto jobStart = std::chrono::steady_clock::now();
  auto wallNow = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - jobStart).count(); };
  auto fail = [](RecogJobPageResult& r, const std::string& why) {
    r.failed = true;
    r.score.reset();
    r.messages.push_back("Recognition of page " + std::to_string(r.pageNumber) + " failed" +
                         (why.empty() ? std::string() : ": " + why));
  };
  // The pages a thread takes until none is left. Nothing leaves a page: a thread whose stages
  // cannot be made fails each page it takes, and a page whose recognition throws fails and
  // says why.
  auto takePages = [&] {
    JobThreads::Stages& mine = job.Mine();
    const int thread = std::max(0, tbb::this_task_arena::current_thread_index());
    double setup = mine.setupSeconds;
    mine.setupSeconds = 0;
    for (size_t k = next++; k < pages.size(); k = next++) {
      if (cancelled.load(std::memory_order_relaxed) || (options.progress && options.progress->IsCancelled())) break;
      const size_t i = order[k];
      RecogJobPageResult& r = results[i];
      r.taken = true;
      if (options.onPageTaken) options.onPageTaken(thread, i);
      r.thread = thread;
      r.workEstimate = estimate[i];
      r.setupSeconds = setup;
      setup = 0;
      r.startWall = wallNow();
      job.Busy();
      try {
        if (!mine.worker) {
          r.pageNumber = pages[i] ? pages[i]->PageNumber() : 0;
          fail(r, mine.failure);
        } else {
          mine.worker->Recognize(pages[i], r, ids, i < options.pagePaths.size() ? options.pagePaths[i] : std::string());
        }
      } catch (const std::exception& e) {
        fail(r, e.what());
      } catch (...) {
        fail(r, std::string());
      }
      job.Free();
      r.endWall = wallNow();
      if (options.onPage) {
        // Counted under the report's lock, so that the counts told go up one by one.
        std::lock_guard<std::mutex> lock(report);
        options.onPage(++done, pages.size(), r);
      }
      // (The question waits for the user; the other threads go on meanwhile.)
      if (options.onPageFailed && RecogPageFailed(r) && !cancelled.load() &&
          !(options.progress && options.progress->IsCancelled()) && !options.onPageFailed(i, r))
        cancelled.store(true);
    }
    job.Ended();
  };
  arena.execute([&] { RunCopies(threads - 1, takePages); });
  job.AfterAll();
  return results;
}

bool RecogPagePassedOver(const RecogJobPageResult& r) { return r.taken && !r.loaded && !r.failed; }

bool RecogPageFailed(const RecogJobPageResult& r) {
  return r.taken && !RecogPagePassedOver(r) && (!r.score || r.result == 0);
}

int AllowedCpuCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return CPU_COUNT(&allowed);
}

}  // namespace cant::recog
