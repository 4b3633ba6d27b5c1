/*
 * Samples a cubic curve by forward differences and gives each sample a width and two edge points,
 * forming a band that tapers toward both ends. Coinciding ends or a small thickness return early
 * with a flag and no steps. A separate helper rounds values while carrying the error from one call
 * to the next.
 */
#include "render/ThickBezier.h"

#include <algorithm>
#include <cmath>

ThickBezierBand ComputeThickBezier(const BezierPoint p[4], double t) {
  ThickBezierBand band;
  if (p[0].x == p[3].x && p[0].y == p[3].y) {
    band.empty = true;
    return band;
  }
  if (t < 2) {
    band.thin = true;
    return band;
  }
  // Thickness 2 would give 40 steps and is raised to 100; thickness 10 gives 200.
  const int n = std::max(100, static_cast<int>(20 * t));
  const double h = 1.0 / n;
  const double ax = -p[0].x + 3 * p[1].x - 3 * p[2].x + p[3].x;
  const double ay = -p[0].y + 3 * p[1].y - 3 * p[2].y + p[3].y;
  const double bx = 3 * p[0].x - 6 * p[1].x + 3 * p[2].x;
  const double by = 3 * p[0].y - 6 * p[1].y + 3 * p[2].y;
  const double cx = -3 * p[0].x + 3 * p[1].x;
  const double cy = -3 * p[0].y + 3 * p[1].y;
  // First, second and third differences of the cubic at step h. With them each further point costs
  // additions only.
  double d1x = ax * h * h * h + bx * h * h + cx * h;
  double d1y = ay * h * h * h + by * h * h + cy * h;
  double d2x = 6 * ax * h * h * h + 2 * bx * h * h;
  double d2y = 6 * ay * h * h * h + 2 * by * h * h;
  const double d3x = 6 * ax * h * h * h;
  const double d3y = 6 * ay * h * h * h;

  band.steps.reserve(static_cast<size_t>(n) + 1);
  band.steps.push_back({p[0], p[0], p[0], 0});
  BezierPoint point = p[0];
  BezierPoint offset;  // of the previous step; zero at the first
  const double half = n / 2.0;
  for (int i = 1; i <= n; ++i) {
    const double dx = d1x;
    const double dy = d1y;
    point.x += dx;
    point.y += dy;
    // The first difference must take the second before the second takes the third; the other order
    // would leave the curve.
    d1x += d2x;
    d1y += d2y;
    d2x += d3x;
    d2y += d3y;
    const double e = half - std::abs(half - i);
    // For t 10 and n 200, step 10 is held at 25 / 100, giving width 3.125, and step 100 is capped
    // at 0.8, giving the full 10.
    const double f = std::min(0.8, std::max(e, n / 8.0) / half);
    const double w = f * t / 0.8;
    ThickBezierStep step;
    step.width = w;
    // The last point is set to P3 itself, so rounding gathered by the additions cannot leave a gap
    // at the end.
    if (i == n) {
      step.centre = step.left = step.right = p[3];
      band.steps.push_back(step);
      break;
    }
    step.centre = point;
    // The edges use the offset computed in the step before, so at step 1 both still lie on the
    // centre line.
    step.left = {point.x + offset.x, point.y + offset.y};
    step.right = {point.x - offset.x, point.y - offset.y};
    const double length = std::hypot(dx, dy);
    // A vanishing difference (a cusp or coincident control points) keeps the previous
    // direction: the curve goes on with its remaining steps.
    if (length >= 0.0001) offset = {dy / length * w / 2, -dx / length * w / 2};
    band.steps.push_back(step);
  }
  return band;
}

// Returns trunc(v) or the integer above it, whichever is nearer to v + e, with a tie going up. For
// v 2.4 and e 0.2 the sum 2.6 gives 3, and e becomes 0.6.
int RoundWithCarry(double v, double& e) {
  const double b = v + e;
  const double c = std::trunc(v);
  if (b - c < c + 1 - b) {
    e = c - v;
    return static_cast<int>(c);
  }
  e = c + 1 - v;
  return static_cast<int>(c) + 1;
}
