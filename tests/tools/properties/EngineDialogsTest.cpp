// The edit engine's property dialogs: each dialog filled from its object and the settings,
// answered as a user would, and its OK applied as one step (Cancel: none, nothing stored).
#include <gtest/gtest.h>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Staff.h"
#include "tools/properties/EngineDialogs.h"
#include "tools/properties/ObjectProperties.h"
#include "tools/properties/StartEndValues.h"
#include "tools/properties/MarkSettingsFixture.h"

namespace {

using properties::CObjectPropertyDialogs;
using properties::DialogRunners;

class EngineDialogs : public properties_test::MarkSettingsFixture {
 protected:
  // Sets the staff of a spanning mark and hands the mark back, so that it can be created and
  // placed in one expression.
  template <class Mark>
  Mark* OnStaff(Mark* mark) {
    mark->SetStaff(Staff(0, 0));
    return mark;
  }
  // The start and end value dialog as opened, answered by `answer`; OK unless it says no.
  bool EditRange(CScoreObject& mark, std::function<bool(CDynaChunkPropDlg&)> answer) {
    DialogRunners r;
    r.startEnd = [&](CDynaChunkPropDlg& d) {
      // Copied before Open and before the answer, so opened shows what the dialog was filled with
      // and not what the user did to it. Returning false skips Ok and counts as Cancel.
      opened = d;
      d.Open();
      if (!answer(d)) return false;
      d.Ok();
      return true;
    };
    CObjectPropertyDialogs dialogs(r, &settings);
    return dialogs.EditStartEndValues(mark, score, transaction.get());
  }
  size_t Steps() const { return history.GetStepCount(); }
  // Needs at least one step in the history, as the index is the count minus one.
  uint32_t LastStep() const { return history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(); }

  CDynaChunkPropDlg opened;
};

// The settings keep the pair as low then high, while a decrescendo shows high then low. Saved 30
// and 100 therefore open as 100 and 30, and the answer 120 to 20 is stored as 20 in 1025 and 120
// in 1026.
TEST_F(EngineDialogs, ADecrescendoHairpinOpensFromHighToLowWithItsSavedDefaultsSwapped) {
  settings.SetInt(1025, 30);
  settings.SetInt(1026, 100);
  auto* hairpin = OnStaff(new CHairpinChunkData(++document.counter, 2));
  hairpin->SetVelocitiesRaw(110, 40);
  const size_t steps = Steps();
  ASSERT_TRUE(EditRange(*hairpin, [](CDynaChunkPropDlg& d) {
    d.SlideFirst(120);
    d.SlideSecond(20);
    d.futureDefault = true;
    return true;
  }));
  EXPECT_EQ(opened.title, cant::LoadString(61450));
  EXPECT_EQ(opened.resetFirst, 110);
  EXPECT_EQ(opened.resetSecond, 40);
  EXPECT_EQ(opened.defaultFirst, 100);  // from 1026
  EXPECT_EQ(opened.defaultSecond, 30);  // from 1025
  EXPECT_EQ(opened.minimum, 10);
  EXPECT_EQ(opened.maximum, 127);
  EXPECT_FALSE(opened.applyToAll);
  EXPECT_TRUE(opened.firstAtLeastSecond);
  // Saving a decrescendo's range stores it the other way round; one step.
  EXPECT_EQ(settings.GetInt(1025), 20);
  EXPECT_EQ(settings.GetInt(1026), 120);
  EXPECT_EQ(hairpin->GetBeginValue(), 120);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStep(), CScore::kStepDynamicsProperties);
}

