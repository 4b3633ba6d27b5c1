// The notation view's commands that run the edit engine's graph and score jobs.
#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "base/StringTable.h"
#include "files/Recovery.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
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
