/*
 * Edits a packed 1-bit page in place, setting bits to erase and clearing them to draw. Build comes
 * first: it keeps the image pointer, cuts the stave lines into boxes and starts a record of
 * written bytes. Page fills go through FillRowSpan, which trims chunks against those boxes, or
 * straight to whole rows when lines are to be covered. The pixel writes end in Span or Rows, which
 * settle a pending encoding and mark the bytes before changing them; SwapChangedBytes uses that
 * record to exchange only what was written.
 */
#include "recog/locpage/LocMask.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

CLocMask::CLocMask(CRecogRunLengths* runs) : runs_(runs) {}

// Line boxes are appended and only Free empties them, so an earlier build has to be released
// first. A null image still leaves the mask built, with line boxes but no page to edit.
void CLocMask::Build(LocPageImage* image, const RecogStaveTable& staves, int levels) {
  if (built_) Free();
  layer_.clear();
  built_ = true;
  coverLines_ = false;
  chunkWidth_ = 65535;
  image_ = image;
  encodingsAtBuild_ = runs_ ? runs_->Encodings() : 0;
  format_ = {};
  if (image_) {
    format_.width = image_->width & 0xFFFF;
    format_.height = image_->height & 0xFFFF;
    format_.stride = (image_->width + 31) / 32 * 4;
    format_.byteSize = format_.stride * format_.height;
    format_.blackIsZero = 1;
  }
  writtenKnown_ = false;
  // The record holds byte positions in 16 bits, so a wider stride goes without one and
  // SwapChangedBytes exchanges the whole page. Blocks round up: 17 rows give (16 >> 3) + 1 = 3.
  if (image_ && image_->bits && image_->height > 0 && image_->stride > 0 && image_->stride <= 0xFFFF) {
    const size_t blocks = static_cast<size_t>(((image_->height - 1) >> kWrittenShift) + 1);
    writtenFirst_.assign(blocks, 0xFFFF);
    writtenEnd_.assign(blocks, 0);
    writtenKnown_ = true;
  }
  levels = std::clamp(levels, 0, 8);
  const int n = 1 << levels;
  const int staveCount = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  size_t total = 0;
  for (int s = 0; s < staveCount; ++s) {
    const int samples = std::clamp<int>(staves.staves[s].sampleCount, 0, kMaxStaveSamples);
    if (samples >= 2) total += static_cast<size_t>(5 * n * (samples - 1));
  }
  lineBoxes_.reserve(total);
  std::vector<int> xs(static_cast<size_t>(n + 1)), ys(static_cast<size_t>(n + 1));
  int smallest = INT_MAX;
  for (int s = 0; s < staveCount; ++s) {
    const RecogStaveRecord& st = staves.staves[s];
    const int samples = std::clamp<int>(st.sampleCount, 0, kMaxStaveSamples);
    const int margin = st.lineThickness / 10;
    for (int j = 0; j < 5; ++j) {
      for (int k = 0; k + 1 < samples; ++k) {
        xs[0] = st.samples[k].x;
        xs[static_cast<size_t>(n)] = st.samples[k + 1].x;
        ys[0] = st.samples[k].lineY[j];
        ys[static_cast<size_t>(n)] = st.samples[k + 1].lineY[j];
        // Midpoints are filled from coarse to fine, as each level reads the points of the one
        // before. With n = 4 the first pass sets point 2 from 0 and 4, the second sets 1 from 0
        // and 2, and 3 from 2 and 4.
        for (int l = 1; l <= levels; ++l) {
          const int v = n >> l;
          for (int p = v; p < n; p += 2 * v) {
            xs[static_cast<size_t>(p)] = (xs[static_cast<size_t>(p - v)] + xs[static_cast<size_t>(p + v)]) >> 1;
            ys[static_cast<size_t>(p)] = (ys[static_cast<size_t>(p - v)] + ys[static_cast<size_t>(p + v)]) >> 1;
          }
        }
        for (int i = 0; i < n; ++i) {
          const size_t a = static_cast<size_t>(i), b = a + 1;
          lineBoxes_.emplace_back(xs[a], std::min(ys[a], ys[b]) - margin, xs[b], std::max(ys[a], ys[b]) + margin);
          smallest = std::min(smallest, xs[b] - xs[a]);
        }
      }
    }
  }
  // TrimSpanToLines only notices a box that holds one of the chunk's ends, so a chunk must be too
  // short to reach across a whole box. With a narrowest piece of 10 columns, chunks are 8 wide.
  if (smallest != INT_MAX) chunkWidth_ = std::max(1, smallest - 2);
}

