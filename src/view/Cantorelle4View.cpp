/*
 * Shows a score, or the page images behind it when the view is an image pane, and turns mouse,
 * key, timer and menu input into calls on a score edit engine. The engine is made late, by
 * EnsureEngine, once the document has a score, so the code tests it before use. An edit that
 * succeeds usually ends in UpdateAllViews, whose hint 0 comes back through OnUpdate to recompute
 * sizes and status texts and to repaint. The chosen tool and mode live in the global palette
 * manager, shared by all views, and are saved or restored when a view loses or gains its turn. Two
 * panes in one splitter keep in step by calling each other, with propagate flags and guards that
 * stop the calls from circling.
 */
#include "view/Cantorelle4View.h"

#include "app/shell/KVStatusBar.h"
#include "view/ScanViewOwner.h"
#include "view/ZoomWnd.h"

#include "files/Recovery.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/doc/WaitStatus.h"
#include "midi/model/Midi.h"
#include "playback/PlayHints.h"
#include "render/PageLayout.h"
#include "score/model/NoteChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/EditSelection.h"
#include "view/ScoreClipboardDesktop.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteManager.h"
#include "view/RuzFrame.h"
#include "view/TextEditor.h"
#include "view/edit/EditKeys.h"
#include "view/ViewRuler.h"

namespace {

constexpr UINT kStrPart = 24694;
constexpr UINT kStrPage = 24695;
constexpr UINT kStrPleaseWait = 63056;
constexpr UINT kCmdZoom100 = 40279;
// Read by GetRulerScale, where a missing setting counts as 1.
constexpr UINT kPrefLengthUnit = 48;
constexpr UINT kToolText = 16529;
constexpr UINT kToolLyric = 16530;
// Paste replacing what the pasted range holds.
constexpr UINT kCmdPasteReplace = 57639;
// What the status line says while Paste waits for a click.
constexpr const char kPastePrompt[] = "Click in the score where the copy goes.";
// ClearPastePromptIfDisarmed compares both prompts with the status bar's current message, so the
// text shown must be exactly one of these constants.
constexpr const char kPasteReplacePrompt[] = "Click in the score where the copy replaces the notes there.";

// The format must take exactly two ints, in the order given. A result longer than 127 characters
// is cut, not overrun.
std::string Printf2(const std::string& format, int a, int b) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format.c_str(), a, b);
  return buffer;
}

}  // namespace

// Neither document nor engine exists yet when the commands are mapped, so the handlers look at
// m_engine and m_scanView when they run and not here.
CCantorelle4View::CCantorelle4View() {
  SetMargins(kRulerSize, kRulerSize);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Qt no longer clears the widget before a paint, so paintEvent has to cover the whole area
  // itself, including the corner between the scroll bars.
  setAttribute(Qt::WA_OpaquePaintEvent);
  StartTimer(kStartupTimer, 1000);
  MapShellCommands();
  MapPrintCommands();
  // The Scan View window: 285-287 its zoom (and shown), 288 shown or hidden.
  MapCommandRange(cant::view::CScanViewOwner::kCmdZoomNormal, cant::view::CScanViewOwner::kCmdToggle,
                  [this](UINT id) {
                    // The owner is made together with the engine in EnsureEngine. Until then the
                    // commands do nothing and show as disabled.
                    if (m_scanView) m_scanView->OnCommand(id);
                  },
                  [this](CCmdUI& ui) {
                    ui.Enable(m_scanView != nullptr);
                    ui.SetCheck(m_scanView && m_scanView->IsChecked(ui.GetId()));
                  });
  MapCommand(ID_NEXT_PAGE, [this](UINT) { GoToNextPage(); },
             [this](CCmdUI& ui) { ui.Enable(m_engine && !m_engine->IsLastPage()); });
  MapCommand(ID_PREV_PAGE, [this](UINT) { GoToPrevPage(); },
             [this](CCmdUI& ui) { ui.Enable(m_engine && m_engine->GetPageIndex() != 0); });
  // The edit modes the notation view needs before the tool palettes arrive: Select and Zoom
  // toggle, Insert is chosen, and the Text tool checks itself with Insert mode.
  const auto radio = [](uint32_t bit) {
    // The bit is captured by value because the returned updater outlives this call and is run
    // whenever the command's state is asked for.
    return [bit](CCmdUI& ui) {
      ui.Enable(true);
      ui.SetCheck((g_paletteManager.GetModeFlags() & bit) != 0 ? 1 : 0);
    };
  };
  MapCommand(ID_SELECT, [this](UINT) { ToggleMode(palette_mode::kSelect); }, radio(palette_mode::kSelect));
  MapCommand(ID_ZOOM, [this](UINT) { ToggleMode(palette_mode::kZoom); }, radio(palette_mode::kZoom));
  MapCommand(ID_INSERT, [this](UINT) { SelectExclusiveMode(palette_mode::kInsert); }, radio(palette_mode::kInsert));
  // Copy, Cut and Paste: with the in-place text editor open its text; otherwise the score
  // clipboard. Paste arms a mode: the next click on the score pastes there.
  // Copy and Cut want a selection (or the editor's text); Paste a copy to paste.
  const auto withSelection = [this](CCmdUI& ui) {
    ui.Enable(m_engine && (m_engine->GetTextEditor() ||
                           (m_engine->GetSelection() && !m_engine->GetSelection()->IsEmpty())));
  };
  const auto withCopy = [this](CCmdUI& ui) {
    ui.Enable(m_engine && (m_engine->GetTextEditor() || HasFragmentToPaste(m_engine->GetClipboard())));
    // Whatever chose the mode that ended Paste, the prompt goes with it.
    ClearPastePromptIfDisarmed();
  };
  MapCommand(ID_EDIT_COPY, [this](UINT) {
    if (!m_engine) return;
    if (CTextEditor* editor = m_engine->GetTextEditor()) {
      editor->Copy();
      return;
    }
    m_engine->Copy();
    update();
  }, withSelection);
  MapCommand(ID_EDIT_CUT, [this](UINT) {
    if (!m_engine) return;
    if (CTextEditor* editor = m_engine->GetTextEditor()) {
      editor->Cut();
      update();
      return;
    }
    m_engine->Cut();
    update();
  }, withSelection);
  MapCommand(ID_EDIT_PASTE, [this](UINT) { ArmPaste(palette_mode::kPaste); }, withCopy);
  // One loop maps both commands. Each lambda keeps its own copy of redo, so Undo and Redo do not
  // share the loop variable.
  for (const bool redo : {false, true})
    MapCommand(
        redo ? ID_EDIT_REDO : ID_EDIT_UNDO,
        [this, redo](UINT) {
          // A step that reports false changed nothing to show, so the repaint is skipped.
          if (m_engine && m_engine->UndoStep(redo)) update();
        },
        [this, redo](CCmdUI& ui) { ui.Enable(m_engine && m_engine->CanUndoStep(redo)); });
  MapCommand(kCmdPasteReplace, [this](UINT) { ArmPaste(palette_mode::kPasteReplace); }, withCopy);
  MapCommand(ID_TOOL_TEXT, [this](UINT id) { OnPaletteTool(id); }, [](CCmdUI& ui) {
    ui.Enable(true);
    ui.SetCheck(g_paletteManager.GetCheckedTool() == ID_TOOL_TEXT ? 1 : 0);
  });
  MapEngineCommands();
  MapEditCommands();
}

