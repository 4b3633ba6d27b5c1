// The notation view's commands around the page and the window: page setup and the page
// arrangement (horizontal, vertical, facing, long view), shown by the status bar's panes.
#include <QApplication>
#include <QDialog>
#include <QCursor>
#include <QMenu>
#include <algorithm>

#include "app/framework/MDIFrameWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/KVStatusBar.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PreferencesDialog.h"
#include "app/shell/ShellWindows.h"
#include "score/tree/SystemManager.h"
#include "view/palettes/PaletteManager.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Barline.h"
#include "score/tree/StaffBracketing.h"
#include "tools/setup/RelinkDlg.h"
#include "tools/setup/SpacingDlg.h"
#include "tools/setup/SystemManagerDlg.h"
#include "tools/setup/SystemManagerScore.h"
#include "midi/events/EventSeams.h"
#include "view/widgets/CheckedMessageBox.h"
#include "image/doc/ImageDialogs.h"
#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "undo/UndoTransaction.h"
#include "tools/setup/TextStylesDlg.h"
#include "ui/dialogs/AssociateDlg.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "ui/pagesetup/DocumentPageSetupLogic.h"
#include "ui/pagesetup/PageSetupDialogs.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/RuzFrame.h"
#include "view/commands/PropertyDialogs.h"
#include "view/commands/StartupActions.h"
#include "view/ScoreEditEngine.h"

namespace {

// The stepping dialogs move the edit engine through parts, pages and systems.
class CEngineNavigator : public IPrevNextNavigator {
 public:
  CEngineNavigator(CScoreEditEngine* engine, std::function<void()> refresh)
      : m_engine(engine), m_refresh(std::move(refresh)) {}
  bool CanGoToPrevPart() const override { return m_engine->HasPrevPart(); }
  bool CanGoToPrevPage() const override { return m_engine->HasPrevPage(); }
  bool CanGoToPrevSystem() const override { return m_engine->HasPrevSystem(); }
  bool CanGoToNextSystem() const override { return m_engine->HasNextSystem(); }
  bool CanGoToNextPage() const override { return m_engine->HasNextPage(); }
  bool CanGoToNextPart() const override { return m_engine->HasNextPart(); }
  void GoToPrevPart() override { m_engine->GoToPrevPart(); }
  void GoToPrevPage() override { m_engine->GoToPrevPage(); }
  void GoToPrevSystem() override { m_engine->GoToPrevSystem(); }
  void GoToNextSystem() override { m_engine->GoToNextSystem(); }
  void GoToNextPage() override { m_engine->GoToNextPage(); }
  void GoToNextPart() override { m_engine->GoToNextPart(); }
  // The callbacks given by the dialogs below first point the dialog's data at the engine's current
  // part, since a step may have changed it, and then redraw. An empty function is accepted and
  // does nothing.
  void RefreshScoreView() override {
    if (m_refresh) m_refresh();
  }

 private:
  // Borrowed from the view. Navigators are locals of the methods that run the dialogs, so they
  // don't outlive the call that supplied the pointer.
  CScoreEditEngine* m_engine;
  std::function<void()> m_refresh;
};

// The kCmd values are command ids and the kStep values name undo steps. FillScorePropertiesMenu
// repeats many of the command ids as plain numbers, so an id changed here has to be changed there
// too.
constexpr UINT kCmdPageSetup = 32818;
constexpr UINT kCmdLongView = 902;
constexpr UINT kCmdFacing = 903;
constexpr UINT kCmdHorizontal = 904;
constexpr UINT kCmdVertical = 905;
constexpr UINT kStepPageSetup = 46044;
constexpr UINT kCmdAssociate = 32814;
constexpr UINT kCmdImageInfo = 32815;
constexpr UINT kCmdAddEmptyPages = 906;
constexpr UINT kCmdBracketing = 32945;
constexpr UINT kCmdTextStyles = 33212;
constexpr UINT kCmdDocumentPreferences = 35024;
constexpr UINT kCmdPercussionMap = 22446;
constexpr UINT kCmdStaffSpacing = 35025;
constexpr UINT kCmdStaffProperties = 35027;
constexpr UINT kCmdTablature = 33225;
constexpr UINT kCmdPartLinking = 32939;
constexpr UINT kCmdSystemManager = 32819;
constexpr UINT kCmdInsertStaves = 32917;
constexpr UINT kCmdScoreProperties = 32821;
constexpr UINT kCmdSystemAbove = 32827;
constexpr UINT kCmdSystemBelow = 32830;
constexpr UINT kCmdSystemRemove = 32833;
constexpr UINT kCmdStaffRemove = 32921;
constexpr UINT kCmdPartBefore = 32828;
constexpr UINT kCmdPartAfter = 32829;
constexpr UINT kCmdPartRemove = 32831;
constexpr UINT kCmdOssiaAbove = 33213;
constexpr UINT kCmdOssiaBelow = 33214;
constexpr UINT kCmdOssiaRemove = 33215;
constexpr UINT kCmdDefaultVoices = 32892;
constexpr UINT kCmdAlignChords = 63594;
constexpr UINT kCmdResetTempo = 32992;
constexpr UINT kStringScoreProperties = 24764;
constexpr UINT kStepAddEmptyPages = 44165;
constexpr UINT kStepAltRepeat = 44122;
constexpr UINT kSetAssociatePreview = 96;  // internal: the "Preview" box of "Associate Image Files"

// Returns the fallback in three cases: no owner, an owner without a preference set, and a set that
// has no such item. A stored value is returned as it is, even when it is zero.
int PrefInt(IPropertiesOwner* owner, uint32_t id, int fallback) {
  const CPropertySet* set = owner ? owner->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) ? owner->GetPrefInt(id) : fallback;
}

