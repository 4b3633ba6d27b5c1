/*
 * Fills the staff properties dialog from a staff and carries the choices made there back to the
 * score. Set-up reads the percussion map and the line layout of one measure, then opens the
 * dialog. Applying first turns the scope into a column range and a list of staves, which the later
 * edits share. Line widths are captured before the first edit and given back after the staff type
 * conversion, so that order has to hold. With a null transaction the Begin and End calls are
 * skipped, but the edits still run.
 */
#include "tools/properties/StaffProperties.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "render/JustifyLineWidths.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace properties {

void SetUpStaffDialog(CStaffPropDlg& d, CStaff& staff, const CMeasure* lineMeasure, bool tab) {
  d.measuresPerLine = 4;
  d.linePresent = lineMeasure != nullptr;
  d.visibilityChoice = lineMeasure ? 1 : 0;
  d.partName = staff.GetName();
  d.percussionMap = staff.VoiceMap();
  // Without a picked line the staff's first measure stands in. It may be null; the type then stays
  // at index 0 unless `tab` asks for tablature below.
  const CMeasure* measure = lineMeasure ? lineMeasure : staff.GetMeasureAt(0);
  d.typeIndex = 0;
  if (measure && staff.IsPercussionStaff()) {
    d.FindStaffType(measure->GetLineCount(), measure->GetParam(CMeasure::kPitchOffset),
                    measure->GetParam(CMeasure::kHiddenLineMask), CStaffPropDlg::kPercussion);
  } else if (measure && staff.IsTablatureStaff()) {
    if (!d.FindStaffType(measure->GetLineCount(), measure->GetParam(CMeasure::kPitchOffset),
                         measure->GetParam(CMeasure::kHiddenLineMask), CStaffPropDlg::kTablature))
      d.typeIndex = 4;  // a tuning of its own: "Custom TAB"
    const int32_t count = std::clamp(measure->GetLineCount(), 1, CCustomTabRecord::kMaxStrings);
    d.customTab.stringCount = count;
    // The dialog lists strings in the opposite order to the staff's index: with 6 strings,
    // notes[0] takes string 5 and notes[5] takes string 0.
    for (int32_t k = 0; k < count; ++k) d.customTab.notes[size_t(k)] = measure->GetTabPitch(count - 1 - k, 0);
  }
  // Has to follow the matching above, because it replaces whatever type was found there.
  if (tab) {
    d.applyStaffType = true;
    d.typeIndex = 1;
  }
  d.Open();
}

