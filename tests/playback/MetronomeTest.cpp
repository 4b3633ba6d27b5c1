// The main window's metronome options: Metronome turns the recording's click off and on (the
// count-in included), Metronome Settings changes the click's key, which the next recording
// sounds on the synthesiser.
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <cmath>

#include "app/framework/WinApp.h"
#include "base/PropertiesOwner.h"
#include "midieditor/dialogs/MetronomeDialog.h"
#include "playback/PlaybackFixture.h"
#include "playback/record/MidiRecorder.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace cant::test {
namespace {

constexpr UINT kMetronome = 22453;
constexpr UINT kMetronomeSettings = 22474;
constexpr UINT kExternalTimer = 22450;
constexpr UINT kSynchroStart = 22451;

bool HaveSoundFont() { return std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2"); }

class MetronomeTest : public PlaybackTest {
 protected:
  void SetUp() override {}

  // The song, the playback settings with their stored defaults and the commands; with
  // `sound`, the synthesiser renders into a WAV file.
  void Start(bool sound) {
    InstallUndoOperations();
    Build(sound);
    settings.CreateInternalSet(false);
    for (UINT id : {1429u, 1431u, 1432u, 1433u}) settings.AddBool(id, false, true);
    for (UINT id : {1430u, 1440u}) settings.AddBool(id, false, false);
    const std::pair<UINT, int> values[] = {{1434, 42}, {1435, 42}, {1436, 120}, {1437, 90},
                                           {1438, 0},  {1439, 9},  {1441, 2}};
    for (const auto& [id, v] : values) settings.AddInt(id, false, v);
    cant::SetAppProperties(&settings);
    cant::midiedit::InstallMetronomeCommands(&app);
    undoDocument.song = song.get();
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &document.counter);
    document.transaction = transaction.get();
    part = AddPart(1, 4);
    player = dynamic_cast<CMidiPlayer*>(song->GetPlayer(true));
    ASSERT_NE(player, nullptr);
    playback->AttachPlayer(player);
    devices->SetInputMask(2);  // a keyboard to record from
    if (sound) StartWav();
  }
  void TearDown() override {
    if (playback && playback->IsPlaying()) playback->Stop();
    document.transaction = nullptr;
    transaction.reset();
    cant::SetAppProperties(nullptr);
    PlaybackTest::TearDown();
  }

  bool Checked(UINT id) {
    CCmdUI ui(id);
    EXPECT_TRUE(app.OnUpdateCmdMsg(ui)) << id;
    EXPECT_TRUE(ui.IsEnabled()) << id;
    return ui.IsChecked();
  }

  // Records into the track through the two bars of count-in and one bar more, then stops;
  // returns the note-ons sent meanwhile (nothing is played in: each is a click).
  std::vector<NoteEvent> RecordThreeBars() {
    const size_t before = Notes(true).size();
    player->Reset();
    EXPECT_TRUE(StartSongRecording(*song, {Track(part, 0)}, {128}, {}, kRecordInput));
    EXPECT_TRUE(playback->IsRecording());
    Pump(6000);
    playback->Stop();
    Pump(500);
    const auto all = Notes(true);
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  // Metronome Settings, its pitches set to `key` and confirmed.
  void SetClickKeyInTheDialog(int key) {
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<CMidiMetronomeDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      for (const char* name : {"21039", "21043"}) {
        auto* box = dialog->findChild<QComboBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        box->setCurrentIndex(box->findData(key));
      }
      answered = true;
      dialog->accept();
    });
    poll.start();
    EXPECT_TRUE(app.OnCmdMsg(kMetronomeSettings));
    poll.stop();
    EXPECT_TRUE(answered);
  }

  // The level of the clicks' sound above `hz` relative to all of it (a one-pole high-pass
  // against the whole): a hi-hat is mostly above, a bass drum hardly.
  static double HighShare(const AudioClip& clip, double hz) {
    const double rc = 1.0 / (2.0 * M_PI * hz);
    const double dt = 1.0 / clip.sampleRate;
    const double a = rc / (rc + dt);
    double prevIn = 0, prevOut = 0, high = 0, all = 0;
    for (size_t i = 0; i < clip.Frames(); ++i) {
      const double in = clip.Mono(i);
      const double out = a * (prevOut + in - prevIn);
      prevIn = in;
      prevOut = out;
      high += out * out;
      all += in * in;
    }
    return all > 0 ? high / all : 0;
  }

