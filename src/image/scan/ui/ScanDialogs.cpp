/*
 * Carries scanning from the menu command to saved or opened pages. InstallScanCommands plugs the
 * wait, message and device-choice callbacks into the scan code and maps the two commands.
 * AcquireCommand runs CScanDlg modally, takes its pages and then saves them as one TIFF, opens
 * them in the image editor or frees them. Inside the dialog a preview yields the skew, a suggested
 * resolution and the crop rectangle, which the final scan of a page then uses. A follow-up or
 * repeated scan is posted to the event loop, not called directly. Whoever holds a HeldSlot has to
 * free it or hand it on.
 */
#include "image/scan/ui/ScanDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/ShellServices.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/PreviewWnd.h"
#include "image/scan/ScanAdvice.h"
#include "image/scan/ScanAnalysis.h"
#include "image/scan/ScanDriver.h"
#include "platform/scanner/ScanConnection.h"

namespace cant {

// Set once a save has succeeded, before recognition is requested; cleared when the scan dialog is
// cancelled.
std::string g_lastScanFile;

namespace {

constexpr unsigned kStrImproperCaption = 333, kStrAdvice = 306, kStrReset = 24748, kStrIgnore = 24600,
                   kStrInitializing = 24624, kStrPrescanning = 24635, kStrScanning = 24632, kStrScanningPage = 24631,
                   kStrDeskewing = 24685, kStrNotReady = 24633, kStrSaveFailed = 24680;
// Two results share 1024 without clashing because they belong to different prompts: the one after
// a page and the one after the dialog.
constexpr int kResultBW = 4, kResultFinish = 1024, kResultOpenPages = 1024;
// These ids name a question to the prompt hook, and RunPrompt also uses them as the object name of
// its window.
constexpr int kDlgSelectAdvice = 372, kDlgBlank = 373, kDlgNextPage = 204, kDlgPostScan = 182,
              kAskAdvice = 333, kAskRetry = 24633;
constexpr int kSaveUncompressed = 40, kSaveG4 = 0x40028;
constexpr UINT kIdSelectScanner = 32868;

constexpr const char* kNoScanner = "No scanner was found. Connect a scanner, switch it on and try again.";

// Why a scan gave no page: no scanner at all, or one that did not deliver.
std::string ScanFailureText() { return TakeScanFoundNoScanner() ? kNoScanner : LoadString(kStrNotReady); }

// While set, it answers RunPrompt, AskTwoButtons, ShowInfo, the device list and the scan library's
// messages in place of a window.
ScanPromptHook g_promptHook;
ScanSaveNameHook g_saveNameHook;
std::function<void(const std::string&)> g_recognitionRequest;

// The string table's printf-style texts ("%d", "%u").
template <typename... Args>
std::string Printf(const std::string& format, Args... args) {
  // snprintf cuts the text at 511 characters and still ends it with a null. The arguments must
  // match the placeholders of the string table's text, which the compiler cannot check here.
  char buf[512];
  std::snprintf(buf, sizeof buf, format.c_str(), args...);
  return buf;
}

IPropertiesOwner* Props() { return GetAppProperties(); }
// The fallback applies only when there is no properties owner; a stored 0 comes back as 0.
int SettingInt(unsigned id, int fallback) { return Props() ? Props()->GetInt(id) : fallback; }
// The default 406 is 256 + 128 + 16 + 4 + 2: several pages, automatic resolution, cropping,
// preview on opening and deskewing are on, while inverting (32) is off.
DWORD SettingFlags() { return Props() ? Props()->GetDword(kSetScanFlags) : 406; }

struct Button {
  std::string label;
  int result;
};

// A small dialog of a text and buttons (and a check box); the hook answers in tests.
int RunPrompt(int id, QWidget* parent, const std::string& caption, const std::string& text,
              const std::vector<Button>& buttons, const std::string& checkText = {}, bool* checked = nullptr) {
  // With the hook in place `checked` is not written, so the caller's initial value stands.
  if (g_promptHook) return g_promptHook(id, text);
  QDialog d(parent);
  d.setObjectName(QString::number(id));
  d.setWindowTitle(QString::fromStdString(caption));
  auto* v = new QVBoxLayout(&d);
  auto* label = new QLabel(QString::fromStdString(text));
  label->setWordWrap(true);
  v->addWidget(label);
  QCheckBox* check = nullptr;
  if (!checkText.empty()) {
    check = new QCheckBox(QString::fromStdString(checkText));
    check->setObjectName("4");
    v->addWidget(check);
  }
  // The row has no parent until addLayout below; that call also hands its buttons to the dialog,
  // which deletes them when it goes out of scope.
  auto* row = new QHBoxLayout;
  // 2 is the result of the Cancel buttons, so closing the window or pressing Escape without a
  // click counts as Cancel.
  int result = 2;
  for (const Button& b : buttons) {
    auto* pb = new QPushButton(QString::fromStdString(b.label));
    pb->setObjectName(QString::number(b.result));
    // The result code is captured by value because `b` changes with the loop; `d` and `result` may
    // go by reference since exec() returns before they end.
    QObject::connect(pb, &QPushButton::clicked, &d, [&d, &result, r = b.result] {
      result = r;
      d.done(r);
    });
    row->addWidget(pb);
  }
  v->addLayout(row);
  d.exec();
  if (check && checked) *checked = check->isChecked();
  return result;
}

// Accepts an empty slot and leaves the variable null, so freeing twice through the same variable
// does no harm.
void FreeHeld(HeldSlot& slot) {
  if (slot) HeldFree(&slot);
  slot = nullptr;
}

// The device list, read off the user-interface thread while the window keeps painting.
std::vector<scanner::ScanDeviceInfo> FetchDevices() {
  std::vector<scanner::ScanDeviceInfo> list;
  std::atomic<bool> done{false};
  // The thread writes to locals by reference, so join() has to come before the return. The list is
  // not read here until then.
  std::thread t([&] {
    scanner::ListScanDevices(&list);
    done = true;
  });
  while (!done) {
    // User input is held back, so no second command can start while the devices are being read,
    // but painting goes on.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(5);
  }
  t.join();
  return list;
}

// Installed as the select-source handler. A choice goes both to the driver, for the next scan, and
// to the settings, for later sessions; false means that neither was touched. `window` must have
// been passed as a QWidget pointer, as the void pointer is cast straight back.
bool SelectDevice(void* window) {
  auto* parent = static_cast<QWidget*>(window);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<scanner::ScanDeviceInfo> devices = FetchDevices();
  QApplication::restoreOverrideCursor();
  if (g_promptHook) {
    // Tests pick by index; -1 keeps the stored device.
    std::string names;
    for (const auto& d : devices) names += d.name + "\n";
    int pick = g_promptHook(2122, names);
    // This also covers an empty list, where no index is valid.
    if (pick < 0 || pick >= static_cast<int>(devices.size())) return false;
    SetScanDeviceName(devices[size_t(pick)].name);
    if (Props()) Props()->SetString(kSetScanDevice, devices[size_t(pick)].name);
    return true;
  }
  QDialog d(parent);
  d.setWindowTitle("Select Scanner");
  auto* v = new QVBoxLayout(&d);
  auto* list = new QListWidget;
  list->setObjectName("1000");
  const std::string current = GetScanDeviceName();
  // One row is added per device in the same order, so the row number serves as the index into
  // `devices` after the dialog closes.
  for (const auto& dev : devices) {
    list->addItem(QString::fromStdString(dev.vendor + " " + dev.model + " (" + dev.name + ")"));
    if (dev.name == current) list->setCurrentRow(list->count() - 1);
  }
  if (devices.empty()) v->addWidget(new QLabel(QString::fromStdString(LoadString(kStrNotReady))));
  v->addWidget(list);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  v->addWidget(box);
  // The row is -1 when nothing is selected, as with an empty list; OK then counts as no choice.
  if (d.exec() != QDialog::Accepted || list->currentRow() < 0) return false;
  const std::string name = devices[size_t(list->currentRow())].name;
  SetScanDeviceName(name);
  if (Props()) Props()->SetString(kSetScanDevice, name);
  return true;
}

// A question with two buttons; the message-box hook of the program answers it in tests
// (yes = the first button).
bool AskTwoButtons(int id, QWidget* parent, const std::string& caption, const std::string& text,
                   const std::string& first, const std::string& second) {
  if (g_promptHook) return g_promptHook(id, text) == 1;
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::Question);
  QPushButton* a = box.addButton(QString::fromStdString(first), QMessageBox::AcceptRole);
  box.addButton(QString::fromStdString(second), QMessageBox::RejectRole);
  box.exec();
  // Closing the box in another way is not a click on the first button, so it gives false like the
  // second button.
  return box.clickedButton() == a;
}

void ShowInfo(QWidget* parent, const std::string& text) {
  if (g_promptHook) {
    g_promptHook(0, text);
    return;
  }
  fw::ShowMessageBox(text, fw::MB_OK | fw::MB_ICONINFORMATION, {}, parent);
}

// Waits for a transfer under a progress window whose Cancel stops it.
void WaitWithProgress(const std::function<bool()>& done, const std::function<void()>& cancel) {
  // Widgets may only be used on the application's thread. Elsewhere, or without an application,
  // this just polls every 5 ms and offers no Cancel.
  if (!qApp || QThread::currentThread() != qApp->thread()) {
    while (!done()) QThread::msleep(5);
    return;
  }
  // Minimum and maximum both 0 make a busy bar, as there is no known amount of work.
  QProgressDialog progress(QString::fromStdString(LoadString(kStrScanning)), "Cancel", 0, 0,
                           QApplication::activeWindow());
  progress.setWindowModality(Qt::ApplicationModal);
  // A wait shorter than 400 ms shows no window.
  progress.setMinimumDuration(400);
  bool cancelled = false;
  QObject::connect(&progress, &QProgressDialog::canceled, [&] {
    // The flag passes on the first cancel only, should the signal come again.
    if (!cancelled) cancel();
    cancelled = true;
  });
  // A cancel does not leave the loop: it goes on until the transfer itself reports done, so the
  // caller does not resume while the transfer is still running.
  while (!done()) {
    // Input has to be let through for Cancel to work. Other handlers and posted calls can
    // therefore run before the wait returns, which is why the scan dialog disables its buttons
    // before ScanPage.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

}  // namespace

void SetScanPromptHook(ScanPromptHook hook) { g_promptHook = std::move(hook); }
void SetScanSaveNameHook(ScanSaveNameHook hook) { g_saveNameHook = std::move(hook); }
void SetScanRecognitionRequest(std::function<void(const std::string&)> request) {
  g_recognitionRequest = std::move(request);
}

// ---- the scan dialog ----

namespace {
// Draws the crop outline over the preview's picture (inverting what lies below).
class CropOverlay : public QWidget {
 public:
  explicit CropOverlay(CPreviewWnd* preview) : QWidget(preview), m_preview(preview) {
    // Clicks go through to the preview below, where CScanDlg::eventFilter turns them into crop
    // drags.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    preview->installEventFilter(this);
    setGeometry(preview->rect());
  }

 protected:
  // Only watches the preview to keep the same size and repaint with it; false lets the preview
  // handle the event itself.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_preview && event->type() == QEvent::Resize) setGeometry(m_preview->rect());
    if (watched == m_preview && event->type() == QEvent::UpdateRequest) update();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    m_preview->DrawCropOutline(p);
  }

 private:
  CPreviewWnd* m_preview;
};
}  // namespace

// Builds the controls, connects them and then loads the settings. Control ids serve as object
// names, so a control can be found by number. ApplyAutoResolution comes last, since it settles the
// resolution from the values loaded before it.
CScanDlg::CScanDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("130");
  setWindowTitle("Scan");
  auto* grid = new QGridLayout(this);
  preview = new CPreviewWnd(this);
  preview->setObjectName("1088");
  preview->setMinimumSize(300, 400);
  // Without tracking, moves would arrive only with a button held, and the cursor could not change
  // over the crop edges.
  preview->setMouseTracking(true);
  preview->installEventFilter(this);
  m_overlay = new CropOverlay(preview);
  grid->addWidget(preview, 0, 0, 12, 1);

