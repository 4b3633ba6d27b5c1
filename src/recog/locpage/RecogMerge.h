#pragma once
// The recognition job's last steps on the thread that owns the score: the page scores into
// the target score in queue order, the score's clean-up, and the job's summary.
#include <atomic>
#include <cstdint>
#include <vector>

#include "recog/locpage/RecogJob.h"

class CProgressJob;
class CScore;
class IRecognizedTextCorrector;

namespace cant::recog {

// The job's eight figures over the pages that gave a page score, in queue order; pages are
// counted from 1 in that order.
struct RecogSummary {
  int systems = 0;
  int pages = 0;
  int largestStaves = 0;  // the most staves a system has
  int largestCount = 0;   // systems with that many
  int largestPage = 0;    // the page where it first occurs
  int smallestStaves = 0x7FFFFFFF;  // the fewest (0x7FFFFFFF without a system)
  int smallestCount = 0;
  int smallestPage = 0;
};
RecogSummary GetSummary(const std::vector<RecogJobPageResult>& results);

// Appends the pages that gave a page score to `score` in queue order. They join one part;
// a page after pages passed over (their images could not be read) starts a new part. Failed
// pages add nothing. `joinFromBottom`: a page's staves pair with the part's bottom rows
// (setting 524 = 0). False when no page gave a score.
bool MergePages(CScore& score, const std::vector<RecogJobPageResult>& results, std::atomic<uint32_t>& ids,
                bool joinFromBottom);

// The score's clean-up after the merge (one step of `progress`), and its as-recognised mark;
// the lyric lines go through `corrector` (text recognition's word corrector) when given.
void FinishScore(CScore& score, CProgressJob* progress, const IRecognizedTextCorrector* corrector = nullptr);

}  // namespace cant::recog
