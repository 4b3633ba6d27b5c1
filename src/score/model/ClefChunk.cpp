/*
 * Implements clefs: how a clef kind maps staff positions to pitches, and how a clef is stored,
 * drawn, moved, copied and deleted. Fixed tables give each kind its line, pitch reference, tool
 * and key signature layout. A clef also lists the measures and events that refer to it, and those
 * links are undone when it is destroyed. Undoable edits first try to add an operation to the
 * transaction and otherwise change the clef directly. After a change of kind or a deletion, the
 * measures must work out their clef and key context again.
 */
#include "score/model/ClefChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepDeleteClef = 44071;

// The reference is the staff position that corresponds to step 35, which is letter 0 of octave 5.
struct ClefKindInfo {
  int32_t line;
  int32_t reference;
  int32_t tool;
};

// Indexed by the normalised kind, which must therefore lie in 0 to 11.
constexpr ClefKindInfo kKinds[12] = {
    {0x8002, 32766, 16447},  // (any other kind acts as 1)
    {0x8002, 32766, 16447}, {0x8006, 32778, 16448}, {0x8002, 32770, 16449}, {0x8004, 32772, 16450},
    {0x8006, 32774, 16451}, {0x8002, 32759, 16452}, {0x8002, 32773, 16453}, {0x8006, 32771, 16454},
    {0x8006, 32785, 16455}, {0x8004, 0, 16553},     {0x8006, 0, 16447}};

// Indexed by KeyRow, then sharps (0) or flats (1), then the accidental's place in the signature.
constexpr int32_t kKeyPositions[6][2][7] = {
    {{0x8008, 0x8005, 0x8009, 0x8006, 0x8003, 0x8007, 0x8004}, {0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005, 0x8001}},
    {{0x8006, 0x8003, 0x8007, 0x8004, 0x8001, 0x8005, 0x8002}, {0x8002, 0x8005, 0x8001, 0x8004, 0x8000, 0x8003, 0x7FFF}},
    {{0x8005, 0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008}, {0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005}},
    {{0x8007, 0x8004, 0x8008, 0x8005, 0x8009, 0x8006, 0x8003}, {0x8003, 0x8006, 0x8002, 0x8005, 0x8001, 0x8004, 0x8000}},
    {{0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008, 0x8005}, {0x8005, 0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002}},
    {{0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}, {0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}}};

// Kinds share a row when their references differ by whole octaves of 7 steps: 2, 8 and 9 have
// 32778, 32771 and 32785, so their accidentals fall on the same lines. The default row serves 1, 6
// and 7 in the same way.
int32_t KeyRow(int32_t kind) {
  switch (CClefChunk::NormalizeKind(kind)) {
    case 2: case 8: case 9: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 10: case 11: return 5;
    default: return 0;
  }
}

// Keeps the list ordered by system index and free of duplicates. A new measure goes after those of
// equal index: adding 4 to 2, 4, 4, 7 puts it just before the 7. Both searches rely on the list
// still being in order.
void InsertSorted(std::vector<IChunkMeasure*>& list, IChunkMeasure* measure) {
  const int32_t column = measure->GetSystemIndex();
  auto at = std::upper_bound(list.begin(), list.end(), column,
                             [](int32_t c, const IChunkMeasure* m) { return c < m->GetSystemIndex(); });
  // The measure is looked for among those of its own column only.
  for (auto it = std::lower_bound(list.begin(), at, column,
                                  [](const IChunkMeasure* m, int32_t c) { return m->GetSystemIndex() < c; });
       it != at; ++it)
    if (*it == measure) return;
  list.insert(at, measure);
}

}  // namespace

int32_t ClefLinePosition(int32_t kind) { return kKinds[CClefChunk::NormalizeKind(kind)].line; }
int32_t ClefReference(int32_t kind) { return kKinds[CClefChunk::NormalizeKind(kind)].reference; }

// For kind 1, position 32770 gives 32770 - 32766 + 35 = 39, which is letter 4 of octave 5.
int32_t ClefPositionToStep(int32_t kind, int32_t position) { return position - ClefReference(kind) + 35; }

int32_t ClefStepToPosition(int32_t kind, int32_t letter, int32_t octave) {
  // The letter wraps into 0 to 6 without changing the octave, so 7 gives the same position as 0,
  // and -1 the same as 6.
  int32_t l = letter % 7;
  if (l < 0) l += 7;
  return ClefReference(kind) + l + octave * 7 - 35;
}

