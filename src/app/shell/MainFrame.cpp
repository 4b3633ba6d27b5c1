#include "app/shell/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <map>
#include <string_view>

#include "app/GuiHelpers.h"
#include "base/ProfileEntries.h"
#include "base/StringTable.h"
#include "app/framework/CommandIds.h"
#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CommandTable.h"
#include "app/shell/Globals.h"
#include "app/shell/Icons.h"
#include "app/shell/KVStatusBar.h"
#include "app/shell/ShellServices.h"
#include "platform/Profile.h"

namespace {

constexpr UINT kStrWindowRect = 63511;
constexpr UINT kStrDefaultToolBar = 184;

// Internal settings read here.
constexpr UINT kSetQuickReferenceOffer = 82;  // internal: offer the guide at start
constexpr UINT kPrefRecycle = 64;
constexpr UINT kSetVoiceColours = 160;        // internal: bits 0 and 1 colour the voices
constexpr UINT kStrAllVoices = 24755;

// MIDI controllers sent by MIDI Panic.
constexpr uint8_t kControlSustain = 64;
constexpr uint8_t kControlAllNotesOff = 123;

// The device manager's dialogs are offered while the manager can show them.
bool DeviceManagerOffers(bool (IMidiDeviceManager::*has)() const) {
  if (!GetShellServices().createDeviceManager) return false;
  const IMidiDeviceManager* m = GetMidiDeviceManager();
  return m && (m->*has)();
}

}  // namespace

CMainFrame::CMainFrame() {
  setObjectName("MainFrame");
  setWindowTitle("Cantorelle");
  setAcceptDrops(true);
  for (const auto& [id, text] : cant::shell::CommandTexts()) SetCommandText(id, text, cant::LoadString(id));
  MapFrameCommands();
}

CMainFrame::~CMainFrame() {
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

QToolBar* CMainFrame::MakeBar(const cant::shell::BarLayout& layout) {
  const int barId = layout.barId;
  auto* bar = new QToolBar(QString::fromStdString(cant::LoadString(layout.captionId)), this);
  bar->setObjectName(QString("Bar%1").arg(barId));
  // Images on the buttons; the command's text is the tool tip.
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setIconSize(barId == 505 ? QSize(32, 32) : QSize(22, 22));
  for (const cant::shell::BarButton& b : layout.buttons) {
    if (b.separatorBefore) bar->addSeparator();
    QAction* a = GetAction(b.id);
    if (a->icon().isNull()) a->setIcon(WithFadedDisabledImage(CommandIcon(b.id)));
    QString tip = a->text();
    tip.remove('&');
    if (a->toolTip().isEmpty() || a->toolTip() == a->text()) a->setToolTip(tip);
    bar->addAction(a);
    if (b.id == ID_EDIT_UNDO || b.id == ID_EDIT_REDO)
      if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
        // The arrow beside the button drops the list of steps down.
        auto* menu = new QMenu(button);
        const bool redo = b.id == ID_EDIT_REDO;
        connect(menu, &QMenu::aboutToShow, menu, [menu, redo] {
          if (GetShellServices().fillUndoRedoList) GetShellServices().fillUndoRedoList(menu, redo);
        });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
      }
  }
  return bar;
}

