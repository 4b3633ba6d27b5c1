/*
 * Implements marks that stand at a position in a measure: dynamics, expression texts, breaths and
 * rehearsal marks. Types with extra fields append them to the base record and read them back in
 * the same order; drawing runs from BeginMark to EndObject, and tool matching passes a per-type
 * mask to mark_filter::Matches. Dynamics also hold a volume, handed to the MIDI bridge when it
 * changes, and lists of measures and events that the destructor unlinks. Edits are offered to the
 * transaction as operations and applied directly when it takes none.
 */
#include "score/model/MarkChunks.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/TextChunk.h"
#include "score/model/TextMarkSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepDeleteSymbol = 44040;
constexpr uint32_t kStepDynamicProperties = 44109;
constexpr uint32_t kStepDeleteExpression = 44191;

// Takes precedence over the application's properties when set. Only the pointer is kept, so the
// owner must outlive its use here or be reset to null.
IPropertiesOwner* g_settings = nullptr;

struct DynamicsKind {
  const char* sign;
  int32_t width;  // 0: the kind keeps the width it has
  int32_t tool;
};
// Indexed by kind, so the order of the rows is fixed by the kinds stored in files. Kind 5 is "p",
// one unit wide, tool 16510; kinds 0 to 2 have no sign and share the tool of "f".
constexpr DynamicsKind kKinds[16] = {
    {"", 0, 16513},      {"", 0, 16513},     {"", 0, 16513},    {"ppp", 3, 16508}, {"pp", 2, 16509},
    {"p", 1, 16510},     {"mp", 3, 16511},   {"mf", 3, 16512},  {"f", 1, 16513},   {"ff", 2, 16514},
    {"fff", 2, 16514},   {"sf", 0, 16513},   {"sfz", 0, 16513}, {"pppp", 4, 16554}, {"ffff", 3, 16555},
    {"fp", 2, 16558}};

// Guards the lookups in kKinds against kinds out of range.
int32_t ClampDynamicsKind(int32_t kind) { return std::clamp(kind, 0, CDynaSymbolChunk::kMaxKind); }

bool IsDynamicsTool(int32_t tool) {
  // The three later ids lie outside the main range and belong to "pppp", "ffff" and "fp".
  return (tool >= 16508 && tool <= 16515) || tool == 16554 || tool == 16555 || tool == 16558;
}

// Begins the mark's object in its voice colour (selected adds 1), or false without a rectangle.
bool BeginMark(CSimpleMeasureChunk& chunk, CScorePainter& painter, CHitRect* rect, int32_t flags) {
  // The chunk's own first hit rectangle is tested as well, because MarkX reads it without a check.
  // After a true result the caller must close the object with EndObject.
  if (!rect || !chunk.GetFirstHitRect()) return false;
  painter.BeginObject(flags | (chunk.IsSelected() ? 1 : 0), chunk.GetVoice(), 0);
  return true;
}

int32_t MarkX(CSimpleMeasureChunk& chunk) { return chunk.GetFirstHitRect()->value; }

void RemoveFrom(std::vector<IChunkMeasure*>& list, IChunkMeasure* measure) {
  list.erase(std::remove(list.begin(), list.end(), measure), list.end());
}

void SortByColumn(std::vector<IChunkMeasure*>& list) {
  // The sort is stable, so measures of the same column keep the order in which they were added.
  std::stable_sort(list.begin(), list.end(),
                   [](IChunkMeasure* a, IChunkMeasure* b) { return a->GetSystemIndex() < b->GetSystemIndex(); });
}

}  // namespace

