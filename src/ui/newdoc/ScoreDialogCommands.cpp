/*
 * Runs four score-window dialogs and applies their answers. Each handler gets an engine with a
 * score and a part from ReadyEngine, fills a dialog model from the present state and runs the
 * dialog modally; a dialog that is not accepted leaves the score and the position alone. Go To
 * then moves a view, while the header, format and unify handlers change the score and end with
 * AfterScoreChange, which has to follow the edits because it lays out and repaints from the
 * changed data. Unification works on one part through UnifyPart and its helpers, which share the
 * caller's transaction.
 */
#include "ui/newdoc/ScoreDialogCommands.h"

#include <QDialog>
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "ui/newdoc/SmallDialogs.h"
#include "undo/ScorePartOperations.h"
#include "undo/SettingOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/CommandSettings.h"

namespace {

constexpr UINT kCmdGoTo = 32876;
constexpr UINT kCmdScoreHeader = 32888;
constexpr UINT kCmdFormatScore = 32947;
constexpr UINT kStepChangeHeader = 44103;
constexpr UINT kStepUnifyScore = 44157;
constexpr UINT kPrefLengthUnit = 48;
// CUnifyScoreDlgModel::kPrefLaunchAfterRecognition holds the same number; change the two together.
constexpr UINT kPrefUnifyAfterRecognition = 530;
constexpr UINT kStringCentimetres = 52001;
constexpr UINT kStringInches = 52000;
constexpr int32_t kTitleStyle = 2;
constexpr int32_t kComposerStyle = 3;

// Makes MapCommand nameable from outside the class hierarchy. No object of this type is created:
// its address is taken through the using-declaration and still has the type of a CCmdTarget
// member, so it can be applied to the application.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};

CCantorelle4View* ActiveScoreView() { return dynamic_cast<CCantorelle4View*>(GetAppActiveView()); }

// The view's engine with a score and a current part, else null.
CScoreEditEngine* ReadyEngine(CCantorelle4View& view) {
  // The handlers dereference the score and the part without testing them again, so all three tests
  // have to stay here.
  CScoreEditEngine* engine = view.GetEngine();
  return engine && engine->GetScore() && engine->GetPart() ? engine : nullptr;
}

// Score units shown in the length unit, rounded to three decimals.
double ShownLength(int32_t units, bool centimetres) {
  // Score units per length unit: 3600 to a centimetre and 9144 to an inch, and 9144 / 3600 = 2.54.
  const double divisor = centimetres ? 3600.0 : 9144.0;
  // Adding a half before the floor rounds to the nearest thousandth: 1000 units are 0.27778 cm,
  // 277.78 + 0.5 floors to 278, shown as 0.278.
  return std::floor(units / divisor * 1000 + 0.5) / 1000;
}

// Brings pages, placement and views up to date after an edit, in that order, so that the views
// repaint from the new layout. Engine and score are optional here: without them the document is
// still marked as modified and its views updated.
void AfterScoreChange(CCantorelle4View& view, CPart* part) {
  CScoreEditEngine* engine = view.GetEngine();
  if (CScore* score = engine ? engine->GetScore() : nullptr) {
    score->Repaginate(part);
    score->RebuildPageList();
  }
  if (engine) engine->RebuildPlacement();
  if (CDocument* doc = view.GetDocument()) {
    doc->SetModifiedFlag(true);
    doc->UpdateAllViews(nullptr, 0, nullptr);
  }
  view.update();
}

// ---- Unification ---------------------------------------------------------------------------

// Every staff like its first visible bar's key signature (none: no accidentals, sharps).
void ResetKeySignatures(CStaff& staff, CUndoTransaction* transaction) {
  int32_t count = 0, kind = 128;
  // Count and kind are copied out before the deletion below, since the chunk they come from may be
  // among those deleted. The visible bar need not be bar 0, yet the new signature goes into bar 0
  // so that it holds from the start of the staff.
  if (const CMeasure* visible = staff.GetFirstVisibleMeasure())
    if (const CKeySignatureChunk* key = visible->GetKeySignature()) {
      count = key->GetCount();
      kind = key->GetAccidentalKind();
    }
  CMeasure* first = staff.GetMeasure(0);
  // Leaving before the deletion keeps a staff without bars untouched.
  if (!first) return;
  staff.DeleteKeySignaturesUndoable(transaction);
  if (CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(
          transaction, first, score_tree::NewObjectId(transaction, *first)))
    score_tree::ChangeKeySignatureUndoable(transaction, key, count, kind, true);
  staff.RebuildKeySignatureChain();
}

// Every bar column like its topmost visible bar: the key signature starting there is the
// model; without one starting there the column's others lose theirs.
void UnifyColumnKeySignatures(CSystemManager& grid, CUndoTransaction* transaction) {
  for (CSystem* column : grid.GetSystems()) {
    if (!column) continue;
    const std::vector<CMeasure*>& measures = column->GetMeasures();
    CMeasure* modelMeasure = nullptr;
    for (CMeasure* m : measures)
      if (m && m->IsVisible()) {
        modelMeasure = m;
        break;
      }
    // With no visible bar in the column its first entry serves as model; an empty column, or a
    // null first entry, is skipped.
    if (!modelMeasure && !measures.empty()) modelMeasure = measures.front();
    if (!modelMeasure) continue;
    // A bar can report a key signature that began earlier, so ownership decides whether one starts
    // here. The model bar itself is not edited.
    const CKeySignatureChunk* model = modelMeasure->IsKeySignatureOwner() ? modelMeasure->GetKeySignature() : nullptr;
    const int32_t count = model ? model->GetCount() : 0;
    const int32_t kind = model ? model->GetAccidentalKind() : 0;
    // Works on a copy of the list, so edits to the column cannot disturb the loop. Say the top bar
    // starts a signature of 2, the second one of 3 and the third none: the second is changed to 2
    // and the third gets a new one of 2. If the top bar starts none, the second loses its own and
    // the third stays as it is.
    for (CMeasure* m : std::vector<CMeasure*>(measures)) {
      if (!m || m == modelMeasure) continue;
      CKeySignatureChunk* own = m->IsKeySignatureOwner() ? m->GetKeySignature() : nullptr;
      if (own && model)
        score_tree::ChangeKeySignatureUndoable(transaction, own, count, kind, true);
      else if (own)
        own->DeleteUndoable(transaction, 0);
      else if (model)
        if (CKeySignatureChunk* made =
                score_tree::InsertKeySignatureUndoable(transaction, m, score_tree::NewObjectId(transaction, *m)))
          score_tree::ChangeKeySignatureUndoable(transaction, made, count, kind, true);
    }
  }
  // Runs once after the last column, because the edits above touch single bars while the chain
  // belongs to a whole staff.
  for (CStaff* staff : grid.GetStaves())
    if (staff) staff->RebuildKeySignatureChain();
}

// A time signature equal to the one in force before it goes.
void RemoveRepeatedTimeSignatures(CSystemManager& grid, CUndoTransaction* transaction) {
  // The signature in force, moved on only when a different one is met. For 4/4, 4/4, 3/4, 4/4 the
  // second is deleted, 3/4 becomes the held one, and the last 4/4 stays because it differs from
  // 3/4. A deleted chunk is never the held one, so this pointer is not the one being removed.
  const CTimeSignatureChunk* held = nullptr;
  for (CSystem* column : std::vector<CSystem*>(grid.GetSystems())) {
    if (!column || !column->BeginsTimeSignature()) continue;
    CTimeSignatureChunk* signature = column->GetTimeSignature();
    if (!signature || signature == held) continue;
    if (held && held->GetNumerator() == signature->GetNumerator() &&
        held->GetDenominator() == signature->GetDenominator())
      score_tree::DeleteTimeSignatureUndoable(transaction, signature);
    else
      held = signature;
  }
}

// Every staff restarts from its first visible bar's opening clef (treble when none).
void ResetClefs(CStaff& staff, CUndoTransaction* transaction) {
  int32_t kind = 1;
  // Read before the deletion below, which may remove this very clef; a visible bar without an
  // opening clef leaves the default in place.
  if (const CMeasure* visible = staff.GetFirstVisibleMeasure())
    if (const CClefChunk* clef = visible->GetOpeningClef()) kind = clef->GetKind();
  CMeasure* first = staff.GetMeasure(0);
  if (!first) return;
  staff.DeleteClefsUndoable(transaction);
  const uint32_t id = score_tree::NewObjectId(transaction, *first);
  if (CClefChunk* clef = score_tree::InsertClefUndoable(transaction, first, 0, id)) clef->SetKindUndoable(transaction, kind);
}

// Every bar column takes the model column's line settings and its bars' spacing, staff by
// staff.
void UnifySpacing(CSystemManager& grid, const CSystem& model, CUndoTransaction* transaction) {
  for (CSystem* column : grid.GetSystems()) {
    if (!column || column == &model) continue;
    // Parameter 0 is the distance Format Score shows as the spacing between systems. Parameter 1,
    // shown there as the indent, is not copied, so each line keeps its own.
    column->SetFavouriteParamUndoable(transaction, 0, model.GetParam(0));
    // Bars are paired by row, and the shorter column sets the limit: a model of 3 bars leaves the
    // fourth row of a taller column alone.
    for (int32_t row = 0; row < column->GetMeasureCount() && row < model.GetMeasureCount(); ++row) {
      CMeasure* m = column->GetMeasure(row);
      const CMeasure* pattern = model.GetMeasure(row);
      if (m && pattern) m->SetSpacingUndoable(transaction, pattern->GetParam(0), pattern->GetParam(1), pattern->GetParam(2));
    }
  }
}

}  // namespace

