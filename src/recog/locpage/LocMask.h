#pragma once
// The page mask of the page localiser: erases, in the page's own 1-bit image, every symbol a
// localiser has already explained, so that later passes see only what is left. It keeps thin
// boxes hugging the lines of every stave, so that erasing can stop at staff lines (or the
// lines can be drawn back afterwards), and rebuilds the page's run tables from the edited bits.
//
// Pixel convention: rows bottom-up, stride a multiple of 4 bytes, the leftmost pixel in the
// top bit of a byte, a set bit white. Erasing sets bits; drawing black clears them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogBitmap.h"

namespace cant::recog {

class CRecogRunLengths;
struct RecogStaveTable;

// A packed 1-bit page whose bits the mask edits in place (not owned by the mask).
struct LocPageImage {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

class CLocMask {
 public:
  explicit CLocMask(CRecogRunLengths* runs);

  // Takes the image and builds the line boxes of every stave, each segment between two
  // samples cut into 2^levels pieces. A previous build is released first.
  void Build(LocPageImage* image, const RecogStaveTable& staves, int levels);
  void Free();
  bool IsBuilt() const { return built_; }

  // A copy of the whole packed page.
  std::vector<uint8_t> CopyImage() const;
  // The same into `out`, whose memory is reused when it is large enough.
  void CopyImageInto(std::vector<uint8_t>& out) const;
  // Puts `bits` (a page of the same geometry) into the image and returns the bits that were there.
  uint8_t* SwapImage(uint8_t* bits);
  // Exchanges the image's bits with `other`, a page of the same geometry that held the same
  // bits when the mask was built (a copy made then): only the bytes the mask has written
  // since can differ, so only the rows it wrote are exchanged, from the first to the last byte
  // it wrote in their block of rows. Everything when that is not known (the image was swapped).
  void SwapChangedBytes(std::span<uint8_t> other);
  void SetCoverLines(bool cover) { coverLines_ = cover; }
  // Rebuilds the row and column run tables from the current bits; true when both were built.
  bool Rebuild();
  // Rebuild for bits put in for a while: the tables of the bits before (current, no request
  // pending) are set aside; `parked` tells whether they were (only one set at a time).
  bool RebuildParking(bool& parked);
  // Rebuild once the bits before are back (`parked` as RebuildParking answered): the tables
  // set aside are taken back instead of encoding those bits again.
  bool RebuildUnparking(bool parked);
  // The same, but only once a reader of the tables asks for them (CRecogRunLengths::Settle).
  // A later write of the mask carries the encoding out first, so the tables a reader gets are
  // always those of the bits at this call. Exchanging the unmasked bits back
  // (SwapChangedBytes) forgets it when the tables were not encoded since Build (they are then
  // the tables of the bits put back, as the caller's tables described the image at Build).
  void RebuildWhenAsked();

  // Erasing (rows top .. bottom - 1, columns left .. right - 1).
  void FillBox(const CRect& r);
  // The same into a layer: 0 the page image (FillBox), 1 the mask's second layer, a plane of
  // the page's size beside the image where boxes are marked without touching the page (made
  // on the first mark, emptied by Build and Free). Other layers take nothing.
  void FillBoxInto(const CRect& r, int layer);
  // Whether the second layer holds a mark at (x, y).
  bool IsMarkedInLayer(int x, int y) const;
  // Sets rows top .. bottom - 1, columns x0 .. x1 - 1 (clipped to the page), lines or not.
  void SetRows(int top, int bottom, int x0, int x1);
  void FillRowSpan(int row, int x0, int x1);
  void FillBand(int x0, int top0, int bottom0, int x1, int top1, int bottom1);
  void CopyBox(const CRect& r, const uint8_t* otherBits);
  void RestoreLines();

  // Span primitives on one page row, columns x0 .. x1 - 1 (clipped to the page).
  void SetSpan(int row, int x0, int x1);
  void ClearSpan(int row, int x0, int x1);
  void CopySpan(int row, int x0, int x1, const uint8_t* otherBits);
  // Shrinks a chunk so it does not reach into a line box on that row; the index of the last
  // box that moved an end, -1 when none did.
  int TrimSpanToLines(int row, int& start, int& end) const;

  const std::vector<CRect>& LineBoxes() const { return lineBoxes_; }  // right excluded, bottom included
  LocPageImage* Image() const { return image_; }
  int ChunkWidth() const { return chunkWidth_; }
  bool CoverLines() const { return coverLines_; }

 private:
  enum class SpanOp { Set, Clear, Copy };
  void Span(SpanOp op, int row, int x0, int x1, const uint8_t* other);
  // Sets (or clears) the same columns in rows top .. bottom - 1, clipped to the page.
  void Rows(bool set, int top, int bottom, int x0, int x1);
  // Carries out a re-encoding asked for (RebuildWhenAsked) before the bits change.
  void SettleBeforeWrite();
  // Bytes b0 .. b1 of rows top .. bottom - 1 (on the page) were written.
  void MarkWritten(int top, int bottom, int b0, int b1);

  std::vector<uint8_t> layer_;  // the second layer: one byte per pixel, 1 marked
  bool built_ = false;
  LocPageImage* image_ = nullptr;
  CRecogRunLengths* runs_ = nullptr;
  std::vector<CRect> lineBoxes_;
  int chunkWidth_ = 65535;
  bool coverLines_ = false;
  RecogPageFormat format_;
  // What the mask has written since it was built, per block of 2^kWrittenShift page rows: the
  // first byte and one past the last (first >= end: nothing). Kept page after page.
  static constexpr int kWrittenShift = 3;
  std::vector<uint16_t> writtenFirst_, writtenEnd_;
  bool writtenKnown_ = false;
  uint64_t encodingsAtBuild_ = 0;  // the run tables' encodings when the mask was built
};

}  // namespace cant::recog
