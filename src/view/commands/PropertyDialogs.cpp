/*
 * Moves property values between score objects, their dialogs and the program's saved defaults. For
 * ranged objects RunRangeProperties leads the way: FillRangeDialog gathers values, limits and
 * defaults, the dialog edits them in place, StoreRangeDefaults saves the defaults, and the object
 * is then written in one undo step. Filling and storing name the same setting numbers separately,
 * so a change to one needs the matching change in the other. The key signature, tuplet and barline
 * functions convert between stored codes and what a dialog shows.
 */
#include "view/commands/PropertyDialogs.h"

#include <QString>
#include <algorithm>
#include <cstdlib>

#include "base/PropertiesOwner.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/CommandSettings.h"

namespace cant::view {

namespace {

// Kinds of the objects' own data.
constexpr int32_t kCrescendo = 1;
constexpr int32_t kAccelerando = 3;
constexpr int32_t kDecelerando = 4;
constexpr int32_t kRitenuto = 9;
constexpr int32_t kSlurFactory = 25;
constexpr int32_t kSecondSlurFlag = 0x80;

int32_t Setting(uint32_t id, int32_t fallback) { return AppInternalInt(id, fallback); }
void Store(uint32_t id, int32_t value) { SetAppInternalInt(id, value); }

// The two settings and factory values of a tempo change kind.
struct TempoChangeRow {
  uint32_t caption;
  int32_t low, high, factoryStart, factoryEnd;
  uint32_t startSetting, endSetting;
};

// Any kind but decelerando and ritenuto gets the last row, so an unknown kind is handled as a
// speeding up with limits 100 to 400.
TempoChangeRow TempoChangeRowOf(int32_t kind) {
  if (kind == kDecelerando) return {61464, 15, 100, 100, 35, 1049, 1050};
  if (kind == kRitenuto) return {63009, 15, 100, 100, 50, 1051, 1052};
  return {61463, 100, 400, 100, 150, 1047, 1048};
}

// A start and end velocity on a slider of 10 to 127, the defaults from the two settings.
void FillVelocityRange(RangeDialogValues& v, uint32_t caption, uint32_t question, int32_t factoryStart,
                       int32_t factoryEnd, uint32_t startSetting, uint32_t endSetting) {
  // The right side is built in full before it is assigned, so the object's start and end survive
  // while the other fields return to their defaults.
  v = {.captionId = caption, .questionId = question, .labelIds = {61448, 61449}, .start = v.start, .end = v.end};
  v.sliderMin = 10;
  v.sliderMax = 127;
  v.factoryStart = factoryStart;
  v.factoryEnd = factoryEnd;
  v.defaultStart = Setting(startSetting, factoryStart);
  v.defaultEnd = Setting(endSetting, factoryEnd);
}

std::string Trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

int32_t FactoryDynamicVelocity(int32_t kind) {
  static constexpr int32_t kTable[16] = {0, 0, 0, 45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125, 80};
  // A kind outside the table gives 85, the same value FillRangeDialog uses as default for such a
  // kind.
  return kind >= 0 && kind < 16 ? kTable[kind] : 85;
}

int32_t FactoryTempoWordTempo(int32_t kind) {
  // Kinds 1 to 8 rise in steps of 30, from 30 to 240. Kind 9 gives 0 and anything else 120.
  if (kind >= 1 && kind <= 8) return kind * 30;
  return kind == 9 ? 0 : 120;
}

uint32_t RangeStep(RangeKind kind) {
  switch (kind) {
    case RangeKind::kHairpin:
    case RangeKind::kTextCrescendo: return kStepDynamicsProperties;
    case RangeKind::kSlur: return kStepSlurProperties;
    case RangeKind::kTempoChange: return kStepTempoChangeProperties;
    case RangeKind::kDynamicMark: return kStepDynamicMarkProperties;
    case RangeKind::kTempoWord: return kStepTempoProperties;
  }
  return kStepProperties;
}

RangeDialogValues FillRangeDialog(RangeKind kind, const IRangePropertyTarget& target, int32_t scoreTempo) {
  RangeDialogValues v;
  const int32_t k = target.GetKind();
  v.start = target.GetStart();
  v.end = target.GetEnd();
  switch (kind) {
    case RangeKind::kHairpin: {
      // Both directions share two settings: 1025 holds the low velocity and 1026 the high one. A
      // crescendo saved as 50 to 100 therefore makes 100 to 50 the default of the opposite
      // hairpin.
      const bool crescendo = k == kCrescendo;
      FillVelocityRange(v, 61450, 61447, crescendo ? 40 : 110, crescendo ? 110 : 40, crescendo ? 1025 : 1026,
                        crescendo ? 1026 : 1025);
      break;
    }
    case RangeKind::kSlur: {
      v = {.captionId = 61480, .questionId = 61481, .labelIds = {61479, 0}, .twoValues = false, .start = v.start};
      v.sliderMin = 10;
      v.sliderMax = 50;
      v.factoryStart = kSlurFactory;
      const int32_t saved = Setting(1027, kSlurFactory);
      // The setting packs two things: the value in the low seven bits and the second flag in 0x80.
      // The mask keeps the flag out of the default, so 153 gives 25; the flag shown is the
      // object's own.
      v.defaultStart = saved & 0x7F;
      v.hasSecondFlag = true;
      v.secondFlag = target.GetSecondFlag();
      v.applyToAll = true;
      break;
    }
    case RangeKind::kTextCrescendo: {
      // Unlike hairpins, each direction has its own pair of settings. The falling one starts from
      // 1024 and ends at 1023, the reverse of the numeric order.
      const bool crescendo = k == kCrescendo;
      FillVelocityRange(v, crescendo ? 61453 : 61454, crescendo ? 61451 : 61452, crescendo ? 40 : 90,
                        crescendo ? 110 : 40, crescendo ? 1028 : 1024, crescendo ? 1029 : 1023);
      v.hasText = true;
      break;
    }
    case RangeKind::kTempoChange: {
      const TempoChangeRow row = TempoChangeRowOf(k);
      v = {.captionId = row.caption, .questionId = 61462, .labelIds = {61466, 61465}, .start = v.start, .end = v.end};
      v.sliderMin = row.low;
      v.sliderMax = row.high;
      v.factoryStart = row.factoryStart;
      v.factoryEnd = row.factoryEnd;
      v.defaultStart = Setting(row.startSetting, row.factoryStart);
      v.defaultEnd = Setting(row.endSetting, row.factoryEnd);
      v.hasText = true;
      break;
    }
    case RangeKind::kDynamicMark: {
      v = {.captionId = 61459, .questionId = 61460, .labelIds = {61461, 0}, .twoValues = false, .start = v.start};
      v.sliderMin = 10;
      v.sliderMax = 127;
      v.factoryStart = FactoryDynamicVelocity(k);
      // Kind 3, for example, uses setting 1034. The range check matters because 1047, just past
      // kind 15, already belongs to the tempo changes.
      v.defaultStart = k >= 0 && k <= 15 ? Setting(1031 + static_cast<uint32_t>(k), v.factoryStart) : 85;
      v.hasText = true;
      v.applyToAll = true;
      break;
    }
    case RangeKind::kTempoWord: {
      v = {.captionId = 61456, .questionId = 61458, .labelIds = {61455, 63508}, .twoValues = false, .start = v.start};
      v.sliderMin = 20;
      v.sliderMax = 400;
      // A stored 0 means that the word follows the score's tempo. The dialog shows that tempo with
      // the flag set, and RunRangeProperties turns the flag back into 0.
      if (v.start == 0) {
        v.start = scoreTempo;
        v.defaultTempo = true;
      }
      v.defaultStart = CScoreEditEngine::GetTempoSymbolTempo(k);
      v.factoryStart = FactoryTempoWordTempo(k);
      v.hasText = true;
      v.applyToAll = true;
      break;
    }
  }
  // Read after the switch, because the cases assign v anew and would wipe out text fetched
  // earlier.
  if (v.hasText) v.text = target.GetText();
  return v;
}

void StoreRangeDefaults(RangeKind kind, int32_t k, const RangeDialogValues& v) {
  switch (kind) {
    case RangeKind::kHairpin:
      // Restoring comes before saving here and in the cases below that do both, so with both flags
      // set the saved values win.
      if (v.restoreFactory) {
        Store(1025, 40);
        Store(1026, 110);
      }
      if (v.saveAsDefault) {
        // Low and high are sorted by direction: a falling hairpin from 100 to 50 stores 50 in 1025
        // and 100 in 1026.
        Store(1025, k == kCrescendo ? v.start : v.end);
        Store(1026, k == kCrescendo ? v.end : v.start);
      }
      break;
    case RangeKind::kSlur:
      if (v.restoreFactory) Store(1027, kSlurFactory);
      // A value of 30 with the second flag is stored as 158, which FillRangeDialog masks back to
      // 30.
      if (v.saveAsDefault) Store(1027, std::abs(v.start) + (v.secondFlag ? kSecondSlurFlag : 0));
      break;
    case RangeKind::kTextCrescendo:
      if (v.restoreFactory) {
        if (k == kCrescendo) {
          Store(1028, 40);
          Store(1029, 110);
        } else {
          Store(1023, 40);
          Store(1024, 90);
        }
      }
      if (v.saveAsDefault) {
        if (k == kCrescendo) {
          Store(1028, v.start);
          Store(1029, v.end);
        } else {
          Store(1023, v.end);
          Store(1024, v.start);
        }
      }
      break;
    case RangeKind::kTempoChange: {
      const TempoChangeRow row = TempoChangeRowOf(k);
      if (v.restoreFactory) {
        Store(row.startSetting, row.factoryStart);
        Store(row.endSetting, row.factoryEnd);
      }
      if (v.saveAsDefault) {
        Store(row.startSetting, v.start);
        Store(row.endSetting, v.end);
      }
      break;
    }
    case RangeKind::kDynamicMark:
      // Either flag stores defaultStart, not the mark's own start, so the dialog must have put the
      // wanted default there.
      if ((v.saveAsDefault || v.restoreFactory) && k >= 0 && k <= 15)
        Store(1031 + static_cast<uint32_t>(k), v.defaultStart);
      break;
    case RangeKind::kTempoWord:
      if (v.restoreFactory) CScoreEditEngine::SetTempoSymbolTempo(k, v.defaultStart);
      if (v.saveAsDefault) CScoreEditEngine::SetTempoSymbolTempo(k, v.start);
      break;
  }
}

bool RunRangeProperties(RangeKind kind, IRangePropertyTarget& target, IRangePropertiesDialog& dialog,
                        CUndoTransaction* undo, int32_t scoreTempo) {
  RangeDialogValues v = FillRangeDialog(kind, target, scoreTempo);
  // Cancel returns before defaults are stored or a step is opened, so it leaves neither changed
  // settings nor an empty undo step.
  if (!dialog.Run(v)) return false;
  const int32_t k = target.GetKind();
  // The defaults are program settings written without the transaction, so undoing the step does
  // not bring the old ones back.
  StoreRangeDefaults(kind, k, v);
  int32_t start = std::clamp(v.start, v.sliderMin, v.sliderMax);
  // A dialog with one value writes it as both start and end, whatever v.end holds.
  int32_t end = v.twoValues ? std::clamp(v.end, v.sliderMin, v.sliderMax) : start;
  // This must follow the clamping, which would raise the 0 to the slider's minimum of 20 and lose
  // the link to the score's tempo.
  if (kind == RangeKind::kTempoWord && v.defaultTempo) start = end = 0;
  if (kind == RangeKind::kSlur) start = end = std::abs(start);
  if (undo) undo->Begin(RangeStep(kind));
  if (v.hasText) target.SetText(undo, Trimmed(v.text));
  // The dialog may change this flag, so it is read after Run and not assumed from the kind. Text,
  // in contrast, goes to the target alone.
  if (v.applyToAll)
    target.SetValuesOnAll(undo, start, end, v.secondFlag);
  else
    target.SetValues(undo, start, end, v.secondFlag);
  if (undo) undo->End();
  return true;
}

// ---- Key signature, tuplet and barline -----------------------------------------------------

int32_t KeySignatureIndex(int32_t count, int32_t code) {
  count = std::clamp(count, 0, 7);
  // The 15 signatures lie on one line with none at 7: three flats give 4 and three sharps give 10.
  return code == kFlatCode ? 7 - count : 7 + count;
}

void KeySignatureFromIndex(int32_t index, int32_t& count, int32_t& code) {
  index = std::clamp(index, 0, 14);
  count = std::abs(index - 7);
  // Index 7 comes back as count 0 with the sharp code, so an empty signature stored with the flat
  // code does not keep that code.
  code = index < 7 ? kFlatCode : kSharpCode;
}

bool RunKeySignatureProperties(CKeySignatureChunk& key, IKeySignatureDialog& dialog, CUndoTransaction* undo) {
  int32_t index = KeySignatureIndex(key.GetCount(), key.GetKind());
  // The dialog asks about hiding while the chunk stores showing, so the flag is inverted here and
  // again when it is written.
  bool hide = !key.GetCourtesy();
  if (!dialog.Run(index, hide)) return false;
  int32_t count = 0, code = 0;
  KeySignatureFromIndex(index, count, code);
  if (undo) undo->Begin(kStepProperties);
  score_tree::ChangeKeySignatureUndoable(undo, &key, count, code, !hide);
  if (undo) undo->End();
  return true;
}

TupletValues NormalizeTuplet(int32_t division, int32_t value, bool hideValueNumber) {
  TupletValues t;
  // Zero and negative numbers become 1 before the text is made, so text and values agree. Division
  // 3 with value 2 gives "3:2", or "3" when the value number is hidden.
  t.division = std::max(1, division);
  t.value = std::max(1, value);
  t.text = hideValueNumber ? QString::asprintf("%i", t.division).toStdString()
                           : QString::asprintf("%i:%i", t.division, t.value).toStdString();
  return t;
}

// Reads the choice back from the text NormalizeTuplet makes, where the colon appears just when the
// value is shown. An empty text counts as hidden.
bool TupletHidesValueNumber(const std::string& text) { return text.find(':') == std::string::npos; }

BarlineDialogState BarlineDialogFor(int32_t barlineKind, int32_t hitFlags, int32_t playAsWritten) {
  BarlineDialogState s;
  s.repeatEnabled = barlineKind == 4 || barlineKind == 6 || barlineKind == 7 || barlineKind == 8;
  // Either of the bits 4 and 8 is enough to disable splitting; other hit flags have no effect.
  s.splitEnabled = (hitFlags & 0xC) == 0;
  s.playbackEnabled = playAsWritten != 1;
  return s;
}

}  // namespace cant::view
