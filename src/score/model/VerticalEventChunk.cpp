#include "score/model/VerticalEventChunk.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <cstdlib>

#include "base/ClassCast.h"
#include "render/VerticalSkyline.h"
#include "score/model/SkylineViews.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ClefChunk.h"
#include "score/model/DeferredLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/LyricRow.h"
#include "score/model/MarkChunks.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/NoteChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TextMarkSeams.h"
#include "score/tree/PasteAssociations.h"
#include "render/ScorePainter.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kRestTag = ruz::MakeTag("rest");
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");
constexpr uint32_t kArpeggioTag = ruz::MakeTag("arpg");
constexpr uint32_t kStepDeleteEvent = 44044;
constexpr uint32_t kStepSetLyric = 44129;
// Index of the arpeggio in link row 2. The four voice ids stand before it at 0 to 3, so the row
// always has five entries.
constexpr int32_t kArpeggioSlot = 4;

// Tags of the objects that ResolveLink looks for in the voice part of the link row. SettleLayout
// applies its own, narrower test.
bool IsVoiceTag(uint32_t tag) { return tag == kRestTag || tag == kStemTag || tag == kTabStemTag; }


}  // namespace

// Floors toward minus infinity, which plain C++ division does not do, and then folds the octave
// into 0 to 10, so the index stays within 0 to 76. Step -1 gives octave -1 and letter 6, the
// octave wraps to 10 and the index is 76; step 77 gives octave 11, which wraps to 0 and index 0.
int32_t WrappedAccidentalMapIndex(int32_t step) {
  int32_t octave = step >= 0 ? step / 7 : -((-step + 6) / 7);
  const int32_t letter = step - octave * 7;
  octave %= 11;
  // The remainder of a negative octave is negative in C++, so it is lifted back into range here.
  if (octave < 0) octave += 11;
  return octave * 7 + letter;
}

// ---- CVeBaseChunk ----------------------------------------------------------------------------

CVeBaseChunk::~CVeBaseChunk() { SetClef(nullptr); }

// An explicitly set clef wins over the clef the bar has at this position. Outside a bar and
// without a set clef the result is null, so callers must allow for that.
CClefChunk* CVeBaseChunk::GetClef() const {
  if (m_clef) return m_clef;
  if (IChunkMeasure* measure = GetMeasure()) return measure->GetClefAt(GetPosition());
  return nullptr;
}

// Keeps both sides of the link in step: the old clef drops the event before the new one lists it.
// The early return keeps an event from being registered twice with the same clef.
void CVeBaseChunk::SetClef(CClefChunk* clef) {
  if (clef == m_clef) return;
  if (m_clef) m_clef->RemoveEvent(this);
  m_clef = clef;
  if (m_clef) m_clef->AddEvent(this);
}

namespace {

// Without an early exit the compiler ORs the table a vector at a time.
bool IsAllZero(const AccidentalMap& state) {
  // ORs the whole table together, so one nonzero entry of either sign is enough to make the result
  // nonzero.
  int32_t any = 0;
  for (int32_t value : state) any |= value;
  return any == 0;
}

// The kept state already holds the table (the context is applied to a bar again and again
// while it is filled): nothing to copy.
template <class Shared>
bool Holds(const Shared& kept, const AccidentalMap& state) {
  // A null pointer stands for the all-zero table, so the absent state is compared by testing for
  // zeros.
  return kept ? *kept == state : IsAllZero(state);
}

}  // namespace

// Returns a shared, unchangeable copy of the table, or null when it is all zero. The last copy
// made on this thread is remembered, so neighbouring events with equal tables share one allocation
// instead of each keeping their own.
CVeBaseChunk::SharedState CVeBaseChunk::KeepState(const AccidentalMap& state) {
  if (IsAllZero(state)) return nullptr;
  thread_local SharedState last;
  if (!last || *last != state) last = std::make_shared<const AccidentalMap>(state);
  return last;
}

// Turns the null form of a state back into a real table. The reference to the static zero table
// stays valid for the whole run, while one to a kept state lives only as long as some owner holds
// it.
const AccidentalMap& CVeBaseChunk::Deref(const SharedState& state) {
  static const AccidentalMap kNone{};
  return state ? *state : kNone;
}

namespace {
// The state before the event is `running`: kept again only when it differs (no compare
// when the pass knows the running table to be the one the event keeps).
template <class Shared>
void KeepBefore(Shared& before, const AccidentalMap& running, const AccidentalRunHint& hint,
                Shared (*keep)(const AccidentalMap&)) {
  // The pointers may be compared instead of the tables because a kept table never changes. Two
  // null pointers match as well and mean that the running table is all zero.
  if (hint.known && before.get() == hint.kept) return;
  if (!Holds(before, running)) before = keep(running);
}
}  // namespace

// An event without notes of its own leaves the table as it is, so no second state is stored:
// m_afterIsBefore says that the state after equals the one before. The hint then names that state
// for the next event in the pass.
void CVeBaseChunk::ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint) {
  KeepBefore(m_stateBefore, running, hint, &KeepState);
  m_stateAfter.reset();
  m_afterIsBefore = true;
  hint.kept = m_stateBefore.get();
  hint.known = true;
}

// Works in up to two walks. The first feeds the accidentals of the stems into the running table
// and reads the steps of the event's own stems; the second repeats only what the first could not
// settle. The state after the event and the hint are stored between the two, as the second walk no
// longer changes the table.
void CVerticalEventChunk::ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint) {
  KeepBefore(m_stateBefore, running, hint, &KeepState);
  // Only stems holding notes take part: the walks below visit the notes alone. The notes on
  // this staff of stems the event owns read the event's own clef, looked up once for the
  // event (or handed over by the pass).
  CStemChunk* stems[kVoiceSlots];
  // A voice slot can hold a stem whose own event is another one. Such a stem is not read with this
  // event's clef and takes the variants without a clef.
  bool own[kVoiceSlots];
  int32_t count = 0;
  bool anyOther = false;
  for (CDurationChunk* voice : m_voices)
    if (CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr)
      if (!stem->GetNotes().empty()) {
        own[count] = stem->GetVerticalEvent() == this;
        anyOther |= !own[count];
        stems[count++] = stem;
      }
  // No stem with notes means that nothing can alter the table, so the state after is the state
  // before, just as in the base class.
  if (count == 0) {
    m_stateAfter.reset();
    m_afterIsBefore = true;
    hint.kept = m_stateBefore.get();
    hint.known = true;
    return;
  }
  // The clef lookup can search the bar, so a clef handed over in the hint saves it.
  const CClefChunk* clef = hint.clef ? hint.clef : GetClef();
  const StemClefReading reading(clef);
  // Own stems take step, accidental and alteration in one walk; the alterations read the
  // table as it stands, which is the state after the event unless some note changed it.
  bool changed = false;
  for (int32_t i = 0; i < count; ++i)
    changed |= own[i] ? stems[i]->ApplyAccidentalsAndRefresh(running.data(), CNoteChunk::kOwnStaff, reading)
                      : stems[i]->ApplyAccidentals(running.data(), CNoteChunk::kOwnStaff);
  // Without a change the second table is dropped and the hint points at the state before. With
  // one, the old pointer is kept if it already holds the same values, which avoids an allocation
  // when the pass runs again.
  m_afterIsBefore = !changed;
  if (!changed) {
    m_stateAfter.reset();
    hint.kept = m_stateBefore.get();
  } else {
    if (!Holds(m_stateAfter, running)) m_stateAfter = KeepState(running);
    hint.kept = m_stateAfter.get();
  }
  hint.known = true;
  // Own stems are finished after the first walk if no note changed the table. Stems of other
  // events have only given their accidentals so far, so they still need their steps refreshed.
  if (!changed && !anyOther) return;
  // If the table did change, an early note of the first walk may have read it before a later note
  // altered it. The own stems therefore read their alterations again from the final table.
  for (int32_t i = 0; i < count; ++i) {
    if (!own[i])
      stems[i]->RefreshDiatonicSteps(CNoteChunk::kOwnStaff);
    else if (changed)
      stems[i]->RefreshAlterations(CNoteChunk::kOwnStaff, clef, running.data());
  }
}

