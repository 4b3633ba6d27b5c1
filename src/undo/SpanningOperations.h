#pragma once
#include <string>
// Operations on spanning marks (slurs, ties, tuplets, ottavas, ossias, ...): the mark is named
// by its staff (levels 0 and 2) and its own id at level 4, and found in the staff's list.
#include <cstdint>
#include <memory>
#include <utility>

#include "undo/ScoreAtomOperation.h"

class CLongChunkData;
class CLongChunkEnd;
class CArcChunkData;
class CStaff;
class CMeasure;
class CScoreObject;

// The mark of the operation's staff with the id at level 4, or null.
CLongChunkData* ResolveLongChunk(const CScoreAtomOperation& op);

class COpLongChunkProperty : public CScoreValueOperation<COpLongChunkProperty, int32_t> {
 public:
  COpLongChunkProperty(CLongChunkData& mark, int32_t index, int32_t value);
  explicit COpLongChunkProperty(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

class COpHideLongChunk : public CScoreValueOperation<COpHideLongChunk, uint8_t> {
 public:
  COpHideLongChunk(CLongChunkData& mark, bool hidden);
  explicit COpHideLongChunk(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& hidden);
};

// Merge kind 5.
class COpLongChunkBasePitchEx : public CScoreValueOperation<COpLongChunkBasePitchEx, uint32_t> {
 public:
  COpLongChunkBasePitchEx(CLongChunkData& mark, uint32_t word);
  explicit COpLongChunkBasePitchEx(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint32_t& word);
};

// Merge kind 6: successive drags of the same control point in one step become one.
class COpArcChangePoint : public CScoreValueOperation<COpArcChangePoint, std::pair<int32_t, int32_t>> {
 public:
  COpArcChangePoint(CArcChunkData& arc, int32_t index, int32_t x, int32_t y);
  explicit COpArcChangePoint(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::pair<int32_t, int32_t>& point);
};

// Creates a mark by tag on a staff: the staff's path, the new id at level 4.
class COpLongChunkCreate : public CScoreAtomOperation {
 public:
  COpLongChunkCreate(CStaff& staff, uint32_t tag, uint32_t id, int32_t kind);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkDel;
  COpLongChunkCreate() = default;
  uint32_t m_tag = 0;
  int32_t m_kind = 0;
  // Where among the staff's marks the mark goes back (undoing a deletion); -1: last.
  int32_t m_place = -1;
};

// Deletes a mark; true also when the mark is already gone.
class COpLongChunkDel : public CScoreAtomOperation {
 public:
  explicit COpLongChunkDel(CLongChunkData& mark);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkCreate;
  COpLongChunkDel() = default;
  uint32_t m_tag = 0;
  int32_t m_kind = 0;
  int32_t m_place = -1;  // the mark's place among the staff's marks when it was deleted
};

// A begin or end anchor of a mark in a measure: the measure's path, the anchor's id at
// level 4, the mark's id at level 5.
class COpLongChunkEndCreate : public CScoreAtomOperation {
 public:
  COpLongChunkEndCreate(CLongChunkData& mark, CMeasure& measure, uint32_t tag, uint32_t id, int32_t position);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkEndDel;
  COpLongChunkEndCreate() = default;
  uint32_t m_tag = 0;
  int32_t m_position = 0;
};

class COpLongChunkEndDel : public CScoreAtomOperation {
 public:
  explicit COpLongChunkEndDel(CLongChunkEnd& anchor);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkEndCreate;
  COpLongChunkEndDel() = default;
  uint32_t m_tag = 0;
  int32_t m_position = 0;
};

// A member (a tie's note) joins or leaves a mark: the member's path, the mark's id kept
// aside. Only ties have such members; for other tags it does nothing and returns false.
class COpLongChunkAssociate : public CScoreAtomOperation {
 public:
  // The note becomes the tie's start when it has none, else its end.
  COpLongChunkAssociate(CLongChunkData& mark, CScoreObject& member);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkDeassociate;
  COpLongChunkAssociate() = default;
  uint32_t m_markId = 0;
  int32_t m_end = 0;  // 0 start, 1 end (where the member sat)
};

class COpLongChunkDeassociate : public CScoreAtomOperation {
 public:
  COpLongChunkDeassociate(CLongChunkData& mark, CScoreObject& member);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpLongChunkAssociate;
  COpLongChunkDeassociate() = default;
  uint32_t m_markId = 0;
  int32_t m_end = 0;
};

// A mark leaves its staff's list for another staff's: the mark's path, the destination's
// part and staff as the second path. Its inverse exchanges the two paths.
class COpLongChunkChangeStaff : public CScoreAtomOperation {
 public:
  COpLongChunkChangeStaff(CLongChunkData& mark, CStaff& destination);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  const PathIds& GetSecondPath() const { return m_second; }

 private:
  COpLongChunkChangeStaff() = default;
  PathIds m_second{};
  int32_t m_place = -1;      // where the mark goes among the destination's marks; -1: last
  int32_t m_fromPlace = -1;  // where it stood among its staff's marks
};

// The mark's voice; the mark then collects the stems it covers again.
class COpLongChunkVoice : public CScoreValueOperation<COpLongChunkVoice, int32_t> {
 public:
  COpLongChunkVoice(CLongChunkData& mark, int32_t voice);
  explicit COpLongChunkVoice(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& voice);
};

// A tuplet's two numbers and its text in one change.
struct TupletData {
  int32_t actual = 0;
  int32_t normal = 0;
  std::string text;
  bool operator==(const TupletData& o) const { return actual == o.actual && normal == o.normal && text == o.text; }
};
class COpTupletSetData : public CScoreValueOperation<COpTupletSetData, TupletData> {
 public:
  COpTupletSetData(CLongChunkData& tuplet, const TupletData& data);
  explicit COpTupletSetData(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const TupletData& data);
};

// A slur's extension byte: the value in bits 0-6, bit 7 set when the lengthening is off.
class COpSlurExtendDurationValue : public CScoreValueOperation<COpSlurExtendDurationValue, uint8_t> {
 public:
  COpSlurExtendDurationValue(CLongChunkData& slur, uint8_t value);
  explicit COpSlurExtendDurationValue(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const uint8_t& value);
};
