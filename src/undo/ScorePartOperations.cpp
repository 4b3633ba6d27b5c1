/*
 * Operations on score-wide settings, on the settings of one part, and on whole parts. A score-wide
 * operation reads the old value from the live score when constructed, writes the new one in
 * Execute, and is inverted by constructing the same class with the old value. The part settings
 * hand old and new value to their base class and supply the Apply that writes one of them to the
 * part on the path. Inserting and deleting a part are each other's inverse and exchange the same
 * path ids, score and index.
 */
#include "undo/ScorePartOperations.h"

#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/ScoreOperationPaths.h"

// ---- Score-wide ------------------------------------------------------------------------------

COpScoreDefaultTempo::COpScoreDefaultTempo(CScore* score, int32_t noteValue, int32_t dots, int32_t rate)
    : CScoreWideOperation(score), m_new{noteValue, dots, rate} {
  // With a null score the old values stay 0, 0, 0.
  if (score) score->GetDefaultTempo(m_old[0], m_old[1], m_old[2]);
}
bool COpScoreDefaultTempo::Execute() { return DoSetScoreDefaultTempo(GetTarget(), m_new[0], m_new[1], m_new[2]); }
std::unique_ptr<COperation> COpScoreDefaultTempo::CreateInverse() const {
  // The constructor reads the live score again for the inverse's own old values, so the inverse
  // has to be built while the new tempo is in place. With rate 120 changed to 140, an inverse
  // built after Execute holds new 120 and old 140; built before, it would hold 120 twice and could
  // not lead back to 140.
  return std::make_unique<COpScoreDefaultTempo>(GetTarget(), m_old[0], m_old[1], m_old[2]);
}

COpScoreParam::COpScoreParam(CScore* score, int32_t index, bool value)
    : CScoreWideOperation(score), m_index(index), m_old(score && score->GetParam(index)), m_new(value) {}
bool COpScoreParam::Execute() { return DoSetScoreParam(GetTarget(), m_index, m_new); }
std::unique_ptr<COperation> COpScoreParam::CreateInverse() const {
  // As with the tempo, the inverse takes its own old value from the score as it stands now.
  return std::make_unique<COpScoreParam>(GetTarget(), m_index, m_old);
}

COpScoreTextStylesChange::COpScoreTextStylesChange(CScore* score, const CETextStyleMgr& styles)
    : CScoreWideOperation(score), m_new(styles) {
  // The whole style table is copied, so undo puts back the complete table and not single styles.
  if (score) m_old = score->GetTextStyles();
}
bool COpScoreTextStylesChange::Execute() { return DoSetScoreTextStyles(GetTarget(), m_new); }
std::unique_ptr<COperation> COpScoreTextStylesChange::CreateInverse() const {
  return std::make_unique<COpScoreTextStylesChange>(GetTarget(), m_old);
}

// ---- Parts -------------------------------------------------------------------------------------

namespace {
// Null when the path holds no live part, or an object of another class.
CPart* PartAt(const CScoreAtomOperation& op) { return dynamic_cast<CPart*>(op.GetPathObject(CScoreAtomOperation::kPart)); }
}  // namespace

COpPartName::COpPartName(CPart& part, const std::string& name)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, part.GetName(), name) {
  // Only the id: the part is found on the first execution too.
  SetPathIds(PathIds{part.GetObjectId(), 0, 0, 0, 0, 0, 0});
}
bool COpPartName::Apply(const std::string& name) { return DoSetPartName(PartAt(*this), name); }

COpPartParam::COpPartParam(CPart& part, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, part.GetParam(index), value) {
  undo_paths::FillPart(*this, &part);
}
bool COpPartParam::Apply(const int32_t& value) { return DoSetPartParam(PartAt(*this), GetIndex(), value); }

COpPartPageTemplates::COpPartPageTemplates(CPart& part, const PartTemplatesRecord& templates)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, part.GetPageTemplates(), templates) {
  undo_paths::FillPart(*this, &part);
}
bool COpPartPageTemplates::Apply(const PartTemplatesRecord& templates) {
  return DoSetPartPageTemplates(PartAt(*this), templates);
}

// ---- Inserting and deleting a part --------------------------------------------------------------

