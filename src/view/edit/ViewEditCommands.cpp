// The notation view's tool and mode commands: the palette tools, the edit modes, the keys'
// tool cycles (Dot, Multiple Tie, the beam tools, Cluster) and the edit commands that go to
// the edit engine.
#include <QCursor>
#include <QMenu>

#include "app/framework/CommandIds.h"
#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/MainFrame.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/tree/Score.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/print/ScorePrintPreview.h"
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
constexpr UINT kSettingLyricAppearance = 8247;  // 0 "Show and Print", 1 "Don't show or print"

// The voices chosen from the voice menu (1 to 4, then 5 for all of them) and the voice colour
// modes (black, coloured, the third mode), kept in the low two bits of setting 160.
constexpr UINT kFirstVoice = 300;
constexpr UINT kLastVoice = 304;
constexpr unsigned kStrAllVoices = 24755;
// The mode is the distance from this id: 115 stores 0, 116 stores 1 and 117 stores 2.
constexpr UINT kFirstVoiceColours = 115;
constexpr UINT kLastVoiceColours = 117;
constexpr UINT kSettingVoiceColours = 160;
// The Hidden Symbols notice and whether it is still shown.
constexpr UINT kPrefHiddenNotice = 1061;
constexpr UINT kStrAppTitle = 57344;
constexpr UINT kStrHiddenHints = 132;
constexpr UINT kStrHiddenNoticeCheck = 30;

// The checked tool and the mode flags live in this one global manager, so the handlers below act
// on the same state whichever view runs them.
CPaletteManager& Tools() { return g_paletteManager; }

void RefreshCursor() { Tools().UpdateCursor(false, false, false); }

// The mask keeps the other bits of the setting out of the result. Without application properties
// the mode reads as 0, the same as black voices.
int VoiceColourMode() {
  IPropertiesOwner* app = cant::GetAppProperties();
  return app ? static_cast<int>(app->GetDword(kSettingVoiceColours) & 3) : 0;
}

CMainFrame* MainFrame() { return g_app ? g_app->GetMainFrame() : nullptr; }

// Dot and Multiple Tie: the first press takes the tool with Insert mode; pressed again it
// swaps Insert and Delete by group.
void CycleInsertDeleteTool(UINT tool) {
  // Read once before anything changes; the last two branches depend on the modes that were on when
  // the key was pressed.
  const uint32_t mode = Tools().GetModeFlags();
  if (Tools().GetCheckedTool() != tool) {
    Tools().UncheckTools(true);
    Tools().SelectTool(tool);
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  } else if (mode & (palette_mode::kInsert | palette_mode::kDeleteByGroup)) {
    // Exclusive-or with the pair turns Insert alone into Delete by group alone, and back again.
    // The first argument limits the change to these two bits.
    Tools().SetModeFlags(palette_mode::kInsert | palette_mode::kDeleteByGroup,
                         (mode ^ (palette_mode::kInsert | palette_mode::kDeleteByGroup)) &
                             (palette_mode::kInsert | palette_mode::kDeleteByGroup));
  } else {
    // The tool is already pressed but some other mode, such as Hand, is on: the tool stays and
    // Insert replaces that mode.
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  }
  RefreshCursor();
}

}  // namespace

