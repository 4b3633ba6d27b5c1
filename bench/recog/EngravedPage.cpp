/*
 * Takes an engraved page from its TIFF through staff and barline detection, then builds a separate
 * context from the staves found, on which a later stage can be run. The detection context is
 * local, so its tables leave only through the observer. MakeEngravedContext must be given the same
 * image the staves came from.
 */
#include "EngravedPage.h"
#include "BuildPaths.h"

#include "recog/barlines/BarlineStage.h"
#include "recog/staff/StaffDetection.h"

namespace cant::recog::tools {

namespace {
class NoBuilder : public IRecogPageBuilder {
 public:
  void BeginPage(const RecogPageRequest&, unsigned, const RecogPageSize&, int) override {}
  void EndPage() override {}
  void BuildMeasures(const RecogStaveTable&) override {}
};
}  // namespace

bool DetectEngravedPage(const std::string& name, LoadedPage& image, IRecogPageObserver& observer, std::string& error) {
  const std::string path = CANTORELLE_SOURCE_DIR "/tests/data/pages/engraved/" + name + ".tif";
  if (!LoadBilevelTiff(path, image, error)) return false;
  // The services hold raw pointers to these locals, which are declared before `detect` so that
  // they outlive it.
  NoBuilder builder;
  const auto barlines = CreateBarlineDetection();
  const auto staff = MakeProjectionStaffDetection(&BarlineStrokeTest());
  RecogPageServices services;
  services.observer = &observer;
  services.pageBuilder = &builder;
  services.barlines = barlines.get();
  services.staffByProjection = staff.get();
  CRecogPageContext detect(services);
  RecogPageRequest request;
  request.dibHeader = image.view;
  // The outcome is not examined: true means only that the file loaded, and callers judge detection
  // by what the observer received.
  detect.RecognizePage(request, nullptr);
  return true;
}

bool DetectEngravedStaves(const std::string& name, LoadedPage& image, EngravedTables& tables, std::string& error) {
  if (!DetectEngravedPage(name, image, tables, error)) return false;
  if (!tables.kept) error = "no staves";
  return tables.kept;
}

std::unique_ptr<CRecogPageContext> MakeEngravedContext(const LoadedPage& image, const RecogStaveTable& staves,
                                                      std::string& error) {
  const RecogBitmapView& v = image.view;
  auto c = std::make_unique<CRecogPageContext>();
  c->dibHeader = v;
  c->resolution = 300;
  // 300 / 64 cut down to 4, and below it 300 / 6 = 50; both must change with the resolution.
  c->sixtyFourthInch = 4;
  c->sixthInch = 50;
  c->pageFormat = RecogPageFormat{v.width, v.height, v.stride, v.stride * v.height, 1};
  c->staveTable = new RecogStaveTable(staves);
  if (!c->runLengths.EncodePage(c->pageFormat, v.bits)) {
    error = "run tables";
    return nullptr;
  }
  return c;
}

}  // namespace cant::recog::tools
