/*
 * Shows the score's printed sheets in a widget laid over the score window's client area, and
 * answers the preview bar's commands. Qt's preview widget asks for its pages through
 * paintRequested, which is answered by the same page printing that real output uses. An event
 * filter serves two objects: the client, whose moves and resizes the preview copies, and the
 * sheets' viewport, whose clicks zoom when hand mode is off. Closing is one-way: the widget marks
 * itself closed, restores the score bars and is deleted later by the event loop.
 */
#include "view/print/ScorePrintPreview.h"

#include <QEvent>
#include <QGraphicsView>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIChildWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/print/ScorePrint.h"

namespace cant::view {

namespace {

// Used for both directions, so a right click undoes a left click: 1.5 in, then 1.5 out, is the
// starting scale.
constexpr double kZoomStep = 1.5;

// Gives null for a missing view or document; the page count is then 0 and printing pages 1 to 0
// draws nothing.
CScore* ScoreOf(CCantorelle4View* view) {
  CCantorelle4Doc* doc = view ? view->GetScoreDocument() : nullptr;
  return doc ? doc->GetScore() : nullptr;
}

// QPrintPreviewWidget does not expose its inner graphics view, so it is looked up by type among
// the children.
QGraphicsView* SheetsView(QPrintPreviewWidget* preview) {
  return preview ? preview->findChild<QGraphicsView*>() : nullptr;
}

}  // namespace

CScorePrintPreview::CScorePrintPreview(CCantorelle4View* view)
    : QWidget(view ? static_cast<QWidget*>(view->GetParentFrame()) : nullptr), m_view(view) {
  setObjectName("ScorePrintPreview");
  m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  MatchPrinterPage(ScoreOf(view), *m_printer);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_preview = new QPrintPreviewWidget(m_printer.get(), this);
  layout->addWidget(m_preview);
  // Runs again at every refresh, so the score is fetched anew each time and not captured; m_view
  // turns null if the view is destroyed.
  connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    CScore* score = ScoreOf(m_view);
    PrintScorePages(score, *printer, 1, ScorePrintPageCount(score));
  });
  m_preview->setZoomMode(QPrintPreviewWidget::FitInView);
  // Mouse presses on a graphics view arrive at its viewport, so the filter has to sit there.
  if (QGraphicsView* sheets = SheetsView(m_preview)) sheets->viewport()->installEventFilter(this);
  SetHandMode(true);

  MapCommand(kCmdHand, [this](UINT) { SetHandMode(true); }, [this](CCmdUI& ui) { ui.SetCheck(m_hand); });
  MapCommand(kCmdZoom, [this](UINT) { SetHandMode(false); }, [this](CCmdUI& ui) { ui.SetCheck(!m_hand); });
  MapCommand(kCmdPageSetup, [this](UINT) { OnPageSetup(); });
  MapCommand(kCmdMainView, [this](UINT) { Close(); });
  // Esc leaves the preview as Main View does.
  auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  leave->setContext(Qt::WidgetWithChildrenShortcut);
  connect(leave, &QShortcut::activated, this, &CScorePrintPreview::Close);
  // Print (Ctrl+P) prints what the preview shows.
  MapCommand(ID_FILE_PRINT, [this](UINT) {
    // Calls the view directly: sent as a command, Print would be routed by the view's OnCmdMsg
    // straight back to this preview.
    if (m_view) m_view->OnFilePrint();
  });

  // The preview takes the place of the frame's client (the split panes) and follows its size.
  CMDIChildWnd* frame = view ? view->GetParentFrame() : nullptr;
  if (frame) m_client = frame->widget();
  // Coming back to this window (after a window of another kind changed the bars) brings the
  // print-preview bars back with it.
  if (QMdiArea* area = frame ? frame->mdiArea() : nullptr)
    connect(area, &QMdiArea::subWindowActivated, this, [this, frame](QMdiSubWindow* active) {
      // A closed preview lives on until its deferred deletion, and must not bring its bars back in
      // that time.
      if (active == frame && !m_closed && g_app) g_app->SetMainFrameLayout(kLayoutPrintPreview, false);
    });
  if (m_client) m_client->installEventFilter(this);
  // The geometry is set before showing, so the preview appears in place. The explicit show is
  // needed because a child added to a visible parent stays hidden, and raise puts it above the
  // client it covers.
  FollowClient();
  show();
  raise();
  m_preview->setFocus();
  if (g_app) g_app->SetMainFrameLayout(kLayoutPrintPreview, false);
}

CScorePrintPreview::~CScorePrintPreview() {
  if (m_client) m_client->removeEventFilter(this);
}

int CScorePrintPreview::GetSheetCount() const { return m_preview ? m_preview->pageCount() : 0; }

void CScorePrintPreview::SetHandMode(bool hand) {
  m_hand = hand;
  if (QGraphicsView* sheets = SheetsView(m_preview))
    sheets->setDragMode(hand ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag);
}

void CScorePrintPreview::OnPageSetup() {
  if (!m_view) return;
  m_view->OnPageSetup();
  // The paper must match the new set-up before updatePreview, which asks for the pages again on
  // this printer.
  MatchPrinterPage(ScoreOf(m_view), *m_printer);
  m_preview->updatePreview();
}

void CScorePrintPreview::Close() {
  if (m_closed) return;
  // Set first, so that a repeated call returns at once and the view takes its own commands again.
  m_closed = true;
  hide();
  if (g_app) g_app->SetMainFrameLayout(kLayoutScore, true);
  if (m_view) m_view->setFocus();
  // Deletion is deferred because Close can be running inside this widget's own shortcut or command
  // handler.
  deleteLater();
}

void CScorePrintPreview::FollowClient() {
  if (m_client) setGeometry(m_client->geometry());
}

bool CScorePrintPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_client && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    FollowClient();
    // The client still has to handle its own move or resize, so the event is passed on.
    return false;
  }
  if (!m_hand && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::LeftButton) m_preview->zoomIn(kZoomStep);
    else if (press->button() == Qt::RightButton) m_preview->zoomOut(kZoomStep);
    // In zoom mode the press is swallowed whichever button it was, so the sheets never see it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace cant::view
