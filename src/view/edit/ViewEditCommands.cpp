// The notation view's tool and mode commands: the palette tools, the edit modes, the keys'
// tool cycles (Dot, Multiple Tie, the beam tools, Cluster) and the edit commands that go to
// the edit engine.
#include "app/framework/CommandIds.h"
#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/EditSelection.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr UINT kCancel = 2;
constexpr UINT kInsertKey = 32845;
constexpr UINT kDeleteKey = 32878;
constexpr UINT kNudge = 32957;
constexpr UINT kPlayAsWritten = 32770;
constexpr UINT kDotTool = 32848;
constexpr UINT kMultipleTieTool = 32849;
constexpr UINT kNextBeamTool = 32850;
constexpr UINT kClusterOrLastValue = 32879;
constexpr UINT kFlipStem = 32837;
constexpr UINT kSelectAll = 57642;
constexpr UINT kBeamNotes = 32776;
constexpr UINT kSplitVoices = 32936;
constexpr UINT kSwapStems = 63502;
constexpr UINT kHalfBeams = 63547;
constexpr UINT kDeleteArticulations = 32900;
constexpr UINT kAlignVertically = 32901;
// The view's range of palette commands; its last id names no tool.
constexpr UINT kLastPaletteCommand = 16574;
constexpr UINT kMultipleTie = 16415;
constexpr UINT kCluster = 16409;
constexpr UINT kPrefPlayAsWritten = 8321;

CPaletteManager& Tools() { return g_paletteManager; }

void RefreshCursor() { Tools().UpdateCursor(false, false, false); }

// Dot and Multiple Tie: the first press takes the tool with Insert mode; pressed again it
// swaps Insert and Delete by group.
void CycleInsertDeleteTool(UINT tool) {
  const uint32_t mode = Tools().GetModeFlags();
  if (Tools().GetCheckedTool() != tool) {
    Tools().UncheckTools(true);
    Tools().SelectTool(tool);
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  } else if (mode & (palette_mode::kInsert | palette_mode::kDeleteByGroup)) {
    Tools().SetModeFlags(palette_mode::kInsert | palette_mode::kDeleteByGroup,
                         (mode ^ (palette_mode::kInsert | palette_mode::kDeleteByGroup)) &
                             (palette_mode::kInsert | palette_mode::kDeleteByGroup));
  } else {
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
  RefreshCursor();
}

}  // namespace

