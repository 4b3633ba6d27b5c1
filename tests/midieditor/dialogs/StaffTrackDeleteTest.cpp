// Deleting a track that has a staff: the staff goes in one step, and the song follows.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/DocumentSettings.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Saves a score of three staves, opens it in a second document and deletes the first track that
// has a staff. The staff grid must lose one staff, the undo history must gain one step, and two
// staff tracks must remain. The application properties and the message box hook are global, so
// they are installed before the first document exists and reset after the second is destroyed.
TEST(StaffTrackDeleteTest, AStaffTrackLeavesWithItsStaffInOneStep) {
  IPropertiesOwner app;
  view_test::InstallEngineTestEnvironment(app);
  cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest&) { return cant::fw::MessageBoxAnswer{}; });
  const fs::path path = cant::test::MakeTempDir("stafftrack") / "piano.ruz";
  {
    // The inner block destroys the writing document before the file is opened again.
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 3, 4);
    ASSERT_TRUE(doc.OnSaveDocument(path.string()));
  }
  {
    CCantorelle4Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path.string()));
    CMidiPart* part = doc.GetMidi()->GetPart(0);
    CMidiTrack* staffTrack = nullptr;
    int staffTracks = 0;
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
      if (CMidiTrack* t = part->GetTrack(static_cast<size_t>(i)); t->GetScoreStaff()) {
        ++staffTracks;
        // Keeps the first match while the loop goes on counting.
        if (!staffTrack) staffTrack = t;
      }
    ASSERT_EQ(staffTracks, 3);
    ASSERT_TRUE(part->CanDeleteTrack(staffTrack));
    CSystemManager* grid = doc.GetScore()->GetPart(0)->GetSystemManager();
    // Both counts are taken before the deletion, so the checks compare differences instead of
    // fixed totals.
    const int32_t staves = grid->GetStaffCount();
    const int steps = doc.GetUndoHistory().GetUndoCount();
    ASSERT_TRUE(cant::midiedit::DeleteTrackUndoable(doc.GetTransaction(), staffTrack));
    EXPECT_EQ(grid->GetStaffCount(), staves - 1);
    EXPECT_EQ(doc.GetUndoHistory().GetUndoCount(), steps + 1);
    int left = 0;
    // Looks the tracks up again, since the deletion changed the list and staffTrack must not be
    // used any more.
    for (int32_t i = 0; i < part->GetTrackCount(); ++i)
      if (part->GetTrack(static_cast<size_t>(i))->GetScoreStaff()) ++left;
    EXPECT_EQ(left, 2);
  }
  cant::fw::SetMessageBoxHook(nullptr);
  cant::SetAppProperties(nullptr);
}

}  // namespace
