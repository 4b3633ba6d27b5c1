// One MIDI file into one score file, the whole road a user takes through File > Open with the
// conversion dialog's defaults: the file read, prepared and converted (sixteenths, note ends
// rounded to the nearest, one voice unless asked, three bar columns a line), the score laid
// out on its pages and written. Used to time the whole process beside other programs.
//
//   midi_to_ruz IN.mid OUT.ruz [--voices N]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "midi/file/MidiFileReader.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/Paginate.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "GeneratedSong.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: midi_to_ruz IN.mid OUT.ruz [--voices N]\n");
    return 2;
  }
  // Laying out lyrics and texts measures them in real fonts, which needs a GUI application;
  // no window is shown, so any machine can run it without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int voices = 1;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--voices") voices = std::atoi(argv[i + 1]);
  RegisterSpanningClasses();
  InstallPagination();
  InstallSpanningStaffServices();
  g_runJobsInline = true;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  midiscore_bench::Conversion c;
  CMidiFileReader reader(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: not read: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: not read: the file is empty\n", argv[1]);
    return 1;
  }
  if (!reader.ReadBytes(c.song.get(), bytes.data(), bytes.size())) {
    // The reader's own message: what it found wrong and at which byte.
    std::fprintf(stderr, "%s: not read: %s\n", argv[1], reader.GetOpenErrorReason().c_str());
    return 1;
  }
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = c.song->GetDivision() / 4;
  options.maxVoice = voices - 1;
  options.columnsPerLine = 3;
  if (ConvertMidiSongToScore(*c.song, options, *c.score) != 1) {
    std::fprintf(stderr, "%s: not converted\n", argv[1]);
    return 1;
  }
  for (int32_t p = 0; p < c.score->GetPartCount(); ++p) PaginatePart(*c.score->GetPart(p), false);
  RuzStreamWriter writer;
  if (!WriteScoreFile(*c.score, writer)) {
    std::fprintf(stderr, "%s: not written\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(writer.Data()), static_cast<std::streamsize>(writer.Length()));
  return out ? 0 : 1;
}
