// Reads arbitrary bytes as a run of records of the measure chunks (at the file version the
// first two bytes give), links them to each other, lets them finish loading and asks each
// for its values. The records are linked and freed as the score file loader links and frees
// what it does not keep. Nothing may read outside the bytes, hang, leak, divide by zero or be
// owned twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/RuzChunkFactory.h"
#include "files/ScoreFileLoader.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/PedalChunks.h"
#include "score/model/StemChunk.h"
#include "score/model/TabFingering.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterEventChunkClasses();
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
  for (CScoreObject* o : objects) o->FinishLoad();

  // What each object answers from its own values (each added on its own: a damaged record's
  // values may add up beyond int).
  int64_t sink = 0;
  for (CScoreObject* o : objects) {
    if (auto* t = dynamic_cast<CTimeSignatureChunk*>(o)) sink += int64_t{0} + t->GetBarDuration() + t->GetBeatDuration();
    if (auto* k = dynamic_cast<CKeySignatureChunk*>(o)) {
      int32_t map77[77] = {};
      k->ApplyToAccidentalMap(map77);
      sink += int64_t{0} + k->GetWidth(10, true) + k->GetToolId();
    }
    if (auto* c = dynamic_cast<CClefChunk*>(o)) sink += int64_t{0} + ClefPositionToStep(c->GetKind(), 0x8000) + c->GetToolId();
    if (auto* m = dynamic_cast<CTempoMarkChunk*>(o)) sink += m->GetTempo();
    if (auto* w = dynamic_cast<CTempoSymbolChunk*>(o)) sink += int64_t{0} + w->GetTempo() + w->GetToolId();
    if (auto* n = dynamic_cast<CNoteChunk*>(o)) sink += n->GetMidiKey(false);
    if (auto* s = dynamic_cast<CStemChunk*>(o)) sink += static_cast<int64_t>(s->GetDotPositions().size()) + s->GetUpperY(false);
    if (auto* n = dynamic_cast<CTabulatureNoteChunk*>(o))
      sink += int64_t{0} + n->GetMidiKey(false) + n->GetFret() + static_cast<int64_t>(n->GetLineWord());
    if (auto* s = dynamic_cast<CTabulatureStemChunk*>(o)) sink += int64_t{0} + s->GetLowestFret() + s->GetUpperY(false);
    if (auto* t = dynamic_cast<CTextChunk*>(o)) {
      CTextLines lines = t->GetTextData();
      lines.SplitLine(1, 0);
      lines.JoinLines(0);
      sink += int64_t{0} + lines.GetLineCount() + (lines.IsEmpty() ? 1 : 0);
    }
    if (auto* m = dynamic_cast<CSimpleMeasureChunk*>(o)) sink += int64_t{0} + m->GetWidth() + m->GetToolId();
    if (auto* d = dynamic_cast<CDynaSymbolChunk*>(o)) sink += d->GetVolume();
    if (auto* g = dynamic_cast<CGuitarChordChunk*>(o)) {
      int32_t fret = 0;
      for (int32_t s = -1; s <= 16; ++s) sink += int64_t{0} + g->GetStringFret(s, fret) + fret;
      sink += static_cast<int64_t>(g->GetChordName(true).size()) + g->GetAppearance();
    }
    if (auto* p = dynamic_cast<CPedalChunk*>(o))
      for (int32_t i = 0; i < p->GetControlCount(); ++i) sink += int64_t{0} + p->GetControlValue(i) + p->GetControlVoice(i);
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(o)) {
      e->AssignVoicesUndoable(nullptr, false);
      // Spreading the tablature notes over the strings (not where surplus notes would go:
      // the list below still holds them).
      std::vector<CTabulatureNoteChunk*> tabNotes;
      e->CollectTabItems(tabNotes);
      if (tabNotes.size() <= 6) e->ReassignTabFretsUndoable(nullptr);
      sink += e->GetMinTabValue();
      sink += int64_t{0} + e->GetMaxDuration(true) + e->GetVerseCount();
    }
  }
  (void)sink;

  FreeLoadedRecords(objects);
  return 0;
}
