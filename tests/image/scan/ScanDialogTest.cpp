// The scan dialog offscreen: the bars, odd requests, a blank preview, the resolution advice,
// a two-page batch served from an engraved page, and saving the batch as one TIFF.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QCoreApplication>
#include <cstdlib>
#include <QLabel>
#include <filesystem>
#include <map>

#include "ScanPages.h"
#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "image/ImageLib.h"
#include "image/scan/ScanAdvice.h"
#include "image/scan/ScanDriver.h"
#include "image/scan/ui/ScanDialogs.h"
#include "platform/scanner/ScanConnection.h"
#include "support/TestEnv.h"
#include "support/scanner/FakeSaneDevice.h"

namespace cant {
namespace {

using cant::testing::SaneTestConfig;
namespace fs = std::filesystem;

// Gives the settings definitions the few values they ask the application for, fixed and mostly
// empty, so that the dialog tests need no running application.
class Sources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {0, 0, 0, 0}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {"Piano"}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// Gives each test its own settings, the SANE test scanner test:0, a temporary folder and a prompt
// hook that records each prompt and answers it from answers_. A test sets its properties and
// answers before it builds or scans with a CScanDlg.
class ScanDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the settings are defined, so that they start from their defaults and not from
    // values an earlier test stored.
    cant::test::UseFreshProfile();
    DefineInternalSettings(props_, sources_);
    SetAppProperties(&props_);
    SaneTestConfig::WriteTestBackend();
    SetScanDeviceName("test:0");
    SetScanDeviceOptions({});
    // The process id keeps test processes that run at the same time out of each other's folder.
    tmp_ = fs::temp_directory_path() / ("cant-scandlg-" + std::to_string(::getpid()));
    fs::create_directories(tmp_);
    SetScanPromptHook([this](int id, const std::string& text) {
      prompts_.push_back({id, text});
      auto it = answers_.find(id);
      // A prompt without a scripted answer is cancelled with 2.
      if (it == answers_.end() || it->second.empty()) return 2;
      int a = it->second.front();
      // The last answer of a list is not removed and repeats from then on: {1, 1024} answers 1
      // once and 1024 ever after.
      if (it->second.size() > 1) it->second.erase(it->second.begin());
      return a;
    });
  }
  void TearDown() override {
    // The hooks refer to this fixture or to locals of a test, and the properties are a member of
    // it, so they must all be taken out before the object goes.
    SetScanPromptHook({});
    SetScanSaveNameHook({});
    SetScanRecognitionRequest({});
    SetScanDeviceOptions({});
    SetAppProperties(nullptr);
    fs::remove_all(tmp_);
  }
  static void Pump() {
    // Handlers may post further events, so the queue is run several times. This does not wait for
    // time to pass.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  int Count(int id) const {
    int n = 0;
    for (const auto& p : prompts_) n += p.first == id;
    return n;
  }
  // Serves a held page through the file-reading scanner.
  void Serve(HeldSlot page) {
    // The scanner reads the page from this file, so the caller may free the slot as soon as Serve
    // returns.
    const std::string pbm = (tmp_ / "served.pbm").string();
    ASSERT_TRUE(scantest::WritePnm(page, pbm));
    SetScanDeviceName("pnm:0");
    SetScanDeviceOptions({{"filename", pbm}});
  }

  Sources sources_;
  IPropertiesOwner props_;
  fs::path tmp_;
  std::vector<std::pair<int, std::string>> prompts_;
  std::map<int, std::vector<int>> answers_;
};