bool CMainFrame::OnCreate() {
  // The window's frame fills the work area less 54 pixels on the left, where the palettes go.
  if (const QRect place = HomePlace(); !place.isEmpty()) PlaceFrame(place);
  // The place the user left the window in, cut to the work area; a place that lies wholly
  // outside the work area is ignored rather than giving a window of no size.
  CRect stored, work;
  GetWorkArea(&work);
  if (GetProfileRectById(kStrWindowRect, &stored) && !ClipToWorkArea(stored, work).IsRectEmpty())
    RestoreWindowRect(kStrWindowRect, this);
  g_mainFrame = this;

  using namespace cant::shell;
  const std::vector<BarLayout>& bars = MainBars();
  m_mainBar = MakeBar(bars[kMainBarIndex]);
  m_scoreBar = MakeBar(bars[kScoreBarIndex]);
  m_miniConsole = MakeBar(bars[kMiniConsoleIndex]);
  m_midiBar = MakeBar(bars[kMidiBarIndex]);
  m_imageBar = MakeBar(bars[kImageBarIndex]);
  m_navigatorBar = MakeBar(bars[kNavigatorBarIndex]);
  m_printPreviewBar = MakeBar(bars[kPrintPreviewBarIndex]);
  // The console's own box takes the place of the plain buttons when it is there.
  if (GetShellServices().createMiniConsole) {
    m_miniConsole->clear();
    GetShellServices().createMiniConsole(m_miniConsole);
  }

  // Row one: the main bar; row two: the score bar with the bars that take its place in
  // other modes, then the mini console; the navigator down the left side.
  addToolBar(Qt::TopToolBarArea, m_mainBar);
  addToolBarBreak(Qt::TopToolBarArea);
  addToolBar(Qt::TopToolBarArea, m_scoreBar);
  addToolBar(Qt::TopToolBarArea, m_midiBar);
  addToolBar(Qt::TopToolBarArea, m_imageBar);
  addToolBar(Qt::TopToolBarArea, m_miniConsole);
  addToolBar(Qt::TopToolBarArea, m_printPreviewBar);
  addToolBar(Qt::LeftToolBarArea, m_navigatorBar);
  m_midiBar->hide();
  m_imageBar->hide();
  m_printPreviewBar->hide();
  EnableMiniConsole(false);

  BuildMenus();
  // The keys of the commands that only the bars offer work with the bars hidden too.
  for (UINT id : {ID_SYSTEM_MANAGER, ID_MIDI_VIEW, ID_PLAYBACK_CONSOLE})
    if (!actions().contains(GetAction(id))) addAction(GetAction(id));
  BuildStatusBar();
  // The tool palettes float beside the window; their places come from the profile.
  if (GetShellServices().createPalettes) GetShellServices().createPalettes(this);

  // The layout "Reset Tools and Palettes" returns to.
  m_defaultBarState = saveState();
  SaveBarStateById(kStrDefaultToolBar, this);

  // Voice 1 to begin with, coloured when the stored voice-colour state asks for it.
  UpdateVoiceButtons(1, g_app && (g_app->GetDword(kSetVoiceColours) & 0x3) != 0);

  // The bars the user hid with the View menu stay hidden until shown again.
  RestoreBarVisibility();
  m_layoutMode = -1;
  ResetLayouts();
  SetLayoutMode(kLayoutNone, false);
  EnableMiniConsole(false);
  // The buttons show their commands' state from the first moment, not after the first idle update.
  UpdateAllActions();
  return true;
}

QRect CMainFrame::HomePlace() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QRect();
  const QRect work = screen->availableGeometry();
  return QRect(work.left() + 54, work.top(), work.width() - 54, work.height());
}

QRect CMainFrame::HomeFrame() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect place = HomePlace();
  if (!screen || place.isEmpty()) return QRect();
  // The window is never smaller than its bars allow, and the fit into the work area moves
  // a window that is wider than its place to the left.
  const QRect work = screen->availableGeometry();
  QMargins m;
  if (QWindow* w = windowHandle()) m = w->frameMargins();
  const QSize size = place.size().expandedTo(minimumSize().expandedTo(minimumSizeHint()).grownBy(m));
  const int x = std::max(work.left(), std::min(place.x(), work.right() + 1 - size.width()));
  const int y = std::max(work.top(), std::min(place.y(), work.bottom() + 1 - size.height()));
  return QRect(QPoint(x, y), size);
}

namespace {
// Profile entries of the bars the user showed or hid with the View menu: section
// "ControlBars", one entry per bar ("Bar505" ...) and "StatusBar"; 1 shown, 0 hidden.
constexpr char kBarSection[] = "ControlBars";
}  // namespace

