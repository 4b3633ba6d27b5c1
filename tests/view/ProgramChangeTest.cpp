// Program changes on a song converted into a score: a click in Program-change mode finds or
// makes the program change at its place, in one step, and opens the event dialog on it, whose
// Delete takes it away in one step; the console's strip changes a staff's program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "files/ScoreFileWriter.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/console/ConsoleLogic.h"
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
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "view/ConvertedMidi.h"
#include "view/PlayingScoreWindow.h"
#include "view/PaletteModes.h"
#include "view/palettes/PaletteManager.h"

namespace {

std::string SavedBytes(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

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

class ProgramChange : public view_test::PlayingScoreWindowTest {
 protected:
  void TearDown() override {
    g_paletteManager.Reset();
    CScoreEditEngine::SetProgramChangeEditor(nullptr);
    PlayingScoreWindowTest::TearDown();
  }

  // The programs sent to the channel so far, in order.
  std::vector<int> ProgramsSent(int channel) const {
    std::vector<int> out;
    for (const auto& e : capture->Entries())
      if ((e.message & 0xFF) == static_cast<uint32_t>(0xC0 | channel)) out.push_back(static_cast<int>(e.message >> 8 & 0x7F));
    return out;
  }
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
  const std::string original = SavedBytes(*doc->GetScore());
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

  // Delete in the dialog: one step "Delete midi event" that gives back the bytes saved
  // before the change was made; its undo brings the change back.
  const std::string withChange = SavedBytes(*doc->GetScore());
  {
    EventDialogAnswer remove(CMidiEventDialog::kDeleteResult);
    click();
    ASSERT_EQ(remove.Answered(), 1);
  }
  ASSERT_EQ(history->GetUndoCount(), steps + 2);
  EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Delete midi event");
  EXPECT_EQ(doc->GetTransaction()->GetNesting(), 0);
  EXPECT_EQ(ProgramChanges(track), before);
  EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original) << "the deleted change leaves the saved bytes as before";
  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(ProgramChanges(track).size(), made.size()) << "undo brings the change back";
  EXPECT_TRUE(SavedBytes(*doc->GetScore()) == withChange) << "undo gives the change's saved bytes back";

  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(ProgramChanges(track), before);
  EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original);
}


// A staff's instrument program changed from the console's strip on a song converted into a
// score: the staff's voice takes the program in one undo step, the score saves it, playing
// sends it, and undo and redo give the saved bytes back.
TEST_F(ProgramChange, TheConsoleStripChangesAStaffsProgramInOneStep) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "program-change", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  CMidiInstrument* instrument = nullptr;
  CMidiTrack* track = nullptr;
  for (const auto& strip : cant::console::BuildStrips(song))
    if (strip.instrument && strip.instrument->GetStaff() && !strip.instrument->IsPercussion()) {
      instrument = strip.instrument;
      track = strip.track;
      break;
    }
  ASSERT_NE(instrument, nullptr) << "no strip plays a staff";
  int32_t slot = -1;
  auto* staff = dynamic_cast<CStaff*>(instrument->GetStaff(&slot));
  ASSERT_NE(staff, nullptr);
  const int channel = instrument->GetChannel();
  CUndoHistory* history = doc->GetTransaction()->GetHistory();

  // The first program the channel gets when the song plays from its start.
  auto playedProgram = [&]() -> int {
    capture->Clear();
    song->StartPlayback();
    for (int64_t ms = 0; ms < 600000 && playback->IsPlaying() && ProgramsSent(channel).empty(); ++ms) {
      clock.AdvanceUs(1000);
      if (GetTimerEngine()) GetTimerEngine()->Process();
      QCoreApplication::processEvents();
    }
    playback->Stop();
    song->ReleasePlayer();
    const std::vector<int> sent = ProgramsSent(channel);
    return sent.empty() ? -1 : sent.front();
  };

  // From a voice of its own program and from one that follows the staff's entry.
  for (const bool follows : {false, true}) {
    SCOPED_TRACE(follows ? "following the staff" : "a program of its own");
    if (follows) {
      staff->SetVoiceInstrumentUndoable(doc->GetTransaction(), slot, staff->GetEntryProgram());
      ASSERT_FALSE(instrument->HasProgram()) << "the entry's program is stored as following the staff";
    }
    const int32_t before = instrument->GetProgram();
    const int32_t program = (before + 40) % 128 == staff->GetEntryProgram() ? (before + 41) % 128 : (before + 40) % 128;
    const int steps = history->GetUndoCount();
    const std::string original = SavedBytes(*doc->GetScore());
    ASSERT_EQ(playedProgram(), before);

    ASSERT_TRUE(cant::console::ApplyStripProgram(instrument, track, program, false));
    EXPECT_EQ(instrument->GetProgram(), program);
    EXPECT_EQ(staff->GetVoiceInstrument(slot), instrument) << "the staff's voice is the strip's instrument";
    ASSERT_EQ(history->GetUndoCount(), steps + 1);
    EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Change instrument");
    const std::string changed = SavedBytes(*doc->GetScore());
    EXPECT_TRUE(changed != original) << "the score keeps the staff's program";
    EXPECT_EQ(playedProgram(), program);

    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(instrument->GetProgram(), before);
    EXPECT_EQ(instrument->HasProgram(), !follows);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original) << "undo gives the saved bytes back";
    EXPECT_EQ(playedProgram(), before);
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_EQ(instrument->GetProgram(), program);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == changed) << "redo saves what the change saved";
    EXPECT_EQ(playedProgram(), program);
    ASSERT_EQ(history->Undo(), 1);
  }

  // While the song plays, the strip's change is heard at once.
  const int32_t now = instrument->GetProgram();
  const int32_t live = now == 20 ? 21 : 20;
  capture->Clear();
  ASSERT_TRUE(cant::console::ApplyStripProgram(instrument, track, live, true));
  EXPECT_EQ(instrument->GetProgram(), live);
  ASSERT_FALSE(ProgramsSent(channel).empty()) << "the player was told";
  EXPECT_EQ(ProgramsSent(channel).back(), live);
}

}  // namespace
