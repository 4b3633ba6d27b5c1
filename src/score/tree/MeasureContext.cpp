// The clef, key signature and dynamic in force in a measure, and the passes that hand them
// to its vertical events.
#include <algorithm>

#include "base/PropertiesOwner.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
// Works out which clef, key signature and dynamic apply in a measure and hands them to its events.
// The update passes take what the previous measure ended with, store the opening and closing
// links, push the result through the chunk list and return the closing one for the next measure.
// Clef and key changes made during a batch are only noted, with the earliest changed position, and
// applied later from there. The edits at the end insert, change or delete clefs and signatures
// under a transaction and rely on the same links to see what is in force. The walks count on the
// chunk list being in position order.
constexpr uint32_t kVert = ruz::MakeTag("vert");
constexpr uint32_t kVisit = ruz::MakeTag("vis~");
constexpr uint32_t kClef = ruz::MakeTag("clef");
constexpr uint32_t kDyns = ruz::MakeTag("dyns");
constexpr int32_t kDefaultStringPitch[6] = {52, 57, 62, 67, 71, 76};

// Dynamics are held as plain measure chunks; only those of this class keep a list of measures, so
// others give null and are linked without being told.
CDynaSymbolChunk* AsDynamic(CMeasureChunk* chunk) { return chunk ? dynamic_cast<CDynaSymbolChunk*>(chunk) : nullptr; }

}  // namespace

// ---- Links -----------------------------------------------------------------------------------

void CMeasure::SetOpeningClef(CClefChunk* clef) {
  // Setting the same clef again must not remove and add the measure a second time.
  if (clef == m_openingClef) return;
  if (CClefChunk* old = m_openingClef) {
    // The link is cleared before the old clef is told, so a look-up made during RemoveMeasure no
    // longer finds it. The flag passed along tells the opening link (false) from the closing one
    // (true).
    m_openingClef = nullptr;
    old->RemoveMeasure(this, false);
  }
  m_openingClef = clef;
  if (clef) clef->AddMeasure(this, false);
}

bool CMeasure::SetClosingClef(CClefChunk* clef) {
  if (clef == m_closingClef) return true;
  if (CClefChunk* old = m_closingClef) {
    m_closingClef = nullptr;
    old->RemoveMeasure(this, true);
  }
  m_closingClef = clef;
  if (clef) clef->AddMeasure(this, true);
  return true;
}

void CMeasure::SetOpeningDynamic(CMeasureChunk* dynamic) {
  if (dynamic == m_openingDynamic) return;
  if (CDynaSymbolChunk* old = AsDynamic(m_openingDynamic)) old->RemoveMeasure(this, false);
  m_openingDynamic = dynamic;
  if (CDynaSymbolChunk* now = AsDynamic(dynamic)) now->AddMeasure(this, false);
}

// Drops the links without calling RemoveMeasure on the mark, unlike the setters, so the mark's own
// list is not touched from here.
void CMeasure::ForgetDynamic(const CMeasureChunk* mark) {
  if (m_openingDynamic == mark) m_openingDynamic = nullptr;
  if (m_closingDynamic == mark) m_closingDynamic = nullptr;
}

uint32_t CMeasure::GetStaffBracketing() const { return m_staff ? m_staff->GetBracketing() : 0; }

bool CMeasure::IsStaffJoinedWith(const IChunkMeasure* other) const {
  return m_staff && other && m_staff->IsJoinedWith(other->GetStaff());
}

void CMeasure::SetClosingDynamic(CMeasureChunk* dynamic) {
  if (dynamic == m_closingDynamic) return;
  if (CDynaSymbolChunk* old = AsDynamic(m_closingDynamic)) old->RemoveMeasure(this, true);
  m_closingDynamic = dynamic;
  if (CDynaSymbolChunk* now = AsDynamic(dynamic)) now->AddMeasure(this, true);
}

void CMeasure::SetKeySignatureRaw(CKeySignatureChunk* key) {
  // The old signature is told only when another one replaces it. Setting null just drops the link,
  // and the new signature is not told of this measure here.
  if (m_keySignature && key && m_keySignature != key) {
    CKeySignatureChunk* old = m_keySignature;
    m_keySignature = nullptr;
    old->RemoveMeasure(this, false, nullptr);
  }
  m_keySignature = key;
}

bool CMeasure::IsKeySignatureOwner() const { return m_keySignature && m_keySignature->IsFirstOwner(this); }

