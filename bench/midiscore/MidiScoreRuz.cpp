// Converts MIDI files into scores and prints, for each, the size and a 64-bit FNV-1a hash of
// the score-file bytes written from it (optionally saving the bytes beside a given folder).
// A change to the conversion that must not change its results is checked by comparing the
// lines printed before and after it.
//
//   midiscore_ruz [--out DIR] [--bars N]... FILE.mid...
//
// `--bars N` converts the generated song of the benchmark with N bars as well. Conversion
// settings: sixteenths, NoteOn/NoteOff, nearest, four voices, three columns a line.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "GeneratedSong.h"

namespace {

using midiscore_bench::Conversion;

uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Converts the bytes and prints "name size hash"; false when reading, converting or writing
// failed.
bool ConvertOne(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& outDir) {
  Conversion c;
  CMidi* song = c.song.get();
  CScore* score = c.score.get();
  CMidiFileReader reader(name);
  if (!reader.ReadBytes(song, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s: not read\n", name.c_str());
    return false;
  }
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = song->GetDivision() / 4;
  options.lengthSource = 0;
  options.lengthFix = 2;
  options.maxVoice = 3;
  options.columnsPerLine = 3;
  MidiScoreConversionReport report;
  if (ConvertMidiSongToScore(*song, options, *score, &report) != 1) {
    std::fprintf(stderr, "%s: not converted\n", name.c_str());
    return false;
  }
  RuzStreamWriter writer;
  if (!WriteScoreFile(*score, writer)) {
    std::fprintf(stderr, "%s: not written\n", name.c_str());
    return false;
  }
  std::printf("%s %zu %016llx\n", name.c_str(), writer.Length(),
              static_cast<unsigned long long>(Fnv1a(writer.Data(), writer.Length())));
  if (!outDir.empty()) {
    std::ofstream out(outDir + "/" + name + ".ruz", std::ios::binary);
    out.write(reinterpret_cast<const char*>(writer.Data()), static_cast<std::streamsize>(writer.Length()));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterSpanningClasses();
  g_runJobsInline = true;
  std::string outDir;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else if (arg == "--bars" && i + 1 < argc) {
      const int32_t bars = std::atoi(argv[++i]);
      ok &= ConvertOne("generated-" + std::to_string(bars), midiscore_bench::GenerateSong(bars), outDir);
    } else {
      std::ifstream in(arg, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string name = arg.substr(arg.find_last_of('/') + 1);
      ok &= !bytes.empty() && ConvertOne(name, bytes, outDir);
    }
  }
  return ok ? 0 : 1;
}
