#pragma once
// PDF pages become a multi-page TIFF file beside the PDF (8-bit grey, 350 dpi), which is then
// opened like any other page-image file. ConvertPdfToTiff decides whether a conversion is
// needed, asks about an existing TIFF, and reports a failed conversion; the questions go
// through an IPdfConvertUi (message boxes in the application, scripted answers in tests).
// A file beside the PDF that the conversion did not write is never replaced: when one is in
// the way, or the PDF's folder cannot be written, the TIFF goes to the user's cache folder.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/ImageLib.h"

namespace cant {

constexpr uint32_t kStrPdfConversionFailed = 63044;  // "PDF to Tiff conversion failed."

// "File already exists" dialog (template 302): the existing TIFF and the user's choice.
struct CPdfToTiffFileExistDlg {
  enum : int32_t { kDeleteAndConvert = 0, kUseExisting = 1 };
  std::string existingPath;              // control 1185
  int32_t reuseChoice = kDeleteAndConvert;  // radio group from 1179
};

// Modeless "converting" notice (template 301).
struct CPDFtoTIFFDlg {
  std::string pdfPath;   // control 1185
  std::string tiffPath;  // control 1186
  std::string note;      // why the TIFF is not beside the PDF; empty when it is
};

class IPdfConvertUi {
 public:
  virtual ~IPdfConvertUi() = default;
  // Runs the file-exists dialog modally; false when cancelled, else dlg.reuseChoice holds the
  // answer.
  virtual bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) = 0;
  // Shows the notice and paints it once before the conversion blocks the thread.
  virtual void BeginProgress(const CPDFtoTIFFDlg& dlg) = 0;
  // Pages converted so far, while the notice is up (the image window converts in the background).
  virtual void Progress(int done, int total) { (void)done, (void)total; }
  virtual void EndProgress() = 0;
  // A message box with the stop icon showing the string of the given id and, below it, the
  // detail: the PDF file and what went wrong with it (PdfFailureDetail), or empty.
  virtual void ShowError(uint32_t stringId, const std::string& detail) = 0;
  // An information message after a conversion that succeeded with a reservation.
  virtual void ShowNote(const std::string& text) { (void)text; }
};

// The questions of the 2-argument ConvertPdfToTiff; the application installs its dialogs at
// start-up. Without one, an existing TIFF counts as cancelled and failures are silent.
void SetPdfConvertUi(IPdfConvertUi* ui);
IPdfConvertUi* GetPdfConvertUi();

// True when a TIFF file is at tiffPath afterwards, made now or kept from an earlier conversion.
// A conversion takes the first kPdfMaxConvertedPages pages of a longer PDF and says so in a note.
// These forms never write elsewhere: a file at tiffPath that the conversion did not make is
// reported as a failure and left alone.
bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath);
bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui);
// As above, but a foreign file at tiffPath or a folder that cannot be written sends the
// conversion to PdfCacheTiffPath(pdfPath) instead (reused there while the PDF is unchanged);
// *placedAt receives the TIFF to open.
bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui,
                      std::string* placedAt);

// What opening a PDF comes to, decided (and asked about) before anything is converted.
struct PdfConversionPlan {
  enum Action { kCancelled, kFailed, kUseExisting, kConvert };
  Action action = kFailed;
  std::string tiffPath;  // the TIFF to open, or to write
  std::string note;      // why that is not beside the PDF; empty when it is
  bool inCache = false;
};
// The steps of ConvertPdfToTiff before the conversion: the question about an existing TIFF of
// the conversion's own, the move to the cache (when allowed) for a foreign file or a folder
// that cannot be written. A failure has been reported through the ui when kFailed comes back.
PdfConversionPlan PlanPdfConversion(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui,
                                    bool mayUseCache);

// The cache folder of converted PDFs: $XDG_CACHE_HOME/Cantorelle (~/.cache/Cantorelle without it).
std::string PdfCacheFolder();
// The cache file of a PDF, named after its absolute path, size and modification time; empty
// when the PDF cannot be read.
std::string PdfCacheTiffPath(const std::string& pdfPath);
bool FileCanBeOpened(const std::string& path);

// True when the TIFF at `path` was written by the PDF conversion (and not since replaced by
// another program or an edited save): only such a file is deleted to convert again.
bool IsPdfConversionOutput(const std::string& path);

// Largest rendered page: no side above what the image library and the screen's bitmaps take,
// and no more pixels than a few hundred megabytes of rendering hold.
constexpr int kPdfMaxPageSide = 32767;
constexpr int64_t kPdfMaxPagePixels = int64_t{64} << 20;