// ---- CVerticalEventChunk: records --------------------------------------------------------------

CVerticalEventChunk::~CVerticalEventChunk() {
  // A slot of 0 or more means that the event waits in the deferred layout list. It must be taken
  // out, or the list would later settle the layout of a deleted event.
  if (m_layoutSlot >= 0) score_model::ForgetPendingEvent(m_layoutSlot);
  std::vector<IEventTempoMark*> tempoMarks;
  // The marks are moved to a local list first, so that a mark calling RemoveCoveringTempoMark in
  // reply cannot disturb the list being walked.
  tempoMarks.swap(m_tempoMarks);
  for (IEventTempoMark* mark : tempoMarks) mark->RemoveCoveredEvent(this);
  SetGoverningDynamics(nullptr);
  for (CVisitingVe* visitor : {m_visitAbove, m_visitBelow}) {
    if (!visitor) continue;
    visitor->ForgetHost();
    if (IChunkMeasure* measure = visitor->GetMeasure()) visitor->DetachFromMeasure(measure, true, nullptr);
    else delete visitor;
  }
  m_visitAbove = m_visitBelow = nullptr;
  // Each slot is emptied before its chunk is told to leave. A RemoveVoice call coming back then
  // finds nothing and does not start layout and timing work on an event that is being destroyed.
  for (CDurationChunk*& voice : m_voices) {
    CDurationChunk* chunk = voice;
    voice = nullptr;
    if (chunk) chunk->DetachFromVerticalEvent(true);
  }
  delete m_arpeggio;
  m_arpeggio = nullptr;
}

void CVerticalEventChunk::ResetLinkIds() {
  CMeasureChunk::ResetLinkIds();
  m_linkIds[2].assign(5, 0);
}

// Reads in the order WriteBody writes: grace kind, four voice ids, arpeggio id, verse count and
// the syllables. The ids stay in link row 2 until ResolveLink is called with the objects they
// name.
void CVerticalEventChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureChunk::ReadBody(reader);
  SetGraceKind(reader.ReadU8());
  if (m_linkIds.size() < 3) m_linkIds.resize(3);
  m_linkIds[2].assign(5, 0);
  for (int32_t slot = 0; slot < 5; ++slot) m_linkIds[2][size_t(slot)] = reader.ReadU32();
  const int32_t verses = reader.ReadU8();
  m_lyrics.assign(size_t(verses), CLyricSyllable());
  for (CLyricSyllable& syllable : m_lyrics) syllable.Read(reader);
}

// Called with one loaded object at a time; it takes the object only if its id stands in link row 2
// at a place fit for its tag. Voices and arpeggios end here whether they are taken or not, and any
// other object goes on to the base class.
void CVerticalEventChunk::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const CLinkIdRow* row = m_linkIds.size() > 2 ? &m_linkIds[2] : nullptr;
  const uint32_t id = object->GetObjectId();
  if (row && row->size() > size_t(kArpeggioSlot) && object->GetTag() == kArpeggioTag && id == (*row)[kArpeggioSlot]) {
    // An arpeggio belongs to one event: one that another event took already stays there.
    if (auto* arpeggio = dynamic_cast<CArpeggioChunk*>(object); arpeggio && !m_arpeggio && !arpeggio->GetVerticalEvent())
      arpeggio->SetVerticalEvent(this);
    return;
  }
  if (row && IsVoiceTag(object->GetTag())) {
    auto* chunk = dynamic_cast<CDurationChunk*>(object);
    if (!chunk) return;
    for (int32_t slot = 0; slot < kVoiceSlots && size_t(slot) < row->size(); ++slot) {
      // An id of 0 marks an empty slot and must never match, even for an object whose own id is 0.
      if ((*row)[size_t(slot)] != id || id == 0) continue;
      // A chunk is taken only by the event its own record names, and only once: the event
      // claims it at once, so that a second event of the same id (a damaged file) finds it
      // owned and leaves it.
      if (chunk->GetFirstLinkId() != GetObjectId()) return;
      if (chunk->GetVerticalEvent() && chunk->GetVerticalEvent() != this) return;
      // The same id may stand in several slots of the row. Only the first match counts, since one
      // chunk in two slots would be drawn, counted and detached twice.
      for (CDurationChunk* voice : m_voices)
        if (voice == chunk) return;
      if (m_voices[slot]) return;
      // Linked without SetVerticalEvent or AddVoice, so that no layout, MIDI or timing work runs
      // while the objects are still being joined.
      m_voices[slot] = chunk;
      chunk->SetVerticalEventRaw(this);
      return;
    }
    return;
  }
  CMeasureChunk::ResolveLink(object);
}

// When only the selection is written, a part left out gets id 0. WriteSubRecords uses the same
// test, and the two must stay alike, or a record would name an object that was not written with
// it.
void CVerticalEventChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteU8(m_grace);
  for (CDurationChunk* voice : m_voices) {
    const bool written = voice && (!selectionOnly || voice->GetSavedSelection());
    writer.WriteU32(written ? voice->GetObjectId() : 0);
  }
  const bool arpeggio = m_arpeggio && (!selectionOnly || m_arpeggio->GetSavedSelection());
  writer.WriteU32(arpeggio ? m_arpeggio->GetObjectId() : 0);
  // The count is one byte: verses past 255 cannot be stored.
  const size_t verses = std::min<size_t>(m_lyrics.size(), 255);
  writer.WriteU8(static_cast<uint8_t>(verses));
  for (size_t verse = 0; verse < verses; ++verse) m_lyrics[verse].Write(writer);
}

void CVerticalEventChunk::WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) {
  for (CDurationChunk* voice : m_voices)
    if (voice && (!selectionOnly || voice->GetSavedSelection())) voice->WriteRecord(writer, selectionOnly);
  if (m_arpeggio && (!selectionOnly || m_arpeggio->GetSavedSelection())) m_arpeggio->WriteRecord(writer, selectionOnly);
}

// Returns true when the event has been removed, after which the caller must not use it any more.
// The objects that go are put on the `removed` list if there is one; for an event in a bar
// DetachFromMeasure does that.
bool CVerticalEventChunk::DeleteIfEmpty(CScoreObjectList* removed) {
  if (HasAnyVoice()) return false;
  if (IChunkMeasure* measure = GetMeasure()) {
    DetachFromMeasure(measure, true, removed);
  } else {
    if (removed) {
      // The event's arpeggio goes with it.
      if (m_arpeggio) removed->push_back(m_arpeggio);
      removed->push_back(this);
    }
    delete this;
  }
  return true;
}

// Lists the voices and the arpeggio before the event itself, so the children come first for
// whoever walks the list.
void CVerticalEventChunk::CollectInto(CScoreObjectList& list) {
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->CollectInto(list);
  // The arpeggio is the event's too: a walk that keeps what it collects keeps it.
  if (m_arpeggio) m_arpeggio->CollectInto(list);
  list.push_back(this);
}

// ---- Chunk behaviour ------------------------------------------------------------------------------

void CVerticalEventChunk::Deselect() {
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->Deselect();
  if (m_arpeggio) m_arpeggio->Deselect();
  CMeasureChunk::Deselect();
}

void CVerticalEventChunk::SetSavedSelection(bool value) {
  CMeasureChunk::SetSavedSelection(value);
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->SetSavedSelection(value);
  if (m_arpeggio) m_arpeggio->SetSavedSelection(value);
}