// Applies the passes in a fixed order, each reading what the one before it left. Removing
// duplicates does not depend on the options; the other passes each have their own switch. Key
// basis 1 works along each staff, any other value down each bar column. A null spacing model skips
// the spacing pass, and a part without a system manager is left unchanged. The caller opens and
// closes the transaction.
void UnifyPart(CPart& part, const CUnifyScoreDlgModel& o, const CSystem* spacingModel, CUndoTransaction* transaction) {
  CSystemManager* grid = part.GetSystemManager();
  if (!grid) return;
  for (CStaff* staff : grid->GetStaves())
    if (staff) staff->RemoveDuplicateKeySignatures(transaction);
  grid->RemoveRedundantClefs(transaction);
  if (o.keys) {
    if (o.keyBasis == 1) {
      for (CStaff* staff : grid->GetStaves())
        if (staff) ResetKeySignatures(*staff, transaction);
    } else {
      UnifyColumnKeySignatures(*grid, transaction);
    }
  }
  if (o.times) RemoveRepeatedTimeSignatures(*grid, transaction);
  if (o.clefs)
    for (CStaff* staff : grid->GetStaves())
      if (staff) ResetClefs(*staff, transaction);
  if (o.spacing && spacingModel) UnifySpacing(*grid, *spacingModel, transaction);
}

