/*
 * Reads staff distances and system spacing from the current line, converts them to display units
 * and writes edits back as an undoable preview. Reload opens a step, BeginCellEdit picks a staff,
 * and each edit rolls the step back and applies the present state again, so one step holds the
 * whole preview. Committing closes the step and cancelling rolls it back. The line is fetched anew
 * after a repagination because it may have been replaced.
 */
#include "tools/setup/SpacingLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

// Entries follow the Field enum. Minimum and maximum are divided by the factor to get shown
// values, so 1000 with factor 100 means 10.00.
const CSpacingLogic::SpinInfo CSpacingLogic::kSpins[kFieldCount] = {
    {1152, 2061, 1, 1000, 10, "%.1lf"},  {1153, 2062, 1, 1000, 10, "%.1lf"}, {1154, 2063, 1, 1000, 100, "%.02f"},
    {1155, 2064, 1, 100, 10, "%.1lf"},   {1156, 2065, -3200, 3200, 1, "%.0lf"},
};

double CSpacingLogic::ToDisplay(int32_t stored) const {
  return lengthUnit != 0 ? stored / 360.0 : stored * 10.0 / 9144.0;
}

// The fraction is cut off: 0.5 inches gives 457.2 and is stored as 457. That reads back as about
// 0.4998, which the rounding in BeginCellEdit turns into 0.5 again.
int32_t CSpacingLogic::ToStored(double shown) const {
  return static_cast<int32_t>(lengthUnit != 0 ? shown * 360 : shown * 9144 / 10);
}

double CSpacingLogic::Clamp(Field f, double shown) const {
  const SpinInfo& s = kSpins[f];
  return std::clamp(shown, double(s.minimum) / s.factor, double(s.maximum) / s.factor);
}

std::string CSpacingLogic::Format(Field f, double shown) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, kSpins[f].format, shown);
  return buffer;
}

// Scales to whole spin steps, for example 12.3 with factor 10 to 123. The limits in kSpins fit
// into 16 bits.
int CSpacingLogic::SpinPosition(Field f, double shown) const {
  return static_cast<int16_t>(std::lround(shown * kSpins[f].factor));
}

// The first measure of a row speaks for the whole row. Rows without one get zeros rather than
// being left out, so the index stays equal to the row number.
std::vector<CSpacingLogic::Triple> CSpacingLogic::CurrentTriples() const {
  std::vector<Triple> triples;
  CSystemLayout* line = currentLine ? currentLine() : nullptr;
  if (!line) return triples;
  for (int32_t r = 0; r < line->GetRowCount(); ++r) {
    const CStaffLayout* row = line->GetRow(r);
    const CMeasure* m = row && !row->GetMeasures().empty() ? row->GetMeasures().front() : nullptr;
    triples.push_back(m ? Triple{m->GetParam(0), m->GetParam(1), m->GetParam(2)} : Triple{0, 0, 0});
  }
  return triples;
}

std::vector<std::string> CSpacingLogic::Rows() const {
  std::vector<std::string> rows;
  CSystemLayout* line = currentLine ? currentLine() : nullptr;
  const std::vector<Triple> triples = CurrentTriples();
  // Without a line there are no triples, so the loop body does not touch a null line.
  for (size_t r = 0; r < triples.size(); ++r) {
    const CStaff* staff = line->GetRow(static_cast<int32_t>(r))->GetStaff();
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%i.\t%s\t%s\t%.1lf\t%.1lf\t%.2lf", static_cast<int>(r + 1),
                  staff ? staff->GetName().c_str() : "", staff ? staff->GetAbbreviation().c_str() : "",
                  ToDisplay(triples[r].top), ToDisplay(triples[r].bottom), ToDisplay(triples[r].line));
    rows.push_back(buffer);
  }
  return rows;
}

void CSpacingLogic::Reload() {
  if (transaction) transaction->Begin(kStepChangeSpacing);
  CSystemLayout* line = currentLine ? currentLine() : nullptr;
  const CSystem* first = line ? line->GetFirstSystem() : nullptr;
  if (!first) return;
  // Adding 0.5 before the cast rounds to one decimal, the precision of this field.
  values[kSystemSpacing] = static_cast<int>(ToDisplay(first->GetParam(0)) * 10 + 0.5) / 10.0;
  // The offset may be negative, so floor is used: -3.4 becomes -3, where a cast after adding 0.5
  // would give -2.
  values[kTopOffset] = std::floor(ToDisplay(first->GetParam(4)) + 0.5);
}

// Fills the three edits before the row can be changed. A row out of range leaves the previous
// choice in place.
void CSpacingLogic::BeginCellEdit(int32_t row) {
  const std::vector<Triple> triples = CurrentTriples();
  if (row < 0 || row >= static_cast<int32_t>(triples.size())) return;
  editRow = row;
  const Triple& t = triples[size_t(row)];
  values[kTop] = static_cast<int>(ToDisplay(t.top) * 10 + 0.5) / 10.0;
  values[kBottom] = static_cast<int>(ToDisplay(t.bottom) * 10 + 0.5) / 10.0;
  values[kLine] = static_cast<int>(ToDisplay(t.line) * 100 + 0.5) / 100.0;
}

