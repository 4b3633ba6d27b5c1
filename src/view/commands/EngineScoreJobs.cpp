// The score-wide jobs the edit engine runs for its view: Format Score, automatic beams and
// spacing on the selection, the staff properties dialog's changes and a new percussion map.
#include <algorithm>
#include <cmath>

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
#include "score/tree/StaffVoiceMap.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/CommandSettings.h"
#include "view/commands/PropertyDialogs.h"

namespace {

using cant::view::DocumentSetting;

// Each job gathers its targets, then changes the score on a progress job while the document is
// marked busy, and afterwards paginates, rebuilds the page list and updates the views. Most edits
// form one undo step that is opened before the job and closed by a shared ending; the percussion
// map opens and closes one for each staff instead. Dialogs and the selection's beam and spacing
// work are reached through interfaces set elsewhere, and their absence ends or skips the command.
// Within a job the order of changes matters, because later ones work on the layout left by earlier
// ones.
constexpr UINT kPrefLengthUnit = 48;
constexpr uint32_t kSettingMinimizeReformat = 8251;
constexpr int32_t kMinimumScalePercent = 10;
// "Processing.\nPlease wait..."
constexpr UINT kProcessingText = 268;

// Shared by all engines and set through SetSelectionJob; while it is null, the selection commands
// act as if nothing were selected.
CScoreEditEngine::SelectionJob g_selectionJob = nullptr;

// Score units of a length typed in centimetres (preference 48 not 0) or inches.
int32_t ToScoreUnits(double length) {
  const int unit = cant::view::AppPrefInt(kPrefLengthUnit, 1);
  // An inch is 2.54 centimetres, and 2.54 times 3600 is 9144. So 2.5 typed as centimetres gives
  // 9000 and 1 typed as inches gives 9144.
  return static_cast<int32_t>(std::lround(length * (unit != 0 ? 3600.0 : 9144.0)));
}

// Runs the job with the document marked busy from before the worker starts until after it
// ended: no view lays out or paints the score meanwhile.
int RunBusyJob(IEditEngineHost* host, const std::function<int(CProgressJob&)>& body) {
  if (host) host->SetDocumentBusy(true);
  CProgressJob job(body);
  const int result = job.Run();
  if (host) host->SetDocumentBusy(false);
  return result;
}

}  // namespace

void CScoreEditEngine::SetSelectionJob(SelectionJob job) { g_selectionJob = job; }

// Closes what a job began: the caller must have opened the undo step. A null part paginates the
// whole score. The page list is rebuilt after pagination, and the views are updated last, when the
// layout is complete.
void CScoreEditEngine::EndJobStep(CPart* part) {
  if (m_score) {
    m_score->Repaginate(part);
    m_score->RebuildPageList();
  }
  m_layoutStamp = 0;
  if (m_transaction) m_transaction->End();
  if (m_host) m_host->UpdateAllViews();
}

bool CScoreEditEngine::FormatScoreJob(const FormatScoreOptions& o) {
  CPart* part = GetPart();
  if (!m_score || !part) return false;
  CUndoTransaction* undo = m_transaction;
  CSystemManager* grid = part->GetSystemManager();
  if (undo) undo->Begin(kStepFormatScore);
  RunBusyJob(m_host, [&](CProgressJob& progress) {
    progress.SetTextId(kStepFormatScore);
    // The count must match the Step calls below, which run whether or not their option is chosen.
    progress.BeginSteps(5);
    if (o.setIndent) part->SetColumnIndentsUndoable(undo, ToScoreUnits(o.indent));
    progress.Step();
    if (o.setBarsPerLine) {
      // The indents may just have changed, so the part is paginated before its bars are spread
      // over lines. The range covers all columns, and less than one bar per line is raised to 1.
      part->Repaginate();
      part->SpreadSystemsEvenly(undo, 0, 0x7FFFFFFF, std::max(1, o.barsPerLine));
    }
    progress.Step();
    if (o.setSpacing)
      part->SetAllSystemsParams(undo, ToScoreUnits(o.spaceBetween), ToScoreUnits(o.spaceAbove),
                                ToScoreUnits(o.spaceBelow));
    progress.Step();
    if (o.scale) {
      // Scaling reaches the layout of all parts and the score's text sizes. A percentage below 10
      // is raised to 10.
      const int32_t percent = std::max(kMinimumScalePercent, o.percent);
      for (CPart* p : m_score->GetParts()) p->ScaleLayoutUndoable(undo, percent);
      m_score->ScaleTextSizesUndoable(undo, percent);
    }
    progress.Step();
    // Columns are recomputed after spacing and scaling, so that they are measured with the new
    // sizes.
    if (o.punctuate && grid)
      for (CSystem* column : grid->GetSystems())
        if (column) column->RecomputeLayout(undo);
    progress.Step();
    if (m_score->GetParam(0)) m_score->SetParamUndoable(undo, 0, false);
    progress.EndSteps();
    return 0;
  });
  // Scaling changed the other parts too, so then the whole score is paginated; the other options
  // touch this part alone.
  EndJobStep(o.scale ? nullptr : part);
  return true;
}

