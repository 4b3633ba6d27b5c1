#pragma once
// The trained tables of the character classifiers: one two-class linear support-vector model
// per node of the character tree, the class range table of its outlier test, the digit
// classifier and the character flag model. The built-in set is assembled into the library
// from data/text/models.bin; tests build their own sets by hand.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kSvmNodeCount = 133;
constexpr int kRangeRows = 132;
constexpr int kDigitInputs = 69;

// One model record: l support vectors of 183 values, l coefficients, rho, two labels and the
// support-vector count of each class. Our trained models are stored with l = 1: the folded
// weight vector, coefficient 1, nSV 1 and 0.
struct SvmModel {
  int32_t l = 0;
  int32_t label[2] = {1, 2};
  int32_t nSV[2] = {0, 0};
  std::vector<double> sv;    // l x 183
  std::vector<double> coef;  // l
  double rho = 0;
};

struct SvmNodeData {
  std::string name;              // the node's name without its class prefix: "66", "_A", "sd"
  int32_t sideLabel[2] = {1, 2};  // the model label that leads to side 0 and to side 1
  SvmModel model;
};

struct DigitModel {
  std::vector<double> scale = std::vector<double>(kDigitInputs, 0.0);
  std::vector<double> offset = std::vector<double>(kDigitInputs, 0.0);
  std::vector<double> weights = std::vector<double>(kDigitInputs * 10, 0.0);  // W[j][c] at j*10+c
  std::vector<double> bias = std::vector<double>(10, 0.0);
  // Per digit a minimum and a maximum row of 183 values; only feature 0 is read.
  std::vector<int32_t> aspect = std::vector<int32_t>(10 * 2 * 183, 0);
  int32_t AspectMin(int digit, int feature) const { return aspect[(digit * 2) * 183 + feature]; }
  int32_t AspectMax(int digit, int feature) const { return aspect[(digit * 2 + 1) * 183 + feature]; }
};

struct FlagModel {
  std::vector<double> scale = std::vector<double>(183, 0.0);
  std::vector<double> offset = std::vector<double>(183, 0.0);
  std::vector<double> weights = std::vector<double>(182, 0.0);
  double rho = 0;
};

struct TextModelSet {
  bool trained = false;
  std::vector<SvmNodeData> nodes;  // kSvmNodeCount, in the tree's depth-first order
  std::vector<int32_t> ranges = std::vector<int32_t>(kRangeRows * 183, 0);
  DigitModel digit;
  FlagModel flag;

  // Every node of the tree with an empty model, labels 1 and 2 in side order.
  static TextModelSet Untrained();
  const SvmNodeData* Find(const std::string& name) const;
  SvmNodeData* Find(const std::string& name);

  std::string Serialize() const;
  // False (and the set untouched) for a malformed blob.
  bool Deserialize(std::string_view blob);
};

// The set assembled into the program; Untrained() when no table was built in.
const TextModelSet& BuiltInTextModels();

// The width of each feature's nominal range, as the outlier test weighs it.
const int32_t* NominalFeatureRanges();

// The tree's shape: each inner node and the node each side leads to.
struct SvmTreeRow {
  const char* node;
  const char* side0;
  const char* side1;
};
const std::vector<SvmTreeRow>& SvmTreeRows();
// Node names in depth-first order, side 0 first, the root first.
const std::vector<std::string>& SvmNodeOrder();
bool SvmIsInner(const std::string& name);
// A leaf's two side names: its character name on one side and "*" on the other.
void SvmLeafSides(const std::string& leaf, std::string* side0, std::string* side1);
// The first row of the class range pair of a leaf name (0 for names the table does not know).
int RangeRowOf(char c0, char c1);
