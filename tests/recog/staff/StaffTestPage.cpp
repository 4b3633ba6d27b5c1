/*
 * Turns a drawn page bitmap into the packed form the recogniser reads and runs staff detection on
 * it. DetectStaves takes the whole route through a page context and copies out table and messages,
 * while StaffFixturePage stops after run-length encoding with an empty stave table, so that a test
 * can call single passes. Both share Pack and SetUpContext, so they see the same page. The drawing
 * helpers prepare the bitmap beforehand, and Describe prints a result for failure messages and
 * comparisons.
 */
#include "StaffTestPage.h"

#include <cmath>
#include <sstream>

namespace cant::recog::test {

namespace {

class Sink : public IRecogMessageSink {
 public:
  void ShowMessage(const RecogMessage& m) override { messages.push_back(m); }
  std::vector<RecogMessage> messages;
};

}  // namespace

namespace {

// Rows go in bottom-up and a cleared bit is black, so the buffer starts as all ones and padding
// stays white. The leftmost pixel is the top bit: x = 10 clears 0x20 in byte 1.
std::vector<uint8_t> Pack(const cant::pages::PageBitmap& page) {
  const int w = page.Width(), h = page.Height();
  const int stride = PackedStride(w);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0xFF);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(h - 1 - y) * stride;
    const uint8_t* src = page.Pixels().data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x)
      if (src[x]) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  return bits;
}

void SetUpContext(CRecogPageContext& ctx, int w, int h, int dpi) {
  ctx.resolution = static_cast<int16_t>(dpi);
  // Below 64 dpi the shift would give 0, so small resolutions are held at 1; 300 dpi gives 4.
  ctx.sixtyFourthInch = static_cast<int16_t>(dpi >= 128 ? dpi >> 6 : 1);
  ctx.sixthInch = static_cast<int16_t>(dpi / 6);
  ctx.pageFormat.width = w;
  ctx.pageFormat.height = h;
  ctx.pageFormat.stride = PackedStride(w);
  ctx.pageFormat.byteSize = PackedStride(w) * h;
  ctx.pageFormat.blackIsZero = 1;
}

}  // namespace

StaffFixturePage::StaffFixturePage(const cant::pages::PageBitmap& page, int dpi) : bits_(Pack(page)) {
  SetUpContext(ctx_, page.Width(), page.Height(), dpi);
  ctx_.runLengths.EncodePage(ctx_.pageFormat, bits_.data());
  ctx_.staveTable = new RecogStaveTable();
}

StaffResult DetectStaves(const cant::pages::PageBitmap& page, int dpi, bool tracking, IRecogBarStrokeTest* bars,
                         bool trackingFallback) {
  std::vector<uint8_t> bits = Pack(page);
  Sink sink;
  auto projection = MakeProjectionStaffDetection(bars);
  auto trackingDetector = MakeTrackingStaffDetection(bars);
  RecogPageServices services;
  services.messages = &sink;
  services.staffByProjection = projection.get();
  services.staffByTracking = trackingDetector.get();
  services.trackingFallback = trackingFallback;
  // The context works with the sink and both detectors through plain pointers, so they are
  // declared before it and outlive it.
  CRecogPageContext ctx(services);
  RecogSettings settings;
  settings.trackStaves = tracking;
  ctx.SetSettings(settings);
  SetUpContext(ctx, page.Width(), page.Height(), dpi);
  StaffResult r;
  r.result = ctx.BuildRunLengths(bits.data());
  if (ctx.staveTable) r.table = *ctx.staveTable;
  // The copied pointer would still refer to the context's own table, which does not outlast this
  // call.
  r.table.currentRecord = nullptr;
  r.messages = sink.messages;
  r.pageMessages = ctx.LastOutcome().messages;
  return r;
}

void DrawStave(cant::pages::PageBitmap& page, const StaveDraw& s) {
  for (int i = 0; i < s.lines; ++i) page.FillRect(s.left, LineTop(s, i), s.right, LineTop(s, i) + s.thickness);
}

// Each mark is a 24 by 17 block centred on row y with a stem rising from its right side; the last
// may reach past the end column.
void DrawMarks(cant::pages::PageBitmap& page, int y, int from, int to) {
  for (int x = from; x < to; x += 150) {
    page.FillRect(x, y - 8, x + 24, y + 9);
    page.FillRect(x + 22, y - 70, x + 25, y);
  }
}

// Each output pixel looks up its source, which leaves no holes. Positive angles raise the right
// side: at 1 degree, a level line through the centre is about 17 px higher 1000 px to the right.
cant::pages::PageBitmap Rotate(const cant::pages::PageBitmap& in, double degrees) {
  cant::pages::PageBitmap out(in.Width(), in.Height());
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = in.Width() / 2.0, cy = in.Height() / 2.0;
  for (int y = 0; y < in.Height(); ++y)
    for (int x = 0; x < in.Width(); ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const int sx = static_cast<int>(std::floor(cx + c * dx - s * dy));
      const int sy = static_cast<int>(std::floor(cy + s * dx + c * dy));
      if (in.Black(sx, sy)) out.Set(x, y);
    }
  return out;
}

std::string Describe(const StaffResult& r) {
  std::ostringstream o;
  o << "result " << r.result << ", " << r.table.staveCount << " staves, skew " << r.table.skew << "\n";
  // Counts are capped at the array sizes, so a count beyond them cannot read past the end.
  for (int i = 0; i < std::min(r.table.staveCount, kMaxStaves); ++i) {
    const RecogStaveRecord& s = r.table.staves[i];
    o << "  [" << i << "] left " << s.left << " right " << s.right << " spacing " << s.lineSpacing << " join "
      << s.joinFlags << "/" << s.rightJoinFlags << " split " << s.splitFlags << " samples " << s.sampleCount
      << " lines";
    for (int k = 0; k < s.samples[0].lineCount && k < kMaxStaveLines; ++k) o << " " << s.samples[0].lineY[k];
    o << " | x";
    for (int k = 0; k < s.sampleCount && k < kMaxStaveSamples; ++k) o << " " << s.samples[k].x;
    o << "\n";
  }
  return o.str();
}

}  // namespace cant::recog::test
