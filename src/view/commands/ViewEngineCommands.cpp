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
#include "base/PropertiesOwner.h"
#include "view/DocumentSettings.h"
#include "view/commands/StartupActions.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr UINT kCmdResetVelocities = 32991;
constexpr UINT kCmdFirstVelocityNormalize = 33140;  // to 33143: 20, 40, 60, 80 %
constexpr UINT kCmdFirstTempoNormalize = 33144;     // to 33147
constexpr UINT kCmdApplyAutoSpacing = 63545;
constexpr UINT kCmdApplyAutoBeaming = 63546;

// What the pages show: lyrics, bar numbers, chord symbols, the active staff, faulty bars.
constexpr UINT kCmdLyricsShown = 63543;
constexpr UINT kCmdLyricsHidden = 63544;
constexpr UINT kCmdFirstGraphDisplay = 32980;  // to 32983
constexpr UINT kCmdMeasureNumbers = 63591;
constexpr UINT kCmdChordNameAndFrets = 63592;
constexpr UINT kCmdChordNameOnly = 63593;
constexpr UINT kCmdChordNone = 63595;
constexpr UINT kCmdActiveStaff = 32918;
constexpr UINT kCmdErrorMeasures = 32960;
constexpr UINT kSetLyrics = 8247;          // 0 shown, 1 neither shown nor printed
constexpr UINT kSetChordSymbols = 8194;    // 0 name and frets, 2 name only, 3 none
constexpr UINT kSetErrorMeasures = 8252;
constexpr UINT kPrefActiveStaff = 65;      // the program's

double Fraction(UINT id, UINT first) { return 0.2 * static_cast<double>(id - first + 1); }

}  // namespace

void CCantorelle4View::MapEngineCommands() {
  const auto withEngine = [this](CCmdUI& ui) { ui.Enable(m_engine != nullptr && !IsImagePane()); };
  for (const bool tempo : {false, true})
    MapCommand(
        tempo ? ID_TEMPO : ID_VELOCITY,
        [this, tempo](UINT) {
          if (!m_engine) return;
          m_engine->ChooseGraph(tempo ? CScoreEditEngine::kGraphTempo : CScoreEditEngine::kGraphVelocity);
          g_paletteManager.UpdateCursor(m_engine->IsGraphShown(), m_engine->IsGraphShown(), false);
        },
        [this, tempo](CCmdUI& ui) {
          ui.Enable(m_engine != nullptr && !IsImagePane());
          ui.SetCheck(m_engine && (tempo ? m_engine->IsTempoGraphShown() : m_engine->IsVelocityGraphShown()) ? 1 : 0);
        });
  // How the graphical controllers show: invisible, visible, taking the clicks, in line view.
  MapCommandRange(kCmdFirstGraphDisplay, kCmdFirstGraphDisplay + 3, [this](UINT id) {
    if (!m_engine || static_cast<int>(id - kCmdFirstGraphDisplay) == m_engine->GetGraphDisplay()) return;
    m_engine->SetGraphDisplay(static_cast<int>(id - kCmdFirstGraphDisplay));
    update();
    UpdateAllViews();
    g_paletteManager.UpdateCursor(m_engine->IsGraphShown(), m_engine->IsGraphShown(), false);
  }, [this](CCmdUI& ui) {
    ui.Enable(m_engine != nullptr && !IsImagePane());
    ui.SetCheck(m_engine && static_cast<int>(ui.GetId() - kCmdFirstGraphDisplay) == m_engine->GetGraphDisplay() ? 1 : 0);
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

  // The document's settings of what its pages show; the document keeps them in its file.
  const auto settings = [this]() -> IPropertiesOwner* {
    CScore* score = m_engine ? m_engine->GetScore() : nullptr;
    return score ? score->GetProperties() : nullptr;
  };
  // After a change the pages are laid out again and drawn.
  const auto relayout = [this] {
    CScore* score = m_engine ? m_engine->GetScore() : nullptr;
    if (!score) return;
    score->Repaginate(nullptr);
    score->RebuildPageList();
    m_engine->RebuildPlacement();
    UpdateAllViews();
    update();
  };
  // A choice among values of one setting: the entry of the current value has the mark.
  const auto choice = [this, settings, relayout](UINT command, UINT id, int value) {
    MapCommand(
        command,
        [settings, relayout, id, value](UINT) {
          IPropertiesOwner* s = settings();
          if (!s) return;
          s->SetPrefInt(id, value);
          relayout();
        },
        [this, settings, id, value](CCmdUI& ui) {
          IPropertiesOwner* s = settings();
          ui.Enable(s != nullptr && !IsImagePane());
          ui.SetCheck(s && s->GetPrefInt(id) == value ? 1 : 0);
        });
  };
  choice(kCmdLyricsShown, kSetLyrics, 0);
  choice(kCmdLyricsHidden, kSetLyrics, 1);
  choice(kCmdChordNameAndFrets, kSetChordSymbols, 0);
  choice(kCmdChordNameOnly, kSetChordSymbols, 2);
  choice(kCmdChordNone, kSetChordSymbols, 3);
  // Bar numbers off remember their style, which turning them on again gives back.
  MapCommand(
      kCmdMeasureNumbers,
      [settings, relayout](UINT) {
        IPropertiesOwner* s = settings();
        if (!s) return;
        const int shown = s->GetPrefInt(doc_setting::kMeasureNumberAppearance);
        if (shown != 0) {
          s->SetInt(doc_setting::kSavedMeasureNumbers, shown);
          s->SetPrefInt(doc_setting::kMeasureNumberAppearance, 0);
        } else {
          s->SetPrefInt(doc_setting::kMeasureNumberAppearance, s->GetInt(doc_setting::kSavedMeasureNumbers));
        }
        relayout();
      },
      [this, settings](CCmdUI& ui) {
        IPropertiesOwner* s = settings();
        ui.Enable(s != nullptr && !IsImagePane());
        ui.SetCheck(s && s->GetPrefInt(doc_setting::kMeasureNumberAppearance) != 0 ? 1 : 0);
      });
  MapCommand(
      kCmdErrorMeasures,
      [this, settings](UINT) {
        IPropertiesOwner* s = settings();
        if (!s) return;
        s->SetPrefBool(kSetErrorMeasures, !s->GetPrefBool(kSetErrorMeasures));
        UpdateAllViews();
        update();
      },
      [this, settings](CCmdUI& ui) {
        IPropertiesOwner* s = settings();
        ui.Enable(s != nullptr && !IsImagePane());
        ui.SetCheck(s && s->GetPrefBool(kSetErrorMeasures) ? 1 : 0);
      });
  // The frame around the staff under the mouse is the program's choice, for every score.
  MapCommand(
      kCmdActiveStaff,
      [this](UINT) {
        IPropertiesOwner* app = cant::GetAppProperties();
        if (!app || !app->GetPreferenceSet() || !app->GetPreferenceSet()->FindItem(kPrefActiveStaff)) return;
        app->SetPrefBool(kPrefActiveStaff, !app->GetPrefBool(kPrefActiveStaff));
        UpdateAllViews();
        update();
      },
      [this](CCmdUI& ui) {
        IPropertiesOwner* app = cant::GetAppProperties();
        const bool defined = app && app->GetPreferenceSet() && app->GetPreferenceSet()->FindItem(kPrefActiveStaff);
        ui.Enable(defined && m_engine && !IsImagePane());
        ui.SetCheck(defined && app->GetPrefBool(kPrefActiveStaff) ? 1 : 0);
      });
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