const int32_t* KeyAccidentalPositions(int32_t kind, bool flats) { return kKeyPositions[KeyRow(kind)][flats ? 1 : 0]; }

int32_t DefaultStringPitch(int32_t lineCount, int32_t line) {
  static constexpr int32_t kSix[6] = {52, 57, 62, 67, 71, 76};
  if (line < 0 || line >= 6) return 0;
  return lineCount == 6 ? kSix[line] : kSix[line] - 12;
}

// Multiplying first keeps the precision of the integer division: a space of 10 gives 35 at full
// size and 17 when small.
int32_t ClefWidth(int32_t space, bool small) { return small ? space * 7 / 4 : space * 7 / 2; }

// ---- CClefChunk --------------------------------------------------------------------------------

CClefChunk::~CClefChunk() {
  // The copies keep these walks valid even if a call leads back into RemoveMeasure or RemoveEvent.
  const std::vector<IChunkMeasure*> opening = m_opening;
  for (IChunkMeasure* measure : opening) measure->SetOpeningClefLink(nullptr);
  const std::vector<IChunkMeasure*> closing = m_closing;
  for (IChunkMeasure* measure : closing) measure->SetClosingClefLink(nullptr);
  const std::vector<CVeBaseChunk*> events = m_events;
  for (CVeBaseChunk* event : events) event->ForgetClef();
}

bool CClefChunk::SaveSelection() {
  // A saved selection always carries the clefs.
  SetSavedSelection(true);
  // The result reports the real selection, not the mark just set.
  return IsSelected();
}

void CClefChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureChunk::ReadBody(reader);
  m_kind = reader.ReadU8();
  SetHidden(reader.ReadU8() != 0);
  m_stringPitches.clear();
  // Older streams end before the string list; the pitches then stay empty and GetStringPitch falls
  // back on the defaults.
  if (reader.Version() >= kFirstVersionWithStrings) {
    const int32_t count = reader.ReadU8();
    for (int32_t i = 0; i < count && !reader.Failed(); ++i) m_stringPitches.push_back(reader.ReadU8());
  }
}

void CClefChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteU8(static_cast<uint8_t>(m_kind));
  writer.WriteU8(IsHidden() ? 1 : 0);
  // The count is stored in one byte, so at most 255 pitches are written.
  const size_t count = std::min<size_t>(m_stringPitches.size(), 255);
  writer.WriteU8(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) writer.WriteU8(static_cast<uint8_t>(std::clamp(m_stringPitches[i], 0, 127)));
}

void CClefChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  painter.BeginObject(flags, -1, 0);
  IChunkMeasure* measure = GetMeasure();
  if (m_kind == kTablature && !m_stringPitches.empty()) {
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Without a measure six lines are assumed; the clamp bounds the loop whatever count the
    // measure reports.
    const int32_t lines = measure ? std::clamp(measure->GetLineCount(), 0, 32) : 6;
    // Each string's name on its line, from the bottom line up.
    const int32_t bottom = TabBottomLine(measure);
    for (int32_t i = 0; i < lines; ++i) {
      const int32_t key = GetStringPitch(i);
      // Adjacent lines are two positions apart. The double remainder keeps the name index in 0 to
      // 11 even for a negative key; key 52 gives 4, an E.
      painter.DrawClefText(rect->left, bottom + 2 * i, kNames[((key % 12) + 12) % 12]);
    }
  } else {
    // A clef at the start of a line is full size; a clef change inside the line is small.
    painter.DrawClef(m_kind, rect->left, ClefLinePosition(NormalizeKind(m_kind)), !(rect->flags & 1));
  }
  painter.EndObject(1);
}

bool CClefChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteClef);
  bool result;
  // Tested after Begin, since that call may be what opens the step. End follows on both paths.
  if (score_model::HasOpenStep(transaction) && GetChunkOperationFactory()) {
    SetKindUndoable(transaction, 1);
    SetHiddenUndoable(transaction, false);
    // A tablature clef's string pitches go into the step, so that undo gives them back.
    const std::vector<int32_t> pitches = m_stringPitches;
    // Each pitch is set to the value it already has; the operation is wanted for its record, not
    // for a change.
    for (size_t i = 0; i < pitches.size(); ++i) SetStringPitchUndoable(transaction, static_cast<int32_t>(i), pitches[i]);
    result = CMeasureChunk::DeleteUndoable(transaction, extra);
  } else {
    // This may delete the object itself, so only locals and parameters may be used afterwards.
    result = DoDeleteClef(this);
  }
  if (transaction) transaction->End();
  return result;
}