void CMainFrame::RestoreBarVisibility() {
  m_userHidden.clear();
  for (QToolBar* bar : {m_navigatorBar, m_mainBar, m_scoreBar, m_imageBar, m_midiBar, m_miniConsole})
    if (bar && cant::GetProfileInt(kBarSection, bar->objectName().toStdString(), -1) == 0)
      m_userHidden.insert(bar->objectName());
  if (cant::GetProfileInt(kBarSection, "StatusBar", -1) == 0) statusBar()->hide();
}

void CMainFrame::RememberBarChoice(QWidget* bar) {
  const bool shown = !bar->isHidden();
  const QString name = bar == statusBar() ? QString("StatusBar") : bar->objectName();
  if (shown) m_userHidden.erase(name);
  else m_userHidden.insert(name);
  cant::WriteProfileInt(kBarSection, name.toStdString(), shown ? 1 : 0);
}

void CMainFrame::PlaceFrame(const QRect& frame) {
  QMargins m;
  if (QWindow* w = windowHandle()) m = w->frameMargins();
  setGeometry(frame.marginsRemoved(m));
}

void CMainFrame::FitFrameInWorkArea() {
  if (isMaximized() || isMinimized() || isFullScreen()) return;
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect work = s->availableGeometry();
  const QRect frame = frameGeometry();
  if (work.contains(frame)) return;
  const int w = std::min(frame.width(), work.width());
  const int h = std::min(frame.height(), work.height());
  const int x = std::clamp(frame.x(), work.left(), work.right() + 1 - w);
  const int y = std::clamp(frame.y(), work.top(), work.bottom() + 1 - h);
  PlaceFrame(QRect(x, y, w, h));
}

void CMainFrame::showEvent(QShowEvent* event) {
  CMDIFrameWnd::showEvent(event);
  if (m_fittedAfterShow) return;
  m_fittedAfterShow = true;
  // The window manager tells the frame's size only once the window is on screen; the fit is
  // repeated while that answer arrives.
  QPointer<CMainFrame> self(this);
  for (int ms : {0, 150, 500, 1200})
    QTimer::singleShot(ms, this, [self] {
      if (self) self->FitFrameInWorkArea();
    });
}

void CMainFrame::BuildMenus() {
  // Each kind's menus; a menu that several kinds show alike is one menu.
  std::vector<std::pair<const cant::shell::MenuLayout*, QMenu*>> built;
  std::function<QMenu*(const cant::shell::MenuLayout&)> make = [&](const cant::shell::MenuLayout& m) {
    for (const auto& [layout, menu] : built)
      if (*layout == m) return menu;
    auto* menu = new QMenu(QString::fromUtf8(m.title), this);
    for (UINT id : m.items) {
      if (id == 0)
        menu->addSeparator();
      else if (id >= cant::shell::kSubmenuItem) {
        if (id - cant::shell::kSubmenuItem < m.submenus.size()) menu->addMenu(make(m.submenus[id - cant::shell::kSubmenuItem]));
      } else
        menu->addAction(GetAction(id));
    }
    if (m.oneChoice) {
      // Each run of two or more entries between separators is one choice; an entry standing
      // alone is a plain command.
      std::vector<std::vector<QAction*>> runs(1);
      for (QAction* a : menu->actions()) {
        if (a->isSeparator())
          runs.emplace_back();
        else if (!a->menu())
          runs.back().push_back(a);
      }
      for (const std::vector<QAction*>& run : runs) {
        if (run.size() < 2) continue;
        auto* group = new QActionGroup(menu);
        group->setExclusive(true);
        for (QAction* a : run) {
          a->setCheckable(true);
          group->addAction(a);
        }
      }
    }
    connect(menu, &QMenu::aboutToShow, this, &CMDIFrameWnd::UpdateAllActions);
    if (std::string_view(m.title) == "&Window" && !m_windowMenu) {
      m_windowMenu = menu;
      connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateWindowList);
    }
    built.emplace_back(&m, menu);
    return menu;
  };
  for (int k = 0; k < cant::shell::kMenuKindCount; ++k)
    for (const cant::shell::MenuLayout& m : cant::shell::MenusOf(static_cast<cant::shell::MenuKind>(k)))
      m_kindMenus[static_cast<size_t>(k)].push_back(make(m));
  m_menuKind = -1;
  ShowMenusOf(cant::shell::kMainMenus);
}

