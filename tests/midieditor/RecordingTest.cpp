// Recording from a document: the armed piano roll names the track, Play starts the song's
// recorder, input played into the engine lands in the track, and the stop quantises it to the
// song's grid (rebuilding the staff of a score's track), all undone in one step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/EngineDocumentFixture.h"
#include "midieditor/record/RecordingServices.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "app/framework/CommandIds.h"
#include "playback/record/MidiRecorder.h"
#include "score/tree/Score.h"
#include "support/TestEnv.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"
#include "view/commands/MidiDocuments.h"
#include "view/widgets/StepKeypad.h"

using namespace cant::midieditor;
namespace fs = std::filesystem;

namespace {

using Notes = std::vector<std::array<int32_t, 3>>;  // absolute tick, duration, key

class RecordingTest : public midieditor_test::EngineDocumentFixture {
 protected:
  void SetUp() override {
    EngineDocumentFixture::SetUp();
    devices_->SetInputMask(2);  // input device 0
    InstallRecordingServices();
  }
  void TearDown() override {
    if (playback_->IsPlaying()) playback_->Stop();
    if (doc_) {
      doc_->RemoveView(roll_.get());
      roll_.reset();
      doc_->OnCloseDocument();
      doc_.reset();
    }
    CCantorelle4Doc::SetRecordingServices(nullptr);
    SetRecorderHooks({});
    EngineDocumentFixture::TearDown();
  }
  // A song read from a file, with an empty track made after its last one (as Record New
  // Track makes it).
  CMidiTrack* SongWithNewTrack() {
    doc_ = std::make_unique<CCantorelle4Doc>();
    if (!doc_->OnOpenDocument((cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").string())) return nullptr;
    CMidiPart* part = doc_->GetMidi()->GetPart(0);
    return CMidiPart::CreateTrackUndoable(doc_->GetTransaction(), part, part->GetTrackCount(), "new track");
  }
  // A saved and reopened score of one part (two staves of treble clef, 4/4): its song's
  // track of the first staff.
  CMidiTrack* ScoreWithStaffTrack() {
    const fs::path dir = fs::temp_directory_path() / ("cant_recording_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "piano.ruz";
    {
      CCantorelle4Doc blank;
      CPart* part = view_test::AddPart(blank, 2, 4);
      // Treble clefs at the staves' starts: the notation spells the recorded keys from them.
      CSystemManager* grid = part->GetSystemManager();
      for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
        auto* clef = new CClefChunk(++*blank.GetObjectIdCounter(), CClefChunk::kTreble);
        clef->SetPositionRaw(0);
        grid->GetSystem(0)->GetMeasure(s)->AddChunk(clef);
      }
      grid->RebuildContextChains();
      if (!blank.OnSaveDocument(path.string())) return nullptr;
    }
    doc_ = std::make_unique<CCantorelle4Doc>();
    const bool opened = doc_->OnOpenDocument(path.string());
    fs::remove_all(dir);
    if (!opened || !doc_->HasOwnScore()) return nullptr;
    doc_->GetMidi()->SetSnapCommand(22407);  // a sixteenth grid
    return StaffTrack();
  }
  // The song's track of the score's first staff (the song is made again after a recording).
  CMidiTrack* StaffTrack() {
    CMidiPart* part = doc_->GetMidi()->GetPart(0);
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
      if (part->GetTrack(static_cast<size_t>(i))->GetScoreStaff()) return part->GetTrack(static_cast<size_t>(i));
    return nullptr;
  }
  // A piano roll on the track, armed for recording.
  void ArmRollOn(CMidiTrack* track) {
    roll_ = std::make_unique<CMidiPianoRoll>();
    roll_->resize(900, 620);
    doc_->AddView(roll_.get());
    roll_->SetTrack(track);
    doc_->ArmRecording(roll_.get(), nullptr, 0, false, false);
  }
  // Plays the eight keys 60 to 67 as eighths on the song's beats, each `late` ticks after
  // its beat (the lead-in first), as the engine's clock reaches them.
  void PlayEightNotes(int32_t late) {
    auto* player = dynamic_cast<CMidiPlayer*>(doc_->GetMidi()->PeekPlayer());
    ASSERT_NE(player, nullptr);
    const int32_t beat = doc_->GetMidi()->GetDivision();
    // The engine counts from the start of the run; the song's ticks are offset by the lead-in.
    const int32_t offset = player->GetOffset();
    const auto pumpTo = [&](int32_t tick) {
      for (int ms = 0; ms < 20000 && GetTimerEngine()->CurrentTick() + offset < tick; ++ms) Pump(1);
      ASSERT_GE(GetTimerEngine()->CurrentTick() + offset, tick);
    };
    for (uint32_t k = 0; k < 8; ++k) {
      pumpTo(static_cast<int32_t>(k) * beat + late);
      GetTimerEngine()->InjectInput(0, 0x640090u | (60 + k) << 8);
      pumpTo(static_cast<int32_t>(k) * beat + late + beat / 2);
      GetTimerEngine()->InjectInput(0, 0x000080u | (60 + k) << 8);
    }
    Pump(50);
  }
  static Notes NotesOf(const CMidiTrack* track) {
    Notes out;
    for (const CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->GetDuration() > 0)
          out.push_back({m->GetSystem()->GetStartTicks() + n->GetTime(), n->GetDuration(), n->GetPitch()});
    return out;
  }
  // Eighths on the beats of a song of the division.
  static Notes Eighths(int32_t beat = 120) {
    Notes out;
    for (int32_t k = 0; k < 8; ++k) out.push_back({k * beat, beat / 2, 60 + k});
    return out;
  }
  // Within a tick of the clock's step (a millisecond) of the eighths.
  void ExpectNearEighths(const Notes& notes, int32_t late) const {
    const int32_t beat = doc_->GetMidi()->GetDivision();
    const int32_t step = static_cast<int32_t>(beat * 1000 / std::max<int64_t>(doc_->GetMidi()->TicksToMs(beat * 1000), 1)) + 1;
    const Notes want = Eighths(beat);
    ASSERT_EQ(notes.size(), want.size());
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_GE(notes[i][0], want[i][0] + late) << i;
      EXPECT_LE(notes[i][0], want[i][0] + late + step) << i;
      EXPECT_NEAR(notes[i][1], want[i][1], step) << i;
      EXPECT_EQ(notes[i][2], want[i][2]) << i;
    }
  }

  std::unique_ptr<CCantorelle4Doc> doc_;
  std::unique_ptr<CMidiPianoRoll> roll_;
};

// The armed view's track goes to the recorder; notes played on the beat land at their ticks
// in one step "Record midi".
TEST_F(RecordingTest, PlayWhileArmedRecordsIntoTheViewsTrackInOneStep) {
  CMidiTrack* track = SongWithNewTrack();
  ASSERT_NE(track, nullptr);
  CMidi* song = doc_->GetMidi();
  ArmRollOn(track);
  const int steps = doc_->GetUndoHistory().GetUndoCount();

  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  auto* player = dynamic_cast<CMidiPlayer*>(song->PeekPlayer());
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(player->GetRecorder()->GetTracks(), std::vector<CMidiTrack*>{track});
  PlayEightNotes(0);
  doc_->OnPlayPause();  // stops the recording
  EXPECT_FALSE(playback_->IsRecording());
  EXPECT_FALSE(doc_->IsRecordingArmed());
  ExpectNearEighths(NotesOf(track), 0);  // the song's grid is a tick: as played
  ASSERT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetListTexts(CUndoHistory::kCommandUndo).front(), "Record midi");
  EXPECT_EQ(doc_->GetUndoHistory().Undo(), 1);
  EXPECT_TRUE(NotesOf(track).empty());
}

// Notes played late stand on the song's sixteenth grid after the stop; the quantising is a
// step of its own after the recording's.
TEST_F(RecordingTest, TheStopQuantisesWhatWasPlayedToTheSongsGrid) {
  CMidiTrack* track = SongWithNewTrack();
  ASSERT_NE(track, nullptr);
  CMidi* song = doc_->GetMidi();
  song->SetSnapCommand(22407);
  const int32_t beat = song->GetDivision();
  ASSERT_EQ(song->GetSnapTicks(), beat / 4);  // a sixteenth
  ArmRollOn(track);
  const int steps = doc_->GetUndoHistory().GetUndoCount();

  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  const int32_t late = beat / 16;  // a quarter of the grid
  PlayEightNotes(late);
  const Notes played = NotesOf(track);
  ExpectNearEighths(played, late);
  doc_->OnPlayPause();
  EXPECT_EQ(NotesOf(track), Eighths(beat));
  ASSERT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 2);
  EXPECT_EQ(doc_->GetUndoHistory().Undo(), 1);
  EXPECT_EQ(NotesOf(track), played);
  EXPECT_EQ(doc_->GetUndoHistory().Undo(), 1);
  EXPECT_TRUE(NotesOf(track).empty());
}

// In a score the staff's track is recorded into and the staff is rebuilt from it: the notes
// come back into the track from the notation, at their ticks.
TEST_F(RecordingTest, RecordingIntoAStaffsTrackRebuildsTheStaff) {
  CMidiTrack* track = ScoreWithStaffTrack();
  ASSERT_NE(track, nullptr);
  CMidi* song = doc_->GetMidi();
  ArmRollOn(track);

  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  PlayEightNotes(song->GetDivision() / 16);
  doc_->OnPlayPause();
  EXPECT_FALSE(playback_->IsRecording());
  EXPECT_EQ(NotesOf(track), Eighths(song->GetDivision()));
  EXPECT_FALSE(doc_->GetTransaction()->IsOpen());
  // The notation holds them: the staff's first two bars (four beats each) have their events.
  CSystemManager* grid = doc_->GetScore()->GetPart(0)->GetSystemManager();
  int events = 0;
  for (int32_t c = 0; c < 2; ++c)
    for (CMeasureChunk* chunk : grid->GetSystem(c)->GetMeasure(0)->GetChunks())
      events += dynamic_cast<CVerticalEventChunk*>(chunk) != nullptr;
  EXPECT_GE(events, 8);
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), 1);
}