void CLocMask::Free() {
  layer_.clear();
  lineBoxes_.clear();
  lineBoxes_.shrink_to_fit();
  built_ = false;
  writtenKnown_ = false;
}

std::vector<uint8_t> CLocMask::CopyImage() const {
  if (!image_ || !image_->bits) return {};
  const size_t size = static_cast<size_t>(image_->stride) * static_cast<size_t>(image_->height);
  return std::vector<uint8_t>(image_->bits, image_->bits + size);
}

void CLocMask::CopyImageInto(std::vector<uint8_t>& out) const {
  if (!image_ || !image_->bits) {
    out.clear();
    return;
  }
  const size_t size = static_cast<size_t>(image_->stride) * static_cast<size_t>(image_->height);
  out.assign(image_->bits, image_->bits + size);
}

// A pending encoding is carried out first because it belongs to the bits being taken away. The
// record of written bytes says nothing about the new bits, so it is dropped. Neither buffer is
// freed here.
uint8_t* CLocMask::SwapImage(uint8_t* bits) {
  if (!image_) return nullptr;
  SettleBeforeWrite();
  uint8_t* old = image_->bits;
  image_->bits = bits;
  writtenKnown_ = false;
  return old;
}

void CLocMask::SettleBeforeWrite() {
  if (runs_ && runs_->Pending()) runs_->Settle();
}

// Callers clip first: a negative top would become a huge block number and mark nothing. Each block
// keeps one merged range, which can take in untouched bytes between two writes. Bytes 2 to 5 in
// rows 6 to 9 give blocks 0 and 1 the range 2 to 6, end excluded.
void CLocMask::MarkWritten(int top, int bottom, int b0, int b1) {
  if (!writtenKnown_ || bottom <= top) return;
  const size_t first = static_cast<size_t>(top >> kWrittenShift);
  const size_t last = std::min(static_cast<size_t>((bottom - 1) >> kWrittenShift), writtenFirst_.size() - 1);
  for (size_t k = first; k <= last; ++k) {
    writtenFirst_[k] = std::min<uint16_t>(writtenFirst_[k], static_cast<uint16_t>(b0));
    writtenEnd_[k] = std::max<uint16_t>(writtenEnd_[k], static_cast<uint16_t>(b1 + 1));
  }
}

// The ranges are kept afterwards, so a second call with the same buffer puts the bytes back. A
// buffer of another size changes nothing.
void CLocMask::SwapChangedBytes(std::span<uint8_t> other) {
  if (!image_ || !image_->bits || image_->height <= 0 || image_->stride <= 0) return;
  const size_t stride = static_cast<size_t>(image_->stride);
  const size_t size = stride * static_cast<size_t>(image_->height);
  if (other.size() != size) return;
  if (runs_ && runs_->Pending()) {
    // If tables were encoded since Build, they no longer match the bits coming back, so the
    // request is carried out while the masked bits are still in place.
    if (runs_->Encodings() == encodingsAtBuild_) runs_->DropPending();
    else runs_->Settle();
  }
  if (!writtenKnown_) {
    std::swap_ranges(other.begin(), other.end(), image_->bits);
    return;
  }
  for (size_t k = 0; k < writtenFirst_.size(); ++k) {
    const size_t from = writtenFirst_[k], end = std::min<size_t>(writtenEnd_[k], stride);
    if (from >= end) continue;
    const int top = static_cast<int>(k << kWrittenShift);
    const int bottom = std::min(image_->height, top + (1 << kWrittenShift));
    for (int y = top; y < bottom; ++y) {
      const size_t offset = static_cast<size_t>(image_->height - 1 - y) * stride;
      std::swap_ranges(other.begin() + static_cast<std::ptrdiff_t>(offset + from),
                       other.begin() + static_cast<std::ptrdiff_t>(offset + end), image_->bits + offset + from);
    }
  }
}

