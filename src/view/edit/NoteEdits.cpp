// The edit engine's note, rest and text operations: each one undo step on the document's
// transaction, ending with the measure's automatic beaming and spacing when they are on.
#include <algorithm>

#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/NoteOperations.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Pitch words from this one up take a stem pointing down.
constexpr uint32_t kStemDownFrom = 0x88005;

// A null chunk and a measure that is not a CMeasure both give null, so a caller has to test the
// result or hand it to something that does, as AfterNoteEdit does.
CMeasure* MeasureOf(const CDurationChunk* chunk) { return chunk ? dynamic_cast<CMeasure*>(chunk->GetMeasure()) : nullptr; }
CMeasure* MeasureOf(const CMeasureChunk* chunk) { return chunk ? dynamic_cast<CMeasure*>(chunk->GetMeasure()) : nullptr; }

// Two pitch words count as the same head when their low 20 bits agree: 0x188005 and 0x88005 match.
// Heads that are not a CNoteChunk are passed by, and null means no head stands there.
CNoteChunk* NoteAt(const CStemChunk* stem, uint32_t word) {
  for (CNoteBaseChunk* n = stem->GetFirstNote(); n; n = stem->GetNextNote(n))
    if (auto* note = dynamic_cast<CNoteChunk*>(n); note && (note->GetPitchWord() & 0xFFFFF) == (word & 0xFFFFF))
      return note;
  return nullptr;
}

// An unchanged state records nothing, so the undo step holds real changes only. A null chunk is
// accepted.
void SetHidden(CUndoTransaction* transaction, CDurationChunk* chunk, bool hidden) {
  if (chunk && chunk->IsHidden() != hidden) chunk->SetHiddenUndoable(transaction, hidden);
}

// The stem of the same voice in the next (side > 0) or previous event of the staff.
CStemChunk* NeighbourStem(const CStemChunk* stem, int side) {
  const CVerticalEventChunk* event = stem->GetVerticalEvent();
  // A stem outside a grace event looks past grace events to the next main one, while a stem in a
  // grace event has them included in its search.
  const bool grace = event && event->IsGrace();
  // An event without a stem of this voice does not end the search, so the neighbour found may lie
  // several events away.
  for (CVerticalEventChunk* e = event ? (side > 0 ? event->GetNextEvent(false, !grace) : event->GetPrevEvent(false, !grace))
                                      : nullptr;
       e; e = side > 0 ? e->GetNextEvent(false, !grace) : e->GetPrevEvent(false, !grace))
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (auto* other = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot)); other && other->GetVoice() == stem->GetVoice())
        return other;
  return nullptr;
}

CBeamChunkData* BeamOf(const CDurationChunk* stem) {
  return stem ? dynamic_cast<CBeamChunkData*>(stem->GetBeam()) : nullptr;
}

}  // namespace

// Puts the stem into a beam next to it, or has the staff's beam edits start one for it. Stems with
// a duration code of 4 or less, and stems already beamed, are refused. The caller must have a step
// open, since the changes are written straight to the transaction.
bool CScoreEditEngine::BeamWithNeighbour(CStemChunk* stem, int side) {
  if (!stem || !m_transaction || stem->GetDurationCode() <= 4 || BeamOf(stem)) return false;
  CMeasure* measure = MeasureOf(stem);
  CStaff* staff = measure ? measure->GetStaff() : nullptr;
  if (!staff) return false;
  // Joins the beam of a neighbour standing the same way; the beam on the right follows it
  // into the same beam when both sides are asked.
  const auto joinable = [stem](CStemChunk* other) {
    // A neighbour without a beam, or with its stem pointing the other way, offers nothing to join.
    return other && BeamOf(other) && other->IsStemDown() == stem->IsStemDown() ? BeamOf(other) : nullptr;
  };
  // A side of -1 looks only left, 1 looks only right, and 0 fills both, which is the one case
  // where two beams can merge below.
  CBeamChunkData* left = side <= 0 ? joinable(NeighbourStem(stem, -1)) : nullptr;
  CBeamChunkData* right = side >= 0 ? joinable(NeighbourStem(stem, 1)) : nullptr;
  CBeamChunkData* target = left ? left : right;
  if (!target) {
    // With no beam to join, the stem alone goes to the staff's beam edits, and their answer is the
    // result. Without that service nothing is beamed.
    IStaffBeamEdits* edits = GetStaffBeamEdits();
    return edits && edits->BeamStemsUndoable(*staff, m_transaction, {stem});
  }
  target->AssociateChunk(m_transaction, stem);
  // The stem now ties two separate beams together, so the right one is emptied into the left. The
  // loop walks a copy of the right beam's stems because it takes them out of that beam as it goes.
  // When both sides already share one beam there is nothing to move.
  if (left && right && right != left)
    for (CDurationChunk* moved : std::vector<CDurationChunk*>(right->GetStems())) {
      right->DeassociateChunk(m_transaction, moved);
      left->AssociateChunk(m_transaction, moved);
    }
  return true;
}