void ApplyStaffDialog(const CStaffPropDlg& d, CStaff& staff, const StaffLine& line, CUndoTransaction* transaction) {
  CSystemManager* grid = staff.GetSystemManager();
  CPart* part = staff.GetPart();
  const int32_t columns = grid ? grid->GetSystemCount() : staff.GetMeasureCount();
  int32_t first = 0, last = columns - 1;
  // With 40 columns and a line on columns 8 to 11, the current line gives 8..11, "system on" gives
  // 8..39 and the other scopes 0..39. A negative lastColumn leaves the range open to the end.
  if (d.scope == CStaffPropDlg::kSystemOn || d.scope == CStaffPropDlg::kCurrentLine) first = line.firstColumn;
  if (d.scope == CStaffPropDlg::kCurrentLine && line.lastColumn >= 0) last = std::min(line.lastColumn, columns - 1);
  std::vector<CStaff*> staves;
  if (d.scope == CStaffPropDlg::kAllParts && grid) {
    for (CStaff* row : grid->GetStaves())
      if (row) staves.push_back(row);
  } else {
    staves.push_back(&staff);
  }

  std::optional<CPartLines> lines;
  std::optional<CLineWidthSnapshot> widths;
  // The snapshot is built from `lines`, so `lines` is filled first and, being declared first, is
  // also destroyed last.
  if (line.minimizeReformat && part) {
    lines.emplace(*part);
    widths.emplace(nullptr, *lines);
    widths->Capture(false);
  }
  if (transaction) transaction->Begin(kStepStaffProperties);
  if (d.applyLineSpacing && d.linePresent)
    for (CStaff* row : staves)
      if (!row->IsOssia()) row->SetMeasureRangeParam(transaction, line.spacing, first, last);
  if (d.visibility) {
    // With the all-parts scope the staves are shown whatever the choice, so hiding touches just
    // the picked staff.
    if (d.visibilityChoice == 1 || d.scope == CStaffPropDlg::kAllParts) {
      for (CStaff* row : staves)
        if (!row->IsOssia()) row->SetVisibleUndoable(transaction, first, last, true);
    } else {
      // Hidden on the current line, from the line on, or in the whole part.
      const int32_t from = d.scope == CStaffPropDlg::kEntirePart ? 0 : first;
      const int32_t to = d.scope == CStaffPropDlg::kCurrentLine ? last : columns - 1;
      staff.SetVisibleUndoable(transaction, from, to, false);
    }
  }
  if (d.percussionMapChanged)
    for (CStaff* row : staves) {
      row->SetVoiceMapUndoable(transaction, d.percussionMap);
      row->RefreshMeasures(transaction);
    }
  if (d.applyStaffType) {
    const CStaffPropDlg::StaffType& type = d.GetStaffType();
    for (CStaff* row : staves) {
      // Staff type conversion covers the whole row, so the row's own measure count is used here
      // instead of the scope's range.
      const int32_t lastColumn = row->GetMeasureCount() - 1;
      switch (type.kind) {
        case CStaffPropDlg::kNormal: {
          // Read before the conversion, which changes the answer.
          const bool wasTablature = row->IsTablatureStaff();
          row->ConvertToNormalStaffUndoable(transaction);
          // 457 goes in the same argument as line.spacing above and is written later, so on a
          // former tablature staff it replaces the spacing set earlier in this step.
          if (wasTablature) row->SetMeasureRangeParam(transaction, 457, 0, lastColumn);
          break;
        }
        case CStaffPropDlg::kPercussion:
          if (!row->IsPercussionStaff()) row->ConvertToPercussionUndoable(transaction);
          row->SetLineParamsRangeUndoable(transaction, first, last, type.lines, type.lineWord, type.variant);
          break;
        case CStaffPropDlg::kTablature: {
          // "Custom TAB" brings its own tuning, top string first.
          const bool custom = type.lines < 0;
          const int32_t strings = custom ? d.customTab.stringCount : type.lines;
          std::vector<int32_t> tuning;
          // A null tuning is passed for the listed types. The clamp keeps the copied range inside
          // the notes array.
          if (custom)
            tuning.assign(d.customTab.notes.begin(),
                          d.customTab.notes.begin() + std::clamp(strings, 0, CCustomTabRecord::kMaxStrings));
          // "Convert fingerings": a tablature staff goes through a normal staff first, so its
          // notes take strings and frets afresh.
          if (row->ConvertToTablatureUndoable(transaction, strings, d.convertFingerings, custom ? &tuning : nullptr))
            row->SetMeasureRangeParam(transaction, 914, 0, lastColumn);
          break;
        }
        default: break;
      }
    }
  }
  // Runs once the conversions are done and before measures are spread over systems, so the
  // spreading has the last word on the layout.
  if (widths) widths->Apply(transaction);
  // A staff made a percussion staff arranges its own map: the map the user edited wins.
  if (d.percussionMapChanged && d.applyStaffType && d.GetStaffType().kind == CStaffPropDlg::kPercussion)
    for (CStaff* row : staves)
      if (!(row->VoiceMap() == d.percussionMap)) {
        row->SetVoiceMapUndoable(transaction, d.percussionMap);
        row->RefreshMeasures(transaction);
      }
  if (d.setMeasures && part && d.measuresPerLine >= 1) part->SpreadSystemsEvenly(transaction, first, last, d.measuresPerLine);
  if (transaction) transaction->End();
}

}  // namespace properties
