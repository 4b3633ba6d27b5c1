// Program changes on a song converted into a score: a click in Program-change mode finds or
// makes the program change at its place, in one step, and opens the event dialog on it, whose
// Delete takes it away in one step (undo brings it back at its place); the console's strip
// changes a staff's program, which the built-in synthesiser is heard to play.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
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
#include "platform/midi/SynthOutput.h"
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

// The program changes of a track, as (tick, program, channel: the voice slot on a staff).
using Change = std::tuple<int32_t, int32_t, int32_t>;
std::vector<Change> ProgramChanges(CMidiTrack* track) {
  std::vector<Change> out;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* change = dynamic_cast<CMidiProgramChange*>(e))
        out.emplace_back(e->GetAbsoluteTime(), change->GetProgram(), change->GetChannel());
  return out;
}

// The changes of `after` that `before` does not hold.
std::vector<Change> Added(const std::vector<Change>& before, const std::vector<Change>& after) {
  std::vector<Change> out;
  for (const Change& c : after)
    if (std::find(before.begin(), before.end(), c) == before.end()) out.push_back(c);
  return out;
}

// Ends the next MIDI event dialog with the given result once it is up.
// The console's first strip that plays a melodic staff of the song: its instrument and track
// (null when none does).
std::pair<CMidiInstrument*, CMidiTrack*> FirstStaffStrip(CMidi* song) {
  for (const auto& strip : cant::console::BuildStrips(song))
    if (strip.instrument && strip.instrument->GetStaff() && !strip.instrument->IsPercussion())
      return {strip.instrument, strip.track};
  return {nullptr, nullptr};
}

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
  ASSERT_EQ(Added(before, made).size(), 1u);
  const int32_t tick = std::get<0>(Added(before, made).front());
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
  // Undo brings the change back at its tick, with its program and voice, and so does the
  // undo after a redo.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "after a redo" : "first undo");
    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(ProgramChanges(track), made) << "undo brings the change back at tick " << tick;
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == withChange) << "undo gives the change's saved bytes back";
    if (round) break;
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_EQ(ProgramChanges(track), before);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original);
  }

  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(ProgramChanges(track), before);
  EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original);
}

// A change a click makes plays the instrument in force at its place: that of the change before
// it, whichever of the staff's voices that one belongs to (not always the first voice's).
TEST_F(ProgramChange, AClickMakesTheChangeWithTheInstrumentInForce) {
  cant::midieditor::InstallScoreProgramChangeEditor();
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "program-change-in-force", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  const view_test::ScoreWindow window = view_test::LaidOutWindow(*doc);
  ASSERT_NE(window.engine, nullptr);
  CScoreEditEngine* engine = window.engine;
  CSystemManager* grid = doc->GetScore()->GetParts().front()->GetSystemManager();
  CMeasure* bar = grid->GetSystem(1)->GetMeasure(0);
  CMidiMeasure* firstBar = grid->GetSystem(0)->GetMeasure(0)->GetMidiMeasure();
  ASSERT_NE(bar->GetMidiMeasure(), nullptr);
  ASSERT_NE(firstBar, nullptr);
  CMidiTrack* track = bar->GetMidiMeasure()->GetTrack();
  auto* staff = dynamic_cast<CStaff*>(track->GetSyncPartner());
  ASSERT_NE(staff, nullptr);
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kProgramChange);
  const CRect r = engine->GetMeasureRect(bar);
  const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;

  // A change of the staff's second voice in the middle of the first bar, or none.
  for (const bool second : {true, false}) {
    SCOPED_TRACE(second ? "after a second voice's change" : "after the first voice's");
    if (second) {
      CUndoTransaction* transaction = doc->GetTransaction();
      transaction->Begin(kStrInsertMidiEvent);
      CMidiProgramChange* change = InsertProgramChangeEvent(transaction, firstBar, staff->GetVoiceInstrument(1),
                                                            firstBar->GetSystem()->GetBarTicks() / 2, false, 20);
      transaction->End();
      ASSERT_NE(change, nullptr);
      ASSERT_EQ(change->GetChannel(), 1);
    }
    const auto before = ProgramChanges(track);
    {
      EventDialogAnswer ok(QDialog::Accepted);
      engine->OnLButtonDown(x, y, CScoreEditEngine::kFlagLeft);
      engine->OnLButtonUp(x, y);
      ASSERT_EQ(ok.Answered(), 1);
    }
    const auto made = Added(before, ProgramChanges(track));
    ASSERT_EQ(made.size(), 1u);
    if (second) {
      EXPECT_EQ(std::get<1>(made.front()), 20) << "the program in force";
    }
    EXPECT_EQ(std::get<2>(made.front()), second ? 1 : 0) << "the voice of the change in force";
    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(ProgramChanges(track), before);
    if (second) {
      ASSERT_EQ(history->Undo(), 1);
    }
  }
}

