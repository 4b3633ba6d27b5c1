#pragma once
// The page context of one recognition thread: the page's resolution and lengths, the
// bitmap format, the run tables, the stave table and the barline tables, shared by the
// stages of one page, and the page driver that runs those stages in order and releases
// every per-page table when the page ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RecogServices.h"
#include "recog/driver/RecogSettings.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

// String ids of the driver's messages.
enum : uint32_t {
  kStrError = 24642,
  kStrMemory = 24643,
  kStrRleGrow = 24647,
  kStrMessageCaption = 24648,
  kStrRleAlloc = 24651,
};

// Bytes of staff detection's work memory (staveWork) for a page.
constexpr std::size_t kStaveWorkBytes = 44400;

// How the last page ended: the last stage that ran and its status.
struct RecogPageOutcome {
  int result = 0;
  RecogStage lastStage = RecogStage::RunLengths;
  RecogStageStatus lastStatus = RecogStageStatus::Failed;
  bool pageBegun = false;
  bool retryRequested = false;  // the stave table reported a slope on a first attempt
  bool stavesByTrackingFallback = false;  // projection found none; tracking ran instead
  std::vector<std::string> messages;      // what the page's report says, in order
};

class CRecogPageContext {
 public:
  explicit CRecogPageContext(const RecogPageServices& services = {});
  CRecogPageContext(const CRecogPageContext&) = delete;
  CRecogPageContext& operator=(const CRecogPageContext&) = delete;
  ~CRecogPageContext();

  void SetServices(const RecogPageServices& services) { services_ = services; }
  const RecogPageServices& Services() const { return services_; }
  // The settings snapshot of the running job.
  void SetSettings(const RecogSettings& settings) { settings_ = settings; }
  const RecogSettings& Settings() const { return settings_; }

  // Runs the stages of one page; non-zero when the page was recognised.
  int RecognizePage(RecogPageRequest& request, IRecogProgress* progress);
  const RecogPageOutcome& LastOutcome() const { return outcome_; }

  // Encodes the page and allocates the per-page tables, then detects the staves; the
  // result of staff detection, 0 on any allocation failure.
  int BuildRunLengths(const uint8_t* pixels);
  int DetectStaves();
  void ReleaseTextRecognizer();
  // Tells the user that staves beyond the table's capacity are dropped (staff detection
  // calls it once per page when it finds more than kMaxStaves).
  void WarnStaveLimit();
  // Adds a line to the page's report (kept in LastOutcome().messages).
  void AddPageMessage(std::string text) { outcome_.messages.push_back(std::move(text)); }
  // Whether the page holds any ink (from the run tables).
  bool PageHasInk() const;
  // Of the page's rows that hold more than specks of ink, how many lie within reach of a
  // stave of the table (four line spacings beyond its outer lines: ledger lines, lyrics,
  // chord names, small fret diagrams), and how many there are.
  struct InkCoverage {
    int inkRows = 0;
    int covered = 0;
  };
  InkCoverage StaveInkCoverage() const;
  // What the page's report says of the staves found, once the page goes on with them: a
  // different count by the other algorithm (when the services ask for the check), most of the
  // page's ink outside their reach.
  void ReportStavesFound();
  // Runs the staff detection `detector` is not on the page and reports a different stave count
  // in the page's messages; the stave table stays the detector's.
  void CrossCheckStaves(IRecogStaffDetection* detector);
  // Drops the staves of the table whose lines lie on ink along less than three quarters of
  // their length (the baselines of lines of text, evenly spaced, are not staff lines: the gaps
  // between their letters leave half of them white); returns how many were dropped.
  int DropStavesOffInk();

  // Whether any per-page table is still held (false after every RecognizePage).
  bool HoldsPageMemory() const;

  // Clips a rect to the page; false for an empty input or an empty result.
  bool ClipShortRectToPage(ShortRect& out, const ShortRect& in) const;
  // Grows a rect by dx, dy on each side and clips it in place; true when no edge was clipped.
  bool InflateRectClipped(ShortRect& r, int dx, int dy) const;

  // Shared by the stages of one page.
  RecogBitmapView dibHeader;
  RecogGreyView greyImage;
  int16_t resolution = 0;
  int16_t sixtyFourthInch = 0;
  int16_t sixthInch = 0;
  RecogPageFormat pageFormat;
  const RecogPageFormat* const pageFormatPtr = &pageFormat;
  std::vector<int16_t> projectionBuffer;  // staff detection by projection
  std::vector<int16_t> staveWork;  // staff detection work memory
  std::unique_ptr<RecogBarlineTable> barlineTable;
  std::unique_ptr<RecogBarlineTable> spaceBarlineTable;
  RecogBarlineRecord* barlineCursor = nullptr;
  RecogStaveTable* staveTable = nullptr;  // owned; allocated per page
  CRecogRunLengths runLengths;
  CRecogStaveCursor staveCursor;
  RecogPageSize pageSize;                 // the score page of the page, 1/360 mm

 private:
  void ReleasePageTables();
  void ShowMessage(uint32_t textId, uint32_t captionId, RecogMessageIcon icon);
  // Records a stage's end and asks the observer whether to go on.
  bool StageDone(RecogStage stage, RecogStageStatus status);
  int RunStagesAfterStaves(RecogPageRequest& request, IRecogProgress* progress);
  int HandBarlinesToLocaliser();

  RecogPageServices services_;
  RecogSettings settings_;
  RecogPageOutcome outcome_;
  bool stopped_ = false;
};

}  // namespace cant::recog