  auto button = [&](int id, const char* text, int row) {
    auto* b = new QPushButton(text);
    b->setObjectName(QString::number(id));
    grid->addWidget(b, row, 1, 1, 2);
    return b;
  };
  auto check = [&](int id, const char* text, int row, int col) {
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::number(id));
    grid->addWidget(c, row, col);
    return c;
  };
  m_preview = button(1025, "&Preview", 0);
  m_finalScan = button(1024, "Final &Scan", 1);
  m_reset = button(1026, "Reset to &Default", 2);
  m_select = button(2122, "Select Scanner", 3);
  m_cancel = button(2, "Cancel", 4);
  m_autoRes = check(1045, "&Resolution", 5, 1);
  m_crop = check(1042, "&Cropping", 5, 2);
  m_previewOnOpen = check(1041, "&Preview", 6, 1);
  m_deskew = check(1040, "&Deskew", 6, 2);
  m_invert = check(1043, "&Invert", 7, 1);
  m_resBar = new QScrollBar(Qt::Horizontal);
  m_resBar->setObjectName("1169");
  m_resBar->setRange(kScanMinResolution, kScanMaxResolution);
  m_resText = new QLabel;
  m_resText->setObjectName("1089");
  grid->addWidget(m_resBar, 8, 1);
  grid->addWidget(m_resText, 8, 2);
  m_brightBar = new QScrollBar(Qt::Horizontal);
  m_brightBar->setObjectName("1170");
  m_brightBar->setRange(-100, 100);
  m_brightText = new QLabel;
  m_brightText->setObjectName("1097");
  grid->addWidget(m_brightBar, 9, 1);
  grid->addWidget(m_brightText, 9, 2);
  m_status = new QLabel;
  m_status->setObjectName("1094");
  m_status->setMinimumWidth(220);
  grid->addWidget(m_status, 10, 1, 1, 2);

  connect(m_preview, &QPushButton::clicked, this, &CScanDlg::OnPreview);
  connect(m_finalScan, &QPushButton::clicked, this, &CScanDlg::OnFinalScan);
  connect(m_reset, &QPushButton::clicked, this, &CScanDlg::OnResetToDefault);
  connect(m_select, &QPushButton::clicked, this, &CScanDlg::OnSelectScanner);
  connect(m_cancel, &QPushButton::clicked, this, &CScanDlg::reject);
  // `clicked` fires for the user's clicks but not for setChecked, so code that sets a box must
  // call the matching handler's work itself, as OnResetToDefault does.
  connect(m_autoRes, &QCheckBox::clicked, this, &CScanDlg::OnAutoResolution);
  connect(m_deskew, &QCheckBox::clicked, this, &CScanDlg::OnDeskew);
  connect(m_crop, &QCheckBox::clicked, this, &CScanDlg::OnCropping);
  connect(m_invert, &QCheckBox::clicked, this, &CScanDlg::OnInvert);
  connect(m_resBar, &QScrollBar::actionTriggered, this, [this](int action) {
    static const int kCodes[] = {-1, kScrollLineRight, kScrollLineLeft, kScrollPageRight, kScrollPageLeft,
                                 kScrollThumbTrack, -1, -1, -1};
    const int code = action >= 0 && action < 9 ? kCodes[action] : -1;
    if (code >= 0) OnResolutionScroll(code, m_resBar->sliderPosition());
  });
  connect(m_brightBar, &QScrollBar::actionTriggered, this, [this](int action) {
    static const int kCodes[] = {-1, kScrollLineRight, kScrollLineLeft, kScrollPageRight, kScrollPageLeft,
                                 kScrollThumbTrack, -1, -1, -1};
    const int code = action >= 0 && action < 9 ? kCodes[action] : -1;
    if (code >= 0) OnBrightnessScroll(code, m_brightBar->sliderPosition());
  });

  // OnInitDialog: the settings.
  const DWORD flags = SettingFlags();
  // manualResolution keeps the user's own value, so that it is there to return to when automatic
  // resolution is off or has no suggestion.
  resolution = manualResolution = SettingInt(kSetScanResolution, 350);
  resolution = std::clamp(resolution, kScanMinResolution, kScanMaxResolution);
  brightness = std::clamp(SettingInt(kSetScanBrightness, -25), -100, 100);
  deskew = flags & 2;
  autoResolution = flags & 128;
  multiPage = flags & 256;
  m_deskew->setChecked(deskew);
  m_previewOnOpen->setChecked(flags & 4);
  m_crop->setChecked(flags & 16);
  m_invert->setChecked(flags & 32);
  m_autoRes->setChecked(autoResolution);
  // Both boxes need a measured picture and stay disabled until AfterPreview has one.
  m_autoRes->setEnabled(false);
  m_crop->setEnabled(false);
  ShowResolution();
  ShowBrightness();
  ApplyAutoResolution();
}