// Each bit in terms switches on one way to match, and any one that holds is enough. Breath marks
// leave out kA and kD, so flag 0x10 alone never picks them, while 0x40 does with their own tool or
// with tool 0.
bool mark_filter::Matches(uint32_t terms, uint32_t toolFlags, int32_t toolId, int32_t mode, bool inSet) {
  if ((terms & kM) && (mode & 1)) return true;
  if ((terms & kA) && (toolFlags & 0x10) && inSet) return true;
  if ((terms & kB) && (toolFlags & 0x40) && (toolId == 0 || inSet)) return true;
  if ((terms & kC) && (toolFlags & 0x100)) return true;
  if ((terms & kD) && (toolFlags & 0x100000)) return true;
  return (terms & kE) && (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

// ---- Dynamics --------------------------------------------------------------------------------

CDynaSymbolChunk::CDynaSymbolChunk(uint32_t id, int32_t kind) : CSimpleMeasureChunk(id, kTag, kDefaultPlacement) {
  // The kind goes first: both the default volume and the width are looked up from it.
  SetKind(ClampDynamicsKind(kind));
  m_volume = DefaultVolume(GetKind());
  RecomputeWidth();
}

CDynaSymbolChunk::~CDynaSymbolChunk() {
  // Nothing may keep pointing at a mark that is gone.
  for (IChunkMeasure* measure : std::vector<IChunkMeasure*>(m_opening)) measure->ForgetDynamic(this);
  // The lists are copied before the walk because the calls may come back and remove entries from
  // the originals.
  for (IChunkMeasure* measure : std::vector<IChunkMeasure*>(m_closing)) measure->ForgetDynamic(this);
  for (CVerticalEventChunk* event : std::vector<CVerticalEventChunk*>(m_governed)) event->SetGoverningDynamics(nullptr);
}

void CDynaSymbolChunk::SetSettingsOwner(IPropertiesOwner* owner) { g_settings = owner; }

int32_t CDynaSymbolChunk::DefaultVolume(int32_t kind) {
  // Volumes sit under consecutive setting ids, one per kind, counted from kFirstVolumeSetting.
  // With no settings source at all the volume is 100.
  IPropertiesOwner* settings = g_settings ? g_settings : cant::GetAppProperties();
  if (!settings) return 100;
  return settings->GetInt(kFirstVolumeSetting + static_cast<uint32_t>(ClampDynamicsKind(kind)));
}

const char* CDynaSymbolChunk::Sign(int32_t kind) { return kKinds[ClampDynamicsKind(kind)].sign; }

void CDynaSymbolChunk::ReadBody(RuzStreamReader& reader) {
  CSimpleMeasureChunk::ReadBody(reader);
  // The kind from the file is clamped before anything indexes the table with it.
  SetKind(ClampDynamicsKind(GetKind()));
  m_volume = reader.ReadI16();
  m_text = reader.ReadStdString();
  // Must follow the text, since a custom text overrides the width of the kind.
  RecomputeWidth();
}

void CDynaSymbolChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CSimpleMeasureChunk::WriteBody(writer, selectionOnly);
  // Clamping before the cast saturates the value: 40000 is stored as 32767 instead of wrapping to
  // -25536.
  writer.WriteI16(static_cast<int16_t>(std::clamp(m_volume, -32768, 32767)));
  writer.WriteStdString(m_text);
}

void CDynaSymbolChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!BeginMark(*this, painter, rect, flags)) return;
  const auto word = static_cast<int32_t>(GetPlacement());
  // A custom text replaces the symbol of the kind; the kind still decides the tool id.
  if (!m_text.empty()) painter.DrawDynamicsText(MarkX(*this), word, m_text);
  else painter.DrawDynamicsSymbol(MarkX(*this), word, GetKind());
  painter.EndObject(1);
}

bool CDynaSymbolChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteSymbol);
  // These property operations join the same step as the deletion and must come before it, while
  // the mark still exists. Without an open step there is nothing to record, so they are skipped.
  if (score_model::HasOpenStep(transaction)) {
    ChangePlacementUndoable(transaction, GetPlacement());
    SetHiddenUndoable(transaction, false);
    SetVolumeUndoable(transaction, m_volume);
    ChangeUncommonNameUndoable(transaction, std::string());
  }
  // The mark may be gone after this call; what follows uses only the local result and the
  // transaction.
  const bool result = CMeasureSimplePosChunk::DeleteUndoable(transaction, extra);
  if (transaction) transaction->End();
  return result;
}

bool CDynaSymbolChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  // The A term takes tool 0 as well.
  if ((toolFlags & 0x10) && toolId == 0) return true;
  return Matches(kM | kA | kB | kC | kD | kE, toolFlags, toolId, mode, IsDynamicsTool(toolId));
}

int32_t CDynaSymbolChunk::GetToolId() const { return kKinds[ClampDynamicsKind(GetKind())].tool; }

void CDynaSymbolChunk::SetUncommonName(const std::string& text) {
  m_text = text;
  RecomputeWidth();
}

CMeasureChunk* CDynaSymbolChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                        int32_t, int32_t positionShift) {
  // Insertion takes just the kind and position, so placement, text and volume are carried over
  // afterwards.
  CDynaSymbolChunk* copy = InsertDynamicsUndoable(transaction, target, GetKind(), GetPosition() + positionShift);
  if (!copy) return nullptr;
  // With an open step the properties go in as operations too, so they belong to the same undo step
  // as the insertion; otherwise they are set directly.
  if (score_model::HasOpenStep(transaction)) {
    copy->ChangePlacementUndoable(transaction, GetPlacement());
    copy->ChangeUncommonNameUndoable(transaction, m_text);
    copy->SetVolumeUndoable(transaction, m_volume);
  } else {
    copy->SetPlacementRaw(GetPlacement());
    copy->SetUncommonName(m_text);
    copy->SetVolume(m_volume);
  }
  return copy;
}

