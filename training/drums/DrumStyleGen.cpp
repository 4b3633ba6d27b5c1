// Writes the drum styles that come with the program: for every style kind a plain groove
// and a two-bar variant ending in a tom fill, into <data folder>/Style.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/drums/DrumPattern.h"

namespace {

using drums::CDrumPattern;
using drums::DrumHit;

// General MIDI percussion key numbers of the instruments used below; the order of the entries
// carries no meaning.
enum Key : uint8_t {
  kKick = 36,
  kSnare = 38,
  kClosedHat = 42,
  kOpenHat = 46,
  kCrash = 49,
  kRide = 51,
  kHighTom = 48,
  kMidTom = 47,
  kLowTom = 45,
  kFloorTom = 43,
  kHighConga = 63,
  kLowConga = 64,
  kClaves = 75,
  kSideStick = 37,
};

enum class Feel { kStraight, kSwing, kFourOnFloor, kLatin, kWaltz, kBackbeat };

// Kinds that no case names, such as 0, 1 and 13, get the straight feel, so each kind ends up with
// a groove.
Feel FeelOf(int kind) {
  switch (kind) {
    case 7: case 8: case 16: case 17: return Feel::kSwing;                 // jazz, swing
    case 5: case 6: case 19: case 20: return Feel::kFourOnFloor;           // dance, disco, house, trance
    case 9: case 10: case 12: case 14: case 21: return Feel::kLatin;       // latin, world, afro-cuban
    case 23: return Feel::kWaltz;
    case 2: case 3: case 4: case 11: case 22: return Feel::kBackbeat;      // rock & roll, blues, country
    default: return Feel::kStraight;
  }
}

// Bars and beats count from 0 and fraction is in thousandths of a beat: 500 is the half, 667 the
// last third of a triplet. The casts narrow silently, so a velocity above 255 would wrap round.
void Add(CDrumPattern& p, int bar, int beat, int fraction, uint8_t key, int duration, int velocity) {
  DrumHit h;
  h.bar = static_cast<uint16_t>(bar);
  h.beat = static_cast<uint8_t>(beat);
  h.beatFraction = static_cast<uint16_t>(fraction);
  h.key = key;
  h.duration = static_cast<uint16_t>(duration);
  h.velocity = static_cast<uint8_t>(velocity);
  p.AddHit(h);
}

// One bar of the kind's groove.
void Groove(CDrumPattern& p, int bar, Feel feel, int variant) {
  // Hits are added to whatever the pattern already holds, which lets main lay a crash and toms
  // over the same bars. They go in instrument by instrument, not in order of time.
  switch (feel) {
    case Feel::kWaltz:
      Add(p, bar, 0, 0, kKick, 400, 100);
      for (int beat = 1; beat < 3; ++beat) Add(p, bar, beat, 0, variant ? kSideStick : kClosedHat, 200, 70);
      break;
    case Feel::kSwing:
      for (int beat = 0; beat < 4; ++beat) {
        Add(p, bar, beat, 0, kRide, 300, beat % 2 ? 90 : 75);
        // The skipped note makes the swing: the ride sounds at 0, 1, 1.667, 2, 3 and 3.667.
        if (beat % 2) Add(p, bar, beat, 667, kRide, 200, 60);
      }
      Add(p, bar, 1, 0, kClosedHat, 100, 70);
      Add(p, bar, 3, 0, kClosedHat, 100, 70);
      if (variant) Add(p, bar, 2, 667, kSnare, 150, 50);
      break;
    case Feel::kFourOnFloor:
      // This feel does not read variant, so its fill differs from the plain groove only by what
      // main adds.
      for (int beat = 0; beat < 4; ++beat) {
        Add(p, bar, beat, 0, kKick, 250, 110);
        Add(p, bar, beat, 500, kOpenHat, 250, 80);
      }
      Add(p, bar, 1, 0, kSnare, 250, 95);
      Add(p, bar, 3, 0, kSnare, 250, 95);
      break;
    case Feel::kLatin: {
      // Son clave, three then two.
      const int clave[][2] = {{0, 0}, {1, 500}, {3, 0}};
      const int clave2[][2] = {{1, 0}, {2, 0}};
      for (const auto& c : clave) Add(p, bar, c[0], c[1], kClaves, 150, 90);
      if (variant)
        for (const auto& c : clave2) Add(p, bar, c[0], c[1], kClaves, 150, 90);
      // The congas alternate on the off-beats: high at 0.5 and 2.5, low at 1.5 and 3.5.
      for (int beat = 0; beat < 4; ++beat) Add(p, bar, beat, 500, beat % 2 ? kLowConga : kHighConga, 250, 75);
      Add(p, bar, 0, 0, kKick, 300, 90);
      Add(p, bar, 2, 500, kKick, 300, 80);
      break;
    }
    case Feel::kBackbeat:
    case Feel::kStraight:
      Add(p, bar, 0, 0, kKick, 300, 105);
      // The second kick falls on beat 2 for a backbeat and half a beat later, at 2.5, for a
      // straight feel. The hats below split the same way, into triplets or halves.
      Add(p, bar, 2, feel == Feel::kBackbeat ? 0 : 500, kKick, 300, 95);
      Add(p, bar, 1, 0, kSnare, 250, 100);
      Add(p, bar, 3, 0, kSnare, 250, 100);
      for (int beat = 0; beat < 4; ++beat) {
        Add(p, bar, beat, 0, kClosedHat, 200, 80);
        Add(p, bar, beat, feel == Feel::kBackbeat ? 667 : 500, kClosedHat, 200, 60);
      }
      if (variant) Add(p, bar, 3, 750, kKick, 200, 70);
      break;
  }
}

bool Write(const std::filesystem::path& folder, const CDrumPattern& p) {
  // Binary mode keeps the pattern's bytes from newline translation.
  std::ofstream out(folder / (p.GetName() + ".kvd"), std::ios::binary | std::ios::trunc);
  const std::string bytes = p.ToBytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors still hidden in the buffer. A failed open gives
  // false too, since the stream's error state sticks.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Style";
  std::error_code ec;
  // With an error code this call does not throw; a folder that could not be made shows up when
  // Write fails.
  std::filesystem::create_directories(folder, ec);
  for (int kind = 0; kind < drums::kStyleKindCount; ++kind) {
    const Feel feel = FeelOf(kind);
    const int beats = feel == Feel::kWaltz ? 3 : 4;
    const std::string kindName = drums::GetDrumStyleKindName(kind);

    CDrumPattern basic;
    basic.SetName(kindName + " Basic");
    basic.SetStyleKind(static_cast<uint8_t>(kind));
    basic.SetBeatsPerBar(beats);
    Groove(basic, 0, feel, 0);

    CDrumPattern fill;
    fill.SetName(kindName + " Fill");
    fill.SetStyleKind(static_cast<uint8_t>(kind));
    fill.SetBeatsPerBar(beats);
    Add(fill, 0, 0, 0, kCrash, 1000, 100);
    Groove(fill, 0, feel, 1);
    Groove(fill, 1, feel, 1);
    const uint8_t toms[] = {kHighTom, kMidTom, kLowTom, kFloorTom};
    // Four sixteenths on the last beat of the second bar, falling in pitch and rising in velocity:
    // 85, 90, 95, 100. Counting from beats puts them on beat 2 in a waltz and beat 3 otherwise.
    for (int i = 0; i < 4; ++i) Add(fill, 1, beats - 1, i * 250, toms[i], 200, 85 + 5 * i);
    // The first failure ends the run with code 1; styles written before it stay on disk.
    if (!Write(folder, basic) || !Write(folder, fill)) {
      std::fprintf(stderr, "cannot write the styles into %s\n", folder.string().c_str());
      return 1;
    }
  }
  return 0;
}
