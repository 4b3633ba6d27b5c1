/*
 * Ties the tags of the text and mark classes to two global registries. RuzObjectTable gets a
 * reader that builds an object from a file record, and ScoreOperationCatalogue gets a creator that
 * builds a fresh chunk from an id and a kind. Both are keyed by the class's own kTag, so a class
 * has to be registered here before its tag is looked up.
 */
#include "score/model/TextMarkClasses.h"

#include "files/RuzChunkFactory.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "undo/ScoreOperationCatalogue.h"

namespace {

// Constructs first and reads second, so the body overwrites whatever the constructor arguments
// set. The object is returned as a raw pointer from new.
template <class T, class... Args>
CScoreObject* ReadNew(RuzStreamReader& reader, uint32_t id, Args... args) {
  auto* object = new T(id, args...);
  object->ReadBody(reader);
  return object;
}

// Serves classes whose constructor takes just an id; their creators ignore the kind. Classes that
// need a kind are registered by hand below.
template <class T>
void RegisterTagged(RuzObjectTable& table, ScoreOperationCatalogue::ChunkCreator create) {
  table.Register(T::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<T>(r, h.id); });
  ScoreOperationCatalogue::RegisterChunkCreator(T::kTag, create);
}

void RegisterOnce() {
  RuzObjectTable& table = RuzObjectTable::Global();
  RegisterTagged<CTextChunk>(table, [](uint32_t id, int32_t) -> CScoreObject* { return new CTextChunk(id); });
  RegisterTagged<CExpressionChunk>(table, [](uint32_t id, int32_t) -> CScoreObject* { return new CExpressionChunk(id); });
  RegisterTagged<CGuitarChordChunk>(table, [](uint32_t id, int32_t) -> CScoreObject* { return new CGuitarChordChunk(id); });
  RegisterTagged<CBreathChunk>(table, [](uint32_t id, int32_t) -> CScoreObject* { return new CBreathChunk(id); });
  // The kind comes with the record body; the constructors' kinds are placeholders.
  table.Register(CDynaSymbolChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CDynaSymbolChunk>(r, h.id, 0);
  });
  // Here the caller's kind is passed on, since no record body follows to supply it.
  ScoreOperationCatalogue::RegisterChunkCreator(CDynaSymbolChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* {
    return new CDynaSymbolChunk(id, kind);
  });
  // Has no creator by tag beside it; a new arpeggio has its own operation, ArpeggioIns in
  // ITextMarkOperationFactory.
  table.Register(CArpeggioChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CArpeggioChunk>(r, h.id, 0);
  });
  table.Register(CPedalChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CPedalChunk>(r, h.id, 0);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CPedalChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* {
    return new CPedalChunk(id, kind);
  });
  table.Register(CRehearsalChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CRehearsalChunk>(r, h.id, 0);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CRehearsalChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* {
    return new CRehearsalChunk(id, kind);
  });
}

}  // namespace

void RegisterTextMarkClasses() { RegisterOnce(); }
