// Reads arbitrary bytes as a NIFF file and imports it: every chunk, tag and string offset is
// bounded, so nothing reads outside the file, hangs or leaks.
#include <cstdint>
#include <string>

#include "base/ProgressJob.h"
#include "files/niff/NiffImport.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Score.h"
#include "support/ScoreGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    return true;
  }();
  (void)ready;
  cant::test::ScoreTestDocument document;
  CScore score;
  score.SetDocument(&document);
  CNiffImport importer(&score);
  importer.ImportBytes(nullptr, std::string(reinterpret_cast<const char*>(data), size), "fuzz.nif");
  return 0;
}