TEST_F(ScanDialogTest, BarsAndOddRequests) {
  CScanDlg dlg;
  // These are the defaults of a fresh profile.
  EXPECT_EQ(dlg.resolution, 350);
  EXPECT_EQ(dlg.brightness, -25);
  dlg.resolution = 340;
  dlg.OnResolutionScroll(kScrollPageRight, 0);
  EXPECT_EQ(dlg.resolution, 350);
  // The labels are found by their control number as object name: 1089 shows the resolution, 1097
  // the brightness.
  EXPECT_EQ(dlg.findChild<QLabel*>("1089")->text(), "350 dpi");
  dlg.resolution = 340;
  dlg.OnResolutionScroll(kScrollPageLeft, 0);
  EXPECT_EQ(dlg.resolution, 325);
  EXPECT_EQ(dlg.findChild<QLabel*>("1097")->text(), "-25 %");
  // 0 and 33 lie just outside the 1 to 32 pages a request may have. The scan must end without a
  // page, a batch or a prompt.
  for (int n : {0, 33}) {
    dlg.pagesToScan = n;
    dlg.OnFinalScan();
    EXPECT_EQ(dlg.pageCount, 0);
    EXPECT_FALSE(dlg.batchActive);
    EXPECT_TRUE(ScanQueue().empty());
  }
  EXPECT_TRUE(prompts_.empty());
}

TEST_F(ScanDialogTest, APreviewWithoutScannerSaysSo) {
  struct Case {
    const char* name;
    bool devices;
    const char* text;
  };
  for (const Case& c : {Case{"no device", false, "No scanner was found. Connect a scanner, switch it on and try again."},
                        Case{"a device that fails", true, "Scanner not ready."}}) {
    auto script = std::make_shared<cant::testing::FakeSaneScript>();
    if (!c.devices) script->devices.clear();
    script->startStatus = scanner::kStatusIoError;
    cant::testing::FakeSaneInstall install(script);
    // Clears the test:0 that SetUp chose, so that the device has to come from the scripted list.
    SetScanDeviceName("");
    prompts_.clear();
    CScanDlg dlg;
    dlg.OnPreview();
    // ASSERT, because the next line reads the first prompt and needs one to be there.
    ASSERT_EQ(prompts_.size(), 1u) << c.name;
    EXPECT_EQ(prompts_[0], (std::pair<int, std::string>{0, c.text})) << c.name;
    EXPECT_FALSE(dlg.hasPreview);
  }
}

TEST_F(ScanDialogTest, BlankPreviewOffersBlackAndWhite) {
  // Replaces the configuration written by SetUp with one whose picture is plain white, before the
  // dialog opens the scanner.
  SaneTestConfig::WriteTestBackend({"test-picture \"Solid white\"", "resolution_min 50.0"});
  answers_[373] = {4, 2};  // "Scan in B/W", then Cancel
  CScanDlg dlg;
  dlg.show();  // the preview starts by itself on the first showing
  Pump();
  // The first answer sets the depth to 1 bit and previews again. That page is blank too, so the
  // question returns and the second answer cancels.
  EXPECT_EQ(Count(373), 2);
  EXPECT_EQ(props_.GetInt(kSetScanDepth), 1);
  EXPECT_FALSE(dlg.hasPreview);
}

TEST_F(ScanDialogTest, ResolutionAdviceResetsAtMostTwice) {
  scantest::StaffLayout wide;
  wide.spacing = 40;
  wide.staffGap = 350;
  HeldSlot page = scantest::MakeStaffPage(wide);
  Serve(page);
  scantest::FreeSlot(page);
  props_.SetInt(kSetScanResolution, 300);
  props_.SetInt(kSetScanDepth, 1);
  answers_[333] = {1};  // always Reset
  std::vector<int> resolutions;
  CScanDlg dlg;
  // Replaces the fixture's hook, and is set only after dlg exists, because it notes the dialog's
  // resolution at each advice.
  SetScanPromptHook([&](int id, const std::string& text) {
    prompts_.push_back({id, text});
    if (id == 333) resolutions.push_back(dlg.resolution);
    return id == 333 ? 1 : 2;
  });
  // The served file keeps its 40-pixel spacing whatever resolution is set, so Reset alone would
  // never satisfy the advice. The dialog has to stop asking by itself.
  dlg.OnFinalScan();
  Pump();
  ASSERT_GE(Count(333), 1);
  EXPECT_LE(Count(333), 2);
  EXPECT_EQ(prompts_.front().second.rfind("This music should be scanned at 170 dpi.", 0), 0u);
  ASSERT_GE(resolutions.size(), 2u);
  // The first prompt came at 300 dpi. By the second one, Reset had already put the advised 170
  // into the dialog.
  EXPECT_EQ(resolutions[1], 170);
  EXPECT_EQ(dlg.findChild<QLabel*>("1089")->text().toStdString(), FormatScanResolution(dlg.resolution));
}