// The result and the event's own saved flag follow the voices alone. The arpeggio saves its
// selection too, but does not make the event count as selected.
bool CVerticalEventChunk::SaveSelection() {
  bool any = false;
  for (CDurationChunk* voice : m_voices)
    if (voice && voice->SaveSelection()) any = true;
  if (m_arpeggio) m_arpeggio->SaveSelection();
  CMeasureChunk::SetSavedSelection(any);
  return any;
}

bool CVerticalEventChunk::HasContent() const { return HasAnyVoice(); }

CChunk* CVerticalEventChunk::FindChildById(uint32_t id) {
  for (CDurationChunk* voice : m_voices)
    if (voice && voice->GetObjectId() == id) return voice;
  if (m_arpeggio && m_arpeggio->GetObjectId() == id) return m_arpeggio;
  return nullptr;
}

// A filter of 0 accepts a voice of any tag. The arpeggio is not looked at.
bool CVerticalEventChunk::IsAnySelected(uint32_t tagFilter) const {
  for (CDurationChunk* voice : m_voices)
    if (voice && (tagFilter == 0 || voice->GetTag() == tagFilter) && voice->IsSelected()) return true;
  return false;
}

void CVerticalEventChunk::UnhighlightAll() {
  Unhighlight();
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->UnhighlightAll();
  if (m_arpeggio) m_arpeggio->UnhighlightAll();
}

void CVerticalEventChunk::Refresh() {
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->RecalcExtents();
}

void CVerticalEventChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) {
  // The lyric item under the staff is no place of the voices: the row draws the lyrics.
  if (extra == 0 || (rect && (rect->flags & CHitRect::kLyricItem))) return;
  // The voices get no hit rectangle, and flag 2 brings flag 4 along for them.
  if (flags & 2) flags |= 4;
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->Draw(painter, nullptr, flags, extra);
}

// Answers whether a tool may act on this event. Under toolFlags 0x10 the note and rest tools also
// need a free voice slot, so an event with four voices refuses them. All other tools fall through
// to the test of the 0x3000 flags at the end.
bool CVerticalEventChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  if (mode & 1) return false;
  if (toolFlags & 0x10) {
    if (toolId == 16526 || toolId == 16527 || toolId == 16552) return true;
    if (toolId == 16530) {
      IChunkMeasure* measure = GetMeasure();
      return !m_grace && !(measure && measure->IsOnOssiaStaff());
    }
    // A grace event takes a narrower range of note tools and no rest tools. Tool 16402 on a grace
    // event fails both tests and is then refused by the range check below, so the later flag test
    // cannot let it in.
    const bool noteTool = m_grace ? (toolId >= 16404 && toolId <= 16406) : (toolId >= 16400 && toolId <= 16408);
    const bool restTool = !m_grace && toolId >= 16422 && toolId <= 16430;
    if (noteTool || restTool) return GetFirstFreeSlot() >= 0;
    if ((toolId >= 16400 && toolId <= 16408) || (toolId >= 16422 && toolId <= 16430)) return false;
  }
  return (toolFlags & 0x3000) != 0;
}

// Makes one rectangle for the whole event and hands its index to the voices, which add their own
// entries. The event's entry goes on the list after those of the voices and before those of the
// arpeggio.
void CVerticalEventChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                                      int32_t extra) {
  const int32_t x = GetX() + xOffset;
  const int32_t index = pool.NewRect();
  // Starts one unit wide at the event's x, so that an event whose voices are all hidden still has
  // a place to be hit.
  pool.Get(index)->Set(this, x, 0x1000000, x + 1, 0x20ffff00, x);
  const bool withHidden = (extra & kHitsOfHiddenVoices) != 0;
  for (CDurationChunk* voice : m_voices)
    if (voice && (withHidden || !voice->IsHidden())) voice->AddHitRects(pool, index, headWidth, xOffset, list);
  // The voices' entries may have grown the pool, which moves every entry: look it up again.
  CHitRect* rect = pool.Get(index);
  rect->left -= 1;
  rect->right += 1;
  // Narrow events are widened to 9/8 of a head, or half that for grace events. With headWidth 16
  // the minimum is 18: a rectangle still 3 wide grows by 15, 7 to the left and 8 to the right.
  // Subtracting the left half keeps an odd rest from being lost.
  const int32_t minimum = m_grace ? headWidth * 9 / 16 : headWidth * 9 / 8;
  if (rect->right - rect->left < minimum) {
    const int32_t grow = minimum - (rect->right - rect->left);
    rect->left -= grow / 2;
    rect->right += grow - grow / 2;
  }
  list.push_back(index);
  // The arpeggio stands left of the chord.
  if (m_arpeggio) m_arpeggio->AddHitRects(pool, x, headWidth, list, 0);
}

// Deletes the parts first and the event last, all within one step when a transaction is given. The
// calls made here open steps of their own inside it, so Begin and End have to nest.
bool CVerticalEventChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  const bool step = transaction != nullptr;
  if (step) transaction->Begin(kStepDeleteEvent);
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    voice->DeleteUndoable(transaction, extra);
  }
  // The grace flag and the syllables go into the step, so that undo gives them back.
  if (score_model::HasOpenStep(transaction)) {
    score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.VerticalEventGrace(*this, false); });
    for (int32_t verse = 0; verse < GetVerseCount(); ++verse) {
      // Taken as a copy, because SetLyricUndoable may write to m_lyrics or shorten it while the
      // syllable is still in use.
      const CLyricSyllable syllable = m_lyrics[size_t(verse)];
      SetLyricUndoable(transaction, verse, syllable);
    }
  }
  if (m_arpeggio) m_arpeggio->DeleteUndoable(transaction, extra);
  bool result = true;
  // Without an open step the voices may have taken the event with them.
  if (score_model::HasOpenStep(transaction) || HasAnyVoice() || GetMeasure()) {
    if (GetMeasure()) result = CMeasureChunk::DeleteUndoable(transaction, extra);
  }
  if (step) transaction->End();
  return result;
}

bool CVerticalEventChunk::AttachToMeasure(IChunkMeasure* measure) {
  if (!CMeasureChunk::AttachToMeasure(measure)) return false;
  PrepareVisitingEvents();
  measure->ApplyClefAndKeyContext();
  // A note entered after a dynamics mark plays at its volume.
  measure->ApplyDynamicsContext();
  return true;
}

// Refuses a bar other than the event's own and changes nothing then. With deleteChunk set the
// event must not be used after a successful call.
bool CVerticalEventChunk::DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed) {
  if (!measure || measure != GetMeasure()) return false;
  if (removed) {
    for (CDurationChunk* voice : m_voices)
      if (voice) removed->push_back(voice);
    // A deleted event takes its arpeggio with it: whoever walks the objects (the loader
    // removing empty ones) must not come to the arpeggio afterwards.
    if (deleteChunk && m_arpeggio) removed->push_back(m_arpeggio);
  }
  for (CVisitingVe*& visitor : {std::ref(m_visitAbove), std::ref(m_visitBelow)}) {
    CVisitingVe* v = visitor;
    visitor = nullptr;
    if (!v) continue;
    v->ForgetHost();
    if (IChunkMeasure* m = v->GetMeasure()) v->DetachFromMeasure(m, true, nullptr);
    else delete v;
  }
  return CMeasureChunk::DetachFromMeasure(measure, deleteChunk, removed);
}

