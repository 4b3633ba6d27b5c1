/*
 * Copies an 8-bit page into a CImg image owned by the caller's holder, which is emptied first so a
 * refused page leaves no earlier image.
 */
#include "image/ImageCImg.h"

#include <cstring>
#include <new>

namespace cant {

ClassifierImage* MakeDuzirirImage(std::unique_ptr<ClassifierImage>& holder, const ImageBuffer* grey) {
  holder.reset();
  if (!grey || !grey->dib || ImageGetBitCount(grey) != 8) return nullptr;
  const int w = ImageGetWidth(grey), h = ImageGetHeight(grey);
  holder.reset(new (std::nothrow) ClassifierImage(static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 1));
  if (!holder || holder->is_empty()) {
    holder.reset();
    return nullptr;
  }
  // Copied row by row because page rows may be padded up to their stride, while CImg packs its
  // rows without gaps.
  for (int y = 0; y < h; ++y) std::memcpy(holder->data(0, static_cast<unsigned>(y)), ImageGetRow(grey, y), static_cast<size_t>(w));
  return holder.get();
}

}  // namespace cant
