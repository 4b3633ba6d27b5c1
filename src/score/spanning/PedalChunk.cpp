/*
 * Keeps a pedal line as a sorted list of steps and derives the rest from it: the pieces per bar,
 * the notches, the drag handles and the controller events. A step's place in that list decides its
 * role (first, change or last), so adding or removing one makes the events of the others again.
 * Steps sit in bars and point back to their pedal, and each side clears the other's pointer before
 * it goes. A step also keeps copies of itself on the other staves of its brace, which forward to
 * it for their events. Edits are recorded as operations when the transaction keeps history and are
 * otherwise made directly.
 */
#include "score/spanning/PedalChunk.h"

#include <algorithm>
#include <cstdlib>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/PieceRects.h"
#include "score/model/ScoreModelSeams.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kInsertPedalText = 44131;
constexpr UINT kDeletePedalText = 44132;
// Bits of the bracketing word. The staff that starts or ends a brace needs the member bit as well,
// otherwise the walk below stops before taking it.
constexpr uint32_t kBraceMember = 256;
constexpr uint32_t kBraceStart = 512;
constexpr uint32_t kBraceEnd = 1024;
constexpr int32_t kPlainTool = 16535;
constexpr int32_t kChangesTool = 16534;

// A missing chunk or one outside any bar gives -1, which sorts before real columns.
int32_t ColumnOf(const CMeasureChunk* chunk) {
  IChunkMeasure* bar = chunk ? chunk->GetMeasure() : nullptr;
  return bar ? bar->GetSystemIndex() : -1;
}
}  // namespace

// ---- The brace walk -------------------------------------------------------------------------------

std::vector<CStaff*> BracedStavesOf(CStaff* staff) {
  // The staff itself is not in the result; the nearest staves come first, upwards and then
  // downwards. With a brace on rows 2 to 4 and the staff on row 3, the first loop takes row 2 and
  // stops at its start bit, the second takes row 4 and stops at its end bit.
  std::vector<CStaff*> staves;
  CPart* part = staff ? staff->GetPart() : nullptr;
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid || !(staff->GetBracketing() & kBraceMember)) return staves;
  const int32_t row = staff->GetIndex();
  // Up to the staff that starts the brace, then down to the one that ends it.
  for (int32_t r = row; r > 0 && !(grid->GetStaff(r)->GetBracketing() & kBraceStart);) {
    // The row moves inside the body, so the loop condition tests the staff just taken: the one
    // with the start bit is included and ends the walk. A staff outside the brace ends it without
    // being taken.
    CStaff* above = grid->GetStaff(--r);
    if (!above || !(above->GetBracketing() & kBraceMember)) break;
    staves.push_back(above);
  }
  for (int32_t r = row; r + 1 < grid->GetStaffCount() && !(grid->GetStaff(r)->GetBracketing() & kBraceEnd);) {
    CStaff* below = grid->GetStaff(++r);
    if (!below || !(below->GetBracketing() & kBraceMember)) break;
    staves.push_back(below);
  }
  return staves;
}

// ---- CLongPedalChunkData ----------------------------------------------------------------------------

CLongPedalChunkData::CLongPedalChunkData(uint32_t id, int32_t kind) : CLongChunkData(kTag, id), m_kind(kind) {}

// The list is emptied before the steps are told, so nothing reached through SetPedal can walk it
// in a dying pedal. A step without a pedal reports zero events, so the refresh in SetPedal leaves
// it silent.
CLongPedalChunkData::~CLongPedalChunkData() {
  std::vector<CLongPedalStepChunk*> steps;
  steps.swap(m_steps);
  for (CLongPedalStepChunk* step : steps) step->SetPedal(nullptr);
}

// A selected pedal takes its steps into the saved selection, so that the step ids written with it
// can be found again on reading. A pedal without steps is not marked, even when selected.
bool CLongPedalChunkData::SaveSelection() {
  CScoreObject::SetSavedSelection(false);
  if (IsSelected()) {
    for (CLongPedalStepChunk* step : m_steps) step->CMeasureChunk::SetSavedSelection(true);
    if (!m_steps.empty()) CScoreObject::SetSavedSelection(true);
  }
  return GetSavedSelection();
}

