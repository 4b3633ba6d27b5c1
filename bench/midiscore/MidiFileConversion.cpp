// A MIDI file converted as File > Open converts it (see GeneratedSong.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "GeneratedSong.h"
#include "base/ProgressJob.h"
#include "midi/file/MidiFileReader.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "platform/Paths.h"
#include "recog/text/LyricWordLists.h"
#include "render/Paginate.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Part.h"

namespace midiscore_bench {

// Fills c in stages, reading the song and then building the score from it, and returns false at
// the first stage that fails. The caller keeps c either way, so after a failed conversion it still
// holds the song that was read.
bool ConvertMidiFile(const char* path, int voices, Conversion& c) {
  RegisterSpanningClasses();
  InstallPagination();
  InstallSpanningStaffServices();
  InstallLyricWordLists(cant::ProgramDataDir().string());
  // This global stays set after the return.
  g_runJobsInline = true;
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The buffer iterators leave the stream's state alone, so a failed stream here means the file
  // did not open; an opened file without bytes is reported below.
  if (!in && bytes.empty()) {
    std::fprintf(stderr, "%s: not read: %s\n", path, std::strerror(errno));
    return false;
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: not read: the file is empty\n", path);
    return false;
  }
  CMidiFileReader reader(path);
  if (!reader.ReadBytes(c.song.get(), bytes.data(), bytes.size())) {
    // The reader's own message: what it found wrong and at which byte.
    std::fprintf(stderr, "%s: not read: %s\n", path, reader.GetOpenErrorReason().c_str());
    return false;
  }
  MidiToScoreOptions options;
  // The division is known only once the song is read. At 480 ticks a quarter the grid is 120, a
  // sixteenth.
  options.startGrid = options.durationGrid = c.song->GetDivision() / 4;
  // Voices count from zero here, so one voice gives 0.
  options.maxVoice = voices - 1;
  options.columnsPerLine = 3;
  options.splitByChannel = !c.song->IsBuilt();
  options.divideByBeats = true;
  if (ConvertMidiSongToScore(*c.song, options, *c.score) != 1) {
    std::fprintf(stderr, "%s: not converted\n", path);
    return false;
  }
  // Pages are laid out part by part, once the conversion has filled the score.
  for (int32_t p = 0; p < c.score->GetPartCount(); ++p) PaginatePart(*c.score->GetPart(p), false);
  return true;
}

}  // namespace midiscore_bench
