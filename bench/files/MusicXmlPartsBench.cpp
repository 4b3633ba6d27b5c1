// A MusicXML score of many parts read into a score: 125, 250 and 500 parts of 16 bars of
// quarter notes each. The import should take time in proportion to the notes: twice the parts,
// twice the time.
#include <benchmark/benchmark.h>

#include <string>

#include "base/ProgressJob.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Score.h"

namespace {

constexpr int kBars = 16;

// A new one is made for every iteration, so instruments of one import do not pile up in the next.
class BenchDocument : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  CMidiInstrumentList instruments{nullptr};
};

// The benchmark function is entered several times, at least once for each size; the static local
// makes the registrations run only once in the process.
void Setup() {
  static const bool done = [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    return true;
  }();
  (void)done;
}

// Every part: a treble clef in 4/4, then kBars bars of four quarter notes.
std::string ManyParts(int parts) {
  std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list>";
  // The ids P1, P2 and so on are what ties an entry of the part list to its part element below, so
  // both loops have to count alike.
  for (int p = 1; p <= parts; ++p)
    xml += "<score-part id=\"P" + std::to_string(p) + "\"><part-name>Part " + std::to_string(p) +
           "</part-name></score-part>";
  xml += "</part-list>";
  static const char* const kSteps[] = {"C", "D", "E", "F"};
  for (int p = 1; p <= parts; ++p) {
    xml += "<part id=\"P" + std::to_string(p) + "\">";
    for (int bar = 1; bar <= kBars; ++bar) {
      xml += "<measure number=\"" + std::to_string(bar) + "\">";
      // MusicXML keeps attributes in force until they change, so the first bar is enough. With one
      // division to the quarter, a duration of 1 is a quarter note and four of them fill the bar.
      if (bar == 1)
        xml += "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
               "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
      for (const char* step : kSteps)
        xml += std::string("<note><pitch><step>") + step +
               "</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>";
      xml += "</measure>";
    }
    xml += "</part>";
  }
  return xml + "</score-partwise>";
}

// The text is built before the timed loop. Making and destroying the document and the score
// happens inside it and counts towards the time.
void BM_ImportManyParts(benchmark::State& state) {
  Setup();
  const int parts = static_cast<int>(state.range(0));
  const std::string xml = ManyParts(parts);
  for (auto _ : state) {
    BenchDocument document;
    // Declared after the document it points to, so it is destroyed first.
    CScore score;
    score.SetDocument(&document);
    MusicXmlImporter importer(&score, nullptr);
    if (!importer.ImportBuffer(nullptr, xml.data(), xml.size())) state.SkipWithError("the import failed");
    benchmark::DoNotOptimize(importer.GetPart());
  }
  // 125 parts give 125 * 16 * 4 = 8,000 notes, 500 parts give 32,000.
  state.counters["notes"] = double(parts) * kBars * 4;
  // Hands the number of parts to Complexity(), which fits a growth curve to the times of the three
  // sizes; a linear fit is the expected result.
  state.SetComplexityN(parts);
}
BENCHMARK(BM_ImportManyParts)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace


