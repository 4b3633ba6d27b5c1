// The "System Manager" dialog's logic: rows of the parts, names and their abbreviations,
// templates, which cells may be edited, and what applying changes does to the score.
#include <gtest/gtest.h>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/tree/ScoreRecords.h"
#include "tools/setup/SystemManagerLogic.h"

namespace {

// Drives the dialog's logic without a window or a full score. An in-memory score serves staff
// counts, staves and voice use, and writes name changes, visibility calls, insertions and
// deletions into a log of short strings. A small harness joins that score, a preference set and
// scripted answers to the logic and then initialises it. The tests tick rows, open cells, commit
// text and apply, then compare the logic's fields, the score's staves and the log. Typed names and
// chosen programs gather in the logic's part entries and reach the score when changes are applied,
// so several tests look at both sides.
struct FakeScore : ISystemManagerScore {
  std::vector<int32_t> counts = {3};
  int32_t part = 0;
  // An entry's position must equal its realIndex, because ApplyNames and SetVoiceProgram use the
  // real index directly as a subscript.
  std::vector<CStaffEntry> staves;
  std::vector<int32_t> shown;
  CInstrumentTemplateTable templates;
  // What was done to the score.
  std::vector<std::string> log;

  explicit FakeScore(int staffCount = 3) {
    for (int i = 0; i < staffCount; ++i) {
      CStaffEntry e;
      e.realIndex = i;
      // Indices count from 0 but names from 1, so the staff with real index 1 is "Staff 2",
      // abbreviated "St. 2".
      e.name = "Staff " + std::to_string(i + 1);
      e.abbreviation = "St. " + std::to_string(i + 1);
      e.voicePrograms = {0, 0, 0, 0};
      staves.push_back(e);
      shown.push_back(i);
    }
    counts = {staffCount};
  }
  std::vector<int32_t> RealStaffCounts() const override { return counts; }
  int32_t CurrentPart() const override { return part; }
  std::vector<CStaffEntry> PartStaves() const override { return staves; }
  std::vector<int32_t> ShownRealStaves() const override { return shown; }
  bool HasVisibleMeasure(int32_t) const override { return true; }
  // For each staff the first two voices are in use and the last two are not. The cell tests rely
  // on this: column 3 (voice 0) opens an editor and column 5 (voice 2) does not.
  std::vector<std::array<int32_t, 4>> VoiceUse(bool) const override {
    return std::vector<std::array<int32_t, 4>>(staves.size(), {1, 1, 0, 0});
  }
  const CInstrumentTemplateTable* Templates() const override { return &templates; }
  void ApplyNames(CUndoTransaction*, const CStaffEntry& e) override {
    staves[size_t(e.realIndex)].name = e.name;
    staves[size_t(e.realIndex)].abbreviation = e.abbreviation;
    log.push_back("names " + std::to_string(e.realIndex));
  }
  // Adds nothing to the log, so a changed program has to be checked in staves.
  void SetVoiceProgram(CUndoTransaction*, int32_t i, int32_t v, int32_t program) override {
    staves[size_t(i)].voicePrograms[size_t(v)] = program;
  }
  void HideVoices(CUndoTransaction*, const std::vector<std::array<int32_t, 4>>&, Reach) override {
    log.push_back("hide voices");
  }
  void SetStaffShown(CUndoTransaction*, int32_t i, bool on, Reach reach) override {
    log.push_back((on ? "show " : "hide ") + std::to_string(i) + " reach " + std::to_string(reach));
    // Hiding removes the index, so a later reload sees the smaller system. Showing adds nothing
    // back, which is enough while tests show staves that are already listed.
    if (!on) std::erase(shown, i);
  }
  void KeepOrDeleteStaff(CUndoTransaction*, int32_t i, bool keep) override {
    log.push_back((keep ? "keep " : "delete ") + std::to_string(i));
  }
  // Insertions and deletions are logged but leave staves, shown and counts alone, so the part
  // keeps its size and a test can go on selecting rows after removing a staff.
  void InsertStaff(CUndoTransaction*, int32_t) override { log.push_back("insert"); }
  void DeleteStaff(CUndoTransaction*, int32_t i) override { log.push_back("delete " + std::to_string(i)); }
  void Repaginate(bool) override {}
};

// Must run before the logic uses the preferences. Number 770 switches the question about losing
// notes and starts as true; one test turns it off.
void DefinePrefs(IPropertiesOwner& o) {
  o.CreatePreferenceSet(false);
  o.BeginPage(1);
  o.BeginGroup(2, 0, 0, 10, 10);
  o.AddInt(769, true, 0);
  o.AddBool(770, true, true);
}

// The logic keeps pointers to score and prefs, and the callbacks capture this, so a Dialog must
// stay where it was built. The two are declared before logic and therefore outlive it on
// destruction.
struct Dialog {
  FakeScore score;
  IPropertiesOwner prefs;
  CSystemManagerLogic logic;
  std::vector<std::string> messages;
  int asked = 0;
  int answer = CSystemManagerLogic::kLossOK;

