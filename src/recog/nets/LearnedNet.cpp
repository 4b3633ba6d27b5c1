#include "recog/nets/LearnedNet.h"

#include "recog/nets/Exceptions.h"
#include "recog/nets/NetTables.h"
#include "recog/nets/PackedNet.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <map>
#include <mutex>

namespace duzirir {

namespace {

// out[m] = sum over t of w[t * stride + m] * g[t] for m < M, each sum taken in order
// t = 0, 1, ... with a rounding after every product and every addition (as the plain loop
// would). The units run side by side in register blocks; rows are padded to a multiple of 8.
template <int B>
inline int DotBlocks(const float* __restrict w, int stride, int M, const float* __restrict g, int T,
                     float* __restrict out, int m0) {
  for (; m0 + B <= M; m0 += B) {
    float acc[B] = {};
    const float* row = w + m0;
    for (int t = 0; t < T; ++t, row += stride) {
      const float v = g[t];
      for (int c = 0; c < B; ++c) acc[c] += row[c] * v;
    }
    for (int c = 0; c < B; ++c) out[m0 + c] = acc[c];
  }
  return m0;
}

void DotPortable(const float* w, int stride, int M, const float* g, int T, float* out) {
  int m0 = DotBlocks<16>(w, stride, M, g, T, out, 0);
  m0 = DotBlocks<4>(w, stride, M, g, T, out, m0);
  DotBlocks<1>(w, stride, M, g, T, out, m0);
}

#if defined(__x86_64__)
template <int NV>
__attribute__((target("avx2"))) inline void DotAvx2Block(const float* w, int stride, const float* g, int T, float* out) {
  __m256 acc[NV];
  for (int k = 0; k < NV; ++k) acc[k] = _mm256_setzero_ps();
  for (int t = 0; t < T; ++t, w += stride) {
    const __m256 v = _mm256_set1_ps(g[t]);
    // Multiply, then add: no fused multiply-add, so each step rounds like the plain loop.
    for (int k = 0; k < NV; ++k) acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(_mm256_loadu_ps(w + 8 * k), v));
  }
  for (int k = 0; k < NV; ++k) _mm256_storeu_ps(out + 8 * k, acc[k]);
}

__attribute__((target("avx2"))) void DotAvx2(const float* w, int stride, int M, const float* g, int T, float* out) {
  // stride is a multiple of 8 and out has room for it.
  int m0 = 0;
  for (; m0 < M; m0 += 64) {
    const int nv = std::min(8, (M - m0 + 7) / 8);
    switch (nv) {
      case 8: DotAvx2Block<8>(w + m0, stride, g, T, out + m0); break;
      case 7: DotAvx2Block<7>(w + m0, stride, g, T, out + m0); break;
      case 6: DotAvx2Block<6>(w + m0, stride, g, T, out + m0); break;
      case 5: DotAvx2Block<5>(w + m0, stride, g, T, out + m0); break;
      case 4: DotAvx2Block<4>(w + m0, stride, g, T, out + m0); break;
      case 3: DotAvx2Block<3>(w + m0, stride, g, T, out + m0); break;
      case 2: DotAvx2Block<2>(w + m0, stride, g, T, out + m0); break;
      default: DotAvx2Block<1>(w + m0, stride, g, T, out + m0); break;
    }
  }
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// out needs room for stride floats.
inline void Dot(const float* w, int stride, int M, const float* g, int T, float* out) {
#if defined(__x86_64__)
  if (kHaveAvx2) return DotAvx2(w, stride, M, g, T, out);
#endif
  DotPortable(w, stride, M, g, T, out);
}

// v[i] = tanh(b[i] + v[i]) over a run of units.
void Activate(const float* __restrict b, float* __restrict v, int n) {
  for (int i = 0; i < n; ++i) v[i] = NetTanh(b[i] + v[i]);
}

// v[i] = tanh(b + v[i]) over the units of one map.
void ActivateMap(float b, float* __restrict v, int n) {
  for (int i = 0; i < n; ++i) v[i] = NetTanh(b + v[i]);
}

// A built-in table whose packed layers cannot be read in place is parsed once per process and
// shared read-only by every engine. Each table is parsed outside the cache's lock, so engines
// starting together on several threads parse different tables side by side (a failed parse is
// tried again by the next caller).
std::shared_ptr<const NetWeights> CachedBuiltIn(const float* table, long count) {
  struct Entry {
    std::once_flag once;
    std::shared_ptr<const NetWeights> parsed;
  };
  static std::mutex mutex;
  static std::map<const float*, std::unique_ptr<Entry>> cache;
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<Entry>& e = cache[table];
    if (!e) e = std::make_unique<Entry>();
    entry = e.get();
  }
  std::call_once(entry->once, [&] { entry->parsed = ParseWeightTable(table, count); });
  return entry->parsed;
}

}  // namespace