// ---- Go To ---------------------------------------------------------------------------------------

int RunGoTo(CCantorelle4View& view) {
  CScoreEditEngine* engine = ReadyEngine(view);
  if (!engine) return QDialog::Rejected;
  CScore* score = engine->GetScore();
  CPart* part = engine->GetPart();
  // A status-bar pane asks for its kind (part, page or bar) once.
  int request = 0;
  if (g_app) {
    // The request sits in the flag bits under REQ_GOTO_FIELD, shifted down by 8 to give 0 to 3.
    // Clearing it before the dialog runs means that a cancelled dialog uses it up too.
    const DWORD flags = g_app->GetRequestFlags();
    request = static_cast<int>((flags & REQ_GOTO_FIELD) >> 8);
    g_app->SetRequestFlags(flags & ~REQ_GOTO_FIELD);
  }
  CGotoDlgModel model(request);
  // The dialog counts from 1, the engine's indexes from 0: part index 2 of 5 is shown as 3 in the
  // range 1 to 5.
  model.values[CGotoDlgModel::kPart] = {1, std::max(1, score->GetPartCount()), engine->GetPartIndex() + 1};
  model.values[CGotoDlgModel::kPage] = {1, std::max<int>(1, static_cast<int>(score->GetPages().size())),
                                        engine->GetPageIndex() + 1};
  const CSystemManager* grid = part->GetSystemManager();
  const int firstBar = grid ? grid->GetFirstBarNumber() : 1;
  // The upper bound is raised to firstBar where needed because std::clamp below requires its
  // bounds in order.
  const int lastBar = grid ? std::max(firstBar, grid->GetLastBarNumber()) : 1;
  const CSystemLayout* line = engine->GetLine();
  const CSystem* column = line ? line->GetFirstSystem() : nullptr;
  model.values[CGotoDlgModel::kMeasure] = {firstBar, lastBar,
                                           std::clamp(column ? column->GetBarNumber() : firstBar, firstBar, lastBar)};
  CGotoDlg dialog(model, &view);
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  const int kind = model.GetKind();
  const int number = model.values[kind].current;
  CCantorelle4View* target = &view;
  if (model.newView) {
    // A new window on the same document goes there.
    CDocument* doc = view.GetDocument();
    // Should the document, its template or the new frame be missing, the target stays the present
    // view and the move happens there.
    CDocTemplate* docTemplate = doc ? doc->GetDocTemplate() : nullptr;
    if (CMDIChildWnd* frame = docTemplate ? docTemplate->CreateNewFrame(doc) : nullptr) {
      docTemplate->InitialUpdateFrame(frame, doc, true);
      for (CView* v : doc->GetViews())
        if (v->GetParentFrame() == frame)
          if (auto* score_view = dynamic_cast<CCantorelle4View*>(v)) target = score_view;
    }
  }
  // Asked again for the target, since a new window has an engine of its own, which may not be
  // ready; then nothing moves.
  if (CScoreEditEngine* goer = ReadyEngine(*target)) {
    goer->GoToPosition(kind, number);
    // The status bar's part and page follow.
    target->UpdateAllViews();
  }
  return result;
}