TEST_F(EngineDialogs, ResetDefaultsOfADecrescendoWordWritesTheFactoryPairOnOkOnly) {
  settings.SetInt(1023, 11);
  settings.SetInt(1024, 22);
  auto* word = OnStaff(new CCrescendoChunkData(++document.counter, 2));
  word->SetVelocitiesRaw(90, 40);
  word->SetUncommonName("dim.");
  // The same answer is given twice, first with Cancel and then with OK. After Cancel the settings,
  // the name and the step count must be untouched, although ResetDefaults was already pressed in
  // the dialog.
  auto answer = [](CDynaChunkPropDlg& d) {
    d.ResetDefaults();
    d.name = "  morendo ";
  };
  const size_t steps = Steps();
  EXPECT_FALSE(EditRange(*word, [&](CDynaChunkPropDlg& d) {
    answer(d);
    return false;
  }));
  EXPECT_EQ(opened.title, cant::LoadString(61454));
  EXPECT_TRUE(opened.showName);
  EXPECT_EQ(opened.name, "dim.");
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(settings.GetInt(1023), 11);
  EXPECT_EQ(settings.GetInt(1024), 22);
  EXPECT_EQ(word->GetUncommonName(), "dim.");
  ASSERT_TRUE(EditRange(*word, [&](CDynaChunkPropDlg& d) {
    answer(d);
    return true;
  }));
  // The pair 90 to 40 is stored the other way round, as for the hairpin, and the spaces around the
  // typed name are gone.
  EXPECT_EQ(settings.GetInt(1023), 40);
  EXPECT_EQ(settings.GetInt(1024), 90);
  EXPECT_EQ(word->GetUncommonName(), "morendo");
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(LastStep(), CScore::kStepDynamicsProperties);
}

TEST_F(EngineDialogs, TempoChangeKindsHaveTheirCaptionsRangesAndFactoryPairs) {
  struct Case {
    int32_t kind;
    uint32_t caption;
    int32_t low, high, factoryStart, factoryEnd;
    uint32_t startSetting;
  };
  // The end value is stored in the setting after startSetting. Unlike a decrescendo, a slowing
  // change is not swapped: kind 4 puts 100 in 1049 and 35 in 1050.
  for (const Case c : {Case{3, 61463, 100, 400, 100, 150, 1047}, Case{4, 61464, 15, 100, 100, 35, 1049},
                       Case{9, 63009, 15, 100, 100, 50, 1051}}) {
    SCOPED_TRACE(c.kind);
    auto* change = OnStaff(new CAccelerandoChunkData(++document.counter, c.kind));
    // 1 and 2 match none of the factory values, so finding the factory pair later proves that OK
    // wrote it.
    settings.SetInt(c.startSetting, 1);
    settings.SetInt(c.startSetting + 1, 2);
    ASSERT_TRUE(EditRange(*change, [](CDynaChunkPropDlg& d) {
      d.ResetDefaults();
      return true;
    }));
    EXPECT_EQ(opened.title, cant::LoadString(c.caption));
    EXPECT_EQ(opened.minimum, c.low);
    EXPECT_EQ(opened.maximum, c.high);
    EXPECT_EQ(opened.resetFirst, c.factoryStart);
    EXPECT_EQ(opened.resetSecond, c.factoryEnd);
    EXPECT_EQ(LastStep(), CScore::kStepTempoChangeProperties);
    EXPECT_EQ(settings.GetInt(c.startSetting), c.factoryStart);
    EXPECT_EQ(settings.GetInt(c.startSetting + 1), c.factoryEnd);
  }
}

TEST_F(EngineDialogs, DynamicMarksAndTempoWordsOpenWithOneValueAndApplyToAll) {
  settings.SetInt(1040, 99);
  auto* ff = new CDynaSymbolChunk(++document.counter, 9);
  auto* other = new CDynaSymbolChunk(++document.counter, 9);
  MeasureAt(parts[0], 1, 0)->AddChunk(ff);
  MeasureAt(parts[0], 2, 0)->AddChunk(other);
  ASSERT_TRUE(EditRange(*ff, [](CDynaChunkPropDlg& d) {
    d.SlideSecond(77);
    return true;
  }));
  EXPECT_EQ(opened.resetSecond, 105);
  EXPECT_EQ(opened.defaultSecond, 99);
  EXPECT_TRUE(opened.hideFirst);
  EXPECT_TRUE(opened.applyToAll);
  EXPECT_EQ(properties::FactoryDynamicVolume(7), 85);  // mf
  // The volume was set on ff alone; other, the same mark two bars into the part, follows because
  // applyToAll is on from the start.
  EXPECT_EQ(other->GetVolume(), 77);
  EXPECT_EQ(LastStep(), CScore::kStepDynamicSymbolProperties);

  // Presto without a tempo of its own opens at the score's tempo, kept as the default (0).
  auto* presto = new CTempoSymbolChunk(++document.counter, 7);
  presto->SetTempo(0);
  MeasureAt(parts[0], 1, 0)->AddChunk(presto);
  settings.SetInt(1059, 180);
  // Three sources are told apart here: 210 is the factory tempo, 180 the saved default, and the
  // value shown is the score's own tempo. OK without a change keeps the stored 0 and does not
  // write the tempo shown into the mark.
  ASSERT_TRUE(EditRange(*presto, [](CDynaChunkPropDlg&) { return true; }));
  EXPECT_EQ(properties::FactoryWordTempo(7), 210);
  EXPECT_EQ(opened.resetSecond, 210);
  EXPECT_EQ(opened.second, score.ComputeDefaultTempo());
  EXPECT_TRUE(opened.none);
  EXPECT_FALSE(opened.hideNone);
  EXPECT_EQ(opened.defaultSecond, 180);
  EXPECT_EQ(opened.minimum, 20);
  EXPECT_EQ(opened.maximum, 400);
  EXPECT_EQ(presto->GetStoredTempo(), 0);
  EXPECT_EQ(LastStep(), CScore::kStepTempoProperties);
}

