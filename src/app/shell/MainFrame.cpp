#include "app/shell/MainFrame.h"

#include <QAction>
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
#include <map>

#include "app/GuiHelpers.h"
#include "base/ProfileEntries.h"
#include "base/StringTable.h"
#include "app/framework/CommandIds.h"
#include "app/framework/Document.h"
#include "app/framework/MessageBox.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/Icons.h"
#include "app/shell/ShellServices.h"
#include "platform/Profile.h"

namespace {

constexpr UINT kStrWindowRect = 63511;
constexpr UINT kStrDefaultToolBar = 184;

// Internal settings read here.
constexpr UINT kSetQuickReferenceOffer = 82;  // internal: offer the guide at start
constexpr UINT kPrefRecycle = 64;
constexpr UINT kSetVoiceColours = 160;        // internal: bits 0 and 1 colour the voices

// MIDI controllers sent by MIDI Panic.
constexpr uint8_t kControlSustain = 64;
constexpr uint8_t kControlAllNotesOff = 123;

// The device manager's dialogs are offered while the manager can show them.
bool DeviceManagerOffers(bool (IMidiDeviceManager::*has)() const) {
  if (!GetShellServices().createDeviceManager) return false;
  const IMidiDeviceManager* m = GetMidiDeviceManager();
  return m && (m->*has)();
}

// Texts of the commands on the bars and in the menus.
const std::map<UINT, const char*>& CommandTexts() {
  static const std::map<UINT, const char*> texts = {
      {ID_FILE_NEW, "&New"}, {ID_FILE_OPEN, "&Open..."}, {ID_FILE_SAVE, "&Save"},
      {ID_FILE_SAVE_AS, "Save &As..."}, {ID_APP_EXIT, "E&xit"}, {ID_APP_ABOUT, "&About Cantorelle..."},
      {ID_FILE_OPEN_ANY, "Open File"}, {ID_FILE_ACQUIRE, "Acquire"}, {32868, "&Select Scanner..."}, {ID_FILE_RECOGNIZE, "Recognize"},
      {ID_UNIFY_SIGNATURES, "Unify Signatures"}, {ID_SYSTEM_MANAGER, "System Manager"},
      {ID_SCORE_STRUCTURE, "Score Structure..."}, {ID_PAGE_SETUP, "Page Setup"}, {ID_PRINT_PREVIEW, "Print Preview"},
      {ID_MIDI_INPUT, "MIDI input"}, {ID_KARAOKE_VIEW, "Karaoke View"}, {ID_MIDI_VIEW, "MIDI View"},
      {ID_WINDOW_TILE_HORZ, "&Tile"}, {ID_WINDOW_CASCADE, "&Cascade"}, {ID_EDIT_CUT, "Cu&t"}, {ID_EDIT_COPY, "&Copy"},
      {ID_EDIT_PASTE, "&Paste"}, {ID_EDIT_UNDO, "&Undo"}, {ID_EDIT_REDO, "&Redo"}, {ID_ZOOM, "Zoom"},
      {ID_HAND, "Hand"}, {ID_RESET_TOOLS_AND_PALETTES, "Reset &Tools and Palettes\tF1"},
      {ID_PREV_PAGE, "Previous Page"}, {ID_NEXT_PAGE, "Next Page"}, {ID_PLAYBACK_CONSOLE, "Playback Console"},
      {ID_VST_EDITOR, "Open VST plugin editor"}, {ID_SAVE_OPEN_MUSICXML, "Save and Open MusicXML file"},
      {ID_RETURN_TO_MAIN_VIEW, "Main View"}, {ID_PROPERTIES, "Properties"}, {ID_SELECT, "Select"},
      {ID_INSERT, "Insert"}, {ID_DELETE_BY_GROUP, "Delete by Group"}, {ID_VOICE_VISIBILITY, "Voice Visibility"},
      {ID_VOICE_COLOR, "Voice Color"}, {ID_TRANSPOSE, "Transpose"}, {ID_AUTO_SPACING, "Auto-Spacing"},
      {ID_AUTO_BEAMING, "Auto-Beaming"}, {ID_TOOL_TEXT, "Text"}, {ID_TOOL_LYRIC, "Lyric"},
      {ID_TOOL_GUITAR_CHORD, "Guitar chord"}, {ID_HIDDEN_SYMBOLS, "Hidden Symbols"},
      {ID_PROGRAM_CHANGE, "Program Change"}, {ID_AUTO_DRUM_TRACK, "Automatic Drum Track"},
      {ID_VELOCITY, "Velocity"}, {ID_TEMPO, "Tempo"}, {ID_IMAGE_CROP, "Crop"}, {ID_IMAGE_DESKEW, "Deskew"},
      {ID_IMAGE_SELECTION, "Selection"}, {ID_IMAGE_INVERT, "Invert"}, {ID_IMAGE_DELETE_PAGE, "Delete Page"},
      {ID_IMAGE_BRUSH, "Brush"}, {ID_IMAGE_LINE, "Line"}, {ID_IMAGE_LINE_WIDTH, "Line Width"},
      {ID_IMAGE_BW_TOGGLE, "Black / White Toggle"}, {ID_IMAGE_ROTATE_LEFT, "Rotate Left"},
      {ID_IMAGE_ROTATE_RIGHT, "Rotate Right"}, {ID_IMAGE_CONVERT_BW, "Convert To B/W"},
      {ID_MIDI_OVERVIEW, "Overview"}, {ID_MIDI_PIANO_ROLL, "Piano Roll"}, {ID_MIDI_EVENT_LIST, "Event List"},
      {ID_MIDI_SHUTTLE, "Shuttle on"}, {ID_MIDI_RECORD, "Record"}, {ID_MIDI_RECORD_NEW_TRACK, "Record New Track"},
      {ID_MIDI_VIRTUAL_DRUM_KIT, "Virtual Drum Kit"}, {ID_MIDI_DELETE_TRACK, "Delete Track"},
      {ID_TRANSPORT_TO_BEGINNING, "To beginning"}, {ID_TRANSPORT_STOP, "Stop"},
      {ID_TRANSPORT_PLAY_PAUSE, "Play/Pause"}, {ID_TRANSPORT_RECORD, "Record"},
      {ID_WINDOW_RESET, "R&eset"}, {ID_PALETTES_SHOW_ALL, "Sh&ow All"}, {ID_PALETTES_HIDE_ALL, "&Hide All"},
      {ID_PALETTE_RECYCLE, "Rec&ycle"}, {ID_VIEW_NAVIGATOR, "&Navigator"}, {ID_VIEW_IMAGE_TOOLBAR, "&Image Toolbar"},
      {ID_VIEW_MAIN_TOOLBAR, "&Main Toolbar"}, {ID_VIEW_SCORE_TOOLBAR, "&RUZ Toolbar"},
      {ID_VIEW_MINI_CONSOLE, "Mini &Console"}, {ID_VIEW_MIDI_TOOLBAR, "Mi&di Toolbar"},
      {ID_VIEW_PRINT_PREVIEW_TOOLBAR, "&Print Preview Toolbar"}, {ID_VIEW_STATUS_BAR, "&Status Bar"},
      {ID_SHOW_TASK_WINDOW, "Show Task Window\tCtrl+W"}, {ID_INSTRUMENT_SETTINGS, "&Instrument Settings..."},
      {ID_MIDI_DEVICES, "Midi &Devices..."}, {ID_MIDI_THRU, "T&hru"}, {ID_VST_SETUP, "VST Playback Set&up..."},
      {ID_MIDI_PANIC, "MIDI Panic"}, {ID_JUKEBOX, "Jukebox..."},
      {ID_VIRTUAL_DRUM_KIT_DEF, "&Virtual Drum Kit definition..."}, {ID_HELP_QUICK_REFERENCE, "Quick Reference Guide"},
      {ID_PROGRAM_PREFERENCES, "Program &Preferences..."}, {ID_CONVERT_MIDI_TO_RUZ, "Convert MIDI to &RUZ..."},
      {ID_SWING, "S&wing"}, {ID_RANDOMIZER, "Ra&ndomizer"},
  };
  return texts;
}

}  // namespace

