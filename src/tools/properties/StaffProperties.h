#pragma once
// The staff properties dialog filled from a staff and applied to the staves and columns of
// its scope in one step "Staff properties".
#include <cstdint>

#include "tools/properties/StaffPropDlg.h"

class CMeasure;
class CStaff;
class CUndoTransaction;

namespace properties {

constexpr uint32_t kStepStaffProperties = 44151;

// `lineMeasure` is the staff's first bar on the line it was picked on (null when it was not
// picked on a laid-out line); `tab` preselects "6-string Guitar TAB" with the type applied.
void SetUpStaffDialog(CStaffPropDlg& dialog, CStaff& staff, const CMeasure* lineMeasure, bool tab);

// Where the staff was picked: the columns of its line and the line's spacing value (the
// staff's distance on that line).
struct StaffLine {
  int32_t firstColumn = 0;
  int32_t lastColumn = -1;
  int32_t spacing = 0;
  // The document's "Minimize reformating" (setting 8251): the widths of the part's lines and
  // bar columns are noted before the changes and given back after the staff type step.
  bool minimizeReformat = false;
};

// The dialog's result, in one step, in this order: line spacing, visibility, percussion map,
// staff type, measures per line. The caller re-paginates the part afterwards. Runs on the
// user-interface thread: views never paint a score that is half converted.
void ApplyStaffDialog(const CStaffPropDlg& dialog, CStaff& staff, const StaffLine& line,
                      CUndoTransaction* transaction);

}  // namespace properties
