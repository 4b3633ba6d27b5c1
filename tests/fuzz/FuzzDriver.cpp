// A small mutation driver for fuzz targets when libFuzzer is not available (GCC builds).
// Usage: target [--runs N] [--seed S] [corpus files or folders...]
// Runs every seed input, then N inputs made by mutating them (bit flips, byte changes,
// insertions, deletions, cuts, splices of 16/32-bit boundary values). Deterministic.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Calls the target function on inputs taken from the command line, then on damaged copies of them.
// main fills the corpus, seeds one generator, and for each run copies a corpus entry, has Mutate
// change the copy in place and passes it on. The corpus itself stays as loaded, so damage does not
// build up from run to run. The choice of entry and the mutations draw on the same generator, so
// what one run tests depends on the seed, the corpus order and the runs before it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Mutate(Bytes& b, std::mt19937& rng) {
  // An index from 0 to n - 1, or 0 when n is 0, where n - 1 would wrap to the largest size_t.
  auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
  static const uint32_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF,
                                          0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x10000};
  int steps = 1 + static_cast<int>(pick(4));
  for (int s = 0; s < steps; ++s) {
    switch (pick(7)) {
      case 0: if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8)); break;
      case 1: if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng()); break;
      case 2: b.insert(b.begin() + static_cast<long>(pick(b.size() + 1)), static_cast<uint8_t>(rng())); break;
      case 3: if (!b.empty()) b.erase(b.begin() + static_cast<long>(pick(b.size()))); break;
      case 4: if (!b.empty()) b.resize(pick(b.size())); break;
      case 5: {
        if (b.size() < 4) break;
        uint32_t v = kInteresting[pick(std::size(kInteresting))];
        // The last start that leaves room for four bytes is size - 4; with exactly four bytes this
        // is 0.
        size_t at = pick(b.size() - 3);
        bool big = rng() & 1;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i));
        break;
      }
      default: {
        if (b.size() < 2) break;
        size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(64, b.size() - from));
        // The bytes are copied out first because a vector cannot insert a range of its own
        // elements.
        Bytes chunk(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + len));
        b.insert(b.begin() + static_cast<long>(pick(b.size())), chunk.begin(), chunk.end());
      }
    }
  }
  if (b.size() > (1u << 20)) b.resize(1u << 20);
}
}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  unsigned seed = 12345;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) { runs = std::atol(argv[++i]); continue; }
    if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) { seed = static_cast<unsigned>(std::atol(argv[++i])); continue; }
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      // Directory order is unspecified; sorting keeps the same seed choosing the same files.
      std::sort(files.begin(), files.end());
      for (auto& f : files) corpus.push_back(ReadAll(f));
    } else if (std::filesystem::is_regular_file(p)) {
      corpus.push_back(ReadAll(p));
    }
  }
  // Without an entry, the remainder by corpus.size() below would divide by zero.
  if (corpus.empty()) corpus.push_back(Bytes{});
  for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  std::mt19937 rng(seed);
  for (long r = 0; r < runs; ++r) {
    Bytes b = corpus[rng() % corpus.size()];
    Mutate(b, rng);
    LLVMFuzzerTestOneInput(b.data(), b.size());
  }
  std::printf("fuzz: %zu seeds, %ld mutated inputs, no crash\n", corpus.size(), runs);
  return 0;
}