void NetScratch::Fit(const NetWeights& net) {
  const auto grow = [](std::vector<float>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
  };
  const auto outputs = [](const ConvWeights& c) { return static_cast<std::size_t>(c.maps) * c.outX * c.outY; };
  const auto taps = [](const ConvWeights& c) { return static_cast<std::size_t>(c.inMaps) * c.kernelX * c.kernelY; };
  grow(input, kNetInputCount);
  grow(conv1, outputs(net.conv1));
  grow(conv2, outputs(net.conv2));
  grow(full1, static_cast<std::size_t>(net.full1.unitCount));
  grow(acc, static_cast<std::size_t>(std::max({PaddedUnits(net.conv1.maps), PaddedUnits(net.conv2.maps),
                                                PaddedUnits(net.full1.unitCount), PaddedUnits(net.output.unitCount)})));
  grow(gathered, std::max(taps(net.conv1), taps(net.conv2)));
}

void ConvolutionLayer::Reset(std::shared_ptr<const NetWeights> holder, const ConvWeights* weights) {
  holder_ = std::move(holder);
  w_ = weights;
}

void ConvolutionLayer::Forward(const float* in, float* out, float* acc, float* gathered) const {
  const ConvWeights& c = *w_;
  const int maps = c.maps;
  const int taps = c.inMaps * c.kernelX * c.kernelY;
  for (int x = 0; x < c.outX; ++x) {
    for (int y = 0; y < c.outY; ++y) {
      // The window of this position in connection order [in map][kx][ky].
      float* g = gathered;
      for (int i = 0; i < c.inMaps; ++i)
        for (int kx = 0; kx < c.kernelX; ++kx) {
          const float* col = in + (static_cast<std::size_t>(i) * c.inX + x * c.strideX + kx) * c.inY + y * c.strideY;
          for (int ky = 0; ky < c.kernelY; ++ky) *g++ = col[ky];
        }
      Dot(c.wt, PaddedUnits(maps), maps, gathered, taps, acc);
      for (int m = 0; m < maps; ++m) out[(static_cast<std::size_t>(m) * c.outX + x) * c.outY + y] = acc[m];
    }
  }
  const int units = c.outX * c.outY;
  for (int m = 0; m < maps; ++m) ActivateMap(c.biases[m], out + static_cast<std::size_t>(m) * units, units);
}

void FullLayer::Reset(std::shared_ptr<const NetWeights> holder, const FullWeights* weights) {
  holder_ = std::move(holder);
  w_ = weights;
}

void FullLayer::Forward(const float* in, float* out, float* acc) const {
  const FullWeights& f = *w_;
  Dot(f.wt, PaddedUnits(f.unitCount), f.unitCount, in, f.inputCount, acc);
  Activate(f.biases, acc, f.unitCount);
  std::copy(acc, acc + f.unitCount, out);
}

void CanvasToInput(const std::uint8_t* canvas, float* input) {
  for (int x = 0; x < kNetInputSize; ++x)
    for (int y = 0; y < kNetInputSize; ++y)
      input[x * kNetInputSize + y] = 1.0f - static_cast<float>(canvas[y * kNetInputSize + x]) / 128.0f;
}

LearnedNet::~LearnedNet() = default;

namespace {

// Reads a float of every 4 KB of n floats at p, and the last.
float TouchFloats(const float* p, std::size_t n) {
  constexpr std::size_t kStep = 4096 / sizeof(float);
  float sum = 0;
  if (!p || n == 0) return sum;
  for (std::size_t i = 0; i < n; i += kStep) sum += p[i];
  return sum + p[n - 1];
}

}  // namespace

