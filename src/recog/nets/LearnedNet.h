#pragma once
// The learned nets: every net has the same shape (29 x 29 input, two 5 x 5 stride-2
// convolutions of 6 and 50 maps, 100 hidden units, N outputs, tanh everywhere) and differs
// only in its outputs, their labels and its weight table.
#include "recog/nets/Image.h"

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace duzirir {

// Result of ClassifyBest: the box, the best label and the margin to the runner-up.
struct SymbolData {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int label = 0;
  float score = 0.0f;
};

struct SymbolCandidate {
  int label = 0;
  float score = 0.0f;
  int flags = 0;
};

// A box with a candidate list whose length the creator fixes; Classify fills the candidates.
struct ComplexSymbolData {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<SymbolCandidate> candidates;

  ComplexSymbolData() = default;
  ComplexSymbolData(int bx, int by, int bw, int bh, int k)
      : x(bx), y(by), width(bw), height(bh), candidates(static_cast<std::size_t>(k < 0 ? 0 : k)) {}
};

// The activation of every unit: the hyperbolic tangent in 32-bit floats (within a few units in
// the last place of the exact value), written so that a run of units is computed side by side.
// The trainer uses the same function, so trained tables and the runtime agree bit for bit.
inline float NetTanh(float x) {
  const float a = std::fabs(x);
  // |x| < 0.55: odd series x + x^3 p(x^2).
  const float z = a * a;
  float q = 0.00059002744f;
  q = q * z + -0.0014558344f;
  q = q * z + 0.0035921280f;
  q = q * z + -0.0088632355f;
  q = q * z + 0.021869488f;
  q = q * z + -0.053968254f;
  q = q * z + 0.13333334f;
  q = q * z + -0.33333334f;
  const float small = a + a * (z * q);
  // Otherwise 1 - 2 / (e^(2|x|) + 1), with e^(2|x|) = 2^n 2^f.
  const float t = (a < 10.0f ? a : 10.0f) * 2.8853900817779268f;
  const int n = static_cast<int>(t + 0.5f);
  const float f = t - static_cast<float>(n);
  float e = 1.5252734e-5f;
  e = e * f + 1.5403530e-4f;
  e = e * f + 1.3333558e-3f;
  e = e * f + 9.6181291e-3f;
  e = e * f + 5.5504109e-2f;
  e = e * f + 0.24022651f;
  e = e * f + 0.69314718f;
  e = e * f + 1.0f;
  const float ex = e * std::bit_cast<float>((n + 127) << 23);
  const float large = 1.0f - 2.0f / (ex + 1.0f);
  const float r = a < 0.55f ? small : large;
  return std::copysign(r, x);
}

inline constexpr int kNetInputSize = 29;
inline constexpr int kNetInputCount = kNetInputSize * kNetInputSize;

// Rows of a layer's transposed weights are padded with zeros to a multiple of 8 units.
constexpr int PaddedUnits(int n) { return (n + 7) / 8 * 8; }

// The weights of one convolution layer. The table's order is [map][in map][kx][ky]; wt holds
// the same values as [in map][kx][ky][map] (inMaps * kernelX * kernelY rows of
// PaddedUnits(maps) floats), so that a pass can run all maps of one position side by side
// while each unit still sums its connections in table order.
struct ConvWeights {
  int maps = 0, outX = 0, outY = 0, kernelX = 0, kernelY = 0, inMaps = 0, inX = 0, inY = 0;
  int strideX = 0, strideY = 0;
  const float* wt = nullptr;
  const float* biases = nullptr;  // maps floats
};

// The weights of a fully connected layer: the table's order is [unit][input], wt is
// [input][unit] (inputCount rows of PaddedUnits(unitCount) floats).
struct FullWeights {
  int unitCount = 0, inputCount = 0;
  const float* wt = nullptr;
  const float* biases = nullptr;  // unitCount floats
};

// A net's four layers. Their arrays are either the program's own read-only tables, stored in
// this layout when the program is built, or the arrays of a table parsed at run time.
struct NetWeights {
  NetWeights() = default;
  NetWeights(const NetWeights&) = delete;
  NetWeights& operator=(const NetWeights&) = delete;
  ConvWeights conv1, conv2;
  FullWeights full1, output;
  // Weights and biases of the four layers when parsed; empty when they are read in place.
  std::vector<float> owned[8];
};

// True when the layers chain: one 29 x 29 input map, every convolution window inside its
// input, and each layer reading exactly the outputs of the one below it.
bool LayersChain(const NetWeights& net);

// Parses a weight table; raises FileReadException when it is short, a reserved header value is
// not 0, or the layer shapes do not chain (a layer reading outside the one below it).
std::shared_ptr<const NetWeights> ParseWeightTable(const float* table, long count);

// The working memory of a forward pass (the input, the hidden layers' outputs, the sums of one
// position and the window it reads). The nets of one engine share one, sized when a net is
// loaded for the largest net it serves: a pass allocates nothing, and an engine's dozen nets
// touch the memory of one.
struct NetScratch {
  std::vector<float> input, conv1, conv2, full1, acc, gathered;
  // Grows the buffers (never shrinks them) to what the net's passes need.
  void Fit(const NetWeights& net);
};

class ConvolutionLayer {
 public:
  void Reset(std::shared_ptr<const NetWeights> holder, const ConvWeights* weights);
  // in: inMaps x inX x inY values in [map][x][y] order; fills out (maps x outX x outY values)
  // in [map][x][y] order. acc: room for PaddedUnits(maps) floats, gathered for
  // inMaps x kernelX x kernelY.
  void Forward(const float* in, float* out, float* acc, float* gathered) const;
  const ConvWeights* weights() const { return w_; }

 private:
  std::shared_ptr<const NetWeights> holder_;
  const ConvWeights* w_ = nullptr;
};

class FullLayer {
 public:
  void Reset(std::shared_ptr<const NetWeights> holder, const FullWeights* weights);
  // Fills out (unitCount floats); acc: room for PaddedUnits(unitCount) floats.
  void Forward(const float* in, float* out, float* acc) const;
  const FullWeights* weights() const { return w_; }

 private:
  std::shared_ptr<const NetWeights> holder_;
  const FullWeights* w_ = nullptr;
};

// Crops the box from channel 0 of the page (outside pixels read 0) and fits it to the
// 29 x 29 canvas. Returns 29 x 29 grey bytes, row after row (index y * 29 + x).
std::vector<std::uint8_t> NormaliseBoxPixels(const Image& page, int x, int y, int width, int height);
// The net input of a normalised canvas: 1 - p / 128 in [column][row] order (index x * 29 + y).
void CanvasToInput(const std::uint8_t* canvas, float* input);

class LearnedNet {
 public:
  LearnedNet(const LearnedNet&) = delete;
  LearnedNet& operator=(const LearnedNet&) = delete;
  virtual ~LearnedNet();

  // Parses the net's weight table into the four layers; raises FileReadException on a bad
  // table, leaving the net as it was.
  virtual bool Load();
  virtual void Classify(const Image& page, ComplexSymbolData& data);
  virtual void ClassifyBest(const Image& page, int x, int y, int width, int height, SymbolData& result);
  virtual int GetOutputCount() const = 0;
  virtual int GetLabel(int output) const = 0;
  virtual std::string GetFileName() const = 0;
  virtual int GetWeightCount() const = 0;
  virtual const float* GetWeights() const = 0;

  bool IsLoaded() const { return loaded_; }
  // Reads every page of the loaded net's weights once: those read in place from the
  // program's data are then mapped before its first question (each page of them would fault
  // in on first read). Nothing when not loaded.
  void TouchWeights() const;
  // Runs the net's passes in this working memory (shared with other nets of one thread);
  // without one the net makes its own when it is loaded.
  void UseScratch(std::shared_ptr<NetScratch> scratch);
  // The four layers' weights; null before the first Load.
  const NetWeights* weights() const { return weights_.get(); }
  // Runs the four layers on a ready input (29 x 29 values, [column][row]); returns the
  // output layer's values.
  const std::vector<float>& Forward(const float* input);
  // The same on a box of the page.
  const std::vector<float>& ForwardBox(const Image& page, int x, int y, int width, int height);

 protected:
  LearnedNet() = default;
  // Label of output i from a net's label table; 0 past its end.
  static int LabelFrom(const int* labels, int count, int output) {
    return output >= 0 && output < count ? labels[output] : 0;
  }

 private:
  struct Ranked {
    int label;
    float output;
  };
  std::vector<Ranked> Rank();

  ConvolutionLayer conv1_;
  ConvolutionLayer conv2_;
  FullLayer full1_;
  FullLayer output_;
  bool loaded_ = false;
  std::shared_ptr<const NetWeights> weights_;
  std::shared_ptr<NetScratch> scratch_;
  std::vector<float> outputs_;  // the output layer's values
};

}  // namespace duzirir
