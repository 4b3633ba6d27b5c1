#pragma once
// Operations inside a vertical event: its stems, tablature stems and rests (duration chunks),
// the notes of a stem and the order of its four voices.
#include <array>
#include <cstdint>
#include <memory>

#include "score/model/StemChunk.h"
#include "undo/ScoreAtomOperation.h"

class CDurationChunk;
class CVerticalEventChunk;
class CNoteBaseChunk;
class CNoteChunk;
class CStemChunk;
class CRestChunk;

class COpStemParamChg : public CScoreValueOperation<COpStemParamChg, int32_t> {
 public:
  COpStemParamChg(CDurationChunk& chunk, int32_t index, int32_t value);
  explicit COpStemParamChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

class COpDurationChunkVoice : public CScoreValueOperation<COpDurationChunkVoice, int32_t> {
 public:
  COpDurationChunkVoice(CDurationChunk& chunk, int32_t voice);
  explicit COpDurationChunkVoice(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& voice);
};

class COpDurationChunkPermanentVoice : public CScoreValueOperation<COpDurationChunkPermanentVoice, int32_t> {
 public:
  COpDurationChunkPermanentVoice(CDurationChunk& chunk, int32_t voice);
  explicit COpDurationChunkPermanentVoice(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& voice);
};

class COpHideDurationChunk : public CScoreValueOperation<COpHideDurationChunk, uint8_t> {
 public:
  COpHideDurationChunk(CDurationChunk& chunk, bool hidden);
  explicit COpHideDurationChunk(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};

// Merge kind 5.
class COpRestBasePitch : public CScoreValueOperation<COpRestBasePitch, uint32_t> {
 public:
  COpRestBasePitch(CRestChunk& rest, uint32_t word);
  explicit COpRestBasePitch(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& word);
};

// Merge kind 4.
class COpStemHeight : public CScoreValueOperation<COpStemHeight, int32_t> {
 public:
  COpStemHeight(CStemChunk& stem, int32_t length);
  explicit COpStemHeight(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& length);
};

// The stem's whole articulation record (old and new); applying it rebuilds the stem's
// articulation groups of the MIDI form.
class COpStemArticulationChg : public CScoreValueOperation<COpStemArticulationChg, CStemArticulations> {
 public:
  COpStemArticulationChg(CStemChunk& stem, const CStemArticulations& record);
  explicit COpStemArticulationChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const CStemArticulations& record);
};

// Merge kind 8 (same note and same parameter index).
class COpNoteParam : public CScoreValueOperation<COpNoteParam, int32_t> {
 public:
  COpNoteParam(CNoteBaseChunk& note, int32_t index, int32_t value);
  explicit COpNoteParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

// Moves a stem or rest into another vertical event with a voice.
class COpDurationChunkChangeVe : public CScoreAtomOperation {
 public:
  COpDurationChunkChangeVe(CDurationChunk& chunk, CVerticalEventChunk& destination, int32_t voice);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpDurationChunkChangeVe() = default;
  PathIds m_second{};
  int32_t m_newVoice = 0;
  int32_t m_oldVoice = 0;
};

// A note leaves its stem for another stem of the same measure (a chord split): the note's
// path, the other stem's path kept aside. The note keeps its id.
class COpNoteChangeStem : public CScoreAtomOperation {
 public:
  COpNoteChangeStem(CNoteBaseChunk& note, CDurationChunk& to);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpNoteChangeStem() = default;
  PathIds m_second{};
};

// New slot i of the event takes the chunk of old slot order[i].
class COpVeReorderVoices : public CScoreAtomOperation {
 public:
  COpVeReorderVoices(CVerticalEventChunk& event, const int32_t order[4]);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  const std::array<int32_t, 4>& GetOrder() const { return m_order; }

 private:
  COpVeReorderVoices() = default;
  std::array<int32_t, 4> m_order{0, 1, 2, 3};
};

// Creates a stem, tablature stem or rest in a vertical event: the event's path, the new id at
// level 5. The voice field takes the slot the chunk really got.
// What a deletion keeps of a stem, tablature stem or rest besides its voice, tag and
// duration, so that its undo gives the chunk back as it was (the properties of the duration
// chunk, its visibility, a stem's stored length, articulations and stem parameter, a rest's
// position word). Shared with the insertion that is its inverse.
struct DurationChunkState;
// The same of a note: pitch word, accidental, velocity, head kind, kept drum key and
// recognition rectangle.
struct NoteState {
  uint32_t word = 0;
  int32_t accidental = 0;
  int32_t velocity = 0;
  int32_t headKind = 0;
  int32_t drumKey = 0;
  int32_t page = -1, left = 0, top = 0, right = 0, bottom = 0;
};

class COpStemIns : public CScoreAtomOperation {
 public:
  COpStemIns(CVerticalEventChunk& event, int32_t voice, uint32_t tag, int32_t durationCode, uint32_t id);
  // A paste's copy of the model (another stem or rest): what a paste carries over (dots,
  // order key, fermata and its tempo, stem length and articulations, rest position) is
  // restored into the new chunk each time the operation runs.
  COpStemIns(CVerticalEventChunk& event, int32_t voice, const CDurationChunk& model, uint32_t id);
  ~COpStemIns() override;
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  int32_t GetVoice() const { return m_voice; }

 private:
  friend class COpStemDel;
  COpStemIns();
  int32_t m_voice = 0;
  std::shared_ptr<const DurationChunkState> m_state;  // set when the insertion undoes a deletion
  int32_t m_durationCode = 0;
  uint32_t m_tag = 0;
};

class COpStemDel : public CScoreAtomOperation {
 public:
  explicit COpStemDel(CDurationChunk& chunk);
  ~COpStemDel() override;
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  int32_t GetVoice() const { return m_voice; }

 private:
  friend class COpStemIns;
  COpStemDel();
  std::shared_ptr<const DurationChunkState> m_state;
  int32_t m_voice = 0;
  uint32_t m_tag = 0;
  int32_t m_durationCode = 0;
};

// Creates a note in a stem: the stem's path, the new id at level 6. With the console Lock on
// it locks the first unlocked instrument of the note's track and keeps that instrument's id
// (looked up again when undone, so a removed instrument is simply not found).
class COpNoteIns : public CScoreAtomOperation {
 public:
  COpNoteIns(CDurationChunk& stem, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  int32_t GetLockedInstrumentId() const { return m_lockedInstrument; }

 private:
  friend class COpNoteDel;
  COpNoteIns() = default;
  int32_t m_lockedInstrument = -1;
  bool m_hasState = false;  // set when the insertion undoes a deletion
  NoteState m_state;
};

class COpNoteDel : public CScoreAtomOperation {
 public:
  explicit COpNoteDel(CNoteBaseChunk& note);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpNoteIns;
  COpNoteDel() = default;
  int32_t m_unlockInstrument = -1;
  bool m_hasState = false;
  NoteState m_state;
};
