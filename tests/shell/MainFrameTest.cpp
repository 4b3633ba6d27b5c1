/*
 * Starts the shell and drives its main window with routed commands, mouse events and key presses,
 * then checks command states, status panes, titles and closing. The fixture empties the shell
 * services before a test runs, so a test that needs playback or devices installs fake factories
 * before it calls Start. Frame() reads the running application object and can be used only after
 * Start. The fakes keep their records in statics, because the shell owns the objects the factories
 * make. The title bar test stands apart: it builds its own MDI area and sends events straight to a
 * child window.
 */
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <array>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIChildWnd.h"
#include "platform/Profile.h"
#include "shell/ShellFixture.h"

using namespace cant::test;

namespace {

// The constructor and destructor keep s_alive equal to the number of living objects, so a test can
// see the shell create and destroy its playback object without holding a pointer to it. The
// statics outlive a test, so a test that reads s_echoOn or s_sent resets it first.
struct FakePlayback : IMidiPlayback {
  static inline int s_alive = 0;
  static inline int s_echoOn = 0;
  static inline std::vector<std::array<uint8_t, 3>> s_sent;
  FakePlayback() { ++s_alive; }
  ~FakePlayback() override { --s_alive; }
  IMidiPlayer* GetAttachedPlayer() const override { return nullptr; }
  void AttachPlayer(IMidiPlayer*) override {}
  void Stop() override {}
  void Play() override {}
  void StartPlayer(int32_t) override {}
  void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override { s_sent.push_back({status, data1, data2}); }
  void SendDllCommand(uint32_t, int32_t, int32_t, int32_t) override {}
  void StopPreviewOf(CMidi*) override {}
  // Counts the calls that switch echo on; switching it off does not lower the count. A value of 1
  // means one such call since the last reset, not that echo is on now.
  void SetEcho(bool on) override { s_echoOn += on ? 1 : 0; }
};
struct FakeDevices : IMidiDeviceManager {
  // Static so that a test can change the answer after the shell has taken the object. In contrast,
  // thru belongs to the object and starts false in a new one.
  static inline bool s_dialogs = true;
  bool thru = false;
  int32_t GetFirstOutputPort() const override { return 0; }
  bool IsDrumChannel(int32_t, int32_t channel) const override { return channel == 9; }
  bool IsRegistered(const CMidiInstrument*) const override { return false; }
  bool AllocateChannels(CMidi*) override { return true; }
  void SetRecordPan(const CMidiInstrument*, int32_t) override {}
  void SetRecordVolume(const CMidiInstrument*, int32_t) override {}
  void SetRecordProgram(const CMidiInstrument*, int32_t) override {}
  void SetRecordTranspose(const CMidiInstrument*, int32_t) override {}
  bool GetRecord(const CMidiInstrument*, int32_t&, int32_t&, int32_t&, int32_t&) const override { return false; }
  uint32_t GetChannelColor(int32_t) const override { return 0; }
  void ShowDeviceDialog() override {}
  bool ShowPortDialog() override { return true; }
  bool HasInstrumentDialog() const override { return s_dialogs; }
  bool HasPortDialog() const override { return s_dialogs; }
  bool IsThruOn() const override { return thru; }
  void SetThruOn(bool on) override { thru = on; }
};

}  // namespace

TEST_F(ShellTest, ClosingWithModifiedDocumentCanBeCancelled) {
  ASSERT_TRUE(Start("-r"));
  CDocument* doc = m_app->OpenDocumentFile(TempFile("a.ruz").string());
  ASSERT_NE(doc, nullptr);
  doc->SetModifiedFlag();
  // Boxes from start-up or opening would spoil the count of one below. The message-box hook
  // answers with m_answer, which therefore has to be set before close() is called.
  m_boxes.clear();
  m_answer = cant::fw::IDCANCEL;
  EXPECT_FALSE(Frame()->close());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, "Save changes to " + doc->GetPathName() + "?");
  EXPECT_EQ(CountOpenDocuments(0x1), 1);
  m_answer = cant::fw::IDNO;
  EXPECT_TRUE(Frame()->close());
  EXPECT_EQ(CountOpenDocuments(0x1), 0);
}

