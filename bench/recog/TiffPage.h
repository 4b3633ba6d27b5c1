#pragma once
// Loads a 1-bit page into the packed bottom-up bitmap recognition reads (set bit =
// paper), for the development tools of this folder. Only bilevel pages are accepted.
#include <cstdint>
#include <string>
#include <vector>

#include "recog/driver/RecogBitmap.h"

namespace cant::recog::tools {

struct LoadedPage {
  std::vector<uint8_t> bits;
  cant::recog::RecogBitmapView view;  // points into `bits`
};

// A 1-bit page file through the image library when the tools are built with it, else
// through libtiff. False with a message in `error` when the file holds no 1-bit page.
bool LoadBilevelPage(const std::string& path, LoadedPage& page, std::string& error);

// False with a message in `error` when the file is not a readable 1-bit TIFF.
bool LoadBilevelTiff(const std::string& path, LoadedPage& page, std::string& error);

// A synthetic 1-bit page: staves of five lines, stems and note heads, deterministic noise.
void MakeSyntheticPage(int width, int height, int dpi, LoadedPage& page);

}  // namespace cant::recog::tools
