// Loads arbitrary bytes as a score file with every record class known, as a document opens
// one. A damaged file either loads or is refused; nothing may crash, hang, leak or touch
// freed objects, and a refused file leaves no part in the score.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {

using FuzzDocument = CDetachedScoreDocument;

bool Setup() {
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  // CANT_FUZZ_LAST names a file that always holds the input being run (to keep a crash's).
  if (const char* last = std::getenv("CANT_FUZZ_LAST")) {
    if (FILE* f = std::fopen(last, "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }
  FuzzDocument document;
  CScore score;
  RuzStreamReader reader(data, size);
  if (!score.LoadRuz(&document, reader) && score.GetPartCount() != 0) std::abort();
  // What loaded saves, and the saved file loads again.
  if (score.GetPartCount() > 0) {
    RuzStreamWriter writer;
    if (WriteScoreFile(score, writer)) {
      FuzzDocument again;
      CScore copy;
      RuzStreamReader saved(writer.Data(), writer.Length());
      if (!copy.LoadRuz(&again, saved)) std::abort();
    }
  }
  return 0;
}
