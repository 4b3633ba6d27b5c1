#pragma once
// The five index pools a laid-out part takes its interactive records from: hit rectangles,
// edit handles, velocity and tempo points, staff markers. The pages of one pagination share
// one set; every page holds it, so the set outlives the rows (and the chunks' references
// into it, which the rows give back when they go).
#include "score/model/HitPool.h"

struct CLayoutPools {
  CHitPool hits;
  CHandlePool handles;
  CControllerPointPool velocities;
  CControllerPointPool tempos;
  CStaffMarkerPool markers;
};
