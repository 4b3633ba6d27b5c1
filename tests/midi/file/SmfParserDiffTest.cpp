// The byte layer against its plain first form (SmfReferenceParser): both must return the
// same result (error, warning, offset), the same header and track fields and the same
// records, field for field, on real songs, on damaged copies of them (cuts, flipped bytes,
// delta times made huge) and on thousands of generated files full of the cases that pair
// notes across tracks, join controller parts, drop tracks and break lengths.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "RealFiles.h"
#include "SmfBytes.h"
#include "SmfCompare.h"
#include "midi/file/SmfParser.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
namespace smf = cant::smf;
using namespace cant::test;

namespace {

std::string Difference(const Bytes& bytes) { return SmfDifference(bytes.data(), bytes.size()); }

// Copies of a file as damage leaves them: cut at many lengths, single bytes changed,
// and delta times made too big to fit a tick.
std::vector<Bytes> DamagedCopies(const Bytes& file, uint32_t seed, int flips) {
  std::vector<Bytes> out;
  if (file.empty()) return out;
  std::mt19937 rng(seed);
  const size_t step = std::max<size_t>(1, file.size() / 25);
  for (size_t cut = 0; cut < file.size(); cut += step) out.emplace_back(file.begin(), file.begin() + cut);
  for (int i = 0; i < flips; ++i) {
    Bytes copy = file;
    const size_t at = rng() % copy.size();
    switch (rng() % 4) {
      case 0: copy[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: copy[at] = static_cast<uint8_t>(rng()); break;
      case 2: copy[at] = 0xFF; break;
      default:
        // A run of continuation bytes: a delta time (or a length) that ends far away.
        for (size_t k = at; k < std::min(copy.size(), at + 4); ++k) copy[k] = static_cast<uint8_t>(0x80 | (rng() & 0x7F));
        break;
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// A track's events: a few keys and channels so that notes overlap and pair across
// tracks, running status, controller high and low parts at one tick, system-exclusive and
// meta events of every kind the reader treats apart, and now and then a huge delta time,
// a stray data byte or a missing End of Track.
Bytes RandomTrack(std::mt19937& rng, bool dense) {
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Bytes t;
  const uint32_t events = pick(dense ? 80 : 30);
  uint8_t running = 0;
  const uint8_t channels[] = {0, 0, 1, 9, 15};
  const uint32_t overflowAt = pick(8) == 0 ? pick(events + 1) : UINT32_MAX;
  for (uint32_t i = 0; i < events; ++i) {
    uint32_t delta = pick(3) == 0 ? 0 : pick(4) == 0 ? pick(2000) : pick(120);
    if (pick(400) == 0) delta = 0x0FFFFFFF - pick(16);
    // Now and then a track whose times run past the tick range: it is dropped.
    if (overflowAt == i) delta = 0x0FFFFFFF;
    if (overflowAt < i && i < overflowAt + 9) delta = 0x0FFFFFFF;
    const Bytes d = Vlq(delta);
    t.insert(t.end(), d.begin(), d.end());
    const uint8_t channel = channels[pick(5)];
    const uint32_t what = pick(100);
    auto channelMessage = [&](uint8_t status, std::initializer_list<uint8_t> data) {
      if (status != running || pick(2) == 0) t.push_back(status);
      running = status;
      t.insert(t.end(), data.begin(), data.end());
    };
    const uint8_t key = static_cast<uint8_t>(60 + pick(4));
    if (what < 30) {
      channelMessage(static_cast<uint8_t>(0x90 | channel), {key, static_cast<uint8_t>(1 + pick(127))});
    } else if (what < 42) {
      channelMessage(static_cast<uint8_t>(0x80 | channel), {key, static_cast<uint8_t>(pick(128))});
    } else if (what < 52) {
      channelMessage(static_cast<uint8_t>(0x90 | channel), {key, 0});
    } else if (what < 62) {
      // A high part and, often at the same tick, its low part (or an unrelated one).
      const uint8_t controller = static_cast<uint8_t>(pick(3) == 0 ? pick(128) : pick(8));
      channelMessage(static_cast<uint8_t>(0xB0 | channel), {controller, static_cast<uint8_t>(pick(128))});
      if (pick(2) == 0 && controller < 32) {
        t.push_back(pick(3) == 0 ? 1 : 0);
        channelMessage(static_cast<uint8_t>(0xB0 | channel),
                       {static_cast<uint8_t>(controller + 32), static_cast<uint8_t>(pick(128))});
      }
    } else if (what < 66) {
      channelMessage(static_cast<uint8_t>(0xC0 | channel), {static_cast<uint8_t>(pick(128))});
    } else if (what < 69) {
      channelMessage(static_cast<uint8_t>(0xD0 | channel), {static_cast<uint8_t>(pick(128))});
    } else if (what < 72) {
      channelMessage(static_cast<uint8_t>(0xA0 | channel), {key, static_cast<uint8_t>(pick(128))});
    } else if (what < 76) {
      channelMessage(static_cast<uint8_t>(0xE0 | channel), {static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(128))});
    } else if (what < 80) {
      // Data bytes above 127 are clamped.
      channelMessage(static_cast<uint8_t>(0x90 | channel), {static_cast<uint8_t>(0x80 | key), static_cast<uint8_t>(0x80 | pick(128))});
    } else if (what < 85) {
      t.push_back(pick(2) ? 0xF0 : 0xF7);
      const uint32_t length = pick(6);
      const Bytes l = Vlq(length);
      t.insert(t.end(), l.begin(), l.end());
      for (uint32_t k = 0; k < length; ++k) t.push_back(static_cast<uint8_t>(pick(128)));
    } else if (what < 99 || pick(8) != 0) {
      const uint8_t types[] = {0x01, 0x03, 0x04, 0x20, 0x20, 0x21, 0x51, 0x58, 0x58, 0x59, 0x7F, 0x2F};
      const uint8_t type = types[pick(12)];
      uint32_t length = type == 0x51 ? 3 : type == 0x58 ? 4 : type == 0x20 ? 1 : pick(6);
      if (pick(20) == 0) length = pick(6);
      t.insert(t.end(), {0xFF, type});
      const Bytes l = Vlq(length);
      t.insert(t.end(), l.begin(), l.end());
      for (uint32_t k = 0; k < length; ++k) {
        uint8_t b = static_cast<uint8_t>(pick(128));
        if (type == 0x20) b = channels[pick(5)];
        if (type == 0x58 && k == 0) b = pick(30) == 0 ? 0 : static_cast<uint8_t>(1 + pick(12));
        t.push_back(b);
      }
    } else {
      // A stray byte: a data byte where a status is due, or a status the reader refuses.
      t.push_back(pick(2) ? static_cast<uint8_t>(pick(128)) : static_cast<uint8_t>(0xF1 + pick(6)));
    }
  }
  if (pick(6) != 0) t.insert(t.end(), {static_cast<uint8_t>(pick(50)), 0xFF, 0x2F, 0x00});
  return t;
}

Bytes RandomFile(uint32_t seed) {
  std::mt19937 rng(seed);
  const uint16_t tracks = static_cast<uint16_t>(1 + rng() % 6);
  const uint16_t divisions[] = {96, 480, 1, 0xE728, 0xE250};
  Bytes file = Header(static_cast<uint16_t>(rng() % 3), tracks, divisions[rng() % 5]);
  const bool dense = rng() % 4 == 0;
  for (uint16_t i = 0; i < tracks; ++i) {
    if (rng() % 20 == 0) file = Cat({file, Chunk("XFIH", {1, 2, 3})});
    file = Cat({file, Chunk("MTrk", RandomTrack(rng, dense))});
  }
  if (rng() % 15 == 0) file = Rmid(file, {'I', 'N', 'F', 'O', 1});
  return file;
}

std::vector<fs::path> RealMidiFiles() {
  std::vector<fs::path> files = OpenmsxFiles();
  for (const fs::path& dir : {TestDataDir() / "midi", CorpusDir() / "midi", TestDataDir().parent_path() / "fuzz" / "midifile" / "corpus"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".mid" || ext == ".rmi") files.push_back(entry.path());
    }
  }
  return files;
}

}  // namespace

TEST(SmfParserDiff, RealFilesAndTheirDamagedCopies) {
  const std::vector<fs::path> files = RealMidiFiles();
  ASSERT_FALSE(files.empty());
  uint32_t seed = 1;
  size_t inputs = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = ReadFileBytes(path);
    const Bytes file(text.begin(), text.end());
    ASSERT_EQ(Difference(file), "");
    for (const Bytes& copy : DamagedCopies(file, seed++, 30)) {
      ++inputs;
      const std::string d = Difference(copy);
      ASSERT_EQ(d, "") << "damaged copy of " << copy.size() << " bytes, seed " << seed - 1;
    }
  }
  EXPECT_GT(inputs, 1000u);
}

TEST(SmfParserDiff, GeneratedFiles) {
  for (uint32_t seed = 1; seed <= 4000; ++seed) {
    const Bytes file = RandomFile(seed);
    ASSERT_EQ(Difference(file), "") << "seed " << seed;
    if (seed % 8 == 0) {
      for (const Bytes& copy : DamagedCopies(file, seed, 4)) ASSERT_EQ(Difference(copy), "") << "damaged, seed " << seed;
    }
  }
}

// A file of many tracks of note messages on keys 60-62: deltas often 0, some tracks that
// overflow their delta-time, some without an end of track. The shape's numbers are "one in
// n" chances (0: never) and spans of the random draws.
struct ManyTracksShape {
  uint16_t fewestTracks, trackSpan;
  uint32_t eventSpan;
  uint32_t zeroDeltaOneIn, deltaSpan;
  uint32_t drumsOneIn;  // the note on channel 10 instead of 1
  uint32_t silentOneIn;  // velocity 0
  uint32_t overflowOneIn;
  uint8_t overflowKey;
};

static Bytes ManyTracksFile(std::mt19937& rng, const ManyTracksShape& shape) {
  const uint16_t tracks = static_cast<uint16_t>(shape.fewestTracks + rng() % shape.trackSpan);
  Bytes file = Header(1, tracks, 96);
  for (uint16_t i = 0; i < tracks; ++i) {
    Bytes t;
    const uint32_t events = rng() % shape.eventSpan;
    for (uint32_t k = 0; k < events; ++k) {
      const Bytes d = Vlq(rng() % shape.zeroDeltaOneIn == 0 ? 0 : rng() % shape.deltaSpan);
      t.insert(t.end(), d.begin(), d.end());
      const uint8_t channel = static_cast<uint8_t>(shape.drumsOneIn && rng() % shape.drumsOneIn == 0 ? 9 : 0);
      const uint8_t key = static_cast<uint8_t>(60 + rng() % 3);
      const uint8_t status = static_cast<uint8_t>((rng() % 2 ? 0x90 : 0x80) | channel);
      t.insert(t.end(), {status, key, static_cast<uint8_t>(rng() % shape.silentOneIn ? 64 : 0)});
    }
    const uint8_t k = shape.overflowKey;
    if (rng() % shape.overflowOneIn == 0)
      t = Cat({t, Vlq(0x0FFFFFFF), {0x90, k, 1}, Vlq(0x0FFFFFFF), {0x90, static_cast<uint8_t>(k + 1), 1}});
    if (rng() % 4 != 0) t = Cat({t, {0, 0xFF, 0x2F, 0}});
    file = Cat({file, Chunk("MTrk", t)});
  }
  return file;
}

// Many tracks waiting at one tick, long runs of one track, and tracks that end, run out or
// overflow while others still play: the merge by time decides which track goes on.
TEST(SmfParserDiff, MergeOfManyTracks) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    const Bytes file = ManyTracksFile(rng, {2, 40, 50, 3, 8, 0, 3, 10, 60});
    ASSERT_EQ(Difference(file), "") << "seed " << seed;
  }
}

