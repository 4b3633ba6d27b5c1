#include "recog/locpage/RecogJob.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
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

// Tasks of the calling thread's pages that lent threads ran: stave passes, and page tasks
// (a run table encoded beside the other).
thread_local int tLentTasks = 0;
thread_local int tLentPageTasks = 0;
// The work estimate of the page the calling thread is recognising (0: none known).
thread_local uint64_t tPageEstimate = 0;
// The page whose work the calling thread is doing (its queue index + 1; 0: none), and how
// many batches and lent tasks it is inside (a thread whose own stave pass is in the middle of
// a stave must not lend its page context to another task).
thread_local size_t tPage = 0;
thread_local int tDepth = 0;
// The work estimate of what the calling thread is running: its page's, or a lent task's (its
// batch's share of the estimate of what posted it).
thread_local uint64_t tTaskEstimate = 0;

// The job's threads that have no page left, lent to the pages still running: a page posts a
// batch of tasks and takes them itself in order while lent threads take the rest. A thread
// leaving the page queue helps until no thread has a page any more; a thread between two
// pages helps first where a task is likely longer than its next page.
class StaveHelpers : public ILocStaveHelpers, public IRecogPageTasks {
 public:
  explicit StaveHelpers(int threads) : queueing_(threads) {}

  void RunTasks(int count, ILocStavePasses& own, const std::function<void(int, ILocStavePasses&)>& task) override {
    if (count <= 0) return;
    Batch batch;
    batch.count = count;
    batch.estimate = tPageEstimate;
    batch.page = tPage;
    batch.taskEstimate = tTaskEstimate / uint64_t(count);
    batch.task = &task;
    tLentTasks += Run(batch, &own);
  }

