/*
 * Measures how well a net answers generated samples and formats the result as text. Samples are
 * made in parallel from a seed, each is turned into net input and run forward, and the strongest
 * output is compared with the sample's class to fill the tallies of an EvalResult. Report only
 * reads those tallies, so one evaluation can be printed in short or in full. Classes are output
 * indices throughout; they become labels only for printing and for the character groups.
 */
#include "Evaluate.h"

#include "recog/nets/NetCatalog.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

namespace cant::nets_training {

MemoryNet::MemoryNet(const std::string& name, std::vector<float> table) : name_(name), table_(std::move(table)) {}

// The name has to be in the net catalogue, because the lookup's result is used directly here and
// in GetLabel.
int MemoryNet::GetOutputCount() const { return duzirir::FindNetInfo(name_)->outputs; }

int MemoryNet::GetLabel(int i) const {
  const auto* info = duzirir::FindNetInfo(name_);
  return LabelFrom(info->labels, info->outputs, i);
}

std::vector<Sample> MakeSamples(const NetSampler& sampler, long count, std::uint64_t seed, Split split, int threads) {
  std::vector<Sample> v(static_cast<std::size_t>(count));
  // Zero or a negative number becomes one thread; a stride of 0 in the loop below would not end.
  threads = std::max(1, threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      // Thread t makes samples t, t + threads and so on: with 4 threads and 10 samples, thread 1
      // makes 1, 5 and 9. No two threads write the same element, so no lock is needed, but Make
      // runs concurrently on one sampler. Seeding by index keeps the samples independent of the
      // thread count.
      for (long i = t; i < count; i += threads) sampler.Make(Mix(seed, static_cast<std::uint64_t>(i)), split, v[static_cast<std::size_t>(i)]);
    });
  // The threads write into v by reference, so all must finish before it is returned.
  for (auto& th : pool) th.join();
  return v;
}

EvalResult EvaluateSamples(duzirir::LearnedNet& net, const NetSampler& sampler, const std::vector<Sample>& samples) {
  EvalResult r;
  const int n = net.GetOutputCount();
  const int reject = sampler.RejectIndex();
  r.confusion.assign(n, std::vector<long>(n, 0));
  r.marginHist.assign(10, 0);
  r.marginHistWrong.assign(10, 0);
  const bool chars = std::string(sampler.NetName()) == "all";
  std::vector<float> in(duzirir::kNetInputCount);
  for (const Sample& s : samples) {
    duzirir::CanvasToInput(s.canvas.data(), in.data());
    const auto& out = net.Forward(in.data());
    // Ties go to the lower index. With a single output second stays -1, and the margin below
    // becomes 0.
    int best = 0, second = -1;
    for (int i = 1; i < n; ++i)
      if (out[i] > out[best]) best = i;
    for (int i = 0; i < n; ++i)
      if (i != best && (second < 0 || out[i] > out[second])) second = i;
    float margin = second < 0 ? 0.0f : std::fabs(out[best] - out[second]);
    if (margin >= 1.05f) margin = 0.95f;
    // A margin of 0.37 lands in bin 3. One of 1.02 would give 10, which the minimum brings back to
    // the last bin.
    const int bin = std::min(9, static_cast<int>(margin * 10));
    // These samples have no row in the confusion table and must leave before it is indexed; they
    // do not count towards accuracy either.
    if (s.cls < 0) {
      ++r.none;
      if (margin >= 0.5f) ++r.noneConfident;
      continue;
    }
    ++r.samples;
    ++r.confusion[s.cls][best];
    const bool ok = best == s.cls;
    if (ok) ++r.correct, ++r.marginHist[bin];
    else ++r.marginHistWrong[bin];
    // A negative index means that the net has no reject class, and these four tallies stay 0.
    if (reject >= 0) {
      if (s.cls == reject) {
        ++r.rejects;
        if (best != reject) ++r.falseAccepts;
      } else {
        ++r.positives;
        if (best == reject) ++r.missed;
      }
    }
    // Maps an output from -1 .. 1 onto 0 .. 1, so a score of 0.95 is an output of 0.9.
    const float topScore = (out[best] + 1.0f) * 0.5f;
    const float secondScore = second < 0 ? 0.0f : (out[second] + 1.0f) * 0.5f;
    if (topScore >= 0.95f) (ok ? r.topAbove95Right : r.topAbove95Wrong)++;
    if (secondScore <= 0.01f) ++r.secondBelow01;
    if (chars) {
      auto group = [](char ch) -> int {
        const std::string groups[] = {"cC", "oO0", "sS", "uU", "vV", "wW", "xX", "zZ", "lI1|", "',", "-_"};
        for (int g = 0; g < 11; ++g)
          if (groups[g].find(ch) != std::string::npos) return g;
        // A character outside the groups gets a negative number of its own, which matches only
        // itself: 'A' (65) gives -66.
        return -1 - static_cast<unsigned char>(ch);
      };
      // Labels of this net are character codes less 31, so label 34 is 'A'.
      const char truth = static_cast<char>(net.GetLabel(s.cls) + 31);
      const char said = static_cast<char>(net.GetLabel(best) + 31);
      if (group(truth) == group(said)) ++r.shapeCorrect;
      const char c = truth;
      // The true character alone decides the split; a wrong answer from the seven counts among the
      // others.
      const bool confusable = std::string("lI1|oO0").find(c) != std::string::npos;
      if (confusable) ++r.confusableSamples, r.confusableCorrect += ok;
      else ++r.otherSamples, r.otherCorrect += ok;
    }
  }
  r.accuracy = r.samples ? static_cast<double>(r.correct) / r.samples : 0;
  r.falseAcceptRate = r.rejects ? static_cast<double>(r.falseAccepts) / r.rejects : 0;
  return r;
}

