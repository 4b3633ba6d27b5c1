// The playback engine on a simulated clock: buffers, timing, notifications, ports and the
// built-in synthesiser rendered offline into WAV files.
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/midi/CaptureOutput.h"
#include "platform/midi/MidiEngine.h"
#include "platform/midi/SynthOutput.h"
#include "platform/midi/WavWriter.h"
#include "support/AudioOnsets.h"

using namespace cant::midi;

namespace {

uint32_t Cmd(uint32_t code, uint32_t value) { return code << 24 | (value & 0xFFFFFF); }
uint32_t Division(uint32_t ticksPerWhole) { return 0x88u << 24 | (ticksPerWhole & 0xFFFF) << 8; }
uint32_t Note(uint32_t port, uint32_t status, uint32_t key, uint32_t velocity) {
  return port << 24 | status | key << 8 | velocity << 16;
}

struct Posted {
  uint32_t message;
  int64_t wParam;
  int64_t lParam;
  int64_t atUs;
};

class RecordingWindow : public IEngineNotifier {
 public:
  explicit RecordingWindow(const IEngineClock& clock) : m_clock(clock) {}
  void PostEngineMessage(uint32_t message, int64_t wParam, int64_t lParam) override {
    posted.push_back({message, wParam, lParam, m_clock.NowUs()});
  }
  std::vector<Posted> Of(uint32_t message) const {
    std::vector<Posted> out;
    for (const auto& p : posted)
      if (p.message == message) out.push_back(p);
    return out;
  }
  std::vector<Posted> posted;

 private:
  const IEngineClock& m_clock;
};

class EngineTest : public ::testing::Test {
 protected:
  void Make(EngineOptions::SynthMode mode = EngineOptions::SynthMode::None) {
    EngineOptions o;
    o.clock = &clock;
    o.synthMode = mode;
    engine = std::make_unique<MidiEngine>(o);
    window = std::make_unique<RecordingWindow>(clock);
    ASSERT_EQ(engine->InitializeDll(window.get()), 1);
    capture = std::make_shared<CaptureOutput>();
    engine->AddMonitor(capture);
    buffer = engine->AllocCircularBuffer(4096);
    ASSERT_NE(buffer, 0u);
  }
  void Put(int32_t tick, uint32_t message, uint64_t cookie = 0) {
    TimerRecord r;
    r.tick = tick;
    r.forward = message;
    r.cookie = static_cast<uint32_t>(cookie);
    r.cookie2 = static_cast<uint32_t>(cookie >> 32);
    ASSERT_EQ(engine->PutEvent(buffer, &r), 1);
  }
  void Start(uint32_t mask = 1) {
    ASSERT_NE(engine->StartTimer(1, 0, 0, -1, 0, window.get(), buffer, 0, mask), 0);
  }
  // Moves the clock in 1 ms steps, letting the engine play (and render) at each.
  void RunTo(int64_t ms) {
    while (clock.NowUs() < ms * 1000) {
      clock.AdvanceUs(1000);
      engine->Process();
      if (wav) engine->RenderSynthUntil(clock.NowUs());
    }
  }
  std::vector<CaptureOutput::Entry> NotesOn() const {
    std::vector<CaptureOutput::Entry> out;
    for (const auto& e : capture->Entries())
      if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) > 0) out.push_back(e);
    return out;
  }

  SimulatedClock clock;
  std::unique_ptr<MidiEngine> engine;
  std::unique_ptr<RecordingWindow> window;
  std::shared_ptr<CaptureOutput> capture;
  uint32_t buffer = 0;
  bool wav = false;
};

