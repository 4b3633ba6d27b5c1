#pragma once
// Operations on settings of the score and of single signs: title and composer, the
// automatic drum track, the instrument table, the hidden flags of key and time signatures, a
// tablature clef's string pitches and a tuplet's parameters; and the undoable edits that
// record them (applied directly without an open step).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "score/tree/ScoreRecords.h"
#include "undo/ScoreAtomOperation.h"
#include "undo/ScorePartOperations.h"

class CClefChunk;
class CKeySignatureChunk;
class CPart;
class CScore;
class CTimeSignatureChunk;
class CTupletChunkData;
class CUndoTransaction;

// ---- Score-wide ------------------------------------------------------------------------------

// Title and composer together; its inverse is built from the recorded values.
class COpScoreTitleComposer : public CScoreWideOperation {
 public:
  COpScoreTitleComposer(CScore* score, std::string title, std::string composer);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpScoreTitleComposer(CScore* score, std::string newTitle, std::string oldTitle, std::string newComposer,
                        std::string oldComposer);
  std::string m_newTitle, m_oldTitle, m_newComposer, m_oldComposer;
};

// The automatic drum track and its part (found by id; -1: none).
class COpScoreDrumTrack : public CScoreWideOperation {
 public:
  COpScoreDrumTrack(CScore* score, const CDrumStyleRangeList& track, const CPart* part);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  static constexpr uint32_t kNoPart = 0xffffffffu;
  CDrumStyleRangeList m_old, m_new;
  uint32_t m_oldPart = kNoPart, m_newPart = kNoPart;
};

// The whole instrument table.
class COpScoreVoicesChange : public CScoreWideOperation {
 public:
  COpScoreVoicesChange(CScore* score, const CInstrumentTemplateTable& table);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  CInstrumentTemplateTable m_old, m_new;
};

// ---- Signs -------------------------------------------------------------------------------------

class COpHideKeySignature : public CScoreValueOperation<COpHideKeySignature, uint8_t> {
 public:
  COpHideKeySignature(CKeySignatureChunk& key, bool hidden);
  explicit COpHideKeySignature(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};

class COpHideTimeSignature : public CScoreValueOperation<COpHideTimeSignature, uint8_t> {
 public:
  COpHideTimeSignature(CTimeSignatureChunk& signature, bool hidden);
  explicit COpHideTimeSignature(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};

// One string's pitch of a tablature clef (the value slot is the string index). The clef's
// table is kept whole: a string beyond it grows the table, and undo gives back its size.
class COpClefTabStringPitch : public CScoreValueOperation<COpClefTabStringPitch, std::vector<int32_t>> {
 public:
  COpClefTabStringPitch(CClefChunk& clef, int32_t string, int32_t pitch);
  explicit COpClefTabStringPitch(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::vector<int32_t>& pitches);
};

// Tuplet parameter 0 or 1 (the bracket's heights); the tuplet is found by its id among the
// spanning marks of the staff.
class COpTupletParam : public CScoreValueOperation<COpTupletParam, uint32_t> {
 public:
  COpTupletParam(CTupletChunkData& tuplet, int32_t index, uint32_t word);
  explicit COpTupletParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& word);
};

// ---- The edits -----------------------------------------------------------------------------------
namespace setting_edits {
bool SetTitleComposerUndoable(CUndoTransaction* transaction, CScore& score, const std::string& title,
                              const std::string& composer);
bool SetDrumTrackUndoable(CUndoTransaction* transaction, CScore& score, const CDrumStyleRangeList& track,
                          CPart* part);
bool SetInstrumentTableUndoable(CUndoTransaction* transaction, CScore& score, const CInstrumentTemplateTable& table);
bool SetKeySignatureHiddenUndoable(CUndoTransaction* transaction, CKeySignatureChunk& key, bool hidden);
bool SetTimeSignatureHiddenUndoable(CUndoTransaction* transaction, CTimeSignatureChunk& signature, bool hidden);
bool SetTabStringPitchUndoable(CUndoTransaction* transaction, CClefChunk& clef, int32_t string, int32_t pitch);
bool SetTupletParamUndoable(CUndoTransaction* transaction, CTupletChunkData& tuplet, int32_t index, uint32_t word);
}  // namespace setting_edits