// With the text editor open the paste happens at once, into its text. Otherwise this only switches
// the mode, and the paste itself comes with a later press that mousePressEvent hands to the
// engine.
void CCantorelle4View::ArmPaste(uint32_t bit) {
  if (!m_engine) return;
  if (CTextEditor* editor = m_engine->GetTextEditor()) {
    editor->Paste();
    update();
    return;
  }
  // A copy another instance put on the desktop clipboard becomes the one to paste.
  if (!ArmClipboardForPaste(m_engine->GetClipboard(), this)) return;
  constexpr uint32_t kPasteModes = palette_mode::kPaste | palette_mode::kPasteReplace;
  const uint32_t mode = g_paletteManager.GetModeFlags() & palette_mode::kExclusiveMask;
  // The mode is remembered only when it is not itself a paste mode. Going from Insert to Paste and
  // then to Paste Replace keeps Insert here, so DisarmPaste returns to Insert and not to Paste.
  if (!(mode & kPasteModes)) m_modeBeforePaste = mode;
  if (!(g_paletteManager.GetModeFlags() & bit)) SelectExclusiveMode(bit);
  // Nothing is pasted yet: the next clicks say where.
  if (CKVStatusBar* status = GetMainStatusBar()) {
    status->showMessage(bit == palette_mode::kPasteReplace ? QString::fromLatin1(kPasteReplacePrompt)
                                                           : QString::fromLatin1(kPastePrompt));
    // Set only when a status bar took the message, since this flag is what lets
    // ClearPastePromptIfDisarmed remove it later.
    m_pastePrompt = true;
  }
}

// Safe to call at any time: without a paste mode the tools stay untouched and only a leftover
// prompt is removed.
void CCantorelle4View::DisarmPaste() {
  constexpr uint32_t kPasteModes = palette_mode::kPaste | palette_mode::kPasteReplace;
  if (g_paletteManager.GetModeFlags() & kPasteModes) {
    // The paste bits are masked out, so disarming can never arm Paste again. If nothing remains,
    // Insert is chosen, because some exclusive mode has to be on.
    const uint32_t back = m_modeBeforePaste & ~kPasteModes;
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, back ? back : palette_mode::kInsert);
    g_paletteManager.UpdateCursor(false, false, false);
    UpdateAllViews();
  }
  ClearPastePromptIfDisarmed();
}

// Every mode change in this view calls this afterwards. It acts only when a prompt was shown and
// neither paste mode is still on.
void CCantorelle4View::ClearPastePromptIfDisarmed() {
  if (!m_pastePrompt || (g_paletteManager.GetModeFlags() & (palette_mode::kPaste | palette_mode::kPasteReplace)))
    return;
  m_pastePrompt = false;
  if (CKVStatusBar* status = GetMainStatusBar()) {
    const QString shown = status->currentMessage();
    // Another message may have replaced the prompt in the meantime. Only the view's own text is
    // cleared.
    if (shown == QLatin1String(kPastePrompt) || shown == QLatin1String(kPasteReplacePrompt)) status->clearMessage();
  }
}

// For "Text\nText tool (T)" the name is "Text" and the tip "Text tool (T)". The last bracket opens
// at 10 of 13 characters, so 13 - 10 - 2 = 1 character is taken from position 11, giving "T".
QString CCantorelle4View::ToolOffPrompt(UINT id) {
  // The tool's name is its menu text; its key stands in brackets at the end of its tool tip.
  const std::string text = cant::LoadString(id);
  const size_t cut = text.find('\n');
  // Without a line break the cut is npos and substr returns the whole text, so the name is still
  // right and the key stays empty.
  const QString name = QString::fromStdString(text.substr(0, cut));
  QString key;
  if (cut != std::string::npos) {
    const std::string tip = text.substr(cut + 1);
    const size_t open = tip.rfind('(');
    if (open != std::string::npos && !tip.empty() && tip.back() == ')')
      key = QString::fromStdString(tip.substr(open + 1, tip.size() - open - 2));
  }
  const QString again = key.isEmpty() ? QStringLiteral("its button") : key;
  // Both values go into one arg call, which replaces the two places in a single pass. A name that
  // itself held "%2" would not be filled in again.
  return QStringLiteral("%1 is off: choosing the chosen tool again takes it off, and a click places nothing. "
                        "Press %2 again to choose it.")
      .arg(name, again);
}

// A non-zero id shows the message for that tool, and 0 withdraws it. The text is kept so that
// withdrawing leaves messages from elsewhere alone.
void CCantorelle4View::ShowToolOffPrompt(UINT id) {
  CKVStatusBar* status = GetMainStatusBar();
  if (!status) return;
  if (id != 0) {
    m_toolOffPrompt = ToolOffPrompt(id);
    status->showMessage(m_toolOffPrompt);
    return;
  }
  // A tool chosen again: the word about the one taken off goes.
  if (!m_toolOffPrompt.isEmpty() && status->currentMessage() == m_toolOffPrompt) status->clearMessage();
  m_toolOffPrompt.clear();
}

// Replaces whatever exclusive mode was on with this one bit, which also ends a waiting paste. The
// prompt is checked after the flags have changed, since it depends on them.
void CCantorelle4View::SelectExclusiveMode(uint32_t bit) {
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, bit);
  ClearPastePromptIfDisarmed();
  UpdateAllViews();
}

void CCantorelle4View::ToggleMode(uint32_t bit) {
  g_paletteManager.ToggleMode(bit);
  ClearPastePromptIfDisarmed();
  UpdateAllViews();
}

