/*
 * Scans one page and hands it over as a held image. Callers first queue settings with AddScanCap
 * and SetScanFrame; ScanPage then opens the device, applies the queue in order, acquires the page,
 * thresholds and crops it if needed, and returns it in a new slot. The queue and the frame are
 * emptied whenever ScanPage returns, so they must be filled again for the next scan. g_lock guards
 * the device name, the options and the running connection, through which CancelScan reaches a scan
 * in progress. The cancelled and no-scanner results wait in atomics until the Take functions fetch
 * them.
 */
#include "image/scan/ScanDriver.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "platform/scanner/ScanConnection.h"

namespace cant {

using scanner::CScanConnection;

namespace {

std::vector<CGearScanCap> g_queue;
int g_showScannerUI = 1;
int g_autoBrightness = 1;
std::mutex g_lock;  // device name, options, running connection
std::string g_deviceName;
std::vector<std::pair<std::string, std::string>> g_deviceOptions;
CScanConnection* g_running = nullptr;
std::atomic<bool> g_cancelled{false};
std::atomic<bool> g_noScanner{false};
SelectSourceHandler g_selectHandler = nullptr;

constexpr double kMmPerInch = 25.4;
constexpr double kWholeGlass = 32767.0;

void ResetFrame() {
  double* f = GearScanFrame();
  for (int i = 0; i < 4; ++i) f[i] = -1.0;
}

// Empties the queue and the frame on every way out of a scan.
struct QueueReset {
  ~QueueReset() {
    g_queue.clear();
    ResetFrame();
  }
};

ImageBuffer* ImageFromAcquired(const scanner::AcquiredImage& a) {
  ImageBuffer* img = ImageNew();
  if (!img) return nullptr;
  if (ImageAllocate(img, a.height, a.width, a.bits == 1 ? kImageBilevel : kImageGrey) != kImageOk) {
    ImageFree(img);
    return nullptr;
  }
  for (int y = 0; y < a.height; ++y)
    std::memcpy(ImageGetRow(img, y), a.rows.data() + size_t(y) * size_t(a.rowBytes), size_t(a.rowBytes));
  // The library stamps dots per inch its own way (dpi x 39), so they read back unchanged.
  ImageSetXDpi(img, static_cast<int>(std::lround(a.xDpi)));
  // Falls back to the horizontal resolution when the device gave no vertical one.
  ImageSetYDpi(img, static_cast<int>(std::lround(a.yDpi > 0 ? a.yDpi : a.xDpi)));
  return img;
}

}  // namespace

int AddScanCap(int kind, int value) {
  static const uint16_t kCaps[] = {scanner::kCapContrast, scanner::kCapBrightness, scanner::kCapXResolution,
                                   scanner::kCapYResolution, scanner::kCapBitDepth};
  // The table is indexed by kind - 3, so its order is part of the interface: 3 is contrast, 5 the
  // x resolution, 7 the bit depth. Other kinds are ignored, still with result 0.
  if (kind >= 3 && kind <= 7) g_queue.push_back({kCaps[kind - 3], value});
  return 0;
}

int SetScanFrame(double left, double top, double right, double bottom) {
  double* f = GearScanFrame();
  f[0] = left, f[1] = top, f[2] = right, f[3] = bottom;
  // Capability 0 only marks the place in the queue where the frame is negotiated. The edges are
  // read from GearScanFrame when ScanPage gets there, so a second call before the scan replaces
  // the first one's values.
  g_queue.push_back({0, 0});
  return 0;
}

const std::vector<CGearScanCap>& ScanQueue() { return g_queue; }
void ClearScanQueue() {
  g_queue.clear();
  ResetFrame();
}

void SetShowScannerUI(int flag) { g_showScannerUI = flag; }
void SetAutoBrightness(int flag) { g_autoBrightness = flag; }

void SetScanDeviceName(const std::string& name) {
  std::lock_guard<std::mutex> l(g_lock);
  g_deviceName = name;
}

std::string GetScanDeviceName() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_deviceName;
}

void SetScanDeviceOptions(std::vector<std::pair<std::string, std::string>> options) {
  std::lock_guard<std::mutex> l(g_lock);
  g_deviceOptions = std::move(options);
}

