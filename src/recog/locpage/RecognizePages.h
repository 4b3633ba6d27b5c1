#pragma once
// The one way from a queue of page images to a finished score, which the program's Recognize
// command and the command-line recogniser both take: the job's set-up from the settings
// snapshot (the stem passes, the word list, the queue's paper class, the pages' files), the
// job, the merge in queue order and the score's clean-up with its lyric lines corrected.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recog/locpage/RecogJob.h"

class CProgressJob;
class CScore;

namespace cant::recog {

// Folds a page into the queue's largest page (inches) when it has 200 to 1200 dpi both ways;
// other pages do not set the paper class.
void AddToLargestPage(int width, int height, int xdpi, int ydpi, double& maxWidth, double& maxHeight);

// The job's options for a queue: the settings, `threads` (at least one), the largest page
// when one was measured (else the job's letter paper), the stem passes, the word list the
// settings choose and the page files in queue order.
RecogJobOptions MakeRecognitionOptions(const RecogSettings& settings, int threads, double maxPageWidth,
                                       double maxPageHeight, std::vector<std::string> pagePaths);

// The job's pages into `score`: merged in queue order into one part (a page after pages
// passed over starts another; setting 524 = 0 pairs a page's staves from the bottom), then
// the clean-up, the lyric lines corrected against the word list of the settings.
// `beforeFinish`, when given, is told once the merge is done and answers the progress
// reporter of the clean-up (null: none). False (the clean-up not run) when no page merged.
bool AssembleRecognizedScore(CScore& score, const std::vector<RecogJobPageResult>& results,
                             std::atomic<uint32_t>& ids, const RecogSettings& settings,
                             const std::function<CProgressJob*()>& beforeFinish = {});

}  // namespace cant::recog
