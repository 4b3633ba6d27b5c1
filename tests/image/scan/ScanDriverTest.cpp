// One scan of one page through the library's "test" and "pnm" backends and the scripted device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "ScanPages.h"
#include "image/ImageLib.h"
#include "image/scan/ScanAnalysis.h"
#include "image/scan/ScanDriver.h"
#include "platform/scanner/ScanConnection.h"
#include "support/scanner/FakeSaneDevice.h"

namespace cant {
namespace {

using cant::testing::FakeSaneInstall;
using cant::testing::FakeSaneScript;
using cant::testing::SaneTestConfig;
namespace fs = std::filesystem;

// Puts the process-wide scan state into a known condition, runs a scan through ScanPage and keeps
// its return code and any reported messages for the test body. Device name, options, queue and
// message handler are set afresh for each test; a test that installs another handler has to clear
// it itself.
class ScanDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SaneTestConfig::WriteTestBackend();
    SetScanDeviceName("test:0");
    SetScanDeviceOptions({});
    ClearScanQueue();
    // Reading the cancelled flag also clears it, so a cancel left by an earlier test cannot show
    // up in this one.
    TakeScanCancelled();
    scanner::SetScanMessageHandler([this](const std::string& caption, const std::string& text) {
      messages_.push_back(caption + "|" + text);
    });
    // The process id in the name keeps test processes running side by side from deleting each
    // other's files.
    tmp_ = fs::temp_directory_path() / ("cant-scan-" + std::to_string(::getpid()));
    fs::create_directories(tmp_);
  }
  void TearDown() override {
    // The handler captures this, so it has to go before the fixture is destroyed.
    scanner::SetScanMessageHandler({});
    SetScanDeviceOptions({});
    SetScanDeviceName("");
    fs::remove_all(tmp_);
  }
  // Scans with the test backend: whole glass unless a frame is given (inches).
  HeldSlot Scan(int grey, const double* frame = nullptr, int dpi = 300) {
    // Kinds 5 and 6 both carry the resolution and kind 7 the bits per pixel. They are only queued
    // here; ScanPage below applies them.
    AddScanCap(5, dpi);
    AddScanCap(6, dpi);
    AddScanCap(7, grey ? 8 : 1);
    if (frame)
      SetScanFrame(frame[0], frame[1], frame[2], frame[3]);
    else
      SetScanFrame(0, 0, 32767, 32767);
    HeldSlot slot = nullptr;
    // The page goes to the caller, who frees it with FreeSlot, and the return code stays in
    // result_.
    result_ = ScanPage(nullptr, 0, &slot, grey);
    // This holds for failed scans too, or their settings would leak into the next one.
    EXPECT_TRUE(ScanQueue().empty());
    return slot;
  }
  // scanimage's picture with the same settings.
  ImageBuffer* ScanImage(const std::string& args) {
    const std::string out = (tmp_ / "reference.pnm").string();
    // SANE_CONFIG_DIR points scanimage at the settings the test wrote, so both pictures come from
    // one configuration. Error output is dropped; a failing command shows up as a null result.
    const std::string cmd = "SANE_CONFIG_DIR='" + SaneTestConfig::Folder() + "' scanimage -d test:0 " + args +
                            " --format=pnm > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    return scantest::ReadPnm(out);
  }
  int result_ = 0;
  std::vector<std::string> messages_;
  fs::path tmp_;
};

