#pragma once
// The dialogs of the image side: the threshold dialog (grey page to black and white), the
// rotate dialog and the image information dialog. Each keeps its state and logic in a plain
// class; the Qt dialog binds controls whose objectName is the control id. Everything that
// shows a dialog goes through IImageDocUi, so tests can answer dialogs without windows.
#include <QRect>
#include <cstdint>
#include <string>

#include "base/WinTypes.h"
#include "image/ImageLib.h"

class QWidget;

namespace cant {

constexpr int kIdPreview = 2012;

// "Thresholding": grey levels below `threshold` become black.
class CThresholdDlg {
 public:
  void HideExplanation() { showExplanation = false; }
  // The percentage text of static 2178.
  static std::string PercentText(int threshold);

  int32_t threshold = 128;
  int32_t applyToAll = 1;
  bool showExplanation = true;
  bool showApplyToAll = true;
  // Where the dialog opens (screen coordinates); a null rectangle: where it is placed.
  QRect placement;
};

// "Rotate": the angle and whether the page grows to hold the turned image.
class CRotateDlg {
 public:
  enum Mode : int32_t { kClip = 0, kExpand = 1 };
  double angleDegrees = 45.0;
  int32_t rotateMode = kExpand;
};

// "Image Info".
class CImageInfoDlg {
 public:
  enum Unit : int { kPixel = 0, kInch = 1, kMillimetre = 2 };
  struct Values {
    std::string bits, width, height, xres, yres, sizeUnit, resUnit;
  };

  void SetImage(const ImageBuffer* image) { shownImage = image; }
  void SetFilePath(const std::string& path, int page);
  // The texts of the value statics for a unit, from shownImage's header.
  Values ComputeValues(int unit) const;
  // The unit the dialog opens with (setting 193) and the one OK stores.
  static int StoredUnit();
  static void StoreUnit(int unit);

  std::string title;
  int32_t pageNumber = 0;
  std::string fileType;
  std::string folder;
  const ImageBuffer* shownImage = nullptr;
  int32_t bitsPerPixel = 0;
};

// Shows the dialogs; the application's one runs Qt dialogs, tests install scripted answers.
class IImageDocUi {
 public:
  virtual ~IImageDocUi() = default;
  // IDOK, IDCANCEL or kIdPreview; the dialog's fields hold the answer.
  virtual int RunThreshold(CThresholdDlg& dlg) = 0;
  virtual bool RunRotate(CRotateDlg& dlg) = 0;
  virtual void RunImageInfo(CImageInfoDlg& dlg) = 0;
  // The file-save dialog of the image document: `path` holds the start name and receives the
  // chosen path; `filterIndex` (1 to 4) the filter shown and chosen. False when cancelled.
  virtual bool AskSaveImagePath(std::string& path, int& filterIndex, const std::string& folder) = 0;
  // The file a "Save as PDF" writes; false when cancelled.
  virtual bool AskPdfPath(std::string& path) = 0;
};

// The UI in use (the Qt dialogs unless another one is installed); returns the previous one.
IImageDocUi* GetImageDocUi();
IImageDocUi* SetImageDocUi(IImageDocUi* ui);

// The Qt dialogs.
class CImageDocQtUi : public IImageDocUi {
 public:
  int RunThreshold(CThresholdDlg& dlg) override;
  bool RunRotate(CRotateDlg& dlg) override;
  void RunImageInfo(CImageInfoDlg& dlg) override;
  bool AskSaveImagePath(std::string& path, int& filterIndex, const std::string& folder) override;
  bool AskPdfPath(std::string& path) override;
};

// The Qt dialog of a threshold dialog's state, for the UI and tests; the caller runs it.
QWidget* CreateThresholdDialog(CThresholdDlg& dlg, QWidget* parent);
QWidget* CreateRotateDialog(CRotateDlg& dlg, QWidget* parent);
QWidget* CreateImageInfoDialog(CImageInfoDlg& dlg, QWidget* parent);

// The converting load's threshold question: the dialog with its explanation and without
// "Apply to all pages", on the user-interface thread only; elsewhere, and when the user
// cancels, the given threshold.
int AskThreshold(int threshold);

// The information dialog for page `pageIndex` (from 0) of an image file; shows nothing when
// the file or the page cannot be read.
void ShowImageFileInfo(const std::string& path, int pageIndex);

}  // namespace cant
