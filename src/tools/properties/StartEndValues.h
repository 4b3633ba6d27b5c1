#pragma once
// The start and end value dialog set up for a mark and its result applied: hairpins,
// crescendo and decrescendo words, slurs, accelerandos (descelerandos, ritenutos), dynamic
// marks and tempo words. Each kind keeps its default values in the application's internal
// settings; "Reset Defaults" brings back the factory values.
#include <cstdint>

#include "tools/properties/DynaChunkPropDlg.h"

class CScore;
class CScoreObject;
class CUndoTransaction;
class IPropertiesOwner;

namespace properties {

// Internal settings holding the kinds' defaults.
constexpr uint32_t kSettingHairpinLow = 1025;        // opening hairpin's start, closing one's end [40]
constexpr uint32_t kSettingHairpinHigh = 1026;       // [110]
constexpr uint32_t kSettingSlur = 1027;              // percent in bits 0-6, bit 7 "None" [25]
constexpr uint32_t kSettingCrescendoStart = 1028;    // [40]
constexpr uint32_t kSettingCrescendoEnd = 1029;      // [110]
constexpr uint32_t kSettingDecrescendoStart = 1024;  // [90]
constexpr uint32_t kSettingDecrescendoEnd = 1023;    // [40]
constexpr uint32_t kSettingFirstDynamic = 1031;      // + dynamic kind 0..15
constexpr uint32_t kSettingATempo = 1067;            // "a tempo" [0: the score's default tempo]

// The factory volume of a dynamic mark of the kind.
int32_t FactoryDynamicVolume(int32_t kind);
// The factory tempo of a tempo word of the kind (0 for "a tempo": the score's default).
int32_t FactoryWordTempo(int32_t kind);

// Fills the dialog for the mark from the mark, the settings and the score (the score's
// default tempo for tempo words). False when the mark is none of the kinds (an accelerando
// of an unknown kind is set up without range, title or defaults and answers false).
bool SetUpStartEndDialog(CDynaChunkPropDlg& dialog, CScoreObject& mark, const IPropertiesOwner* settings,
                         const CScore& score);

// After OK: the settings the dialog asks to store, then the values on the mark or, with
// "apply to all", on every mark of its kind in the score, as undo steps of the mark's
// properties. True when the score's layout has to follow (dynamic marks and tempo words).
bool ApplyStartEndDialog(const CDynaChunkPropDlg& dialog, CScoreObject& mark, IPropertiesOwner* settings, CScore& score,
                         CUndoTransaction* transaction);

}  // namespace properties