void CSpacingLogic::SetField(Field f, double shown) {
  // A value typed outside its spin's range would break the layout (a negative distance):
  // it is brought into the range before it is stored.
  values[f] = Clamp(f, shown);
  ApplySpacing(false);
}

void CSpacingLogic::ApplySpacing(bool toEnd) {
  // Taken before the rollback, which removes earlier previews from the measures. Read later, edits
  // made to other rows in this step would be lost.
  std::vector<Triple> triples = CurrentTriples();
  if (editRow >= 0 && editRow < static_cast<int32_t>(triples.size()))
    triples[size_t(editRow)] = {ToStored(values[kTop]), ToStored(values[kBottom]), ToStored(values[kLine])};
  if (transaction) {
    // Starting over keeps the step to one set of changes however often a field is stepped.
    transaction->Rollback();
    transaction->Begin(kStepChangeSpacing);
  }
  CSystemLayout* line = currentLine ? currentLine() : nullptr;
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!line || !grid || !line->GetFirstSystem()) return;
  const int32_t firstColumn = grid->IndexOfSystem(line->GetFirstSystem());
  // Both ends are inclusive: a line of 4 columns starting at column 8 covers 8 to 11.
  const int32_t lastColumn = toEnd ? grid->GetSystemCount() - 1 : firstColumn + line->GetColumnCount() - 1;
  for (size_t r = 0; r < triples.size(); ++r) {
    const CStaff* staff = line->GetRow(static_cast<int32_t>(r))->GetStaff();
    const int32_t gridRow = grid->IndexOfStaff(staff);
    // Staves unknown to the grid have no row to write to.
    if (gridRow < 0) continue;
    for (int32_t c = firstColumn; c <= lastColumn; ++c)
      if (CMeasure* m = grid->GetSystem(c) ? grid->GetSystem(c)->GetMeasure(gridRow) : nullptr) {
        m->SetParamUndoable(transaction, 0, triples[r].top);
        m->SetParamUndoable(transaction, 1, triples[r].bottom);
        m->SetParamUndoable(transaction, 2, triples[r].line);
      }
  }
  const int32_t spacing = ToStored(values[kSystemSpacing]);
  for (int32_t c = firstColumn; c <= lastColumn; ++c)
    if (CSystem* column = grid->GetSystem(c)) column->SetFavouriteParamUndoable(transaction, 0, spacing);
  // The top offset goes to the line's first column only, while the spacing goes to each column in
  // the range.
  if (CSystem* first = grid->GetSystem(firstColumn)) first->SetFavouriteParamUndoable(transaction, 4, ToStored(values[kTopOffset]));
  if (repaginate) repaginate();
}

void CSpacingLogic::Copy() {
  if (copyScope == kAllSystems) {
    // Puts the edits on the current line first, so that the triples read below include them. This
    // repaginates, hence the line is fetched afterwards.
    ApplySpacing(false);
    CSystemLayout* line = currentLine ? currentLine() : nullptr;
    CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
    if (line && grid) {
      const std::vector<Triple> triples = CurrentTriples();
      const int32_t spacing = ToStored(values[kSystemSpacing]);
      for (CSystem* column : grid->GetSystems()) column->SetFavouriteParamUndoable(transaction, 0, spacing);
      for (size_t r = 0; r < triples.size(); ++r) {
        const int32_t gridRow = grid->IndexOfStaff(line->GetRow(static_cast<int32_t>(r))->GetStaff());
        if (gridRow < 0) continue;
        for (CSystem* column : grid->GetSystems())
          if (CMeasure* m = column->GetMeasure(gridRow)) {
            m->SetParamUndoable(transaction, 0, triples[r].top);
            m->SetParamUndoable(transaction, 1, triples[r].bottom);
            m->SetParamUndoable(transaction, 2, triples[r].line);
          }
      }
    }
  } else {
    ApplySpacing(true);
  }
  // The copy becomes a finished step that a later Cancel does not undo; Reload then opens the next
  // one.
  CommitSpacing();
  Reload();
  if (repaginate) repaginate();
}

// Also drops the row choice, so later staff edits need a new selection. The result is true in
// every case.
bool CSpacingLogic::CommitSpacing() {
  editRow = -1;
  if (transaction && transaction->IsOpen()) transaction->End();
  return true;
}

void CSpacingLogic::OnOK() { CommitSpacing(); }

// The layout is rebuilt after the rollback, as it still shows the preview.
void CSpacingLogic::OnCancel() {
  if (transaction && transaction->IsOpen()) transaction->Rollback();
  if (repaginate) repaginate();
}