// ---- Context passes --------------------------------------------------------------------------

CClefChunk* CMeasure::UpdateClefsFromChunks(CClefChunk* incoming) {
  CClefChunk* opening = incoming;
  CClefChunk* current = incoming;
  if (m_clefChunks > 0) {
    for (CMeasureChunk* chunk : m_chunks) {
      if (chunk->GetTag() != kClef) continue;
      current = static_cast<CClefChunk*>(chunk);
      if (chunk->GetPosition() == 0) opening = current;
    }
  }
  SetOpeningClef(opening);
  SetClosingClef(current);
  ApplyClefAndKeyContext();
  return m_closingClef;
}

CMeasureChunk* CMeasure::UpdateDynamicsFromChunks(CMeasureChunk* incoming) {
  // Unlike a clef, a dynamic at position 0 does not replace the incoming one as the opening link;
  // it takes effect when the walk over the chunks reaches it.
  SetOpeningDynamic(incoming);
  CMeasureChunk* closing = incoming;
  for (CMeasureChunk* chunk : m_chunks)
    if (chunk->GetTag() == kDyns) closing = chunk;
  SetClosingDynamic(closing);
  ApplyDynamicsContext();
  return m_closingDynamic;
}

void CMeasure::ApplyClefAndKeyContext() {
  if (m_batchDepth > 0) {
    m_contextPending = true;
    // The smallest position of the batch is kept, so one later pass covers all its changes:
    // changes at 900 and 300 give 300. A negative m_changesAt stands for no known position and
    // makes the pass start at 0.
    m_contextFrom = std::min(m_contextFrom, m_changesAt >= 0 ? m_changesAt : 0);
    return;
  }
  ApplyContextFrom(0);
}

void CMeasure::ApplyContextFrom(int32_t from) {
  m_contextPending = false;
  // Both notes are reset before the walk, because this pass settles what the batch had left open.
  m_contextFrom = kNoContextChange;
  AccidentalMap table;
  table.fill(0);
  if (m_keySignature) m_keySignature->ApplyToAccidentalMap(table.data());
  // One walk: each event first takes the clef in force at it, then the accidental state
  // so far (its own accidental pass reads only its clef and the state before it). Events
  // before `from` are unchanged since the last pass: the walk passes them by and starts
  // from the state the last of them left.
  CClefChunk* current = m_openingClef;
  bool visitsBelow = false;
  bool visitsAbove = false;
  bool started = from <= 0;
  const CVeBaseChunk* last = nullptr;
  // Handed from event to event: which kept state the table equals, and the clef each event
  // will answer (an event under the opening clef looks it up at its position, which is the
  // opening clef itself in a bar without clef chunks).
  AccidentalRunHint hint;
  for (CMeasureChunk* chunk : m_chunks) {
    // Clefs in the skipped part are still followed below, so current is right when the walk
    // starts. With no event before `from`, the table keeps the key signature's accidentals alone.
    if (!started && chunk->GetPosition() >= from) {
      started = true;
      if (last) table = last->GetStateAfter();
    }
    const uint32_t tag = chunk->GetTag();
    CVeBaseChunk* event = nullptr;
    if (tag == kClef) {
      current = static_cast<CClefChunk*>(chunk);
      continue;
    }
    if (tag == kVert) {
      event = static_cast<CVeBaseChunk*>(chunk);
    } else if (tag == kVisit) {
      // The side is noted even for a visiting event in the skipped part, so the neighbouring staff
      // is still queued for playback.
      event = dynamic_cast<CVeBaseChunk*>(chunk);
      (chunk->GetPlacement() == 0x200000 ? visitsBelow : visitsAbove) = true;
    }
    if (!event) continue;
    if (!started) {
      last = event;
      continue;
    }
    event->SetClef(current == m_openingClef ? nullptr : current);
    // In a bar with clef chunks the hint stays null under the opening clef, so the event's own
    // look-up decides.
    hint.clef = current != m_openingClef || m_clefChunks == 0 ? current : nullptr;
    event->ApplyAccidentalState(table, hint);
  }
  if (CMidiMeasure* midi = GetMidiMeasure()) {
    midi->QueueUpdate(false);
    // A visiting event shows notes of the staff below or above: that staff's playback
    // changes with the accidentals found here.
    if (visitsBelow)
      if (CMeasure* below = GetMeasureBelow(false)) below->QueueMidiUpdate();
    if (visitsAbove)
      if (CMeasure* above = GetMeasureAbove(false)) above->QueueMidiUpdate();
  }
}