// Files of many tracks (up to a few hundred) sharing a few keys of a few channels: notes
// open in one track and released in another, tracks that end, run out or overflow while
// dozens of others still wait at the same ticks, and the notes left open when a track ends.
TEST(SmfParserDiff, FilesOfHundredsOfTracks) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const Bytes file = ManyTracksFile(rng, {50, 250, 24, 2, 6, 3, 4, 12, 61});
    ASSERT_EQ(Difference(file), "") << "seed " << seed;
    for (const Bytes& copy : DamagedCopies(file, seed, 3)) ASSERT_EQ(Difference(copy), "") << "damaged, seed " << seed;
  }
}

// A track that ends with thousands of notes still open gets their ends without bytes of its
// own, so a later track's notes come after more records than the file has byte pairs.
TEST(SmfParserDiff, NotesAfterManyEndsOfOpenNotes) {
  for (uint32_t open : {1000u, 5000u}) {
    // Note-ons in running status: three bytes a note, six bytes a note and its end.
    Bytes first = {0, 0x95, 0, 100};
    for (uint32_t i = 1; i < open; ++i) first.insert(first.end(), {0, static_cast<uint8_t>(i % 128), 100});
    first.insert(first.end(), {1, 0xFF, 0x2F, 0});
    Bytes second = Vlq(10);
    for (uint32_t i = 0; i < 40; ++i) {
      const auto key = static_cast<uint8_t>(60 + i % 5);
      second.insert(second.end(), {0x90, key, 90, 1, 0x80, key, 0, 0});
    }
    second.insert(second.end(), {0xFF, 0x2F, 0});
    // A note held from the start to after the others, on a key the second track plays too.
    const Bytes held = Cat({{0, 0x90, 60, 80}, Vlq(2000), {0x80, 60, 0, 0, 0xFF, 0x2F, 0}});
    const Bytes file =
        Cat({Header(1, 3, 96), Chunk("MTrk", first), Chunk("MTrk", second), Chunk("MTrk", held)});
    ASSERT_EQ(Difference(file), "") << open << " open notes";
  }
}
