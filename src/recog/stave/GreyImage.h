#pragma once
// The page's 8-bit grey copy the region tracer reads: a CImg image of bytes, 0 black and
// 255 white, rows top first. Include only where pixels are read or written: CImg is large.
#include <cstdint>

#define cimg_display 0
#define cimg_verbosity 0
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wshadow"
#include <CImg.h>
#pragma GCC diagnostic pop

#include "recog/driver/RecogBitmap.h"

namespace cant::recog {

using CRecogGreyImage = cimg_library::CImg<unsigned char>;

// The grey copy of a 1-bit page (bottom-up packed rows, a clear bit ink).
void MakeGreyCopy(const RecogBitmapView& page, CRecogGreyImage& out);
// Rows [top, bottom) of the page into `out`, already sized (at least) as the page; rows and
// columns outside either are left alone.
void MakeGreyRows(const RecogBitmapView& page, CRecogGreyImage& out, int top, int bottom);

}  // namespace cant::recog