// A staff's instrument program changed from the console's strip on a song converted into a
// score: the staff's voice takes the program in one undo step, the score saves it, playing
// sends it, and undo and redo give the saved bytes back.
TEST_F(ProgramChange, TheConsoleStripChangesAStaffsProgramInOneStep) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "program-change", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  const auto strip = FirstStaffStrip(song);
  CMidiInstrument* instrument = strip.first;
  CMidiTrack* track = strip.second;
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

// ---- What the synthesiser plays ---------------------------------------------------------------

// Magnitudes of a real frame's discrete Fourier transform (its length a power of two), bins
// 0 to length / 2.
std::vector<double> Magnitudes(std::vector<std::complex<double>> a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1.0;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  std::vector<double> out(n / 2 + 1);
  for (size_t k = 0; k < out.size(); ++k) out[k] = std::abs(a[k]);
  return out;
}

// A render's spectrogram: for each frame of 2048 samples (mono, Hann window, hop 1024) the
// energy in dB of bands a third of an octave wide from 100 Hz to 8 kHz.
std::vector<std::vector<double>> Spectrogram(const std::vector<float>& stereo, int rate) {
  constexpr size_t kFrame = 2048, kHop = 1024;
  std::vector<double> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]);
  std::vector<std::vector<double>> out;
  for (size_t at = 0; at + kFrame <= mono.size(); at += kHop) {
    std::vector<std::complex<double>> frame(kFrame);
    for (size_t i = 0; i < kFrame; ++i)
      frame[i] = mono[at + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame));
    const std::vector<double> magnitude = Magnitudes(std::move(frame));
    std::vector<double> bands;
    for (double low = 100.0; low < 8000.0; low *= std::pow(2.0, 1.0 / 3.0)) {
      const double high = low * std::pow(2.0, 1.0 / 3.0);
      double energy = 0;
      for (size_t k = 0; k < magnitude.size(); ++k) {
        const double f = static_cast<double>(k) * rate / kFrame;
        if (f >= low && f < high) energy += magnitude[k] * magnitude[k];
      }
      bands.push_back(10.0 * std::log10(energy + 1e-12));
    }
    out.push_back(std::move(bands));
  }
  return out;
}

// How far two renders of the same passage sound apart: the mean difference in dB of their
// spectrograms, over the cells where either is within 60 dB of the louder render's loudest.
double SpectralDistance(const std::vector<float>& a, const std::vector<float>& b, int rate) {
  const auto sa = Spectrogram(a, rate), sb = Spectrogram(b, rate);
  const size_t frames = std::min(sa.size(), sb.size());
  double loudest = -1e9;
  for (size_t f = 0; f < frames; ++f)
    for (size_t k = 0; k < sa[f].size(); ++k) loudest = std::max({loudest, sa[f][k], sb[f][k]});
  double sum = 0;
  int cells = 0;
  for (size_t f = 0; f < frames; ++f)
    for (size_t k = 0; k < sa[f].size(); ++k) {
      const double x = std::max(sa[f][k], loudest - 60.0), y = std::max(sb[f][k], loudest - 60.0);
      if (std::max(x, y) <= loudest - 60.0) continue;
      sum += std::fabs(x - y);
      ++cells;
    }
  return cells ? sum / cells : 0.0;
}

