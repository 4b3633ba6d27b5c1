#pragma once
// What a staff asks of its spanning marks: rebuilding them all after loading, a mark
// following the staff's content to another staff, and the undoable deletion of a mark.
// The staff's other services (instrument table and list, the track-name event) answer
// nothing here: a document that has them derives from this class.
#include "score/tree/Staff.h"

class CSpanningStaffServices : public IStaffServices {
 public:
  void UpdateSpanningMarks(CStaff& staff) override;
  void MoveSpanningMark(CScoreObject& mark, CStaff& to) override;
  bool DeleteSpanningMarkUndoable(CScoreObject& mark, CUndoTransaction* transaction) override;
};

// Installs one CSpanningStaffServices unless services are installed already.
void InstallSpanningStaffServices();
