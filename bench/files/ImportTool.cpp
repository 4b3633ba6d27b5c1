// cant-import: reads a MusicXML file into a score and writes it as a score file, reporting
// how long the import and the save took (a measuring tool, not a benchmark).
//
//   cant-import in.xml [out.ruz]
#include <chrono>
#include <cstdio>
#include <string>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "files/ScoreFileWriter.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {

// Imports make instruments: the detached document with an instrument list.
class ToolDocument : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &m_instruments; }

 private:
  CMidiInstrumentList m_instruments{nullptr};
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cant-import in.xml [out.ruz]\n");
    return 2;
  }
  RegisterEventChunkClasses();
  RegisterSpanningClasses();
  InstallSpanningStaffServices();
  score_tree::RegisterRecords();
  g_runJobsInline = true;
  ToolDocument document;
  CScore score;
  score.SetDocument(&document);
  const auto start = std::chrono::steady_clock::now();
  MusicXmlImporter importer(&score, nullptr);
  if (!importer.Import(nullptr, argv[1])) {
    std::fprintf(stderr, "%s: %s\n", argv[1], importer.GetError().c_str());
    return 1;
  }
  const double imported = Seconds(start);
  const CSystemManager* grid = importer.GetPart()->GetSystemManager();
  std::printf("%s: %d staves, %d bars, imported in %.3f s", argv[1], grid->GetStaffCount(), grid->GetSystemCount(),
              imported);
  if (argc == 3) {
    const auto saveStart = std::chrono::steady_clock::now();
    std::string message;
    if (!SaveScoreFile(score, argv[2], &message)) {
      std::fprintf(stderr, "\n%s: %s\n", argv[2], message.c_str());
      return 1;
    }
    std::printf(", saved in %.3f s", Seconds(saveStart));
  }
  std::printf("\n");
  if (!importer.GetWarning().empty()) std::printf("%s: %s\n", argv[1], importer.GetWarning().c_str());
  return 0;
}