  IPropertiesOwner settings;
  CWinApp app;
  SongUndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  CMidiPart* part = nullptr;
  CMidiPlayer* player = nullptr;
};

TEST_F(MetronomeTest, MetronomeOffRecordsAndPlaysWithoutAClick) {
  Start(false);
  ASSERT_TRUE(Checked(kMetronome));
  const auto clicks = RecordThreeBars();
  ASSERT_GE(clicks.size(), 12u);  // the count-in's eight and the bar's four
  for (const auto& c : clicks) EXPECT_EQ(c.message & 0x0F, 9u) << std::hex << c.message;

  EXPECT_TRUE(app.OnCmdMsg(kMetronome));
  EXPECT_FALSE(Checked(kMetronome));
  EXPECT_FALSE(settings.GetBool(1431));
  EXPECT_TRUE(RecordThreeBars().empty());

  // Played, the song sounds its own notes and nothing else.
  AddNote(Track(part, 0), 0, 0, 100, 60, Instrument(0));
  const size_t before = Notes(true).size();
  player->Reset();
  song->StartPlayback();
  PlayToEnd();
  const auto played = Notes(true);
  ASSERT_EQ(played.size(), before + 1);
  EXPECT_EQ(played.back().message & 0xFFFF, 0x3C90u);

  // On again: the clicks are back.
  EXPECT_TRUE(app.OnCmdMsg(kMetronome));
  EXPECT_TRUE(Checked(kMetronome));
  EXPECT_GE(RecordThreeBars().size(), 12u);
}

TEST_F(MetronomeTest, ExternalTimerAndSynchroStartToggleTheirSettings) {
  Start(false);
  const std::pair<UINT, UINT> commands[] = {{kExternalTimer, 1430}, {kSynchroStart, 1440}};
  for (const auto& [command, setting] : commands) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(Checked(command));
    EXPECT_TRUE(app.OnCmdMsg(command));
    EXPECT_TRUE(Checked(command));
    EXPECT_TRUE(settings.GetBool(setting));
    EXPECT_TRUE(app.OnCmdMsg(command));
    EXPECT_FALSE(settings.GetBool(setting));
  }
  // The external timer is one of the mode flags a run starts with.
  EXPECT_TRUE(app.OnCmdMsg(kExternalTimer));
  EXPECT_EQ(GetMetronomeModeFlags() & 1, 1);
}

// A bass drum (35) in place of the hi-hat (42): the clicks come on the new key and the
// render's sound moves down.
TEST_F(MetronomeTest, TheKeyChosenInMetronomeSettingsIsHeard) {
  if (!HaveSoundFont()) GTEST_SKIP() << "no General MIDI SoundFont (fluid-soundfont-gm)";
  Start(true);
  const auto hihat = RecordThreeBars();
  ASSERT_GE(hihat.size(), 12u);
  for (const auto& c : hihat) EXPECT_EQ(c.message >> 8 & 0x7F, 42u);
  const AudioClip before = FinishWav();
  const size_t hihatOnsets = DetectOnsets(before).size();
  EXPECT_GE(hihatOnsets, 12u);

  SetClickKeyInTheDialog(35);
  EXPECT_EQ(settings.GetInt(1434), 35);
  EXPECT_EQ(settings.GetInt(1435), 35);
  StartWav();
  const auto drum = RecordThreeBars();
  ASSERT_GE(drum.size(), 12u);
  for (const auto& c : drum) EXPECT_EQ(c.message >> 8 & 0x7F, 35u);
  const AudioClip after = FinishWav();
  EXPECT_GE(DetectOnsets(after).size(), 12u);
  EXPECT_GT(after.Rms(0, 6), 1e-3);

  const double highBefore = HighShare(before, 2000);
  const double highAfter = HighShare(after, 2000);
  EXPECT_GT(highBefore, 0.3);
  EXPECT_LT(highAfter, highBefore / 4) << highBefore;
}

}  // namespace
}  // namespace cant::test
