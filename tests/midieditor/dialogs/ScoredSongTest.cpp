// The MIDI dialogs on the song of a score: a track that has a staff, the score's own
// settings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/MidiInstrument.h"
#include "midieditor/console/ConsoleLogic.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A saved score of three staves opened again: its song has a track per staff.
class ScoredSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest&) { return cant::fw::MessageBoxAnswer{}; });
    const fs::path path = cant::test::MakeTempDir("scoredsong") / "piano.ruz";
    {
      CCantorelle4Doc doc;
      view_test::AddPart(doc, 3, 4);
      ASSERT_TRUE(doc.OnSaveDocument(path.string()));
    }
    doc_ = std::make_unique<CCantorelle4Doc>();
    ASSERT_TRUE(doc_->OnOpenDocument(path.string()));
    part_ = doc_->GetMidi()->GetPart(0);
  }
  void TearDown() override {
    doc_.reset();
    cant::fw::SetMessageBoxHook(nullptr);
    cant::SetAppProperties(nullptr);
  }
  std::vector<CMidiTrack*> StaffTracks() const {
    std::vector<CMidiTrack*> tracks;
    for (int32_t i = 0; i < part_->GetTrackCount(); ++i)
      if (CMidiTrack* t = part_->GetTrack(static_cast<size_t>(i)); t->GetScoreStaff()) tracks.push_back(t);
    return tracks;
  }

  IPropertiesOwner app_;
  std::unique_ptr<CCantorelle4Doc> doc_;
  CMidiPart* part_ = nullptr;
};

TEST_F(ScoredSongTest, AStaffTrackLeavesWithItsStaffInOneStep) {
  ASSERT_EQ(StaffTracks().size(), 3u);
  CMidiTrack* track = StaffTracks().front();
  ASSERT_TRUE(part_->CanDeleteTrack(track));
  CSystemManager* grid = doc_->GetScore()->GetPart(0)->GetSystemManager();
  const int32_t staves = grid->GetStaffCount();
  const int steps = doc_->GetUndoHistory().GetUndoCount();
  ASSERT_TRUE(cant::midiedit::DeleteTrackUndoable(doc_->GetTransaction(), track));
  EXPECT_EQ(grid->GetStaffCount(), staves - 1);
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 1);
  EXPECT_EQ(StaffTracks().size(), 2u);
}

// File Settings shows the score's instrument identification system and OK writes the
// choice back to the score.
TEST_F(ScoredSongTest, FileSettingsWriteTheInstrumentSystemToTheScore) {
  doc_->GetScore()->SetInstrumentSystem(1);
  CMidiFileDialog dialog(part_, cant::midiedit::ScoreInstrumentSystem(doc_->GetMidi()));
  auto* systems = dialog.findChild<QComboBox*>("20981");
  ASSERT_NE(systems, nullptr);
  dialog.show();
  EXPECT_EQ(systems->currentIndex(), 1);
  systems->setCurrentIndex(2);
  dialog.accept();
  EXPECT_EQ(dialog.GetInstrumentSystem(), 2);
  ASSERT_TRUE(cant::midiedit::ApplyFileSettings(part_, nullptr, dialog.GetValues()));
  EXPECT_EQ(doc_->GetScore()->GetInstrumentSystem(), 2);
  EXPECT_EQ(cant::midiedit::ScoreInstrumentSystem(doc_->GetMidi()), 2);
}