// The fields are read in the order WriteBody puts them. The step ids are only kept here, in the
// third link list; ResolveLink turns them into pointers as the objects turn up.
void CLongPedalChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  m_kind = reader.ReadU16();
  m_word = reader.ReadU32();
  m_height = reader.ReadI32();
  m_linkIds.resize(3);
  // A count the record cannot hold makes the read fail ("File corrupted").
  reader.ReadIdList(m_linkIds[2]);
}

void CLongPedalChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // The kind has 16 bits in the record, so it is clamped rather than cut: 70000 is stored as 65535
  // and -1 as 0. The height goes out as unsigned bits and is read back as signed, so a negative
  // one survives.
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_kind, 0, 65535)));
  writer.WriteU32(m_word);
  writer.WriteU32(static_cast<uint32_t>(m_height));
  std::vector<uint32_t> ids;
  for (const CLongPedalStepChunk* step : m_steps) ids.push_back(step->GetObjectId());
  writer.WriteIdList(ids);
}

void CLongPedalChunkData::ResolveLink(CScoreObject* object) {
  CLongChunkData::ResolveLink(object);
  if (!object || object->GetTag() != CLongPedalStepChunk::kTag || m_linkIds.size() < 3) return;
  const auto& ids = m_linkIds[2];
  if (std::find(ids.begin(), ids.end(), object->GetObjectId()) == ids.end()) return;
  auto* step = static_cast<CLongPedalStepChunk*>(object);
  // Only a step that names this pedal back, and that no other pedal holds: a step belongs to
  // one pedal, which it tells when it goes (a pedal listing a step of another would keep it
  // after it was freed).
  if (!step->NamesData(*this) || (step->GetData() && step->GetData() != this)) return;
  // Steps join in the order they are resolved, not in line order; the next SortSteps puts that
  // right. The pointer is set raw, so no events are made while the list is still incomplete.
  if (std::find(m_steps.begin(), m_steps.end(), step) == m_steps.end()) m_steps.push_back(step);
  step->SetDataRaw(this);
}

// Position counts only within one column: a step at position 0 of column 3 comes after one at
// position 900 of column 2. Steps at the same place keep their relative order.
void CLongPedalChunkData::SortSteps() {
  std::stable_sort(m_steps.begin(), m_steps.end(), [](const CLongPedalStepChunk* a, const CLongPedalStepChunk* b) {
    const int32_t ca = ColumnOf(a), cb = ColumnOf(b);
    if (ca != cb) return ca < cb;
    return a->GetPosition() < b->GetPosition();
  });
}

void CLongPedalChunkData::AddStep(CLongPedalStepChunk* step) {
  if (!step || std::find(m_steps.begin(), m_steps.end(), step) != m_steps.end()) return;
  m_steps.push_back(step);
  // The list is sorted before the step learns its pedal, because its events depend on whether it
  // is first, last or between. The others are refreshed too: a step added after the old last one
  // turns that from a release (4 events) into a change (12).
  SortSteps();
  step->SetPedal(this);
  RefreshStepEvents();
}

void CLongPedalChunkData::RemoveStep(CLongPedalStepChunk* step) {
  if (!step) return;
  // The step's pointer is cleared first, which empties its events; the refresh after the erase
  // then gives the remaining steps their new roles.
  if (step->GetPedal() == this) step->SetPedal(nullptr);
  m_steps.erase(std::remove(m_steps.begin(), m_steps.end(), step), m_steps.end());
  RefreshStepEvents();
}

// Called by a step on its way out. The step also leaves the per-piece lists, because drawing and
// handles use those without asking the bar again. The pointer is cleared raw, so no events are
// made for a step being destroyed.
void CLongPedalChunkData::DetachEnd(CLongChunkEnd* anchor) {
  auto* step = dynamic_cast<CLongPedalStepChunk*>(anchor);
  if (!step || std::find(m_steps.begin(), m_steps.end(), step) == m_steps.end()) return;
  m_steps.erase(std::remove(m_steps.begin(), m_steps.end(), step), m_steps.end());
  for (auto& steps : m_pieceSteps) steps.erase(std::remove(steps.begin(), steps.end(), step), steps.end());
  if (step->GetData() == this) step->SetDataRaw(nullptr);
}

void CLongPedalChunkData::RefreshStepEvents() {
  for (CLongPedalStepChunk* step : m_steps) step->RefreshEvents();
}

