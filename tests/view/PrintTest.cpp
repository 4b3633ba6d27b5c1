// Printing a score: every page on a sheet of its own in the printed file, black unless
// "Print colors" is on; "Save as PDF"; and the print preview with its bar's commands.
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QComboBox>
#include <QGraphicsView>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPrintPreviewWidget>
#include <QPageSize>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QToolBar>
#include <filesystem>
#include <memory>

#include "app/framework/CommandIds.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellWindows.h"
#include "base/StringTable.h"
#include "image/doc/ImageDialogs.h"
#include "score/tree/Score.h"
#include "ui/pagesetup/PageSetupDialogs.h"
#include "view/EditShellTest.h"
#include "view/ModalAnswerer.h"
#include "view/RuzFrame.h"
#include "view/print/ScorePrint.h"
#include "view/print/ScorePrintPreview.h"

namespace {

namespace fs = std::filesystem;
using cant::test::Pump;
using cant::view::CScorePrintPreview;

constexpr UINT kSaveAsPdf = 34106;
constexpr UINT kPrefPrintColours = 1539;
constexpr UINT kPrefPdfPrinter = 8336;
constexpr UINT kPrefPdfPrinterName = 8337;
constexpr UINT kPrefDefaultColour = 1552;

// What a printed sheet shows, read back from the file.
struct Sheet {
  int inked = 0;     // dark pixels
  int coloured = 0;  // pixels clearly not grey
  int total = 0;
  QSize size;
  QRect inkBox;  // around every dark pixel
};

std::vector<Sheet> ReadSheets(const std::string& path) {
  std::vector<Sheet> sheets;
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_file(path));
  if (!pdf) return sheets;
  poppler::page_renderer renderer;
  for (int i = 0; i < pdf->pages(); ++i) {
    std::unique_ptr<poppler::page> page(pdf->create_page(i));
    const poppler::image image = renderer.render_page(page.get(), 50, 50);
    const QImage sheet = QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                                image.bytes_per_row(), QImage::Format_ARGB32)
                             .copy();
    Sheet s;
    s.size = sheet.size();
    for (int y = 0; y < sheet.height(); ++y)
      for (int x = 0; x < sheet.width(); ++x) {
        const QColor c = sheet.pixelColor(x, y);
        ++s.total;
        if (qGray(c.rgb()) < 128) {
          ++s.inked;
          s.inkBox |= QRect(x, y, 1, 1);
        }
        if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60) ++s.coloured;
      }
    sheets.push_back(s);
  }
  return sheets;
}

// Answers the "Save as PDF" file question with a path (cancels when it is empty).
class PdfPathAnswer : public cant::IImageDocUi {
 public:
  int RunThreshold(cant::CThresholdDlg&) override { return 2; }
  bool RunRotate(cant::CRotateDlg&) override { return false; }
  void RunImageInfo(cant::CImageInfoDlg&) override {}
  bool AskSaveImagePath(std::string&, int&, const std::string&) override { return false; }
  bool AskPdfPath(std::string& path) override {
    offered = path;
    ++asked;
    if (answer.empty()) return false;
    path = answer;
    return true;
  }
  std::string answer;
  std::string offered;
  int asked = 0;
};

// The test pagination on the part's own page set-up (its paper and orientation).
void PaginateAsSetUp(CPart& part, bool) {
  CPartPageTemplates templates(1, 0);
  templates.FromRecord(part.GetPageTemplates());
  auto pages = layout_test::Paginate(&part, templates, CPageLayout::kTitleHeight, 0);
  std::vector<CPageLayout*> raw;
  for (auto& p : pages) raw.push_back(p.release());
  part.SetPages(raw);
}

class PrintTest : public view_test::EditShellTest {
 protected:
  bool MakeScore(CCantorelle4Doc& d) override {
    CPart* part = view_test::AddPart(d, 2, 40);
    view_test::AddNotes(*part, *d.GetObjectIdCounter(), 40);
    return true;
  }
  void SetUp() override {
    EditShellTest::SetUp();
    CScore::SetPaginator(&PaginateAsSetUp);
    dir_ = cant::test::MakeTempDir("print");
    previousUi_ = cant::SetImageDocUi(&pdfUi_);
    OpenScore();
  }
  void TearDown() override {
    cant::SetImageDocUi(previousUi_);
    EditShellTest::TearDown();
  }
  int Pages() const { return cant::view::ScorePrintPageCount(doc_->GetScore()); }
  bool Enabled(UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui.IsEnabled();
  }
  bool Checked(UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui.IsChecked();
  }
  int PdfFailures() const {
    return static_cast<int>(std::count_if(m_boxes.begin(), m_boxes.end(), [](const auto& box) {
      return box.text == cant::LoadString(61490);
    }));
  }
  bool BarShown(QToolBar* bar) const { return bar && !bar->isHidden(); }

