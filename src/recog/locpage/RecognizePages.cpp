/*
 * Covers the steps on either side of a recognition job: page sizes are folded into one maximum,
 * which goes into the job's options, and the job's page results are later merged and finished as a
 * score. The word list chosen in the settings is used at both ends, for the page texts and for the
 * final lyric correction.
 */
#include "recog/locpage/RecognizePages.h"

#include <algorithm>
#include <memory>

#include "base/ProgressJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogTextCorrector.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"

namespace cant::recog {

void AddToLargestPage(int width, int height, int xdpi, int ydpi, double& maxWidth, double& maxHeight) {
  if (xdpi < 200 || xdpi > 1200 || ydpi < 200 || ydpi > 1200) return;
  // Pixels over dpi give inches: 2550 pixels at 300 dpi make 8.5. Each side grows on its own, so
  // the two maxima may come from different pages.
  maxWidth = std::max(maxWidth, static_cast<double>(width) / xdpi);
  maxHeight = std::max(maxHeight, static_cast<double>(height) / ydpi);
}

RecogJobOptions MakeRecognitionOptions(const RecogSettings& settings, int threads, double maxPageWidth,
                                       double maxPageHeight, std::vector<std::string> pagePaths) {
  RecogJobOptions options;
  options.settings = settings;
  options.threads = std::max(1, threads);
  if (maxPageWidth > 0 && maxPageHeight > 0) {
    options.maxPageWidth = maxPageWidth;
    options.maxPageHeight = maxPageHeight;
  }
  options.makeStavePasses = MakeStemStavePasses;
  // The word list of setting 526 is read before the job starts; the pages' texts use it.
  options.wordList = GetRecognitionWordList(settings.textDictionary);
  options.pagePaths = std::move(pagePaths);
  return options;
}

bool AssembleRecognizedScore(CScore& score, const std::vector<RecogJobPageResult>& results,
                             std::atomic<uint32_t>& ids, const RecogSettings& settings,
                             const std::function<CProgressJob*()>& beforeFinish) {
  if (!MergePages(score, results, ids, settings.joinSystemsIntoPart == 0)) return false;
  CProgressJob* reporter = beforeFinish ? beforeFinish() : nullptr;
  // Null when the slot has no readable list, and the clean-up still runs; otherwise the corrector
  // is owned here until FinishScore returns.
  const std::unique_ptr<IRecognizedTextCorrector> corrector = MakeLyricCorrector(settings.textDictionary);
  FinishScore(score, reporter, corrector.get());
  return true;
}

}  // namespace cant::recog