CMainFrame::CMainFrame() {
  setObjectName("MainFrame");
  setWindowTitle("Cantorelle");
  setAcceptDrops(true);
  for (const auto& [id, text] : CommandTexts()) SetCommandText(id, text, cant::LoadString(id));
  MapFrameCommands();
}

CMainFrame::~CMainFrame() {
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

QToolBar* CMainFrame::MakeBar(int barId, UINT captionId, const std::vector<Button>& buttons) {
  auto* bar = new QToolBar(QString::fromStdString(cant::LoadString(captionId)), this);
  bar->setObjectName(QString("Bar%1").arg(barId));
  // Images on the buttons; the command's text is the tool tip.
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setIconSize(barId == 505 ? QSize(32, 32) : QSize(22, 22));
  for (const Button& b : buttons) {
    if (b.separatorBefore) bar->addSeparator();
    QAction* a = GetAction(b.id);
    if (a->icon().isNull()) a->setIcon(WithFadedDisabledImage(CommandIcon(b.id)));
    QString tip = a->text();
    tip.remove('&');
    if (a->toolTip().isEmpty() || a->toolTip() == a->text()) a->setToolTip(tip);
    bar->addAction(a);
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

  m_mainBar = MakeBar(500, 65,
                      {{ID_FILE_NEW, false}, {ID_FILE_OPEN, false}, {ID_FILE_SAVE, false}, {ID_EDIT_CUT, false},
                       {ID_EDIT_COPY, false}, {ID_EDIT_PASTE, false}, {ID_EDIT_UNDO, false}, {ID_EDIT_REDO, false},
                       {ID_FILE_ACQUIRE, false}, {ID_FILE_RECOGNIZE, false}, {ID_ZOOM, false}, {ID_HAND, false},
                       {ID_RESET_TOOLS_AND_PALETTES, false}, {ID_WINDOW_TILE_HORZ, false}, {ID_PREV_PAGE, false},
                       {ID_NEXT_PAGE, false}, {ID_PLAYBACK_CONSOLE, true}, {ID_VST_EDITOR, false},
                       {ID_SAVE_OPEN_MUSICXML, false}});
  m_scoreBar = MakeBar(502, 66,
                       {{ID_PROPERTIES, false}, {ID_SELECT, false}, {ID_INSERT, false}, {ID_DELETE_BY_GROUP, false},
                        {ID_VOICE_VISIBILITY, true}, {ID_VOICE_COLOR, false}, {ID_TRANSPOSE, true},
                        {ID_AUTO_SPACING, false}, {ID_AUTO_BEAMING, false}, {ID_TOOL_TEXT, true},
                        {ID_TOOL_LYRIC, false}, {ID_TOOL_GUITAR_CHORD, true}, {ID_HIDDEN_SYMBOLS, false},
                        {ID_PROGRAM_CHANGE, true}, {ID_AUTO_DRUM_TRACK, true}, {ID_VELOCITY, false}, {ID_TEMPO, false}});
  m_miniConsole = MakeBar(501, 110,
                          {{ID_TRANSPORT_TO_BEGINNING, false}, {ID_TRANSPORT_STOP, false},
                           {ID_TRANSPORT_PLAY_PAUSE, false}, {ID_TRANSPORT_RECORD, false}});
  m_midiBar = MakeBar(503, 113,
                      {{ID_KARAOKE_VIEW, false}, {ID_MIDI_OVERVIEW, false}, {ID_MIDI_PIANO_ROLL, false},
                       {ID_MIDI_EVENT_LIST, false}, {ID_MIDI_SHUTTLE, true}, {ID_MIDI_RECORD, true},
                       {ID_MIDI_RECORD_NEW_TRACK, false}, {ID_MIDI_VIRTUAL_DRUM_KIT, false},
                       {ID_MIDI_DELETE_TRACK, false}, {ID_PROGRAM_CHANGE, true}});
  m_imageBar = MakeBar(504, 67,
                       {{ID_IMAGE_CROP, false}, {ID_IMAGE_DESKEW, false}, {ID_IMAGE_SELECTION, false},
                        {ID_IMAGE_INVERT, false}, {ID_IMAGE_DELETE_PAGE, true}, {ID_IMAGE_BRUSH, true},
                        {ID_IMAGE_LINE, false}, {ID_IMAGE_LINE_WIDTH, false}, {ID_IMAGE_BW_TOGGLE, false},
                        {ID_IMAGE_ROTATE_LEFT, false}, {ID_IMAGE_ROTATE_RIGHT, false}, {ID_IMAGE_CONVERT_BW, true}});
  m_navigatorBar = MakeBar(505, 64,
                           {{ID_FILE_OPEN_ANY, false}, {ID_FILE_ACQUIRE, false}, {ID_FILE_RECOGNIZE, false},
                            {ID_UNIFY_SIGNATURES, false}, {ID_SYSTEM_MANAGER, false}, {ID_SCORE_STRUCTURE, false},
                            {ID_PAGE_SETUP, false}, {ID_PRINT_PREVIEW, false}, {ID_FILE_NEW, false},
                            {ID_MIDI_INPUT, false}, {ID_KARAOKE_VIEW, false}, {ID_MIDI_VIEW, false},
                            {ID_WINDOW_TILE_HORZ, false}});
  m_printPreviewBar = MakeBar(507, 367,
                              {{ID_HAND, false}, {ID_ZOOM, false}, {ID_PAGE_SETUP, false}, {ID_RETURN_TO_MAIN_VIEW, false}});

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
  BuildStatusBar();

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
  QMenuBar* bar = menuBar();
  auto addMenu = [&](const char* title, const std::vector<UINT>& ids) {
    QMenu* menu = bar->addMenu(title);
    for (UINT id : ids) {
      if (id == 0)
        menu->addSeparator();
      else
        menu->addAction(GetAction(id));
    }
    connect(menu, &QMenu::aboutToShow, this, &CMDIFrameWnd::UpdateAllActions);
    return menu;
  };
  std::vector<UINT> file = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_FILE_ACQUIRE,
                            32868, ID_FILE_RECOGNIZE, 0};
  for (UINT i = 0; i < 4; ++i) file.push_back(ID_FILE_MRU_FILE1 + i);
  file.push_back(0);
  file.push_back(ID_APP_EXIT);
  addMenu("&File", file);
  addMenu("&Edit", {ID_EDIT_UNDO, ID_EDIT_REDO, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_PROGRAM_PREFERENCES});
  addMenu("&View", {ID_VIEW_MAIN_TOOLBAR, ID_VIEW_NAVIGATOR, ID_VIEW_SCORE_TOOLBAR, ID_VIEW_IMAGE_TOOLBAR,
                    ID_VIEW_MIDI_TOOLBAR, ID_VIEW_MINI_CONSOLE, ID_VIEW_PRINT_PREVIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0,
                    ID_RESET_TOOLS_AND_PALETTES, ID_PALETTES_SHOW_ALL, ID_PALETTES_HIDE_ALL, ID_PALETTE_RECYCLE, 0,
                    ID_SHOW_TASK_WINDOW});
  addMenu("&MIDI", {ID_INSTRUMENT_SETTINGS, ID_MIDI_DEVICES, ID_MIDI_THRU, ID_VST_SETUP, ID_VST_EDITOR, ID_MIDI_PANIC,
                    ID_JUKEBOX, ID_VIRTUAL_DRUM_KIT_DEF, 0, ID_SWING, ID_RANDOMIZER, 0, ID_CONVERT_MIDI_TO_RUZ});
  addMenu("&Window", {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_RESET});
  addMenu("&Help", {ID_HELP_QUICK_REFERENCE, 0, ID_APP_ABOUT});
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* status = statusBar();
  status->setObjectName("StatusBar59393");
  status->setMinimumHeight(22);
  const UINT paneIds[5] = {21, 22, 40000, 18, 16};
  for (int i = 0; i < 5; ++i) {
    // Each pane's string is only its width ("0000,0000 inches" makes room for a position);
    // the pane stays empty until a view writes its text.
    auto* label = new QLabel(status);
    const QString widest = QString::fromStdString(cant::LoadString(paneIds[i]));
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 2 * label->margin() + 8);
    label->setObjectName(QString("Pane%1").arg(paneIds[i]));
    m_panes[static_cast<size_t>(i)] = label;
  }
  for (int i = 0; i < 4; ++i) status->addPermanentWidget(m_panes[static_cast<size_t>(i)]);
  // A click on the part, page or position pane opens Go To on that field.
  for (int i = 0; i < 3; ++i) m_panes[static_cast<size_t>(i)]->installEventFilter(this);
  for (int i = 0; i < 5; ++i) {
    auto* b = new QToolButton(status);
    b->setObjectName(QString("Pane%1").arg(360 + i));
    b->setAutoRaise(true);
    b->setToolTip(QString::fromStdString(cant::LoadString(static_cast<UINT>(63519 + i))));
    b->setEnabled(false);  // the paging buttons belong to the notation view
    m_iconPanes[static_cast<size_t>(i)] = b;
    status->addPermanentWidget(b);
  }
  status->addPermanentWidget(m_panes[4]);
  UpdateStatusPanes();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && g_app) {
    for (int i = 0; i < 3; ++i) {
      QLabel* pane = m_panes[static_cast<size_t>(i)];
      if (watched != pane || !pane->isEnabled()) continue;
      // Field value 1 (part), 2 (page) or 3 (position) in bits 8 and 9.
      DWORD field = static_cast<DWORD>(i + 1) << 8;
      g_app->SetRequestFlags((g_app->GetRequestFlags() & ~REQ_GOTO_FIELD) | field);
      PostCommand(ID_GOTO);
      return true;
    }
  }
  return CMDIFrameWnd::eventFilter(watched, event);
}

