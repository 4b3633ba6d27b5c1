/*
 * Converts PDFs, most of them generated on the spot, into TIFF files and checks the pages, the
 * files left on disk and the dialogs shown. Each fixture test has its own temporary folder and its
 * own cache root, set through XDG_CACHE_HOME before the test body runs. ScriptedUi stands in for
 * the user: it answers the question about an existing TIFF and logs the calls in order, so
 * comparing its log shows whether a conversion ran, was reused or failed. Passing a string for the
 * placed path lets the conversion use the cache; without it the TIFF has to go beside the PDF.
 */
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <regex>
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
  // When set, the question is answered with a refusal and `choice` is not handed over.
  bool cancel = false;
  int32_t choice = CPdfToTiffFileExistDlg::kDeleteAndConvert;
  // One entry per call, in order. Tests compare the whole log, so an unexpected dialog fails them
  // as surely as a missing one.
  std::vector<std::string> log;
  std::vector<std::string> notes;
  bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) override {
    // Logs the choice the dialog arrives with, before it is overwritten below; the 0 in "ask
    // score.tif 0" is that preset, not the answer.
    log.push_back("ask " + fs::path(dlg.existingPath).filename().string() + " " + std::to_string(dlg.reuseChoice));
    if (cancel) return false;
    dlg.reuseChoice = choice;
    return true;
  }
  void BeginProgress(const CPDFtoTIFFDlg& dlg) override {
    // Only file names are logged, since the temporary folder differs from run to run.
    log.push_back("begin " + fs::path(dlg.pdfPath).filename().string() + " " +
                  fs::path(dlg.tiffPath).filename().string());
    notes.push_back(dlg.note);
  }
  void EndProgress() override { log.push_back("end"); }
  void ShowError(uint32_t id, const std::string& detail) override {
    // The detail is kept apart in `details`, so the log can be compared without knowing the reason
    // text.
    log.push_back("error " + std::to_string(id));
    details.push_back(detail);
  }
  std::vector<std::string> details;  // the file and the reason shown below each error
  void ShowNote(const std::string& text) override { log.push_back("note " + text); }
};

// A PDF of `pages` A6 pages, each with a black bar whose width grows with the page number.
void WritePdf(const fs::path& path, int pages) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  writer.setPageSize(QPageSize(QPageSize::A6));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  // At 72 dots per inch one painter unit is one point, so the bar's coordinates can be converted
  // to TIFF pixels with dpi / 72.
  writer.setResolution(72);
  // The painter is declared after the writer and so destroyed first, which finishes the painting
  // while the writer still exists. The file is complete when the function returns.
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    // The writer starts with a page already open; a new page is needed only from the second one
    // on.
    if (i) writer.newPage();
    painter.fillRect(QRect(20, 20, 40 * (i + 1), 30), Qt::black);
  }
}

// Permission bits bind root too while one lives: the calling thread gives up its power to
// write where the bits forbid it, and takes it back at the end.
class PermissionBitsBind {
 public:
  PermissionBitsBind() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    // Process id 0 means the calling thread.
    header_.pid = 0;
    // If the current state cannot be read, `changed_` stays false and the destructor restores
    // nothing.
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    // Only the effective bit is cleared. The permitted set keeps the capability, without which the
    // destructor could not raise it again.
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    changed_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionBitsBind() {
    if (changed_) syscall(SYS_capset, &header_, saved_);
  }
  // A copy would restore the saved state a second time, possibly while the original is still meant
  // to hold it down.
  PermissionBitsBind(const PermissionBitsBind&) = delete;
  PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
};

