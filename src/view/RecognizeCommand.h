#pragma once
// The Recognize command (32863) in its new score document: the page queue that the "Begin
// Recognition" dialog fills, the largest page of the queue, the recognition job on as many
// threads as the machine has under a progress dialog, the recognised pages added to the
// document's score as one part, and the new document's name. Installed as the score
// document's recognition maker (CCantorelle4Doc::SetRecognitionMaker).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCantorelle4Doc;
class CMultiProgressJob;
class CScore;
class CWinApp;

namespace cant::recog {
class IRecogPageItem;
struct RecogSettings;
struct RecogSummary;
}  // namespace cant::recog

namespace cant::view {

// One queued entry: the page item and the image file's full path as the dialog received it
// (for a score part, which the job passes over so that its pages start a new part: its name).
struct RecognitionPage {
  std::unique_ptr<cant::recog::IRecogPageItem> item;
  std::string path;
  bool attachment = false;  // a queued attachment is not recognised
};

struct RecognitionQueue {
  std::vector<RecognitionPage> pages;
  // The largest page of the queue, inches (pages of 200 to 1200 dpi only).
  double maxPageWidth = 0;
  double maxPageHeight = 0;
};

// Shows the "Begin Recognition" dialog (CRecognitionDlg); the queue with its maxima measured,
// null when it was cancelled.
std::unique_ptr<RecognitionQueue> RunRecognitionDialog();
// The queue's maxima over the pages that can be prepared (their images are loaded).
void MeasureRecognitionQueue(RecognitionQueue& queue);

// Recognises the queue into `score` (ids from the document's counter) on `threads` threads,
// reporting to `progress` when given: one unit per page, each thread's reporter showing the
// page in hand ("%s, p. %i"), then the clean-up as the second phase; its cancel flag stops the
// job between pages and stages. A page that fails asks "Recognition failed for page ..."
// (OK / Cancel) on the user-interface thread while the other threads go on; Cancel cancels
// the job. The pages recognised join one part; a page after pages that could not be read
// starts a new one. The number of pages that gave a score; 0 when none did. `summary`
// receives the job's figures.
int RecognizeQueueIntoScore(CScore& score, std::atomic<uint32_t>& ids, const RecognitionQueue& queue,
                            const cant::recog::RecogSettings& settings, int threads, CMultiProgressJob* progress,
                            std::vector<std::string>* messages = nullptr,
                            cant::recog::RecogSummary* summary = nullptr);

// The progress text of a page: the file name of `path` and the page number.
std::string RecognitionPageText(const std::string& path, unsigned pageNumber);

// The new document's path name: the folder (a separator added when missing) and the name of
// the first page's file with ".ruz" appended; just ".ruz" behind the folder without pages.
std::string RecognizedScorePathName(const std::string& folder, const std::string& firstPagePath);

// Starts a recognition: `imageFile` (when not empty) is the file the Begin Recognition
// dialog opens with, and a new score document is asked for, which runs RecognizeToNewScore.
void StartRecognition(const std::string& imageFile);
// The Recognize command (32863) on the application: from an image window its file (saved
// first when changed), else the dialog alone; and the recognition maker of the score document.
void InstallRecognizeCommand(CWinApp* app);

// The recognition maker of a new score document: dialog, job under a progress dialog,
// layout and name. False when the dialog was cancelled, nothing was recognised or the
// document has no view.
bool RecognizeToNewScore(CCantorelle4Doc& doc);

}  // namespace cant::view
