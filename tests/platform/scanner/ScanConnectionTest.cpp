// The scanner layer against the library's "test" and "pnm" backends and a scripted device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/scanner/ScanConnection.h"
#include "support/scanner/FakeSaneDevice.h"

namespace cant::scanner {
namespace {

using cant::testing::FakeSaneInstall;
using cant::testing::FakeSaneScript;
using cant::testing::SaneTestConfig;

class ScanConnectionTest : public ::testing::Test {
 protected:
  // Each test starts from the default configuration; a test that needs other settings writes them
  // again before it opens the device.
  void SetUp() override { SaneTestConfig::WriteTestBackend(); }
  bool OpenDevice(CScanConnection& c, const std::string& name) {
    // The order matters, and && stops at the first step that fails.
    return c.Init() && c.ReadDevices() && c.OpenSource(name);
  }
  // Asks the device layer directly, past the connection's own getters, so a test sees what the
  // device really holds. It answers -1 when no option has the name or its value can't be read.
  double ReadOption(CScanConnection& c, const std::string& name) {
    // Option 0 holds the number of options in SANE, so the named ones start at 1.
    for (int i = 1; i < c.Api()->OptionCount(); ++i) {
      ScanOption o;
      double v = -1;
      if (c.Api()->GetOption(i, &o) && o.name == name && c.Api()->GetValue(i, &v) == kStatusGood) return v;
    }
    return -1;
  }
};

TEST_F(ScanConnectionTest, ResolutionIsFittedToTheDeviceConstraint) {
  SaneTestConfig::WriteTestBackend({"resolution_max 200.0"});
  CScanConnection c;
  ASSERT_TRUE(OpenDevice(c, "test:0"));
  // The states seen in these tests are 1 before Init and after Exit, 3 with the devices read but
  // none open, and 4 with a source open.
  EXPECT_EQ(c.State(), 4);
  // A request beyond the limit still succeeds: 300 is lowered to the configured maximum of 200.
  EXPECT_EQ(c.NegotiateCapability(kCapXResolution, 300), 0);
  EXPECT_DOUBLE_EQ(ReadOption(c, "resolution"), 200.0);
  EXPECT_DOUBLE_EQ(c.ReadResolution(true), 200.0);
  // No brightness on this device: skipped without an error.
  EXPECT_NE(c.NegotiateCapability(kCapBrightness, 500), 0);
  // A missing capability gives a nonzero result but leaves no error behind for a later message to
  // show.
  EXPECT_EQ(c.ErrorCode(), 0);
  c.Exit();
  EXPECT_EQ(c.State(), 1);
}

TEST_F(ScanConnectionTest, WordListTakesTheClosestResolution) {
  CScanConnection c;
  ASSERT_TRUE(OpenDevice(c, "pnm:0"));
  struct Case {
    int want;
    double got;
  };
  // A value not in the device's list moves to a listed one, down or up: 170 becomes 165 and 60
  // becomes 75, while 100 is listed and stays.
  for (Case k : {Case{350, 300}, Case{170, 165}, Case{60, 75}, Case{100, 100}}) {
    EXPECT_EQ(c.NegotiateCapability(kCapYResolution, k.want), 0) << k.want;
    EXPECT_DOUBLE_EQ(c.ReadResolution(false), k.got) << k.want;
  }
  // Brightness -1000..1000 onto the device's -100..100.
  EXPECT_EQ(c.NegotiateCapability(kCapBrightness, 500), 0);
  // 500 is half of the upper range of 1000, so the device gets half of its 100.
  EXPECT_DOUBLE_EQ(ReadOption(c, "brightness"), 50.0);
}

TEST_F(ScanConnectionTest, GridThroughTheTestBackendMatchesItsGeometry) {
  SaneTestConfig::WriteTestBackend({"test-picture \"Grid\""});
  CScanConnection c;
  ASSERT_TRUE(OpenDevice(c, "test:0"));
  ASSERT_EQ(c.NegotiateCapability(kCapPixelType, kPixelBlackWhite), 0);
  EXPECT_EQ(c.NegotiateCapability(kCapBitDepth, 1), 0);
  c.NegotiateCapability(kCapXResolution, 300);
  double w = 0, h = 0;
  ASSERT_TRUE(c.PhysicalSize(&w, &h));
  EXPECT_DOUBLE_EQ(w, 200.0);
  ScanFrame back;
  // The frame asks for far more than the bed, and the device's answer is cut to its 200 mm.
  ASSERT_TRUE(c.SetFrame({0, 0, 32767, 32767}, &back));
  EXPECT_DOUBLE_EQ(back.right, 200.0);
  AcquiredImage img;
  ASSERT_EQ(c.Acquire({}, &img), kAcquireOk);
  EXPECT_EQ(c.State(), 4);
  // 200 mm / 25.4 * 300 dpi = 2362.2, so 2362 whole pixels. This also proves that the resolution
  // request above took effect, as its result isn't checked there.
  EXPECT_EQ(img.width, 2362);
  EXPECT_EQ(img.height, 2362);
  EXPECT_EQ(img.bits, 1);
  EXPECT_DOUBLE_EQ(img.xDpi, 300.0);
}

// A frame the device rounds to whole millimetres is read back as the device took it.
TEST_F(ScanConnectionTest, FrameReadBackShowsTheDeviceSteps) {
  CScanConnection c;
  ASSERT_TRUE(OpenDevice(c, "test:0"));
  ScanFrame back;
  ASSERT_TRUE(c.SetFrame({12.7, 12.7, 101.6, 127.0}, &back));
  EXPECT_DOUBLE_EQ(back.left, 13);
  EXPECT_DOUBLE_EQ(back.top, 13);
  EXPECT_DOUBLE_EQ(back.right, 102);
  EXPECT_DOUBLE_EQ(back.bottom, 127);
  // The step of 1 mm explains the values above: 12.7 became 13 and 101.6 became 102, while 127
  // already fitted.
  EXPECT_DOUBLE_EQ(c.FrameStep(false), 1.0);
}

// ---- the scripted device ----

std::shared_ptr<FakeSaneScript> GreyScript(int width, int lines, int rowsDelivered) {
  auto s = std::make_shared<FakeSaneScript>();
  s->AddStringOption("mode", {"Gray", "Color"}, "Gray");
  s->AddRangeOption("resolution", kTypeInt, kUnitDpi, 50, 600, 1, 100);
  // The fields are format, last frame, bytes per line, pixels per line, lines and depth. At 8 bit
  // grey the two widths are equal.
  s->params = {kFrameGray, true, width, width, lines, 8};
  // The rows delivered are independent of the lines announced, so a script can send too few or too
  // many. Each byte tells its place: row 2, column 3 holds 23.
  for (int r = 0; r < rowsDelivered; ++r)
    for (int x = 0; x < width; ++x) s->data.push_back(uint8_t(r * 10 + x));
  return s;
}

TEST(ScanConnectionFake, StatesAndClosingCallsOnSuccessCancelAndError) {
  struct Case {
    const char* what;
    int startStatus;
    int readEnd;
    AcquireResult result;
  };
  for (Case k : {Case{"success", kStatusGood, kStatusEof, kAcquireOk},
                 Case{"cancel", kStatusGood, kStatusCancelled, kAcquireCancelled},
                 Case{"read error", kStatusGood, kStatusIoError, kAcquireFailed},
                 Case{"start error", kStatusIoError, kStatusEof, kAcquireFailed}}) {
    auto s = GreyScript(4, 3, 3);
    s->startStatus = k.startStatus;
    s->readStatusAtEnd = k.readEnd;
    // Declared before the connection, so the fake library is still in place while the connection's
    // destructor makes its closing calls.
    FakeSaneInstall install(s);
    {
      CScanConnection c;
      EXPECT_EQ(c.State(), 1);
      ASSERT_TRUE(c.Init() && c.ReadDevices() && c.OpenSource(""));
      EXPECT_EQ(c.State(), 4);
      AcquiredImage img;
      EXPECT_EQ(c.Acquire({}, &img), k.result) << k.what;
      // Whatever the scan's outcome, the source stays open and ready for another one.
      EXPECT_EQ(c.State(), 4);
      if (k.result == kAcquireOk) EXPECT_EQ(img.height, 3);
    }
    // The connection has been destroyed by now, and the shared script still holds its log. One
    // cancel is expected even when the start failed, and none is repeated on close.
    EXPECT_EQ(s->Count("cancel"), 1) << k.what;
    EXPECT_EQ(s->Count("close"), 1) << k.what;
    EXPECT_EQ(s->Count("exit"), 1) << k.what;
    // Nothing may be called in the library after exit.
    EXPECT_EQ(s->log.back(), "exit") << k.what;
  }
}

TEST(ScanConnectionFake, FailingStartRecordsTheSourceErrorWithBothStatusLines) {
  auto s = GreyScript(4, 3, 3);
  s->startStatus = kStatusJammed;
  FakeSaneInstall install(s);
  CScanConnection c;
  ASSERT_TRUE(c.Init() && c.ReadDevices() && c.OpenSource("fake:0"));
  AcquiredImage img;
  EXPECT_EQ(c.Acquire({}, &img), kAcquireFailed);
  EXPECT_EQ(c.ErrorCode(), kErrSourceFailed);
  // The message has four lines: the caller's text, the connection's own error, the name of the
  // status code, and the device's text for it.
  EXPECT_EQ(c.ErrorMessage("Failed to enable Data Source."),
            "Failed to enable Data Source.\nDataSource operation failed\nRC:   SANE_STATUS_JAMMED\nCC:   fake status 6");
}

TEST(ScanConnectionFake, DataShapes) {
  struct Case {
    const char* what;
    ScanParameters params;
    int bytesDelivered;
    AcquireResult result;
    int width, height, bits;
  };
  const Case cases[] = {
      {"fewer rows than announced keep the rows received", {kFrameGray, true, 4, 4, 10, 8}, 4 * 6, kAcquireOk, 4, 6, 8},
      {"a partial last row is dropped", {kFrameGray, true, 4, 4, 10, 8}, 4 * 6 + 3, kAcquireOk, 4, 6, 8},
      {"unknown length grows the page", {kFrameGray, true, 4, 4, -1, 8}, 4 * 9, kAcquireOk, 4, 9, 8},
      {"surplus rows are dropped", {kFrameGray, true, 4, 4, 5, 8}, 4 * 9, kAcquireOk, 4, 5, 8},
      {"padding bytes beyond the pixels are skipped", {kFrameGray, true, 8, 5, 3, 8}, 8 * 3, kAcquireOk, 5, 3, 8},
      {"one bit", {kFrameGray, true, 2, 12, 3, 1}, 2 * 3, kAcquireOk, 12, 3, 1},
      {"sixteen bit grey", {kFrameGray, true, 8, 4, 3, 16}, 8 * 3, kAcquireOk, 4, 3, 8},
      {"colour made grey", {kFrameRgb, true, 12, 4, 3, 8}, 12 * 3, kAcquireOk, 4, 3, 8},
      {"short bytes per line", {kFrameGray, true, 3, 4, 3, 8}, 12, kAcquireFailed, 0, 0, 0},
      {"200000-pixel lines", {kFrameGray, true, 200000, 200000, 3, 8}, 0, kAcquireFailed, 0, 0, 0},
      {"too many lines", {kFrameGray, true, 4, 4, 200000, 8}, 0, kAcquireFailed, 0, 0, 0},
      {"three passes", {kFrameRed, false, 4, 4, 3, 8}, 12, kAcquireFailed, 0, 0, 0},
      {"depth 4", {kFrameGray, true, 2, 4, 3, 4}, 6, kAcquireFailed, 0, 0, 0},
      {"no data", {kFrameGray, true, 4, 4, 3, 8}, 0, kAcquireFailed, 0, 0, 0},
  };
  for (const Case& k : cases) {
    // The script is made with no rows, as its parameters and data are replaced for each case.
    auto s = GreyScript(1, 1, 0);
    s->params = k.params;
    // The byte count sets how many rows arrive: 4 * 6 + 3 bytes at 4 per line are six full rows
    // and three bytes of a seventh.
    s->data.assign(size_t(k.bytesDelivered), 0);
    for (size_t i = 0; i < s->data.size(); ++i) s->data[i] = uint8_t(i * 7 + 0x55);
    // 5 divides none of the line lengths that deliver data, so leftover bytes must be carried from
    // one read to the next.
    s->chunk = 5;  // rows arrive split over reads
    FakeSaneInstall install(s);
    CScanConnection c;
    ASSERT_TRUE(c.Init() && c.ReadDevices() && c.OpenSource(""));
    AcquiredImage img;
    EXPECT_EQ(c.Acquire({}, &img), k.result) << k.what;
    EXPECT_EQ(img.width, k.width) << k.what;
    EXPECT_EQ(img.height, k.height) << k.what;
    EXPECT_EQ(img.bits, k.bits) << k.what;
    // This holds for failures too: with a height of 0 no pixel data may be left in the image.
    EXPECT_EQ(img.rows.size(), size_t(img.rowBytes) * size_t(img.height)) << k.what;
  }
}

TEST(ScanConnectionFake, ConvertedValues) {
  auto s = GreyScript(1, 1, 0);
  s->params = {kFrameRgb, true, 6, 2, 1, 8};
  // Two RGB pixels, made grey by their plain mean: (30 + 60 + 90) / 3 = 60 and (255 + 255 + 252) /
  // 3 = 254.
  s->data = {30, 60, 90, 255, 255, 252};
  FakeSaneInstall install(s);
  CScanConnection c;
  ASSERT_TRUE(c.Init() && c.ReadDevices() && c.OpenSource(""));
  AcquiredImage img;
  ASSERT_EQ(c.Acquire({}, &img), kAcquireOk);
  EXPECT_EQ(img.rows, (std::vector<uint8_t>{60, 254}));

  // The second scan uses the same connection and image, so it also shows that new parameters are
  // picked up and the old rows are replaced.
  s->params = {kFrameGray, true, 2, 10, 1, 1};
  s->data = {0xF0, 0xFF};  // the bits past the tenth pixel are cleared
  ASSERT_EQ(c.Acquire({}, &img), kAcquireOk);
  // Ten pixels take two bytes. The second holds only pixels nine and ten in its top bits, so 0xFF
  // becomes 0xC0.
  EXPECT_EQ(img.rows, (std::vector<uint8_t>{0xF0, 0xC0}));
}

TEST(ScanConnectionFake, MissingDeviceAndModeMapping) {
  auto s = GreyScript(4, 3, 3);
  FakeSaneInstall install(s);
  CScanConnection c;
  ASSERT_TRUE(c.Init() && c.ReadDevices());
  EXPECT_FALSE(c.OpenSource("gone:1"));
  // A failed open keeps the device list, so another source can be opened without reading the
  // devices again.
  EXPECT_EQ(c.State(), 3);
  ASSERT_TRUE(c.OpenSource(""));
  // No Lineart and no depth option: black and white is thresholded here from grey.
  EXPECT_EQ(c.NegotiateCapability(kCapPixelType, kPixelBlackWhite), 0);
  EXPECT_TRUE(c.BilevelByThreshold());
  EXPECT_EQ(c.NegotiateCapability(kCapBitDepth, 1), 0);
  // The depth request succeeded without setting anything on the device: the last logged call is
  // still the mode change.
  EXPECT_EQ(s->log.back(), "set mode Gray");
}

}  // namespace
}  // namespace cant::scanner
