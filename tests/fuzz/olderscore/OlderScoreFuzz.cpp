// Loads arbitrary bytes as a score file older than version 512 (the header's version is
// forced into 264..511), through the document's load with the older-file reader installed:
// nothing may read outside the file, crash, hang or leak.
#include <cstdint>
#include <string>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/older/LegacyScoreFile.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    score_tree::RegisterRecords();
    RegisterPartRecord();
    InstallLegacyScoreReader();
    SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
    g_runJobsInline = true;
    return true;
  }();
  (void)ready;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() < 6) bytes.resize(6, '\0');
  bytes.replace(0, 4, "RUZ ");
  const int version = 264 + ((uint8_t(bytes[4]) << 8 | uint8_t(bytes[5])) % (512 - 264));
  bytes[4] = char(version >> 8);
  bytes[5] = char(version & 0xFF);
  cant::test::ScoreTestDocument document;
  CScore score;
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  score.LoadRuz(&document, reader);
  return 0;
}