// Tells whether the event may stand at `position` and, through `substitute`, the nearest place it
// may take instead. If the position alone is refused but the substitute differs from the present
// place, the chain is tested there too. If the chain cannot follow, the substitute falls back to
// the present position.
bool CVerticalEventChunk::CanSetPosition(int32_t position, int32_t* substitute) const {
  int32_t p = position;
  const bool allowed = CanSetPositionAlone(position, &p);
  if (substitute) *substitute = p;
  // With an arpeggio the events of its chain on the other staves must take the position too.
  if (auto* arpeggio = dynamic_cast<const CArpeggioChunk*>(m_arpeggio);
      arpeggio && (arpeggio->GetLinkedAbove() || arpeggio->GetLinkedBelow())) {
    const bool fits = allowed ? arpeggio->CanMoveChain(p, true, true)
                              : (p != GetPosition() && arpeggio->CanMoveChain(p, true, true));
    if (!fits) {
      if (substitute) *substitute = GetPosition();
      return false;
    }
  }
  return allowed;
}

// Clamps a move against the neighbouring events and clefs of the same bar. With a minimum gap of
// 1024 the distance kept is 1280, so a next event at 5000 allows at most 3720; a clef at 4000 then
// lowers that to 2720. The clamp never pushes the event past its present place in the other
// direction.
bool CVerticalEventChunk::CanSetPositionAlone(int32_t position, int32_t* substitute) const {
  IChunkMeasure* measure = GetMeasure();
  int32_t gap = measure ? measure->GetMinGapPosition() : 0;
  gap += gap / 4;
  gap = std::max(gap, 1);
  const int32_t current = GetPosition();
  int32_t p = position;
  bool allowed = true;
  if (p < 1) {
    p = 1;
    allowed = false;
  }
  // Clefs at position 0 are passed over, so only clefs placed inside the bar limit the move.
  auto clefNear = [&](bool next) -> CMeasureChunk* {
    if (!measure) return nullptr;
    const CMeasureChunk* from = this;
    for (;;) {
      CMeasureChunk* clef = next ? measure->FindNextChunk(from, CClefChunk::kTag) : measure->FindPrevChunk(from, CClefChunk::kTag);
      if (!clef || clef->GetPosition() != 0) return clef;
      from = clef;
    }
  };
  if (p > current) {
    if (const CVerticalEventChunk* next = GetNextEvent(true, false); next && next->GetPosition() - gap < p) {
      // If the neighbour is already closer than the gap, the limit lies behind the event. The
      // larger value keeps it where it is instead of moving it backwards.
      p = std::max(next->GetPosition() - gap, current);
      allowed = false;
    }
    if (const CMeasureChunk* clef = clefNear(true); clef && clef->GetPosition() - gap < p) {
      p = std::max(clef->GetPosition() - gap, current);
      allowed = false;
    }
  } else if (p < current) {
    if (const CVerticalEventChunk* prev = GetPrevEvent(true, false); prev && prev->GetPosition() + gap > p) {
      p = std::min(prev->GetPosition() + gap, current);
      allowed = false;
    }
    if (const CMeasureChunk* clef = clefNear(false); clef && clef->GetPosition() + gap > p) {
      p = std::min(clef->GetPosition() + gap, current);
      allowed = false;
    }
  }
  if (substitute) *substitute = p;
  return allowed;
}

// The tuplet starts get position - 1 as their bound and the ends position + 1, so that the event's
// new position lies between them. MoveAloneUndoable calls this before the move itself, while the
// event still has its old position.
void CVerticalEventChunk::PullSpanAnchorsUndoable(CUndoTransaction* transaction, int32_t position) {
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    voice->PullTupletStartsUndoable(transaction, position - 1, false, false);
    voice->PullTupletEndsUndoable(transaction, position + 1, false, false);
  }
  // Walks a copy, because a mark that moves its anchors may add itself to or remove itself from
  // m_tempoMarks.
  const std::vector<IEventTempoMark*> marks = m_tempoMarks;
  for (IEventTempoMark* mark : marks) mark->PullAnchorsUndoable(transaction, this, position);
}

void CVerticalEventChunk::MoveAloneUndoable(CUndoTransaction* transaction, int32_t position) {
  PullSpanAnchorsUndoable(transaction, position);
  CMeasureChunk::SetPositionUndoable(transaction, position);
}

// An arpeggio linked to other staves has to stay in line, so the whole chain moves. An arpeggio
// without links does not hold the event back, and the event moves alone.
void CVerticalEventChunk::SetPositionUndoable(CUndoTransaction* transaction, int32_t position) {
  auto* arpeggio = dynamic_cast<CArpeggioChunk*>(m_arpeggio);
  if (arpeggio && (arpeggio->GetLinkedAbove() || arpeggio->GetLinkedBelow()))
    arpeggio->MoveChain(transaction, position, true, true);
  else
    MoveAloneUndoable(transaction, position);
}

void CVerticalEventChunk::SetPositionRaw(int32_t position) {
  CMeasureChunk::SetPositionRaw(position);
  for (CVisitingVe* visitor : {m_visitAbove, m_visitBelow})
    if (visitor) visitor->SetPositionUndoable(nullptr, position);
  for (CDurationChunk* voice : m_voices)
    if (voice) voice->OnMoved();
}

// Returns the new event, or the existing one when the copy was merged into it, or null if there is
// no bar to take it. Callers must therefore not assume that the result was created by this call.
CMeasureChunk* CVerticalEventChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction,
                                           CPasteAssociationsMap* pasteMap, int32_t flags, int32_t positionShift) {
  // A position past the bar end carries over into the following bars of the staff; 20 units past
  // the end become position 20 in the next bar, while exactly kBarEnd stays. The sum is formed in
  // 64 bits so that a large shift cannot overflow.
  int64_t p = int64_t(GetPosition()) + positionShift;
  while (target && p > kBarEnd) {
    p -= kBarEnd;
    target = target->GetNextInStaff();
  }
  if (!target) return nullptr;
  // The target's event nearest to the new position, remembered before the copy exists. The
  // events this paste has already made are not candidates.
  CVerticalEventChunk* nearest = nullptr;
  // The strict comparison keeps the first of two equally near events. The search runs before the
  // copy is created, as the copy would otherwise be its own nearest neighbour.
  for (CMeasureChunk* c = target->FindNextChunk(nullptr, kTag); c; c = target->FindNextChunk(c, kTag)) {
    if (pasteMap && pasteMap->IsMade(c)) continue;
    if (!nearest || std::abs(int64_t(c->GetPosition()) - p) < std::abs(int64_t(nearest->GetPosition()) - p))
      nearest = static_cast<CVerticalEventChunk*>(c);
  }
  CVerticalEventChunk* copy = CreateVerticalEventUndoable(transaction, target, static_cast<int32_t>(p));
  if (!copy) return nullptr;
  if (pasteMap) pasteMap->AddMade(copy);
  // Set before the voices are copied, so that they enter an event which already has its grace
  // kind.
  copy->SetGraceKind(m_grace);
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (m_voices[slot]) m_voices[slot]->CopyTo(copy, slot, transaction, nullptr, flags);
  if (auto* arpeggio = dynamic_cast<CArpeggioChunk*>(m_arpeggio)) arpeggio->CopyToEvent(copy, transaction, nullptr);
  for (int32_t verse = 0; verse < GetVerseCount(); ++verse) copy->SetLyric(verse, m_lyrics[size_t(verse)]);
  // A copy that lands next to an event of the same kind joins it, unless beams or ties
  // bind its voices where they are.
  bool bound = false;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    if (voice->HasBeam() || voice->GetTiedChunk(0) || voice->GetTiedChunk(1)) bound = true;
  }
  if (nearest && nearest != copy && nearest->GetGraceKind() == m_grace && !bound &&
      std::abs(int64_t(nearest->GetPosition()) - p) < target->GetMinGapPosition()) {
    // Merging may leave voices behind when the nearest event has no room for them. Only a copy
    // that has given up all its voices is removed; otherwise both events stay and the copy is
    // returned.
    copy->MergeIntoUndoable(transaction, nearest);
    if (!copy->HasAnyVoice()) {
      copy->DetachFromMeasure(target, true, nullptr);
      return nearest;
    }
  }
  return copy;
}