// Preferences applied while a score is open reach it at once: bars, performance flags and
// times, the playback styles, the current part's pages and the palettes.
void BringActiveScoreUpToDate() {
  CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr;
  if (!frame) return;
  // If the active view is missing or of another kind, the cast gives null and just the frame is
  // repainted.
  if (auto* view = dynamic_cast<CCantorelle4View*>(frame->GetActiveView())) view->ApplyPreferences();
  frame->update();
}

}  // namespace

// Bars, flags and times are refreshed for the score before any layout, and the page list is
// rebuilt after Repaginate, with the engine's placement last because it follows the pages. The
// document isn't marked modified here; OnDocumentPreferences decides that by comparing the stored
// values.
void CCantorelle4View::ApplyPreferences() {
  EnsureEngine();
  CCantorelle4Doc* doc = GetScoreDocument();
  CScore* score = doc ? doc->GetScore() : nullptr;
  if (!score || !m_engine) return;
  score->RenumberAllBars();
  score->RefreshPerformanceFlags();
  score->ComputeVerticalTimes();
  // Events are laid out again in each part that has a system manager, whereas the repagination
  // below covers just the engine's current part.
  for (CPart* part : score->GetParts())
    if (CSystemManager* grid = part->GetSystemManager()) grid->RelayoutAllVerticalEvents();
  doc->ApplyPlaybackStyles();
  if (CPart* part = m_engine->GetPart()) score->Repaginate(part);
  score->RebuildPageList();
  m_engine->RebuildPlacement();
  doc->ApplyRehearsalMarkStyle();
  doc->UpdateAllViews(nullptr, 0, nullptr);
  update();
}

// The common ending of the editing commands: page list first, then the placement built on it, then
// the redraw. It doesn't repaginate, so a caller whose change moves page breaks must call
// Repaginate beforehand. It also marks the document modified unconditionally, so a caller that
// changed nothing has to avoid it or restore the flag.
void CCantorelle4View::ShowChangedPages() {
  if (CScore* score = m_engine ? m_engine->GetScore() : nullptr) score->RebuildPageList();
  if (m_engine) m_engine->RebuildPlacement();
  if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(true);
  UpdateAllViews();
  update();
}