  fs::path dir_;
  PdfPathAnswer pdfUi_;
  cant::IImageDocUi* previousUi_ = nullptr;
};

TEST_F(PrintTest, EveryPageGoesOnASheetOfItsOwnWithInkOnIt) {
  ASSERT_GE(Pages(), 2);
  struct Case {
    bool printColours;
    bool colourExpected;
  };
  // Everything drawn in the default colour, made blue here.
  g_app->SetPrefDword(kPrefDefaultColour, 0xCC0000);
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.printColours);
    g_app->SetPrefBool(kPrefPrintColours, c.printColours);
    const std::string path = (dir_ / (c.printColours ? "colour.pdf" : "black.pdf")).string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    ASSERT_TRUE(cant::view::PrintScorePages(doc_->GetScore(), printer, 1, Pages()));
    const std::vector<Sheet> sheets = ReadSheets(path);
    ASSERT_EQ(static_cast<int>(sheets.size()), Pages());
    int coloured = 0;
    for (const Sheet& s : sheets) {
      EXPECT_GT(s.inked, 0);
      // Ink, not a black sheet: the page itself stays white.
      EXPECT_LT(s.inked, s.total / 4);
      // The staves, well inside the sheet: the outline and shadow that frame a page on the
      // screen stay off the paper.
      EXPECT_GT(s.inkBox.left(), s.size.width() / 25);
      EXPECT_LT(s.inkBox.right(), s.size.width() * 24 / 25);
      coloured += s.coloured;
    }
    EXPECT_EQ(coloured > 0, c.colourExpected) << coloured;
  }
}

// A title wider than the room between the page's margins (61 letters in the title style) is
// drawn smaller: on the screen and on paper it stands whole inside the margins. Printing takes
// the score's paper (Letter here, whatever the printer held before); printed on other paper
// (A4, chosen in the print dialog) the page is fitted onto it and nothing is cut either.
TEST_F(PrintTest, ALongTitleStaysWholeOnThePagesPaperAndOnAnother) {
  doc_->GetScore()->SetTitle("Variations on an Old Folk Song for Piano Four Hands, Opus 61b");
  ASSERT_EQ(doc_->GetScore()->GetTitle().size(), 61u);
  struct Case {
    const char* name;
    bool matchPage;
    QSize sheet;  // at 50 dots an inch
  };
  for (const Case c : {Case{"letter", true, {425, 550}}, Case{"a4", false, {413, 585}}}) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / (std::string(c.name) + ".pdf")).string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (c.matchPage) cant::view::MatchPrinterPage(doc_->GetScore(), printer);
    ASSERT_TRUE(cant::view::PrintScorePages(doc_->GetScore(), printer, 1, 1));
    const std::vector<Sheet> sheets = ReadSheets(path);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_NEAR(sheets[0].size.width(), c.sheet.width(), 1);
    EXPECT_NEAR(sheets[0].size.height(), c.sheet.height(), 1);
    // The title is the widest ink of the page: it keeps clear of the sheet's edges (cut at the
    // page's edge, it would run up to them).
    EXPECT_GT(sheets[0].inkBox.left(), sheets[0].size.width() / 25);
    EXPECT_LT(sheets[0].inkBox.right(), sheets[0].size.width() * 24 / 25);
  }
}

TEST_F(PrintTest, ARangeOutsideTheScoreIsCutToItsPages) {
  const std::string path = (dir_ / "range.pdf").string();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  ASSERT_TRUE(cant::view::PrintScorePages(doc_->GetScore(), printer, 2, Pages() + 5));
  EXPECT_EQ(static_cast<int>(ReadSheets(path).size()), Pages() - 1);
  QPrinter none(QPrinter::HighResolution);
  none.setOutputFormat(QPrinter::PdfFormat);
  none.setOutputFileName(QString::fromStdString((dir_ / "none.pdf").string()));
  EXPECT_FALSE(cant::view::PrintScorePages(doc_->GetScore(), none, Pages() + 1, Pages() + 2));
  EXPECT_FALSE(cant::view::PrintScorePages(nullptr, none, 1, 1));
}

