/*
 * Trains a small two-convolution tanh network by momentum gradient descent and converts its
 * weights to and from a flat float table. The training loop gives each sample a seed mixed from
 * the run seed and the sample's index, has the caller's generator draw it, and runs a forward and
 * backward pass that adds into the gradient set of the sample's shard. Worker threads meet at a
 * barrier after every batch, where a single update changes the shared weights before the next
 * batch reads them. Parameters must be sized before they are initialised or trained.
 */
#include "Trainer.h"

#include <barrier>
#include <cmath>
#include <random>
#include <stdexcept>
#include <thread>

namespace cant::nets_training {

namespace {
constexpr int K = 5;
constexpr int IN = duzirir::kNetInputSize;  // 29
// Both convolutions use 5x5 windows with stride 2 and no padding, so the map sides follow from the
// input: (29 - 5) / 2 + 1 = 13, then (13 - 5) / 2 + 1 = 5.
constexpr int M1 = 6, S1 = 13;
constexpr int M2 = 50, S2 = 5;
constexpr int H = 100;
constexpr int A2 = M2 * S2 * S2;  // 1250
// The activation: in float exactly the runtime's, in double the library's.
inline float Act(float x) { return duzirir::NetTanh(x); }
inline double Act(double x) { return std::tanh(x); }

}  // namespace

// Multiplies, shifts and xors with wraparound modulo 2^64, so neighbouring sample indices give
// unrelated seeds while the same pair always gives the same one.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Sizes and zeroes all blocks. Weights are stored input first: the values one input or tap feeds
// to all maps or units lie next to each other, which lets the inner loops of ForwardBackward run
// over contiguous memory.
template <class T>
void Params<T>::Resize(int outputs) {
  n = outputs;
  c1w.assign(25 * M1, 0);
  c1b.assign(M1, 0);
  c2w.assign(150 * M2, 0);
  c2b.assign(M2, 0);
  f1w.assign(static_cast<std::size_t>(A2) * H, 0);
  f1b.assign(H, 0);
  ow.assign(static_cast<std::size_t>(H) * n, 0);
  ob.assign(n, 0);
}

template <class T>
void Params<T>::Zero() {
  for (auto* b : Blocks()) std::fill(b->begin(), b->end(), T(0));
}

// The block order is relied on by the update in Train, which walks weights, velocity and gradients
// in parallel by block number. The pointers refer to this object's own vectors.
template <class T>
std::vector<std::vector<T>*> Params<T>::Blocks() {
  return {&c1w, &c1b, &c2w, &c2b, &f1w, &f1b, &ow, &ob};
}
template <class T>
std::vector<const std::vector<T>*> Params<T>::Blocks() const {
  return {&c1w, &c1b, &c2w, &c2b, &f1w, &f1b, &ow, &ob};
}

// A uniform draw on [-r, r] has variance r * r / 3, so r = sqrt(3 / fanIn) gives 1 / fanIn; for
// 1250 inputs r is about 0.049. All blocks share one generator, so changing the fill order changes
// the weights a seed yields.
template <class T>
void Params<T>::InitRandom(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto fill = [&](std::vector<T>& v, int fanIn) {
    const double r = std::sqrt(3.0 / fanIn);
    std::uniform_real_distribution<double> d(-r, r);
    for (auto& x : v) x = static_cast<T>(d(rng));
  };
  fill(c1w, 25);
  fill(c2w, 150);
  fill(f1w, A2);
  fill(ow, H);
  std::fill(c1b.begin(), c1b.end(), T(0));
  std::fill(c2b.begin(), c2b.end(), T(0));
  std::fill(f1b.begin(), f1b.end(), T(0));
  std::fill(ob.begin(), ob.end(), T(0));
}

template struct Params<float>;
template struct Params<double>;

// The table is ordered by map or unit, the transpose of the memory layout, hence the swapped
// indices. Convolution biases follow all weights of their layer, but each full-layer unit is
// followed directly by its own bias. The parts before the output rows take 165 + 7559 + 125103 + 3
// = 132830 values, and each output adds 100 weights and a bias.
std::vector<float> WriteTable(const Params<float>& p) {
  std::vector<float> t;
  t.reserve(static_cast<std::size_t>(132830 + 101 * p.n));
  auto header = [&](std::initializer_list<float> v) { t.insert(t.end(), v); };
  header({6, 13, 13, 5, 5, 1, 29, 29, 0});
  for (int m = 0; m < M1; ++m)
    for (int tap = 0; tap < 25; ++tap) t.push_back(p.c1w[tap * M1 + m]);
  t.insert(t.end(), p.c1b.begin(), p.c1b.end());
  header({50, 5, 5, 5, 5, 6, 13, 13, 0});
  for (int m = 0; m < M2; ++m)
    for (int tap = 0; tap < 150; ++tap) t.push_back(p.c2w[tap * M2 + m]);
  t.insert(t.end(), p.c2b.begin(), p.c2b.end());
  header({100, 1250, 0});
  for (int u = 0; u < H; ++u) {
    for (int j = 0; j < A2; ++j) t.push_back(p.f1w[static_cast<std::size_t>(j) * H + u]);
    t.push_back(p.f1b[u]);
  }
  header({static_cast<float>(p.n), 100, 0});
  for (int u = 0; u < p.n; ++u) {
    for (int j = 0; j < H; ++j) t.push_back(p.ow[static_cast<std::size_t>(j) * p.n + u]);
    t.push_back(p.ob[u]);
  }
  return t;
}

Params<float> ReadTable(const std::vector<float>& t) {
  // This first check makes the read of the output count at 132827 stay in bounds; the second then
  // uses that count to check the full length. Values beyond it are ignored.
  if (t.size() < 132830 + 101 * 2) throw std::runtime_error("table too short");
  const int n = static_cast<int>(t[132827]);
  if (n < 1 || t.size() < static_cast<std::size_t>(132830 + 101 * n)) throw std::runtime_error("table too short");
  Params<float> p;
  p.Resize(n);
  std::size_t k = 9;
  for (int m = 0; m < M1; ++m)
    for (int tap = 0; tap < 25; ++tap) p.c1w[tap * M1 + m] = t[k++];
  for (int m = 0; m < M1; ++m) p.c1b[m] = t[k++];
  k += 9;
  for (int m = 0; m < M2; ++m)
    for (int tap = 0; tap < 150; ++tap) p.c2w[tap * M2 + m] = t[k++];
  for (int m = 0; m < M2; ++m) p.c2b[m] = t[k++];
  k += 3;
  for (int u = 0; u < H; ++u) {
    for (int j = 0; j < A2; ++j) p.f1w[static_cast<std::size_t>(j) * H + u] = t[k++];
    p.f1b[u] = t[k++];
  }
  k += 3;
  for (int u = 0; u < n; ++u) {
    for (int j = 0; j < H; ++j) p.ow[static_cast<std::size_t>(j) * n + u] = t[k++];
    p.ob[u] = t[k++];
  }
  return p;
}

// The output vectors stay empty because their size depends on the net; ForwardBackward resizes
// them on each call. One workspace can be reused for many samples but not by two threads at once.
template <class T>
Workspace<T>::Workspace()
    : in(IN * IN), a1(M1 * S1 * S1), a2(A2), h(H), o(), d1(M1 * S1 * S1), d2(A2), dh(H), dout(), da1(M1 * S1 * S1), da2(A2) {}

template struct Workspace<float>;
template struct Workspace<double>;

// Returns the loss of one sample. With g null only the forward pass runs; otherwise gradients are
// added to g, which must already have the size of p and be zeroed by the caller when a new sum
// starts.
template <class T>
T ForwardBackward(const Params<T>& p, const Sample& s, Workspace<T>& ws, Params<T>* g, T flatSpot) {
  const int n = p.n;
  ws.o.resize(n);
  ws.dout.resize(n);
  // Input through the runtime's own conversion.
  float inF[duzirir::kNetInputCount];
  duzirir::CanvasToInput(s.canvas.data(), inF);
  for (int i = 0; i < duzirir::kNetInputCount; ++i) ws.in[i] = inF[i];

  // Shared by both convolutions, so it has the larger map count.
  T acc[M2];
  // conv 1
  for (int x = 0; x < S1; ++x)
    for (int y = 0; y < S1; ++y) {
      for (int m = 0; m < M1; ++m) acc[m] = 0;
      const T* w = p.c1w.data();
      for (int kx = 0; kx < K; ++kx)
        for (int ky = 0; ky < K; ++ky, w += M1) {
          // The last window starts at 12 * 2 = 24 and its last tap reads 28, the edge of the
          // input.
          const T v = ws.in[(x * 2 + kx) * IN + y * 2 + ky];
          for (int m = 0; m < M1; ++m) acc[m] += w[m] * v;
        }
      for (int m = 0; m < M1; ++m) ws.a1[(m * S1 + x) * S1 + y] = Act(p.c1b[m] + acc[m]);
    }
  // conv 2
  for (int x = 0; x < S2; ++x)
    for (int y = 0; y < S2; ++y) {
      for (int m = 0; m < M2; ++m) acc[m] = 0;
      const T* w = p.c2w.data();
      for (int i = 0; i < M1; ++i)
        for (int kx = 0; kx < K; ++kx)
          for (int ky = 0; ky < K; ++ky, w += M2) {
            const T v = ws.a1[(i * S1 + x * 2 + kx) * S1 + y * 2 + ky];
            for (int m = 0; m < M2; ++m) acc[m] += w[m] * v;
          }
      for (int m = 0; m < M2; ++m) ws.a2[(m * S2 + x) * S2 + y] = Act(p.c2b[m] + acc[m]);
    }
  // full 1
  T hacc[H];
  for (int u = 0; u < H; ++u) hacc[u] = 0;
  for (int j = 0; j < A2; ++j) {
    const T v = ws.a2[j];
    const T* w = p.f1w.data() + static_cast<std::size_t>(j) * H;
    for (int u = 0; u < H; ++u) hacc[u] += w[u] * v;
  }
  for (int u = 0; u < H; ++u) ws.h[u] = Act(p.f1b[u] + hacc[u]);
  // output
  for (int u = 0; u < n; ++u) ws.o[u] = 0;
  for (int j = 0; j < H; ++j) {
    const T v = ws.h[j];
    const T* w = p.ow.data() + static_cast<std::size_t>(j) * n;
    for (int u = 0; u < n; ++u) ws.o[u] += w[u] * v;
  }
  T loss = 0;
  for (int u = 0; u < n; ++u) {
    ws.o[u] = Act(p.ob[u] + ws.o[u]);
    // A class of -1 matches no output, so every target becomes -1.
    const T t = (u == s.cls) ? T(1) : T(-1);
    const T e = ws.o[u] - t;
    loss += T(0.5) * e * e;
    // The tanh slope 1 - o * o vanishes at saturation. With o = 1 and target -1 the error is 2 but
    // the slope is 0, and flatSpot leaves a gradient of 2 * flatSpot. When it is nonzero, the
    // result is no longer the exact derivative of the loss.
    ws.dout[u] = e * (1 - ws.o[u] * ws.o[u] + flatSpot);
  }
  if (!g) return loss;

  // output layer
  for (int j = 0; j < H; ++j) {
    const T hv = ws.h[j];
    T* gw = g->ow.data() + static_cast<std::size_t>(j) * n;
    const T* w = p.ow.data() + static_cast<std::size_t>(j) * n;
    T sum = 0;
    for (int u = 0; u < n; ++u) {
      gw[u] += hv * ws.dout[u];
      sum += w[u] * ws.dout[u];
    }
    ws.dh[j] = sum * (1 - hv * hv);
  }
  for (int u = 0; u < n; ++u) g->ob[u] += ws.dout[u];
  // full 1
  for (int j = 0; j < A2; ++j) {
    const T v = ws.a2[j];
    T* gw = g->f1w.data() + static_cast<std::size_t>(j) * H;
    const T* w = p.f1w.data() + static_cast<std::size_t>(j) * H;
    T sum = 0;
    for (int u = 0; u < H; ++u) {
      gw[u] += v * ws.dh[u];
      sum += w[u] * ws.dh[u];
    }
    ws.d2[j] = sum * (1 - v * v);
  }
  for (int u = 0; u < H; ++u) g->f1b[u] += ws.dh[u];
  // conv 2
  std::fill(ws.da1.begin(), ws.da1.end(), T(0));
  for (int x = 0; x < S2; ++x)
    for (int y = 0; y < S2; ++y) {
      T dm[M2];
      for (int m = 0; m < M2; ++m) {
        dm[m] = ws.d2[(m * S2 + x) * S2 + y];
        g->c2b[m] += dm[m];
      }
      T* gw = g->c2w.data();
      const T* w = p.c2w.data();
      for (int i = 0; i < M1; ++i)
        for (int kx = 0; kx < K; ++kx)
          for (int ky = 0; ky < K; ++ky, w += M2, gw += M2) {
            const int q = (i * S1 + x * 2 + kx) * S1 + y * 2 + ky;
            const T v = ws.a1[q];
            T sum = 0;
            for (int m = 0; m < M2; ++m) {
              gw[m] += v * dm[m];
              sum += w[m] * dm[m];
            }
            ws.da1[q] += sum;
          }
    }
  for (int q = 0; q < M1 * S1 * S1; ++q) ws.d1[q] = ws.da1[q] * (1 - ws.a1[q] * ws.a1[q]);
  // conv 1
  for (int x = 0; x < S1; ++x)
    for (int y = 0; y < S1; ++y) {
      T dm[M1];
      for (int m = 0; m < M1; ++m) {
        dm[m] = ws.d1[(m * S1 + x) * S1 + y];
        g->c1b[m] += dm[m];
      }
      T* gw = g->c1w.data();
      // Nothing lies below the input, so no error is passed further down.
      for (int kx = 0; kx < K; ++kx)
        for (int ky = 0; ky < K; ++ky, gw += M1) {
          const T v = ws.in[(x * 2 + kx) * IN + y * 2 + ky];
          for (int m = 0; m < M1; ++m) gw[m] += v * dm[m];
        }
    }
  return loss;
}

template float ForwardBackward<float>(const Params<float>&, const Sample&, Workspace<float>&, Params<float>*, float);
template double ForwardBackward<double>(const Params<double>&, const Sample&, Workspace<double>&, Params<double>*, double);

// Expects p already sized and initialised, and updates it in place. Samples that do not fill a
// whole batch are dropped: 1000 samples in batches of 64 make 15 steps. With several threads, make
// is called concurrently.
void Train(const TrainConfig& cfg, const SampleMaker& make, Params<float>& p, const Progress& progress) {
  const int shards = cfg.shards;
  const int perShard = cfg.batch / shards;
  if (perShard * shards != cfg.batch) throw std::invalid_argument("batch must be a multiple of shards");
  const long steps = cfg.samples / cfg.batch;
  // A thread beyond the shard count would have no work.
  const int threads = std::max(1, std::min(cfg.threads, shards));
  std::vector<Params<float>> grads(shards);
  for (auto& gs : grads) gs.Resize(p.n);
  std::vector<double> shardLoss(shards, 0.0);
  Params<float> velocity;
  velocity.Resize(p.n);
  long step = 0;
  double lossSum = 0;
  long lossCount = 0;

  // Runs while all workers wait at the barrier, so it can change weights, velocity and counters
  // without locks. std::barrier requires a completion that does not throw; an exception from
  // progress would end the program.
  auto update = [&]() noexcept {
    // Shards are added in their fixed order, so the result does not depend on the threads.
    const double t = steps > 1 ? static_cast<double>(step) / (steps - 1) : 1.0;
    // Half a cosine from lr at the first step to lrEnd at the last; with 0.01 and 0.001 the
    // midpoint is 0.0055. A single-step run uses lrEnd.
    const float lr = static_cast<float>(cfg.lrEnd + (cfg.lr - cfg.lrEnd) * 0.5 * (1 + std::cos(M_PI * t)));
    const float mu = static_cast<float>(cfg.momentum);
    const float scale = 1.0f / static_cast<float>(cfg.batch);
    auto pb = p.Blocks();
    auto vb = velocity.Blocks();
    std::vector<std::vector<std::vector<float>*>> gb;
    for (auto& gs : grads) gb.push_back(gs.Blocks());
    for (std::size_t b = 0; b < pb.size(); ++b) {
      auto& w = *pb[b];
      auto& v = *vb[b];
      for (std::size_t i = 0; i < w.size(); ++i) {
        float g = 0;
        for (int s = 0; s < shards; ++s) g += (*gb[s][b])[i];
        // The summed gradient is scaled to the batch mean, so the learning rate does not grow with
        // the batch size.
        v[i] = mu * v[i] - lr * g * scale;
        w[i] += v[i];
      }
    }
    for (int s = 0; s < shards; ++s) lossSum += shardLoss[s];
    lossCount += cfg.batch;
    ++step;
    if (progress && (step % 200 == 0 || step == steps)) {
      // Reports the mean loss per sample since the previous report, not since the start.
      progress(step, steps, lossSum / std::max(1L, lossCount));
      lossSum = 0;
      lossCount = 0;
    }
  };
  std::barrier sync(threads, update);
  auto worker = [&](int t) {
    Workspace<float> ws;
    Sample sample;
    for (long st = 0; st < steps; ++st) {
      // Shards are dealt out in turn: with 8 shards and 3 threads, thread 0 takes 0, 3 and 6. Each
      // gradient set and loss slot thus has one writer per step.
      for (int s = t; s < shards; s += threads) {
        grads[s].Zero();
        double loss = 0;
        for (int k = 0; k < perShard; ++k) {
          // The index depends on step, shard and position but not on the thread, so any thread
          // count draws the same samples. With batch 64 and 8 shards, step 2, shard 3, position 1
          // gives 128 + 24 + 1 = 153.
          const std::uint64_t index = static_cast<std::uint64_t>(st) * cfg.batch + s * perShard + k;
          make(Mix(cfg.seed, index), sample);
          loss += ForwardBackward(p, sample, ws, &grads[s], static_cast<float>(cfg.flatSpot));
        }
        shardLoss[s] = loss;
      }
      sync.arrive_and_wait();
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker, t);
  // The calling thread acts as worker 0; the barrier counts it, so it must take part for the
  // others to advance.
  worker(0);
  for (auto& th : pool) th.join();
}

}  // namespace cant::nets_training