TEST_F(EngineDialogs, SlurSavesItsPercentWithTheSecondFlagInBitSeven) {
  // The low seven bits hold the percent and 128 is the flag, so 158 opens as 30 with the flag set,
  // and 35 with the flag is saved as 163.
  settings.SetInt(1027, 30 + 128);
  auto* slur = OnStaff(new CSlurChunkData(++document.counter));
  slur->SetExtendDuration(20);
  ASSERT_TRUE(EditRange(*slur, [](CDynaChunkPropDlg& d) {
    d.SlideSecond(35);
    d.SetNone(true);
    d.futureDefault = true;
    return true;
  }));
  EXPECT_EQ(opened.defaultSecond, 30);
  EXPECT_TRUE(opened.defaultNone);
  EXPECT_EQ(opened.minimum, 10);
  EXPECT_EQ(opened.maximum, 50);
  EXPECT_TRUE(opened.applyToAll);
  EXPECT_EQ(settings.GetInt(1027), 35 + 128);
  EXPECT_EQ(LastStep(), CScore::kStepSlurProperties);
}

TEST_F(EngineDialogs, AKeySignatureOfFiveSharpsOpensAtTwelveAndCancelKeepsIt) {
  // The dialog's index is the key in fifths plus 7: five sharps give 12, four flats 3, three
  // sharps 10.
  DoChangeKeySignature(midKey, 5, CKeySignatureChunk::kSharps, true);
  struct Case {
    bool ok;
    int32_t opensAt, index, count, kind;
  };
  // Index 3 is four flats; index 10 three sharps; Cancel leaves five sharps.
  for (const Case c : {Case{false, 12, 3, 5, CKeySignatureChunk::kSharps},
                       Case{true, 12, 3, 4, CKeySignatureChunk::kFlats},
                       Case{true, 3, 10, 3, CKeySignatureChunk::kSharps}}) {
    int32_t openedAt = -1;
    DialogRunners r;
    r.keySignature = [&](CKeySignaturePropertiesDlg& d) {
      openedAt = d.index;
      d.index = c.index;
      return c.ok;
    };
    const size_t steps = Steps();
    EXPECT_EQ(CObjectPropertyDialogs(r, &settings).EditKeySignature(*midKey, transaction.get()), c.ok);
    EXPECT_EQ(openedAt, c.opensAt);
    EXPECT_EQ(midKey->GetCount(), c.count) << c.index;
    EXPECT_EQ(midKey->GetAccidentalKind(), c.kind) << c.index;
    // Cancel must add no step at all, not even an empty one.
    EXPECT_EQ(Steps(), steps + (c.ok ? 1 : 0));
  }
}

