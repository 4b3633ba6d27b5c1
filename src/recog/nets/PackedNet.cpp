/*
 * Turns a parsed net into one relocatable block of words and back into a view of it. Pack writes
 * the fixed header and appends the arrays behind it, recording each array's place as a word offset
 * from the block's start. View checks the header, bounds and shapes, then points the layers into
 * the block without copying weights. The Put and Get functions must agree on field order, and a
 * change of layout needs a new kVersion so that older blocks are refused.
 */
#include "recog/nets/PackedNet.h"

#include <cstring>

namespace duzirir::packed {

namespace {

// Header words: magic, version, table floats, block words, then conv1 and conv2 (14 words
// each), full1 and output (6 words each); the rest is 0.
constexpr int kConvAt[2] = {4, 18};
// The ranges abut: 4 + 14 = 18, 18 + 14 = 32, 32 + 6 = 38, and the last ends at 44 of the 64
// words.
constexpr int kFullAt[2] = {32, 38};

std::uint32_t Word(int v) { return static_cast<std::uint32_t>(v); }

class Writer {
 public:
  Writer() : block_(kHeaderWords, 0u) {}
  // Appends n floats at the next aligned place; returns their offset in words.
  int Append(const float* v, int n) {
    // Rounds the end up to a multiple of 16 words. With 6 maps and a 5 x 5 kernel on one input
    // map, conv1's weights take 25 * 8 = 200 words from 64 to 264, so its biases start at 272.
    block_.resize((block_.size() + kAlignWords - 1) / kAlignWords * kAlignWords, 0u);
    const int at = static_cast<int>(block_.size());
    block_.resize(block_.size() + static_cast<std::size_t>(n), 0u);
    if (n > 0) std::memcpy(block_.data() + at, v, sizeof(float) * static_cast<std::size_t>(n));
    return at;
  }
  std::uint32_t& Header(int i) { return block_[static_cast<std::size_t>(i)]; }
  std::vector<std::uint32_t> Take() {
    // The total length is known only after the last Append, so word 3 is filled here. The block is
    // moved out, which ends the writer's use.
    block_.resize((block_.size() + kAlignWords - 1) / kAlignWords * kAlignWords, 0u);
    block_[3] = Word(static_cast<int>(block_.size()));
    return std::move(block_);
  }

 private:
  std::vector<std::uint32_t> block_;
};

void PutConv(Writer& w, int at, const ConvWeights& c) {
  const int wtCount = c.inMaps * c.kernelX * c.kernelY * PaddedUnits(c.maps);
  const int fields[] = {c.maps, c.outX, c.outY, c.kernelX, c.kernelY, c.inMaps, c.inX, c.inY, c.strideX, c.strideY};
  for (int i = 0; i < 10; ++i) w.Header(at + i) = Word(fields[i]);
  // Append may reallocate the block, so it has to finish before Header yields its reference.
  // Assignment evaluates its right side first since C++17, which this line relies on.
  w.Header(at + 10) = Word(w.Append(c.wt, wtCount));
  w.Header(at + 11) = Word(wtCount);
  w.Header(at + 12) = Word(w.Append(c.biases, c.maps));
  w.Header(at + 13) = Word(c.maps);
}

void PutFull(Writer& w, int at, const FullWeights& f) {
  const int wtCount = f.inputCount * PaddedUnits(f.unitCount);
  w.Header(at) = Word(f.unitCount);
  w.Header(at + 1) = Word(f.inputCount);
  w.Header(at + 2) = Word(w.Append(f.wt, wtCount));
  w.Header(at + 3) = Word(wtCount);
  w.Header(at + 4) = Word(w.Append(f.biases, f.unitCount));
  w.Header(at + 5) = Word(f.unitCount);
}

// Reads the header of a block of `words` words; an array must lie inside the block, start
// aligned and have the length its layer's shape gives.
class Reader {
 public:
  Reader(const std::uint32_t* block, long words) : block_(block), words_(words) {}
  int Int(int i) const { return static_cast<int>(static_cast<std::int32_t>(block_[i])); }
  // A failure is remembered in ok_, so View can read all layers and test once at the end.
  // Comparing count with words_ - offset also refuses an offset past the end: the difference is
  // then negative, while expected is positive.
  const float* Array(int offsetAt, int countAt, long expected) {
    const long offset = Int(offsetAt), count = Int(countAt);
    if (offset < kHeaderWords || offset % kAlignWords != 0 || count != expected || count > words_ - offset) {
      ok_ = false;
      return nullptr;
    }
    return reinterpret_cast<const float*>(block_ + offset);
  }
  bool ok() const { return ok_; }