// ---- Voice slots --------------------------------------------------------------------------------

CDurationChunk* CVerticalEventChunk::GetVoiceChunk(int32_t slot) const {
  return slot >= 0 && slot < kVoiceSlots ? m_voices[slot] : nullptr;
}

bool CVerticalEventChunk::IsVoiceSlotFree(int32_t slot) const {
  return slot >= 0 && slot < kVoiceSlots && !m_voices[slot];
}

// Puts a chunk into a slot; `voice` of -1 asks for the first free one, and the slot used is handed
// back. It fails without a change if the chunk is already here, the slot is out of range or taken,
// or all four are full.
bool CVerticalEventChunk::AddVoice(CDurationChunk* chunk, int32_t& voice) {
  if (!chunk) return false;
  // A chunk that belongs elsewhere is linked through its own SetVerticalEvent, and the slot it
  // ended up in is read back afterwards. Only a chunk that already names this event is entered
  // directly below.
  if (chunk->GetVerticalEvent() != this) {
    const bool added = chunk->SetVerticalEvent(this);
    if (added) voice = chunk->GetVoice();
    return added;
  }
  for (CDurationChunk* present : m_voices)
    if (present == chunk) return false;
  if (voice == -1) voice = GetFirstFreeSlot();
  if (voice < 0 || voice >= kVoiceSlots || m_voices[voice]) return false;
  m_voices[voice] = chunk;
  chunk->SetVoiceRaw(voice);
  AfterVoiceChange();
  return true;
}

// Only unlinks the chunk and does not delete it. The null test keeps empty slots from counting as
// a match, and the follow-up work runs only if something was really removed.
void CVerticalEventChunk::RemoveVoice(CDurationChunk* chunk) {
  bool found = false;
  for (CDurationChunk*& voice : m_voices) {
    if (voice == chunk && chunk) {
      voice = nullptr;
      found = true;
    }
  }
  if (found) AfterVoiceChange();
}

// Swaps when the chunk comes from a slot of this event: moving the chunk in slot 1 to slot 0 puts
// the occupant of 0 into 1. The bar's times are recomputed, but no layout or MIDI update is
// started here.
void CVerticalEventChunk::MoveVoice(CDurationChunk* chunk, int32_t newSlot, int32_t oldSlot) {
  if (!chunk || newSlot < 0 || newSlot >= kVoiceSlots) return;
  CDurationChunk* other = m_voices[newSlot];
  if (other == chunk) return;
  const bool oldValid = oldSlot >= 0 && oldSlot < kVoiceSlots && m_voices[oldSlot] == chunk;
  if (oldValid) {
    m_voices[oldSlot] = other;
    if (other) other->SetVoiceRaw(oldSlot);
  } else if (other) {
    // The chunk came from no slot of this event: the occupant takes the first free slot.
    const int32_t free = GetFirstFreeSlot();
    // With all slots taken there is nowhere to put the occupant, so nothing is changed.
    if (free < 0) return;
    m_voices[free] = other;
    other->SetVoiceRaw(free);
  }
  m_voices[newSlot] = chunk;
  chunk->SetVoiceRaw(newSlot);
  RecomputeColumnTimes();
}

// The chunk in slot `voice` gets that voice as its permanent one. Chunks in other slots lose a
// permanent voice that disagrees with where they stand; one that matches its slot, or is already
// -1, is left alone.
void CVerticalEventChunk::FollowPermanentVoice(CUndoTransaction* transaction, int32_t voice) {
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = m_voices[slot];
    if (!chunk) continue;
    if (slot == voice) {
      chunk->SetPermanentVoiceUndoable(transaction, voice);
    } else if (chunk->GetPermanentVoice() != -1 && chunk->GetPermanentVoice() != slot) {
      chunk->SetPermanentVoiceUndoable(transaction, -1);
    }
  }
}

// order[slot] names the slot a chunk comes from, so {1, 0, 2, 3} swaps the first two voices. An
// index outside the slots leaves that slot empty. The order should name each occupied slot exactly
// once: a chunk left out loses its place while still naming this event.
void CVerticalEventChunk::ReorderVoices(const int32_t order[4]) {
  CDurationChunk* old[kVoiceSlots];
  // The old slots are copied first, because filling them in place would overwrite chunks that are
  // still to be moved.
  std::copy(std::begin(m_voices), std::end(m_voices), old);
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    const int32_t from = order[slot];
    m_voices[slot] = from >= 0 && from < kVoiceSlots ? old[from] : nullptr;
  }
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (m_voices[slot] && m_voices[slot]->GetVoice() != slot) m_voices[slot]->SetVoiceRaw(slot);
  RecomputeColumnTimes();
}

// While layout is deferred the event is only marked, and only once however many changes follow.
// m_layoutSlot remembers its place in that list until SettleLayout clears it.
void CVerticalEventChunk::Relayout() {
  if (score_model::IsLayoutDeferred()) {
    if (m_layoutSlot < 0) m_layoutSlot = score_model::MarkEventPending(this);
    return;
  }
  SettleLayout();
}

void CVerticalEventChunk::SettleLayout() {
  // Cleared first, so that a later change can mark the event again and the destructor does not
  // look for it in the pending list.
  m_layoutSlot = -1;
  // The skyline sees stems and rests. A lone one without accidentals stands at offset 0 and
  // nothing else is placed: no need to build the skyline (most events of most scores).
  CDurationChunk* lone = nullptr;
  int32_t seen = 0;
  bool accidentals = false;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    if (CStemChunk* stem = voice->AsStaffStem()) {
      // One accidental on any note is enough to need the skyline, even for a lone stem, because
      // the accidental has to be placed as well.
      for (const CNoteChunk* note : stem->GetNotes()) accidentals |= note->GetAccidental() != 0;
    } else if (voice->GetTag() != kRestTag) {
      continue;
    }
    lone = voice;
    ++seen;
  }
  if (seen == 0) return;
  if (seen == 1 && !accidentals) {
    lone->SetHorizontalOffset(0);
    return;
  }
  score_model::SkylineEventView view(*this);
  if (!view.HasVoices()) return;
  cant::render::CVerticalSkyline skyline(view);
  skyline.Run();
}

// Run after each voice added or removed. The MIDI update is only queued, and is left out when the
// bar has no MIDI measure or no bridge is set; layout and times follow in any case.
void CVerticalEventChunk::AfterVoiceChange() {
  if (IChunkMeasure* measure = GetMeasure()) {
    if (CMidiMeasure* midi = measure->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->QueueUpdate(*midi);
  }
  Relayout();
  RecomputeColumnTimes();
}

void CVerticalEventChunk::RecomputeColumnTimes() {
  if (IChunkMeasure* measure = GetMeasure()) measure->ComputeVerticalTimes(0);
}

bool CVerticalEventChunk::HasAnyVoice() const {
  for (CDurationChunk* voice : m_voices)
    if (voice) return true;
  return false;
}

int32_t CVerticalEventChunk::CountVoices(bool stemsOnly) const {
  int32_t count = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice && (!stemsOnly || voice->GetTag() == kStemTag)) ++count;
  return count;
}

// Null starts at the first slot, so a loop can begin with null and pass in each result. A chunk
// that is not in this event runs the search off the end and gives null.
CDurationChunk* CVerticalEventChunk::GetNextVoiceChunk(const CDurationChunk* chunk) const {
  int32_t slot = 0;
  if (chunk) {
    for (; slot < kVoiceSlots && m_voices[slot] != chunk; ++slot) {
    }
    ++slot;
  }
  for (; slot < kVoiceSlots; ++slot)
    if (m_voices[slot]) return m_voices[slot];
  return nullptr;
}

int32_t CVerticalEventChunk::GetVoiceDuration(int32_t slot, bool written) const {
  CDurationChunk* chunk = GetVoiceChunk(slot);
  return chunk ? chunk->GetDuration(written) : 0;
}