CLongChunk* CLongPedalChunkData::CreatePiece(uint32_t id) { return new CLongPedalChunk(id, this); }

void CLongPedalChunkData::RebuildChunks() {
  // The bars at both ends are read from the front and back of the list, so it must be in order
  // first. Without steps both bars are null.
  SortSteps();
  IChunkMeasure* first = m_steps.empty() ? nullptr : m_steps.front()->GetMeasure();
  IChunkMeasure* last = m_steps.empty() ? nullptr : m_steps.back()->GetMeasure();
  RebuildPieces(first, last);
  UpdateChunkExtents();
}

void CLongPedalChunkData::UpdateChunkExtents() {
  if (m_pieces.empty() || m_steps.empty()) return;
  SortSteps();
  SetPieceExtents(m_steps.front()->GetX(), m_steps.back()->GetX());
  // Summed in 64 bits and clamped to at least 1, so the stored length can neither overflow nor be
  // zero.
  int64_t total = 0;
  for (const CLongChunk* piece : m_pieces) total += piece->GetWidth();
  m_total = static_cast<int32_t>(std::clamp<int64_t>(total, 1, INT32_MAX));
  // Each step goes to the first piece, from the previous step's on, that stands in its bar.
  m_pieceSteps.assign(m_pieces.size(), {});
  size_t from = 0;
  for (CLongPedalStepChunk* step : m_steps) {
    for (size_t i = from; i < m_pieces.size(); ++i) {
      if (m_pieces[i]->GetMeasure() == step->GetMeasure()) {
        m_pieceSteps[i].push_back(step);
        // The search resumes at the same piece, not the next, since several steps can share a bar.
        // With pieces in bars 4, 5 and 6 and steps in bars 4, 4 and 6, the lists get 2, 0 and 1
        // steps. A step whose bar has no piece is left out and the search start stays put.
        from = i;
        break;
      }
    }
  }
}

std::vector<CLongPedalStepChunk*> CLongPedalChunkData::StepsOfPiece(const CLongChunk* piece) const {
  // Both sizes are checked because the per-piece lists are only filled by UpdateChunkExtents,
  // which returns early when there are no steps, so they can lag behind the pieces. An unknown
  // piece gives an empty list.
  for (size_t i = 0; i < m_pieces.size() && i < m_pieceSteps.size(); ++i)
    if (m_pieces[i] == piece) return m_pieceSteps[i];
  return {};
}

bool CLongPedalChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  const bool records = spanning::RecordsUndo(transaction);
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  // Checked before the transaction begins, so this failure leaves no step open.
  if (records && !f) return false;
  if (transaction) transaction->Begin(kDeletePedalText);
  if (records) {
    // Both get the values they already have, so the pedal does not change; the calls pass them to
    // the transaction ahead of the deletion.
    ChangeBasePitchEx(transaction, m_word);
    ChangeProperty(transaction, 0, m_height);
  }
  // Each step is deleted from a copy of the list: deleting one changes the list.
  const std::vector<CLongPedalStepChunk*> steps = m_steps;
  for (CLongPedalStepChunk* step : steps) step->DeleteUndoable(transaction, 0);
  bool ok;
  if (records) {
    ok = spanning::AddOperation(transaction, f->LongChunkDel(*this));
  } else {
    // The pedal may be gone after this call, so only the parameter and the local are used from
    // here on.
    DetachAndDelete(nullptr);
    ok = true;
  }
  if (transaction) transaction->End();
  return ok;
}

void CLongPedalChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  if (source.GetTag() != kTag) return;
  // The direct write is a fallback for when the change was not taken and no transaction is open;
  // inside an open one the value stays as it was. The kind and the steps are not copied.
  const bool open = transaction && transaction->IsOpen();
  if (!ChangeBasePitchEx(transaction, source.GetBasePitchEx()) && !open) m_word = source.GetBasePitchEx();
  if (!ChangeProperty(transaction, 0, source.GetProperty0()) && !open) m_height = source.GetProperty0();
}

// ---- CLongPedalChunk -------------------------------------------------------------------------------

int32_t CLongPedalChunk::GetToolId() const {
  return GetData() && GetData()->GetKind() == CLongPedalChunkData::kPlainLine ? kPlainTool : kChangesTool;
}

