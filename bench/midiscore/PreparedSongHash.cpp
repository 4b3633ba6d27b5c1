// Reads MIDI files (and generated songs), prepares each for the conversion under several
// settings and prints, per file and setting, a 64-bit FNV-1a hash of the prepared song: every
// event of every measure in list order with its object id, status, times, lengths, pitch and
// links (tie chain, end event, owner), and the next object id the song would hand out. A
// change to the preparation that must leave the song as it was is checked by comparing the
// lines printed before and after it.
//
//   prepared_song_hash [--bars N]... [--dense SEED]... FILE.mid...
//
// `--bars N` adds the benchmark's generated song of N bars; `--dense SEED` the crowded song of
// the tests made from the seed (tests/midi/toscore/DenseSong.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/events/MidiNote.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "GeneratedSong.h"
#include "midi/toscore/DenseSong.h"  // of the tests

namespace {

using midiscore_bench::Bytes;
using midiscore_bench::Conversion;

struct Hasher {
  uint64_t h = 0xcbf29ce484222325ull;
  void Add(int64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<uint8_t>(v >> (8 * i));
      h *= 0x100000001b3ull;
    }
  }
};

int64_t IdOf(const CMidiTrackEvent* e) { return e ? e->GetObjectId() : -1; }

uint64_t HashSong(CMidi& song) {
  Hasher h;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      h.Add(-1000 - t);
      for (CMidiMeasure* m = part->GetTrack(static_cast<size_t>(t))->GetFirstMeasure(); m; m = m->GetNext()) {
        h.Add(-2);
        for (const CMidiTrackEvent* e : m->GetEvents()) {
          h.Add(e->GetObjectId());
          h.Add(e->GetStatus());
          h.Add(e->GetSubType());
          h.Add(e->GetTime());
          h.Add(e->GetPlayedTime());
          if (const auto* note = dynamic_cast<const CMidiNote*>(e)) {
            h.Add(note->GetDuration());
            h.Add(note->GetPlayedDuration());
            h.Add(note->GetPitch());
            h.Add(IdOf(note->GetTiePrevious()));
            h.Add(IdOf(note->GetTieNext()));
            h.Add(IdOf(note->GetEndEvent()));
          } else if (const auto* end = dynamic_cast<const CMidiDurationEndEvent*>(e)) {
            h.Add(IdOf(end->GetOwner()));
            h.Add(IdOf(end->GetMainNote()));
          }
        }
      }
    }
  }
  h.Add(song.NextObjectId());
  return h.h;
}

struct Setting {
  const char* name;
  int32_t startDiv, durationDiv;  // grids as a division of the quarter: division * 4 / value
  int32_t lengthSource, lengthFix, maxVoice;
  bool tuplets;
};
constexpr Setting kSettings[] = {
    {"ends16", 16, 16, 0, 2, 3, false},  {"len16-down", 16, 16, 1, 0, 3, false},
    {"len16-up-eq", 16, 16, 1, 1, 0, false}, {"ends8-eq", 8, 8, 0, 2, 0, false},
    {"tup16-8", 24, 8, 0, 2, 3, true},   {"ends32-16", 32, 16, 0, 1, 1, false},
};

bool HashOne(const std::string& name, const Bytes& bytes) {
  for (const Setting& s : kSettings) {
    Conversion c;
    CMidi* song = c.song.get();
    CMidiFileReader reader(name);
    if (!reader.ReadBytes(song, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "%s: not read\n", name.c_str());
      return false;
    }
    MidiToScoreOptions options;
    options.startGrid = song->GetDivision() * 4 / s.startDiv;
    options.durationGrid = song->GetDivision() * 4 / s.durationDiv;
    options.lengthSource = s.lengthSource;
    options.lengthFix = s.lengthFix;
    options.maxVoice = s.maxVoice;
    options.tuplets = s.tuplets;
    PrepareMidiForConversion(*song, options);
    std::printf("%s %s %016llx\n", name.c_str(), s.name, static_cast<unsigned long long>(HashSong(*song)));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bars" && i + 1 < argc) {
      const int32_t bars = std::atoi(argv[++i]);
      ok &= HashOne("generated-" + std::to_string(bars), midiscore_bench::GenerateSong(bars));
    } else if (arg == "--dense" && i + 1 < argc) {
      const auto seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
      ok &= HashOne("dense-" + std::to_string(seed), toscore_test::DenseSong(seed));
    } else {
      std::ifstream in(arg, std::ios::binary);
      const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::string name = arg.substr(arg.find_last_of('/') + 1);
      ok &= !bytes.empty() && HashOne(name, bytes);
    }
  }
  return ok ? 0 : 1;
}