TEST_F(EngineTest, BufferHoldsItsSizeAndGivesRecordsBackInOrder) {
  Make();
  for (int i = 0; i < 4096; ++i) {
    EXPECT_EQ(engine->IsBufFull(buffer), 0) << i;
    Put(i, static_cast<uint32_t>(i + 1));
  }
  EXPECT_NE(engine->IsBufFull(buffer), 0);
  TimerRecord extra;
  EXPECT_EQ(engine->PutEvent(buffer, &extra), 0);
  TimerRecord r;
  for (int i = 0; i < 4096; ++i) {
    ASSERT_NE(engine->GetEvent(buffer, &r) & 0xFFFF, 0) << i;
    EXPECT_EQ(r.tick, i);
    EXPECT_EQ(r.forward, static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(engine->GetEvent(buffer, &r) & 0xFFFF, 0);
  EXPECT_EQ(engine->IsBufFull(99), 1);  // an unknown buffer takes nothing
}

TEST_F(EngineTest, TicksBecomeTimeThroughDivisionTempoAndTempoRecords) {
  Make();
  engine->MidiMessage(Division(480), 1);
  engine->MidiMessage(Cmd(0x89, 500000), -1);
  Put(0, 0);
  Put(120, Note(0, 0x90, 60, 100));
  Put(480, Note(0, 0x90, 62, 100));
  Put(480, Cmd(0x89, 250000));
  Put(600, Note(0, 0x90, 64, 100));
  Put(600, Cmd(0x96, 0));  // the loop starts again at tick 0 ...
  Put(120, Note(0, 0x90, 65, 100));  // ... so this plays 120 ticks after it
  Start();
  RunTo(3000);
  const auto on = NotesOn();
  ASSERT_EQ(on.size(), 4u);
  EXPECT_DOUBLE_EQ(on[0].ms, 500);
  EXPECT_EQ(on[0].tick, 120);
  EXPECT_DOUBLE_EQ(on[1].ms, 2000);
  EXPECT_DOUBLE_EQ(on[2].ms, 2250);
  EXPECT_DOUBLE_EQ(on[3].ms, 2500);  // 120 ticks at the new tempo after the restart
}

TEST_F(EngineTest, TempoSliderSpeedsUpAndSlowsDown) {
  // The slider's word: faster by r (bits 12-23), slower by l (bits 0-11), in percent.
  struct Case {
    uint32_t word;
    double ms;
  };
  for (const Case& c : {Case{0x9D064064, 500}, Case{0x9D0640C8, 1000}, Case{0x9D0C8064, 250},
                        Case{0x9D064190, 2000}, Case{0x9D000064, 500}}) {
    Make();
    engine->MidiMessage(Division(480), 1);
    engine->MidiMessage(Cmd(0x89, 500000), -1);
    engine->MidiMessage(c.word, -1);
    Put(0, 0);
    Put(120, Note(0, 0x90, 60, 100));
    const double start = static_cast<double>(clock.NowUs()) / 1000;
    Start();
    RunTo(static_cast<int64_t>(start) + 3000);
    const auto on = NotesOn();
    ASSERT_EQ(on.size(), 1u) << std::hex << c.word;
    EXPECT_NEAR(on[0].ms - start, c.ms, 1) << std::hex << c.word;
  }
}

TEST_F(EngineTest, DivisionAndTempoZeroKeepThePreviousValues) {
  Make();
  engine->MidiMessage(Division(480), 1);
  engine->MidiMessage(Cmd(0x89, 500000), -1);
  engine->MidiMessage(Division(0), 1);
  engine->MidiMessage(Cmd(0x89, 0), -1);
  Put(0, Cmd(0x89, 0));
  Put(120, Note(0, 0x90, 60, 100));
  Start();
  RunTo(1000);
  ASSERT_EQ(NotesOn().size(), 1u);
  EXPECT_DOUBLE_EQ(NotesOn()[0].ms, 500);
}

TEST_F(EngineTest, TakenEventCarriesTheLatestCookieOnceUntilRearmed) {
  Make();
  engine->MidiMessage(Division(480), 1);
  const uint64_t big = 0x123456789ABCull;
  Put(0, Note(0, 0x90, 60, 100), 1);
  Put(10, Note(0, 0x80, 60, 0), big);
  Put(400, Note(0, 0x90, 61, 100), 7);
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  Start();
  RunTo(100);
  auto taken = window->Of(kMsgTakenEvent);
  ASSERT_EQ(taken.size(), 1u);  // the first record's, at once; the second waits
  EXPECT_EQ(taken[0].wParam, 0);
  EXPECT_EQ(taken[0].lParam, 1);
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  taken = window->Of(kMsgTakenEvent);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1].wParam, 10);
  EXPECT_EQ(static_cast<uint64_t>(taken[1].lParam), big);  // both cookie words
  RunTo(1800);  // the third record plays, but the notification is not re-armed
  EXPECT_EQ(window->Of(kMsgTakenEvent).size(), 2u);
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  taken = window->Of(kMsgTakenEvent);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[2].lParam, 7);
  EXPECT_EQ(taken[2].wParam, 400);
}

TEST_F(EngineTest, PeriodAtMostEveryTwentyMillisecondsWhileRearmed) {
  Make();
  Put(0, 0);
  Put(100000, 0);
  Start();
  for (int i = 0; i < 200; ++i) {
    RunTo(clock.NowUs() / 1000 + 1);
    engine->SetPending_WM_PERIOD(buffer, 0);
  }
  const auto periods = window->Of(kMsgPeriod);
  ASSERT_GE(periods.size(), 9u);
  for (size_t i = 1; i < periods.size(); ++i) EXPECT_GE(periods[i].atUs - periods[i - 1].atUs, 20000);
}

TEST_F(EngineTest, BufferNoticeWhenLowAndAfterTheLastRecordFollowingItsCookie) {
  Make();
  engine->MidiMessage(Division(480), 1);
  for (int i = 0; i < 1100; ++i) Put(i / 10, 0, static_cast<uint64_t>(i + 1));
  Start();
  RunTo(45);  // about 100 records played: fewer than 1024 remain
  EXPECT_EQ(window->Of(kMsgBufferEvent).size(), 1u);
  RunTo(1000);
  EXPECT_EQ(window->Of(kMsgBufferEvent).size(), 1u);  // the end waits for the last cookie's report
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  ASSERT_EQ(window->posted.size() >= 2, true);
  EXPECT_EQ(window->posted[window->posted.size() - 2].message, kMsgTakenEvent);
  EXPECT_EQ(window->posted[window->posted.size() - 2].lParam, 1100);
  EXPECT_EQ(window->posted.back().message, kMsgBufferEvent);
  EXPECT_EQ(window->Of(kMsgBufferEvent).size(), 2u);
}

