// Fuzz target of the image file readers: any bytes given to the BMP and TIFF readers (plain
// and converting loads) either give pages of their declared size or nothing.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"

namespace {

void Quiet(const char*, int, const char*, va_list) {}

void CheckSet(cant::ImageSet* set) {
  if (!set) return;
  for (int i = 0; i < cant::ImageSetGetCount(set); ++i) {
    const cant::ImageBuffer* page = cant::ImageSetGetPage(set, i);
    const int w = cant::ImageGetWidth(page), h = cant::ImageGetHeight(page);
    if (w < 1 || h < 1 || cant::ImageGetStride(page) < (w * cant::ImageGetBitCount(page) + 7) / 8) std::abort();
    // Touch the first and last rows so the sanitizer sees any short buffer.
    volatile uint8_t sink = cant::ImageGetRow(page, 0)[0];
    sink = cant::ImageGetRow(page, h - 1)[cant::ImageGetStride(page) - 1];
    (void)sink;
  }
  cant::ImageSetFree(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool init = [] {
    cant::ImageSetDiagnosticHandler(&Quiet);
    // Keep each input quick: pages above 8 MB are refused like absurd sizes.
    cant::ImageSetMaxPixelBytes(size_t{8} << 20);
    return true;
  }();
  (void)init;
  uint16_t kind = 0;
  CheckSet(cant::ImageSetLoadMemory(data, size, &kind));
  CheckSet(cant::ImageSetLoadConvertedMemory(data, size, 0, &kind));
  return 0;
}
