// Reads arbitrary bytes as a run of records (at the file version the first two bytes give):
// the performing spanning marks, their anchors and steps, stems and notes. Links them as a
// load does, rebuilds the marks and asks each for the values its performance and drawing
// read. The records are linked and freed as the score file loader links and frees what it
// does not keep. Nothing may read outside the bytes, hang, leak or be owned twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/RuzChunkFactory.h"
#include "files/ScoreFileLoader.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    return true;
  }();
  (void)registered;
  if (size < 2) return 0;
  const uint16_t version = static_cast<uint16_t>((data[0] << 8) | data[1]);
  RuzStreamReader reader(data + 2, size - 2);
  reader.SetVersion(static_cast<uint16_t>(512 + version % (585 - 512 + 1)));
  std::vector<CScoreObject*> objects;
  if (!RuzChunkFactory::ReadObjects(objects, reader, [](CScoreObject*) {}) || !LinkLoadedRecords(objects)) {
    FreeLoadedRecords(objects);
    return 0;
  }

  int64_t sink = 0;
  for (CScoreObject* o : objects) {
    auto* mark = dynamic_cast<CLongChunkData*>(o);
    if (!mark) continue;
    mark->RebuildChunks();
    // Each value on its own: a damaged record's values may add up beyond int.
    sink += int64_t{mark->GetKind()} + mark->GetVoice() + mark->GetProperty(0) + mark->GetBasePitchEx();
    if (auto* d = dynamic_cast<CDynamicsChunkData*>(o)) sink += int64_t{d->GetBeginValue()} + d->GetEndValue();
    if (auto* t = dynamic_cast<CTempoChunkData*>(o)) sink += int64_t{t->GetBeginValue()} + t->GetEndValue();
    if (auto* t = dynamic_cast<CTrillChunkData*>(o)) sink += int64_t{t->GetTrillValue()} + t->GetAccidental();
    if (auto* t = dynamic_cast<CLongTremoloChunkData*>(o)) sink += int64_t{t->GetStrokes()} + t->IsComplete();
    if (auto* g = dynamic_cast<CGlissChunkData*>(o)) sink += g->IsComplete();
    if (auto* p = dynamic_cast<CLongPedalChunkData*>(o)) {
      p->SortSteps();
      for (const CLongPedalStepChunk* step : p->GetSteps())
        for (int32_t i = 0; i < step->GetControlCount(); ++i)
          sink += int64_t{step->GetControlValue(i)} + step->GetControlVoice(i);
    }
  }
  (void)sink;

  FreeLoadedRecords(objects);
  return 0;
}