void LearnedNet::TouchWeights() const {
  if (!loaded_ || !weights_) return;
  const NetWeights& w = *weights_;
  float sum = 0;
  // What a pass reads: rows of PaddedUnits(units) floats, the last up to its last unit.
  const auto rows = [](int rowCount, int units) -> std::size_t {
    if (rowCount <= 0 || units <= 0) return 0;
    return static_cast<std::size_t>(rowCount - 1) * static_cast<std::size_t>(PaddedUnits(units)) +
           static_cast<std::size_t>(units);
  };
  for (const ConvWeights* c : {&w.conv1, &w.conv2}) {
    sum += TouchFloats(c->wt, rows(c->inMaps * c->kernelX * c->kernelY, c->maps));
    sum += TouchFloats(c->biases, static_cast<std::size_t>(std::max(c->maps, 0)));
  }
  for (const FullWeights* f : {&w.full1, &w.output}) {
    sum += TouchFloats(f->wt, rows(f->inputCount, f->unitCount));
    sum += TouchFloats(f->biases, static_cast<std::size_t>(std::max(f->unitCount, 0)));
  }
  // (The reads must happen: the sum goes nowhere.)
  asm volatile("" : : "x"(sum));
}

bool LearnedNet::Load() {
  const float* table = GetWeights();
  const long count = GetWeightCount();
  std::shared_ptr<const NetWeights> parsed;
  if (tables::IsBuiltIn(table)) {
    // The built-in nets' layers are read in place from the program's read-only data.
    const tables::PackedRef packed = tables::FindPacked(table);
    parsed = packed::View(packed.data, packed.bytes, count);
    if (!parsed) parsed = CachedBuiltIn(table, count);
  } else {
    parsed = ParseWeightTable(table, count);
  }
  if (!scratch_) scratch_ = std::make_shared<NetScratch>();
  scratch_->Fit(*parsed);
  conv1_.Reset(parsed, &parsed->conv1);
  conv2_.Reset(parsed, &parsed->conv2);
  full1_.Reset(parsed, &parsed->full1);
  output_.Reset(parsed, &parsed->output);
  outputs_.assign(static_cast<std::size_t>(parsed->output.unitCount), 0.0f);
  weights_ = std::move(parsed);
  loaded_ = true;
  return loaded_;
}

void LearnedNet::UseScratch(std::shared_ptr<NetScratch> scratch) {
  if (!scratch) return;
  if (weights_) scratch->Fit(*weights_);
  scratch_ = std::move(scratch);
}

const std::vector<float>& LearnedNet::Forward(const float* input) {
  NetScratch& s = *scratch_;
  conv1_.Forward(input, s.conv1.data(), s.acc.data(), s.gathered.data());
  conv2_.Forward(s.conv1.data(), s.conv2.data(), s.acc.data(), s.gathered.data());
  full1_.Forward(s.conv2.data(), s.full1.data(), s.acc.data());
  output_.Forward(s.full1.data(), outputs_.data(), s.acc.data());
  return outputs_;
}

const std::vector<float>& LearnedNet::ForwardBox(const Image& page, int x, int y, int width, int height) {
  const std::vector<std::uint8_t> canvas = NormaliseBoxPixels(page, x, y, width, height);
  float* input = scratch_->input.data();
  CanvasToInput(canvas.data(), input);
  return Forward(input);
}

std::vector<LearnedNet::Ranked> LearnedNet::Rank() {
  std::vector<Ranked> ranked;
  ranked.reserve(outputs_.size());
  for (std::size_t i = 0; i < outputs_.size(); ++i) ranked.push_back({GetLabel(static_cast<int>(i)), outputs_[i]});
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.output > b.output; });
  return ranked;
}

void LearnedNet::ClassifyBest(const Image& page, int x, int y, int width, int height, SymbolData& result) {
  ForwardBox(page, x, y, width, height);
  const std::vector<Ranked> ranked = Rank();
  result.x = x;
  result.y = y;
  result.width = width;
  result.height = height;
  result.label = ranked.empty() ? 0 : ranked[0].label;
  // With a single output there is no runner-up to measure a margin against.
  float d = ranked.size() < 2 ? 0.0f : std::fabs(ranked[0].output - ranked[1].output);
  result.score = d < 1.05 ? d : 0.95f;
}

void LearnedNet::Classify(const Image& page, ComplexSymbolData& data) {
  ForwardBox(page, data.x, data.y, data.width, data.height);
  const std::vector<Ranked> ranked = Rank();
  const std::size_t k = std::min(ranked.size(), data.candidates.size());
  for (std::size_t j = 0; j < k; ++j) {
    data.candidates[j].label = ranked[j].label;
    data.candidates[j].score = (ranked[j].output + 1.0f) * 0.5f;
  }
}

}  // namespace duzirir
