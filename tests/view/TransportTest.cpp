// The score document's transport: Play-Pause, Stop and Rewind from the menu, the keys and the
// mini console's buttons, played through the real playback window and player into an engine
// on a simulated clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/framework/CmdTarget.h"
#include "app/framework/CommandIds.h"
#include "app/framework/View.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A MIDI view that keeps the hint codes it is sent.
class HintView : public CView {
 public:
  UINT GetViewKindMask() const override { return 0x2; }
  void OnUpdate(CView*, intptr_t hint, void*) override { codes.push_back(static_cast<int32_t>(hint)); }
  std::vector<int32_t> codes;
};

std::vector<int32_t> g_sunk;
bool g_jukebox = false;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::test::UseFreshProfile();
    DefineApplicationSettings(app, view_test::SettingsSources());
    cant::SetAppProperties(&app);
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, false);
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
    g_sunk.clear();
    g_jukebox = false;
    CCantorelle4Doc::SetTransportHintSink([](CCantorelle4Doc&, int32_t hint) { g_sunk.push_back(hint); });
    CCantorelle4Doc::SetJukeboxQuery([] { return g_jukebox; });
  }
  void TearDown() override {
    if (doc) {
      doc->RemoveView(&view);
      doc->OnCloseDocument();
      doc.reset();
    }
    CCantorelle4Doc::SetTransportHintSink(nullptr);
    CCantorelle4Doc::SetJukeboxQuery(nullptr);
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
    cant::SetAppProperties(nullptr);
  }
  void OpenSong() {
    doc = std::make_unique<CCantorelle4Doc>();
    ASSERT_TRUE(doc->OnOpenDocument((cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").string()));
    doc->AddView(&view);
  }
  bool Enabled(UINT id) {
    CCmdUI ui(id);
    doc->OnUpdateCmdMsg(ui);
    return ui.IsEnabled();
  }
  void Pump(int64_t ms) {
    for (int64_t t = 0; t < ms; ++t) {
      clock.AdvanceUs(1000);
      if (GetTimerEngine()) GetTimerEngine()->Process();
      QCoreApplication::processEvents();
    }
  }
  void PlayToEnd() {
    for (int t = 0; t < 60000 && playback->IsPlaying(); t += 10) Pump(10);
  }
  struct On {
    double ms;
    int32_t tick;
    uint32_t key;
  };
  std::vector<On> NoteOns() const {
    std::vector<On> out;
    for (const auto& e : capture->Entries())
      if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) out.push_back({e.ms, e.tick, e.message >> 8 & 0x7F});
    return out;
  }

  IPropertiesOwner app;
  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
  std::unique_ptr<CCantorelle4Doc> doc;
  HintView view;
};

// Without a song, or while the jukebox plays, the transport is off and does nothing.
TEST_F(TransportTest, OffWithoutASongOrWhileTheJukeboxPlays) {
  doc = std::make_unique<CCantorelle4Doc>();
  doc->AddView(&view);
  for (UINT id : {ID_PLAY_PAUSE, ID_PLAY_PAUSE_KEY, ID_STOP, ID_REWIND, ID_SET_PLAY_RANGE, ID_TRANSPORT_TO_BEGINNING,
                  ID_TRANSPORT_STOP, ID_TRANSPORT_PLAY_PAUSE, ID_TRANSPORT_RECORD})
    EXPECT_FALSE(Enabled(id)) << id;
  doc->RemoveView(&view);
  OpenSong();
  // Idle: Play is on; Stop and Rewind have nothing to act on, Record nothing armed.
  for (UINT id : {ID_PLAY_PAUSE, ID_PLAY_PAUSE_KEY, ID_TRANSPORT_PLAY_PAUSE}) EXPECT_TRUE(Enabled(id)) << id;
  for (UINT id : {ID_STOP, ID_REWIND, ID_TRANSPORT_STOP, ID_TRANSPORT_TO_BEGINNING, ID_TRANSPORT_RECORD})
    EXPECT_FALSE(Enabled(id)) << id;
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  Pump(300);
  for (UINT id : {ID_PLAY_PAUSE, ID_STOP, ID_REWIND, ID_TRANSPORT_STOP, ID_TRANSPORT_TO_BEGINNING})
    EXPECT_TRUE(Enabled(id)) << id;
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));  // paused: Stop and Rewind stay on
  for (UINT id : {ID_STOP, ID_REWIND}) EXPECT_TRUE(Enabled(id)) << id;
  g_jukebox = true;
  for (UINT id : {ID_PLAY_PAUSE, ID_STOP, ID_REWIND, ID_TRANSPORT_PLAY_PAUSE}) EXPECT_FALSE(Enabled(id)) << id;
  g_sunk.clear();
  EXPECT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  EXPECT_FALSE(playback->IsPlaying());
  EXPECT_TRUE(g_sunk.empty());
}