int32_t CVerticalEventChunk::GetMaxDuration(bool written) const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetDuration(written));
  return best;
}

// Durations of 0 are skipped, so they cannot hide the shortest real one: 0, 480 and 240 give 240.
// A result of 0 means that no voice has a duration.
int32_t CVerticalEventChunk::GetMinDuration(bool written) const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    const int32_t d = voice->GetDuration(written);
    if (d > 0 && (best == 0 || d < best)) best = d;
  }
  return best;
}

void CVerticalEventChunk::CollectVoices(std::vector<CDurationChunk*>& list) const {
  for (CDurationChunk* voice : m_voices)
    if (voice) list.push_back(voice);
}

void CVerticalEventChunk::CollectSelectedVoices(std::vector<CDurationChunk*>& list) const {
  for (CDurationChunk* voice : m_voices)
    if (voice && voice->IsSelected()) list.push_back(voice);
}

// Without voices the result is INT_MAX, while GetRight gives 0. Test HasAnyVoice before using the
// two as a range; GetTop and GetBottom behave the same way.
int32_t CVerticalEventChunk::GetLeft() const {
  int32_t best = INT_MAX;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::min(best, voice->GetLeft());
  return best;
}

int32_t CVerticalEventChunk::GetRight() const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetRight());
  return best;
}

int32_t CVerticalEventChunk::GetTop() const {
  int32_t best = INT_MAX;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::min(best, voice->GetTop());
  return best;
}

int32_t CVerticalEventChunk::GetBottom() const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetBottom());
  return best;
}

// Takes the largest GetUpperY, whereas GetTop takes the smallest top. The two pairs of limits run
// in opposite directions and cannot be mixed. Without voices this gives 0 and GetMinLowerExtent
// gives INT_MAX.
int32_t CVerticalEventChunk::GetMaxUpperExtent() const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetUpperY(false));
  return best;
}

int32_t CVerticalEventChunk::GetMinLowerExtent() const {
  int32_t best = INT_MAX;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::min(best, voice->GetLowerY(false));
  return best;
}

int32_t CVerticalEventChunk::GetMaxLeftOverhang() const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetLeftOverhang());
  return best;
}

int32_t CVerticalEventChunk::GetMaxDotOffset() const {
  int32_t best = 0;
  for (CDurationChunk* voice : m_voices)
    if (voice) best = std::max(best, voice->GetDotOffset());
  return best;
}

// ---- Navigation ----------------------------------------------------------------------------------

CVerticalEventChunk* CVerticalEventChunk::GetNextEvent(bool sameMeasure, bool skipGrace) const {
  IChunkMeasure* measure = GetMeasure();
  const CMeasureChunk* from = this;
  while (measure) {
    for (CMeasureChunk* chunk = measure->FindNextChunk(from, kTag); chunk; chunk = measure->FindNextChunk(chunk, kTag)) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (event && !(skipGrace && event->IsGrace())) return event;
    }
    if (sameMeasure) return nullptr;
    measure = measure->GetNextInStaff();
    // Null makes the search start at the first chunk of the new bar; this event is not in there
    // and could not serve as a starting point.
    from = nullptr;
  }
  return nullptr;
}

CVerticalEventChunk* CVerticalEventChunk::GetPrevEvent(bool sameMeasure, bool skipGrace) const {
  IChunkMeasure* measure = GetMeasure();
  const CMeasureChunk* from = this;
  while (measure) {
    for (CMeasureChunk* chunk = measure->FindPrevChunk(from, kTag); chunk; chunk = measure->FindPrevChunk(chunk, kTag)) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (event && !(skipGrace && event->IsGrace())) return event;
    }
    if (sameMeasure) return nullptr;
    measure = measure->GetPrevInStaff();
    from = nullptr;
  }
  return nullptr;
}

// ---- Context --------------------------------------------------------------------------------------

void CVerticalEventChunk::RefreshContext() {
  if (IChunkMeasure* measure = GetMeasure()) measure->ApplyClefAndKeyContext();
}

// Each mark is listed once, so a single removal is enough and the destructor tells it only once.
void CVerticalEventChunk::AddCoveringTempoMark(IEventTempoMark* mark) {
  if (mark && std::find(m_tempoMarks.begin(), m_tempoMarks.end(), mark) == m_tempoMarks.end())
    m_tempoMarks.push_back(mark);
}

void CVerticalEventChunk::RemoveCoveringTempoMark(IEventTempoMark* mark) {
  m_tempoMarks.erase(std::remove(m_tempoMarks.begin(), m_tempoMarks.end(), mark), m_tempoMarks.end());
}

// ---- Notes -------------------------------------------------------------------------------------------

int32_t CVerticalEventChunk::CountNotes() const {
  int32_t count = 0;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    std::vector<CNoteBaseChunk*> notes;
    voice->CollectNotes(notes);
    count += static_cast<int32_t>(notes.size());
  }
  return count;
}

// The sum is kept in 64 bits and the division cuts off the fraction: 80 and 81 give 80. An event
// without notes gives 0 rather than dividing by zero.
int32_t CVerticalEventChunk::GetAverageNoteVelocity() const {
  int64_t sum = 0;
  int32_t count = 0;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    std::vector<CNoteBaseChunk*> notes;
    voice->CollectNotes(notes);
    for (CNoteBaseChunk* note : notes) {
      sum += note->GetEffectiveVelocity();
      ++count;
    }
  }
  return count ? static_cast<int32_t>(sum / count) : 0;
}

bool CVerticalEventChunk::SetNoteVelocitiesUndoable(CUndoTransaction* transaction, int32_t velocity) {
  bool changed = false;
  for (CDurationChunk* voice : m_voices) {
    if (!voice) continue;
    std::vector<CNoteBaseChunk*> notes;
    voice->CollectNotes(notes);
    for (CNoteBaseChunk* note : notes) {
      // Notes already at this velocity are passed over, so they add nothing to the undo step and
      // the result tells whether anything really changed.
      if (note->GetEffectiveVelocity() == velocity) continue;
      note->SetEffectiveVelocityUndoable(transaction, velocity);
      changed = true;
    }
  }
  return changed;
}

// ---- Notes on other staves ----------------------------------------------------------------------------

CVisitingVe* CVerticalEventChunk::FindVisitingEvent(uint32_t staffFlag) const {
  if (staffFlag == CNoteChunk::kStaffAbove) return m_visitAbove;
  if (staffFlag == CNoteChunk::kStaffBelow) return m_visitBelow;
  return nullptr;
}

CVisitingVe* CVerticalEventChunk::GetVisitingEvent(uint32_t staffFlag) {
  if (staffFlag != CNoteChunk::kStaffAbove && staffFlag != CNoteChunk::kStaffBelow) return nullptr;
  if (CVisitingVe* present = FindVisitingEvent(staffFlag)) return present;
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return nullptr;
  IChunkMeasure* other = staffFlag == CNoteChunk::kStaffAbove ? measure->GetMeasureAbove() : measure->GetMeasureBelow();
  if (!other) return nullptr;
  // Stand-ins are never saved: they need no id of the document.
  auto* visitor = new CVisitingVe(0, this, staffFlag);
  visitor->SetPositionRaw(GetPosition());
  (staffFlag == CNoteChunk::kStaffAbove ? m_visitAbove : m_visitBelow) = visitor;
  visitor->AttachToMeasure(other);
  other->ApplyClefAndKeyContext();
  return visitor;
}

