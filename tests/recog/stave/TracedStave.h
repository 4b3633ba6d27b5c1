#pragma once
// The stave-line trace of a test page's first stave: the localiser's stave set takes the
// stave's parameters from its record, and the trace table is built over the page's runs.
#include "StaveTestPage.h"
#include "recog/stave/LineTraceTable.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveSet.h"

namespace cant::recog::test {

struct TracedStave {
  explicit TracedStave(const StavePage& page) {
    set.GetStave(0)->params.SetFromStave(&page.Record(0), page.pageSize, 23, 25, 0);
    table.Init(&set);
    table.Build(page.ctx.runLengths);
  }
  TracedStave(const TracedStave&) = delete;
  TracedStave& operator=(const TracedStave&) = delete;

  CLocStaveSet set;
  CStaveLineTraceTable table;  // reads `set`
};

}  // namespace cant::recog::test
