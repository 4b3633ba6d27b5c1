/*
 * Runs the transpose command and the guitar chord library on the active score view, and maps both
 * on the application. For a transposition it collects bar numbers, staff names and the selected
 * measures from the score's first part, lets the dialog edit two page objects, then turns those
 * pages into transposer options and a list of measures. The job runs inside one undo transaction,
 * which is begun before the transposer is configured with it. The old key and clef are taken
 * before the dialog opens, because the dialog works on the same page object that later supplies
 * the new ones.
 */
#include "tools/ui/ToolCommands.h"

#include <algorithm>

#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "midi/model/Midi.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "tools/ChordMatching.h"
#include "tools/Transposer.h"
#include "tools/ui/GuitarChordDialog.h"
#include "tools/ui/ScoreStructureCommand.h"
#include "tools/ui/TransposeDialog.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"

using namespace transpose;

namespace {

constexpr UINT kStepTranspose = 44184;
constexpr UINT kMsgTranspositionFailed = 24744;

// The using-declaration gives MapCommand public access here. A pointer formed through it is still
// a pointer to a CCmdTarget member, so it can be applied to the application object itself.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};

CCantorelle4View* ActiveScoreView() { return dynamic_cast<CCantorelle4View*>(GetAppActiveView()); }

// The measures of the staves (all when staff < 0) in the columns first..last.
std::vector<CMeasure*> MeasuresOf(CSystemManager* grid, int staff, int first, int last) {
  // Measures come out staff by staff, and empty cells are skipped. The columns are cut to the
  // grid: with three columns, -1..5 yields 0..2, and a last below first yields nothing.
  std::vector<CMeasure*> measures;
  for (int s = 0; s < grid->GetStaffCount(); ++s) {
    if (staff >= 0 && s != staff) continue;
    for (int c = std::max(first, 0); c <= last && c < grid->GetSystemCount(); ++c)
      if (CMeasure* m = grid->GetSystem(c)->GetMeasure(s)) measures.push_back(m);
  }
  return measures;
}

void Transpose(CCantorelle4View& view) {
  auto* doc = dynamic_cast<CCantorelle4Doc*>(view.GetDocument());
  CScoreEditEngine* engine = view.GetEngine();
  CScore* score = doc ? doc->GetScore() : nullptr;
  CPart* part = score && score->GetPartCount() > 0 ? score->GetPart(0) : nullptr;
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  // An empty grid has to stop here, since the minimum and maximum of bars are dereferenced below.
  if (!doc || !engine || !grid || grid->GetSystemCount() == 0) return;

  std::vector<int> bars;
  for (int c = 0; c < grid->GetSystemCount(); ++c) bars.push_back(grid->GetSystem(c)->GetBarNumber());
  std::vector<std::string> staves;
  for (CStaff* staff : grid->GetStaves()) staves.push_back(staff->GetName());
  std::vector<CMeasure*> selected;
  if (CEditSelection* selection = engine->GetSelection(); selection && !selection->IsEmpty())
    selected = selection->Measures();
  // The measures are not assumed to be in bar order, so the ends are searched for: bars 7, 5, 6
  // give 5 and 7.
  int selectionFirst = 0, selectionLast = 0;
  if (!selected.empty()) {
    selectionFirst = selectionLast = selected.front()->GetSystem()->GetBarNumber();
    for (CMeasure* m : selected) {
      selectionFirst = std::min(selectionFirst, m->GetSystem()->GetBarNumber());
      selectionLast = std::max(selectionLast, m->GetSystem()->GetBarNumber());
    }
  }

  IPropertiesOwner* appSettings = cant::GetAppProperties();
  CTransposeSettings settings;
  if (appSettings) settings.Load(*appSettings);
  CTransposeRangePage limits(*std::min_element(bars.begin(), bars.end()), *std::max_element(bars.begin(), bars.end()),
                             staves, 0, !selected.empty(), selectionFirst, selectionLast);
  CTransposeTypePage type(&limits);
  settings.WriteToPage(type);
  CMeasure* first = !selected.empty() ? selected.front() : grid->GetSystem(0)->GetMeasure(0);
  type.ReadScoreKeyAndClef(KeyAtMeasureStart(first), ClefAtMeasureStart(first));
  // Kept before the dialog overwrites them. For a key change the transposer gets the difference,
  // so going from 2 to -1 passes -3.
  const int oldKey = type.GetKey();
  const int oldClef = type.GetClef();

  CTransposeDialog dialog(type, limits, &view);
  if (dialog.exec() == QDialog::Accepted) {
    settings.ReadFromPage(type);
    if (appSettings) settings.Save(*appSettings);
    // Choice 0 becomes -1, which MeasuresOf takes as every staff; choice 2 becomes staff index 1.
    // The voice choice below is shifted the same way.
    const int staff = limits.partChoice - 1;
    std::vector<CMeasure*> measures;
    if (limits.range == CTransposeRangePage::kSelectedArea) {
      measures = selected;
    } else if (limits.range == CTransposeRangePage::kMeasure) {
      int from = 0, through = 0;
      ResolveBarColumns(bars, limits.fromBar, limits.throughBar, from, through);
      measures = MeasuresOf(grid, staff, from, through);
    } else {
      measures = MeasuresOf(grid, staff, 0, grid->GetSystemCount() - 1);
    }
    CTransposer::Options options;
    options.fromBar = limits.fromBar;
    options.throughBar = limits.throughBar;
    options.partIndex = staff;
    options.oldKey = oldKey;
    options.newKey = type.GetKey();
    options.voice = limits.voiceChoice - 1;
    options.adjustStems = type.adjustStems;
    options.moveRests = type.moveRests;
    options.transposeSymbols = type.transposeSymbols;
    options.kind = type.GetKind();
    options.strategy = type.strategy;
    options.oldClef = oldClef;
    CTransposer transposer(score, measures, options);
    CUndoTransaction* transaction = doc->GetTransaction();
    transaction->Begin(kStepTranspose);
    // The meaning of the amount depends on the kind: a clef with octaves, a difference of keys, or
    // a number of semitones.
    switch (options.kind) {
      case kClef: transposer.Configure(transaction, type.GetClef(), type.octaves, type.askForChord); break;
      case kKey:
        transposer.Configure(transaction, type.GetKey() - oldKey, type.GetDirection(), type.askForChord);
        break;
      default: transposer.Configure(transaction, type.semitones, type.GetDirection(), type.askForChord); break;
    }
    doc->SetBusy(true);
    const int result = RunTransposeJob(transposer);
    doc->SetBusy(false);
    transaction->End();
    // The song plays the moved notes at once (the job only queued their bars).
    if (CMidi* midi = doc->GetMidi()) midi->FlushPendingUpdates(true);
    // Other job results end without a message, even if the transposer reports a failure.
    if (result == 1 && transposer.Failed())
      cant::fw::ShowMessageBox(cant::LoadString(kMsgTranspositionFailed), cant::fw::MB_ICONEXCLAMATION);
  }
  // Reached after Cancel too, so the selection is dropped and the views are redrawn either way.
  engine->DropSelection();
  doc->LayoutAll();
  doc->UpdateAllViews(nullptr);
}

void OpenChordLibrary(CCantorelle4View& view) {
  auto* doc = dynamic_cast<CCantorelle4Doc*>(view.GetDocument());
  chords::CGuchMainModel model(doc ? doc->GetProperties() : nullptr);
  CGuchMainDlg dialog(model, &view);
  dialog.exec();
  ReloadSharedChordLibrary();
}

}  // namespace

// The job's function holds the transposer by reference, so the transposer must outlive the call to
// Run.
int RunTransposeJob(CTransposer& transposer) {
  CProgressJob job([&transposer](CProgressJob& self) { return transposer.Run(&self); });
  return job.Run();
}

void InstallMusicToolCommands(CWinApp* app) {
  InstallGuitarChordDialogs();
  InstallScoreStructureCommand(app);
  if (!app) return;
  auto map = &CommandMapAccess::MapCommand;
  // The handlers look the view up again, because it is fetched at the moment of the command, not
  // when the item was enabled.
  const auto enabled = [](CCmdUI& ui) { ui.Enable(ActiveScoreView() != nullptr); };
  (static_cast<CCmdTarget*>(app)->*map)(ID_TRANSPOSE, [](UINT) {
    if (CCantorelle4View* view = ActiveScoreView()) Transpose(*view);
  }, enabled);
  (static_cast<CCmdTarget*>(app)->*map)(ID_GUITAR_CHORD_LIBRARY, [](UINT) {
    if (CCantorelle4View* view = ActiveScoreView()) OpenChordLibrary(*view);
  }, enabled);
}
