/*
 * Checks the classifiers that work on a vector of 183 features: the binary tree for characters,
 * the range test for outliers, the digit scores and the flag model. All of them read their numbers
 * from a TextModelSet, which the tests edit in place so that each decision can be worked out by
 * hand. With an all-zero vector the linear terms vanish and the rho or bias alone decides.
 */
#include <gtest/gtest.h>

#include <set>

#include "TextTestModels.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/LinearClassifiers.h"
#include "recog/text/SvmTree.h"

using namespace texttest;

TEST(CharacterTree, Shape) {
  // A binary tree with 66 inner nodes has 67 leaves, 133 nodes in all.
  EXPECT_EQ(SvmTreeRows().size(), 66u);
  const auto& order = SvmNodeOrder();
  EXPECT_EQ(order.size(), 133u);
  int leaves = 0;
  for (const auto& n : order) leaves += !SvmIsInner(n);
  EXPECT_EQ(leaves, 67);
  // Names must be unique, because Find and PathTo pick a node by its name alone.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), 133u);
  for (const char* deepest : {"1", "_I", "_H", "n"}) EXPECT_EQ(PathTo(deepest).size(), 35u) << deepest;
  for (const char* shallow : {"sm", "st", "sd"}) EXPECT_EQ(PathTo(shallow).size(), 3u) << shallow;
  size_t longest = 0;
  for (const auto& n : order) longest = std::max(longest, PathTo(n).size());
  EXPECT_EQ(longest, 35u);
}

TEST(CharacterTree, Decisions) {
  TextModelSet set = BaseSet();
  // The root's model labels 32, 33 and its sides 33, 32: a positive value leads to "65".
  SvmNodeData* root = set.Find("66");
  // The two label pairs run in opposite order, so label[0] belongs to side 1. Choosing the child
  // by index instead of by matching labels would go down the wrong branch.
  root->model.label[0] = 32;
  root->model.label[1] = 33;
  root->sideLabel[0] = 33;
  root->sideLabel[1] = 32;
  // The decision is the weighted sum minus rho, here 0 + 0.5, and a positive value answers
  // label[0].
  root->model.rho = -0.5;
  auto tree = BuildSvmTree(set);
  double x[183] = {};
  EXPECT_EQ(tree->Predict(x), 32);
  EXPECT_EQ(tree->Child(1)->Name(), "65");
  // Exactly 0 answers label[1].
  root->model.rho = 0;
  EXPECT_EQ(tree->Predict(x), 33);
  // A folded linear model (l = 1) decides by its weight vector.
  root->model.l = 1;
  root->model.nSV[0] = 1;
  root->model.sv.assign(183, 0.0);
  root->model.sv[5] = 2.0;
  root->model.coef = {1.0};
  root->model.rho = 3.0;
  auto tree2 = BuildSvmTree(set);
  // The sum is 2.0 * 1.5 - 3.0 = 0, which still answers label[1]; with x[5] = 2 it becomes 1 and
  // answers label[0].
  x[5] = 1.5;
  EXPECT_EQ(tree2->Decision(x), 0.0);
  EXPECT_EQ(tree2->Predict(x), 33);
  x[5] = 2;
  EXPECT_EQ(tree2->Predict(x), 32);
}

TEST(CharacterTree, LeafAnswers) {
  // An unconfirmed leaf answers its name behind a "*". "gs" becomes 0xDF, the Latin-1 sharp s,
  // only when confirmed.
  struct Case { const char* leaf; bool confirm; const char* answer; } cases[] = {
      {"_A", false, "*_A"}, {"_A", true, "_A"}, {"o", false, "*o"}, {"o", true, "o"},
      {"sh", true, "sh"}, {"sm", false, "*sm"}, {"gs", true, "\xDF"}, {"gs", false, "*gs"},
      {"1", true, "1"}, {"n", true, "n"}};
  for (const Case& c : cases) {
    // RouteTo writes into the set, so each case starts from a new one.
    TextModelSet set = BaseSet();
    RouteTo(set, c.leaf, c.confirm);
    CCharRecognizer rec(set);
    CVector f(183);
    EXPECT_EQ(rec.ClassifyCharacter(f), c.answer) << c.leaf;
  }
}