// Choosing a tool always leaves the view in Insert mode, so a waiting paste, Select or Zoom ends
// here, and text being typed is closed.
void CCantorelle4View::OnPaletteTool(UINT id) {
  // The last id of the view's palette range names no tool.
  if (id > CPaletteManager::kLastCommand) return;
  // Has to be read before SelectTool, which takes a tool off when it is chosen a second time.
  // Comparing the state before and after is how that case is told from a fresh choice.
  const bool wasChosen = g_paletteManager.IsTool(id) && g_paletteManager.IsChecked(id);
  g_paletteManager.SelectTool(id);
  // The keys go to the score again, also when the command came from a floating palette.
  if (!window()->isActiveWindow()) window()->activateWindow();
  setFocus();
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  ClearPastePromptIfDisarmed();
  // The message appears only when the tool went from chosen to not chosen. In every other case 0
  // is passed and an earlier message is withdrawn.
  ShowToolOffPrompt(wasChosen && !g_paletteManager.IsChecked(id) ? id : 0);
  if (m_engine && m_engine->GetTextEditor()) m_engine->CloseTextEditor(true);
  UpdateAllViews();
}

// The timers are created without a Qt parent, so the view deletes them itself. The scan view goes
// before the engine because it was given a raw pointer to it.
CCantorelle4View::~CCantorelle4View() {
  for (auto& [id, timer] : m_timers) delete timer;
  m_timers.clear();
  m_scanView.reset();
  m_engine.reset();
}

CCantorelle4Doc* CCantorelle4View::GetScoreDocument() const { return dynamic_cast<CCantorelle4Doc*>(GetDocument()); }

CRuzSplitter* CCantorelle4View::GetSplitter() const { return qobject_cast<CRuzSplitter*>(parentWidget()); }

// Null unless the view counts two panes and the splitter really holds two widgets, so callers must
// test the result. Both conditions matter while a split is being made or undone.
CCantorelle4View* CCantorelle4View::GetOtherPane() const {
  if (m_paneCount != 2) return nullptr;
  CRuzSplitter* s = GetSplitter();
  if (!s || s->count() != 2) return nullptr;
  auto* a = qobject_cast<CCantorelle4View*>(s->widget(0));
  auto* b = qobject_cast<CCantorelle4View*>(s->widget(1));
  return a == this ? b : a;
}

// ---- Timers ------------------------------------------------------------------------------------