bool CLocMask::Rebuild() {
  if (!runs_ || !image_ || !image_->bits) return false;
  // (Side by side on a thread the job lends the page, when one is idle.)
  return runs_->EncodeRowsAndColumns(format_, image_->bits);
}

// The old tables are set aside before the new encoding produces others. `parked` is cleared first
// so that the caller gets a definite answer even on the early return.
bool CLocMask::RebuildParking(bool& parked) {
  parked = false;
  if (!runs_ || !image_ || !image_->bits) return false;
  parked = runs_->ParkTables();
  return Rebuild();
}

// When nothing was parked, or taking it back fails, the bits are encoded afresh.
bool CLocMask::RebuildUnparking(bool parked) {
  if (!runs_ || !image_ || !image_->bits) return false;
  if (parked && runs_->UnparkTables()) return runs_->HasTables();
  return Rebuild();
}

void CLocMask::RebuildWhenAsked() {
  if (!runs_ || !image_ || !image_->bits) return;
  runs_->EncodeRowsAndColumnsWhenAsked(format_, image_->bits);
}

// Clipping comes before anything is settled or marked, so a span off the page has no effect. For
// Copy, `other` must have the page's own stride and height, since the same offset is used in both.
void CLocMask::Span(SpanOp op, int row, int x0, int x1, const uint8_t* other) {
  if (!image_ || !image_->bits || row < 0 || row >= image_->height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, image_->width);
  if (x1 <= x0) return;
  const size_t offset = static_cast<size_t>(image_->height - 1 - row) * static_cast<size_t>(image_->stride);
  uint8_t* line = image_->bits + offset;
  const uint8_t* from = other ? other + offset : nullptr;
  SettleBeforeWrite();
  const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  MarkWritten(row, row + 1, b0, b1);
  // Columns 3 to 13 (x0 = 3, x1 = 14) touch bytes 0 and 1: the first mask is 0xFF >> 3 = 0x1F, the
  // last is 0xFF << 2 = 0xFC.
  const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x0 & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
  auto apply = [&](int b, uint8_t mask) {
    uint8_t& byte = line[b];
    switch (op) {
      case SpanOp::Set: byte = static_cast<uint8_t>(byte | mask); break;
      case SpanOp::Clear: byte = static_cast<uint8_t>(byte & ~mask); break;
      case SpanOp::Copy: byte = static_cast<uint8_t>((byte & ~mask) | (from[b] & mask)); break;
    }
  };
  // With both ends in one byte the masks must be combined, or pixels outside the span would
  // change: columns 2 to 4 give 0x3F & 0xF8 = 0x38.
  if (b0 == b1) {
    apply(b0, static_cast<uint8_t>(firstMask & lastMask));
    return;
  }
  apply(b0, firstMask);
  if (b1 - b0 > 1) {
    uint8_t* mid = line + b0 + 1;
    const size_t count = static_cast<size_t>(b1 - b0 - 1);
    switch (op) {
      case SpanOp::Set: std::memset(mid, 0xFF, count); break;
      case SpanOp::Clear: std::memset(mid, 0x00, count); break;
      case SpanOp::Copy: std::memcpy(mid, from + b0 + 1, count); break;
    }
  }
  apply(b1, lastMask);
}

