/*
 * Runs LearnedNet on made-up weight tables whose right answers are known by other means, and
 * checks the net catalogue and NetTanh beside it. The path under test goes from table to Load,
 * then from a page box through the 29 x 29 canvas and the input vector to the outputs, which
 * Classify and ClassifyBest turn into labels and scores. Float comparisons are exact where two
 * routes must do the same arithmetic, and tolerant where the expected value comes from a formula.
 */
#include "recog/nets/Exceptions.h"
#include "recog/nets/LearnedNet.h"
#include "recog/nets/NetCatalog.h"
#include "recog/nets/Nets.h"
#include "recog/nets/TestNet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace duzirir;
using nets_test::MakeTable;
using nets_test::RandomTable;
using nets_test::TableNet;

namespace {

// The forward pass written out connection by connection, as the table layout describes it.
std::vector<float> NaiveForward(const std::vector<float>& t, const std::vector<float>& in /*[x][y]*/, int n) {
  // Nine header values come first. Layer 1 then holds 6 kernels of 5 x 5, 150 weights, followed by
  // 6 biases, so layer 2's header starts at 9 + 150 + 6 = 165.
  const float* p = t.data() + 9;
  const float* w1 = p;
  const float* b1 = p + 150;
  // A kernel of 5 moving by 2 over 29 inputs fits (29 - 5) / 2 + 1 = 13 times, and over those 13
  // it fits 5 times in layer 2.
  std::vector<float> l1(6 * 13 * 13);
  for (int m = 0; m < 6; ++m)
    for (int x = 0; x < 13; ++x)
      for (int y = 0; y < 13; ++y) {
        // The products are summed from zero in table order and the bias is added last. Float
        // addition is not associative, so another order could change the last bits and break the
        // exact comparison.
        float sum = 0.0f;
        for (int kx = 0; kx < 5; ++kx)
          for (int ky = 0; ky < 5; ++ky) sum += w1[(m * 5 + kx) * 5 + ky] * in[(x * 2 + kx) * 29 + y * 2 + ky];
        l1[(m * 13 + x) * 13 + y] = NetTanh(b1[m] + sum);
      }
  // After layer 2's nine header values, 165 + 9 = 174. Its 50 maps each see all 6 input maps,
  // giving 50 * 6 * 25 = 7500 weights, so the biases start at 7674.
  const float* w2 = t.data() + 174;
  const float* b2 = t.data() + 7674;
  std::vector<float> l2(50 * 25);
  for (int m = 0; m < 50; ++m)
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y) {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
          for (int kx = 0; kx < 5; ++kx)
            for (int ky = 0; ky < 5; ++ky)
              sum += w2[((m * 6 + i) * 5 + kx) * 5 + ky] * l1[(i * 13 + x * 2 + kx) * 13 + y * 2 + ky];
        l2[(m * 5 + x) * 5 + y] = NetTanh(b2[m] + sum);
      }
  std::vector<float> h(100);
  // The 50 biases end at 7724 and a header of three values follows. Each unit then stores its 1250
  // weights with its bias right behind them, hence the step of 1251.
  const float* f = t.data() + 7727;
  for (int u = 0; u < 100; ++u, f += 1251) {
    float sum = 0.0f;
    for (int j = 0; j < 1250; ++j) sum += f[j] * l2[j];
    h[u] = NetTanh(f[1250] + sum);
  }
  std::vector<float> out(n);
  // 7727 + 100 * 1251 = 132827, and three more header values lead to 132830. An output unit takes
  // 100 weights and a bias, 101 floats.
  const float* o = t.data() + 132830;
  for (int u = 0; u < n; ++u, o += 101) {
    float sum = 0.0f;
    for (int j = 0; j < 100; ++j) sum += o[j] * h[j];
    out[u] = NetTanh(o[100] + sum);
  }
  return out;
}

Image Noise(int w, int h, unsigned seed) {
  Image img(w, h);
  std::mt19937 rng(seed);
  for (auto& p : img.pixels) p = static_cast<std::uint8_t>(rng() & 255);
  return img;
}

}  // namespace