// The preview widget is still alive here, as the base class deletes children later, so FreePreview
// can detach its image. Pages already taken by TakePages are null and are passed over.
CScanDlg::~CScanDlg() {
  FreePreview();
  FreePages();
}

// Hands the pages over in scan order. The slots are set to null so that the destructor does not
// free them; from then on the caller has to.
std::vector<HeldSlot> CScanDlg::TakePages() {
  std::vector<HeldSlot> out;
  for (int i = 0; i < 32; ++i)
    if (pageSlots[i]) out.push_back(pageSlots[i]), pageSlots[i] = nullptr;
  pageCount = 0;
  return out;
}

// True for depth 8, also when there are no settings. Choosing "Scan in B/W" stores depth 1 and
// makes it false.
bool CScanDlg::Grey() const { return SettingInt(kSetScanDepth, 8) == 8; }

// Queued, so the running handler returns first and repeated scans do not pile up on the stack. Qt
// drops the call if the dialog is destroyed before it is delivered.
void CScanDlg::Post(void (CScanDlg::*command)()) {
  QMetaObject::invokeMethod(this, [this, command] { (this->*command)(); }, Qt::QueuedConnection);
}

void CScanDlg::SetStatus(const std::string& text) {
  m_status->setText(QString::fromStdString(text));
  // Painted at once, because the scan that follows may keep the event loop from getting to it.
  m_status->repaint();
}