// ---- Header --------------------------------------------------------------------------------------

int RunScoreHeader(CCantorelle4View& view) {
  CScoreEditEngine* engine = ReadyEngine(view);
  if (!engine) return QDialog::Rejected;
  CScore* score = engine->GetScore();
  CPart* part = engine->GetPart();
  CFirstPageDlgModel model;
  model.title = score->GetTitle();
  model.composer = score->GetComposer();
  model.partName = part->GetName();
  model.showTitle = part->GetTitleFlag();
  model.showComposer = part->GetComposerFlag();
  CFirstPageDlg dialog(model, &view);
  // A copy of the score's styles. The dialog's answers go into this copy, and the score takes it
  // over only after OK.
  CETextStyleMgr styles = score->GetTextStyles();
  styles.CompleteFixedStyles();
  if (const auto* s = styles.GetStyle(kTitleStyle)) dialog.titleStyle = *s;
  if (const auto* s = styles.GetStyle(kComposerStyle)) dialog.composerStyle = *s;
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  CUndoTransaction* transaction = engine->GetTransaction();
  if (transaction) transaction->Begin(kStepChangeHeader);
  setting_edits::SetTitleComposerUndoable(transaction, *score, model.title, model.composer);
  part->SetNameUndoable(transaction, model.partName);
  part->SetParamUndoable(transaction, CPart::kParamTitleFlag, model.showTitle ? 1 : 0);
  part->SetParamUndoable(transaction, CPart::kParamComposerFlag, model.showComposer ? 1 : 0);
  if (auto* s = styles.GetStyleMutable(kTitleStyle)) *s = dialog.titleStyle;
  if (auto* s = styles.GetStyleMutable(kComposerStyle)) *s = dialog.composerStyle;
  // Styles are written only when the copy differs, which it also does if completing the fixed
  // styles added something. When no open transaction takes the operation, the copy is assigned
  // directly and this part of the change has no undo entry.
  if (!(styles == score->GetTextStyles())) {
    if (!(transaction && transaction->IsOpen() &&
          transaction->Add(std::make_unique<COpScoreTextStylesChange>(score, styles))))
      score->GetTextStyles() = styles;
  }
  if (transaction) transaction->End();
  if (auto* doc = dynamic_cast<CCantorelle4Doc*>(view.GetDocument())) doc->LayoutAll();
  AfterScoreChange(view, nullptr);
  return result;
}