void CCantorelle4View::MapShellCommands() {
  // The hook is one setting shared by all views, so the static initialiser installs it once, at
  // the first mapping. It is a plain function that looks up the active view when it runs, and
  // therefore holds no pointer to the view that happened to install it.
  static const bool hooked = [] {
    CPropertiesDialogLogic::SetAppliedHook(&BringActiveScoreUpToDate);
    return true;
  }();
  (void)hooked;
  // Looks at the engine without creating it, so these commands stay disabled until an engine with
  // a score and a current part exists. Handlers still check for themselves, because they can also
  // be reached without this update test.
  auto hasScore = [this](CCmdUI& ui) { ui.Enable(m_engine && m_engine->GetScore() && m_engine->GetPart()); };
  MapCommand(kCmdPageSetup, [this](UINT) { OnPageSetup(); }, hasScore);
  MapCommand(kCmdAssociate, [this](UINT) { OnAssociateImages(); }, hasScore);
  // The image file the current page was read from.
  MapCommand(
      kCmdImageInfo,
      [this](UINT) {
        std::string path;
        int32_t page = 0;
        // Path and page are filled by GetPageImage and are used only when it returns true.
        if (m_engine && m_engine->GetPageImage(path, page)) cant::ShowImageFileInfo(path, page);
      },
      [this](CCmdUI& ui) { ui.Enable(m_engine && m_engine->HasPageImage()); });
  MapCommand(kCmdAddEmptyPages, [this](UINT) { OnAddEmptyPages(); }, hasScore);
  MapCommand(kCmdBracketing, [this](UINT) { OnBracketing(); }, hasScore);
  MapCommand(kCmdTextStyles, [this](UINT) { OnTextStyles(); }, hasScore);
  MapCommand(kCmdDocumentPreferences, [this](UINT) { OnDocumentPreferences(); }, hasScore);
  MapCommand(kCmdStaffSpacing, [this](UINT) { OnStaffSpacing(); }, hasScore);
  // The staff dialog for the staff last clicked; its spacing button opens Line/Staff Spacing.
  const auto staffDialog = [this](bool tablature) {
    EnsureEngine();
    if (!m_engine || !m_engine->GetScore()) return;
    const int result = m_engine->EditStaffProperties(ToDocument(m_lastPoint), tablature);
    if (result == cant::view::IObjectPropertyDialogs::kStaffApplied) ShowChangedPages();
    // Spacing is requested as a command through the main frame instead of being called from here;
    // without a frame the request is dropped.
    if (result == cant::view::IObjectPropertyDialogs::kStaffOpenSpacing)
      if (CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr) frame->PostCommand(kCmdStaffSpacing);
  };
  MapCommand(kCmdStaffProperties, [staffDialog](UINT) { staffDialog(false); }, hasScore);
  MapCommand(
      kCmdPercussionMap,
      [this](UINT) {
        if (m_engine && m_engine->EditPercussionMap()) ShowChangedPages();
      },
      [this](CCmdUI& ui) { ui.Enable(m_engine && m_engine->PercussionMapStaff() != nullptr); });
  MapCommand(kCmdTablature, [staffDialog](UINT) { staffDialog(true); }, hasScore);
  MapCommand(kCmdPartLinking, [this](UINT) { OnPartLinking(); }, hasScore);
  MapCommand(kCmdSystemManager, [this](UINT) { OnSystemManager(false); }, hasScore);
  MapCommand(kCmdInsertStaves, [this](UINT) { OnSystemManager(true); }, [this](CCmdUI& ui) {
    ui.Enable(m_engine && m_engine->GetScore() && m_engine->GetPart() &&
              (m_engine->CanInsertStaffAbove() || m_engine->CanInsertStaffBelow()));
  });

  // The structure commands of the Score Properties menu.
  const auto structure = [this](auto&& edit) {
    // The edit is copied into the returned handler, which is kept after this function has
    // returned; a reference to the local lambda would dangle. An edit reports whether it changed
    // the score, and only then are the pages rebuilt and the document marked modified. The plain
    // repaint happens in both cases.
    return [this, edit](UINT) {
      EnsureEngine();
      if (!m_engine || !m_engine->GetScore()) return;
      if (edit(*m_engine)) ShowChangedPages();
      update();
    };
  };
  // Builds an update handler from a pointer to one of the engine's query methods. The tests run
  // left to right, so the method is not called without an engine and a score.
  const auto engineAllows = [this](bool (CScoreEditEngine::*allows)()) {
    return [this, allows](CCmdUI& ui) { ui.Enable(m_engine && m_engine->GetScore() && (m_engine.get()->*allows)()); };
  };
  MapCommand(kCmdSystemAbove, structure([](CScoreEditEngine& e) { return e.InsertSystemAbove(); }), hasScore);
  MapCommand(kCmdSystemBelow, structure([](CScoreEditEngine& e) { return e.InsertSystemBelow(); }), hasScore);
  MapCommand(kCmdSystemRemove, structure([](CScoreEditEngine& e) { return e.RemoveSystems(); }), hasScore);
  MapCommand(kCmdStaffRemove, structure([](CScoreEditEngine& e) { return e.RemoveCurrentStaff(); }),
             engineAllows(&CScoreEditEngine::CanRemoveStaff));
  // The new part takes the given index. With the current part at index 2, "before" inserts at 2,
  // pushing the current one to 3, and "after" inserts at 3.
  MapCommand(kCmdPartBefore, structure([](CScoreEditEngine& e) { return e.InsertPartAt(e.GetPartIndex()); }), hasScore);
  MapCommand(kCmdPartAfter, structure([](CScoreEditEngine& e) { return e.InsertPartAt(e.GetPartIndex() + 1); }),
             hasScore);
  MapCommand(kCmdPartRemove, structure([](CScoreEditEngine& e) { return e.RemovePart(); }),
             [this](CCmdUI& ui) { ui.Enable(m_engine && m_engine->GetScore() && m_engine->HasSeveralParts()); });
  // This lambda captures the view because the ossia commands need the clicked point as well as the
  // engine. The point is read when the command runs, not when it is mapped.
  MapCommand(kCmdOssiaAbove, structure([this](CScoreEditEngine& e) { return e.InsertOssia(ToDocument(m_lastPoint), true); }),
             hasScore);
  MapCommand(kCmdOssiaBelow,
             structure([this](CScoreEditEngine& e) { return e.InsertOssia(ToDocument(m_lastPoint), false); }), hasScore);
  MapCommand(kCmdOssiaRemove, structure([this](CScoreEditEngine& e) { return e.RemoveOssia(ToDocument(m_lastPoint)); }),
             engineAllows(&CScoreEditEngine::IsOssiaStaff));
  MapCommand(kCmdDefaultVoices, structure([](CScoreEditEngine& e) { return e.RestoreDefaultVoices(); }), hasScore);
  MapCommand(kCmdAlignChords, structure([](CScoreEditEngine& e) { return e.AlignGuitarChords(); }), hasScore);
  MapCommand(kCmdResetTempo, [this](UINT) {
    EnsureEngine();
    if (!m_engine || !m_engine->GetScore()) return;
    // Qt keeps override cursors on a stack, so each set needs its own restore. An early return
    // added between the two would leave the wait cursor showing.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_engine->ResetTempo()) ShowChangedPages();
    QApplication::restoreOverrideCursor();
    update();
  }, hasScore);
  MapCommand(kCmdScoreProperties, [this](UINT) {
    // At the pointer, kept inside the window.
    const QPoint at = mapFromGlobal(QCursor::pos());
    // In a window 800 pixels wide a pointer at x = 900 becomes 799. The inner max keeps the upper
    // bound from dropping below 0 in an empty window, since std::clamp requires ordered bounds.
    ShowScorePropertiesMenu({std::clamp(at.x(), 0, std::max(0, width() - 1)), std::clamp(at.y(), 0, std::max(0, height() - 1))});
  }, hasScore);
  static constexpr std::pair<UINT, int> kPaging[4] = {
      {kCmdHorizontal, 0}, {kCmdVertical, 1}, {kCmdFacing, 2}, {kCmdLongView, 3}};
  // The second number of a pair is the value handed to SetViewMode and compared with GetViewMode,
  // so the order of the table carries no meaning but the numbers do.
  for (const auto& [id, mode] : kPaging) {
    // The capture is written mode = mode because mode is a structured binding, which a lambda
    // can't capture by its plain name before C++20. It also gives each handler its own copy after
    // the loop has moved on.
    MapCommand(id, [this, mode = mode](UINT) { SetPagingMode(mode); }, [this, mode = mode](CCmdUI& ui) {
      CScore* score = m_engine ? m_engine->GetScore() : nullptr;
      ui.Enable(score != nullptr);
      ui.SetCheck(score && score->GetViewMode() == mode);
    });
  }
}

