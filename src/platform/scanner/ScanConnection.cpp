/*
 * Drives a scanner through the ISaneApi interface, from initialising the library to delivering one
 * page as packed black and white or 8-bit grey rows. Init, ReadDevices and OpenSource must succeed
 * in that order; opening caches the device's options by name, and the setters look them up there.
 * Acquire runs Transfer on a worker thread while the caller waits, possibly inside an installed
 * handler that can call Cancel. The threads meet in state_ and in the cancel flags under
 * cancelLock_. The message and wait handlers are shared by the whole process, not held per
 * connection.
 */
#include "platform/scanner/ScanConnection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace cant::scanner {

namespace {

// Guards both handlers below. Users copy a handler under the lock and run it after release, so a
// handler may itself install another without deadlocking.
std::mutex g_handlerLock;
ScanMessageHandler g_messageHandler;
ScanWaitHandler g_waitHandler;

// Indexed by error code, so the order is fixed: 4 gives "Source Manager operation failed" and 7
// the State 4 text. The empty entries hold the places of codes 1 and 6.
const char* const kErrorTexts[] = {"[no details available]",
                                   "",
                                   "DAT_CAPABILITY/MSG_GET failed",
                                   "DAT_CAPABILITY/MSG_SET failed",
                                   "Source Manager operation failed",
                                   "DataSource operation failed",
                                   "",
                                   "TWAIN session not in State 4 (Source Open)",
                                   "MSG_GET returned a NULL container handle",
                                   "MSG_GET returned an invalid container handle",
                                   "Returned container is not valid type",
                                   "Returned container has invalid ItemType",
                                   "Returned container is empty",
                                   "App and source found NO values in common"};

constexpr int kReadChunk = 64 * 1024;

// The value an option can take nearest to `want`: clamped to a range, the closest list entry
// (the first of equals).
double FitToConstraint(const ScanOption& o, double want) {
  // Only the ends of the range are applied, not its step, so a value between two steps goes to the
  // device as it is.
  if (o.constraint == kConstraintRange) {
    if (want < o.min) want = o.min;
    if (want > o.max) want = o.max;
    return want;
  }
  // The strict comparison keeps the earlier of two equally near entries: with 100, 200, 300 and a
  // wish of 250 the result is 200. An empty list falls through and leaves the wish unchanged.
  if (o.constraint == kConstraintWords && !o.words.empty()) {
    double best = o.words[0];
    for (double w : o.words)
      if (std::fabs(w - want) < std::fabs(best - want)) best = w;
    return best;
  }
  return want;
}

}  // namespace

const char* ScanErrorText(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kErrorTexts))) return kErrorTexts[code];
  return "";
}

void SetScanMessageHandler(ScanMessageHandler handler) {
  std::lock_guard<std::mutex> l(g_handlerLock);
  g_messageHandler = std::move(handler);
}