void CMainFrame::ShowMenusOf(int kind) {
  if (kind == m_menuKind || kind < 0 || kind >= cant::shell::kMenuKindCount) return;
  m_menuKind = kind;
  QMenuBar* bar = menuBar();
  // Only the menus on the bar take their commands' keys: a song window's Select All key
  // does nothing in a score window. Menus that windows put on the bar themselves (the image
  // window's) keep their places.
  std::set<QAction*> own;
  for (const std::vector<QMenu*>& menus : m_kindMenus)
    for (QMenu* menu : menus) own.insert(menu->menuAction());
  std::vector<std::pair<int, QAction*>> others;
  const QList<QAction*> before = bar->actions();
  for (int i = 0; i < before.size(); ++i)
    if (!own.count(before[i])) others.emplace_back(i, before[i]);
  for (QAction* a : before) bar->removeAction(a);
  for (QMenu* menu : m_kindMenus[static_cast<size_t>(kind)]) bar->addAction(menu->menuAction());
  for (const auto& [place, a] : others) {
    const QList<QAction*> now = bar->actions();
    bar->insertAction(place < now.size() ? now[place] : nullptr, a);
  }
  for (UINT id : cant::shell::KindTextCommands()) {
    GetAction(id)->setShortcut(QKeySequence());
    SetCommandText(id, cant::shell::CommandTextIn(static_cast<cant::shell::MenuKind>(kind), id), cant::LoadString(id));
  }
}

void CMainFrame::UpdateMenuKind() {
  int kind = cant::shell::kMainMenus;
  if (m_layoutMode == kLayoutMidi) {
    CView* view = GetActiveView();
    kind = view && (view->GetViewKindMask() & 0x10) ? cant::shell::kKaraokeMenus : cant::shell::kMidiMenus;
  }
  ShowMenusOf(kind);
}

void CMainFrame::ShowUndoRedoList(bool redo) {
  QAction* a = FindAction(redo ? ID_EDIT_REDO : ID_EDIT_UNDO);
  auto* button = a && m_mainBar ? qobject_cast<QToolButton*>(m_mainBar->widgetForAction(a)) : nullptr;
  if (!button || !button->menu()) return;
  if (button->isVisible())
    button->showMenu();
  else
    button->menu()->exec(QCursor::pos());
}

void CMainFrame::UpdateWindowList() {
  if (!m_windowMenu) return;
  for (QAction* a : m_windowListActions) {
    m_windowMenu->removeAction(a);
    a->deleteLater();
  }
  m_windowListActions.clear();
  const std::vector<CMDIChildWnd*> frames = GetChildFrames();
  if (frames.empty()) return;
  CMDIChildWnd* active = MDIGetActive();
  m_windowListActions.push_back(m_windowMenu->addSeparator());
  int n = 0;
  for (CMDIChildWnd* frame : frames) {
    ++n;
    QString title = frame->windowTitle();
    title.replace('&', "&&");
    QAction* a = m_windowMenu->addAction(n < 10 ? QString("&%1 %2").arg(n).arg(title) : QString("%1 %2").arg(n).arg(title));
    a->setCheckable(true);
    a->setChecked(frame == active);
    QPointer<CMDIChildWnd> target(frame);
    connect(a, &QAction::triggered, this, [target] {
      if (target) target->ActivateFrame();
    });
    m_windowListActions.push_back(a);
  }
}

void CMainFrame::BuildStatusBar() {
  // The bar turns clicks on its panes into commands (Go To, page setup, paging, zoom).
  auto* status = new CKVStatusBar(this);
  setStatusBar(status);
  const int panes[5] = {CKVStatusBar::kPart, CKVStatusBar::kPage, CKVStatusBar::kPosition, CKVStatusBar::kRecognized,
                        CKVStatusBar::kZoom};
  for (int i = 0; i < 5; ++i) m_panes[static_cast<size_t>(i)] = status->PaneWidget(panes[i]);
  UpdateStatusPanes();
}

