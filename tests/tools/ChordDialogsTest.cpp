// The Guitar Chord dialog and the chord edit sheet as state: what the dialog opens on,
// browsing and maintaining the library, the Frets page's grid, tools and barre drags, and
// adding a chord whose name exists.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/PropertiesOwner.h"
#include "support/TestEnv.h"
#include "tools/ChordDialogs.h"

using namespace chords;

namespace {

std::string UserLibraryBytes() { return cant::test::ReadFileBytes(GetUserChordLibraryPath()); }

}  // namespace

TEST(ChordDialog, FirstOpeningShowsRecordOneThenTheLastChord) {
  ASSERT_TRUE(LastChordUndefined());
  CGuchMainModel dialog;
  dialog.InitDialog();
  ASSERT_EQ(dialog.Library().GetChordCount(), 570);
  EXPECT_EQ(dialog.Index(), 1);
  EXPECT_EQ(dialog.Chord().GetData(), dialog.Library().Records()[1]);
  EXPECT_FALSE(LastChordUndefined());
  const auto c = dialog.GetControls();
  EXPECT_TRUE(c.sliderEnabled && c.spinEnabled && c.changeEnabled && c.deleteEnabled && c.reorderEnabled);
  EXPECT_EQ(c.spinPos, 2);
  EXPECT_EQ(c.spinMax, 570);
  EXPECT_EQ(c.indexLabel, "&Index (1..570)");
  EXPECT_EQ(c.variantsLabel, "2/2");
  EXPECT_FALSE(c.primaryChecked);
  EXPECT_TRUE(c.primaryEnabled);
  dialog.Close();
  EXPECT_EQ(UserLibraryBytes(), "");  // nothing changed, nothing written

  // The next opening keeps to the chord given.
  CGuchMainModel again;
  CGuitarChunkData record = dialog.Library().Records()[40];
  again.SetChordRecord(record);
  again.InitDialog();
  EXPECT_EQ(again.Index(), 40);
}

TEST(ChordDialog, IndexEditSliderAndNamesBrowseTheLibrary) {
  CGuchMainModel dialog;
  dialog.InitDialog();
  EXPECT_EQ(dialog.TypeIndex(0), 1);
  EXPECT_EQ(dialog.Index(), 0);
  EXPECT_EQ(dialog.TypeIndex(9999), 570);
  EXPECT_EQ(dialog.Index(), 569);
  EXPECT_EQ(dialog.Chord().GetData(), dialog.Library().Records()[569]);
  dialog.Slide(-1, true);  // a drag ending before the first record lands on it
  EXPECT_EQ(dialog.Index(), 0);
  dialog.Slide(12, false);
  EXPECT_EQ(dialog.Index(), 12);
  // A name the library has: its first record, diagram included; a name it lacks: none.
  dialog.ChangeName(0x05, 0, "", "7", "");
  ASSERT_GE(dialog.Index(), 0);
  EXPECT_EQ(dialog.Chord().GetChordName(false), "G7");
  EXPECT_EQ(dialog.Chord().GetData(), dialog.Library().Records()[size_t(dialog.Index())]);
  dialog.ChangeName(0x05, 0x02, "", "7", "(b9)");
  EXPECT_EQ(dialog.Index(), -1);
  EXPECT_EQ(dialog.Chord().GetData().grid, 0);
  const auto c = dialog.GetControls();
  EXPECT_FALSE(c.changeEnabled || c.deleteEnabled || c.hasDiagram);
}

// The scale edit sets the chord symbols' scale of the score (10..500) and the dialog chord's
// own scale, which stays within 1..100; a new chord is at 100, and the last chord keeps it.
TEST(ChordDialog, ScaleEditSetsTheScoreScaleAndTheChordsOwn) {
  IPropertiesOwner settings;
  settings.CreatePreferenceSet(false);
  settings.AddInt(CGuitarChordChunk::kSettingScale, false, 100);
  CGuchMainModel dialog(&settings);
  dialog.InitDialog();
  EXPECT_EQ(dialog.Chord().GetScale(), 100);
  struct Case {
    int typed, score, own;
  };
  for (const Case& c : {Case{50, 50, 50}, Case{300, 300, 100}, Case{5, 10, 10}, Case{900, 500, 100}}) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(dialog.TypeScale(c.typed), c.score);
    EXPECT_EQ(settings.GetPrefInt(CGuitarChordChunk::kSettingScale), c.score);
    EXPECT_EQ(dialog.Scale(), c.score);
    EXPECT_EQ(dialog.Chord().GetScale(), c.own);
  }

  CGuitarChordChunk chord;
  EXPECT_EQ(chord.SetScale(0), 0);  // no settings: no score scale to answer
  EXPECT_EQ(chord.GetScale(), 1);
  chord.SetPropertiesOwner(&settings);
  EXPECT_EQ(chord.SetScale(250), 500);
  EXPECT_EQ(chord.GetScale(), 100);

  // Closing remembers the chord, its scale included.
  dialog.TypeScale(40);
  dialog.Close();
  EXPECT_EQ(LastGuitarChord().GetScale(), 40);
}

