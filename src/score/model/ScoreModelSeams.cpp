#include "score/model/ScoreModelSeams.h"

#include <atomic>

#include "undo/Operation.h"

namespace {
std::atomic<IChunkOperationFactory*> g_operationFactory{nullptr};
std::atomic<IChunkMidiBridge*> g_midiBridge{nullptr};
}  // namespace

IChunkOperationFactory* GetChunkOperationFactory() { return g_operationFactory.load(); }
void SetChunkOperationFactory(IChunkOperationFactory* factory) { g_operationFactory.store(factory); }
IChunkMidiBridge* GetChunkMidiBridge() { return g_midiBridge.load(); }
void SetChunkMidiBridge(IChunkMidiBridge* bridge) { g_midiBridge.store(bridge); }

std::unique_ptr<COperation> IChunkOperationFactory::VeReorderVoices(CVerticalEventChunk&, const int32_t*) {
  return nullptr;
}
std::unique_ptr<COperation> IChunkOperationFactory::ClefChg(CClefChunk&, int32_t) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::NoteDel(CNoteBaseChunk&) { return nullptr; }
std::unique_ptr<COperation> IChunkOperationFactory::StemDel(CDurationChunk&) { return nullptr; }
