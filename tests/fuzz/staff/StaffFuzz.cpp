// Both staff-detection algorithms over arbitrary pages: random bits, drawn staves with
// random geometry, strokes and noise, dense stripes (more line candidates than the list
// holds), blocks and borders. Every pass must end, stay inside its tables and leave a table
// that holds its invariants.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/staff/StaffDetection.h"

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

using Page = cant::fuzz::FuzzPage;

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
  cant::fuzz::DrawAdversarialPage(in, page, width, height, mode);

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