void CLocMask::SetSpan(int row, int x0, int x1) { Span(SpanOp::Set, row, x0, x1, nullptr); }
void CLocMask::ClearSpan(int row, int x0, int x1) { Span(SpanOp::Clear, row, x0, x1, nullptr); }
void CLocMask::CopySpan(int row, int x0, int x1, const uint8_t* otherBits) {
  if (otherBits) Span(SpanOp::Copy, row, x0, x1, otherBits);
}

// With a box whose left is 10 and right is 20, a chunk 6 to 14 is cut to end at 10, and a chunk 15
// to 23 to start at 20. A chunk inside the box has both ends moved and comes out with end below
// start, which the caller must treat as empty.
int CLocMask::TrimSpanToLines(int row, int& start, int& end) const {
  int moved = -1;
  for (size_t i = 0; i < lineBoxes_.size(); ++i) {
    const CRect& b = lineBoxes_[i];
    if (row < b.top || row > b.bottom) continue;
    if (start >= b.left && start < b.right) {
      start = b.right;
      moved = static_cast<int>(i);
    }
    if (end > b.left && end <= b.right) {
      end = b.left;
      moved = static_cast<int>(i);
    }
  }
  return moved;
}

void CLocMask::FillRowSpan(int row, int x0, int x1) {
  if (!image_ || row < 0 || row >= image_->height || x1 < 0) return;
  x0 = std::max(x0, 0);
  if (x0 >= image_->width) return;
  x1 = std::min(x1, image_->width);
  if (coverLines_) {
    // Nothing is trimmed: the chunks would only cut one span into pieces.
    SetSpan(row, x0, x1);
    return;
  }
  // A step of at least 1 keeps the loop moving. Each chunk is trimmed on its own, so a long span
  // resumes on the far side of a box.
  const int step = std::max(1, chunkWidth_);
  for (int c = x0; c < x1; c += step) {
    int start = c, end = std::min(c + step, x1);
    if (!coverLines_) TrimSpanToLines(row, start, end);
    if (end > start) SetSpan(row, start, end);
  }
}

void CLocMask::FillBox(const CRect& r) {
  if (r.right <= r.left || r.bottom <= r.top || !image_) return;
  const int top = std::max(r.top, 0), bottom = std::min(r.bottom, image_->height);
  if (coverLines_) {
    SetRows(top, bottom, r.left, r.right);
    return;
  }
  for (int y = top; y < bottom; ++y) FillRowSpan(y, r.left, r.right);
}

void CLocMask::FillBoxInto(const CRect& r, int layer) {
  if (layer == 0) {
    FillBox(r);
    return;
  }
  if (layer != 1 || !image_ || image_->width <= 0 || image_->height <= 0) return;
  const int left = std::max(r.left, 0), right = std::min(r.right, image_->width);
  const int top = std::max(r.top, 0), bottom = std::min(r.bottom, image_->height);
  if (right <= left || bottom <= top) return;
  const size_t width = static_cast<size_t>(image_->width);
  // The plane is allocated only after clipping, so a box off the page costs no memory. Unlike the
  // image it runs top-down without row padding: (x, y) is at y * width + x. Line boxes are not
  // spared here.
  if (layer_.empty()) layer_.assign(width * static_cast<size_t>(image_->height), 0);
  for (int y = top; y < bottom; ++y)
    std::fill_n(layer_.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * width + size_t(left)),
                right - left, uint8_t{1});
}

bool CLocMask::IsMarkedInLayer(int x, int y) const {
  if (layer_.empty() || !image_ || x < 0 || y < 0 || x >= image_->width || y >= image_->height) return false;
  return layer_[static_cast<size_t>(y) * static_cast<size_t>(image_->width) + static_cast<size_t>(x)] != 0;
}

void CLocMask::SetRows(int top, int bottom, int x0, int x1) { Rows(true, top, bottom, x0, x1); }