// The tests form one else-if chain on purpose: with separate ifs, the Right Beam selected by the
// first branch would be seen at once and the same note beamed to both sides. The tools alternate
// even when BeamWithNeighbour refuses the stem.
void CScoreEditEngine::ApplyBeamTools(CStemChunk* stem) {
  CPaletteManager& tools = g_paletteManager;
  // Right and Left Beam alternate from note to note; Middle Beam stays.
  if (tools.IsOn(CPaletteManager::kLeftBeam)) {
    BeamWithNeighbour(stem, -1);
    tools.SelectTool(CPaletteManager::kRightBeam);
  } else if (tools.IsOn(CPaletteManager::kRightBeam)) {
    BeamWithNeighbour(stem, 1);
    tools.SelectTool(CPaletteManager::kLeftBeam);
  } else if (tools.IsOn(CPaletteManager::kMiddleBeam)) {
    BeamWithNeighbour(stem, 0);
  }
}

// Works on the whole bar and not just the edited chunk, since in notation an accidental also
// governs later notes of its bar. Nothing here goes through the transaction.
void CScoreEditEngine::RefreshMidiKeys(CMeasure* measure) {
  if (!measure) return;
  for (CMeasureChunk* chunk : measure->GetChunks())
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (CDurationChunk* voice = event->GetVoiceChunk(slot)) voice->RefreshNotesMidi();
}

// Common ending of the note and rest edits. It must run before the caller's step ends, because
// beaming and spacing write to the same transaction and have to be undone together with the edit.
// Callers pass beam as false where the rhythm stays as it was, as with a single head or an
// accidental.
void CScoreEditEngine::AfterNoteEdit(CMeasure* measure, bool beam) {
  if (!measure) return;
  // The notes' keys follow their new pitches.
  RefreshMidiKeys(measure);
  const uint32_t mode = g_paletteManager.GetModeFlags();
  if (beam && (mode & palette_mode::kAutoBeaming)) measure->RepairChunkList(m_transaction);
  // Spacing follows the beam repair, so it works on the bar as the repair left it. It belongs to
  // the system column, not to the bar alone.
  if ((mode & palette_mode::kAutoSpacing) && measure->GetSystem()) measure->GetSystem()->RecomputeLayout(m_transaction);
  if (IStaffServices* services = GetStaffServices(); services && measure->GetStaff())
    services->UpdateSpanningMarks(*measure->GetStaff());
}

// The position is looked up last, against the rebuilt page list. The note and rest edits in this
// file do not call this themselves.
void CScoreEditEngine::RepaginatePart() {
  if (!m_score) return;
  m_score->Repaginate(GetPart());
  m_score->RebuildPageList();
  EnsurePosition();
}

// Adds one head to an existing stem and returns 0, or -1 when none was made. The transaction is
// used unchecked, so callers test it first. Inside InsertNoteInEvent or ChangeNote this step nests
// in theirs and is undone with it.
int CScoreEditEngine::AddNotehead(CStemChunk* stem, uint32_t step) {
  if (!stem) return -1;
  m_transaction->Begin(edit_steps::kAddNotehead);
  // The extra bit turns a step such as 0x8005 into the pitch word 0x88005, the form that
  // kStemDownFrom is compared with.
  CNoteChunk* note = CreateNoteUndoable(m_transaction, stem, step | 0x80000);
  if (note) {
    // The last head-kind tool that is on wins.
    int32_t kind = 0;
    // The order of this list is the priority: with 16572 and 16570 both on, the kind becomes 4 and
    // then 2, and 16573 at the end overrides the others.
    for (const auto& [tool, value] : {std::pair{16569u, 1}, {16571u, 3}, {16572u, 4}, {16570u, 2}, {16573u, 5}})
      if (g_paletteManager.IsOn(tool)) kind = value;
    if (kind) note->SetHeadKindUndoable(m_transaction, kind);
  }
  AfterNoteEdit(MeasureOf(stem), false);
  m_transaction->End();
  // The click that placed it lets it sound once the song holds it.
  if (note) m_placedNote = note;
  return note ? 0 : -1;
}

