// What the property dialogs open with and what their OK writes: the range dialogs' values,
// defaults and factory values, the settings they store, one step per OK and none on Cancel;
// the key signature, tuplet and barline dialogs' own rules.
#include <gtest/gtest.h>

#include <functional>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"

namespace {

using namespace cant::view;

// A dialog that checks what it was opened with and answers as a user would.
class ScriptedDialog : public IRangePropertiesDialog {
 public:
  // Plays the user: it may edit the values, and its result is the button, true for OK. Left empty,
  // Run accepts the values just as the dialog was opened with them.
  std::function<bool(RangeDialogValues&)> answer;
  RangeDialogValues opened;
  bool Run(RangeDialogValues& v) override {
    opened = v;
    return answer ? answer(v) : true;
  }
};

// An object whose change is a real undoable edit (the score's layout flag flips), so that
// steps can be counted.
class FakeTarget : public IRangePropertyTarget {
 public:
  explicit FakeTarget(CScore* score, int32_t kind, int32_t start, int32_t end) : score(score), kind(kind), start(start), end(end) {}
  int32_t GetKind() const override { return kind; }
  int32_t GetStart() const override { return start; }
  int32_t GetEnd() const override { return end; }
  std::string GetText() const override { return text; }
  // Records nothing in the transaction, unlike the value setters, so a step counted by a test
  // comes from SetValues or SetValuesOnAll and not from the text.
  void SetText(CUndoTransaction*, const std::string& t) override { text = t; }
  void SetValues(CUndoTransaction* undo, int32_t s, int32_t e, bool) override {
    Touch(undo);
    start = s;
    end = e;
  }
  void SetValuesOnAll(CUndoTransaction* undo, int32_t s, int32_t e, bool) override {
    Touch(undo);
    // Tells the apply-to-all path from a change to this one object, since both leave the same
    // start and end.
    ++allCalls;
    start = s;
    end = e;
  }
  // Makes the edit that a step is counted by. The description id is read while the caller's step
  // is still open, and stays 0 if there is no transaction or no open step, so stepId also shows
  // that the edit ran inside a step. The parameter is inverted rather than set to a fixed value,
  // so a second call is a change too.
  void Touch(CUndoTransaction* undo) {
    stepId = undo && undo->GetCurrentStep() ? undo->GetCurrentStep()->GetDescriptionId() : 0;
    score->SetParamUndoable(undo, 0, !score->GetParam(0));
  }
  CScore* score;
  int32_t kind, start, end;
  std::string text;
  int allCalls = 0;
  uint32_t stepId = 0;
};

class PropertyDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    part_ = view_test::AddPart(doc_, 1, 4);
    doc_.LayoutAll();
  }
  // Members are destroyed after TearDown, so the global settings pointer is cleared here while
  // app_ still exists.
  void TearDown() override { cant::SetAppProperties(nullptr); }
  // Tests compare this with a count taken just before the dialog runs, so steps left over from the
  // set-up do not matter.
  int Steps() { return doc_.GetUndoHistory().GetUndoCount(); }
  CScore* Score() { return doc_.GetScore(); }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  ScriptedDialog dialog_;
};

TEST_F(PropertyDialogsTest, ADecrescendoHairpinOpensFromHighToLowWithItsSavedDefaultsSwapped) {
  app_.SetInt(1025, 30);
  app_.SetInt(1026, 100);
  // The object falls from 110 to 40, while the settings hold their pair low to high, 30 in 1025
  // and 100 in 1026. The dialog therefore has to read the pair crosswise.
  FakeTarget hairpin(Score(), 2, 110, 40);
  const RangeDialogValues v = FillRangeDialog(RangeKind::kHairpin, hairpin);
  EXPECT_EQ(v.captionId, 61450u);
  EXPECT_EQ(v.factoryStart, 110);
  EXPECT_EQ(v.factoryEnd, 40);
  EXPECT_EQ(v.defaultStart, 100);  // from 1026
  EXPECT_EQ(v.defaultEnd, 30);     // from 1025
  EXPECT_EQ(v.sliderMin, 10);
  EXPECT_EQ(v.sliderMax, 127);
  EXPECT_FALSE(v.applyToAll);
  // Saving a decrescendo's range stores it the other way round.
  dialog_.answer = [](RangeDialogValues& r) {
    r.start = 120;
    r.end = 20;
    r.saveAsDefault = true;
    return true;
  };
  const int steps = Steps();
  ASSERT_TRUE(RunRangeProperties(RangeKind::kHairpin, hairpin, dialog_, doc_.GetTransaction()));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(hairpin.stepId, kStepDynamicsProperties);
  // The dialog's 120 to 20 is turned back on the way out: its end goes to 1025 and its start to
  // 1026, so the stored pair stays low to high for the next time. The object itself keeps 120 as
  // its start.
  EXPECT_EQ(app_.GetInt(1025), 20);
  EXPECT_EQ(app_.GetInt(1026), 120);
  EXPECT_EQ(hairpin.start, 120);
}