// The mode is a set of bits. Properties opens the menu even with a tool checked; insert and delete
// by group do so only when no tool is checked, and with none of these bits set the answer is
// false.
bool CCantorelle4View::RightClickOpensMenu(uint32_t mode, bool toolChecked) {
  if (mode & palette_mode::kProperties) return true;
  if ((mode & palette_mode::kInsert) && !toolChecked) return true;
  return (mode & palette_mode::kDeleteByGroup) && !toolChecked;
}

void CCantorelle4View::FillScorePropertiesMenu(CTitleMenu& menu) {
  struct Item {
    UINT id;  // 0: a separator
    const char* text;
  };
  CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr;
  // The commands' own update handlers decide what is offered.
  std::vector<std::pair<UINT, QAction*>> actions;
  // Collects each action with its id while the menus are filled, so that the enabled states can be
  // set in one pass at the end, submenus included.
  auto add = [&](QMenu* into, const std::vector<Item>& items) {
    for (const Item& item : items) {
      if (item.id == 0) {
        into->addSeparator();
        continue;
      }
      QAction* a = into->addAction(item.text);
      a->setData(item.id);
      actions.emplace_back(item.id, a);
      if (frame) {
        frame->GetAction(item.id);
        // The frame is the connection's context object, so Qt drops the connection if the frame is
        // destroyed. The id is captured by value because item is gone when the action is
        // triggered.
        connect(a, &QAction::triggered, frame, [frame, id = item.id] { frame->RouteCommand(id); });
      }
    }
  };
  add(&menu, {{35025, "Line/Staff Spacing..."}, {35027, "Staff Properties..."}, {32945, "Bracketing..."},
              {32819, "System Manager..."}, {32939, "Part Linking..."}, {906, "Add empty pages..."}, {0, nullptr}});
  add(menu.addMenu("System"), {{32827, "Insert above"}, {32830, "Insert below"}, {32833, "Remove"}});
  add(menu.addMenu("Staff / Part"), {{32917, "Insert..."}, {32921, "Remove"}});
  add(menu.addMenu("Score Part"), {{32828, "Insert before"}, {32829, "Insert after"}, {32831, "Remove"}});
  add(menu.addMenu("Ossia"), {{33213, "Insert above"}, {33214, "Insert below"}, {33215, "Remove"}});
  add(&menu, {{0, nullptr}, {33225, "TAB..."}, {0, nullptr}, {32876, "Go To..."}});
  menu.AddTitle(QString::fromStdString(cant::LoadString(kStringScoreProperties)));
  if (!frame) return;
  // The shared actions must be brought up to date before their state is copied, because the menu's
  // own actions receive a one-time snapshot. An id for which the frame has no action is disabled.
  frame->UpdateAllActions();
  for (const auto& [id, a] : actions) {
    const QAction* shared = frame->FindAction(id);
    a->setEnabled(shared && shared->isEnabled());
  }
}