  bool HasIdleThread() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_ > 0;
  }

  void RunPageTasks(int count, const std::function<void(int, bool)>& task) override {
    if (count <= 0) return;
    Batch batch;
    batch.count = count;
    batch.estimate = tPageEstimate;
    batch.page = tPage;
    batch.taskEstimate = tTaskEstimate / uint64_t(count);
    batch.pageTask = &task;
    tLentPageTasks += Run(batch, nullptr);
  }

  // A thread has taken its last page and leaves the page queue; true for the last one to
  // leave (every page has ended then: a thread leaves only after its last page).
  bool Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    Changed();
    if (--queueing_ != 0) return false;
    work_.notify_all();
    return true;
  }

  // A thread between two pages of its own first runs the open tasks of running pages that are
  // likely longer than the page it would take next (`nextEstimate`): the cheaper page can
  // still go at the end, while a dear page's staves go side by side only as threads come to
  // them, and the job cannot end before the dear page does.
  void HelpBeforeNextPage(ILocStavePasses* mine, uint64_t nextEstimate) {
    if (!mine) return;
    std::unique_lock<std::mutex> lock(mutex_);
    while (Batch* open = Longest(false, nextEstimate)) RunOne(*open, mine, true, lock);
  }

  // A thread that has left the page queue runs other pages' tasks (with its own passes; none:
  // it only returns) until every thread has left it.
  void Help(ILocStavePasses* mine) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (mine) {
      if (Batch* open = Longest(true, 0)) {
        RunOne(*open, mine, true, lock);
        continue;
      }
      if (queueing_ == 0) break;  // no page is left to post a batch
      ++waiting_;
      work_.wait(lock);
      --waiting_;
    }
  }

  // Waits until every thread has left the page queue (every page has ended), without
  // running tasks.
  void WaitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [&] { return queueing_ == 0; });
  }

 private:
  struct Batch {
    uint64_t estimate = 0;  // the posting page's work estimate
    size_t page = 0;        // the posting page (tPage)
    uint64_t taskEstimate = 0;  // a task's share of the estimate of what posted the batch
    int count = 0;
    int next = 0;
    int running = 0;
    // One of the two: stave tasks (given the running thread's passes) or page tasks.
    const std::function<void(int, ILocStavePasses&)>* task = nullptr;
    const std::function<void(int, bool)>* pageTask = nullptr;
    int failedTask = -1;
    std::exception_ptr failure;
  };

  // Posts the batch, takes its tasks in order while any is left (the first one always: it is
  // taken before the lock is let go), waits for those lent threads took and throws the lowest
  // failed task's exception. The number of tasks lent threads ran.
  //
  // While lent threads still run its tasks, a page's thread that is in none but this batch
  // (its stave passes: its own pass between staves, its page context free) runs the open
  // tasks its page's lent staves have posted (their pieces) with its own passes.
  int Run(Batch& batch, ILocStavePasses* own) {
    struct Depth {
      Depth() { ++tDepth; }
      ~Depth() { --tDepth; }
    } depth;
    std::unique_lock<std::mutex> lock(mutex_);
    batches_.push_back(&batch);
    Changed();
    if (waiting_ > 0) work_.notify_all();
    if (ownersWaiting_ > 0) ended_.notify_all();
    int mine = 0;
    while (batch.next < batch.count) {
      RunOne(batch, own, false, lock);
      ++mine;
    }
    batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
    const bool free = own && batch.task && tDepth == 1 && batch.page != 0;
    while (batch.running > 0) {
      Batch* piece = nullptr;
      if (free)
        for (Batch* b : batches_)
          if (b->page == batch.page && b->task && b->next < b->count) piece = b;
      if (piece) {
        RunOne(*piece, own, true, lock);
        continue;
      }
      ++ownersWaiting_;
      if (!SpinForChange(lock)) ended_.wait(lock);
      --ownersWaiting_;
    }
    if (batch.failure) std::rethrow_exception(batch.failure);
    return batch.count - mine;
  }

  // The open batch whose tasks are likely the longest (by their share of the work estimate of
  // what posted them: a whole stave before a piece of one, a dear page's before a cheap
  // page's), then the dearest page's; null when there is none. Unless `any`, only a batch whose
  // tasks are likely longer than `than`.
  Batch* Longest(bool any, uint64_t than) const {
    Batch* open = nullptr;
    for (Batch* b : batches_)
      if (b->next < b->count && (any || b->taskEstimate > than) &&
          (!open || b->taskEstimate > open->taskEstimate ||
           (b->taskEstimate == open->taskEstimate && b->estimate > open->estimate)))
        open = b;
    return open;
  }

  // Takes the batch's next task and runs it without the lock.
  void RunOne(Batch& b, ILocStavePasses* passes, bool lent, std::unique_lock<std::mutex>& lock) {
    const int i = b.next++;
    ++b.running;
    lock.unlock();
    // A batch the task posts in turn (a stave's pieces) carries the estimate of the page the
    // task belongs to, not that of the page the running thread last had.
    const uint64_t ownEstimate = tPageEstimate;
    const size_t ownPage = tPage;
    const uint64_t ownTask = tTaskEstimate;
    tPageEstimate = b.estimate;
    tPage = b.page;
    tTaskEstimate = b.taskEstimate;
    ++tDepth;
    std::exception_ptr failure;
    try {
      if (b.pageTask) (*b.pageTask)(i, lent);
      else (*b.task)(i, *passes);
    } catch (...) {
      failure = std::current_exception();
    }
    --tDepth;
    tPageEstimate = ownEstimate;
    tPage = ownPage;
    tTaskEstimate = ownTask;
    lock.lock();
    if (failure && (b.failedTask < 0 || i < b.failedTask)) {
      b.failedTask = i;
      b.failure = failure;
    }
    Changed();
    if (--b.running == 0 && b.next >= b.count) ended_.notify_all();
  }

  // Something a waiting thread may be waiting for happened (a batch was posted, a task ended,
  // a thread left the page queue); called under the lock.
  void Changed() { changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // A page's thread waiting for the tasks lent threads took first spins a little without the
  // lock, watching for a change: waking a thread asleep on a condition variable took 0.1-8 ms
  // on the machines measured, longer than most pieces of a stave, and the page waits for it.
  // (Lent threads waiting for work sleep at once: spinning there cost the job about 8 % more
  // CPU and showed no gain in its wall.) True when something changed (the lock is held again
  // either way; nothing changes unseen between the check and a wait, since changes are made
  // under the lock).
  bool SpinForChange(std::unique_lock<std::mutex>& lock) {
    const unsigned seen = changes_.load(std::memory_order_relaxed);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (unsigned k = 1;; ++k) {
      if (changes_.load(std::memory_order_acquire) != seen) break;
      if (k % 64 == 0) {
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::yield();  // a runnable thread of this machine goes first
      } else {
        Pause();
      }
    }
    lock.lock();
    return changes_.load(std::memory_order_relaxed) != seen;
  }

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  static constexpr std::chrono::microseconds kSpinBeforeSleep{1000};

  std::mutex mutex_;
  std::condition_variable work_;   // a batch was posted, or the last page was taken
  std::condition_variable ended_;  // a batch's last running task ended
  std::vector<Batch*> batches_;
  int queueing_;  // threads still taking pages
  int waiting_ = 0;
  int ownersWaiting_ = 0;  // pages' threads waiting in Run for their lent tasks
  std::atomic<unsigned> changes_{0};  // counts Changed(), written under the lock
};