// Returns 0, -1 when the connection cannot be initialised, or -3 when the devices cannot be
// listed, none exists or the source does not open. Only the empty list sets g_noScanner here. The
// 300 dpi and pixel type are starting values; ScanPage applies the queue afterwards and can
// replace them.
int OpenScanner(CScanConnection& c, void* /*window*/, int grey) {
  if (!c.Init()) return -1;
  std::vector<scanner::ScanDeviceInfo> devices;
  if (!c.ReadDevices(&devices)) return -3;
  if (devices.empty()) {
    g_noScanner = true;
    return -3;
  }
  // GetScanDeviceName takes g_lock itself, and the mutex is not recursive, so this call must stay
  // outside any locked block.
  if (!c.OpenSource(GetScanDeviceName())) return -3;
  std::vector<std::pair<std::string, std::string>> extra;
  {
    std::lock_guard<std::mutex> l(g_lock);
    // Copied so that the device calls below run without the lock, which CancelScan needs.
    extra = g_deviceOptions;
  }
  for (const auto& [name, value] : extra) c.SetOptionText(name, value);
  if (grey) {
    c.NegotiateCapability(scanner::kCapPixelType, scanner::kPixelGrey);
    c.NegotiateCapability(scanner::kCapBitDepth, 8);
  } else {
    c.NegotiateCapability(scanner::kCapPixelType, scanner::kPixelBlackWhite);
    c.NegotiateCapability(scanner::kCapBitDepth, 1);
  }
  c.NegotiateCapability(scanner::kCapXResolution, 300);
  c.NegotiateCapability(scanner::kCapYResolution, 300);
  if (!g_autoBrightness) c.NegotiateCapability(scanner::kCapBrightness, 0);
  return 0;
}

// Takes and returns inches but talks to the connection in millimetres. The result is 1 only when
// the device settled on a frame other than the one asked for and accepted a widened one; the
// caller must then cut the page from `actual` down to the request.
int NegotiateImageLayout(CScanConnection& c, const double requested[4], double actual[4]) {
  for (int i = 0; i < 4; ++i) actual[i] = requested[i];
  if (!c.HasFrame()) return 0;
  scanner::ScanFrame f{requested[0] * kMmPerInch, requested[1] * kMmPerInch, requested[2] * kMmPerInch,
                       requested[3] * kMmPerInch};
  double w = 0, h = 0;
  if (c.PhysicalSize(&w, &h)) {
    f.left = std::min(f.left, w), f.right = std::min(f.right, w);
    f.top = std::min(f.top, h), f.bottom = std::min(f.bottom, h);
  }
  auto toInches = [&](const scanner::ScanFrame& m) {
    actual[0] = m.left / kMmPerInch, actual[1] = m.top / kMmPerInch;
    actual[2] = m.right / kMmPerInch, actual[3] = m.bottom / kMmPerInch;
  };
  toInches(f);
  scanner::ScanFrame r;
  if (!c.SetFrame(f, &r)) return 0;
  constexpr double kEps = 1e-3;
  if (std::fabs(r.left - f.left) < kEps && std::fabs(r.top - f.top) < kEps && std::fabs(r.right - f.right) < kEps &&
      std::fabs(r.bottom - f.bottom) < kEps)
    return 0;
  // The device rounded the frame to its steps: an edge that came back inside the request
  // moves out one step, so that the page covers the request and is cut down afterwards.
  const double sx = c.FrameStep(false), sy = c.FrameStep(true);
  // With steps of 5 mm, a left edge requested at 12 may come back as 15; it moves out to 10, and
  // the surplus 2 mm are cut off later.
  if (r.left > f.left + kEps) r.left = std::max(0.0, r.left - sx);
  if (r.top > f.top + kEps) r.top = std::max(0.0, r.top - sy);
  if (r.right < f.right - kEps) r.right += sx;
  if (r.bottom < f.bottom - kEps) r.bottom += sy;
  scanner::ScanFrame a;
  if (!c.SetFrame(r, &a)) return 0;
  // The cut keeps the request in the device's units.
  toInches(a);
  return 1;
}

