// The status bar's icon panes and the commands its panes send.
#include <QLabel>
#include <QMenu>

#include "app/shell/KVStatusBar.h"
#include "shell/ShellFixture.h"

using namespace cant::test;

TEST(StatusBarState, DisabledOverActiveOverHotOverNormal) {
  CKVStatusBarState s;
  for (int p = 0; p < 5; ++p) EXPECT_EQ(s.GetState(p), CKVStatusBarState::kDisabled);
  s.OnMouseMove(3);  // disabled panes ignore the pointer
  EXPECT_EQ(s.GetState(3), CKVStatusBarState::kDisabled);
  // The mode is set while the panes are still disabled and has to be remembered, since pane 3
  // shows as active as soon as they are enabled.
  s.SetPagingMode(2);  // facing
  s.SetPanesEnabled({true, true, true, true, true});
  // The numbers are the raw states: 0 is normal and 2 is active. Paging mode 2 marks pane 3, and
  // mode 3 further down marks pane 4.
  const std::array<int, 5> facing{0, 0, 0, 2, 0};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(s.GetState(p), facing[size_t(p)]) << p;
  s.OnMouseMove(3);  // over the active pane
  EXPECT_EQ(s.GetState(3), CKVStatusBarState::kActive);
  s.OnMouseMove(1);
  EXPECT_EQ(s.GetState(1), CKVStatusBarState::kHot);
  EXPECT_EQ(s.GetState(3), CKVStatusBarState::kActive);
  s.OnMouseMove(-1);  // off the bar
  EXPECT_EQ(s.GetState(1), CKVStatusBarState::kNormal);
  s.SetPagingMode(3);  // long view
  EXPECT_EQ(s.GetState(3), CKVStatusBarState::kNormal);
  EXPECT_EQ(s.GetState(4), CKVStatusBarState::kActive);
  s.SetPanesEnabled({false, false, false, false, false});
  for (int p = 0; p < 5; ++p) EXPECT_EQ(s.GetState(p), CKVStatusBarState::kDisabled);
}

namespace {

struct StatusBarTest : ShellTest {
  // Gives null if the frame's status bar is of another class.
  CKVStatusBar* Bar() { return dynamic_cast<CKVStatusBar*>(Frame()->statusBar()); }
  // The centre is in the bar's own coordinates, which its mouse methods expect.
  QPoint Centre(int pane) { return Bar()->PaneWidget(pane)->geometry().center(); }
};

}  // namespace

TEST_F(StatusBarTest, PanesSendTheirCommands) {
  // Starting with a switch keeps the start-up offers, and with them their boxes, out of the test.
  ASSERT_TRUE(Start("-r"));
  // The panes need the width and one pass of the event loop before their centres mean anything.
  Frame()->resize(1400, 700);
  Pump(1);
  CKVStatusBar* bar = Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->PaneWidget(6)->toolTip(), "Horizontal Paging");
  EXPECT_EQ(bar->PaneWidget(8)->toolTip(), "Facing Pages");
  EXPECT_EQ(bar->PaneWidget(5)->toolTip(), "Add New Page");
  EXPECT_EQ(bar->minimumHeight(), 22);

  // Without a notation view the icon panes are disabled and take no clicks.
  EXPECT_EQ(bar->PaneWidget(9)->property("iconState").toInt(), CKVStatusBarState::kDisabled);
  EXPECT_FALSE(bar->OnLeftButtonDown(Centre(9)));
  Pump();
  EXPECT_FALSE(Routed(902));

  // A view makes them available.
  StatusBarViewActivated(true, 2);
  // The icon panes are numbered five higher in the bar than in the state class, so the facing pane
  // is 3 there and 8 here.
  EXPECT_EQ(bar->PaneWidget(8)->property("iconState").toInt(), CKVStatusBarState::kActive);
  bar->OnMouseMovePoint(Centre(6));
  EXPECT_EQ(bar->PaneWidget(6)->property("iconState").toInt(), CKVStatusBarState::kHot);
  bar->OnMouseMovePoint(QPoint(-1, -1));
  EXPECT_EQ(bar->PaneWidget(6)->property("iconState").toInt(), CKVStatusBarState::kNormal);
  EXPECT_TRUE(bar->OnLeftButtonDown(Centre(9)));
  // The click only posts the command; it is routed when the event loop runs.
  Pump();
  EXPECT_TRUE(Routed(902));
  EXPECT_TRUE(bar->OnLeftButtonDown(Centre(7)));
  Pump();
  EXPECT_TRUE(Routed(905));
}

TEST_F(StatusBarTest, TextPanesOpenGoToPageSetupAndTheZoomMenu) {
  ASSERT_TRUE(Start("-r"));
  ASSERT_NE(m_app->OpenDocumentFile(TempFile("a.ruz").string()), nullptr);
  Frame()->resize(1400, 700);
  Pump(1);
  CKVStatusBar* bar = Bar();
  EXPECT_TRUE(bar->OnLeftButtonDown(Centre(CKVStatusBar::kPosition)));
  Pump();
  EXPECT_TRUE(Routed(32876));
  // The mask leaves just the field of the request that tells where to go, so other flags do not
  // matter.
  EXPECT_EQ(m_app->GetRequestFlags() & REQ_GOTO_FIELD, 0x300u);
  // No view here takes Page Setup: image information instead.
  m_routed.clear();
  EXPECT_TRUE(bar->OnLeftButtonDown(Centre(CKVStatusBar::kRecognized)));
  Pump();
  // Both numbers are recorded: Page Setup is tried first, and as no view takes it the second
  // command follows.
  EXPECT_TRUE(Routed(32818));
  EXPECT_TRUE(Routed(32815));
  EXPECT_TRUE(bar->OnLeftButtonDown(Centre(CKVStatusBar::kZoom)));
  Pump();
  QMenu* menu = bar->ZoomMenu();
  EXPECT_TRUE(menu->isVisible());
  ASSERT_GE(menu->actions().size(), 14);
  EXPECT_EQ(menu->actions()[0]->text(), "8%");
  menu->close();
}