void CDynaSymbolChunk::RecomputeWidth() {
  // Counts characters, not bytes: "più f" is six bytes but five units wide. Without text the table
  // decides, and kinds listed with 0, such as "sf", keep the width they have.
  if (!m_text.empty()) SetWidth(Utf8CharCount(m_text));
  else if (const int32_t width = kKinds[ClampDynamicsKind(GetKind())].width; width > 0) SetWidth(width);
}

void CDynaSymbolChunk::ApplyVolume(int32_t volume) {
  // An unchanged volume returns early and spares the bridge the work of relinking.
  if (volume == m_volume) return;
  m_volume = volume;
  // The bridge links the staff's marks again and builds the bars the mark governs.
  IChunkMeasure* measure = GetMeasure();
  CMidiMeasure* midi = measure ? measure->GetMidiMeasure() : nullptr;
  // A mark outside a measure, or in one without MIDI data, just keeps the new value.
  if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->AttachChunk(*this, *midi);
}

void CDynaSymbolChunk::SetVolumeUndoable(CUndoTransaction* transaction, int32_t volume) {
  if (transaction) transaction->Begin(kStepDynamicProperties);
  // Either the operation is recorded or the value is applied here, not both. DeleteUndoable calls
  // this inside its own Begin and End, so the pair must nest.
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.DynamicsSymbolVolume(*this, volume);
      }))
    ApplyVolume(volume);
  if (transaction) transaction->End();
}

void CDynaSymbolChunk::AddMeasure(IChunkMeasure* measure, bool closing) {
  if (!measure) return;
  std::vector<IChunkMeasure*>& list = closing ? m_closing : m_opening;
  // A measure is listed once per list, though it may stand in both when a mark opens and closes in
  // the same measure.
  if (std::find(list.begin(), list.end(), measure) == list.end()) list.push_back(measure);
  // Both lists are sorted on each change, so a column index that has moved since the last call is
  // put right in either.
  SortByColumn(m_opening);
  SortByColumn(m_closing);
}

void CDynaSymbolChunk::RemoveMeasure(IChunkMeasure* measure, bool closing) {
  RemoveFrom(closing ? m_closing : m_opening, measure);
  SortByColumn(m_opening);
  SortByColumn(m_closing);
}

void CDynaSymbolChunk::AddGovernedEvent(CVerticalEventChunk* event) {
  // Ignores null and duplicates. Only this side of the link is set; the event's own governing
  // pointer is not touched here.
  if (event && std::find(m_governed.begin(), m_governed.end(), event) == m_governed.end()) m_governed.push_back(event);
}

void CDynaSymbolChunk::RemoveGovernedEvent(CVerticalEventChunk* event) {
  m_governed.erase(std::remove(m_governed.begin(), m_governed.end(), event), m_governed.end());
}

// ---- Expression ------------------------------------------------------------------------------

void CExpressionChunk::ReadBody(RuzStreamReader& reader) {
  CSimpleMeasureChunk::ReadBody(reader);
  m_text = reader.ReadStdString();
  // The width comes from the text alone, so it can be computed only once the text has been read.
  RecomputeWidth();
}

void CExpressionChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CSimpleMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteStdString(m_text);
}

void CExpressionChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!BeginMark(*this, painter, rect, flags)) return;
  painter.DrawExpression(MarkX(*this), static_cast<int32_t>(GetPlacement()), m_text);
  painter.EndObject(1);
}

bool CExpressionChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteExpression);
  if (score_model::HasOpenStep(transaction)) {
    // Clears the text within the step before the deletion is added, while the mark can still take
    // the change.
    ChangeUncommonNameUndoable(transaction, std::string());
    RecomputeWidth();
  }
  const bool result = CSimpleMeasureChunk::DeleteUndoable(transaction, extra);
  if (transaction) transaction->End();
  return result;
}

bool CExpressionChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  return Matches(kM | kA | kB | kC | kD | kE, toolFlags, toolId, mode, toolId == kToolId);
}

void CExpressionChunk::SetUncommonName(const std::string& text) {
  m_text = text;
  // Text and width change together here; code that sets the text by another route has to call
  // RecomputeWidth itself.
  RecomputeWidth();
}