// Lowers *xDpi and *yDpi (keeping their ratio) until a page of widthPts x heightPts points fits
// the limits above; false when no resolution of at least 1 dpi does.
bool FitPdfPage(double widthPts, double heightPts, int* xDpi, int* yDpi);

// The converter's results.
enum PdfConvertResult : int {
  kPdfOk = 0,
  kPdfCannotOpen = 1,
  kPdfNoPages = 2,
  kPdfBadArguments = 3,
  kPdfPageTooLarge = 4,
  kPdfRenderFailed = 5,
  kPdfWriteFailed = 6,
  kPdfCancelled = 7,
  kPdfEncrypted = 8,  // the PDF opens only with a password
};

struct PdfConversionReport {
  int reducedPages = 0;  // pages rendered below the asked resolution to fit the limits
  int lowestDpi = 0;     // the lowest horizontal resolution used for them
  int pdfPages = 0;      // pages of the PDF
  int leftOut = 0;       // its pages past the job's page limit, not converted
  std::string failure;   // what went wrong, when the conversion failed (PdfFailureReason's words)
};

// What went wrong with a PDF file that the converter could not open or convert, in words that
// do not name it: "it is not a PDF file", "it is damaged: <the PDF library's reason>", "it is
// encrypted (locked with a password)", "it has no pages", the page that could not be rendered,
// the TIFF that could not be written. Bytes of the file never reach it unescaped.
std::string PdfFailureReason(const std::string& pdfPath, const std::string& tiffPath, int code,
                             const std::string& libraryReason = {});
// The detail line of a failed conversion's message: "<PDF path>: <reason>".
std::string PdfFailureDetail(const std::string& pdfPath, const std::string& reason);

// The pages one conversion takes from a PDF: as many as an image window holds. A longer PDF
// converts its first pages only, whoever opens it (the image window, the recognition and
// association dialogs), and the note below tells the user.
constexpr int kPdfMaxConvertedPages = 32;

// The note after a conversion that kept to the first pages of a longer PDF; empty when every
// page was converted.
std::string PdfLeftOutPagesNote(const std::string& pdfPath, const PdfConversionReport& report);

// The note after a conversion that lowered the resolution of some pages; empty when none.
std::string PdfReducedPagesNote(const std::string& pdfPath, const PdfConversionReport& report);

// The converter: renders every page of the PDF (the first maxPages when that is above 0) at xDpi x yDpi (lower for pages too large for
// that, see FitPdfPage) into a multi-page TIFF at tiffPath (bits 8: grey pages; compression: a
// TIFF compression code), written to a temporary file and moved into place only when complete.
// 0 on success, else a failure code and no file at tiffPath.
int PdfToImageConverter(const std::string& pdfPath, const std::string& tiffPath, int xDpi, int yDpi, int bits,
                        int compression, PdfConversionReport* report = nullptr, int maxPages = 0);

// The converter as a job on worker threads: pages are rendered side by side (as many at once
// as the cores and a pixel budget allow), written into the TIFF in order, and, when asked for,
// handed over one by one as they are done, so the first page can be shown at once.
class PdfConversionJob {
 public:
  struct Options {
    int xDpi = 350, yDpi = 350;
    int compression = 5;      // LZW
    bool handOver = false;    // keep a copy of every page for TakePages
    int renderThreads = 0;    // 0: chosen from the cores
    int maxPages = 0;         // the first pages only (0: every page); the rest is left out
  };
  PdfConversionJob(std::string pdfPath, std::string tiffPath, Options options);
  // Cancels a running job and waits for it; an unfinished TIFF is not put in place.
  ~PdfConversionJob();
  PdfConversionJob(const PdfConversionJob&) = delete;
  PdfConversionJob& operator=(const PdfConversionJob&) = delete;

  void Start();
  void Cancel();
  // Blocks until `count` pages have been handed over (or written) or the job has ended; true
  // when they have.
  bool WaitForPages(int count);
  // Blocks until the job has ended; its result.
  int Wait();
  // The pages handed over since the last call, in page order; the caller owns them.
  std::vector<ImageBuffer*> TakePages();
  bool Finished() const;
  int Result() const;         // meaningful once finished
  int PagesDone() const;      // pages written so far
  int PageTotal() const;      // pages to convert, 0 until the PDF is opened
  PdfConversionReport Report() const;
  const std::string& TiffPath() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cant
