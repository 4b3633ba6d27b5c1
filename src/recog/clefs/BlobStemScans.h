#pragma once
// The blob and dot scans as the stem evaluation asks them (filled blobs behind the heads, the
// dot net, dots around a box's centre). One object serves one thread's stem passes: it holds
// the scanner's row and edge buffers.
#include <cstdint>
#include <vector>

#include "recog/clefs/BlobScanner.h"
#include "recog/stem/StemEvaluation.h"

namespace cant::recog {

class CBlobStemScans : public IStemSymbolScans {
 public:
  explicit CBlobStemScans(const CBlobScanner& scanner) : scanner_(scanner) {}

  bool FindFilledBlob(const CRect& area, int minSize, int maxSize, int rightMargin, CRect& blob,
                      int& column) override;
  bool IsDotAt(const CRect& box, int staveHeight) override;
  CRect ScanBoxCentre(const CRect& box, const std::vector<CRect>& ignore, const CLocStaveParams& params) override;

 private:
  CBlobScanner scanner_;
  std::vector<int16_t> rows_;
  std::vector<int16_t> edges_;
  std::vector<CRecogBox> ignore_;
};

}  // namespace cant::recog