int ScanPage(void* window, int showUI, HeldSlot* outSlot, int grey) {
  // Declared before the first return, so even a call without outSlot empties the queue.
  QueueReset reset;
  if (!outSlot) return -1;
  *outSlot = nullptr;
  g_showScannerUI = showUI;
  // Makes OpenScanner negotiate brightness 0 first; a brightness in the queue is applied after it.
  g_autoBrightness = 0;
  // Both flags are cleared so that what the Take functions report belongs to this scan.
  g_cancelled = false;
  g_noScanner = false;

  CScanConnection c;
  {
    std::lock_guard<std::mutex> l(g_lock);
    g_running = &c;
  }
  // Declared after c and therefore destroyed before it: g_running is cleared under the lock while
  // the connection still exists, so CancelScan cannot reach a destroyed one.
  struct Unregister {
    ~Unregister() {
      std::lock_guard<std::mutex> l(g_lock);
      g_running = nullptr;
    }
  } unregister;
  if (const int opened = OpenScanner(c, window, grey); opened != 0) {
    // Without the scanner library there is no scanner either.
    if (opened == -1) g_noScanner = true;
    return -1;
  }

  int cut = 0;
  double requested[4] = {0, 0, 0, 0}, actual[4] = {0, 0, 0, 0};
  for (const CGearScanCap& cap : g_queue) {
    if (cap.capId == 0) {
      const double* f = GearScanFrame();
      for (int i = 0; i < 4; ++i) requested[i] = f[i];
      cut = NegotiateImageLayout(c, requested, actual);
      if (cut) {
        // The request as the device sees it (clamped to the glass).
        double w = 0, h = 0;
        if (c.PhysicalSize(&w, &h)) {
          // `actual` came from a request limited in the same way, so both must be limited for the
          // cut to line up.
          requested[0] = std::min(requested[0], w / kMmPerInch), requested[2] = std::min(requested[2], w / kMmPerInch);
          requested[1] = std::min(requested[1], h / kMmPerInch), requested[3] = std::min(requested[3], h / kMmPerInch);
        }
      }
    } else {
      c.NegotiateCapability(cap.capId, cap.value);
    }
  }

  scanner::AcquireLimits limits;
  limits.maxDimension = kImageMaxDimension;
  limits.maxBytes = ImageGetMaxPixelBytes();
  scanner::AcquiredImage acquired;
  const scanner::AcquireResult result = c.Acquire(limits, &acquired);
  if (result == scanner::kAcquireFailed && c.ErrorCode() == scanner::kErrSourceFailed)
    c.ShowError("Failed to enable Data Source.");
  const bool bilevelByThreshold = c.BilevelByThreshold();
  c.Exit();
  if (result == scanner::kAcquireCancelled) {
    g_cancelled = true;
    return -1;
  }
  if (result != scanner::kAcquireOk) return -1;

  ImageBuffer* page = ImageFromAcquired(acquired);
  acquired.rows = {};
  if (!page) return -1;
  // A device that cannot deliver black and white itself gives grey, which is reduced here; without
  // a usable threshold the scan fails and the page is freed.
  if (bilevelByThreshold && ImageGetBitCount(page) == 8) {
    int t = ComputeAutoThreshold(page);
    if (t < 0 || ImageConvertToBilevel(page, t) != 0) {
      ImageFree(page);
      return -1;
    }
  }
  if (cut) {
    const int w = ImageGetWidth(page), h = ImageGetHeight(page);
    const double aw = std::fabs(actual[2] - actual[0]), ah = std::fabs(actual[3] - actual[1]);
    if (aw > 0 && ah > 0) {
      // Scales by the page's real pixel size, not by its dpi: with 3000 pixels for 0 to 10 inches
      // and a request from 2 to 6, x is 600 and cw is 1200.
      int x = static_cast<int>(w * std::fabs(requested[0] - actual[0]) / aw);
      int y = static_cast<int>(h * std::fabs(requested[1] - actual[1]) / ah);
      int cw = static_cast<int>(w * std::fabs(requested[2] - requested[0]) / aw);
      int ch = static_cast<int>(h * std::fabs(requested[3] - requested[1]) / ah);
      // Truncation and rounding by the device can push the piece over the edge, so it is held
      // inside the page.
      x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
      cw = std::min(cw, w - x), ch = std::min(ch, h - y);
      if (cw > 0 && ch > 0) {
        // If the copy fails, the uncut page is kept and the scan still succeeds.
        if (ImageBuffer* piece = ImageCopyRect(page, x, y, cw, ch)) {
          // Copies the header values raw, so the piece has exactly the page's resolution without
          // another conversion from dpi.
          ImageSetXPelsRaw(piece, ImageGetHeader(page)->biXPelsPerMeter);
          ImageSetYPelsRaw(piece, ImageGetHeader(page)->biYPelsPerMeter);
          ImageFree(page);
          page = piece;
        }
      }
    }
  }
  // The slot is a heap cell holding the image pointer; both pass to the caller through *outSlot.
  // The non-throwing form lets the page be freed when there is no memory for the cell.
  auto* slot = new (std::nothrow) ImageBuffer*(page);
  if (!slot) {
    ImageFree(page);
    return -1;
  }
  NormalizeHeldBilevel(slot, nullptr);
  *outSlot = slot;
  return 0;
}

// Reads and clears in one step, so each event is reported once.
bool TakeScanCancelled() { return g_cancelled.exchange(false); }
bool TakeScanFoundNoScanner() { return g_noScanner.exchange(false); }

void CancelScan() {
  // The lock is held during Cancel, so ScanPage cannot unregister and destroy the connection in
  // the middle of the call.
  std::lock_guard<std::mutex> l(g_lock);
  if (g_running) g_running->Cancel();
}

bool ScannerInstalled() { return scanner::ScannerLibraryPresent(); }

void SetSelectSourceHandler(SelectSourceHandler handler) { g_selectHandler = handler; }

bool HeldSelectSource(void* window) { return g_selectHandler ? g_selectHandler(window) : false; }

}  // namespace cant
