#pragma once
// The narrow interface over the scanner library: one device open at a time, options read and
// written as plain values, and the image read as raw bytes. The real implementation talks to
// libsane; tests put a scripted device behind the same interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cant::scanner {

// Status codes, numbered as the scanner library numbers them.
enum ScanStatus : int {
  kStatusGood = 0,
  kStatusUnsupported = 1,
  kStatusCancelled = 2,
  kStatusDeviceBusy = 3,
  kStatusInval = 4,
  kStatusEof = 5,
  kStatusJammed = 6,
  kStatusNoDocs = 7,
  kStatusCoverOpen = 8,
  kStatusIoError = 9,
  kStatusNoMem = 10,
  kStatusAccessDenied = 11,
};

// "SANE_STATUS_GOOD" ... ; "SANE_STATUS_<n>" past the table.
std::string ScanStatusName(int status);

enum OptionType : int { kTypeBool = 0, kTypeInt = 1, kTypeFixed = 2, kTypeString = 3, kTypeButton = 4, kTypeGroup = 5 };
enum OptionUnit : int { kUnitNone = 0, kUnitPixel = 1, kUnitBit = 2, kUnitMm = 3, kUnitDpi = 4, kUnitPercent = 5 };
enum OptionConstraint : int { kConstraintNone = 0, kConstraintRange = 1, kConstraintWords = 2, kConstraintStrings = 3 };
constexpr int kCapSoftSelect = 1;
constexpr int kCapInactive = 32;
constexpr int kInfoInexact = 1;
constexpr int kInfoReloadOptions = 2;
constexpr int kInfoReloadParams = 4;

// One option descriptor; fixed-point values are given as doubles.
struct ScanOption {
  std::string name;
  int type = kTypeInt;
  int unit = kUnitNone;
  int size = 4;
  int cap = kCapSoftSelect;
  int constraint = kConstraintNone;
  double min = 0, max = 0, quant = 0;
  std::vector<double> words;
  std::vector<std::string> strings;
  bool Active() const { return (cap & kCapInactive) == 0; }
  bool Settable() const { return (cap & kCapSoftSelect) != 0; }
  bool Numeric() const { return type == kTypeBool || type == kTypeInt || type == kTypeFixed; }
};

enum FrameFormat : int { kFrameGray = 0, kFrameRgb = 1, kFrameRed = 2, kFrameGreen = 3, kFrameBlue = 4 };

struct ScanParameters {
  int format = kFrameGray;
  bool lastFrame = true;
  int bytesPerLine = 0;
  int pixelsPerLine = 0;
  int lines = 0;  // -1: not known before the end of the data
  int depth = 0;
};

struct ScanDeviceInfo {
  std::string name, vendor, model, type;
};

class ISaneApi {
 public:
  virtual ~ISaneApi() = default;
  virtual int Init() = 0;
  virtual void Exit() = 0;
  virtual int GetDevices(std::vector<ScanDeviceInfo>* out) = 0;
  virtual int Open(const std::string& name) = 0;
  virtual void Close() = 0;
  virtual int OptionCount() = 0;
  virtual bool GetOption(int index, ScanOption* out) = 0;
  virtual int GetValue(int index, double* value) = 0;
  virtual int SetValue(int index, double value, int* info) = 0;
  virtual int GetString(int index, std::string* value) = 0;
  virtual int SetString(int index, const std::string& value, int* info) = 0;
  virtual int Start() = 0;
  virtual int GetParameters(ScanParameters* out) = 0;
  virtual int Read(uint8_t* buffer, int maxLength, int* length) = 0;
  // May be called from another thread while Read blocks.
  virtual void Cancel() = 0;
  virtual std::string StatusText(int status) = 0;
};

std::unique_ptr<ISaneApi> CreateSaneLibApi();

// Where the scanner layer gets its library interface; tests put a scripted device here.
using SaneApiFactory = std::function<std::unique_ptr<ISaneApi>()>;
void SetSaneApiFactory(SaneApiFactory factory);  // empty: libsane
std::unique_ptr<ISaneApi> NewSaneApi();

}  // namespace cant::scanner