// Step time into a staff: the keypad opens with the recording, its keys choose the step (a
// half, then a quarter), four keys played land a quarter apart, the keypad's take-back removes
// the last, and after the stop the staff holds three quarters. The keypad goes with the stop.
TEST_F(RecordingTest, StepTimeKeypadChoosesTheStepAndTakesTheLastNoteBack) {
  CMidiTrack* track = ScoreWithStaffTrack();
  ASSERT_NE(track, nullptr);
  CMidi* song = doc_->GetMidi();
  const int32_t beat = song->GetDivision();
  doc_->SetStepRecordMode(true);
  ArmRollOn(track);
  ASSERT_EQ(GetStepKeypad(), nullptr);
  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  CStepRecWnd* keypad = GetStepKeypad();
  ASSERT_NE(keypad, nullptr);
  EXPECT_TRUE(keypad->isVisible());
  EXPECT_EQ(keypad->windowTitle(), "Step Time Recording Keyboard");
  CMidiRecorder* recorder = dynamic_cast<CMidiPlayer*>(song->PeekPlayer())->GetRecorder();
  const auto press = [keypad](int qtKey) {
    const QKeyEvent down(QEvent::KeyPress, qtKey, Qt::KeypadModifier);
    const QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::KeypadModifier);
    EXPECT_TRUE(keypad->FilterKeyEvent(down));
    EXPECT_TRUE(keypad->FilterKeyEvent(up));
  };
  press(Qt::Key_1);
  EXPECT_EQ(recorder->GetStepValue(), (std::pair<int32_t, int32_t>{2, 1}));
  press(Qt::Key_2);
  EXPECT_EQ(recorder->GetStepValue(), (std::pair<int32_t, int32_t>{1, 1}));

  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t steps = recorder->GetStepCount();
    GetTimerEngine()->InjectInput(0, 0x640090u | (60 + k) << 8);
    GetTimerEngine()->InjectInput(0, 0x000080u | (60 + k) << 8);
    for (int ms = 0; ms < 20000 && recorder->GetStepCount() == steps; ++ms) Pump(1);
    ASSERT_EQ(recorder->GetStepCount(), steps + 1) << k;
  }
  EXPECT_EQ(NotesOf(track), (Notes{{0, beat, 60}, {beat, beat, 61}, {2 * beat, beat, 62}, {3 * beat, beat, 63}}));
  press(Qt::Key_Period);  // take back
  EXPECT_EQ(NotesOf(track), (Notes{{0, beat, 60}, {beat, beat, 61}, {2 * beat, beat, 62}}));

  doc_->OnPlayPause();
  EXPECT_FALSE(playback_->IsRecording());
  EXPECT_EQ(GetStepKeypad(), nullptr);
  EXPECT_EQ(NotesOf(track), (Notes{{0, beat, 60}, {beat, beat, 61}, {2 * beat, beat, 62}}));
  std::vector<std::pair<int32_t, int32_t>> notes;  // duration code and dots of each note
  CSystemManager* grid = doc_->GetScore()->GetPart(0)->GetSystemManager();
  for (CSystem* column : grid->GetSystems())
    for (CMeasureChunk* chunk : column->GetMeasure(0)->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
          if (CDurationChunk* voice = event->GetVoiceChunk(slot); voice && !voice->IsRest())
            notes.push_back({voice->GetDurationCode(), voice->GetDots()});
  constexpr int32_t kQuarterCode = 4;
  EXPECT_EQ(notes, (std::vector<std::pair<int32_t, int32_t>>(3, {kQuarterCode, 0})));
}