TEST(CharacterTree, OutlierTest) {
  TextModelSet set = BaseSet();
  // "a" (rows 18, 19): feature 117 ranges 0..48, so leaving it weighs 1 / 2000 per unit.
  set.ranges[18 * 183 + 117] = 0;
  set.ranges[19 * 183 + 117] = 48;
  set.ranges[18 * 183 + 10] = 7;
  CVector f(183);
  f.SetAt(10, 7);  // at the minimum: nothing
  EXPECT_FALSE(IsFeatureOutlier(set, f.Data(), 0, 'a'));
  // 365 / 2000 = 0.1825 is still accepted, while 367 / 2000 = 0.1835 below is not, so the limit
  // lies between the two.
  f.SetAt(117, 48 + 365);
  EXPECT_FALSE(IsFeatureOutlier(set, f.Data(), 0, 'a'));
  f.SetAt(117, 48 + 367);
  EXPECT_TRUE(IsFeatureOutlier(set, f.Data(), 0, 'a'));
  // The same 365 that passed before is now refused, since the excesses of all features add up.
  f.SetAt(10, 6);  // one below the minimum: the sum grows
  f.SetAt(117, 48 + 365);
  EXPECT_TRUE(IsFeatureOutlier(set, f.Data(), 0, 'a'));
  // The sharp s is never tested; unknown names use the pair of "1".
  EXPECT_FALSE(IsFeatureOutlier(set, f.Data(), 'g', 's'));
  EXPECT_EQ(RangeRowOf('x', 'y'), 0);
  EXPECT_EQ(RangeRowOf('_', 'C'), 0);
  EXPECT_EQ(RangeRowOf('_', 'Y'), 102);
  EXPECT_EQ(RangeRowOf('s', 't'), 130);
  EXPECT_EQ(RangeRowOf(0, 'z'), 68);
  // Gives the row shared by unknown names a minimum that the zero vector misses, so that both
  // calls have something to weigh.
  set.ranges[0 * 183 + 3] = 5;
  CVector g(183);
  EXPECT_EQ(IsFeatureOutlier(set, g.Data(), 'x', 'y'), IsFeatureOutlier(set, g.Data(), 0, '1'));
}

TEST(CharacterTree, SerialisedSetRoundTrips) {
  TextModelSet set = BaseSet();
  RouteTo(set, "_A", true);
  // A model with a support vector makes the round trip cover the arrays of variable length too.
  set.Find("_A")->model.l = 1;
  set.Find("_A")->model.nSV[0] = 1;
  set.Find("_A")->model.sv.assign(183, 0.25);
  set.Find("_A")->model.coef = {1.0};
  set.flag.rho = 0.53;
  TextModelSet back;
  ASSERT_TRUE(back.Deserialize(set.Serialize()));
  EXPECT_EQ(back.Serialize(), set.Serialize());
  std::string broken = set.Serialize();
  // Data short by a single byte must be refused, not read as a partial set.
  broken.resize(broken.size() - 1);
  EXPECT_FALSE(back.Deserialize(broken));
  EXPECT_FALSE(back.Deserialize("CTXM"));
}

TEST(DigitClassifier, ScoresAndAspect) {
  TextModelSet set = BaseSet();
  CDigitClassifier dc(set);
  CVector f(183);
  double best = 0;
  int runner = 0;
  // All scores 0 or below: no digit.
  for (int c = 0; c < 10; ++c) set.digit.bias[c] = c == 3 ? 0.0 : 1.0;
  EXPECT_EQ(dc.Classify(f, &best, &runner), -1);
  EXPECT_EQ(CDigitClassifier::GetDigitChar(-1), '_');
  // Equal best scores keep the lower digit; the higher becomes the runner-up.
  set.digit.bias[4] = -2;
  set.digit.bias[7] = -2;
  EXPECT_EQ(dc.Classify(f, &best, &runner), 4);
  EXPECT_EQ(runner, 7);
  EXPECT_EQ(best, 2);
  // The proportion check is inclusive.
  set.digit.aspect[(4 * 2) * 183] = 15;
  set.digit.aspect[(4 * 2 + 1) * 183] = 24;
  for (const auto& [v, expect] : std::vector<std::pair<int, int>>{{15, 4}, {24, 4}, {14, -1}, {25, -1}}) {
    f.SetAt(0, v);
    EXPECT_EQ(dc.CheckAspect(4, f), expect) << v;
  }
  EXPECT_EQ(dc.CheckAspect(-1, f), -1);
}

TEST(FlagModel, ThresholdAndSkippedFeature) {
  TextModelSet set = BaseSet();
  CVector f(183);
  set.flag.rho = 0;
  EXPECT_EQ(CCharFlagModel::ComputeFlag(set, f), 1);  // exactly 0 gives 1
  set.flag.rho = 0.530066655;
  EXPECT_EQ(CCharFlagModel::ComputeFlag(set, f), 0);
  // The model holds 182 entries for 183 features, because feature 146 has none. The mixed weights
  // let other features count, so an index shifted by one would not go unnoticed as easily as with
  // zeros.
  for (int i = 0; i < 182; ++i) {
    set.flag.scale[i] = set.flag.offset[i] = 0.01 * (i % 7);
    set.flag.weights[i] = (i % 3) - 1.0;
  }
  const int before = CCharFlagModel::ComputeFlag(set, f);
  for (double v : {-1000.0, 5.0, 1e6}) {
    f.SetAt(146, v);
    EXPECT_EQ(CCharFlagModel::ComputeFlag(set, f), before);
  }
}
