#pragma once
// The score changes the Instrument Templates and Automatic Drum Track dialogs end in, each
// one undo step of the document's transaction.
#include <cstdint>

class CDrumStyleRangeList;
class CInstrumentTemplateTable;
class CPart;
class CScore;
class CUndoTransaction;

namespace drums {

inline constexpr uint32_t kStepVoices = 44091;     // "Change score voices"
inline constexpr uint32_t kStepDrumTrack = 44156;  // "Change automatic drum track pattern"

void ChangeScoreVoices(CUndoTransaction& transaction, CScore& score, const CInstrumentTemplateTable& table);
void ChangeDrumTrack(CUndoTransaction& transaction, CScore& score, const CDrumStyleRangeList& track, CPart* part);

}  // namespace drums