  explicit Dialog(int staves = 3, bool super = false) : score(staves) {
    DefinePrefs(prefs);
    logic.score = &score;
    logic.prefs = &prefs;
    logic.superMode = super;
    logic.message = [this](const std::string& m) { messages.push_back(m); };
    // Counts the questions and returns the scripted answer; the bool passed by reference keeps the
    // value the logic gave it.
    logic.askDataLoss = [this](bool&) {
      ++asked;
      return answer;
    };
    // Runs last so that the score, preferences, mode and callbacks are already in place.
    logic.Init();
  }
};

}  // namespace

TEST(SystemManager, TheCurrentPartsRowsFollowTheRealStavesOfTheEarlierParts) {
  Dialog d;
  // Real staves only: the second part's ossia staff has no row.
  d.score.counts = {3, 2, 4, 1};
  d.score.part = 2;
  d.score.staves.resize(4, d.score.staves[0]);
  // The resize copied staff 0, index included, so the real indices have to be made distinct again.
  for (int i = 0; i < 4; ++i) d.score.staves[size_t(i)].realIndex = i;
  // The constructor already initialised the logic from three staves of one part, so the changed
  // score must be read again.
  d.logic.Reload();
  // Parts 0 and 1 take 3 + 2 = 5 rows, so part 2 starts at row 5 and its four staves fill rows 5
  // to 8. Row 9 belongs to part 3, which gives 3 + 2 + 4 + 1 = 10 rows.
  EXPECT_EQ(d.logic.firstRow, 5);
  EXPECT_EQ(d.logic.rowCount, 10);
  EXPECT_EQ(d.logic.rowFlags[4], CSystemManagerLogic::kOtherPart | CSystemManagerLogic::kTicked);
  EXPECT_FALSE(d.logic.rowFlags[5] & CSystemManagerLogic::kOtherPart);
  EXPECT_FALSE(d.logic.rowFlags[8] & CSystemManagerLogic::kOtherPart);
  EXPECT_TRUE(d.logic.rowFlags[9] & CSystemManagerLogic::kOtherPart);
  // Other parts' rows are ticked but their boxes cannot be used.
  d.logic.ShowRowChecks(2);
  // The check boxes are numbered from the top visible row. With row 2 on top, box 0 is row 2 of
  // another part and box 3 is row 5, the first row of the current part.
  EXPECT_TRUE(d.logic.rowChecks[0].shown);
  EXPECT_FALSE(d.logic.rowChecks[0].enabled);
  EXPECT_TRUE(d.logic.rowChecks[3].enabled);
}

TEST(SystemManager, ATypedNameGivesItsAbbreviation) {
  // Up to 15 characters the abbreviation equals the name. A longer name gives its first 14
  // characters and a full stop: the 23 characters of the third case become "A twenty-three" plus
  // ".", 15 in all. Spaces at both ends are dropped first.
  struct Case {
    std::string typed, name, abbreviation;
  } cases[] = {
      {"Sixteen chars xx", "Sixteen chars xx", "Sixteen chars ."},
      {"Fifteen chars x", "Fifteen chars x", "Fifteen chars x"},
      {"A twenty-three chars...", "A twenty-three chars...", "A twenty-three."},
      {"  Oboe  ", "Oboe", "Oboe"},
  };
  for (const Case& c : cases) {
    Dialog d(3, true);
    d.logic.SelectRow(1);
    ASSERT_EQ(d.logic.OpenCell(1, 1), CSystemManagerLogic::kNameCombo) << c.typed;
    d.logic.CommitName(c.typed);
    EXPECT_EQ(d.logic.partEntries[1].name, c.name);
    EXPECT_EQ(d.logic.partEntries[1].abbreviation, c.abbreviation) << c.typed;
    EXPECT_TRUE(d.logic.modified);
    EXPECT_EQ(d.logic.openEditor, CSystemManagerLogic::kNoEditor);
    // Nothing reaches the score before applying.
    EXPECT_EQ(d.score.staves[1].name, "Staff 2");
  }
}