TEST(ChordDialog, DeletingTheOnlyRecordDisablesBrowsing) {
  CGuchMainModel dialog;
  CGuitarChordChunk only;
  only.SetNameParts(0x01, 0, nullptr, nullptr, nullptr);
  dialog.Library().AddChord(only);
  dialog.SetChordRecord(only.GetData());
  dialog.InitDialog();
  ASSERT_EQ(dialog.Index(), 0);
  dialog.Delete();
  EXPECT_EQ(dialog.Library().GetChordCount(), 0);
  EXPECT_EQ(dialog.Index(), -1);
  const auto c = dialog.GetControls();
  EXPECT_FALSE(c.sliderEnabled);
  EXPECT_FALSE(c.spinEnabled);
  EXPECT_EQ(dialog.TypeIndex(3), 0);
  EXPECT_TRUE(dialog.LibraryChanged());
}

int g_noticeTime = 0;
int RecordNotice(int ms) {
  g_noticeTime = ms;
  return 1;
}

TEST(ChordDialog, CancelAfterReorderStillSavesTheLibrary) {
  SetReadyNoticeHook(RecordNotice);
  CGuchMainModel dialog;
  dialog.InitDialog();
  dialog.Slide(300, false);
  const CGuitarChunkData current = dialog.Chord().GetData();
  dialog.Reorder();
  EXPECT_EQ(g_noticeTime, 500);
  EXPECT_EQ(dialog.Library().Records()[size_t(dialog.Index())], current);
  dialog.Close();  // Cancel and OK both save a changed library
  CGuchLibrary saved;
  ASSERT_EQ(saved.Load(GetUserChordLibraryPath()), 570);
  EXPECT_EQ(saved.Records(), dialog.Library().Records());
  EXPECT_FALSE(dialog.LibraryChanged());
  SetReadyNoticeHook(nullptr);
}

TEST(ChordDialog, ReadyNoticeTimesAreClamped) {
  EXPECT_EQ(ReadyNoticeMilliseconds(50), 100);
  EXPECT_EQ(ReadyNoticeMilliseconds(100), 100);
  EXPECT_EQ(ReadyNoticeMilliseconds(4999), 4999);
  EXPECT_EQ(ReadyNoticeMilliseconds(6000), 5000);
  SetReadyNoticeHook(RecordNotice);
  ShowReadyNotice(6000);
  EXPECT_EQ(g_noticeTime, 5000);
  SetReadyNoticeHook(nullptr);
}

TEST(ChordSheet, GridAndPositionItems) {
  CGuitarChordChunk chord;
  CGuchFretsModel frets(chord);
  EXPECT_EQ(frets.GridItems()[size_t(frets.GridItem())].first, "6 × 4");  // the default 0x65
  frets.SelectGridItem(0);
  EXPECT_EQ(chord.GetData().grid, 0x64);
  frets.SelectGridItem(-1);
  EXPECT_EQ(chord.GetData().grid, 0x64);
  frets.SelectGridItem(15);
  EXPECT_EQ(chord.GetData().grid, 0x87);
  frets.SelectPositionItem(10);
  EXPECT_EQ(chord.GetData().baseFret & 0x0F, 12);
  frets.SelectPositionItem(40);
  EXPECT_EQ(chord.GetData().baseFret & 0x0F, 12);
  EXPECT_EQ(frets.PositionItem(), 10);
}