void CLocMask::Rows(bool set, int top, int bottom, int x0, int x1) {
  if (!image_ || !image_->bits) return;
  top = std::max(top, 0);
  bottom = std::min(bottom, image_->height);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, image_->width);
  if (x1 <= x0 || bottom <= top) return;
  // The same bits in every row: the masks are worked out once (rows are stored bottom-up).
  SettleBeforeWrite();
  const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  MarkWritten(top, bottom, b0, b1);
  const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (x0 & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
  const std::ptrdiff_t stride = image_->stride;
  uint8_t* line = image_->bits + static_cast<std::ptrdiff_t>(image_->height - 1 - top) * stride;
  auto apply = [set](uint8_t& byte, uint8_t mask) {
    byte = set ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  };
  if (b0 == b1) {
    const uint8_t mask = static_cast<uint8_t>(firstMask & lastMask);
    for (int y = top; y < bottom; ++y, line -= stride) apply(line[b0], mask);
    return;
  }
  const size_t middle = static_cast<size_t>(b1 - b0 - 1);
  const int fill = set ? 0xFF : 0x00;
  for (int y = top; y < bottom; ++y, line -= stride) {
    apply(line[b0], firstMask);
    if (middle > 0) std::memset(line + b0 + 1, fill, middle);
    apply(line[b1], lastMask);
  }
}

void CLocMask::CopyBox(const CRect& r, const uint8_t* otherBits) {
  if (!image_ || !otherBits) return;
  const int top = std::max(r.top, 0), bottom = std::min(r.bottom, image_->height);
  for (int y = top; y < bottom; ++y) CopySpan(y, r.left, r.right, otherBits);
}

// Blackens the whole of each box, margin included, not just the pixels erased from it. The + 1 is
// needed because a box includes its bottom row while Rows excludes its end.
void CLocMask::RestoreLines() {
  for (const CRect& b : lineBoxes_) {
    if (b.bottom == INT_MAX) continue;  // (no row below it to end at)
    Rows(false, b.top, b.bottom + 1, b.left, b.right);
  }
}

// Fills, row by row, the area between a top edge running from top0 to top1 and a bottom edge from
// bottom0 to bottom1. A row that crosses neither edge is filled from x0 to x1.
void CLocMask::FillBand(int x0, int top0, int bottom0, int x1, int top1, int bottom1) {
  const int w = x1 - x0;
  if (w <= 0) return;
  // Crossing of the edge (x0, ya) .. (x1, yb) with row y, as an offset from x0; -1 when the
  // edge is level or the row lies outside it.
  auto crossing = [w](int ya, int yb, int y) -> long long {
    if (ya == yb || y < std::min(ya, yb) || y > std::max(ya, yb)) return -1;
    // Over 10 columns, an edge from row 5 up to row 0 meets row 2 at 10 - 2 * 10 / 5 = 6; one from
    // row 0 down to row 5 meets it at 4. The product is taken in 64 bits, as it could overflow an
    // int.
    if (yb < ya) return w - (static_cast<long long>(y - yb) * w) / (ya - yb);
    return (static_cast<long long>(y - ya) * w) / (yb - ya);
  };
  const int from = std::min(top0, top1), to = std::max(bottom0, bottom1);
  for (int y = from; y < to; ++y) {
    const long long ct = crossing(top0, top1, y), cb = crossing(bottom0, bottom1, y);
    long long a = x0, b = x1;
    if (ct >= 0 && cb >= 0) {
      a = x0 + std::min(ct, cb);
      b = x0 + std::max(ct, cb);
    } else if (ct >= 0) {
      if (top1 < top0) a = x0 + ct;  // rising top edge: band to its right
      else b = x0 + ct;              // falling top edge: band to its left
    } else if (cb >= 0) {
      if (bottom1 > bottom0) a = x0 + cb;  // falling bottom edge: band to its right
      else b = x0 + cb;                    // rising bottom edge: band to its left
    }
    b = std::min<long long>(b, x1);
    FillRowSpan(y, static_cast<int>(a), static_cast<int>(b));
  }
}

}  // namespace cant::recog