TEST(SystemManager, ANameFromTheListCopiesATemplateOrAnotherStaff) {
  Dialog d(3, true);
  InstrumentTemplate flute;
  flute.name = "Flute";
  flute.shortName = "Fl.";
  flute.program = 73;
  d.score.templates.AddEntry(flute);
  // Changed in the dialog's entries alone, so that copying this staff later shows the values come
  // from the unsaved entries and not from the score.
  d.logic.partEntries[2].voicePrograms = {40, 41, 42, 43};
  d.logic.partEntries[2].instrument = 5;

  d.logic.SelectRow(0);
  d.logic.OpenCell(0, 1);
  // The lookup ignores case and takes the template's own spelling. Its single program 73 goes to
  // all four voices.
  d.logic.CommitName("flute");
  EXPECT_EQ(d.logic.partEntries[0].name, "Flute");
  EXPECT_EQ(d.logic.partEntries[0].abbreviation, "Fl.");
  EXPECT_EQ(d.logic.partEntries[0].instrument, 0);
  EXPECT_EQ(d.logic.partEntries[0].voicePrograms, (std::array<int32_t, 4>{73, 73, 73, 73}));

  d.logic.SelectRow(1);
  d.logic.OpenCell(1, 1);
  // No template has this name, so the match is row 2, whose abbreviation, instrument and four
  // separate programs are copied.
  d.logic.CommitName("STAFF 3");
  EXPECT_EQ(d.logic.partEntries[1].name, "Staff 3");
  EXPECT_EQ(d.logic.partEntries[1].abbreviation, "St. 3");
  EXPECT_EQ(d.logic.partEntries[1].instrument, 5);
  EXPECT_EQ(d.logic.partEntries[1].voicePrograms, (std::array<int32_t, 4>{40, 41, 42, 43}));
  EXPECT_TRUE(d.logic.applyPartNames);
  EXPECT_TRUE(d.logic.applyVoices);
  // The combo lists each staff name once (case ignored), then the templates.
  d.logic.partEntries[2].name = "staff 3";
  // Row 0 is now "Flute" and row 1 "Staff 3", so "staff 3" in row 2 is a duplicate and drops out.
  // The template "Flute" is still added, although a staff has the same name.
  EXPECT_EQ(d.logic.FillNameCombo(), (std::vector<std::string>{"Flute", "Staff 3", "Flute"}));
}

TEST(SystemManager, ApplyToDecidesWhetherNamesCanBeEdited) {
  Dialog d;
  d.logic.SetApplyTo(CSystemManagerLogic::kToSystem);
  d.logic.SelectRow(0);
  // Columns 1 and 2 depend on this option, so both refuse to open while the change is aimed at one
  // system. The voice columns from 3 on do not.
  EXPECT_FALSE(d.logic.options.partNames);
  EXPECT_EQ(d.logic.OpenCell(0, 1), CSystemManagerLogic::kNoEditor);
  EXPECT_EQ(d.logic.OpenCell(0, 2), CSystemManagerLogic::kNoEditor);
  // A shown voice can be edited; a voice not in the system cannot.
  EXPECT_EQ(d.logic.OpenCell(0, 3), CSystemManagerLogic::kVoiceCombo);
  d.logic.CommitVoice(19);
  EXPECT_EQ(d.logic.partEntries[0].voicePrograms[0], 19);
  // Column 5 is voice 2, which the score reports as unused.
  EXPECT_EQ(d.logic.OpenCell(0, 5), CSystemManagerLogic::kNoEditor);

  d.logic.SetApplyTo(CSystemManagerLogic::kToAll);
  EXPECT_TRUE(d.logic.options.partNames);
  EXPECT_EQ(d.logic.OpenCell(0, 1), CSystemManagerLogic::kNameCombo);
  // While an editor is open only OK commits.
  EXPECT_FALSE(d.logic.buttons.apply);
  EXPECT_TRUE(d.logic.buttons.ok);
  // An unticked row opens nothing in "Active".
  d.logic.CloseEditor();
  d.logic.OnRowCheck(1, false);
  EXPECT_EQ(d.logic.OpenCell(1, 1), CSystemManagerLogic::kNoEditor);
}