TEST_F(PropertyDialogsTest, ResetDefaultsWritesTheFactoryPairOnOkOnly) {
  // 11 and 22 match neither the object's values nor the factory pair, so an unwanted write on
  // Cancel would show.
  app_.SetInt(1023, 11);
  app_.SetInt(1024, 22);
  FakeTarget text(Score(), 2, 90, 40);
  text.text = "dim.";
  const RangeDialogValues v = FillRangeDialog(RangeKind::kTextCrescendo, text);
  EXPECT_EQ(v.captionId, 61454u);
  EXPECT_TRUE(v.hasText);
  EXPECT_EQ(v.text, "dim.");
  // Cancel after Reset Defaults: nothing written, no step.
  dialog_.answer = [](RangeDialogValues& r) {
    // The values are edited before Cancel is answered, so the test shows that the runner drops
    // changed values, not merely that unchanged ones have no effect.
    r.restoreFactory = true;
    r.text = "  morendo ";
    return false;
  };
  const int steps = Steps();
  EXPECT_FALSE(RunRangeProperties(RangeKind::kTextCrescendo, text, dialog_, doc_.GetTransaction()));
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(app_.GetInt(1023), 11);
  EXPECT_EQ(app_.GetInt(1024), 22);
  EXPECT_EQ(text.text, "dim.");
  // OK: the factory pair, the trimmed text, one step.
  dialog_.answer = [](RangeDialogValues& r) {
    r.restoreFactory = true;
    r.text = "  morendo ";
    return true;
  };
  ASSERT_TRUE(RunRangeProperties(RangeKind::kTextCrescendo, text, dialog_, doc_.GetTransaction()));
  // The factory pair is 90 down to 40 here, and it is stored crosswise like a hairpin's: 40 in
  // 1023 and 90 in 1024.
  EXPECT_EQ(app_.GetInt(1023), 40);
  EXPECT_EQ(app_.GetInt(1024), 90);
  EXPECT_EQ(text.text, "morendo");
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(PropertyDialogsTest, TempoChangeKindsHaveTheirRangesAndFactoryPairs) {
  struct Case {
    int32_t kind;
    uint32_t caption;
    int32_t low, high, factoryStart, factoryEnd;
    uint32_t startSetting, endSetting;
  };
  // Each row gives the kind, caption, slider limits, factory pair and the two setting ids. These
  // pairs are stored in the order start, end even when they fall: kind 4 puts 100 in 1049 and 35
  // in 1050, with no swap as for the hairpin.
  for (const Case c : {Case{3, 61463, 100, 400, 100, 150, 1047, 1048}, Case{4, 61464, 15, 100, 100, 35, 1049, 1050},
                       Case{9, 63009, 15, 100, 100, 50, 1051, 1052}}) {
    SCOPED_TRACE(c.kind);
    // The object holds 100 to 60 for every kind, so a factory end of 150, 35 or 50 cannot have
    // been taken from it.
    FakeTarget mark(Score(), c.kind, 100, 60);
    const RangeDialogValues v = FillRangeDialog(RangeKind::kTempoChange, mark);
    EXPECT_EQ(v.captionId, c.caption);
    EXPECT_EQ(v.sliderMin, c.low);
    EXPECT_EQ(v.sliderMax, c.high);
    EXPECT_EQ(v.factoryStart, c.factoryStart);
    EXPECT_EQ(v.factoryEnd, c.factoryEnd);
    // 1 and 2 lie below every factory value, so the reads after OK prove that both settings were
    // written.
    app_.SetInt(c.startSetting, 1);
    app_.SetInt(c.endSetting, 2);
    dialog_.answer = [](RangeDialogValues& r) {
      r.restoreFactory = true;
      return true;
    };
    ASSERT_TRUE(RunRangeProperties(RangeKind::kTempoChange, mark, dialog_, doc_.GetTransaction()));
    EXPECT_EQ(mark.stepId, kStepTempoChangeProperties);
    EXPECT_EQ(app_.GetInt(c.startSetting), c.factoryStart);
    EXPECT_EQ(app_.GetInt(c.endSetting), c.factoryEnd);
  }
}

TEST_F(PropertyDialogsTest, DynamicMarksAndTempoWordsOpenWithTheirFactoryValuesAndApplyToAll) {
  FakeTarget ff(Score(), 9, 100, 100);
  app_.SetInt(1040, 99);
  const RangeDialogValues v = FillRangeDialog(RangeKind::kDynamicMark, ff);
  EXPECT_EQ(v.factoryStart, 105);
  EXPECT_EQ(v.defaultStart, 99);
  EXPECT_FALSE(v.twoValues);
  EXPECT_TRUE(v.applyToAll);
  EXPECT_EQ(FactoryDynamicVelocity(7), 85);  // mf
  // dialog_ has no answer in this test, so OK is given with applyToAll still set as it was opened.
  // That sends the change through SetValuesOnAll, once.
  ASSERT_TRUE(RunRangeProperties(RangeKind::kDynamicMark, ff, dialog_, doc_.GetTransaction()));
  EXPECT_EQ(ff.allCalls, 1);
  EXPECT_EQ(ff.stepId, kStepDynamicMarkProperties);

  FakeTarget presto(Score(), 7, 0, 0);  // no tempo of its own
  // The last argument stands in for the word's stored 0: the dialog opens at 96 and marks it as
  // the default tempo. The same 96 must be passed when the dialog is run, so that an unchanged
  // value can be recognised.
  const RangeDialogValues t = FillRangeDialog(RangeKind::kTempoWord, presto, 96);
  EXPECT_EQ(t.factoryStart, 210);
  EXPECT_EQ(t.start, 96);
  EXPECT_TRUE(t.defaultTempo);
  EXPECT_EQ(t.defaultStart, app_.GetInt(1059));
  EXPECT_EQ(t.sliderMin, 20);
  EXPECT_EQ(t.sliderMax, 400);
  // Kept at the default tempo, the word stores 0.
  ASSERT_TRUE(RunRangeProperties(RangeKind::kTempoWord, presto, dialog_, doc_.GetTransaction(), 96));
  EXPECT_EQ(presto.start, 0);
}

TEST_F(PropertyDialogsTest, SlurSavesItsPercentWithTheSecondFlagInBitSeven) {
  // One setting holds two things: the percent in the low seven bits and the flag as 128. The
  // stored 158 therefore opens as 30, and saving 35 with the flag set gives 163.
  app_.SetInt(1027, 30 + 128);
  FakeTarget slur(Score(), 0, 20, 20);
  const RangeDialogValues v = FillRangeDialog(RangeKind::kSlur, slur);
  EXPECT_EQ(v.defaultStart, 30);
  EXPECT_EQ(v.sliderMin, 10);
  EXPECT_EQ(v.sliderMax, 50);
  EXPECT_TRUE(v.applyToAll);
  dialog_.answer = [](RangeDialogValues& r) {
    r.start = 35;
    r.secondFlag = true;
    r.saveAsDefault = true;
    return true;
  };
  ASSERT_TRUE(RunRangeProperties(RangeKind::kSlur, slur, dialog_, doc_.GetTransaction()));
  EXPECT_EQ(app_.GetInt(1027), 35 + 128);
  EXPECT_EQ(slur.stepId, kStepSlurProperties);
}

TEST_F(PropertyDialogsTest, KeySignatureIndicesRunFromSevenFlatsToSevenSharps) {
  // Sharps count up from 7 and flats count down from it: 5 sharps give 7 + 5 = 12, 3 flats give 7
  // - 3 = 4, and no accidentals give 7.
  EXPECT_EQ(KeySignatureIndex(5, kSharpCode), 12);
  EXPECT_EQ(KeySignatureIndex(3, kFlatCode), 4);
  EXPECT_EQ(KeySignatureIndex(0, kSharpCode), 7);
  int32_t count = 0, code = 0;
  KeySignatureFromIndex(3, count, code);
  // The way back: index 3 lies four below 7, so four flats; index 10 lies three above, so three
  // sharps.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(code, kFlatCode);
  KeySignatureFromIndex(10, count, code);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(code, kSharpCode);
}

TEST_F(PropertyDialogsTest, AKeySignatureChangesInOneStepAndCancelKeepsIt) {
  CMeasure* m = part_->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  // Inserted without a transaction and before the steps are counted, so the set-up adds nothing to
  // the count. The counter is raised first to give the new object an id of its own.
  CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(nullptr, m, ++*doc_.GetObjectIdCounter());
  ASSERT_NE(key, nullptr);
  key->SetKey(5, kSharpCode, true);
  struct Dialog : IKeySignatureDialog {
    bool ok = true;
    int32_t opened = -1;
    bool Run(int32_t& index, bool& hide) override {
      opened = index;
      // Index 3 means four flats. It is written whatever the answer, so after Cancel the key keeps
      // its five sharps only if the runner ignores the changed index.
      index = 3;
      hide = true;
      return ok;
    }
  } dialog;
  dialog.ok = false;
  const int steps = Steps();
  EXPECT_FALSE(RunKeySignatureProperties(*key, dialog, doc_.GetTransaction()));
  EXPECT_EQ(dialog.opened, 12);
  EXPECT_EQ(key->GetCount(), 5);
  EXPECT_EQ(Steps(), steps);
  dialog.ok = true;
  ASSERT_TRUE(RunKeySignatureProperties(*key, dialog, doc_.GetTransaction()));
  EXPECT_EQ(key->GetCount(), 4);
  EXPECT_EQ(key->GetKind(), kFlatCode);
  EXPECT_EQ(Steps(), steps + 1);
}

TEST_F(PropertyDialogsTest, TupletNumbersAreAtLeastOneAndTheTextFollowsTheHiddenValue) {
  struct Case {
    int32_t a, b;
    bool hide;
    TupletValues expected;
  };
  // Zeros are raised to 1 and shown as "1:1". Hiding affects the text alone: 3 and 2 read "3", but
  // the value stays 2.
  for (const Case& c : {Case{0, 0, false, {1, 1, "1:1"}}, Case{3, 2, true, {3, 2, "3"}}, Case{5, 4, false, {5, 4, "5:4"}}}) {
    const TupletValues t = NormalizeTuplet(c.a, c.b, c.hide);
    EXPECT_EQ(t.division, c.expected.division);
    EXPECT_EQ(t.value, c.expected.value);
    EXPECT_EQ(t.text, c.expected.text);
  }
  // The hidden state is read back from the text: a lone number means hidden, a pair with a colon
  // means shown.
  EXPECT_TRUE(TupletHidesValueNumber("3"));
  EXPECT_FALSE(TupletHidesValueNumber("3:2"));
}

TEST_F(PropertyDialogsTest, BarlineRepeatsOnlyForRepeatKindsAndSplitOffForLineEndHits) {
  // Kinds 0 to 11 are all tried, so a kind outside the four repeat kinds that enabled the field
  // would fail as well.
  for (int32_t kind = 0; kind < 12; ++kind)
    EXPECT_EQ(BarlineDialogFor(kind, 0, 0).repeatEnabled, kind == 4 || kind == 6 || kind == 7 || kind == 8) << kind;
  // The second argument is a set of hit bits: 0x1 leaves the split option on, while 0x4 or 0x8
  // alone turns it off. A third argument of 1 turns playback off.
  EXPECT_TRUE(BarlineDialogFor(1, 0x1, 0).splitEnabled);
  EXPECT_FALSE(BarlineDialogFor(1, 0x4, 0).splitEnabled);
  EXPECT_FALSE(BarlineDialogFor(1, 0x8, 0).splitEnabled);
  EXPECT_FALSE(BarlineDialogFor(1, 0, 1).playbackEnabled);
}

}  // namespace
