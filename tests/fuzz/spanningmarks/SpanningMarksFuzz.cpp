// Reads arbitrary bytes as a run of records (at the file version the first two bytes give):
// the performing spanning marks, their anchors and steps, stems and notes. Links them as a
// load does, rebuilds the marks and asks each for the values its performance and drawing
// read. Nothing may read outside the bytes, hang, leak or be owned twice.
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "files/RuzChunkFactory.h"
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
  std::list<CScoreObject*> objects;
  RuzChunkFactory::ReadObjects(objects, reader, RuzObjectTable::Global());

  CScoreObjectIdMap map;
  for (CScoreObject* o : objects) map.emplace(o->GetObjectId(), o);
  for (CScoreObject* o : objects) o->ResolveLinkTable(map);

  int64_t sink = 0;
  for (CScoreObject* o : objects) {
    auto* mark = dynamic_cast<CLongChunkData*>(o);
    if (!mark) continue;
    mark->RebuildChunks();
    sink += mark->GetKind() + mark->GetVoice() + mark->GetProperty(0) + mark->GetBasePitchEx();
    if (auto* d = dynamic_cast<CDynamicsChunkData*>(o)) sink += d->GetBeginValue() + d->GetEndValue();
    if (auto* t = dynamic_cast<CTempoChunkData*>(o)) sink += t->GetBeginValue() + t->GetEndValue();
    if (auto* t = dynamic_cast<CTrillChunkData*>(o)) sink += t->GetTrillValue() + t->GetAccidental();
    if (auto* t = dynamic_cast<CLongTremoloChunkData*>(o)) sink += t->GetStrokes() + t->IsComplete();
    if (auto* g = dynamic_cast<CGlissChunkData*>(o)) sink += g->IsComplete();
    if (auto* p = dynamic_cast<CLongPedalChunkData*>(o)) {
      p->SortSteps();
      for (const CLongPedalStepChunk* step : p->GetSteps())
        for (int32_t i = 0; i < step->GetControlCount(); ++i) sink += step->GetControlValue(i) + step->GetControlVoice(i);
    }
  }
  (void)sink;

  // Stems own their notes; everything else is the list's. Marks go first (they let go of
  // their notes, stems and steps), then steps and anchors, then stems, then loose notes.
  std::set<CScoreObject*> owned;
  for (CScoreObject* o : objects)
    if (auto* s = dynamic_cast<CStemChunk*>(o))
      for (CNoteChunk* n : s->GetNotes()) owned.insert(n);
  std::vector<CScoreObject*> marks, ends, stems, rest;
  for (CScoreObject* o : objects) {
    if (owned.count(o)) continue;
    if (dynamic_cast<CLongChunkData*>(o)) marks.push_back(o);
    else if (dynamic_cast<CLongChunkEnd*>(o)) ends.push_back(o);
    else if (dynamic_cast<CStemChunk*>(o)) stems.push_back(o);
    else rest.push_back(o);
  }
  for (auto* group : {&marks, &ends, &stems, &rest})
    for (CScoreObject* o : *group) delete o;
  return 0;
}
