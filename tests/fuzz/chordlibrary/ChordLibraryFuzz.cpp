// Chord library files of arbitrary bytes: a load never reads or keeps more records than the
// file holds, a file it does not understand gives the built-in list, and what loaded saves
// and loads back equal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/GuchLibrary.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

bool Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    CGuchLibrary::SetNotifier([](uint32_t, const std::string&) {});
    return true;
  }();
  (void)quiet;
  const std::string path = TempPath("fuzz-chords");
  if (!Write(path, data, size)) return 0;
  CGuchLibrary library;
  const int32_t count = library.Load(path);
  const size_t body = size > 12 ? size - 12 : 0;
  const bool knownTag = size >= 12 && std::string(reinterpret_cast<const char*>(data), 4) == "glib" &&
                        (data[4] | (data[5] << 8) | (data[6] << 16) | (uint32_t(data[7]) << 24)) <= 3;
  if (count >= 0) {
    if (count != library.GetChordCount()) std::abort();
    if (size_t(count) * 56 > body) std::abort();  // never more records than bytes
    const std::string copy = TempPath("fuzz-chords-copy");
    if (library.Save(copy) != 0) std::abort();
    CGuchLibrary again;
    if (again.Load(copy) != count || again.Records() != library.Records()) std::abort();
    std::remove(copy.c_str());
  } else if (size >= 12 && !knownTag && library.GetChordCount() != 570) {
    std::abort();  // an unknown file: the built-in list stands in
  }
  std::remove(path.c_str());
  return 0;
}