// Builds a stem in a free voice slot of the event, gives it one head, then settles dots, direction
// and beams. Returns 0, or -1 when the event has no free slot or the stem could not be made.
int CScoreEditEngine::InsertNoteInEvent(CVerticalEventChunk* event, int32_t value, uint32_t step, int32_t dots,
                                        bool flip, bool hidden) {
  if (!event || !m_transaction) return -1;
  const int32_t slot = event->GetFreeVoiceSlot();
  // A full event is turned away before Begin, so no empty undo step is left behind.
  if (slot < 0) return -1;
  // The stem tool inverts the request instead of forcing a direction, so together with a flip
  // already asked for the two cancel out.
  if (g_paletteManager.GetModeFlags() & palette_mode::kStemUp) flip = !flip;
  m_transaction->Begin(edit_steps::kInsertNoteInEvent);
  const uint32_t id = m_transaction->NewObjectId();
  m_transaction->Add(std::make_unique<COpStemIns>(*event, slot, CStemChunk::kTag, value, id));
  // The operation gives no pointer back, so the new stem is read from the slot it was inserted
  // into.
  auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
  if (!stem) {
    // Begin and End must balance on each way out, or later edits would stay nested in this step.
    m_transaction->End();
    return -1;
  }
  SetHidden(m_transaction, stem, hidden);
  AddNotehead(stem, step);
  if (stem->GetDots() != dots) stem->SetDotsUndoable(m_transaction, dots, false);
  // True when the stem is to point up. Step 0x88004 without flip gives true; 0x88005 without flip
  // gives false, and with flip gives true again.
  const bool keep = ((step | 0x80000) < kStemDownFrom) == !flip;
  if (event->IsGrace()) {
    // A grace stem gets half the stored length, with the direction in the sign: a stored 700
    // becomes 350 for up and -350 for down, so no separate flip is needed.
    const int32_t half = std::abs(stem->GetStoredStemLength()) / 2;
    stem->SetHeightUndoable(m_transaction, keep ? half : -half);
  } else if (!keep) {
    stem->FlipStemUndoable(m_transaction, true);
  }
  // The parameter combines slot and direction: slot 0 pointing down gives 1, slot 2 pointing up
  // gives 2 + 1 + 4 = 7.
  stem->SetParam1Undoable(m_transaction, slot + 1 + (keep ? 4 : 0));
  CMeasure* measure = MeasureOf(event);
  if (measure) measure->RelayoutVerticals(m_transaction);
  // The beam tools join only stems standing the same way, so they have to run after the direction
  // is settled above.
  ApplyBeamTools(stem);
  AfterNoteEdit(measure, true);
  m_transaction->End();
  return 0;
}

// One click has three outcomes. A flip turns the stem and ignores the other values; a different
// duration, or a step where a head already stands, changes the stem itself; the same duration at a
// free step adds a head to the chord.
int CScoreEditEngine::ChangeNote(CStemChunk* stem, int32_t value, uint32_t step, int32_t dots, bool flip,
                                 bool hidden) {
  if (!stem || !m_transaction) return -1;
  CMeasure* measure = MeasureOf(stem);
  if (flip) {
    m_transaction->Begin(edit_steps::kFlipStems);
    stem->FlipStemUndoable(m_transaction, true);
  } else if (stem->GetDurationCode() != value || NoteAt(stem, step)) {
    m_transaction->Begin(edit_steps::kChangeNote);
    // Read before the new code is set, because the stem repair below depends on what the chunk
    // used to be.
    const int32_t old = stem->GetDurationCode();
    stem->SetDurationCodeUndoable(m_transaction, value);
    SetHidden(m_transaction, stem, hidden);
    if (stem->GetDots() != dots) stem->SetDotsUndoable(m_transaction, dots, false);
    if (old <= 2) {
      // A whole note or breve had no stem to speak of: the new value gets a proper one.
      stem->SetHeightUndoable(m_transaction, value < 3 ? 0 : CStemChunk::kDefaultLength);
      // Direction matters only for codes from 3 up; below that the height has just been set to 0.
      // A chord's direction follows the clicked step here, not its other heads.
      const bool wantDown = (step | 0x80000) >= kStemDownFrom;
      if (stem->IsStemDown() != wantDown && value >= 3) stem->FlipStemUndoable(m_transaction, true);
    }
    if (measure) measure->RelayoutVerticals(m_transaction);
    ApplyBeamTools(stem);
  } else {
    m_transaction->Begin(edit_steps::kAddNotehead);
    // AddNotehead tidies the bar without beaming; the shared call below runs again with beaming
    // allowed.
    AddNotehead(stem, step);
  }
  AfterNoteEdit(measure, true);
  m_transaction->End();
  return 0;
}

