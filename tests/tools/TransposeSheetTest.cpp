// The Transpose sheet's pages without widgets: first-use settings, the kind switches that
// remember keys, clefs and staff choices, the scroll bar, the limits and what OK clamps.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "tools/TransposeSheet.h"

using namespace transpose;

namespace {

// Answers the queries with empty strings and lists, zero bytes and key 0, so defaults that draw on
// these sources do not vary with the machine running the tests.
class NoSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

class Sheet : public ::testing::Test {
 protected:
  // sources is destroyed when the constructor returns, so DefineInternalSettings must have taken
  // what it needs by then.
  Sheet() {
    NoSources sources;
    DefineInternalSettings(settings, sources);
  }
  IPropertiesOwner settings;
  // Declared before type because type is given its address: members are built in this order and
  // destroyed in reverse. The values are bars 1 to 24, three parts, current staff index 1 and no
  // selected area.
  CTransposeRangePage limits{1, 24, {"Soprano", "Alto", "Piano"}, 1, false};
  CTransposeTypePage type{&limits};
};

}  // namespace

TEST_F(Sheet, FirstUseIsKeyClosestWithStemsAndSymbols) {
  CTransposeSettings stored;
  stored.Load(settings);
  stored.WriteToPage(type);
  type.ReadScoreKeyAndClef(0, 1);
  type.InitDialog();
  limits.InitDialog();
  EXPECT_EQ(type.GetKind(), 1);
  EXPECT_EQ(type.GetDirection(), 2);
  EXPECT_TRUE(type.adjustStems);
  EXPECT_TRUE(type.transposeSymbols);
  EXPECT_FALSE(type.askForChord);
  EXPECT_FALSE(type.moveRests);
  EXPECT_EQ(type.strategy, 1);  // "Link Accidentals to Key"
  EXPECT_EQ(limits.partChoice, 0);
  const auto e = type.UpdateControls();
  EXPECT_TRUE(e.keyControls && e.moveNotes && e.directionRadios && e.askForChord);
  EXPECT_FALSE(e.octaves || e.semitones);
  EXPECT_EQ(type.MajorLabel(), "C Major");
  EXPECT_EQ(type.MinorLabel(), "A Minor");
}

TEST_F(Sheet, OkClampsTheNumbersAndRemembersTheChoices) {
  EXPECT_EQ(ClampSemitones(15), 12);
  EXPECT_EQ(ClampSemitones(-13), -12);
  EXPECT_EQ(ClampOctaves(3), 2);
  EXPECT_EQ(ClampOctaves(-5), -2);
  type.SetKind(2);
  type.semitones = ClampSemitones(15);
  type.octaves = ClampOctaves(3);
  type.moveRests = true;
  type.adjustStems = false;
  type.strategy = 0;
  type.SetDirection(0);
  CTransposeSettings chosen;
  chosen.ReadFromPage(type);
  chosen.Save(settings);
  // kTransposeSymbols is expected though the test does not set it, because the page starts with
  // that option on. moveRests adds its flag, and adjustStems, switched off above, leaves its own
  // out.
  EXPECT_EQ(settings.GetInt(CTransposeSettings::kSettingFlags), CTransposeSettings::kTransposeSymbols |
                                                                    CTransposeSettings::kMoveRests);
  CTransposeSettings again;
  again.Load(settings);
  EXPECT_EQ(again.kind, 2);
  EXPECT_EQ(again.semitones, 12);
  EXPECT_EQ(again.octaves, 2);
  EXPECT_TRUE(again.moveRests);
  EXPECT_FALSE(again.adjustStems);
  EXPECT_EQ(again.strategy, 0);
  EXPECT_EQ(again.direction, 0);
  settings.SetInt(CTransposeSettings::kSettingStrategy, 7);  // any strategy above 0 is the second
  again.Load(settings);
  EXPECT_EQ(again.strategy, 1);
}

// ChangeKind keeps what was chosen under the kind being left and brings back what the new kind had
// last. The blocks build on each other: clef 5 and staff 3, chosen under Clef, are read back two
// switches later.
TEST_F(Sheet, KindSwitchesRememberKeysClefsAndStaves) {
  type.SetKind(1);
  type.SetDirection(2);
  type.ReadScoreKeyAndClef(2, 4);  // D major on an alto staff
  type.InitDialog();
  limits.InitDialog();
  // The thumb position is the key with its sign turned: 3 gives -3, which reads as Eb Major.
  type.Scroll(CTransposeTypePage::kThumbTrack, 3);  // three flats
  EXPECT_EQ(type.GetKey(), -3);
  EXPECT_EQ(type.MajorLabel(), "Eb Major");

  type.ChangeKind(0);  // Clef: the score's key, the last clef, the current staff
  EXPECT_EQ(type.GetKey(), 2);
  EXPECT_EQ(type.GetClef(), 4);
  EXPECT_EQ(limits.partChoice, 2);
  type.Scroll(CTransposeTypePage::kLineDown);
  EXPECT_EQ(type.GetClef(), 5);
  limits.partChoice = 3;

  type.ChangeKind(1);  // Key again: the key chosen before, all parts
  EXPECT_EQ(type.GetKey(), -3);
  EXPECT_EQ(type.GetClef(), 4);  // the score's clef
  EXPECT_EQ(limits.partChoice, 0);

  type.ChangeKind(0);
  EXPECT_EQ(type.GetClef(), 5);
  EXPECT_EQ(limits.partChoice, 3);

  type.ChangeKind(2);  // Change Pitch: all parts, no key controls
  EXPECT_EQ(limits.partChoice, 0);
  EXPECT_FALSE(type.UpdateControls().keyControls);
  EXPECT_TRUE(type.UpdateControls().semitones);
}

