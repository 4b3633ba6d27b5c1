#pragma once
// Trainer for the one net shape of the engine: 29 x 29 input, two 5 x 5 stride-2 convolutions
// (6 and 50 maps), 100 hidden units, N outputs, tanh everywhere; mean squared error against
// targets of +-1, mini-batch SGD with momentum. Deterministic for a seed whatever the number
// of threads: a batch is split into fixed shards whose gradients are added in shard order.
#include "recog/nets/LearnedNet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cant::nets_training {

// A normalised net input (29 x 29 grey bytes, row after row, as the runtime's normaliser makes
// it) and its output index; -1 means "none of these" (all targets -1).
struct Sample {
  std::array<std::uint8_t, duzirir::kNetInputCount> canvas{};
  int cls = -1;
};

// Weights kept with the maps (or units) of one tap side by side: conv [tap][map],
// full [input][unit]. The table writer puts them back into table order.
template <class T>
struct Params {
  int n = 0;
  std::vector<T> c1w, c1b, c2w, c2b, f1w, f1b, ow, ob;

  void Resize(int outputs);
  void Zero();
  std::vector<std::vector<T>*> Blocks();
  std::vector<const std::vector<T>*> Blocks() const;
  void InitRandom(std::uint64_t seed);
};

extern template struct Params<float>;
extern template struct Params<double>;

// The exact table bytes (floats) of the engine's weight-table format.
std::vector<float> WriteTable(const Params<float>& p);
Params<float> ReadTable(const std::vector<float>& table);  // throws on a malformed table

template <class T>
struct Workspace {
  std::vector<T> in, a1, a2, h, o, d1, d2, dh, dout, da1, da2;
  Workspace();
};

// One forward and backward pass; adds the gradient of 0.5 * sum (o - t)^2 to grad (when not
// null) and returns that loss. outputs receives the net's outputs.
// flatSpot is added to the derivative of the output units' tanh when back-propagating: with
// many outputs pushed to -1, a plain gradient lets an output saturate for good (its derivative
// vanishes) and its class is never answered again. 0 gives the exact gradient.
template <class T>
T ForwardBackward(const Params<T>& p, const Sample& s, Workspace<T>& ws, Params<T>* grad, T flatSpot = 0);

struct TrainConfig {
  std::uint64_t seed = 1;
  long samples = 200000;  // total training samples drawn
  int batch = 32;
  int shards = 8;  // fixed, independent of threads
  int threads = 3;
  double lr = 0.02;
  double lrEnd = 0.002;
  double momentum = 0.9;
  double flatSpot = 0.1;
};

// Makes the sample with a given index of the training stream; must be safe to call from
// several threads at once.
using SampleMaker = std::function<void(std::uint64_t seed, Sample& out)>;
using Progress = std::function<void(long step, long steps, double meanLoss)>;

void Train(const TrainConfig& cfg, const SampleMaker& make, Params<float>& p, const Progress& progress);

std::uint64_t Mix(std::uint64_t a, std::uint64_t b);

}  // namespace cant::nets_training
