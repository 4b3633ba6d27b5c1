#pragma once
// PDF pages become a multi-page TIFF file beside the PDF (8-bit grey, 350 dpi), which is then
// opened like any other page-image file. ConvertPdfToTiff decides whether a conversion is
// needed, asks about an existing TIFF, and reports a failed conversion; the questions go
// through an IPdfConvertUi (message boxes in the application, scripted answers in tests).
#include <cstdint>
#include <string>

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
};

class IPdfConvertUi {
 public:
  virtual ~IPdfConvertUi() = default;
  // Runs the file-exists dialog modally; false when cancelled, else dlg.reuseChoice holds the
  // answer.
  virtual bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) = 0;
  // Shows the notice and paints it once before the conversion blocks the thread.
  virtual void BeginProgress(const CPDFtoTIFFDlg& dlg) = 0;
  virtual void EndProgress() = 0;
  // A message box with the stop icon showing the string of the given id.
  virtual void ShowError(uint32_t stringId) = 0;
};

// The questions of the 2-argument ConvertPdfToTiff; the application installs its dialogs at
// start-up. Without one, an existing TIFF counts as cancelled and failures are silent.
void SetPdfConvertUi(IPdfConvertUi* ui);
IPdfConvertUi* GetPdfConvertUi();

// True when a TIFF file is at tiffPath afterwards, made now or kept from an earlier conversion.
bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath);
bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui);
bool FileCanBeOpened(const std::string& path);

// True when the TIFF at `path` was written by the PDF conversion (and not since replaced by
// another program or an edited save): only such a file is deleted to convert again.
bool IsPdfConversionOutput(const std::string& path);

// The converter: renders every page of the PDF at xDpi x yDpi into a multi-page TIFF at
// tiffPath (bits 8: grey pages; compression: a TIFF compression code), written to a temporary
// file and moved into place only when complete. 0 on success, else a failure code and no
// file at tiffPath.
int PdfToImageConverter(const std::string& pdfPath, const std::string& tiffPath, int xDpi, int yDpi, int bits,
                        int compression);

}  // namespace cant
