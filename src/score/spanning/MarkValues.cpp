// One value change applied to every spanning mark of a family on a staff: the velocities of
// hairpins and crescendo words, the extension of slurs, the trill value, the begin and end
// values of accelerandos and the text of tuplets of given numbers.
#include <string>
#include <vector>

#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Staff.h"

namespace {

bool Change(CScoreObject& object, CUndoTransaction* transaction, const StaffMarkValues& change) {
  if (object.GetTag() != change.family) return false;
  if (auto* dynamics = dynamic_cast<CDynamicsChunkData*>(&object))
    return dynamics->GetKind() == change.kind && dynamics->ChangeVelocities(transaction, change.a, change.b);
  if (auto* slur = dynamic_cast<CSlurChunkData*>(&object))
    return slur->ChangeExtendDuration(transaction, static_cast<uint8_t>(change.a));
  if (auto* trill = dynamic_cast<CTrillChunkData*>(&object)) return trill->ChangeTrillValue(transaction, change.a);
  if (auto* accelerando = dynamic_cast<CAccelerandoChunkData*>(&object))
    return accelerando->GetKind() == change.kind && accelerando->ChangeBeginEndValues(transaction, change.a, change.b);
  if (auto* tuplet = dynamic_cast<CTupletChunkData*>(&object))
    return tuplet->GetActualCount() == change.kind && tuplet->GetNormalCount() == change.a &&
           tuplet->ChangeData(transaction, change.kind, change.a, change.text);
  return false;
}

}  // namespace

bool CSpanningStaffServices::ChangeMarkValuesUndoable(CStaff& staff, CUndoTransaction* transaction,
                                                      const StaffMarkValues& change) {
  bool any = false;
  for (CScoreObject* mark : std::vector<CScoreObject*>(staff.GetSpanningMarks()))
    if (mark) any = Change(*mark, transaction, change) || any;
  return any;
}