EvalResult Evaluate(duzirir::LearnedNet& net, const NetSampler& sampler, long count, std::uint64_t seed, int threads) {
  return EvaluateSamples(net, sampler, MakeSamples(sampler, count, seed, Split::HeldOut, threads));
}

// The short form ends after the summary; full adds the tables and histograms.
std::string Report(const duzirir::LearnedNet& net, const EvalResult& r, bool full) {
  std::ostringstream o;
  char buf[256];
  std::snprintf(buf, sizeof buf, "accuracy %.4f (%ld/%ld)", r.accuracy, r.correct, r.samples);
  o << buf;
  if (r.rejects) {
    std::snprintf(buf, sizeof buf, "  false accepts %.4f (%ld/%ld)  missed %ld/%ld", r.falseAcceptRate, r.falseAccepts,
                  r.rejects, r.missed, r.positives);
    o << buf;
  }
  if (r.none) o << "  none-of-these answered with margin>=0.5: " << r.noneConfident << "/" << r.none;
  if (r.confusableSamples) {
    std::snprintf(buf, sizeof buf, "\n  without l I 1 | o O 0: %.4f (%ld)   those seven: %.4f (%ld)",
                  r.otherSamples ? double(r.otherCorrect) / r.otherSamples : 0.0, r.otherSamples,
                  double(r.confusableCorrect) / r.confusableSamples, r.confusableSamples);
    o << buf;
    std::snprintf(buf, sizeof buf, "\n  counting c/C o/O/0 s/S u/U v/V w/W x/X z/Z l/I/1/| '/, -/_ as one: %.4f",
                  r.samples ? double(r.shapeCorrect) / r.samples : 0.0);
    o << buf;
  }
  o << "\n";
  if (!full) return o.str();
  const int n = static_cast<int>(r.confusion.size());
  o << "per class (label: precision recall count)\n";
  for (int i = 0; i < n; ++i) {
    // Rows are true classes and columns answers, so precision divides by the column and recall by
    // the row. With 8 right, a row sum of 10 and a column sum of 16, precision is 0.5 and recall
    // 0.8.
    long tp = r.confusion[i][i], rowSum = 0, colSum = 0;
    for (int j = 0; j < n; ++j) rowSum += r.confusion[i][j], colSum += r.confusion[j][i];
    // Leaves out classes that neither occurred nor were answered.
    if (!rowSum && !colSum) continue;
    std::snprintf(buf, sizeof buf, "  %3d: %.3f %.3f %ld\n", net.GetLabel(i), colSum ? double(tp) / colSum : 0.0,
                  rowSum ? double(tp) / rowSum : 0.0, rowSum);
    o << buf;
  }
  o << "confusions (true -> answered: count)\n";
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j && r.confusion[i][j]) o << "  " << net.GetLabel(i) << " -> " << net.GetLabel(j) << ": " << r.confusion[i][j] << "\n";
  o << "margin histogram, correct answers (0.0-0.1 ... 0.9-):";
  for (long v : r.marginHist) o << " " << v;
  o << "\nmargin histogram, wrong answers:";
  for (long v : r.marginHistWrong) o << " " << v;
  long wrongAbove = 0;
  // Bins 5 to 9 hold the margins from 0.5 up.
  for (int b = 5; b < 10; ++b) wrongAbove += r.marginHistWrong[b];
  o << "\nwrong answers with margin >= 0.5: " << wrongAbove << "\n";
  o << "best candidate score >= 0.95: right " << r.topAbove95Right << ", wrong " << r.topAbove95Wrong
    << "; runner-up score <= 0.01: " << r.secondBelow01 << " of " << r.samples << "\n";
  return o.str();
}

}  // namespace cant::nets_training