CMeasureChunk* CExpressionChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                        int32_t, int32_t positionShift) {
  CExpressionChunk* copy = InsertExpressionUndoable(transaction, target, GetPosition() + positionShift);
  if (!copy) return nullptr;
  if (score_model::HasOpenStep(transaction)) {
    copy->ChangePlacementUndoable(transaction, GetPlacement());
    copy->ChangeUncommonNameUndoable(transaction, m_text);
  } else {
    copy->SetPlacementRaw(GetPlacement());
    copy->SetUncommonName(m_text);
  }
  // Needed on the undoable path, where the text arrives through an operation; on the direct path
  // SetUncommonName has already done it.
  copy->RecomputeWidth();
  return copy;
}

// One unit per character, so an expression without text is 0 wide.
void CExpressionChunk::RecomputeWidth() { SetWidth(Utf8CharCount(m_text)); }

// ---- Breath ----------------------------------------------------------------------------------

void CBreathChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!BeginMark(*this, painter, rect, flags)) return;
  painter.DrawBreath(MarkX(*this), static_cast<int32_t>(GetPlacement()));
  painter.EndObject(1);
}

bool CBreathChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  // Leaves out kA and kD, unlike dynamics and expressions.
  return Matches(kM | kB | kC | kE, toolFlags, toolId, mode, toolId == kToolId);
}

// ---- Rehearsal -------------------------------------------------------------------------------

CRehearsalChunk::CRehearsalChunk(uint32_t id, int32_t kind) : CSimpleMeasureChunk(id, kTag, kDefaultPlacement) {
  // Ten kinds, 0 to 9, to match the ten tool ids from kFirstToolId on. The width is 3 for all of
  // them.
  SetKind(std::clamp(kind, 0, 9));
  SetWidth(3);
}

void CRehearsalChunk::ReadBody(RuzStreamReader& reader) {
  CSimpleMeasureChunk::ReadBody(reader);
  // Files bypass the constructor's clamp, so the same range is enforced again.
  SetKind(std::clamp(GetKind(), 0, 9));
  // The record repeats the hidden flag; this copy is the one kept.
  SetHidden(reader.ReadU8() != 0);
}

void CRehearsalChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CSimpleMeasureChunk::WriteBody(writer, selectionOnly);
  // Has to stay the last byte of the record, where ReadBody expects it.
  writer.WriteU8(IsHidden() ? 1 : 0);
}

void CRehearsalChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!BeginMark(*this, painter, rect, flags)) return;
  painter.DrawRehearsal(MarkX(*this), static_cast<int32_t>(GetPlacement()), GetKind());
  painter.EndObject(1);
}

bool CRehearsalChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  return Matches(kM | kB | kC | kE, toolFlags, toolId, mode, toolId >= kFirstToolId && toolId <= kFirstToolId + 9);
}

// ---- Insertion -------------------------------------------------------------------------------

CMeasureChunk* InsertMeasureChunkByTagUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, uint32_t tag,
                                               int32_t kind, int32_t position) {
  if (!measure) return nullptr;
  // The id is chosen up front so that the operation and the search below name the same chunk.
  const uint32_t id = score_model::NewChunkId(transaction, measure);
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.MeasureChunkIns(*measure, tag, position, id, kind);
      })) {
    // The operation creates the chunk without returning it, so it is looked up among the measure's
    // chunks of this tag by id. The result is null if no chunk carries that id.
    for (CMeasureChunk* c = measure->FindNextChunk(nullptr, tag); c; c = measure->FindNextChunk(c, tag))
      if (c->GetObjectId() == id) return c;
    return nullptr;
  }
  // Reached only when no operation was taken; the chunk is then created at once with the same id.
  return DoCreateSimpleMeasureChunk(measure, tag, kind, id, position);
}

CDynaSymbolChunk* InsertDynamicsUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t kind,
                                         int32_t position) {
  // The cast gives null both for a failed insertion and for a chunk of another type, so callers
  // need just one test.
  return dynamic_cast<CDynaSymbolChunk*>(
      InsertSimpleMeasureChunkUndoable(transaction, measure, CDynaSymbolChunk::kTag, kind, position));
}

CExpressionChunk* InsertExpressionUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position) {
  // Expressions have no kinds to choose from, so 0 is passed; the text is set by the caller
  // afterwards, as CopyTo does.
  return dynamic_cast<CExpressionChunk*>(
      InsertSimpleMeasureChunkUndoable(transaction, measure, CExpressionChunk::kTag, 0, position));
}
