// The trainer's arithmetic: back-propagation against numerical gradients, determinism over
// thread counts, and tables that the runtime reads back to the same outputs.
#include "Trainer.h"

#include "recog/nets/LearnedNet.h"
#include "recog/nets/TestNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace cant::nets_training;

namespace {

Sample RandomSample(std::uint64_t seed, int outputs) {
  std::mt19937_64 rng(seed);
  Sample s;
  for (auto& p : s.canvas) p = static_cast<std::uint8_t>(rng() & 255);
  // With 3 outputs the remainder is 0 to 3, which gives classes -1 to 2.
  s.cls = static_cast<int>(rng() % (outputs + 1)) - 1;  // -1: none of these
  return s;
}

template <class T>
Params<T> Init(int n, std::uint64_t seed) {
  Params<T> p;
  p.Resize(n);
  p.InitRandom(seed);
  // Non-zero biases so their gradients are exercised as well.
  std::mt19937_64 rng(seed + 1);
  // Drawn as double and then cast, so float and double parameters start from the same draws.
  std::uniform_real_distribution<double> d(-0.3, 0.3);
  for (auto* b : {&p.c1b, &p.c2b, &p.f1b, &p.ob})
    for (auto& v : *b) v = static_cast<T>(d(rng));
  return p;
}

}  // namespace

// Compares the gradient with the central difference (up - down) / (2 * eps) for 12 random weights
// of each block. Doubles are needed because the two losses differ by so little that float rounding
// would swamp the difference.
TEST(Trainer, BackPropagationMatchesNumericalGradients) {
  const int n = 4;
  Params<double> p = Init<double>(n, 7);
  Sample s = RandomSample(3, n);
  s.cls = 2;
  Workspace<double> ws;
  Params<double> g;
  g.Resize(n);
  ForwardBackward(p, s, ws, &g);
  auto blocks = p.Blocks();
  auto gblocks = g.Blocks();
  std::mt19937 rng(5);
  const double eps = 1e-5;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    auto& w = *blocks[b];
    for (int k = 0; k < 12; ++k) {
      const std::size_t i = rng() % w.size();
      const double keep = w[i];
      w[i] = keep + eps;
      const double up = ForwardBackward<double>(p, s, ws, nullptr);
      w[i] = keep - eps;
      const double down = ForwardBackward<double>(p, s, ws, nullptr);
      // Put back before the next draw, so every weight is measured at the same point where g was
      // taken.
      w[i] = keep;
      const double numeric = (up - down) / (2 * eps);
      const double analytic = (*gblocks[b])[i];
      EXPECT_NEAR(analytic, numeric, 1e-3 * std::max(1.0, std::fabs(numeric))) << "block " << b << " index " << i;
    }
  }
}

TEST(Trainer, SameSeedGivesTheSameTableOnTwoAndEightThreads) {
  // The sample depends on its seed alone, so it does not matter which thread makes it.
  auto make = [](std::uint64_t seed, Sample& s) { s = RandomSample(seed, 3); };
  std::vector<std::vector<float>> tables;
  for (int threads : {2, 8}) {
    Params<float> p;
    p.Resize(3);
    p.InitRandom(11);
    TrainConfig cfg;
    cfg.seed = 99;
    cfg.samples = 64;
    cfg.batch = 32;
    // The shard count stays at 8 while the thread count changes; float sums depend on their order,
    // so the order of adding must not follow the threads.
    cfg.shards = 8;
    cfg.threads = threads;
    Train(cfg, make, p, nullptr);
    tables.push_back(WriteTable(p));
  }
  ASSERT_EQ(tables[0].size(), tables[1].size());
  // Compares bits, which also tells 0.0 from -0.0; the size check above keeps the read inside both
  // tables.
  EXPECT_EQ(std::memcmp(tables[0].data(), tables[1].data(), tables[0].size() * sizeof(float)), 0);
  // And training moved the weights at all.
  Params<float> fresh;
  fresh.Resize(3);
  fresh.InitRandom(11);
  EXPECT_NE(WriteTable(fresh), tables[0]);
}

TEST(Trainer, WrittenTableLoadsIntoTheRuntimeWithBitIdenticalOutputs) {
  const int n = 6;
  Params<float> p = Init<float>(n, 21);
  const std::vector<float> table = WriteTable(p);
  // The fixed blocks and the last header take 132830 floats, and each output adds 100 weights and
  // a bias. The output count opens that last header of three, at index 132827.
  ASSERT_EQ(table.size(), 132830u + 101u * n);
  EXPECT_EQ(table[132827], 6.0f);

  const Params<float> back = ReadTable(table);
  auto a = p.Blocks();
  auto b = back.Blocks();
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(*a[i], *b[i]) << i;

  // The six labels matter here for their number, which is the net's output count.
  nets_test::TableNet net(table, {202, 203, 204, 205, 206, 171});
  net.Load();
  Workspace<float> ws;
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    const Sample s = RandomSample(seed, n);
    ForwardBackward<float>(p, s, ws, nullptr);
    std::vector<float> in(duzirir::kNetInputCount);
    duzirir::CanvasToInput(s.canvas.data(), in.data());
    const auto& out = net.Forward(in.data());
    // Exact equality on purpose: ws.o holds the trainer's outputs for the same canvas, and a
    // different order of float operations in either forward pass could break it.
    for (int u = 0; u < n; ++u) EXPECT_EQ(out[u], ws.o[u]) << seed << " output " << u;
  }
}
