/*
 * Sets up the start and end value dialog for one mark and writes its result back. Both entry
 * points try the mark against the same series of types and handle the first match, so a new kind
 * of mark needs a branch in each. The dialog carries three sets of numbers: the mark's current
 * values, the user's defaults from the settings, and the factory values. On applying, settings are
 * written directly, outside the undo transaction, while changes to marks are handed the
 * transaction.
 */
#include "tools/properties/StartEndValues.h"

#include <cstdlib>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningValueEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/tree/Score.h"
#include "undo/UndoTransaction.h"

namespace properties {
namespace {

// Captions and questions (string ids).
constexpr uint32_t kStrStart = 61448;
constexpr uint32_t kStrEnding = 61449;
constexpr uint32_t kStrHairpinTitle = 61450;
constexpr uint32_t kStrHairpinAll = 61447;
constexpr uint32_t kStrCrescendoTitle = 61453;
constexpr uint32_t kStrDecrescendoTitle = 61454;
constexpr uint32_t kStrCrescendoAll = 61451;
constexpr uint32_t kStrDecrescendoAll = 61452;
constexpr uint32_t kStrTempoLabel = 61455;
constexpr uint32_t kStrTempoTitle = 61456;
constexpr uint32_t kStrTempoAll = 61458;
constexpr uint32_t kStrDynamicTitle = 61459;
constexpr uint32_t kStrDynamicAll = 61460;
constexpr uint32_t kStrVolume = 61461;
constexpr uint32_t kStrTempoChangeAll = 61462;
constexpr uint32_t kStrAccelerandoTitle = 61463;
constexpr uint32_t kStrDeceleradoTitle = 61464;
constexpr uint32_t kStrEndingPercent = 61465;
constexpr uint32_t kStrStartPercent = 61466;
constexpr uint32_t kStrSlurLabel = 61479;
constexpr uint32_t kStrSlurTitle = 61480;
constexpr uint32_t kStrSlurAll = 61481;
constexpr uint32_t kStrRitenutoTitle = 63009;
constexpr uint32_t kStrBackToDefault = 63508;

// A negative reading counts as not set and gives the factory value, as does a null owner. Zero is
// a real value and is kept: "a tempo" relies on it.
int32_t Setting(const IPropertiesOwner* settings, uint32_t id, int32_t factory) {
  const int32_t value = settings ? settings->GetInt(id) : -1;
  return value < 0 ? factory : value;
}

void Store(IPropertiesOwner* settings, uint32_t id, int32_t value) {
  if (settings) settings->SetInt(id, value);
}

// An accelerando kind's two settings and factory values.
struct TempoChangeKind {
  int32_t kind;
  uint32_t title;
  // The end value lives in the next setting: an accelerando starts at 1047 and ends at 1048. The
  // two ids must stay adjacent.
  uint32_t startSetting;
  int32_t start;
  int32_t end;
  // The limits the dialog allows for both percentages.
  int32_t low;
  int32_t high;
};
// Null for a kind outside the table. The table is static, so the returned pointer stays valid.
const TempoChangeKind* FindTempoChange(int32_t kind) {
  static const TempoChangeKind kinds[] = {
      {CAccelerandoChunkData::kAccelerando, kStrAccelerandoTitle, 1047, 100, 150, 100, 400},
      {CAccelerandoChunkData::kDecel, kStrDeceleradoTitle, 1049, 100, 35, 15, 100},
      {CAccelerandoChunkData::kRitenuto, kStrRitenutoTitle, 1051, 100, 50, 15, 100},
  };
  for (const TempoChangeKind& k : kinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// The setting holding a tempo word's default tempo (0: the kind keeps the fixed 120).
uint32_t WordTempoSetting(int32_t kind) {
  // Kinds 1 to 8 map to settings 1053 to 1060.
  if (kind >= 1 && kind <= 8) return 1052 + uint32_t(kind);
  return kind == 9 ? kSettingATempo : 0;
}

void Begin(CUndoTransaction* transaction, uint32_t step) {
  if (transaction) transaction->Begin(step);
}
void End(CUndoTransaction* transaction) {
  if (transaction) transaction->End();
}

// An id of 0 leaves that label empty, as for the kinds that hide the first value.
void Titles(CDynaChunkPropDlg& d, uint32_t title, uint32_t first, uint32_t second, uint32_t all) {
  d.title = cant::LoadString(title);
  d.firstLabel = first ? cant::LoadString(first) : std::string();
  d.secondLabel = second ? cant::LoadString(second) : std::string();
  d.applyToAllText = cant::LoadString(all);
}

}  // namespace

// Kinds run from 0 to 15 and index the table directly: kind 3 gives 45 and kind 14 gives 125.
// Anything outside gives 85.
int32_t FactoryDynamicVolume(int32_t kind) {
  static const int32_t volumes[] = {0, 0, 0, 45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125, 80};
  return kind >= 0 && kind <= 15 ? volumes[kind] : 85;
}

// Steps of 30: kind 1 gives 30, kind 4 gives 120 and kind 8 gives 240. Kinds beyond 9 or below 1
// get 120.
int32_t FactoryWordTempo(int32_t kind) {
  if (kind >= 1 && kind <= 8) return 30 * kind;
  return kind == 9 ? 0 : 120;
}

bool SetUpStartEndDialog(CDynaChunkPropDlg& d, CScoreObject& mark, const IPropertiesOwner* settings,
                         const CScore& score) {
  // Hairpins and slurs set no name below, so a name already in the dialog must not linger.
  d.name.clear();
  if (auto* hairpin = dynamic_cast<CHairpinChunkData*>(&mark)) {
    // Any kind other than decrescendo is treated as opening, here and when the result is applied.
    const bool opening = hairpin->GetKind() != CDynamicsChunkData::kDecrescendo;
    Titles(d, kStrHairpinTitle, kStrStart, kStrEnding, kStrHairpinAll);
    d.minimum = 10;
    d.maximum = 127;
    // One pair of settings serves both directions and is kept as low and high, not start and end.
    // With factory values an opening hairpin runs from 40 to 110 and a closing one from 110 to 40.
    const int32_t low = Setting(settings, kSettingHairpinLow, 40), high = Setting(settings, kSettingHairpinHigh, 110);
    d.firstAtMostSecond = opening;
    d.firstAtLeastSecond = !opening;
    d.defaultFirst = opening ? low : high;
    d.defaultSecond = opening ? high : low;
    d.resetFirst = opening ? 40 : 110;
    d.resetSecond = opening ? 110 : 40;
    d.first = hairpin->GetBeginValue();
    d.second = hairpin->GetEndValue();
    d.applyToAll = false;
    return true;
  }
  if (auto* word = dynamic_cast<CCrescendoChunkData*>(&mark)) {
    const bool crescendo = word->GetKind() != CDynamicsChunkData::kDecrescendo;
    Titles(d, crescendo ? kStrCrescendoTitle : kStrDecrescendoTitle, kStrStart, kStrEnding,
           crescendo ? kStrCrescendoAll : kStrDecrescendoAll);
    d.minimum = 10;
    d.maximum = 127;
    d.firstAtMostSecond = crescendo;
    d.firstAtLeastSecond = !crescendo;
    // Unlike hairpins, each direction of the words has its own pair of settings, so their factory
    // ranges can differ: 40 to 110 against 90 to 40.
    if (crescendo) {
      d.defaultFirst = Setting(settings, kSettingCrescendoStart, 40);
      d.defaultSecond = Setting(settings, kSettingCrescendoEnd, 110);
      d.resetFirst = 40;
      d.resetSecond = 110;
    } else {
      d.defaultFirst = Setting(settings, kSettingDecrescendoStart, 90);
      d.defaultSecond = Setting(settings, kSettingDecrescendoEnd, 40);
      d.resetFirst = 90;
      d.resetSecond = 40;
    }
    d.first = word->GetBeginValue();
    d.second = word->GetEndValue();
    d.showName = true;
    d.name = word->GetUncommonName();
    d.applyToAll = false;
    return true;
  }
  if (auto* slur = dynamic_cast<CSlurChunkData*>(&mark)) {
    Titles(d, kStrSlurTitle, 0, kStrSlurLabel, kStrSlurAll);
    d.minimum = 10;
    d.maximum = 50;
    d.hideFirst = true;
    // Percent and "None" share one number: 25 means 25 percent, while 153 (25 + 128) means 25
    // percent with "None" ticked.
    const int32_t stored = Setting(settings, kSettingSlur, 25);
    d.defaultSecond = stored & 0x7F;
    d.defaultNone = (stored & 0x80) != 0;
    d.resetSecond = 25;
    d.resetNone = false;
    d.hideNone = false;
    d.second = slur->GetExtendDurationValue();
    d.none = slur->IsExtendDurationOff();
    d.applyToAll = true;
    return true;
  }
  if (auto* change = dynamic_cast<CAccelerandoChunkData*>(&mark)) {
    const TempoChangeKind* kind = FindTempoChange(change->GetKind());
    d.first = change->GetBeginValue();
    d.second = change->GetEndValue();
    d.showName = true;
    d.name = change->GetUncommonName();
    d.applyToAll = false;
    if (!kind) return false;
    Titles(d, kind->title, kStrStartPercent, kStrEndingPercent, kStrTempoChangeAll);
    d.minimum = kind->low;
    d.maximum = kind->high;
    // An accelerando may not end below its start; the other two kinds may not end above it.
    const bool rising = kind->kind == CAccelerandoChunkData::kAccelerando;
    d.firstAtMostSecond = rising;
    d.firstAtLeastSecond = !rising;
    d.defaultFirst = Setting(settings, kind->startSetting, kind->start);
    d.defaultSecond = Setting(settings, kind->startSetting + 1, kind->end);
    d.resetFirst = kind->start;
    d.resetSecond = kind->end;
    return true;
  }
  if (auto* dynamic = dynamic_cast<CDynaSymbolChunk*>(&mark)) {
    const int32_t kind = dynamic->GetKind();
    Titles(d, kStrDynamicTitle, 0, kStrVolume, kStrDynamicAll);
    d.minimum = 10;
    d.maximum = 127;
    d.hideFirst = true;
    // Dynamic kinds use consecutive settings from 1031, so kind 5 reads 1036 and falls back to 65.
    // Kinds outside 0..15 have no setting, and the range check keeps them from reading one that
    // belongs to something else.
    d.defaultSecond = kind >= 0 && kind <= 15 ? Setting(settings, kSettingFirstDynamic + uint32_t(kind),
                                                         FactoryDynamicVolume(kind))
                                              : 85;
    d.resetSecond = FactoryDynamicVolume(kind);
    d.second = dynamic->GetVolume();
    d.showName = true;
    d.name = dynamic->GetUncommonName();
    d.applyToAll = true;
    return true;
  }
  if (auto* word = dynamic_cast<CTempoSymbolChunk*>(&mark)) {
    const int32_t kind = word->GetKind();
    // Shown wherever a tempo of 0 is met, since 0 stands for following the score and is no usable
    // number for the edit field.
    const int32_t scoreTempo = score.ComputeDefaultTempo();
    Titles(d, kStrTempoTitle, 0, kStrTempoLabel, kStrTempoAll);
    d.minimum = 20;
    d.maximum = 400;
    d.hideFirst = true;
    d.hideNone = false;
    d.noneText = cant::LoadString(kStrBackToDefault);
    const uint32_t setting = WordTempoSetting(kind);
    const int32_t kindDefault = setting ? Setting(settings, setting, FactoryWordTempo(kind)) : 120;
    // A default of 0 ticks "None" and shows the score's tempo: with a score at 96, an "a tempo"
    // word with factory settings offers 96 with "None" ticked.
    d.defaultNone = kindDefault == 0;
    d.defaultSecond = kindDefault == 0 ? scoreTempo : kindDefault;
    const int32_t factory = FactoryWordTempo(kind);
    d.resetNone = factory == 0;
    d.resetSecond = factory == 0 ? scoreTempo : factory;
    const int32_t tempo = word->GetStoredTempo();
    // The mark's own tempo uses the same convention, so a stored 0 comes back as "None", not as a
    // number.
    d.none = tempo == 0;
    d.second = tempo == 0 ? scoreTempo : tempo;
    d.showName = true;
    d.name = word->GetUncommonName();
    d.applyToAll = true;
    return true;
  }
  return false;
}

bool ApplyStartEndDialog(const CDynaChunkPropDlg& d, CScoreObject& mark, IPropertiesOwner* settings, CScore& score,
                         CUndoTransaction* transaction) {
  if (auto* hairpin = dynamic_cast<CHairpinChunkData*>(&mark)) {
    const int32_t kind = hairpin->GetKind();
    // Reset is written before the new default, so when both are asked for the values entered in
    // the dialog win.
    if (d.resetPressed) {
      Store(settings, kSettingHairpinLow, 40);
      Store(settings, kSettingHairpinHigh, 110);
    }
    if (d.futureDefault) {
      const bool opening = kind != CDynamicsChunkData::kDecrescendo;
      // Start and end are turned back into low and high: a closing hairpin from 100 to 50 stores
      // low 50 and high 100.
      Store(settings, kSettingHairpinLow, opening ? d.first : d.second);
      Store(settings, kSettingHairpinHigh, opening ? d.second : d.first);
    }
    // The score-wide change is limited to kinds 1 and 2; another kind changes just this mark even
    // with "apply to all". No step is opened here, unlike the branches that also change a name.
    if (d.applyToAll && (kind == 1 || kind == 2))
      score.SetAllHairpinVelocitiesUndoable(transaction, d.first, d.second, kind);
    else
      hairpin->ChangeVelocities(transaction, d.first, d.second);
    return false;
  }
  if (auto* word = dynamic_cast<CCrescendoChunkData*>(&mark)) {
    const int32_t kind = word->GetKind();
    const bool crescendo = kind != CDynamicsChunkData::kDecrescendo;
    if (d.resetPressed) {
      // The choice pairs settings by level, not by position: a crescendo's start and a
      // decrescendo's end are both the quiet side, with factory value 40.
      Store(settings, crescendo ? kSettingCrescendoStart : kSettingDecrescendoEnd, 40);
      Store(settings, crescendo ? kSettingCrescendoEnd : kSettingDecrescendoStart, crescendo ? 110 : 90);
    }
    if (d.futureDefault) {
      Store(settings, crescendo ? kSettingCrescendoStart : kSettingDecrescendoEnd, crescendo ? d.first : d.second);
      Store(settings, crescendo ? kSettingCrescendoEnd : kSettingDecrescendoStart, crescendo ? d.second : d.first);
    }
    // Name and velocities are changed inside one Begin and End, so they belong to the same step.
    Begin(transaction, CScore::kStepDynamicsProperties);
    spanning::ChangeUncommonName(transaction, *word, d.name);
    if (d.applyToAll && (kind == 1 || kind == 2))
      score.SetAllCrescendoVelocitiesUndoable(transaction, d.first, d.second, kind);
    else
      word->ChangeVelocities(transaction, d.first, d.second);
    End(transaction);
    return false;
  }
  if (auto* slur = dynamic_cast<CSlurChunkData*>(&mark)) {
    // Masked to seven bits so that the percentage can't spill into bit 7, which carries "None": 30
    // with "None" ticked is stored as 158.
    const int32_t percent = std::abs(d.second) & 0x7F;
    if (d.resetPressed) Store(settings, kSettingSlur, 25);
    if (d.futureDefault) Store(settings, kSettingSlur, percent | (d.none ? 0x80 : 0));
    // The two calls take "None" differently: the score-wide one gets a flag that is true when the
    // extension is in use, the single one gets the packed byte with bit 7 set when it is not.
    if (d.applyToAll)
      score.SetAllSlurExtensionsUndoable(transaction, percent, !d.none);
    else
      slur->ChangeExtendDuration(transaction, static_cast<uint8_t>(percent | (d.none ? 0x80 : 0)));
    return false;
  }
  if (auto* change = dynamic_cast<CAccelerandoChunkData*>(&mark)) {
    const TempoChangeKind* kind = FindTempoChange(change->GetKind());
    // A kind missing from the table has no settings to write, and FindTempoChange gives null for
    // it.
    if (kind && d.resetPressed) {
      Store(settings, kind->startSetting, kind->start);
      Store(settings, kind->startSetting + 1, kind->end);
    }
    if (kind && d.futureDefault) {
      Store(settings, kind->startSetting, d.first);
      Store(settings, kind->startSetting + 1, d.second);
    }
    Begin(transaction, CScore::kStepTempoChangeProperties);
    // The name goes to this mark alone, even when the values go to the whole score.
    spanning::ChangeUncommonName(transaction, *change, d.name);
    if (d.applyToAll) {
      if (kind) score.SetAllAccelerandoValuesUndoable(transaction, d.first, d.second, kind->kind);
    } else {
      change->ChangeBeginEndValues(transaction, d.first, d.second);
    }
    End(transaction);
    return false;
  }
  if (auto* dynamic = dynamic_cast<CDynaSymbolChunk*>(&mark)) {
    const int32_t kind = dynamic->GetKind();
    Begin(transaction, CScore::kStepDynamicSymbolProperties);
    dynamic->ChangeUncommonNameUndoable(transaction, d.name);
    if (kind >= 0 && kind <= 15) {
      // Here a new default takes precedence over a reset, so the setting is written at most once.
      if (d.futureDefault)
        Store(settings, kSettingFirstDynamic + uint32_t(kind), d.second);
      else if (d.resetPressed)
        Store(settings, kSettingFirstDynamic + uint32_t(kind), FactoryDynamicVolume(kind));
    }
    if (d.applyToAll)
      score.SetAllDynamicVelocitiesUndoable(transaction, d.second, kind);
    else
      dynamic->SetVolumeUndoable(transaction, d.second);
    End(transaction);
    return true;
  }
  if (auto* word = dynamic_cast<CTempoSymbolChunk*>(&mark)) {
    const int32_t kind = word->GetKind();
    // "None" is written as 0, the value set-up reads back as "None". The number left in the field
    // is ignored.
    const int32_t tempo = d.none ? 0 : d.second;
    Begin(transaction, CScore::kStepTempoProperties);
    word->ChangeUncommonNameUndoable(transaction, d.name);
    // Kinds outside 1..9 have no setting, so their default stays at the fixed 120.
    if (const uint32_t setting = WordTempoSetting(kind)) {
      if (d.futureDefault)
        Store(settings, setting, tempo);
      else if (d.resetPressed)
        Store(settings, setting, FactoryWordTempo(kind));
    }
    if (d.applyToAll)
      score.SetAllTempoMarkTemposUndoable(transaction, tempo, kind);
    else
      word->ChangeTempoUndoable(transaction, tempo);
    End(transaction);
    return true;
  }
  // The mark is none of the known types: neither it nor the settings have been touched.
  return false;
}

}  // namespace properties
