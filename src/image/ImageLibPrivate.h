#pragma once
// Internals shared by the image library's source files.
#include <cstddef>

#include "image/ImageLib.h"

namespace cant {
namespace image_detail {
// Every allocation of the library goes through these, so that tests can make them fail.
void* Malloc(size_t n);
void* Calloc(size_t n, size_t size);
void* Realloc(void* p, size_t n);
}  // namespace image_detail

// True when an 8-bit image's palette is the exact 256-entry grey ramp.
bool PaletteIsGreyRamp(const ImageBuffer* image);

}  // namespace cant