// A keypad the user asked not to see again still takes the keys, hidden.
TEST_F(RecordingTest, AHiddenStepKeypadStillTakesTheKeys) {
  CMidiTrack* track = ScoreWithStaffTrack();
  ASSERT_NE(track, nullptr);
  doc_->SetStepRecordMode(true);
  ArmRollOn(track);
  SetStepKeypadHidden(true);
  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  ASSERT_NE(GetStepKeypad(), nullptr);
  EXPECT_FALSE(GetStepKeypad()->isVisible());
  GetStepKeypad()->FilterKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_4, Qt::KeypadModifier));
  CMidiRecorder* recorder = dynamic_cast<CMidiPlayer*>(doc_->GetMidi()->PeekPlayer())->GetRecorder();
  EXPECT_EQ(recorder->GetStepValue(), (std::pair<int32_t, int32_t>{1, 4}));
  doc_->OnPlayPause();
  EXPECT_EQ(GetStepKeypad(), nullptr);
  SetStepKeypadHidden(false);
}

// The keypad's "Do not display this window in the future", ticked and the window closed, holds
// for the next step recordings and for the next start of the program (its settings read
// again from the profile).
TEST_F(RecordingTest, TheKeypadsDoNotDisplayCheckLastsBeyondTheSession) {
  CMidiTrack* track = ScoreWithStaffTrack();
  ASSERT_NE(track, nullptr);
  doc_->SetStepRecordMode(true);
  ArmRollOn(track);
  constexpr UINT kShowKeypad = 1828;
  ASSERT_TRUE(app_.GetBool(kShowKeypad));
  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  CStepRecWnd* keypad = GetStepKeypad();
  ASSERT_NE(keypad, nullptr);
  ASSERT_TRUE(keypad->isVisible());
  EXPECT_EQ(keypad->CheckBox()->text(), "Do not display this window in the future");
  keypad->CheckBox()->setChecked(true);
  keypad->reject();  // its Close button
  EXPECT_FALSE(keypad->isVisible());
  doc_->OnPlayPause();
  ASSERT_EQ(GetStepKeypad(), nullptr);

  // The next start: the program's settings as the profile holds them.
  IPropertiesOwner nextSession;
  DefineApplicationSettings(nextSession, view_test::SettingsSources());
  cant::SetAppProperties(&nextSession);
  EXPECT_FALSE(nextSession.GetBool(kShowKeypad));
  ASSERT_NE(StaffTrack(), nullptr);
  roll_->SetTrack(StaffTrack());
  doc_->ArmRecording(roll_.get(), nullptr, 0, false, false);
  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  ASSERT_NE(GetStepKeypad(), nullptr);
  EXPECT_FALSE(GetStepKeypad()->isVisible());
  // Stopping a recording whose keypad was never shown keeps the choice.
  doc_->OnPlayPause();
  EXPECT_FALSE(nextSession.GetBool(kShowKeypad));
  cant::SetAppProperties(&app_);
}