void CMeasure::ApplyDynamicsContext() {
  CMeasureChunk* current = m_openingDynamic;
  // An event takes the last dynamic before it in list order, so one standing ahead of the first
  // mark keeps the opening dynamic, which may be null.
  for (CMeasureChunk* chunk : m_chunks) {
    const uint32_t tag = chunk->GetTag();
    if (tag == kDyns)
      current = chunk;
    else if (tag == kVert)
      static_cast<CVerticalEventChunk*>(chunk)->SetGoverningDynamics(current);
  }
  QueueMidiUpdate();
}

// ---- Look-ups --------------------------------------------------------------------------------

CClefChunk* CMeasure::GetClefAt(int32_t position) const {
  CClefChunk* current = m_openingClef;
  if (m_clefChunks == 0) return current;
  for (CMeasureChunk* chunk : m_chunks) {
    // A clef at exactly this position already counts: with clefs at 0 and 800, position 799 gives
    // the first and 800 the second.
    if (chunk->GetPosition() > position) break;
    if (chunk->GetTag() == kClef) current = static_cast<CClefChunk*>(chunk);
  }
  return current;
}

// Gives the first clef chunk at position 0, or null when the bar only inherits its clef. If
// several stand there, the opening link holds the last of them instead.
CClefChunk* CMeasure::FindClefAtStart() const {
  for (CMeasureChunk* chunk : m_chunks) {
    if (chunk->GetPosition() != 0) break;
    if (chunk->GetTag() == kClef) return static_cast<CClefChunk*>(chunk);
  }
  return nullptr;
}

int32_t CMeasure::GetTabPitch(int32_t string, int32_t fret) const {
  // A negative string gives 0 whatever the fret. Without a tablature clef, a string above 5 has no
  // default pitch and the fret is returned alone.
  if (string < 0) return 0;
  int32_t pitch = 0;
  if (m_openingClef && m_openingClef->GetKind() == CClefChunk::kTablature) {
    pitch = m_openingClef->GetStringPitch(string);
  } else if (string < 6) {
    // String 0 at fret 3 gives 55 in a measure of six lines and 52 - 12 + 3 = 43 in any other.
    pitch = kDefaultStringPitch[string] - (m_lineCount == 6 ? 0 : 12);
  }
  return fret + pitch;
}

int32_t CMeasure::GetOpeningClefWidth(int32_t unit) const {
  if (!m_openingClef) return 0;
  if (IPropertiesOwner* properties = GetProperties()) {
    // With this setting at 1, only the measure that holds the clef needs room for it; measures
    // that inherit it get 0.
    if (properties->GetPrefInt(kSettingShowClefs) == 1 && m_openingClef->GetMeasure() != this) return 0;
  }
  // Multiplying before halving keeps the half unit: a unit of 5 gives 17, where 7 / 2 first would
  // give 15.
  return unit * 7 / 2;
}

int32_t CMeasure::GetKeySignatureWidth(int32_t unit, bool always) const {
  if (!m_keySignature) return 0;
  if (always) return m_keySignature->GetWidth(unit, false);
  // Without `always`, a measure that merely continues an earlier signature takes no room for it.
  return IsKeySignatureOwner() ? m_keySignature->GetWidth(unit, true) : 0;
}

// ---- Clef and key edits ----------------------------------------------------------------------

void CMeasure::RemoveRedundantClefs(CUndoTransaction* transaction) {
  // Asked again during the walk, because a delete at the front of the list can change what the
  // previous measure closes with.
  auto incoming = [this]() -> CClefChunk* {
    CMeasure* prev = GetPrevInStaff();
    return prev ? prev->GetClosingClef() : nullptr;
  };
  CClefChunk* current = incoming();
  size_t i = 0;
  while (i < m_chunks.size()) {
    CMeasureChunk* chunk = m_chunks[i];
    if (chunk->GetTag() != kClef) {
      ++i;
      continue;
    }
    auto* clef = static_cast<CClefChunk*>(chunk);
    // Only a clef at position 0 can go, and only when its kind equals the one already in force. In
    // the staff's first measure nothing is in force yet, so its first clef stays.
    if (clef->GetPosition() == 0 && current && clef != current && clef->GetKind() == current->GetKind()) {
      clef->DeleteUndoable(transaction, 0);
      // Walk on only from what the delete really did: a refused or postponed delete leaves
      // the clef where it was, and the walk goes on after it.
      const bool gone = i >= m_chunks.size() || m_chunks[i] != chunk;
      // After a real delete the next chunk has moved into slot i, so i must not advance; after a
      // refused one it must, or the walk would never end.
      if (!gone) {
        ++i;
      } else if (i == 0) {
        current = incoming();
      }
      continue;
    }
    current = clef;
    ++i;
  }
  // If no clef is left in the bar, it closes with the one it inherited.
  SetClosingClefRaw(current);
}