void CCantorelle4View::ShowScorePropertiesMenu(CPoint client) {
  // Stored before the menu opens, since the staff, TAB and ossia commands chosen from it work on
  // the staff at this point.
  m_lastPoint = client;
  CTitleMenu menu(this);
  FillScorePropertiesMenu(menu);
  menu.exec(mapToGlobal(QPoint(client.x, client.y)));
}

// Reads the score through the document and not the engine, so the status bar can be answered
// before an engine exists. Without a score the answer is kNoMode, which isn't one of the four
// arrangements.
int CCantorelle4View::GetPagingMode() const {
  CCantorelle4Doc* doc = GetScoreDocument();
  CScore* score = doc ? doc->GetScore() : nullptr;
  return score ? score->GetViewMode() : CKVStatusBarState::kNoMode;
}

// Pages are rebuilt only when the mode really changes, but the status bar is told in either case.
// The steps are spelled out instead of calling ShowChangedPages, which would mark the document
// modified for a mere change of view.
void CCantorelle4View::SetPagingMode(int mode) {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  if (!score) return;
  if (score->GetViewMode() != mode) {
    score->SetViewMode(mode);
    score->RebuildPageList();
    m_engine->RebuildPlacement();
    UpdateAllViews();
  }
  StatusBarPagingChanged(mode);
}

int CCantorelle4View::OnPageSetup() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  if (!score || !part) return QDialog::Rejected;
  // The score's own preferences come first and the application's stand in when it has none.
  IPropertiesOwner* prefs = score->GetProperties();
  if (!prefs) prefs = cant::GetAppProperties();

  CDocumentPageSetupLogic logic;
  logic.partCount = static_cast<int32_t>(score->GetParts().size());
  logic.lengthUnit = PrefInt(prefs, 48, 0);
  logic.defaultPaper = PrefInt(prefs, 50, 0);
  logic.defaultOrientation = PrefInt(prefs, 51, 0);
  logic.LoadLayout(part->GetPageTemplates());
  logic.postFormatScore = [] {
    // The application and its frame are looked up when the dialog asks for formatting, so the
    // lambda holds no pointer of its own.
    if (g_app && g_app->GetMainFrame()) g_app->GetMainFrame()->PostCommand(CDocumentPageSetupLogic::kCmdFormatScore);
  };
  CDialogDocumentPageSetup dialog(logic, this);
  const int result = dialog.exec();
  // OK and Apply both continue to the changes below. For other results the method leaves here,
  // before any part has been touched.
  if (result != QDialog::Accepted && result != CDocumentPageSetupLogic::kResultApply) return result;

  // One step for every part changed; each part keeps its own recognised pages.
  CUndoTransaction* transaction = m_engine->GetTransaction();
  if (transaction) transaction->Begin(kStepPageSetup);
  for (CPart* target : score->GetParts()) {
    if (target != part && !logic.allParts) continue;
    CPartPageTemplates templates;
    // Loading the target's own record first is what preserves those pages: mode, paper,
    // orientation and the four fixed templates are then overwritten from the dialog, and whatever
    // else the record holds goes back unchanged.
    templates.FromRecord(target->GetPageTemplates());
    templates.SetMode(logic.layout.GetMode());
    templates.SetPaperType(logic.layout.GetPaperType());
    templates.SetOrientation(logic.layout.GetOrientation());
    for (int slot = 0; slot < 4; ++slot) templates.SetTemplate(slot, logic.layout.GetFixedTemplate(slot));
    target->SetPageTemplatesUndoable(transaction, templates.ToRecord());
  }
  if (transaction) transaction->End();
  // A null part means all of them, which matches the parts the loop above has changed.
  score->Repaginate(logic.allParts ? nullptr : part);
  ShowChangedPages();
  return result;
}