bool CClefChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  // Comes first so that these two kinds are refused even when mode bit 1 would accept any clef.
  if (m_kind == kPercussion || m_kind == kTablature) return false;
  const bool inSet = toolId >= 16447 && toolId <= 16455;
  if (mode & 1) return true;
  if ((toolFlags & 0x10) && inSet) return true;
  if ((toolFlags & 0x40) && (toolId == 0 || inSet)) return true;
  if (toolFlags & 0x100) return true;
  if ((toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0) return true;
  return false;
}

int32_t CClefChunk::GetToolId() const { return kKinds[NormalizeKind(m_kind)].tool; }

bool CClefChunk::AttachToMeasure(IChunkMeasure* measure) {
  // Refused before any link is touched, so a null or unchanged measure leaves the clef as it was.
  if (!measure || measure == GetMeasure()) return false;
  const std::vector<CVeBaseChunk*> events = m_events;
  for (CVeBaseChunk* event : events) event->ForgetClef();
  m_events.clear();
  m_opening.clear();
  m_closing.clear();
  return CMeasureChunk::AttachToMeasure(measure);
}

void CClefChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                             int32_t layoutFlags) {
  int32_t x, width;
  if (layoutFlags & 1) {
    x = xOffset;
    width = ClefWidth(space, false);
  } else {
    // With layout flag 2, a clef at position 0 gets no rectangle here.
    if ((layoutFlags & 2) && GetPosition() == 0) return;
    x = GetX() + xOffset;
    width = ClefWidth(space, true);
  }
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, x, 0x8800900, x + width, 0x87FFF00, x);
  // Draw reads bit 1 of these flags back to choose full or small size, so they must match the
  // width chosen above.
  rect->flags = layoutFlags;
  list.push_back(index);
}

void CClefChunk::SetPositionUndoable(CUndoTransaction* transaction, int32_t position) {
  // A clef away from position 0 cannot be moved onto it: a request for 0 or -20 becomes 1. A clef
  // already at 0 is not limited here.
  if (GetPosition() != 0 && position < 1) position = 1;
  CMeasureChunk::SetPositionUndoable(transaction, position);
}

bool CClefChunk::CanSetPosition(int32_t position, int32_t* substitute) const {
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return true;
  int32_t m = measure->GetMinGapPosition();
  // The gap is the measure's minimum plus a quarter, rounded down: 50 gives 62. With the next
  // neighbour at 480, positions above 418 are refused and 418 is offered instead.
  const int32_t gap = m + m / 4;
  const int32_t current = GetPosition();
  auto neighbour = [&](bool next, uint32_t tag) -> CMeasureChunk* {
    return next ? measure->FindNextChunk(this, tag) : measure->FindPrevChunk(this, tag);
  };
  if (position > current) {
    // Only neighbours in the direction of the move count. The vertical event is checked before the
    // clef, and the first one in the way decides the substitute.
    for (uint32_t tag : {CVerticalEventChunk::kTag, kTag}) {
      if (CMeasureChunk* next = neighbour(true, tag); next && next->GetPosition() - gap < position) {
        if (substitute) *substitute = next->GetPosition() - gap;
        return false;
      }
    }
  } else if (position < current) {
    for (uint32_t tag : {CVerticalEventChunk::kTag, kTag}) {
      if (CMeasureChunk* prev = neighbour(false, tag); prev && prev->GetPosition() + gap > position) {
        if (substitute) *substitute = prev->GetPosition() + gap;
        return false;
      }
    }
  }
  return true;
}

CMeasureChunk* CClefChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                  int32_t, int32_t positionShift) {
  // Summed in 64 bits so that a large shift cannot overflow.
  int64_t p = int64_t(GetPosition()) + positionShift;
  // A position past the bar end carries into the following measures, so kBarEnd + 10 becomes 10 in
  // the next one; exactly kBarEnd stays. If the staff runs out of measures, nothing is copied.
  while (target && p > kBarEnd) {
    p -= kBarEnd;
    target = target->GetNextInStaff();
  }
  if (!target) return nullptr;
  // The transaction only supplies the id here; the clef is then inserted and set up directly.
  const uint32_t id = score_model::NewChunkId(transaction, target);
  CClefChunk* clef = DoInsertClef(target, static_cast<int32_t>(p), id);
  if (!clef) return nullptr;
  DoSetClefType(clef, m_kind);
  for (size_t i = 0; i < m_stringPitches.size(); ++i) clef->SetStringPitch(static_cast<int32_t>(i), m_stringPitches[i]);
  return clef;
}

