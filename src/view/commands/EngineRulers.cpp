// The edit engine's layout rulers: the markers of the current line and page, and what a
// dropped marker changes in the layout.
#include <algorithm>
#include <cstring>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "render/JustifyLineWidths.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/PaletteModes.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewRuler.h"
#include "view/commands/CommandSettings.h"
#include "view/palettes/PaletteManager.h"

namespace {

using cant::view::DocumentSetting;

// Markers are placed from the current layout, and a dropped marker is turned back into the
// parameter it was computed from, so the two formulas for a marker must stay each other's inverse.
// A marker's id carries its kind in the high byte and, for staff markers, the row in the low byte.
// A drop runs inside one undo step, writes to the part, the columns or the measures, then
// paginates and clears the layout stamp. The two spacing tables report the same measure parameters
// for the part and for the current line.
constexpr uint32_t kSettingPartNames = 8240;
constexpr uint32_t kSettingMinimizeReformat = 8251;
constexpr uint16_t kPageModeMargins = 5;

// Blue marks staff tops and the space below the last staff, red marks staff bottoms.
const QColor kTopFill(0x00, 0x00, 0xFF), kTopShadow(0x00, 0x00, 0x33), kTopLight(0xCC, 0xCC, 0xFF);
const QColor kBottomFill(0xFF, 0x00, 0x00), kBottomShadow(0x33, 0x00, 0x00), kBottomLight(0xFF, 0xCC, 0xCC);

// A set score parameter 0 (the recognised layout) goes with any hand-made change.
void ClearRecognizedLayout(CScore* score, CUndoTransaction* transaction) {
  // The parameter is written only while it is set, so later changes by hand do not write it again.
  if (score && score->GetParam(0)) score->SetParamUndoable(transaction, 0, false);
}

// The template record that lays out page `index` of the part under its page mode.
PageTemplateRecord* TemplateOfPage(PartTemplatesRecord& templates, int32_t index) {
  auto recognized = [&]() -> PageTemplateRecord* {
    if (templates.recognized.empty()) return nullptr;
    // Pages beyond the end of the list use its last record: with three records, index 7 gives
    // record 2.
    return &templates.recognized[static_cast<size_t>(std::clamp<int32_t>(index, 0,
                                                                         int32_t(templates.recognized.size()) - 1))];
  };
  // The index counts from 0. Mode 2 gives the first page record 1 and the others record 0; mode 3
  // alternates 2, 3, 2, 3; mode 4 starts with 1 and goes on 2, 3, 2. The pointer leads into the
  // caller's record, which has to outlive it and be written back to take effect.
  switch (templates.mode) {
    case 0:
    case 5: return recognized();
    case 1: return &templates.fixed[0];
    case 2: return &templates.fixed[index == 0 ? 1 : 0];
    case 3: return &templates.fixed[(index & 1) ? 3 : 2];
    case 4: return &templates.fixed[index == 0 ? 1 : ((index & 1) ? 2 : 3)];
    default: return nullptr;
  }
}

// Every measure of the row gets the parameter.
void SetRowParam(CStaffLayout* row, CUndoTransaction* transaction, int32_t index, int32_t value) {
  if (!row) return;
  for (CMeasure* m : row->GetMeasures())
    if (m) m->SetParamUndoable(transaction, index, value);
}

void FillSpacing(int32_t table[100][4], int32_t index, const CMeasure* m) {
  // An index outside the table or a missing measure leaves the zeros the callers filled in.
  if (index < 0 || index >= 100 || !m) return;
  table[index][0] = m->GetParam(CMeasure::kSpaceAbove);
  table[index][1] = m->GetParam(CMeasure::kSpaceBelow);
  table[index][2] = m->GetParam(CMeasure::kLineSpacing);
  table[index][3] = m->GetParam(CMeasure::kLineCount);
}

}  // namespace

bool CScoreEditEngine::IsPageMarginMode() {
  EnsurePosition();
  return m_pageMarginMode && m_part && m_part->GetPageTemplates().mode == kPageModeMargins;
}