TEST_F(EngineTest, StopSilencesAtOnceAndNothingFollows) {
  Make();
  engine->MidiMessage(Division(480), 1);
  Put(0, Note(0, 0x90, 60, 100), 1);
  Put(480, Note(0, 0x80, 60, 0), 2);
  Put(960, Note(0, 0x90, 62, 100), 3);
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  Start();
  RunTo(100);
  const size_t posted = window->posted.size();
  engine->StopTimer();
  const auto entries = capture->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].message & 0xF0, 0x80u);  // the sounding note is released at the stop
  EXPECT_DOUBLE_EQ(entries[1].ms, 100);
  engine->SetPending_WM_TAKENEVENT(buffer, 0);
  engine->SetPending_WM_PERIOD(buffer, 0);
  RunTo(3000);
  EXPECT_EQ(window->posted.size(), posted);
  EXPECT_EQ(capture->Entries().size(), 2u);
}

TEST_F(EngineTest, PortsWhoseBitIsOffGetNothing) {
  Make();
  engine->MidiMessage(Division(480), 1);
  Put(0, Note(0, 0x90, 60, 100));
  Put(0, Note(1, 0x90, 61, 100));
  Put(0, Note(2, 0x90, 62, 100));
  Start(0x2);
  RunTo(10);
  const auto on = NotesOn();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].port, 1);
  engine->MidiMessage(Note(0, 0x90, 70, 100), 0x2);
  engine->MidiMessage(Note(1, 0x90, 71, 100), 0x2);
  EXPECT_EQ(NotesOn().size(), 2u);
}

TEST_F(EngineTest, TransposeAndMuteApplyPerChannel) {
  Make();
  engine->MidiMessage(Division(480), 1);
  engine->MidiMessage(0x82u << 24 | 0 << 16 | 0 << 12 | 2, 0);       // channel 0: +2
  engine->MidiMessage(0x81u << 24 | 0 << 16 | 1u << 12 | 0x80, 0);   // channel 1: muted
  Put(0, Note(0, 0x90, 60, 100));
  Put(0, Note(0, 0x91, 60, 100));
  Put(10, Note(0, 0x80, 60, 0));
  Put(10, Note(0, 0x81, 60, 0));
  Start();
  RunTo(100);
  const auto entries = capture->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].message, 0x90u | 62 << 8 | 100 << 16);
  EXPECT_EQ(entries[1].message, 0x80u | 62 << 8);   // the note-off finds the key it was sent as
  EXPECT_EQ(entries[2].message, 0x81u | 60 << 8);   // a muted channel's note-off still goes out
  // The song's transpose (12x12 form with 0xFFF) adds to every melodic channel.
  engine->MidiMessage(0x82u << 24 | 0xFFFu << 12 | (0xFFF & static_cast<uint32_t>(-3)), 0);
  engine->MidiMessage(Note(0, 0x90, 60, 100), 1);
  EXPECT_EQ(capture->Entries().back().message, 0x90u | 59 << 8 | 100 << 16);
}

// ---- Metronome, recording and thru ------------------------------------------------------

uint32_t Value(uint32_t code, uint32_t value) { return code << 24 | (value & 0xFFFF) << 8; }

class RecordTest : public EngineTest {
 protected:
  void SetUp() override {
    Make();
    recordBuffer = engine->AllocCircularBuffer(4096);
    engine->MidiMessage(Division(480), 1);  // a quarter is 120 ticks
    engine->MidiMessage(Cmd(0x89, 500000), -1);  // and lasts 500 ms
    // Clicks on port 0, channel 10: primary key 76 at 100, secondary 77 at 60.
    for (auto [code, value] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0x8A, 0}, {0x8B, 9}, {0x8E, 76}, {0x8C, 100}, {0x8F, 77}, {0x8D, 60}, {0x90, 0}})
      engine->MidiMessage(Value(code, value), 0);
  }
  // A recording run with the given mode flags on a 4/4 bar of 2000 ms.
  void Record(int32_t flags, int32_t startTick = 0, int32_t endTick = -1, int32_t synchro = 0, uint32_t inputs = 1) {
    ASSERT_EQ(engine->SetTimerData(1, 2000, 500, -1, startTick, window.get(), buffer, flags, 1), 1);
    ASSERT_EQ(engine->StartRecord(1, window.get(), buffer, recordBuffer, startTick, endTick, synchro, inputs), 1);
  }
  // (ms, key, velocity) of the clicks sounded.
  std::vector<std::tuple<int, uint32_t, uint32_t>> Clicks() const {
    std::vector<std::tuple<int, uint32_t, uint32_t>> out;
    for (const auto& e : NotesOn())
      if ((e.message & 0x0F) == 9) out.emplace_back(static_cast<int>(e.ms), e.message >> 8 & 0x7F, e.message >> 16 & 0x7F);
    return out;
  }
  std::vector<TimerRecord> Recorded() {
    std::vector<TimerRecord> out;
    TimerRecord r;
    while (engine->GetEvent(recordBuffer, &r)) out.push_back(r);
    return out;
  }
  using Click = std::tuple<int, uint32_t, uint32_t>;
  uint32_t recordBuffer = 0;
};

TEST_F(RecordTest, MetronomeClicksEachBeatWithTheBarsFirstAccented) {
  Put(1920, Note(0, 0x90, 60, 90));  // keeps the run going
  Record(6);
  RunTo(2100);
  EXPECT_EQ(Clicks(), (std::vector<Click>{{0, 76, 100}, {500, 77, 60}, {1000, 77, 60}, {1500, 77, 60}, {2000, 76, 100}}));
  // Every click is released 50 ms later.
  int offs = 0;
  for (const auto& e : capture->Entries())
    if ((e.message & 0xFF) == 0x89) ++offs;
  EXPECT_EQ(offs, 5);
}

