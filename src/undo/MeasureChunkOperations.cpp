/*
 * Changes, creates, deletes and moves the chunks of a measure, and sets barline values, through
 * operations that find their targets by id path at each run. Value operations record the old and
 * new value and apply either one through Apply. Insertion and deletion are each other's inverse:
 * deletion stores the chunk's rank and record body as it runs, and the insertion built from it
 * restores them. After a change, the steps that depend on it follow, such as sorting, tempo
 * propagation, the dynamics chain or bar numbers.
 */
#include "undo/MeasureChunkOperations.h"

#include "base/RuzStream.h"
#include "midi/model/MidiTrack.h"
#include "score/model/MarkChunks.h"
#include "score/model/MeasureChunk.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/ScoreOperationPaths.h"

namespace {

// Packs four characters into one number, the first in the highest byte, so that tags can serve as
// case labels: "bend" becomes 0x62656E64.
constexpr uint32_t Tag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

CMeasure* MeasureAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CMeasure*>(op.GetPathObject(CScoreAtomOperation::kMeasure));
}

}  // namespace

// ---- Direct changes --------------------------------------------------------------------------

bool DoMoveMeasureChunk(CMeasureChunk* chunk, int32_t position) {
  if (!chunk) return false;
  // The raw setter leaves the measure's order as it was, so the sort has to come next, before the
  // context and time passes that work on the chunks.
  chunk->SetPositionRaw(position);
  if (IChunkMeasure* measure = chunk->GetMeasure()) {
    measure->SortChunks();
    measure->ApplyClefAndKeyContext();
    // A note or a dynamics mark moved past the other: the note plays at the mark now in force.
    measure->ApplyDynamicsContext();
    measure->ComputeVerticalTimes(0);
  }
  return true;
}

bool DoDeleteMeasureChunk(CMeasureChunk* chunk) {
  if (!chunk) return false;
  IChunkMeasure* measure = chunk->GetMeasure();
  // A chunk outside any measure has nothing to be detached from and is deleted directly.
  if (!measure) {
    delete chunk;
    return true;
  }
  // The true flag has the chunk deleted along with the detaching; COpMeasureChunkChangeMeasure
  // passes false to keep it alive.
  return chunk->DetachFromMeasure(measure, true, nullptr);
}

bool IsMeasureChunkTag(uint32_t tag) {
  switch (tag) {
    case Tag("bend"): case Tag("chpr"): case Tag("ctrl"): case Tag("kepr"): case Tag("meta"): case Tag("pchg"):
    case Tag("ped^"): case Tag("sysx"): case Tag("temk"): case Tag("text"): case Tag("vert"):
      return true;
    // Marks of a bar made by kind (the subtype).
    case Tag("dyns"): case Tag("expr"): case Tag("brth"): case Tag("fing"): case Tag("pedl"): case Tag("temp"):
      return true;
    // COpMeasureChunkIns::Execute relies on this answer and fails for any other tag before it
    // creates anything.
    default:
      return false;
  }
}


// ---- Value changes ---------------------------------------------------------------------------

COpMeasureChunkMove::COpMeasureChunkMove(CMeasureChunk& chunk, int32_t position)
    : CScoreValueOperation(ScoreMergeKind::kMeasureChunkPosition, 0, chunk.GetPosition(), position) {
  undo_paths::FillMeasureChunk(*this, chunk);
  // Depth 1 takes the path down to the chunk itself, which Apply then fetches at kChunk. The
  // insertion below uses 0, because its chunk does not exist yet when the path is resolved.
  SetChunkDepth(1);
}

bool COpMeasureChunkMove::Apply(const int32_t& position) {
  return DoMoveMeasureChunk(dynamic_cast<CMeasureChunk*>(GetPathObject(kChunk)), position);
}

COpHideChunk::COpHideChunk(CMeasureChunk& chunk, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, chunk.IsHidden() ? 1 : 0, hidden ? 1 : 0) {
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
}

bool COpHideChunk::Apply(const uint8_t& hidden) {
  auto* chunk = dynamic_cast<CChunk*>(GetPathObject(kChunk));
  if (!chunk) return false;
  chunk->SetHidden(hidden != 0);
  return true;
}

COpMeasureChunkSimplePosPitch::COpMeasureChunkSimplePosPitch(CMeasureSimplePosChunk& chunk, uint32_t placement)
    : CScoreValueOperation(ScoreMergeKind::kVerticalPosition, 0, chunk.GetPlacement(), placement) {
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
}