TEST(LearnedNet, ForwardPassMatchesTheConnectionOrderBitForBit) {
  const auto table = RandomTable(7, 11);
  TableNet net(table, {1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(net.Load());
  const Image page = Noise(29, 29, 5);
  // A box of exactly 29 x 29 needs no scaling, so the noise reaches the net unblurred.
  const auto canvas = NormaliseBoxPixels(page, 0, 0, 29, 29);
  std::vector<float> in(kNetInputCount);
  CanvasToInput(canvas.data(), in.data());
  const auto expected = NaiveForward(table, in, 7);
  const auto& got = net.Forward(in.data());
  ASSERT_EQ(got.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], expected[i]) << i;
}

TEST(LearnedNet, HandMadeTwoOutputTable) {
  // With every weight zero the page has no influence: the outputs are tanh(0.5) and tanh(-0.5),
  // about 0.462 and -0.462. The margin is then about 0.924, and Classify's scores, (output + 1) /
  // 2, are about 0.731 and 0.269.
  TableNet net(MakeTable(2, [] { return 0.0f; }, {0.5f, -0.5f}), {15, 171});
  EXPECT_EQ(net.GetWeightCount(), 133032);
  ASSERT_TRUE(net.Load());
  EXPECT_TRUE(net.IsLoaded());
  Image page(50, 50, 255);
  SymbolData r;
  net.ClassifyBest(page, 3, 4, 10, 12, r);
  EXPECT_EQ(r.label, 15);
  EXPECT_FLOAT_EQ(r.score, std::fabs(std::tanh(0.5f) - std::tanh(-0.5f)));
  EXPECT_EQ(r.x, 3);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(r.width, 10);
  EXPECT_EQ(r.height, 12);

  ComplexSymbolData c(1, 2, 3, 4, 2);
  net.Classify(page, c);
  EXPECT_EQ(c.candidates[0].label, 15);
  EXPECT_EQ(c.candidates[1].label, 171);
  EXPECT_FLOAT_EQ(c.candidates[0].score, (std::tanh(0.5f) + 1) * 0.5f);
  EXPECT_FLOAT_EQ(c.candidates[1].score, (std::tanh(-0.5f) + 1) * 0.5f);
}

TEST(LearnedNet, MarginIsCappedAbove105AndZeroForEqualOutputs) {
  // The margin is 2 * tanh(a): 0, 1.04 and 1.2 for the three cases. 1.04 is reported as it stands,
  // while 1.2 lies above 1.05 and is reported as 0.95, so a larger margin can give a smaller
  // score.
  const struct {
    float a;       // output biases a and -a give outputs tanh(a), tanh(-a)
    float expect;  // reported score
  } cases[] = {{0.0f, 0.0f}, {std::atanh(0.52f), 1.04f}, {std::atanh(0.6f), 0.95f}};
  Image page(29, 29, 255);
  for (const auto& c : cases) {
    TableNet net(MakeTable(2, [] { return 0.0f; }, {c.a, -c.a}), {5, 6});
    net.Load();
    SymbolData r;
    net.ClassifyBest(page, 0, 0, 29, 29, r);
    EXPECT_NEAR(r.score, c.expect, 1e-5) << c.a;
  }
}

TEST(LearnedNet, BadTablesRaiseFileReadExceptionAndLeaveTheNetUnloaded) {
  auto good = MakeTable(2, [] { return 0.0f; }, {0.5f, -0.5f});
  std::vector<std::vector<float>> bad;
  bad.push_back(std::vector<float>(good.begin(), good.end() - 1));  // last float missing
  // Each position is the last value of one of the four layer headers, and a non-zero value there
  // must be refused.
  for (int pos : {8, 173, 7726, 132829}) {                           // each reserved value
    auto t = good;
    t[pos] = 1.0f;
    bad.push_back(t);
  }
  bad.push_back({});
  auto mismatched = good;
  mismatched[165 + 5] = 5;  // layer 2 says 5 input maps where layer 1 has 6
  bad.push_back(mismatched);
  auto huge = good;
  // This is the unit count of the first full layer. The claim has to be checked against the
  // table's length before memory is taken for it, since a failed allocation would raise another
  // exception type.
  huge[7724] = 1e9f;  // claims far more units than the table holds
  bad.push_back(huge);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    TableNet net(bad[i], {15, 171});
    EXPECT_THROW(net.Load(), FileReadException) << i;
    EXPECT_FALSE(net.IsLoaded()) << i;
  }
  // One failure must be catchable at each level callers may use, and a net that failed once must
  // fail the same way when loaded again.
  TableNet net(bad[0], {15, 171});
  try {
    net.Load();
    FAIL();
  } catch (const IOException&) {
  }
  EXPECT_THROW(net.Load(), FileException);
  EXPECT_THROW(net.Load(), Exception);
  EXPECT_THROW(net.Load(), std::exception);
  EXPECT_THROW(net.Load(), boost::exception);
}

TEST(LearnedNet, LeftoverFloatsAreIgnoredAndReloadGivesTheSameAnswers) {
  auto table = RandomTable(3, 2);
  const Image page = Noise(60, 60, 9);
  TableNet a(table, {169, 170, 171});
  a.Load();
  SymbolData ra;
  a.ClassifyBest(page, 5, 7, 21, 33, ra);
  table.push_back(123.0f);
  TableNet b(table, {169, 170, 171});
  b.Load();
  b.Load();
  SymbolData rb;
  b.ClassifyBest(page, 5, 7, 21, 33, rb);
  EXPECT_EQ(ra.label, rb.label);
  EXPECT_EQ(ra.score, rb.score);
}

