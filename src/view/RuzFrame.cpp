#include "view/RuzFrame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QResizeEvent>
#include <QTimer>
#include <set>

#include "app/framework/DocTemplate.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/ShellServices.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/DocumentSettings.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "files/ScoreFileLoader.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Part.h"
#include "score/tree/TreeOperations.h"

namespace {
constexpr UINT kSetOverlayQuestion = 1809;
constexpr UINT kSetOverlayAnswer = 73;
constexpr UINT kSetLastFolder = 266;
}  // namespace

// ---- CRuzSplitter ------------------------------------------------------------------------------

CRuzSplitter::CRuzSplitter(CDocument* doc, std::function<CView*()> makeView, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_document(doc), m_makeView(std::move(makeView)) {
  setObjectName("RuzSplitter59648");  // the first pane id, 0xE900
  setChildrenCollapsible(false);
}

CCantorelle4View* CRuzSplitter::Pane(int widgetIndex) const {
  return widgetIndex >= 0 && widgetIndex < count() ? qobject_cast<CCantorelle4View*>(widget(widgetIndex)) : nullptr;
}

CCantorelle4View* CRuzSplitter::ImagePane() const {
  if (count() != 2) return nullptr;
  return Pane(m_orientation == 0 ? 0 : 1);
}

CCantorelle4View* CRuzSplitter::ScorePane() const {
  if (count() == 1) return Pane(0);
  return Pane(m_orientation == 0 ? 1 : 0);
}

void CRuzSplitter::Renumber() {
  const int n = count();
  for (int i = 0; i < n; ++i)
    if (CCantorelle4View* v = Pane(i)) v->SetPane(m_orientation == 1 ? n - i - 1 : i, n);
}

int CRuzSplitter::ClientLength() const { return m_orientation == 0 ? height() : width(); }

bool CRuzSplitter::CreateFirstView() {
  CView* view = m_makeView ? m_makeView() : nullptr;
  if (!view) {
    qWarning("%s", cant::LoadString(24611).c_str());
    return false;
  }
  addWidget(view);
  m_document->AddView(view);
  Renumber();
  return true;
}

bool CRuzSplitter::SplitAt(int position) {
  if (count() >= 2 || !m_makeView) return false;
  CView* view = m_makeView();
  if (!view) {
    qWarning("%s", cant::LoadString(24612).c_str());
    return false;
  }
  const int length = std::max(2 * kMinPane, ClientLength());
  position = std::clamp(position, kMinPane, length - kMinPane);
  // Rows: the new pane is the top row. Columns: the new pane is the right column.
  if (m_orientation == 0) {
    insertWidget(0, view);
    setSizes({position, length - position});
  } else {
    insertWidget(1, view);
    setSizes({position, length - position});
  }
  m_document->AddView(view);
  Renumber();
  view->OnInitialUpdate();
  if (CCantorelle4View* score = ScorePane()) score->OnUpdate(nullptr, 0, nullptr);
  return true;
}

void CRuzSplitter::PostSplit(int position) {
  QTimer::singleShot(0, this, [this, position] {
    if (count() < 2) SplitAt(position < 0 ? ClientLength() / 2 : position);
  });
}

void CRuzSplitter::DeleteImagePane() {
  CCantorelle4View* image = ImagePane();
  if (!image) return;
  image->setParent(nullptr);
  delete image;
  Renumber();
  // The score pane stays the frame's active view.
  if (auto* frame = qobject_cast<CMDIChildWnd*>(parentWidget()))
    if (!frame->GetActiveView()) frame->SetActiveView(ScorePane());
}

void CRuzSplitter::ArrangeHorizontal() {
  if (m_orientation == 0) return;
  CCantorelle4View* image = ImagePane();
  m_orientation = 0;
  setOrientation(Qt::Vertical);
  if (count() == 2 && image) {
    insertWidget(0, image);
    const int h = height();
    setSizes({h / 2, h - h / 2});
  }
  Renumber();
}

void CRuzSplitter::ArrangeVertical() {
  if (m_orientation == 1) return;
  CCantorelle4View* image = ImagePane();
  m_orientation = 1;
  setOrientation(Qt::Horizontal);
  if (count() == 2 && image) {
    insertWidget(1, image);
    const int w = width();
    setSizes({w / 2, w - w / 2});
  }
  Renumber();
}

void CRuzSplitter::ShowBothEqual() {
  DeleteImagePane();
  SplitAt(ClientLength() / 2);
}

void CRuzSplitter::ShowImageLarge() {
  DeleteImagePane();
  SplitAt(m_orientation == 0 ? ClientLength() - kScoreStrip : 20);
}

double CRuzSplitter::FirstPaneShare() const {
  if (count() != 2) return 0.0;
  const double total = double(width()) * height();
  if (total <= 0) return 0.0;
  const QWidget* w = widget(0);
  return double(w->width()) * w->height() / total;
}

void CRuzSplitter::resizeEvent(QResizeEvent* e) {
  QSplitter::resizeEvent(e);
  // Two panes share the room equally after a resize of the window.
  if (count() == 2 && e->oldSize().isValid() && e->oldSize() != e->size()) {
    const int length = ClientLength();
    setSizes({length / 2, length - length / 2});
  }
}

// ---- CRuzFrame ---------------------------------------------------------------------------------

CRuzFrame::CRuzFrame() { MapFrameCommands(); }

bool CRuzFrame::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  // The first score window of the main window opens maximised.
  bool others = false;
  if (QMdiArea* area = mdiArea())
    for (QMdiSubWindow* w : area->subWindowList())
      if (w != this) others = true;
  m_splitter = new CRuzSplitter(doc, makeView);
  if (!m_splitter->CreateFirstView()) {
    delete m_splitter;
    m_splitter = nullptr;
    return false;
  }
  setWidget(m_splitter);
  SetActiveView(m_splitter->Pane(0));
  resize(900, 700);
  if (!others) setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void CRuzFrame::closeEvent(QCloseEvent* event) {
  // Text typed in place goes into the score before the window goes.
  if (m_splitter)
    for (int i = 0; i < m_splitter->count(); ++i)
      if (CCantorelle4View* v = m_splitter->Pane(i)) v->CommitTextEdit();
  CChildFrame::closeEvent(event);
}

void CRuzFrame::MapFrameCommands() {
  MapCommand(kCmdHorizontal, [this](UINT) { if (m_splitter) m_splitter->ArrangeHorizontal(); },
             [this](CCmdUI& ui) { ui.SetCheck(m_splitter && m_splitter->GetOrientation() == 0); });
  MapCommand(kCmdVertical, [this](UINT) { if (m_splitter) m_splitter->ArrangeVertical(); },
             [this](CCmdUI& ui) { ui.SetCheck(m_splitter && m_splitter->GetOrientation() == 1); });
  MapCommand(kCmdViewBoth, [this](UINT) { if (m_splitter) m_splitter->ShowBothEqual(); },
             [this](CCmdUI& ui) {
               const double share = m_splitter ? m_splitter->FirstPaneShare() : 0.0;
               ui.SetCheck(m_splitter && m_splitter->PaneCount() == 2 && share > 0.2 && share < 0.8);
             });
  MapCommand(kCmdViewTiffOnly, [this](UINT) { if (m_splitter) m_splitter->ShowImageLarge(); },
             [this](CCmdUI& ui) {
               if (!m_splitter || m_splitter->PaneCount() != 2) return ui.SetCheck(0);
               const double share = m_splitter->FirstPaneShare();
               ui.SetCheck(m_splitter->GetOrientation() == 0 ? share > 0.8 : share < 0.2);
             });
  MapCommand(kCmdViewRuzOnly, [this](UINT) { if (m_splitter) m_splitter->DeleteImagePane(); },
             [this](CCmdUI& ui) {
               if (!m_splitter || m_splitter->PaneCount() != 2) return ui.SetCheck(1);
               const double share = m_splitter->FirstPaneShare();
               ui.SetCheck(m_splitter->GetOrientation() == 0 ? share < 0.2 : share > 0.8);
             });
  MapCommand(kCmdCloseOverlay, [this](UINT) {
    IPropertiesOwner* app = cant::GetAppProperties();
    if (app && app->GetBool(kSetOverlayQuestion)) {
      const cant::fw::MessageBoxAnswer a = cant::fw::ShowCheckedMessageBox(
          cant::LoadString(22504), cant::LoadString(22507), cant::LoadString(63051), cant::fw::MB_YESNO);
      if (a.checked) app->SetBool(kSetOverlayQuestion, false);
      // The answer is kept under its own id; nothing reads it yet.
      app->SetBool(kSetOverlayAnswer, a.button == cant::fw::IDYES);
    }
    if (m_splitter) m_splitter->ArrangeHorizontal();
  });
}

void CRuzFrame::OnMDIActivate(bool activate, CView* activated, CView* deactivated) {
  if (!activate || !activated) return;
  auto* doc = dynamic_cast<CCantorelle4Doc*>(activated->GetDocument());
  if (!doc || (deactivated && deactivated->GetDocument() == doc)) return;
  CCantorelle4Doc::IMidiCompanions* companions = CCantorelle4Doc::GetMidiCompanions();
  if (!companions) return;
  if (companions->GetConsoleMidi() && companions->ConsoleFollowsActiveDocument()) {
    companions->DestroyConsole();
    companions->ReopenConsoleFor(*doc);
  }
  if (companions->HasPlayRangeDialog()) companions->RetargetPlayRangeDialog(doc->GetMidi());
}

// ---- Templates ---------------------------------------------------------------------------------

namespace {
void CloseViewText(CView* view) {
  if (auto* v = dynamic_cast<CCantorelle4View*>(view)) v->CommitTextEdit();
}

// A MIDI file opened while no MIDI view is part of the program goes straight into the
// conversion dialog (what the conversion request of the task window asks of the first MIDI
// view): OK opens the converted score's window, Cancel opens nothing; the window-less song
// document closes either way.
CDocument* ConvertOpenedMidi(CDocument& opened) {
  if (g_app) g_app->TakeRequestFlags(REQ_CONVERT_OPENED_MIDI);
  CDocument* made = nullptr;
  if (auto* doc = dynamic_cast<CCantorelle4Doc*>(&opened)) made = doc->OnConvertMidiToScore();
  opened.OnCloseDocument();
  return made;
}

// Opens a crash copy through the application's document opening as an untitled, modified
// document (the request bit marks the document as opened for recovery).
bool OpenRecoveryCopy(const std::string& path) {
  auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
  if (!app) return false;
  // The label names the document the copy was made for.
  const RecoveryLabel label = ReadRecoveryLabel(path);
  app->AddRequestFlags(REQ_LOAD_RECOVERY);
  CDocument* doc = app->OpenDocumentFile(path);
  app->SetRequestFlags(app->GetRequestFlags() & ~REQ_LOAD_RECOVERY);
  if (!doc) return false;
  // No path, and the title of the document the copy belongs to (a new score's title when the
  // copy names none): saving asks for a name, and the copy's own name, no file of the user's,
  // shows nowhere. It leaves the recent-file list at once.
  doc->SetPathName(std::string(), false);
  if (!label.title.empty())
    doc->SetTitle(label.title);
  else if (CDocTemplate* t = doc->GetDocTemplate())
    t->SetDefaultTitle(doc);
  doc->SetModifiedFlag(true);
  app->RemoveFromRecentFileList(path);
  auto* score = dynamic_cast<CCantorelle4Doc*>(doc);
  // Save As starts beside the file the document came from.
  if (score && !label.source.empty()) score->SetSourcePath(label.source);
  // The document keeps the copy until it is saved or closed and writes its own at once.
  if (score) score->HoldRecoveredCopy(path);
  return true;
}

void InstallRecovery() {
  RecoveryHooks hooks;
  // Only a user's Yes or No counts: without a user to ask (no screen, a test's box that
  // answers something else) the copies stay for the next start.
  hooks.ask = [](const std::string& question) -> std::optional<bool> {
    if (!cant::fw::CanAskUser()) return std::nullopt;
    const cant::fw::MessageBoxAnswer a =
        cant::fw::ShowCheckedMessageBox(question, {}, {}, cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION);
    if (!a.answered) return std::nullopt;
    if (a.button == cant::fw::IDYES) return true;
    if (a.button == cant::fw::IDNO) return false;
    return std::nullopt;
  };
  hooks.open = &OpenRecoveryCopy;
  // The next offer runs from the main window's queue: after an opened copy, when its notation
  // view's start-up actions find the document ready; after a copy that failed, at once.
  hooks.openedCopyPostsNext = true;
  hooks.post = [] {
    CWinApp* app = CWinApp::Get();
    if (CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr)
      QMetaObject::invokeMethod(main, [] { OfferRecovery(); }, Qt::QueuedConnection);
  };
  SetRecoveryHooks(std::move(hooks));
  GetShellServices().offerRecovery = [] { OfferRecovery(); };
  // Saves killed midway leave their temporary files beside the targets: the crash copies'
  // folder, the folders of the recent files and the last score folder are cleaned at start.
  GetShellServices().removeLeftovers = [] {
    std::set<std::string> folders;
    if (const std::string autosave = GetAutosaveFolder(); !autosave.empty()) folders.insert(autosave);
    if (CWinApp* app = CWinApp::Get(); app && app->GetRecentFileList()) {
      const CRecentFileList& recent = *app->GetRecentFileList();
      for (int i = 0; i < recent.GetCount(); ++i)
        if (const size_t slash = recent[i].find_last_of('/'); slash != std::string::npos)
          folders.insert(recent[i].substr(0, slash + 1));
    }
    if (IPropertiesOwner* settings = cant::GetAppProperties())
      if (std::string last = settings->GetString(kSetLastFolder); !last.empty()) folders.insert(last);
    for (const std::string& folder : folders) RemoveStaleSaveTemporaries(folder);
  };
}

// A refused merge of two lines tells the user why, in an error box.
void ShowLayoutError(uint32_t stringId) {
  cant::fw::ShowMessageBox(cant::LoadString(stringId), cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
}
}  // namespace

void RegisterScoreDocTemplates() {
  CCantorelle4Doc::SetViewCloser(&CloseViewText);
  InstallRecovery();
  // Part copies and score files read the tree's records; scores and their MIDI form are
  // kept in step by the bridge.
  score_tree::RegisterRecords();
  RegisterPartRecord();
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  InstallBridgeStaffServices();
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  InstallPagination();
  CSystemLayout::SetMessageHandler(&ShowLayoutError);
  // A message about a score file names the file being read. A file that was opened with its
  // end missing is no failure to open: its notice names the file without one.
  SetScoreFileMessageHandler([](uint32_t id, const std::string& text) {
    const std::string& file = CCantorelle4Doc::GetFileBeingRead();
    constexpr uint32_t kPartlyLoaded = 61703;
    const bool opened = id == kPartlyLoaded;
    const std::string named = opened ? cant::FormatString("%1\n\n%2", {file, text})
                                     : cant::FormatString("Cannot open \"%1\": %2", {file, text});
    cant::fw::ShowMessageBox(file.empty() ? text : named,
                             cant::fw::MB_OK | (opened ? cant::fw::MB_ICONEXCLAMATION : cant::fw::MB_ICONSTOP));
  });
  CCantorelle4App::SetSharedDocumentPreferences(&SharedDocumentPreferencesTable);
  CCantorelle4App::SetTemplateFactories(kScoreTemplate, {[] { return std::make_unique<CCantorelle4Doc>(); },
                                                         [] { return new CRuzFrame(); },
                                                         [] { return new CCantorelle4View(); },
                                                         {},
                                                         [] { return CCantorelle4Doc::HasNewScoreMaker(); }});
  // The MIDI templates open their files into the score document; until their views come
  // with the MIDI editor, an opened file is converted into a score.
  for (int t : {kMidiOverviewTemplate, kMidiPianoRollTemplate, kMidiEventListTemplate, kKaraokeTemplate})
    CCantorelle4App::SetTemplateFactories(t, {[] { return std::make_unique<CCantorelle4Doc>(); }, {}, {},
                                              &ConvertOpenedMidi});
}
