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

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

using Page = cant::fuzz::FuzzPage;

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
  cant::fuzz::DrawAdversarialPage(in, page, width, height, mode);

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
