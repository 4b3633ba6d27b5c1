// Part edits that add bar columns to the grid.
#include <algorithm>
#include <cstdlib>
#include <cstdint>

#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/ScoreSetup.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
// Wide enough to fill a line by itself.
constexpr int32_t kLineFillingWidth = 429496729;
// A new score's first line starts indented; every line sits this far up.
constexpr int32_t kFirstLineIndent = 6705;
constexpr int32_t kLineOffset = -4572;
// Layout units per point.
constexpr int32_t kUnitsPerPoint = 127;
}  // namespace

// Adds the lines one at a time, because a bar's share depends on the width its line really gets: a
// lone wide column is laid out, its line is measured, and only then is that width divided. A grid
// without columns is left alone, as there is no column to copy parameters from.
void CPart::AppendLinesUndoable(CUndoTransaction* transaction, int32_t lineCount, int32_t barsPerLine) {
  if (!m_grid || m_grid->GetSystemCount() == 0) return;
  barsPerLine = std::max(barsPerLine, 1);
  // Picked before the loop, so every new line copies the column that was last at the start, not
  // one just added.
  const CSystem* model = m_grid->GetSystem(m_grid->GetSystemCount() - 1);
  for (int32_t line = 0; line < lineCount; ++line) {
    CSystem* first = m_grid->InsertSystem(transaction, m_grid->GetSystemCount(), false);
    if (!first) break;
    // The column must not fit beside the bars already on the last line, or the line measured below
    // would be the old one.
    first->ResizeUndoable(transaction, kLineFillingWidth);
    for (CMeasure* measure : first->GetMeasures())
      if (measure) measure->SetVisibleUndoable(transaction, true);
    model->CopyParamsTo(first, transaction, true, false);
    // The lookup below searches the laid-out pages, so they have to be rebuilt with the new column
    // first.
    Repaginate();
    const CSystemLayout* laidOut = FindLineOfSystem(first);
    // Integer division drops the remainder: a usable width of 20003 for 4 bars gives 5000 each and
    // leaves 3 units. The column's own width stands in when no line holds it.
    const int32_t share = (laidOut ? laidOut->GetUsableWidth() : first->GetWidth()) / barsPerLine;
    first->ResizeUndoable(transaction, share);
    for (int32_t j = 1; j < barsPerLine; ++j) {
      CSystem* column = m_grid->InsertSystem(transaction, m_grid->GetSystemCount(), false);
      if (!column) break;
      column->ResizeUndoable(transaction, share);
      model->CopyParamsTo(column, transaction, false, false);
    }
  }
  Repaginate();
}

