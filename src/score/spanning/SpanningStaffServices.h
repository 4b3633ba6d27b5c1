#pragma once
// What a staff asks of its spanning marks: rebuilding them all after loading, a mark
// following the staff's content to another staff, the undoable deletion of a mark, a mark
// pasted onto another staff, and anchors pulled back next to their events after a bar's
// content moved. The staff's other services (instrument table and list, the track-name
// event) answer nothing here: a document that has them derives from this class.
#include <string>

#include "score/tree/Staff.h"

class CSpanningStaffServices : public IStaffServices {
 public:
  void UpdateSpanningMarks(CStaff& staff) override;
  // Trills aligned to the event they were read at, tuplets to their beams (one a member short
  // taking in the rest before it), sevens in the time of eight where that fills their bar.
  void RefreshTrillsAndTuplets(CStaff& staff) override;
  void UpdateSpanningMarkExtents(CStaff& staff) override;
  void UpdateSpanningMarksMidi(CStaff& staff) override;
  void MoveSpanningMarksToEnds(CStaff& staff, CUndoTransaction* transaction) override;
  void RebuildSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) override;
  void DeleteUnusableSpanningMarksUndoable(CStaff& staff, CUndoTransaction* transaction) override;
  void MoveSpanningMark(CScoreObject& mark, CStaff& to) override;
  bool DeleteSpanningMarkUndoable(CScoreObject& mark, CUndoTransaction* transaction) override;
  // Slurs, ottavas and tuplets whose first covered chunk stands in an event of the measure
  // start one position before it; those whose last covered chunk stands there end one after.
  void SnapSpanAnchorsUndoable(CMeasure& measure, CUndoTransaction* transaction) override;
  // The mark's paste copy on the target staff, shifted by `value` positions (the column
  // index is not used by these kinds).
  void PasteSpanningMark(CScoreObject& mark, CStaff& target, CUndoTransaction* transaction,
                         CPasteAssociationsMap* associations, int32_t columnIndex, int32_t value) override;
  // Tuplets over the beams whose rhythm spells the pattern (TupletPattern.cpp).
  int32_t ApplyTupletPatternUndoable(CStaff& staff, CUndoTransaction* transaction, const std::string& pattern,
                                     int32_t kind, int32_t value, const std::string& text) override;
  // The value change on every mark of the family it names (MarkValues.cpp).
  bool ChangeMarkValuesUndoable(CStaff& staff, CUndoTransaction* transaction, const StaffMarkValues& change) override;
};

// Installs one CSpanningStaffServices unless services are installed already (and the marks
// the tablature rhythm copy makes, TabRhythmMarks.cpp).
void InstallSpanningStaffServices();
void InstallTabRhythmMarks();
