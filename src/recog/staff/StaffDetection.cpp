#include "recog/staff/StaffDetection.h"

#include <algorithm>
#include <string>

#include "recog/staff/StaffInternal.h"

namespace cant::recog {

namespace {

// Both algorithms take evenly spaced rows of ink for staff lines where there are none: the
// baselines of lines of text. Their staves whose lines lie on ink along less than three
// quarters of their length are dropped (CRecogPageContext::DropStavesOffInk).
class ProjectionStaffDetection : public IRecogStaffDetection {
 public:
  explicit ProjectionStaffDetection(IRecogBarStrokeTest* bars) : bars_(bars) {}
  int DetectStaves(CRecogPageContext& context) override {
    const int found = DetectStavesByProjection(context, bars_) ? 1 : 0;
    if (found != 0 && context.staveTable) context.DropStavesOffInk();
    if (found == 0 || !context.staveTable || context.staveTable->staveCount <= 0) return found;
    return LookAgainByTracking(context) ? 1 : found;
  }

 private:
  // Where the job lets tracking read a page projection misread, staff lines left outside
  // every stave found (a one-line stave beside five-line ones) get it too: its staves are
  // taken when they hold more staves, every one found by projection among them.
  bool LookAgainByTracking(CRecogPageContext& context) {
    const RecogPageServices& services = context.Services();
    IRecogStaffDetection* tracking = services.staffByTracking;
    if (!services.trackingFallback || !tracking || tracking == this || context.Settings().trackStaves) return false;
    RecogStaveTable& table = *context.staveTable;
    const staff::StaffPage page(context);
    if (staff::CountUnclaimedStaffLines(page, table) == 0) return false;
    const auto projected = std::make_unique<RecogStaveTable>(table);
    table.Clear();
    const int found = tracking->DetectStaves(context);
    table.staveCount = std::clamp<int32_t>(table.staveCount, 0, kMaxStaves);
    if (found != 0 && staff::StavesKeptAmong(*projected, table)) {
      context.AddPageMessage("Staff lines outside the staves found by projection; " +
                             std::to_string(table.staveCount) + " staves found by line tracking");
      return true;
    }
    table = *projected;
    table.SelectStave(0);
    return false;
  }

  IRecogBarStrokeTest* bars_;
};

class TrackingStaffDetection : public IRecogStaffDetection {
 public:
  explicit TrackingStaffDetection(IRecogBarStrokeTest* bars) : bars_(bars) {}
  int DetectStaves(CRecogPageContext& context) override {
    if (!DetectStavesByTracking(context, bars_)) return 0;
    if (context.staveTable) context.DropStavesOffInk();
    return 1;
  }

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