int CCantorelle4View::OnAssociateImages() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  if (!score) return QDialog::Rejected;
  std::vector<CPartPageImageList::AssociationRow> rows;
  score->FillPageImageRows(rows);
  CAssociateLogic logic;
  // Part and slot travel with each row so that the edited list can be written back to the right
  // page afterwards, whichever part it belongs to.
  for (const auto& r : rows) logic.pages.push_back({r.fileName, r.pageNumber, r.pageCount, r.part, r.slot});
  logic.partCount = static_cast<int32_t>(score->GetParts().size());
  const bool preview = g_app && g_app->GetBool(kSetAssociatePreview);
  CAssociateDlg dialog(logic, preview, this);
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  // The state of the preview box is remembered only after OK; a cancelled dialog leaves the stored
  // setting alone.
  if (g_app) g_app->SetBool(kSetAssociatePreview, dialog.PreviewOn());
  // Rows with a page count below 1 are skipped, so the score keeps what it had for those pages.
  // These writes go straight to the score, without an undo transaction.
  for (const CImgItem& item : logic.pages)
    if (item.pageCount >= 1) score->SetPartPageImage(item.part, item.page, item.path, item.imagePage, item.pageCount);
  if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(true);
  // The image pane comes up beside the score once it has images to show.
  if (score->HasPageImages() && m_paneCount != 2)
    if (CRuzSplitter* splitter = GetSplitter()) splitter->PostSplit(-1);
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, 3, nullptr);
  update();
  return result;
}

int CCantorelle4View::OnAddEmptyPages() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  if (!score || !part) return QDialog::Rejected;
  const CPageLayout* page = m_engine->GetPage();
  const CSystemLayout* line = m_engine->GetLine();
  // The dialog proposes the shape of the current page: on a page of 5 lines whose current line has
  // 4 columns it starts with 5 and 4. Each value falls back to 3 on its own when there is no page
  // or no line.
  CAddEmptyPagesDlg dialog(page ? page->GetLineCount() : 3, line ? line->GetColumnCount() : 3, this);
  const int result = dialog.exec();
  if (result == QDialog::Rejected) return result;
  CUndoTransaction* transaction = m_engine->GetTransaction();
  if (transaction) transaction->Begin(kStepAddEmptyPages);
  // The new lines go to the current part only, as a single undo step when there is a transaction.
  part->AppendLinesUndoable(transaction, dialog.Systems(), dialog.BarsPerSystem());
  if (transaction) transaction->End();
  ShowChangedPages();
  return result;
}

int CCantorelle4View::OnBracketing() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  if (!score || !part) return QDialog::Rejected;
  // The dialog edits copies of the bracket words taken from this snapshot, so nothing reaches the
  // part until ApplyUndoable, and a cancelled dialog needs no clean-up.
  CStaffBracketing snapshot(part);
  std::vector<uint32_t> words;
  std::vector<std::string> names;
  for (int32_t i = 0; i < snapshot.GetCount(); ++i) {
    words.push_back(snapshot.GetWord(i));
    names.push_back(snapshot.GetStaffName(i));
  }
  CBracketLogic logic(words, names);
  CBracketDlg dialog(logic, this);
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  // Words are matched to staves by index alone, so the dialog logic must keep one word per staff
  // in the order it was given.
  for (int32_t i = 0; i < snapshot.GetCount(); ++i) snapshot.SetWord(i, logic.words[size_t(i)]);
  snapshot.ApplyUndoable(m_engine->GetTransaction());
  score->Repaginate(part);
  ShowChangedPages();
  return result;
}

// Returns true only when new ending numbers were written. Nothing is laid out or redrawn here, so
// that is left to the caller; the transaction may be null, in which case no step is opened.
bool RunRepeatsDialog(CBarlineChunk& barline, CUndoTransaction* transaction, QWidget* parent) {
  CAltEndRepDlg dialog(barline.GetEndingNumbers(), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  if (transaction) transaction->Begin(kStepAltRepeat);
  barline.SetEndingNumbersUndoable(transaction, dialog.Mask());
  if (transaction) transaction->End();
  return true;
}

void InstallRecognitionSummaryDialog() {
  using cant::view::CStartupActions;
  CStartupActions::SetSummaryDialog([](const RecognitionSummary& summary, bool& dontShowAgain) {
    CSummaryAfterRecogDlg::Counts counts{};
    // The dialog's array sets the number of values copied, so the summary must provide at least
    // that many.
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = summary.values[i];
    CSummaryAfterRecogDlg dialog(counts, QApplication::activeWindow());
    const int result = dialog.exec();
    // Taken over whatever button closed the dialog, so the choice also counts when the summary is
    // dismissed.
    dontShowAgain = dialog.DoNotShowAgain();
    return result;
  });
  CStartupActions::SetImageFileOpener([](const std::string& path) {
    if (g_app) g_app->OpenDocumentFile(path);
  });
}

// Returns -1 without a score. It doesn't create the engine, unlike OnTextStyles. A null part is
// passed to Repaginate because the styles belong to the score, so texts in other parts may have
// changed size too.
int32_t CCantorelle4View::RunTextStyles(int32_t style, bool restricted) {
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  if (!score) return -1;
  const int32_t chosen = RunTextStylesDialog(score, m_engine->GetTransaction(), style, restricted, this);
  score->Repaginate(nullptr);
  ShowChangedPages();
  return chosen;
}

namespace {
// The values of a preference set as the score file keeps them.
std::string PreferenceRecords(const CPropertySet* set) {
  // A missing set gives an empty string. The length is passed explicitly because the written data
  // is binary and may contain zero bytes, which would otherwise cut the copy short.
  if (!set) return {};
  RuzStreamWriter out;
  set->WriteToRuz(out);
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Length());
}
}  // namespace