// Gives each test a fresh folder for the PDF and TIFF and a separate cache, so that neither the
// user's cache nor another test's files influence the result.
class PdfConvertTest : public testing::Test {
 protected:
  void SetUp() override {
    // An empty `oldCache_` stands for a variable that was not set; TearDown then removes it
    // instead of restoring it.
    if (const char* old = std::getenv("XDG_CACHE_HOME")) oldCache_ = old;
    setenv("XDG_CACHE_HOME", (cacheRoot_).c_str(), 1);
  }
  void TearDown() override {
    if (oldCache_.empty()) unsetenv("XDG_CACHE_HOME");
    else setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
  }
  // Returns an empty list when nothing has been cached yet. Directory order is unspecified, so a
  // comparison with more than one file would need sorting first.
  std::vector<fs::path> CachedFiles() const {
    std::vector<fs::path> files;
    if (fs::exists(cacheRoot_ / "Cantorelle"))
      for (auto& e : fs::directory_iterator(cacheRoot_ / "Cantorelle")) files.push_back(e.path());
    return files;
  }

  // Has to stay above `pdf_` and `tif_`: members are initialised in order of declaration, and both
  // paths are built from it.
  fs::path dir_ = test::MakeTempDir("pdf");
  fs::path cacheRoot_ = test::MakeTempDir("cache");
  std::string oldCache_;
  std::string pdf_ = (dir_ / "score.pdf").string();
  std::string tif_ = (dir_ / "score.tif").string();
  // Counts regular files directly in the folder. Tests use it to show that a conversion leaves no
  // temporary file behind.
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
  // No "ask" entry appears, because no TIFF existed before the conversion.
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
  // Just the PDF and the TIFF.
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
  // The time stamp shows further down that a cancelled conversion did not rewrite the file.
  const auto made = fs::last_write_time(tif_);

  ScriptedUi reuse;
  reuse.choice = CPdfToTiffFileExistDlg::kUseExisting;
  EXPECT_TRUE(ConvertPdfToTiff(pdf_, tif_, &reuse));
  // Without a "begin" entry nothing was converted; the existing file was accepted as it is.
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
  // The structure itself lives on the stack, so only its pixel data is released below, with
  // ImageFreeData rather than ImageFree.
  ImageBuffer page{};
  ASSERT_EQ(ImageAllocate(&page, 10, 10, kImageBilevel), 0);
  ImageFillBits(&page, 0, 0, 10, 10, 0);
  ASSERT_EQ(ImageSaveTiff(tif_.c_str(), &page, 4), 0);
  ImageFreeData(&page);
  const std::string before = test::ReadFileBytes(tif_);
  // Where the TIFF must be beside the PDF, that file is not offered for deletion.
  ScriptedUi ui;
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  // The refusal comes before any question or progress window: the log holds the error alone.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"error 63044"}));
  EXPECT_EQ(test::ReadFileBytes(tif_), before);

