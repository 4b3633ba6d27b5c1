// Reading a net's weight table into the layout of the forward pass.
#include "recog/nets/LearnedNet.h"

#include <cmath>

namespace duzirir {

[[noreturn]] void ThrowFileRead();

namespace {

// Sequential reader over a table. A read past the end leaves its target untouched and clears ok.
class TableReader {
 public:
  TableReader(const float* table, long count) : p_(table), end_(table ? table + count : table) {}
  void Read(float& v) {
    if (p_ < end_) v = *p_++;
    else ok_ = false;
  }
  int ReadInt() {
    float v = 0.0f;
    Read(v);
    if (!std::isfinite(v) || v > 2.0e9f || v < -2.0e9f) ok_ = false, v = 0.0f;
    return static_cast<int>(v);  // truncation toward zero
  }
  long Remaining() const { return static_cast<long>(end_ - p_); }
  bool ok() const { return ok_; }

 private:
  const float* p_;
  const float* end_;
  bool ok_ = true;
};

bool WindowsInside(const ConvWeights& c) {
  if (c.maps <= 0 || c.outX <= 0 || c.outY <= 0 || c.kernelX <= 0 || c.kernelY <= 0 || c.inMaps <= 0 ||
      c.inX <= 0 || c.inY <= 0 || c.strideX < 0 || c.strideY < 0)
    return false;
  return (c.outX - 1) * static_cast<long>(c.strideX) + c.kernelX <= c.inX &&
         (c.outY - 1) * static_cast<long>(c.strideY) + c.kernelY <= c.inY;
}

void ReadConv(TableReader& r, ConvWeights& c, std::vector<float>& wt, std::vector<float>& biases) {
  c.maps = r.ReadInt();
  c.outX = r.ReadInt();
  c.outY = r.ReadInt();
  c.kernelX = r.ReadInt();
  c.kernelY = r.ReadInt();
  c.inMaps = r.ReadInt();
  c.inX = r.ReadInt();
  c.inY = r.ReadInt();
  const int reserved = r.ReadInt();
  if (!r.ok() || reserved != 0) ThrowFileRead();
  if (c.maps <= 0 || c.outX <= 0 || c.outY <= 0 || c.kernelX <= 0 || c.kernelY <= 0 ||
      c.inMaps <= 0 || c.inX <= 0 || c.inY <= 0)
    ThrowFileRead();
  c.strideX = c.outX > 1 ? (c.inX - c.kernelX) / (c.outX - 1) : 0;
  c.strideY = c.outY > 1 ? (c.inY - c.kernelY) / (c.outY - 1) : 0;
  // Every window must lie inside the input maps, or a pass would read past them.
  if (!WindowsInside(c)) ThrowFileRead();
  const long nw = static_cast<long>(c.maps) * c.inMaps * c.kernelX * c.kernelY;
  // A table too short for the sizes it claims is refused before anything is allocated.
  if (nw + c.maps > r.Remaining()) ThrowFileRead();
  // The table holds [map][in map][kx][ky]; it is read straight into the transposed form.
  const int taps = c.inMaps * c.kernelX * c.kernelY;
  const int stride = PaddedUnits(c.maps);
  wt.assign(static_cast<std::size_t>(taps) * stride, 0.0f);
  for (int m = 0; m < c.maps; ++m)
    for (int t = 0; t < taps; ++t) r.Read(wt[static_cast<std::size_t>(t) * stride + m]);
  biases.resize(static_cast<std::size_t>(c.maps));
  for (auto& v : biases) r.Read(v);
  if (!r.ok()) ThrowFileRead();
  c.wt = wt.data();
  c.biases = biases.data();
}

void ReadFull(TableReader& r, FullWeights& f, std::vector<float>& wt, std::vector<float>& biases) {
  f.unitCount = r.ReadInt();
  f.inputCount = r.ReadInt();
  const int reserved = r.ReadInt();
  if (!r.ok() || reserved != 0) ThrowFileRead();
  if (f.unitCount <= 0 || f.inputCount <= 0) ThrowFileRead();
  if (static_cast<long>(f.unitCount) * (f.inputCount + 1L) > r.Remaining()) ThrowFileRead();
  // The table holds each unit's weights, then its bias; read straight into the transposed form.
  const int stride = PaddedUnits(f.unitCount);
  wt.assign(static_cast<std::size_t>(f.inputCount) * stride, 0.0f);
  biases.resize(static_cast<std::size_t>(f.unitCount));
  for (int u = 0; u < f.unitCount; ++u) {
    for (int j = 0; j < f.inputCount; ++j) r.Read(wt[static_cast<std::size_t>(j) * stride + u]);
    r.Read(biases[static_cast<std::size_t>(u)]);
  }
  if (!r.ok()) ThrowFileRead();
  f.wt = wt.data();
  f.biases = biases.data();
}

}  // namespace

bool LayersChain(const NetWeights& net) {
  // The normaliser makes one 29 x 29 map, and each layer reads all of the one below it.
  const ConvWeights& c1 = net.conv1;
  const ConvWeights& c2 = net.conv2;
  if (!WindowsInside(c1) || !WindowsInside(c2)) return false;
  if (c1.inMaps != 1 || c1.inX != kNetInputSize || c1.inY != kNetInputSize) return false;
  if (c2.inMaps != c1.maps || c2.inX != c1.outX || c2.inY != c1.outY) return false;
  if (net.full1.unitCount <= 0 || net.output.unitCount <= 0) return false;
  if (net.full1.inputCount != c2.maps * c2.outX * c2.outY) return false;
  return net.output.inputCount == net.full1.unitCount;
}

std::shared_ptr<const NetWeights> ParseWeightTable(const float* table, long count) {
  auto net = std::make_shared<NetWeights>();
  TableReader r(table, count < 0 ? 0 : count);
  ReadConv(r, net->conv1, net->owned[0], net->owned[1]);
  ReadConv(r, net->conv2, net->owned[2], net->owned[3]);
  ReadFull(r, net->full1, net->owned[4], net->owned[5]);
  ReadFull(r, net->output, net->owned[6], net->owned[7]);
  if (!LayersChain(*net)) ThrowFileRead();
  return net;
}

}  // namespace duzirir