int CCantorelle4View::OnDocumentPreferences() {
  EnsureEngine();
  CCantorelle4Doc* doc = GetScoreDocument();
  if (!doc || !m_engine || !m_engine->GetScore()) return -1;
  // The whole set is compared in written form, before against after, so a change is noticed no
  // matter which setting it was or whether it came through Apply or OK.
  const std::string before = PreferenceRecords(doc->GetPreferenceSet());
  const int result = doc->RunPreferencesDialog(this, true, -1);
  // Applied or not, the current part is laid out again and the bars renumbered (Apply may
  // have changed the values before a Cancel).
  ApplyPreferences();
  // The settings are saved with the score: a change is one to save.
  if (PreferenceRecords(doc->GetPreferenceSet()) != before) doc->SetModifiedFlag(true);
  return result;
}

int32_t CCantorelle4View::OnTextStyles() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  if (!score) return -1;
  CDocument* doc = GetDocument();
  // Has to be read before the dialog and the layout, because ShowChangedPages sets the flag
  // regardless of what was done.
  const bool wasModified = doc && doc->IsModified();
  const int32_t chosen = RunTextStylesDialog(score, m_engine->GetTransaction(), 0, false, this);
  // Whatever the answer, the score is laid out again: a style's size moves its texts.
  score->Repaginate(nullptr);
  ShowChangedPages();
  // A negative answer puts the earlier state back: a document that was unmodified stays so, and
  // one with unsaved changes keeps its mark.
  if (doc && chosen < 0) doc->SetModifiedFlag(wasModified);
  return chosen;
}

int CCantorelle4View::OnStaffSpacing() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  if (!score || !part || !m_engine->GetLine()) return QDialog::Rejected;
  CSpacingLogic logic;
  // The length unit follows the score's preferences if it has any, and is 1 when the item is
  // missing. The dialog's other preferences come from the application.
  logic.lengthUnit = PrefInt(score->GetProperties() ? score->GetProperties() : cant::GetAppProperties(), 48, 1);
  logic.prefs = cant::GetAppProperties();
  logic.part = part;
  logic.transaction = m_engine->GetTransaction();
  CScoreEditEngine* engine = m_engine.get();
  // The callback holds logic by reference and logic holds a pointer to the navigator, so both must
  // stay alive while the dialog runs. The dialog is declared after them and is therefore destroyed
  // first.
  CEngineNavigator navigator(engine, [this, engine, &logic] {
    logic.part = engine->GetPart();
    ShowChangedPages();
  });
  logic.navigator = &navigator;
  // Line and part are asked from the engine on each call instead of being stored, because the
  // stepping buttons move it while the dialog is open.
  logic.currentLine = [engine] { return engine->GetLine(); };
  logic.repaginate = [this, score, engine] {
    score->Repaginate(engine->GetPart());
    ShowChangedPages();
  };
  CENFSpacingDlg dialog(logic, this);
  const int result = dialog.exec();
  // Runs for a cancelled dialog as well, so the view matches the score whatever was applied or
  // stepped through while it was open.
  ShowChangedPages();
  return result;
}

int CCantorelle4View::OnPartLinking() {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  if (!score || !part || !m_engine->GetLine()) return QDialog::Rejected;
  CScoreEditEngine* engine = m_engine.get();
  // Takes a function for the current line but a fixed part, so after a step the line follows by
  // itself while the part has to be set again, as the navigator's callback does.
  CSystemRelink relink([engine] { return engine->GetLine(); }, part);
  CEngineNavigator navigator(engine, [this, engine, &relink] {
    relink.SetPart(engine->GetPart());
    ShowChangedPages();
  });
  CRelinkLogic logic;
  logic.system = &relink;
  logic.navigator = &navigator;
  logic.prefs = cant::GetAppProperties();
  logic.transaction = m_engine->GetTransaction();
  logic.repaginate = [this, score, engine] {
    // Uses the engine's part at the time of the call; the local part would be out of date after a
    // step to another one.
    score->Repaginate(engine->GetPart());
    ShowChangedPages();
  };
  CRelinkDlg dialog(logic, this);
  const int result = dialog.exec();
  ShowChangedPages();
  return result;
}