// Play-Pause from the menu plays, from the space bar's command pauses at the tick it reached,
// from the console's button continues: the same notes as one straight run, each once, and
// after the pause exactly as late as the pause was long. Each press tells of the change.
TEST_F(TransportTest, PlayPausePausesAndContinuesWithoutAGapOrARepeat) {
  OpenSong();
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  PlayToEnd();
  const std::vector<On> straight = NoteOns();
  ASSERT_GE(straight.size(), 6u);

  ASSERT_TRUE(doc->OnCmdMsg(ID_REWIND));
  capture->Clear();
  const double start = clock.NowUs() / 1000.0;
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  ASSERT_TRUE(playback->IsPlaying());
  const double firstAt = NoteOns().empty() ? start : NoteOns().front().ms;
  size_t told = g_sunk.size();
  EXPECT_GT(told, 0u);
  Pump(static_cast<int64_t>(straight[3].ms - straight[0].ms) + 100);  // four notes in
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE_KEY));
  EXPECT_GT(g_sunk.size(), told);
  told = g_sunk.size();
  EXPECT_FALSE(playback->IsPlaying());
  const int32_t pausedAt = playback->GetPlayer()->GetCurrentTick();
  const size_t played = NoteOns().size();
  EXPECT_EQ(played, 4u);
  Pump(700);
  EXPECT_EQ(NoteOns().size(), played);
  EXPECT_EQ(playback->GetPlayer()->GetCurrentTick(), pausedAt);
  ASSERT_TRUE(doc->OnCmdMsg(ID_TRANSPORT_PLAY_PAUSE));
  EXPECT_TRUE(playback->IsPlaying());
  EXPECT_GT(g_sunk.size(), told);
  PlayToEnd();
  const std::vector<On> resumed = NoteOns();
  ASSERT_EQ(resumed.size(), straight.size());
  const double pause = 700;
  // Within two ticks: the pause falls between ticks, and the clock moves in steps of 1 ms.
  const double tickMs = (straight[1].ms - straight[0].ms) / (straight[1].tick - straight[0].tick);
  for (size_t i = 0; i < resumed.size(); ++i) {
    EXPECT_EQ(resumed[i].key, straight[i].key) << i;
    EXPECT_EQ(resumed[i].tick, straight[i].tick) << i;
    const double late = i < played ? 0 : pause;
    EXPECT_NEAR(resumed[i].ms - firstAt, straight[i].ms - straight[0].ms + late, 2 * tickMs) << i;
  }
  for (int32_t hint : g_sunk) EXPECT_EQ(hint, 13);
}

// Stop ends the run and resets the player; Rewind does too, moves the start to the song's
// beginning and tells the MIDI views (hint 12); the consoles hear of the stop (hint 13).
TEST_F(TransportTest, StopResetsAndRewindMovesTheStartToTheBeginning) {
  OpenSong();
  ASSERT_TRUE(doc->OnCmdMsg(ID_TRANSPORT_PLAY_PAUSE));
  Pump(800);
  ASSERT_TRUE(doc->OnCmdMsg(ID_STOP));
  EXPECT_FALSE(playback->IsPlaying());
  EXPECT_TRUE(playback->GetPlayer()->IsResetState());

  doc->GetMidi()->SetPlayStartPosition(480);
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  Pump(800);
  view.codes.clear();
  g_sunk.clear();
  ASSERT_TRUE(doc->OnCmdMsg(ID_TRANSPORT_TO_BEGINNING));
  EXPECT_FALSE(playback->IsPlaying());
  EXPECT_TRUE(playback->GetPlayer()->IsResetState());
  EXPECT_EQ(doc->GetMidi()->GetPlayStartPosition(), -1);
  ASSERT_FALSE(view.codes.empty());
  EXPECT_EQ(view.codes.back(), 12);
  EXPECT_NE(std::find(view.codes.begin(), view.codes.end(), 13), view.codes.end());
  EXPECT_FALSE(g_sunk.empty());
}

// Stop goes back to the start: Play after Stop plays the song from its first note again, and
// the guide says so (Play after a pause goes on, Play after Stop does not).
TEST_F(TransportTest, PlayAfterStopBeginsAgainAsTheGuideSays) {
  OpenSong();
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  Pump(1500);
  const std::vector<On> first = NoteOns();
  ASSERT_GE(first.size(), 2u);
  ASSERT_TRUE(doc->OnCmdMsg(ID_STOP));
  capture->Clear();
  ASSERT_TRUE(doc->OnCmdMsg(ID_PLAY_PAUSE));
  Pump(300);
  ASSERT_FALSE(NoteOns().empty());
  EXPECT_EQ(NoteOns().front().tick, first.front().tick);
  EXPECT_EQ(NoteOns().front().key, first.front().key);

  const fs::path source = cant::test::TestDataDir().parent_path().parent_path();
  const std::string guide = cant::test::ReadFileBytes(source / "data/help/quick-reference.html");
  EXPECT_EQ(guide.find("Play goes on from where the last play stopped"), std::string::npos);
  EXPECT_NE(guide.find("<b>Stop</b> ends playing and goes\nback to the start"), std::string::npos);
}

}  // namespace
