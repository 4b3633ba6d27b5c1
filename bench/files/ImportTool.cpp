// cant-import: reads a file the program opens (MusicXML, NIFF, a score file of any version)
// into a score and writes it as a score file, reporting how long the reading and the save
// took (a measuring tool, not a benchmark). Run with --help for the usage.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "FileKind.h"
#include "ScoreClasses.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "files/niff/NiffImport.h"
#include "files/older/LegacyScoreFile.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/Paginate.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {

constexpr const char* kUsage =
    "usage: cant-import [--help] IN [OUT.ruz]\n"
    "\n"
    "Reads IN into a score as the program opens it and, with OUT.ruz, saves the score there.\n"
    "Prints the staves and bars read and the times taken, then anything the import had to\n"
    "change to fit the score, each change with every place it was made.\n"
    "\n"
    "IN is one of:\n"
    "  a MusicXML file (score-partwise)\n"
    "  a NIFF file (RIFX form NIFF)\n"
    "  a score file (.ruz), also of the older versions\n"
    "  a Standard MIDI File (.mid, also in a RIFF form), turned into notation with the\n"
    "  conversion dialog's defaults (sixteenths, one voice, three bars a line)\n"
    "The kind is told by the file's first bytes, not by its name.\n";

// Imports make instruments: the detached document with an instrument list.
class ToolDocument : public CDetachedScoreDocument {
 public:
  // Overridden because imports look for an instrument list on the document. The list is a member,
  // so it lives as long as the document does.
  CMidiInstrumentList* GetInstrumentList() override { return &m_instruments; }

 private:
  CMidiInstrumentList m_instruments{nullptr};
};

// Uses the steady clock, so a change of the system time during a long import cannot distort the
// figure.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

using bench_files::Kind;
using bench_files::KindOf;

}  // namespace

// Returns 0 on success or after printing the help, 1 when reading, converting or saving fails, and
// 2 when the number of arguments is wrong. Failures go to stderr, so the report on stdout can be
// collected by itself.
int main(int argc, char** argv) {
  // Help is looked for among all arguments before they are counted, so "a b c --help" prints the
  // usage and succeeds instead of ending as a wrong call.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  // argc includes the program's name: 2 means IN alone, 3 means IN with OUT.ruz.
  if (argc < 2 || argc > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string in = argv[1];
  // A file that cannot be opened gives no bytes, and KindOf then falls through to MusicXml, so
  // such a path is handed to the MusicXML importer.
  const Kind kind = KindOf(in);
  // Notation made from MIDI is laid out on its lines, and its lyrics are measured in real
  // fonts: that needs a GUI application (no window is shown; any machine runs it offscreen).
  std::unique_ptr<QGuiApplication> gui;
  if (kind == Kind::Midi) {
    // Qt chooses its platform while the application object is constructed, so the variable has to
    // be set before that. A platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gui = std::make_unique<QGuiApplication>(argc, argv);
    InstallPagination();
  }
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  bench_files::RegisterScoreClasses();
  // Declared before the score, which is given its address, so that it is destroyed after the
  // score.
  ToolDocument document;
  CScore score;
  score.SetDocument(&document);
  // The clock starts after the class registrations and the start of Qt, so the time reported
  // covers the reading, and for MIDI also the conversion into notation.
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> notices;
  // A MIDI song outlives the score made from it, and its instruments outlive the song.
  CMidiInstrumentList instruments(nullptr);
  std::unique_ptr<CMidi> song;
  switch (kind) {
    case Kind::MusicXml: {
      MusicXmlImporter importer(&score, nullptr);
      if (!importer.Import(nullptr, in)) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), importer.GetError().c_str());
        return 1;
      }
      // Only this case fills the notices; for the other kinds the list stays empty and no "note:"
      // lines follow the report.
      notices = importer.GetNotices(true);
      break;
    }
    case Kind::Niff: {
      CNiffImport importer(&score);
      if (!importer.Import(nullptr, in)) {
        // The importer may fail without giving a reason; a general message then takes the place of
        // the empty one.
        std::fprintf(stderr, "%s: %s\n", in.c_str(),
                     importer.GetError().empty() ? "not a NIFF file the program reads" : importer.GetError().c_str());
        return 1;
      }
      break;
    }
    case Kind::Midi: {
      std::ifstream file(in, std::ios::binary);
      // The extra parentheses around the first iterator keep the line from being parsed as a
      // function declaration.
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      song = std::make_unique<CMidi>();
      song->SetInstrumentList(&instruments);
      // Song and instrument list are linked in both directions before the reader puts anything
      // into the song.
      instruments.SetCMidi(song.get());
      CMidiFileReader reader(in);
      // Emptiness is tested first, so the reader is never called without bytes and the message
      // below can tell the two failures apart.
      if (bytes.empty() || !reader.ReadBytes(song.get(), bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(),
                     bytes.empty() ? "the file is empty" : reader.GetOpenErrorMessage().c_str());
        return 1;
      }
      MidiToScoreOptions options;
      // A quarter of the division is a sixteenth: 480 ticks a quarter note give a grid of 120. A
      // division below 4 would come out as 0, so 1 is the least.
      options.startGrid = options.durationGrid = std::max(song->GetDivision() / 4, 1);
      options.columnsPerLine = 3;
      // Only a result of 1 counts as success.
      if (ConvertMidiSongToScore(*song, options, score) != 1) {
        std::fprintf(stderr, "%s: not turned into notation\n", in.c_str());
        return 1;
      }
      break;
    }
    case Kind::Score: {
      // The loader's own message says what is wrong, as the program shows it.
      std::string why;
      // Keeps the first message and drops those that follow it. The handler holds a reference to
      // the local string, so it must be taken off before this case ends.
      SetScoreFileMessageHandler([&why](uint32_t, const std::string& text) {
        if (why.empty()) why = text;
      });
      RuzStreamReader reader(in);
      // A message alone makes the load fail, even if both calls return true. The score is not
      // touched when the file itself cannot be loaded.
      const bool loaded = reader.LoadFile() && score.LoadRuz(&document, reader) && why.empty();
      SetScoreFileMessageHandler(nullptr);
      if (!loaded) {
        // The joined string is a temporary that lives until the call has returned, so its c_str()
        // stays valid while it is printed.
        std::fprintf(stderr, "%s: not a score file the program reads%s\n", in.c_str(),
                     why.empty() ? "" : (": " + why).c_str());
        return 1;
      }
      break;
    }
  }
  const double imported = Seconds(start);
  int32_t staves = 0, bars = 0;
  // Staves add up over the parts, while the bars are those of the longest part: parts of 2 and 1
  // staves with 40 and 32 bars give 3 staves, 40 bars.
  for (const CPart* part : score.GetParts()) {
    staves += part->GetSystemManager()->GetStaffCount();
    bars = std::max(bars, part->GetSystemManager()->GetSystemCount());
  }
  // The line is left open so that the time of the save can follow on it; the message of a failed
  // save therefore starts with a line break.
  std::printf("%s: %d staves, %d bars, read in %.3f s", in.c_str(), staves, bars, imported);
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
  for (const std::string& notice : notices) std::printf("note: %s\n", notice.c_str());
  return 0;
}
