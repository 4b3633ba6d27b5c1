#pragma once
// A song in a stand-in document, played through the real playback window, player and
// sequencer into an engine on a simulated clock that records every message (and, when
// asked, renders the built-in synthesiser into a WAV file).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "midi/events/MidiEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/MidiEngine.h"
#include "undo/Operation.h"
#include "platform/midi/SynthOutput.h"
#include "platform/midi/WavWriter.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/PlayHints.h"
#include "playback/TimerBinding.h"
#include "support/AudioOnsets.h"

namespace cant::test {

// A flat copy of one view update. Which fields are filled depends on the hint's class: a highlight
// sets event and on, a time hint the last three, and another or null hint leaves just the code.
struct SeenHint {
  int32_t code;
  CMidiTrackEvent* event = nullptr;  // highlights
  bool on = false;
  std::vector<int32_t> partTicks;  // time hints
  int32_t playedTick = 0;
  bool playing = false;
};

// Reports that it has no MIDI view but still logs each update it is sent, in order of arrival.
class PlaybackDocument : public IMidiDocument {
 public:
  PlaybackDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return transaction; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t code, CHint* hint) override {
    SeenHint seen{code};
    if (auto* h = dynamic_cast<CPlayHighlight*>(hint)) {
      seen.event = h->m_event;
      seen.on = h->m_on != 0;
    } else if (auto* t = dynamic_cast<CPlayTimeHint*>(hint)) {
      seen.partTicks = t->m_partTicks;
      seen.playedTick = t->m_playedTick;
      seen.playing = t->m_playing;
    }
    hints.push_back(seen);
  }
  std::vector<SeenHint> Of(int32_t code) const {
    std::vector<SeenHint> out;
    for (const auto& h : hints)
      if (h.code == code) out.push_back(h);
    return out;
  }
  std::atomic<uint32_t> counter{100};
  CUndoTransaction* transaction = nullptr;  // none: edits are not recorded
  CMidiInstrumentList instruments;
  std::vector<SeenHint> hints;
};

// The song as the document of the undo steps.
class SongUndoDocument : public IUndoDocument {
 public:
  // No score exists here, so undo paths can be resolved through the song alone; song must be set
  // before an undo step needs it.
  IScorePathResolver* GetUndoScore() override { return nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return song; }
  void CountAutosaveEdit() override {}
  CMidi* song = nullptr;
};

class PlaybackTest : public ::testing::Test {
 protected:
  // Makes the engine (before the playback window binds it) and the song.
  void SetUp() override { Build(false); }

  void Build(bool sound) {
    m_sound = sound;
    capture = std::make_shared<cant::midi::CaptureOutput>();
    // The engine gets a pointer to the fixture's clock and shares the capture, so the clock must
    // outlive the engine.
    UseOfflineTimerEngine(&clock, capture, m_sound);
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    // The link is needed both ways: the song finds its document, and the document's instrument
    // list finds the song.
    document.instruments.SetCMidi(song.get());
    song->EnsureTempoEvent();
    song->GetTempoEvent()->SetMicroseconds(500000);  // 120 beats per minute
  }

  void TearDown() override {
    if (std::getenv("CANT_DUMP_CAPTURE"))
      for (const auto& e : capture->Entries()) std::printf("%10.3f %6d %2d %06x\n", e.ms, e.tick, e.port, e.message);
    // The player is released while the song, the devices and the window still exist; the
    // instruments go after the song whose notes refer to them.
    if (song) song->ReleasePlayer();
    song.reset();
    document.instruments.DeleteAll();
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
    if (!wavPath.empty()) std::filesystem::remove(wavPath);
  }

  cant::midi::MidiEngine* Engine() const { return GetTimerEngine(); }

