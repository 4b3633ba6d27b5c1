// What a click with the checked palette tool does: the Insert-mode click (notes, rests, heads,
// dots, accidentals, text) and the Delete-by-group click.
#include <algorithm>
#include <cstdlib>

#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TextChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/PasteOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4View.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr UINT kCluster = 16409;
constexpr UINT kTie = 16414;
constexpr UINT kMultipleTie = 16415;
constexpr UINT kGlissando = 16557;
constexpr UINT kSharp = 16416;
constexpr UINT kNatural = 16420;
constexpr UINT kParenthesis = 16421;
constexpr UINT kText = 16529;
constexpr UINT kLyric = 16530;
constexpr UINT kPedalChanges = 16534;
constexpr UINT kFermata = 16439;
constexpr UINT kEndingStart = 16468;
constexpr UINT kEndingEnd = 16469;
constexpr UINT kRepeatLastBar = 16473;
constexpr UINT kMetronomeMark = 16528;
// Steps beyond the outer lines a note may still be entered at.
constexpr int32_t kLedgerReach = 11;

CPaletteManager& Tools() { return g_paletteManager; }

// The first tool of the range that is checked and enabled; 0 when none.
UINT OnInRange(UINT first, UINT last) {
  for (UINT c = first; c <= last; ++c)
    if (Tools().IsOn(c)) return c;
  return 0;
}

int32_t DotsOfInsertion() {
  if (Tools().IsOn(CPaletteManager::kDoubleDot)) return 2;
  return Tools().IsOn(CPaletteManager::kDot) ? 1 : 0;
}

// The accidental byte of an accidental tool: Sharp, Double Sharp, Flat, Double Flat, Natural.
int32_t AccidentalOfTool(UINT tool) {
  static constexpr int32_t kBytes[] = {0x80, 0xC0, 0x20, 0x30, 0x08};
  return kBytes[tool - kSharp];
}

bool IsArticulationTool(UINT tool) {
  switch (tool) {
    case 16434: case 16435: case 16437: case 16438: case 16441: case 16442: case 16443: case 16444:
    case 16445: case 16446: case 16516: case 16517: case 16548: case 16549: case 16550: return true;
    default: return false;
  }
}

bool IsBarlineTool(UINT tool) { return tool >= 16456 && tool <= 16461; }

bool IsTremoloTool(UINT tool) { return tool >= 16564 && tool <= 16567; }

bool IsJumpTool(UINT tool) {
  return tool == 16559 || tool == 16560 || (tool >= 16462 && tool <= 16467) || (tool >= 16470 && tool <= 16472);
}

bool IsAnyToolOn() { return OnInRange(CPaletteManager::kFirstCommand, CPaletteManager::kLastCommand) != 0; }

}  // namespace

int32_t CScoreEditEngine::PositionInBar(const CMeasure* measure, int32_t xInMeasure) {
  const CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column) return 0;
  const int32_t content = column->GetContentWidth();
  if (content <= 0) return 0;
  const double p = double(xInMeasure - column->GetLeadingSpace()) / double(content) * 32768.0;
  return static_cast<int32_t>(std::clamp(p, -32768.0, 32768.0));
}

uint32_t CScoreEditEngine::StepAt(int32_t y, int neighbours) {
  if (!m_staffRow) return 0;
  m_painter.SelectStaff(m_staffRow);
  return static_cast<uint32_t>(m_painter.FindStepAtY(y, neighbours, 0x80000));
}

int32_t CScoreEditEngine::FixedStepAt(int32_t y, int neighbours) {
  if (!m_staffRow) return 0;
  m_painter.SelectStaff(m_staffRow);
  return m_painter.YToFixedStep(y, neighbours, 0x8000000);
}

CNoteChunk* CScoreEditEngine::NoteUnder(const EditPoint& point) {
  if (!m_staffRow || !m_staffRow->AreHitsBuilt()) return nullptr;
  // Heads are found through their stem's record: the note of the stem at the step.
  const auto step = static_cast<int32_t>(StepAt(point.y));
  CHitRect* hit = m_staffRow->HitTest(point.x100, step, 0, 0, 1);
  auto* stem = hit ? dynamic_cast<CStemChunk*>(hit->owner) : nullptr;
  if (!stem) return nullptr;
  for (CNoteChunk* note : stem->GetNotes())
    if ((note->GetPitchWord() & 0xFFFF) == (static_cast<uint32_t>(step) & 0xFFFF)) return note;
  return nullptr;
}