bool COpMeasureChunkSimplePosPitch::Apply(const uint32_t& placement) {
  auto* chunk = dynamic_cast<CMeasureSimplePosChunk*>(GetPathObject(kChunk));
  if (!chunk) return false;
  chunk->SetPlacementRaw(placement);
  return true;
}

COpMeasureChunkSetUncommonName::COpMeasureChunkSetUncommonName(CMeasureChunk& chunk, const std::string& name)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, chunk.GetUncommonName(), name) {
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
}

bool COpMeasureChunkSetUncommonName::Apply(const std::string& name) {
  auto* chunk = dynamic_cast<CMeasureChunk*>(GetPathObject(kChunk));
  if (!chunk) return false;
  chunk->SetUncommonName(name);
  return true;
}

// ---- Tempo marks ---------------------------------------------------------------------------------

namespace {
// Reads the mark's present values for the constructor to record as the old state. The shown flag
// is reduced to 0 or 1, the same form as in the new state, so that equal states compare equal.
TempoMarkValues ValuesOf(const CTempoMarkChunk& mark) {
  TempoMarkValues values;
  mark.GetTempoParts(&values.value, &values.dots, &values.tempo);
  values.shown = mark.IsShown() ? 1 : 0;
  return values;
}
}  // namespace

namespace {
// A tempo mark changed: the columns after it take the new tempo in effect.
void PropagateTempoFrom(const CMeasureChunk& mark) {
  // A mark outside a measure, or in one without a system manager, has no columns to update and is
  // passed over.
  const auto* measure = dynamic_cast<const CMeasure*>(mark.GetMeasure());
  if (CSystemManager* grid = measure ? measure->GetSystemManager() : nullptr) grid->PropagateTempo();
}
}  // namespace

COpTempoMarkData::COpTempoMarkData(CTempoMarkChunk& mark, int32_t value, int32_t dots, int32_t tempo, bool shown)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, ValuesOf(mark),
                           TempoMarkValues{value, dots, tempo, uint8_t(shown ? 1 : 0)}) {
  undo_paths::FillMeasureChunk(*this, mark);
  SetChunkDepth(1);
}

bool COpTempoMarkData::Apply(const TempoMarkValues& values) {
  auto* mark = dynamic_cast<CTempoMarkChunk*>(GetPathObject(kChunk));
  if (!mark) return false;
  // The mark must hold its new tempo before the propagation, which spreads the tempo in effect to
  // the columns behind it.
  mark->SetTempo(values.value, values.dots, values.tempo, values.shown != 0);
  PropagateTempoFrom(*mark);
  return true;
}

COpChangeTempo::COpChangeTempo(CTempoSymbolChunk& symbol, int32_t tempo)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, symbol.GetStoredTempo(), tempo) {
  undo_paths::FillMeasureChunk(*this, symbol);
  SetChunkDepth(1);
}

bool COpChangeTempo::Apply(const int32_t& tempo) {
  auto* symbol = dynamic_cast<CTempoSymbolChunk*>(GetPathObject(kChunk));
  if (!symbol) return false;
  symbol->SetTempo(tempo);
  PropagateTempoFrom(*symbol);
  return true;
}

// ---- Moving to another measure ---------------------------------------------------------------

COpMeasureChunkChangeMeasure::COpMeasureChunkChangeMeasure(CMeasureChunk& chunk, CMeasure& destination) {
  // Two paths are kept: the main one leads to the chunk in its present measure, the second to the
  // destination measure. The objects found while filling the second are dropped, since Execute
  // resolves both paths again.
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
  PathObjects objects{};
  undo_paths::FillMeasure(&destination, m_second, objects);
}

bool COpMeasureChunkChangeMeasure::Execute() {
  if (!ResolveTarget()) return false;
  PathObjects second{};
  // Both ends are resolved and checked before the chunk is detached, so an unresolved destination
  // leaves the chunk where it is.
  if (!ResolvePath(GetScore(), m_second, second)) return false;
  auto* chunk = dynamic_cast<CMeasureChunk*>(GetPathObject(kChunk));
  CMeasure* from = MeasureAt(*this);
  auto* to = dynamic_cast<CMeasure*>(second[kMeasure]);
  if (!chunk || !from || !to) return false;
  // Moving to the same measure counts as done, without detaching and attaching the chunk.
  if (from == to) return true;
  // With false the chunk survives the detaching, so the same object, with its id and fields, goes
  // into the other measure.
  if (!chunk->DetachFromMeasure(from, false, nullptr)) return false;
  return chunk->AttachToMeasure(to);
}

