/*
 * Turns a queue of page images into one new score. The Recognize command leaves the image file for
 * the dialog, sets a request bit and opens an empty score document, whose installed maker then
 * runs the dialog, the measuring, the page job, the assembly and the layout in that order. The
 * queue owns the page items throughout; the job works on plain pointers into it, so it must
 * outlive the job. Progress, cancelling and questions about failed pages travel through callbacks
 * that the worker threads may call.
 */
#include "view/RecognizeCommand.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/View.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/ProgressJob.h"
#include "image/doc/ImageDoc.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "base/Thread.h"
#include "platform/desktop/UiThreadService.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/RecogServices.h"
#include "recog/driver/RecogSettings.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecognizePages.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/RecognitionDlg.h"

namespace cant::view {

namespace {

// Request bits a cancelled recognition leaves cleared.
constexpr DWORD kRecognitionRequestMask = 0xA033;

constexpr UINT kStrRecognizing = 258;
constexpr UINT kStrPostprocessing = 272;
constexpr UINT kStrPageFailed = 24596;
constexpr UINT kStrWarning = 24597;

// Asks OK / Cancel from a recognition thread: through the user-interface thread when the
// service runs, else directly (a hooked run, or the job running on the user-interface thread).
int AskFromRecognitionThread(const std::string& text, const std::string& caption) {
  const UINT flags = cant::fw::MB_OKCANCEL | cant::fw::MB_ICONEXCLAMATION;
  cant::desktop::CUiThreadService* ui = cant::desktop::CUiThreadService::Get();
  // The lambda captures the caller's strings by reference, which holds because Run hands back the
  // answer and so does not return before the box is closed.
  if (ui && !ui->IsUiThread())
    return ui->Run([&]() -> int {
      // Over the progress dialog, which is modal: under it the question would not be seen.
      QWidget* parent = QApplication::activeModalWidget();
      if (!parent && g_app) parent = g_app->GetMainWnd();
      return cant::fw::ShowMessageBox(text, flags, caption, parent);
    });
  return cant::fw::ShowMessageBox(text, flags, caption);
}

// The progress dialog's cancel flag as the job asks it.
class ProgressCancel : public cant::recog::IRecogProgress {
 public:
  explicit ProgressCancel(CMultiProgressJob* job) : job_(job) {}
  // Without a job there is nobody to cancel, so the answer is false.
  bool IsCancelled() const override { return job_ && job_->IsCancelled(); }

