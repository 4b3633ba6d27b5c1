#pragma once
// The band of a thick cubic Bézier curve (slurs, ties, curved tuplet brackets), as steps
// of a centre line with a left and a right edge point. The painter rounds the steps and
// merges nearly straight ones before it draws them.
#include <vector>

struct BezierPoint {
  double x = 0;
  double y = 0;
};

struct ThickBezierStep {
  BezierPoint centre;
  BezierPoint left;
  BezierPoint right;
  double width = 0;
};

struct ThickBezierBand {
  // Nothing to draw (the ends coincide).
  bool empty = false;
  // Thickness below 2: one thin cubic through the four points; no steps.
  bool thin = false;
  // steps[0] is the start (both edges at P0); then one entry per forward-difference step,
  // the last with both edges at P3. Steps whose first difference vanishes keep the previous
  // direction and are still stepped through.
  std::vector<ThickBezierStep> steps;
};

// n = 20 t steps (at least 100); the width is t over the middle fifth and tapers to
// 0.3125 t over the first and last eighth.
ThickBezierBand ComputeThickBezier(const BezierPoint points[4], double thickness);

// Rounds v plus the carried error e; e becomes the new error (chosen integer - v).
int RoundWithCarry(double v, double& e);
