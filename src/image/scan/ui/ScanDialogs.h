#pragma once
// The scan dialogs on Qt Widgets: the scan dialog (preview, crop rectangle, resolution and
// brightness, single pages and batches), the small prompts around it, the device list, and the
// application's Acquire and Select Scanner commands with what they do with the pages.
// Every control's objectName is its control id. The decisions without windows are in
// image/scan/ScanAdvice.h.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "image/Gear.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class CWinApp;

namespace cant {

class CPreviewWnd;

// Setting ids of scanning (internal set).
constexpr unsigned kSetScanFlags = 208, kSetScanResolution = 209, kSetScanBrightness = 210,
                   kSetScanAdvice = 214, kSetScanChooseFirst = 215, kSetScanDepth = 216, kSetImageFolder = 268;
// The name of the chosen scanner device (internal string setting, empty: the first listed).
constexpr unsigned kSetScanDevice = 211;

// The pending recognition path: the file the last Acquire saved for recognition ("" after a
// cancelled scan dialog).
extern std::string g_lastScanFile;

// Small dialogs and questions by template id (372 Select Scanner advice, 373 blank preview,
// 204 next page, 182 after scanning, 333 the resolution advice, 24633 the not-ready retry);
// tests answer them through this hook instead of windows. The result is the button's result.
using ScanPromptHook = std::function<int(int dialogId, const std::string& text)>;
void SetScanPromptHook(ScanPromptHook hook);
// File name for saving scanned pages (tests); empty answer: cancelled. `filter` in and out.
using ScanSaveNameHook = std::function<std::string(int* filter)>;
void SetScanSaveNameHook(ScanSaveNameHook hook);
// How recognition of the saved file is requested (default: the score template's new document
// with request flag 0x1).
void SetScanRecognitionRequest(std::function<void(const std::string& path)> request);

class CScanDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CScanDlg(QWidget* parent = nullptr);
  ~CScanDlg() override;

  // Pages kept after the dialog closed with OK (the caller takes them).
  std::vector<HeldSlot> TakePages();

  void OnPreview();
  void OnFinalScan();
  void OnResetToDefault();
  void OnAutoResolution();
  void OnDeskew();
  void OnCropping();
  void OnInvert();
  void OnSelectScanner();
  void OnResolutionScroll(int code, int thumb);
  void OnBrightnessScroll(int code, int thumb);
  void reject() override;

  HeldSlot pageSlots[32] = {};
  int pageCount = 0;
  HeldSlot previewSlot = nullptr;
  HeldSlot deskewedSlot = nullptr;
  HeldSlot displayedSlot = nullptr;
  double previewSkew = 0;
  bool hasPreview = false;
  CRect cropRect;
  bool dragging = false;
  int dragEdges = 0;
  bool autoPreviewPending = true;
  bool batchActive = false;
  int batchTotal = 0;
  int suggestedResolution = -1;
  int manualResolution = 350;
  int resolutionPrompts = 0;
  int pagesToScan = 1;
  int resolution = 350;
  bool deskew = true;
  bool autoResolution = false;
  int brightness = -25;
  bool multiPage = false;
  int previewDpi = 100;
  CPreviewWnd* preview = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Post(void (CScanDlg::*command)());
  void SetStatus(const std::string& text);
  void EnableButtons(bool on);
  void QueueScanSettings(bool forPreview);
  void AfterPreview();
  void ApplyAutoResolution();
  void ApplyCropping();
  void ShowResolution();
  void ShowBrightness();
  void FreePreview();
  void FreePages();
  void EndBatch(bool freePages);
  void SaveSettings();
  void ShowDisplayed();
  void RedrawPreview();
  bool Grey() const;

  QPushButton* m_preview = nullptr;
  QPushButton* m_finalScan = nullptr;
  QPushButton* m_reset = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_select = nullptr;
  QCheckBox* m_autoRes = nullptr;
  QCheckBox* m_crop = nullptr;
  QCheckBox* m_previewOnOpen = nullptr;
  QCheckBox* m_deskew = nullptr;
  QCheckBox* m_invert = nullptr;
  QScrollBar* m_resBar = nullptr;
  QScrollBar* m_brightBar = nullptr;
  QLabel* m_resText = nullptr;
  QLabel* m_brightText = nullptr;
  QLabel* m_status = nullptr;
  QWidget* m_overlay = nullptr;
};

// Select Scanner: the advice (setting 214), then the device list; depth 8 again.
void SelectScannerCommand(QWidget* parent);
// Acquire: the scan dialog, then the question what to do with the pages.
void AcquireCommand(QWidget* parent);
// Saves the pages as one TIFF (and requests recognition); false when cancelled or failed (the
// pages are kept then). The slots are freed and the list emptied on success.
bool SaveScannedPages(std::vector<HeldSlot>& pages, bool recognise, QWidget* parent);
// Puts the pages into a new page-image document; the list is emptied.
bool OpenScannedPages(std::vector<HeldSlot>& pages);
void DiscardScannedPages(std::vector<HeldSlot>& pages);

// Maps Acquire (32867) and Select Scanner (32868) on the application, fills the scanner
// services of the shell, and installs the progress window that waits for a transfer.
void InstallScanCommands(CWinApp* app);

}  // namespace cant