TEST_F(ScanDriverTest, WholeGlassAsTheCommandLineScannerSeesIt) {
  SaneTestConfig::WriteTestBackend({"test-picture \"Grid\""});
  struct Case {
    int grey;
    const char* args;
  };
  // The glass measures 200 mm each way: 200 / 25.4 * 300 = 2362.2, hence 2362 pixels.
  for (Case k : {Case{1, "--mode Gray --depth 8"}, Case{0, "--mode Gray --depth 1"}}) {
    HeldSlot page = Scan(k.grey);
    ASSERT_EQ(result_, 0) << k.args;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ImageGetWidth(*page), 2362);
    EXPECT_EQ(ImageGetHeight(*page), 2362);
    EXPECT_EQ(ImageGetXDpi(*page), 300);
    // The header uses a whole 39 inches per metre, giving 11700 here and not the exact 11811.
    EXPECT_EQ(ImageGetHeader(*page)->biXPelsPerMeter, 300 * 39);
    ImageBuffer* ref =
        ScanImage(std::string(k.args) + " --test-picture Grid --resolution 300 -l 0 -t 0 -x 200 -y 200");
    ASSERT_NE(ref, nullptr) << k.args;
    if (!k.grey) {
      // The held convention keeps paper set: bring the reference to it the same way.
      ImageBuffer* slot[1] = {ref};
      NormalizeHeldBilevel(slot, nullptr);
    }
    EXPECT_TRUE(scantest::SamePixels(*page, ref)) << k.args;
    ImageFree(ref);
    scantest::FreeSlot(page);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ScanDriverTest, RoundedFrameIsWidenedAndCut) {
  // In millimetres the frame is 12.7, 12.7, 101.6, 127. The device settles on 12, 12, 102, 127,
  // moving edges outward only, so the scanned area covers the request and the surplus can be cut
  // off.
  const double frame[4] = {0.5, 0.5, 4.0, 5.0};
  HeldSlot page = Scan(1, frame);
  ASSERT_EQ(result_, 0);
  ASSERT_NE(page, nullptr);
  // 3.5 by 4.5 inches at 300 dpi would be 1050 by 1350, so the cut page is one pixel short of that
  // each way. The uncut 90 mm would give about 1063 columns.
  EXPECT_EQ(ImageGetWidth(*page), 1049);
  EXPECT_EQ(ImageGetHeight(*page), 1349);
  EXPECT_EQ(ImageGetXDpi(*page), 300);
  scantest::FreeSlot(page);

  // The frame the device settles on, read back.
  scanner::CScanConnection c;
  ASSERT_EQ(OpenScanner(c, nullptr, 1), 0);
  double actual[4];
  EXPECT_EQ(NegotiateImageLayout(c, frame, actual), 1);
  EXPECT_NEAR(actual[0] * 25.4, 12, 1e-6);
  EXPECT_NEAR(actual[1] * 25.4, 12, 1e-6);
  EXPECT_NEAR(actual[2] * 25.4, 102, 1e-6);
  EXPECT_NEAR(actual[3] * 25.4, 127, 1e-6);
}

TEST_F(ScanDriverTest, HandScannerAndLostPixels) {
  SaneTestConfig::WriteTestBackend({"hand-scanner true"});
  HeldSlot page = Scan(1);
  ASSERT_EQ(result_, 0);
  ASSERT_NE(page, nullptr);
  // The device does not know the length: the page grows with the rows it sends.
  EXPECT_EQ(ImageGetWidth(*page), 1299);
  EXPECT_EQ(ImageGetHeight(*page), 2007);
  scantest::FreeSlot(page);

  SaneTestConfig::WriteTestBackend({"ppl-loss 7", "test-picture \"Solid white\""});
  page = Scan(1);
  ASSERT_EQ(result_, 0);
  ASSERT_NE(page, nullptr);
  // The width has to follow what the device delivers, 2355 pixels a row, and not the 2362 that the
  // frame and resolution promise.
  EXPECT_EQ(ImageGetWidth(*page), 2362 - 7);
  // No stray column: the last pixel column is paper like the rest.
  const int w = ImageGetWidth(*page);
  for (int y = 0; y < ImageGetHeight(*page); y += 97) EXPECT_EQ(ImageGetRow(*page, y)[w - 1], 255) << y;
  scantest::FreeSlot(page);
}