// ---- Format Score --------------------------------------------------------------------------------

int RunFormatScore(CCantorelle4View& view) {
  CScoreEditEngine* engine = ReadyEngine(view);
  if (!engine) return QDialog::Rejected;
  CScore* score = engine->GetScore();
  CPart* part = engine->GetPart();
  const bool centimetres = cant::view::AppPrefInt(kPrefLengthUnit, 1) != 0;
  CFormatScoreDlgModel model;
  model.unit = cant::LoadString(centimetres ? kStringCentimetres : kStringInches);
  const CSystemLayout* line = engine->GetLine();
  model.measures = line ? std::clamp<int>(line->GetColumnCount(), 1, 10) : 4;
  // The first page's first line's left edge, the current column's line spacing and its
  // first staff's spaces over and below.
  const CSystemManager* grid = part->GetSystemManager();
  const CSystem* first = grid ? grid->GetFirstSystem() : nullptr;
  // Falls back to the part's first column when the engine has no current line.
  const CSystem* current = line && line->GetFirstSystem() ? line->GetFirstSystem() : first;
  if (first) model.indent = ShownLength(first->GetParam(1), centimetres);
  if (current) {
    model.between = ShownLength(current->GetParam(0), centimetres);
    if (const CMeasure* m = current->GetMeasure(0)) {
      model.over = ShownLength(m->GetParam(0), centimetres);
      model.below = ShownLength(m->GetParam(1), centimetres);
    }
  }
  // The largest scale that keeps the widest and tallest content on the page.
  int32_t widest = 0, tallest = 0;
  for (const CPageLayout* page : score->GetPages()) {
    if (!page) continue;
    widest = std::max(widest, page->GetTemplate().ContentWidth());
    tallest = std::max(tallest, page->GetTemplate().ContentHeight());
  }
  // Dividing by a size in score units gives a percentage at once, and integer division rounds down
  // so the content still fits. With a width of 57000 and a height of 101600 the quotients are 120
  // and 90, so 90 is offered. Both sizes must be above zero, or the default of 100 stays.
  if (widest > 0 && tallest > 0) model.optimalPercent = std::min(6840000 / widest, 9144000 / tallest);
  CFormatScoreDlg dialog(model, &view);
  const int result = dialog.exec();
  if (result != QDialog::Accepted) return result;
  // Each value travels with its own switch, so the numbers of an unticked box are passed along
  // too. The lengths are in the unit the dialog showed, not in score units.
  CScoreEditEngine::FormatScoreOptions o;
  o.setIndent = model.setIndent;
  o.indent = model.indent;
  o.setBarsPerLine = model.setMeasures;
  o.barsPerLine = model.measures;
  o.setSpacing = model.setSpacing;
  o.spaceAbove = model.over;
  o.spaceBelow = model.below;
  o.spaceBetween = model.between;
  o.scale = model.scale;
  o.percent = model.percent;
  o.punctuate = model.punctuation;
  engine->FormatScoreJob(o);
  AfterScoreChange(view, part);
  return result;
}