TEST(LearnedNet, ReadingTheWeightsAheadStaysInsideThemAndChangesNoAnswer) {
  // Output counts that fill a padded row of eight and that leave part of it empty (a read past
  // a layer's last unit would leave the parsed arrays).
  for (int outputs : {3, 8, 93}) {
    SCOPED_TRACE(outputs);
    const auto table = RandomTable(outputs, 5);
    const Image page = Noise(60, 60, 4);
    TableNet plain(table, std::vector<int>(static_cast<size_t>(outputs), 169));
    TableNet touched(table, std::vector<int>(static_cast<size_t>(outputs), 169));
    touched.TouchWeights();  // not loaded: nothing
    plain.Load();
    touched.Load();
    touched.TouchWeights();
    SymbolData a, b;
    plain.ClassifyBest(page, 3, 4, 25, 31, a);
    touched.ClassifyBest(page, 3, 4, 25, 31, b);
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.score, b.score);
  }
}

TEST(LearnedNet, ClassifyFillsKCandidatesInFallingOrder) {
  TableNet net(RandomTable(93, 4, 0.3f), std::vector<int>(GetNetInfo(1).labels, GetNetInfo(1).labels + 93));
  net.Load();
  const Image page = Noise(100, 40, 3);
  ComplexSymbolData c(10, 5, 20, 30, 4);
  // Classify fills as many candidates as the caller made room for, and writes only label and
  // score: this flag has to survive.
  c.candidates[2].flags = 9;
  net.Classify(page, c);
  ASSERT_EQ(c.candidates.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    EXPECT_GT(c.candidates[j].score, 0.0f);
    EXPECT_LT(c.candidates[j].score, 1.0f);
    EXPECT_NE(c.candidates[j].label, 0);
    if (j) {
      EXPECT_LE(c.candidates[j].score, c.candidates[j - 1].score);
    }
  }
  EXPECT_EQ(c.candidates[2].flags, 9);
  EXPECT_EQ(c.x, 10);
  EXPECT_EQ(c.height, 30);
}

TEST(NetCatalog, TwentyOneNetsWithTheirTableLengths) {
  long total = 0;
  for (int p = 1; p <= kNetCount; ++p) {
    const NetInfo& n = GetNetInfo(p);
    EXPECT_EQ(n.position, p);
    EXPECT_EQ(FindNetInfo(n.name), &n);
    total += WeightCountFor(n.outputs);
  }
  // Each net has 132830 values before its output units and 101 for each output: 21 * 132830 + 239
  // * 101 = 2813569.
  EXPECT_EQ(total, 2813569);
  EXPECT_EQ(WeightCountFor(GetNetInfo(1).outputs), 142223);
  const NetInfo& musical = GetNetInfo(4);
  ASSERT_EQ(musical.outputs, 70);
  EXPECT_EQ(musical.labels[16], 112);
  EXPECT_EQ(musical.labels[17], 114);
  EXPECT_EQ(musical.labels[69], 166);
  const NetInfo& all = GetNetInfo(1);
  EXPECT_EQ(all.labels[0], 34);
  EXPECT_EQ(all.labels[52], 17);
  EXPECT_EQ(all.labels[68], 13);  // the comma takes the apostrophe's place
  EXPECT_EQ(all.labels[92], 95);
  for (int i = 0; i < 93; ++i) {
    EXPECT_NE(all.labels[i], 1);
    EXPECT_NE(all.labels[i], 8);
  }
  RestsNet rests;
  EXPECT_EQ(rests.GetLabel(4), 194);
  EXPECT_EQ(rests.GetLabel(11), 0);
}

TEST(LearnedNet, ActivationIsTheHyperbolicTangentToAFewUlps) {
  float worst = 0;
  for (int i = -400000; i <= 400000; ++i) {
    const float x = static_cast<float>(i) * 3e-5f;  // -12 .. 12
    const double exact = std::tanh(static_cast<double>(x));
    const float got = NetTanh(x);
    const float ref = static_cast<float>(exact);
    // The error is measured in steps between neighbouring floats at the reference value, so tiny
    // results are held to the same relative precision as those near 1.
    const float ulp = std::nextafter(std::fabs(ref), 2.0f) - std::fabs(ref);
    worst = std::max(worst, static_cast<float>(std::fabs(got - exact) / ulp));
    ASSERT_LE(std::fabs(got), 1.0f);
  }
  EXPECT_LE(worst, 4.0f);
  EXPECT_EQ(NetTanh(0.0f), 0.0f);
  EXPECT_EQ(NetTanh(-20.0f), -1.0f);
  // For tiny arguments tanh(x) rounds to x; a formula that subtracts nearly equal exponentials
  // would give 0 here.
  EXPECT_EQ(NetTanh(1e-20f), 1e-20f);
}