std::unique_ptr<COperation> COpMeasureChunkChangeMeasure::CreateInverse() const {
  std::unique_ptr<COpMeasureChunkChangeMeasure> op(new COpMeasureChunkChangeMeasure());
  // The two paths change roles, and the chunk's id moves to the new main path. If chunk 7 went
  // from measure 3 to measure 5, the inverse has measure 5 with chunk 7 as its main path and
  // measure 3 with chunk id 0 as its second.
  PathIds main = m_second;
  main[kChunk] = GetPathId(kChunk);
  PathIds second = GetPathIds();
  second[kChunk] = 0;
  op->SetPathIds(main);
  op->SetChunkDepth(1);
  op->m_second = second;
  op->SetScore(GetScore());
  return op;
}

// ---- Creation and deletion -------------------------------------------------------------------

namespace {

// A vertical event's record names its stems and arpeggio, which come back through operations
// of their own; every other kind made here holds all its fields in its record body.
bool KeepsBody(uint32_t tag) { return tag != Tag("vert"); }

// Writes the chunk's record body into a string used as a byte buffer; the explicit length keeps
// zero bytes within it.
std::string BodyOf(CMeasureChunk& chunk) {
  RuzStreamWriter writer;
  chunk.WriteBody(writer, false);
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// Gives a chunk made anew the fields of the body recorded from its deleted self.
void RestoreBody(CMeasureChunk& chunk, const std::string& body) {
  // The reader is given the string's own bytes, so the body has to outlive the reading.
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(body.data()), body.size());
  chunk.ReadBody(reader);
  chunk.FinishLoad();
  // A MIDI event chunk's partner event was made from the empty chunk: it takes the fields
  // read back (its time in the bar, its voice and values).
  if (auto* event = dynamic_cast<CMidiChunk*>(&chunk)) {
    MidiChunkRecord record;
    // Reading the event data and setting it back unchanged is what carries the restored fields
    // over to the partner event.
    event->GetEventData(record);
    event->SetEventData(record);
  }
  if (IChunkMeasure* measure = chunk.GetMeasure()) {
    // The chunk was attached with a new chunk's fields, so the measure is sorted and its contexts
    // and times are worked out again from the fields just read.
    measure->SortChunks();
    measure->ApplyClefAndKeyContext();
    measure->ComputeVerticalTimes(0);
  }
  if (dynamic_cast<ITempoChange*>(&chunk)) PropagateTempoFrom(chunk);
}

}  // namespace