 private:
  // Not owned; it must outlive this object.
  CMultiProgressJob* job_;
};

// Page images hold their resolution as dots per inch x 39.
int Dpi(int32_t stored) {
  // Adding half the factor rounds to the nearest whole value instead of cutting off: with a factor
  // of 39, a stored 11690 gives 11709 / 39 = 300, where plain division would give 299.
  return (stored + cant::recog::kStoredResolutionFactor / 2) / cant::recog::kStoredResolutionFactor;
}

}  // namespace

void MeasureRecognitionQueue(RecognitionQueue& queue) {
  for (RecognitionPage& page : queue.pages) {
    if (page.attachment || !page.item) continue;
    // Images already loaded are used as they are; a page whose images cannot be prepared is left
    // out of the maxima but stays in the queue.
    if (!page.item->HasImages() && !page.item->PrepareImages()) continue;
    const cant::recog::RecogBitmapView v = page.item->Bilevel();
    cant::recog::AddToLargestPage(v.width, v.height, Dpi(v.xPelsPerMeter), Dpi(v.yPelsPerMeter), queue.maxPageWidth,
                                  queue.maxPageHeight);
  }
}

std::unique_ptr<RecognitionQueue> RunRecognitionDialog() {
  auto queue = std::make_unique<RecognitionQueue>();
  {
    // The dialog holds a reference to the queue, so its scope ends before the queue is measured
    // and handed on.
    CRecognitionDlg dlg(*queue);
    if (!RunRecognitionDlg(dlg)) return nullptr;
  }
  MeasureRecognitionQueue(*queue);
  return queue;
}

std::string RecognitionPageText(const std::string& path, unsigned pageNumber) {
  const size_t slash = path.find_last_of('/');
  // A path without a slash is used whole; "/scans/suite.tif" with page 2 gives "suite.tif, p. 2".
  return (slash == std::string::npos ? path : path.substr(slash + 1)) + ", p. " + std::to_string(pageNumber);
}

int RecognizeQueueIntoScore(CScore& score, std::atomic<uint32_t>& ids, const RecognitionQueue& queue,
                            const cant::recog::RecogSettings& settings, int threads, CMultiProgressJob* progress,
                            std::vector<std::string>* messages, cant::recog::RecogSummary* summary) {
  using namespace cant::recog;
  // Both lists are filled together, so one index names the same page in each; the callbacks below
  // rely on this when they turn a job index into a page text.
  std::vector<IRecogPageItem*> items;
  std::vector<const RecognitionPage*> entries;
  for (const RecognitionPage& page : queue.pages)
    if (!page.attachment && page.item) {
      items.push_back(page.item.get());
      entries.push_back(&page);
    }
  if (items.empty()) return 0;
  ProgressCancel cancel(progress);
  std::vector<std::string> paths;
  for (const RecognitionPage* entry : entries) paths.push_back(entry->path);
  // A queue whose pages could not be measured keeps the job's paper (letter).
  RecogJobOptions options =
      MakeRecognitionOptions(settings, threads, queue.maxPageWidth, queue.maxPageHeight, std::move(paths));
  // The options keep only a pointer to this local object, and the callbacks refer to other locals,
  // so the job has to finish before this function returns.
  options.progress = &cancel;
  auto pageText = [&](size_t i) { return RecognitionPageText(entries[i]->path, items[i]->PageNumber()); };
  if (progress) {
    progress->SetTotalUnits(static_cast<int>(items.size()));
    progress->LoadStatusText(kStrRecognizing);
    options.onPage = [progress](size_t, size_t, const RecogJobPageResult&) { progress->AddFinishedUnits(1); };
    options.onPageTaken = [progress, &pageText](int thread, size_t i) {
      // The thread's progress from its previous page is cleared before the new page's name
      // appears.
      progress->ResetThreadProgress(thread);
      if (CProgressJob* reporter = progress->GetReporter(thread)) reporter->SetText(pageText(i));
    };
  }
  options.onPageFailed = [progress, &pageText](size_t i, const RecogJobPageResult&) {
    // Any answer but Cancel lets the job go on. Cancel also sets the shared flag, so that the
    // other threads stop; without a progress job the false result is the only signal.
    if (AskFromRecognitionThread(cant::LoadString(kStrPageFailed) + pageText(i), cant::LoadString(kStrWarning)) !=
        cant::fw::IDCANCEL)
      return true;
    if (progress) progress->CancelAll();
    return false;
  };
  std::vector<RecogJobPageResult> results = RunRecognitionJob(items, options, ids);
  int recognised = 0;
  for (const RecogJobPageResult& r : results) {
    if (messages) messages->insert(messages->end(), r.messages.begin(), r.messages.end());
    // A result counts only when it has a score and is not marked as failed; with a count of 0 the
    // target score is not assembled at all.
    if (r.score && !RecogPageFailed(r)) ++recognised;
  }
  if (recognised == 0) return 0;
  // The callback switches the dialog to its second phase and supplies the reporter for it. The
  // finished count goes back to 0 before the total drops to 1, so five finished pages are never
  // set against a total of one.
  const bool assembled = AssembleRecognizedScore(score, results, ids, settings, [&]() -> CProgressJob* {
    if (summary) *summary = GetSummary(results);
    if (!progress) return nullptr;
    progress->SetFinishedUnits(0);
    progress->SetTotalUnits(1);
    progress->RestartClock();
    progress->ResetThreadProgress(0);
    progress->LoadStatusText(kStrPostprocessing);
    return progress->GetReporter(0);
  });
  if (!assembled) return 0;
  if (progress) progress->AddFinishedUnits(1);
  return recognised;
}

std::string RecognizedScorePathName(const std::string& folder, const std::string& firstPagePath) {
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  const size_t slash = firstPagePath.find_last_of('/');
  // The image's own extension stays: "/scores" and "/scans/suite.tif" give
  // "/scores/suite.tif.ruz".
  name += slash == std::string::npos ? firstPagePath : firstPagePath.substr(slash + 1);
  return name + ".ruz";
}

bool RecognizeToNewScore(CCantorelle4Doc& doc) {
  const int threads = std::max(1, GetProcessorCount());
  std::unique_ptr<RecognitionQueue> queue = RunRecognitionDialog();
  if (!queue) {
    // Only the bits of the mask are cleared; other pending requests stay set.
    if (g_app) g_app->SetRequestFlags(g_app->GetRequestFlags() & ~kRecognitionRequestMask);
    return false;
  }
  IPropertiesOwner* app = cant::GetAppProperties();
  // Taken after the dialog has closed, so that the options just chosen there are included, and as
  // a copy that the whole job shares.
  const cant::recog::RecogSettings settings = app ? cant::recog::SnapshotRecogSettings(*app) : cant::recog::RecogSettings{};
  CScore* score = doc.EnsureScore();
  std::atomic<uint32_t>& ids = *doc.GetObjectIdCounter();
  cant::recog::RecogSummary summary;
  // The total given here counts every queue entry, attachments too; RecognizeQueueIntoScore
  // replaces it with the number of pages it really works on.
  CMultiProgressJob job(threads, static_cast<int>(queue->pages.size()), [&](CMultiProgressJob& j) {
    return score ? RecognizeQueueIntoScore(*score, ids, *queue, settings, threads, &j, nullptr, &summary) : 0;
  });
  const int result = job.Run();
  // Copied before the queue is released, since the title below still needs it.
  const std::string first = queue->pages.empty() ? std::string() : queue->pages.front().path;
  queue.reset();
  if (result == 0) return false;
  // The order is that of the document's summary values, which are filled by position; a change
  // here must be matched by whatever reads them.
  const int32_t figures[8] = {summary.systems,        summary.pages,          summary.largestStaves,
                              summary.largestCount,   summary.largestPage,    summary.smallestStaves,
                              summary.smallestCount,  summary.smallestPage};
  std::copy(std::begin(figures), std::end(figures), doc.GetRecognitionSummary().values);
  if (!doc.GetFirstView()) return false;
  doc.LayoutAll();
  // Named after its first page, with no file of its own: the first Save asks where it goes
  // and never writes over a score of that name unasked.
  doc.SetTitle(RecognizedScorePathName(std::string(), first));
  return true;
}

namespace {
// The application maps its own commands; the Recognize command is added to its map from here.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};
}  // namespace

void StartRecognition(const std::string& imageFile) {
  // The file and the request bit must be in place before the document is opened, because opening
  // it is what leads to the dialog. An empty name also replaces one left from an earlier call.
  SetPendingImageFile(imageFile);
  if (!g_app) return;
  g_app->AddRequestFlags(REQ_RECOGNIZE);
  if (CDocTemplate* t = g_app->GetTemplate(kScoreTemplate)) t->OpenDocumentFile(std::string());
}

void InstallRecognizeCommand(CWinApp* app) {
  CCantorelle4Doc::SetRecognitionMaker([](CCantorelle4Doc& doc) { return RecognizeToNewScore(doc); });
  if (!app) return;
  // The using declaration makes the name accessible, while the pointer still has the base class's
  // type and so works on any CCmdTarget. A second overload of MapCommand would make this deduction
  // ambiguous.
  auto map = &CommandMapAccess::MapCommand;
  (static_cast<CCmdTarget*>(app)->*map)(ID_FILE_RECOGNIZE, [](UINT) {
    std::string file;
    if (CView* view = GetAppActiveView())
      if (auto* images = dynamic_cast<cant::CImageDoc*>(view->GetDocument())) {
        // A false answer drops the command before anything is opened. The path is read only
        // afterwards, so it is the one in force after saving.
        if (!images->SaveModified()) return;
        file = images->GetPathName();
      }
    StartRecognition(file);
  }, {});
}

}  // namespace cant::view
