// Both staff-detection algorithms over arbitrary pages: random bits, drawn staves with
// random geometry, strokes and noise, dense stripes (more line candidates than the list
// holds), blocks and borders. Every pass must end, stay inside its tables and leave a table
// that holds its invariants.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/staff/StaffDetection.h"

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

class NoMessages : public IRecogMessageSink {
 public:
  void ShowMessage(const RecogMessage&) override {}
};

void Check(const RecogStaveTable& t) {
  if (t.staveCount < 0 || t.staveCount > kMaxStaves) std::abort();
  for (int i = 0; i < t.staveCount; ++i) {
    const RecogStaveRecord& s = t.staves[i];
    if (s.sampleCount < 0 || s.sampleCount > kMaxStaveSamples) std::abort();
    for (int k = 0; k < s.sampleCount; ++k)
      if (s.samples[k].lineCount < 0 || s.samples[k].lineCount > kMaxStaveLines) std::abort();
  }
}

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

  NoMessages sink;
  auto projection = MakeProjectionStaffDetection();
  auto tracking = MakeTrackingStaffDetection();
  for (const bool track : {false, true}) {
    RecogPageServices services;
    services.messages = &sink;
    services.staffByProjection = projection.get();
    services.staffByTracking = tracking.get();
    CRecogPageContext ctx(services);
    RecogSettings settings;
    settings.trackStaves = track;
    ctx.SetSettings(settings);
    ctx.resolution = static_cast<int16_t>(dpi);
    ctx.sixtyFourthInch = static_cast<int16_t>(dpi >= 128 ? dpi >> 6 : 1);
    ctx.sixthInch = static_cast<int16_t>(dpi / 6);
    ctx.pageFormat = RecogPageFormat{width, height, page.Stride(), page.Stride() * height, 1};
    ctx.BuildRunLengths(page.Bits().data());
    if (ctx.staveTable) Check(*ctx.staveTable);
  }
  return 0;
}