void CCantorelle4View::StartTimer(int id, int milliseconds) {
  // The reference points into the map: an unknown id gets a null entry, which is filled here and
  // reused by every later start.
  QTimer*& t = m_timers[id];
  if (!t) {
    t = new QTimer();
    QObject::connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  // Starting a timer that already runs restarts its countdown with the new period. paintEvent
  // checks the period first for this reason.
  t->start(milliseconds);
}

// The timer object stays in the map for the next StartTimer and is freed only in the destructor.
void CCantorelle4View::StopTimer(int id) {
  auto it = m_timers.find(id);
  if (it != m_timers.end() && it->second) it->second->stop();
}

// Gives 0 for an id never started as well as for a stopped timer, so the result also answers
// whether the timer runs.
int CCantorelle4View::TimerPeriod(int id) const {
  auto it = m_timers.find(id);
  return it != m_timers.end() && it->second && it->second->isActive() ? it->second->interval() : 0;
}

int CCantorelle4View::CountRunningTimers(int id) const { return TimerPeriod(id) > 0 ? 1 : 0; }

void CCantorelle4View::OnTimer(int id) {
  switch (id) {
    case kStartupTimer:
      OnStartupTimer();
      break;
    case kBusyTimer: {
      CCantorelle4Doc* doc = GetScoreDocument();
      // The timer keeps running while the document is busy, so this check repeats every 500 ms.
      // Once the work is done the timer stops and both panes replace the waiting text with the
      // score.
      if (doc && doc->IsBusy()) return;
      StopTimer(kBusyTimer);
      update();
      if (CCantorelle4View* other = GetOtherPane()) other->update();
      break;
    }
    default:
      // Ids the view does not know belong to the engine, which starts its own timers through the
      // view.
      if (m_engine) m_engine->OnTimer(id);
      break;
  }
}

// ---- Status ------------------------------------------------------------------------------------

void CCantorelle4View::SetStatus(int pane, const std::string& text) {
  // The text is kept even when it is not shown, since OnActivateView writes the kept texts to the
  // bar when the view gets its turn.
  m_status[pane] = text;
  // The status bar shows the active window's score: a view of another window that is laid out
  // again keeps its texts until it is activated.
  if (OwnsStatusBar()) cant::SetImageStatusPane(pane, text);
}

// With no main window or no active view the bar is free, so any view may write. The other pane of
// the active window counts as active too.
bool CCantorelle4View::OwnsStatusBar() const {
  CMDIFrameWnd* main = g_app ? g_app->GetMainWnd() : nullptr;
  CView* active = main ? main->GetActiveView() : nullptr;
  return !active || active == this || active == GetOtherPane();
}

std::string CCantorelle4View::GetStatusText(int pane) const {
  auto it = m_status.find(pane);
  return it == m_status.end() ? std::string() : it->second;
}

// Part and page indexes start at 0 in the engine and at 1 for the user, hence the added ones.
void CCantorelle4View::WriteStatusPanes() {
  if (!m_engine) return;
  SetStatus(1, Printf2(cant::LoadString(kStrPart), m_engine->GetPartIndex() + 1, m_engine->GetPartCount()));
  SetStatus(2, Printf2(cant::LoadString(kStrPage), m_engine->GetPageNumber() + 1, m_engine->GetPageCount()));
  SetStatus(4, " " + m_engine->GetPageName());
  char zoom[32];
  // The zoom is rounded up, so 66.2 shows as 67%. Taking off 1e-9 first keeps a value such as
  // 100.0000000001, a rounding remnant, at 100% and not 101%.
  std::snprintf(zoom, sizeof zoom, "%3d%%", static_cast<int>(std::ceil(GetZoomInPoints() - 1e-9)));
  SetStatus(10, zoom);
}

// ---- Updates -----------------------------------------------------------------------------------

void CCantorelle4View::EnsureEngine() {
  // May be called at any time. It does nothing once the engine exists or while the document has no
  // score, and OnUpdate tries again with each update.
  if (m_engine) return;
  CCantorelle4Doc* doc = GetScoreDocument();
  if (!doc || !doc->GetScore()) return;
  m_engine = std::make_unique<CScoreEditEngine>(doc->GetScore(), doc->GetTransaction(), this);
  // The zoom may have been set before the engine existed, so it is handed over here. Later changes
  // arrive through SetZoom.
  m_engine->SetZoom(GetZoom());
  // The Scan View window follows this view once it shows its score.
  m_scanView = std::make_unique<cant::view::CScanViewOwner>(m_engine.get());
  m_scanView->SetCaptureQuery([this] { return m_mouseHeld; });
  m_scanView->Attach();
}

// The order decides who answers: print preview first, then false for ids this view has not mapped.
// While the document is busy each mapped command is disabled and reported as answered.
bool CCantorelle4View::OnUpdateCmdMsg(CCmdUI& ui) {
  if (IsInPrintPreview()) return PrintPreviewUpdate(ui);
  if (!HasCommand(ui.GetId())) return false;
  if (CCantorelle4Doc* doc = GetScoreDocument(); doc && doc->IsBusy()) {
    ui.Enable(false);
    return true;
  }
  return CScrollZoomView::OnUpdateCmdMsg(ui);
}

// Hint 0 is a full refresh, 1 a note starting or ending during playback, 3 a new placement of what
// is already laid out. Other hints are ignored. For hint 1 the object must be a CPlayHighlight, as
// it is cast without a check.
void CCantorelle4View::OnUpdate(CView* sender, intptr_t hint, void* object) {
  EnsureEngine();
  if (!m_engine) return;
  CScore* score = m_engine->GetScore();
  // A score without pages has no position and no size to scroll over, so a full refresh ends with
  // a plain repaint.
  if (!m_engine->EnsurePosition() && score && score->GetPages().empty() && hint == 0) {
    update();
    return;
  }
  switch (hint) {
    case 0: {
      const CSize size = m_engine->GetDocumentSize();
      if (!IsImagePane()) WriteStatusPanes();
      UpdateEngineLayout();
      const CRect c = GetClientRect();
      // One line step is 36 pixels at zoom 1 and 18 at zoom 0.5. The lower bound of 1 keeps the
      // arrows working at very small zooms, where the product would be cut to 0.
      const int line = std::max(1, static_cast<int>(36 * GetZoom()));
      // A quarter of the window is added as free space: a 2000 pixel wide document in an 800 pixel
      // window scrolls over 2200.
      SetScrollSizes(size.cx + c.Width() / 4, size.cy + c.Height() / 4, line, line);
      update();
      if (cant::view::CZoomWnd* magnifier = cant::view::CZoomWnd::Get(); magnifier && magnifier->isVisible())
        magnifier->update();
      break;
    }
    case 1: {
      if (IsImagePane()) break;
      auto* highlight = static_cast<CPlayHighlight*>(object);
      auto* note = highlight ? dynamic_cast<CNoteBaseChunk*>(highlight->m_scoreNote) : nullptr;
      if (!note) break;
      if (highlight->m_on)
        if (auto* chunk = dynamic_cast<CNoteChunk*>(note))
          EnsureVisible(m_engine->GetMeasureRect(dynamic_cast<CMeasure*>(chunk->GetMeasure())));
      // Runs for both on and off, so the highlight is also taken away again. Only a note that
      // starts scrolls its measure into view, and only if it is a CNoteChunk.
      m_engine->HighlightTieChain(note, highlight->m_on != 0);
      break;
    }
    case 3:
      m_engine->RebuildPlacement();
      update();
      break;
    default:
      break;
  }
  (void)sender;
}

void CCantorelle4View::OnInitialUpdate() {
  CCantorelle4View* other = m_paneCount == 2 ? GetOtherPane() : nullptr;
  // A second pane starts with the zoom of the pane that is already there. A zoom of 0 stands for
  // no other pane and leads to the 100% command.
  const double zoom = other ? other->GetZoom() : 0.0;
  if (zoom > 0) {
    SetZoom(zoom);
  } else {
    OnZoomCommand(kCmdZoom100);
    // The zoom command keeps the centre of a view that showed nothing yet: a new window
    // starts at the desk's top-left corner, the first page with the desk around it.
    ScrollToPosition(0, 0);
  }
  EnsureEngine();
  CCantorelle4Doc* doc = GetScoreDocument();
  // Only a view that is not yet one of two panes asks for the split, so the new pane's own start
  // does not split again.
  if (m_paneCount != 2 && doc && doc->GetScore() && doc->GetScore()->HasPageImages()) {
    if (CRuzSplitter* s = GetSplitter()) s->PostSplit(-1);
  }
  // A view activated before its score was read shows the score's page arrangement now.
  if (doc && doc->GetScore() && GetMainStatusBar() && GetMainStatusBar()->GetPagingMode() == CKVStatusBarState::kNoMode)
    StatusBarPagingChanged(GetPagingMode());
  OnUpdate(nullptr, 0, nullptr);
}

void CCantorelle4View::OnActivateView(bool activate, CView* activated, CView* deactivated) {
  // Done for gaining and losing the turn alike, so no text stays open in a view that is no longer
  // active.
  if (m_engine) m_engine->CloseTextEditor(true);
  SetMainFrameDocumentMode(activate ? 1 : 0, false);
  StatusBarViewActivated(activate, GetPagingMode());
  // The palettes follow the active score: its tool choice and places come back with it.
  if (!activate) {
    // A paste waiting for its place ends with the view's turn; the score keeps its tool.
    if (!m_inPress) DisarmPaste();
    // Comes after DisarmPaste, so the state saved with the score holds the tool in use before the
    // paste and not the paste mode itself.
    g_paletteManager.SaveCurrentViewState();
    return;
  }
  // The status bar takes this score's part, page and zoom.
  if (!IsImagePane())
    for (const auto& [pane, text] : m_status) cant::SetImageStatusPane(pane, text);
  if (CCantorelle4Doc* doc = GetScoreDocument()) {
    // The state belongs to the document, so both panes of a score share one tool choice. An image
    // pane leaves the palettes as they are.
    if (!IsImagePane()) g_paletteManager.SetActiveViewState(doc->GetPaletteState());
    doc->ApplyRehearsalMarkStyle();
  }
  if (auto* frame = dynamic_cast<CRuzFrame*>(GetParentFrame())) frame->OnMDIActivate(true, activated, deactivated);
}

void CCantorelle4View::UpdateAllViews() {
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0, nullptr);
}

void CCantorelle4View::SongChanged() {
  if (CCantorelle4Doc* doc = GetScoreDocument(); doc && doc->HasMidiView()) doc->UpdateMidiViews(this, 0, nullptr);
}

bool CCantorelle4View::IsMidiPlaying() const {
  CCantorelle4Doc* doc = GetScoreDocument();
  return doc && doc->GetMidi() && doc->GetMidi()->IsPlaying();
}

void CCantorelle4View::CommitTextEdit() {
  if (m_engine && m_engine->GetTextEditor()) m_engine->CloseTextEditor(true);
}

// ---- Zoom and scrolling ------------------------------------------------------------------------