void CMainFrame::UpdateVoiceButtons(int voice, bool coloured) {
  if (voice < 1 || voice > kAllVoices) return;
  m_shownVoice = voice;
  m_shownColoured = coloured;
  // The voice button shows the voice's number (or "All" when all voices are chosen); the
  // voice-colour button a note head, in the first voice's colour while voices are coloured.
  // The tool tips carry the same state.
  QAction* voiceButton = GetAction(ID_VOICE_COLOR);
  const QString text = voice == kAllVoices ? QString::fromStdString(cant::LoadString(kStrAllVoices))
                                           : QString("Voice %1").arg(voice);
  voiceButton->setIconText(text);
  voiceButton->setToolTip(text);
  if (QIcon icon = VoiceIcon(voice); !icon.isNull()) voiceButton->setIcon(icon);
  QAction* colourButton = GetAction(ID_VOICE_VISIBILITY);
  colourButton->setIconText(coloured ? "Voice Colours" : "Voice Visibility");
  colourButton->setToolTip(coloured ? "Voice Colours" : "Voice Visibility");
  if (QIcon icon = GlyphIcon(0xE0A4, coloured ? QColor(204, 0, 0) : QColor()); !icon.isNull()) colourButton->setIcon(icon);
}

CRect CMainFrame::GetVoiceButtonRect() const {
  QAction* a = FindAction(ID_VOICE_COLOR);
  QWidget* button = a && m_scoreBar ? m_scoreBar->widgetForAction(a) : nullptr;
  if (!button || !button->isVisible()) return CRect();
  QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
  return CRect(topLeft.x(), topLeft.y(), topLeft.x() + button->width(), topLeft.y() + button->height());
}

void CMainFrame::UpdateStatusPanes() {
  int kind = g_app ? g_app->GetActiveViewKind(0x3F) : 0;
  m_panes[0]->setEnabled((kind & 0x1F) != 0);  // 21: score or MIDI view
  m_panes[3]->setEnabled((kind & 0x21) != 0);  // 18: score or image view
  for (size_t i : {size_t{1}, size_t{2}, size_t{4}}) m_panes[i]->setEnabled(kind != 0);
}

void CMainFrame::EnableMiniConsole(bool on) {
  if (m_consoleEnabled == on) return;
  m_consoleEnabled = on;
  if (GetShellServices().enableMiniConsole) GetShellServices().enableMiniConsole(on);
  // The buttons follow their update handlers: enabled only where a document takes them.
  UpdateAllActions();
}

void CMainFrame::ApplyModeDefaults(int mode) {
  // mode: navigator, main, score, image, MIDI, console, print preview
  static const bool table[6][7] = {
      {true, true, true, false, false, false, false},    // 0 no document
      {true, true, true, false, false, true, false},     // 1 score
      {true, true, false, false, true, true, false},     // 2 MIDI views
      {true, true, false, true, false, false, false},    // 3 page images
      {false, false, false, false, false, false, true},  // 4 print preview
      {true, true, true, false, false, true, false},     // 5 as mode 1
  };
  if (!m_defaultBarState.isEmpty()) restoreState(m_defaultBarState);
  QToolBar* bars[7] = {m_navigatorBar, m_mainBar, m_scoreBar, m_imageBar, m_midiBar, m_miniConsole, m_printPreviewBar};
  for (int i = 0; i < 7; ++i) bars[i]->setVisible(table[mode][i] && !m_userHidden.count(bars[i]->objectName()));
  EnableMiniConsole(mode == kLayoutScore || mode == kLayoutMidi || mode == kLayoutScoreFlag);
}

void CMainFrame::SetLayoutMode(int mode, bool force) {
  if (mode == m_layoutMode) return;
  if (!force && m_layoutMode == kLayoutPrintPreview && (mode == kLayoutScore || mode == kLayoutScoreFlag)) return;
  if (m_layoutMode >= 0 && m_layoutMode <= 5) m_layouts[static_cast<size_t>(m_layoutMode)] = {true, saveState()};
  if (mode < 0 || mode > 5) return;
  int previous = m_layoutMode;
  m_layoutMode = mode;
  SavedLayout& record = m_layouts[static_cast<size_t>(mode)];
  if (record.saved && previous != -1) {
    restoreState(record.state);
    UpdateMenuKind();
    return;
  }
  ApplyModeDefaults(mode);
  record = {true, saveState()};
  UpdateMenuKind();
}