// Fills a grid that already has at least one column and one staff, both of which are reused.
// Columns come before staves, and staves before clefs and keys, since each step walks what the
// earlier ones created.
void CPart::ApplyScoreSetup(const ScoreSetup& setup) {
  if (!m_grid || m_grid->GetSystemCount() == 0 || m_grid->GetStaffCount() == 0) return;
  CUndoTransaction* transaction = setup.transaction;
  const CNewScoreSpec& spec = setup.spec;
  const auto newId = [&] { return transaction ? transaction->NewObjectId() : m_grid->NewObjectId(); };

  SetParamUndoable(transaction, kParamTitleFlag, spec.title ? 1 : 0);
  SetParamUndoable(transaction, kParamComposerFlag, spec.composer ? 1 : 0);
  SetNameUndoable(transaction, spec.partName);

  // Bar columns: the first is there; the others come in after it.
  const int64_t columns = int64_t(std::max(spec.lineCount, 0)) * std::max(spec.barsPerLine, 0);
  const int32_t lineParam = static_cast<int32_t>((int64_t(spec.spacing[1]) - spec.spacing[0]) * kUnitsPerPoint / 2);
  // 3 lines of 4 bars make 12 columns: column 0 is reused and 11 are inserted. With a count of
  // zero this loop leaves column 0 untouched.
  for (int64_t i = 0; i < columns; ++i) {
    // Inserting at index 1 each time pushes the earlier insertions along, so the indented column
    // stays first.
    CSystem* column = i == 0 ? m_grid->GetSystem(0) : m_grid->InsertSystem(transaction, 1, true);
    if (!column) break;
    column->SetFavouriteParamUndoable(transaction, 1, i == 0 ? kFirstLineIndent : 0);
    column->SetFavouriteParamUndoable(transaction, 3, kLineOffset);
    column->SetFavouriteParamUndoable(transaction, 0, lineParam);
  }

  // Staves: the first is there; the others are appended.
  const int32_t staves = std::clamp(spec.staffCount, 0, CNewScoreSpec::kMaxStaves);
  for (int32_t i = 0; i < staves && i < static_cast<int32_t>(setup.staves.size()); ++i) {
    CStaff* staff = i == 0 ? m_grid->GetStaff(0) : m_grid->InsertStaffUndoable(transaction, 0, m_grid->GetStaffCount());
    if (!staff) break;
    staff->CreateMissingMeasuresRaw();
    for (int32_t c = 0; c < staff->GetMeasureCount(); ++c)
      if (CMeasure* measure = staff->GetMeasureAt(c)) measure->SetVisibleUndoable(transaction, true);
    staff->SetBracketingUndoable(transaction, setup.staves[size_t(i)].bracketing);
    staff->ApplyTemplateUndoable(transaction, setup.staves[size_t(i)].templateIndex);
  }

  score_tree::InsertTimeSignatureUndoable(transaction, m_grid->GetSystem(0), newId(), 4, 0, true);

  // Spacing in tenths of a point, clefs and key signatures.
  const auto toUnits = [](double tenths) { return static_cast<int32_t>(tenths / 10 * kUnitsPerPoint); };
  // Half the spacing, set below as both parameter 0 and parameter 1: 100 tenths give 50, which is
  // 5 points or 635 units. Fractions of a unit are cut off.
  const int32_t around = toUnits(spec.spacing[0] * 0.5);
  const int32_t lineSpacing = toUnits(spec.staffSize);
  const bool percussion = spec.systemKind == CNewScoreSpec::kPercussionSystem;
  int32_t row = 0;
  for (CStaff* staff = m_grid->GetStaff(0); staff; staff = staff->GetNext(), ++row) {
    for (int32_t c = 0; c < staff->GetMeasureCount(); ++c) {
      CMeasure* measure = staff->GetMeasureAt(c);
      if (!measure) continue;
      DoSetMeasureParam(measure, 0, around);
      DoSetMeasureParam(measure, 1, around);
      DoSetMeasureParam(measure, 2, lineSpacing);
    }
    CMeasure* first = staff->GetMeasureAt(0);
    if (spec.clefsAndKeys && first && row < CNewScoreSpec::kMaxStaves) {
      if (CClefChunk* clef = score_tree::InsertClefUndoable(transaction, first, 0, newId()))
        clef->SetKindUndoable(transaction, percussion ? spec.clefs[1] : spec.clefs[size_t(row)]);
      if (!percussion) {
        // The sign picks the kind and the size gives the count: -3 means three flats, 2 means two
        // sharps, and 0 goes in as flats with a count of 0.
        const int32_t k = spec.keys[size_t(row)];
        if (CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(transaction, first, newId()))
          score_tree::ChangeKeySignatureUndoable(transaction, key, std::abs(k),
                                                 k >= 1 ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, true);
      }
    }
    staff->FinishLoad();
  }

  SetPageTemplatesUndoable(transaction, setup.pageTemplates);
  Repaginate();
  // Needs the pages from the repagination above, as it finds its columns through their lines. The
  // huge last index is cut down to the last column there, and a barsPerLine below 1 is raised to
  // 1.
  SpreadSystemsEvenly(transaction, 0, 0x7fffffff, spec.barsPerLine);
  if (spec.systemKind == CNewScoreSpec::kKeyboardSystem && m_grid->CountRealStaves() == 2)
    m_grid->SetGrandStaffPanUndoable(transaction, m_grid->GetRealStaff(1), m_grid->GetRealStaff(0));
}