void CScoreEditEngine::ApplyAutoBeams() { ApplySelectionJob(false); }
void CScoreEditEngine::ApplyAutoSpacing() { ApplySelectionJob(true); }

void CScoreEditEngine::ApplySelectionJob(bool spacing) {
  if (!m_score) return;
  if (m_transaction) m_transaction->Begin(spacing ? kStepAutoSpace : kStepAutoBeams);
  // A missing job function or a job that returns false leads to the message asking for a
  // selection. The step opened above is still closed by EndJobStep at the end.
  const bool selected = g_selectionJob && g_selectionJob(*m_score, m_transaction, spacing);
  if (!selected && m_host) m_host->ShowMessage(kMessageSelectAll);
  m_score->Repaginate(nullptr);
  m_score->Repaginate(nullptr);
  EndJobStep(nullptr);
}

int CScoreEditEngine::EditStaffProperties(const EditPoint& point, bool tablature) {
  cant::view::IObjectPropertyDialogs* dialogs = cant::view::GetObjectPropertyDialogs();
  if (!m_score || !dialogs) return cant::view::IObjectPropertyDialogs::kStaffCancelled;
  // The page is selected before the staff, so that the staff is looked up on the page under the
  // point. Clearing the drag kind ends any drag before the dialog opens.
  SelectPageAt(point);
  SelectStaffAt(point);
  m_dragKind = 0;
  CStaffLayout* row = GetStaffRow();
  CStaff* staff = row ? row->GetStaff() : nullptr;
  if (!staff) return cant::view::IObjectPropertyDialogs::kStaffCancelled;
  // Where the staff was picked: its first bar on the line and the line's bar columns.
  cant::view::IObjectPropertyDialogs::StaffPick pick;
  pick.lineMeasure = row->GetFirstRowMeasure();
  if (pick.lineMeasure) pick.spacing = pick.lineMeasure->GetParam(CMeasure::kLineSpacing);
  if (const CSystemLayout* line = GetLine()) {
    if (const CSystem* first = line->GetFirstSystem()) pick.firstColumn = first->GetIndex();
    if (const CSystem* last = line->GetLastSystem()) pick.lastColumn = last->GetIndex();
  }
  pick.minimizeReformat = DocumentSetting(m_score, kSettingMinimizeReformat, 0) != 0;
  IEditEngineHost* host = m_host;
  const auto result = dialogs->EditStaff(*staff, pick, tablature, m_transaction, [host](bool busy) {
    if (host) host->SetDocumentBusy(busy);
  });
  // The dialog receives the transaction and makes the changes itself; pagination is needed only
  // when it reports that they were applied.
  if (result == cant::view::IObjectPropertyDialogs::kStaffApplied) RepaginatePart();
  return result;
}

CStaff* CScoreEditEngine::PercussionMapStaff() {
  CPart* part = m_score ? GetPart() : nullptr;
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return nullptr;
  // The first percussion staff in the part stands for all of them when a map is chosen; a part
  // without one gives null and the command ends.
  for (CStaff* staff : grid->GetStaves())
    if (staff && staff->IsPercussionStaff()) return staff;
  return nullptr;
}

