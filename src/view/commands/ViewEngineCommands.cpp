// The notation view's commands that run the edit engine's graph and score jobs.
#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "base/StringTable.h"
#include "files/Recovery.h"
#include "app/shell/ShellServices.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "score/tree/Score.h"
#include "view/ScanViewOwner.h"
#include "view/ZoomWnd.h"
#include "view/commands/StartupActions.h"

namespace {

constexpr UINT kCmdResetVelocities = 32991;
constexpr UINT kCmdFirstVelocityNormalize = 33140;  // to 33143: 20, 40, 60, 80 %
constexpr UINT kCmdFirstTempoNormalize = 33144;     // to 33147
constexpr UINT kCmdApplyAutoSpacing = 63545;
constexpr UINT kCmdApplyAutoBeaming = 63546;

double Fraction(UINT id, UINT first) { return 0.2 * static_cast<double>(id - first + 1); }

}  // namespace

void CCantorelle4View::MapEngineCommands() {
  const auto withEngine = [this](CCmdUI& ui) { ui.Enable(m_engine != nullptr && !IsImagePane()); };
  for (const bool tempo : {false, true})
    MapCommand(
        tempo ? ID_TEMPO : ID_VELOCITY,
        [this, tempo](UINT) {
          if (m_engine) m_engine->ChooseGraph(tempo ? CScoreEditEngine::kGraphTempo : CScoreEditEngine::kGraphVelocity);
        },
        [this, tempo](CCmdUI& ui) {
          ui.Enable(m_engine != nullptr && !IsImagePane());
          ui.SetCheck(m_engine && (tempo ? m_engine->IsTempoGraphShown() : m_engine->IsVelocityGraphShown()) ? 1 : 0);
        });
  MapCommand(kCmdResetVelocities, [this](UINT) {
    if (m_engine) m_engine->ResetVelocities();
  }, withEngine);
  MapCommandRange(kCmdFirstVelocityNormalize, kCmdFirstVelocityNormalize + 3, [this](UINT id) {
    if (m_engine) m_engine->NormalizeVelocities(Fraction(id, kCmdFirstVelocityNormalize));
  }, withEngine);
  MapCommandRange(kCmdFirstTempoNormalize, kCmdFirstTempoNormalize + 3, [this](UINT id) {
    if (m_engine) m_engine->NormalizeTempi(Fraction(id, kCmdFirstTempoNormalize));
  }, withEngine);
  MapCommand(kCmdApplyAutoSpacing, [this](UINT) {
    if (m_engine) m_engine->ApplyAutoSpacing();
  }, withEngine);
  MapCommand(kCmdApplyAutoBeaming, [this](UINT) {
    if (m_engine) m_engine->ApplyAutoBeams();
  }, withEngine);
}

CPoint CCantorelle4View::GetScrollLimit() const { return {GetScrollMax(SB_HORZ), GetScrollMax(SB_VERT)}; }

void CCantorelle4View::ShowMessage(uint32_t stringId) { cant::fw::ShowMessageBox(cant::LoadString(stringId)); }

void CCantorelle4View::RunStartupActions(CCantorelle4Doc& doc) {
  cant::view::CStartupActions::Hooks hooks;
  hooks.offerRecovery = [] { PostRecoveryMessage(); };
  hooks.sendCommand = [](void* view, unsigned id) { static_cast<CCantorelle4View*>(view)->OnCmdMsg(id); };
  hooks.view = this;
  // Unify Signatures after recognition: the command as the navigator sends it.
  hooks.unify = [](void*) {
    if (CMainFrame* frame = g_app ? g_app->GetMainFrame() : nullptr) frame->RouteCommand(ID_UNIFY_SIGNATURES);
  };
  cant::view::CStartupActions::Run(doc, hooks);
}

void CCantorelle4View::TakeScannedLayout() {
  const CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  m_scannedLayoutAtPress = score && score->GetParam(0);
}

void CCantorelle4View::AfterLayoutChange() {
  const CScore* score = m_engine ? m_engine->GetScore() : nullptr;
  // The pages no longer look like the scanned ones: the scans are shown beside them.
  if (m_scannedLayoutAtPress && score && !score->GetParam(0) && m_scanView) {
    cant::view::CZoomWnd* magnifier = cant::view::CZoomWnd::Get();
    if (magnifier && !magnifier->isVisible()) m_scanView->OnCommand(cant::view::CScanViewOwner::kCmdToggle);
  }
  CCantorelle4Doc* doc = GetScoreDocument();
  CCantorelle4Doc::IMidiCompanions* companions = CCantorelle4Doc::GetMidiCompanions();
  if (doc && companions && companions->HasPlayRangeDialog()) companions->RetargetPlayRangeDialog(doc->GetMidi());
}

bool CCantorelle4View::FormatScore(const CScoreEditEngine::FormatScoreOptions& options) {
  if (!m_engine) return false;
  TakeScannedLayout();
  const bool done = m_engine->FormatScoreJob(options);
  UpdateAllViews();
  AfterLayoutChange();
  return done;
}

void CCantorelle4View::OnStartupTimer() {
  // A document opening (from the task window or not) takes the task window away.
  if (GetShellServices().closeTaskDialogIfOpen) GetShellServices().closeTaskDialogIfOpen();
  // The start-up actions wait until the document is ready; they run once.
  CCantorelle4Doc* doc = GetScoreDocument();
  if (doc && !doc->IsReady()) return;
  StopTimer(kStartupTimer);
  if (IsImagePane() || !doc) return;
  RunStartupActions(*doc);
}