TEST_F(PrintTest, SaveAsPdfWritesTheChosenFileOrTellsWhyNot) {
  EXPECT_TRUE(Enabled(ID_FILE_PRINT));
  // Main View belongs to the preview.
  EXPECT_FALSE(Enabled(CScorePrintPreview::kCmdMainView));
  g_app->SetPrefInt(kPrefPdfPrinter, 0);
  EXPECT_FALSE(Enabled(kSaveAsPdf));
  // The built-in writer: the file the user confirms.
  g_app->SetPrefInt(kPrefPdfPrinter, 4);
  g_app->GetPreferenceSet()->SetString(kPrefPdfPrinterName, CSelectPDFPrinterDlg::BuiltInWriterName());
  ASSERT_TRUE(Enabled(kSaveAsPdf));
  pdfUi_.answer = (dir_ / "score.pdf").string();
  EXPECT_TRUE(Frame()->RouteCommand(kSaveAsPdf));
  EXPECT_EQ(pdfUi_.asked, 1);
  EXPECT_EQ(static_cast<int>(ReadSheets(pdfUi_.answer).size()), Pages());
  EXPECT_EQ(PdfFailures(), 0);
  // Cancelled: nothing written, nothing said.
  pdfUi_.answer.clear();
  EXPECT_TRUE(Frame()->RouteCommand(kSaveAsPdf));
  EXPECT_EQ(pdfUi_.asked, 2);
  EXPECT_EQ(PdfFailures(), 0);
  // A printer that is not installed: the message, and no question.
  g_app->GetPreferenceSet()->SetString(kPrefPdfPrinterName, "No such printer here");
  EXPECT_TRUE(Frame()->RouteCommand(kSaveAsPdf));
  EXPECT_EQ(pdfUi_.asked, 2);
  EXPECT_EQ(PdfFailures(), 1);
  g_app->SetPrefInt(kPrefPdfPrinter, 0);
}

// Print offers again the file the score was last printed to, not "print.pdf" at home.
TEST_F(PrintTest, PrintOffersTheFileTheScoreWasLastPrintedTo) {
  const std::string first = (dir_ / "first print.pdf").string();
  std::string offered = "not asked";
  view_test::ModalAnswerer answer;
  answer.Answer<QPrintDialog>(true, [&](QPrintDialog* d) {
    offered = d->printer()->outputFileName().toStdString();
    auto* file = d->findChild<QLineEdit*>("filename");
    ASSERT_NE(file, nullptr);
    file->setText(QString::fromStdString(first));
  });
  EXPECT_TRUE(Frame()->RouteCommand(ID_FILE_PRINT));
  ASSERT_EQ(answer.Answered(), 1);
  ASSERT_EQ(static_cast<int>(ReadSheets(first).size()), Pages());
  view_test::ModalAnswerer again;
  again.Answer<QPrintDialog>(false, [&](QPrintDialog* d) {
    offered = d->printer()->outputFileName().toStdString();
    if (auto* file = d->findChild<QLineEdit*>("filename")) EXPECT_EQ(file->text().toStdString(), first);
  });
  EXPECT_TRUE(Frame()->RouteCommand(ID_FILE_PRINT));
  ASSERT_EQ(again.Answered(), 1);
  EXPECT_EQ(offered, first);
}

