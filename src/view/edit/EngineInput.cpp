// The edit engine's mouse and keyboard handlers: the notation view hands every button, move
// and key of its score area to these, in document pixels and the window's key codes.
#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

#include "base/PropertiesOwner.h"

#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/TupletChunk.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "score/tree/System.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/EditSelection.h"
#include "view/TextEditor.h"
#include "view/edit/EditKeys.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// The fixed steps of the velocity band: its bottom is velocity 0.
constexpr int32_t kVelocityBandLow = 0x7FF900;
constexpr int32_t kVelocityBandHigh = 0x800F00;
constexpr int32_t kVelocityStepsPerUnit = 44;
constexpr int32_t kMaxVelocity = 127;

uint32_t Mode() { return g_paletteManager.GetModeFlags(); }

// The engine's timer of fret entry and the preference with its length in seconds.
constexpr int kFretTimer = CScoreEditEngine::kTabHighlightTimer;
constexpr UINT kPrefFretSeconds = 70;

constexpr UINT kCustomGroup = 16503;
constexpr UINT kRepeatLastBar = 16473;

int AppFretSeconds() {
  IPropertiesOwner* app = cant::GetAppProperties();
  const CPropertySet* set = app ? app->GetPreferenceSet() : nullptr;
  return set && set->FindItem(kPrefFretSeconds) ? app->GetPrefInt(kPrefFretSeconds) : 3;
}

}  // namespace

void CScoreEditEngine::CloseOpenSteps() {
  if (!m_transaction) return;
  while (m_transaction->GetNesting() > 0) m_transaction->End();
}

bool CScoreEditEngine::PrepareButton(int32_t x, int32_t y, EditPoint& point) {
  if (m_textEditor) {
    // A click inside the open editor moves its caret; outside it the text is written back.
    // The press that follows the one that opened the editor, on the same spot and with
    // nothing typed yet, is the second half of a double click: the editor stays.
    const bool opener = m_textOpenedBy == m_textEditor.get();
    m_textOpenedBy = nullptr;
    if (m_score && m_textEditor->HitTest({x, y}, true, &m_score->GetTextStyles())) return false;
    const int near = std::max(1, QGuiApplication::styleHints()->mouseDoubleClickDistance());
    const bool again = opener && !m_textEditor->IsModified() && std::abs(x - m_textOpenedAt.x) <= near &&
                       std::abs(y - m_textOpenedAt.y) <= near;
    if (!again) CloseTextEditor(true);
    return false;
  }
  point = EditPoint::FromPixels(x, y, m_zoom);
  SelectPageAt(point);
  TouchAt(point);
  if (!m_staffRow) return false;
  m_dragKind = 0;
  return true;
}

bool CScoreEditEngine::OnLButtonDown(int32_t x, int32_t y, uint32_t flags) {
  const bool playing = m_host && m_host->IsMidiPlaying();
  EditPoint point;
  if (!PrepareButton(x, y, point)) return true;
  // The insertion preview follows the pointer's moves; a quick click may come without a move
  // to its place: the click is where the note goes.
  UpdateInsertPreview(x, y);
  m_dragPoint = point;
  if (StartControllerDrag(point)) return true;
  // A click on the desk beside the pages edits nothing: the row it finds is the one the
  // pointer last crossed, not one under the click. Select and Zoom may start a band there.
  const bool onPage = m_painter.PageIndexAt(CPoint{point.x, point.y}) >= 0;
  // A Ctrl+click takes the tool of what lies under the mouse; it never edits or selects.
  if (flags & kFlagCtrl) {
    if (onPage) PickToolAt(point);
    return true;
  }
  const uint32_t mode = onPage ? Mode()
                               : Mode() & ~(palette_mode::kInsert | palette_mode::kDeleteByGroup | palette_mode::kNudge |
                                            palette_mode::kVoice | palette_mode::kPaste | palette_mode::kPasteReplace |
                                            palette_mode::kProperties);
  if ((mode & palette_mode::kInsert) && !playing) {
    ApplyToolAt(point, true);
    if (m_textEditor) {
      m_textOpenedBy = m_textEditor.get();
      m_textOpenedAt = CPoint{x, y};
    }
  }
  if ((mode & palette_mode::kDeleteByGroup) && !playing) DeleteByGroupAt(point);
  if ((mode & palette_mode::kNudge) && !playing) StartHandleDrag(point);
  if (mode & palette_mode::kVoice) ChangeVoiceAt();
  if (mode & palette_mode::kSelect) {
    m_dragKind = kDragSelect;
    StartBand(point, kBandObjects);
  }
  if ((mode & (palette_mode::kPaste | palette_mode::kPasteReplace)) && !playing)
    PasteAtClick(point, (mode & palette_mode::kPasteReplace) != 0);
  if (mode & palette_mode::kZoom) {
    m_dragKind = kDragZoom;
    StartBand(point, kBandZoom);
  }
  if (mode & palette_mode::kProperties) PropertiesAt(point);
  return true;
}

