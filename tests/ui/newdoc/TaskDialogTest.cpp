// The task window: its buttons with and without a recent score, the commands they post, the
// description under the mouse, and closing it from outside.
#include <gtest/gtest.h>

#include "support/AppSettingsSources.h"
#include "base/PropertiesOwner.h"
#include "support/TestEnv.h"
#include "ui/newdoc/TaskDialog.h"

namespace {

int Shown(CTaskDlg& dialog) {
  int n = 0;
  for (int id = 100; id < 108; ++id) n += dialog.Control(id)->isVisibleTo(&dialog) ? 1 : 0;
  return n;
}

}  // namespace

TEST(TaskWindow, ButtonsCommandsDescriptionsAndClosing) {
  cant::test::UseFreshProfile();
  IPropertiesOwner settings;
  cant::test::DefineTestAppSettings(settings);
  {
    CTaskDlg empty(&settings);
    EXPECT_EQ(Shown(empty), 7);
    EXPECT_FALSE(empty.Control(2110)->isVisibleTo(&empty));
  }
  settings.SetString(CTaskDlgModel::kSetRecentScore, "/music/song.ruz");
  std::vector<uint32_t> posted;
  CTaskDlg dialog(&settings);
  dialog.postCommand = [&](uint32_t c) { posted.push_back(c); };
  EXPECT_EQ(Shown(dialog), 8);
  EXPECT_EQ(CTaskDlg::Current(), &dialog);
  dialog.OnHover(100, true);
  EXPECT_EQ(dialog.Model().GetDescription(), "Open Recent Score\n/music/song.ruz");
  // The next button reports first; the late leave of the first keeps the new text.
  dialog.OnHover(101, true);
  dialog.OnHover(100, false);
  EXPECT_EQ(dialog.Model().GetDescription(), "Browse for Score");
  dialog.OnHover(101, false);
  EXPECT_EQ(dialog.Model().GetDescription(), "");
  dialog.show();
  dialog.OnButton(105);
  EXPECT_EQ(posted, (std::vector<uint32_t>{63530}));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(CTaskDlg::Current(), nullptr);
  EXPECT_EQ(CTaskDlgModel::CommandOf(107), 63528u);
  // Closing from outside: with one open it ends, without one nothing happens.
  CTaskDlg::CloseIfOpen();
  CTaskDlg other(&settings);
  other.show();
  CTaskDlg::CloseIfOpen();
  EXPECT_FALSE(other.isVisible());
  EXPECT_EQ(CTaskDlg::Current(), nullptr);
}