TEST_F(ScanDriverTest, CancelledSlowTransferEndsQuickly) {
  // The grey glass is 2362 * 2362 = 5579044 bytes, so reads of at most 4096 bytes need at least
  // 1363 delayed rounds. That leaves ample time to cancel in mid-transfer.
  SaneTestConfig::WriteTestBackend({"read-delay true", "read-delay-duration 200000", "read-limit true",
                                    "read-limit-size 4096"});
  // Cancelled as a progress window's Cancel does it: while the transfer runs, some reads in.
  std::chrono::steady_clock::time_point cancelledAt{};
  scanner::SetScanWaitHandler([&cancelledAt](const std::function<bool()>& done, const std::function<void()>&) {
    const auto started = std::chrono::steady_clock::now();
    while (!done()) {
      // The default time point means not cancelled yet, so CancelScan is called once, after 400
      // ms. The loop then keeps waiting until done() reports the end.
      if (cancelledAt == std::chrono::steady_clock::time_point{} &&
          std::chrono::steady_clock::now() - started > std::chrono::milliseconds(400)) {
        cancelledAt = std::chrono::steady_clock::now();
        CancelScan();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  HeldSlot page = Scan(1);
  const auto ended = std::chrono::steady_clock::now();
  // Cleared before the first ASSERT can leave the test, because the handler refers to the local
  // cancelledAt and TearDown resets only the message handler.
  scanner::SetScanWaitHandler({});
  // A scan that ended within 400 ms would never have been cancelled, and the checks below would
  // prove nothing.
  ASSERT_NE(cancelledAt, std::chrono::steady_clock::time_point{});
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(page, nullptr);
  // A whole transfer at this pace takes minutes; a cancelled one ends within a few reads.
  EXPECT_LT(ended - cancelledAt, std::chrono::seconds(10));
  EXPECT_TRUE(TakeScanCancelled());
  EXPECT_FALSE(TakeScanCancelled());
  EXPECT_TRUE(messages_.empty());

  // With the delays gone a normal scan must succeed, which shows that the earlier cancel does not
  // carry over.
  SaneTestConfig::WriteTestBackend();
  page = Scan(1);
  EXPECT_EQ(result_, 0);
  EXPECT_NE(page, nullptr);
  scantest::FreeSlot(page);
}

TEST_F(ScanDriverTest, DeviceFailures) {
  SaneTestConfig::WriteTestBackend({"read-status-code \"SANE_STATUS_IO_ERROR\""});
  HeldSlot page = Scan(1);
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(page, nullptr);
  EXPECT_FALSE(TakeScanCancelled());
  // A scanner that is there but fails is not a missing one.
  EXPECT_FALSE(TakeScanFoundNoScanner());

  // The chosen device went away.
  SaneTestConfig::WriteTestBackend({"number_of_devices 1"});
  // With one device configured, test:1 cannot be opened while test:0 is still there. That counts
  // as a failed scan, not as an absent scanner.
  SetScanDeviceName("test:1");
  page = Scan(1);
  EXPECT_EQ(result_, -1);
  EXPECT_EQ(page, nullptr);
  EXPECT_FALSE(TakeScanFoundNoScanner());
  SetScanDeviceName("test:0");
  page = Scan(1);
  EXPECT_EQ(result_, 0);
  scantest::FreeSlot(page);
}

TEST_F(ScanDriverTest, NoDeviceListedIsNoScannerFound) {
  auto s = std::make_shared<FakeSaneScript>();
  s->devices.clear();
  FakeSaneInstall install(s);
  // With nothing listed the outcome must be the same whether the device is left open or named.
  for (const char* device : {"", "fake:0"}) {
    SetScanDeviceName(device);
    HeldSlot page = Scan(1);
    EXPECT_EQ(result_, -1) << device;
    EXPECT_EQ(page, nullptr);
    EXPECT_TRUE(TakeScanFoundNoScanner()) << device;
    EXPECT_FALSE(TakeScanFoundNoScanner()) << "read once";
  }
}

TEST_F(ScanDriverTest, EngravedPageThroughTheFileScanner) {
  HeldSlot corpus = scantest::LoadCorpusPage();
  ASSERT_NE(corpus, nullptr);
  const std::string pbm = (tmp_ / "page.pbm").string();
  ASSERT_TRUE(scantest::WritePnm(corpus, pbm));
  // The pnm backend serves the file as if it were being scanned, so the page must come back bit
  // for bit.
  SetScanDeviceName("pnm:0");
  SetScanDeviceOptions({{"filename", pbm}});
  HeldSlot page = Scan(0);
  ASSERT_EQ(result_, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ImageGetXDpi(*page), 300);
  EXPECT_TRUE(scantest::SamePixels(*page, *corpus));
  int spacing = 0;
  EXPECT_LT(std::fabs(EstimateScanSkew(page, true, &spacing, 300)), 0.05);
  EXPECT_EQ(spacing, 21);
  scantest::FreeSlot(page);
  scantest::FreeSlot(corpus);
}

// ---- the scripted device ----

std::shared_ptr<FakeSaneScript> FullScript() {
  auto s = std::make_shared<FakeSaneScript>();
  using namespace scanner;
  s->AddStringOption("mode", {"Lineart", "Gray", "Color"}, "Gray");
  s->AddRangeOption("depth", kTypeInt, kUnitBit, 1, 16, 0, 8);
  s->AddRangeOption("resolution", kTypeFixed, kUnitDpi, 50, 600, 0, 100);
  s->AddRangeOption("brightness", kTypeInt, kUnitPercent, -100, 100, 1, 0);
  s->AddRangeOption("contrast", kTypeInt, kUnitPercent, -100, 100, 1, 0);
  for (const char* n : {"tl-x", "tl-y", "br-x", "br-y"}) s->AddRangeOption(n, kTypeFixed, kUnitMm, 0, 216, 0, 0);
  // One grey frame of 4 by 4 pixels at 8 bits: 4 bytes a row times 4 rows makes the 16 data bytes
  // below.
  s->params = {kFrameGray, true, 4, 4, 4, 8};
  s->data.assign(16, 200);
  return s;
}

TEST_F(ScanDriverTest, NullSlotTouchesNothing) {
  auto s = FullScript();
  FakeSaneInstall install(s);
  // Queued so that the test can see the queue being dropped although the device is never
  // contacted.
  AddScanCap(4, 10);
  EXPECT_EQ(ScanPage(nullptr, 0, nullptr, 1), -1);
  EXPECT_TRUE(s->log.empty());
  EXPECT_TRUE(ScanQueue().empty());
}

TEST_F(ScanDriverTest, QueueAppliedInOrderAndEmptiedAfterSuccessAndFailure) {
  // The good start has to come first: its branch expects messages_ to be empty, and the failing
  // start adds the one message that the other branch counts.
  for (int startStatus : {scanner::kStatusGood, scanner::kStatusIoError}) {
    auto s = FullScript();
    s->startStatus = startStatus;
    FakeSaneInstall install(s);
    SetScanDeviceName("");
    // Kinds 4 and 3 are brightness and contrast on a scale ten times the device's: 500 becomes 50
    // and -500 becomes -50.
    AddScanCap(4, 500);
    AddScanCap(3, -500);
    AddScanCap(5, 250);
    AddScanCap(6, 250);
    AddScanCap(7, 8);
    AddScanCap(9, 1);  // no such kind: ignored
    SetScanFrame(0.5, 0.5, 2.0, 3.0);
    ASSERT_EQ(ScanQueue().size(), 6u);
    HeldSlot slot = nullptr;
    const int rc = ScanPage(nullptr, 0, &slot, 1);
    EXPECT_TRUE(ScanQueue().empty());
    // A first value of -1 shows that the frame was reset along with the queue.
    EXPECT_EQ(GearScanFrame()[0], -1.0);
    std::vector<std::string> sets;
    for (const std::string& l : s->log)
      if (l.rfind("set ", 0) == 0) sets.push_back(l);
    // Only the last nine settings are compared, so others may come before them. Kinds 5 and 6 both
    // end up on the one resolution option, kind 9 leaves no trace, and the frame follows in
    // millimetres: 0.5 * 25.4 = 12.7.
    const std::vector<std::string> tail(sets.end() - 9, sets.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"set brightness 50", "set contrast -50", "set resolution 250",
                                              "set resolution 250", "set depth 8", "set tl-x 12.7", "set tl-y 12.7",
                                              "set br-x 50.8", "set br-y 76.2"}));
    // Each is due once on both paths, so a failed start still gives the device back.
    EXPECT_EQ(s->Count("cancel"), 1);
    EXPECT_EQ(s->Count("close"), 1);
    EXPECT_EQ(s->Count("exit"), 1);
    if (startStatus == scanner::kStatusGood) {
      EXPECT_EQ(rc, 0);
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(ImageGetWidth(*slot), 4);
      EXPECT_EQ(ImageGetXDpi(*slot), 250);
      scantest::FreeSlot(slot);
      EXPECT_TRUE(messages_.empty());
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(slot, nullptr);
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_EQ(messages_[0],
                "Scanner Error|Failed to enable Data Source.\nDataSource operation failed\n"
                "RC:   SANE_STATUS_IO_ERROR\nCC:   fake status 9");
    }
  }
}

TEST_F(ScanDriverTest, BlackAndWhiteFromAGreyOnlyDevice) {
  auto s = std::make_shared<FakeSaneScript>();
  // Grey is the only mode on offer, so the 1-bit page has to be made from the 8-bit samples, 16 by
  // 2 of them.
  s->AddStringOption("mode", {"Gray"}, "Gray");
  s->params = {scanner::kFrameGray, true, 16, 16, 2, 8};
  s->data.assign(32, 250);
  for (int x = 0; x < 4; ++x) s->data[size_t(x)] = 5;  // a little ink
  FakeSaneInstall install(s);
  SetScanDeviceName("");
  HeldSlot slot = nullptr;
  ASSERT_EQ(ScanPage(nullptr, 0, &slot, 0), 0);
  EXPECT_EQ(ImageGetBitCount(*slot), 1);
  scantest::FreeSlot(slot);
}

}  // namespace
}  // namespace cant