void ShowScanMessage(const std::string& caption, const std::string& text) {
  ScanMessageHandler h;
  {
    std::lock_guard<std::mutex> l(g_handlerLock);
    h = g_messageHandler;
  }
  if (h)
    h(caption, text);
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void SetScanWaitHandler(ScanWaitHandler handler) {
  std::lock_guard<std::mutex> l(g_handlerLock);
  g_waitHandler = std::move(handler);
}

CScanConnection::CScanConnection() : api_(NewSaneApi()) {}

CScanConnection::~CScanConnection() {
  CloseSource();
  Exit();
}

bool CScanConnection::Init() {
  // A repeated call succeeds without touching the library. When no interface could be made the
  // state stays 1, and the state checks in ReadDevices and OpenSource keep them from using the
  // null pointer.
  if (state_ >= 2) return true;
  if (!api_) return false;
  int st = api_->Init();
  if (st != kStatusGood) {
    RecordError(kErrManagerFailed, st);
    return false;
  }
  state_ = 2;
  return true;
}

bool CScanConnection::ReadDevices(std::vector<ScanDeviceInfo>* out) {
  if (state_ < 2) return false;
  int st = api_->GetDevices(&devices_);
  if (st != kStatusGood) {
    RecordError(kErrManagerFailed, st);
    return false;
  }
  // Reading the list again with a device open refreshes devices_ but must not drop the state from
  // 4 to 3.
  if (state_ == 2) state_ = 3;
  if (out) *out = devices_;
  return true;
}

bool CScanConnection::OpenSource(const std::string& device) {
  if (state_ != 3) return false;
  std::string name = device;
  if (name.empty()) {
    if (devices_.empty()) {
      RecordError(kErrManagerFailed, kStatusInval);
      return false;
    }
    name = devices_.front().name;
  }
  int st = api_->Open(name);
  if (st != kStatusGood) {
    RecordError(kErrManagerFailed, st);
    return false;
  }
  deviceName_ = name;
  state_ = 4;
  ReloadOptions();
  return true;
}

void CScanConnection::ReloadOptions() {
  optionIndex_.clear();
  options_.clear();
  const int n = api_->OptionCount();
  // options_ is addressed by the device's own option number, so an option that cannot be read
  // leaves a default entry instead of shifting those after it.
  options_.resize(static_cast<size_t>(std::max(n, 0)));
  // Option 0 holds the option count in SANE, so the real settings start at 1.
  for (int i = 1; i < n; ++i) {
    if (!api_->GetOption(i, &options_[static_cast<size_t>(i)])) continue;
    const std::string& name = options_[static_cast<size_t>(i)].name;
    // Unnamed entries cannot be reached by name, and the first of duplicate names wins.
    if (!name.empty() && !optionIndex_.count(name)) optionIndex_[name] = i;
  }
}

// Turns a name into the device's option number, which also indexes options_. Gives -1 when the
// name is unknown or, with needActive, when the option is inactive or not settable.
int CScanConnection::FindOption(const std::string& name, bool needActive) {
  auto it = optionIndex_.find(name);
  if (it == optionIndex_.end()) return -1;
  const ScanOption& o = options_[static_cast<size_t>(it->second)];
  if (needActive && (!o.Active() || !o.Settable())) return -1;
  return it->second;
}

int CScanConnection::SetNumber(const std::string& name, double value, double* readBack) {
  if (state_ != 4) return 1;
  int index = FindOption(name);
  if (index < 0) return 1;
  const ScanOption& o = options_[static_cast<size_t>(index)];
  if (!o.Numeric()) return 1;
  int info = 0;
  int st = api_->SetValue(index, FitToConstraint(o, value), &info);
  // Setting one option can change others, which the device reports through info. The reload
  // refills options_, so the reference o must not be used below this line.
  if (info & kInfoReloadOptions) ReloadOptions();
  if (st != kStatusGood) return 1;
  // The device may round what it was given, so the value in effect is fetched. A failed read
  // counts as a failed setting.
  if (readBack) {
    double v = 0;
    if (api_->GetValue(index, &v) != kStatusGood) return 1;
    *readBack = v;
  }
  return 0;
}

int CScanConnection::SetMode(const std::string& mode) {
  int index = FindOption("mode");
  if (index < 0) return 1;
  const ScanOption& o = options_[static_cast<size_t>(index)];
  if (o.type != kTypeString) return 1;
  if (o.constraint == kConstraintStrings && std::find(o.strings.begin(), o.strings.end(), mode) == o.strings.end())
    return 1;
  int info = 0;
  int st = api_->SetString(index, mode, &info);
  if (info & kInfoReloadOptions) ReloadOptions();
  return st == kStatusGood ? 0 : 1;
}

// A mode option without a string list counts as offering the mode, and the device decides when
// SetString is called. Names must match exactly, case included.
static bool ModeOffered(const ScanOption& o, const char* mode) {
  return o.constraint != kConstraintStrings || std::find(o.strings.begin(), o.strings.end(), mode) != o.strings.end();
}

// Maps -1000..1000 linearly onto the option's own span, so 0 lands in its middle. With a range of
// -100 to 100, a value of 500 gives -100 + 1500 * 200 / 2000 = 50. A list spans its smallest to
// its largest entry, and SetNumber then picks the nearest one. An option with neither constraint
// has no span and is refused.
int CScanConnection::SetMappedLevel(const std::string& name, int value) {
  int index = FindOption(name);
  if (index < 0) return 1;
  const ScanOption& o = options_[static_cast<size_t>(index)];
  double lo = o.min, hi = o.max;
  if (o.constraint == kConstraintWords && !o.words.empty()) {
    lo = *std::min_element(o.words.begin(), o.words.end());
    hi = *std::max_element(o.words.begin(), o.words.end());
  } else if (o.constraint != kConstraintRange) {
    return 1;
  }
  value = std::clamp(value, -1000, 1000);
  return SetNumber(name, lo + (value + 1000) * (hi - lo) / 2000.0);
}

// Ask for the pixel type before the bit depth: the black and white case decides
// bilevelByThreshold_, which changes how a depth of 1 is answered.
int CScanConnection::NegotiateCapability(int capability, int value) {
  if (state_ != 4) {
    RecordError(kErrNotOpen, 0);
    return 1;
  }
  switch (capability) {
    case kCapPixelType: {
      int mode = FindOption("mode");
      if (mode < 0 || options_[static_cast<size_t>(mode)].type != kTypeString) return 1;
      const ScanOption& o = options_[static_cast<size_t>(mode)];
      // Tries three ways in turn: the Lineart mode, grey at a depth of 1 when the device lists it,
      // and plain grey flagged for thresholding.
      if (value == kPixelBlackWhite) {
        bilevelByThreshold_ = false;
        if (ModeOffered(o, "Lineart")) return SetMode("Lineart");
        if (!ModeOffered(o, "Gray") || SetMode("Gray") != 0) return 1;
        // SetMode may have reloaded the options, so o may be stale here and depth is looked up
        // afresh.
        int depth = FindOption("depth");
        bool one = depth >= 0 && options_[static_cast<size_t>(depth)].constraint == kConstraintWords &&
                   std::count(options_[static_cast<size_t>(depth)].words.begin(),
                              options_[static_cast<size_t>(depth)].words.end(), 1.0) > 0;
        if (one) return SetNumber("depth", 1);
        bilevelByThreshold_ = true;
        return 0;
      }
      if (value == kPixelGrey) {
        bilevelByThreshold_ = false;
        if (ModeOffered(o, "Gray")) return SetMode("Gray");
        // A colour scan still ends as grey, because Transfer averages the three channels.
        if (ModeOffered(o, "Color")) return SetMode("Color");
      }
      return 1;
    }
    case kCapBitDepth:
      // Black and white thresholded here: the device keeps delivering grey.
      if (bilevelByThreshold_ && value == 1) return 0;
      return SetNumber("depth", value);
    case kCapXResolution:
      // A device with one shared resolution option gets both axes through it, so the later request
      // holds for both.
      return FindOption("x-resolution") >= 0 ? SetNumber("x-resolution", value) : SetNumber("resolution", value);
    case kCapYResolution:
      return FindOption("y-resolution") >= 0 ? SetNumber("y-resolution", value) : SetNumber("resolution", value);
    case kCapBrightness:
      return SetMappedLevel("brightness", value);
    case kCapContrast:
      return SetMappedLevel("contrast", value);
    default:
      return 1;  // transfer mode, automatic brightness: nothing to set
  }
}

bool CScanConnection::HasFrame() {
  for (const char* n : {"tl-x", "tl-y", "br-x", "br-y"}) {
    // All four edges must be usable and in millimetres, the unit of ScanFrame; one edge in another
    // unit makes the whole frame unavailable.
    int i = FindOption(n);
    if (i < 0) return false;
    const ScanOption& o = options_[static_cast<size_t>(i)];
    if (!o.Numeric() || o.unit != kUnitMm) return false;
  }
  return true;
}

bool CScanConnection::PhysicalSize(double* width, double* height) {
  if (state_ != 4 || !HasFrame()) return false;
  const ScanOption& x = options_[static_cast<size_t>(FindOption("br-x"))];
  const ScanOption& y = options_[static_cast<size_t>(FindOption("br-y"))];
  if (x.constraint != kConstraintRange || y.constraint != kConstraintRange) return false;
  *width = x.max;
  *height = y.max;
  return true;
}

double CScanConnection::FrameStep(bool vertical) {
  int i = FindOption(vertical ? "br-y" : "br-x");
  if (i < 0) return 0;
  const ScanOption& o = options_[static_cast<size_t>(i)];
  return o.constraint == kConstraintRange ? o.quant : 0;
}

bool CScanConnection::SetFrame(const ScanFrame& wanted, ScanFrame* readBack) {
  if (state_ != 4 || !HasFrame()) return false;
  double w = 0, h = 0;
  ScanFrame f = wanted;
  // Only the far limits are clamped here; SetNumber fits each edge to its own range, which covers
  // the near end. A maximum of 0 is ignored.
  if (PhysicalSize(&w, &h)) {
    if (w > 0) f.left = std::min(f.left, w), f.right = std::min(f.right, w);
    if (h > 0) f.top = std::min(f.top, h), f.bottom = std::min(f.bottom, h);
  }
  // Collected separately so that readBack is written only when all four edges were accepted.
  ScanFrame back{};
  if (SetNumber("tl-x", f.left, &back.left) != 0 || SetNumber("tl-y", f.top, &back.top) != 0 ||
      SetNumber("br-x", f.right, &back.right) != 0 || SetNumber("br-y", f.bottom, &back.bottom) != 0)
    return false;
  if (readBack) *readBack = back;
  return true;
}

double CScanConnection::ReadResolution(bool vertical) {
  for (const char* n : {vertical ? "y-resolution" : "x-resolution", "resolution"}) {
    int i = FindOption(n);
    double v = 0;
    if (i >= 0 && api_->GetValue(i, &v) == kStatusGood) return v;
  }
  return 0;
}

// Unlike SetNumber, this passes numbers on without fitting them and also tries inactive options,
// leaving any refusal to the device.
bool CScanConnection::SetOptionText(const std::string& name, const std::string& value) {
  if (state_ != 4) return false;
  int index = FindOption(name, false);
  if (index < 0) return false;
  ScanOption o = options_[static_cast<size_t>(index)];
  int info = 0, st;
  if (o.type == kTypeString) {
    st = api_->SetString(index, value, &info);
  } else if (o.type == kTypeBool) {
    st = api_->SetValue(index, value == "yes" || value == "1" || value == "true" ? 1 : 0, &info);
  } else if (o.Numeric()) {
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    // A leading number is enough, so "300dpi" gives 300; text that does not start with one is
    // refused.
    if (end == value.c_str()) return false;
    st = api_->SetValue(index, v, &info);
  } else {
    return false;
  }
  if (info & kInfoReloadOptions) ReloadOptions();
  return st == kStatusGood;
}

void CScanConnection::Cancel() {
  std::lock_guard<std::mutex> l(cancelLock_);
  // Before the scan has started, or once a cancel has gone out, the request is only noted, and
  // only with a device open. The lock and cancelCalled_ together let one cancel per image reach
  // the library, whether from here or from the end of Acquire.
  if (state_ < 5 || cancelCalled_) {
    cancelRequested_ = state_ >= 4;
    return;
  }
  cancelRequested_ = true;
  cancelCalled_ = true;
  api_->Cancel();
}

AcquireResult CScanConnection::Acquire(const AcquireLimits& limits, AcquiredImage* out) {
  *out = AcquiredImage{};
  if (state_ != 4) {
    RecordError(kErrNotOpen, 0);
    return kAcquireFailed;
  }
  {
    std::lock_guard<std::mutex> l(cancelLock_);
    cancelRequested_ = false;
    cancelCalled_ = false;
  }
  out->xDpi = ReadResolution(false);
  out->yDpi = ReadResolution(true);

  std::atomic<bool> done{false};
  // A plain variable is enough: the worker writes it, and this thread reads it only after join.
  AcquireResult result = kAcquireFailed;
  std::thread worker([&] {
    result = Transfer(limits, out);
    done = true;
  });
  ScanWaitHandler wait;
  {
    std::lock_guard<std::mutex> l(g_handlerLock);
    wait = g_waitHandler;
  }
  if (wait) {
    // Both callbacks refer to this call's locals, so the handler must not keep them after
    // returning. If it returns early, join still waits for the transfer to end.
    wait([&] { return done.load(); }, [this] { Cancel(); });
  } else {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();

  // Every image ends with one cancel of the scan.
  {
    std::lock_guard<std::mutex> l(cancelLock_);
    if (!cancelCalled_) {
      cancelCalled_ = true;
      api_->Cancel();
    }
    // A cancel request wins even over a finished transfer, and the page is then emptied below.
    // Returning to state 4 under the same lock keeps a late Cancel from reaching the library after
    // the scan has ended.
    if (cancelRequested_) result = kAcquireCancelled;
    state_ = 4;
  }
  if (result != kAcquireOk) *out = AcquiredImage{};
  return result;
}

AcquireResult CScanConnection::Transfer(const AcquireLimits& limits, AcquiredImage* out) {
  int st = api_->Start();
  if (st != kStatusGood) {
    if (st == kStatusCancelled) return kAcquireCancelled;
    RecordError(kErrSourceFailed, st);
    return kAcquireFailed;
  }
  // From here on Cancel goes to the library itself instead of only leaving a flag.
  state_ = 5;
  ScanParameters p;
  st = api_->GetParameters(&p);
  if (st != kStatusGood) {
    RecordError(kErrSourceFailed, st);
    return kAcquireFailed;
  }
  state_ = 6;

  // Everything about the sizes is checked before memory is taken.
  if (p.format != kFrameGray && p.format != kFrameRgb) return kAcquireFailed;  // one colour a pass
  const int channels = p.format == kFrameRgb ? 3 : 1;
  if (p.depth != 1 && p.depth != 8 && p.depth != 16) return kAcquireFailed;
  if (channels == 3 && p.depth == 1) return kAcquireFailed;
  if (p.pixelsPerLine < 1 || p.pixelsPerLine > limits.maxDimension) return kAcquireFailed;
  // A count of -1 means the height is not known in advance; takeRow then applies the limits row by
  // row.
  if (p.lines == 0 || p.lines < -1 || p.lines > limits.maxDimension) return kAcquireFailed;
  // Bytes the pixels need, rounded up: 100 RGB pixels at depth 8 need 300, and 100 pixels at depth
  // 1 need 13. This is at least 1, so the line buffer is never empty and the copy loop below
  // always advances.
  const int64_t need = (int64_t{p.pixelsPerLine} * p.depth * channels + 7) / 8;
  if (p.bytesPerLine < need || p.bytesPerLine > need + 65536) return kAcquireFailed;
  const bool bilevel = p.depth == 1;
  const int width = p.pixelsPerLine;
  const int rowBytes = bilevel ? (width + 7) / 8 : width;
  // The memory limit is counted with rows padded to 4 bytes, while out->rows stores them unpadded:
  // a grey row 101 pixels wide counts as 104 bytes but takes 101.
  const uint64_t libraryStride = ((uint64_t(width) * (bilevel ? 1 : 8) + 31) >> 3) & ~uint64_t{3};
  if (p.lines > 0 && libraryStride * uint64_t(p.lines) > limits.maxBytes) return kAcquireFailed;

  out->width = width;
  out->bits = bilevel ? 1 : 8;
  out->rowBytes = rowBytes;
  if (p.lines > 0) out->rows.reserve(size_t(rowBytes) * size_t(p.lines));
  state_ = 7;

  std::vector<uint8_t> chunk(kReadChunk);
  std::vector<uint8_t> line(static_cast<size_t>(p.bytesPerLine));
  size_t filled = 0;
  int rows = 0;
  // Keeps only the real pixels of the last byte. A width of 100 leaves 4 pixels there, giving
  // 0xF0; without the mask, set padding bits would pass for black pixels.
  const uint8_t lastMask = bilevel && (width % 8) ? uint8_t(0xFF << (8 - width % 8)) : 0xFF;
  auto takeRow = [&]() -> bool {
    if (p.lines > 0 && rows >= p.lines) return true;  // surplus rows are dropped
    if (p.lines < 0 && (rows + 1 > limits.maxDimension || libraryStride * uint64_t(rows + 1) > limits.maxBytes))
      return false;
    const size_t at = out->rows.size();
    out->rows.resize(at + size_t(rowBytes));
    uint8_t* dst = out->rows.data() + at;
    const uint8_t* src = line.data();
    if (bilevel) {
      std::copy(src, src + rowBytes, dst);
      dst[rowBytes - 1] &= lastMask;
    } else if (channels == 1 && p.depth == 8) {
      std::copy(src, src + width, dst);
    } else if (channels == 1) {
      // Samples are read in the machine's own byte order and only the upper byte is kept, so
      // 0x1234 becomes 0x12.
      const uint16_t* w = reinterpret_cast<const uint16_t*>(src);
      for (int x = 0; x < width; ++x) dst[x] = uint8_t(w[x] >> 8);
    } else if (p.depth == 8) {
      // A plain mean without colour weights: 30, 60 and 90 give 60.
      for (int x = 0; x < width; ++x) dst[x] = uint8_t((src[3 * x] + src[3 * x + 1] + src[3 * x + 2]) / 3);
    } else {
      const uint16_t* w = reinterpret_cast<const uint16_t*>(src);
      for (int x = 0; x < width; ++x) dst[x] = uint8_t(((w[3 * x] >> 8) + (w[3 * x + 1] >> 8) + (w[3 * x + 2] >> 8)) / 3);
    }
    ++rows;
    return true;
  };

  for (;;) {
    int got = 0;
    st = api_->Read(chunk.data(), kReadChunk, &got);
    if (st == kStatusEof) break;
    if (st == kStatusCancelled) return kAcquireCancelled;
    if (st != kStatusGood) return kAcquireFailed;
    if (got < 0 || got > kReadChunk) return kAcquireFailed;
    size_t pos = 0;
    // Reads do not end on line boundaries, so filled carries a partial line over to the next
    // chunk. With 300-byte lines, a full chunk of 65536 bytes gives 218 lines and leaves 136 bytes
    // waiting.
    while (pos < size_t(got)) {
      size_t take = std::min(size_t(got) - pos, line.size() - filled);
      std::copy(chunk.data() + pos, chunk.data() + pos + take, line.data() + filled);
      filled += take;
      pos += take;
      if (filled == line.size()) {
        if (!takeRow()) return kAcquireFailed;
        filled = 0;
      }
    }
    {
      // Catches a Cancel made while state_ was still 4, which set the flag without telling the
      // library.
      std::lock_guard<std::mutex> l(cancelLock_);
      if (cancelRequested_) return kAcquireCancelled;
    }
  }
  // An early end keeps the rows received; a partial last row is dropped.
  if (rows == 0) return kAcquireFailed;
  out->height = rows;
  return kAcquireOk;
}

void CScanConnection::CloseSource() {
  if (state_ >= 5) {
    Cancel();
    state_ = 4;
  }
  if (state_ == 4) {
    api_->Close();
    state_ = 3;
  }
}

void CScanConnection::Exit() {
  // The device has to be closed before the library is shut down. In state 1 both steps do nothing,
  // so calling Exit again, as the destructor does, is harmless.
  CloseSource();
  if (state_ >= 2) {
    api_->Exit();
    state_ = 1;
  }
}

void CScanConnection::RecordError(int code, int status) {
  // The first error stays for the life of the connection, so failures that follow from it do not
  // hide the cause.
  if (errorCode_ != 0) return;
  errorCode_ = code;
  if (code >= 2 && code <= 5) {
    errorStatus_ = status;
    errorStatusText_ = api_ ? api_->StatusText(status) : std::string();
  } else {
    errorStatus_ = 0;
    errorStatusText_.clear();
  }
}

std::string CScanConnection::ErrorMessage(const std::string& text) const {
  std::string m = text + "\n" + ScanErrorText(errorCode_);
  if (errorCode_ >= 2 && errorCode_ <= 5) m += "\nRC:   " + ScanStatusName(errorStatus_) + "\nCC:   " + errorStatusText_;
  return m;
}

void CScanConnection::ShowError(const std::string& text) const { ShowScanMessage("Scanner Error", ErrorMessage(text)); }

bool ListScanDevices(std::vector<ScanDeviceInfo>* out) {
  // Cleared first, so the list is empty rather than stale when a later step fails.
  out->clear();
  CScanConnection c;
  if (!c.Init()) return false;
  bool ok = c.ReadDevices(out);
  c.Exit();
  return ok;
}

bool ScannerLibraryPresent() {
  CScanConnection c;
  bool ok = c.Init();
  c.Exit();
  return ok;
}

}  // namespace cant::scanner