// Each command gets a handler and, for most, a second function that sets its enabled and checked
// state. The handlers look up the engine, score and settings when they run, not here, so the
// mapping itself needs no engine.
void CCantorelle4View::MapEditCommands() {
  // The Text tool has its own entry (it wants somewhere to put the text).
  const auto tool = [this](UINT id) { OnPaletteTool(id); };
  // One function serves a whole range, so it takes the command from the update object instead of
  // capturing it.
  const auto toolState = [this](CCmdUI& ui) {
    const UINT id = ui.GetId();
    // No lyric tool while the document neither shows nor prints lyrics.
    const CScore* score = m_engine ? m_engine->GetScore() : nullptr;
    const IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
    // Without an engine, a score or its settings the lyrics count as visible, and the lyric tool
    // then depends on the palette manager alone.
    const bool lyricsHidden = settings && settings->GetPrefInt(kSettingLyricAppearance) == 1;
    ui.Enable(id != kLastPaletteCommand && Tools().IsEnabled(id) && !(id == ID_TOOL_LYRIC && lyricsHidden));

    ui.SetCheck(id != kLastPaletteCommand && Tools().IsOn(id) ? 1 : 0);
  };
  // The two ranges meet on either side of ID_TOOL_TEXT and leave it out, so the general tool
  // handler can't take that command.
  MapCommandRange(CPaletteManager::kFirstCommand, ID_TOOL_TEXT - 1, tool, toolState);
  MapCommandRange(ID_TOOL_TEXT + 1, kLastPaletteCommand, tool, toolState);
  // Builds a state function for one mode flag. The flag is captured by value because the argument
  // is gone by the time the state is asked for.
  const auto radio = [](uint32_t bit) {
    return [bit](CCmdUI& ui) {
      ui.Enable(true);
      ui.SetCheck((Tools().GetModeFlags() & bit) != 0 ? 1 : 0);
    };
  };
  // Two ids lead to Delete by group, the command and its key; both show a check while that flag is
  // set.
  for (const auto& [id, bit] : {std::pair{ID_DELETE_BY_GROUP, palette_mode::kDeleteByGroup},
                                {kInsertKey, palette_mode::kInsert},
                                {kDeleteKey, palette_mode::kDeleteByGroup},
                                {ID_HAND, palette_mode::kHand},
                                {ID_PROPERTIES, palette_mode::kProperties},
                                {ID_PROGRAM_CHANGE, palette_mode::kProgramChange}}) {
    // Before C++20 a lambda could not capture a structured binding, so the flag goes into a plain
    // variable first.
    const uint32_t modeBit = bit;
    MapCommand(id, [this, modeBit](UINT) {
      SelectExclusiveMode(modeBit);
      RefreshCursor();
    }, radio(modeBit));
  }
  // Nudge goes through ToggleMode, not through SelectExclusiveMode as the modes above do.
  MapCommand(kNudge, [this](UINT) { ToggleMode(palette_mode::kNudge); }, radio(palette_mode::kNudge));
  // Escape: Properties mode with no tool pressed.
  MapCommand(kCancel, [this](UINT) {
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kProperties);
    Tools().UncheckTools(true);
    RefreshCursor();
    update();
  });
  // These two are independent switches: each handler flips its own bit, and the first argument of
  // SetModeFlags names that bit as the one to change.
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
    // A stored value other than 1 counts as off and becomes 1. The engine and the score need no
    // further test here, since settings is only non-null when both exist.
    settings->SetPrefInt(kPrefPlayAsWritten, settings->GetPrefInt(kPrefPlayAsWritten) == 1 ? 0 : 1);
    // The new preference has to be stored before these calls, which bring the score's flags, times
    // and pages up to date before the views are redrawn.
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
    // The beam tools go with a note value: with no tool from the eighth to the 128th checked, the
    // key does nothing.
    if (!Tools().FindCheckedCommand(CPaletteManager::kNoteEighth, CPaletteManager::kNote128th)) return;
    // The cycle runs right, middle, left and back to right. This default covers both the first
    // press and the step after left.
    UINT next = CPaletteManager::kRightBeam;
    if (Tools().IsOn(CPaletteManager::kRightBeam))
      next = CPaletteManager::kMiddleBeam;
    else if (Tools().IsOn(CPaletteManager::kMiddleBeam))
      next = CPaletteManager::kLeftBeam;
    Tools().SelectTool(next);
    RefreshCursor();
  });
  MapCommand(kClusterOrLastValue, [](UINT) {
    // True when a tool in the range from the breve to the cluster is checked. If that is the
    // cluster itself and a last value tool is known, the key returns to that value; in the other
    // cases it picks the cluster.
    const bool value = Tools().FindCheckedCommand(CPaletteManager::kNoteBreve, kCluster) != 0;
    if (value && Tools().IsOn(kCluster) && Tools().GetLastValueTool())
      Tools().SelectTool(Tools().GetLastValueTool());
    else
      Tools().SelectTool(kCluster);
    Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
  });
  MapCommand(kFlipStem, [this](UINT) {
    if (!m_engine) return;
    // When the engine reports a flip, the score is laid out again. Otherwise the key changes the
    // stem direction for the tools: with only kStemUp set, flipping both bits leaves only
    // kStemDown.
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
  // The table is local to this function, so each handler keeps its own copy of the member pointer.
  for (const auto& [id, edit] : selectionEdits)
    MapCommand(id, [this, edit = edit](UINT) {
      // An edit that returns false ends here, with no new layout and no redraw.
      if (!m_engine || !(m_engine.get()->*edit)()) return;
      m_engine->GetScore()->Repaginate(nullptr);
      m_engine->GetScore()->RebuildPageList();
      UpdateAllViews();
    });
  MapVoiceCommands();
  MapCommand(ID_HIDDEN_SYMBOLS, [this](UINT) {
    // Taken before the flag is flipped, because the notice belongs to switching the mode on, not
    // off.
    const bool wasOff = (Tools().GetModeFlags() & palette_mode::kHiddenSymbols) == 0;
    Tools().SetModeFlags(palette_mode::kHiddenSymbols, Tools().GetModeFlags() ^ palette_mode::kHiddenSymbols);
    IPropertiesOwner* app = cant::GetAppProperties();
    if (wasOff && app && app->GetPrefBool(kPrefHiddenNotice)) {
      const cant::fw::MessageBoxAnswer answer = cant::fw::ShowCheckedMessageBox(
          cant::LoadString(kStrHiddenHints), cant::LoadString(kStrAppTitle), cant::LoadString(kStrHiddenNoticeCheck),
          cant::fw::MB_OK | cant::fw::MB_ICONINFORMATION, this);
      // Ticking the box clears the preference tested above, so the notice stays away from then on.
      if (answer.checked) app->SetPrefBool(kPrefHiddenNotice, false);
    }
    RefreshCursor();
    if (m_engine) {
      m_engine->GetScore()->Repaginate(nullptr);
      m_engine->GetScore()->RebuildPageList();
    }
    update();
    UpdateAllViews();
  }, radio(palette_mode::kHiddenSymbols));
  // Back from another arrangement of the bars: the print preview closes (its own Main View,
  // which OnCmdMsg hands it while it shows); otherwise the score's bars, this view active
  // again.
  MapCommand(ID_RETURN_TO_MAIN_VIEW, [this](UINT) {
    // The preview comes first: closing it must not also change the frame's layout mode, hence the
    // early return.
    if (IsInPrintPreview()) {
      m_printPreview->Close();
      return;
    }
    if (CMainFrame* frame = MainFrame()) frame->SetLayoutMode(kLayoutScore, true);
    OnActivateView(true, this, this);
  }, [this](CCmdUI& ui) {
    const CMainFrame* frame = MainFrame();
    // Without a frame the layout counts as the score's own, which leaves the command enabled only
    // during a print preview.
    const int mode = frame ? frame->GetLayoutMode() : kLayoutScore;
    ui.Enable(IsInPrintPreview() || (mode != kLayoutScore && mode != kLayoutScoreFlag));
  });
  MapCommand(kSelectAll, [this](UINT) {
    if (!m_engine) return;
    m_engine->SelectEverything();
    m_engine->SelectWholePage();
    UpdateAllViews();
  });
}

// The voice menu and Voice Visibility do no work of their own on the setting or the voice: they
// send an id through OnCmdMsg, and the range handlers mapped here carry it out.
void CCantorelle4View::MapVoiceCommands() {
  // Voice Color: Voice mode on, then the voice menu under the voice button.
  MapCommand(ID_VOICE_COLOR, [this](UINT) {
    // Choosing the command again while Voice mode is on doesn't switch the mode off; it only opens
    // the menu again.
    if (!(Tools().GetModeFlags() & palette_mode::kVoice)) {
      Tools().SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kVoice);
      RefreshCursor();
    }
    CMainFrame* frame = MainFrame();
    // The menu below holds this handler until it closes, so the actions are refreshed first to
    // show the new mode meanwhile.
    if (frame) frame->UpdateAllActions();
    const int32_t current = m_engine ? m_engine->GetVoice() : 1;
    QMenu menu(this);
    // Ids 300 to 303 become "Voice 1" to "Voice 4"; 304 takes the text for all voices and stands
    // for number 5.
    for (UINT id = kFirstVoice; id <= kLastVoice; ++id) {
      const QString text = id == kLastVoice ? QString::fromStdString(cant::LoadString(kStrAllVoices))
                                            : QString("Voice %1").arg(id - kFirstVoice + 1);
      QAction* item = menu.addAction(text);
      item->setData(id);
      item->setCheckable(true);
      item->setChecked(static_cast<int32_t>(id - kFirstVoice + 1) == current);
    }
    const CRect button = frame ? frame->GetVoiceButtonRect() : CRect();
    // QMenu::exec expects screen coordinates. With no frame or an empty button rectangle the menu
    // opens at the mouse pointer.
    const QPoint at = button.IsRectEmpty() ? QCursor::pos() : QPoint(button.left, button.bottom);
    // Stays 0 when the menu is dismissed without a choice, and then no command is sent.
    UINT chosen = 0;
    QObject::connect(&menu, &QMenu::triggered, [&chosen](QAction* item) { chosen = item->data().toUInt(); });
    menu.exec(at);
    if (chosen) OnCmdMsg(chosen);
  }, [](CCmdUI& ui) {
    // Voice Color is open only in mode 1, coloured voices; in black or the third mode it is
    // disabled.
    ui.Enable(VoiceColourMode() == 1);
    ui.SetCheck((Tools().GetModeFlags() & palette_mode::kVoice) != 0 ? 1 : 0);
  });
  MapCommandRange(kFirstVoice, kLastVoice, [this](UINT id) {
    if (!m_engine) return;
    // Id 302 gives voice 3. Id 304 gives 5, which ChangeVoiceAt turns down because it accepts only
    // 1 to 4.
    m_engine->SetVoice(static_cast<int32_t>(id - kFirstVoice + 1));
    if (CMainFrame* frame = MainFrame()) frame->UpdateVoiceButtons(m_engine->GetVoice(), VoiceColourMode() != 0);
  }, [this](CCmdUI& ui) {
    ui.Enable(m_engine != nullptr);
    ui.SetCheck(m_engine && m_engine->GetVoice() == static_cast<int32_t>(ui.GetId() - kFirstVoice + 1) ? 1 : 0);
  });
  MapCommandRange(kFirstVoiceColours, kLastVoiceColours, [this](UINT id) {
    IPropertiesOwner* app = cant::GetAppProperties();
    if (!app) return;
    // Only the low two bits are replaced. A stored 21 (binary 10101) with id 117 becomes 20 | 2 =
    // 22, so the upper bits survive.
    app->SetDword(kSettingVoiceColours, (app->GetDword(kSettingVoiceColours) & ~DWORD{3}) | (id - kFirstVoiceColours));
    if (CMainFrame* frame = MainFrame())
      frame->UpdateVoiceButtons(m_engine ? m_engine->GetVoice() : 1, VoiceColourMode() != 0);
    update();
    UpdateAllViews();
  }, [](CCmdUI& ui) {
    ui.Enable(cant::GetAppProperties() != nullptr);
    // The two bits can also hold 3, which matches none of the three ids; no item is checked then.
    ui.SetCheck(static_cast<int>(ui.GetId() - kFirstVoiceColours) == VoiceColourMode() ? 1 : 0);
  });
  // Voice Visibility: coloured voices when they are black, else black.
  MapCommand(ID_VOICE_VISIBILITY, [this](UINT) {
    // From mode 0 this sends 116; from any other mode, the third one included, it sends 115. The
    // range handler above stores the value and redraws.
    OnCmdMsg(VoiceColourMode() == 0 ? kFirstVoiceColours + 1 : kFirstVoiceColours);
  }, [](CCmdUI& ui) { ui.Enable(cant::GetAppProperties() != nullptr); });
}