// The counterpart of InsertNoteInEvent: the same insert operation with the rest's tag, but without
// head, direction or beam tools.
int CScoreEditEngine::InsertRestInEvent(CVerticalEventChunk* event, int32_t value, uint32_t basePitch, int32_t dots,
                                        bool hidden) {
  if (!event || !m_transaction) return -1;
  const int32_t slot = event->GetFreeVoiceSlot();
  if (slot < 0) return -1;
  m_transaction->Begin(edit_steps::kInsertRest);
  const uint32_t id = m_transaction->NewObjectId();
  m_transaction->Add(std::make_unique<COpStemIns>(*event, slot, CRestChunk::kTag, value, id));
  auto* rest = dynamic_cast<CRestChunk*>(event->GetVoiceChunk(slot));
  if (rest) {
    if (rest->GetDots() != dots) rest->SetDotsUndoable(m_transaction, dots, false);
    SetHidden(m_transaction, rest, hidden);
    // The count already includes the new rest, so more than 1 means another voice shares the
    // event. A rest standing alone keeps the height it was created with.
    if (event->CountVoices() > 1) rest->SetBasePitchUndoable(m_transaction, basePitch);
    CMeasure* measure = MeasureOf(event);
    if (measure) measure->RelayoutVerticals(m_transaction);
    AfterNoteEdit(measure, true);
  }
  m_transaction->End();
  return rest ? 0 : -1;
}

// Readies the bar before adding an empty event: a bar that is hidden, repeats the last one or
// belongs to a multi-measure rest could not show the event as its own content. It opens no step,
// so the caller must have one open.
CVerticalEventChunk* CScoreEditEngine::NewEventInBar(CMeasure* measure, int32_t xInMeasure) {
  if (!measure || !m_transaction) return nullptr;
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  if (measure->IsRepeatLast()) measure->MakeRepeatLastUndoable(m_transaction, false);
  // A count of one is a single bar, no multi-measure rest.
  if (CSystem* column = measure->GetSystem(); column && column->GetMultiRestCount() > 1)
    column->SetMultiRestUndoable(m_transaction, 0);
  const uint32_t id = m_transaction->NewObjectId();
  // Positions start at 1 here, so a click at or before the bar's beginning, giving 0 or less,
  // still lands at 1.
  m_transaction->Add(std::make_unique<COpMeasureChunkIns>(*measure, CVerticalEventChunk::kTag,
                                                          std::max(1, PositionInBar(measure, xInMeasure)), id, 0));
  return dynamic_cast<CVerticalEventChunk*>(measure->FindChunkById(id));
}

int CScoreEditEngine::InsertRestAt(int32_t x100, int32_t value, uint32_t basePitch, int32_t dots, bool hidden) {
  // EnsurePosition has to come first, since m_staffRow is read only after it succeeds.
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return -1;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  if (!measure) return -1;
  // This outer step joins the bar's preparation, the new event and the rest, so one undo removes
  // them all.
  m_transaction->Begin(edit_steps::kInsertRestAt);
  CVerticalEventChunk* event = NewEventInBar(measure, xIn);
  const int result = event ? InsertRestInEvent(event, value, basePitch, dots, hidden) : -1;
  m_transaction->End();
  return result;
}

void CScoreEditEngine::ChangeRest(CRestChunk* rest, int32_t value, int32_t dots, bool hidden) {
  if (!rest || !m_transaction) return;
  m_transaction->Begin(edit_steps::kChangeRest);
  // Duration, dots and visibility are each written only where they differ from the present state.
  if (rest->GetDurationCode() != value) rest->SetDurationCodeUndoable(m_transaction, value);
  if (rest->GetDots() != dots) rest->SetDotsUndoable(m_transaction, dots, false);
  SetHidden(m_transaction, rest, hidden);
  CMeasure* measure = MeasureOf(rest);
  if (measure) measure->RelayoutVerticals(m_transaction);
  AfterNoteEdit(measure, true);
  m_transaction->End();
}

