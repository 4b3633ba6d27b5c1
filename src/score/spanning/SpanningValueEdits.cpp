/*
 * Sends value changes on spanning marks either through an undo operation or straight onto the
 * mark, depending on whether there is a transaction and an installed operation factory. The
 * factory is one pointer shared by the whole program and starts out null, so until it is set the
 * changes are made directly and leave no record. Beside that, the code links notes, stems and
 * pedal steps to their marks, reads internal settings with a fallback, and makes bare marks from a
 * tag.
 */
#include "score/spanning/SpanningValueEdits.h"

#include "base/PropertiesOwner.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/PerformingMarks.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
// Not owned: the setter stores the pointer and deletes nothing, so whoever installs a factory must
// keep it alive. Setting null returns to direct changes.
ISpanningValueOperationFactory* g_valueFactory = nullptr;
}  // namespace

ISpanningValueOperationFactory* GetSpanningValueOperationFactory() { return g_valueFactory; }
void SetSpanningValueOperationFactory(ISpanningValueOperationFactory* factory) { g_valueFactory = factory; }

namespace spanning {

// Runs one of the two callbacks, not both. The direct path answers true without asking `apply` how
// it went.
bool ChangeInStep(CUndoTransaction* transaction, uint32_t stepText,
                  const std::function<std::unique_ptr<COperation>(ISpanningValueOperationFactory&)>& operation,
                  const std::function<void()>& apply) {
  ISpanningValueOperationFactory* f = GetSpanningValueOperationFactory();
  if (!transaction || !f) {
    apply();
    return true;
  }
  transaction->Begin(stepText);
  const bool ok = AddOperation(transaction, operation(*f));
  // The step is closed even when the operation was refused, so Begin and End stay paired.
  transaction->End();
  return ok;
}

// Unlike ChangeInStep this opens no step: with a transaction that is not open yet the word is set
// directly, without a record.
bool ChangeUncommonName(CUndoTransaction* transaction, CLongChunkData& mark, const std::string& text) {
  ISpanningValueOperationFactory* f = GetSpanningValueOperationFactory();
  if (f && transaction && transaction->IsOpen()) return AddOperation(transaction, f->UncommonName(mark, text));
  mark.SetUncommonName(text);
  return true;
}

// A refused join returns before the rebuild and leaves the pieces as they were. Leaving does not
// look at a result, so it answers true once the member has the right type.
bool JoinLinkedMember(CLongChunkData* mark, CScoreObject* member, bool join) {
  if (auto* glissando = dynamic_cast<CGlissChunkData*>(mark)) {
    auto* note = dynamic_cast<CNoteChunk*>(member);
    if (!note) return false;
    if (join && !glissando->AttachNote(note)) return false;
    if (!join) glissando->DetachNote(note);
    glissando->RebuildChunks();
    return true;
  }
  if (auto* pedal = dynamic_cast<CLongPedalChunkData*>(mark)) {
    auto* step = dynamic_cast<CLongPedalStepChunk*>(member);
    if (!step) return false;
    if (join) pedal->AddStep(step);
    else pedal->RemoveStep(step);
    pedal->RebuildChunks();
    return true;
  }
  if (auto* tremolo = dynamic_cast<CLongTremoloChunkData*>(mark)) {
    auto* stem = dynamic_cast<CStemChunk*>(member);
    if (!stem) return false;
    if (join && !tremolo->AddStem(stem)) return false;
    if (!join) tremolo->RemoveStem(stem);
    tremolo->RebuildChunks();
    return true;
  }
  return false;
}

int32_t InternalSetting(uint32_t id, int32_t fallback) {
  const IPropertiesOwner* settings = cant::GetAppProperties();
  const CPropertySet* internal = settings ? settings->GetInternalSet() : nullptr;
  // The id is looked up before its value is read, so an absent setting gives the caller's
  // fallback.
  if (!internal || !internal->FindItem(id)) return fallback;
  return settings->GetInt(id);
}

}  // namespace spanning

// ---- Bare marks -----------------------------------------------------------------------------------

CLongChunkData* MakePerformingMark(uint32_t tag, uint32_t id, int32_t kind) {
  // The caller receives a raw new object and must take ownership. `kind` has no effect for trills,
  // glissandos and tremolos, and an unknown tag gives null.
  if (tag == CAccelerandoChunkData::kTag) return new CAccelerandoChunkData(id, kind);
  if (tag == CCrescendoChunkData::kTag) return new CCrescendoChunkData(id, kind);
  if (tag == CHairpinChunkData::kTag) return new CHairpinChunkData(id, kind);
  if (tag == CTrillChunkData::kTag) return new CTrillChunkData(id);
  if (tag == CGlissChunkData::kTag) return new CGlissChunkData(id);
  if (tag == CLongTremoloChunkData::kTag) return new CLongTremoloChunkData(id);
  if (tag == CLongPedalChunkData::kTag) return new CLongPedalChunkData(id, kind);
  return nullptr;
}
