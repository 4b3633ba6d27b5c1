/*
 * Runs the image window inside the whole application: opening TIFF and PDF files, turning pages,
 * undo, saving and the settings that last. Most tests write a file into a temporary folder, open
 * it through the application and then look at the document, the status bar or the files on disk. A
 * PDF becomes a TIFF first, and that work can outlast the call that opened it, so tests that need
 * the complete result call FinishConversion beforehand. ScopedImageUi and PdfAnswers take the
 * place of the dialogs and record what they were asked.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>

#include "base/StringTable.h"
#include "image/PdfConvert.h"
#include "image/doc/ImageDoc.h"
#include "image/ImageTestUtil.h"
#include "image/doc/ImageDocTestUtil.h"
#include "image/doc/ImageFrame.h"
#include "image/doc/ImageView.h"
#include "shell/ShellFixture.h"

namespace cant {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Answers the questions of the PDF conversion without a window and records the calls. Only
// questions and errors go into `log`, so an empty log means that the user was neither asked nor
// shown an error; notes and progress have their own lists. `begun` and `ended` must come out
// equal, since a notice that opens has to close.
class PdfAnswers : public IPdfConvertUi {
 public:
  int32_t choice = CPdfToTiffFileExistDlg::kUseExisting;
  std::vector<std::string> log;
  bool AskExistingTiff(CPdfToTiffFileExistDlg& dlg) override {
    log.push_back("ask");
    dlg.reuseChoice = choice;
    return true;
  }
  void BeginProgress(const CPDFtoTIFFDlg&) override { ++begun; }
  void Progress(int done, int total) override { progress.emplace_back(done, total); }
  void EndProgress() override { ++ended; }
  void ShowError(uint32_t id, const std::string& detail) override {
    log.push_back("error " + std::to_string(id));
    details.push_back(detail);
  }
  std::vector<std::string> details;
  void ShowNote(const std::string& text) override { notes.push_back(text); }
  int begun = 0, ended = 0;
  std::vector<std::string> notes;
  std::vector<std::pair<int, int>> progress;
};

// Starts the application for each test with the image template registered and the PDF dialogs
// answered by `pdf_`; both are in place before Start. TearDown puts the old dialogs back, because
// `pdf_` dies with the fixture while the pointer to it would stay registered.
class ImageDocAppTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterImageDocTemplate();
    oldPdfUi_ = GetPdfConvertUi();
    SetPdfConvertUi(&pdf_);
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    SetPdfConvertUi(oldPdfUi_);
    ShellTest::TearDown();
  }
  CDocTemplate* Images() const { return m_app->GetTemplate(kImageTemplate); }
  // Null for no document and also for more than one, so a test that gets a pointer knows that no
  // other image document is open.
  CImageDoc* OnlyDoc() const {
    if (Images()->GetDocumentCount() != 1) return nullptr;
    return dynamic_cast<CImageDoc*>(Images()->GetDocuments().front().get());
  }
  std::string Pane(const char* name) const {
    auto* l = Frame()->statusBar()->findChild<QLabel*>(name);
    // The "?" makes a missing pane fail the text comparison instead of crashing the test.
    return l ? l->text().toStdString() : std::string("?");
  }

  ScopedImageUi ui_;
  PdfAnswers pdf_;
  IPdfConvertUi* oldPdfUi_ = nullptr;
  fs::path dir_ = MakeTempDir("appdoc");
};

TEST_F(ImageDocAppTest, OpensATiffInTheImageWindow) {
  std::vector<ImageBuffer*> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(MakeBilevel(2550, 3300, 300, [](int x, int y) { return x % 97 == 0 || y == 1000; }));
  const fs::path tif = dir_ / "three.tif";
  ASSERT_TRUE(WritePages(tif, pages, kSaveTiffG4));
  ASSERT_NE(m_app->OpenDocumentFile(tif.string()), nullptr);
  Pump();
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPageCount(), 3);
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutImage);
  EXPECT_FALSE(Frame()->GetImageBar()->isHidden());
  EXPECT_EQ(Pane("Pane22"), " Page 1 / 3");
  EXPECT_EQ(Pane("Pane16"), "33%");
  EXPECT_EQ(Pane("Pane18"), "2550x3300");
  CCmdUI prev(imgcmd::kPrevPage);
  Frame()->RouteUpdate(prev);
  EXPECT_FALSE(prev.IsEnabled());
  Frame()->RouteCommand(imgcmd::kNextPage);
  Frame()->RouteCommand(imgcmd::kNextPage);
  CCmdUI next(imgcmd::kNextPage);
  Frame()->RouteUpdate(next);
  EXPECT_FALSE(next.IsEnabled());
  EXPECT_EQ(Pane("Pane22"), " Page 3 / 3");
  // The view offers no Recognize of its own: the id goes on to the application.
  auto* view = dynamic_cast<CImageView*>(doc->GetFirstView());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->HasCommand(imgcmd::kRecognize));
  EXPECT_FALSE(doc->HasCommand(imgcmd::kRecognize));
}

TEST_F(ImageDocAppTest, NewImageWindowsOpenInsideTheWorkArea) {
  QMdiArea* area = Frame()->findChild<QMdiArea*>();
  ASSERT_NE(area, nullptr);
  for (QSize mainSize : {QSize(1000, 700), QSize(700, 500)}) {
    Frame()->resize(mainSize);
    Pump();
    for (int i = 0; i < 4; ++i) {
      // The windows of both rounds stay open, so later ones have to find room among earlier ones.
      // The width in the name keeps the second round from overwriting and reopening files that are
      // already shown.
      const fs::path tif = dir_ / ("w" + std::to_string(mainSize.width()) + "_" + std::to_string(i) + ".tif");
      ASSERT_TRUE(WritePages(tif, {MakeBilevel(800, 1000, 300)}, kSaveTiffG4));
      ASSERT_NE(m_app->OpenDocumentFile(tif.string()), nullptr);
      Pump();
      // A subwindow's geometry counts from the top left corner of the viewport, so the work area
      // starts at (0, 0).
      const QRect room(QPoint(0, 0), area->viewport()->size());
      QMdiSubWindow* w = area->activeSubWindow();
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->windowTitle().toStdString(), tif.filename().string());
      EXPECT_TRUE(room.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                                << w->width() << "x" << w->height() << " in " << room.width() << "x"
                                                << room.height();
    }
  }
}

TEST_F(ImageDocAppTest, QuarterTurnsAreUndoneFromTheWindow) {
  const fs::path tif = dir_ / "turn.tif";
  // The mark sits in one corner, so a page left turned cannot have the same bytes as before.
  ASSERT_TRUE(WritePages(tif, {MakeBilevel(2550, 3300, 300, [](int x, int y) { return x < 100 && y < 50; })}, kSaveTiffG4));
  ASSERT_NE(m_app->OpenDocumentFile(tif.string()), nullptr);
  Pump();
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  const std::string before = PixelBytes(doc->GetCurrentPage());
  for (UINT turn : {imgcmd::kRotateLeft, imgcmd::kRotateRight}) {
    SCOPED_TRACE(turn);
    Frame()->RouteCommand(turn);
    Pump();
    EXPECT_EQ(Pane("Pane18"), "3300x2550");
    CCmdUI undo(imgcmd::kUndo);
    Frame()->RouteUpdate(undo);
    EXPECT_TRUE(undo.IsEnabled());
    Frame()->RouteCommand(imgcmd::kUndo);
    Pump();
    EXPECT_EQ(Pane("Pane18"), "2550x3300");
    EXPECT_EQ(PixelBytes(doc->GetCurrentPage()), before);
    CCmdUI redo(imgcmd::kRedo);
    Frame()->RouteUpdate(redo);
    EXPECT_TRUE(redo.IsEnabled());
  }
}

TEST_F(ImageDocAppTest, AnUnreadableFileLeavesNoDocument) {
  WriteFileBytes(dir_ / "bad.tif", "II*\0garbage");
  EXPECT_EQ(m_app->OpenDocumentFile((dir_ / "bad.tif").string()), nullptr);
  EXPECT_EQ(Images()->GetDocumentCount(), 0u);
  // The reader's reason follows the file (the file holds "II*", a TIFF header cut short).
  const std::string damaged = "The file " + (dir_ / "bad.tif").string() +
                              " is damaged: its pages cannot be read.\nThe TIFF reader says: Cannot read TIFF header.";
  const auto shown =
      std::count_if(m_boxes.begin(), m_boxes.end(), [&](const auto& b) { return b.text == damaged; });
  EXPECT_EQ(shown, 1);
}

// Makes pages of 2 by 2.5 inches, 144 by 180 units at 72 dpi, with a bar 40 wide on the first page
// and 40 more on each further one. The painter is declared after the writer and so is destroyed
// first, which completes the PDF before the function returns.
void WritePdf(const fs::path& path, int pages) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  writer.setPageSize(QPageSize(QSizeF(2, 2.5), QPageSize::Inch));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i) writer.newPage();
    painter.fillRect(QRect(20, 20, 40 * (i + 1), 30), Qt::black);
  }
}

TEST_F(ImageDocAppTest, PdfFilesOpenThroughTheirTiff) {
  const fs::path pdf = dir_ / "score.pdf";
  WritePdf(pdf, 2);
  // As from the command line: the open succeeds (the program goes on running).
  EXPECT_TRUE(m_app->ProcessShellCommand(pdf.string()));
  Pump(100);
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  // Waits for pages that are still converting; the file and the page count are checked only
  // afterwards.
  doc->FinishConversion();
  ASSERT_TRUE(fs::exists(dir_ / "score.tif"));
  EXPECT_EQ(doc->GetPathName(), (dir_ / "score.tif").string());
  ASSERT_EQ(doc->GetPageCount(), 2);
  EXPECT_EQ(ImageGetBitCount(doc->GetPage(0)), 8);
  EXPECT_EQ(ImageGetXDpi(doc->GetPage(0)), 350);
  // The grey page offers Convert To B/W at once (answered with Cancel here).
  EXPECT_TRUE(Routed(imgcmd::kConvertBw));
  EXPECT_EQ(ui_.ui.thresholdShown.size(), 1u);
  // The converted pages are the program's own file: Save writes them back in place (below).
  EXPECT_EQ(doc->GetSaveFormat(), kSaveTiffPackBits);
  doc->OnCloseDocument();
  Pump();

  // Opening again offers the TIFF; using it keeps the file, and Save writes it back as well.
  const auto stamp = fs::last_write_time(dir_ / "score.tif");
  m_app->OpenDocumentFile(pdf.string());
  Pump(100);
  EXPECT_EQ(pdf_.log, std::vector<std::string>{"ask"});
  // The unchanged time shows that the TIFF was used as it is and not written again.
  EXPECT_EQ(fs::last_write_time(dir_ / "score.tif"), stamp);
  ASSERT_NE(OnlyDoc(), nullptr);
  EXPECT_EQ(OnlyDoc()->GetSaveFormat(), kSaveTiffPackBits);
  // Once more while it is open: the open document is the one shown.
  CImageDoc* first = OnlyDoc();
  m_app->OpenDocumentFile(pdf.string());
  Pump(50);
  // A second document would make OnlyDoc return null, so this also checks that none was added.
  EXPECT_EQ(OnlyDoc(), first);
  // Save writes the pages back without asking for a name or a format: a thresholded PDF goes
  // to recognition after one question, not three.
  EXPECT_TRUE(first->DoSave(first->GetPathName(), true));
  EXPECT_TRUE(ui_.ui.saveAsked.empty());
  EXPECT_EQ(first->GetPathName(), (dir_ / "score.tif").string());
  int pages = 0;
  EXPECT_EQ(ImageFileCountPages((dir_ / "score.tif").string().c_str(), &pages), 0);
  EXPECT_EQ(pages, 2);
}

// Pages of engraved-looking content: staves and note heads, so rendering takes its real time.
void WriteScorePdf(const fs::path& path, int pages) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i) writer.newPage();
    for (int s = 0; s < 10; ++s) {
      for (int l = 0; l < 5; ++l) painter.fillRect(QRectF(40, 60 + s * 75 + l * 6, 515, 0.8), Qt::black);
      // The heads move right by one unit per page, so no two pages are alike and a page by page
      // comparison notices swapped pages.
      for (int n = 0; n < 30; ++n) painter.drawEllipse(QPointF(60 + n * 16 + i, 66 + s * 75 + (n * 7 % 24)), 3.5, 2.6);
    }
  }
}

TEST_F(ImageDocAppTest, APdfShowsItsFirstPageWhileTheRestConvert) {
  const fs::path pdf = dir_ / "long.pdf";
  WriteScorePdf(pdf, 6);
  m_app->OpenDocumentFile(pdf.string());
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  // The open returned with at least the first page; the others follow.
  EXPECT_GE(doc->GetPageCount(), 1);
  EXPECT_EQ(doc->GetPathName(), (dir_ / "long.tif").string());
  EXPECT_EQ(pdf_.begun, 1);
  // Lets the pages arrive while events are handled, for at most 200 pumps; FinishConversion then
  // waits for whatever is left on a slow machine.
  for (int i = 0; i < 200 && doc->IsConverting(); ++i) Pump(20);
  doc->FinishConversion();
  EXPECT_FALSE(doc->IsConverting());
  EXPECT_EQ(doc->GetPageCount(), 6);
  EXPECT_EQ(pdf_.ended, 1);
  EXPECT_TRUE(pdf_.log.empty());
  for (size_t i = 0; i < pdf_.progress.size(); ++i) {
    EXPECT_EQ(pdf_.progress[i].second, 6);
    if (i) {
      EXPECT_GE(pdf_.progress[i].first, pdf_.progress[i - 1].first);
    }
  }
  // Pages that arrive from the conversion do not count as an edit by the user.
  EXPECT_FALSE(doc->IsModified());
  // The pages shown are the pages written.
  EXPECT_TRUE(IsPdfConversionOutput((dir_ / "long.tif").string()));
  // Reads the file again apart from the document, so that the loop compares what is on disk with
  // what the window holds.
  SetPtr set(ImageSetLoad((dir_ / "long.tif").c_str(), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(ImageSetGetCount(set.get()), 6);
  for (int i = 0; i < 6; ++i) {
    const ImageBuffer* a = ImageSetGetPage(set.get(), i);
    const ImageBuffer* b = doc->GetPage(i);
    // The heights come first, as memcmp runs over stride times height bytes in both pages.
    ASSERT_EQ(ImageGetHeight(a), ImageGetHeight(b));
    EXPECT_EQ(std::memcmp(a->bits, b->bits, static_cast<size_t>(a->stride) * ImageGetHeight(a)), 0) << i;
  }
}

// A PDF of more pages than the window holds converts only the pages it holds (each page
// costs a full rendering, however blank), and a note says so.
TEST_F(ImageDocAppTest, APdfLongerThanTheWindowHoldsConvertsItsFirstPagesWithANote) {
  const fs::path pdf = dir_ / "blank.pdf";
  // Eight more than the limit: 32 + 8 = 40. The note's text below spells out both numbers, so it
  // must change along with kMaxScanPages.
  const int pages = CImageDoc::kMaxScanPages + 8;
  {
    // The end of this block destroys the painter and then the writer, so the PDF is complete on
    // disk before it is opened.
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setPageSize(QPageSize(QPageSize::A10));
    writer.setResolution(72);
    QPainter painter(&writer);
    // Counts from 1 because the writer starts with a page: 39 calls make 40 pages.
    for (int i = 1; i < pages; ++i) writer.newPage();
  }
  m_app->OpenDocumentFile(pdf.string());
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  doc->FinishConversion();
  EXPECT_EQ(doc->GetPageCount(), CImageDoc::kMaxScanPages);
  EXPECT_TRUE(pdf_.log.empty());
  EXPECT_EQ(pdf_.notes, std::vector<std::string>{"blank.pdf has 40 pages; an image window holds at most 32, so only "
                                                 "the first 32 were converted."});
  ASSERT_FALSE(pdf_.progress.empty());
  // The total is the number of pages to convert, 32, and not the 40 in the PDF.
  EXPECT_EQ(pdf_.progress.back().second, CImageDoc::kMaxScanPages);
  SetPtr set(ImageSetLoad((dir_ / "blank.tif").c_str(), nullptr));
  ASSERT_TRUE(set);
  EXPECT_EQ(ImageSetGetCount(set.get()), CImageDoc::kMaxScanPages);
}

TEST_F(ImageDocAppTest, ClosingWhileConvertingLeavesNoHalfFile) {
  const fs::path pdf = dir_ / "long.pdf";
  WriteScorePdf(pdf, 8);
  m_app->OpenDocumentFile(pdf.string());
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  // Closes right after the open, without FinishConversion, so pages may still be converting. The
  // close has to end that work and leave no partial output behind.
  doc->OnCloseDocument();
  Pump();
  EXPECT_EQ(Images()->GetDocumentCount(), 0u);
  EXPECT_EQ(pdf_.begun, pdf_.ended);
  // Either the conversion was complete before the close, or nothing of it remains.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    // A leftover under another name, such as a partly written output, fails here.
    EXPECT_TRUE(name == "long.pdf" || name == "long.tif") << name;
  }
  if (fs::exists(dir_ / "long.tif")) {
    int count = 0;
    EXPECT_EQ(ImageFileCountPages((dir_ / "long.tif").c_str(), &count), 0);
    EXPECT_EQ(count, 8);
  }
}

TEST_F(ImageDocAppTest, APdfBesideAForeignTiffOpensFromTheCache) {
  const fs::path pdf = dir_ / "score.pdf";
  WritePdf(pdf, 2);
  WriteFileBytes(dir_ / "score.tif", "the user's own notes, not an image");
  // Kept as a copy, because setenv can invalidate the pointer that getenv returned.
  const std::string oldCache = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  m_app->OpenDocumentFile(pdf.string());
  Pump(100);
  // Put back before the first check that can leave the test early, so that later tests do not see
  // the temporary cache. The document keeps the path chosen while it was opened.
  setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
  EXPECT_EQ(ReadFileBytes(dir_ / "score.tif"), "the user's own notes, not an image");
  // A TIFF that did not come from a conversion is not offered for reuse, so no question is asked.
  EXPECT_TRUE(pdf_.log.empty());
  CImageDoc* doc = OnlyDoc();
  ASSERT_NE(doc, nullptr);
  doc->FinishConversion();
  EXPECT_EQ(fs::path(doc->GetPathName()).parent_path(), dir_ / "cache" / "Cantorelle");
  EXPECT_EQ(doc->GetPageCount(), 2);
}

TEST_F(ImageDocAppTest, ACorruptPdfLeavesNoDocument) {
  WriteFileBytes(dir_ / "broken.pdf", "%PDF-1.4\nthis is no pdf\n");
  m_app->OpenDocumentFile((dir_ / "broken.pdf").string());
  Pump();
  EXPECT_EQ(Images()->GetDocumentCount(), 0u);
  EXPECT_EQ(pdf_.log, std::vector<std::string>{"error 63044"});
  // Below the message: the file, and what is wrong with it.
  ASSERT_EQ(pdf_.details.size(), 1u);
  // With position 0, rfind matches only at the very start, so the detail must begin with this
  // text; what follows it is left open.
  EXPECT_EQ(pdf_.details[0].rfind((dir_ / "broken.pdf").string() + ": it is damaged", 0), 0u) << pdf_.details[0];
}

TEST_F(ImageDocAppTest, ToolSettingsSurviveReopening) {
  {
    // This document is gone at the end of the block, so the values checked at the end of the test
    // come from stored settings and not from a living document.
    CImageDoc d;
    d.OnCmdMsg(imgcmd::kToolFirst + 2);
    // The offset is an index and not the width itself: 5 gives a width of 7.
    d.OnCmdMsg(imgcmd::kLineWidthFirst + 5);
    d.OnCmdMsg(imgcmd::kPenWhite);
    d.OnCmdMsg(imgcmd::kTransparent);
  }
  // The information dialog's unit: chosen with OK, shown the next time.
  CImageInfoDlg info;
  ImageBuffer* page = MakeBilevel(2550, 3300, 300);
  info.SetImage(page);
  {
    std::unique_ptr<QWidget> dlg(CreateImageInfoDialog(info, nullptr));
    dlg->findChild<QRadioButton*>("1058")->click();
    EXPECT_EQ(dlg->findChild<QLabel*>("1094")->text(), "216");
    EXPECT_EQ(dlg->findChild<QLabel*>("1099")->text(), "dpmm");
    dlg->findChild<QPushButton*>("1")->click();
  }
  EXPECT_EQ(CImageInfoDlg::StoredUnit(), 2);
  {
    std::unique_ptr<QWidget> dlg(CreateImageInfoDialog(info, nullptr));
    EXPECT_TRUE(dlg->findChild<QRadioButton*>("1058")->isChecked());
    EXPECT_EQ(dlg->findChild<QLabel*>("1096")->text(), "279");
  }
  // Freed only after both dialogs, because `info` still refers to the page while they compute
  // their values.
  ImageFree(page);
  CImageDoc again;
  EXPECT_EQ(again.GetTool(), kToolLine);
  EXPECT_EQ(again.GetLineWidth(), 7);
  EXPECT_EQ(again.GetPenColor(), 0xFFFFFFu);
  EXPECT_EQ(again.GetPasteRop(), kRopAnd);
}

// Bounding box of the dark pixels of a PGM file.
QRect DarkBox(const QImage& img) {
  // Starts as a null rectangle, which a union ignores. The result stays null when no pixel is
  // darker than 128.
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(ImageDocAppTest, SaveAsPdfWritesEveryPageFitted) {
  // The first page is twice as high as wide, so on the sheet its height reaches the limit before
  // its width. The checks at the end measure this page only.
  std::vector<ImageBuffer*> pages = {MakeBilevel(1000, 2000, 300, [](int, int) { return true; }),
                                     MakeBilevel(200, 100, 300, [](int, int) { return true; }), MakeBilevel(50, 50)};
  const fs::path tif = dir_ / "pdfme.tif";
  ASSERT_TRUE(WritePages(tif, pages, kSaveTiffG4));
  ASSERT_NE(m_app->OpenDocumentFile(tif.string()), nullptr);
  Pump();
  // Preference 8336 decides whether the command is offered: 0 disables it and 1 enables it.
  g_app->SetPrefInt(8336, 0);
  CCmdUI off(imgcmd::kSaveAsPdf);
  Frame()->RouteUpdate(off);
  EXPECT_FALSE(off.IsEnabled());
  g_app->SetPrefInt(8336, 1);
  CCmdUI on(imgcmd::kSaveAsPdf);
  Frame()->RouteUpdate(on);
  EXPECT_TRUE(on.IsEnabled());
  ui_.ui.pdfPath = (dir_ / "out.pdf").string();
  Frame()->RouteCommand(imgcmd::kSaveAsPdf);
  ASSERT_TRUE(fs::exists(dir_ / "out.pdf"));
  QProcess info;
  // pdfinfo and pdftoppm have to be on the PATH; if one cannot start, waitForFinished returns
  // false and the test stops there.
  info.start("pdfinfo", {QString::fromStdString(ui_.ui.pdfPath)});
  ASSERT_TRUE(info.waitForFinished(20000));
  EXPECT_TRUE(QString(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+3\\n")));
  QProcess raster;
  const QString prefix = QString::fromStdString((dir_ / "page").string());
  // At 72 dpi one pixel is one point, so the sheet can be measured against the paint rectangle in
  // points below. Only page 1 is drawn, which leaves a single .pgm file for the loop to find.
  raster.start("pdftoppm", {"-r", "72", "-gray", "-f", "1", "-l", "1", QString::fromStdString(ui_.ui.pdfPath), prefix});
  ASSERT_TRUE(raster.waitForFinished(20000));
  QImage sheet;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".pgm") sheet.load(QString::fromStdString(e.path().string()));
  ASSERT_FALSE(sheet.isNull());
  // Nothing is printed here. The printer supplies the default page layout, whose paint rectangle
  // the first page should fill from top to bottom.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Point);
  const QRect box = DarkBox(sheet);
  EXPECT_NEAR(box.top(), paint.top(), 2);
  // QRect's bottom() is top + height - 1, so 1 is added to get the lower edge itself.
  EXPECT_NEAR(box.bottom() + 1, paint.bottom(), 2);
  EXPECT_NEAR(box.center().x(), paint.center().x(), 2);
  // The page keeps its shape of 1 to 2. An error of one pixel in the width counts twice here,
  // hence the wider tolerance.
  EXPECT_NEAR(box.height(), 2 * box.width(), 3);
}

}  // namespace
}  // namespace cant