// Covers the push buttons alone; the check boxes and bars are not touched.
void CScanDlg::EnableButtons(bool on) {
  for (QPushButton* b : {m_preview, m_finalScan, m_reset, m_cancel, m_select}) b->setEnabled(on);
}

void CScanDlg::RedrawPreview() {
  preview->update();
  if (m_overlay) m_overlay->update();
}

void CScanDlg::ShowResolution() {
  m_resBar->setValue(resolution);
  m_resText->setText(QString::fromStdString(FormatScanResolution(resolution)));
}

void CScanDlg::ShowBrightness() {
  m_brightBar->setValue(brightness);
  m_brightText->setText(QString::fromStdString(FormatScanBrightness(brightness)));
}

// The new value is worked out from the scroll code and the current `resolution`, then written back
// to the bar with its signals blocked.
void CScanDlg::OnResolutionScroll(int code, int thumb) {
  resolution = ScrollScanResolution(code, thumb, resolution);
  QSignalBlocker block(m_resBar);
  ShowResolution();
}

void CScanDlg::OnBrightnessScroll(int code, int thumb) {
  brightness = ScrollScanBrightness(code, thumb, brightness);
  QSignalBlocker block(m_brightBar);
  ShowBrightness();
}

void CScanDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Cleared on the first show so that a later show does not scan again. The preview is posted,
  // which lets the dialog finish opening first.
  if (autoPreviewPending) {
    autoPreviewPending = false;
    if (m_previewOnOpen->isChecked()) Post(&CScanDlg::OnPreview);
  }
}

void CScanDlg::ApplyAutoResolution() {
  autoResolution = m_autoRes->isChecked();
  // A suggestion below 1 means there is none: with the box ticked, suggestedResolution 0 and
  // manualResolution 350, the result is 350.
  if (autoResolution && suggestedResolution >= 1)
    resolution = suggestedResolution;
  else
    resolution = manualResolution;
  resolution = std::clamp(resolution, kScanMinResolution, kScanMaxResolution);
  m_resBar->setEnabled(!autoResolution);
  m_resText->setEnabled(!autoResolution);
  ShowResolution();
}

void CScanDlg::OnAutoResolution() { ApplyAutoResolution(); }

void CScanDlg::ShowDisplayed() {
  // displayedSlot only points at one of the two preview images and is not freed on its own.
  // Inverting is a display setting here; the stored preview stays as it is.
  displayedSlot = deskew && deskewedSlot ? deskewedSlot : previewSlot;
  preview->invertDisplay = m_invert->isChecked();
  preview->SetHeldImage(displayedSlot, true);
  preview->cropOutline = cropRect;
  RedrawPreview();
}

// The straight and the original preview are both kept, so the box only switches between them and
// nothing is rotated again.
void CScanDlg::OnDeskew() {
  deskew = m_deskew->isChecked();
  if (hasPreview) ShowDisplayed();
}

void CScanDlg::ApplyCropping() {
  // Starts from an empty rectangle, so an unticked box or a missing preview leaves it empty, which
  // QueueScanSettings takes as the whole glass. A rectangle drawn by hand is replaced as well.
  cropRect = CRect();
  if (hasPreview && m_crop->isChecked()) preview->FindContentRect(&cropRect);
  preview->cropOutline = cropRect;
  RedrawPreview();
}

void CScanDlg::OnCropping() { ApplyCropping(); }

void CScanDlg::OnInvert() {
  if (!hasPreview) return;
  preview->invertDisplay = m_invert->isChecked();
  preview->SetHeldImage(displayedSlot, true);
  RedrawPreview();
}

void CScanDlg::OnSelectScanner() { SelectScannerCommand(this); }

// 350 and -25 are the same defaults the constructor falls back to. The resolution, preview and
// invert boxes keep their state. ApplyAutoResolution must follow the change of manualResolution to
// bring it to the bar.
void CScanDlg::OnResetToDefault() {
  manualResolution = 350;
  brightness = -25;
  m_deskew->setChecked(true);
  deskew = true;
  m_crop->setChecked(true);
  ApplyCropping();
  multiPage = true;
  ApplyAutoResolution();
  ShowBrightness();
  if (hasPreview) ShowDisplayed();
}

void CScanDlg::FreePreview() {
  // The widget lets go of the image before the slots are freed; otherwise it would go on showing
  // freed memory.
  if (preview) preview->SetHeldImage(nullptr, false);
  displayedSlot = nullptr;
  FreeHeld(previewSlot);
  FreeHeld(deskewedSlot);
  hasPreview = false;
}

void CScanDlg::FreePages() {
  for (int i = 31; i >= 0; --i) FreeHeld(pageSlots[i]);
  pageCount = 0;
}

