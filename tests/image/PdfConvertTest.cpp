#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <string>
#include <vector>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/ImageTestUtil.h"
#include "image/PdfConvert.h"

namespace cant {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::SetPtr;
using test::Sh;

// Scripted answers of the conversion's dialogs, and a record of what was shown.
class ScriptedUi : public IPdfConvertUi {
 public:
  bool cancel = false;
  int32_t choice = CPdfToTiffFileExistDlg::kDeleteAndConvert;
  std::vector<std::string> log;
  bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) override {
    log.push_back("ask " + fs::path(dlg.existingPath).filename().string() + " " + std::to_string(dlg.reuseChoice));
    if (cancel) return false;
    dlg.reuseChoice = choice;
    return true;
  }
  void BeginProgress(const CPDFtoTIFFDlg& dlg) override {
    log.push_back("begin " + fs::path(dlg.pdfPath).filename().string() + " " +
                  fs::path(dlg.tiffPath).filename().string());
  }
  void EndProgress() override { log.push_back("end"); }
  void ShowError(uint32_t id) override { log.push_back("error " + std::to_string(id)); }
};

// A PDF of `pages` A6 pages, each with a black bar whose width grows with the page number.
void WritePdf(const fs::path& path, int pages) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  writer.setPageSize(QPageSize(QPageSize::A6));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i) writer.newPage();
    painter.fillRect(QRect(20, 20, 40 * (i + 1), 30), Qt::black);
  }
}

class PdfConvertTest : public testing::Test {
 protected:
  fs::path dir_ = test::MakeTempDir("pdf");
  std::string pdf_ = (dir_ / "score.pdf").string();
  std::string tif_ = (dir_ / "score.tif").string();
  int FilesInDir() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(dir_)) n += e.is_regular_file();
    return n;
  }
};

TEST_F(PdfConvertTest, TwoPagePdfBecomesATwoPageTiffAt350Dpi) {
  WritePdf(pdf_, 2);
  ScriptedUi ui;
  ASSERT_TRUE(ConvertPdfToTiff(pdf_, tif_, &ui));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"begin score.pdf score.tif", "end"}));
  SetPtr set(ImageSetLoad(tif_.c_str(), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(ImageSetGetCount(set.get()), 2);
  for (int i = 0; i < 2; ++i) {
    const ImageBuffer* page = ImageSetGetPage(set.get(), i);
    EXPECT_EQ(ImageGetType(page), kImageGrey);
    EXPECT_EQ(ImageGetXDpi(page), 350);
    EXPECT_EQ(ImageGetYDpi(page), 350);
    // A6 is 105 x 148 mm: about 1447 x 2040 pixels at 350 dpi.
    EXPECT_NEAR(ImageGetWidth(page), 1447, 5);
    EXPECT_NEAR(ImageGetHeight(page), 2040, 5);
    // The bar: 40 * (i + 1) points wide from x = 20 points, black on white.
    const int barEnd = (20 + 40 * (i + 1)) * 350 / 72;
    EXPECT_LT(ImageGetRow(page, 200)[barEnd - 20], 40) << i;
    EXPECT_GT(ImageGetRow(page, 200)[barEnd + 20], 215) << i;
  }
  if (test::HaveTool("tiffinfo")) {
    EXPECT_TRUE(Sh("tiffinfo " + Quote(tif_) + " >/dev/null"));
  }
  EXPECT_EQ(FilesInDir(), 2);
  // The converting load makes 1-bit pages of it.
  SetPtr bw(ImageSetLoadConverted(tif_.c_str(), 0, nullptr));
  ASSERT_TRUE(bw);
  EXPECT_EQ(ImageGetBitCount(ImageSetGetPage(bw.get(), 1)), 1);
}

TEST_F(PdfConvertTest, PdfMadeByAnotherProgramConverts) {
  if (!test::HaveTool("pdfunite")) GTEST_SKIP() << "pdfunite is not installed";
  WritePdf(dir_ / "a.pdf", 1);
  WritePdf(dir_ / "b.pdf", 1);
  ASSERT_TRUE(Sh("pdfunite " + Quote(dir_ / "a.pdf") + " " + Quote(dir_ / "b.pdf") + " " + Quote(pdf_)));
  ScriptedUi ui;
  ASSERT_TRUE(ConvertPdfToTiff(pdf_, tif_, &ui));
  int count = 0;
  EXPECT_EQ(ImageFileCountPages(tif_.c_str(), &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(PdfConvertTest, OpeningAgainOffersTheExistingTiff) {
  WritePdf(pdf_, 1);
  ScriptedUi first;
  ASSERT_TRUE(ConvertPdfToTiff(pdf_, tif_, &first));
  const auto made = fs::last_write_time(tif_);

  ScriptedUi reuse;
  reuse.choice = CPdfToTiffFileExistDlg::kUseExisting;
  EXPECT_TRUE(ConvertPdfToTiff(pdf_, tif_, &reuse));
  EXPECT_EQ(reuse.log, (std::vector<std::string>{"ask score.tif 0"}));

  ScriptedUi cancel;
  cancel.cancel = true;
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &cancel));
  EXPECT_EQ(cancel.log.size(), 1u);
  EXPECT_TRUE(fs::exists(tif_));
  EXPECT_EQ(fs::last_write_time(tif_), made);

  // "Delete this file and convert PDF again." on the conversion's own file.
  WritePdf(pdf_, 2);
  ScriptedUi again;
  EXPECT_TRUE(ConvertPdfToTiff(pdf_, tif_, &again));
  EXPECT_EQ(again.log, (std::vector<std::string>{"ask score.tif 0", "begin score.pdf score.tif", "end"}));
  int count = 0;
  ImageFileCountPages(tif_.c_str(), &count);
  EXPECT_EQ(count, 2);

  // With nobody to ask, an existing TIFF is not touched.
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, nullptr));
  EXPECT_TRUE(fs::exists(tif_));
}

