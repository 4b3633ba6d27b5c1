#pragma once
// The note and rest properties dialog filled from a note (its stem) or a rest, and its
// result applied in one step "Properties".
#include "tools/properties/StemPropDlg.h"

class CScoreObject;
class CScore;
class CUndoTransaction;

namespace properties {

// False for objects other than a note or a rest. A note on a stem shorter than a half (code
// below 3) is shown without its note head choice.
bool SetUpStemDialog(CStemPropDlg& dialog, CScoreObject& object);

// The edit engine's automatic beaming and spacing (its mode flags) decide whether the bar is
// beamed by beat again and its column laid out after a change of duration.
struct StemApplyModes {
  bool autoBeaming = false;
  bool autoSpacing = false;
};
// After the dialog's Ok(): note heads (of similar notes of the staff, of the part's selected
// stems), half beam, duration and dots, the articulation amounts (on every stem or rest of the
// score where asked) and the ornament accidentals, in one step.
void ApplyStemDialog(const CStemPropDlg& dialog, CScoreObject& object, CScore& score, CUndoTransaction* transaction,
                     StemApplyModes modes = {});

}  // namespace properties
