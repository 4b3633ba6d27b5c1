#pragma once
// The PDF conversion's dialogs on Qt Widgets: the "file already exists" question, the
// "converting" notice and the failure message box.
#include "image/PdfConvert.h"

class QLabel;
class QWidget;

namespace cant {

class CPdfConvertDialogs : public IPdfConvertUi {
 public:
  explicit CPdfConvertDialogs(QWidget* parent = nullptr);
  ~CPdfConvertDialogs() override;
  bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) override;
  void BeginProgress(const CPDFtoTIFFDlg& dlg) override;
  void Progress(int done, int total) override;
  void EndProgress() override;
  void ShowError(uint32_t stringId, const std::string& detail) override;
  void ShowNote(const std::string& text) override;

 private:
  QWidget* parent_;
  QWidget* progress_ = nullptr;
  QLabel* pagesLabel_ = nullptr;
};

// Makes the dialogs the ones ConvertPdfToTiff(pdf, tiff) uses; the application calls it once
// at start-up.
void InstallPdfConvertDialogs();

}  // namespace cant
