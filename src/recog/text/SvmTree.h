#pragma once
// The character tree: two-class linear support-vector machines over the 183 glyph features.
// Inner nodes route a glyph from the root "66" to one of 67 leaves; each leaf confirms its
// character or rejects the glyph with "*". The tree is built from the shape table and one
// model record per node; the records belong to the model set. A built tree is only read, so
// one tree may serve several recognisers on several threads.
#include <memory>
#include <string>
#include <vector>

class CVector;
struct SvmNodeData;
struct TextModelSet;

class CSVM {
 public:
  explicit CSVM(const SvmNodeData& data);
  virtual ~CSVM();

  double Kernel(const double* features, int k) const;
  // The decision value s - rho.
  double Decision(const double* features) const;
  int Predict(const double* features) const;
  int PredictVector(const CVector& features) const;
  // Walks down from this node: the leaf's name, or "*" and the leaf's name when it failed.
  std::string Classify(const CVector& features) const;

  const std::string& Name() const { return name_; }
  CSVM* Child(int side) const { return child_[side].get(); }
  const std::string& SideName(int side) const { return sideName_[side]; }
  int SideLabel(int side) const { return sideLabel_[side]; }

 private:
  friend std::unique_ptr<CSVM> BuildSvmTree(const TextModelSet& set);
  std::unique_ptr<CSVM> child_[2];
  std::string sideName_[2];
  int sideLabel_[2];
  const SvmNodeData* data_;
  std::string name_;
};

// The whole tree from the root; every node's record must be in the set.
std::unique_ptr<CSVM> BuildSvmTree(const TextModelSet& set);

// The outlier test of a raw leaf name (c0 = 0 for a one-character name).
bool IsFeatureOutlier(const TextModelSet& set, const double* features, char c0, char c1);
