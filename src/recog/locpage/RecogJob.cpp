#include "recog/locpage/RecogJob.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
//
// Who is woken for what: a posted batch wakes as many sleeping lent threads as it has tasks
// others can take (its first is its poster's before anyone sees it), not every one of them;
// a page's thread waiting for its batch is told only of that batch's end and of pieces its
// page's lent staves post; the job's caller only of the last thread leaving the page queue.
// Waking a thread asleep on a condition variable costs a system call on each side and a
// context switch, and one that wakes to find nothing goes back to sleep at the same cost.
class StaveHelpers : public ILocStaveHelpers, public IRecogPageTasks {
 public:
  // `yieldInSpin`: the job has more threads than CPUs it may run on, so a page's thread
  // spinning for its lent tasks may be keeping one of them from a CPU.
  StaveHelpers(int threads, bool yieldInSpin) : queueing_(threads), yieldInSpin_(yieldInSpin) {}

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

  // (Read without the lock, which every task takes twice: the answer may be out of date by
  // the time it is used either way.)
  bool HasIdleThread() override { return waiting_.load(std::memory_order_relaxed) > 0; }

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--queueing_ != 0) return false;
    }
    // (Every thread still holds the helpers, and so does the caller until it is woken.)
    work_.notify_all();
    left_.notify_all();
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
      waiting_.store(waiting_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      work_.wait(lock, [&] { return wakes_ > 0 || queueing_ == 0; });
      if (wakes_ > 0) --wakes_;
      waiting_.store(waiting_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
  }

  // Waits until every thread has left the page queue (every page has ended), without
  // running tasks.
  void WaitForAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    left_.wait(lock, [&] { return queueing_ == 0; });
  }

 private:
  struct Batch {
    uint64_t estimate = 0;  // the posting page's work estimate
    size_t page = 0;        // the posting page (tPage)
    uint64_t taskEstimate = 0;  // a task's share of the estimate of what posted it
    int count = 0;
    int next = 0;
    int running = 0;
    // One of the two: stave tasks (given the running thread's passes) or page tasks.
    const std::function<void(int, ILocStavePasses&)>* task = nullptr;
    const std::function<void(int, bool)>* pageTask = nullptr;
    int failedTask = -1;
    std::exception_ptr failure;
    // While its poster waits for the tasks lent threads took: whether it takes its page's
    // open pieces meanwhile, whether it sleeps, and a count of what it waits for (the batch's
    // last task ended, a piece of its page posted), raised under the lock.
    bool takesPieces = false;
    bool asleep = false;
    std::atomic<unsigned> signals{0};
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
    const int open = batch.count - 1;
    int wake = Grant(open);
    if (open > 0 && batch.task)
      for (Batch* w : owners_)
        if (w->takesPieces && w->page == batch.page) Signal(*w);
    int mine = 0;
    while (batch.next < batch.count) {
      RunOne(batch, own, false, lock, wake);
      wake = 0;
      ++mine;
    }
    batches_.erase(std::find(batches_.begin(), batches_.end(), &batch));
    if (batch.running > 0) {
      batch.takesPieces = own && batch.task && tDepth == 1 && batch.page != 0;
      owners_.push_back(&batch);
      while (batch.running > 0) {
        Batch* piece = nullptr;
        if (batch.takesPieces)
          for (Batch* b : batches_)
            if (b->page == batch.page && b->task && b->next < b->count) piece = b;
        if (piece) {
          RunOne(*piece, own, true, lock);
          continue;
        }
        const unsigned seen = batch.signals.load(std::memory_order_relaxed);
        if (!SpinForSignal(lock, batch, seen)) {
          batch.asleep = true;
          ended_.wait(lock, [&] { return batch.signals.load(std::memory_order_relaxed) != seen; });
          batch.asleep = false;
        }
      }
      owners_.erase(std::find(owners_.begin(), owners_.end(), &batch));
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

  // Takes the batch's next task and runs it without the lock, first waking `wake` sleeping
  // lent threads (granted under the lock, woken once it is let go: woken under it, they would
  // only wait for it).
  void RunOne(Batch& b, ILocStavePasses* passes, bool lent, std::unique_lock<std::mutex>& lock, int wake = 0) {
    const int i = b.next++;
    ++b.running;
    lock.unlock();
    for (int k = 0; k < wake; ++k) work_.notify_one();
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
    // (Once the lock is let go, the batch's poster may return and the batch be gone.)
    if (--b.running == 0 && b.next >= b.count) Signal(b);
  }

  // Wake-ups for up to `open` tasks just posted: as many lent threads as sleep without one
  // (under the lock; the caller wakes them once it has let the lock go). A thread woken with
  // one takes the longest open task, not necessarily of that batch, and finding none sleeps
  // again; the batch's poster runs whatever no one took.
  int Grant(int open) {
    const int n = std::min(open, waiting_.load(std::memory_order_relaxed) - wakes_);
    if (n <= 0) return 0;
    wakes_ += n;
    return n;
  }

  // Tells a batch's poster waiting for its lent tasks that something it waits for happened
  // (under the lock).
  void Signal(Batch& b) {
    b.signals.store(b.signals.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (b.asleep) ended_.notify_all();
  }

  // A page's thread waiting for the tasks lent threads took first spins a little without the
  // lock, watching its batch's signals: waking a thread asleep on a condition variable took
  // 0.1-8 ms on the machines measured, longer than most pieces of a stave, and the page waits
  // for it. (Lent threads waiting for work sleep at once: spinning there cost the job about
  // 8 % more CPU and showed no gain in its wall.) It gives its CPU up now and then only when
  // the job has more threads than CPUs (otherwise each thread has one, and giving it up is a
  // system call for nothing). True when signalled (the lock is held again either way; no
  // signal comes unseen between the check and a wait, since signals are raised under the lock).
  bool SpinForSignal(std::unique_lock<std::mutex>& lock, const Batch& b, unsigned seen) {
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (unsigned k = 1;; ++k) {
      if (b.signals.load(std::memory_order_acquire) != seen) break;
      if (k % 64 == 0) {
        if (std::chrono::steady_clock::now() >= until) break;
        if (yieldInSpin_) std::this_thread::yield();
      } else {
        Pause();
      }
    }
    lock.lock();
    return b.signals.load(std::memory_order_relaxed) != seen;
  }

  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  static constexpr std::chrono::microseconds kSpinBeforeSleep{1000};

  std::mutex mutex_;
  std::condition_variable work_;   // lent threads: wake-ups granted, or the last page was taken
  std::condition_variable ended_;  // batches' posters asleep waiting for their lent tasks
  std::condition_variable left_;   // the job's caller: every thread left the page queue
  std::vector<Batch*> batches_;    // with open tasks, or tasks their poster still runs
  std::vector<Batch*> owners_;     // whose posters wait for their lent tasks
  int queueing_;  // threads still taking pages
  std::atomic<int> waiting_{0};  // lent threads asleep on work_ (written under the lock)
  int wakes_ = 0;    // wake-ups granted to them and not yet taken
  const bool yieldInSpin_;
};

// The plain function a job's makeStavePasses calls; null for anything else (a lambda, a
// bound call, none), whose passes cannot be told to be the same kind as another job's.
using StavePassesMaker = RecogStavePassesMaker;
StavePassesMaker PlainStavePassesMaker(const std::function<std::unique_ptr<ILocStavePasses>()>& make) {
  const StavePassesMaker* f = make ? make.target<StavePassesMaker>() : nullptr;
  return f ? *f : nullptr;
}

// What a recognition thread keeps from job to job. Its page context: nothing of a page is
// left in it when the page ends, and what the job's options give it (settings, services) is
// set again for every page; it keeps the page arena, whose huge pages the thread's pages (or
// the thread's preparation) have faulted in. Its stave passes (their engine with its nets,
// their band buffers): kept only when the next job makes its passes with the same plain
// function (see Worker); the lent threads and page tasks they are given are the job's and
// are taken back when the job ends. Its staff detections and its symbol stage with the page
// localiser (its stave records and their stem blocks, its managers' room): none of them holds
// anything of a job between pages (the page localiser is emptied as each page ends); the
// builder and passes are given to the stage job by job, page by page.
struct KeptStages {
  KeptStages() = default;
  KeptStages(const KeptStages&) = delete;
  KeptStages& operator=(const KeptStages&) = delete;
  ~KeptStages() { Clear(); }

  std::unique_ptr<CRecogPageContext> context;
  std::unique_ptr<ILocStavePasses> passes;
  StavePassesMaker passesMaker = nullptr;  // what made `passes`; null: they go with the job
  std::unique_ptr<IRecogStaffDetection> projection, tracking;
  // Its page localiser reads the context's run tables and is given the passes page by page.
  std::unique_ptr<CRecogSymbolStage> symbols;

  // Passes made ahead of a job by `maker` (unless those kept are its already), prepared.
  void PreparePasses(StavePassesMaker maker) {
    if (!maker || (passes && passesMaker == maker)) return;
    if (symbols) symbols->SetPasses(nullptr);
    passes.reset();
    passesMaker = nullptr;
    try {
      passes = maker();
      if (passes) passes->Prepare();
      passesMaker = maker;
    } catch (...) {
      // (The job makes them when it comes.)
      passes.reset();
    }
  }

  // The stages that do not depend on the job, made where missing: the page context, the
  // staff detections, the symbol stage with its page localiser over the context's run tables.
  // Throws std::bad_alloc (what was made stays).
  void PrepareStages() {
    IRecogBarStrokeTest* bars = &BarlineStrokeTest();
    if (!projection) projection = MakeProjectionStaffDetection(bars);
    if (!tracking) tracking = MakeTrackingStaffDetection(bars);
    if (!context) context = std::make_unique<CRecogPageContext>();
    if (!symbols) symbols = std::make_unique<CRecogSymbolStage>();
    symbols->Attach(*context);
  }

  // Everything taken down: the symbol stage before the passes its page localiser was given
  // and the context whose run tables it reads; the passes (whose copy of the page may lie in
  // the context's page arena) before the context.
  void Clear() {
    symbols.reset();
    tracking.reset();
    projection.reset();
    passes.reset();
    passesMaker = nullptr;
    context.reset();
  }
};

// The stages of one recognition thread for one job: the page context, stages and stave passes
// it keeps (made here when it has none, or no passes it may reuse), given the job's helpers.
class Worker {
 public:
  Worker(const RecogJobOptions& options, ILocStaveHelpers* helpers, IRecogPageTasks* pageTasks, KeptStages& kept)
      : options_(options), kept_(kept) {
    kept.PrepareStages();
    context_ = kept.context.get();
    symbols_ = kept.symbols.get();
    // The passes of an earlier job are used again only when this job would make the same
    // kind with the same function; the job's other options are given to them page by page.
    const StavePassesMaker maker = PlainStavePassesMaker(options.makeStavePasses);
    if (!kept.passes || !maker || maker != kept.passesMaker) {
      symbols_->SetPasses(nullptr);
      kept.passes.reset();
      kept.passesMaker = nullptr;
      if (options.makeStavePasses) kept.passes = options.makeStavePasses();
      kept.passesMaker = maker;
    }
    passes_ = kept.passes.get();
    symbols_->SetPasses(passes_);
    if (passes_) passes_->SetStaveHelpers(helpers);
    context_->runLengths.SetPageTasks(pageTasks);
  }

  // The page context and stages stay with the thread, and so do the passes when they may be
  // used again.
  ~Worker() {
    ReleasePageStages();
    context_->runLengths.SetPageTasks(nullptr);
    symbols_->SetPasses(nullptr);
    if (passes_) passes_->SetStaveHelpers(nullptr);
    if (!kept_.passesMaker) kept_.passes.reset();
  }

  ILocStavePasses* Passes() const { return passes_; }
  // The thread's page arena (the page context's table memory): its stave passes take their
  // page-sized blocks from it, on its own pages and when lent.
  RecogPageArena* Arena() const { return &context_->tableMemory; }

  // The thread has taken its last page: what only its own pages use and the next job does
  // not (the engine's copy of the page) goes now, while other threads still work, so that
  // little is left to tear down once the job's last page has ended. The stave passes stay (a
  // lent thread runs other pages' staves with them), and so does the page context with its
  // table memory, whose huge pages the thread's pages have faulted in: the staves it is lent
  // take their blocks there. The symbol stage and staff detections hold nothing of a page
  // once it has ended: they stay for the next job.
  void ReleasePageStages() {
    if (passes_) passes_->ReleaseOwnPageMemory();
  }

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
    services.staffByProjection = kept_.projection.get();
    services.staffByTracking = kept_.tracking.get();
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
  KeptStages& kept_;
  ILocStavePasses* passes_ = nullptr;       // kept_.passes
  CRecogPageContext* context_ = nullptr;    // kept_.context
  CRecogSymbolStage* symbols_ = nullptr;    // kept_.symbols
};

// Room a recognition thread's heap is grown by when the thread is made, and the part of it
// faulted in then. Each thread allocates from a heap of its own, which the C library grows
// only as far as each request needs: a thread's first page grew it 20-30 times (each growth a
// call that holds the process's address space against the other threads' faults and unmaps),
// and faulted each fresh 4 KB page in as it went (20-80 us a page in a virtual machine). A
// page's own allocations from the heap stay within about 200 KB on the corpus pages, and come
// from the start of the room; the page scores a job hands back stay on the heap of the thread
// that built them until the job's caller lets them go (the 12 corpus pages on one thread:
// about 370 KB in all), so the whole room is faulted in. The room stays with the heap (the
// process keeps free heap up to its trim threshold, see ApplyProcessMemorySettings).
constexpr std::size_t kThreadHeapRoom = 512 * 1024;
constexpr std::size_t kThreadHeapFault = 512 * 1024;

// A thread's page arena is made ready for pages up to this size (8.5 x 14 inches at 300 dpi:
// letter, legal and A4 at the usual resolution; a larger page makes it larger when it comes),
// and its first two huge pages faulted in: the tables, the copy of the page and a stave's
// band of an A4 page at 300 dpi end within 1.5-2.7 MB.
constexpr int kPreparedPageWidth = 2550;
constexpr int kPreparedPageHeight = 4200;
constexpr std::size_t kPreparedArenaFault = 4 * 1024 * 1024;

// Stem blocks cut and faulted in ahead per recognition thread made (the pool's blocks are
// shared by every thread's staves): the 12 pages of the corpus take 20 blocks on one thread,
// 43 on 3 and 57 on 8 in a first job; a block is about 65 KB.
constexpr std::size_t kPreparedStemBlocks = 8;

// The part of a recognition thread's stack faulted in when the thread is made: a first job
// otherwise faults in its deepest frames a page at a time (the stem pass's set-up, the first
// thrown exception, the first formatted message).
constexpr std::size_t kThreadStackFault = 64 * 1024;

// Faults in `bytes` of the calling thread's stack below the caller's frame.
[[gnu::noinline]] void FaultInStack(std::size_t bytes) {
  constexpr std::uintptr_t kPage = 4096;
  char here = 0;
  asm volatile("" : : "r"(&here) : "memory");
  const auto top = reinterpret_cast<std::uintptr_t>(&here) & ~(kPage - 1);
  bool populated = false;
#ifdef MADV_POPULATE_WRITE
  // (Below the frame: the pages there are the thread's own, unused as yet.)
  populated = madvise(reinterpret_cast<void*>(top - bytes), bytes, MADV_POPULATE_WRITE) == 0;
#endif
  if (!populated) {
    auto* room = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (std::size_t k = 0; k < bytes; k += kPage) room[k] = 0;
  }
}

// An exception thrown and caught on the calling thread: the process's first one faults in the
// unwinder's code and the look-up tables of the program's frames, which a page's first
// rejected candidate would otherwise do on the page's way.
struct UnwinderWarmUp {};
[[gnu::noinline]] void ThrowWarmUp() { throw UnwinderWarmUp{}; }
void WarmUpUnwinder() {
  try {
    ThrowWarmUp();
  } catch (const UnwinderWarmUp&) {
  }
}

// Grows the calling thread's heap by `bytes` at once and faults in its first `fault` bytes
// (the memory is given back to the heap, not to the system).
void GrowThreadHeap(std::size_t bytes, std::size_t fault) {
  char* block = static_cast<char*>(std::malloc(bytes));
  fault = std::min(fault, bytes);
  if (block && fault > 0) {
    // The whole pages of the part, in one call where the system has it (a fault a page
    // otherwise, each taking the address space's lock anew); the rest touched.
    constexpr std::uintptr_t kPage = 4096;
    const auto from = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(block) + fault) & ~(kPage - 1);
    bool populated = false;
#ifdef MADV_POPULATE_WRITE
    populated = to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#endif
    if (!populated)
      for (std::size_t k = 0; k < fault; k += kPage) block[k] = 0;
    else
      block[0] = 0;
  }
  // (Kept from being optimised away: the block must come from the heap and be written.)
  asm volatile("" : : "r"(block) : "memory");
  std::free(block);
}

// Puts the calling thread, one of a job's, on a CPU none of the job's other threads has
// taken (`taken`: a bit per CPU). A pool thread woken for a job runs where the scheduler puts
// it: near the CPU it last ran on, or the waking one's. On a machine whose CPUs share no cache
// level the scheduler knows of (this virtual machine's), it looks no further, and a job's 8
// threads woken together ran on 4-5 CPUs, one after another, until the balancer moved them
// milliseconds later (threads made afresh, as before, are spread when made). A thread that
// finds its CPU taken moves to a free one of those it may run on, and may run anywhere
// afterwards (its affinity is given back at once).
void TakeCpuOfItsOwn(std::atomic<uint64_t>& taken) {
  const int cpu = sched_getcpu();
  if (cpu < 0 || cpu >= 64) return;
  const uint64_t bit = uint64_t(1) << cpu;
  if ((taken.fetch_or(bit) & bit) == 0) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int c = 0; c < 64; ++c) {
    const uint64_t b = uint64_t(1) << c;
    if (!CPU_ISSET(c, &allowed) || (taken.fetch_or(b) & b) != 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(c, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
    return;
  }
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

// A job's pages as a thread of the pool takes them: `run` (the caller's, valid while the
// thread is in the page queue) takes pages until none is left and hands back the thread's
// stages; then, on several threads, the thread leaves the page queue through `helpers`, lends
// itself to the pages still running, and takes down what the job set up.
struct PostedJob {
  const std::function<std::unique_ptr<Worker>(int thread, KeptStages&)>* run = nullptr;
  std::shared_ptr<StaveHelpers> helpers;  // null on one thread
};

// The recognition threads, kept from job to job (made on first use or on request, and
// joined when the program ends). Thread k of the pool is thread k of every job of at least
// k + 1 threads, with what it keeps (KeptStages); a job waits for the threads of the one
// before it to be through their tear-down. Every thread, once made, first makes its memory
// ready: its heap grown and faulted in, its page arena reserved and its first huge pages
// faulted in.
class RecogThreadPool {
 public:
  // The pool (made on first use, never destroyed: its threads are joined at the program's
  // end, before the process's statics go).
  static RecogThreadPool& Get() {
    static RecogThreadPool* pool = [] {
      auto* p = new RecogThreadPool;
      std::atexit([] { Get().Stop(); });
      return p;
    }();
    return *pool;
  }

  // Asks for `threads` threads, made in the background: the calling thread makes the first
  // missing one at most, and that one the others.
  // With `maker`, threads 0 .. threads - 1 make their stave passes with it: those not made
  // yet once their memory is ready, the others when idle (a job posted meanwhile waits).
  void Prepare(int threads, StavePassesMaker maker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!prepareStarted_) {
      prepareStarted_ = true;
      prepareStart_ = std::chrono::steady_clock::now();
    }
    wanted_ = std::max(wanted_, threads);
    if (maker) {
      passesMaker_ = maker;
      passesThreads_ = std::max(passesThreads_, threads);
      for (int k = 0; k < threads && k < static_cast<int>(slots_.size()); ++k) {
        Slot& s = *slots_[static_cast<size_t>(k)];
        if (s.passesPending || stopped_) continue;
        s.passesPending = true;
        ++busy_;
        s.wake.notify_one();
      }
    }
    if (starting_ == 0) Start();
  }

  // Makes the threads of a job of `threads` that are missing (on the calling thread); the
  // number the job can have (fewer when the system makes no more threads; 0 once the pool
  // has stopped).
  int Ensure(int threads) {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = std::max(wanted_, threads);
    while (static_cast<int>(slots_.size()) < threads && Start()) {
    }
    return stopped_ ? 0 : std::min(threads, static_cast<int>(slots_.size()));
  }

  // Waits until no thread has a job's work or tear-down left.
  void WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return busy_ == 0; });
  }

  // Hands the job to threads 0 .. threads - 1 (made by Ensure; idle: WaitIdle).
  // (They are woken once the lock is let go: woken under it, each would first wait for it.)
  void Post(int threads, const PostedJob& job) {
    std::vector<std::condition_variable*> wakes(static_cast<size_t>(threads));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int k = 0; k < threads; ++k) {
        Slot& s = *slots_[static_cast<size_t>(k)];
        s.job = job;
        s.pending = true;
        ++busy_;
        wakes[static_cast<size_t>(k)] = &s.wake;
      }
    }
    // (A slot, once made, lives as long as the pool.)
    for (std::condition_variable* w : wakes) w->notify_one();
  }

  RecogThreadsState State() {
    std::lock_guard<std::mutex> lock(mutex_);
    RecogThreadsState st;
    st.asked = wanted_;
    st.threads = static_cast<int>(slots_.size());
    if (prepareStarted_) st.prepareStarted = prepareStart_;
    for (const auto& s : slots_) {
      if (!s->ready) continue;
      ++st.ready;
      st.prepareCpuSeconds += s->prepareCpu;
      st.lastReady = std::max(st.lastReady, s->readyAt);
      st.faultedBytes += s->faultedBytes;
      // What an idle thread keeps (a busy one's is its own to change, and so is an ending
      // one's).
      if (s->pending || s->running || stopped_) continue;
      ++st.idle;
      if (s->kept.context) st.keptArenaBytes += s->kept.context->tableMemory.Capacity();
      if (s->kept.passes) ++st.keptPasses;
      if (s->kept.symbols) ++st.keptSymbolStages;
    }
    return st;
  }

 private:
  struct Slot {
    std::thread thread;
    std::condition_variable wake;
    // Under the pool's lock:
    bool pending = false;  // `job` is posted and not taken yet
    bool passesPending = false;  // to make its stave passes (Prepare), before any job
    bool running = false;  // the thread runs a job (its pages and tear-down)
    PostedJob job;
    bool ready = false;    // the thread's memory is made ready
    double prepareCpu = 0;
    std::size_t faultedBytes = 0;
    std::chrono::steady_clock::time_point readyAt;
    // The thread's own (read by others only while it is idle, under the lock).
    KeptStages kept;
  };

  // Makes thread slots_.size() (under the lock); false when it cannot be made.
  bool Start() {
    if (stopped_ || cannotGrow_ || static_cast<int>(slots_.size()) >= wanted_) return false;
    auto slot = std::make_unique<Slot>();
    const int index = static_cast<int>(slots_.size());
    try {
      slot->thread = std::thread([this, s = slot.get(), index] { Main(*s, index); });
    } catch (const std::system_error&) {
      cannotGrow_ = true;
      return false;
    }
    ++starting_;
    slots_.push_back(std::move(slot));
    return true;
  }

  void Main(Slot& slot, int index) {
    {
      // The threads still asked for are made by the first one to run, before it makes its own
      // memory ready (a chain, each thread making the next, waits for each new thread to be
      // run: milliseconds on a busy machine).
      std::lock_guard<std::mutex> lock(mutex_);
      --starting_;
      while (Start()) {
      }
    }
    const Clock::time_point cpu = Clock::now();
    GrowThreadHeap(kThreadHeapRoom, kThreadHeapFault);
    std::size_t faulted = kThreadHeapFault;
    try {
      slot.kept.context = std::make_unique<CRecogPageContext>();
      faulted += slot.kept.context->PrepareTableMemory(kPreparedPageWidth, kPreparedPageHeight, kPreparedArenaFault);
    } catch (const std::exception&) {
      // (A job makes the context when it comes.)
    }
    StavePassesMaker maker = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (index < passesThreads_) maker = passesMaker_;
    }
    slot.kept.PreparePasses(maker);
    try {
      slot.kept.PrepareStages();
      ReserveStemBlocks(kPreparedStemBlocks * static_cast<std::size_t>(index + 1));
    } catch (const std::exception&) {
      // (A job makes what is missing when it comes.)
    }
    FaultInStack(kThreadStackFault);
    WarmUpUnwinder();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = true;
      slot.prepareCpu = SecondsSince(cpu);
      slot.faultedBytes = faulted;
      slot.readyAt = std::chrono::steady_clock::now();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      slot.wake.wait(lock, [&] { return slot.pending || slot.passesPending || stopped_; });
      if (slot.passesPending) {
        // (Asked again meanwhile, it is asked anew: the maker may have changed.)
        slot.passesPending = false;
        const StavePassesMaker maker = stopped_ ? nullptr : passesMaker_;
        if (maker) {
          slot.running = true;
          lock.unlock();
          slot.kept.PreparePasses(maker);
          lock.lock();
          slot.running = false;
        }
        if (--busy_ == 0) idle_.notify_all();
        continue;
      }
      if (!slot.pending) break;
      PostedJob job = std::move(slot.job);
      slot.job = PostedJob{};
      slot.pending = false;
      slot.running = true;
      lock.unlock();
      RunJob(job, index, slot.kept);
      lock.lock();
      slot.running = false;
      if (--busy_ == 0) idle_.notify_all();
    }
    lock.unlock();
    slot.kept.Clear();
  }

  static void RunJob(PostedJob& job, int index, KeptStages& kept) {
    std::unique_ptr<Worker> worker = (*job.run)(index, kept);
    // (On several threads the job may return from here on: `run` is not touched again.)
    if (job.helpers) LeaveAndHelp(*job.helpers, worker.get());
    worker.reset();
    job = PostedJob{};
  }

  // At the program's end: every thread ends once it has done what it was given, and is
  // joined; a job after that runs on its calling thread.
  void Stop() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      for (auto& s : slots_) {
        s->wake.notify_one();
        threads.push_back(std::move(s->thread));
      }
    }
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::unique_ptr<Slot>> slots_;
  int wanted_ = 0;
  int starting_ = 0;  // threads made that have not yet run (and made the others asked for)
  int busy_ = 0;      // threads given a job (or passes to make) and not through it
  // What Prepare asked the first `passesThreads_` threads to make their stave passes with.
  StavePassesMaker passesMaker_ = nullptr;
  int passesThreads_ = 0;
  bool stopped_ = false;
  bool cannotGrow_ = false;
  bool prepareStarted_ = false;
  std::chrono::steady_clock::time_point prepareStart_;
};

}  // namespace