// False keeps the pages and their count for TakePages. With batchActive off, the next final scan
// starts counting at 0.
void CScanDlg::EndBatch(bool freePages) {
  batchActive = false;
  if (freePages) FreePages();
}

// Must run right before ScanPage, which uses the queue and empties it. Clearing first keeps
// entries of a scan that never ran from being added to.
void CScanDlg::QueueScanSettings(bool forPreview) {
  ClearScanQueue();
  const int dpi = forPreview ? 100 : resolution;
  AddScanCap(3, 0);
  // The dialog's -100 to 100 becomes -1000 to 1000: the default -25 is queued as -250.
  AddScanCap(4, brightness * 10);
  AddScanCap(5, dpi);
  AddScanCap(6, dpi);
  AddScanCap(7, SettingInt(kSetScanDepth, 8));
  // The crop counts only while its preview is current. hasPreview is cleared once a page is kept,
  // so the next page without a new preview is scanned in full, while a retry of the same page
  // keeps the crop.
  if (!forPreview && hasPreview && !cropRect.IsRectEmpty()) {
    // cropRect is in pixels of the reduced page on screen, so the thumbnail size, the reduction
    // and the preview's resolution are all needed to get inches.
    ScanArea a = CropRectToInches(cropRect, preview->thumbWidth, preview->thumbHeight, preview->reduction, previewDpi);
    SetScanFrame(a.left, a.top, a.right, a.bottom);
  } else {
    SetScanFrame(0, 0, 32767, 32767);
  }
}

// Frees the old preview, scans the whole glass at 100 dpi and turns a grey result into black and
// white before AfterPreview measures it. A blank page is not treated as an error but leads to a
// question of its own.
void CScanDlg::OnPreview() {
  FreePreview();
  cropRect = CRect();
  SetStatus(LoadString(kStrInitializing));
  QueueScanSettings(true);
  SetStatus(LoadString(kStrPrescanning));
  EnableButtons(false);
  HeldSlot slot = nullptr;
  const int rc = ScanPage(this, 0, &slot, Grey() ? 1 : 0);
  bool ok = rc == 0 && HeldHasImage(slot);
  if (ok && HeldIsUniform(slot)) {
    FreeHeld(slot);
    EnableButtons(true);
    SetStatus({});
    const int r = RunPrompt(kDlgBlank, this, "No image detected",
                            "Cantorelle did not detect an image. Check that your music is placed properly in your "
                            "scanner. If so, choose one of the following options:",
                            {{"Select driver", 1}, {"Scan in B/W", kResultBW}, {"Cancel", 2}});
    if (r == 1) {
      Post(&CScanDlg::OnSelectScanner);
    } else if (r == kResultBW) {
      // The posted preview reads the setting again, so both the queued bit depth and Grey() follow
      // this change. SelectScannerCommand puts the depth back to 8.
      if (Props()) Props()->SetInt(kSetScanDepth, 1);
      Post(&CScanDlg::OnPreview);
    } else {
      QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    }
    return;
  }
  if (ok) {
    // From here the member owns the image, so a failure in the steps below is cleaned up by
    // FreePreview.
    previewSlot = slot;
    previewDpi = std::max(1, ImageGetXDpi(*slot));
    // The grey steps follow the depth delivered, whatever was asked for.
    if (ImageGetBitCount(*slot) == 8) {
      // A negative threshold means failure, and the two calls after it return 0 on success; the
      // first failure skips the rest.
      const int t = ComputeAutoThreshold(*slot);
      ok = t >= 0 && ImageConvertToBilevel(*slot, t) == 0 && InvertHeldImage(slot) == 0;
    }
    if (ok) AfterPreview();
  }
  if (!ok) {
    FreePreview();
    // A cancel by the user needs no message. Asking also resets the driver's flag, as it can be
    // read only once.
    if (!TakeScanCancelled()) ShowInfo(this, ScanFailureText());
  }
  EnableButtons(true);
  SetStatus({});
}

// Measures the skew and spacing, straightens a copy and then turns on what depends on a preview.
// Without enough memory for the copy, the dialog carries on with the original picture alone.
void CScanDlg::AfterPreview() {
  HeldSlot copy = nullptr;
  {
    ImageBuffer* dup = ImageNew();
    if (dup && ImageCopy(dup, *previewSlot) == 0) {
      // A slot is itself a small heap cell holding the image pointer, so it is allocated here and
      // released with the image through FreeHeld.
      copy = new ImageBuffer*(dup);
    } else {
      ImageFree(dup);
    }
  }
  deskewedSlot = copy;
  HeldSlot measured = copy ? copy : previewSlot;
  int spacing = 0;
  // Measured before any rotation. The angle is kept because OnFinalScan turns the full-size page
  // by it.
  previewSkew = EstimateScanSkew(measured, true, &spacing, previewDpi);
  suggestedResolution = SuggestPreviewResolution(spacing, previewDpi);
  if (suggestedResolution >= 1) {
    m_autoRes->setEnabled(true);
  } else {
    m_autoRes->setEnabled(false);
    // Unticked as well as disabled, so that ApplyAutoResolution below returns to the manual value
    // and frees the bar.
    m_autoRes->setChecked(false);
  }
  ApplyAutoResolution();
  if (previewSkew != 0 && copy) RotateHeldImage(copy, previewSkew, 0);
  // Set before the calls below, as ApplyCropping finds no rectangle without it. The picture must
  // be in the widget by then, since the widget does the search.
  hasPreview = true;
  cropRect = CRect();
  ShowDisplayed();
  m_crop->setEnabled(true);
  ApplyCropping();
}

