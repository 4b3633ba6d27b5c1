/*
 * Turns live objects of the score tree into the path of an undo operation. A path is built from
 * the outside in: a note first fills its stem's path, the stem its event's, the event its
 * measure's, and each then adds its own level. The overloads taking ids and objects write into the
 * caller's arrays; those taking an operation run them on local arrays and hand the result to
 * Store. Staves, systems and parts go straight to the operation's own setters, and a barline is
 * named by its part and its id.
 */
#include "undo/ScoreOperationPaths.h"

#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace undo_paths {

using Op = CScoreAtomOperation;

// A null measure, or one that is not a CMeasure, gives null.
CMeasure* AsMeasure(IChunkMeasure* measure) { return dynamic_cast<CMeasure*>(measure); }
CMeasure* MeasureOf(const CMeasureChunk& chunk) { return AsMeasure(chunk.GetMeasure()); }
CScore* ScoreOf(IScorePathResolver* resolver) { return dynamic_cast<CScore*>(resolver); }

void FillMeasure(CMeasure* measure, Op::PathIds& ids, Op::PathObjects& objects) {
  Op::SetPathMeasure(measure, ids, objects);
}

void FillMeasureChunk(CMeasureChunk& chunk, Op::PathIds& ids, Op::PathObjects& objects) {
  FillMeasure(MeasureOf(chunk), ids, objects);
  Op::SetPathLevel(Op::kChunk, static_cast<CScoreObject*>(&chunk), chunk.GetObjectId(), ids, objects);
}

void FillDurationChunk(CDurationChunk& chunk, Op::PathIds& ids, Op::PathObjects& objects) {
  // Without a vertical event the outer levels stay as the caller passed them, and just the chunk's
  // own level is written.
  if (CVerticalEventChunk* event = chunk.GetVerticalEvent()) FillMeasureChunk(*event, ids, objects);
  Op::SetPathLevel(Op::kChild, static_cast<CScoreObject*>(&chunk), chunk.GetObjectId(), ids, objects);
}

void FillNote(CNoteBaseChunk& note, Op::PathIds& ids, Op::PathObjects& objects) {
  if (CDurationChunk* stem = note.GetStemChunk()) FillDurationChunk(*stem, ids, objects);
  Op::SetPathLevel(Op::kGrandchild, static_cast<CScoreObject*>(&note), note.GetObjectId(), ids, objects);
}

namespace {
// Copies a filled path into the operation, keeping the live objects (resolved).
void Store(Op& op, const Op::PathIds& ids, const Op::PathObjects& objects) {
  // Every level is written, so levels the fill did not reach overwrite the operation's earlier
  // path with null and 0.
  for (int level = 0; level < Op::kLevels; ++level) op.SetPathLevel(level, objects[level], ids[level]);
  // The part last: it marks the path resolved.
  op.SetPathLevel(Op::kPart, objects[Op::kPart], ids[Op::kPart]);
}
}  // namespace

void FillMeasure(Op& op, CMeasure* measure) {
  Op::PathIds ids{};
  Op::PathObjects objects{};
  FillMeasure(measure, ids, objects);
  Store(op, ids, objects);
}
void FillMeasureChunk(Op& op, CMeasureChunk& chunk) {
  Op::PathIds ids{};
  Op::PathObjects objects{};
  FillMeasureChunk(chunk, ids, objects);
  Store(op, ids, objects);
}
void FillDurationChunk(Op& op, CDurationChunk& chunk) {
  Op::PathIds ids{};
  Op::PathObjects objects{};
  FillDurationChunk(chunk, ids, objects);
  Store(op, ids, objects);
}
void FillNote(Op& op, CNoteBaseChunk& note) {
  Op::PathIds ids{};
  Op::PathObjects objects{};
  FillNote(note, ids, objects);
  Store(op, ids, objects);
}
void FillStaff(Op& op, CStaff* staff) { op.SetPathStaff(staff); }
void FillSystem(Op& op, CSystem* system) { op.SetPathSystem(system, true); }
void FillPart(Op& op, CPart* part) { op.SetPathPart(part); }

namespace {
CPart* PartOfBarline(const CBarlineChunk& barline) {
  if (CPart* part = barline.GetPart()) return part;
  if (CSystem* left = barline.GetLeftSystem()) return left->GetPart();
  if (CSystem* right = barline.GetRightSystem()) return right->GetPart();
  return nullptr;
}
}  // namespace

void FillBarline(CScoreAtomOperation& op, CBarlineChunk& barline) {
  FillPart(op, PartOfBarline(barline));
  // Just the id is stored here, so the path gets no live barline from this call; the part above
  // may be null when neither column exists.
  op.SetPathId(CScoreAtomOperation::kChunk, barline.GetObjectId());
  op.SetChunkDepth(0);
}

}  // namespace undo_paths