bool CLongPedalChunk::MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const {
  // Flag bit 1 accepts the piece whatever the tool. The later tests depend on order: bit 0x40
  // settles both pedal tools and command 0 before bit 0x10 narrows the changes tool to pedals of
  // that kind.
  if (flags & 1) return true;
  if ((toolWord & 0x40) && (command == 0 || command == kChangesTool || command == kPlainTool)) return true;
  if ((toolWord & 0x10) && command == kChangesTool)
    return GetData() && GetData()->GetKind() == CLongPedalChunkData::kWithChanges;
  // What is left passes with bit 0x100, or with 0x10 and 0x10000 together and command 0. So
  // 0x10010 with command 0 matches, while 0x10 alone does not.
  if (!(toolWord & 0x100) && (!(toolWord & 0x10) || !(toolWord & 0x10000) || command != 0)) return false;
  return true;
}

// The first and last steps are the ends of the bracket and give no notch. A step at x 1500 in a
// piece starting at 1200 gives 300.
std::vector<int32_t> CLongPedalChunk::NotchOffsets() const {
  std::vector<int32_t> offsets;
  const CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return offsets;
  for (const CLongPedalStepChunk* step : pedal->StepsOfPiece(this))
    if (!pedal->IsFirstStep(step) && !pedal->IsLastStep(step)) offsets.push_back(step->GetX() - xStart);
  return offsets;
}

void CLongPedalChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CLongPedalChunkData* pedal = GetPedal();
  if (!rect || !pedal) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  // The outer ends reach past the piece by the line's length before and after it, so the painter
  // gets the span of the whole line along with the edges of this piece.
  const int32_t xa = rect->left - GetLengthBefore(unit);
  const int32_t xb = rect->right + GetLengthAfter(unit);
  const auto word = static_cast<int32_t>(pedal->GetBasePitchEx());
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), -1, 0);
  if (pedal->GetKind() == CLongPedalChunkData::kPlainLine)
    painter.DrawPedalLine(xa, rect->left, rect->right, xb, word, word + pedal->GetProperty0());
  else
    painter.DrawPedalSteps(xa, rect->left, rect->right, xb, word, word + pedal->GetProperty0(), NotchOffsets());
  painter.EndObject(1);
}

void CLongPedalChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) {
  CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return;
  const auto word = static_cast<int32_t>(pedal->GetBasePitchEx());
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, word, left + xEnd + GetEndMargin(unit), word + pedal->GetProperty0(), left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

void CLongPedalChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return;
  for (CLongPedalStepChunk* step : pedal->StepsOfPiece(this)) {
    // Works on a copy, so the caller's rectangle stays as it is. A bar at 5000 with a piece
    // starting at 300 has its rectangle at 5300; taking 300 off gives 5000, and a step at x 700
    // then puts its handles at 5700.
    CHitRect stepRect = rect;
    stepRect.left = rect.left - xStart;  // the bar's x on the line
    step->AddHandles(pool, handleList, stepRect);
  }
}

// ---- CLongPedalStepChunk ------------------------------------------------------------------------------

CLongPedalStepChunk::~CLongPedalStepChunk() {
  // The pedal lets go of the step while it is still a step: the anchor's own destructor comes
  // too late for the pedal to know it as one of its steps.
  if (CLongPedalChunkData* pedal = GetPedal()) pedal->DetachEnd(this);
  // The list is moved out and each visitor forgets the step before it is removed, so its
  // destructor does not call back into this one. A visitor standing in a bar must leave through
  // that bar; one without is deleted directly.
  std::vector<CLongPedalStepVisitingChunk*> visitors;
  visitors.swap(m_visitors);
  for (CLongPedalStepVisitingChunk* visitor : visitors) {
    visitor->ForgetStep();
    if (IChunkMeasure* bar = visitor->GetMeasure()) visitor->DetachFromMeasure(bar, true, nullptr);
    else delete visitor;
  }
}

// Changes only the step's side of the link; AddStep and RemoveStep keep the pedal's list in line
// with it. The pointer is stored before the refresh because the events are worked out from it.
void CLongPedalStepChunk::SetPedal(CLongPedalChunkData* pedal) {
  SetDataRaw(pedal);
  RefreshEvents();
}

