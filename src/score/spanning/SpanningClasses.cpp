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

namespace {
CScoreObject* ReadAnchor(const RuzRecordHeader& header, RuzStreamReader& reader) {
  auto* anchor = new CLongChunkEnd(header.id, header.tag);
  anchor->ReadBody(reader);
  return anchor;
}
}  // namespace

void RegisterSpanningClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RuzObjectTable& table = RuzObjectTable::Global();
    static constexpr uint32_t kAnchors[] = {ruz::MakeTag("slu["), ruz::MakeTag("slu]"), ruz::MakeTag("tup["),
                                            ruz::MakeTag("tup]"), ruz::MakeTag("oss["), ruz::MakeTag("oss]"),
                                            ruz::MakeTag("al8["), ruz::MakeTag("al8]")};
    for (uint32_t tag : kAnchors) table.Register(tag, ReadAnchor);
    table.Register(CTieChunkData::kTag, RuzCreate<CTieChunkData>);
    table.Register(CTupletChunkData::kTag, RuzCreate<CTupletChunkData>);
    table.Register(CAll8ChunkData::kTag, [](const RuzRecordHeader& h, RuzStreamReader& r) {
      return RuzMakeAndRead<CAll8ChunkData>(r, h.id, CAll8ChunkData::kBassa);
    });
    table.Register(COssiaChunkData::kTag, RuzCreate<COssiaChunkData>);
    table.Register(CSlurChunkData::kTag, RuzCreate<CSlurChunkData>);
    table.Register(CBeamChunkData::kTag, RuzCreate<CBeamChunkData>);
    SetNoteTieMaker(MakeNoteTie);
  });
}