TEST(SystemManager, SuperSystemAppliesNamesAndProgramsButNoVisibility) {
  Dialog d;
  d.logic.SetApplyTo(CSystemManagerLogic::kToSuperSystem);
  EXPECT_FALSE(d.logic.options.visibility);
  d.logic.SelectRow(2);
  d.logic.OnRowCheck(2, false);  // locked: nothing happens
  // The tick survives because visibility is locked for this target.
  EXPECT_EQ(d.logic.inSystem[2], 1);
  d.logic.OpenCell(2, 1);
  d.logic.CommitName("Viola");
  // Column 4 stands for voice index 1, which is why the program is expected in voicePrograms[1].
  d.logic.OpenCell(2, 4);
  d.logic.CommitVoice(41);
  // Option 0 is the visibility option; asking for it here is ignored, as applyVisibility shows.
  d.logic.SetOption(0, true);
  EXPECT_FALSE(d.logic.applyVisibility);
  EXPECT_TRUE(d.logic.buttons.apply);
  ASSERT_EQ(d.logic.OnOK(), 1);
  EXPECT_EQ(d.score.staves[2].name, "Viola");
  EXPECT_EQ(d.score.staves[2].voicePrograms[1], 41);
  // Names are written for all three staves although one was edited. No "hide voices" or show and
  // hide entries appear, because visibility is not applied.
  EXPECT_EQ(d.score.log, (std::vector<std::string>{"names 0", "names 1", "names 2"}));
  EXPECT_EQ(d.score.shown, (std::vector<int32_t>{0, 1, 2}));
}

TEST(SystemManager, VisibilityNeedsATickedStaff) {
  Dialog d(2);
  d.logic.SetApplyTo(CSystemManagerLogic::kToSystem);
  d.logic.OnRowCheck(0, false);
  d.logic.OnRowCheck(1, false);
  d.logic.SetOption(0, true);
  // With no row ticked the call fails before it changes anything: the user gets message 167 and
  // the log stays empty.
  EXPECT_FALSE(d.logic.ApplyChanges(false, nullptr));
  ASSERT_EQ(d.messages.size(), 1u);
  EXPECT_EQ(d.messages[0], cant::LoadString(167));
  EXPECT_TRUE(d.score.log.empty());
}

TEST(SystemManager, RemovingAStaffFromTheSystemAsksAboutLosingNotes) {
  // The answer decides what OK does: kLossOK removes staff 1, kLossNew leaves this score alone and
  // returns kResultNew, and kLossCancel returns 0. In the last row the preference is off, so the
  // question is skipped and the scripted Cancel has no effect.
  struct Case {
    int answer;
    bool askPref;
    int asked;
    int result;
    std::vector<int32_t> shownAfter;
  } cases[] = {
      {CSystemManagerLogic::kLossOK, true, 1, 1, {0, 2}},
      {CSystemManagerLogic::kLossNew, true, 1, CSystemManagerLogic::kResultNew, {0, 1, 2}},
      {CSystemManagerLogic::kLossCancel, true, 1, 0, {0, 1, 2}},
      {CSystemManagerLogic::kLossCancel, false, 0, 1, {0, 2}},
  };
  for (const Case& c : cases) {
    Dialog d;
    d.prefs.SetPrefBool(770, c.askPref);
    d.answer = c.answer;
    d.logic.SetApplyTo(CSystemManagerLogic::kToSystem);
    d.logic.OnRowCheck(1, false);
    d.logic.SetOption(0, true);
    EXPECT_EQ(d.logic.OnOK(), c.result) << c.answer;
    EXPECT_EQ(d.asked, c.asked);
    EXPECT_EQ(d.score.shown, c.shownAfter) << c.answer;
  }
  // "OK-New": the new part keeps only the ticked staves; the current score is untouched.
  Dialog d;
  d.answer = CSystemManagerLogic::kLossNew;
  d.logic.SetApplyTo(CSystemManagerLogic::kToAll);
  d.logic.OnRowCheck(1, false);
  d.logic.SetOption(0, true);
  ASSERT_EQ(d.logic.OnOK(), CSystemManagerLogic::kResultNew);
  EXPECT_TRUE(d.score.log.empty());
  FakeScore copy;
  d.logic.ApplyToNewPart(copy, nullptr);
  // Staves are visited from the highest index down. Deleting 1 then leaves index 0 valid, whereas
  // going upwards would move staff 2 to index 1 before its turn.
  EXPECT_EQ(copy.log, (std::vector<std::string>{"hide voices", "names 0", "names 1", "names 2", "keep 2", "delete 1",
                                                "keep 0"}));
}

