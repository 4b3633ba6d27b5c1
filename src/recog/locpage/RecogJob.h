#pragma once
// The recognition job: a queue of pages in, one page score per page out, recognised on one
// or more threads. Each thread has its own page context, stages and page localiser; each
// page gets its own score builder and page score. On several threads the pages are taken
// dearest first (by IRecogPageItem::WorkEstimate), and the staves of a page run as tasks
// that threads without a page of their own take (ILocStaveHelpers); results come back in
// queue order whatever the thread count, and only the object ids drawn from the shared
// counter differ.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recog/driver/RecogServices.h"
#include "recog/driver/RecogSettings.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"

class CWordDictionary;

namespace cant::recog {

class IRecogMessageSink;
class IRecogPageItem;
class IRecogProgress;
class ILocStavePasses;

constexpr int kRecogStageCount = static_cast<int>(RecogStage::Symbols) + 1;

struct RecogJobPageResult {
  unsigned pageNumber = 0;
  bool taken = false;       // a thread took the page (a cancelled job leaves the rest)
  bool loaded = false;      // the page's images could be read
  int result = 0;           // non-zero: the page went through every stage
  bool failed = false;      // something escaped the symbol stage; the page is reported
  bool stavesByTracking = false;
  bool turned = false;      // read again turned back (the staves lay at a slope)
  int staves = 0;
  int systems = 0;
  std::vector<int> stavesPerSystem;
  std::vector<int> barsPerSystem;
  std::vector<std::string> messages;
  std::unique_ptr<CRecogScoreGrid> score;  // the page score; null when no page was begun
  // CPU time of the page on its thread (seconds): reading and preparing its images, each
  // stage by RecogStage (a turned page's two readings summed), and the whole page.
  double prepareSeconds = 0;
  std::array<double, kRecogStageCount> stageSeconds{};
  double totalSeconds = 0;
  // Where the page ran: its thread (0 .. threads - 1), and when the thread took it and gave
  // it back (wall seconds since the job started). setupSeconds: on a thread's first page,
  // the CPU time the thread spent making its stages for the job (0 on its other pages).
  int thread = 0;
  double startWall = 0;
  double endWall = 0;
  double setupSeconds = 0;
  // The page's work estimate the job ordered the pages by (0 on one thread: not asked).
  uint64_t workEstimate = 0;
  // Tasks of the page (its staves' stem passes and their pieces) that other threads ran for
  // it; their CPU time is not in the page's.
  int lentTasks = 0;
  // Page tasks (a run table encoded beside the other) that other threads ran.
  int lentPageTasks = 0;
};

struct RecogJobOptions {
  RecogSettings settings;
  int threads = 1;
  // The queue's largest page, inches (the paper class of every page).
  double maxPageWidth = 8.5;
  double maxPageHeight = 11.0;
  IRecogMessageSink* messages = nullptr;  // called from the recognition threads
  IRecogProgress* progress = nullptr;
  // Told after each page (from the thread that recognised it, one at a time): `done` counts
  // the pages finished so far, which on several threads need not be in queue order.
  std::function<void(size_t done, size_t total, const RecogJobPageResult&)> onPage;
  // Told when thread `thread` (0 .. threads - 1) takes the page at queue index `index`.
  std::function<void(int thread, size_t index)> onPageTaken;
  // Asked from the thread of a page that failed (RecogPageFailed), after onPage and outside
  // every lock of the job, so the other threads go on while it waits for an answer; false
  // cancels the job (it should then make `progress` say so). Not asked once `progress` is
  // cancelled. Null: the job goes on.
  std::function<bool(size_t index, const RecogJobPageResult&)> onPageFailed;
  // The image file of each page, in queue order (the page score's page image); empty: none.
  std::vector<std::string> pagePaths;
  // The stave localiser's own passes, made for each thread of the job; null: none.
  std::function<std::unique_ptr<ILocStavePasses>()> makeStavePasses;
  // The word list of setting 526, loaded before the job starts; it repairs the words of the
  // page texts. Null: texts keep their words as read.
  const CWordDictionary* wordList = nullptr;
};

// A page taken whose images could not be read: passed over without a word; the page after it
// starts a new part of the score.
bool RecogPagePassedOver(const RecogJobPageResult& r);
// A page read that gave no page score (after its turned retry, when there was one).
bool RecogPageFailed(const RecogJobPageResult& r);

// Recognises the pages. Each item's images are prepared, recognised and released again.
// The job runs in a task arena of `options.threads` threads (the calling thread one of them);
// each thread makes its stages when it first needs them, and they are taken down before the
// return. Once `options.progress` says the job is cancelled no thread takes another page; the
// pages left have `taken` false.
std::vector<RecogJobPageResult> RunRecognitionJob(const std::vector<IRecogPageItem*>& pages,
                                                  const RecogJobOptions& options, RecogObjectIdCounter& ids);

// The CPUs the calling thread (and so a job or threads it starts) may run on; 0 when not known.
int AllowedCpuCount();

}  // namespace cant::recog
