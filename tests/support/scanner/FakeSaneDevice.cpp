/*
 * Plays a scanner from memory behind ISaneApi and, separately, prepares a configuration folder for
 * the real SANE library's test backend. The fake takes its devices, options, status codes and
 * image bytes from a shared FakeSaneScript and writes option changes and a call log back into it,
 * so a test can inspect them while the scanning code owns the API object. FakeSaneInstall
 * registers a factory for such objects for as long as it lives.
 */
#include "support/scanner/FakeSaneDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace cant::testing {

using namespace scanner;

// Matches whole log entries, arguments included: an open is logged as "open " plus the device
// name, so counting "open" alone finds none.
int FakeSaneScript::Count(const std::string& call) const {
  return static_cast<int>(std::count(log.begin(), log.end(), call));
}

void FakeSaneScript::AddRangeOption(const std::string& name, int type, int unit, double min, double max, double quant,
                                    double value) {
  // SANE reserves option 0 for the option count, so the first option added puts a placeholder
  // there. The three vectors share one index and must grow together.
  if (options.empty()) options.push_back({}), values.push_back(0), strings.push_back({});
  ScanOption o;
  o.name = name;
  o.type = type;
  o.unit = unit;
  o.constraint = kConstraintRange;
  o.min = min, o.max = max, o.quant = quant;
  options.push_back(o);
  values.push_back(value);
  strings.push_back({});
}

void FakeSaneScript::AddStringOption(const std::string& name, std::vector<std::string> list, const std::string& value) {
  if (options.empty()) options.push_back({}), values.push_back(0), strings.push_back({});
  ScanOption o;
  o.name = name;
  o.type = kTypeString;
  o.size = 64;
  o.constraint = kConstraintStrings;
  o.strings = std::move(list);
  options.push_back(o);
  // A string option still takes a numeric slot, which keeps values and strings aligned with
  // options.
  values.push_back(0);
  strings.push_back(value);
}

namespace {

// One lock for all instances, because several API objects can append to the same script's log.
std::mutex g_logLock;

class FakeSaneApi final : public ISaneApi {
 public:
  explicit FakeSaneApi(std::shared_ptr<FakeSaneScript> s) : s_(std::move(s)) {}
  // The comma expression logs first and then yields the scripted status, so a failing init is
  // recorded too.
  int Init() override { return Log("init"), s_->initStatus; }
  void Exit() override { Log("exit"); }
  int GetDevices(std::vector<ScanDeviceInfo>* out) override {
    Log("devices");
    *out = s_->devices;
    return kStatusGood;
  }
  int Open(const std::string& name) override {
    Log("open " + name);
    bool known = std::any_of(s_->devices.begin(), s_->devices.end(), [&](auto& d) { return d.name == name; });
    // A scripted failure wins over the name check; only with a good openStatus does an unknown
    // device name give kStatusInval.
    return s_->openStatus != kStatusGood ? s_->openStatus : known ? kStatusGood : kStatusInval;
  }
  void Close() override { Log("close"); }
  // Includes the placeholder: two added options give 3, and the valid indices are 1 and 2.
  int OptionCount() override { return static_cast<int>(s_->options.size()); }
  bool GetOption(int i, ScanOption* out) override {
    if (i < 1 || i >= OptionCount()) return false;
    *out = s_->options[size_t(i)];
    return true;
  }
  int GetValue(int i, double* v) override {
    if (i < 1 || i >= OptionCount()) return kStatusInval;
    *v = s_->values[size_t(i)];
    return kStatusGood;
  }
  int SetValue(int i, double v, int* info) override {
    if (i < 1 || i >= OptionCount()) return kStatusInval;
    const ScanOption& o = s_->options[size_t(i)];
    // Snaps to the nearest step counted from min: with min 75 and quant 25, 110 becomes 75 + 1 *
    // 25 = 100. The log and the stored value both get the snapped number.
    if (o.constraint == kConstraintRange && o.quant > 0) v = o.min + std::round((v - o.min) / o.quant) * o.quant;
    std::ostringstream m;
    m << "set " << o.name << ' ' << v;
    Log(m.str());
    s_->values[size_t(i)] = v;
    if (info) *info = 0;
    return kStatusGood;
  }
  int GetString(int i, std::string* v) override {
    if (i < 1 || i >= OptionCount()) return kStatusInval;
    *v = s_->strings[size_t(i)];
    return kStatusGood;
  }
  int SetString(int i, const std::string& v, int* info) override {
    if (i < 1 || i >= OptionCount()) return kStatusInval;
    Log("set " + s_->options[size_t(i)].name + ' ' + v);
    s_->strings[size_t(i)] = v;
    if (info) *info = 0;
    return kStatusGood;
  }
  int Start() override {
    Log("start");
    // Rewinding lets every start deliver the same data from the beginning, and clearing the flag
    // lets a scan follow a cancelled one. Both happen even when startStatus reports a failure.
    pos_ = 0;
    cancelled_ = false;
    return s_->startStatus;
  }
  int GetParameters(ScanParameters* p) override {
    Log("params");
    *p = s_->params;
    return kStatusGood;
  }
  int Read(uint8_t* buf, int max, int* len) override {
    *len = 0;
    if (cancelled_) return kStatusCancelled;
    if (pos_ >= s_->data.size()) return s_->readStatusAtEnd;
    // The smallest of the caller's buffer, the scripted chunk and the remaining data decides. Ten
    // bytes with chunk 4 and max 8 arrive as 4, 4 and 2; the next call returns readStatusAtEnd
    // with length 0.
    size_t n = std::min({size_t(max), size_t(s_->chunk), s_->data.size() - pos_});
    std::copy(s_->data.begin() + long(pos_), s_->data.begin() + long(pos_ + n), buf);
    pos_ += n;
    *len = int(n);
    return kStatusGood;
  }
  void Cancel() override {
    // Takes effect at the next Read, which checks the flag before looking at the data. It is
    // atomic so that the cancel may come from another thread.
    cancelled_ = true;
    Log("cancel");
  }
  std::string StatusText(int status) override { return "fake status " + std::to_string(status); }

