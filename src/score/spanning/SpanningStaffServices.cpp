#include "score/spanning/SpanningStaffServices.h"

#include "score/spanning/LongChunk.h"

void CSpanningStaffServices::UpdateSpanningMarks(CStaff& staff) {
  // Rebuilding may not change the list, but a copy keeps the walk safe either way.
  const std::vector<CScoreObject*> marks = staff.GetSpanningMarks();
  for (CScoreObject* object : marks)
    if (auto* mark = dynamic_cast<CLongChunkData*>(object)) {
      mark->RebuildChunks();
      mark->UpdateChunkExtents();
    }
}

void CSpanningStaffServices::MoveSpanningMark(CScoreObject& object, CStaff& to) {
  if (auto* mark = dynamic_cast<CLongChunkData*>(&object)) mark->SetStaffLink(&to);
}

bool CSpanningStaffServices::DeleteSpanningMarkUndoable(CScoreObject& object, CUndoTransaction* transaction) {
  auto* mark = dynamic_cast<CLongChunkData*>(&object);
  return mark && mark->DeleteUndoable(transaction, 0);
}

void InstallSpanningStaffServices() {
  static CSpanningStaffServices services;
  if (!GetStaffServices()) SetStaffServices(&services);
}