void CScoreEditEngine::BuildRulers(CViewRuler& vertical, CViewRuler& horizontal) {
  // Both rulers are emptied before any test, so each early return leaves them without old markers.
  vertical.RemoveAllMarkers();
  horizontal.RemoveAllMarkers();
  if (m_host && m_host->IsImagePane()) return;
  if (!EnsurePosition() || !m_page || !m_part) return;
  const CPageTemplate& t = m_page->GetTemplate();
  if (IsPageMarginMode()) {
    vertical.AddGreenMarker(t.topMargin, kMarkTopMargin, 1, 0);
    vertical.AddGreenMarker(t.height - t.bottomMargin, kMarkBottomMargin, 1, 0);
    horizontal.AddGreenMarker(t.leftMargin, kMarkLeftMargin, 1, 0);
    horizontal.AddGreenMarker(t.width - t.rightMargin, kMarkRightMargin, 1, 0);
    return;
  }
  // Hand and zoom modes show no layout markers; margin markers are placed earlier and so appear in
  // these modes too.
  if (g_paletteManager.GetModeFlags() & (palette_mode::kHand | palette_mode::kZoom)) return;
  CSystemLayout* line = m_line;
  if (!line) return;
  horizontal.AddGreenMarker(line->GetLeftIndent() + t.leftMargin, kMarkLeftIndent, 0, 0);
  horizontal.AddGreenMarker(t.width - t.rightMargin - line->GetRightIndent(), kMarkRightIndent, 0, 0);
  // Settings 0, 2 and 4 show the marker on each line, 1 and 3 only on the part's first line. The
  // default 5 shows none.
  const int32_t names = DocumentSetting(m_score, kSettingPartNames, 5);
  const bool firstOfPart = m_part->IndexOfPage(m_page) == 0 && m_page->IsFirstLine(line);
  if (names == 0 || names == 2 || names == 4 || ((names == 1 || names == 3) && firstOfPart))
    horizontal.AddGreenMarker(line->GetPartNameX() + t.leftMargin, kMarkPartName, 1, 0);
  const int32_t title = m_page->GetTitleHeight(), composer = m_page->GetComposerHeight();
  if (title != 0)
    vertical.AddGreenMarker(t.topMargin + title + m_part->GetParam(CPart::kParamTitleOffset), kMarkTitle, 1, 0);
  if (composer != 0)
    vertical.AddGreenMarker(t.topMargin + title + composer + m_part->GetParam(CPart::kParamComposerOffset),
                            kMarkComposer, 1, 0);
  vertical.AddGreenMarker(m_page->GetLineY(line) + line->GetTopOffset(), kMarkLineTop, 1, 0);
  // The row number has to fit into the low byte of the marker id, which MoveRulerMark masks out
  // again, so at most 256 rows get markers.
  const int32_t rows = std::min(line->GetRowCount(), 256);
  for (int32_t i = 0; i < rows; ++i) {
    const CStaffLayout* row = line->GetRow(i);
    const int32_t top = line->GetStaffRowY(row);
    const int32_t bottom = top + row->GetStaffHeight();
    vertical.AddMarker(top, kMarkStaffTop + i, 1, 0, kTopFill, kTopShadow, kTopLight);
    vertical.AddMarker(bottom, kMarkStaffBottom + i, 0, 0, kBottomFill, kBottomShadow, kBottomLight);
    // Between two rows the gap is changed with the lower row's top marker; the last row has none
    // below it and needs a marker of its own.
    if (i == rows - 1)
      vertical.AddMarker(bottom + row->GetBottomDistance(), kMarkBelowLast + i, 0, 1, kTopFill, kTopShadow,
                         kTopLight);
  }
}