bool CScoreEditEngine::EditPercussionMap() {
  cant::view::IObjectPropertyDialogs* dialogs = cant::view::GetObjectPropertyDialogs();
  CStaff* staff = PercussionMapStaff();
  CStaffVoiceMap map;
  // The checks run from left to right, so the dialog is asked only when both it and a staff exist.
  // A cancelled choice leaves the score untouched.
  if (!dialogs || !staff || !dialogs->ChoosePercussionMap(*staff, map)) return false;
  // The map is the part's: every percussion staff takes it, with this staff's lines.
  return ApplyPercussionMapJob(map, staff);
}

bool CScoreEditEngine::ApplyStaffPropertiesJob(CStaff* staff, const StaffPropertiesOptions& o) {
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  // The staff has to belong to the current part, since its index in the grid is used below to find
  // its measures.
  if (!grid || !staff || grid->IndexOfStaff(staff) == CSystemManager::kNotFound) return false;
  CUndoTransaction* undo = m_transaction;
  // The column range of the scope.
  const CSystemLayout* line = GetLine();
  const CSystem* lineFirst = line ? line->GetFirstSystem() : nullptr;
  const CSystem* lineLast = line ? line->GetLastSystem() : nullptr;
  // Scope 0 means all staves and 1 this staff, both over all columns; 2 runs from the current
  // line's first column to the end and 3 covers the line alone. With 40 columns and a line of
  // columns 8 to 11, scope 2 gives 8 to 39 and scope 3 gives 8 to 11.
  int32_t first = 0, last = grid->GetSystemCount() - 1;
  if ((o.scope == 2 || o.scope == 3) && lineFirst) first = lineFirst->GetIndex();
  if (o.scope == 3 && lineLast) last = lineLast->GetIndex();
  std::vector<CStaff*> staves;
  if (o.scope == 0)
    for (CStaff* s : grid->GetStaves()) {
      if (s) staves.push_back(s);
    }
  else
    staves.push_back(staff);
  const bool minimize = DocumentSetting(m_score, kSettingMinimizeReformat, 0) != 0;
  if (undo) undo->Begin(kStepStaffProperties);
  RunBusyJob(m_host, [&](CProgressJob& progress) {
    progress.BeginSteps(6);
    CPartLines lines(*part);
    CLineWidthSnapshot widths(nullptr, lines);
    // The widths have to be captured before the first change, while the old layout can still be
    // read.
    if (minimize) widths.Capture(false);
    // Ossia staves keep their own line spacing and are passed over, here and when staves are
    // shown.
    if (o.setSpacing)
      for (CStaff* s : staves)
        if (!s->IsOssia()) s->SetMeasureRangeParam(undo, o.lineSpacing, first, last);
    progress.Step();
    if (o.setVisibility) {
      if (o.show) {
        for (CStaff* s : staves)
          if (!s->IsOssia()) s->ShowMeasureRangeUndoable(undo, first, last, false);
      } else if (o.scope != 0) {
        const int32_t from = o.scope == 1 ? 0 : first;
        const int32_t to = o.scope == 3 ? last : grid->GetSystemCount() - 1;
        for (int32_t c = from; c <= to; ++c)
          if (CMeasure* m = grid->GetSystem(c)->GetMeasure(grid->IndexOfStaff(staff)))
            m->SetVisibleUndoable(undo, false);
      }
    }
    progress.Step();
    if (o.setNames)
      for (CStaff* s : staves) s->SetNamesUndoable(undo, o.name, o.abbreviation);
    progress.Step();
    if (o.setKind)
      for (CStaff* s : staves) {
        // Read before the conversion, which changes the answer. It decides whether the spacing
        // goes back to normal and is passed on when converting to tablature.
        const bool wasTablature = s->IsTablatureStaff();
        if (o.kind == 0) {
          if (wasTablature || s->IsPercussionStaff()) s->ConvertToNormalStaffUndoable(undo);
          if (wasTablature) s->SetMeasureRangeParam(undo, kNormalSpacingAfterTabs, first, last);
        } else if (o.kind == 1) {
          if (!s->IsPercussionStaff()) s->ConvertToPercussionUndoable(undo);
        } else if (s->ConvertToTablatureUndoable(undo, o.strings, wasTablature)) {
          s->SetMeasureRangeParam(undo, kTablatureSpacing, first, last);
        }
      }
    // The clef and key context of the changed staves.
    if (o.setKind) grid->RebuildContextChains();
    progress.Step();
    // Applied after the changes to spacing, visibility, names and kind, but before spreading,
    // which deliberately gives the lines new contents.
    if (minimize) widths.Apply(undo);
    progress.Step();
    if (o.spread) {
      // Spreading starts from lines that already reflect the changes made above.
      part->Repaginate();
      part->SpreadSystemsEvenly(undo, first, last, std::max(1, o.barsPerLine));
    }
    progress.Step();
    progress.EndSteps();
    return 0;
  });
  EndJobStep(part);
  return true;
}

