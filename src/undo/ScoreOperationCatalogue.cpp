#include "undo/ScoreOperationCatalogue.h"

#include "files/RuzChunkFactory.h"

std::mutex& ScoreOperationCatalogue::Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<uint32_t, ScoreOperationCatalogue::ChunkCreator>& ScoreOperationCatalogue::Creators() {
  static std::unordered_map<uint32_t, ChunkCreator> creators;
  return creators;
}

bool ScoreOperationCatalogue::RegisterChunkCreator(uint32_t tag, ChunkCreator creator) {
  if (!creator || !RuzObjectTable::IsKnownTag(tag)) return false;
  std::lock_guard<std::mutex> lock(Mutex());
  Creators()[tag] = creator;
  return true;
}

CScoreObject* ScoreOperationCatalogue::CreateChunk(uint32_t tag, uint32_t id, int32_t argument) {
  ChunkCreator creator = nullptr;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    const auto it = Creators().find(tag);
    if (it != Creators().end()) creator = it->second;
  }
  return creator ? creator(id, argument) : nullptr;
}

bool ScoreOperationCatalogue::HasChunkCreator(uint32_t tag) {
  std::lock_guard<std::mutex> lock(Mutex());
  return Creators().count(tag) != 0;
}

void ScoreOperationCatalogue::ClearForTests() {
  std::lock_guard<std::mutex> lock(Mutex());
  Creators().clear();
}