void CClefChunk::SetKindUndoable(CUndoTransaction* transaction, int32_t kind) {
  // Adding the operation already executes it, so the direct change must run only when none was
  // added.
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.ClefChg(*this, kind); }))
    return;
  DoSetClefType(this, kind);
}

int32_t CClefChunk::GetStringPitch(int32_t line) const {
  // A stored pitch wins over the default. Without a measure, five lines are assumed, which gives
  // the lower set of defaults.
  if (line >= 0 && size_t(line) < m_stringPitches.size()) return m_stringPitches[size_t(line)];
  IChunkMeasure* measure = GetMeasure();
  return DefaultStringPitch(measure ? measure->GetLineCount() : 5, line);
}

void CClefChunk::SetStringPitch(int32_t index, int32_t key) {
  // The limit of 254 keeps the list within the 255 entries that WriteBody can store.
  if (index < 0 || index > 254) return;
  // Skipped strings are filled with 0, and those count as stored: setting index 3 on an empty list
  // makes strings 0 to 2 return 0, not their defaults.
  if (size_t(index) >= m_stringPitches.size()) m_stringPitches.resize(size_t(index) + 1, 0);
  m_stringPitches[size_t(index)] = key;
}

void CClefChunk::SetStringPitchUndoable(CUndoTransaction* transaction, int32_t index, int32_t key) {
  // Checked here as well, so that a bad index never becomes an operation.
  if (index < 0 || index > 254) return;
  if (score_model::AddChunkOperation(transaction,
                                     [&](IChunkOperationFactory& f) { return f.ClefTabStringPitch(*this, index, key); }))
    return;
  SetStringPitch(index, key);
}

void CClefChunk::AddMeasure(IChunkMeasure* measure, bool closing) {
  if (measure) InsertSorted(closing ? m_closing : m_opening, measure);
}

void CClefChunk::RemoveMeasure(IChunkMeasure* measure, bool closing) {
  auto& list = closing ? m_closing : m_opening;
  list.erase(std::remove(list.begin(), list.end(), measure), list.end());
}

void CClefChunk::AddEvent(CVeBaseChunk* event) {
  // Events are kept in order of arrival, each listed once.
  if (event && std::find(m_events.begin(), m_events.end(), event) == m_events.end()) m_events.push_back(event);
}

void CClefChunk::RemoveEvent(CVeBaseChunk* event) {
  m_events.erase(std::remove(m_events.begin(), m_events.end(), event), m_events.end());
}

// ---- Direct paths ----------------------------------------------------------------------------------

CClefChunk* DoInsertClef(IChunkMeasure* measure, int32_t position, uint32_t id) {
  // The clef starts as a treble clef, and callers set the real kind afterwards. Null when no clef
  // was created.
  return dynamic_cast<CClefChunk*>(DoCreateMeasureChunk(measure, CClefChunk::kTag, position, id, CClefChunk::kTreble));
}

void DoSetClefType(CClefChunk* clef, int32_t kind) {
  if (!clef) return;
  clef->SetKind(kind);
  if (IChunkMeasure* measure = clef->GetMeasure()) {
    measure->ApplyClefAndKeyContext();
    for (IChunkMeasure* next = measure->GetNextInStaff(); next; next = next->GetNextInStaff()) {
      // Applied before the test, so the first measure that opens with another clef is still
      // refreshed once before the walk stops. Later measures do not depend on this clef.
      next->ApplyClefAndKeyContext();
      if (next->GetClefAt(0) != clef) break;
    }
  }
}

bool DoDeleteClef(CClefChunk* clef) {
  if (!clef) return false;
  IChunkMeasure* measure = clef->GetMeasure();
  // A clef outside any measure has nothing to detach from, so it is deleted directly.
  if (!measure) {
    delete clef;
    return true;
  }
  // The measure was fetched beforehand because the clef must not be used after this call. The
  // context is then worked out again without it.
  clef->DetachFromMeasure(measure, true, nullptr);
  measure->ApplyClefAndKeyContext();
  return true;
}
