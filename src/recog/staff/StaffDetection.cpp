#include "recog/staff/StaffDetection.h"

namespace cant::recog {

namespace {

class ProjectionStaffDetection : public IRecogStaffDetection {
 public:
  explicit ProjectionStaffDetection(IRecogBarStrokeTest* bars) : bars_(bars) {}
  int DetectStaves(CRecogPageContext& context) override { return DetectStavesByProjection(context, bars_) ? 1 : 0; }

 private:
  IRecogBarStrokeTest* bars_;
};

class TrackingStaffDetection : public IRecogStaffDetection {
 public:
  explicit TrackingStaffDetection(IRecogBarStrokeTest* bars) : bars_(bars) {}
  int DetectStaves(CRecogPageContext& context) override { return DetectStavesByTracking(context, bars_) ? 1 : 0; }

 private:
  IRecogBarStrokeTest* bars_;
};

}  // namespace

std::unique_ptr<IRecogStaffDetection> MakeProjectionStaffDetection(IRecogBarStrokeTest* bars) {
  return std::make_unique<ProjectionStaffDetection>(bars);
}

std::unique_ptr<IRecogStaffDetection> MakeTrackingStaffDetection(IRecogBarStrokeTest* bars) {
  return std::make_unique<TrackingStaffDetection>(bars);
}

}  // namespace cant::recog
