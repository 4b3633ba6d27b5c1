/*
 * Checks the logic behind two drum dialogs without any windows. One model lists the styles found
 * on disk and edits their placement over measures; the other captures drum notes of a region into
 * a new style file. The fixture points the program's data folder at an empty directory and fills
 * the user's style folder with three known styles, because list order and row numbers depend on
 * exactly which files exist. Measures in the models' fields count from one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "score/tree/ScoreRecords.h"
#include "support/TestEnv.h"
#include "tools/drums/DrumTrackDialogs.h"

namespace fs = std::filesystem;
using namespace drums;

namespace {

void SaveStyle(const std::string& name, int beats, int bars, int kind = 0) {
  CDrumPattern p;
  p.SetName(name);
  p.SetStyleKind(static_cast<uint8_t>(kind));
  p.SetBeatsPerBar(beats);
  DrumHit h;
  h.key = 36;
  h.velocity = 100;
  h.duration = 500;
  p.AddHit(h);
  // The single hit lies in bar 0, so further bars have to be asked for.
  p.EnsureBarCount(bars);
  ASSERT_TRUE(p.Save());
}

class DrumDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // No program styles: only the ones made here.
    setenv("CANTORELLE_DATA_DIR", cant::test::MakeTempDir("nostyles").c_str(), 1);
    // The name x only serves to find the style folder. Clearing it drops files left there by other
    // tests, which would shift the rows.
    fs::remove_all(fs::path(MakeDrumStylePath("x", false, true)).parent_path());
    SaveStyle("Alpha", 4, 1, 16);
    SaveStyle("beta", 4, 2);
    SaveStyle("Waltzing", 3, 1, 23);
  }
  void TearDown() override {
    fs::remove_all(fs::path(MakeDrumStylePath("x", false, true)).parent_path());
    unsetenv("CANTORELLE_DATA_DIR");
  }
  static ::CDrumStyleRangeList Empty() { return {}; }
};

// Names that differ only in case are one style, so ALPHA and Alpha give a single row and five
// files give four. The first order is by beats, highest first: 6, 4, 4, 3.
TEST_F(DrumDialogs, StylesAreListedOnceAndSorted) {
  const fs::path program = cant::test::MakeTempDir("program");
  setenv("CANTORELLE_DATA_DIR", program.c_str(), 1);
  fs::create_directories(program / "Style");
  CDrumPattern shipped;
  shipped.SetBeatsPerBar(6);
  fs::create_directories(program / "Style");
  cant::test::WriteFileBytes(program / "Style" / "ALPHA.kvd", shipped.ToBytes());
  cant::test::WriteFileBytes(program / "Style" / "Gamma.kvd", shipped.ToBytes());
  const std::vector<FoundStyle> styles = FindDrumStyles();
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0].name, "Gamma");  // six beats
  EXPECT_EQ(styles[1].name, "beta");   // four beats, names descending
  EXPECT_EQ(styles[2].name, "Alpha");  // the user's header, not the program's
  EXPECT_EQ(styles[2].beatsPerBar, 4);
  EXPECT_EQ(styles[3].name, "Waltzing");

  CSelectAutoDrumModel model(Empty(), {"Piano"}, -1, styles);
  // The columns are name, kind, beats and bars.
  EXPECT_EQ(model.StyleRows()[2], (std::vector<std::string>{"Alpha", "Swing", "4", "1"}));
  model.SortStyles(0);
  EXPECT_EQ(model.Styles()[0].name, "Alpha");
  // Column 3 sorts by bars, ascending: beta is the only style with two and comes last.
  model.SortStyles(3);
  EXPECT_EQ(model.Styles()[3].name, "beta");
}

TEST_F(DrumDialogs, InsertingAndTheFieldsOfTheCurrentRange) {
  CSelectAutoDrumModel model(Empty(), {"Piano"}, -1, FindDrumStyles());
  EXPECT_FALSE(model.PartComboShown());
  EXPECT_EQ(model.RangeLines(), (std::vector<std::string>{"  1 - ...\t"}));
  // Without a style row nothing is inserted.
  model.Insert(-1, 3);
  EXPECT_EQ(model.RangeLines().size(), 1u);
  const int alpha = 1;  // beta, Alpha, Waltzing
  ASSERT_EQ(model.Styles()[alpha].name, "Alpha");
  // A measure of 0 lies below the first one and is taken as the start.
  model.Insert(alpha, 0);
  EXPECT_EQ(model.RangeLines(), (std::vector<std::string>{"  1 - ...\tAlpha"}));
  model.InsertSilence(5);
  ASSERT_EQ(model.RangeLines(), (std::vector<std::string>{"  1 - 4  \tAlpha", "  5 - ...\t"}));

  model.SelectLine(1);
  // A silence has no editable bounds, so both fields are hidden.
  CSelectAutoDrumModel::Controls silence = model.GetControls();
  EXPECT_FALSE(silence.beginShown);
  EXPECT_FALSE(silence.endShown);

  // The lines are now Alpha 1 - 4, silence 5 - 8 and beta from 9.
  model.Insert(0, 9);  // beta from measure 9
  model.SelectLine(2);
  CSelectAutoDrumModel::Controls last = model.GetControls();
  EXPECT_TRUE(last.beginShown);
  // The last range runs to the open end, so there is no end to edit.
  EXPECT_FALSE(last.endShown);
  EXPECT_EQ(last.begin, 9);
  EXPECT_TRUE(last.swapPrevEnabled);
  EXPECT_FALSE(last.swapNextEnabled);

  model.SelectLine(0);
  CSelectAutoDrumModel::Controls first = model.GetControls();
  EXPECT_TRUE(first.endShown);
  EXPECT_EQ(first.begin, 1);
  EXPECT_EQ(first.end, 4);
  EXPECT_FALSE(first.swapPrevEnabled);

  // Moving Alpha's end from 4 to 6 takes measures 5 and 6 from the silence, which shrinks to 7 -
  // 8; beta stays at 9.
  model.EditEnd(6);
  EXPECT_EQ(model.RangeLines()[0], "  1 - 6  \tAlpha");
  EXPECT_EQ(model.RangeLines()[1], "  7 - 8  \t");
  model.SwapWithNext();
  // The selection follows the moved range to its new line.
  EXPECT_EQ(model.SelectedLine(), 1);
  model.DeleteAll();
  EXPECT_EQ(model.RangeLines(), (std::vector<std::string>{"  1 - ...\t"}));
}

// The part list appears with two parts but not with one. Lines are numbered from one and an
// unnamed part shows its number alone, while the chosen part is a zero-based index; -1 falls back
// to part 0.
TEST_F(DrumDialogs, PartsAndModify) {
  CSelectAutoDrumModel model(Empty(), {"", "Bass"}, 1, FindDrumStyles());
  EXPECT_TRUE(model.PartComboShown());
  EXPECT_EQ(model.PartLines(), (std::vector<std::string>{"1", "2: Bass"}));
  EXPECT_EQ(model.ChosenPart(), 1);
  model.ChoosePart(-1);
  EXPECT_EQ(model.ChosenPart(), 0);
  CDrumPattern chosen;
  // Without a style row there is nothing to load, and the call reports false.
  EXPECT_FALSE(model.Modify(-1, chosen));
  ASSERT_TRUE(model.Modify(0, chosen));
  EXPECT_EQ(chosen.GetName(), "beta");
  EXPECT_EQ(chosen.GetBarCount(), 2);
  EXPECT_TRUE(chosen.HasHits());
}

// Four 4/4 bars of 1920 ticks.
std::vector<CaptureSystem> FourBars() {
  std::vector<CaptureSystem> systems;
  for (int i = 0; i < 4; ++i) systems.push_back({i * 1920, 1920, 4, i});
  return systems;
}

TEST_F(DrumDialogs, CaptureTakesTheDrumNotesOfTheRegion) {
  CDrumTrackCreateModel model(FourBars());
  int32_t beginning = 9, length = 5;
  // The beginning is limited first, from 9 to the last of four measures; only one measure is left
  // from there, so the length of 5 becomes 1.
  model.Validate(beginning, length);
  EXPECT_EQ(beginning, 4);
  EXPECT_EQ(length, 1);
  beginning = 2;
  length = 0;
  model.Validate(beginning, length);
  EXPECT_EQ(length, 1);

  std::vector<CaptureNote> notes = {
      {1920, 240, 36, 100, true, false},          // bar 1, beat 0
      {1920 + 1200, 120, 38, 90, true, false},    // bar 1, beat 2 + 500
      {3840 + 480, 480, 42, 70, true, false},     // bar 2, beat 1
      {3840 + 960, 480, 42, 70, true, true},      // a tie's later note
      {3840 + 100, 480, 60, 70, false, false},    // not a drum
      {0, 480, 36, 100, true, false},             // before the region
  };
  // Measures 2 to 4 cover ticks 1920 to 7680, and bars are counted from the region's start. The
  // note at 1920 + 1200 lands in bar 0: 1200 is two beats of 480 plus 240, which is 500
  // thousandths. Its 120 ticks give a duration of 250.
  const CDrumPattern p = model.Capture(notes, 2, 3, 7);
  ASSERT_EQ(p.GetHits().size(), 3u);
  EXPECT_EQ(p.GetHits()[1].bar, 0);
  EXPECT_EQ(p.GetHits()[1].beat, 2);
  EXPECT_EQ(p.GetHits()[1].beatFraction, 500);
  EXPECT_EQ(p.GetHits()[1].duration, 250);
  EXPECT_EQ(p.GetHits()[2].bar, 1);
  // The length asked for sets the bar count, although the last hit is in bar 1.
  EXPECT_EQ(p.GetBarCount(), 3);
  EXPECT_EQ(p.GetBeatsPerBar(), 4);
  EXPECT_EQ(p.GetStyleKind(), 7);
}

TEST_F(DrumDialogs, GenerateKeepsTheDialogOpenWhenItCannotSave) {
  CDrumTrackCreateModel model(FourBars());
  const std::vector<CaptureNote> drums = {{0, 240, 36, 100, true, false}};
  const std::vector<CaptureNote> piano = {{0, 240, 60, 100, false, false}};
  int asked = 0;
  const auto no = [&] { ++asked; return false; };
  const auto yes = [&] { ++asked; return true; };
  using Outcome = CDrumTrackCreateModel::Outcome;
  EXPECT_EQ(model.Generate("", 0, drums, 1, 1, no), Outcome::kNeedName);
  EXPECT_EQ(model.Generate("../x", 0, drums, 1, 1, no), Outcome::kBadName);
  EXPECT_EQ(model.Generate("new", 0, piano, 1, 4, no), Outcome::kNoDrums);
  // Name and notes are checked before the question about overwriting, so none of the three
  // refusals above asks anything.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(model.Generate("Alpha", 0, drums, 1, 1, no), Outcome::kKeptExisting);
  EXPECT_EQ(asked, 1);
  // The length of 2 differs from the one bar of the stored Alpha, so the bar count read back
  // proves that the file was replaced.
  EXPECT_EQ(model.Generate("Alpha", 0, drums, 1, 2, yes), Outcome::kSaved);
  CDrumPattern read;
  read.SetName("Alpha");
  ASSERT_TRUE(read.Load(true));
  EXPECT_EQ(read.GetBarCount(), 2);

  // A style folder that cannot be made: the path is reported.
  const fs::path folder = fs::path(MakeDrumStylePath("x", false, true)).parent_path();
  fs::remove_all(folder);
  // A plain file in the folder's place makes creating the folder fail.
  cant::test::WriteFileBytes(folder, "a file where the folder should be");
  std::string failed;
  EXPECT_EQ(model.Generate("new", 0, drums, 1, 1, no, &failed), Outcome::kSaveFailed);
  EXPECT_EQ(failed, MakeDrumStylePath("new", false, true));
  fs::remove(folder);
}

}  // namespace