class ProgramChangeSound : public view_test::PlayingScoreWindowTest {
 protected:
  ProgramChangeSound() : PlayingScoreWindowTest(true) {}

  // The song from its start as the synthesiser plays it until `ms` after the channel's first
  // note (interleaved stereo); then it is stopped and left to ring out.
  std::vector<float> Render(CMidi* song, int channel, int64_t ms) {
    std::vector<float> samples;
    capture->Clear();
    song->StartPlayback();
    cant::midi::MidiEngine* engine = GetTimerEngine();
    cant::midi::SynthOutput* synth = engine ? engine->Synth() : nullptr;
    if (!synth) {
      ADD_FAILURE() << "no synthesiser";
      return samples;
    }
    engine->RenderSynthUntil(clock.NowUs());
    synth->SetTap([&samples](const float* frames, int count) { samples.insert(samples.end(), frames, frames + 2 * count); });
    auto sounding = [&] {
      for (const auto& e : capture->Entries())
        if ((e.message & 0xF0) == 0x90 && (e.message & 0x0F) == static_cast<uint32_t>(channel) && (e.message >> 16 & 0x7F))
          return true;
      return false;
    };
    for (int64_t t = 0; t < 600000 && playback->IsPlaying() && !sounding(); ++t) RunClock(1);
    EXPECT_TRUE(sounding()) << "the channel plays";
    RunClock(ms);
    synth->SetTap(nullptr);
    playback->Stop();
    song->ReleasePlayer();
    RunClock(3000);
    return samples;
  }
};

// The console strip's program on a song converted into a score changes what the built-in
// synthesiser plays, and undo (one step) gives the first sound back.
TEST_F(ProgramChangeSound, TheConsoleStripsProgramIsHeardAndUndoneInOneStep) {
  CCantorelle4Doc* doc = view_test::OpenConvertedMidi(*m_app, "program-change-sound", "moo_redfarn.mid");
  ASSERT_NE(doc, nullptr);
  CMidi* song = doc->GetMidi();
  ASSERT_NE(song, nullptr);
  const auto strip = FirstStaffStrip(song);
  CMidiInstrument* instrument = strip.first;
  CMidiTrack* track = strip.second;
  ASSERT_NE(instrument, nullptr) << "no strip plays a staff";
  const int channel = instrument->GetChannel();
  const int32_t program = instrument->GetProgram();
  // Only the strip's channel is heard: the console mutes the others.
  for (const auto& strip : cant::console::BuildStrips(song))
    if (strip.instrument && strip.instrument->GetChannel() != channel) strip.instrument->SetMuted(true);
  // A string bass for a keyboard, a piano for anything else.
  const int32_t other = program < 8 ? 32 : 0;
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  constexpr int64_t kMs = 2500;

  const std::vector<float> first = Render(song, channel, kMs);
  const std::vector<float> again = Render(song, channel, kMs);
  const int rate = GetTimerEngine()->Synth()->SampleRate();
  ASSERT_GT(first.size(), static_cast<size_t>(rate));
  const double same = SpectralDistance(first, again, rate);

  const int steps = history->GetUndoCount();
  ASSERT_TRUE(cant::console::ApplyStripProgram(instrument, track, other, false));
  ASSERT_EQ(history->GetUndoCount(), steps + 1);
  const std::vector<float> changed = Render(song, channel, kMs);
  const double apart = SpectralDistance(first, changed, rate);

  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(instrument->GetProgram(), program);
  const std::vector<float> undone = Render(song, channel, kMs);
  const double back = SpectralDistance(first, undone, rate);

  std::printf("spectral distance: same %.2f dB, changed %.2f dB, undone %.2f dB\n", same, apart, back);
  EXPECT_LT(same, 1.0) << "two renders of the same song agree";
  EXPECT_GT(apart, 4 * std::max(same, 0.5)) << "the new program sounds";
  EXPECT_LT(back, 1.0) << "undo gives the first sound back";
}

}  // namespace