void CMainFrame::UpdateVoiceButtons(int voice, bool coloured) {
  if (voice < 1 || voice > 4) return;
  m_shownVoice = voice;
  m_shownColoured = coloured;
  // The voice button shows the voice's number; the voice-colour button a note head, in the
  // first voice's colour while voices are coloured. The tool tips carry the same state.
  QAction* voiceButton = GetAction(ID_VOICE_COLOR);
  voiceButton->setIconText(QString("Voice %1").arg(voice));
  voiceButton->setToolTip(QString("Voice %1").arg(voice));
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
    return;
  }
  ApplyModeDefaults(mode);
  record = {true, saveState()};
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
      [this](UINT) {
        showNormal();
        if (const QRect place = HomePlace(); !place.isEmpty()) PlaceFrame(place);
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
      [](UINT) {
        if (g_app) g_app->SetPrefBool(kPrefRecycle, !g_app->GetPrefBool(kPrefRecycle));
      },
      [](CCmdUI& ui) { ui.SetCheck(g_app && g_app->GetPrefBool(kPrefRecycle)); });

  MapCommand(
      ID_SHOW_TASK_WINDOW,
      [](UINT) {
        if (GetShellServices().runTaskDialog) GetShellServices().runTaskDialog();
      },
      [](CCmdUI& ui) { ui.Enable(static_cast<bool>(GetShellServices().runTaskDialog)); });
  MapCommand(ID_QUICK_REFERENCE_OFFER, [this](UINT) { OnQuickReferenceOffer(); });

  // The transport buttons act on the active score document, which takes them through the
  // routing; the frame only keeps them off while the console does not belong to the window.
  MapCommandRange(ID_TRANSPORT_TO_BEGINNING, ID_TRANSPORT_RECORD, {}, [this](CCmdUI& ui) { ui.Enable(m_consoleEnabled); });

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
