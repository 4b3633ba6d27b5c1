#pragma once
// The neural-net classifier's grey image: a CImg image of bytes built from an 8-bit page.
#include <memory>

#ifndef cimg_display
#define cimg_display 0
#endif
#include <CImg.h>

#include "image/ImageLib.h"

namespace cant {

using ClassifierImage = cimg_library::CImg<unsigned char>;

// Fills `holder` with a width x height x 1 x 1 image whose rows are the page's rows, top row
// first, and returns it; null (holder emptied) when the page is not 8-bit.
ClassifierImage* MakeDuzirirImage(std::unique_ptr<ClassifierImage>& holder, const ImageBuffer* grey);

}  // namespace cant
