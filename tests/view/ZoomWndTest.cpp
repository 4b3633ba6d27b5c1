// The Scan View window: its owners, its page image, its zoom entries, its profile entries and
// closing through the owner's toggle.
#include <gtest/gtest.h>

#include <QMenu>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"
#include "view/ZoomWnd.h"

namespace {

namespace fs = std::filesystem;
using cant::view::CZoomWnd;
using cant::view::IScanViewOwner;

// A minimal owner that logs each painted zoom value and each command id, so a test can see what
// the window asked of it. Erasing returns false and draws nothing.
class FakeOwner : public QObject, public IScanViewOwner {
 public:
  void PaintScanView(QPainter&, const QSize&, int value) override { painted.push_back(value); }
  bool EraseScanView(QPainter&, const QSize&, int) override { return false; }
  void OnScanViewCommand(UINT id) override {
    commands.push_back(id);
    // Hiding here plays the owner's part in closing. A test that leaves the pointer null gets the
    // command recorded and nothing more.
    if (window) window->hide();
  }
  std::vector<int> painted;
  std::vector<UINT> commands;
  CZoomWnd* window = nullptr;
};

class ZoomWndTest : public ::testing::Test {
 protected:
  // The window keeps its flags and place in the profile, so a fresh one stops one test's zoom from
  // becoming the next test's starting zoom.
  void SetUp() override { cant::test::UseFreshProfile(); }
};

TEST_F(ZoomWndTest, ANinthOwnerPushesOutTheOldestAndActivatingSwapsWithTheFirst) {
  CZoomWnd window;
  std::vector<std::unique_ptr<FakeOwner>> owners;
  for (int i = 0; i < 9; ++i) {
    owners.push_back(std::make_unique<FakeOwner>());
    // The count grows 1, 2, up to 8 and stays at 8 for the ninth owner, because the list holds
    // eight.
    EXPECT_EQ(window.AddOwner(owners.back().get()), std::min(i + 1, 8));
  }
  EXPECT_EQ(window.GetCurrentOwner(), owners[8].get());
  // Newest first, the slots now hold owners 8, 7, 6, 5, 4, 3, 2, 1; owner 0 fell off the end.
  EXPECT_EQ(window.GetOwner(7), owners[1].get());
  // An owner not in the list gives 8, one past the last slot, whereas null gives 0 and changes
  // nothing.
  EXPECT_EQ(window.ActivateOwner(owners[0].get()), 8);  // pushed out
  EXPECT_EQ(window.ActivateOwner(nullptr), 0);
  // The result is the slot where the owner was found. Owner 3 in slot 5 trades places with owner 8
  // in slot 0, giving 3, 7, 6, 5, 4, 8, 2, 1; the others stay put.
  EXPECT_EQ(window.ActivateOwner(owners[3].get()), 5);
  EXPECT_EQ(window.GetCurrentOwner(), owners[3].get());
  EXPECT_EQ(window.GetOwner(5), owners[8].get());
  // Adding the first owner again changes nothing; a removed owner's later ones move up.
  EXPECT_EQ(window.AddOwner(owners[3].get()), 8);
  // Seven remain: 7, 6, 5, 4, 8, 2, 1. Owner 7 becomes current by moving up into slot 0.
  EXPECT_EQ(window.RemoveOwner(owners[3].get()), 7);
  EXPECT_EQ(window.GetCurrentOwner(), owners[7].get());
  // An owner that is gone is no longer the current one.
  owners[7].reset();
  EXPECT_EQ(window.GetCurrentOwner(), owners[6].get());
}

TEST_F(ZoomWndTest, TheSameFileAndPageDoNotLoadAgain) {
  const fs::path dir = cant::test::MakeTempDir("zoom-wnd");
  std::vector<cant::ImageBuffer*> pages = {cant::ImageCreateBilevel(50, 40), cant::ImageCreateBilevel(60, 40)};
  const std::string path = (dir / "Scan.tif").string();
  ASSERT_EQ(cant::ImageSaveArray(path.c_str(), pages.data(), 2, 40), 0);
  // The pages are on disk by now, so the buffers can go before the window reads the file.
  for (auto* p : pages) cant::ImageFree(p);
  const std::string otherCase = (dir / "SCAN.TIF").string();
  const std::string missing = (dir / "none.tif").string();
  CZoomWnd window;
  struct Step {
    const std::string* path;
    int page;
    int result;
    int loads;
    bool loaded;
  };
  // A result of 1 means a new image was loaded. The name in other case counts as the same file, so
  // it loads nothing. The missing file is not counted as a load but drops the image, which is why
  // page 2 has to load again (2 to 3). Page 9 is beyond the two saved pages: the attempt is
  // counted (3 to 4), yet no image is left.
  const std::vector<Step> steps = {
      {&path, 1, 1, 1, true},      {&path, 1, 0, 1, true},   {&otherCase, 1, 0, 1, true},
      {&path, 2, 1, 2, true},      {&missing, 1, 0, 2, false}, {&path, 2, 1, 3, true},
      {nullptr, 0, 0, 3, false},   {&path, 9, 0, 4, false},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(window.SetImageFile(steps[i].path, steps[i].page), steps[i].result);
    EXPECT_EQ(window.GetLoadCount(), steps[i].loads);
    EXPECT_EQ(window.HasImage(), steps[i].loaded);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(ZoomWndTest, OnlyTheCurrentZoomIsCheckedAndOwnerCommandsFindTheirEntries) {
  CZoomWnd window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(window.GetFlags(), CZoomWnd::kDefaultFlags);
  EXPECT_EQ(window.GetZoomPercent(), 25);
  struct Case {
    int entry;
    std::vector<bool> checked;
    int percent;
  };
  for (const Case& c : {Case{0, {true, false, false, false}, 100}, Case{1, {false, true, false, false}, 50},
                        Case{2, {false, false, true, false}, 25}}) {
    EXPECT_EQ(window.SetZoom(c.entry), c.entry);
    std::vector<bool> checked;
    for (int e = 0; e < 4; ++e) checked.push_back(window.IsZoomChecked(e));
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(window.GetZoomPercent(), c.percent);
    QMenu menu;
    window.FillMenu(menu);
    std::vector<bool> menuChecks;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) menuChecks.push_back(a->isChecked());
    // The menu has three entries besides separators, so the fourth zoom entry is left out of the
    // comparison.
    EXPECT_EQ(menuChecks, std::vector<bool>(c.checked.begin(), c.checked.begin() + 3));
  }
  // Entries run from 0 to 3; a number past them is refused with -1.
  EXPECT_EQ(window.SetZoom(4), -1);
  EXPECT_TRUE(window.FollowsPointer());
  EXPECT_EQ(CZoomWnd::FindZoomByCommand(285), 0);
  EXPECT_EQ(CZoomWnd::FindZoomByCommand(287), 2);
  // Command 288 is the toggle sent to the owner on closing, not a zoom, so it finds no entry.
  EXPECT_EQ(CZoomWnd::FindZoomByCommand(288), -1);
}

TEST_F(ZoomWndTest, ClosingAsksTheOwnerToToggleAndFlagsAndPlaceAreKeptInTheProfile) {
  // This must be written before Create, which takes its zoom from it: 65794 gives 50 percent.
  // Choosing entry 0 later lowers the stored word by one to 65793, which gives 100 percent, and
  // its other bits stay as they were.
  cant::WriteProfileInt("Settings", "ZoomWndFlags", 65794);
  {
    CZoomWnd window;
    window.Create();
    EXPECT_EQ(window.GetZoomPercent(), 50);
    window.setGeometry(30, 40, 200, 150);
    window.SetZoom(0);
    FakeOwner owner;
    owner.window = &window;
    window.AddOwner(&owner);
    window.show();
    window.close();
    // Closing sends the command exactly once, and the window disappears because the owner hides
    // it.
    EXPECT_EQ(owner.commands, std::vector<UINT>{288});
    EXPECT_FALSE(window.isVisible());
    // Without an owner it hides itself.
    window.RemoveOwner(&owner);
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_EQ(cant::GetProfileInt("Settings", "ZoomWndFlags", 0), 65793);
  CZoomWnd again;
  again.Create();
  EXPECT_EQ(again.GetZoomPercent(), 100);
  EXPECT_EQ(again.geometry().size(), QSize(200, 150));
}

}  // namespace