void CLongPedalStepChunk::RefreshEvents() {
  IChunkMidiBridge* bridge = GetChunkMidiBridge();
  if (!bridge) return;
  auto refresh = [bridge](CMeasureChunk& chunk) {
    IChunkMeasure* bar = chunk.GetMeasure();
    if (CMidiMeasure* midi = bar ? bar->GetMidiMeasure() : nullptr) bridge->AttachChunk(chunk, *midi);
  };
  // Visitors are refreshed along with the step since their events are read from it. A chunk whose
  // bar has no MIDI form is passed over.
  refresh(*this);
  for (CLongPedalStepVisitingChunk* visitor : m_visitors) refresh(*visitor);
}

int32_t CLongPedalStepChunk::GetControlCount() const {
  const CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return 0;
  // Four voices with two, one or three events each. The first-step test comes before the last-step
  // test, so a pedal with a single step treats it as the first.
  if (pedal->IsFirstStep(this)) return 8;
  return pedal->IsLastStep(this) ? 4 : 12;
}

int32_t CLongPedalStepChunk::GetControlVoice(int32_t index) const {
  const CLongPedalChunkData* pedal = GetPedal();
  // Events are grouped by voice: pairs on the first step, triples on a change, one each on the
  // last. Index 7 is voice 3 on a first step (7 / 2) and voice 2 on a change (7 / 3).
  if (!pedal || pedal->IsFirstStep(this)) return (index / 2) % 4;
  return pedal->IsLastStep(this) ? index % 4 : (index / 3) % 4;
}

int32_t CLongPedalStepChunk::GetControlValue(int32_t index) const {
  const CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return 0;
  // The last event of each voice's group is the press. On a change, index 5 is the third event of
  // voice 1 (5 % 3 is 2) and gives 127; indices 3 and 4 give 0. The grouping must stay the same as
  // in GetControlVoice.
  if (pedal->IsFirstStep(this)) return index % 2 == 1 ? 127 : 0;
  if (pedal->IsLastStep(this)) return 0;
  return index % 3 == 2 ? 127 : 0;
}

void CLongPedalStepChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem*, int32_t, int32_t timeOffset) {
  auto* bar = dynamic_cast<CMeasure*>(GetMeasure());
  if (!bar) return;
  const int32_t position = bar->TimeToPosition(timeOffset);
  // The step stays in its bar, and an unchanged position makes no edit.
  if (position != GetPosition()) SetPositionUndoable(transaction, position);
}

bool CLongPedalStepChunk::AttachToMeasure(IChunkMeasure* measure) {
  // The base call comes first so that the visitors are worked out from the new bar. They are
  // refreshed even if attaching failed, while the result is that of the base call.
  const bool ok = CLongChunkEnd::AttachToMeasure(measure);
  RefreshVisitingSteps();
  return ok;
}

void CLongPedalStepChunk::SetPositionRaw(int32_t position) {
  CLongChunkEnd::SetPositionRaw(position);
  RefreshVisitingSteps();
}

bool CLongPedalStepChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t) {
  CLongPedalChunkData* pedal = GetPedal();
  IChunkMeasure* bar = GetMeasure();
  if (spanning::RecordsUndo(transaction)) {
    ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
    IChunkOperationFactory* chunks = GetChunkOperationFactory();
    if (!f || !chunks) return false;
    // The step leaves its pedal before it leaves its bar, in the recorded path as in the direct
    // one below.
    if (pedal) spanning::AddOperation(transaction, f->LongChunkDeassociate(*pedal, *this));
    return spanning::AddOperation(transaction, chunks->MeasureChunkDel(*this));
  }
  // The pedal and bar were fetched beforehand because the step may not outlive the calls below;
  // nothing of it is used after them.
  if (pedal) pedal->RemoveStep(this);
  if (bar) return DetachFromMeasure(bar, true, nullptr);
  delete this;
  return true;
}

void CLongPedalStepChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return;
  const int32_t x = rect.left + GetX();
  const auto word = static_cast<int32_t>(pedal->GetBasePitchEx());
  const int32_t height = pedal->GetProperty0();
  auto add = [&](int32_t y, int32_t kind) {
    const int32_t index = pool.NewHandle();
    CEditHandle* handle = pool.Get(index);
    handle->Set(x, y, 3, this, kind);
    handle->flags |= 2;
    handleList.push_back(index);
  };
  // The kind is a set of bits that DragEdit reads: 1 moves the step sideways, 2 moves the line, 4
  // changes the height. So an end step offers 3 on the line and 5 on its other edge, and a step
  // between can only be moved sideways.
  if (pedal->IsFirstStep(this) || pedal->IsLastStep(this)) {
    add(word, 3);
    add(word + height, 5);
  } else {
    add(word + height / 2, 1);
  }
}