void CMainFrame::ResetLayouts() {
  LoadBarStateById(kStrDefaultToolBar, this);
  for (SavedLayout& l : m_layouts) l.saved = false;
  int mode = m_layoutMode;
  m_layoutMode = -1;
  if (mode >= 0) SetLayoutMode(mode, false);
}

void CMainFrame::ToggleBar(QWidget* bar) {
  bar->setVisible(bar->isHidden());
  RememberBarChoice(bar);
}

void CMainFrame::MapFrameCommands() {
  auto barToggle = [this](UINT id, QToolBar* CMainFrame::*bar, bool onlyInPreview) {
    MapCommand(
        id, [this, bar](UINT) { if (this->*bar) ToggleBar(this->*bar); },
        [this, bar, onlyInPreview](CCmdUI& ui) {
          ui.SetCheck((this->*bar) && !(this->*bar)->isHidden());
          if (onlyInPreview) ui.Enable(m_layoutMode == kLayoutPrintPreview);
        });
  };
  barToggle(ID_VIEW_NAVIGATOR, &CMainFrame::m_navigatorBar, false);
  barToggle(ID_VIEW_IMAGE_TOOLBAR, &CMainFrame::m_imageBar, false);
  barToggle(ID_VIEW_MAIN_TOOLBAR, &CMainFrame::m_mainBar, false);
  barToggle(ID_VIEW_SCORE_TOOLBAR, &CMainFrame::m_scoreBar, false);
  barToggle(ID_VIEW_MINI_CONSOLE, &CMainFrame::m_miniConsole, false);
  barToggle(ID_VIEW_MIDI_TOOLBAR, &CMainFrame::m_midiBar, false);
  barToggle(ID_VIEW_PRINT_PREVIEW_TOOLBAR, &CMainFrame::m_printPreviewBar, true);
  MapCommand(
      ID_VIEW_STATUS_BAR, [this](UINT) { ToggleBar(statusBar()); },
      [this](CCmdUI& ui) { ui.SetCheck(!statusBar()->isHidden()); });

  // Reset is offered while the window is away from its first place.
  MapCommand(
      ID_WINDOW_RESET,
      [this](UINT id) {
        showNormal();
        if (const QRect place = HomePlace(); !place.isEmpty()) PlaceFrame(place);
        if (GetShellServices().paletteCommand) GetShellServices().paletteCommand(id);
      },
      [this](CCmdUI& ui) {
        const QRect home = HomeFrame();
        ui.Enable(isMaximized() || isMinimized() || isFullScreen() || (!home.isEmpty() && frameGeometry() != home));
      });
  MapCommand(ID_RESET_TOOLS_AND_PALETTES, [this](UINT) {
    RouteCommand(ID_WINDOW_RESET);
    ResetLayouts();
  });
  // Tile and Cascade arrange document windows: there must be one.
  const auto hasWindows = [this](CCmdUI& ui) { ui.Enable(!GetMdiArea()->subWindowList().isEmpty()); };
  MapCommand(ID_WINDOW_TILE_HORZ, [this](UINT) { GetMdiArea()->tileSubWindows(); }, hasWindows);
  MapCommand(ID_WINDOW_CASCADE, [this](UINT) { GetMdiArea()->cascadeSubWindows(); }, hasWindows);
  MapCommand(ID_APP_EXIT, [this](UINT) { close(); });

  MapCommand(
      ID_PALETTE_RECYCLE,
      [](UINT id) {
        if (g_app) g_app->SetPrefBool(kPrefRecycle, !g_app->GetPrefBool(kPrefRecycle));
        if (GetShellServices().paletteCommand) GetShellServices().paletteCommand(id);
      },
      [](CCmdUI& ui) { ui.SetCheck(g_app && g_app->GetPrefBool(kPrefRecycle)); });

  // The palettes: each toggles, Show All and Hide All act on the seven.
  const auto palettes = [](UINT id) {
    if (GetShellServices().paletteCommand) GetShellServices().paletteCommand(id);
  };
  const auto paletteShown = [](CCmdUI& ui) {
    ui.Enable(static_cast<bool>(GetShellServices().paletteUpdate));
    if (GetShellServices().paletteUpdate) GetShellServices().paletteUpdate(ui);
  };
  MapCommandRange(ID_PALETTE_FIRST, ID_PALETTE_LAST, palettes, paletteShown);
  MapCommand(ID_PALETTES_SHOW_ALL, palettes, paletteShown);
  MapCommand(ID_PALETTES_HIDE_ALL, palettes, paletteShown);
  MapCommandRange(16400, 16573, palettes, paletteShown);

  MapCommand(
      ID_SHOW_TASK_WINDOW,
      [](UINT) {
        if (GetShellServices().runTaskDialog) GetShellServices().runTaskDialog();
      },
      [](CCmdUI& ui) { ui.Enable(static_cast<bool>(GetShellServices().runTaskDialog)); });
  MapCommand(ID_QUICK_REFERENCE_OFFER, [this](UINT) { OnQuickReferenceOffer(); });

  // The transport buttons act on the active score document, which takes them through the
  // routing; the frame only keeps them off while the console does not belong to the window.
  MapCommandRange(ID_TRANSPORT_TO_BEGINNING, ID_TRANSPORT_RECORD, {}, [this](CCmdUI& ui) {
    if (GetShellServices().miniConsoleUpdate)
      GetShellServices().miniConsoleUpdate(ui);
    else
      ui.Enable(m_consoleEnabled);
  });

  MapCommand(
      ID_INSTRUMENT_SETTINGS,
      [](UINT) {
        if (IMidiDeviceManager* m = GetMidiDeviceManager()) m->ShowDeviceDialog();
      },
      [](CCmdUI& ui) { ui.Enable(DeviceManagerOffers(&IMidiDeviceManager::HasInstrumentDialog)); });
  MapCommand(
      ID_MIDI_DEVICES,
      [](UINT) {
        if (IMidiPlayback* p = GetMidiPlayback(true)) p->Stop();
        if (IMidiDeviceManager* m = GetMidiDeviceManager()) m->ShowPortDialog();
      },
      [](CCmdUI& ui) { ui.Enable(DeviceManagerOffers(&IMidiDeviceManager::HasPortDialog)); });
  MapCommand(
      ID_MIDI_THRU,
      [](UINT) {
        IMidiDeviceManager* m = GetMidiDeviceManager();
        if (!m) return;
        m->SetThruOn(!m->IsThruOn());
        if (IMidiPlayback* p = GetMidiPlayback(true)) p->SetEcho(m->IsThruOn());
      },
      [](CCmdUI& ui) {
        ui.Enable(static_cast<bool>(GetShellServices().createDeviceManager));
        IMidiDeviceManager* m = GetShellServices().createDeviceManager ? GetMidiDeviceManager() : nullptr;
        ui.SetCheck(m && m->IsThruOn());
      });
  // The VST instrument player: its setup dialog, and the first plug-in's own editor.
  MapCommand(
      ID_VST_SETUP,
      [this](UINT) {
        if (GetShellServices().vstSetup) GetShellServices().vstSetup(this);
      },
      [](CCmdUI& ui) { ui.Enable(static_cast<bool>(GetShellServices().vstSetup)); });
  MapCommand(
      ID_VST_EDITOR,
      [](UINT) {
        if (GetShellServices().vstEditorToggle) GetShellServices().vstEditorToggle();
      },
      [](CCmdUI& ui) {
        const auto [enabled, checked] =
            GetShellServices().vstEditorState ? GetShellServices().vstEditorState() : std::pair<bool, bool>{};
        ui.Enable(enabled);
        ui.SetCheck(checked ? 1 : 0);
      });
  // Panic stops the playback and ends every sounding note on every channel, and says so.
  MapCommand(
      ID_MIDI_PANIC,
      [this](UINT) {
        IMidiPlayback* p = GetMidiPlayback(true);
        if (!p) return;
        p->Stop();
        for (uint8_t channel = 0; channel < 16; ++channel) {
          p->SendShortMessage(static_cast<uint8_t>(0xB0 | channel), kControlSustain, 0);
          p->SendShortMessage(static_cast<uint8_t>(0xB0 | channel), kControlAllNotesOff, 0);
        }
        statusBar()->showMessage("All notes off", 3000);
      },
      [](CCmdUI& ui) { ui.Enable(static_cast<bool>(GetShellServices().createPlayback)); });
}