 private:
  void Log(const std::string& m) {
    std::lock_guard<std::mutex> l(g_logLock);
    s_->log.push_back(m);
  }
  std::shared_ptr<FakeSaneScript> s_;
  size_t pos_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

std::unique_ptr<ISaneApi> NewFakeSaneApi(std::shared_ptr<FakeSaneScript> script) {
  return std::make_unique<FakeSaneApi>(std::move(script));
}

FakeSaneInstall::FakeSaneInstall(std::shared_ptr<FakeSaneScript> script) {
  // The lambda holds its own reference to the script, and each API object it makes shares that
  // script and its log.
  SetSaneApiFactory([script] { return NewFakeSaneApi(script); });
}

FakeSaneInstall::~FakeSaneInstall() { SetSaneApiFactory({}); }

// The first call does the setup and later calls return the same path. It must come before the
// library reads its configuration, since it sets SANE_CONFIG_DIR. Backend paths that do not exist
// are skipped silently, because the dlopen results are not checked.
const std::string& SaneTestConfig::Folder() {
  // The library reads its configuration folder once per process: one folder for all tests.
  static const std::string folder = [] {
    // The process id keeps test processes running at the same time out of each other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("cant-sane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Names the backends SANE's dll loader may use. The temporary stream closes at the end of this
    // statement, so the file is complete before the variable points to it.
    std::ofstream(dir / "dll.conf") << "test\npnm\n";
    ::setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    // Keep the two backends loaded for the whole process: SANE unloads them at sane_exit, and
    // what a backend leaks would then be reported from a module nobody can name, past the
    // leak checker's suppressions for the SANE libraries.
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane",
                               "/usr/lib64/sane"})
      for (const char* backend : {"libsane-test.so.1", "libsane-pnm.so.1"})
        ::dlopen((std::string(folder) + "/" + backend).c_str(), RTLD_NOW | RTLD_NODELETE);
    return dir.string();
  }();
  return folder;
}

void SaneTestConfig::WriteTestBackend(const std::vector<std::string>& lines) {
  // Opening truncates the file, so nothing from an earlier call remains. Calling Folder() here
  // also makes sure the folder and the environment variable exist.
  std::ofstream f(std::filesystem::path(Folder()) / "test.conf");
  f << "number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\nthree-pass-order RGB\n"
       "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\n"
       "test-picture \"Solid black\"\ninvert-endianess false\nread-limit false\nread-limit-size 1\n"
       "read-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\nfuzzy-parameters false\n"
       "ppl-loss 0\nnon-blocking false\nselect-fd false\nenable-test-options false\n"
       "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\ntl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
  // The caller's lines come after the defaults, one per line, and reach the disk when f closes on
  // return.
  for (const std::string& l : lines) f << l << '\n';
}

}  // namespace cant::testing