TEST(ChordSheet, MarkerToolsAndBarreDrags) {
  CGuitarChordChunk chord;
  CGuchFretsModel frets(chord);
  frets.SelectTool(CGuchFretsModel::kMuteMarker);
  frets.LeftDown(1, 0);
  EXPECT_EQ(chord.GetData().strings[1], 0x20);
  frets.LeftDown(2, 2);  // a mute click below the nut places a string marker
  EXPECT_EQ(chord.GetData().strings[2], 0x12);
  EXPECT_EQ(frets.GetTool(), CGuchFretsModel::kStringMarker);

  frets.LeftDown(0, 1);
  frets.SelectTool(CGuchFretsModel::kBarreMarker);
  frets.LeftDown(0, 3);
  EXPECT_TRUE(frets.DrawingBarre());
  frets.Move(3);
  frets.Move(5);
  frets.LeftUp();
  EXPECT_EQ(chord.GetData().strings[0], 0x5380 | 0x11);

  frets.LeftDown(2, 3);  // released without reaching a later string: no barre
  frets.Move(1);
  frets.LeftUp();
  EXPECT_EQ(chord.GetData().strings[2], 0x12);
  EXPECT_FALSE(frets.DrawingBarre());

  frets.RightClick(5);
  frets.RightClick(0);
  EXPECT_EQ(chord.GetData().strings[0], 0);

  // Hit testing: halfway between strings, rows down to the last.
  const std::vector<int> xs = {10, 20, 30, 40, 50, 60}, ys = {100, 110, 120, 130, 140};
  EXPECT_EQ(CGuchFretsModel::HitTest(14, 99, xs, ys), std::make_pair(0, 0));
  EXPECT_EQ(CGuchFretsModel::HitTest(15, 105, xs, ys), std::make_pair(1, 1));
  EXPECT_EQ(CGuchFretsModel::HitTest(500, 500, xs, ys), std::make_pair(5, 4));
  EXPECT_EQ(CGuchFretsModel::HitTest(-5, -5, xs, ys), std::make_pair(0, 0));
}

TEST(ChordSheet, CopyPasteAndClear) {
  EXPECT_FALSE(CGuchFretsModel::CanPaste());  // nothing copied in this run yet
  CGuitarChordChunk a, b;
  CGuchFretsModel one(a), two(b);
  one.LeftDown(3, 2);
  one.SelectPositionItem(4);
  one.Copy();
  EXPECT_TRUE(CGuchFretsModel::CanPaste());
  b.SetNameParts(0x02, 0, "m", nullptr, nullptr);
  two.Paste();
  EXPECT_EQ(b.GetData().strings, a.GetData().strings);
  EXPECT_EQ(b.GetData().baseFret, a.GetData().baseFret);
  EXPECT_EQ(b.GetChordName(false), "Dm");
  two.ClearAll();
  EXPECT_EQ(b.GetData().strings[3], 0);
  EXPECT_EQ(b.GetData().baseFret & 0x0F, 5);
}

TEST(ChordSheet, AddingAnExistingNameAsksFirst) {
  CGuchLibrary library;
  CGuitarChordChunk c;
  c.SetNameParts(0x01, 0, nullptr, nullptr, nullptr);
  c.SetStringFret(1, 3, 0x10);
  library.AddChord(c);
  CGuitarChordChunk other;
  other.SetNameParts(0x01, 0, "maj", nullptr, nullptr);  // the same name
  other.SetStringFret(0, 3, 0x10);
  CGuchAddModel sheet(other, library);
  EXPECT_TRUE(sheet.OkEnabled());
  std::string asked;
  EXPECT_FALSE(sheet.Add([&](const std::string& text) {
    asked = text;
    return false;
  }));
  EXPECT_EQ(library.GetChordCount(), 1);
  EXPECT_EQ(asked, "The guitar chord with label 'CM' already exists in the library.\nIt differs from the selected one "
                   "only with graphical symbol.\n\nDo you wish to add the selected chord to the library?");
  EXPECT_TRUE(sheet.Add([](const std::string&) { return true; }));
  EXPECT_EQ(library.GetChordCount(), 2);
  EXPECT_FALSE(sheet.OkEnabled());
  // A new name goes in without a question.
  CGuitarChordChunk fresh;
  fresh.SetNameParts(0x04, 0, nullptr, nullptr, nullptr);
  CGuchAddModel add(fresh, library);
  EXPECT_TRUE(add.Add(nullptr));
  EXPECT_EQ(library.GetChordCount(), 3);
}