TEST_F(ShellTest, StatusPaneClickOpensGoToOnItsField) {
  ASSERT_TRUE(Start("-r"));
  ASSERT_NE(m_app->OpenDocumentFile(TempFile("a.ruz").string()), nullptr);
  Pump(1);
  auto* page = Frame()->statusBar()->findChild<QLabel*>("Pane22");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isEnabled());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), page->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the press before it returns. The Pump after it gives a posted command time
  // to reach the frame, where the connection made in StartWith records it for Routed.
  QCoreApplication::sendEvent(page, &press);
  Pump();
  EXPECT_TRUE(Routed(ID_GOTO));
  // Only the field bits are compared, so other request flags may be set without failing the test.
  EXPECT_EQ(m_app->GetRequestFlags() & REQ_GOTO_FIELD, 0x200u);
  // Pane 18 (recognized page) is enabled for a score view but opens nothing.
  auto* recognized = Frame()->statusBar()->findChild<QLabel*>("Pane18");
  ASSERT_NE(recognized, nullptr);
  EXPECT_TRUE(recognized->isEnabled());
}

TEST_F(ShellTest, StatusPanesFollowTheActiveViewKind) {
  ASSERT_TRUE(Start("-r"));
  auto pane = [&](const char* name) { return Frame()->statusBar()->findChild<QLabel*>(name)->isEnabled(); };
  EXPECT_FALSE(pane("Pane21"));
  EXPECT_FALSE(pane("Pane16"));
  ASSERT_NE(m_app->OpenDocumentFile(TempFile("m.mid").string()), nullptr);
  Pump(1);
  EXPECT_TRUE(pane("Pane21"));   // MIDI view has parts
  EXPECT_FALSE(pane("Pane18"));  // but no recognized page
  EXPECT_TRUE(pane("Pane16"));
}

TEST_F(ShellTest, PlaybackObjectsComeFromTheirServiceAndGoAtExit) {
  GetShellServices().createPlayback = [] { return std::make_unique<FakePlayback>(); };
  GetShellServices().createDeviceManager = [] { return std::make_unique<FakeDevices>(); };
  // Passing false asks for an existing object without making one, so the answer is null although
  // the factory is already installed.
  EXPECT_EQ(GetMidiPlayback(false), nullptr);
  FakePlayback::s_echoOn = 0;
  ASSERT_TRUE(Start("-r"));
  EXPECT_EQ(FakePlayback::s_alive, 1);
  EXPECT_EQ(FakePlayback::s_echoOn, 1);  // MIDI thru is on by default
  EXPECT_TRUE(Frame()->RouteCommand(ID_MIDI_THRU));
  EXPECT_TRUE(GetMidiDeviceManager()->IsThruOn());
  // Called here by hand to look at the state after exit. m_app stays set, so TearDown calls
  // ExitInstance a second time, and that has to remain harmless.
  m_app->ExitInstance();
  EXPECT_EQ(FakePlayback::s_alive, 0);
  EXPECT_EQ(GetMidiPlayback(false), nullptr);
}

TEST_F(ShellTest, CommandsOfMissingServicesAreDisabled) {
  ASSERT_TRUE(Start("-r"));
  for (UINT id : {ID_SHOW_TASK_WINDOW, ID_MIDI_DEVICES, ID_MIDI_THRU, ID_MIDI_PANIC, ID_JUKEBOX, ID_SCORE_STRUCTURE}) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    EXPECT_FALSE(ui.IsEnabled()) << id;
  }
  CCmdUI bar(ID_VIEW_MIDI_TOOLBAR);
  Frame()->RouteUpdate(bar);
  EXPECT_TRUE(bar.IsEnabled());
  EXPECT_FALSE(bar.IsChecked());
  ASSERT_TRUE(Frame()->RouteCommand(ID_VIEW_MIDI_TOOLBAR));
  // The same CCmdUI is passed again, so the update has to overwrite the unchecked state left by
  // the first round.
  Frame()->RouteUpdate(bar);
  EXPECT_TRUE(bar.IsChecked());
}