bool CScoreEditEngine::TouchLyricAt(const EditPoint& point, int32_t& verse) {
  if (!EnsurePosition() || !m_page) return false;
  const uint32_t mode = Tools().GetModeFlags() & (palette_mode::kExclusiveMask | palette_mode::kHiddenSymbols);
  const auto tool = static_cast<int32_t>(Tools().GetCheckedTool());
  for (int32_t l = 0; l < m_page->GetLineCount(); ++l) {
    CSystemLayout* line = m_page->GetLine(l);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      if (!row->AreHitsBuilt()) continue;
      CHitRect* hit = row->FindLyricAt(m_painter, point.x, point.y, verse);
      if (!hit || !hit->AcceptsTool(mode, tool, 0)) continue;
      m_lineIndex = l;
      m_staffIndex = r;
      m_line = line;
      m_staffRow = row;
      m_touched = hit;
      return true;
    }
  }
  return false;
}

CVerticalEventChunk* CScoreEditEngine::NearestEventAt(int32_t x100) {
  if (!m_staffRow) return nullptr;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return nullptr;
  const int32_t at = PositionInBar(measure, xIn);
  CVerticalEventChunk* nearest = nullptr;
  int64_t best = 0;
  for (CMeasureChunk* chunk : measure->GetChunks()) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
    if (!event || event->IsGrace()) continue;
    const int64_t distance = std::abs(int64_t(event->GetPosition()) - at);
    if (!nearest || distance < best) {
      nearest = event;
      best = distance;
    }
  }
  return nearest;
}

void CScoreEditEngine::TouchAt(const EditPoint& point) {
  m_touched = nullptr;
  // A syllable is found where it is drawn, which may lie nearer another row's staff.
  int32_t verse = 0;
  if (Tools().IsOn(kLyric) && SelectStaffAt(point) && TouchLyricAt(point, verse)) return;
  if (!SelectStaffAt(point) || !m_staffRow || !m_staffRow->AreHitsBuilt()) return;
  // The filter sees the Hidden symbols switch as the hover does.
  const uint32_t mode = Tools().GetModeFlags() & (palette_mode::kExclusiveMask | palette_mode::kHiddenSymbols);
  m_touched = m_staffRow->HitTest(point.x100, static_cast<int32_t>(StepAt(point.y)), mode,
                                  static_cast<int32_t>(Tools().GetCheckedTool()), 0);
}

int CScoreEditEngine::InsertNoteAt(int32_t x100, int32_t value, uint32_t step, int32_t dots, bool right, bool grace,
                                   bool hidden) {
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return -1;
  m_transaction->Begin(edit_steps::kInsertNote);
  // The click marks the middle of the notehead.
  const int32_t unit = std::max(1, m_staffRow->GetLineDistance());
  const int32_t x = x100 - unit * 9 / (grace ? 16 : 8);
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x, false, xIn);
  if (!measure) {
    m_transaction->End();
    return -1;
  }
  CVerticalEventChunk* event = NewEventInBar(measure, xIn);
  // The grace flag is a step of its own, so that undo and redo bring the grace note back.
  if (event && grace && !m_transaction->Add(std::make_unique<COpVerticalEventGrace>(*event, true)))
    event->SetGrace(true);
  const int result = event ? InsertNoteInEvent(event, value, step, dots, right, hidden) : -1;
  m_transaction->End();
  return result;
}

