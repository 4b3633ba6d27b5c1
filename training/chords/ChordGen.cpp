// Generates the program's guitar chord data: "chords.dat" (a chord library file, version 3)
// and the built-in list compiled into the program (count, then per chord the root and bass
// bytes, the three zero-terminated name texts, the grid and position bytes and one 16-bit
// entry per string).
//
// Every chord comes from its formula: for each of the fifteen key names and each chord kind
// the program searches the standard-tuned six-string neck for playable voicings (every
// chord tone present, nothing else sounding, the root lowest, at most four fingers where a
// barre counts as one) and keeps the best two at different places on the neck, the first
// marked primary.
//
//   cant_chordgen <chords.dat> <built-in .cpp>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kStrings = 6;
constexpr int kRows = 4;                                    // fret rows below the nut (grid 0x65)
constexpr std::array<int, kStrings> kTuning = {4, 9, 2, 7, 11, 4};  // E A D G B E, low to high
constexpr std::array<int, kStrings> kOpenKey = {40, 45, 50, 55, 59, 64};

struct Root {
  uint8_t byte;  // letter 1..7, 0x40 sharp, 0x80 flat
  int pitch;     // 0..11
};
// The fifteen key names, in circle-of-fifths order from the flattest.
const Root kRoots[] = {{0x81, 11}, {0x85, 6}, {0x82, 1}, {0x86, 8}, {0x83, 3}, {0x87, 10}, {0x04, 5}, {0x01, 0},
                       {0x05, 7},  {0x02, 2}, {0x06, 9}, {0x03, 4}, {0x07, 11}, {0x44, 6}, {0x41, 1}};

struct Kind {
  const char* quality;
  const char* extension;
  const char* added;
  std::vector<int> tones;     // semitones above the root; the first is the root
  std::vector<int> optional;  // tones that may be left out (the fifth of a larger chord)
};
const std::vector<Kind> kKinds = {
    {"", "", "", {0, 4, 7}, {}},
    {"m", "", "", {0, 3, 7}, {}},
    {"", "7", "", {0, 4, 7, 10}, {7}},
    {"m", "7", "", {0, 3, 7, 10}, {7}},
    {"maj", "7", "", {0, 4, 7, 11}, {7}},
    {"", "6", "", {0, 4, 7, 9}, {7}},
    {"m", "6", "", {0, 3, 7, 9}, {7}},
    {"", "9", "", {0, 4, 7, 10, 2}, {7}},
    {"m", "9", "", {0, 3, 7, 10, 2}, {7}},
    {"maj", "9", "", {0, 4, 7, 11, 2}, {7}},
    {"", "13", "", {0, 4, 10, 9}, {}},
    {"dim", "", "", {0, 3, 6}, {}},
    {"dim", "7", "", {0, 3, 6, 9}, {}},
    {"aug", "", "", {0, 4, 8}, {}},
    {"m", "7", "(b5)", {0, 3, 6, 10}, {}},
    {"", "", "sus4", {0, 5, 7}, {}},
    {"", "", "sus2", {0, 2, 7}, {}},
    {"", "7", "sus4", {0, 5, 7, 10}, {7}},
    {"", "", "(add9)", {0, 4, 7, 2}, {}},
};

struct Voicing {
  std::array<int, kStrings> frets{};  // -1 muted, 0 open, else the fret
  int score = 0;
  int lowest = 0;  // the lowest stopped fret (0 for an all-open chord)
};

// Fingers needed: stopped notes, with the notes on the lowest stopped fret counted once when
// a barre can hold them (every string from the first of them to the last sounds at or above it).
int Fingers(const std::array<int, kStrings>& f, int lowest, bool& barre) {
  int stopped = 0, atLowest = 0, first = -1, last = -1;
  for (int s = 0; s < kStrings; ++s) {
    if (f[s] > 0) ++stopped;
    if (f[s] > 0 && f[s] == lowest) {
      ++atLowest;
      if (first < 0) first = s;
      last = s;
    }
  }
  barre = false;
  if (atLowest >= 2) {
    bool covered = true;
    for (int s = first; s <= last; ++s) covered = covered && f[s] >= lowest;
    if (covered && stopped > 4) {
      barre = true;
      return stopped - atLowest + 1;
    }
  }
  return stopped;
}