void CScoreEditEngine::DeleteNote(CStemChunk* stem) {
  if (!stem || !m_transaction) return;
  // Bar and event are fetched while the stem is still in place, because they are needed after its
  // deletion.
  CMeasure* measure = MeasureOf(stem);
  CVerticalEventChunk* event = stem->GetVerticalEvent();
  m_transaction->Begin(edit_steps::kDeleteNote);
  stem->DeleteUndoable(m_transaction, 0);
  // An event left without voices goes too, within the same step, provided it still belongs to a
  // bar.
  if (event && !event->HasAnyVoice() && event->GetMeasure()) event->DeleteUndoable(m_transaction, 0);
  if (measure) measure->RelayoutVerticals(m_transaction);
  AfterNoteEdit(measure, true);
  m_transaction->End();
}

void CScoreEditEngine::DeleteRest(CRestChunk* rest) {
  if (!rest || !m_transaction) return;
  CMeasure* measure = MeasureOf(rest);
  CVerticalEventChunk* event = rest->GetVerticalEvent();
  m_transaction->Begin(edit_steps::kDeleteRest);
  rest->DeleteUndoable(m_transaction, 0);
  // As with notes, the rest's event stays while another voice sounds or rests in it.
  if (event && !event->HasAnyVoice() && event->GetMeasure()) event->DeleteUndoable(m_transaction, 0);
  if (measure) measure->RelayoutVerticals(m_transaction);
  AfterNoteEdit(measure, true);
  m_transaction->End();
}

void CScoreEditEngine::DeleteNotehead(CNoteChunk* note) {
  if (!note || !m_transaction) return;
  CStemChunk* stem = note->GetStem();
  CMeasure* measure = MeasureOf(stem);
  m_transaction->Begin(edit_steps::kDeleteNotehead);
  note->DeleteUndoable(m_transaction, 0);
  // Removing the last head removes the stem, and through DeleteNote perhaps the event. The nested
  // step keeps this a single undo.
  if (stem && !stem->GetFirstNote()) DeleteNote(stem);
  AfterNoteEdit(measure, false);
  m_transaction->End();
}

void CScoreEditEngine::SetDots(CDurationChunk* chunk, int32_t count) {
  if (!chunk || !m_transaction) return;
  m_transaction->Begin(edit_steps::kChangeDots);
  chunk->SetDotsUndoable(m_transaction, count, true);
  // Dots change the length of the note or rest, so automatic beaming is allowed to run again.
  AfterNoteEdit(MeasureOf(chunk), true);
  m_transaction->End();
}

void CScoreEditEngine::InsertAccidental(CNoteChunk* note, int32_t accidental) {
  if (!note || !m_transaction) return;
  m_transaction->Begin(edit_steps::kInsertAccidental);
  note->SetAccidentalUndoable(m_transaction, accidental);
  // The accidental alters pitch but not rhythm: the bar's MIDI keys are refreshed while its beams
  // stay.
  AfterNoteEdit(MeasureOf(note->GetStem()), false);
  m_transaction->End();
}

// Text does not pass through AfterNoteEdit, so the bar is neither beamed nor spaced anew. The
// result tells whether a text chunk was made.
bool CScoreEditEngine::InsertTextAt(int32_t x100, uint32_t placement, const std::vector<std::string>& lines,
                                    int32_t style) {
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  m_transaction->Begin(edit_steps::kInsertText);
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  CTextChunk* text = InsertTextUndoable(m_transaction, measure, std::max(1, PositionInBar(measure, xIn)));
  if (text && !lines.empty()) {
    // The first line opens the block with the style and the rest are appended, which is why an
    // empty list is excluded above.
    CTextLines block(lines.front(), style);
    for (size_t i = 1; i < lines.size(); ++i) block.AppendLine(lines[i]);
    text->SetLinesUndoable(m_transaction, block);
  }
  if (text && placement != text->GetPlacement()) text->ChangePlacementUndoable(m_transaction, placement);
  m_transaction->End();
  return text != nullptr;
}
