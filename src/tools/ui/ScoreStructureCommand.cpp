/*
 * Connects the score structure dialog to the application. Installation registers the command
 * handler and a maker callback that fills a document from the current CScoreStructure4, while a
 * run gathers the open scores, shows the dialog and, once accepted, turns its stored structure
 * into records that drive the creation of new documents.
 */
#include "tools/ui/ScoreStructureCommand.h"

#include <vector>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/Document.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "base/PropertiesOwner.h"
#include "tools/structure/ScoreStructure.h"
#include "tools/structure/ScrStrucRecords.h"
#include "tools/ui/ScoreStructureDialog.h"
#include "view/Cantorelle4Doc.h"

namespace {

struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};

}  // namespace

void RunScoreStructureCommand(CWinApp* winApp, void (*prepare)(CScrStrucDlg& dialog)) {
  auto* app = dynamic_cast<CCantorelle4App*>(winApp);
  if (!app) return;
  std::vector<ScrStrucSource> sources;
  if (CDocTemplate* scores = app->GetTemplate(kScoreTemplate))
    for (const auto& document : scores->GetDocuments())
      if (auto* doc = dynamic_cast<CCantorelle4Doc*>(document.get()); doc && doc->GetScore())
        sources.push_back({doc, doc->GetScore(), doc->GetTitle()});

  CScrStrucDlg dialog(app->GetMainWnd());
  CScrStrucModel model(dialog.Model().Stored(), sources, cant::GetAppProperties());
  if (prepare) {
    // Showing without exec() starts no modal loop, so prepare must itself accept the dialog;
    // otherwise result() is not Accepted and the run ends below.
    dialog.show();
    prepare(dialog);
  } else {
    dialog.exec();
  }
  if (dialog.result() != QDialog::Accepted) return;

  std::vector<CScrStrucDoc> records;
  model.BuildRecords(dialog.Model().Stored(), records);
  // The flag brackets the whole build, and the inner scope destroys the structure before the flag
  // is cleared.
  app->SetStructureBuilding(true);
  {
    CScoreStructure4 structure;
    // The request flag is raised just around OnFileNew, then masked out so that other request bits
    // survive.
    structure.ApplyToNewDocuments(records, [app] {
      app->AddRequestFlags(REQ_SCORE_STRUCTURE);
      app->OnFileNew();
      app->SetRequestFlags(app->GetRequestFlags() & ~REQ_SCORE_STRUCTURE);
      return true;
    });
  }
  app->SetStructureBuilding(false);
  if (CDocTemplate* scores = app->GetTemplate(kScoreTemplate))
    for (const auto& document : scores->GetDocuments()) document->UpdateAllViews(nullptr);
}

void InstallScoreStructureCommand(CWinApp* app) {
  CCantorelle4Doc::SetScoreStructureMaker([](CCantorelle4Doc& doc) {
    CScoreStructure4* structure = CScoreStructure4::Current();
    return structure && structure->BuildScore(&doc) == 1;
  });
  if (!app) return;
  // The using-declaration makes MapCommand nameable here, yet the pointer still belongs to
  // CCmdTarget, so it can be called on app.
  auto map = &CommandMapAccess::MapCommand;
  (static_cast<CCmdTarget*>(app)->*map)(ID_SCORE_STRUCTURE, [app](UINT) { RunScoreStructureCommand(app); },
                                        [](CCmdUI& ui) { ui.Enable(true); });
}
