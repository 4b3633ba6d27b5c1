// MIDI-side edits of a song that mirrors a score: a new track is a new staff of the score at
// the row its track index names, in one undo step that saves; undo gives the saved bytes back.
#include <gtest/gtest.h>

#include <string>

#include "files/ScoreFileWriter.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "view/ConvertedMidi.h"

namespace {

std::string SavedBytes(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

class ScoreSongEdits : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    ScoreWindowTest::SetUp();
    CCantorelle4Doc::SetNewScoreMaker([](CCantorelle4Doc& d) {
      CPart* part = view_test::AddPart(d, 2, 8);
      view_test::AddNotes(*part, *d.GetObjectIdCounter(), 4);
      return true;
    });
    doc = dynamic_cast<CCantorelle4Doc*>(m_app->GetTemplate(kScoreTemplate)->OpenDocumentFile(""));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(view_test::LaidOutWindow(*doc).engine, nullptr);
    ASSERT_NE(doc->GetMidi(), nullptr);
    history = doc->GetTransaction()->GetHistory();
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    ScoreWindowTest::TearDown();
  }
  CCantorelle4Doc* doc = nullptr;
  CUndoHistory* history = nullptr;
};

TEST_F(ScoreSongEdits, ANewTrackIsAStaffAtTheRowItsIndexNames) {
  CMidiPart* midiPart = doc->GetMidi()->GetPart(0);
  CSystemManager* grid = doc->GetScore()->GetParts().front()->GetSystemManager();
  struct Case {
    const char* name;
    int32_t index;  // track index (the conductor track is 0)
    int32_t row;    // where the staff goes
  };
  const Case cases[] = {{"Flute", 1, 0}, {"Oboe", 2, 1}, {"Cello", 3, 2}, {"Tuba", 40, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = SavedBytes(*doc->GetScore());
    const int steps = history->GetUndoCount();
    const int32_t staves = grid->GetStaffCount();
    const int32_t tracks = midiPart->GetTrackCount(false);
    CMidiTrack* track = CMidiPart::CreateTrackUndoable(doc->GetTransaction(), midiPart, c.index, c.name);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(history->GetUndoCount(), steps + 1);
    EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Create staff");
    ASSERT_EQ(grid->GetStaffCount(), staves + 1);
    CStaff* staff = grid->GetStaff(c.row);
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->GetName(), c.name);
    EXPECT_EQ(staff->GetMidiTrack(), track);
    EXPECT_EQ(midiPart->GetTrackCount(false), tracks + 1);
    EXPECT_EQ(midiPart->GetTrack(static_cast<size_t>(c.row + 1)), track) << "the track follows its staff";
    const std::string changed = SavedBytes(*doc->GetScore());
    EXPECT_TRUE(changed != original);

    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(grid->GetStaffCount(), staves);
    EXPECT_EQ(midiPart->GetTrackCount(false), tracks);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original) << "undo gives the saved bytes back";
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == changed) << "redo saves what the step saved";
    ASSERT_EQ(history->Undo(), 1);
  }
}

}  // namespace