namespace {

constexpr UINT kStringAppTitle = 57344;
constexpr UINT kStringDataLoss = 47;
constexpr UINT kStringDoNotAsk = 30;
constexpr UINT kStringCannotCreate = 61700;
constexpr int kAnswerFirst = 6;  // the box's first of three buttons

}  // namespace

int CCantorelle4View::OnSystemManager(bool insert) {
  EnsureEngine();
  CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  CPart* part = m_engine ? m_engine->GetPart() : nullptr;
  auto* doc = dynamic_cast<CCantorelle4Doc*>(GetDocument());
  if (!score || !part || !doc) return QDialog::Rejected;
  CScoreEditEngine* engine = m_engine.get();
  // Takes the part as a parameter, so the staves object decides which one is laid out, and a null
  // part would stand for the whole score.
  auto repaginate = [this, score](CPart* which) {
    score->Repaginate(which);
    ShowChangedPages();
  };
  CSystemManagerScore staves(part, [engine] { return engine->GetLine(); }, repaginate);
  // After a step the staves object must be given the new part before the redraw, otherwise the
  // dialog would go on editing the one it was opened on.
  CEngineNavigator navigator(engine, [this, engine, &staves] {
    staves.SetPart(engine->GetPart());
    ShowChangedPages();
  });
  CSystemManagerLogic logic;
  logic.score = &staves;
  logic.navigator = &navigator;
  logic.prefs = cant::GetAppProperties();
  logic.transaction = m_engine->GetTransaction();
  // The one difference between the two commands that lead here: Insert passes true, System Manager
  // false.
  logic.superMode = insert;
  const int32_t nameSet = score->GetInstrumentTable().GetNameSet();
  const InstrumentNameProvider names = GetInstrumentNameProvider();
  for (int32_t p = 0; p < 128; ++p)
    logic.programNames.push_back(names ? names(p, nameSet) : " - " + std::to_string(p + 1) + " - ");
  logic.askDataLoss = [](bool& ticked) {
    int check = 0;
    const int answer = CheckedMessageBoxWithButtons(kStringAppTitle, kStringDataLoss, kStringDoNotAsk, "OK-New", "OK",
                                                    "Cancel", &check);
    ticked = check != 0;
    // The first button, 6, asks for a new document. Closing the box or answering 2 cancels, and
    // any other answer counts as OK. The tick is passed back before this, so it is reported for a
    // cancelled box too.
    if (answer == kAnswerFirst) return int(CSystemManagerLogic::kLossNew);
    return answer == QDialog::Rejected || answer == 2 ? int(CSystemManagerLogic::kLossCancel)
                                                      : int(CSystemManagerLogic::kLossOK);
  };
  CRuzSystemDlg dialog(logic, this);
  const int result = dialog.exec();
  if (result == CSystemManagerLogic::kResultNew) {
    // The changes go into a new document made from the current part; this one stays as it is.
    CPart* current = engine->GetPart();
    CDocTemplate* docTemplate = doc->GetDocTemplate();
    // The callback fills the fresh document and returns false as soon as a piece is missing: the
    // wrong document type, a failed copy, no score or no part. A missing template gives null
    // directly, and null leads to the message below.
    CDocument* made = docTemplate ? docTemplate->OpenNewDocumentWith([&](CDocument& fresh) {
      auto* target = dynamic_cast<CCantorelle4Doc*>(&fresh);
      if (!target || !target->InitFromPart(doc, current) || !target->GetScore()) return false;
      CScore* newScore = target->GetScore();
      // The copied part refers to instruments, so the new score receives this score's table before
      // the changes are applied.
      newScore->SetInstrumentTable(score->GetInstrumentTable());
      CPart* first = newScore->GetPart(0);
      if (!first) return false;
      // The current-line function is left empty, as the engine's line belongs to the old score.
      // The layout callback touches the new score alone and doesn't redraw this view.
      CSystemManagerScore copy(first, {}, [newScore](CPart* which) { newScore->Repaginate(which); });
      // No undo history: the new document starts from these changes.
      CUndoTransaction unrecorded(target, nullptr, target->GetObjectIdCounter());
      logic.ApplyToNewPart(copy, &unrecorded);
      target->LayoutAll();
      return true;
    }) : nullptr;
    if (!made) cant::fw::ShowMessageBox(cant::LoadString(kStringCannotCreate), cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
  }
  // Reached for every result of the dialog, including a cancel and the new-document case, so this
  // document is laid out and shown again in its present state.
  doc->LayoutAll();
  ShowChangedPages();
  return result;
}
