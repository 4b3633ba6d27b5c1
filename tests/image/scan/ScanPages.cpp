/*
 * Makes, loads, stores and compares the pages that the scan tests work on. Drawn pages start with
 * set bits as ink and pass through Hold, which wraps them in a slot and brings them to the held
 * convention, where clear bits are ink. WritePnm inverts held bits for the file, while ReadPnm
 * returns them as stored, so a bilevel image it reads must be normalized before SamePixels can
 * compare it with a held page. The caller owns each returned slot or image.
 */
#include "ScanPages.h"
#include "BuildPaths.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "image/ImageLib.h"
#include "image/ImageProc.h"

namespace cant::scantest {

namespace {
// Takes over the image and returns it in a new slot; a null image gives a null slot.
HeldSlot Hold(ImageBuffer* img) {
  if (!img) return nullptr;
  auto* slot = new (std::nothrow) ImageBuffer*(img);
  NormalizeHeldBilevel(slot, nullptr);
  return slot;
}

void SetBlack(ImageBuffer* img, int x, int y) {
  if (x < 0 || y < 0 || x >= ImageGetWidth(img) || y >= ImageGetHeight(img)) return;
  // The leftmost pixel is the highest bit: x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
  ImageGetRow(img, y)[x / 8] |= uint8_t(0x80 >> (x % 8));
}
}  // namespace

HeldSlot MakeBlankPage(int width, int height) {
  ImageBuffer* img = ImageCreateBilevel(height, width);
  if (!img) return nullptr;
  std::memset(img->bits, 0, size_t(img->stride) * size_t(height));
  return Hold(img);
}

HeldSlot MakeStaffPage(const StaffLayout& l) {
  ImageBuffer* img = ImageCreateBilevel(l.height, l.width);
  if (!img) return nullptr;
  std::memset(img->bits, 0, size_t(img->stride) * size_t(l.height));
  ImageSetXDpi(img, l.dpi);
  ImageSetYDpi(img, l.dpi);
  const int xTo = l.xTo < 0 ? l.width - 150 : l.xTo;
  const double cx = l.width / 2.0;
  for (int s = 0; s < l.staves; ++s)
    for (int k = 0; k < l.lines; ++k) {
      const int top = l.firstTop + s * l.staffGap + k * l.spacing;
      for (int x = l.xFrom; x < xTo; ++x) {
        // The slope turns about the page centre. Floor rounds correctly left of it too: an offset
        // of -10.9 gives -11, where a plain cast of -10.4 would give -10.
        const int y = top + int(std::floor((x - cx) * l.slope + 0.5));
        for (int t = 0; t < l.thickness; ++t) SetBlack(img, x, y + t);
      }
    }
  // A little paper majority is always there; Hold turns ink into clear bits.
  return Hold(img);
}

std::string CorpusPagePath() {
  return std::string(CANTORELLE_TEST_DATA_DIR) + "/pages/corpus/pages/lp-01b-Pitches-Intervals-p1.tif";
}

HeldSlot LoadCorpusPage() {
  CGear gear;
  if (gear.LoadImageFile(CorpusPagePath().c_str(), 1, 0) != 0 || !gear.image) return nullptr;
  auto* slot = new (std::nothrow) ImageBuffer*(gear.image);
  // The slot now owns the image, so the gear must let go of it before it is destroyed.
  gear.image = nullptr;
  return slot;
}

bool WritePnm(HeldSlot slot, const std::string& path) {
  if (!HeldHasImage(slot)) return false;
  const ImageBuffer* img = *slot;
  const int w = ImageGetWidth(img), h = ImageGetHeight(img);
  std::ofstream f(path, std::ios::binary);
  if (ImageGetBitCount(img) == 1) {
    f << "P4\n" << w << ' ' << h << '\n';
    const int bytes = (w + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(bytes), 0);
    for (int y = 0; y < h; ++y) {
      const uint8_t* r = ImageGetRow(img, y);
      for (int b = 0; b < bytes; ++b) row[size_t(b)] = uint8_t(~r[b]);  // held: clear = ink; PBM: 1 = black
      // Clears the padding bits that the inversion touched: a width of 2362 leaves 2 bits in the
      // last byte, so the mask is 0xC0.
      if (w % 8) row[size_t(bytes - 1)] &= uint8_t(0xFF << (8 - w % 8));
      f.write(reinterpret_cast<const char*>(row.data()), bytes);
    }
  } else {
    f << "P5\n" << w << ' ' << h << "\n255\n";
    for (int y = 0; y < h; ++y) f.write(reinterpret_cast<const char*>(ImageGetRow(img, y)), w);
  }
  return bool(f);
}

ImageBuffer* ReadPnm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 1;
  // Header fields, with comment lines skipped.
  auto field = [&f](auto& v) {
    f >> std::ws;
    while (f.peek() == '#') {
      std::string comment;
      std::getline(f, comment);
      f >> std::ws;
    }
    f >> v;
  };
  field(magic);
  field(w);
  field(h);
  if (magic == "P5") field(maxval);
  // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that look
  // like blanks or newlines.
  f.get();
  // P4 has no maxval field, so its initial 1 passes here; P5 must state 255.
  if (!f || w < 1 || h < 1 || (magic != "P4" && magic != "P5") || maxval != (magic == "P5" ? 255 : 1)) return nullptr;
  ImageBuffer* img = ImageNew();
  if (ImageAllocate(img, h, w, magic == "P4" ? kImageBilevel : kImageGrey) != 0) {
    ImageFree(img);
    return nullptr;
  }
  const int bytes = magic == "P4" ? (w + 7) / 8 : w;
  for (int y = 0; y < h; ++y) f.read(reinterpret_cast<char*>(ImageGetRow(img, y)), bytes);
  if (!f) {
    ImageFree(img);
    return nullptr;
  }
  return img;
}

bool SamePixels(const ImageBuffer* a, const ImageBuffer* b) {
  if (!a || !b || ImageGetWidth(a) != ImageGetWidth(b) || ImageGetHeight(a) != ImageGetHeight(b) ||
      ImageGetBitCount(a) != ImageGetBitCount(b))
    return false;
  const int w = ImageGetWidth(a), bits = ImageGetBitCount(a);
  const int full = w * bits / 8, rest = (w * bits) % 8;
  for (int y = 0; y < ImageGetHeight(a); ++y) {
    const uint8_t *ra = ImageGetRow(a, y), *rb = ImageGetRow(b, y);
    if (std::memcmp(ra, rb, size_t(full)) != 0) return false;
    // Only the page's own bits of the last byte count, since padding may differ. Grey rows fill
    // whole bytes and never get here.
    if (rest && ((ra[full] ^ rb[full]) & uint8_t(0xFF << (8 - rest)))) return false;
  }
  return true;
}

HeldSlot RotatedCopy(HeldSlot slot, double degrees) {
  if (!HeldHasImage(slot)) return nullptr;
  ImageBuffer* copy = ImageNew();
  if (ImageCopy(copy, *slot) != 0) {
    ImageFree(copy);
    return nullptr;
  }
  // The rotation works on the copy, so the caller's page stays as it was and both slots need
  // freeing.
  auto* out = new ImageBuffer*(copy);
  RotateHeldImage(out, degrees, 0);
  return out;
}

void FreeSlot(HeldSlot& slot) { HeldFree(&slot); }

}  // namespace cant::scantest