CClefChunk* CVerticalEventChunk::GetClefForStaff(uint32_t staffFlag) const {
  if (const CVisitingVe* visitor = FindVisitingEvent(staffFlag)) return visitor->GetClef();
  if (staffFlag == CNoteChunk::kStaffAbove || staffFlag == CNoteChunk::kStaffBelow) {
    IChunkMeasure* measure = GetMeasure();
    IChunkMeasure* other = !measure ? nullptr
                           : staffFlag == CNoteChunk::kStaffAbove ? measure->GetMeasureAbove()
                                                                   : measure->GetMeasureBelow();
    return other ? other->GetClefAt(GetPosition()) : nullptr;
  }
  return GetClef();
}

const AccidentalMap& CVerticalEventChunk::GetAccidentalStateForStaff(uint32_t staffFlag) const {
  if (const CVisitingVe* visitor = FindVisitingEvent(staffFlag)) return visitor->GetStateAfter();
  return GetStateAfter();
}

void CVerticalEventChunk::ForgetVisitingEvent(const CVisitingVe* visitor) {
  if (m_visitAbove == visitor) m_visitAbove = nullptr;
  if (m_visitBelow == visitor) m_visitBelow = nullptr;
}

void CVerticalEventChunk::PrepareVisitingEvents() {
  if (!GetMeasure()) return;
  for (CDurationChunk* voice : m_voices) {
    CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr;
    if (!stem) continue;
    for (CNoteChunk* note : stem->GetNotes()) {
      const uint32_t selector = CNoteChunk::Selector(note->GetPitchWord());
      if (selector != CNoteChunk::kOwnStaff) GetVisitingEvent(selector);
    }
  }
}

CVisitingVe::~CVisitingVe() {
  if (m_host) m_host->ForgetVisitingEvent(this);
}

// Carries the host's notes through the accidental pass of the staff they are written on. All stems
// first put their accidentals into the table; only then are the steps refreshed, so that every
// note reads the finished table.
void CVisitingVe::ApplyAccidentalState(AccidentalMap& running, AccidentalRunHint& hint) {
  KeepBefore(m_stateBefore, running, hint, &KeepState);
  // The next event has to compare the tables for itself, as this one does not say which kept state
  // the running table equals.
  hint.known = false;
  // The host's notes written on this staff read this stand-in's clef and state, as long as
  // the host names it as its stand-in here.
  const bool holdsContext = m_host && m_host->FindVisitingEvent(m_flag) == this;
  const CClefChunk* clef = holdsContext ? GetClef() : nullptr;
  auto ownNotes = [&](const CStemChunk* stem) { return holdsContext && stem->GetVerticalEvent() == m_host; };
  bool changed = false;
  if (m_host)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = m_host->GetVoiceChunk(slot);
      if (CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr)
        changed |= ownNotes(stem) ? stem->ApplyAccidentals(running.data(), m_flag, clef)
                                  : stem->ApplyAccidentals(running.data(), m_flag);
    }
  m_afterIsBefore = !changed;
  if (!changed) m_stateAfter.reset();
  else if (!Holds(m_stateAfter, running)) m_stateAfter = KeepState(running);
  if (m_host)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = m_host->GetVoiceChunk(slot);
      CStemChunk* stem = voice ? voice->AsStaffStem() : nullptr;
      if (!stem) continue;
      if (ownNotes(stem))
        stem->RefreshDiatonicSteps(m_flag, clef, running.data());
      else
        stem->RefreshDiatonicSteps(m_flag);
    }
}

bool CVisitingVe::DeleteUndoable(CUndoTransaction*, int32_t) {
  if (IChunkMeasure* measure = GetMeasure()) return DetachFromMeasure(measure, true, nullptr);
  delete this;
  return true;
}

// The new place can change the order of the chunks, and the context passes depend on that order,
// so the bar is sorted before clefs, keys and times are worked out again.
void CVisitingVe::SetPositionUndoable(CUndoTransaction*, int32_t position) {
  SetPositionRaw(position);
  if (IChunkMeasure* measure = GetMeasure()) {
    measure->SortChunks();
    measure->ApplyClefAndKeyContext();
    measure->ComputeVerticalTimes(0);
  }
}

// Moves the event from the list of the old mark to that of the new one. The casts give null for no
// mark and for marks of another kind, which keep no such list, so both are handled without a
// further test.
void CVerticalEventChunk::SetGoverningDynamics(CMeasureChunk* mark) {
  if (mark == m_dynamics) return;
  if (auto* old = dynamic_cast<CDynaSymbolChunk*>(m_dynamics)) old->RemoveGovernedEvent(this);
  m_dynamics = mark;
  if (auto* now = dynamic_cast<CDynaSymbolChunk*>(mark)) now->AddGovernedEvent(this);
}

// ---- Lyrics ----------------------------------------------------------------------------------------

CLyricSyllable CVerticalEventChunk::GetLyric(int32_t verse) const {
  if (verse < 0 || verse >= GetVerseCount()) return {};
  return m_lyrics[size_t(verse)];
}

// Writing past the last verse fills the gap with empty syllables: with one verse present, setting
// verse 3 gives four, of which 1 and 2 are empty. An empty syllable past the end changes nothing.
void CVerticalEventChunk::SetLyric(int32_t verse, const CLyricSyllable& syllable) {
  // The record keeps the number of verses in one byte.
  if (verse < 0 || verse > kMaxVerse) return;
  if (verse >= GetVerseCount()) {
    if (syllable.IsEmpty()) return;
    m_lyrics.resize(size_t(verse) + 1);
  }
  m_lyrics[size_t(verse)] = syllable;
  // Trailing empty verses are cut off after an erased syllable, so that they do not add to the
  // verse count or to the record.
  if (syllable.IsEmpty()) TrimLyrics();
  // Only the first verse is performed (a MIDI lyric event).
  if (verse == 0) {
    IChunkMeasure* measure = GetMeasure();
    CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge(); bridge && midi) bridge->RefreshLyric(*this, *midi);
  }
}

void CVerticalEventChunk::TrimLyrics() {
  while (!m_lyrics.empty() && m_lyrics.back().IsEmpty()) m_lyrics.pop_back();
}

// Returns false only for a verse outside the range the record can hold. If no operation could be
// recorded, the syllable is set directly, so the change takes place either way.
bool CVerticalEventChunk::SetLyricUndoable(CUndoTransaction* transaction, int32_t verse, const CLyricSyllable& syllable) {
  if (verse < 0 || verse > kMaxVerse) return false;
  if (transaction) transaction->Begin(kStepSetLyric);
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.VeLyric(*this, verse, syllable);
      }))
    SetLyric(verse, syllable);
  if (transaction) transaction->End();
  return true;
}

bool CVerticalEventChunk::SetLyricTextUndoable(CUndoTransaction* transaction, int32_t verse, const std::string& text,
                                               char separator) {
  return SetLyricUndoable(transaction, verse, CLyricSyllable(text, separator, static_cast<uint8_t>(std::max(verse, 0))));
}

namespace {
// A syllable carries its verse number, so moving it to another verse means building it anew. Only
// text and separator are handed over. An empty one is returned as it is.
CLyricSyllable Renumbered(CLyricSyllable syllable, int32_t verse) {
  if (syllable.IsEmpty()) return syllable;
  return CLyricSyllable(syllable.GetText(), syllable.GetSeparator(), static_cast<uint8_t>(verse));
}
}  // namespace

// Works from the last verse down, so each syllable is read before its place is overwritten.
// Inserting at 1 into A, B, C moves C to 3 and B to 2 and then empties 1.
void CVerticalEventChunk::InsertVerseUndoable(CUndoTransaction* transaction, int32_t verse) {
  if (verse < 0) return;
  // The last verse that still fits moves out of the record's range and is dropped.
  for (int32_t i = std::min(GetVerseCount(), kMaxVerse); i > verse; --i)
    SetLyricUndoable(transaction, i, Renumbered(GetLyric(i - 1), i));
  SetLyricUndoable(transaction, verse, CLyricSyllable());
}

