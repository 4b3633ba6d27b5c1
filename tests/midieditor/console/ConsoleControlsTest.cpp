// The console controls' repeat timing, slider mapping and pop-up placement.
#include <gtest/gtest.h>

#include <vector>

#include "midieditor/console/ConsoleControls.h"

using namespace cant::console;

namespace {

TEST(ConsoleControls, AHeldPressStepsAtOnceThenAfter350And150ThenEvery50UntilThePointer) {
  // 0..100 over 200 pixels, thumb 10 pixels at position 10 (pixel 20); press at pixel 60.
  const SliderTravel travel{0, 200, 0, 100};
  CSliderPress press(travel, 10, 10);
  press.Press(60);
  EXPECT_EQ(press.GetSteps(), 1);
  std::vector<int> stepTimes;
  for (int ms = CMCRepetition::kTimerMs; ms <= 5000; ms += CMCRepetition::kTimerMs) {
    const int before = press.GetSteps();
    press.OnRepeatTimer();
    if (press.GetSteps() > before) stepTimes.push_back(ms);
  }
  ASSERT_GE(stepTimes.size(), 4u);
  EXPECT_EQ(stepTimes[0], 350);
  EXPECT_EQ(stepTimes[1], 500);
  EXPECT_EQ(stepTimes[2], 550);
  EXPECT_EQ(stepTimes[3], 600);
  // It stopped with the thumb's far edge at or past the pointer.
  EXPECT_GE(travel.PixelOf(press.GetPosition()) + 10, 60);
  EXPECT_LT(travel.PixelOf(press.GetPosition() - 1) + 10, 60);
  press.Release();
  EXPECT_FALSE(press.OnRepeatTimer());
}

TEST(ConsoleControls, ThePointerOutsideHoldsTheRepeat) {
  CSliderPress press({0, 200, 0, 100}, 10, 50);
  press.Press(0);
  press.TrackPointer(false);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(press.OnRepeatTimer());
  EXPECT_EQ(press.GetSteps(), 1);
  press.TrackPointer(true);
  for (int i = 0; i < 7; ++i) press.OnRepeatTimer();
  EXPECT_EQ(press.GetSteps(), 2);
  EXPECT_EQ(press.GetPosition(), 48);
}

TEST(ConsoleControls, ThumbAndPositionMapBothWays) {
  const SliderTravel travel{3, 103, 20, 300};
  EXPECT_EQ(travel.PixelOf(20), 3);
  EXPECT_EQ(travel.PixelOf(300), 103);
  EXPECT_EQ(travel.PositionAt(53), 160);
  EXPECT_EQ(travel.PositionAt(-50), 20);
  EXPECT_EQ(travel.PositionAt(500), 300);
  const SliderTravel empty{0, 100, 5, 5};
  EXPECT_EQ(empty.PixelOf(5), 50);
  EXPECT_EQ(empty.PositionAt(70), 0);
}

TEST(ConsoleControls, ThePopupUnrollsAroundTheCurrentItem) {
  struct Case {
    int count, selection;
    int rows, topIndex;
    bool scrolling;
  };
  const Case cases[] = {{5, 2, 5, 0, false}, {20, 10, 9, 6, true}, {20, 0, 9, 0, true}, {20, 19, 9, 11, true},
                        {1, 0, 1, 0, false}};
  for (const Case& c : cases) {
    const PopupLayout p = LayOutPopup(100, 500, 60, 14, c.count, c.selection, 14, 0, 2000);
    EXPECT_EQ(p.rows, c.rows) << c.count << "/" << c.selection;
    EXPECT_EQ(p.topIndex, c.topIndex) << c.count << "/" << c.selection;
    EXPECT_EQ(p.scrolling, c.scrolling);
    EXPECT_EQ(p.width, c.scrolling ? 71 : 60);
    EXPECT_EQ(p.height, c.rows * 14 + 2);
    // The selected row's middle is the box's middle.
    EXPECT_EQ(p.top + 1 + (c.selection - p.topIndex) * 14 + 7, 507) << c.count << "/" << c.selection;
  }
  // Near the bottom of the work area the pop-up moves up to stay inside.
  const PopupLayout low = LayOutPopup(100, 990, 60, 14, 20, 19, 14, 0, 1000);
  EXPECT_EQ(low.top + low.height, 1000);
}

}  // namespace