TEST_F(RecordTest, MetronomeBeatsFollowTheModeFlagsAndTimeSignatureRecords) {
  // Only the primary beat; from tick 480 (2000 ms) the bar is 3/8: beats of 60 ticks.
  Put(480, Cmd(0x93, 3 << 16 | 3 << 8));
  Put(960, Note(0, 0x90, 60, 90));
  Record(2);
  RunTo(2900);
  EXPECT_EQ(Clicks(), (std::vector<Click>{{0, 76, 100}, {2000, 76, 100}, {2750, 76, 100}}));
  // A plain play run (flags without the beat bits) never clicks.
  capture->Clear();
  engine->StopRecord();
  ASSERT_NE(engine->StartTimer(1, 2000, 500, -1, 0, window.get(), buffer, 0, 1), 0);
  RunTo(3500);
  EXPECT_TRUE(Clicks().empty());
}

// Keys and volumes beyond the data byte range click at its ends: a negative one at 0 (the
// velocity at its least audible 1), one above 127 at 127.
TEST_F(RecordTest, ClickKeysAndVolumesAreKeptWithinTheDataByteRange) {
  for (auto [code, value] : std::vector<std::pair<uint32_t, int32_t>>{{0x8E, 200}, {0x8C, 300}, {0x8F, -3}, {0x8D, -5}})
    engine->MidiMessage(Value(code, static_cast<uint32_t>(value)), 0);
  Put(960, Note(0, 0x90, 60, 90));  // keeps the run going
  Record(6);
  RunTo(600);
  EXPECT_EQ(Clicks(), (std::vector<Click>{{0, 127, 127}, {500, 0, 1}}));
}

TEST_F(RecordTest, LeadInPlaysWholeBarsOfClicksBeforeTheStart) {
  engine->MidiMessage(Value(0x90, 1), 0);
  Put(0, Note(0, 0x90, 60, 90));
  Put(120, Note(0, 0x80, 60, 0));
  Record(6);
  RunTo(2600);
  const auto clicks = Clicks();
  ASSERT_GE(clicks.size(), 5u);
  EXPECT_EQ(clicks[0], (Click{0, 76, 100}));
  EXPECT_EQ(clicks[4], (Click{2000, 76, 100}));
  // The music starts after the bar of lead-in; the position never goes before the start.
  std::vector<double> music;
  for (const auto& e : NotesOn())
    if ((e.message & 0x0F) == 0) music.push_back(e.ms);
  EXPECT_EQ(music, std::vector<double>{2000.0});
  for (const auto& p : window->Of(0x506)) EXPECT_GE(p.lParam, 0);
}

TEST_F(RecordTest, InputIsRecordedAtItsTickAndAnnouncedOnceUntilRearmed) {
  Put(1920, Note(0, 0x90, 60, 90));
  Record(0, 0, 360, 0, 0b01);
  RunTo(1000);
  engine->InjectInput(0, 0x90 | 64 << 8 | 80 << 16);   // tick 240
  engine->InjectInput(1, 0x90 | 65 << 8 | 80 << 16);   // device 1 is not recorded
  engine->InjectInput(0, 0x80 | 64 << 8);              // no second notice yet
  EXPECT_EQ(window->Of(0x509).size(), 1u);
  RunTo(2000);
  engine->InjectInput(0, 0x90 | 66 << 8 | 80 << 16);   // tick 480, past the end
  const auto records = Recorded();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tick, 240);
  EXPECT_EQ(records[0].forward, 0x90u | 64 << 8 | 80 << 16);
  EXPECT_EQ(records[1].forward, 0x80u | 64 << 8);
  EXPECT_EQ(window->Of(0x509).size(), 1u);
}

TEST_F(RecordTest, RearmingAnnouncesRecordsThatCameMeanwhile) {
  Put(1920, Note(0, 0x90, 60, 90));
  Record(0, 0, -1, 0, 0b10);
  RunTo(500);
  engine->InjectInput(1, 0x90 | 64 << 8 | 80 << 16);
  engine->InjectInput(1, 0x80 | 64 << 8);
  ASSERT_EQ(window->Of(0x509).size(), 1u);
  engine->SetPending_WM_INPUTEVENT(recordBuffer, 0);
  EXPECT_EQ(window->Of(0x509).size(), 2u);
  const auto records = Recorded();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].forward >> 24, 1u);  // the input device in the top byte
  engine->SetPending_WM_INPUTEVENT(recordBuffer, 0);
  EXPECT_EQ(window->Of(0x509).size(), 2u);
}

TEST_F(RecordTest, SynchroStartWaitsForTheFirstNotePlayedIn) {
  Put(120, Note(0, 0x90, 60, 90));
  Record(0, 0, -1, 1);
  RunTo(1000);
  EXPECT_TRUE(NotesOn().empty());
  engine->InjectInput(0, 0xB0 | 64 << 8 | 127 << 16);  // a pedal does not start it
  RunTo(1200);
  EXPECT_TRUE(NotesOn().empty());
  engine->InjectInput(0, 0x90 | 62 << 8 | 70 << 16);
  RunTo(2000);
  ASSERT_EQ(NotesOn().size(), 1u);
  EXPECT_DOUBLE_EQ(NotesOn()[0].ms, 1700.0);
  const auto records = Recorded();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].tick, 0);
}