// ---- Unify Score ---------------------------------------------------------------------------------

int RunUnifyScore(CCantorelle4View& view) {
  CScoreEditEngine* engine = ReadyEngine(view);
  if (!engine) return QDialog::Rejected;
  CScore* score = engine->GetScore();
  CPart* part = engine->GetPart();
  // The largest staff count among the score's parts, not just the current one, picks the preset
  // key basis.
  int most = 0;
  for (const CPart* p : score->GetParts())
    if (const CSystemManager* g = p ? p->GetSystemManager() : nullptr) most = std::max(most, int(g->GetStaffCount()));
  CUnifyScoreDlgModel model;
  model.Preset(most, cant::view::AppPrefBool(kPrefUnifyAfterRecognition, false));
  CUnifyScoreDlg dialog(model, &view);
  const int result = dialog.exec();
  // Stored before the result is tested, so the check box counts even when the dialog is cancelled.
  // It is written only if the preference set already has the item, and inverted, as the box says
  // "do not".
  if (IPropertiesOwner* app = cant::GetAppProperties()) {
    const CPropertySet* set = app->GetPreferenceSet();
    if (set && set->FindItem(kPrefUnifyAfterRecognition)) app->SetPrefBool(kPrefUnifyAfterRecognition, !model.doNotLaunch);
  }
  if (result != QDialog::Accepted) return result;
  const CSystemManager* grid = part->GetSystemManager();
  const CSystemLayout* line = engine->GetLine();
  // Basis 1 takes the part's first column, otherwise the first column of the current line. Either
  // may be null, and UnifyPart then leaves the spacing alone.
  const CSystem* model_column = model.spacingBasis == 1 ? (grid ? grid->GetFirstSystem() : nullptr)
                                                        : (line ? line->GetFirstSystem() : nullptr);
  auto* doc = dynamic_cast<CCantorelle4Doc*>(view.GetDocument());
  CUndoTransaction* transaction = engine->GetTransaction();
  if (transaction) transaction->Begin(kStepUnifyScore);
  if (doc) doc->SetBusy(true);
  // The job captures local variables by reference, so it has to finish before this function
  // returns. UnifyPart reports no progress itself; its six steps are counted together afterwards.
  CProgressJob job([&](CProgressJob& progress) {
    progress.SetTextId(kStepUnifyScore);
    progress.BeginSteps(6);
    UnifyPart(*part, model, model_column, transaction);
    progress.Step(6);
    progress.EndSteps();
    return 0;
  });
  job.Run();
  if (doc) doc->SetBusy(false);
  // The undo step is closed before the repagination below, which therefore runs outside it.
  if (transaction) transaction->End();
  AfterScoreChange(view, part);
  return result;
}

void InstallScoreDialogCommands(CWinApp* app) {
  if (!app) return;
  auto map = &CommandMapAccess::MapCommand;
  const auto enabled = [](CCmdUI& ui) {
    CCantorelle4View* view = ActiveScoreView();
    ui.Enable(view && ReadyEngine(*view));
  };
  auto on = [&](UINT id, int (*run)(CCantorelle4View&)) {
    (static_cast<CCmdTarget*>(app)->*map)(id, [run](UINT) {
      // The view is looked up when the command arrives, not when it is mapped, so it acts on
      // whichever score view is active then and does nothing without one.
      if (CCantorelle4View* view = ActiveScoreView()) run(*view);
    }, enabled);
  };
  on(kCmdGoTo, &RunGoTo);
  on(kCmdScoreHeader, &RunScoreHeader);
  on(kCmdFormatScore, &RunFormatScore);
  on(ID_UNIFY_SIGNATURES, &RunUnifyScore);
}