void CCantorelle4View::MapEditCommands() {
  // The Text tool has its own entry (it wants somewhere to put the text).
  const auto tool = [this](UINT id) { OnPaletteTool(id); };
  const auto toolState = [](CCmdUI& ui) {
    const UINT id = ui.GetId();
    ui.Enable(id != kLastPaletteCommand && Tools().IsEnabled(id));
    ui.SetCheck(id != kLastPaletteCommand && Tools().IsOn(id) ? 1 : 0);
  };
  MapCommandRange(CPaletteManager::kFirstCommand, ID_TOOL_TEXT - 1, tool, toolState);
  MapCommandRange(ID_TOOL_TEXT + 1, kLastPaletteCommand, tool, toolState);
  const auto radio = [](uint32_t bit) {
    return [bit](CCmdUI& ui) {
      ui.Enable(true);
      ui.SetCheck((Tools().GetModeFlags() & bit) != 0 ? 1 : 0);
    };
  };
  for (const auto& [id, bit] : {std::pair{ID_DELETE_BY_GROUP, palette_mode::kDeleteByGroup},
                                {kInsertKey, palette_mode::kInsert},
                                {kDeleteKey, palette_mode::kDeleteByGroup},
                                {ID_HAND, palette_mode::kHand},
                                {ID_PROPERTIES, palette_mode::kProperties},
                                {ID_PROGRAM_CHANGE, palette_mode::kProgramChange}}) {
    const uint32_t modeBit = bit;
    MapCommand(id, [this, modeBit](UINT) {
      SelectExclusiveMode(modeBit);
      RefreshCursor();
    }, radio(modeBit));
  }
  MapCommand(kNudge, [this](UINT) { ToggleMode(palette_mode::kNudge); }, radio(palette_mode::kNudge));
  // Escape: Properties mode with no tool pressed.
  MapCommand(kCancel, [this](UINT) {
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kProperties);
    Tools().UncheckTools(true);
    RefreshCursor();
    update();
  });
  for (const uint32_t bit : {palette_mode::kAutoBeaming, palette_mode::kAutoSpacing})
    MapCommand(bit == palette_mode::kAutoBeaming ? ID_AUTO_BEAMING : ID_AUTO_SPACING,
               [bit](UINT) { Tools().SetModeFlags(bit, Tools().GetModeFlags() ^ bit); },
               [bit](CCmdUI& ui) {
                 ui.Enable(true);
                 ui.SetCheck((Tools().GetModeFlags() & bit) != 0 ? 1 : 0);
               });
  MapCommand(kPlayAsWritten, [this](UINT) {
    CScore* score = m_engine ? m_engine->GetScore() : nullptr;
    IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
    if (!settings) return;
    settings->SetPrefInt(kPrefPlayAsWritten, settings->GetPrefInt(kPrefPlayAsWritten) == 1 ? 0 : 1);
    score->RefreshPerformanceFlags();
    score->ComputeVerticalTimes();
    m_engine->RepaginatePart();
    UpdateAllViews();
  }, [this](CCmdUI& ui) {
    CScore* score = m_engine ? m_engine->GetScore() : nullptr;
    IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
    ui.Enable(settings != nullptr);
    ui.SetCheck(settings && settings->GetPrefInt(kPrefPlayAsWritten) == 1 ? 1 : 0);
  });
  MapCommand(kDotTool, [](UINT) { CycleInsertDeleteTool(CPaletteManager::kDot); });
  MapCommand(kMultipleTieTool, [](UINT) { CycleInsertDeleteTool(kMultipleTie); });
  MapCommand(kNextBeamTool, [](UINT) {
    if (!Tools().FindCheckedCommand(CPaletteManager::kNoteEighth, CPaletteManager::kNote128th)) return;
    UINT next = CPaletteManager::kRightBeam;
    if (Tools().IsOn(CPaletteManager::kRightBeam))
      next = CPaletteManager::kMiddleBeam;
    else if (Tools().IsOn(CPaletteManager::kMiddleBeam))
      next = CPaletteManager::kLeftBeam;
    Tools().SelectTool(next);
    RefreshCursor();
  });
  MapCommand(kClusterOrLastValue, [](UINT) {
    const bool value = Tools().FindCheckedCommand(CPaletteManager::kNoteBreve, kCluster) != 0;
    if (value && Tools().IsOn(kCluster) && Tools().GetLastValueTool())
      Tools().SelectTool(Tools().GetLastValueTool());
    else
      Tools().SelectTool(kCluster);
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  });
  MapCommand(kFlipStem, [this](UINT) {
    if (!m_engine) return;
    if (m_engine->FlipStems()) {
      m_engine->GetScore()->Repaginate(nullptr);
      m_engine->GetScore()->RebuildPageList();
    } else {
      const uint32_t bits = palette_mode::kStemUp | palette_mode::kStemDown;
      Tools().SetModeFlags(bits, Tools().GetModeFlags() ^ bits);
      RefreshCursor();
    }
    UpdateAllViews();
  });
  // The selection's edits, each one step; the whole score lays its pages out again.
  const std::pair<UINT, bool (CScoreEditEngine::*)()> selectionEdits[] = {
      {kBeamNotes, &CScoreEditEngine::BeamNotes},   {kSplitVoices, &CScoreEditEngine::SplitVoices},
      {kSwapStems, &CScoreEditEngine::SwapStems},   {kHalfBeams, &CScoreEditEngine::FlipHalfBeams},
      {kDeleteArticulations, &CScoreEditEngine::DeleteSelectedArticulations},
      {kAlignVertically, &CScoreEditEngine::AlignVertically}};
  for (const auto& [id, edit] : selectionEdits)
    MapCommand(id, [this, edit = edit](UINT) {
      if (!m_engine || !(m_engine.get()->*edit)()) return;
      m_engine->GetScore()->Repaginate(nullptr);
      m_engine->GetScore()->RebuildPageList();
      UpdateAllViews();
    });
  MapCommand(kSelectAll, [this](UINT) {
    if (!m_engine) return;
    m_engine->SelectEverything();
    m_engine->SelectWholePage();
    UpdateAllViews();
  });
}
