// The recognition job over arbitrary pages (random bits, drawn staves with random geometry,
// strokes and noise, dense stripes, blocks, checkerboards) at every resolution, with both
// staff detectors: every stage must end without anything leaving the job, the results must
// hold their invariants, and the page's image must come back unmasked.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/RecogJob.h"

using namespace cant::recog;

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  int Next(int mod) {
    if (size == 0) return 0;
    const int v = data[pos % size] | (data[(pos + 1) % size] << 8);
    pos += 2;
    return mod > 0 ? v % mod : v;
  }
};

class Page {
 public:
  Page(int w, int h) : w_(w), h_(h), stride_(PackedStride(w)), bits_(static_cast<size_t>(stride_) * h, 0xFF) {}
  void Ink(int x, int y) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    bits_[static_cast<size_t>(h_ - 1 - y) * stride_ + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  void Fill(int l, int t, int r, int b) {
    for (int y = std::max(t, 0); y < std::min(b, h_); ++y)
      for (int x = std::max(l, 0); x < std::min(r, w_); ++x) Ink(x, y);
  }
  std::vector<uint8_t>& Bits() { return bits_; }
  int Stride() const { return stride_; }

 private:
  int w_, h_, stride_;
  std::vector<uint8_t> bits_;
};

// The page as the job's queue entry; turning is refused, so the image must come back
// exactly as it was given.
class FuzzItem : public IRecogPageItem {
 public:
  FuzzItem(const std::vector<uint8_t>& bits, int w, int h, int dpi) : source_(bits), w_(w), h_(h), dpi_(dpi) {}
  bool HasImages() const override { return loaded_; }
  bool PrepareImages() override {
    bits_ = source_;
    grey_.assign(static_cast<size_t>((w_ + 3) & ~3) * h_, 0);
    loaded_ = true;
    return true;
  }
  RecogBitmapView Bilevel() const override {
    const int32_t pels = dpi_ * kStoredResolutionFactor;
    return {bits_.data(), w_, h_, PackedStride(w_), pels, pels};
  }
  RecogGreyView Grey() const override { return {const_cast<uint8_t*>(grey_.data()), w_, h_, (w_ + 3) & ~3}; }
  void SetStoredResolution(int32_t, int32_t) override {}
  bool Rotate(double) override { return false; }
  void ReleaseImages() override {
    if (bits_ != source_) std::abort();  // the mask step's erasing was not undone
    bits_.clear();
    grey_.clear();
    loaded_ = false;
  }
  unsigned PageNumber() const override { return 1; }

 private:
  const std::vector<uint8_t>& source_;
  std::vector<uint8_t> bits_, grey_;
  int w_, h_, dpi_;
  bool loaded_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Input in{data, size};
  static const int kDpis[] = {72, 100, 150, 200, 300, 400, 600};
  const int dpi = kDpis[in.Next(7)];
  const int width = 8 + in.Next(700);
  const int height = 8 + in.Next(900);
  const int mode = in.Next(5);
  Page page(width, height);
  switch (mode) {
    case 0:  // raw bytes
      for (size_t i = 0; i < page.Bits().size(); ++i) page.Bits()[i] = data[(6 + i) % size];
      break;
    case 1: {  // staves with random geometry, strokes and noise
      const int staves = 1 + in.Next(12);
      for (int s = 0; s < staves; ++s) {
        const int top = in.Next(height), left = in.Next(width), right = left + in.Next(width);
        const int lines = 1 + in.Next(8), spacing = 2 + in.Next(40), thick = 1 + in.Next(10);
        for (int l = 0; l < lines; ++l) page.Fill(left, top + l * spacing, right, top + l * spacing + thick);
      }
      for (int k = in.Next(30); k > 0; --k) {
        const int x = in.Next(width), y = in.Next(height);
        page.Fill(x, y, x + 1 + in.Next(20), y + in.Next(height));
      }
      for (int k = in.Next(2000); k > 0; --k) page.Ink(in.Next(width), in.Next(height));
      break;
    }
    case 2: {  // dense stripes
      const int period = 2 + in.Next(6);
      for (int y = 0; y < height; y += period) page.Fill(0, y, width, y + 1 + in.Next(period));
      break;
    }
    case 3: {  // blocks and borders
      for (int k = 1 + in.Next(6); k > 0; --k) {
        const int x = in.Next(width), y = in.Next(height);
        page.Fill(x, y, x + in.Next(width), y + in.Next(height));
      }
      break;
    }
    default: {  // checkerboard of random cell size
      const int cell = 1 + in.Next(16);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (((x / cell) + (y / cell)) & 1) page.Ink(x, y);
      break;
    }
  }

  for (const bool track : {false, true}) {
    FuzzItem item(page.Bits(), width, height, dpi);
    RecogJobOptions options;
    options.settings.trackStaves = track;
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, options, ids);
    if (r.size() != 1 || item.HasImages()) std::abort();
    int staves = 0;
    for (int n : r[0].stavesPerSystem) staves += n;
    if (staves > kMaxStaves || r[0].barsPerSystem.size() != r[0].stavesPerSystem.size()) std::abort();
    for (int b : r[0].barsPerSystem)
      if (b < 0) std::abort();
    if (r[0].score && r[0].score->ColumnCount() < 1) std::abort();
  }
  return 0;
}
