/*
 * Classifies a glyph by computing a linear decision value at a node, turning it into a label and
 * then a side, and moving to that side's child until there is none. BuildSvmTree must run first,
 * as it fills the child links and side names that Classify follows. Nodes keep a pointer to their
 * model record, so the model set must outlive the tree. The outlier test works without the tree,
 * on the set's feature ranges.
 */
#include "recog/text/SvmTree.h"

#include <stdexcept>

#include "recog/text/GlyphFeatures.h"
#include "recog/text/TextModels.h"

CSVM::CSVM(const SvmNodeData& data)
    : sideLabel_{data.sideLabel[0], data.sideLabel[1]},
      data_(&data),
      name_(data.name) {}

CSVM::~CSVM() = default;

double CSVM::Kernel(const double* x, int k) const {
  const double* sv = data_->model.sv.data() + static_cast<size_t>(k) * kGlyphFeatureCount;
  double s = 0;
  for (int i = 0; i < kGlyphFeatureCount; ++i) s += x[i] * sv[i];
  return s;
}

double CSVM::Decision(const double* x) const {
  // Only the support vectors of the two classes weigh in.
  const SvmModel& m = data_->model;
  double s = 0;
  // The bound m.l keeps the sum inside the model when the two class counts add up to more.
  for (int k = 0; k < m.nSV[0] + m.nSV[1] && k < m.l; ++k) s += m.coef[k] * Kernel(x, k);
  return s - m.rho;
}

int CSVM::Predict(const double* x) const {
  const double d = Decision(x);
  return d > 0 ? data_->model.label[0] : data_->model.label[1];
}

int CSVM::PredictVector(const CVector& features) const {
  double x[kGlyphFeatureCount];
  for (int i = 0; i < kGlyphFeatureCount; ++i) x[i] = features.GetAt(i);
  return Predict(x);
}

std::string CSVM::Classify(const CVector& features) const {
  const CSVM* node = this;
  for (;;) {
    const int lab = node->PredictVector(features);
    const int side = lab == node->sideLabel_[0] ? 0 : 1;
    if (node->child_[side]) {
      node = node->child_[side].get();
      continue;
    }
    const std::string& n = node->sideName_[side];
    if (n != "*") return n;
    return "*" + node->sideName_[1 - side];
  }
}

namespace {
std::unique_ptr<CSVM> Build(const TextModelSet& set, const std::string& name) {
  const SvmNodeData* data = set.Find(name);
  if (!data) throw std::invalid_argument("character tree: no model for node " + name);
  auto node = std::make_unique<CSVM>(*data);
  return node;
}
}  // namespace

std::unique_ptr<CSVM> BuildSvmTree(const TextModelSet& set) {
  std::unique_ptr<CSVM> root = Build(set, "66");
  // Iterative depth-first construction, side 0 first.
  std::vector<CSVM*> stack{root.get()};
  while (!stack.empty()) {
    CSVM* n = stack.back();
    stack.pop_back();
    const SvmTreeRow* row = nullptr;
    for (const SvmTreeRow& r : SvmTreeRows())
      if (n->name_ == r.node) row = &r;
    if (row) {
      n->sideName_[0] = row->side0;
      n->sideName_[1] = row->side1;
      n->child_[0] = Build(set, row->side0);
      n->child_[1] = Build(set, row->side1);
      // Side 1 is pushed first so that side 0 is popped first. The raw pointers stay valid because
      // each parent owns its children on the heap.
      stack.push_back(n->child_[1].get());
      stack.push_back(n->child_[0].get());
    } else {
      SvmLeafSides(n->name_, &n->sideName_[0], &n->sideName_[1]);
    }
  }
  return root;
}

bool IsFeatureOutlier(const TextModelSet& set, const double* f, char c0, char c1) {
  if (c0 == 'g') return false;
  const int p = RangeRowOf(c0, c1);
  const int32_t* mn = set.ranges.data() + static_cast<size_t>(p) * kGlyphFeatureCount;
  const int32_t* mx = mn + kGlyphFeatureCount;
  const int32_t* span = NominalFeatureRanges();
  double sum = 0;
  for (int i = 0; i < kGlyphFeatureCount; ++i) {
    // Distance outside the limits, 0 within them: for limits 10 and 20, a value of 23 gives 3 and
    // a value of 6 gives 4.
    const double e = std::max(0.0, f[i] - mx[i]) + std::max(0.0, mn[i] - f[i]);
    if (e > 0) sum += e / static_cast<double>(span[i] - (mx[i] - mn[i]));
  }
  // Mean over the 183 features, so a sum of 0.183 or more makes an outlier.
  return sum / 183.0 >= 0.001;
}
