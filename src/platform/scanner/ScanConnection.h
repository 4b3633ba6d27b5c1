#pragma once
// One connection to a scanner, stepping through the states of an acquisition:
//   1 library not initialised, 2 initialised, 3 device list read, 4 device open,
//   5 scan started, 6 parameters read, 7 transferring.
// Every image ends with a cancel of the scan (back to 4); closing steps down through close (3)
// and exit (1). Settings are asked for as capabilities (pixel type, depth, resolutions,
// brightness, contrast, frame) and mapped onto the device's standard options; an option the
// device lacks or keeps inactive is skipped silently. Numeric values are fitted to the
// option's constraint (a range clamps, a list takes the closest entry, the first of equals)
// and read back after setting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scanner/SaneApi.h"

namespace cant::scanner {

// Capability identifiers (kept as the numbers stored with queued settings).
constexpr int kCapPixelType = 257;
constexpr int kCapXferMech = 258;
constexpr int kCapAutoBright = 4352;
constexpr int kCapBrightness = 4353;
constexpr int kCapContrast = 4355;
constexpr int kCapPhysicalWidth = 4369;
constexpr int kCapPhysicalHeight = 4370;
constexpr int kCapXResolution = 4376;
constexpr int kCapYResolution = 4377;
constexpr int kCapBitDepth = 4395;

constexpr int kPixelBlackWhite = 0;
constexpr int kPixelGrey = 1;

// Recorded errors (the first of an acquisition is kept).
enum ScanError : int {
  kErrNone = 0,
  kErrGetFailed = 2,
  kErrSetFailed = 3,
  kErrManagerFailed = 4,
  kErrSourceFailed = 5,
  kErrNotOpen = 7,
};
const char* ScanErrorText(int code);

// Area to scan in millimetres.
struct ScanFrame {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// An acquired page, rows top first, each `rowBytes` long: 1 bit a pixel (set = black, most
// significant bit first) or 8-bit grey (0 black).
struct AcquiredImage {
  int width = 0;
  int height = 0;
  int bits = 0;
  int rowBytes = 0;
  double xDpi = 0;
  double yDpi = 0;
  std::vector<uint8_t> rows;
};

// Limits checked before any pixel memory is taken.
struct AcquireLimits {
  int64_t maxDimension = 100000;
  uint64_t maxBytes = uint64_t{1} << 30;
};

// Outcome of an acquisition.
enum AcquireResult : int { kAcquireOk = 0, kAcquireFailed = 1, kAcquireCancelled = 2 };

// Messages of the layer (caption, text); the default writes to the standard error stream.
using ScanMessageHandler = std::function<void(const std::string& caption, const std::string& text)>;
void SetScanMessageHandler(ScanMessageHandler handler);
void ShowScanMessage(const std::string& caption, const std::string& text);

// How the calling thread waits while the transfer runs on a worker thread: `done` tells when
// it has ended, `cancel` stops it (a progress window's Cancel). The default just waits.
using ScanWaitHandler = std::function<void(const std::function<bool()>& done, const std::function<void()>& cancel)>;
void SetScanWaitHandler(ScanWaitHandler handler);

class CScanConnection {
 public:
  CScanConnection();
  ~CScanConnection();  // steps down to state 1
  CScanConnection(const CScanConnection&) = delete;
  CScanConnection& operator=(const CScanConnection&) = delete;

  int State() const { return state_.load(); }

  // 1 -> 2 -> 3 -> 4: initialise, read the device list, open `device` (the first listed when
  // empty). False with the state where it stopped.
  bool Init();
  bool ReadDevices(std::vector<ScanDeviceInfo>* out = nullptr);
  bool OpenSource(const std::string& device);
  const std::string& OpenDeviceName() const { return deviceName_; }

  // 0 when the device took the value (after fitting), non-zero when skipped or refused.
  int NegotiateCapability(int capability, int value);
  // Whether black and white was asked for on a device that can only deliver grey.
  bool BilevelByThreshold() const { return bilevelByThreshold_; }

  // Physical size (maxima of the frame's right and bottom edges), false without a frame.
  bool PhysicalSize(double* width, double* height);
  bool HasFrame();
  // Sets the frame clamped to the glass and reads it back; false when the device has no
  // frame options or refused them.
  bool SetFrame(const ScanFrame& wanted, ScanFrame* readBack);
  // The steps of the frame's edges (0 when free).
  double FrameStep(bool vertical);

  // Resolution read back, dpi.
  double ReadResolution(bool vertical);

  // Sets a device option by name from text (test and set-up hook): strings as they are,
  // numbers parsed, "yes"/"no" for switches.
  bool SetOptionText(const std::string& name, const std::string& value);

  // 4 -> 5 -> 6 -> 7 -> 4: start, read the parameters, transfer, end the image.
  AcquireResult Acquire(const AcquireLimits& limits, AcquiredImage* out);
  // Thread-safe: ends a running transfer.
  void Cancel();

  // 4 -> 3 (close) ; 3/2 -> 1 (exit).
  void CloseSource();
  void Exit();

  // Error record of the acquisition: code, status and the status text.
  int ErrorCode() const { return errorCode_; }
  int ErrorStatus() const { return errorStatus_; }
  void RecordError(int code, int status);
  // "%s\n%s" or, for codes 2 to 5, "%s\n%s\nRC:   %s\nCC:   %s".
  std::string ErrorMessage(const std::string& text) const;
  void ShowError(const std::string& text) const;

  ISaneApi* Api() { return api_.get(); }

 private:
  void ReloadOptions();
  int FindOption(const std::string& name, bool needActive = true);
  int SetNumber(const std::string& name, double value, double* readBack = nullptr);
  int SetMode(const std::string& mode);
  int SetMappedLevel(const std::string& name, int value);
  AcquireResult Transfer(const AcquireLimits& limits, AcquiredImage* out);

  std::unique_ptr<ISaneApi> api_;
  std::atomic<int> state_{1};
  std::map<std::string, int> optionIndex_;
  std::vector<ScanOption> options_;
  std::vector<ScanDeviceInfo> devices_;
  std::string deviceName_;
  bool bilevelByThreshold_ = false;
  int errorCode_ = 0;
  int errorStatus_ = 0;
  std::string errorStatusText_;
  std::mutex cancelLock_;
  bool cancelRequested_ = false;
  bool cancelCalled_ = false;
};

// Device list for choosing a scanner: a connection of its own, closed again. False when the
// library cannot be initialised.
bool ListScanDevices(std::vector<ScanDeviceInfo>* out);
// True when the scanner library initialises (no device is probed).
bool ScannerLibraryPresent();

}  // namespace cant::scanner