// The stages of one recognition thread.
class Worker {
 public:
  Worker(const RecogJobOptions& options, ILocStaveHelpers* helpers, IRecogPageTasks* pageTasks) : options_(options) {
    IRecogBarStrokeTest* bars = &BarlineStrokeTest();
    projection_ = MakeProjectionStaffDetection(bars);
    tracking_ = MakeTrackingStaffDetection(bars);
    if (options.makeStavePasses) passes_ = options.makeStavePasses();
    if (passes_ && helpers) passes_->SetStaveHelpers(helpers);
    context_->runLengths.SetPageTasks(pageTasks);
  }

  // (The page stages go in the order that ReleasePageStages keeps.)
  ~Worker() {
    ReleasePageStages();
    context_.reset();
  }

  ILocStavePasses* Passes() const { return passes_.get(); }
  // The thread's page arena (the page context's table memory): its stave passes take their
  // page-sized blocks from it, on its own pages and when lent.
  RecogPageArena* Arena() const { return context_ ? &context_->tableMemory : nullptr; }

  // The thread has taken its last page: what only its own pages use (the symbol stage, staff
  // detection, the engine's copy of the page) goes now, while other threads still work, so
  // that little is left to tear down once the job's last page has ended. The stave passes
  // stay (a lent thread runs other pages' staves with them), and so does the page context
  // with its table memory, whose huge pages the thread's pages have faulted in: the staves
  // it is lent take their blocks there.
  void ReleasePageStages() {
    // (The passes first: the engine's copy of the page may lie in the page context's table
    // memory.)
    if (passes_) passes_->ReleaseOwnPageMemory();
    symbols_.reset();
    projection_.reset();
    tracking_.reset();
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
      symbols_->Attach(*context_);
    }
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
  std::unique_ptr<IRecogStaffDetection> projection_, tracking_;
  std::unique_ptr<ILocStavePasses> passes_;
  // Reused page after page: the page context (run tables) and the symbol stage with its page
  // localiser, which points at the context's run tables (declared after it, gone before it).
  std::unique_ptr<CRecogPageContext> context_ = std::make_unique<CRecogPageContext>();
  std::unique_ptr<CRecogSymbolStage> symbols_;
};

// Room a recognition thread's heap is grown by before its first page. On several threads
// each thread allocates from a heap of its own, which the C library grows only as far as each
// request needs: a thread's first page grew it 20-30 times (each growth a call that holds the
// process's address space against the other threads' faults and unmaps). A page's own
// allocations from the heap stay within about 200 KB on the corpus pages.
constexpr std::size_t kThreadHeapRoom = 512 * 1024;