bool CScoreEditEngine::OnMouseMove(int32_t x, int32_t y, uint32_t flags) {
  const bool leftDown = (flags & kFlagLeft) != 0;
  if (m_textEditor) {
    if (leftDown && m_score) m_textEditor->MouseMove({x, y}, true, &m_score->GetTextStyles());
    return leftDown;
  }
  const EditPoint point = EditPoint::FromPixels(x, y, m_zoom);
  m_previewShown = false;
  UpdateInsertPreview(x, y);
  switch (m_dragKind) {
    case 0: {
      m_dragPoint = point;
      if (x < 0 || y < 0) return false;
      // The row and the object under the pointer, and the stem direction a note would get.
      CPageLayout* page = m_page;
      SelectPageAt(point);
      const bool rowChanged = HoverAt(point, false);
      UpdateStemHint(point.y);
      return page != m_page || rowChanged;
    }
    case kDragSelect:
    case kDragMeasures:
    case kDragRegion:
    case kDragZoom:
      MoveBand(point);
      return true;
    case kDragVelocity: return !(m_host && m_host->IsMidiPlaying()) && DragVelocityTo(point);
    case kDragNudge: return !(m_host && m_host->IsMidiPlaying()) && DragHandleTo(point);
    case kDragTempo: return DragTempoTo(point);
    default:
      m_dragPoint = point;
      return false;
  }
}

void CScoreEditEngine::PickToolAt(const EditPoint& point) {
  EnsurePosition();
  CPaletteManager& tools = g_paletteManager;
  // The pick chooses tools as the program does: no value dialog opens.
  const uint32_t before = Mode();
  tools.SetModeFlags(palette_mode::kToolRestore, palette_mode::kToolRestore);
  const auto take = [&tools](int32_t tool) {
    if (tool > 0 && !tools.IsChecked(static_cast<UINT>(tool))) tools.SelectTool(static_cast<UINT>(tool));
  };
  if (CChunk* owner = m_touched ? m_touched->owner : nullptr) {
    tools.UncheckTools(true);
    const int32_t tool = owner->GetToolId();
    auto& values = tools.Values();
    if (auto* signature = dynamic_cast<CTimeSignatureChunk*>(owner); signature && tool == CPaletteManager::kCustomTimeSignature) {
      values[1] = static_cast<int16_t>(signature->GetNumerator());
      values[2] = static_cast<int16_t>(signature->GetDenominator());
    }
    if (auto* piece = dynamic_cast<CTupletChunk*>(owner); piece && piece->GetTuplet() && tool == kCustomGroup) {
      values[3] = static_cast<int16_t>(piece->GetTuplet()->GetActualCount());
      values[4] = static_cast<int16_t>(piece->GetTuplet()->GetNormalCount());
    }
    // The Guitar chord tool goes on with the picked chord.
    if (auto* chord = dynamic_cast<CGuitarChordChunk*>(owner))
      tools.CurrentChord() = {chord->GetData(), chord->GetAppearanceOverride()};
    take(tool);
    for (const int32_t attribute : {owner->GetAttributeToolId1(m_touched), owner->GetAttributeToolId2(m_touched),
                                    owner->GetAttributeToolId3(m_touched), owner->GetAttributeToolId4(m_touched)})
      take(attribute);
  } else if (m_staffRow) {
    int32_t xIn = 0;
    CMeasure* measure = FindMeasureAt(m_staffRow, point.x100, false, xIn);
    CSystem* column = measure ? measure->GetSystem() : nullptr;
    if (measure && measure->IsRepeatLast()) {
      tools.UncheckTools(true);
      take(kRepeatLastBar);
    } else if (column && column->GetMultiRestCount() > 1) {
      tools.UncheckTools(true);
      tools.Values()[0] = static_cast<int16_t>(column->GetMultiRestCount());
      take(CPaletteManager::kMeasureRest);
    }
  }
  tools.SetModeFlags(palette_mode::kToolRestore, before & palette_mode::kToolRestore);
}