// Without a per-track view the services name no track; a MIDI view's grid is its song's.
TEST_F(RecordingTest, OnlyPerTrackViewsNameATrack) {
  CRecordingServices services;
  CView plain;
  EXPECT_EQ(services.GetViewTrack(&plain), nullptr);
  EXPECT_EQ(services.GetViewRecordValue(&plain), 0);
  EXPECT_EQ(services.GetViewGrid(&plain), 1);
  EXPECT_EQ(services.GetViewTrack(nullptr), nullptr);
}

// Virtual Drum Kit on a song without a score of its own: the plain track dialog's track gets
// a piano roll armed for the keyboard drums; armed, the command turns the drums off and on.
// A score's song offers it not.
TEST_F(RecordingTest, VirtualDrumKitArmsTheChosenTracksPianoRollForTheDrums) {
  struct Services : cant::view::IMidiViewServices {
    CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart*, CMidiTrack* track) override {
      opened.push_back({kind, track});
      doc.AddView(&view);
      return &view;
    }
    bool ChooseTrack(CCantorelle4Doc& doc, bool recordMode, TrackChoice& choice) override {
      asked.push_back(recordMode);
      choice.track = doc.GetMidi()->GetNextTrack(nullptr);
      if (choice.track && choice.track->IsConductor()) choice.track = doc.GetMidi()->GetNextTrack(choice.track);
      return true;
    }
    bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override { return false; }
    bool IsMidiPlaybackReady() const override { return true; }
    bool IsPlaybackBusy() const override { return false; }
    CView view;
    std::vector<std::pair<int, CMidiTrack*>> opened;
    std::vector<bool> asked;
  } services;
  cant::view::SetMidiViewServices(&services);
  ASSERT_TRUE(IsTimerDllLoaded());
  doc_ = std::make_unique<CCantorelle4Doc>();
  ASSERT_TRUE(doc_->OnOpenDocument((cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid").string()));
  ASSERT_FALSE(doc_->HasOwnScore());
  const auto state = [this] {
    CCmdUI ui(ID_MIDI_VIRTUAL_DRUM_KIT);
    EXPECT_TRUE(doc_->OnUpdateCmdMsg(ui));
    return std::pair{ui.IsEnabled(), ui.IsChecked()};
  };
  EXPECT_EQ(state(), std::pair(true, false));
  ASSERT_TRUE(doc_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT));
  EXPECT_EQ(services.asked, std::vector<bool>{false});
  ASSERT_EQ(services.opened.size(), 1u);
  EXPECT_EQ(services.opened[0].first, cant::view::kPianoRollView);
  EXPECT_NE(services.opened[0].second, nullptr);
  EXPECT_TRUE(doc_->IsRecordingArmed());
  EXPECT_EQ(state(), std::pair(true, true));
  doc_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT);
  EXPECT_TRUE(doc_->IsRecordingArmed());
  EXPECT_EQ(state(), std::pair(true, false));
  doc_->OnCmdMsg(ID_MIDI_VIRTUAL_DRUM_KIT);
  EXPECT_EQ(state(), std::pair(true, true));
  EXPECT_EQ(services.asked.size(), 1u);
  doc_->OnRecord();  // disarms
  doc_->RemoveView(&services.view);

  CCantorelle4Doc scored;
  view_test::AddPart(scored, 1, 2);
  scored.NewEmptyMidi(false);
  ASSERT_TRUE(scored.HasOwnScore());
  CCmdUI ui(ID_MIDI_VIRTUAL_DRUM_KIT);
  scored.OnUpdateCmdMsg(ui);
  EXPECT_FALSE(ui.IsEnabled());
  cant::view::SetMidiViewServices(nullptr);
}

}  // namespace

