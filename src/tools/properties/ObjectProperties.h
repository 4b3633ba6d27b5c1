#pragma once
// The small property dialogs filled from their object and applied to it: each apply is one
// undo step (the trill's setters open theirs), after which the caller refreshes the layout
// (event times, pagination, current position).
#include "tools/properties/ObjectPropertyDialogs.h"

class CArpeggioChunk;
class CBarlineChunk;
class CKeySignatureChunk;
class CScore;
class CTimeSignatureChunk;
class CTrillChunkData;
class CTupletChunkData;
class CUndoTransaction;
class IPropertiesOwner;

namespace properties {

constexpr uint32_t kStepProperties = 44164;
constexpr uint32_t kStepArpeggioProperties = 44163;
constexpr uint32_t kSettingPlayAsWritten = 8321;

void SetUpArpeggioDialog(CArpeggioPropDlg& dialog, const CArpeggioChunk& arpeggio);
// One step "Arpeggio properties": the play value on the arpeggio or every arpeggio of the
// score; stored in setting 1062 when asked.
void ApplyArpeggioDialog(const CArpeggioPropDlg& dialog, CArpeggioChunk& arpeggio, CScore& score,
                         IPropertiesOwner* settings, CUndoTransaction* transaction);

// `documentSettings` reads setting 8321 "Play as written"; `selectionFlags` are the edit
// engine's flags of the barline's selection entry (0x4 or 0x8 keep the system whole).
void SetUpBarlineDialog(CBarlinePropertiesDlg& dialog, const CBarlineChunk& barline,
                        const IPropertiesOwner* documentSettings, uint32_t selectionFlags);
// One step "Properties": the following column's playback, the barline's page break, hidden
// flag and repeat count. True when the system is to be split at the barline (the line
// layout's edit, which the caller makes).
bool ApplyBarlineDialog(const CBarlinePropertiesDlg& dialog, CBarlineChunk& barline, CUndoTransaction* transaction);

void SetUpKeySignatureDialog(CKeySignaturePropertiesDlg& dialog, const CKeySignatureChunk& key);
void ApplyKeySignatureDialog(const CKeySignaturePropertiesDlg& dialog, CKeySignatureChunk& key,
                             CUndoTransaction* transaction);

void SetUpTimeSignatureDialog(CTimeSignaturePropertiesDlg& dialog, const CTimeSignatureChunk& signature);
// After the dialog's Ok(): one step "Properties" with the pair (the previous one when the
// text was refused) and the end-of-system flag.
void ApplyTimeSignatureDialog(const CTimeSignaturePropertiesDlg& dialog, CTimeSignatureChunk& signature,
                              CUndoTransaction* transaction);

void SetUpTrillDialog(CTrillPropDlg& dialog, const CTrillChunkData& trill);
void ApplyTrillDialog(const CTrillPropDlg& dialog, CTrillChunkData& trill, CScore& score,
                      CUndoTransaction* transaction);

void SetUpTupletDialog(CTupletPropertiesDlg& dialog, const CTupletChunkData& tuplet);
// On OK only: one step "Properties" (the dialog's numbers raised to 1 first).
void ApplyTupletDialog(CTupletPropertiesDlg& dialog, CTupletChunkData& tuplet, CScore& score,
                       CUndoTransaction* transaction);

}  // namespace properties
