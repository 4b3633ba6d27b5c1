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

// A 1-bit BMP file of the given size: a two-entry palette (black, white), white pixels, the
// given compression field and pixels per metre in both directions.
inline std::string OneBitBmp(int32_t width, int32_t height, uint32_t compression = 0, int32_t pelsPerMetre = 0) {
  const uint32_t stride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
  const uint32_t offBits = 14 + 40 + 8;
  std::string b(offBits + stride * static_cast<uint32_t>(height), '\xff');
  std::memset(b.data(), 0, offBits);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, offBits);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 1);
  put32(30, compression);
  put32(38, static_cast<uint32_t>(pelsPerMetre));
  put32(42, static_cast<uint32_t>(pelsPerMetre));
  b[14 + 40 + 4] = b[14 + 40 + 5] = b[14 + 40 + 6] = '\xff';
  return b;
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