void CScoreEditEngine::ApplyToolAt(const EditPoint& point, bool left) {
  if (!EnsurePosition() || !m_staffRow) return;
  m_placedNote = nullptr;
  const bool hidden = (Tools().GetModeFlags() & palette_mode::kHiddenSymbols) != 0;
  CChunk* owner = m_touched ? m_touched->owner : nullptr;
  auto* event = dynamic_cast<CVerticalEventChunk*>(owner);
  auto* stem = dynamic_cast<CStemChunk*>(owner);
  auto* rest = dynamic_cast<CRestChunk*>(owner);
  auto* note = dynamic_cast<CNoteChunk*>(owner);
  const UINT noteTool = OnInRange(CPaletteManager::kNoteBreve, CPaletteManager::kNote128th);
  const UINT restTool = OnInRange(CPaletteManager::kRestBreve, CPaletteManager::kRest128th);
  const int32_t dots = DotsOfInsertion();
  const bool tablature = m_staffRow->GetStaff() && m_staffRow->GetStaff()->IsTablatureStaff();

  const UINT tool = Tools().GetCheckedTool();
  auto* barline = dynamic_cast<CBarlineChunk*>(owner);
  if (IsBarlineTool(tool)) {
    const auto kind = static_cast<int32_t>(tool - 16455);
    if (barline)
      ChangeBarline(barline, kind, (m_touched->flags & 0x8) != 0);
    else
      InsertBarlineAt(point.x100, kind, hidden);
  }
  // The start and the end of an alternative ending hand over to each other (a cancelled
  // start keeps its tool).
  if (tool == kEndingStart && barline) {
    if (AltRepeatProperties(barline)) Tools().SelectTool(kEndingEnd);
    m_touched = nullptr;
    return;
  }
  if (tool == kEndingEnd && barline) {
    InsertAltRepeat(barline);
    Tools().SelectTool(kEndingStart);
    m_touched = nullptr;
    return;
  }
  if (noteTool && m_touched) {
    // A tablature note takes the typed digits as its fret.
    if (auto* tabNote = dynamic_cast<CTabulatureNoteChunk*>(owner)) HighlightTabNote(tabNote, 1);
  }
  if (noteTool) {
    const auto value = static_cast<int32_t>(noteTool - 16399);
    const uint32_t step = m_previewShown ? StepAt(m_previewPoint.y) : StepAt(point.y);
    // From the row's bottom line to its top line (a six-line staff starts a step lower).
    const int32_t reach = tablature ? 0 : kLedgerReach;
    const auto s = static_cast<int32_t>(step & 0xFFFF);
    auto* tabStem = dynamic_cast<CTabulatureStemChunk*>(owner);
    if (s >= m_staffRow->GetBottomPosition() - reach && s <= m_staffRow->GetTopPosition() + reach) {
      // On tablature a touched note only takes typed digits as its fret (above).
      if (tablature) {
        if (event)
          AddTabNoteToEvent(event, value, step, dots, !left);
        else if (tabStem)
          ChangeDurationAndDots(tabStem, value, dots);
        else if (!dynamic_cast<CTabulatureNoteChunk*>(owner))
          InsertTabNoteAt(point.x100, value, step, dots, !left);
      } else if (event)
        InsertNoteInEvent(event, value, step, dots, !left, hidden);
      else if (stem)
        ChangeNote(stem, value, step, dots, !left, hidden);
      else
        InsertNoteAt(point.x100, value, step, dots, !left, Tools().IsOn(CPaletteManager::kGraceNote), hidden);
    }
  }
  if (restTool) {
    const auto value = static_cast<int32_t>(restTool - 16421);
    const uint32_t step = StepAt(point.y);
    if (event)
      InsertRestInEvent(event, value, step, dots, hidden);
    else if (rest)
      ChangeRest(rest, value, dots, hidden);
    else
      InsertRestAt(point.x100, value, step, dots, hidden);
  }
  if (Tools().IsOn(kCluster) && stem) AddNotehead(stem, StepAt(point.y, 1));
  if (Tools().IsOn(kCluster) && dynamic_cast<CTabulatureStemChunk*>(owner))
    AddTabNote(dynamic_cast<CTabulatureStemChunk*>(owner), StepAt(point.y, 1));
  if (!noteTool && !restTool && (Tools().IsOn(CPaletteManager::kDot) || Tools().IsOn(CPaletteManager::kDoubleDot))) {
    if (auto* chunk = dynamic_cast<CDurationChunk*>(owner)) SetDots(chunk, dots);
  }
  const UINT accidental = OnInRange(kSharp, kNatural);
  if (accidental && !note) note = NoteUnder(point);
  if (accidental && (accidental == kSharp || accidental == 16418 || accidental == kNatural)) {
    // A trill's accidental: its own step, so that it can be undone.
    if (auto* piece = dynamic_cast<CTrillChunk*>(owner); piece && piece->GetTrill())
      SetTrillAccidental(piece->GetTrill(), AccidentalOfTool(accidental));
  }
  if (accidental && note) {
    InsertAccidental(note, AccidentalOfTool(accidental) | (Tools().IsOn(kParenthesis) ? 0x04 : 0));
  }
  if (IsArticulationTool(tool) && stem) {
    const int32_t fixed = FixedStepAt(point.y, 1);
    // Above the notes when the click lies above the middle of the touched stem.
    ChangeArticulation(stem, tool, !m_touched || m_touched->IsCentreBelow(fixed));
  }
  if (IsTremoloTool(tool) && stem) InsertTremolo(stem, static_cast<int32_t>(tool - 16563));
  if ((tool == kTie || tool == kGlissando) && m_transaction) {
    // Heads are touched through their stem: the note is the one under the pointer.
    if (CNoteChunk* from = note ? note : NoteUnder(point)) {
      if (tool == kGlissando) {
        from->CreateGlissandoUndoable(m_transaction);
      } else {
        // The left button curves the tie away from the middle line, the right one towards it.
        const bool high = CNoteChunk::StaffPosition(from->GetPitchWord()) > 0x8004;
        from->CreateLinkToNextUndoable(m_transaction, hidden, left != high);
      }
    }
  }
  if (tool == kMultipleTie && stem && m_transaction) stem->TieAllNotesUndoable(m_transaction, !left);
  if (tool == kFermata && m_touched)
    if (auto* chunk = dynamic_cast<CDurationChunk*>(owner))
      InsertFermata(chunk, !m_touched->IsCentreBelow(FixedStepAt(point.y, 1)));
  if (tool == CGuitarChordChunk::kToolId) {
    // A touched chord is edited, else a new one goes into the bar under the pointer.
    const uint32_t step = StepAt(point.y);
    if (auto* chord = dynamic_cast<CGuitarChordChunk*>(owner))
      EditGuitarChord(chord, step, hidden, true);
    else
      InsertGuitarChordAt(point.x100, step, hidden);
    m_touched = nullptr;
  }
  if (left && Tools().IsOn(kText) && !m_staffRow->IsOssia()) {
    // A touched text is edited where it stands; elsewhere a new one is begun.
    if (dynamic_cast<CTextChunk*>(owner)) {
      OpenTextChunkEditor(point, m_touched);
      return;
    }
    OpenTextEditorAt(point, kTextNew);
    return;
  }
  if (Tools().IsOn(kLyric) && !m_staffRow->IsOssia()) {
    CVerticalEventChunk* lyricEvent = event;
    if (auto* chunk = dynamic_cast<CDurationChunk*>(owner)) lyricEvent = chunk->GetVerticalEvent();
    if (auto* head = dynamic_cast<CNoteBaseChunk*>(owner)) lyricEvent = head->GetVerticalEvent();
    // A click on a drawn syllable opens that verse; a click on the event or its notes the first.
    int32_t verse = 0;
    if (m_touched && (m_touched->flags & CHitRect::kLyricItem) && !TouchLyricAt(point, verse)) verse = 0;
    // Beside the objects the tool takes (on a head, or under the staff where the syllable is
    // to go) the click opens the syllable of the bar's event nearest to it.
    if (!lyricEvent && !owner) lyricEvent = NearestEventAt(point.x100);
    if (lyricEvent && OpenLyricEditor(lyricEvent, verse, false)) return;
  }
  // The region tools drag a band over the notes their mark takes; it is made at the button up.
  // Pedal with changes on a pedal line adds a step to it instead.
  auto* pedalLine = dynamic_cast<CLongPedalChunk*>(owner);
  if (left && IsRegionTool(tool) && !(tool == kPedalChanges && m_touched)) {
    m_dragKind = kDragRegion;
    StartBand(point, kBandObjects);
    return;
  }
  if (tool == kPedalChanges && pedalLine) InsertPedalStep(m_touched, point.x100);
  UINT symbolStep = 0;
  uint32_t symbolTag = 0;
  int32_t symbolKind = 0;
  if (FindSymbol(tool, symbolStep, symbolTag, symbolKind)) {
    InsertSymbol(tool, point.x100, static_cast<uint32_t>(FixedStepAt(point.y)), hidden, m_touched);
    m_touched = nullptr;
  }
  if (tool == CExpressionChunk::kToolId) {
    // A touched expression is changed, else a new one goes into the bar under the pointer.
    EditExpressionAt(point.x100, dynamic_cast<CExpressionChunk*>(owner));
    m_touched = nullptr;
    return;
  }
  if (tool == kMetronomeMark) InsertTempoMark(point.x100, hidden);
  if (tool >= 16447 && tool <= 16455) InsertClefAt(point.x100, tool, hidden, m_touched);
  if ((tool >= 16474 && tool <= 16481) || tool == CPaletteManager::kCustomTimeSignature)
    InsertTimeSignatureAt(point.x100, tool, hidden);
  if (tool >= 16482 && tool <= 16496) InsertKeySignatureAt(point.x100, tool, hidden);
  if (IsJumpTool(tool) && barline) InsertJump(barline, tool, hidden);
  if (tool == kRepeatLastBar && IsOnStaffAt(point.y)) MakeRepeatLastAt(point.x100);
  if (tool == CPaletteManager::kMeasureRest && IsOnStaffAt(point.y))
    SetMultiRestAt(point.x100, Tools().Values()[0]);
  if (!IsAnyToolOn() && hidden) ToggleHiddenAt();
  RepaginatePart();
  // A head the click placed sounds, as a dragged one does at each new pitch.
  if (CNoteChunk* placed = m_placedNote) {
    m_placedNote = nullptr;
    placed->PreviewPitch();
  }
}