CSize CCantorelle4View::GetTotalSize() const {
  // Converts pixels at the current zoom into hundredths of a pixel at zoom 1: 400 pixels at zoom
  // 0.5 give 400 * 100 / 0.5 = 80000. The zoom test also prevents a division by zero.
  if (!m_engine || GetZoom() <= 0) return {};
  const CSize px = m_engine->GetDocumentSize();
  return {static_cast<int>(px.cx * 100 / GetZoom()), static_cast<int>(px.cy * 100 / GetZoom())};
}

CPoint CCantorelle4View::GetOrigin(int index) const { return m_engine ? m_engine->GetOrigin(index != 0) : CPoint{}; }

// The base class stores the zoom first, and the engine then gets the stored value and not the
// argument. The update that follows recomputes the scroll sizes, which depend on the zoom. Without
// a document the view updates itself.
void CCantorelle4View::SetZoom(double zoom) {
  CScrollZoomView::SetZoom(zoom);
  if (m_engine) m_engine->SetZoom(GetZoom());
  if (CDocument* doc = GetDocument())
    doc->UpdateAllViews(nullptr, 0, nullptr);
  else
    OnUpdate(nullptr, 0, nullptr);
  update();
}

// The base call and the call to the other pane both pass false, so a zoom crosses over once and
// does not return. ScrollToCenter works the same way.
void CCantorelle4View::ZoomTo(double zoom, int x, int y, int mode, bool propagate) {
  CScrollZoomView::ZoomTo(zoom, x, y, mode, false);
  if (propagate && m_paneCount == 2)
    if (CCantorelle4View* other = GetOtherPane()) other->ZoomTo(zoom, x, y, mode, false);
}

void CCantorelle4View::ScrollToCenter(int x, int y, int mode, bool propagate) {
  CScrollZoomView::ScrollToCenter(x, y, mode, false);
  if (propagate && m_paneCount == 2)
    if (CCantorelle4View* other = GetOtherPane()) other->ScrollToCenter(x, y, mode, false);
}

void CCantorelle4View::ZoomToBand(const CSelectionRect& band, int mode) {
  CZoomSelection z;
  z.start = {band.GetStart().x100, band.GetStart().y100};
  z.current = {band.GetCurrent().x100, band.GetCurrent().y100};
  ZoomToSelection(z, mode);
}

// The code packs two scroll actions, the horizontal one in the low byte and the vertical one in
// the next. SB_NONE in the low byte therefore means a vertical scroll, as in SB_NONE | (SB_TOP <<
// 8).
bool CCantorelle4View::OnScroll(UINT code, int position, bool doScroll) {
  CRuzSplitter* splitter = GetSplitter();
  const bool vertical = (code & 0xFF) == SB_NONE;
  // Panes follow each other only along one axis: vertically when the splitter's orientation is 0,
  // horizontally when it is 1. m_noMirror switches this off for callers that move the other pane
  // themselves.
  const bool mirrored = splitter && m_paneCount == 2 && !m_noMirror &&
                        ((vertical && splitter->GetOrientation() == 0) || (!vertical && splitter->GetOrientation() == 1));
  if (mirrored) {
    // The other pane mirrors in its turn and calls back here. The guard answers that call with
    // false, which ends the round.
    if (m_scrollSyncGuard) return false;
    m_scrollSyncGuard = true;
    if (CCantorelle4View* other = GetOtherPane()) other->OnScroll(code, position, doScroll);
  }
  ++m_scrollCount;
  const bool moved = CScrollZoomView::OnScroll(code, position, doScroll);
  if (mirrored) m_scrollSyncGuard = false;
  update();
  return moved;
}

void CCantorelle4View::wheelEvent(QWheelEvent* e) {
  // The copy sent to the other pane makes it send one back. The guard drops that one, so each pane
  // handles a wheel turn once.
  if (m_scrollSyncGuard) return;
  m_scrollSyncGuard = true;
  update();
  // The wheel reaches the other pane as a wheel, not as a mirrored scroll.
  m_noMirror = true;
  // With m_noMirror set, a scroll made by the base class neither moves the other pane, which gets
  // its own wheel event below, nor stops at the guard that is already set here.
  CScrollZoomView::wheelEvent(e);
  m_noMirror = false;
  if (CCantorelle4View* other = GetOtherPane()) {
    QWheelEvent copy(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(),
                     e->modifiers(), e->phase(), e->inverted());
    other->wheelEvent(&copy);
  }
  m_scrollSyncGuard = false;
}

// Brings the engine's current page into view in this pane only. The page commands move the other
// pane with a call of its own, so mirroring is off during the scroll.
void CCantorelle4View::ScrollToPage() {
  if (!m_engine) return;
  m_engine->EnsurePosition();
  const CPoint o = m_engine->GetPageScrollOrigin();
  m_noMirror = true;
  // The page origin can lie beyond the last scroll position, for instance when the last page is
  // shorter than the window, so it is limited to the scroll range.
  ScrollToPosition(std::min(o.x, GetScrollMax(SB_HORZ)), std::min(o.y, GetScrollMax(SB_VERT)));
  m_noMirror = false;
  UpdateAllViews();
}

// Each pane has an engine with its own page position, so both must step. The other pane is called
// with false and does not call back. On the last page neither pane moves.
void CCantorelle4View::GoToNextPage(bool propagate) {
  if (!m_engine || m_engine->IsLastPage()) return;
  m_engine->NextPage();
  ScrollToPage();
  if (propagate)
    if (CCantorelle4View* other = GetOtherPane()) other->GoToNextPage(false);
}

void CCantorelle4View::GoToPrevPage(bool propagate) {
  if (!m_engine || m_engine->GetPageIndex() <= 0) return;
  m_engine->PrevPage();
  ScrollToPage();
  if (propagate)
    if (CCantorelle4View* other = GetOtherPane()) other->GoToPrevPage(false);
}

// Scrolls only along an axis where the rectangle is not fully in view, and then leaves a quarter
// of the window before it. With 800 visible pixels at position 0, a rectangle from 1000 to 1100
// gives 1000 - 800 / 4 = 800. One larger than the window settles at the same position on each
// call, so it does not jump about.
void CCantorelle4View::EnsureVisible(const CRect& rect) {
  if (rect.IsRectEmpty()) return;
  const CRect c = GetClientRect();
  const CPoint pos = GetScrollPosition();
  int x = pos.x, y = pos.y;
  const int w = c.Width() - kRulerSize, h = c.Height() - kRulerSize;
  if (rect.left < x || rect.right > x + w) x = std::max(0, rect.left - w / 4);
  if (rect.top < y || rect.bottom > y + h) y = std::max(0, rect.top - h / 4);
  if (x != pos.x || y != pos.y) ScrollToPosition(x, y);
}