void CMainFrame::OnQuickReferenceOffer() {
  if (!g_app || !g_app->GetBool(kSetQuickReferenceOffer)) return;
  // Never over another box or dialog: asked again once it has closed.
  if (cant::fw::OpenMessageBoxCount() > 0 || QApplication::activeModalWidget()) {
    QTimer::singleShot(200, this, [this] { OnQuickReferenceOffer(); });
    return;
  }
  cant::fw::MessageBoxAnswer answer = cant::fw::ShowCheckedMessageBox(
      cant::LoadString(64218), cant::LoadString(64217), cant::LoadString(63051),
      cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION, this);
  if (answer.checked) g_app->SetBool(kSetQuickReferenceOffer, false);
  if (answer.button == cant::fw::IDYES) RouteCommand(ID_HELP_QUICK_REFERENCE);
}

void CMainFrame::OnActiveViewChanged(CView* activated, CView* deactivated) {
  CMDIFrameWnd::OnActiveViewChanged(activated, deactivated);
  UpdateMenuKind();
  UpdateStatusPanes();
}

void CMainFrame::OnViewDestroyed(CView* view) {
  CMDIFrameWnd::OnViewDestroyed(view);
  // The last view of the last document gone: back to the bars of no document.
  if (g_app && !g_app->AnyDocumentHasView() && m_layoutMode != kLayoutNone) {
    SetLayoutMode(kLayoutNone, false);
    EnableMiniConsole(false);
  }
  UpdateStatusPanes();
}