// A channel box changes a staff voice's colour only in the Part/Color colour mode, where the
// colour is the staff's entry in the score's instrument table; otherwise message 126.
TEST_F(ScoredSongTest, AVoiceColourIsTheStaffEntrysInThePartColourMode) {
  CMidiTrack* track = StaffTracks().front();
  auto* staff = dynamic_cast<CStaff*>(track->GetScoreStaff());
  ASSERT_NE(staff, nullptr);
  CMidiInstrument* voice = staff->GetVoiceInstrument(0);
  ASSERT_NE(voice, nullptr);
  ASSERT_EQ(voice->GetStaff(), track->GetScoreStaff());
  // The score's instrument table holds the staff's entry.
  doc_->GetScore()->GetInstrumentTable().AddEntry(InstrumentTemplate{});
  int asked = 0;
  const auto choose = [&asked](uint32_t& color) {
    ++asked;
    color = 0x123456;
    return true;
  };
  using cant::console::VoiceColorChange;
  app_.SetDword(160, 0);
  EXPECT_EQ(cant::console::ChangeVoiceColor(doc_->GetMidi(), voice, choose), VoiceColorChange::kNotAvailable);
  EXPECT_EQ(asked, 0);
  app_.SetDword(160, 2);
  EXPECT_EQ(cant::console::ChangeVoiceColor(doc_->GetMidi(), voice, choose), VoiceColorChange::kChanged);
  EXPECT_EQ(staff->GetEntryColor(), 0x123456u);
  EXPECT_EQ(voice->GetColor(), 0x123456u);
  EXPECT_EQ(cant::console::ChangeVoiceColor(doc_->GetMidi(), voice, choose), VoiceColorChange::kUnchanged);
  EXPECT_EQ(cant::console::ChangeVoiceColor(doc_->GetMidi(), voice, [](uint32_t&) { return false; }),
            VoiceColorChange::kUnchanged);

}

// The part-name box offers the staves' names once and the templates; a template's name in
// any case applies the template to the staff, another staff's name its programs, each in
// one step that also renames the track.
TEST_F(ScoredSongTest, APartNameAppliesATemplateOrAnotherStaffsInstruments) {
  const std::vector<CMidiTrack*> tracks = StaffTracks();
  ASSERT_EQ(tracks.size(), 3u);
  std::vector<CStaff*> staves;
  for (CMidiTrack* t : tracks) staves.push_back(dynamic_cast<CStaff*>(t->GetScoreStaff()));
  staves[0]->SetNamesRaw("Oboe", "");
  staves[1]->SetNamesRaw("Flute", "");
  staves[2]->SetNamesRaw("Flute", "");
  CInstrumentTemplateTable& table = doc_->GetScore()->GetInstrumentTable();
  InstrumentTemplate violin;
  violin.name = "Violin";
  violin.program = 40;
  table.AddEntry(InstrumentTemplate{});
  const int32_t violinIndex = table.AddEntry(violin);
  const std::vector<std::string> names = cant::console::PartNames(doc_->GetMidi());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Oboe");
  EXPECT_EQ(names[1], "Flute");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Flute"), 1);
  EXPECT_EQ(names.back(), "Violin");

  const int steps = doc_->GetUndoHistory().GetUndoCount();
  ASSERT_TRUE(cant::console::ApplyPartName(doc_->GetMidi(), tracks[0], "violin"));
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 1);
  EXPECT_EQ(tracks[0]->GetName(), "Violin");
  EXPECT_EQ(staves[0]->GetInstrumentIndex(), violinIndex);
  ASSERT_NE(staves[0]->GetVoiceInstrument(0), nullptr);
  EXPECT_EQ(staves[0]->GetVoiceInstrument(0)->GetProgram(), 40);
  // The same name again is no step.
  EXPECT_FALSE(cant::console::ApplyPartName(doc_->GetMidi(), tracks[0], tracks[0]->GetName()));

  // Another staff's name: its voice programs.
  staves[1]->SetVoiceProgramUndoable(nullptr, 0, 73);
  ASSERT_TRUE(cant::console::ApplyPartName(doc_->GetMidi(), tracks[0], "FLUTE"));
  EXPECT_EQ(doc_->GetUndoHistory().GetUndoCount(), steps + 2);
  EXPECT_EQ(staves[0]->GetVoiceInstrument(0)->GetProgram(), 73);
  EXPECT_EQ(tracks[0]->GetName(), "FLUTE");
}

}  // namespace