void CVerticalEventChunk::DeleteVerseUndoable(CUndoTransaction* transaction, int32_t verse) {
  const int32_t last = GetVerseCount() - 1;
  if (verse < 0 || verse > last) return;
  // Clearing the last verse trims the list and may cut off empty verses before it as well. The
  // copy keeps the old indexes valid: deleting verse 0 of A, B, C first clears C, then writes C to
  // 1 and B to 0.
  std::vector<CLyricSyllable> before(m_lyrics);
  SetLyricUndoable(transaction, last, CLyricSyllable());
  for (int32_t i = last - 1; i >= verse; --i) SetLyricUndoable(transaction, i, Renumbered(before[size_t(i) + 1], i));
}

int32_t CVerticalEventChunk::CountNonEmptyVerses() const {
  return static_cast<int32_t>(std::count_if(m_lyrics.begin(), m_lyrics.end(),
                                            [](const CLyricSyllable& s) { return !s.IsEmpty(); }));
}

int32_t CVerticalEventChunk::GetLyricWidth(int32_t verse) const {
  return verse >= 0 && verse < GetVerseCount() ? m_lyrics[size_t(verse)].GetWidth() : 0;
}

// GetLyricWidth returns the width stored here, so the syllables have to be measured before
// DrawLyricRow places hyphens and lines by it.
void CVerticalEventChunk::MeasureLyrics(CScorePainter& painter) {
  for (CLyricSyllable& syllable : m_lyrics) syllable.MeasureWidth(painter);
}

namespace {

// One verse of an event at x: its syllable, the hyphen to the next syllable and the extender
// lines, `next` being the neighbour that verse is joined to (null: none on the line).
// Where the line of a syllable "_" begins: the right edge of the previous syllable.
int32_t ExtenderStart(const CVerticalEventChunk::LyricItem* previous, int32_t verse, int32_t x) {
  // A syllable is centred on its event, so half its width leads to its right edge. With no
  // syllable before it on this line, the line starts halfway between 0 and x.
  return previous ? previous->x + previous->event->GetLyricWidth(verse) / 2 : x / 2;
}

// `lineFrom`: where the line of a syllable "_" begins (the start of its run of "_"); a
// negative `lineFrom` leaves that line to a later "_" of the run.
void DrawVerse(CScorePainter& painter, const CLyricSyllable& syllable, int32_t verse, int32_t x,
               const CVerticalEventChunk::LyricItem* next, int32_t lineFrom, int32_t lineEnd, int32_t word) {
  const std::string& text = syllable.GetText();
  const int32_t right = x + syllable.GetWidth() / 2;
  // t: where the next syllable of the verse begins.
  const int32_t t = next ? next->x - next->event->GetLyricWidth(verse) / 2 : x + (lineEnd - x) / 2;
  if (text == "_") {
    // The syllable "_" is never drawn as text; it only stands for a line that ends at its event.
    if (lineFrom >= 0) painter.DrawLyricLine(lineFrom, x, word, verse, 0, "_", true);
  } else {
    painter.DrawLyric(x, word, verse, 0, text);
    const bool dashNext = next && next->event->GetLyric(verse).GetText() == "-";
    // The hyphen goes midway between the two syllables: a right edge at 120 and a next start at
    // 180 put it at 150. It is left out if the next syllable is itself "-", or if this one is and
    // another follows, as two hyphens would stand side by side.
    if (syllable.GetSeparator() == '-' && !(next && (dashNext || text == "-")))
      painter.DrawLyric(right + (t - right) / 2, word, verse, 0, "-");
  }
  // Only the last syllable of the line draws its extender here. If another follows, a "_" syllable
  // draws the line from its own side.
  if (!next && syllable.GetSeparator() == '_') painter.DrawLyricLine(right, t, word, verse, 0, "_", true);
}

}  // namespace

// Draws the lyrics of one line of the score. The neighbours of each syllable are worked out first,
// verse by verse, and then the events are drawn in the order of `items`, which has to run from
// left to right.
void DrawLyricRow(CScorePainter& painter, const std::vector<CVerticalEventChunk::LyricItem>& items, int32_t lineEnd,
                  int32_t word) {
  using Item = CVerticalEventChunk::LyricItem;
  int32_t verses = 0;
  for (const Item& item : items) verses = std::max(verses, item.event->GetVerseCount());
  // Per verse and item, the nearest items before and after it that carry a syllable of the
  // verse (null: none on the line).
  const size_t n = items.size();
  // Both tables are flat, with the entry for a verse and item k at verse * n + k. They hold
  // pointers into `items`, which must not change while the row is drawn.
  std::vector<const Item*> previous(n * size_t(verses), nullptr), next(n * size_t(verses), nullptr);
  for (int32_t verse = 0; verse < verses; ++verse) {
    const Item* last = nullptr;
    for (size_t k = 0; k < n; ++k) {
      previous[size_t(verse) * n + k] = last;
      if (!items[k].event->GetLyric(verse).IsEmpty()) last = &items[k];
    }
    last = nullptr;
    // The index is unsigned, so it is tested before it is lowered; a test for k >= 0 would never
    // end the loop.
    for (size_t k = n; k-- > 0;) {
      next[size_t(verse) * n + k] = last;
      if (!items[k].event->GetLyric(verse).IsEmpty()) last = &items[k];
    }
  }
  // A run of syllables "_" draws one line, from the syllable it holds to its last event: lines
  // drawn event by event would each snap to the line's pattern on their own and leave gaps.
  std::vector<int32_t> runFrom(size_t(verses), -1);
  for (size_t k = 0; k < n; ++k) {
    const CVerticalEventChunk& event = *items[k].event;
    for (int32_t verse = 0; verse < event.GetVerseCount(); ++verse) {
      const CLyricSyllable syllable = event.GetLyric(verse);
      if (syllable.IsEmpty()) continue;
      const Item* after = next[size_t(verse) * n + k];
      int32_t lineFrom = -1;
      // With the syllables la, _, _, lu the first "_" stores the right edge of la and draws
      // nothing, since another "_" follows. The second draws one line from there to its own event
      // and clears the entry for the next run.
      if (syllable.GetText() == "_") {
        int32_t& from = runFrom[size_t(verse)];
        // Kept at 0 or more, because a negative start means that no run is open and, in DrawVerse,
        // that no line is to be drawn.
        if (from < 0) from = std::max(ExtenderStart(previous[size_t(verse) * n + k], verse, items[k].x), 0);
        if (!after || after->event->GetLyric(verse).GetText() != "_") {
          lineFrom = from;
          from = -1;
        }
      }
      // The verse being edited is skipped only after the run has been updated, so an edited "_" in
      // the middle does not break the line of the syllables around it.
      if (verse == event.GetEditedVerse()) continue;
      DrawVerse(painter, syllable, verse, items[k].x, after, lineFrom, lineEnd, word);
    }
  }
}

// ---- Creation ----------------------------------------------------------------------------------------

CVerticalEventChunk* CreateVerticalEventUndoable(CUndoTransaction* transaction, IChunkMeasure* measure,
                                                 int32_t position) {
  if (!measure) return nullptr;
  const uint32_t id = score_model::NewChunkId(transaction, measure);
  // The operation inserts the chunk itself and does not hand it back, so the new event is found
  // again by the id chosen above. If it is not in the bar afterwards, the result is null. Without
  // an operation the chunk is created directly with the same id.
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.MeasureChunkIns(*measure, CVerticalEventChunk::kTag, position, id, 0);
      })) {
    for (CMeasureChunk* c = measure->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
         c = measure->FindNextChunk(c, CVerticalEventChunk::kTag))
      if (c->GetObjectId() == id) return dynamic_cast<CVerticalEventChunk*>(c);
    return nullptr;
  }
  return ClassCast<CVerticalEventChunk>(DoCreateMeasureChunk(measure, CVerticalEventChunk::kTag, position, id, 0));
}