void CScoreEditEngine::EndButton() {
  m_dragKind = 0;
  if (m_host) m_host->StopEngineTimer(2);
  CloseOpenSteps();
}

void CScoreEditEngine::OnLButtonUp(int32_t x, int32_t y) {
  switch (m_dragKind) {
    case kDragSelect: EndBand(true); break;
    case kDragRegion: {
      // The band's ends and direction place the marks; the band itself goes with EndBand.
      RegionBand band;
      if (m_rubberBand) {
        m_rubberBand->UpdateDirection();
        band.upward = m_rubberBand->IsUpward();
        const CBandPoint& a = m_rubberBand->GetStart();
        const CBandPoint& b = m_rubberBand->GetCurrent();
        band.start = {a.x, a.y, a.x100, a.y100};
        band.end = {b.x, b.y, b.x100, b.y100};
      }
      EndBand(true);
      m_region = band;
      const uint32_t mode = Mode();
      if ((mode & palette_mode::kInsert) && !(m_host && m_host->IsMidiPlaying()) && m_selection)
        ApplyRegionTools((mode & palette_mode::kHiddenSymbols) != 0);
      break;
    }
    case kDragZoom: EndBand(false); break;
    case kDragTempo:
      CloseOpenSteps();
      RelayoutPageLines();
      break;
    case kDragNudge:
      RepaginatePart();
      break;
    default: break;
  }
  EndButton();
  if ((Mode() & palette_mode::kProgramChange) && !m_textEditor) {
    const EditPoint point = EditPoint::FromPixels(x, y, m_zoom);
    SelectPageAt(point);
    if (SelectStaffAt(point)) EditProgramChangeAt(point);
  }
}

namespace {
CScoreEditEngine::ProgramChangeEditor g_programChangeEditor = nullptr;
}  // namespace

void CScoreEditEngine::SetProgramChangeEditor(ProgramChangeEditor editor) { g_programChangeEditor = editor; }

void CScoreEditEngine::EditProgramChangeAt(const EditPoint& point) {
  if (!g_programChangeEditor || !m_staffRow) return;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, point.x100, false, xIn);
  CMidiMeasure* partner = measure ? measure->GetMidiMeasure() : nullptr;
  CMidiSystem* system = partner ? partner->GetSystem() : nullptr;
  const int32_t width = measure ? measure->GetSystemDisplayWidth() : 0;
  if (!system || !partner->GetTrack() || width <= 0) return;
  // The place in the bar, as a share of the bar's ticks.
  const int64_t within = std::clamp(xIn, 0, width - 1);
  const int64_t barTicks = system->GetBarTicks();
  const int32_t tick = system->GetStartTicks() + static_cast<int32_t>(barTicks * within / width);
  // The ticks one pixel spans: a click there cannot tell them apart.
  const double unitsPerPixel = m_zoom > 0 ? 100.0 / m_zoom : 100.0;
  const int32_t reach = static_cast<int32_t>(
      std::min<double>(std::ceil(static_cast<double>(barTicks) * unitsPerPixel / width), barTicks));
  if (g_programChangeEditor(partner->GetTrack(), tick, reach) && m_host) m_host->UpdateAllViews();
}