TEST_F(RecordTest, ThruEchoesTheChosenInputsToTheOutputs) {
  ASSERT_EQ(engine->EnableSound(0b11), 1);
  ASSERT_EQ(engine->StartEcho(0b010, 0b11), 1);  // input device 0 to ports 0 and 1
  engine->InjectInput(0, 0x92 | 60 << 8 | 90 << 16);
  engine->InjectInput(1, 0x92 | 61 << 8 | 90 << 16);  // not echoed
  engine->InjectInput(0, 0xF8);                       // clock: stays at the input
  auto entries = capture->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].port, 0);
  EXPECT_EQ(entries[1].port, 1);
  EXPECT_EQ(entries[0].message, 0x92u | 60 << 8 | 90 << 16);
  // While recording, the echo goes to the recorded track's port and channel.
  capture->Clear();
  engine->MidiMessage(0x97u << 24 | (1u << 4 | 5) << 12, 0);
  engine->InjectInput(0, 0x92 | 60 << 8 | 90 << 16);
  entries = capture->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].port, 1);
  EXPECT_EQ(entries[0].message, 0x95u | 60 << 8 | 90 << 16);
  capture->Clear();
  engine->MidiMessage(0x97u << 24 | 0x7FFu << 12, 0);
  ASSERT_EQ(engine->StopEcho(), 1);
  engine->InjectInput(0, 0x92 | 60 << 8 | 90 << 16);
  EXPECT_TRUE(capture->Entries().empty());
}

TEST(EngineDevices, ListsTheBuiltInSynthesiserWithoutAlsaNoise) {
  SimulatedClock clock;
  EngineOptions o;
  o.clock = &clock;
  o.synthMode = EngineOptions::SynthMode::None;
  testing::internal::CaptureStderr();
  MidiEngine engine(o);
  ASSERT_EQ(engine.InitializeDll(nullptr), 1);
  const uint32_t n = engine.MidiOutGetNumDevs();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  ASSERT_GE(n, 1u);
  MidiOutCaps caps;
  ASSERT_EQ(engine.MidiOutGetDevCapsA(0, &caps, sizeof caps), 0u);
  EXPECT_STREQ(caps.name, "Built-in Synthesizer");
  EXPECT_EQ(engine.MidiOutGetDevCapsA(0, &caps, 48), 11u);
  EXPECT_EQ(engine.MidiOutGetDevCapsA(n, &caps, sizeof caps), 2u);
  if (access("/dev/snd/seq", F_OK) != 0) {
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(engine.MidiInGetNumDevs(), 0u);
  }
}

TEST(EngineDevices, FailedInitialisationAnswersZero) {
  SimulatedClock clock;
  EngineOptions o;
  o.clock = &clock;
  o.failInitialisation = true;
  MidiEngine engine(o);
  EXPECT_EQ(engine.InitializeDll(nullptr), 0);
  EXPECT_EQ(engine.MidiOutGetNumDevs(), 0u);
  EXPECT_EQ(engine.StartTimer(1, 0, 0, -1, 0, nullptr, engine.AllocCircularBuffer(16), 0, 1), 0);
}

TEST(EngineDevices, NamesAreCutAtACharacterBoundary) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";  // two bytes
  const std::vector<Case> cases = {
      {"short", "short"},
      {std::string(31, 'a'), std::string(31, 'a')},
      {std::string(40, 'b'), std::string(31, 'b')},
      {std::string(30, 'c') + e, std::string(30, 'c')},
      {std::string(29, 'd') + e + "x", std::string(29, 'd') + e},
  };
  for (const Case& c : cases) {
    char field[32];
    CopyCapsName(field, c.name);
    EXPECT_EQ(std::string(field), c.expected) << c.name;
  }
}

// A client of the kernel sequencer made by a test, with one port the engine lists: one that
// receives (an output of the engine) or one that sends (an input of the engine). Null when
// the sequencer refuses.
snd_seq_t* OpenTestClient(const char* client, const char* port, bool receives, int* portId) {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", receives ? SND_SEQ_OPEN_INPUT : SND_SEQ_OPEN_OUTPUT, 0) != 0) return nullptr;
  snd_seq_set_client_name(seq, client);
  const unsigned caps = receives ? SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE
                                 : SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
  *portId = snd_seq_create_simple_port(seq, port, caps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (*portId < 0) {
    snd_seq_close(seq);
    return nullptr;
  }
  return seq;
}

// The engine's port (the synthesiser is port 0) of the output device named so; -1 when
// the engine does not list it.
int32_t FindOutputPort(MidiEngine& engine, const std::string& name) {
  for (uint32_t d = 0; d < engine.MidiOutGetNumDevs(); ++d) {
    MidiOutCaps caps;
    if (engine.MidiOutGetDevCapsA(d, &caps, sizeof caps) == 0 && std::string(caps.name) == name)
      return static_cast<int32_t>(d) + 1;
  }
  return -1;
}

// Sequencer ports: a client made here is listed and a note sent to it arrives at once.
TEST(EngineDevices, SequencerClientIsListedAndReceivesANote) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine";
  int sinkPort = -1;
  snd_seq_t* sink = OpenTestClient("CantTestSink", "CantTestSink in", true, &sinkPort);
  ASSERT_NE(sink, nullptr);
  SimulatedClock clock;
  EngineOptions o;
  o.clock = &clock;
  o.synthMode = EngineOptions::SynthMode::None;
  MidiEngine engine(o);
  ASSERT_EQ(engine.InitializeDll(nullptr), 1);
  const int32_t port = FindOutputPort(engine, "CantTestSink in");
  ASSERT_GT(port, 1) << "the test's client is not listed";
  const uint32_t mask = 1u << port;
  engine.EnableSound(mask);
  const auto sent = std::chrono::steady_clock::now();
  engine.MidiMessage(static_cast<uint32_t>(port) << 24 | 0x90 | 60 << 8 | 100 << 16, static_cast<int32_t>(mask));
  std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(sink, POLLIN)));
  snd_seq_poll_descriptors(sink, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
  ASSERT_GT(poll(fds.data(), fds.size(), 5), 0) << "no event within 5 ms";
  snd_seq_event_t* ev = nullptr;
  ASSERT_GE(snd_seq_event_input(sink, &ev), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(5));
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(ev->data.note.note, 60);
  snd_seq_close(sink);
}

