/*
 * Connects the palettes and the mini console to the application shell. InstallPalettes fills the
 * shell's service table with the functions above it, through which the shell creates the windows,
 * runs their commands and asks for command states. After creation a timer keeps the looks current,
 * by way of each box's OnUpdateCmdUI. The functions share the global palette manager and
 * g_console, and cope with a console that doesn't exist.
 */
#include "view/palettes/PaletteHost.h"

#include <QMenu>
#include <functional>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include "app/framework/CmdTarget.h"
#include "app/framework/CommandIds.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/shell/ShellServices.h"
#include <QApplication>

#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/widgets/StepKeypad.h"
#include "view/palettes/MiniConsole.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteLooks.h"
#include "view/palettes/PaletteManager.h"

namespace cant::view {
namespace {

// Turns null by itself when the tool bar or frame that owns the console is destroyed, so each use
// tests it first.
QPointer<CKVMiniConsole> g_console;

// Runs the update whenever the main frame refreshes its commands' states (after input, and
// slowly while nothing happens); a window without that refresh updates four times a second.
void FollowCommandStates(QWidget* frame, QObject* owner, std::function<void()> update) {
  // The owner is the connection's context object, so the updates stop when it is destroyed and the
  // update may hold a plain pointer to it.
  if (QTimer* refresh = frame ? frame->findChild<QTimer*>("idleRefresh", Qt::FindDirectChildrenOnly) : nullptr) {
    QObject::connect(refresh, &QTimer::timeout, owner, std::move(update));
    return;
  }
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, owner, std::move(update));
  timer->start(250);
}

// Finds the frame through the console, or through the palette manager while there is no console.
// Null when the frame is of another type, has no active document, or the document is not a score.
CCantorelle4Doc* ActiveScore() {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(g_console ? g_console->window() : g_paletteManager.GetFrame());
  return frame ? dynamic_cast<CCantorelle4Doc*>(frame->GetActiveDocument()) : nullptr;
}

void CreateMiniConsole(QWidget* bar) {
  auto* console = new CKVMiniConsole();
  // Created on the top-level window first and then moved into the bar, which owns it from there
  // on. Until that move a failed console belongs to no one else and is deleted here.
  if (!console->Create(bar->window(), 0x2834, 501)) {
    delete console;
    return;
  }
  console->EnableButtons(false);
  if (auto* toolBar = qobject_cast<QToolBar*>(bar))
    toolBar->addWidget(console);
  else
    console->setParent(bar);
  g_console = console;
  // Record waits for MIDI playback to be ready; play/pause and record show each change of
  // the active score's transport at once.
  CKVMiniConsole::SetPlaybackReadyQuery([](CCantorelle4Doc* doc) { return doc && doc->CanPlayPause(); });
  CCantorelle4Doc::SetTransportHintSink([](CCantorelle4Doc& doc, int32_t hint) {
    // Scores in the background send hints too; these are dropped so that the buttons show only the
    // active one.
    if (g_console && &doc == ActiveScore()) g_console->OnDocumentHint(&doc, hint);
  });
  // The looks of play/pause and record follow the active score's player.
  FollowCommandStates(bar->window(), console, [console] {
    console->OnUpdateCmdUI();
    // The console's command updates cover 1171 to 1174, not the slider's 1175, so the slider takes
    // its state straight from the console's flag.
    console->Slider()->setEnabled(console->IsConsoleEnabled());
    console->OnDocumentHint(ActiveScore(), CKVMiniConsole::kDocumentHint);
  });
}

void EnableMiniConsole(bool on) {
  if (!g_console) return;
  g_console->EnableButtons(on);
  g_console->OnDocumentHint(ActiveScore(), CKVMiniConsole::kDocumentHint);
}

void MiniConsoleUpdate(CCmdUI& ui) {
  if (g_console)
    g_console->UpdateCommandUI(ui, ActiveScore());
  else
    ui.Enable(false);
}

void OnPaletteCommand(UINT id) {
  CPaletteManager& m = g_paletteManager;
  if (id >= ID_PALETTE_FIRST && id <= ID_PALETTE_LAST) {
    m.ShowPalette(id, 0);
  } else if (id == ID_PALETTES_SHOW_ALL || id == ID_PALETTES_HIDE_ALL) {
    m.SetLastShownPalette(0);
    m.ShowAll(id == ID_PALETTES_SHOW_ALL);
  } else if (id == ID_PALETTE_RECYCLE) {
    m.SetLastShownPalette(0);
  } else if (id == ID_WINDOW_RESET) {
    m.SetLastShownPalette(0);
    // Without a current tool state there are no positions to reset, and only the remembered
    // palette is cleared.
    if (m.GetCurrentState()) {
      m.LoadDefaultPositions();
      m.CloseFlyouts();
      m.SyncPositions(false);
    }
  } else if (id >= CPaletteManager::kFirstCommand && id <= CPaletteManager::kLastCommand) {
    // Picking a tool also switches the mode to insert, so the next action in the score uses it.
    m.SelectTool(id);
    m.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
}

void OnPaletteUpdate(CCmdUI& ui) {
  const UINT id = ui.GetId();
  CPaletteManager& m = g_paletteManager;
  if (id >= ID_PALETTE_FIRST && id <= ID_PALETTE_LAST) {
    CPaletteBar* bar = m.GetPalette(static_cast<int>(id - ID_PALETTE_FIRST));
    ui.Enable(bar != nullptr);
    ui.SetCheck(bar && bar->isVisible());
  } else if (id >= CPaletteManager::kFirstCommand && id <= CPaletteManager::kLastCommand) {
    ui.Enable(m.IsEnabled(id));
    ui.SetCheck(m.IsOn(id));
  } else if (id == ID_PALETTES_SHOW_ALL || id == ID_PALETTES_HIDE_ALL) {
    // Show All while a palette is hidden, Hide All while one shows.
    bool anyShown = false, anyHidden = false;
    for (int i = 0; i < CPaletteManager::kPaletteCount; ++i)
      if (CPaletteBar* bar = m.GetPalette(i)) (bar->isVisible() ? anyShown : anyHidden) = true;
    // With some palettes shown and some hidden both commands are on; with no palettes at all both
    // are off.
    ui.Enable(id == ID_PALETTES_SHOW_ALL ? anyHidden : anyShown);
  } else {
    // The remaining commands need only the palettes to exist, and palette 0 stands for all of
    // them.
    ui.Enable(m.GetPalette(0) != nullptr);
  }
}

QMenu* MakePaletteMenu() {
  auto* frame = dynamic_cast<CMDIFrameWnd*>(g_paletteManager.GetFrame());
  if (!frame) return nullptr;
  // Brings the actions' check marks and enabled states up to date before the menu shows them.
  frame->UpdateAllActions();
  auto* menu = new QMenu(frame);
  // The listing order is set here and is not that of the ids. The actions stay the frame's own, so
  // deleting the menu after use leaves them intact.
  for (UINT id : {16384u, 16387u, 16386u, 16385u, 16389u, 16390u, 16388u}) menu->addAction(frame->GetAction(id));
  menu->addSeparator();
  for (UINT id : {ID_PALETTES_SHOW_ALL, ID_PALETTES_HIDE_ALL, ID_WINDOW_RESET, ID_PALETTE_RECYCLE, ID_RESET_TOOLS_AND_PALETTES})
    menu->addAction(frame->GetAction(id));
  return menu;
}

void CreatePalettes(QWidget* frame) {
  CPaletteManager& m = g_paletteManager;
  m.CreatePalettes(frame);
  // Needs the bars from the call before it, since the positions apply to them.
  m.LoadPositions(false);
  m.SetToolCursorMaker([](uint32_t id, QCursor& cursor) { return MakeToolCursor(id, cursor); });
  CPaletteBar::SetMenuMaker(MakePaletteMenu);
  // The buttons follow the commands' states.
  FollowCommandStates(frame, frame, [] {
    // Hidden boxes are skipped and catch up at the first refresh after they are shown. The bars
    // are looked up anew each time, so a rebuild of the palettes leaves no stale pointers here.
    for (int i = 0; i < CPaletteManager::kPaletteCount; ++i)
      if (CPaletteBar* bar = g_paletteManager.GetPalette(i); bar && bar->isVisible()) bar->OnUpdateCmdUI();
    for (int i = 0; i < CPaletteManager::kFlyoutCount; ++i)
      if (CKVToolBox* box = g_paletteManager.GetFlyout(i); box && box->isVisible()) box->OnUpdateCmdUI();
  });
}

void ClosePalettes(bool) {
  // The sync needs a current tool state, whereas LoadPositions runs either way, with true where
  // CreatePalettes passes false.
  if (g_paletteManager.GetCurrentState()) g_paletteManager.SyncPositions(true);
  g_paletteManager.LoadPositions(true);
}

}  // namespace

void InstallPalettes() {
  ShellServices& s = GetShellServices();
  s.createPalettes = CreatePalettes;
  s.closePalettes = ClosePalettes;
  s.paletteCommand = OnPaletteCommand;
  s.paletteUpdate = OnPaletteUpdate;
  s.palettesLeaveScore = [] { g_paletteManager.SetActiveViewState(nullptr); };
  s.createMiniConsole = CreateMiniConsole;
  // Step keys are left alone while the score's text editor takes typing.
  CStepRecWnd::SetTextEntryQuery([] {
    // The query holds only while the focus is on a score view whose engine has a text editor open;
    // focus on any other widget answers false.
    auto* view = dynamic_cast<CCantorelle4View*>(QApplication::focusWidget());
    return view && view->GetEngine() && view->GetEngine()->GetTextEditor();
  });
  s.enableMiniConsole = EnableMiniConsole;
  s.miniConsoleUpdate = MiniConsoleUpdate;
}

}  // namespace cant::view