bool InitPartGridWithIds(CPart& part, CScore& score, const std::array<uint32_t, 5>& ids) {
  // The order of the ids is column, staff, measure, left barline, right barline. InitForBuild has
  // already run on the part when a missing grid makes this return false.
  part.InitForBuild(&score);
  CSystemManager* grid = part.GetSystemManager();
  if (!grid) return false;
  // The staff goes in before the column is set up, because InitFirst is given the grid's staves.
  auto* staff = new CStaff(ids[1]);
  grid->SetStaffAt(0, staff);
  auto* column = new CSystem(ids[0], 0, grid, 0);
  grid->SetSystemAt(0, column);
  column->InitFirst(grid, grid->GetStaves(), ids[2], CSystem::kDefaultWidth);
  column->SetBarline(CSystem::kLeftSide, new CBarlineChunk(ids[3]), nullptr);
  column->SetBarline(CSystem::kRightSide, new CBarlineChunk(ids[4]), nullptr);
  grid->RenumberBars();
  return true;
}

namespace {
// Slot 0 of the path is the part's id, so the grid's ids sit one place further on: a path of 7,
// 10, 11, 12, 13, 14, 0 gives 10 for the column, 11 for the staff, 12 for the measure, 13 and 14
// for the barlines.
std::array<uint32_t, 5> GridIds(const CScoreAtomOperation::PathIds& path) {
  return {path[1], path[2], path[3], path[4], path[5]};
}
}  // namespace

COpPartIns::COpPartIns(CScore* score, int32_t index, uint32_t partId, const std::array<uint32_t, 5>& ids)
    : m_index(index) {
  SetPathIds(PathIds{partId, ids[0], ids[1], ids[2], ids[3], ids[4], 0});
  SetScore(score);
}

bool COpPartIns::Execute() {
  CScore* score = undo_paths::ScoreOf(GetScore());
  // An index equal to the part count is allowed and appends: with 3 parts, 3 is accepted and 4
  // refused. A part id already in the score is refused, so running the insertion twice cannot make
  // two parts with one id.
  if (!score || m_index < 0 || m_index > score->GetPartCount() || score->FindPartById(GetPathId(kPart)))
    return false;
  return DoInsertPart(score, m_index, GetPathId(kPart), GridIds(GetPathIds()));
}

std::unique_ptr<COperation> COpPartIns::CreateInverse() const {
  std::unique_ptr<COpPartDel> op(new COpPartDel());
  // Passing all ids on lets a later redo create the part, column, staff, measure and barlines
  // under the same ids, so operations that name them by id still find them.
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_index = m_index;
  return op;
}

COpPartDel::COpPartDel(CPart& part) : m_index(part.GetIndex()) {
  PathIds ids{part.GetObjectId(), 0, 0, 0, 0, 0, 0};
  if (CSystemManager* grid = part.GetSystemManager()) {
    CSystem* column = grid->GetFirstSystem();
    CStaff* staff = grid->GetStaff(0);
    CMeasure* measure = column ? column->GetMeasure(0) : nullptr;
    // An object that does not exist is recorded as id 0. The slots must keep the order GridIds
    // reads, since the inverse insertion takes them from here.
    ids[1] = column ? column->GetObjectId() : 0;
    ids[2] = staff ? staff->GetObjectId() : 0;
    ids[3] = measure ? measure->GetObjectId() : 0;
    CBarlineChunk* left = column ? column->GetLeftBarline() : nullptr;
    CBarlineChunk* right = column ? column->GetRightBarline() : nullptr;
    ids[4] = left ? left->GetObjectId() : 0;
    ids[5] = right ? right->GetObjectId() : 0;
  }
  SetPathIds(ids);
  SetScore(part.GetScore());
}

bool COpPartDel::Execute() {
  CScore* score = undo_paths::ScoreOf(GetScore());
  if (!score || m_index < 0 || m_index >= score->GetPartCount()) return false;
  CPart* part = score->GetPart(m_index);
  // Index and id must both match: if the parts have shifted and another one stands at the index,
  // nothing is removed.
  if (!part || part->GetObjectId() != GetPathId(kPart)) return false;
  score->RemovePartAt(m_index);
  return true;
}

std::unique_ptr<COperation> COpPartDel::CreateInverse() const {
  std::unique_ptr<COpPartIns> op(new COpPartIns());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_index = m_index;
  return op;
}
