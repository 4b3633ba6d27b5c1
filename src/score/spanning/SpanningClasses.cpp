/*
 * Fills the global object table with a reader for each spanning mark and anchor tag, so that a
 * record's tag decides which object is built from the stream. Each reader makes the object with
 * the record's id and then reads its body. RegisterSpanningClasses is the entry point; it also
 * installs the makers for note ties and glissandos and passes the table on for the performing
 * marks.
 */
#include <mutex>

#include "files/RuzChunkFactory.h"
#include "score/model/NoteChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/PedalChunk.h"
#include "undo/ScoreOperationCatalogue.h"

namespace {
CScoreObject* ReadAnchor(const RuzRecordHeader& header, RuzStreamReader& reader) {
  // One reader serves opening and closing anchors alike. The tag must come from the header, since
  // it is what tells the two ends and the marks apart.
  auto* anchor = new CLongChunkEnd(header.id, header.tag);
  anchor->ReadBody(reader);
  return anchor;
}
}  // namespace

namespace {
// Dynamics ranges, tempo changes, trills, glissandos, tremolos and pedal lines.
void RegisterPerformingMarkClasses(RuzObjectTable& table) {
  static constexpr uint32_t kAnchors[] = {ruz::MakeTag("acc["), ruz::MakeTag("acc]"), ruz::MakeTag("cre["),
                                          ruz::MakeTag("cre]"), ruz::MakeTag("dyn["), ruz::MakeTag("dyn]"),
                                          ruz::MakeTag("tri["), ruz::MakeTag("tri]")};
  for (uint32_t tag : kAnchors) table.Register(tag, ReadAnchor);
  // The kind is read from the record; the constructor's kind only picks the defaults.
  table.Register(CAccelerandoChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<CAccelerandoChunkData>(r, h.id, CAccelerandoChunkData::kAccelerando);
  });
  table.Register(CCrescendoChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<CCrescendoChunkData>(r, h.id, CDynamicsChunkData::kCrescendo);
  });
  table.Register(CHairpinChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<CHairpinChunkData>(r, h.id, CDynamicsChunkData::kCrescendo);
  });
  table.Register(CTrillChunkData::kTag, RuzCreate<CTrillChunkData>);
  table.Register(CGlissChunkData::kTag, RuzCreate<CGlissChunkData>);
  table.Register(CLongTremoloChunkData::kTag, RuzCreate<CLongTremoloChunkData>);
  table.Register(CLongPedalChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
    return RuzMakeAndRead<CLongPedalChunkData>(r, h.id, CLongPedalChunkData::kWithChanges);
  });
  // The pedal step is registered twice: in the table for reading records, and in the operation
  // catalogue for making one from an id. That creator ignores its second argument.
  table.Register(CLongPedalStepChunk::kTag, RuzCreate<CLongPedalStepChunk>);
  ScoreOperationCatalogue::RegisterChunkCreator(CLongPedalStepChunk::kTag,
                                                [](uint32_t id, int32_t) -> CScoreObject* { return new CLongPedalStepChunk(id); });
}
}  // namespace

void RegisterSpanningClasses() {
  static std::once_flag once;
  // Repeated calls do nothing, and a thread arriving during the first run waits, so the
  // registrations are complete when this returns.
  std::call_once(once, [] {
    RuzObjectTable& table = RuzObjectTable::Global();
    static constexpr uint32_t kAnchors[] = {ruz::MakeTag("slu["), ruz::MakeTag("slu]"), ruz::MakeTag("tup["),
                                            ruz::MakeTag("tup]"), ruz::MakeTag("oss["), ruz::MakeTag("oss]"),
                                            ruz::MakeTag("al8["), ruz::MakeTag("al8]")};
    for (uint32_t tag : kAnchors) table.Register(tag, ReadAnchor);
    table.Register(CTieChunkData::kTag, RuzCreate<CTieChunkData>);
    table.Register(CTupletChunkData::kTag, RuzCreate<CTupletChunkData>);
    table.Register(CAll8ChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
      // The kind passed here is a starting value for the constructor, before the record body is
      // read.
      return RuzMakeAndRead<CAll8ChunkData>(r, h.id, CAll8ChunkData::kBassa);
    });
    table.Register(COssiaChunkData::kTag, RuzCreate<COssiaChunkData>);
    table.Register(CSlurChunkData::kTag, RuzCreate<CSlurChunkData>);
    table.Register(CBeamChunkData::kTag, RuzCreate<CBeamChunkData>);
    // Installed in the same run as the readers, so a caller gets both with one call.
    SetNoteTieMaker(MakeNoteTie);
    SetNoteGlissandoMaker(MakeNoteGlissando);
    RegisterPerformingMarkClasses(table);
  });
}