namespace {

// The channel chosen in an armed roll's combo reaches the recorder for its track; an unarmed
// roll keeps its choice to itself.
TEST_F(RecordingTest, TheArmedRollsChannelChoiceGoesToTheRecorder) {
  CMidiTrack* track = SongWithNewTrack();
  ASSERT_NE(track, nullptr);
  ArmRollOn(track);
  doc_->OnPlayPause();
  ASSERT_TRUE(playback_->IsRecording());
  auto* player = dynamic_cast<CMidiPlayer*>(doc_->GetMidi()->PeekPlayer());
  ASSERT_NE(player, nullptr);
  CMidiRecorder* recorder = player->GetRecorder();
  ASSERT_EQ(recorder->GetTracks(), std::vector<CMidiTrack*>{track});
  roll_->OnChannelChosen(5);
  EXPECT_EQ(roll_->GetChannel(), 5);
  EXPECT_EQ(recorder->GetTrackOption(0), 5);
  // No choice at all counts as the first channel.
  roll_->OnChannelChosen(-1);
  EXPECT_EQ(roll_->GetChannel(), 0);
  EXPECT_EQ(recorder->GetTrackOption(0), 0);
  doc_->OnPlayPause();
  ASSERT_FALSE(doc_->IsRecordingArmed());
  roll_->OnChannelChosen(7);
  EXPECT_EQ(roll_->GetChannel(), 7);
  EXPECT_EQ(recorder->GetTrackOption(0), 0);
}

}  // namespace
