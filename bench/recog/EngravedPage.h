#pragma once
// The engraved 300-dpi test pages as the page benchmarks start from them: loaded and run
// through staff detection (projection) and barline detection once, as the program does.
#include <memory>
#include <string>

#include "TiffPage.h"
#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"

namespace cant::recog::tools {

// Loads tests/data/pages/engraved/<name>.tif into `image` and detects its staves and
// barlines, telling `observer` after each stage (it keeps what the benchmark needs). False
// with `error` set when the page does not load.
bool DetectEngravedPage(const std::string& name, LoadedPage& image, IRecogPageObserver& observer, std::string& error);

// An observer that keeps the stave and barline tables once barline detection has run.
class EngravedTables : public IRecogPageObserver {
 public:
  bool AfterStage(RecogStage stage, RecogStageStatus, const CRecogPageContext& c) override {
    if (stage == RecogStage::Barlines && c.staveTable && c.barlineTable) {
      staves = *c.staveTable;
      bars = *c.barlineTable;
      kept = true;
    }
    return true;
  }
  RecogStaveTable staves;
  RecogBarlineTable bars{};
  bool kept = false;
};

// DetectEngravedPage keeping the stave and barline tables in `tables`; false with `error` set
// when the page does not load or no stave was found.
bool DetectEngravedStaves(const std::string& name, LoadedPage& image, EngravedTables& tables, std::string& error);

// A page context as the recognition job sets one up for an engraved 300-dpi page whose staves
// were found: the page's format, its run tables and a copy of `staves`. Null with `error` set
// when the run tables cannot be made.
std::unique_ptr<CRecogPageContext> MakeEngravedContext(const LoadedPage& image, const RecogStaveTable& staves,
                                                      std::string& error);

}  // namespace cant::recog::tools