TEST(SystemManager, SystemAndAllReachTheStavesDifferently) {
  Dialog d;
  d.logic.SetApplyTo(CSystemManagerLogic::kToSystemOn);
  d.logic.OnRowCheck(0, false);
  d.logic.SetOption(0, true);
  ASSERT_TRUE(d.logic.ApplyChanges(false, nullptr));
  // Ticked staves are sent as "show" even if they are visible already, again from the last staff
  // to the first, and each call carries the reach of the chosen target.
  EXPECT_EQ(d.score.log, (std::vector<std::string>{"hide voices", "show 2 reach 1", "show 1 reach 1", "hide 0 reach 1"}));
  // Applied: the dialog shows the system as it now is.
  EXPECT_EQ(d.logic.inSystem, (std::vector<int>{0, 1, 1}));
  EXPECT_FALSE(d.logic.modified);
}

// Opened from its menu item the dialog controls the active system, which inserts no staff:
// Insert Above and Insert Below stay off with a row selected until "Add Part" switches to the
// super system.
TEST(SystemManager, FromItsMenuItemAddPartOffersTheInsertion) {
  Dialog d(2, false);
  d.logic.SelectRow(0);
  EXPECT_EQ(d.logic.controlling, CSystemManagerLogic::kActive);
  EXPECT_FALSE(d.logic.buttons.insertAbove);
  EXPECT_FALSE(d.logic.buttons.insertBelow);
  d.logic.OnAddPart();
  // The switch to the super system is what enables both buttons; row 0 stays selected throughout.
  EXPECT_EQ(d.logic.controlling, CSystemManagerLogic::kSuper);
  EXPECT_TRUE(d.logic.buttons.insertAbove);
  EXPECT_TRUE(d.logic.buttons.insertBelow);
  d.logic.OnInsert(true);
  EXPECT_EQ(d.score.log.back(), "insert");
}

TEST(SystemManager, SuperModeOffersInsertAndRemove) {
  Dialog d(3, true);
  d.logic.SelectRow(1);
  EXPECT_TRUE(d.logic.buttons.insertAbove);
  EXPECT_TRUE(d.logic.buttons.remove);
  d.logic.OnRemove();
  EXPECT_EQ(d.score.log.back(), "delete 1");
  d.logic.SelectRow(0);
  // False inserts below the selected row, so the new staff belongs at row 1, which is then
  // selected and ticked.
  d.logic.OnInsert(false);
  EXPECT_EQ(d.score.log.back(), "insert");
  // After inserting the dialog is in "Active" with the new staff's row ticked.
  EXPECT_EQ(d.logic.controlling, CSystemManagerLogic::kActive);
  EXPECT_TRUE(d.logic.applyVisibility);
  EXPECT_EQ(d.logic.selectedRow, 1);
  EXPECT_TRUE(d.logic.rowFlags[1] & CSystemManagerLogic::kTicked);
  d.logic.SetControlling(CSystemManagerLogic::kActive);
  EXPECT_FALSE(d.logic.buttons.insertAbove);
}
