#pragma once
// A scripted scanner behind the scanner layer's library interface, for faults no real
// backend makes: a failing start, short or surplus data, impossible sizes, a read error after
// some bytes. Every call is logged; the script and the log are shared with the test, so they
// outlive the interface object the layer destroys.
#include <memory>
#include <string>
#include <vector>

#include "platform/scanner/SaneApi.h"

namespace cant::testing {

struct FakeSaneScript {
  // Devices listed and options of the opened one (index 0 is the option count).
  std::vector<scanner::ScanDeviceInfo> devices{{"fake:0", "Fake", "Scripted", "flatbed scanner"}};
  std::vector<scanner::ScanOption> options;
  std::vector<double> values;
  std::vector<std::string> strings;
  int initStatus = scanner::kStatusGood;
  int openStatus = scanner::kStatusGood;
  int startStatus = scanner::kStatusGood;
  scanner::ScanParameters params{scanner::kFrameGray, true, 8, 8, 4, 8};
  std::vector<uint8_t> data;     // the bytes the scan delivers
  int readStatusAtEnd = scanner::kStatusEof;
  int chunk = 1 << 20;          // bytes a read returns at most
  // Log of calls: "init", "open fake:0", "set brightness 12", "start", "params", "read",
  // "cancel", "close", "exit".
  std::vector<std::string> log;
  int Count(const std::string& call) const;
  // Adds a numeric option with a range and its current value.
  void AddRangeOption(const std::string& name, int type, int unit, double min, double max, double quant, double value);
  void AddStringOption(const std::string& name, std::vector<std::string> list, const std::string& value);
};

// Puts the script behind the layer until the returned guard goes.
class FakeSaneInstall {
 public:
  explicit FakeSaneInstall(std::shared_ptr<FakeSaneScript> script);
  ~FakeSaneInstall();
};

std::unique_ptr<scanner::ISaneApi> NewFakeSaneApi(std::shared_ptr<FakeSaneScript> script);

// The library's configuration for tests: a folder of this process (no system backends)
// enabling "test" and "pnm"; WriteTestBackend writes the test backend's settings with the
// given lines added after its defaults (later lines win).
class SaneTestConfig {
 public:
  static const std::string& Folder();
  static void WriteTestBackend(const std::vector<std::string>& lines = {});
};

}  // namespace cant::testing
