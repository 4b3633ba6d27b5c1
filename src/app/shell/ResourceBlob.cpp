/*
 * Finds a block by id in a table built into the program and hands out a pointer to that static
 * data. Nothing is allocated, so freeing only forgets the pointer.
 */
#include "app/shell/ResourceBlob.h"

#include <algorithm>
#include <cstring>

namespace {

struct Blob {
  UINT id;
  const char* data;
  UINT size;
};

// The filter lists keep their terminating zero: callers use them as C strings.
constexpr char kImageFilter[] = "Image Files|*.tif;*.tiff;*.pdf;*.bmp|All files (*.*)|*.*||";

constexpr Blob kBlobs[] = {
    {67, kImageFilter, sizeof(kImageFilter)},
};

}  // namespace

CResourceBlob::CResourceBlob(UINT id, void* destination, UINT length) { Load(id, destination, length); }

UINT CResourceBlob::Load(UINT id, void* destination, UINT length) {
  Free();
  for (const Blob& b : kBlobs)
    if (b.id == id) {
      m_data = b.data;
      m_size = b.size;
      break;
    }
  if (destination) {
    // Zeroing first leaves zeros behind a short block or for an unknown id. A destination of 4
    // bytes receives just "Imag", without a terminator.
    std::memset(destination, 0, length);
    if (m_data) std::memcpy(destination, m_data, std::min(length, m_size));
  }
  return m_size;
}

void CResourceBlob::Free() {
  m_data = nullptr;
  m_size = 0;
}
