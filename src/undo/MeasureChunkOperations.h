#pragma once
// Operations on the chunks of a measure's chunk list: moving a chunk within its bar or to
// another measure, creating and deleting it by tag, its visibility, its vertical placement
// and its free name.
#include <cstdint>
#include <memory>
#include <string>

#include "undo/ScoreAtomOperation.h"

class CMeasure;
class CMeasureChunk;
class CMeasureSimplePosChunk;
class CChunk;
class CScoreObject;
class CTempoMarkChunk;
class CTempoSymbolChunk;

// Direct changes, without a record.
bool DoMoveMeasureChunk(CMeasureChunk* chunk, int32_t position);
// Detaches the chunk from its measure and deletes it.
bool DoDeleteMeasureChunk(CMeasureChunk* chunk);
// True for the tags COpMeasureChunkIns creates ('bend', 'chpr', 'ctrl', 'kepr', 'meta', 'pchg',
// 'ped^', 'sysx', 'temk', 'text', 'vert', and the marks made by kind: 'dyns', 'expr', 'brth',
// 'fing', 'pedl', 'temp').
bool IsMeasureChunkTag(uint32_t tag);

// Merge kind 1: successive moves of one chunk in one step become one.
class COpMeasureChunkMove : public CScoreValueOperation<COpMeasureChunkMove, int32_t> {
 public:
  COpMeasureChunkMove(CMeasureChunk& chunk, int32_t position);
  explicit COpMeasureChunkMove(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& position);
};

class COpHideChunk : public CScoreValueOperation<COpHideChunk, uint8_t> {
 public:
  COpHideChunk(CMeasureChunk& chunk, bool hidden);
  explicit COpHideChunk(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};

// Merge kind 5.
class COpMeasureChunkSimplePosPitch : public CScoreValueOperation<COpMeasureChunkSimplePosPitch, uint32_t> {
 public:
  COpMeasureChunkSimplePosPitch(CMeasureSimplePosChunk& chunk, uint32_t placement);
  explicit COpMeasureChunkSimplePosPitch(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& placement);
};

class COpMeasureChunkSetUncommonName : public CScoreValueOperation<COpMeasureChunkSetUncommonName, std::string> {
 public:
  COpMeasureChunkSetUncommonName(CMeasureChunk& chunk, const std::string& name);
  explicit COpMeasureChunkSetUncommonName(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::string& name);
};

// A metronome mark's beat note value, dots, beats per minute and shown flag.
struct TempoMarkValues {
  int32_t value = 4;
  int32_t dots = 0;
  int32_t tempo = 120;
  uint8_t shown = 1;
  bool operator==(const TempoMarkValues&) const = default;
};

class COpTempoMarkData : public CScoreValueOperation<COpTempoMarkData, TempoMarkValues> {
 public:
  COpTempoMarkData(CTempoMarkChunk& mark, int32_t value, int32_t dots, int32_t tempo, bool shown);
  explicit COpTempoMarkData(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const TempoMarkValues& values);
};

// A tempo word's tempo (quarter notes per minute; 0 follows the score's default).
class COpChangeTempo : public CScoreValueOperation<COpChangeTempo, int32_t> {
 public:
  COpChangeTempo(CTempoSymbolChunk& symbol, int32_t tempo);
  explicit COpChangeTempo(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& tempo);
};

// Moves a chunk to another measure; its position in the bar stays.
class COpMeasureChunkChangeMeasure : public CScoreAtomOperation {
 public:
  COpMeasureChunkChangeMeasure(CMeasureChunk& chunk, CMeasure& destination);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  const PathIds& GetSecondPath() const { return m_second; }

 private:
  COpMeasureChunkChangeMeasure() = default;
  PathIds m_second{};
};

// Creates a chunk by tag in a measure: the measure path, the new chunk's id at level 4.
// Undoing a deletion also gives the new chunk the fields the deleted one had (its record as
// the score file writes it); a plain creation starts from the kind's defaults.
class COpMeasureChunkIns : public CScoreAtomOperation {
 public:
  COpMeasureChunkIns(CMeasure& measure, uint32_t tag, int32_t position, uint32_t id, int32_t subtype);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMeasureChunkDel;
  COpMeasureChunkIns() = default;
  int32_t m_position = 0;
  uint32_t m_tag = 0;
  int32_t m_subtype = 0;
  int32_t m_rank = -1;  // undoing a deletion: the place among the chunks at the position
  std::string m_body;   // undoing a deletion: the deleted chunk's record body
};

class COpMeasureChunkDel : public CScoreAtomOperation {
 public:
  explicit COpMeasureChunkDel(CMeasureChunk& chunk);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMeasureChunkIns;
  COpMeasureChunkDel() = default;
  int32_t m_position = 0;
  uint32_t m_tag = 0;
  int32_t m_subtype = 0;
  int32_t m_rank = -1;
  std::string m_body;  // the chunk's record body, taken as it is deleted
};

// ---- Barlines: the part (level 0) and the barline's id (level 4), found in the part --------
class CBarlineChunk;

class COpBarlineParam : public CScoreValueOperation<COpBarlineParam, int32_t> {
 public:
  COpBarlineParam(CBarlineChunk& barline, int32_t index, int32_t value);
  explicit COpBarlineParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

// The alternative-ending numbers (a mask); the part's bars are renumbered.
class COpBarlineAltRepeatNum : public CScoreValueOperation<COpBarlineAltRepeatNum, uint32_t> {
 public:
  COpBarlineAltRepeatNum(CBarlineChunk& barline, uint32_t mask);
  explicit COpBarlineAltRepeatNum(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& mask);
};

class COpBarlineAltRepeatEnd : public CScoreValueOperation<COpBarlineAltRepeatEnd, uint8_t> {
 public:
  COpBarlineAltRepeatEnd(CBarlineChunk& barline, bool flag);
  explicit COpBarlineAltRepeatEnd(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& flag);
};