bool CScoreEditEngine::MoveRulerMark(int id, int32_t y) {
  if (!m_score || !EnsurePosition() || !m_page || !m_part) return false;
  CSystemLayout* line = m_line;
  // An id of kMarkStaffTop + 3 splits into that kind and row 3.
  const int kind = id & 0xFF00;
  const int32_t staff = id & 0xFF;
  const bool marginMark = kind == kMarkTopMargin || kind == kMarkBottomMargin || kind == kMarkLeftMargin ||
                          kind == kMarkRightMargin;
  const bool partMark = kind == kMarkTitle || kind == kMarkComposer;
  // Margin, title and composer marks belong to the page or part and work without a current line.
  // The other kinds read the line below, so a missing one is refused here.
  if (!marginMark && !partMark && !line) return false;
  // The position arrives in one parameter for both rulers; x is the name used for marks on the
  // horizontal one.
  const int32_t x = y;
  // Copied, so that distances are measured from the margins as they were before the edit.
  const CPageTemplate t = m_page->GetTemplate();
  const bool minimize = DocumentSetting(m_score, kSettingMinimizeReformat, 0) != 0;
  CUndoTransaction* undo = m_transaction;
  CPart* part = m_part;
  const int32_t pageIndex = part->IndexOfPage(m_page);
  bool changed = true;
  // From here on each case leaves by break, never by return, so that the step is closed at the end
  // even when nothing was changed.
  if (undo) undo->Begin(kStepChangePosition);
  switch (kind) {
    case kMarkLeftIndent:
    case kMarkRightIndent: {
      CSystem* first = line->GetFirstSystem();
      if (!first) {
        changed = false;
        break;
      }
      // The right indent is measured leftwards from the right margin: with width 2100 and margin
      // 100, a drop at 1900 gives 100.
      const int32_t value = kind == kMarkLeftIndent ? x - t.leftMargin : t.width - t.rightMargin - x;
      const int32_t param = kind == kMarkLeftIndent ? 1 : 2;
      // No view lays out or paints the part while the job edits it.
      if (m_host) m_host->SetDocumentBusy(true);
      CProgressJob job([&](CProgressJob& progress) {
        CPartLines lines(*part);
        CLineWidthSnapshot snapshot(&progress, lines);
        // The widths must be captured before the indent changes and applied after it, or the
        // snapshot would hold the new layout instead of the old one.
        if (minimize) snapshot.Capture(false);
        progress.BeginSteps(2);
        first->SetFavouriteParamUndoable(undo, param, value);
        progress.Step();
        if (minimize) snapshot.Apply(undo);
        progress.Step();
        progress.EndSteps();
        return 0;
      });
      job.Run();
      if (m_host) m_host->SetDocumentBusy(false);
      if (!minimize) ClearRecognizedLayout(m_score, undo);
      break;
    }
    case kMarkPartName:
      // The name position is written to each column of the line, while the indents above go to its
      // first column.
      for (const CSystemLayout::ColumnEntry& c : line->GetColumns())
        if (c.column) c.column->SetFavouriteParamUndoable(undo, 3, x - t.leftMargin);
      break;
    case kMarkLineTop: {
      const int32_t reference = m_page->GetLineY(line);
      for (const CSystemLayout::ColumnEntry& c : line->GetColumns())
        if (c.column) c.column->SetFavouriteParamUndoable(undo, 4, y - reference);
      ClearRecognizedLayout(m_score, undo);
      break;
    }
    case kMarkStaffTop: {
      CStaffLayout* row = line->GetRow(staff);
      if (!row) {
        changed = false;
        break;
      }
      CStaffLayout* previous = staff > 0 ? line->GetRow(staff - 1) : nullptr;
      // The distance becomes the old one plus the drag, and the gap to the row above is added so
      // that both rows share the result. Row at 500, distances 40 above it and 60 below the
      // previous row, drop at 520: 60 + 60 = 120, so 60 each, where the gap was 100.
      int32_t d = y + row->GetTopDistance() - line->GetStaffRowY(row);
      if (previous) d += previous->GetBottomDistance();
      // Dragging past the row above stops at no distance instead of giving a negative one.
      d = std::max(d, 0);
      if (previous) {
        SetRowParam(row, undo, CMeasure::kSpaceAbove, d / 2);
        SetRowParam(previous, undo, CMeasure::kSpaceBelow, d / 2);
      } else {
        SetRowParam(row, undo, CMeasure::kSpaceAbove, d);
      }
      ClearRecognizedLayout(m_score, undo);
      break;
    }
    case kMarkStaffBottom: {
      CStaffLayout* row = line->GetRow(staff);
      const int32_t steps = row ? row->GetTopPosition() - row->GetBottomPosition() : 0;
      const CMeasure* measure = row ? row->GetFirstRowMeasure() : nullptr;
      // A staff of one line has no height to scale: its size stays.
      if (!row || steps <= 0 || (measure && measure->GetParam(CMeasure::kLineCount) <= 1)) {
        changed = false;
        break;
      }
      // The line spacing is twice the dragged height divided by the staff's height in steps, since
      // two steps make one line spacing: 320 over 8 steps gives 80. The product is taken in 64
      // bits to avoid overflow, and the result is at least 2.
      const int32_t size = std::max<int32_t>(2, static_cast<int32_t>(
                                                    int64_t(y - line->GetStaffRowY(row)) * 2 / steps));
      SetRowParam(row, undo, CMeasure::kLineSpacing, size);
      ClearRecognizedLayout(m_score, undo);
      break;
    }
    case kMarkBelowLast: {
      CStaffLayout* row = line->GetRow(staff);
      if (!row) {
        changed = false;
        break;
      }
      const int32_t below = std::max(0, y - line->GetStaffRowY(row) - row->GetStaffHeight());
      SetRowParam(row, undo, CMeasure::kSpaceBelow, below);
      ClearRecognizedLayout(m_score, undo);
      break;
    }
    case kMarkTitle:
      // Undoes the sum BuildRulers places the marker with, leaving the offset alone.
      part->SetParamUndoable(undo, CPart::kParamTitleOffset, y - m_page->GetTitleHeight() - t.topMargin);
      break;
    case kMarkComposer:
      part->SetParamUndoable(undo, CPart::kParamComposerOffset,
                             y - m_page->GetTitleHeight() - m_page->GetComposerHeight() - t.topMargin);
      break;
    case kMarkTopMargin:
    case kMarkBottomMargin:
    case kMarkLeftMargin:
    case kMarkRightMargin: {
      // The change is made in a copy of the part's templates, which is then set as a whole with
      // undo.
      PartTemplatesRecord templates = part->GetPageTemplates();
      PageTemplateRecord* page = TemplateOfPage(templates, pageIndex);
      if (!page) {
        changed = false;
        break;
      }
      // Each margin grows by the distance dragged inwards. With height 3000 and bottom margin 150
      // the marker stands at 2850; a drop at 2800 adds 50.
      if (kind == kMarkTopMargin) page->topMargin += y - t.topMargin;
      if (kind == kMarkBottomMargin) page->bottomMargin += (t.height - t.bottomMargin) - y;
      if (kind == kMarkLeftMargin) page->leftMargin += x - t.leftMargin;
      if (kind == kMarkRightMargin) page->rightMargin += (t.width - t.rightMargin) - x;
      // Side margins keep the other lines' widths when reformatting is to be kept small.
      const bool keepWidths = minimize && (kind == kMarkLeftMargin || kind == kMarkRightMargin);
      CPartLines lines(*part);
      CLineWidthSnapshot snapshot(nullptr, lines);
      if (keepWidths) snapshot.Capture(false);
      part->SetPageTemplatesUndoable(undo, templates);
      if (keepWidths) snapshot.Apply(undo);
      ClearRecognizedLayout(m_score, undo);
      break;
    }
    default: changed = false; break;
  }
  if (changed) {
    // The part is paginated before the score's page list is rebuilt from it, and both happen
    // before the undo step ends. The cleared stamp makes the engine derive its position again.
    m_score->Repaginate(part);
    m_score->RebuildPageList();
    m_layoutStamp = 0;
  }
  if (undo) undo->End();
  return changed;
}

void CScoreEditEngine::GetStaffSpacingTable(int32_t table[100][4]) {
  // The array parameter is really a pointer, so its size has to be written out.
  std::memset(table, 0, sizeof(int32_t) * 100 * 4);
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  CSystem* first = grid && grid->GetSystemCount() > 0 ? grid->GetSystem(0) : nullptr;
  if (!first) return;
  // The values come from the part's first column, with the staff's index as the table row.
  for (int32_t s = 0; s < grid->GetStaffCount() && s < 100; ++s) FillSpacing(table, s, first->GetMeasure(s));
}

void CScoreEditEngine::GetLineSpacingTable(int32_t table[100][4]) {
  std::memset(table, 0, sizeof(int32_t) * 100 * 4);
  CSystemLayout* line = GetLine();
  if (!line) return;
  for (int32_t r = 0; r < line->GetRowCount(); ++r) {
    const CStaffLayout* row = line->GetRow(r);
    // Rows are stored under their staff index, not their place on the line, so a staff missing
    // from the line keeps a row of zeros.
    FillSpacing(table, row->GetStaffIndex(), row->GetFirstRowMeasure());
  }
}
