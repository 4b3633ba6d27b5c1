#pragma once
// What the page driver needs from outside recognition's own tables: the user-message
// service, the page builder of the score, and the later stages (staff detection, barlines,
// system grouping, symbol stage). Each is an interface; a stage that is not there is
// reported by the driver as not available, never as success.
#include <cstdint>
#include <string>
#include <vector>

namespace cant::recog {

class CRecogPageContext;
struct RecogPageRequest;
struct RecogStaveTable;
struct RecogStaveRecord;
struct ShortRect;

enum class RecogMessageIcon { None, Information, Warning, Error };

// A message for the user. The text is the string `textId` of the program's string table
// when non-zero, else `text`; "%d"/"%s" placeholders are filled from `args` in order.
// The caption likewise (`captionId`, else `caption`; both empty: no caption).
struct RecogMessage {
  uint32_t textId = 0;
  std::string text;
  uint32_t captionId = 0;
  std::string caption;
  RecogMessageIcon icon = RecogMessageIcon::None;
  std::vector<std::string> args;
};

// Shows messages from a recognition thread; the application routes them to the UI thread
// and blocks until the user closes the box.
class IRecogMessageSink {
 public:
  virtual ~IRecogMessageSink() = default;
  virtual void ShowMessage(const RecogMessage& message) = 0;
};

// Progress and cancellation of one recognition thread (the symbol stage reports steps).
class IRecogProgress {
 public:
  virtual ~IRecogProgress() = default;
  virtual bool IsCancelled() const = 0;
};

// Size of the page's score page, in score units of 1/360 mm.
struct RecogPageSize {
  int width = 0;
  int height = 0;
};

// The score builder of one page (built by the score-builder subsystem).
class IRecogPageBuilder {
 public:
  virtual ~IRecogPageBuilder() = default;
  virtual void BeginPage(const RecogPageRequest& request, unsigned pageNumber, const RecogPageSize& page,
                         int resolution) = 0;
  virtual void EndPage() = 0;
  virtual void BuildMeasures(const RecogStaveTable& staves) = 0;
};

// Staff detection: fills the context's stave table; non-zero on success.
class IRecogStaffDetection {
 public:
  virtual ~IRecogStaffDetection() = default;
  virtual int DetectStaves(CRecogPageContext& context) = 0;
};

// The barline stage's test that tells a free vertical stroke (a barline) from a stem with
// note heads beside it. Staff detection's end analysis asks it whether the stroke joining
// two staves at their right ends is a barline. 1 or more: a barline.
class IRecogBarStrokeTest {
 public:
  virtual ~IRecogBarStrokeTest() = default;
  virtual int IsBarStroke(CRecogPageContext& context, const RecogStaveRecord& stave, const ShortRect& window,
                          int spacing) = 0;
};

// Barline detection: fills the barline and gap tables; 1 on success.
class IRecogBarlineDetection {
 public:
  virtual ~IRecogBarlineDetection() = default;
  virtual int DetectBarlines(CRecogPageContext& context) = 0;
};

// Groups the staves into systems and registers them with the page builder; non-zero on success.
class IRecogSystemGrouping {
 public:
  virtual ~IRecogSystemGrouping() = default;
  virtual int GroupSystems(CRecogPageContext& context) = 0;
};

// The page localiser's barline manager: items ordered by key, then by x.
class IRecogBarlineItems {
 public:
  virtual ~IRecogBarlineItems() = default;
  virtual void InsertItemSorted(int key, int left, int top, int right, int bottom, int value1, int value2) = 0;
};

// The symbol stage and the optional stave refinement before it.
class IRecogSymbolStage {
 public:
  virtual ~IRecogSymbolStage() = default;
  virtual void RefineStaves(CRecogPageContext& context, RecogPageRequest& request, IRecogProgress* progress) = 0;
  virtual int RecognizeSymbols(CRecogPageContext& context, RecogPageRequest& request, IRecogProgress* progress) = 0;
  virtual void ReleaseTextRecognizer() = 0;
};

// Stages of the page driver, in the order it runs them.
enum class RecogStage {
  RunLengths,
  Staves,
  BeginPage,
  Barlines,
  Systems,
  BarlineItems,
  RefineStaves,
  Symbols,
};
const char* RecogStageName(RecogStage stage);

enum class RecogStageStatus {
  Succeeded,
  Failed,
  NotAvailable,  // the driver was given no service for the stage (a tool or test without it)
  Stopped,       // an observer asked to stop after the previous stage
};
const char* RecogStageStatusName(RecogStageStatus status);

// Sees the page context after each stage, before the page's tables are released (the
// stage-dump tool and tests). Returning false stops the page there.
class IRecogPageObserver {
 public:
  virtual ~IRecogPageObserver() = default;
  virtual bool AfterStage(RecogStage stage, RecogStageStatus status, const CRecogPageContext& context) = 0;
};

// Everything the page driver calls outside its own tables. Null members are "not available".
struct RecogPageServices {
  IRecogMessageSink* messages = nullptr;
  IRecogPageBuilder* pageBuilder = nullptr;
  IRecogStaffDetection* staffByProjection = nullptr;
  IRecogStaffDetection* staffByTracking = nullptr;
  IRecogBarlineDetection* barlines = nullptr;
  IRecogSystemGrouping* systems = nullptr;
  IRecogBarlineItems* barlineItems = nullptr;
  IRecogSymbolStage* symbols = nullptr;
  IRecogPageObserver* observer = nullptr;
  // When projection (the default) finds no stave on a page with ink, tracking reads the
  // page again (the recognition job turns it on; tools that measure one algorithm leave it off).
  bool trackingFallback = false;
  // After staff detection the other algorithm reads the page as well, and where both find
  // staves but not as many, the page's report says so (a stave one of them lost).
  bool crossCheckStaves = false;
};

}  // namespace cant::recog
