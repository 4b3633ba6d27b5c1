// Keyboard staves: the pans of the two hands and the barline group of a two-staff part.
#include <cstdint>

#include "score/model/MidiEventChunks.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kStepControllerValue = 44147;  // "Change controller value"
constexpr int32_t kPanController = 10;
constexpr int32_t kUpperHandPan = 114;
constexpr int32_t kLowerHandPan = 14;
constexpr int32_t kRightHandTemplate = 0;
constexpr int32_t kLeftHandTemplate = 1;
// The three barline bits below add up to 0x700 of this mask. The remaining 0x070 is only cleared
// here, never set.
constexpr uint32_t kGroupBits = 0x770;  // the bracket group and the barline group
constexpr uint32_t kBarlineMember = 0x100, kBarlineFirst = 0x200, kBarlineLast = 0x400;
}  // namespace

// A factory that does not override this offers no operation for inserting a chunk.
std::unique_ptr<COperation> ITreeOperationFactory::MeasureChunkIns(CMeasure&, uint32_t, int32_t, uint32_t, int32_t) {
  return nullptr;
}

CControlEvChunk* score_tree::CreateControlChunkUndoable(CUndoTransaction* transaction, CMeasure* measure,
                                                        int32_t position, int32_t voice, int32_t controller,
                                                        int32_t value) {
  if (!measure) return nullptr;
  // The id is drawn before the insert, so that the recorded and the direct way give the chunk the
  // same id and the lookup below finds it after either.
  const uint32_t id = NewObjectId(transaction, *measure);
  if (transaction) transaction->Begin(kStepControllerValue);
  if (!Record(transaction, [&](ITreeOperationFactory& f) {
        return f.MeasureChunkIns(*measure, CControlEvChunk::kTag, position, id, 0);
      }))
    DoCreateMeasureChunk(measure, CControlEvChunk::kTag, position, id, 0);
  // Stays null when the insert left no control chunk under this id; the step is still closed below
  // and null returned.
  auto* chunk = dynamic_cast<CControlEvChunk*>(measure->FindChunkById(id));
  if (chunk) {
    MidiChunkRecord record;
    record.tag = CControlEvChunk::kTag;
    record.timeOffset = position;
    record.voice = voice;
    record.first = controller;
    record.second = value;
    chunk->ChangeUndoable(transaction, record);
  }
  if (transaction) transaction->End();
  return chunk;
}

void CStaff::SetPanUndoable(CUndoTransaction* transaction, int32_t pan) {
  CMeasure* first = GetMeasureAt(0);
  if (!first) return;
  if (transaction) transaction->Begin(kStepControllerValue);
  // Each of the four voices gets its own controller chunk at position 0. The 7-bit pan is scaled
  // by 128: 114 becomes 14592 and 14 becomes 1792.
  for (int32_t voice = 0; voice < 4; ++voice)
    score_tree::CreateControlChunkUndoable(transaction, first, 0, voice, kPanController, (pan & 127) * 128);
  if (transaction) transaction->End();
}

void CSystemManager::SetGrandStaffPanUndoable(CUndoTransaction* transaction, CStaff* a, CStaff* b) {
  if (a) a->SetPanUndoable(transaction, kUpperHandPan);
  if (b) b->SetPanUndoable(transaction, kLowerHandPan);
}

void CSystemManager::BracketTwoStaffPartUndoable(CUndoTransaction* transaction) {
  if (CountRealStaves() != 2) return;
  // Counts the real staves already passed, which tells an ossia between the two staves from one
  // above or below them. For real, ossia, real the rows get 0x300, 0x100 and 0x500; an ossia
  // outside the pair gets 0.
  int32_t realAbove = 0;
  for (int32_t row = 0; row < GetStaffCount(); ++row) {
    CStaff* staff = GetStaff(row);
    if (!staff) continue;
    uint32_t bits = 0;
    if (!staff->IsOssia())
      bits = realAbove == 0 ? (kBarlineMember | kBarlineFirst) : (kBarlineMember | kBarlineLast);
    else if (realAbove == 1)
      bits = kBarlineMember;
    // Bits outside the two groups are kept.
    staff->SetBracketingUndoable(transaction, (staff->GetBracketing() & ~kGroupBits) | bits);
    // Counted after the bits are chosen, so the first real staff still sees 0.
    if (!staff->IsOssia()) ++realAbove;
  }
}

void CPart::SetUpGrandStavesUndoable(CUndoTransaction* transaction) {
  if (!m_grid) return;
  const int32_t real = m_grid->CountRealStaves();
  // Neighbouring pairs overlap: with templates 0, 1, 0, 1 the pairs at 0 and 2 match and get their
  // pans, while the pair at 1 is passed over.
  for (int32_t i = 0; i + 1 < real; ++i) {
    CStaff* upper = m_grid->GetRealStaff(i);
    CStaff* lower = m_grid->GetRealStaff(i + 1);
    if (upper && lower && upper->GetInstrumentIndex() == kRightHandTemplate &&
        lower->GetInstrumentIndex() == kLeftHandTemplate)
      m_grid->SetGrandStaffPanUndoable(transaction, upper, lower);
  }
  // Depends on the number of real staves alone, whatever their templates are.
  if (real == 2) m_grid->BracketTwoStaffPartUndoable(transaction);
}