void CScoreEditEngine::SetTrillAccidental(CTrillChunkData* trill, int32_t accidental) {
  if (!trill || !m_transaction) return;
  // Named as an accidental's insertion when no step is open, so that it can be undone.
  m_transaction->Begin(edit_steps::kInsertAccidental);
  trill->ChangeAccidental(m_transaction, accidental);
  m_transaction->End();
}

void CScoreEditEngine::DeleteByGroupAt(const EditPoint& point) {
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return;
  CChunk* owner = m_touched ? m_touched->owner : nullptr;
  if (const UINT tool = Tools().GetCheckedTool(); tool == kTie || tool == kGlissando) {
    // Heads are touched through their stem: the note under the pointer loses its link.
    auto* note = dynamic_cast<CNoteChunk*>(owner);
    if (!note) note = NoteUnder(point);
    if (note && tool == kTie) note->DeleteOutgoingTieUndoable(m_transaction);
    if (note && tool == kGlissando) note->DeleteOutgoingGlissandoUndoable(m_transaction);
    m_touched = nullptr;
    RepaginatePart();
    return;
  }
  if (owner) {
    const UINT tool = Tools().GetCheckedTool();
    const bool noteValue = tool >= CPaletteManager::kNoteBreve && tool <= CPaletteManager::kNote128th;
    const bool restValue = tool >= CPaletteManager::kRestBreve && tool <= CPaletteManager::kRest128th;
    auto* stem = dynamic_cast<CStemChunk*>(owner);
    auto* rest = dynamic_cast<CRestChunk*>(owner);
    auto* note = dynamic_cast<CNoteChunk*>(owner);
    auto* trill = dynamic_cast<CTrillChunk*>(owner);
    if (tool == kMultipleTie && stem) {
      stem->DeleteAllTiesUndoable(m_transaction);
    } else if (tool >= kSharp && tool <= kNatural && note) {
      InsertAccidental(note, 0);
    } else if (tool >= kSharp && tool <= kNatural && trill && trill->GetTrill()) {
      SetTrillAccidental(trill->GetTrill(), 0);
    } else if ((noteValue || tool == 0) && stem) {
      DeleteNote(stem);
    } else if ((restValue || tool == 0) && rest) {
      DeleteRest(rest);
    } else if (tool == kCluster && note) {
      DeleteNotehead(note);
    } else if ((tool == CPaletteManager::kDot || tool == CPaletteManager::kDoubleDot) &&
               dynamic_cast<CDurationChunk*>(owner)) {
      SetDots(dynamic_cast<CDurationChunk*>(owner), tool == CPaletteManager::kDot ? -1 : -2);
    } else if (IsArticulationTool(tool) && stem) {
      DeleteArticulation(stem, tool);
    } else if (IsTremoloTool(tool) && stem) {
      DeleteTremolo(stem);
    } else if (tool == kFermata && dynamic_cast<CDurationChunk*>(owner)) {
      DeleteFermata(dynamic_cast<CDurationChunk*>(owner));
    } else if ((tool == kEndingStart || tool == kEndingEnd) && dynamic_cast<CBarlineChunk*>(owner)) {
      RemoveAltRepeat(dynamic_cast<CBarlineChunk*>(owner), tool == kEndingEnd);
    } else if ((IsBarlineTool(tool) || tool == 0) && dynamic_cast<CBarlineChunk*>(owner)) {
      DeleteBarline(m_touched);
    } else if (!stem && !rest && !note && !dynamic_cast<CVerticalEventChunk*>(owner) &&
               !dynamic_cast<CBarlineChunk*>(owner)) {
      owner->DeleteUndoable(m_transaction, 0);
    }
    m_touched = nullptr;
  }
  // The bar's own marks go whatever was touched.
  const UINT tool = Tools().GetCheckedTool();
  if (tool == kRepeatLastBar || tool == 0) DeleteRepeatLastAt(point.x100, point.y);
  if (tool == CPaletteManager::kMeasureRest || tool == 0) DeleteMultiRestAt(point.x100, point.y);
  RepaginatePart();
}
