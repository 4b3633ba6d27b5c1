// Program changes on a song converted into a score: a click in Program-change mode finds or
// makes the program change at its place, in one step, and opens the event dialog on it.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "midi/events/MidiChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/views/MidiViewBase.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "view/ConvertedMidi.h"
#include "view/PaletteModes.h"
#include "view/palettes/PaletteManager.h"

namespace {

// The program changes of a track, as (tick, program).
std::vector<std::pair<int32_t, int32_t>> ProgramChanges(CMidiTrack* track) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* change = dynamic_cast<CMidiProgramChange*>(e)) out.push_back({e->GetAbsoluteTime(), change->GetProgram()});
  return out;
}

// Ends the next MIDI event dialog with the given result once it is up.
class EventDialogAnswer {
 public:
  explicit EventDialogAnswer(int result) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, result] {
      auto* dialog = dynamic_cast<CMidiEventDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      m_timer.stop();
      ++m_answered;
      dialog->done(result);
    });
    m_timer.start();
  }
  int Answered() const { return m_answered; }

 private:
  QTimer m_timer;
  int m_answered = 0;
};

class ProgramChange : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, false);
    ScoreWindowTest::SetUp();
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
  }
  void TearDown() override {
    g_paletteManager.Reset();
    CScoreEditEngine::SetProgramChangeEditor(nullptr);
    ScoreWindowTest::TearDown();
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
  }
  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
};

TEST_F(ProgramChange, AClickInProgramChangeModeMakesOneAtItsPlaceAndDeleteTakesItAway) {
  cant::midieditor::InstallScoreProgramChangeEditor();
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "program-change-click", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  const view_test::ScoreWindow window = view_test::LaidOutWindow(*doc);
  ASSERT_NE(window.engine, nullptr);
  CScoreEditEngine* engine = window.engine;
  CPart* part = doc->GetScore()->GetParts().front();
  CMeasure* bar = part->GetSystemManager()->GetSystem(1)->GetMeasure(0);
  CMidiMeasure* partner = bar->GetMidiMeasure();
  ASSERT_NE(partner, nullptr);
  CMidiTrack* track = partner->GetTrack();
  const int32_t start = partner->GetSystem()->GetStartTicks();
  const int32_t barTicks = partner->GetSystem()->GetBarTicks();
  const auto before = ProgramChanges(track);
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  const int steps = history->GetUndoCount();

  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kProgramChange);
  ASSERT_NE(g_paletteManager.GetModeFlags() & palette_mode::kProgramChange, 0u);
  const CRect r = engine->GetMeasureRect(bar);
  const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  auto click = [&] {
    engine->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
    engine->OnLButtonUp(x, y);
  };

  // OK: one step "Insert midi event", a change in the middle of the bar.
  {
    EventDialogAnswer ok(QDialog::Accepted);
    click();
    ASSERT_EQ(ok.Answered(), 1) << "the event dialog opened";
  }
  ASSERT_EQ(history->GetUndoCount(), steps + 1);
  EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Insert midi event");
  EXPECT_EQ(doc->GetTransaction()->GetNesting(), 0);
  const auto made = ProgramChanges(track);
  ASSERT_EQ(made.size(), before.size() + 1);
  int32_t tick = -1;
  for (const auto& [t, program] : made)
    if (std::find(before.begin(), before.end(), std::make_pair(t, program)) == before.end()) tick = t;
  EXPECT_GT(tick, start + barTicks / 4) << "the place in the bar";
  EXPECT_LT(tick, start + barTicks * 3 / 4) << "the place in the bar";

  // The same place again finds that change: Cancel changes nothing; undo takes it away.
  {
    EventDialogAnswer cancel(QDialog::Rejected);
    click();
    ASSERT_EQ(cancel.Answered(), 1);
  }
  EXPECT_EQ(history->GetUndoCount(), steps + 1);
  EXPECT_EQ(ProgramChanges(track), made);
  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(ProgramChanges(track), before);
}

}  // namespace
