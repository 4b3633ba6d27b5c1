/*
 * Collects, for each stave of a localiser set, the runs that lie on its lines. Init stores a
 * pointer to the set, which must still be alive when Build reads it. Build turns each line's
 * samples into a polyline and hands all lines of a stave to the run collector in one call, which
 * fills the lists kept here.
 */
#include "recog/stave/LineTraceTable.h"

#include <algorithm>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"
#include "recog/stave/RegionTracer.h"

namespace cant::recog {

void CStaveLineTraceTable::Init(const CLocStaveSet* staves) {
  set_ = staves;
  staves_.clear();
}

void CStaveLineTraceTable::Build(const CRecogRunLengths& runLengths) {
  // A table built again keeps its lists' memory.
  for (StaveLines& stave : staves_)
    for (LineList& line : stave) line.clear();
  // Without a set the table ends up empty.
  const int n = set_ ? set_->CountStaves() : 0;
  staves_.resize(static_cast<size_t>(n));
  if (!set_) return;
  // Sized once for the maximum, so the addresses put into lineRefs stay valid.
  std::vector<std::vector<RecogPoint>> points(kMaxStaveLines);
  const std::vector<RecogPoint>* lineRefs[kMaxStaveLines];
  std::vector<CRecogBox>* outRefs[kMaxStaveLines];
  for (int i = 0; i < n; ++i) {
    const CLocStave* stave = set_->GetExistingStave(i);
    const RecogStaveRecord* record = stave ? stave->params.stave : nullptr;
    const int samples = record ? std::clamp<int>(record->sampleCount, 0, kMaxStaveSamples) : 0;
    StaveLines& element = staves_[static_cast<size_t>(i)];
    if (samples == 0) {
      // The element stays, though empty, so that indices keep matching the set's staves.
      element.clear();
      continue;
    }
    // The first sample's line count is used for all samples.
    const int lines = std::clamp<int>(record->samples[0].lineCount, 0, kMaxStaveLines);
    element.resize(static_cast<size_t>(lines));
    // Every line follows its own course through the same sampled columns.
    for (int j = 0; j < lines; ++j) {
      std::vector<RecogPoint>& line = points[static_cast<size_t>(j)];
      line.clear();
      for (int k = 0; k < samples; ++k) line.push_back({record->samples[k].x, record->samples[k].GetLineY(j)});
      LineList& out = element[static_cast<size_t>(j)];
      out.reserve(static_cast<size_t>(std::max(0, line.back().x - line.front().x)));
      lineRefs[j] = &line;
      outRefs[j] = &out;
    }
    CLineRunCollector::CollectLines(runLengths, lineRefs, outRefs, lines, record->lineSpacing / 2);
  }
}

}  // namespace cant::recog
