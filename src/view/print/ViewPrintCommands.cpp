// The notation view's printing commands: Print (Ctrl+P), "Save as PDF" and Print Preview.
#include <QAction>
#include <QPrinter>

#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/MainFrame.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/doc/ImageView.h"
#include "image/doc/WaitStatus.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/print/ScorePrint.h"
#include "view/print/ScorePrintPreview.h"

namespace {

constexpr UINT kCmdSaveAsPdf = 34106;
constexpr UINT kPrefPdfPrinter = 8336;
constexpr UINT kStrPdfFailed = 61490;

// The common gate of the three commands: null without a document, while the document is busy, or
// when the score has no laid-out pages.
CScore* PrintableScore(const CCantorelle4View& view) {
  CCantorelle4Doc* doc = view.GetScoreDocument();
  CScore* score = doc && !doc->IsBusy() ? doc->GetScore() : nullptr;
  return cant::view::ScorePrintPageCount(score) > 0 ? score : nullptr;
}

}  // namespace

void CCantorelle4View::MapPrintCommands() {
  const auto printable = [this](CCmdUI& ui) { ui.Enable(PrintableScore(*this) != nullptr); };
  MapCommand(ID_FILE_PRINT, [this](UINT) { OnFilePrint(); }, printable);
  MapCommand(kCmdSaveAsPdf, [this](UINT) { OnSaveAsPdf(); }, [this](CCmdUI& ui) {
    IPropertiesOwner* app = cant::GetAppProperties();
    // Besides a printable score, this needs the application properties and a preference value
    // above 0.
    ui.Enable(PrintableScore(*this) && app && app->GetPrefInt(kPrefPdfPrinter) > 0);
  });
  MapCommand(ID_PRINT_PREVIEW, [this](UINT) { OnPrintPreview(); }, printable);
  // (Main View, the preview's way back, is mapped with the view's edit commands.)
  // Ctrl+P reaches the active window's Print wherever its menu item is.
  if (CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr) {
    QAction* print = frame->GetAction(ID_FILE_PRINT);
    if (print->shortcut().isEmpty()) frame->SetCommandText(ID_FILE_PRINT, "&Print...\tCtrl+P");
    // An action's shortcut works through the widgets it is added to, so adding it to the frame
    // keeps the key alive apart from the menus. The check leaves a frame that already has the
    // action as it is.
    if (!frame->actions().contains(print)) frame->addAction(print);
  }
}

// A preview that has been closed but not yet deleted counts as gone.
bool CCantorelle4View::IsInPrintPreview() const { return m_printPreview && !m_printPreview->IsClosed(); }

cant::view::CScorePrintPreview* CCantorelle4View::GetPrintPreview() const { return m_printPreview; }

// Uses the preview without a check, so call it only while IsInPrintPreview is true.
bool CCantorelle4View::PrintPreviewUpdate(CCmdUI& ui) { return m_printPreview->OnUpdateCmdMsg(ui); }

void CCantorelle4View::OnFilePrint() {
  CScore* score = PrintableScore(*this);
  if (!score) return;
  // Text still being typed is committed before the page size and page count are read.
  CommitTextEdit();
  QPrinter printer(QPrinter::HighResolution);
  cant::view::MatchPrinterPage(score, printer);
  // The printer or the file the score was last printed to is chosen again.
  CCantorelle4Doc* doc = GetScoreDocument();
  const CCantorelle4Doc::PrintTarget last = doc ? doc->GetPrintTarget() : CCantorelle4Doc::PrintTarget{};
  // A remembered file wins over a remembered printer name; with neither, the printer keeps its
  // defaults.
  if (!last.file.empty()) printer.setOutputFileName(QString::fromStdString(last.file));
  else if (!last.printer.empty()) printer.setPrinterName(QString::fromStdString(last.printer));
  const int count = cant::view::ScorePrintPageCount(score);
  // The engine's page index counts from 0 and the print range from 1: index 4 is page 5. A
  // negative index, or no engine, gives page 1.
  const int current = m_engine ? std::max(0, m_engine->GetPageIndex()) + 1 : 1;
  int from = 1, to = count;
  // Cancelling leaves before SetPrintTarget, so the earlier target stays remembered.
  if (!cant::CImageView::AskPrintRange(printer, this, count, current, from, to)) return;
  if (doc) {
    // The file name is kept only for PDF output that has one. Otherwise an empty name is stored,
    // which makes the next print fall back to the printer name.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    doc->SetPrintTarget({printer.printerName().toStdString(), toFile ? printer.outputFileName().toStdString() : std::string()});
  }
  // Created after the dialog and destroyed on return, so it spans just the printing.
  cant::CWaitStatus wait;
  cant::view::PrintScorePages(score, printer, from, to);
}

// Returns true once the pages are printed. No printable score or a cancelled file choice returns
// false silently; a missing printer or a failed print also shows the failure message.
bool CCantorelle4View::OnSaveAsPdf() {
  CScore* score = PrintableScore(*this);
  if (!score) return false;
  CommitTextEdit();
  std::unique_ptr<QPrinter> printer = CreatePdfPrinter();
  bool ok = printer != nullptr;
  if (ok) {
    // A file is asked for only when the printer writes PDF itself; with another output format the
    // pages go to the printer as CreatePdfPrinter set it up.
    if (printer->outputFormat() == QPrinter::PdfFormat) {
      std::string path;
      // The document needs no null check here, because PrintableScore found the score through it.
      if (!cant::CImageView::AskPdfTarget(GetScoreDocument()->GetPathName(), path)) return false;
      printer->setOutputFileName(QString::fromStdString(path));
    }
    cant::view::MatchPrinterPage(score, *printer);
    cant::CWaitStatus wait;
    ok = cant::view::PrintScorePages(score, *printer, 1, cant::view::ScorePrintPageCount(score));
  }
  if (!ok) cant::fw::ShowMessageBox(cant::LoadString(kStrPdfFailed), cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION, std::string(), this);
  return ok;
}

// Does nothing while a preview is open, so there is one at a time. A closed one can be replaced at
// once, since it deletes itself. The new widget shows itself from its constructor.
void CCantorelle4View::OnPrintPreview() {
  if (IsInPrintPreview() || !PrintableScore(*this)) return;
  CommitTextEdit();
  m_printPreview = new cant::view::CScorePrintPreview(this);
}

bool CCantorelle4View::OnCmdMsg(UINT id) {
  // The preview stands in for the view: the view's own commands wait until Main View.
  if (IsInPrintPreview()) return m_printPreview->OnCmdMsg(id);
  return CScrollZoomView::OnCmdMsg(id);
}
