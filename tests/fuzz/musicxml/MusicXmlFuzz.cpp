// Reads arbitrary bytes as a MusicXML file into a score: whatever the file says (numbers,
// counts, staff and verse numbers, durations), the import ends, stays in bounds and leaks
// nothing.
#include <cstdint>
#include <string>

#include "base/ProgressJob.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Score.h"
#include "support/ScoreGrid.h"

namespace {

class Document : public cant::test::ScoreTestDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  CMidiInstrumentList instruments{nullptr};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    return true;
  }();
  (void)ready;
  Document document;
  CScore score;
  score.SetDocument(&document);
  MusicXmlImporter importer(&score, nullptr);
  importer.ImportBuffer(nullptr, reinterpret_cast<const char*>(data), size);
  return 0;
}