void CMainFrame::BringToFront() {
  if (isMinimized()) showNormal();
  if (!isVisible()) show();
  raise();
  activateWindow();
  Q_EMIT broughtToFront();
}

void CMainFrame::OnHandOver(const std::string& text) {
  m_pendingHandOvers.push_back(text);
  RunPendingHandOvers();
}

void CMainFrame::RunPendingHandOvers() {
  // One box at a time: while the user answers a box or a dialog, further files wait.
  while (!m_pendingHandOvers.empty()) {
    if (cant::fw::OpenMessageBoxCount() > 0 || QApplication::activeModalWidget()) {
      if (!m_handOverTimerRunning) {
        m_handOverTimerRunning = true;
        QPointer<CMainFrame> self(this);
        QTimer::singleShot(100, this, [self] {
          if (!self) return;
          self->m_handOverTimerRunning = false;
          self->RunPendingHandOvers();
        });
      }
      return;
    }
    const std::string text = m_pendingHandOvers.front();
    m_pendingHandOvers.pop_front();
    BringToFront();
    if (!text.empty() && g_app) g_app->OpenDocumentFile(text);
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_layoutMode >= 0 && m_layoutMode <= 5) m_layouts[static_cast<size_t>(m_layoutMode)] = {true, saveState()};
  SaveWindowRect(kStrWindowRect, this);  // not while maximised or minimised
  if (CWinApp* app = CWinApp::Get()) {
    if (!app->SaveAllModified()) {
      event->ignore();
      return;
    }
    if (GetShellServices().closePalettes) GetShellServices().closePalettes(app->AnyDocumentHasView());
    app->CloseAllDocuments();
  }
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  for (const QUrl& url : urls)
    if (url.isLocalFile() && g_app) g_app->OpenDocumentFile(url.toLocalFile().toStdString());
}