// A command is offered only in a state where choosing it does something.
TEST_F(ShellTest, CommandsThatCannotActInTheStateAreDisabled) {
  GetShellServices().createPlayback = [] { return std::make_unique<FakePlayback>(); };
  GetShellServices().createDeviceManager = [] { return std::make_unique<FakeDevices>(); };
  FakeDevices::s_dialogs = false;
  // Static storage lets the captureless lambda below read it. The initializer runs once per
  // process, so the assignment on the next line is what resets it when the test is repeated.
  static bool canMakeNew = false;
  canMakeNew = false;
  CCantorelle4App::SetTemplateFactories(
      kScoreTemplate, {[] { return std::make_unique<TestDoc>(); }, [] { return new CChildFrame(); },
                       [] { return new TestScoreView(); }, {}, [] { return canMakeNew; }});
  ASSERT_TRUE(Start("-r"));
  Frame()->resize(900, 700);
  // Uses a new CCmdUI for each question, so no state carries over from the command asked before.
  const auto enabled = [this](UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui.IsEnabled();
  };
  struct Case {
    UINT id;
    bool before;  // with no document window, no new-score maker, no device dialogs
    bool after;   // with a score window open, a maker and the dialogs
  };
  // Each row is checked twice in the same run. ID_FILE_NEW goes from false to true once canMakeNew
  // is set; ID_MIDI_PANIC is true both times, because the playback factory is there from the
  // start.
  const Case cases[] = {
      {ID_FILE_NEW, false, true},           {ID_WINDOW_TILE_HORZ, false, true},
      {ID_WINDOW_CASCADE, false, true},     {ID_INSTRUMENT_SETTINGS, false, true},
      {ID_MIDI_DEVICES, false, true},       {ID_MIDI_PANIC, true, true},
      // The console belongs to the score window, but no document takes its buttons yet.
      {ID_TRANSPORT_PLAY_PAUSE, false, false}, {ID_TRANSPORT_STOP, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(enabled(c.id), c.before) << c.id;
  // Changed while the application runs, with no restart: the updates must ask the maker condition
  // and the device manager afresh instead of keeping the answers from start-up.
  canMakeNew = true;
  FakeDevices::s_dialogs = true;
  ASSERT_NE(m_app->OpenDocumentFile(TempFile("a.ruz").string()), nullptr);
  Pump(1);
  EXPECT_TRUE(Frame()->MiniConsoleEnabled());
  for (const Case& c : cases) EXPECT_EQ(enabled(c.id), c.after) << c.id;
  EXPECT_FALSE(Frame()->FindAction(ID_TRANSPORT_PLAY_PAUSE)->isEnabled());
}

TEST_F(ShellTest, ResetIsOfferedWhileTheWindowIsAwayFromItsPlace) {
  ASSERT_TRUE(Start("-r"));
  Frame()->show();
  Pump(20);
  const auto offered = [this] {
    CCmdUI ui(ID_WINDOW_RESET);
    Frame()->RouteUpdate(ui);
    return ui.IsEnabled();
  };
  // Resetting first gives a known starting place, wherever the window system happened to show the
  // window. The Pump lets the geometry settle before the command is asked about.
  ASSERT_TRUE(Frame()->RouteCommand(ID_WINDOW_RESET));
  Pump(20);
  EXPECT_FALSE(offered());
  Frame()->move(Frame()->pos() + QPoint(-20, 30));
  EXPECT_TRUE(offered());
  ASSERT_TRUE(Frame()->RouteCommand(ID_WINDOW_RESET));
  EXPECT_FALSE(offered());
  Frame()->showMaximized();
  EXPECT_TRUE(offered());
}

TEST_F(ShellTest, MidiPanicEndsEveryNoteAndSaysSo) {
  GetShellServices().createPlayback = [] { return std::make_unique<FakePlayback>(); };
  FakePlayback::s_sent.clear();
  ASSERT_TRUE(Start("-r"));
  ASSERT_TRUE(Frame()->RouteCommand(ID_MIDI_PANIC));
  for (uint8_t channel = 0; channel < 16; ++channel) {
    // A control change message: 0xB0 with the channel in the low four bits, then controller 123,
    // All Notes Off. Channel 9 gives 0xB9, 123, 0. The search asks for presence alone, so order
    // and extra messages do not matter.
    const std::array<uint8_t, 3> allNotesOff{static_cast<uint8_t>(0xB0 | channel), 123, 0};
    EXPECT_NE(std::find(FakePlayback::s_sent.begin(), FakePlayback::s_sent.end(), allNotesOff),
              FakePlayback::s_sent.end())
        << int(channel);
  }
  EXPECT_EQ(Frame()->statusBar()->currentMessage(), "All notes off");
}

TEST_F(ShellTest, SeveralFramesOfOneDocumentAreNumbered) {
  ASSERT_TRUE(Start("-r"));
  CDocument* doc = m_app->OpenDocumentFile(TempFile("n.ruz").string());
  ASSERT_NE(doc, nullptr);
  CMDIChildWnd* second = doc->GetDocTemplate()->CreateNewFrame(doc);
  ASSERT_NE(second, nullptr);
  doc->GetDocTemplate()->InitialUpdateFrame(second, doc, true);
  EXPECT_EQ(doc->GetFirstView()->GetParentFrame()->windowTitle(), "n.ruz:1");
  EXPECT_EQ(second->windowTitle(), "n.ruz:2");
  // Closing one frame keeps the document; closing the last closes it.
  second->close();
  // Pump also delivers deferred deletions, so the closed frame is really gone before the documents
  // are counted.
  Pump(1);
  EXPECT_EQ(CountOpenDocuments(0x1), 1);
  doc->GetFirstView()->GetParentFrame()->close();
  Pump(1);
  EXPECT_EQ(CountOpenDocuments(0x1), 0);
}

TEST_F(ShellTest, VoiceButtonsStartAtVoiceOneColouredByTheStoredState) {
  struct Case {
    int stored;
    bool coloured;
  } cases[] = {{3, true}, {2, true}, {4, false}};
  for (const Case& c : cases) {
    UseFreshProfile();
    // Has to be in the profile before Start, since the colour state is checked right after
    // start-up with no further command.
    cant::WriteProfileInt("Settings", "a0", c.stored);
    ASSERT_TRUE(Start("-r"));
    EXPECT_EQ(Frame()->GetShownVoice(), 1);
    EXPECT_EQ(Frame()->GetShownVoiceColoured(), c.coloured) << c.stored;
    Frame()->UpdateVoiceButtons(3, false);
    EXPECT_EQ(Frame()->GetShownVoice(), 3);
    Frame()->UpdateVoiceButtons(6, true);  // no such voice: unchanged
    EXPECT_EQ(Frame()->GetShownVoice(), 3);
    Frame()->UpdateVoiceButtons(5, true);  // all voices
    EXPECT_EQ(Frame()->GetShownVoice(), 5);
    EXPECT_EQ(Frame()->GetAction(ID_VOICE_COLOR)->toolTip(), "All");
    // The next round's Start builds a new application object before the assignment to m_app would
    // destroy the old one. Ending and resetting it here keeps two from existing at once.
    m_app->ExitInstance();
    m_app.reset();
  }
}

namespace {

// Where a child window's title bar draws its close button, in the window's coordinates.
QPoint CloseButtonCentre(QMdiSubWindow* window) {
  // Fills the option as QMdiSubWindow does for its own title bar and lets the style place the
  // button, so the point holds for whichever style is in use.
  QStyleOptionTitleBar option;
  option.initFrom(window);
  option.subControls = QStyle::SC_All;
  option.titleBarFlags = window->windowFlags();
  option.titleBarState = static_cast<int>(window->windowState());
  QStyle* style = window->style();
  const int border = style->styleHint(QStyle::SH_TitleBar_NoBorder, &option, window) ? 0 : 4;
  const int height = style->pixelMetric(QStyle::PM_TitleBarHeight, &option, window) + border;
  // The border is added to the height and taken off again here. With a border of 4, a title bar
  // metric of 24 and a width of 500, height is 28 and the rectangle is 4, 4, 492, 24.
  option.rect = QRect(border, border, window->width() - 2 * border, height - border);
  return style->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, window).center();
}

void SendMouse(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  // Follows Qt's convention: the held buttons include the pressed one during a press, but no
  // longer during its release, and a plain move has none.
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent event(type, at, to->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(to, &event);
}

}  // namespace

// One click on a child window's close button closes it, also when the pointer made no move over
// the button first: the window came under a resting pointer, or a menu or dialog had the
// pointer until the click.
TEST(ChildWindowTitleBar, OneClickOnTheCloseButtonClosesTheWindowWithOrWithoutAMoveFirst) {
  QMdiArea area;
  area.resize(900, 700);
  area.show();
  const auto open = [&area] {
    auto* child = new CMDIChildWnd();
    child->setWidget(new QWidget());
    area.addSubWindow(child);
    child->setGeometry(30, 30, 500, 400);
    child->show();
    // A guarded pointer, because closing may delete the child; it then turns null instead of
    // dangling.
    return QPointer<CMDIChildWnd>(child);
  };
  for (const bool moveFirst : {true, false}) {
    QPointer<CMDIChildWnd> child = open();
    const QPoint close = CloseButtonCentre(child);
    if (moveFirst) SendMouse(child, QEvent::MouseMove, close, Qt::NoButton);
    SendMouse(child, QEvent::MouseButtonPress, close, Qt::LeftButton);
    SendMouse(child, QEvent::MouseButtonRelease, close, Qt::LeftButton);
    // A close may delete the child at once or hide it and delete it later, and either counts as
    // closed. The delete below clears away what is left, and does nothing on null.
    EXPECT_TRUE(child.isNull() || !child->isVisible()) << (moveFirst ? "after a move" : "with no move");
    delete child.data();
  }
}

// The keys of the commands the main window offers on its bars only (System Manager, MIDI View,
// the Playback Console) and of New reach their commands, also with every bar hidden.
TEST_F(ShellTest, TheCommandKeysReachTheirCommandsWithTheBarsHidden) {
  ASSERT_TRUE(Start("-r"));
  Frame()->show();
  Frame()->activateWindow();
  // Qt matches window shortcuts against the active window, so key presses sent earlier could be
  // lost.
  ASSERT_TRUE(cant::test::PumpUntil([&] { return QApplication::activeWindow() == Frame(); }, 10000));
  for (QToolBar* bar : Frame()->findChildren<QToolBar*>()) bar->hide();
  const struct {
    UINT id;
    QKeySequence key;
    bool press;  // New would open its dialog
  } keys[] = {{ID_SYSTEM_MANAGER, QKeySequence(Qt::CTRL | Qt::Key_M), true},
              {ID_MIDI_VIEW, QKeySequence(Qt::CTRL | Qt::Key_I), true},
              {ID_PLAYBACK_CONSOLE, QKeySequence(Qt::CTRL | Qt::Key_9), true},
              {ID_FILE_NEW, QKeySequence(Qt::CTRL | Qt::Key_N), false}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key.toString().toStdString());
    QAction* action = Frame()->GetAction(k.id);
    EXPECT_TRUE(action->shortcuts().contains(k.key));
    if (!k.press) continue;
    int triggered = 0;
    const QMetaObject::Connection counting = QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
    // A disabled action ignores its shortcut. Enabling it keeps the test about the key's path,
    // whatever the command's present state is.
    action->setEnabled(true);
    QTest::keyClick(Frame(), static_cast<Qt::Key>(k.key[0].key()), k.key[0].keyboardModifiers());
    // The lambda refers to the local counter, so the connection must end before this round does.
    QObject::disconnect(counting);
    // Exactly one: if another enabled action in the window had the same key, Qt would treat it as
    // ambiguous and trigger neither.
    EXPECT_EQ(triggered, 1);
  }
}