void CLongPedalStepChunk::DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) {
  CLongPedalChunkData* pedal = GetPedal();
  if (!pedal) return;
  const bool open = transaction && transaction->IsOpen();
  // Moving the line keeps the height, so the other edge moves with it.
  if (handle.kind & 2) {
    if (!pedal->ChangeBasePitchEx(transaction, static_cast<uint32_t>(y)) && !open)
      pedal->SetBasePitchEx(static_cast<uint32_t>(y));
  }
  if (handle.kind & 4) {
    // The height is the distance from the line to the pointer: a line at 1000 dragged to 3304
    // gives 2304, and a pointer on the other side gives a negative height. 64 bits keep the
    // unsigned word from wrapping the difference.
    const int32_t height = static_cast<int32_t>(int64_t(y) - int64_t(pedal->GetBasePitchEx()));
    if (!pedal->ChangeProperty(transaction, 0, height) && !open) pedal->SetProperty0(height);
  }
  if (handle.kind & 1) DragTo(x - handle.margin, handle.row, transaction);
  // A sideways drag can change the order of the steps or the bars the line covers, so the pieces
  // are built again.
  pedal->RebuildChunks();
}

void CLongPedalStepChunk::ForgetVisitor(CLongPedalStepVisitingChunk* visitor) {
  // Only drops the pointer; the visitor is not deleted, and one that is not listed does no harm.
  m_visitors.erase(std::remove(m_visitors.begin(), m_visitors.end(), visitor), m_visitors.end());
}

void CLongPedalStepChunk::RefreshVisitingSteps() {
  // Guards against coming back in here while visitors are being attached or detached below, which
  // would change the list in the middle of the work.
  if (m_refreshing) return;
  m_refreshing = true;
  IChunkMeasure* bar = GetMeasure();
  CStaff* staff = bar ? bar->GetStaff() : nullptr;
  const std::vector<CStaff*> staves = BracedStavesOf(staff);
  const int32_t column = bar ? bar->GetSystemIndex() : -1;
  // Stale copies go: a staff no longer in the group, or a bar of another column.
  for (CLongPedalStepVisitingChunk* visitor : std::vector<CLongPedalStepVisitingChunk*>(m_visitors)) {
    IChunkMeasure* at = visitor->GetMeasure();
    // A step without a bar has no staff, so none of its visitors is kept.
    const bool keep = at && staff && std::find(staves.begin(), staves.end(), at->GetStaff()) != staves.end() &&
                      at->GetSystemIndex() == column;
    if (keep) continue;
    // The link is cut on both sides before the visitor goes. The loop runs over a copy because
    // this call shortens the list.
    ForgetVisitor(visitor);
    visitor->ForgetStep();
    if (at) visitor->DetachFromMeasure(at, true, nullptr);
    else delete visitor;
  }
  for (CLongPedalStepVisitingChunk* visitor : m_visitors) visitor->SetPositionRaw(GetPosition());
  for (CStaff* other : staves) {
    const bool has = std::any_of(m_visitors.begin(), m_visitors.end(), [other](const CLongPedalStepVisitingChunk* v) {
      return v->GetMeasure() && v->GetMeasure()->GetStaff() == other;
    });
    CMeasure* target = other->GetMeasureAt(column);
    // One visitor per staff is enough, and a staff without a bar in this column gets none.
    if (has || !target) continue;
    const uint32_t id = target->NewObjectId();
    if (id == 0) continue;
    auto* visitor = new CLongPedalStepVisitingChunk(id, this);
    // The visitor is placed and listed before it enters the bar, so anything the attaching sets
    // off finds it complete; a failure takes it off the list again.
    visitor->SetPositionRaw(GetPosition());
    m_visitors.push_back(visitor);
    if (!visitor->AttachToMeasure(target)) {
      ForgetVisitor(visitor);
      delete visitor;
    }
  }
  m_refreshing = false;
}

CLongPedalStepVisitingChunk::~CLongPedalStepVisitingChunk() {
  // The step may have gone first, in which case ForgetStep has cleared the pointer.
  if (m_step) m_step->ForgetVisitor(this);
}

