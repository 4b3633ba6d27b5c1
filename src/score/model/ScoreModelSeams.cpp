/*
 * Holds three process-wide hooks through which the score model reaches the operation factory, the
 * MIDI bridge and the position resolver. Each starts as null and stays so until its setter is
 * called, so users test the pointer and carry on without the service. The rest supplies default
 * factory methods that produce no operation, leaving a factory to override the ones it supports.
 */
#include "score/model/ScoreModelSeams.h"

#include <atomic>

#include "undo/Operation.h"

namespace {
// The atomics make each pointer read and write indivisible, but they do not manage lifetime. A
// registered object must outlive every use of it, as nothing here owns or deletes it.
std::atomic<IChunkOperationFactory*> g_operationFactory{nullptr};
std::atomic<IChunkMidiBridge*> g_midiBridge{nullptr};
std::atomic<IMidiPositionResolver*> g_positionResolver{nullptr};
}  // namespace

IChunkOperationFactory* GetChunkOperationFactory() { return g_operationFactory.load(); }
// Replaces the earlier factory without deleting it; null unregisters it.
void SetChunkOperationFactory(IChunkOperationFactory* factory) { g_operationFactory.store(factory); }
// While this is null, RefreshVisitors still moves and creates pedal visitors but skips the
// hand-over to MIDI.
IChunkMidiBridge* GetChunkMidiBridge() { return g_midiBridge.load(); }
void SetChunkMidiBridge(IChunkMidiBridge* bridge) { g_midiBridge.store(bridge); }
// While this is null, CPedalChunk::MoveToMidiPosition maps time to position linearly within the
// mark's own bar.
IMidiPositionResolver* GetMidiPositionResolver() { return g_positionResolver.load(); }
void SetMidiPositionResolver(IMidiPositionResolver* resolver) { g_positionResolver.store(resolver); }

std::unique_ptr<COperation> IChunkOperationFactory::VeReorderVoices(CVerticalEventChunk&, const int32_t*) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::ClefChg(CClefChunk&, int32_t) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::ClefTabStringPitch(CClefChunk&, int32_t, int32_t) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::NoteDel(CNoteBaseChunk&) { return nullptr; }
// Takes the common duration chunk type, so one operation serves stems and rests;
// CRestChunk::DeleteUndoable asks for it.
std::unique_ptr<COperation> IChunkOperationFactory::StemDel(CDurationChunk&) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::KeySignatureDel(CKeySignatureChunk&) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::NoteParam(CNoteBaseChunk&, int32_t, int32_t) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::StemHeight(CStemChunk&, int32_t) { return nullptr; }
// Requested by CRestChunk::SetBasePitchUndoable, which sets the word directly when no operation is
// added.
std::unique_ptr<COperation> IChunkOperationFactory::RestBasePitch(CRestChunk&, uint32_t) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::MeasureChunkIns(IChunkMeasure&, uint32_t, int32_t, uint32_t,
                                                                    int32_t) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::TimeSignatureDel(CTimeSignatureChunk&) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::MidiChunkChg(CMidiChunk&, const MidiChunkRecord&) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::TempoMarkData(CTempoMarkChunk&, int32_t, int32_t, int32_t, bool) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::ChangeTempo(CTempoSymbolChunk&, int32_t) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::NoteIns(CDurationChunk&, uint32_t) { return nullptr; }
// The caller supplies the new chunk's id, by which CreateRestUndoable looks the rest up
// afterwards.
std::unique_ptr<COperation> IChunkOperationFactory::StemIns(CVerticalEventChunk&, int32_t, uint32_t, int32_t, uint32_t) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::TabNoteChangeStem(CNoteBaseChunk&, CDurationChunk&) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::TabStemIns(CVerticalEventChunk&, int32_t, int32_t, uint32_t) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::StemArticulationChg(CStemChunk&, const CStemArticulations&) {
  return nullptr;
}

std::unique_ptr<COperation> IChunkOperationFactory::VerticalEventGrace(CVerticalEventChunk&, bool) { return nullptr; }