TEST_F(EngineDialogs, TupletNumbersAreAtLeastOneAndTheTextFollowsTheHiddenValue) {
  struct Case {
    int32_t division, value;
    bool hide;
    int32_t actual, normal;
    const char* text;
    bool opensHidden;  // "Value Number" ticked at opening: the previous text holds no ":"
  };
  auto* tuplet = new CTupletChunkData(++document.counter);
  tuplet->SetStaff(Staff(0, 0));
  tuplet->SetData(3, 2, "3");
  // The rows share one tuplet, and its text decides how the next dialog opens. "3" has no colon,
  // so the first row opens hidden; its result "1:1" makes the second open shown; that one's "3"
  // makes the third open hidden again. In the first row 0 and 0 are raised to 1 and 1.
  for (const Case c : {Case{0, 0, false, 1, 1, "1:1", true}, Case{3, 2, true, 3, 2, "3", false},
                       Case{5, 4, false, 5, 4, "5:4", true}}) {
    // Starts as the opposite of what is expected, so the check fails if the dialog was not asked
    // for.
    bool hidesValueNumber = !c.opensHidden;
    DialogRunners r;
    r.tuplet = [&](CTupletPropertiesDlg& d) {
      hidesValueNumber = d.hideValueNumber;
      d.division = c.division;
      d.value = c.value;
      d.hideValueNumber = c.hide;
      return true;
    };
    ASSERT_TRUE(CObjectPropertyDialogs(r, &settings).EditTuplet(*tuplet, score, transaction.get()));
    EXPECT_EQ(tuplet->GetActualCount(), c.actual);
    EXPECT_EQ(tuplet->GetNormalCount(), c.normal);
    EXPECT_EQ(tuplet->GetText(), c.text);
    EXPECT_EQ(hidesValueNumber, c.opensHidden) << c.text;
    EXPECT_EQ(LastStep(), properties::kStepProperties);
  }
}

TEST_F(EngineDialogs, BarlineRepeatsOnlyForRepeatKindsAndSplitOffForLineEndHits) {
  IPropertiesOwner docSettings;
  docSettings.CreatePreferenceSet(false);
  // The play-as-written value is a document preference, so the preference set has to exist before
  // it is added and then changed per case.
  docSettings.AddInt(properties::kSettingPlayAsWritten, false, 0);
  // The dialog as a barline of the kind opens it, cancelled.
  auto opened = [&](int32_t kind, uint32_t hitFlags) {
    CBarlineChunk barline(++document.counter, nullptr, kind);
    CBarlinePropertiesDlg seen;
    DialogRunners r;
    r.barline = [&](CBarlinePropertiesDlg& d) {
      seen = d;
      return false;
    };
    // Starts as true to show that a cancelled dialog sets it to false and does not leave the
    // caller's value standing.
    bool split = true;
    EXPECT_FALSE(CObjectPropertyDialogs(r, &settings).EditBarline(barline, hitFlags, &docSettings, transaction.get(),
                                                                  split));
    EXPECT_FALSE(split);
    return seen;
  };
  // Runs through kinds 0 to 11 with no hit flags, so the kind alone decides: 4, 6, 7 and 8 offer
  // the repeat setting.
  for (int32_t kind = 0; kind < 12; ++kind)
    EXPECT_EQ(opened(kind, 0).enableRepeat, kind == 4 || kind == 6 || kind == 7 || kind == 8) << kind;
  struct Case {
    uint32_t hitFlags;
    int32_t playAsWritten;
    bool split, playback;
  };
  // Hit flags 0x4 and 0x8 each switch the split off, while 0x1 and 0 leave it on. Playback does
  // not depend on the hit: it goes off in the last row, where play-as-written is 1.
  for (const Case c : {Case{0x1, 0, true, true}, Case{0x4, 0, false, true}, Case{0x8, 0, false, true},
                       Case{0, 1, true, false}}) {
    docSettings.SetPrefInt(properties::kSettingPlayAsWritten, c.playAsWritten);
    const CBarlinePropertiesDlg seen = opened(1, c.hitFlags);
    EXPECT_EQ(seen.enableSplit, c.split) << c.hitFlags;
    EXPECT_EQ(seen.enablePlayback, c.playback) << c.playAsWritten;
  }
}

TEST_F(EngineDialogs, WithoutAWindowToAskNothingChanges) {
  auto* hairpin = OnStaff(new CHairpinChunkData(++document.counter, 1));
  const size_t steps = Steps();
  // With no runner set there is nothing to call, so each edit returns false before a step is
  // recorded.
  CObjectPropertyDialogs none({}, &settings);
  EXPECT_FALSE(none.EditStartEndValues(*hairpin, score, transaction.get()));
  EXPECT_FALSE(none.EditKeySignature(*midKey, transaction.get()));
  EXPECT_EQ(Steps(), steps);
}

}  // namespace