// The path names the measure, while the id for the new chunk is stored at the chunk level. Depth 0
// keeps the resolver from looking for a chunk that is still to be made.
COpMeasureChunkIns::COpMeasureChunkIns(CMeasure& measure, uint32_t tag, int32_t position, uint32_t id, int32_t subtype)
    : m_position(position), m_tag(tag), m_subtype(subtype) {
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpMeasureChunkIns::Execute() {
  if (!ResolveTarget()) return false;
  CMeasure* measure = MeasureAt(*this);
  // A chunk with this id already in the measure makes the insertion fail, so running it twice does
  // not produce a duplicate.
  if (!measure || measure->FindChunkById(GetPathId(kChunk))) return false;
  if (!IsMeasureChunkTag(m_tag)) return false;
  CMeasureChunk* chunk = DoCreateMeasureChunk(measure, m_tag, m_position, GetPathId(kChunk), m_subtype);
  if (!chunk) return false;
  // The body is empty for a plain creation and for a deleted 'vert' chunk, which both keep the
  // fields they were created with.
  if (!m_body.empty()) {
    RestoreBody(*chunk, m_body);
    // The chunk was attached (and performed) with its fields of a new chunk: its MIDI form
    // follows the fields it has now (a dynamic's volume, a tempo mark's tempo).
    if (CMidiMeasure* midi = measure->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->AttachChunk(*chunk, *midi);
  }
  // The rank comes last because RestoreBody sorts the measure again, which could undo a place
  // given earlier. A rank of -1, as in a plain creation, leaves the order alone.
  if (m_rank >= 0) measure->PlaceAmongEquals(chunk, m_rank);
  return true;
}

// The deletion needs the chunk resolved, hence depth 1. No body is handed over, because the
// deletion records it from the chunk when it runs.
std::unique_ptr<COperation> COpMeasureChunkIns::CreateInverse() const {
  std::unique_ptr<COpMeasureChunkDel> op(new COpMeasureChunkDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_tag = m_tag;
  op->m_subtype = m_subtype;
  op->m_rank = m_rank;
  return op;
}

COpMeasureChunkDel::COpMeasureChunkDel(CMeasureChunk& chunk)
    : m_position(chunk.GetPosition()), m_tag(chunk.GetTag()), m_subtype(chunk.GetSubtype()) {
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
}

bool COpMeasureChunkDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* chunk = dynamic_cast<CMeasureChunk*>(GetPathObject(kChunk));
  if (!chunk) return false;
  // Rank and body have to be read while the chunk still exists. The constructor sets neither, so
  // an inverse has them to restore if it is created after Execute.
  if (CMeasure* measure = MeasureAt(*this)) m_rank = measure->RankAmongEquals(chunk);
  if (KeepsBody(m_tag)) m_body = BodyOf(*chunk);
  // What the chunk was and which measure held it are noted now, because the chunk cannot be asked
  // once it is deleted.
  const bool tempo = dynamic_cast<ITempoChange*>(chunk) != nullptr;
  const bool dynamic = m_tag == CDynaSymbolChunk::kTag;
  CMeasure* measure = MeasureAt(*this);
  if (!DoDeleteMeasureChunk(chunk)) return false;
  // The columns after a deleted tempo mark take the tempo in effect before it.
  if (tempo && measure)
    if (CSystemManager* grid = measure->GetSystemManager()) grid->PropagateTempo();
  // The notes a deleted dynamic governed take the one in force before it again (and play so).
  if (dynamic && measure)
    if (CStaff* staff = measure->GetStaff()) {
      // The chain is rebuilt first, so that the flush of the MIDI track works with the dynamics
      // now in force.
      staff->RebuildDynamicsChain();
      if (CMidiTrack* track = staff->GetMidiTrack()) track->FlushPendingUpdates(true);
    }
  return true;
}

// Hands the stored rank and body to an insertion under the same id, so that paths in other
// operations naming this chunk find it again.
std::unique_ptr<COperation> COpMeasureChunkDel::CreateInverse() const {
  std::unique_ptr<COpMeasureChunkIns> op(new COpMeasureChunkIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_tag = m_tag;
  op->m_subtype = m_subtype;
  op->m_rank = m_rank;
  op->m_body = m_body;
  return op;
}

// ---- Barlines --------------------------------------------------------------------------------

namespace {

using undo_paths::FillBarline;

// The barline is searched for by id in the resolved part; the result is null when the part or the
// barline is not found.
CBarlineChunk* BarlineOf(const CScoreAtomOperation& op) {
  auto* part = dynamic_cast<CPart*>(op.GetPathObject(CScoreAtomOperation::kPart));
  return part ? part->FindBarlineById(op.GetPathId(CScoreAtomOperation::kChunk)) : nullptr;
}

// Bar numbers are recounted for the whole system manager of the part; without one, nothing
// happens.
void RenumberBarsOf(const CScoreAtomOperation& op) {
  auto* part = dynamic_cast<CPart*>(op.GetPathObject(CScoreAtomOperation::kPart));
  if (part && part->GetSystemManager()) part->GetSystemManager()->RenumberBars();
}

}  // namespace

// The index tells which parameter is meant. It selects the old value here and is read back through
// GetIndex when a value is applied.
COpBarlineParam::COpBarlineParam(CBarlineChunk& barline, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, index, barline.GetParam(index), value) {
  FillBarline(*this, barline);
}
bool COpBarlineParam::Apply(const int32_t& value) { return DoSetBarlineParam(BarlineOf(*this), GetIndex(), value); }

COpBarlineAltRepeatNum::COpBarlineAltRepeatNum(CBarlineChunk& barline, uint32_t mask)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, barline.GetEndingNumbers(), mask) {
  FillBarline(*this, barline);
}
bool COpBarlineAltRepeatNum::Apply(const uint32_t& mask) {
  // The bars are renumbered after the mask is stored, so the count sees the new endings; a failed
  // change leaves the numbers untouched.
  if (!DoSetBarlineEndingNumbers(BarlineOf(*this), mask)) return false;
  RenumberBarsOf(*this);
  return true;
}

COpBarlineAltRepeatEnd::COpBarlineAltRepeatEnd(CBarlineChunk& barline, bool flag)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, barline.GetEndingEnd() ? 1 : 0, flag ? 1 : 0) {
  FillBarline(*this, barline);
}
bool COpBarlineAltRepeatEnd::Apply(const uint8_t& flag) {
  // The end flag takes part in the same recount as the ending numbers and must be stored before
  // it.
  if (!DoSetBarlineEndingEnd(BarlineOf(*this), flag != 0)) return false;
  RenumberBarsOf(*this);
  return true;
}
