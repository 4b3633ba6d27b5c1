#pragma once
// The engraved 300-dpi test pages as the page benchmarks start from them: loaded and run
// through staff detection (projection) and barline detection once, as the program does.
#include <string>

#include "TiffPage.h"
#include "recog/driver/PageContext.h"

namespace cant::recog::tools {

// Loads tests/data/pages/engraved/<name>.tif into `image` and detects its staves and
// barlines, telling `observer` after each stage (it keeps what the benchmark needs). False
// with `error` set when the page does not load.
bool DetectEngravedPage(const std::string& name, LoadedPage& image, IRecogPageObserver& observer, std::string& error);

}  // namespace cant::recog::tools