// The rows are one continuous walk, each starting from the key the previous one left: 0, 7, 7, 0,
// -7, -6, -6, -7. A page move that would cross the middle stops at 0, and the next goes on to the
// end. Thumb 20 would be key -20 and is held at -7.
TEST_F(Sheet, ScrollBarPagesToTheMiddleThenTheEnd) {
  type.SetKind(1);
  type.ReadScoreKeyAndClef(0, 1);
  type.InitDialog();
  struct Step {
    int action, thumb, key;
  } steps[] = {{CTransposeTypePage::kPageUp, 0, 7},     // at the middle already: to the top
               {CTransposeTypePage::kLineUp, 0, 7},     // clamped
               {CTransposeTypePage::kPageDown, 0, 0},   // back to the middle
               {CTransposeTypePage::kPageDown, 0, -7},  // then to the bottom
               {CTransposeTypePage::kLineUp, 0, -6},
               {CTransposeTypePage::kEndScroll, 0, -6},
               {CTransposeTypePage::kThumbTrack, 20, -7}};
  for (const Step& s : steps) {
    type.Scroll(s.action, s.thumb);
    EXPECT_EQ(type.GetKey(), s.key) << s.action;
  }
}

TEST_F(Sheet, LimitsFollowTheSelectionStaffAndKind) {
  limits.InitDialog();
  EXPECT_EQ(limits.range, CTransposeRangePage::kEntireScore);
  EXPECT_EQ(limits.fromBar, 1);
  EXPECT_EQ(limits.throughBar, 24);
  EXPECT_FALSE(limits.UpdateControls().selectedArea);
  limits.range = CTransposeRangePage::kSelectedArea;  // not offered without a selection
  // UpdateControls also corrects the page: it puts range back to the entire score when there is no
  // selected area, so range has to be read after this call.
  limits.UpdateControls();
  EXPECT_EQ(limits.range, CTransposeRangePage::kEntireScore);

  CTransposeRangePage selected(1, 24, {"Piano"}, -1, true, 5, 8);
  // The voice list depends on the kind chosen on the type page, so pitch has to be tied to
  // selected for kind 2 to reach it.
  CTransposeTypePage pitch(&selected);
  pitch.SetKind(2);
  selected.InitDialog();
  EXPECT_EQ(selected.range, CTransposeRangePage::kSelectedArea);
  EXPECT_EQ(selected.fromBar, 5);
  EXPECT_EQ(selected.throughBar, 8);
  EXPECT_FALSE(selected.UpdateControls().partCombo);
  EXPECT_EQ(selected.SelectCurrentPart(), 1);
  // The voice can be chosen only for one staff under Change Pitch.
  selected.range = CTransposeRangePage::kMeasure;
  selected.partChoice = 1;
  selected.voiceChoice = 3;
  auto e = selected.UpdateControls();
  EXPECT_TRUE(e.voiceCombo && e.fromThrough);
  EXPECT_EQ(selected.voiceChoice, 3);
  pitch.ChangeKind(1);
  EXPECT_FALSE(selected.UpdateControls().voiceCombo);
  EXPECT_EQ(selected.voiceChoice, 0);

  // Validate refuses a reversed range (9 to 8) and an end past the last bar (25 of 24), while 9 to
  // 24, ending on the limit itself, passes.
  selected.fromBar = 9;
  selected.throughBar = 8;
  EXPECT_FALSE(selected.Validate());
  selected.throughBar = 25;
  EXPECT_FALSE(selected.Validate());
  selected.throughBar = 24;
  EXPECT_TRUE(selected.Validate());
  EXPECT_EQ(selected.PartChoices(), (std::vector<std::string>{"All Parts", "Piano"}));
}

TEST(TransposeSheetRange, BarNumbersNoColumnCarriesTakeTheEnds) {
  const std::vector<int> bars = {1, 2, 3, 3, 5, 6};  // a repeated number, a gap
  int first = -1, last = -1;
  ASSERT_TRUE(ResolveBarColumns(bars, 2, 5, first, last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  // No column carries bar 4, so the start falls back to column 0 and not to the nearest bar; bar
  // 40 likewise gives the last column, 5.
  ASSERT_TRUE(ResolveBarColumns(bars, 4, 40, first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 5);
  EXPECT_FALSE(ResolveBarColumns({}, 1, 1, first, last));
}
