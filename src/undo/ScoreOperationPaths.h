#pragma once
// Filling the id paths of score operations from live objects of the score tree.
#include <cstdint>

#include "undo/ScoreAtomOperation.h"

class CMeasure;
class CMeasureChunk;
class CDurationChunk;
class CNoteBaseChunk;
class CStaff;
class CSystem;
class CPart;
class CScore;
class IChunkMeasure;
class CScoreObject;
class CBarlineChunk;

namespace undo_paths {

// The tree's measure behind a chunk's measure, or null.
CMeasure* AsMeasure(IChunkMeasure* measure);
CMeasure* MeasureOf(const CMeasureChunk& chunk);
CScore* ScoreOf(IScorePathResolver* resolver);

// Levels 0-3 from the measure.
void FillMeasure(CMeasure* measure, CScoreAtomOperation::PathIds& ids, CScoreAtomOperation::PathObjects& objects);
// Levels 0-4 from a chunk of a measure's list.
void FillMeasureChunk(CMeasureChunk& chunk, CScoreAtomOperation::PathIds& ids,
                      CScoreAtomOperation::PathObjects& objects);
// Levels 0-5 from a stem, rest or arpeggio of a vertical event.
void FillDurationChunk(CDurationChunk& chunk, CScoreAtomOperation::PathIds& ids,
                       CScoreAtomOperation::PathObjects& objects);
// Levels 0-6 from a note of a stem.
void FillNote(CNoteBaseChunk& note, CScoreAtomOperation::PathIds& ids, CScoreAtomOperation::PathObjects& objects);

// The same on the operation's own path (which marks it resolved when the part is found).
void FillMeasure(CScoreAtomOperation& op, CMeasure* measure);
void FillMeasureChunk(CScoreAtomOperation& op, CMeasureChunk& chunk);
void FillDurationChunk(CScoreAtomOperation& op, CDurationChunk& chunk);
void FillNote(CScoreAtomOperation& op, CNoteBaseChunk& note);
void FillStaff(CScoreAtomOperation& op, CStaff* staff);
void FillSystem(CScoreAtomOperation& op, CSystem* system);
void FillPart(CScoreAtomOperation& op, CPart* part);
// Level 0 (the barline's part: its own, else that of the column on its left, else on its
// right) and the barline's id as the chunk.
void FillBarline(CScoreAtomOperation& op, CBarlineChunk& barline);

}  // namespace undo_paths
