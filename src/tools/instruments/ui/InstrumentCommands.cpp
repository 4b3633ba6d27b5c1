/*
 * Maps three menu commands on the application and runs their dialogs for the active view. The
 * template and drum track commands need a score view and, when accepted, change the score through
 * the document's transaction and then refresh the document's views. The pattern command needs only
 * a document with a MIDI form, whichever view shows it. InstallInstrumentCommands also registers
 * the drum pattern and instrument settings hooks.
 */
#include "tools/instruments/ui/InstrumentCommands.h"

#include "app/framework/CommandIds.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "tools/drums/DrumCapture.h"
#include "tools/drums/ScoreSteps.h"
#include "tools/drums/ui/DrumPatternDocuments.h"
#include "tools/drums/ui/DrumTrackDialogs.h"
#include "tools/instruments/ui/InstrumentSettingsDialog.h"
#include "tools/instruments/ui/InstrumentTemplatesDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"

namespace {

constexpr UINT kIdInstrumentTemplates = 32816;
constexpr UINT kIdCreateDrumPattern = 22466;

// The using declaration makes MapCommand nameable here, while a pointer to it still has the type
// of a CCmdTarget member and so can be called on any CCmdTarget.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};

// Null when no view is active or the active one is of another kind, which is also what greys the
// commands.
CCantorelle4View* ActiveScoreView() { return dynamic_cast<CCantorelle4View*>(GetAppActiveView()); }

CCantorelle4Doc* DocumentOf(CCantorelle4View& view) { return dynamic_cast<CCantorelle4Doc*>(view.GetDocument()); }

void EditInstrumentTemplates(CCantorelle4View& view) {
  CCantorelle4Doc* doc = DocumentOf(view);
  CScore* score = doc ? doc->GetScore() : nullptr;
  if (!score) return;
  CInstrumentTemplatesDialog dialog(score->GetInstrumentTable(), &view);
  if (dialog.exec() != QDialog::Accepted) return;
  drums::ChangeScoreVoices(*doc->GetTransaction(), *score, dialog.Model().Table());
  doc->UpdateAllViews(nullptr);
}

void EditDrumTrack(CCantorelle4View& view) {
  CCantorelle4Doc* doc = DocumentOf(view);
  CScore* score = doc ? doc->GetScore() : nullptr;
  if (!score || score->GetPartCount() == 0) return;
  std::vector<std::string> parts;
  // Stays -1 when no part is the score's drum part.
  int32_t drumPart = -1;
  for (int32_t i = 0; i < score->GetPartCount(); ++i) {
    parts.push_back(score->GetPart(i)->GetName());
    if (score->GetPart(i) == score->GetDrumPart()) drumPart = i;
  }
  drums::CSelectAutoDrumModel model(score->GetDrumTrack(), parts, drumPart, drums::FindDrumStyles());
  CSelectAutoDrumDialog dialog(model, &view);
  const int result = dialog.exec();
  // "Modify" and "New Pattern" leave the score alone and open a drum-pattern document.
  if (result == drums::CSelectAutoDrumModel::kResultModify) {
    drums::OpenDrumPatternDocument(dialog.ModifiedStyle());
    return;
  }
  if (result == drums::CSelectAutoDrumModel::kResultNewPattern) {
    drums::OpenNewDrumPatternScore();
    return;
  }
  // Reached by results other than the two above; anything but Accepted leaves the score as it was.
  if (result != QDialog::Accepted) return;
  drums::ChangeDrumTrack(*doc->GetTransaction(), *score, model.Result(), score->GetPart(model.ChosenPart()));
  doc->UpdateAllViews(nullptr);
}

// Accepts any kind of view, unlike ActiveScoreView, so the pattern command also works from views
// that are not score views.
CCantorelle4Doc* ActiveDocument() {
  CView* view = GetAppActiveView();
  return view ? dynamic_cast<CCantorelle4Doc*>(view->GetDocument()) : nullptr;
}

// "Create Automatic Drum Track Pattern": a style from drum notes of the document's MIDI form.
void CreateDrumPattern(CCantorelle4Doc& doc) {
  CMidi* song = doc.GetMidi();
  if (!song) return;
  drums::CaptureSource capture = drums::MakeCaptureSource(*song);
  CDrumTrackCreateDialog::Source source{capture.trackNames, capture.systems, capture.notes};
  CDrumTrackCreateDialog dialog(std::move(source), GetAppActiveView());
  dialog.exec();
}

}  // namespace

void InstallInstrumentCommands(CWinApp* app) {
  SetDrumPatternSequenceFactory(&drums::MakeDrumPatternSequence);
  drums::InstallDrumPatternDocuments();
  InstallInstrumentSettingsDialog();
  // Without an application the hooks above are still installed and just the command mapping is
  // left out.
  if (!app) return;
  auto map = &CommandMapAccess::MapCommand;
  // The handlers look the view up again themselves, since this test only sets the state of the
  // menu item.
  const auto enabled = [](CCmdUI& ui) { ui.Enable(ActiveScoreView() != nullptr); };
  (static_cast<CCmdTarget*>(app)->*map)(kIdInstrumentTemplates, [](UINT) {
    if (CCantorelle4View* view = ActiveScoreView()) EditInstrumentTemplates(*view);
  }, enabled);
  (static_cast<CCmdTarget*>(app)->*map)(kIdCreateDrumPattern, [](UINT) {
    if (CCantorelle4Doc* doc = ActiveDocument()) CreateDrumPattern(*doc);
  }, [](CCmdUI& ui) { ui.Enable(ActiveDocument() != nullptr && ActiveDocument()->GetMidi() != nullptr); });
  (static_cast<CCmdTarget*>(app)->*map)(ID_AUTO_DRUM_TRACK, [](UINT) {
    if (CCantorelle4View* view = ActiveScoreView()) EditDrumTrack(*view);
  }, enabled);
}