// Thru over the kernel sequencer: a note a client made here sends into the engine's input
// comes out at the chosen output at once while thru is on, and never once it is off.
TEST(EngineDevices, ThruPassesASequencerInputToTheOutputOnlyWhileOn) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine";
  int sourcePort = -1, sinkPort = -1;
  snd_seq_t* source = OpenTestClient("CantThruSource", "CantThruSource out", false, &sourcePort);
  ASSERT_NE(source, nullptr);
  snd_seq_t* sink = OpenTestClient("CantThruSink", "CantThruSink in", true, &sinkPort);
  ASSERT_NE(sink, nullptr);
  EngineOptions o;  // the engine's own real clock: inputs are read on a thread of their own
  o.synthMode = EngineOptions::SynthMode::None;
  MidiEngine engine(o);
  ASSERT_EQ(engine.InitializeDll(nullptr), 1);
  const int32_t port = FindOutputPort(engine, "CantThruSink in");
  ASSERT_GT(port, 1) << "the sink is not listed";
  int32_t input = -1;
  for (uint32_t d = 0; d < engine.MidiInGetNumDevs(); ++d)
    if (engine.MidiInGetName(d) == "CantThruSource out") input = static_cast<int32_t>(d);
  ASSERT_GE(input, 0) << "the source is not listed";
  const uint32_t mask = 1u << port;
  engine.EnableSound(mask);
  std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(sink, POLLIN)));
  snd_seq_poll_descriptors(sink, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
  auto send = [&](int key) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, sourcePort);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    snd_seq_ev_set_noteon(&ev, 0, key, 100);
    snd_seq_event_output_direct(source, &ev);
    return std::chrono::steady_clock::now();
  };

  ASSERT_EQ(engine.StartEcho(1u << (input + 1), mask), 1);
  const auto sent = send(62);
  ASSERT_GT(poll(fds.data(), fds.size(), 5), 0) << "no event within 5 ms";
  snd_seq_event_t* ev = nullptr;
  ASSERT_GE(snd_seq_event_input(sink, &ev), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(5));
  EXPECT_EQ(ev->type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(ev->data.note.note, 62);

  ASSERT_EQ(engine.StopEcho(), 1);
  send(64);
  EXPECT_EQ(poll(fds.data(), fds.size(), 100), 0) << "thru off, yet the note came out";
  snd_seq_close(sink);
  snd_seq_close(source);
}

// Recording from a sequencer input: notes played into a client's port during a recording
// land in the record buffer at the ticks of their arrival.
TEST(EngineDevices, ASequencerInputIsRecordedAtItsTicks) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no kernel sequencer (/dev/snd/seq) on this machine";
  int sourcePort = -1;
  snd_seq_t* source = OpenTestClient("CantRecordSource", "CantRecordSource out", false, &sourcePort);
  ASSERT_NE(source, nullptr);
  EngineOptions o;  // the engine's own real clock: inputs are read on a thread of their own
  o.synthMode = EngineOptions::SynthMode::None;
  MidiEngine engine(o);
  RecordingWindow window(engine.Clock());
  ASSERT_EQ(engine.InitializeDll(&window), 1);
  engine.MidiOutGetNumDevs();
  int32_t input = -1;
  for (uint32_t d = 0; d < engine.MidiInGetNumDevs(); ++d)
    if (engine.MidiInGetName(d) == "CantRecordSource out") input = static_cast<int32_t>(d);
  ASSERT_GE(input, 0) << "the source is not listed";
  const uint32_t play = engine.AllocCircularBuffer(64);
  const uint32_t recorded = engine.AllocCircularBuffer(64);
  TimerRecord keep;
  keep.tick = 1920;  // keeps the run going
  keep.forward = Note(0, 0x90, 60, 90);
  ASSERT_EQ(engine.PutEvent(play, &keep), 1);
  engine.MidiMessage(Division(480), 1);         // a quarter is 120 ticks
  engine.MidiMessage(Cmd(0x89, 500000), -1);    // and lasts 500 ms
  ASSERT_EQ(engine.SetTimerData(1, 2000, 500, -1, 0, &window, play, 0, 1), 1);
  ASSERT_EQ(engine.StartRecord(1, &window, play, recorded, 0, -1, 0, 1u << input), 1);
  auto send = [&](bool on, int key) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_source(&ev, sourcePort);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    if (on) snd_seq_ev_set_noteon(&ev, 0, key, 100);
    else snd_seq_ev_set_noteoff(&ev, 0, key, 0);
    snd_seq_event_output_direct(source, &ev);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // tick 60
  send(true, 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // tick 120
  send(false, 64);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  engine.StopRecord();
  engine.StopTimer();
  std::vector<TimerRecord> records;
  TimerRecord r;
  while (engine.GetEvent(recorded, &r)) records.push_back(r);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].forward & 0xFFFFFF, 0x90u | 64 << 8 | 100 << 16);
  EXPECT_NEAR(records[0].tick, 60, 10);
  EXPECT_EQ(records[1].forward & 0xFFF0, 0x80u | 64 << 8);
  EXPECT_NEAR(records[1].tick, 120, 10);
  snd_seq_close(source);
}

class EngineSoundTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) GTEST_SKIP() << "no General MIDI SoundFont";
    Make(EngineOptions::SynthMode::Offline);
    path = (std::filesystem::temp_directory_path() / ("cant_engine_" + std::to_string(getpid()) + ".wav")).string();
    SynthOutput* synth = engine->Synth();
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(writer.Open(path, synth->SampleRate()));
    synth->SetTap([this](const float* f, int n) { writer.Write(f, n); });
    wav = true;
  }
  void TearDown() override {
    if (!path.empty()) std::filesystem::remove(path);
  }
  cant::test::AudioClip Finish() {
    engine->Synth()->SetTap(nullptr);
    EXPECT_TRUE(writer.Close());
    WavData data;
    EXPECT_TRUE(ReadWav(path, data));
    return {data.sampleRate, data.channels, data.samples};
  }
  std::string path;
  WavWriter writer;
};

TEST_F(EngineSoundTest, NoteSoundsAtItsTimeAndDecaysAfterItsEnd) {
  engine->MidiMessage(Division(480), 1);
  engine->MidiMessage(Cmd(0x89, 500000), -1);
  Put(0, 0);
  Put(120, Note(0, 0x90, 60, 100));
  Put(240, Note(0, 0x80, 60, 0));
  Start();
  RunTo(2500);
  const auto clip = Finish();
  const auto onsets = cant::test::DetectOnsets(clip);
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_NEAR(onsets[0], 0.500, 0.005);
  EXPECT_LT(clip.Rms(0.0, 0.49), 1e-4);  // silence before
  const double held = clip.Rms(0.9, 1.0);
  EXPECT_GT(held, 1e-3);
  EXPECT_LT(clip.Rms(1.3, 1.4), held / 4);  // decays once released at 1.000 s
  EXPECT_LT(clip.Rms(2.3, 2.5), 1e-4);
}

TEST_F(EngineSoundTest, StopLeavesSilence) {
  engine->MidiMessage(Division(480), 1);
  Put(0, Note(0, 0x90, 60, 100));
  Put(4800, Note(0, 0x80, 60, 0));
  Start();
  RunTo(500);
  engine->StopTimer();
  RunTo(1500);
  const auto clip = Finish();
  EXPECT_GT(clip.Rms(0.2, 0.5), 1e-3);
  EXPECT_LT(clip.Rms(0.6, 1.5), 1e-4);
}

}  // namespace

// ---- A custom output device (the instrument player's place in the engine) -------------------

namespace {

struct CustomDevice {
  MidiEngine* engine = nullptr;
  std::vector<std::string> calls;
  std::vector<std::thread::id> threads;
  int notReady = 0;  // how many more messages to refuse with 67
  std::vector<uint32_t> accepted;
};
CustomDevice* g_custom = nullptr;

uint32_t CustomCount() { return 1; }
uint32_t CustomCaps(uintptr_t, MidiOutCaps* caps, uint32_t) {
  CopyCapsName(caps->name, "Custom");
  return 0;
}
uint32_t CustomOpen(uintptr_t* handle, uint32_t) {
  // The engine is not locked: asking it something does not wait for ever.
  g_custom->calls.push_back(g_custom->engine->IsRunning() ? "open running" : "open");
  g_custom->threads.push_back(std::this_thread::get_id());
  *handle = 7;
  return 0;
}
uint32_t CustomClose(uintptr_t handle) {
  g_custom->calls.push_back("close " + std::to_string(g_custom->engine->CurrentTick() >= -1 ? handle : 0));
  g_custom->threads.push_back(std::this_thread::get_id());
  return 0;
}
uint32_t CustomShort(uintptr_t, uint32_t message) {
  if (g_custom->notReady > 0) {
    --g_custom->notReady;
    return 67;
  }
  g_custom->accepted.push_back(message & 0xFFFFFF);
  return 0;
}

}  // namespace

