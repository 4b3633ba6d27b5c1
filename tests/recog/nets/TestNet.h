#pragma once
// A net over a weight table made by the test.
#include "recog/nets/LearnedNet.h"

#include <cmath>
#include <random>
#include <vector>

namespace nets_test {

class TableNet : public duzirir::LearnedNet {
 public:
  explicit TableNet(std::vector<float> table, std::vector<int> labels = {})
      : table_(std::move(table)), labels_(std::move(labels)) {}
  int GetOutputCount() const override { return static_cast<int>(labels_.size()); }
  int GetLabel(int i) const override { return LabelFrom(labels_.data(), static_cast<int>(labels_.size()), i); }
  std::string GetFileName() const override { return "test"; }
  int GetWeightCount() const override { return static_cast<int>(table_.size()); }
  const float* GetWeights() const override { return table_.data(); }
  std::vector<float> table_;
  std::vector<int> labels_;
};

// A table of the standard shape with n outputs; fill(i) gives the value of weight i of each
// block, output biases from outBias.
template <class Fill>
std::vector<float> MakeTable(int n, Fill fill, const std::vector<float>& outBias = {}) {
  std::vector<float> t;
  auto put = [&](float v) { t.push_back(v); };
  for (float v : {6, 13, 13, 5, 5, 1, 29, 29, 0}) put(v);
  for (int i = 0; i < 150 + 6; ++i) put(fill());
  for (float v : {50, 5, 5, 5, 5, 6, 13, 13, 0}) put(v);
  for (int i = 0; i < 7500 + 50; ++i) put(fill());
  for (float v : {100, 1250, 0}) put(v);
  for (int i = 0; i < 125100; ++i) put(fill());
  put(static_cast<float>(n));
  put(100);
  put(0);
  for (int u = 0; u < n; ++u) {
    for (int j = 0; j < 100; ++j) put(fill());
    put(u < static_cast<int>(outBias.size()) ? outBias[u] : fill());
  }
  return t;
}

inline std::vector<float> RandomTable(int n, unsigned seed, float scale = 0.2f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-scale, scale);
  return MakeTable(n, [&] { return d(rng); });
}

}  // namespace nets_test