TEST_F(ScanDialogTest, BatchFromAnEngravedPageSavedAsOneTiff) {
  HeldSlot corpus = scantest::LoadCorpusPage();
  ASSERT_NE(corpus, nullptr);
  Serve(corpus);
  props_.SetInt(kSetScanResolution, 300);
  props_.SetInt(kSetScanBrightness, 0);
  props_.SetInt(kSetScanDepth, 1);
  props_.SetDword(kSetScanFlags, 2 | 8 | 256);  // deskew, several pages; the own-dialog bit is kept
  answers_[204] = {1, 1024};              // Next Page, then Finish
  std::vector<HeldSlot> pages;
  {
    CScanDlg dlg;
    dlg.show();
    dlg.OnFinalScan();
    Pump();
    // Next Page keeps the batch open with one page; the second scan is answered with Finish and
    // closes the dialog.
    EXPECT_EQ(dlg.pageCount, 1);
    dlg.OnFinalScan();
    Pump();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    pages = dlg.TakePages();
  }
  // The engraved page measures a spacing of 21 at 300 dpi, within the range that needs no advice.
  EXPECT_EQ(Count(333), 0);
  ASSERT_EQ(pages.size(), 2u);
  // Deskew is switched on, yet a page that is already straight must come through without a changed
  // pixel.
  for (HeldSlot p : pages) EXPECT_TRUE(scantest::SamePixels(*p, *corpus));
  EXPECT_EQ(props_.GetInt(kSetScanResolution), 300);
  EXPECT_EQ(props_.GetInt(kSetScanBrightness), 0);
  EXPECT_EQ(props_.GetDword(kSetScanFlags), DWORD(2 | 8 | 256));

  std::string requested;
  SetScanRecognitionRequest([&](const std::string& path) { requested = path; });
  int filterSeen = 0;
  SetScanSaveNameHook([&](int* filter) {
    filterSeen = *filter;
    // The name comes back with the ending .tiff, but the file is written as x.TIF, which is also
    // the name that is remembered and passed on for recognition.
    return (tmp_ / "x.tiff").string();
  });
  ASSERT_TRUE(SaveScannedPages(pages, true, nullptr));
  EXPECT_EQ(filterSeen, 2);
  // A successful save takes the pages and empties the list, so there is nothing left to discard.
  EXPECT_TRUE(pages.empty());
  const std::string saved = (tmp_ / "x.TIF").string();
  EXPECT_EQ(g_lastScanFile, saved);
  EXPECT_EQ(requested, saved);
  TIFF* tif = TIFFOpen(saved.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  int dirs = 0;
  // TIFFOpen has already read the first directory, so the body runs before TIFFReadDirectory moves
  // on. Two pages make two directories.
  do {
    ++dirs;
    float xres = 0;
    uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    EXPECT_FLOAT_EQ(xres, 300.0f);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  EXPECT_EQ(dirs, 2);
  scantest::FreeSlot(corpus);
}

TEST_F(ScanDialogTest, SelectScannerKeepsTheChosenDevice) {
  // Starts at 1 bit so that the change to 8 after choosing a scanner can be seen.
  props_.SetInt(kSetScanDepth, 1);
  std::string listed;
  SetScanPromptHook([&](int id, const std::string& text) {
    prompts_.push_back({id, text});
    if (id == 2122) {
      listed = text;
      // The position of test:0 in the list.
      int index = 0;
      // Counts the line breaks before test:0, which is its line number in the list, starting at 0.
      for (size_t at = 0; at < text.find("test:0"); ++at) index += text[at] == '\n';
      return index;
    }
    return 1;  // the advice: Select Scanner
  });
  InstallScanCommands(nullptr);  // the device list and the scanner services, no commands
  SelectScannerCommand(nullptr);
  // InstallScanCommands sets these handlers for the whole program and TearDown does not clear
  // them, so they are taken out here.
  SetSelectSourceHandler(nullptr);
  scanner::SetScanWaitHandler({});
  scanner::SetScanMessageHandler({});
  EXPECT_EQ(Count(372), 1);
  // A second device is in the list as well, so test:0 was really chosen and not just the only one
  // there.
  EXPECT_NE(listed.find("test:1"), std::string::npos);
  EXPECT_EQ(props_.GetString(kSetScanDevice), "test:0");
  EXPECT_EQ(GetScanDeviceName(), "test:0");
  EXPECT_EQ(props_.GetInt(kSetScanDepth), 8);
  EXPECT_TRUE(props_.GetBool(kSetScanAdvice));
}

TEST_F(ScanDialogTest, GreyBatchEqualsTheCommandLineScannersPicture) {
  SaneTestConfig::WriteTestBackend({"test-picture \"Grid\""});
  props_.SetInt(kSetScanResolution, 300);
  props_.SetInt(kSetScanDepth, 8);
  props_.SetDword(kSetScanFlags, 256);  // several pages, no preview, no deskew
  // Two pages are followed by Next Page and the third by Finish, one answer for each of the three
  // scans.
  answers_[204] = {1, 1, 1024};
  std::vector<HeldSlot> pages;
  {
    CScanDlg dlg;
    for (int i = 0; i < 3; ++i) {
      dlg.OnFinalScan();
      Pump();
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    pages = dlg.TakePages();
  }
  ASSERT_EQ(pages.size(), 3u);
  const std::string out = (tmp_ / "reference.pgm").string();
  // Runs the scanimage program, which must be installed, with the same SANE configuration folder,
  // so both read the same test picture. Mode, depth, resolution and area are spelled out, because
  // a different size would already make the pictures unequal.
  const std::string cmd = "SANE_CONFIG_DIR='" + SaneTestConfig::Folder() +
                          "' scanimage -d test:0 --mode Gray --depth 8 --test-picture Grid --resolution 300 "
                          "-l 0 -t 0 -x 200 -y 200 --format=pnm > '" + out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ImageBuffer* ref = scantest::ReadPnm(out);
  ASSERT_NE(ref, nullptr);
  for (HeldSlot p : pages) EXPECT_TRUE(scantest::SamePixels(*p, ref));
  ImageFree(ref);
  // These pages were never saved, so the test still owns them and has to release them.
  DiscardScannedPages(pages);
}

TEST_F(ScanDialogTest, FailedSaveKeepsThePages) {
  HeldSlot page = scantest::MakeBlankPage(64, 64);
  std::vector<HeldSlot> pages{page};
  // A folder that does not exist makes the write fail after the name has been chosen.
  SetScanSaveNameHook([](int*) { return std::string("/nonexistent-folder/x.tif"); });
  bool asked = false;
  auto previous = fw::SetMessageBoxHook([&](const fw::MessageBoxRequest& r) {
    asked = r.text.rfind("Warning: File save failed", 0) == 0;
    return fw::MessageBoxAnswer{};
  });
  // A known value, so that the check below notices if a failed save still records its file name.
  g_lastScanFile = "before";
  EXPECT_FALSE(SaveScannedPages(pages, true, nullptr));
  // Put back before the checks, since the hook refers to the local variable asked.
  fw::SetMessageBoxHook(previous);
  EXPECT_TRUE(asked);
  // After a failure the caller still owns the page and could try again, so it must be discarded
  // here.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(g_lastScanFile, "before");
  DiscardScannedPages(pages);
}

}  // namespace
}  // namespace cant