// The custom device opens and closes on the caller's thread with the engine unlocked; a
// message it was not ready for is sent again before the newer ones, so no note-off is lost.
TEST_F(EngineTest, ACustomDeviceOpensUnlockedAndGetsRefusedMessagesAgainFirst) {
  CustomDevice device;
  g_custom = &device;
  EngineOptions o;
  o.clock = &clock;
  o.synthMode = EngineOptions::SynthMode::None;
  o.useSequencer = false;
  engine = std::make_unique<MidiEngine>(o);
  device.engine = engine.get();
  engine->RegisterCustomMidiOutGetNumDevsProc(&CustomCount);
  engine->RegisterCustomMidiOutGetDevCapsAProc(&CustomCaps);
  engine->RegisterCustomMidiOutOpenProc(&CustomOpen);
  engine->RegisterCustomMidiOutCloseProc(&CustomClose);
  engine->RegisterCustomMidiOutShortMsgProc(&CustomShort);
  window = std::make_unique<RecordingWindow>(clock);
  ASSERT_EQ(engine->InitializeDll(window.get()), 1);
  const uint32_t port = engine->MidiOutGetNumDevs();  // the last port
  MidiOutCaps caps;
  ASSERT_EQ(engine->MidiOutGetDevCapsA(port - 1, &caps, sizeof caps), 0u);
  ASSERT_STREQ(caps.name, "Custom");
  buffer = engine->AllocCircularBuffer(4096);

  ASSERT_EQ(engine->EnableSound(1u << port), 1);
  EXPECT_EQ(device.calls, std::vector<std::string>{"open"});
  engine->EnableSound(1u << port);  // open already: nothing
  EXPECT_EQ(device.calls.size(), 1u);

  engine->MidiMessage(Division(480), 1);
  Put(0, Note(port, 0x90, 60, 100));
  Put(10, Note(port, 0x80, 60, 0));
  Put(20, Note(port, 0x90, 62, 100));
  device.notReady = 3;  // the note-on twice, then the note-off once
  Start(1u << port);
  RunTo(100);
  EXPECT_EQ(device.accepted, (std::vector<uint32_t>{0x643C90, 0x003C80, 0x643E90}));

  engine->DisableSound();
  EXPECT_EQ(device.calls, (std::vector<std::string>{"open", "close 7"}));
  for (const auto& id : device.threads) EXPECT_EQ(id, std::this_thread::get_id());
  engine.reset();
  g_custom = nullptr;
}

namespace {

// Waits for `done` with a deadline generous enough for a loaded machine; true when it held.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

// With no sound device the realtime synthesiser's null sink stops making blocks of silence
// once nothing sounds, and starts again, on the clock's frame, at a message, a silence or a
// tap; what it plays after resting still sounds.
TEST(SynthNullSink, RestsWhileNothingSoundsAndWakesOnTheClock) {
  if (!std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) GTEST_SKIP() << "no General MIDI SoundFont";
  SimulatedClock clock;
  std::string error;
  // A device name ALSA does not know: the null sink, whatever the machine has.
  auto synth = SynthOutput::Create("/usr/share/sounds/sf2/FluidR3_GM.sf2", 44100, &clock,
                                   SynthOutput::Mode::Realtime, &error, "cant_no_such_device");
  ASSERT_NE(synth, nullptr) << error;
  ASSERT_FALSE(synth->HasAudioDevice());
  const auto clockFrame = [&] { return clock.NowUs() * synth->SampleRate() / 1000000; };

  std::mutex lock;
  int64_t tapped = 0;
  float loudest = 0.0f;
  const auto tap = [&](const float* f, int n) {
    std::lock_guard<std::mutex> g(lock);
    tapped += n;
    for (int i = 0; i < 2 * n; ++i) loudest = std::max(loudest, std::abs(f[i]));
  };

  enum class Wake { Message, Silence, Tap };
  for (const Wake wake : {Wake::Message, Wake::Silence, Wake::Tap}) {
    SCOPED_TRACE(static_cast<int>(wake));
    const int64_t rests = synth->RestCount();
    // Past the two seconds of quiet after the last sound: the sink catches up with the clock
    // and rests.
    clock.AdvanceUs(3000000);
    ASSERT_TRUE(WaitFor([&] { return synth->RestCount() > rests; }));
    const int64_t restedAt = synth->RenderedFrames();
    EXPECT_LE(restedAt, clockFrame());
    // A long rest: nothing is rendered for it.
    clock.AdvanceUs(60000000);
    switch (wake) {
      case Wake::Message: synth->Send(0xB0 | 7 << 8 | 100 << 16, clock.NowUs(), 0, 0); break;
      case Wake::Silence: synth->Silence(); break;
      case Wake::Tap: synth->SetTap(tap); break;
    }
    // It goes on from the clock's frame (within a block), not from where it stopped.
    ASSERT_TRUE(WaitFor([&] { return synth->RenderedFrames() >= clockFrame() - 256; }));
    EXPECT_LE(synth->RenderedFrames(), clockFrame() + 256);
    if (wake == Wake::Tap) {
      ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return tapped > 0;
      }));
      std::lock_guard<std::mutex> g(lock);
      EXPECT_LE(tapped, 2 * 256) << "the rested minute was made after all";
    }
  }

  // With the tap still on, a note played after the rests sounds.
  synth->Send(0x90 | 60 << 8 | 100 << 16, clock.NowUs(), 0, 0);
  clock.AdvanceUs(500000);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(lock);
    return loudest > 0.01f;
  }));
  synth->Send(0x80 | 60 << 8, clock.NowUs(), 0, 0);
  synth->SetTap(nullptr);
  // Once the note has died away it rests again; closing it then does not wait for anything.
  const int64_t rests = synth->RestCount();
  clock.AdvanceUs(10000000);
  ASSERT_TRUE(WaitFor([&] { return synth->RestCount() > rests; }));
  synth.reset();
}