// ---- Making pedals ------------------------------------------------------------------------------------

CLongPedalStepChunk* AddPedalStepUndoable(CUndoTransaction* transaction, IChunkMeasure& bar, int32_t position,
                                          CLongPedalChunkData& pedal) {
  const uint32_t id = spanning::NewId(transaction, pedal.GetIdCounter());
  if (id == 0) return nullptr;
  CLongPedalStepChunk* step = nullptr;
  if (spanning::RecordsUndo(transaction)) {
    IChunkOperationFactory* chunks = GetChunkOperationFactory();
    if (!chunks || !spanning::AddOperation(transaction, chunks->MeasureChunkIns(bar, CLongPedalStepChunk::kTag, position, id, 0)))
      return nullptr;
    auto* measure = dynamic_cast<CMeasure*>(&bar);
    // The operation creates the step inside the bar, so it is fetched back by the id reserved for
    // it.
    step = measure ? dynamic_cast<CLongPedalStepChunk*>(measure->FindChunkById(id)) : nullptr;
    if (!step || !spanning::AssociateMember(transaction, pedal, *step)) return nullptr;
    return step;
  }
  step = new CLongPedalStepChunk(id);
  step->SetPositionRaw(position);
  // The step must stand in its bar before AddStep, which sorts by the bar's column and makes
  // events through the bar's MIDI form.
  if (!step->AttachToMeasure(&bar)) {
    delete step;
    return nullptr;
  }
  pedal.AddStep(step);
  pedal.RebuildChunks();
  return step;
}

CLongPedalChunkData* CreatePedalUndoable(CUndoTransaction* transaction, int32_t kind, IChunkMeasure& bar1,
                                         int32_t position1, IChunkMeasure& bar2, int32_t position2) {
  CStaff* staff = bar1.GetStaff();
  if (!staff) return nullptr;
  // The pedal belongs to the staff of the first bar, even if the second bar is on another one.
  const uint32_t id = spanning::NewId(transaction, staff->GetIdCounter());
  auto* pedal = dynamic_cast<CLongPedalChunkData*>(spanning::CreateMark(transaction, *staff, CLongPedalChunkData::kTag, id, kind));
  if (!pedal) return nullptr;
  // The two points may come in either order, as the steps are sorted later. The returned pointer
  // only says that the pedal exists; IsComplete tells whether it has both steps.
  AddPedalStepUndoable(transaction, bar1, position1, *pedal);
  AddPedalStepUndoable(transaction, bar2, position2, *pedal);
  return pedal;
}

CLongPedalChunkData* InsertPedalUndoable(CUndoTransaction* transaction, int32_t tool, IChunkMeasure& bar1,
                                         int32_t position1, uint32_t word1, IChunkMeasure& bar2, int32_t position2,
                                         uint32_t word2, bool hidden) {
  const int32_t kind = tool == kPlainTool ? CLongPedalChunkData::kPlainLine : CLongPedalChunkData::kWithChanges;
  // Begins a step of its own only when none is open, so a caller can make the insertion part of a
  // larger edit. The same flag decides the matching End, which is reached even if no pedal was
  // made.
  const bool ownStep = transaction && !transaction->IsOpen();
  if (ownStep) transaction->Begin(kInsertPedalText);
  CLongPedalChunkData* pedal = CreatePedalUndoable(transaction, kind, bar1, position1, bar2, position2);
  if (pedal) {
    // Asked again because the Begin above may have opened the transaction in the meantime.
    const bool open = transaction && transaction->IsOpen();
    const uint32_t word = std::min(word1, word2);
    // Words 5000 and 2696 give a line at 2696 and a height of 2304, whichever way the drag went.
    // The 64-bit difference avoids unsigned wrap when the second word is the larger.
    const auto height = static_cast<int32_t>(std::llabs(int64_t(word1) - int64_t(word2)));
    if (hidden && !pedal->ChangeVisibility(transaction, true)) pedal->SetHidden(true);
    if (!pedal->ChangeBasePitchEx(transaction, word) && !open) pedal->SetBasePitchEx(word);
    if (!pedal->ChangeProperty(transaction, 0, height) && !open) pedal->SetProperty0(height);
    pedal->RebuildChunks();
  }
  if (ownStep) transaction->End();
  return pedal;
}
