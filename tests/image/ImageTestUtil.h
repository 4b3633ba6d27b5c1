#pragma once
// Helpers of the image tests: shell tools that make fixtures, small pages, pixel access.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "image/ImageLib.h"
#include "support/TestEnv.h"

namespace cant::test {

// Runs a shell command (fixture tools: netpbm, libtiff-tools, poppler-utils); true on success.
inline bool Sh(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

inline bool HaveTool(const char* tool) { return Sh(std::string("command -v ") + tool + " >/dev/null"); }

#define REQUIRE_TOOL(tool) \
  if (!::cant::test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

inline int Bit(const ImageBuffer* img, int x, int y) {
  const uint8_t* row = ImageGetRow(img, y);
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void PutBit(ImageBuffer* img, int x, int y, int v) {
  uint8_t* row = ImageGetRow(img, y);
  if (v) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}


inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct ImageDeleter {
  void operator()(ImageBuffer* p) const { ImageFree(p); }
};
struct SetDeleter {
  void operator()(ImageSet* p) const { ImageSetFree(p); }
};
using ImagePtr = std::unique_ptr<ImageBuffer, ImageDeleter>;
using SetPtr = std::unique_ptr<ImageSet, SetDeleter>;

// A cleared image of a type (every pixel byte 0).
inline ImagePtr MakeImage(int width, int height, int type) {
  ImagePtr img(ImageNew());
  if (ImageAllocate(img.get(), height, width, type) != 0) return nullptr;
  std::memset(img->bits, 0, static_cast<size_t>(img->stride) * height);
  return img;
}

// Runs `work` in a child process and returns the child's peak resident size in megabytes
// (what this process held at the fork included); -1 when the work failed or the child died.
inline long ChildPeakMegabytes(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  if (pid < 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return use.ru_maxrss / 1024;
}

}  // namespace cant::test