  // Where it may go elsewhere, the pages go to the cache whatever the user would answer.
  struct Case {
    const char* name;
    bool cancel;
    int32_t choice;
  };
  // The three answers differ, yet each must lead to the same cached file; the user is not asked at
  // all.
  const Case cases[] = {{"delete and convert", false, CPdfToTiffFileExistDlg::kDeleteAndConvert},
                        {"use this file", false, CPdfToTiffFileExistDlg::kUseExisting},
                        {"cancel", true, 0}};
  std::string firstPlace;
  for (const Case& c : cases) {
    ScriptedUi answers;
    answers.cancel = c.cancel;
    answers.choice = c.choice;
    std::string placed;
    // The fourth argument permits the cache and receives the path actually used.
    ASSERT_TRUE(ConvertPdfToTiff(pdf_, tif_, &answers, &placed)) << c.name;
    EXPECT_EQ(test::ReadFileBytes(tif_), before) << c.name;
    EXPECT_EQ(fs::path(placed).parent_path(), cacheRoot_ / "Cantorelle") << c.name;
    EXPECT_TRUE(IsPdfConversionOutput(placed)) << c.name;
    // Only the first round converts. Later rounds find the cached copy, so their logs stay empty.
    if (firstPlace.empty()) {
      firstPlace = placed;
      // The notice names the cache file and says why the TIFF is not beside the PDF.
      ASSERT_EQ(answers.log.size(), 2u);
      EXPECT_EQ(answers.log[0], "begin score.pdf " + fs::path(placed).filename().string());
      EXPECT_NE(answers.notes.at(0).find("left as it is"), std::string::npos);
    } else {
      // The unchanged PDF's copy is used again without a word.
      EXPECT_EQ(placed, firstPlace) << c.name;
      EXPECT_TRUE(answers.log.empty()) << c.name;
    }
  }
  SetPtr set(ImageSetLoad(firstPlace.c_str(), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(ImageSetGetCount(set.get()), 1);
  // The PDF and the foreign TIFF are still the only files beside each other; the new pages went to
  // the cache.
  EXPECT_EQ(FilesInDir(), 2);
}

TEST_F(PdfConvertTest, APdfInAReadOnlyFolderConvertsIntoTheCache) {
  // Read and search permission remain for everyone, so the PDF can still be opened; only creating
  // files in the folder is forbidden.
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  auto convertReadOnly = [&](ScriptedUi& ui, std::string& placed) {
    fs::permissions(dir_, readOnly);
    // Root would otherwise write to the folder despite its permission bits, and the conversion
    // would not turn to the cache.
    PermissionBitsBind bind;
    const bool ok = ConvertPdfToTiff(pdf_, tif_, &ui, &placed);
    // Write permission comes back before the next step, since the test later rewrites the PDF in
    // this folder.
    fs::permissions(dir_, fs::perms::owner_all);
    return ok;
  };
  WritePdf(pdf_, 2);
  std::string first, second;
  ScriptedUi convert, reuse;
  EXPECT_TRUE(convertReadOnly(convert, first));
  EXPECT_TRUE(convertReadOnly(reuse, second));
  EXPECT_FALSE(fs::exists(tif_));
  EXPECT_EQ(FilesInDir(), 1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(fs::path(first).parent_path(), cacheRoot_ / "Cantorelle");
  EXPECT_EQ(fs::path(first).extension(), ".tif");
  ASSERT_EQ(convert.log.size(), 2u);
  EXPECT_EQ(convert.notes.at(0), "The folder of the PDF cannot be written.");
  int count = 0;
  EXPECT_EQ(ImageFileCountPages(first.c_str(), &count), 0);
  EXPECT_EQ(count, 2);
  // Opening again reuses the copy; a changed PDF converts again and its old copy goes.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(reuse.log.empty());
  WritePdf(pdf_, 3);
  // Moves the time stamp five seconds ahead, so the PDF counts as changed even if both versions
  // were written within one tick of the file system's clock.
  fs::last_write_time(pdf_, fs::last_write_time(pdf_) + std::chrono::seconds(5));
  EXPECT_EQ(FilesInDir(), 1);
  std::string third;
  ScriptedUi again;
  EXPECT_TRUE(convertReadOnly(again, third));
  EXPECT_NE(third, first);
  // Exactly one file remains in the cache, the new one; the copy made from the older PDF has been
  // removed.
  EXPECT_EQ(CachedFiles(), std::vector<fs::path>{fs::path(third)});
  EXPECT_EQ(ImageFileCountPages(third.c_str(), &count), 0);
  EXPECT_EQ(count, 3);
}

// A PDF made of hand-written objects (xref offsets computed), for files no PDF writer makes.
std::string HandWrittenPdf(const std::vector<std::string>& objects) {
  // Object numbers follow the list order starting at 1, and the trailer names object 1 as the
  // root, so the catalog has to come first in `objects`.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number, as
    // the xref table requires.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table has one entry more than there are objects: entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // An xref entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter, a
    // space and a newline. The buffer leaves room for the terminating zero.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Every failed conversion says which file and what is wrong with it, in the converter's report
// and below "PDF to Tiff conversion failed." in the message; the file's own bytes are never
// shown raw.
TEST_F(PdfConvertTest, AFailedConversionNamesTheFileAndWhatIsWrong) {
  WritePdf(pdf_, 1);
  // Read before the loop, which overwrites the PDF with the bytes of each case.
  const std::string good = test::ReadFileBytes(pdf_);
  const std::string locked = (test::TestDataDir() / "image" / "locked.pdf").string();
  struct Case {
    const char* name;
    std::string bytes;  // written to the PDF path; empty: the file named by `path`
    std::string path;
    int code;
    std::string reason;  // a regular expression over the whole reason
  };
  // The PNG case gives its length explicitly, because the bytes contain a zero that would end the
  // string early. The shortened PDF loses its end, where the xref table and its offset are.
  const Case cases[] = {
      {"words", "just some words, no PDF at all\n", "", kPdfCannotOpen, "it is not a PDF file"},
      {"PNG bytes", std::string("\x89PNG\r\n\x1a\n\xff\x00\xe9", 11), "", kPdfCannotOpen, "it is not a PDF file"},
      {"cut short", good.substr(0, good.size() / 3), "", kPdfCannotOpen, "it is damaged: .*xref.*"},
      {"no objects", "%PDF-1.4\nno objects follow\n", "", kPdfCannotOpen, "it is damaged: .*trailer.*"},
      {"encrypted", "", locked, kPdfEncrypted, "it is encrypted \\(locked with a password\\)"},
      {"no pages",
       HandWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}), "",
       kPdfNoPages, "it has no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() ? pdf_ : c.path;
    // Cases that name their own file are not written to, so the encrypted fixture stays as it is.
    if (c.path.empty()) test::WriteFileBytes(pdf_, c.bytes);
    PdfConversionReport report;
    EXPECT_EQ(PdfToImageConverter(path, tif_, 350, 350, 8, 5, &report), c.code);
    // regex_match has to cover the whole text, so words added before or after the reason fail the
    // case.
    EXPECT_TRUE(std::regex_match(report.failure, std::regex(c.reason))) << report.failure;
    // Only printable ASCII passes. Where char is signed, a byte above 0x7F is negative and fails
    // the first comparison; where it is unsigned, it fails the second.
    for (const char ch : report.failure)
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "a raw byte in: " << report.failure;
    ScriptedUi ui;
    EXPECT_FALSE(ConvertPdfToTiff(path, tif_, &ui));
    EXPECT_EQ(ui.log.back(), "error 63044");
    ASSERT_EQ(ui.details.size(), 1u);
    // The user sees the same reason as the report gives, with the path in front of it.
    EXPECT_EQ(ui.details[0], path + ": " + report.failure);
    EXPECT_FALSE(fs::exists(tif_));
  }
  // A file that cannot be read at all says why.
  EXPECT_EQ(PdfFailureReason((dir_ / "gone.pdf").string(), tif_, kPdfCannotOpen).rfind("it cannot be opened: ", 0), 0u);
}

TEST_F(PdfConvertTest, CorruptPdfFailsWithTheMessageAndLeavesNoFile) {
  WritePdf(pdf_, 1);
  std::string bytes = test::ReadFileBytes(pdf_);
  test::WriteFileBytes(pdf_, bytes.substr(0, bytes.size() / 3) + "garbage");
  ScriptedUi ui;
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  // The progress window closes before the error appears, and the partly converted TIFF is gone by
  // then.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"begin score.pdf score.tif", "end", "error 63044"}));
  EXPECT_FALSE(fs::exists(tif_));
  EXPECT_EQ(FilesInDir(), 1);

  test::WriteFileBytes(pdf_, "not a pdf at all");
  EXPECT_FALSE(ConvertPdfToTiff(pdf_, tif_, &ui));
  EXPECT_FALSE(ConvertPdfToTiff((dir_ / "missing.pdf").string(), tif_, &ui));
  EXPECT_FALSE(fs::exists(tif_));
  EXPECT_EQ(FilesInDir(), 1);
}

// The recognition dialog converts through the short form, the association dialog through the
// form that may place the TIFF in the cache: both take the pages an image window holds.
TEST_F(PdfConvertTest, APdfLongerThanAWindowHoldsConvertsItsFirstPagesWithANote) {
  struct Case {
    int pages;
    bool mayUseCache;
    const char* note;  // empty: none
  };
  // The first case sits exactly on the limit of 32 pages and gets no note; 33 is the first count
  // that does. The last case takes the form that may use the cache.
  const Case cases[] = {
      {kPdfMaxConvertedPages, false, ""},
      {kPdfMaxConvertedPages + 1, false,
       "blank.pdf has 33 pages; an image window holds at most 32, so only the first 32 were converted."},
      {kPdfMaxConvertedPages + 8, true,
       "blank.pdf has 40 pages; an image window holds at most 32, so only the first 32 were converted."},
  };
  const std::string pdf = (dir_ / "blank.pdf").string(), tif = (dir_ / "blank.tif").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + (c.mayUseCache ? " pages, placed" : " pages"));
    // Without this the TIFF of the previous case would bring up the question about an existing
    // file and add an entry to the log.
    fs::remove(tif);
    {
      // The inner block ends the painter and the writer, so the PDF is finished before it is
      // converted.
      QPdfWriter writer(QString::fromStdString(pdf));
      writer.setPageSize(QPageSize(QPageSize::A10));
      writer.setResolution(72);
      QPainter painter(&writer);
      for (int i = 1; i < c.pages; ++i) writer.newPage();
    }
    ScriptedUi ui;
    std::string placed;
    ASSERT_TRUE(c.mayUseCache ? ConvertPdfToTiff(pdf, tif, &ui, &placed) : ConvertPdfToTiff(pdf, tif, &ui));
    if (c.mayUseCache) {
      // The folder is writable and holds no foreign TIFF, so the file goes beside the PDF even
      // though the cache is allowed.
      EXPECT_EQ(placed, tif);
    }
    std::vector<std::string> expected{"begin blank.pdf blank.tif", "end"};
    // The note follows "end": it is shown once the conversion is over, and the call still returns
    // true.
    if (*c.note) expected.push_back(std::string("note ") + c.note);
    EXPECT_EQ(ui.log, expected);
    int count = 0;
    EXPECT_EQ(ImageFileCountPages(tif.c_str(), &count), 0);
    EXPECT_EQ(count, kPdfMaxConvertedPages);
  }
}

TEST(FitPdfPage, LargePagesGetTheHighestResolutionThatFits) {
  struct Case {
    const char* name;
    double wPts, hPts;
    int dpi;
    bool fits;
    int expectDpi;  // 0: only the limits are checked
  };
  // The square page would be 6000 / 72 * 350 = 29167 pixels wide, which is below the side limit,
  // so its area is what lowers the resolution. The strip is 200 inches long and gets 200 * 163 =
  // 32600 pixels.
  const Case cases[] = {
      {"A4 at 350 dpi", 595, 842, 350, true, 350},
      {"A3 at 350 dpi", 842, 1191, 350, true, 350},
      {"6000 pt square: the pixel budget", 6000, 6000, 350, true, 0},
      {"a 200-inch strip: the side limit", 14400, 200, 350, true, 163},
      {"an empty page", 0, 842, 350, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values go in as the wanted resolution and come out as the one that fits.
    int x = c.dpi, y = c.dpi;
    ASSERT_EQ(FitPdfPage(c.wPts, c.hPts, &x, &y), c.fits);
    // A page without area has no resolution worth checking.
    if (!c.fits) continue;
    EXPECT_EQ(x, y);
    if (c.expectDpi) {
      EXPECT_EQ(x, c.expectDpi);
    }
    const double w = std::ceil(c.wPts / 72 * x), h = std::ceil(c.hPts / 72 * y);
    EXPECT_LE(w, kPdfMaxPageSide);
    EXPECT_LE(h, kPdfMaxPageSide);
    EXPECT_LE(w * h, static_cast<double>(kPdfMaxPagePixels));
    // One dot more would not fit (unless nothing was lowered).
    if (x < c.dpi) {
      // Together with the limits above this pins the result from both sides: it fits, and the next
      // whole dpi would not.
      const double w1 = std::ceil(c.wPts / 72 * (x + 1)), h1 = std::ceil(c.hPts / 72 * (x + 1));
      EXPECT_TRUE(w1 > kPdfMaxPageSide || h1 > kPdfMaxPageSide || w1 * h1 > static_cast<double>(kPdfMaxPagePixels));
    }
  }
}

TEST_F(PdfConvertTest, AHugePageOpensAtALowerResolutionInBoundedMemory) {
  {
    QPdfWriter writer(QString::fromStdString(pdf_));
    writer.setPageSize(QPageSize(QSizeF(6000, 6000), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.fillRect(QRect(100, 100, 5800, 50), Qt::black);
  }
  ScriptedUi ui;
  std::string placed;
  // The work runs in a forked child so that its peak memory can be measured by itself. Changes to
  // `ui` and `placed` stay in the child, while the TIFF it writes remains on disk.
  const long peak = test::ChildPeakMegabytes([&] {
    if (!ConvertPdfToTiff(pdf_, tif_, &ui, &placed)) return false;
    SetPtr set(ImageSetLoad(placed.c_str(), nullptr));
    return set && ImageSetGetCount(set.get()) == 1;
  });
  // A failed conversion or a dead child gives -1, which would slip through the upper limit alone.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 500);
  RecordProperty("peak_mb", static_cast<int>(peak));
  // The image window's way: the page handed over as it is rendered, the TIFF written beside.
  const long windowPeak = test::ChildPeakMegabytes([&] {
    PdfConversionJob::Options options;
    options.handOver = true;
    PdfConversionJob job(pdf_, (dir_ / "window.tif").string(), options);
    job.Start();
    // Waits for the first page to be handed over and then for the whole job, so the TIFF is
    // finished too before the pages are taken.
    if (!job.WaitForPages(1) || job.Wait() != kPdfOk) return false;
    std::vector<ImageBuffer*> pages = job.TakePages();
    const bool one = pages.size() == 1 && ImageGetXDpi(pages[0]) == 98;
    // Pages taken from the job belong to the caller and have to be freed here.
    for (ImageBuffer* page : pages) ImageFree(page);
    return one;
  });
  EXPECT_GT(windowPeak, 0);
  EXPECT_LT(windowPeak, 500);
  RecordProperty("window_peak_mb", static_cast<int>(windowPeak));
  // A child that does nothing shows how much of the two peaks was already held by this process at
  // the fork.
  RecordProperty("baseline_mb", static_cast<int>(test::ChildPeakMegabytes([] { return true; })));
  // Once more here (over the child's TIFF), for the message and the page.
  ASSERT_TRUE(ConvertPdfToTiff(pdf_, tif_, &ui, &placed));
  // The parent's log was still empty, so the four entries are the question about the child's TIFF,
  // "begin", "end" and the note.
  ASSERT_EQ(ui.log.size(), 4u);
  EXPECT_EQ(ui.log[3], "note A page of score.pdf is too large to convert at 350 dpi; converted at 98 dpi.");
  SetPtr set(ImageSetLoad(placed.c_str(), nullptr));
  ASSERT_TRUE(set);
  const ImageBuffer* page = ImageSetGetPage(set.get(), 0);
  EXPECT_EQ(ImageGetXDpi(page), 98);
  // 6000 / 72 * 98 = 8166.7, rounded up to 8167.
  EXPECT_EQ(ImageGetWidth(page), 8167);
  // The bar from 100 to 5900 points, 50 points high, at 98 dpi.
  EXPECT_LT(ImageGetRow(page, 160)[4000], 40);
  // At 98 dpi the bar covers rows 136 to 204, so row 160 is inside it and row 300 well below.
  // Column 4000 lies near the middle of the page.
  EXPECT_GT(ImageGetRow(page, 300)[4000], 215);
}

TEST_F(PdfConvertTest, InstalledUiServesTheShortForm) {
  WritePdf(pdf_, 1);
  ScriptedUi ui;
  SetPdfConvertUi(&ui);
  // EXPECT rather than ASSERT matters here: leaving the test early would skip the reset below and
  // keep a pointer to a destroyed `ui` installed.
  EXPECT_TRUE(ConvertPdfToTiff(pdf_, tif_));
  SetPdfConvertUi(nullptr);
  EXPECT_EQ(ui.log.size(), 2u);
  EXPECT_TRUE(FileCanBeOpened(tif_));
  EXPECT_TRUE(IsPdfConversionOutput(tif_));
  EXPECT_FALSE(FileCanBeOpened((dir_ / "none").string()));
}

}  // namespace
}  // namespace cant