std::vector<RecogJobPageResult> RunRecognitionJob(const std::vector<IRecogPageItem*>& pages,
                                                  const RecogJobOptions& options, RecogObjectIdCounter& ids) {
  RecogThreadPool& pool = RecogThreadPool::Get();
  // The threads of the job before have taken down what they set up for it.
  pool.WaitIdle();
  std::vector<RecogJobPageResult> results(pages.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex report;
  std::atomic<bool> cancelled{false};  // a failed page's question was answered with Cancel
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
  if (pages.empty()) return results;
  // The job's threads are the pool's first; when the system makes fewer, the job has fewer,
  // and when it makes none (or the program is ending) the calling thread takes the pages.
  const int pooled = pool.Ensure(std::clamp(options.threads, 1, static_cast<int>(pages.size())));
  const int threads = std::max(pooled, 1);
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
  std::shared_ptr<StaveHelpers> helpers;
  if (threads > 1) helpers = std::make_shared<StaveHelpers>(threads, threads > AllowedCpuCount());
  std::atomic<uint64_t> cpusTaken{0};
  // The pages a thread takes; its stages are handed back (null when they could not be made).
  const std::function<std::unique_ptr<Worker>(int, KeptStages&)> run = [&](int thread,
                                                                          KeptStages& kept) -> std::unique_ptr<Worker> {
    // Nothing leaves a recognition thread: a thread whose stages cannot be set up fails each
    // page it takes, and a page whose recognition throws fails and says why.
    if (threads > 1) {
      TakeCpuOfItsOwn(cpusTaken);
      estimatePages();
    }
    const Clock::time_point setupStart = Clock::now();
    std::unique_ptr<Worker> worker;
    std::string setupFailure;
    try {
      worker = std::make_unique<Worker>(options, helpers.get(), helpers.get(), kept);
    } catch (const std::exception& e) {
      setupFailure = e.what();
    } catch (...) {
    }
    double setup = SecondsSince(setupStart);
    const RecogThreadArenaScope arena(worker ? worker->Arena() : nullptr);
    ordered.wait(false, std::memory_order_acquire);
    for (size_t k = estimateFailure ? pages.size() : next++; k < pages.size(); k = next++) {
      if (cancelled.load(std::memory_order_relaxed) || (options.progress && options.progress->IsCancelled())) break;
      const size_t i = order[k];
      RecogJobPageResult& r = results[i];
      r.taken = true;
      if (options.onPageTaken) options.onPageTaken(thread, i);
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
          worker->Recognize(pages[i], r, ids, i < options.pagePaths.size() ? options.pagePaths[i] : std::string());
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
      // (The question waits for the user; the other threads go on meanwhile.)
      if (options.onPageFailed && RecogPageFailed(r) && !cancelled.load() &&
          !(options.progress && options.progress->IsCancelled()) && !options.onPageFailed(i, r))
        cancelled.store(true);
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
  if (pooled == 0) {
    // No thread of the pool: the calling thread, with stages of its own for this job.
    KeptStages mine;
    run(0, mine).reset();
    return results;
  }
  PostedJob job;
  job.run = &run;
  job.helpers = helpers;
  pool.Post(threads, job);
  if (threads == 1) {
    // One thread: its stages are taken down before the return.
    pool.WaitIdle();
  } else {
    // Every page has ended once every thread has left the page queue; the results go back
    // now, and the threads take down what they set up on their own.
    helpers->WaitForAll();
    if (estimateFailure) std::rethrow_exception(estimateFailure);
  }
  return results;
}

bool RecogPagePassedOver(const RecogJobPageResult& r) { return r.taken && !r.loaded && !r.failed; }

bool RecogPageFailed(const RecogJobPageResult& r) {
  return r.taken && !RecogPagePassedOver(r) && (!r.score || r.result == 0);
}

void PrepareRecognitionThreads(int threads, RecogStavePassesMaker makeStavePasses) {
  if (threads > 0) RecogThreadPool::Get().Prepare(std::min(threads, kMostRecognitionThreads), makeStavePasses);
}

RecogThreadsState RecognitionThreadsState() { return RecogThreadPool::Get().State(); }

int AllowedCpuCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return CPU_COUNT(&allowed);
}

}  // namespace cant::recog