TEST_F(PdfConvertTest, ATiffTheConversionDidNotMakeIsNeverDeleted) {
  WritePdf(pdf_, 1);
  ImageBuffer page{};
  ASSERT_EQ(ImageAllocate(&page, 10, 10, kImageBilevel), 0);
  ImageFillBits(&page, 0, 0, 10, 10, 0);
  ASSERT_EQ(ImageSaveTiff(tif_.c_str(), &page, 4), 0);
  ImageFreeData(&page);
  const std::string before = test::ReadFileBytes(tif_);
  ScriptedUi ui;
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"ask score.tif 0", "error 63044"}));
  EXPECT_EQ(test::ReadFileBytes(tif_), before);
}

TEST_F(PdfConvertTest, CorruptPdfFailsWithTheMessageAndLeavesNoFile) {
  WritePdf(pdf_, 1);
  std::string bytes = test::ReadFileBytes(pdf_);
  test::WriteFileBytes(pdf_, bytes.substr(0, bytes.size() / 3) + "garbage");
  ScriptedUi ui;
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"begin score.pdf score.tif", "end", "error 63044"}));
  EXPECT_FALSE(fs::exists(tif_));
  EXPECT_EQ(FilesInDir(), 1);

  test::WriteFileBytes(pdf_, "not a pdf at all");
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  EXPECT_FALSE(ConvertPdfToTiff((dir_ / "missing.pdf").string(), tif_, &ui));
  EXPECT_FALSE(fs::exists(tif_));
  EXPECT_EQ(FilesInDir(), 1);
}

TEST_F(PdfConvertTest, InstalledUiServesTheShortForm) {
  WritePdf(pdf_, 1);
  ScriptedUi ui;
  SetPdfConvertUi(&ui);
  EXPECT_TRUE(ConvertPdfToTiff(pdf_, tif_));
  SetPdfConvertUi(nullptr);
  EXPECT_EQ(ui.log.size(), 2u);
  EXPECT_TRUE(FileCanBeOpened(tif_));
  EXPECT_TRUE(IsPdfConversionOutput(tif_));
  EXPECT_FALSE(FileCanBeOpened((dir_ / "none").string()));
}

}  // namespace
}  // namespace cant