void CCantorelle4View::InvalidateDocRect(const CRect& rect) {
  // Turns document pixels into window pixels and adds a border of 2 pixels at the left and top and
  // 3 at the right and bottom, so lines drawn slightly outside the rectangle are repainted too.
  const CPoint o = GetViewportOrigin();
  update(QRect(rect.left + o.x - 2, rect.top + o.y - 2, rect.Width() + 5, rect.Height() + 5));
}

// ---- Painting ----------------------------------------------------------------------------------

void CCantorelle4View::paintEvent(QPaintEvent*) {
  ++m_paintCount;
  const CRect client = GetClientRect();
  if (client.IsRectEmpty()) return;
  // The score is drawn into this image and copied to the window in one go, so a half-drawn page is
  // never seen.
  QImage buffer(client.Width(), client.Height(), QImage::Format_RGB32);
  buffer.fill(QColor(204, 204, 204));
  CCantorelle4Doc* doc = GetScoreDocument();
  const bool busy = doc && doc->IsBusy();
  m_lastPaintBusy = busy;
  {
    // The inner block ends this painter before the image is copied to the window.
    QPainter mem(&buffer);
    if (busy) {
      mem.setPen(Qt::black);
      mem.drawText(QPoint(0, mem.fontMetrics().ascent()), QString::fromStdString(cant::LoadString(kStrPleaseWait)));
      // A busy view can be painted many times. Starting the timer at each paint would restart its
      // countdown, and the check for the end of the work might never come.
      if (TimerPeriod(kBusyTimer) != 500) StartTimer(kBusyTimer, 500);
    } else if (m_engine) {
      const CPoint o = GetViewportOrigin();
      mem.translate(o.x, o.y);
      // The visible window in document coordinates: with an origin of -300 and a window 800 wide
      // the clip runs from 300 to 1100.
      const CRect docClip{-o.x, -o.y, -o.x + client.Width(), -o.y + client.Height()};
      if (IsImagePane())
        m_engine->DrawPageImages(mem, docClip);
      else
        m_engine->DrawScore(mem, docClip);
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, buffer);
  // The square between the two scroll bars belongs to nobody else.
  if (width() > client.right && height() > client.bottom)
    p.fillRect(QRect(client.right, client.bottom, width() - client.right, height() - client.bottom),
               palette().window());
  if (busy) return;
  // Drawn after the page, so the ruler bands cover whatever part of the score has scrolled beneath
  // them.
  DrawRulers(p);
  if (m_skipOverlayOnce) {
    m_skipOverlayOnce = false;
    return;
  }
  if (m_engine && !IsImagePane()) {
    const CPoint o = GetViewportOrigin();
    // Set before the translation, so it is in window coordinates and keeps the overlays out of the
    // ruler bands.
    p.setClipRect(QRect(kRulerSize, kRulerSize, client.Width() - kRulerSize, client.Height() - kRulerSize));
    p.translate(o.x, o.y);
    m_engine->DrawOverlays(p);
  }
}

CRulerGeometry CCantorelle4View::GetRulerGeometry(bool vertical) const {
  CRulerGeometry g;
  const CRect client = GetClientRect();
  const CPoint pos = GetScrollPosition();
  g.clientLength = vertical ? client.Height() : client.Width();
  g.scrollPosition = vertical ? pos.y : pos.x;
  g.zoom = GetZoom();
  g.unit = GetRulerScale();
  if (m_engine) {
    const CPoint origin = m_engine->GetOrigin(true);
    g.pageOrigin = vertical ? origin.y : origin.x;
    // Without a current page the length keeps the default of CRulerGeometry.
    if (const CPageLayout* page = m_engine->GetPage()) g.pageLength = vertical ? page->GetPageHeight() : page->GetPageWidth();
  }
  return g;
}

// Gives the pixels for one ruler unit at the current zoom. At zoom 1 a setting of 1 gives 36 and a
// setting of 0 gives 91.44, which is 2.54 times as much. Other settings give 1.0, whatever the
// zoom.
double CCantorelle4View::GetRulerScale() const {
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  const int unit = set && set->FindItem(kPrefLengthUnit) ? app->GetPrefInt(kPrefLengthUnit) : 1;
  if (unit == 1) return GetZoom() * 3600 / 100;
  if (unit == 0) return GetZoom() * 9144 / 100;
  return 1.0;
}

void CCantorelle4View::DrawRulers(QPainter& p) {
  if (!m_horizontalRuler) m_horizontalRuler = std::make_unique<CViewRuler>(false);
  if (!m_verticalRuler) m_verticalRuler = std::make_unique<CViewRuler>(true);
  m_horizontalRuler->Draw(p, GetRulerGeometry(false));
  m_verticalRuler->Draw(p, GetRulerGeometry(true));
}

// ---- Mouse and keys ----------------------------------------------------------------------------

EditPoint CCantorelle4View::ToDocument(CPoint client) const {
  // The ruler bands take up the left and top of the window, so with no scrolling the inner corner
  // of the rulers is the document's point 0, 0. The result is in pixels at the current zoom.
  const CPoint pos = GetScrollPosition();
  return EditPoint::FromPixels(client.x + pos.x - kRulerSize, client.y + pos.y - kRulerSize, GetZoom());
}

void CCantorelle4View::mousePressEvent(QMouseEvent* e) {
  const CPoint at{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
  const bool left = e->button() == Qt::LeftButton;
  if (!left && e->button() != Qt::RightButton) return;
  // The scan view asks for this flag through its capture query. It falls again in
  // mouseReleaseEvent, or below when the context menu opens.
  m_mouseHeld = true;
  TakeScannedLayout();
  // Presses on the ruler bands never reach the engine. A right press there is simply dropped.
  if (at.y < kRulerSize || at.x < kRulerSize) {
    if (left) {
      ++m_rulerPresses;
      RulerPress(at);
    }
    return;
  }
  m_lastPoint = at;
  const uint32_t mode = g_paletteManager.GetModeFlags();
  if (!left && RightClickOpensMenu(mode, g_paletteManager.GetCheckedTool() != 0)) {
    // No tool takes this right click: the score's context menu opens instead.
    m_mouseHeld = false;
    if (m_engine && m_engine->GetScore()) ShowScorePropertiesMenu(at);
    return;
  }
  // An image pane shows pictures and no notes, so only the Hand and Zoom modes may act in it.
  if (!m_engine || (IsImagePane() && !(mode & (palette_mode::kHand | palette_mode::kZoom)))) return;
  const EditPoint point = ToDocument(at);
  const uint32_t flags = edit_keys::FlagsOf(e->modifiers(), e->buttons());
  // The engine may open a dialog during the press, which deactivates this window. The flag tells
  // event and OnActivateView not to disarm the paste in that case.
  m_inPress = true;
  const bool handled = left ? m_engine->OnLButtonDown(point.x, point.y, flags)
                            : m_engine->OnRButtonDown(point.x, point.y, flags);
  m_inPress = false;
  if (handled) UpdateAllViews();
  update();
}

// Qt sends a double click in place of the second press. Passing it on makes two quick clicks count
// as two presses.
void CCantorelle4View::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void CCantorelle4View::mouseReleaseEvent(QMouseEvent* e) {
  m_mouseHeld = false;
  if (RulerRelease()) {
    AfterLayoutChange();
    return;
  }
  if (!m_engine) return;
  const bool left = e->button() == Qt::LeftButton;
  const EditPoint point = ToDocument({static_cast<int>(e->position().x()), static_cast<int>(e->position().y())});
  // Read before the engine gets the button-up, which ends the drag this depends on.
  const int drag = m_engine->GetDragKind();
  if (drag == CScoreEditEngine::kDragZoom && m_engine->GetRubberBand()) {
    // A drag of more than 40 pixels fills the window with the band; a click zooms in.
    const CSelectionRect band = *m_engine->GetRubberBand();
    m_engine->EndBand(false);
    ZoomToBand(band, 0);
  } else if (drag == CScoreEditEngine::kDragZoomOut) {
    // The factor is 1 / √2, so two zoom-out clicks halve the zoom: 1, then 0.707, then 0.5.
    ZoomTo(GetZoom() * 0.7071067811865476, point.x, point.y, 0, true);
  }
  if (left)
    m_engine->OnLButtonUp(point.x, point.y);
  else
    m_engine->OnRButtonUp(point.x, point.y);
  if (!(g_paletteManager.GetModeFlags() & palette_mode::kProgramChange)) UpdateAllViews();
  update();
  AfterLayoutChange();
}

void CCantorelle4View::OnMouseMove(UINT flags, CPoint point) {
  CScrollZoomView::OnMouseMove(flags, point);
  if (!m_engine || RulerDrag(point)) return;
  const bool leftDown = (flags & Qt::LeftButton) != 0;
  const bool rightDown = (flags & Qt::RightButton) != 0;
  const bool inBands = point.x < kRulerSize || point.y < kRulerSize;
  // Without a button the ruler bands are not part of the score. With one held the move goes on to
  // the engine, so a drag may pass over the rulers.
  if (!leftDown && !rightDown && inBands) return;
  const EditPoint p = ToDocument(point);
  if (m_scanView && !leftDown) m_scanView->OnMouseMove(p);
  if (IsImagePane() && !(g_paletteManager.GetModeFlags() & (palette_mode::kHand | palette_mode::kZoom))) return;
  const uint32_t keys = (leftDown ? CScoreEditEngine::kFlagLeft : 0) | (rightDown ? CScoreEditEngine::kFlagRight : 0);
  // The engine can change this bit while it handles the move. The old value is kept so that the
  // cursor is rebuilt only when the stem direction really turned.
  const uint32_t stemHint = g_paletteManager.GetModeFlags() & palette_mode::kStemDown;
  if (m_engine->OnMouseMove(p.x, p.y, keys)) UpdateAllViews();
  // The note cursors show the stem direction the pointer's height gives.
  if ((g_paletteManager.GetModeFlags() & palette_mode::kStemDown) != stemHint)
    g_paletteManager.UpdateCursor(false, false, false);
  update();
  if (!IsImagePane() && GetZoom() > 0)
    SetStatus(3, m_engine->FormatPosition(static_cast<int32_t>(p.x * 100 / GetZoom()),
                                          static_cast<int32_t>(p.y * 100 / GetZoom())));
}

void CCantorelle4View::leaveEvent(QEvent* e) {
  CScrollZoomView::leaveEvent(e);
  // A busy document may be changing its score, so the engine is not called then.
  if (CCantorelle4Doc* doc = GetScoreDocument(); m_engine && !(doc && doc->IsBusy())) m_engine->OnMouseLeave();
  update();
}

bool CCantorelle4View::event(QEvent* e) {
  // Another window took over: the click that brings this one back must not paste. (A dialog
  // the press itself opened, such as the paste options, is part of the paste.)
  if (e->type() == QEvent::WindowDeactivate && !m_inPress) DisarmPaste();
  // While a text is typed in place every key is the text's: no window shortcut takes it
  // (an image window's Esc would leave the editor open), except the clipboard's keys.
  if (e->type() == QEvent::ShortcutOverride) {
    // An image pane passes its keys to the score pane, so it is that pane's editor that counts.
    CCantorelle4View* pane = IsImagePane() ? GetOtherPane() : this;
    auto* key = static_cast<QKeyEvent*>(e);
    const bool clipboard = (key->modifiers() & Qt::ControlModifier) &&
                           (key->key() == Qt::Key_C || key->key() == Qt::Key_X || key->key() == Qt::Key_V);
    if (pane && pane->m_engine && pane->m_engine->GetTextEditor() && !clipboard) {
      // Accepting this event makes Qt deliver the key as an ordinary key press and not as a
      // shortcut, so it arrives in keyPressEvent.
      e->accept();
      return true;
    }
  }
  return CScrollZoomView::event(e);
}

void CCantorelle4View::focusOutEvent(QFocusEvent* e) {
  CScrollZoomView::focusOutEvent(e);
  // The window deactivated in the middle of a drag loses the mouse: the drag ends as a button
  // up would end it.
  if (m_engine && m_engine->GetDragKind() != 0) {
    m_engine->OnCaptureLost();
    update();
  }
  // Shift's key-up goes to the window that took the focus (the file dialog of Save As, opened
  // with Ctrl+Shift+S): the tool held with Shift ends here, or it would stay for good.
  EndTemporaryTool();
}

void CCantorelle4View::keyReleaseEvent(QKeyEvent* e) {
  CScrollZoomView::keyReleaseEvent(e);
  // Letting Shift go gives the tools back.
  if (e->key() == Qt::Key_Shift && !e->isAutoRepeat()) EndTemporaryTool();
}

void CCantorelle4View::EndTemporaryTool() {
  // Both the release of Shift and the loss of focus come here, often one after the other. The
  // second call finds the bit cleared and does nothing.
  if (!(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool)) return;
  g_paletteManager.ResetTools();
  g_paletteManager.SetModeFlags(palette_mode::kTemporaryTool, 0);
  g_paletteManager.UpdateCursor(false, false, false);
  UpdateAllViews();
  update();
}

bool CCantorelle4View::focusNextPrevChild(bool next) {
  // Tab separates lyric syllables while a text is being typed: it stays with the view.
  if (m_engine && m_engine->GetTextEditor()) return false;
  return CScrollZoomView::focusNextPrevChild(next);
}

void CCantorelle4View::focusInEvent(QFocusEvent* e) {
  CScrollZoomView::focusInEvent(e);
}

// Keys are offered in a fixed order: the open text editor, the engine, Delete, the palette keys,
// scrolling and transport, and last the table of key commands. The first taker ends the search, so
// moving a block changes which meaning of a key wins.
void CCantorelle4View::keyPressEvent(QKeyEvent* e) {
  if (IsImagePane()) {
    if (CCantorelle4View* other = GetOtherPane()) {
      other->keyPressEvent(e);
      return;
    }
  }
  const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
  const int key = edit_keys::VirtualKeyOf(e->key(), e->nativeScanCode(), e->modifiers());
  const uint32_t flags = edit_keys::FlagsOf(e->modifiers(), Qt::NoButton);
  if (m_engine && m_engine->GetTextEditor()) {
    // Typing wins over every letter key; only the clipboard commands still reach the view.
    if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_X || e->key() == Qt::Key_V)) {
      OnCmdMsg(e->key() == Qt::Key_C ? ID_EDIT_COPY : e->key() == Qt::Key_X ? ID_EDIT_CUT : ID_EDIT_PASTE);
    } else if (!m_engine->OnKeyDown(key, flags) && !ctrl) {
      // Characters are sent only when the engine did not take the key itself and Ctrl is up. The
      // conversion to UTF-32 hands over a character outside the basic plane as one value and not
      // as two halves.
      for (const char32_t c : e->text().toStdU32String()) m_engine->OnChar(c, flags);
    }
    update();
    // Returns whether or not the key was used, so while text is typed no key reaches the commands
    // below.
    return;
  }
  if (m_engine && key && m_engine->OnKeyDown(key, flags)) {
    // A tablature note taking digits answers a digit key so that the digit comes back as a
    // character: its fret takes it.
    if (m_engine->GetTabHighlight() && key >= '0' && key <= '9' && !ctrl)
      m_engine->OnChar(static_cast<char32_t>(key), flags);
    update();
    return;
  }
  // The Delete key deletes the selection.
  if (e->key() == Qt::Key_Delete && !ctrl && m_engine && m_engine->GetSelection() &&
      !m_engine->GetSelection()->IsEmpty()) {
    if (m_engine->DeleteSelection()) UpdateAllViews();
    update();
    return;
  }
  // F2 to F9 bring a hidden palette up.
  if (e->key() >= Qt::Key_F2 && e->key() <= Qt::Key_F9 && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Indexed by the distance from F2: F5 is entry 3 and brings up palette 1. F6 and F9 both lead
    // to palette 5.
    static const int kPaletteOfKey[] = {0, 3, 2, 1, 5, 6, 4, 5};  // F2 .. F9
    const int p = kPaletteOfKey[e->key() - Qt::Key_F2];
    if (QWidget* bar = g_paletteManager.GetPalette(p); bar && !bar->isVisible())
      g_paletteManager.ShowPalette(CPaletteManager::kFirstPaletteId + static_cast<UINT>(p), 0);
    // The key is used up even when the palette is already visible or does not exist.
    return;
  }
  switch (e->key()) {
    case Qt::Key_PageDown: GoToNextPage(); return;
    case Qt::Key_PageUp: GoToPrevPage(); return;
    case Qt::Key_Home: OnScroll(SB_NONE | (SB_TOP << 8), 0, true); return;
    case Qt::Key_End: OnScroll(SB_NONE | (SB_BOTTOM << 8), 0, true); return;
    case Qt::Key_Left: OnScroll(SB_LINEUP | (SB_NONE << 8), 0, true); return;
    case Qt::Key_Right: OnScroll(SB_LINEDOWN | (SB_NONE << 8), 0, true); return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (ctrl && m_engine) {
        // Ctrl moves the selection a step; alone the keys scroll.
        m_engine->NudgeSelection(e->key() == Qt::Key_Up ? 1 : -1, 0);
        update();
        UpdateAllViews();
        return;
      }
      OnScroll(SB_NONE | ((e->key() == Qt::Key_Up ? SB_LINEUP : SB_LINEDOWN) << 8), 0, true);
      return;
    // The space bar plays and pauses, the comma rewinds (the document's transport).
    case Qt::Key_Space:
    case Qt::Key_Comma:
      if (CDocument* doc = GetDocument(); doc && !e->isAutoRepeat())
        doc->OnCmdMsg(edit_keys::TransportCommandOfKey(e->key()));
      return;
    case Qt::Key_Shift:
      // Shift alone takes Nudge as a tool until it is let go.
      if (!e->isAutoRepeat() && !(g_paletteManager.GetModeFlags() & palette_mode::kTemporaryTool) &&
          !(m_engine && (m_engine->IsVelocityGraphShown() || m_engine->IsTempoGraphShown()))) {
        // Not taken while the velocity or tempo graph is shown. The bit test before it keeps a
        // second press from taking the tool again before EndTemporaryTool has given the old one
        // back.
        g_paletteManager.TakeTemporaryNudge();
        update();
      }
      return;
    case Qt::Key_Escape:
      // Escape ends a drag (Ctrl keeps the selection), otherwise it is the cancel command.
      if (m_engine && m_engine->GetRubberBand()) {
        // Without Ctrl true is passed, with Ctrl false.
        m_engine->EndDrag(!ctrl);
        update();
      } else
        OnCmdMsg(2);
      return;
    default: break;
  }
  if (const UINT command = edit_keys::CommandOfKey(key, shift, ctrl)) {
    // Shift also decides the way of sending: a command typed with Shift is routed at once, any
    // other is posted.
    SendKeyCommand(command, shift);
    return;
  }
  CScrollZoomView::keyPressEvent(e);
}

// With a main window the command goes through it, and now chooses between running it immediately
// and queueing it. Without one the view is asked first, then its document.
void CCantorelle4View::SendKeyCommand(UINT id, bool now) {
  if (CMDIFrameWnd* main = g_app ? g_app->GetMainWnd() : nullptr) {
    if (now)
      main->RouteCommand(id);
    else
      main->PostCommand(id);
    return;
  }
  if (OnCmdMsg(id)) return;
  if (CDocument* doc = GetDocument(); doc && doc->OnCmdMsg(id)) return;
  // Reached only when nobody took the command. Tool ids are then chosen directly in the palette
  // manager, and other ids are dropped.
  if (id >= CPaletteManager::kFirstCommand && id <= CPaletteManager::kLastCommand) {
    g_paletteManager.SelectTool(id);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
}