  // A part with `tracks` tracks and `bars` one-bar systems of 4/4.
  CMidiPart* AddPart(int tracks, int bars) {
    CMidiPart* part = song->CreatePart(song->GetPartCount());
    for (int t = 0; t < tracks; ++t) {
      auto* track = new CMidiTrack(song->NextObjectId(), part, false);
      part->AppendTrack(track);
    }
    while (part->GetSystemCount() < bars) part->AppendSystem(true);
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) {
      s->SetBarCount(1);
      for (int t = 0; t < part->GetTrackCount(); ++t) {
        CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
        // Adds a measure just where the track has none in this system, so one that is already
        // there is not doubled.
        if (!s->GetMeasureOfTrack(track)) track->AppendMeasure(new CMidiMeasure(song->NextObjectId()), s);
      }
    }
    // A second pass, because start ticks depend on the bar counts that the first pass sets.
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) s->UpdateStartTicks();
    song->UpdateFirstTrackNumbers();
    return part;
  }
  CMidiTrack* Track(CMidiPart* part, int index) const {
    // Skips the leading tracks that the count with true leaves out: with counts of 3 and 2, index
    // 0 gives track 1.
    return part->GetTrack(static_cast<size_t>(index + (part->GetTrackCount() - trackCount(part))));
  }
  static int trackCount(CMidiPart* part) { return part->GetTrackCount(true); }
  CMidiInstrument* Instrument(int channel, int program = 0) {
    CMidiInstrument* i = document.instruments.AddInstrument();
    i->SetChannel(channel);
    i->SetPort(0);
    i->SetProgram(program);
    i->SetLocked(true);
    return i;
  }
  CMidiNote* AddNote(CMidiTrack* track, int bar, int32_t time, int32_t duration, int32_t key,
                     CMidiInstrument* instrument, int32_t velocity = 100) {
    CMidiPart* part = track->GetPart();
    auto* note = new CMidiNote(song->NextObjectId(), key, velocity, time, duration);
    note->SetInstrument(instrument);
    // The bar number serves as the system index, which holds because AddPart gives each system one
    // bar.
    part->GetSystem(bar)->GetMeasureOfTrack(track)->AddEvent(note);
    return note;
  }

  CMidiPlayer* Player() const { return playback->GetPlayer(); }

  // Moves the clock in 1 ms steps; at each the engine plays, the window takes its
  // notifications and (with sound) the synthesiser renders.
  void Pump(int64_t ms) {
    // The clock counts microseconds: Pump(10) makes ten steps of 1000.
    const int64_t end = clock.NowUs() + ms * 1000;
    while (clock.NowUs() < end) {
      clock.AdvanceUs(1000);
      if (Engine()) Engine()->Process();
      QCoreApplication::processEvents();
      if (m_sound && Engine()) Engine()->RenderSynthUntil(clock.NowUs());
    }
  }
  // Plays until the playback stops (at most `limitMs`).
  void PlayToEnd(int64_t limitMs = 60000) {
    // The limit is simulated time, and reaching it is no failure in itself; the test has to check
    // what was played.
    for (int64_t t = 0; t < limitMs && playback->IsPlaying(); t += 10) Pump(10);
  }

  struct NoteEvent {
    double ms;
    int32_t tick;
    uint32_t message;
  };
  // Searches the capture from the start of the test, so a later stretch needs the count taken
  // before it.
  std::vector<NoteEvent> Notes(bool on) const {
    std::vector<NoteEvent> out;
    for (const auto& e : capture->Entries()) {
      const uint32_t status = e.message & 0xF0;
      // The status is the low byte, then key and velocity: 0x643C90 is key 60 at velocity 100. A
      // note-on with velocity 0 counts as a note-off.
      const bool isOn = status == 0x90 && (e.message >> 16 & 0x7F) > 0;
      const bool isOff = status == 0x80 || (status == 0x90 && (e.message >> 16 & 0x7F) == 0);
      if (on ? isOn : isOff) out.push_back({e.ms, e.tick, e.message});
    }
    return out;
  }

  void StartWav() {
    cant::midi::SynthOutput* synth = Engine()->Synth();
    ASSERT_NE(synth, nullptr);
    // Process id and test name keep parallel runs apart. A second recording in the same test
    // reuses the path, which works because FinishWav has already read the samples into memory.
    wavPath = (std::filesystem::temp_directory_path() /
               ("cant_playback_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav"))
                  .string();
    ASSERT_TRUE(writer.Open(wavPath, synth->SampleRate()));
    synth->SetTap([this](const float* f, int n) { writer.Write(f, n); });
  }
  AudioClip FinishWav() {
    // The tap is removed first, so that nothing is written to the closed writer.
    Engine()->Synth()->SetTap(nullptr);
    EXPECT_TRUE(writer.Close());
    cant::midi::WavData data;
    EXPECT_TRUE(cant::midi::ReadWav(wavPath, data));
    return {data.sampleRate, data.channels, data.samples};
  }

  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
  PlaybackDocument document;
  std::unique_ptr<CMidi> song;
  std::string wavPath;
  cant::midi::WavWriter writer;
  bool m_sound = false;
};

}  // namespace cant::test