namespace {

// The first bar of the staff that decides its line setting (line count, pitch offset, hidden
// lines).
const CMeasure* FirstBar(const CStaff& staff) {
  // Leading columns without a measure are skipped; a staff with no measure at all gives null, and
  // its line setting is then neither read nor changed.
  for (int32_t c = 0; c < staff.GetMeasureCount(); ++c)
    if (const CMeasure* m = staff.GetMeasure(c)) return m;
  return nullptr;
}

bool SameLineSetting(const CMeasure& a, const CMeasure& b) {
  // All three parameters must agree, because SetLineParamsRangeUndoable writes them together.
  for (const int32_t p : {CMeasure::kLineCount, CMeasure::kPitchOffset, CMeasure::kHiddenLineMask})
    if (a.GetParam(p) != b.GetParam(p)) return false;
  return true;
}

}  // namespace

bool CScoreEditEngine::ApplyPercussionMapJob(const CStaffVoiceMap& map, const CStaff* templateStaff) {
  CPart* part = GetPart();
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return false;
  std::vector<CStaff*> drums;
  for (CStaff* s : grid->GetStaves())
    if (s && s->IsPercussionStaff()) drums.push_back(s);
  // Without a percussion staff the job ends before any undo step or busy mark.
  if (drums.empty()) return false;
  CUndoTransaction* undo = m_transaction;
  // The model staff is normally among the staves below. It then compares equal with itself, so its
  // line setting is not written while the others still read from it.
  const CMeasure* model = templateStaff ? FirstBar(*templateStaff) : nullptr;
  RunBusyJob(m_host, [&](CProgressJob& progress) {
    progress.SetTextId(kProcessingText);
    progress.BeginSteps(static_cast<int>(drums.size()));
    for (CStaff* staff : drums) {
      // Each staff gets an undo step of its own, so a part with three percussion staves yields
      // three steps.
      if (undo) undo->Begin(kStepStaffProperties);
      const CMeasure* first = FirstBar(*staff);
      if (model && first && !SameLineSetting(*first, *model))
        staff->SetLineParamsRangeUndoable(undo, 0, staff->GetMeasureCount() - 1, model->GetParam(CMeasure::kLineCount),
                                          model->GetParam(CMeasure::kPitchOffset),
                                          model->GetParam(CMeasure::kHiddenLineMask));
      // The map is set before the measures are refreshed, so that they are rebuilt with the new
      // one; pagination follows while the undo step is still open.
      staff->SetVoiceMapUndoable(undo, map);
      staff->RefreshMeasures(undo);
      part->Repaginate();
      if (undo) undo->End();
      progress.Step();
    }
    progress.EndSteps();
    return 0;
  });
  // EndJobStep is not used here because it would end an undo step, and each staff's step was
  // already closed in the loop.
  if (m_score) {
    m_score->Repaginate(part);
    m_score->RebuildPageList();
  }
  m_layoutStamp = 0;
  if (m_host) m_host->UpdateAllViews();
  return true;
}
