/*
 * Connects chunk tags to constructors in two tables: the global RuzObjectTable turns a stored
 * record into an object, and ScoreOperationCatalogue makes a fresh chunk for an operation. A
 * reader entry takes the id from the record header, constructs the class with fixed start values
 * and then runs ReadBody on the same stream. A creator entry gets an id and one number whose
 * meaning depends on the class, such as a duration code or a kind, and which several classes
 * ignore. Tablature and text mark classes are added through registration functions of their own.
 */
#include "score/model/EventChunkClasses.h"

#include "files/RuzChunkFactory.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextMarkClasses.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationCatalogue.h"

namespace {

// The object is constructed before its body is read and is returned as a raw pointer even when the
// stream failed, so the caller has to look at the reader's state.
template <class T, class... Args>
CScoreObject* ReadNew(RuzStreamReader& reader, uint32_t id, Args... args) {
  auto* object = new T(id, args...);
  object->ReadBody(reader);
  return object;
}

// Keeps no flag of its own: every call hands the same tags and functions to both tables again.
void RegisterOnce() {
  RuzObjectTable& table = RuzObjectTable::Global();
  table.Register(CVerticalEventChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CVerticalEventChunk>(r, h.id);
  });
  table.Register(CClefChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CClefChunk>(r, h.id);
  });
  table.Register(CKeySignatureChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CKeySignatureChunk>(r, h.id);
  });
  table.Register(CTimeSignatureChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CTimeSignatureChunk>(r, h.id);
  });
  table.Register(CTempoMarkChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CTempoMarkChunk>(r, h.id);
  });
  // The second argument is the kind, as in the creator below; a record starts from kind 1 when
  // ReadBody runs.
  table.Register(CTempoSymbolChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CTempoSymbolChunk>(r, h.id, 1);
  });

  // Code 4 is a quarter without dots: 0x54000 halved three times gives 43008, a fourth of the
  // whole note's 172032.
  table.Register(CStemChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CStemChunk>(r, h.id, 4, 0);
  });
  table.Register(CRestChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CRestChunk>(r, h.id, 4, 0);
  });
  table.Register(CNoteChunk::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return ReadNew<CNoteChunk>(r, h.id, CNoteChunk::kDefaultWord, 0);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CStemChunk::kTag, [](uint32_t id, int32_t code) -> CScoreObject* {
    return new CStemChunk(id, code);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CRestChunk::kTag, [](uint32_t id, int32_t code) -> CScoreObject* {
    return new CRestChunk(id, code);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CNoteChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CNoteChunk(id);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CVerticalEventChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CVerticalEventChunk(id);
  });
  // Kind 0 means that no clef was chosen and becomes treble; other values pass through without a
  // range check.
  ScoreOperationCatalogue::RegisterChunkCreator(CClefChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* {
    return new CClefChunk(id, kind == 0 ? CClefChunk::kTreble : kind);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CKeySignatureChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CKeySignatureChunk(id);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CTimeSignatureChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CTimeSignatureChunk(id);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CTempoMarkChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* {
    return new CTempoMarkChunk(id);
  });
  ScoreOperationCatalogue::RegisterChunkCreator(CTempoSymbolChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* {
    return new CTempoSymbolChunk(id, kind);
  });
  RegisterTabulatureChunkClasses();
}

}  // namespace

void RegisterEventChunkClasses() {
  RegisterOnce();
  RegisterTextMarkClasses();
}
