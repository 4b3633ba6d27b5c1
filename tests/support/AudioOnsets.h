#pragma once
// A small onset detector for rendered audio in tests: finds where notes start in
// interleaved PCM by the rise of short-window energy of the signal's first difference
// (attacks are broadband), and measures energy over stretches of time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace cant::test {

struct AudioClip {
  int sampleRate = 44100;
  int channels = 2;
  std::vector<float> samples;  // interleaved

  size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  float Mono(size_t frame) const {
    float s = 0;
    for (int c = 0; c < channels; ++c) s += samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    return s / static_cast<float>(channels);
  }
  // Root-mean-square level between two times in seconds.
  double Rms(double from, double to) const {
    const size_t a = static_cast<size_t>(std::max(0.0, from) * sampleRate);
    const size_t b = std::min(Frames(), static_cast<size_t>(std::max(0.0, to) * sampleRate));
    if (b <= a) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double{Mono(i)} * Mono(i);
    return std::sqrt(sum / static_cast<double>(b - a));
  }
};

// Onset times in seconds. A 1 ms window is an onset when its difference energy exceeds
// `ratio` times the quietest window of the preceding 30 ms and an absolute floor; onsets
// closer than `refractory` seconds to the previous one are merged.
inline std::vector<double> DetectOnsets(const AudioClip& clip, double ratio = 8.0, double floor = 1e-7,
                                        double refractory = 0.1) {
  const size_t window = static_cast<size_t>(std::max(1, clip.sampleRate / 1000));
  const size_t frames = clip.Frames();
  std::vector<double> energy(frames / window, 0.0);
  for (size_t w = 0; w < energy.size(); ++w) {
    double e = 0;
    for (size_t i = w * window; i < (w + 1) * window; ++i) {
      const double d = i > 0 ? double{clip.Mono(i)} - clip.Mono(i - 1) : 0.0;
      e += d * d;
    }
    energy[w] = e / static_cast<double>(window);
  }
  std::vector<double> onsets;
  double last = -1e9;
  for (size_t w = 1; w < energy.size(); ++w) {
    double quietest = energy[w - 1];
    for (size_t k = w >= 30 ? w - 30 : 0; k < w; ++k) quietest = std::min(quietest, energy[k]);
    const double t = static_cast<double>(w * window) / clip.sampleRate;
    if (energy[w] > floor && energy[w] > ratio * std::max(quietest, floor / ratio) && t - last > refractory) {
      onsets.push_back(t);
      last = t;
    }
  }
  return onsets;
}

}  // namespace cant::test