std::vector<Voicing> Search(int rootPitch, const Kind& kind) {
  std::vector<Voicing> found;
  std::array<int, kStrings> f{};
  for (int start = 1; start <= 12; ++start) {
    // Per string: muted, open (near the nut only) or a fret in the window start..start+3.
    std::array<std::vector<int>, kStrings> options;
    for (int s = 0; s < kStrings; ++s) {
      options[s].push_back(-1);
      if (start == 1) options[s].push_back(0);
      for (int k = start; k < start + kRows; ++k) options[s].push_back(k);
    }
    std::array<size_t, kStrings> pick{};
    for (;;) {
      for (int s = 0; s < kStrings; ++s) f[s] = options[s][pick[s]];
      // Evaluate.
      int sounding = 0, bass = -1, mask = 0, lowest = 99, highest = 0, innerMutes = 0;
      bool foreign = false;
      for (int s = 0; s < kStrings; ++s) {
        if (f[s] < 0) {
          if (sounding > 0) ++innerMutes;
          continue;
        }
        const int pc = (kTuning[s] + f[s]) % 12;
        const int interval = (pc - rootPitch + 12) % 12;
        const auto it = std::find(kind.tones.begin(), kind.tones.end(), interval);
        if (it == kind.tones.end()) foreign = true;
        else mask |= 1 << (it - kind.tones.begin());
        if (bass < 0) bass = interval;
        ++sounding;
        if (f[s] > 0) lowest = std::min(lowest, f[s]), highest = std::max(highest, f[s]);
      }
      int needed = 0;
      for (size_t t = 0; t < kind.tones.size(); ++t)
        if (std::find(kind.optional.begin(), kind.optional.end(), kind.tones[t]) == kind.optional.end())
          needed |= 1 << t;
      if (lowest == 99) lowest = 0;
      // The window must really start at `start` (the same voicing is found once).
      const bool windowOk = start == 1 || lowest == start;
      bool barre = false;
      if (!foreign && bass == 0 && (mask & needed) == needed && sounding >= 4 && innerMutes == 0 && windowOk &&
          (highest == 0 || highest - lowest < kRows) && Fingers(f, lowest, barre) <= 4) {
        Voicing v;
        v.frets = f;
        v.lowest = lowest;
        // Open position first, then more strings, every tone, low on the neck, without a barre.
        v.score = (start == 1 ? 100 : 0) + sounding * 30 + __builtin_popcount(mask) * 20 - std::max(lowest, 1) * 8 -
                  (barre ? 15 : 0);
        for (int s = 0; s < kStrings; ++s)
          if (f[s] == 0) v.score += 5;
        found.push_back(v);
      }
      int s = kStrings - 1;
      while (s >= 0 && ++pick[s] == options[s].size()) pick[s--] = 0;
      if (s < 0) break;
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Voicing& a, const Voicing& b) { return a.score > b.score; });
  // Windows overlap: keep each voicing once.
  std::vector<Voicing> unique;
  for (const Voicing& v : found)
    if (std::none_of(unique.begin(), unique.end(), [&](const Voicing& u) { return u.frets == v.frets; }))
      unique.push_back(v);
  return unique;
}

struct Record {
  uint8_t root = 0, bass = 0;
  std::string quality, extension, added;
  uint8_t grid = 0x65, position = 1;
  std::array<uint16_t, 16> strings{};
};