bool CScoreEditEngine::OnRButtonDown(int32_t x, int32_t y, uint32_t flags) {
  if (m_textEditor && m_score && m_textEditor->HitTest({x, y}, true, &m_score->GetTextStyles())) {
    // Inside the open editor: the text styles, restricted for lyrics; the editor waits
    // without its caret and takes the chosen style.
    const bool restricted = m_textKind >= kTextLyricFirst && m_textKind <= kTextLyricLast + 1;
    m_caretOn = false;
    const int32_t style = m_host ? m_host->RunTextStyles(m_textEditor->GetStyle(), restricted) : -1;
    if (m_textEditor && style >= 0) m_textEditor->SetStyle(style);
    if (m_host) m_host->InvalidateAll();
    return true;
  }
  EditPoint point;
  if (!PrepareButton(x, y, point)) return true;
  if (m_velocityGraphShown || m_tempoGraphShown) return true;
  const uint32_t mode = Mode();
  const bool playing = m_host && m_host->IsMidiPlaying();
  const bool onPage = m_painter.PageIndexAt(CPoint{point.x, point.y}) >= 0;
  if ((mode & palette_mode::kInsert) && !playing && onPage) ApplyToolAt(point, false);
  if (mode & palette_mode::kZoom) m_dragKind = kDragZoomOut;
  if (mode & palette_mode::kSelect) {
    m_dragKind = kDragMeasures;
    // Ctrl keeps the selection's measures; the band starts afresh either way.
    if (flags & kFlagCtrl) {
      if (!m_rubberBand) m_rubberBand = std::make_unique<CSelectionRect>();
      m_rubberBand->Start(point.x, point.y, point.x100, point.y100);
      m_bandShown = true;
      m_bandKind = kBandMeasures;
    } else {
      StartBand(point, kBandMeasures);
    }
  }
  return true;
}

void CScoreEditEngine::OnRButtonUp(int32_t x, int32_t y) {
  (void)x;
  (void)y;
  if (m_dragKind == kDragSelect || m_dragKind == kDragMeasures) EndBand(true);
  if (m_host) m_host->StopEngineTimer(4);
  EndButton();
}

void CScoreEditEngine::OnMouseLeave() {
  if (m_touched && m_touched->owner) m_touched->owner->Unhighlight();
  m_touched = nullptr;
  OnMouseMove(-1, -1, 0);
}

void CScoreEditEngine::OnCaptureLost() {
  if (m_dragKind == kDragSelect || m_dragKind == kDragRegion || m_dragKind == kDragMeasures) EndBand(true);
  else if (m_dragKind == kDragZoom) EndBand(false);
  EndButton();
}

UINT CScoreEditEngine::PreviewTool() {
  for (UINT c = CPaletteManager::kNoteBreve; c <= CPaletteManager::kNote128th; ++c)
    if (g_paletteManager.IsOn(c)) return c;
  return g_paletteManager.IsOn(CPaletteManager::kCluster) ? CPaletteManager::kCluster : 0;
}

void CScoreEditEngine::UpdateInsertPreview(int32_t x, int32_t y) {
  m_previewShown = false;
  m_previewSnapped = false;
  if (!(Mode() & palette_mode::kInsert) || IsGraphShown() || x < 0 || y < 0) return;
  const UINT tool = PreviewTool();
  if (!tool) return;
  EditPoint point = EditPoint::FromPixels(x, y, m_zoom);
  if (!m_staffRow) return;
  const int32_t left = GetRowStartX(m_staffRow);
  if (m_touched && m_touched->row == m_staffRow) {
    // The note joins what the pointer touches: the preview stands there, at the pointer's step.
    point = EditPoint::FromUnits(m_staffRow->GetLeftX() + m_touched->left - 4, point.y100, m_zoom);
    point.y = y;
    m_previewSnapped = true;
  } else if (tool == CPaletteManager::kCluster) {
    // A cluster only adds a head to a stem: with nothing touched there is nothing to show.
    return;
  }
  int32_t width = 0;
  for (const CMeasure* m : m_staffRow->GetMeasures()) width += m->GetSystemDisplayWidth();
  if (point.x100 < left || point.x100 > left + width) return;
  m_previewPoint = point;
  m_previewShown = true;
}

int32_t CScoreEditEngine::VelocityOfStep(int32_t fixedStep) {
  const int32_t step = std::clamp(fixedStep, kVelocityBandLow, kVelocityBandHigh);
  return std::min(kMaxVelocity, (step - kVelocityBandLow) / kVelocityStepsPerUnit);
}