// Scans one page into the next free slot. Each exit either posts another scan, waits for the user,
// or closes the dialog. pageCount goes up only once a page is kept, so a retry or rescan reuses
// the same slot.
void CScanDlg::OnFinalScan() {
  if (!ScanRequestValid(pagesToScan)) return;
  SetStatus(LoadString(kStrInitializing));
  QueueScanSettings(false);
  SetStatus({});
  EnableButtons(false);
  // Only a new batch resets the count; retries and next pages find batchActive set and carry on.
  if (!batchActive) {
    pageCount = 0;
    batchActive = true;
  }
  // A full batch takes no more pages.
  if (pageCount >= 32) {
    EnableButtons(true);
    // No ScanPage follows that would empty the queue.
    ClearScanQueue();
    return;
  }
  batchTotal = ScanBatchTotal(pageCount, pagesToScan);
  // With one page kept and a total of 3, 2 remain to be scanned.
  pagesToScan = batchTotal - pageCount;
  if (batchTotal < 2)
    SetStatus(LoadString(kStrScanning));
  else
    SetStatus(Printf(LoadString(kStrScanningPage), pageCount + 1, batchTotal));
  raise();
  HeldSlot& slot = pageSlots[pageCount];
  // An earlier batch may have left a page here, because EndBatch(false) does not free.
  FreeHeld(slot);
  const int rc = ScanPage(this, 0, &slot, Grey() ? 1 : 0);
  raise();
  if (rc != 0 || !HeldHasImage(slot)) {
    FreeHeld(slot);
    SetStatus({});
    // A scan the user cancelled is not offered for retry; it goes straight on to closing the
    // dialog.
    if (!TakeScanCancelled() &&
        AskTwoButtons(kAskRetry, this, "Cantorelle", ScanFailureText(), "Retry", "Cancel")) {
      Post(&CScanDlg::OnFinalScan);
      return;
    }
    // Giving up also drops the pages scanned before this one.
    EndBatch(true);
    QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    return;
  }
  // The resolution the image reports, which may differ from the one asked for.
  const int scannedAt = std::max(1, ImageGetXDpi(*slot));
  // The resolution check runs on a black-and-white copy.
  {
    CGear work;
    if (work.SetImage(slot) == 0 && work.image) {
      HeldSlot ws = work.imageSlot;
      if (ImageGetBitCount(*ws) == 8) {
        const int t = ComputeAutoThreshold(*ws);
        if (t >= 0 && ImageConvertToBilevel(*ws, t) == 0) InvertHeldImage(ws);
      }
      if (!autoResolution) manualResolution = resolution;
      int spacing = 0;
      EstimateScanSkew(ws, true, &spacing, scannedAt);
      const int v = AdviseScanResolution(scannedAt, spacing);
      // Limits how often one page is scanned anew: the count is 0 at the first advice and 1 at the
      // second, and after two accepted ones it is 2, so the third scan is kept without asking.
      if (ScanAdviceWorthAsking(v, scannedAt) && resolutionPrompts <= 1) {
        const std::string text = Printf(LoadString(kStrAdvice), v);
        if (AskTwoButtons(kAskAdvice, this, LoadString(kStrImproperCaption), text, LoadString(kStrReset),
                          LoadString(kStrIgnore))) {
          ++resolutionPrompts;
          resolution = v;
          // In automatic mode the advised value is for this scan and the user's own setting stays
          // as it was.
          if (!autoResolution) manualResolution = v;
          ShowResolution();
          FreeHeld(slot);  // the page is scanned anew
          Post(&CScanDlg::OnFinalScan);
          return;
        }
      }
      // Ignoring the advice, or getting none, starts the count afresh for the next page.
      resolutionPrompts = 0;
    }
  }
  // A kept page.
  hasPreview = false;
  if (deskew) {
    SetStatus(LoadString(kStrDeskewing));
    // Uses the angle found on the preview; the page itself is not measured for it again.
    if (previewSkew != 0) RotateHeldImage(slot, previewSkew, 0);
  }
  // Here the pixels really change, unlike in the preview.
  if (m_invert->isChecked()) InvertHeldImage(slot);
  ++pageCount;
  // With multiPage on the number wanted is not used up, and the user ends the batch with Finish.
  if (!multiPage) --pagesToScan;
  SetStatus({});
  if (pageCount < batchTotal || multiPage) {
    const int r = RunPrompt(kDlgNextPage, this, "Scan",
                            "Place next page into scanner.\nNumber of pages scanned: " + std::to_string(pageCount),
                            {{"Next Page", 1}, {"Finish", kResultFinish}, {"Cancel", 2}});
    if (r == 1) {
      // All 32 slots are taken, so the batch is closed as if Finish had been pressed.
      if (pageCount >= 32) {
        EndBatch(false);
        SaveSettings();
        accept();
        return;
      }
      // The batch stays active while the dialog waits, so the next final scan adds to it.
      if (m_previewOnOpen->isChecked())
        Post(&CScanDlg::OnPreview);
      else
        EnableButtons(true);
      return;
    }
    if (r == kResultFinish) {
      EndBatch(false);
      FreePreview();
      SaveSettings();
      accept();
      return;
    }
    // Cancel here discards the scanned pages but leaves the dialog open for a new start.
    EndBatch(true);
    EnableButtons(true);
    return;
  }
  EndBatch(false);
  SaveSettings();
  accept();
}

void CScanDlg::SaveSettings() {
  IPropertiesOwner* p = Props();
  if (!p) return;
  // The manual value is stored, not `resolution`, so a suggestion from one preview does not become
  // the user's setting.
  p->SetInt(kSetScanResolution, manualResolution);
  p->SetInt(kSetScanBrightness, brightness);
  p->SetDword(kSetScanFlags, static_cast<DWORD>(ScanFlagsAfterClose(static_cast<int>(p->GetDword(kSetScanFlags)),
                                                                    m_deskew->isChecked(), m_previewOnOpen->isChecked(),
                                                                    m_crop->isChecked(), m_invert->isChecked(),
                                                                    autoResolution)));
}

