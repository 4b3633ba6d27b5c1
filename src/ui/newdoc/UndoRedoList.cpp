/*
 * Builds a popup list of undo or redo steps and runs as many of them as the clicked row asks for.
 * The model supplies the selection and the status text; the widget passes hover and click on to it
 * and recolours the rows from its answer. A click closes the menu through the finished signal,
 * while a menu that closes with the model still open deactivates it. InstallUndoRedoLists puts a
 * function into the shell services that finds the history behind the active view each time a menu
 * is filled.
 */
#include "ui/newdoc/UndoRedoList.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/ShellServices.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ScoreEditEngine.h"

CUndoRedoListWidget::CUndoRedoListWidget(std::unique_ptr<CUndoRedoListModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
  setObjectName("UndoRedoList");
  m_list = new QListWidget(this);
  m_list->setObjectName("list");
  // Without tracking, itemEntered would come only while a mouse button is held down.
  m_list->setMouseTracking(true);
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  for (const std::string& step : m_model->Steps()) m_list->addItem(QString::fromStdString(step));
  // An empty list has no row to measure and gives -1, so 18 pixels stand in for the row height.
  const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : 18;
  m_list->setFixedHeight(rowHeight * std::max(1, m_model->GetVisibleRows()) + 2 * m_list->frameWidth());
  m_list->setVerticalScrollBarPolicy(m_model->Scrolls() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  m_list->setMinimumWidth(220);
  m_status = new QLabel(this);
  m_status->setObjectName("status");
  m_status->setAlignment(Qt::AlignCenter);
  QPalette statusColours = m_status->palette();
  // The label takes the active text colour in the other groups too, so its text looks the same
  // when the popup is not the active window.
  for (QPalette::ColorGroup g : {QPalette::Inactive, QPalette::Disabled})
    statusColours.setColor(g, QPalette::WindowText, statusColours.color(QPalette::Active, QPalette::WindowText));
  m_status->setPalette(statusColours);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(m_list);
  layout->addWidget(m_status);
  connect(m_list, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) { HoverRow(m_list->row(item)); });
  connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ClickRow(m_list->row(item)); });
  // Sets the status text and the row colours before the mouse has entered a row.
  HoverRow(-1);
}

void CUndoRedoListWidget::HoverRow(int row) {
  m_model->Hover(row);
  m_status->setText(QString::fromStdString(m_model->GetStatus()));
  ShowSelection();
}

void CUndoRedoListWidget::ClickRow(int row) {
  m_model->Click(row);
  // The signal has to come after the model's Click: it closes the menu, and the aboutToHide
  // handler then asks the model whether it is closed.
  Q_EMIT finished();
}

void CUndoRedoListWidget::ShowSelection() {
  const int upTo = m_model->GetSelectedUpTo();
  const QPalette p = palette();
  for (int r = 0; r < m_list->count(); ++r) {
    QListWidgetItem* item = m_list->item(r);
    // With upTo at 2 the rows 0, 1 and 2 are marked; with -1 none is.
    const bool on = r <= upTo;
    // The list lives in a popup menu that never becomes the active window: active colours.
    item->setBackground(on ? p.brush(QPalette::Active, QPalette::Highlight) : p.brush(QPalette::Active, QPalette::Base));
    item->setForeground(on ? p.brush(QPalette::Active, QPalette::HighlightedText)
                           : p.brush(QPalette::Active, QPalette::Text));
  }
}

CUndoRedoListWidget* ShowUndoRedoList(QMenu* menu, bool redo, std::vector<std::string> steps,
                                      std::function<void(int)> perform, std::function<void()> repaginate) {
  menu->clear();
  auto model = std::make_unique<CUndoRedoListModel>(redo, std::move(steps), std::move(perform), std::move(repaginate));
  auto* list = new CUndoRedoListWidget(std::move(model));
  auto* action = new QWidgetAction(menu);
  // The action owns the list and the menu owns the action, so the next fill of the menu deletes
  // both, and the model with them. The pointer returned here is good only until then.
  action->setDefaultWidget(list);
  menu->addAction(action);
  QObject::connect(list, &CUndoRedoListWidget::finished, menu, &QMenu::close);
  // Closed without a click: nothing is done.
  QObject::connect(menu, &QMenu::aboutToHide, list, [list] {
    if (!list->Model().IsClosed()) list->Model().Deactivate();
  });
  return list;
}

void InstallUndoRedoLists() {
  GetShellServices().fillUndoRedoList = [](QMenu* menu, bool redo) {
    CWinApp* app = CWinApp::Get();
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->GetMainWnd()) : nullptr;
    CView* active = frame ? frame->GetActiveView() : nullptr;
    auto* view = dynamic_cast<CCantorelle4View*>(active);
    if (!view && active && (active->GetViewKindMask() & 0x1E)) {
      // A song window: its own Undo (Redo) takes the steps back one by one.
      auto* song = dynamic_cast<CCantorelle4Doc*>(active->GetDocument());
      if (!song) {
        menu->clear();
        return;
      }
      // The callback below keeps a reference to this history and a pointer to the view, so both
      // have to outlive the open menu.
      CUndoHistory& history = song->GetUndoHistory();
      ShowUndoRedoList(
          menu, redo, history.GetListTexts(redo ? ID_EDIT_REDO : ID_EDIT_UNDO),
          [active, &history, redo](int count) {
            // The history is asked again before each step, so the loop ends early when there is
            // nothing left to take back.
            for (int i = 0; i < count && (redo ? history.CanRedo() : history.CanUndo()); ++i)
              active->OnCmdMsg(redo ? ID_EDIT_REDO : ID_EDIT_UNDO);
          },
          [] {});
      return;
    }
    CCantorelle4Doc* doc = view ? view->GetScoreDocument() : nullptr;
    if (!doc || !view->GetEngine()) {
      menu->clear();
      return;
    }
    const std::vector<std::string> steps = doc->GetUndoHistory().GetListTexts(redo ? ID_EDIT_REDO : ID_EDIT_UNDO);
    ShowUndoRedoList(
        menu, redo, steps,
        [view, redo](int count) {
          // The engine is fetched anew for each step; the loop stops when it is gone or a step
          // reports false.
          for (int i = 0; i < count; ++i)
            if (!view->GetEngine() || !view->GetEngine()->UndoStep(redo)) break;
        },
        [view, doc] {
          if (CScore* score = doc->GetScore()) score->Repaginate(nullptr);
          view->update();
        });
  };
}
