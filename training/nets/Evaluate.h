#pragma once
// Held-out evaluation of a net through the runtime's own normaliser and forward pass.
#include "Samplers.h"

#include "recog/nets/LearnedNet.h"

#include <string>
#include <vector>

namespace cant::nets_training {

inline constexpr std::uint64_t kHeldOutSeed = 0x5EED0001;
// The small held-out set that the build's check regenerates.
inline constexpr std::uint64_t kCheckSeed = 0xC1C1C1C1;
inline constexpr long kCheckSamples = 400;

// A net over a table in memory.
class MemoryNet : public duzirir::LearnedNet {
 public:
  MemoryNet(const std::string& name, std::vector<float> table);
  int GetOutputCount() const override;
  int GetLabel(int i) const override;
  std::string GetFileName() const override { return name_; }
  int GetWeightCount() const override { return static_cast<int>(table_.size()); }
  const float* GetWeights() const override { return table_.data(); }

 private:
  std::string name_;
  std::vector<float> table_;
};

struct EvalResult {
  long samples = 0;        // samples with a class (not "none of these")
  long correct = 0;
  double accuracy = 0;     // correct / samples
  long rejects = 0;        // reject-class samples
  long falseAccepts = 0;   // reject samples answered with a symbol
  double falseAcceptRate = 0;
  long positives = 0;      // non-reject samples
  long missed = 0;         // non-reject samples answered with the reject label
  long none = 0;           // "none of these" samples
  long noneConfident = 0;  // of those, answered with a margin of at least 0.5
  std::vector<std::vector<long>> confusion;  // [true output][answered output]
  std::vector<long> marginHist;  // 10 bins of the ClassifyBest score for correct answers
  std::vector<long> marginHistWrong;
  // Character net: the confusable groups l I 1 | and o O 0 apart.
  long confusableSamples = 0, confusableCorrect = 0;
  long otherSamples = 0, otherCorrect = 0;
  // Character net: correct when only the case of a letter whose small form is its capital
  // scaled down (c o s u v w x z) is wrong, or within l I 1 | and o O 0: the tight box that the
  // net sees carries no size, so those differ only by context.
  long shapeCorrect = 0;
  // Candidate scores (o + 1) / 2 as Classify reports them, at the character stage's thresholds:
  // best candidate at least 0.95 (right and wrong answers), runner-up at most 0.01.
  long topAbove95Right = 0, topAbove95Wrong = 0, secondBelow01 = 0;
};

// Evaluates net on count held-out samples from the stream of seed.
EvalResult Evaluate(duzirir::LearnedNet& net, const NetSampler& sampler, long count, std::uint64_t seed, int threads = 1);
// Evaluates the samples given.
EvalResult EvaluateSamples(duzirir::LearnedNet& net, const NetSampler& sampler, const std::vector<Sample>& samples);
std::vector<Sample> MakeSamples(const NetSampler& sampler, long count, std::uint64_t seed, Split split, int threads = 1);

std::string Report(const duzirir::LearnedNet& net, const EvalResult& r, bool full);

}  // namespace cant::nets_training