// Escape and the window's close button come here too, not just Cancel. The destructor would free
// the images anyway, but the queue is shared and has to be emptied here.
void CScanDlg::reject() {
  FreePreview();
  EndBatch(true);
  ClearScanQueue();
  QDialog::reject();
}

bool CScanDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != preview || !hasPreview) return QDialog::eventFilter(watched, event);
  // With thumbX 10 and thumbWidth 200, a mouse at 250 is held to 210 and gives 200, and one at 3
  // gives 0. A drag beyond the page thus stops at its edge.
  auto at = [this](QMouseEvent* e) {
    // Limited to the preview and made relative to the page shown.
    const int x = std::clamp(int(e->position().x()), preview->thumbX, preview->thumbX + preview->thumbWidth);
    const int y = std::clamp(int(e->position().y()), preview->thumbY, preview->thumbY + preview->thumbHeight);
    return CPoint{x - preview->thumbX, y - preview->thumbY};
  };
  const CSize client{preview->thumbWidth, preview->thumbHeight};
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) break;
      const CPoint p = at(e);
      // Pressing on an edge or corner keeps the rectangle and remembers what to move; 0 means
      // elsewhere and starts a new one of no size at the pointer.
      dragEdges = CropHitFlags(cropRect, p, client);
      if (!dragEdges) cropRect = CRect(p.x, p.y, p.x, p.y);
      dragging = true;
      preview->cropOutline = cropRect;
      RedrawPreview();
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      const CPoint p = at(e);
      if (dragging) {
        cropRect = CropDrag(cropRect, dragEdges, p);
        preview->cropOutline = cropRect;
        RedrawPreview();
      } else {
        const int f = CropHitFlags(cropRect, p, client);
        Qt::CursorShape shape = Qt::CrossCursor;
        // Bits 1 and 4 stand for the upright edges, 2 and 8 for the level ones, and a corner has
        // one of each: 3 is 1 + 2, 12 is 4 + 8. Corners must be tested first, since 3 would also
        // pass the test for f & 5.
        if (f == 3 || f == 12) shape = Qt::SizeFDiagCursor;
        else if (f == 6 || f == 9) shape = Qt::SizeBDiagCursor;
        else if (f & 5) shape = Qt::SizeHorCursor;
        else if (f & 10) shape = Qt::SizeVerCursor;
        preview->setCursor(shape);
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!dragging) break;
      cropRect = CropDrag(cropRect, dragEdges, at(e));
      dragging = false;
      // A new rectangle follows its drag corner; once drawn, its edges move on their own.
      preview->cropOutline = cropRect;
      RedrawPreview();
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- commands ----

void SelectScannerCommand(QWidget* parent) {
  // Without settings the advice is shown each time, as there is nowhere to remember the tick.
  IPropertiesOwner* p = Props();
  if (!p || p->GetBool(kSetScanAdvice)) {
    bool never = false;
    const int r = RunPrompt(kDlgSelectAdvice, parent, "Select Scanner",
                            "Choose the scanner to use from the list of scanners found. A scanner attached to "
                            "another computer appears when its scanner server is set up; if yours is missing, "
                            "check that it is switched on and connected, then open this list again.",
                            {{"Select Scanner", 1}, {"Cancel", 2}}, "Never show this again", &never);
    if (r != 1) return;
    // Reached only after "Select Scanner", so a tick followed by Cancel is not kept.
    if (p) p->SetBool(kSetScanAdvice, !never);
  }
  // Undoes an earlier "Scan in B/W". It happens before the list opens, so it holds even if no
  // device is then chosen.
  if (p) p->SetInt(kSetScanDepth, 8);
  HeldSelectSource(parent);
}

void DiscardScannedPages(std::vector<HeldSlot>& pages) {
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) FreeHeld(*it);
  pages.clear();
}

// True means the pages are written and `pages` is empty. False, whether nothing to save, no name
// chosen or a failed write, leaves them with the caller, who must free them.
bool SaveScannedPages(std::vector<HeldSlot>& pages, bool recognise, QWidget* parent) {
  if (pages.empty()) return false;
  IPropertiesOwner* p = Props();
  int filter = 2;
  std::string path;
  if (g_saveNameHook) {
    path = g_saveNameHook(&filter);
  } else {
    const QString filters = "Tiff Uncompressed (*.tif);;Tiff CCITT G4 (*.tif)";
    QString selected = "Tiff CCITT G4 (*.tif)";
    const QString folder = p ? QString::fromStdString(p->GetString(kSetImageFolder)) : QString();
    path = QFileDialog::getSaveFileName(parent, {}, folder, filters, &selected).toStdString();
    filter = selected.startsWith("Tiff Uncompressed") ? 1 : 2;
  }
  if (path.empty()) return false;
  const size_t slash = path.find_last_of('/');
  if (p && slash != std::string::npos) p->SetString(kSetImageFolder, path.substr(0, slash + 1));
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last slash is an extension: "/scans.old/page" keeps its dot and becomes
  // "/scans.old/page.TIF", while "page.tif" becomes "page.TIF".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
  path += ".TIF";

  // Written in one go beside the target, then renamed over it: a failure leaves the old file.
  const std::string temp = path + ".part";
  // Clears away what an interrupted save may have left under this name.
  QFile::remove(QString::fromStdString(temp));
  bool ok = true;
  const int code = filter == 1 ? kSaveUncompressed : kSaveG4;
  for (size_t i = 0; ok && i < pages.size(); ++i) {
    CGear gear;
    ok = gear.SetImage(pages[i]) == 0 && gear.image;
    // Pages go out in black and white with either filter; one-bit pages need no conversion.
    if (ok && ImageGetBitCount(gear.image) > 1) {
      const int t = ComputeAutoThreshold(gear.image);
      ok = t >= 0 && ConvertHeldImageToBilevel(gear.imageSlot, t) == 0;
    }
    // The last argument is 0 for the first page, which starts the file, and 1 for those that
    // follow in it.
    if (ok) ok = gear.SaveImageFile(temp.c_str(), code, i > 0 ? 1 : 0) == 0;
  }
  if (ok) {
    // QFile::rename does not replace an existing file, so the target has to be gone first.
    QFile::remove(QString::fromStdString(path));
    ok = QFile::rename(QString::fromStdString(temp), QString::fromStdString(path));
  }
  if (!ok) {
    QFile::remove(QString::fromStdString(temp));
    fw::ShowMessageBox(LoadString(kStrSaveFailed), fw::MB_OK | fw::MB_ICONEXCLAMATION, {}, parent);
    return false;
  }
  DiscardScannedPages(pages);
  if (CWinApp* app = CWinApp::Get()) app->AddToRecentFileList(path);
  g_lastScanFile = path;
  if (recognise) {
    // An installed request handler takes the place of the application's own way, which raises a
    // flag and opens an unnamed score document.
    if (g_recognitionRequest) {
      g_recognitionRequest(path);
    } else if (auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get())) {
      app->AddRequestFlags(0x1);
      if (CDocTemplate* t = app->GetTemplate(kScoreTemplate)) t->OpenDocumentFile(std::string());
    }
  }
  return true;
}

