// The playback console window on a real song, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <set>

#include "../MidiEditorSong.h"
#include "midi/model/MidiInstrument.h"
#include "midieditor/console/MidiConsoleWindow.h"

namespace {

TEST(ConsoleWindow, AStripPerTrackAndInstrumentAndTheGeneralTransposition) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  const auto strips = cant::console::BuildStrips(s.song.get());
  EXPECT_EQ(console.GetStripCount(), static_cast<int>(strips.size()));
  std::set<CMidiTrack*> tracks;
  bool drums = false;
  for (const auto& strip : strips) {
    tracks.insert(strip.track);
    drums = drums || strip.instrument->GetChannel() == 9;
  }
  EXPECT_EQ(tracks.size(), 3u);
  EXPECT_TRUE(drums);
  EXPECT_EQ(console.GetTranspositionBox()->count(), 49);
  EXPECT_EQ(console.GetTranspositionBox()->currentText(), "0");
  EXPECT_TRUE(console.windowFlags() & Qt::FramelessWindowHint);

  // Muting a strip shows in its box and the instrument.
  auto mutes = console.findChildren<QCheckBox*>("21209");
  ASSERT_EQ(mutes.size(), static_cast<qsizetype>(strips.size()));
  mutes[0]->click();
  EXPECT_TRUE(strips[0].instrument->IsMuted());
  EXPECT_TRUE(mutes[0]->isChecked());
}

}  // namespace