Record MakeRecord(const Root& root, const Kind& kind, const Voicing& v, bool primary) {
  Record r;
  r.root = root.byte;
  r.quality = kind.quality;
  r.extension = kind.extension;
  r.added = kind.added;
  int highest = 0;
  for (int fret : v.frets) highest = std::max(highest, fret);
  // Open position when the chord fits below the fourth fret, else the diagram starts at its
  // lowest stopped fret.
  const int position = highest <= kRows ? 1 : v.lowest;
  r.position = static_cast<uint8_t>(position | (primary ? 0x80 : 0));
  bool barre = false;
  Fingers(v.frets, v.lowest, barre);
  int first = -1, last = -1;
  for (int s = 0; s < kStrings; ++s) {
    const int fret = v.frets[s];
    uint16_t entry = 0;
    if (fret < 0) entry = 0x20;
    else if (fret == 0) entry = 0x10;
    else entry = static_cast<uint16_t>(0x10 | (fret - position + 1));
    r.strings[s] = entry;
    if (barre && fret == v.lowest) {
      if (first < 0) first = s;
      last = s;
    }
  }
  if (barre && first >= 0)
    r.strings[first] |= static_cast<uint16_t>(0x80 | ((v.lowest - position + 1) << 8) | (last << 12));
  return r;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v & 0xFFFF));
  Put16(out, uint16_t(v >> 16));
}
void PutField(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() && i + 1 < size ? uint8_t(text[i]) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <chords.dat> <built-in.cpp>\n", argv[0]);
    return 2;
  }
  std::map<std::pair<int, size_t>, std::vector<Voicing>> cache;
  std::vector<Record> records;
  for (const Root& root : kRoots) {
    for (size_t k = 0; k < kKinds.size(); ++k) {
      auto key = std::make_pair(root.pitch, k);
      auto it = cache.find(key);
      if (it == cache.end()) it = cache.emplace(key, Search(root.pitch, kKinds[k])).first;
      const std::vector<Voicing>& found = it->second;
      if (found.empty()) {
        std::fprintf(stderr, "no voicing for root %d kind %zu\n", root.pitch, k);
        return 1;
      }
      records.push_back(MakeRecord(root, kKinds[k], found[0], true));
      // The second variant: the best one at least three frets away.
      const Voicing* second = nullptr;
      for (const Voicing& v : found)
        if (std::abs(v.lowest - found[0].lowest) >= 3) {
          second = &v;
          break;
        }
      if (!second) second = found.size() > 1 ? &found[1] : &found[0];
      records.push_back(MakeRecord(root, kKinds[k], *second, false));
    }
  }

  // The library file: tag, version 3, count, then the 56-byte records.
  std::vector<uint8_t> library = {'g', 'l', 'i', 'b'};
  Put32(library, 3);
  Put32(library, uint32_t(records.size()));
  for (const Record& r : records) {
    library.push_back(r.root);
    library.push_back(r.bass);
    PutField(library, r.quality, 4);
    PutField(library, r.extension, 6);
    PutField(library, r.added, 10);
    library.push_back(r.grid);
    library.push_back(r.position);
    for (uint16_t e : r.strings) Put16(library, e);
  }
  std::ofstream dat(argv[1], std::ios::binary);
  dat.write(reinterpret_cast<const char*>(library.data()), std::streamsize(library.size()));
  if (!dat) return 1;

  // The built-in list.
  std::vector<uint8_t> list;
  Put32(list, uint32_t(records.size()));
  for (const Record& r : records) {
    list.push_back(r.root);
    list.push_back(r.bass);
    for (const std::string* text : {&r.quality, &r.extension, &r.added}) {
      list.insert(list.end(), text->begin(), text->end());
      list.push_back(0);
    }
    list.push_back(r.grid);
    list.push_back(r.position);
    for (int s = 0; s < (r.grid >> 4); ++s) Put16(list, r.strings[size_t(s)]);
  }
  std::ofstream cpp(argv[2]);
  cpp << "// Generated by cant_chordgen: the built-in guitar chord list.\n"
         "#include \"tools/BuiltInChords.h\"\n\n"
         "namespace {\nconst unsigned char kList[] = {";
  for (size_t i = 0; i < list.size(); ++i) cpp << (i % 20 == 0 ? "\n" : "") << int(list[i]) << ',';
  cpp << "\n};\n}  // namespace\n\n"
         "std::span<const unsigned char> BuiltInChordResource(int id) {\n"
         "  if (id != kBuiltInChordsId) return {};\n"
         "  return {kList, sizeof kList};\n}\n";
  return cpp ? 0 : 1;
}