 private:
  const std::uint32_t* block_;
  long words_;
  bool ok_ = true;
};

void GetConv(Reader& r, int at, ConvWeights& c) {
  int* fields[] = {&c.maps, &c.outX, &c.outY, &c.kernelX, &c.kernelY, &c.inMaps, &c.inX, &c.inY, &c.strideX, &c.strideY};
  for (int i = 0; i < 10; ++i) *fields[i] = r.Int(at + i);
  // The shape is checked before it sizes the arrays. This exit leaves ok_ true and the pointers
  // null, so the refusal rests on the zero map count alone.
  if (c.maps <= 0 || c.inMaps <= 0 || c.kernelX <= 0 || c.kernelY <= 0 || c.maps > (1 << 20) ||
      static_cast<long>(c.inMaps) * c.kernelX * c.kernelY > (1L << 24)) {
    c.maps = 0;  // LayersChain refuses it
    return;
  }
  c.wt = r.Array(at + 10, at + 11, static_cast<long>(c.inMaps) * c.kernelX * c.kernelY * PaddedUnits(c.maps));
  c.biases = r.Array(at + 12, at + 13, c.maps);
}

void GetFull(Reader& r, int at, FullWeights& f) {
  f.unitCount = r.Int(at);
  f.inputCount = r.Int(at + 1);
  // These limits keep the expected length at or below 2^44, which fits a 64-bit long.
  if (f.unitCount <= 0 || f.inputCount <= 0 || f.unitCount > (1 << 20) || f.inputCount > (1 << 24)) {
    f.unitCount = 0;  // LayersChain refuses it
    return;
  }
  f.wt = r.Array(at + 2, at + 3, static_cast<long>(f.inputCount) * PaddedUnits(f.unitCount));
  f.biases = r.Array(at + 4, at + 5, f.unitCount);
}

}  // namespace

std::vector<std::uint32_t> Pack(const NetWeights& net, long tableCount) {
  Writer w;
  w.Header(0) = kMagic;
  w.Header(1) = kVersion;
  w.Header(2) = Word(static_cast<int>(tableCount));
  PutConv(w, kConvAt[0], net.conv1);
  PutConv(w, kConvAt[1], net.conv2);
  PutFull(w, kFullAt[0], net.full1);
  PutFull(w, kFullAt[1], net.output);
  return w.Take();
}

std::shared_ptr<const NetWeights> View(const void* block, std::size_t bytes, long tableCount) {
  if (!block || bytes < sizeof(std::uint32_t) * kHeaderWords) return nullptr;
  // Its words are read in place.
  if (reinterpret_cast<std::uintptr_t>(block) % alignof(std::uint32_t) != 0) return nullptr;
  const auto* words = static_cast<const std::uint32_t*>(block);
  const long available = static_cast<long>(bytes / sizeof(std::uint32_t));
  if (words[0] != kMagic || words[1] != kVersion || static_cast<long>(words[2]) != tableCount) return nullptr;
  // The block may be followed by spare bytes, but its arrays are held to its own recorded length,
  // not to the bytes available.
  const long count = static_cast<long>(words[3]);
  if (count < kHeaderWords || count > available) return nullptr;
  auto net = std::make_shared<NetWeights>();
  Reader r(words, count);
  GetConv(r, kConvAt[0], net->conv1);
  GetConv(r, kConvAt[1], net->conv2);
  GetFull(r, kFullAt[0], net->full1);
  GetFull(r, kFullAt[1], net->output);
  if (!r.ok() || !LayersChain(*net)) return nullptr;
  return net;
}

}  // namespace duzirir::packed