// Grows the calling thread's heap by `bytes` at once (the memory is given back to the heap,
// not to the system, and is faulted in only when used).
void GrowThreadHeap(std::size_t bytes) {
  void* block = std::malloc(bytes);
  // (Kept from being optimised away: the block must come from the heap.)
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

// A thread of several has taken its last page: it leaves the page queue and lends itself to
// the pages still running. Once it has left, the job may return at any moment (the last
// thread to leave ends the last page), so nothing of the job is touched here but the helpers
// (kept by every thread) and the thread's own stages. The last thread to leave keeps its page
// stages for the thread's tear-down, after the job has returned; the others let them go now,
// while other pages still run.
void LeaveAndHelp(StaveHelpers& helpers, Worker* worker) {
  const bool last = helpers.Leave();
  if (!last && worker) worker->ReleasePageStages();
  const RecogThreadArenaScope arena(worker ? worker->Arena() : nullptr);
  helpers.Help(worker ? worker->Passes() : nullptr);
}

// What the job's threads share beyond the job's return: on several threads the results go
// back as soon as the last page has ended, and each thread takes down what it set up (its
// stages, a few huge pages of memory each, whose unmapping on several threads at once takes
// milliseconds) after that.
struct JobEnding {
  std::shared_ptr<StaveHelpers> helpers;
  std::mutex lock;
  int threadsLeft = 0;                     // started threads not yet through their tear-down
  std::unique_ptr<Worker> callersStages;  // the calling thread's, for a started thread to take down
};

// Threads of past jobs, possibly still taking down their stages: joined before the next job
// starts and when the program ends. The list is made once and kept.
std::mutex gEndingLock;
std::vector<std::thread>* gEndingThreads = nullptr;

void JoinEndingThreads() {
  std::vector<std::thread> ending;
  {
    std::lock_guard<std::mutex> lock(gEndingLock);
    if (gEndingThreads) ending.swap(*gEndingThreads);
  }
  for (std::thread& t : ending)
    if (t.joinable()) t.join();
}

void KeepEndingThreads(std::vector<std::thread>& threads) {
  {
    std::lock_guard<std::mutex> lock(gEndingLock);
    try {
      if (!gEndingThreads) {
        auto kept = std::make_unique<std::vector<std::thread>>();
        // Registered after the first job's threads have made what they make once per process
        // (the nets' weights, record pools), so that the program's end joins the threads
        // before those are destroyed.
        if (std::atexit(JoinEndingThreads) == 0) gEndingThreads = kept.release();
      }
      if (gEndingThreads) {
        gEndingThreads->reserve(gEndingThreads->size() + threads.size());
        for (std::thread& t : threads) gEndingThreads->push_back(std::move(t));
        threads.clear();
        return;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  // Nowhere to keep them: they are waited for here.
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}

}  // namespace

std::vector<RecogJobPageResult> RunRecognitionJob(const std::vector<IRecogPageItem*>& pages,
                                                  const RecogJobOptions& options, RecogObjectIdCounter& ids) {
  JoinEndingThreads();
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
  // On several threads every thread, as soon as it runs, makes estimates of pages not yet
  // estimated (the calling thread is still starting the others); the thread that makes the
  // last one orders the pages. No thread takes a page before the order is known.
  std::atomic<bool> ordered{threads == 1};
  std::atomic<size_t> nextEstimate{0};
  std::atomic<size_t> estimated{0};
  std::mutex estimateLock;
  size_t failedEstimate = pages.size();
  std::exception_ptr estimateFailure;  // the lowest page's: no page is taken, it is thrown
  auto estimatePages = [&] {
    for (size_t i = nextEstimate++; i < pages.size(); i = nextEstimate++) {
      try {
        estimate[i] = pages[i] ? pages[i]->WorkEstimate() : 0;
      } catch (...) {
        std::lock_guard<std::mutex> lock(estimateLock);
        if (i < failedEstimate) {
          failedEstimate = i;
          estimateFailure = std::current_exception();
        }
      }
      if (estimated.fetch_add(1, std::memory_order_acq_rel) + 1 == pages.size()) {
        if (!estimateFailure)
          std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return estimate[a] > estimate[b]; });
        ordered.store(true, std::memory_order_release);
        ordered.notify_all();
      }
    }
  };
  // Threads without a page left lend themselves to the pages still running (one thread has
  // no one to lend to).
  auto ending = std::make_shared<JobEnding>();
  if (threads > 1) ending->helpers = std::make_shared<StaveHelpers>(threads);
  StaveHelpers* helpers = ending->helpers.get();
  // The pages a thread takes; its stages are handed back (null when they could not be made).
  auto run = [&]() -> std::unique_ptr<Worker> {
    // Nothing leaves a recognition thread: a thread whose stages cannot be set up fails each
    // page it takes, and a page whose recognition throws fails and says why.
    const int thread = threadNumbers++;
    if (threads > 1) estimatePages();
    const Clock::time_point setupStart = Clock::now();
    if (threads > 1) GrowThreadHeap(kThreadHeapRoom);
    std::unique_ptr<Worker> worker;
    std::string setupFailure;
    try {
      worker = std::make_unique<Worker>(options, helpers, helpers);
    } catch (const std::exception& e) {
      setupFailure = e.what();
    } catch (...) {
    }
    double setup = SecondsSince(setupStart);
    const RecogThreadArenaScope arena(worker ? worker->Arena() : nullptr);
    ordered.wait(false, std::memory_order_acquire);
    for (size_t k = estimateFailure ? pages.size() : next++; k < pages.size(); k = next++) {
      const size_t i = order[k];
      RecogJobPageResult& r = results[i];
      tPageEstimate = estimate[i];
      tTaskEstimate = estimate[i];
      tPage = i + 1;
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
      if (options.onPage) {
        // Counted under the report's lock, so that the counts told go up one by one.
        std::lock_guard<std::mutex> lock(report);
        options.onPage(++done, pages.size(), r);
      }
      tPage = 0;
      if (helpers && worker) {
        const size_t n = next.load();
        if (n < pages.size()) helpers->HelpBeforeNextPage(worker->Passes(), estimate[order[n]]);
      }
    }
    tPageEstimate = 0;
    tTaskEstimate = 0;
    return worker;
  };
  if (threads == 1) {
    run();
  } else {
    // The calling thread is one of the job's threads: it starts the others, then takes pages
    // itself. A thread that cannot be started leaves the page queue at once.
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
      {
        std::lock_guard<std::mutex> lock(ending->lock);
        ++ending->threadsLeft;
      }
      try {
        pool.emplace_back([&run, ending] {
          std::unique_ptr<Worker> worker = run();
          LeaveAndHelp(*ending->helpers, worker.get());
          // The job may have returned: only this thread's stages and `ending` are left.
          worker.reset();
          std::unique_ptr<Worker> callers;
          {
            std::lock_guard<std::mutex> lock(ending->lock);
            callers = std::move(ending->callersStages);
            --ending->threadsLeft;
          }
        });
      } catch (const std::system_error&) {
        {
          std::lock_guard<std::mutex> lock(ending->lock);
          --ending->threadsLeft;
        }
        helpers->Leave();
      }
    }
    std::unique_ptr<Worker> mine = run();
    LeaveAndHelp(*helpers, mine.get());
    // Every page has ended once every thread has left the page queue; the results go back
    // now, and a started thread that is still there takes down this thread's stages as well.
    helpers->WaitForAll();
    {
      std::lock_guard<std::mutex> lock(ending->lock);
      if (ending->threadsLeft > 0) ending->callersStages = std::move(mine);
    }
    mine.reset();
    KeepEndingThreads(pool);
    if (estimateFailure) std::rethrow_exception(estimateFailure);
  }
  return results;
}

}  // namespace cant::recog