bool OpenScannedPages(std::vector<HeldSlot>& pages) {
  if (pages.empty()) return false;
  auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
  CDocTemplate* t = app ? app->GetTemplate(kImageTemplate) : nullptr;
  auto* doc = t ? dynamic_cast<CImageDoc*>(t->OpenDocumentFile(std::string())) : nullptr;
  if (!doc) {
    // The pages are freed on this way out too, so the caller finds `pages` empty whatever the
    // result.
    DiscardScannedPages(pages);
    return false;
  }
  for (HeldSlot& slot : pages) {
    if (!doc->AddPage(slot)) FreeHeld(slot);
    else FreeHeld(slot);  // AddPage took the image; the slot itself goes
  }
  pages.clear();
  doc->NormalizeScannedPages();
  doc->SetModifiedFlag(true);
  doc->UpdateAllViews(nullptr);
  app->SetMainFrameLayout(3, false);
  return true;
}

void AcquireCommand(QWidget* parent) {
  IPropertiesOwner* p = Props();
  if (p && p->GetBool(kSetScanChooseFirst)) {
    SelectScannerCommand(parent);
    // Cleared even if the user chose nothing, so the device question comes up just once by itself.
    p->SetBool(kSetScanChooseFirst, false);
  }
  // Scanning always goes through this program's own dialog.
  CScanDlg dlg(parent);
  if (dlg.exec() != QDialog::Accepted) {
    g_lastScanFile.clear();
    return;
  }
  // Taken only after the dialog was accepted; on a cancel its reject() has already freed them.
  std::vector<HeldSlot> pages = dlg.TakePages();
  const int r = RunPrompt(kDlgPostScan, parent, "Cantorelle", "What would you like to do with the scanned pages?",
                          {{"Save As and Begin Recognition", 1}, {"Open Pages in Image Editor", kResultOpenPages},
                           {"Cancel", 2}});
  if (r == 1) {
    // Leaving the file dialog without a name also ends here, and the pages are dropped.
    if (!SaveScannedPages(pages, true, parent)) DiscardScannedPages(pages);
  } else if (r == kResultOpenPages) {
    OpenScannedPages(pages);
  } else {
    DiscardScannedPages(pages);
  }
}

namespace {
// The application maps its commands itself; scanning is built outside the shell and adds its
// two commands to the application's map from here.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};
void MapOnApp(CWinApp* app, UINT id, CCmdTarget::Handler handler, CCmdTarget::UpdateHandler update) {
  // MapCommand is not open to outside callers; the using-declaration makes it public, yet the
  // pointer still belongs to CCmdTarget and so can be applied to the application object.
  auto map = &CommandMapAccess::MapCommand;
  (static_cast<CCmdTarget*>(app)->*map)(id, std::move(handler), std::move(update));
}
}  // namespace

void InstallScanCommands(CWinApp* app) {
  scanner::SetScanWaitHandler(WaitWithProgress);
  scanner::SetScanMessageHandler([](const std::string& caption, const std::string& text) {
    if (g_promptHook) {
      g_promptHook(0, text);
      return;
    }
    fw::ShowMessageBox(text, fw::MB_OK | fw::MB_ICONEXCLAMATION, caption, QApplication::activeWindow());
  });
  SetSelectSourceHandler(&SelectDevice);
  GetShellServices().scannerInstalled = [] { return ScannerInstalled(); };
  // The callbacks above are installed even without an application; only the command map needs one.
  if (!app) return;
  // Looked up when a command runs, not kept, since the main window may not exist yet or may
  // change.
  auto mainWindow = [app]() -> QWidget* { return static_cast<QWidget*>(app->GetMainWnd()); };
  auto enabled = [](CCmdUI& ui) {
    auto* a = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
    ui.Enable(a && (a->GetRequestFlags() & REQ_SCANNER_INSTALLED));
  };
  MapOnApp(app, ID_FILE_ACQUIRE, [mainWindow](UINT) {
    // The driver keeps its own copy of the device name, so it is brought in line with the settings
    // before the dialog can scan.
    if (IPropertiesOwner* p = Props()) SetScanDeviceName(p->GetString(kSetScanDevice));
    AcquireCommand(mainWindow());
  }, enabled);
  MapOnApp(app, kIdSelectScanner, [mainWindow](UINT) {
    if (IPropertiesOwner* p = Props()) SetScanDeviceName(p->GetString(kSetScanDevice));
    SelectScannerCommand(mainWindow());
  }, enabled);
}

}  // namespace cant
