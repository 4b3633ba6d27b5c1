/*
 * Reduces a job's page results to summary figures, then carries their page scores into the target
 * score. Both walks go in queue order and share one test for which pages count. The merge collects
 * consecutive pages into a run and appends each run as one part. The finishing step works on the
 * merged score, so it comes last.
 */
#include "recog/locpage/RecogMerge.h"

#include <memory>

#include "base/ProgressJob.h"
#include "recog/locpage/ScoreAdapter.h"
#include "score/tree/Score.h"
#include "tools/GuchLibrary.h"

namespace cant::recog {

namespace {
// A score pointer alone is not enough: a page that was begun but ended with result 0 has one and
// is still turned down.
bool GavePage(const RecogJobPageResult& r) { return r.taken && r.score && !RecogPageFailed(r); }
bool HasChordSymbol(const CRecogScoreGrid& page) {
  for (const CRecogScoreGrid::Placed& p : page.chunks)
    if (p.chunk.kind == RecogChunkKind::GuitarChord) return true;
  return false;
}
}  // namespace

RecogSummary GetSummary(const std::vector<RecogJobPageResult>& results) {
  RecogSummary s;
  for (const RecogJobPageResult& r : results) {
    if (!GavePage(r)) continue;
    // Numbered among the counted pages: when the first page of the queue failed, the second is
    // page 1 here.
    const int page = ++s.pages;
    s.systems += static_cast<int>(r.stavesPerSystem.size());
    // The page's own figures first, then folded into the job's.
    int most = 0, mostCount = 0, fewest = 0x7FFFFFFF, fewestCount = 0;
    for (int staves : r.stavesPerSystem) {
      // A new extreme restarts its count at 0 and the next line counts this system. Staves 4, 2, 4
      // give most 4 twice and fewest 2 once.
      if (staves > most) most = staves, mostCount = 0;
      if (staves == most) ++mostCount;
      if (staves < fewest) fewest = staves, fewestCount = 0;
      if (staves == fewest) ++fewestCount;
    }
    // Strictly fewer, so the earliest page keeps the record and a later equal page only adds to
    // the count.
    if (fewest < s.smallestStaves) {
      s.smallestStaves = fewest;
      s.smallestCount = fewestCount;
      s.smallestPage = page;
    } else if (fewest == s.smallestStaves) {
      s.smallestCount += fewestCount;
    }
    if (most > s.largestStaves) {
      s.largestStaves = most;
      s.largestCount = mostCount;
      s.largestPage = page;
    } else if (most == s.largestStaves && most != 0) {
      s.largestCount += mostCount;
    }
  }
  return s;
}

bool MergePages(CScore& score, const std::vector<RecogJobPageResult>& results, std::atomic<uint32_t>& ids,
                bool joinFromBottom) {
  bool merged = false;
  // The chord library is read once, when a page has a chord symbol.
  std::unique_ptr<CGuchLibrary> chords;
  for (const RecogJobPageResult& r : results)
    if (!chords && GavePage(r) && HasChordSymbol(*r.score)) {
      chords = std::make_unique<CGuchLibrary>();
      chords->LoadDefault();
    }
  // Borrowed pointers: the scores stay owned by `results`.
  std::vector<const CRecogScoreGrid*> part;
  auto flush = [&] {
    if (!part.empty() && AppendRecognizedPart(score, part, ids, joinFromBottom, chords.get())) merged = true;
    part.clear();
  };
  for (const RecogJobPageResult& r : results) {
    // An unreadable page closes the run, a failed one does not: A, B, unreadable, C gives parts
    // A+B and C, while A, failed, C gives one part.
    if (RecogPagePassedOver(r)) {
      flush();
      continue;
    }
    if (GavePage(r)) part.push_back(r.score.get());
  }
  flush();
  return merged;
}

void FinishScore(CScore& score, CProgressJob* progress, const IRecognizedTextCorrector* corrector) {
  score.FinishRecognizedScore(nullptr, corrector);
  if (progress) progress->Step();
  score.SetParamUndoable(nullptr, 0, true);
}

}  // namespace cant::recog