// Takes only the kind from the model and works without a transaction, so nothing is recorded for
// undo here. The position is set before the clef enters the list, which is walked in position
// order.
CClefChunk* CMeasure::CreateOpeningClef(const CClefChunk& model, uint32_t id) {
  auto* clef = new CClefChunk(id, model.GetKind());
  clef->SetPositionRaw(0);
  AddChunk(clef);
  SetOpeningClef(clef);
  UpdateClefsFromChunks(clef);
  return clef;
}

CKeySignatureChunk* CMeasure::SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t count, int32_t kind,
                                                      bool keepFollowing) {
  if (m_keySignature && m_keySignature->GetCount() == count && m_keySignature->GetAccidentalKind() == kind)
    return m_keySignature;
  CMeasure* next = GetNextInStaff();
  bool remembered = false;
  int32_t nextCount = 0, nextKind = 0;
  // The next bar's values are kept as numbers, because its signature may be the very object
  // changed below.
  if (keepFollowing && next && next->GetKeySignature()) {
    remembered = true;
    nextCount = next->GetKeySignature()->GetCount();
    nextKind = next->GetKeySignature()->GetAccidentalKind();
  }
  CKeySignatureChunk* key = m_keySignature;
  // A signature begun in an earlier bar must not be changed from here, since it would change those
  // bars too; this bar gets its own.
  if (!key || !IsKeySignatureOwner())
    key = score_tree::InsertKeySignatureUndoable(transaction, this, score_tree::NewObjectId(transaction, *this));
  if (!key) return m_keySignature;
  score_tree::ChangeKeySignatureUndoable(transaction, key, count, kind, true);
  // The rebuild carries the new signature on to the following bars. A measure without a staff only
  // refreshes its own events.
  if (m_staff)
    m_staff->RebuildKeySignatureChain();
  else
    ApplyClefAndKeyContext();
  if (remembered && next) {
    CKeySignatureChunk* now = next->GetKeySignature();
    // If the next bar went from 2 accidentals to this bar's 3, it gets a signature of its own with
    // 2 again. Passing false keeps the call from going on bar by bar.
    if (!now || now->GetCount() != nextCount || now->GetAccidentalKind() != nextKind)
      next->SetKeySignatureUndoable(transaction, nextCount, nextKind, false);
  }
  return m_keySignature;
}

CClefChunk* CMeasure::SetOpeningClefKindUndoable(CUndoTransaction* transaction, int32_t kind) {
  if (m_openingClef && m_openingClef->GetKind() == kind) return m_openingClef;
  CClefChunk* clef = nullptr;
  if (m_openingClef) {
    CMeasure* prev = GetPrevInStaff();
    if (prev && prev->GetClosingClef() != m_openingClef)
      clef = score_tree::InsertClefUndoable(transaction, this, 0, score_tree::NewObjectId(transaction, *this));
    else
      clef = m_openingClef;
  } else {
    clef = score_tree::InsertClefUndoable(transaction, this, 0, score_tree::NewObjectId(transaction, *this));
  }
  // Null means the insertion failed; the clef in force is left as it was.
  if (!clef) return nullptr;
  clef->SetKindUndoable(transaction, kind);
  return clef;
}

