#pragma once
// Making, pasting and moving spanning marks: the recorded operations they use (filled by the
// undo catalogue), the paste associations they read, and the helpers that record an edit
// when the transaction keeps history and apply it at once otherwise.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CLongChunkData;
class CLongChunkEnd;
class CMeasure;
class CPasteAssociationsMap;
class COperation;
class CScoreObject;
class CStaff;
class CUndoTransaction;
class IChunkMeasure;

// ---- Recorded edits ---------------------------------------------------------------------------
// Filled by the undo catalogue (InstallBeamOperations installs it). Each returns the
// operation, ready for CUndoTransaction::Add, or null when it cannot be built.
class ISpanningEditOperationFactory {
 public:
  virtual ~ISpanningEditOperationFactory() = default;
  virtual std::unique_ptr<COperation> LongChunkCreate(CStaff& staff, uint32_t tag, uint32_t id, int32_t kind) = 0;
  virtual std::unique_ptr<COperation> LongChunkEndCreate(CLongChunkData& mark, IChunkMeasure& bar, uint32_t tag,
                                                         uint32_t id, int32_t position) = 0;
  // The member (a tie's note) joins the mark.
  virtual std::unique_ptr<COperation> LongChunkAssociate(CLongChunkData& mark, CScoreObject& member) = 0;
  virtual std::unique_ptr<COperation> LongChunkChangeStaff(CLongChunkData& mark, CStaff& staff) = 0;
  virtual std::unique_ptr<COperation> LongChunkVoice(CLongChunkData& mark, int32_t voice) = 0;
  // A tuplet's two numbers and text.
  virtual std::unique_ptr<COperation> TupletSetData(CLongChunkData& tuplet, int32_t actual, int32_t normal,
                                                    const std::string& text) = 0;
  // A slur's extension byte (value in bits 0-6, bit 7: lengthening off).
  virtual std::unique_ptr<COperation> SlurExtendDuration(CLongChunkData& slur, uint8_t value) = 0;
};
ISpanningEditOperationFactory* GetSpanningEditOperationFactory();
void SetSpanningEditOperationFactory(ISpanningEditOperationFactory* factory);

namespace spanning {

// The pasted copy of a source stem, rest or note: the paste's own entry for it, else the
// chunk at the same place in the copy of its vertical event (the slot of a stem or rest,
// the same index among the stem's notes). Null when it was not pasted.
CScoreObject* FindPasted(const CPasteAssociationsMap& map, const CScoreObject& source);

// A new object id: the transaction's when there is one, else the counter's (0 without
// either).
uint32_t NewId(CUndoTransaction* transaction, std::atomic<uint32_t>* counter);

// A bare mark of the tag (slur, tie, tuplet, ottava, ossia, beam), null for other tags.
CLongChunkData* MakeMark(uint32_t tag, uint32_t id, int32_t kind);

// Creates a mark on the staff: recorded with history, else made at once. Answers the new
// mark (null when it could not be made).
CLongChunkData* CreateMark(CUndoTransaction* transaction, CStaff& staff, uint32_t tag, uint32_t id, int32_t kind);
// Creates an anchor of the mark in the bar; null when it could not be made.
CLongChunkEnd* CreateAnchor(CUndoTransaction* transaction, CLongChunkData& mark, IChunkMeasure& bar, uint32_t tag,
                            uint32_t id, int32_t position);
// The member (a tie's note) joins the mark.
bool AssociateMember(CUndoTransaction* transaction, CLongChunkData& mark, CScoreObject& member);
// The mark leaves its staff's list and joins the other staff's.
bool ChangeStaff(CUndoTransaction* transaction, CLongChunkData& mark, CStaff& staff);
// The mark's voice, then its covered objects are collected again.
bool ChangeVoice(CUndoTransaction* transaction, CLongChunkData& mark, int32_t voice);

}  // namespace spanning
