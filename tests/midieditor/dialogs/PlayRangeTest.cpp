// The play range on a real song: stored 0-based, checked, and reset by Cancel.
#include <gtest/gtest.h>

#include "../MidiEditorSong.h"
#include <QPushButton>
#include <QSpinBox>

#include "midieditor/dialogs/PlayRange.h"
#include "midieditor/dialogs/PlayRangeDialog.h"

using namespace cant::midiedit;

namespace {

// The tests store a range of bars in a loaded song and check it as tick positions. A second range
// object then loads it, which shows that the song itself holds the range. The dialog test does the
// same through the buttons, with callbacks that count the rewinds and plays.
TEST(PlayRange, AMiddleRangeIsStoredFromZeroAndReadBack) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidi& song = *s.song;
  ASSERT_GE(song.GetMeasureCount(), 8);
  CPlayRange range;
  range.Load(song, false);
  EXPECT_EQ(range.from, 1);
  EXPECT_EQ(range.to, song.GetMeasureCount());

  range.from = 3;
  range.to = 7;
  ASSERT_TRUE(range.Apply(song));
  // Bars 3 to 7 include both ends: the start is bar index 2, and the end is the start of index 7,
  // just after the seventh bar.
  EXPECT_EQ(song.GetPlayRangeStartTicks(), song.BarBeatTickToTicks(2, 0, 0));
  EXPECT_EQ(song.GetPlayRangeEndTicks(), song.BarBeatTickToTicks(7, 0, 0));
  CPlayRange again;
  again.Load(song, true);
  EXPECT_EQ(again.from, 3);
  EXPECT_EQ(again.to, 7);
  EXPECT_TRUE(again.loop);

  // 5 to 3: refused, nothing stored.
  again.from = 5;
  again.to = 3;
  EXPECT_FALSE(again.Apply(song));
  EXPECT_FALSE(again.RangeMessage().empty());
  // The start is still that of bar 3, not of the refused bar 5.
  EXPECT_EQ(song.GetPlayRangeStartTicks(), song.BarBeatTickToTicks(2, 0, 0));

  // Cancel: the whole piece without loop.
  again.SetWholePiece(song);
  EXPECT_FALSE(again.loop);
  EXPECT_EQ(song.GetPlayRangeStartTicks(), 0);
  CPlayRange whole;
  whole.Load(song, false);
  EXPECT_EQ(whole.from, 1);
  EXPECT_EQ(whole.to, song.GetMeasureCount());
}

TEST(PlayRange, TheDialogsButtons) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiPlayRangeDialog dialog(s.song.get(), false);
  int rewinds = 0, plays = 0;
  // Starting from true, a false later proves that storeLoop was called.
  bool loop = true;
  dialog.rewind = [&] { ++rewinds; };
  dialog.play = [&] { ++plays; };
  dialog.storeLoop = [&](bool on) { loop = on; };
  dialog.GetFromBox()->setValue(3);
  dialog.GetToBox()->setValue(7);
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(rewinds, 1);
  EXPECT_FALSE(loop);
  EXPECT_EQ(s.song->GetPlayRangeStartTicks(), s.song->BarBeatTickToTicks(2, 0, 0));
  dialog.findChild<QPushButton*>("1024")->click();
  EXPECT_EQ(dialog.GetFromBox()->value(), 1);
  dialog.findChild<QPushButton*>("1027")->click();
  EXPECT_EQ(s.song->GetPlayRangeStartTicks(), 0);
  // The count is taken after both clicks, so together they add just one rewind to the one from
  // playing.
  EXPECT_EQ(rewinds, 2);
}

}  // namespace
