#pragma once
// Hand-made model sets: every node a constant decision, so a test can route a glyph anywhere.
#include <string>
#include <vector>

#include "recog/text/TextModels.h"

namespace texttest {
// Decision d at the node (no support vector: the value is -rho).
inline void SetDecision(TextModelSet& set, const std::string& node, double d) {
  SvmNodeData* n = set.Find(node);
  n->model = SvmModel{};
  n->model.rho = -d;
}
// Every node answers side 1; ranges cover every nominal range; a trained set.
inline TextModelSet BaseSet() {
  TextModelSet set = TextModelSet::Untrained();
  set.trained = true;
  const int32_t* span = NominalFeatureRanges();
  for (int p = 0; p < kRangeRows; p += 2)
    for (int i = 0; i < 183; ++i) set.ranges[(p + 1) * 183 + i] = span[i];
  return set;
}
inline std::vector<std::string> PathTo(const std::string& leaf) {
  std::vector<std::string> path{leaf};
  for (bool found = true; found && path.front() != "66";) {
    found = false;
    for (const SvmTreeRow& r : SvmTreeRows())
      if (path.front() == r.side0 || path.front() == r.side1) {
        path.insert(path.begin(), r.node);
        found = true;
        break;
      }
  }
  return path;
}
// Routes every glyph to the leaf, which confirms (or fails) it.
inline void RouteTo(TextModelSet& set, const std::string& leaf, bool confirm) {
  const std::vector<std::string> path = PathTo(leaf);
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const SvmTreeRow* row = nullptr;
    for (const SvmTreeRow& r : SvmTreeRows())
      if (path[i] == r.node) row = &r;
    SetDecision(set, path[i], path[i + 1] == row->side0 ? 1.0 : -1.0);
  }
  std::string s0, s1;
  SvmLeafSides(leaf, &s0, &s1);
  const bool charOnSide0 = s0 != "*";
  SetDecision(set, leaf, (charOnSide0 == confirm) ? 1.0 : -1.0);
}
}  // namespace texttest