TEST_F(PrintTest, PreviewStandsInForTheScoreUntilMainView) {
  CMainFrame* frame = Frame();
  ASSERT_TRUE(Enabled(ID_PRINT_PREVIEW));
  EXPECT_FALSE(Enabled(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_TRUE(frame->RouteCommand(ID_PRINT_PREVIEW));
  Pump(20);
  ASSERT_TRUE(view_->IsInPrintPreview());
  CScorePrintPreview* preview = view_->GetPrintPreview();
  ASSERT_NE(preview, nullptr);
  // The frame's bars of print preview; the sheets over the whole client of the score window.
  EXPECT_EQ(frame->GetLayoutMode(), kLayoutPrintPreview);
  EXPECT_TRUE(BarShown(frame->GetPrintPreviewBar()));
  EXPECT_FALSE(BarShown(frame->GetNavigatorBar()));
  auto* scoreFrame = dynamic_cast<CRuzFrame*>(view_->GetParentFrame());
  ASSERT_NE(scoreFrame, nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_EQ(preview->geometry(), scoreFrame->GetSplitter()->geometry());
  EXPECT_EQ(preview->GetSheetCount(), Pages());
  // The bar's entry in the View menu works in this mode only.
  EXPECT_TRUE(Enabled(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_TRUE(frame->RouteCommand(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_FALSE(BarShown(frame->GetPrintPreviewBar()));
  EXPECT_TRUE(frame->RouteCommand(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_TRUE(BarShown(frame->GetPrintPreviewBar()));
  // The view's own commands wait; a score window's activation keeps the preview's bars.
  EXPECT_FALSE(Enabled(ID_NEXT_PAGE));
  EXPECT_TRUE(Enabled(ID_FILE_PRINT));
  for (UINT id : {CScorePrintPreview::kCmdHand, CScorePrintPreview::kCmdZoom, CScorePrintPreview::kCmdPageSetup,
                  CScorePrintPreview::kCmdMainView})
    EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_FALSE(Enabled(ID_PRINT_PREVIEW));
  SetMainFrameDocumentMode(1, false);
  EXPECT_EQ(frame->GetLayoutMode(), kLayoutPrintPreview);
  // A window of another kind takes its own bars; coming back to the preview brings the
  // preview's bars back.
  auto* other = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
  Pump(50);
  ASSERT_NE(other, nullptr);
  SetMainFrameDocumentMode(30, false);
  EXPECT_EQ(frame->GetLayoutMode(), kLayoutMidi);
  frame->GetMdiArea()->setActiveSubWindow(view_->GetParentFrame());
  Pump(20);
  EXPECT_EQ(frame->GetLayoutMode(), kLayoutPrintPreview);
  other->OnCloseDocument();
  Pump(20);
  frame->GetMdiArea()->setActiveSubWindow(view_->GetParentFrame());
  Pump(20);
  ASSERT_TRUE(view_->IsInPrintPreview());

  // Hand drags the sheets; Zoom zooms in at a left click and out at a right one.
  EXPECT_TRUE(Checked(CScorePrintPreview::kCmdHand));
  QGraphicsView* sheets = preview->GetPreviewWidget()->findChild<QGraphicsView*>();
  ASSERT_NE(sheets, nullptr);
  EXPECT_EQ(sheets->dragMode(), QGraphicsView::ScrollHandDrag);
  EXPECT_TRUE(frame->RouteCommand(CScorePrintPreview::kCmdZoom));
  EXPECT_TRUE(Checked(CScorePrintPreview::kCmdZoom));
  EXPECT_FALSE(Checked(CScorePrintPreview::kCmdHand));
  EXPECT_EQ(sheets->dragMode(), QGraphicsView::NoDrag);
  const qreal fitted = preview->GetPreviewWidget()->zoomFactor();
  const QPoint middle = sheets->viewport()->rect().center();
  auto click = [&](Qt::MouseButton button) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle), sheets->viewport()->mapToGlobal(QPointF(middle)),
                      button, button, Qt::NoModifier);
    QApplication::sendEvent(sheets->viewport(), &press);
  };
  click(Qt::LeftButton);
  EXPECT_GT(preview->GetPreviewWidget()->zoomFactor(), fitted * 1.2);
  click(Qt::RightButton);
  EXPECT_NEAR(preview->GetPreviewWidget()->zoomFactor(), fitted, fitted * 0.01);
  EXPECT_TRUE(frame->RouteCommand(CScorePrintPreview::kCmdHand));
  EXPECT_EQ(sheets->dragMode(), QGraphicsView::ScrollHandDrag);

  // Page Setup: the score's page set-up, then the sheets again from the new pages.
  view_test::ModalAnswerer answer;
  answer.Answer<CDialogDocumentPageSetup>(true, [](CDialogDocumentPageSetup* d) {
    d->findChild<QComboBox*>("2055")->setCurrentText("Landscape");
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(frame->RouteCommand(CScorePrintPreview::kCmdPageSetup));
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_EQ(preview->GetPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_GT(doc_->GetScore()->GetPages().front()->GetPageWidth(), doc_->GetScore()->GetPages().front()->GetPageHeight());
  EXPECT_EQ(preview->GetSheetCount(), Pages());

  // Main View: the score and the score window's bars again.
  EXPECT_TRUE(frame->RouteCommand(CScorePrintPreview::kCmdMainView));
  Pump(20);
  EXPECT_FALSE(view_->IsInPrintPreview());
  EXPECT_EQ(view_->GetPrintPreview(), nullptr);
  EXPECT_EQ(frame->GetLayoutMode(), kLayoutScore);
  EXPECT_FALSE(BarShown(frame->GetPrintPreviewBar()));
  EXPECT_TRUE(BarShown(frame->GetNavigatorBar()));
  EXPECT_FALSE(Enabled(ID_VIEW_PRINT_PREVIEW_TOOLBAR));
  EXPECT_TRUE(Enabled(ID_PRINT_PREVIEW));
}

// Esc leaves the preview as Main View does: the score and its window's bars again.
TEST_F(PrintTest, EscLeavesThePreview) {
  Frame()->activateWindow();
  ASSERT_TRUE(cant::test::PumpUntil([&] { return QApplication::activeWindow() == Frame(); }, 10000));
  EXPECT_TRUE(Frame()->RouteCommand(ID_PRINT_PREVIEW));
  Pump(20);
  CScorePrintPreview* preview = view_->GetPrintPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(Frame()->GetLayoutMode(), kLayoutPrintPreview);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : preview->GetPreviewWidget(),
                  Qt::Key_Escape);
  Pump(20);
  EXPECT_FALSE(view_->IsInPrintPreview());
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutScore);
}

TEST_F(PrintTest, ClosingTheWindowInPreviewTakesThePreviewWithIt) {
  EXPECT_TRUE(Frame()->RouteCommand(ID_PRINT_PREVIEW));
  Pump(20);
  QPointer<CScorePrintPreview> preview = view_->GetPrintPreview();
  ASSERT_TRUE(preview);
  doc_->OnCloseDocument();
  Pump(50);
  EXPECT_FALSE(preview);
  EXPECT_EQ(Frame()->GetLayoutMode(), kLayoutNone);
}

}  // namespace

namespace {

// Rows of the image crossed by a dark run at least `length` pixels long.
int LongDarkRows(const QImage& image, int length) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    int run = 0, longest = 0;
    for (int x = 0; x < image.width(); ++x) {
      run = qGray(image.pixel(x, y)) < 160 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest >= length) ++rows;
  }
  return rows;
}

}  // namespace

TEST_F(PrintTest, ThePreviewAtItsFittedScaleShowsTheStaffLines) {
  ASSERT_TRUE(Frame()->RouteCommand(ID_PRINT_PREVIEW));
  Pump(20);
  CScorePrintPreview* preview = view_->GetPrintPreview();
  ASSERT_NE(preview, nullptr);
  QGraphicsView* sheets = preview->GetPreviewWidget()->findChild<QGraphicsView*>();
  ASSERT_NE(sheets, nullptr);
  preview->GetPreviewWidget()->setZoomMode(QPrintPreviewWidget::FitInView);
  Pump(20);
  // The whole sheet in the window: a printer's pixel is far less than a pixel of the window.
  const double scale =
      preview->GetPreviewWidget()->zoomFactor() * sheets->logicalDpiX() / preview->GetPrinter()->resolution();
  ASSERT_LT(scale, 0.5);
  const QImage shown = sheets->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A page's width in the window; the staff lines run along most of it.
  const double pageWidth =
      preview->GetPrinter()->pageLayout().paintRectPixels(preview->GetPrinter()->resolution()).width() * scale;
  ASSERT_GT(pageWidth, 50);
  // Five lines for each of the two staves on at least two systems of the first sheet.
  EXPECT_GE(LongDarkRows(shown, static_cast<int>(pageWidth * 0.6)), 20);
}

TEST_F(PrintTest, TheFileMenuOffersPrintAndPrintPreview) {
  QMenu* file = nullptr;
  for (QAction* a : Frame()->menuBar()->actions())
    if (a->menu() && a->text() == "&File") file = a->menu();
  ASSERT_NE(file, nullptr);
  QAction* print = Frame()->FindAction(ID_FILE_PRINT);
  QAction* preview = Frame()->FindAction(ID_PRINT_PREVIEW);
  ASSERT_NE(print, nullptr);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(file->actions().contains(print));
  EXPECT_TRUE(file->actions().contains(preview));
  EXPECT_EQ(print->shortcut(), QKeySequence("Ctrl+P"));
  EXPECT_TRUE(Enabled(ID_FILE_PRINT));
  // The entry opens the preview as the bar's button does.
  preview->trigger();
  Pump(20);
  EXPECT_TRUE(view_->IsInPrintPreview());
}
