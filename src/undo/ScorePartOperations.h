#pragma once
// Score-wide settings and part operations. The score-wide classes keep the score itself and
// build their inverse from the live score; the part classes name their part by id.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/ScoreRecords.h"
#include "undo/ScoreAtomOperation.h"

class CPart;
class CScore;

// ---- Score-wide ----------------------------------------------------------------------------

class CScoreWideOperation : public CScoreAtomOperation {
 public:
  explicit CScoreWideOperation(CScore* score) : m_target(score) {}
  // The score stays the one given: nothing is resolved.
  void SetContext(IUndoDocument*) override {}
  CScore* GetTarget() const { return m_target; }

 private:
  CScore* m_target;
};

class COpScoreDefaultTempo : public CScoreWideOperation {
 public:
  COpScoreDefaultTempo(CScore* score, int32_t noteValue, int32_t dots, int32_t rate);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  std::array<int32_t, 3> m_new{};
  std::array<int32_t, 3> m_old{};
};

class COpScoreParam : public CScoreWideOperation {
 public:
  COpScoreParam(CScore* score, int32_t index, bool value);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  int32_t m_index;
  bool m_old;
  bool m_new;
};

class COpScoreTextStylesChange : public CScoreWideOperation {
 public:
  COpScoreTextStylesChange(CScore* score, const CETextStyleMgr& styles);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  CETextStyleMgr m_old;
  CETextStyleMgr m_new;
};

// ---- Parts ---------------------------------------------------------------------------------

class COpPartName : public CScoreValueOperation<COpPartName, std::string> {
 public:
  COpPartName(CPart& part, const std::string& name);
  explicit COpPartName(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const std::string& name);
};

class COpPartParam : public CScoreValueOperation<COpPartParam, int32_t> {
 public:
  COpPartParam(CPart& part, int32_t index, int32_t value);
  explicit COpPartParam(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const int32_t& value);
};

class COpPartPageTemplates : public CScoreValueOperation<COpPartPageTemplates, PartTemplatesRecord> {
 public:
  COpPartPageTemplates(CPart& part, const PartTemplatesRecord& templates);
  explicit COpPartPageTemplates(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const PartTemplatesRecord& templates);
};

// The six ids: the part, its first column, staff and measure and that column's left and right
// barlines; the index of the part in the score. The part's other staves, columns, contents and
// settings come from the other operations of the step.
class COpPartIns : public CScoreAtomOperation {
 public:
  COpPartIns(CScore* score, int32_t index, uint32_t partId, const std::array<uint32_t, 5>& ids);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpPartDel;
  COpPartIns() = default;
  int32_t m_index = 0;
};

class COpPartDel : public CScoreAtomOperation {
 public:
  // The part reduced to its first staff, column and measure.
  explicit COpPartDel(CPart& part);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpPartIns;
  COpPartDel() = default;
  int32_t m_index = 0;
};

// A new part's first grid: one staff, one column of the default width with its measure and
// its two barlines, all under the given ids (column, staff, measure, left and right barline).
bool InitPartGridWithIds(CPart& part, CScore& score, const std::array<uint32_t, 5>& ids);