CClefChunk* CMeasure::SetClefInRangeUndoable(CUndoTransaction* transaction, int32_t kind, int32_t from, int32_t to) {
  if (from == -1) from = 0;
  int32_t restore = 1;
  CMeasure* next = GetNextInStaff();
  if (to == -1 || to == kBarEnd) {
    // The kind to restore is read before anything is deleted. For a range up to the bar's end it
    // is what the next bar starts with, or this bar's last clef when no bar follows.
    to = kBarEnd;
    CClefChunk* after = next ? next->GetClefAt(0) : GetClefAt(kBarEnd);
    if (after) restore = after->GetKind();
  } else if (CClefChunk* after = GetClefAt(to)) {
    restore = after->GetKind();
  }
  // Deleting walks a copy: every delete changes the list.
  const ChunkList chunks = m_chunks;
  // The range is half open: a clef at `from` is deleted and one at `to` stays. The id look-up
  // passes over a clef that an earlier delete already took out.
  for (CMeasureChunk* chunk : chunks)
    if (chunk->GetTag() == kClef && chunk->GetPosition() >= from && chunk->GetPosition() < to &&
        FindChunkById(chunk->GetObjectId()) == chunk)
      chunk->DeleteUndoable(transaction, 0);
  CClefChunk* inserted = nullptr;
  CClefChunk* atFrom = GetClefAt(from);
  // With kind 1 in force, setting kind 2 from 100 to 300 puts a clef of kind 2 at 100 and one of
  // kind 1 at 300. Where the kind is already right, no clef is inserted.
  if (!atFrom || atFrom->GetKind() != kind) {
    inserted = score_tree::InsertClefUndoable(transaction, this, from, score_tree::NewObjectId(transaction, *this));
    if (inserted) inserted->SetKindUndoable(transaction, kind);
  }
  CClefChunk* atTo = GetClefAt(to);
  if (!atTo || atTo->GetKind() != restore) {
    CClefChunk* back = nullptr;
    if (to == kBarEnd) {
      // At the bar's end the restoring clef goes to the start of the next bar; the last bar of a
      // staff needs none.
      if (next) back = score_tree::InsertClefUndoable(transaction, next, 0, score_tree::NewObjectId(transaction, *this));
    } else {
      back = score_tree::InsertClefUndoable(transaction, this, to, score_tree::NewObjectId(transaction, *this));
    }
    if (back) back->SetKindUndoable(transaction, restore);
  }
  // Null also comes back when the wanted kind was already in force at `from`, so it does not by
  // itself mean failure.
  return inserted;
}

CClefChunk* CMeasure::MoveStartSignsToUndoable(CUndoTransaction* transaction, CMeasure* other) {
  if (!other || other == this) return other ? other->GetOpeningClef() : nullptr;
  // The signature moves only if it begins in this bar and the other bar does not begin one itself.
  // Its values are read first, because the delete comes before the new signature is filled in.
  if (IsKeySignatureOwner() && !other->IsKeySignatureOwner()) {
    CKeySignatureChunk* key = m_keySignature;
    const int32_t count = key->GetCount(), kind = key->GetAccidentalKind();
    const bool display = key->GetCourtesy();
    key->DeleteUndoable(transaction, 0);
    CKeySignatureChunk* moved =
        score_tree::InsertKeySignatureUndoable(transaction, other, score_tree::NewObjectId(transaction, *this));
    score_tree::ChangeKeySignatureUndoable(transaction, moved, count, kind, display);
  }
  CClefChunk* clef = m_openingClef;
  bool clefHere = clef && clef->GetMeasure() == static_cast<IChunkMeasure*>(this) && clef->GetPosition() == 0;
  // A clef change later in this bar is what the next bar read its notes with: that one is
  // handed on.
  if (m_closingClef && m_closingClef != clef && m_closingClef->GetMeasure() == static_cast<IChunkMeasure*>(this)) {
    clef = m_closingClef;
    clefHere = true;
  }
  CClefChunk* otherClef = other->GetOpeningClef();
  const bool otherHas = otherClef && otherClef->GetMeasure() == static_cast<IChunkMeasure*>(other) &&
                        otherClef->GetPosition() == 0;
  // A clef already at the start of the other bar wins, and then nothing is deleted here. Otherwise
  // one clef moves at most: when a later one was chosen, a clef at this bar's start stays.
  if (clefHere && !otherHas) {
    const int32_t kind = clef->GetKind();
    const bool hidden = clef->IsHidden();
    clef->DeleteUndoable(transaction, 0);
    if (CClefChunk* moved =
            score_tree::InsertClefUndoable(transaction, other, 0, score_tree::NewObjectId(transaction, *this))) {
      moved->SetHiddenUndoable(transaction, hidden);
      moved->SetKindUndoable(transaction, kind);
    }
  }
  return other->GetOpeningClef();
}