bool CScoreEditEngine::ForgetGoneTabHighlight() {
  if (!m_tabHighlight) return false;
  // An edit or an undo step may have taken the note away: it is looked for, never touched.
  if (m_score)
    for (CPart* part : m_score->GetParts()) {
      CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
      if (!grid) continue;
      for (CStaff* staff : grid->GetStaves()) {
        if (!staff) continue;
        for (CMeasure* measure : staff->GetMeasures()) {
          if (!measure) continue;
          std::vector<CVerticalEventChunk*> events;
          measure->CollectVerticalEvents(events);
          std::vector<CTabulatureNoteChunk*> notes;
          for (const CVerticalEventChunk* event : events) event->CollectTabItems(notes);
          if (std::find(notes.begin(), notes.end(), m_tabHighlight) != notes.end()) return false;
        }
      }
    }
  m_tabHighlight = nullptr;
  if (m_host) m_host->StopEngineTimer(kFretTimer);
  return true;
}

void CScoreEditEngine::HighlightTabNote(CTabulatureNoteChunk* note, int32_t state) {
  ForgetGoneTabHighlight();
  // The note that took digits no longer does: its frame goes with its highlight.
  if (m_tabHighlight && m_tabHighlight != note) {
    m_tabHighlight->Unhighlight();
    m_tabHighlight->SetEntryState(CTabulatureNoteChunk::kNotEdited);
  }
  m_tabHighlight = note;
  if (m_host) {
    m_host->StopEngineTimer(kFretTimer);
    m_host->InvalidateAll();
  }
  if (!note) return;
  note->SetEntryState(state);
  note->Highlight();
  // The entry ends by itself after the preference's seconds; 0 keeps it until it is ended.
  if (const int seconds = AppFretSeconds(); m_host && seconds > 0) m_host->StartEngineTimer(kFretTimer, 1000 * seconds);
}

bool CScoreEditEngine::OnKeyDown(int key, uint32_t flags) {
  ForgetGoneTabHighlight();
  if (m_tabHighlight) {
    switch (key) {
      case edit_keys::kBack:
      case edit_keys::kDelete:
        if (!(m_host && m_host->IsMidiPlaying())) {
          m_tabHighlight->EraseFretDigitUndoable(m_transaction);
          m_tabHighlight->PreviewPitch();
        }
        HighlightTabNote(m_tabHighlight, 2);
        return true;
      case edit_keys::kReturn:
      case edit_keys::kEscape:
      case edit_keys::kSpace: HighlightTabNote(nullptr, 0); return false;
      default: return key >= '0' && key <= '9';
    }
  }
  if (!m_textEditor) return false;
  if (key == edit_keys::kEscape) {
    CloseTextEditor(true);
    return true;
  }
  if (IsLyricKind(m_textKind) && m_lyricEvent && m_transaction) return LyricKeyDown(key, flags);
  switch (key) {
    case edit_keys::kBack:
    case edit_keys::kReturn:
    case edit_keys::kPrior:
    case edit_keys::kNext:
    case edit_keys::kEnd:
    case edit_keys::kHome:
    case edit_keys::kLeft:
    case edit_keys::kUp:
    case edit_keys::kRight:
    case edit_keys::kDown:
    case edit_keys::kDelete: m_textEditor->KeyDown(key, (flags & kFlagShift) != 0); return true;
    default: return false;
  }
}

bool CScoreEditEngine::OnChar(char32_t character, uint32_t flags) {
  (void)flags;
  ForgetGoneTabHighlight();
  if (m_tabHighlight && character >= U'0' && character <= U'9') {
    if (!(m_host && m_host->IsMidiPlaying())) {
      m_tabHighlight->TypeFretDigitUndoable(m_transaction, static_cast<int32_t>(character - U'0'));
      m_tabHighlight->PreviewPitch();  // the fret is heard as it is typed
    }
    HighlightTabNote(m_tabHighlight, 2);
    return true;
  }
  if (!m_textEditor) return false;
  if (IsLyricKind(m_textKind) && m_lyricEvent && m_transaction &&
      (character == U'\t' || character >= 0x20) && character != 0x7F)
    return LyricChar(character);
  if (character < 0x20 || character == 0x7F) return false;
  m_textEditor->InsertChar(character, false);
  return true;
}
