#pragma once
// Staff detection: the two algorithms that fill a page's stave table from its run tables.
// Projection starts from staff lines that cross the middle of the page; tracking chains
// short line segments found in vertical strips across the whole page. Both finish with the
// same end analysis (joins at the staves' left and right ends).
#include <memory>

#include "recog/driver/PageContext.h"
#include "recog/driver/RecogServices.h"

namespace cant::recog {

// The page driver's staff-detection stages. `bars` may be null while the barline stage is
// not part of the program: no right-end barline is then confirmed by that test.
std::unique_ptr<IRecogStaffDetection> MakeProjectionStaffDetection(IRecogBarStrokeTest* bars = nullptr);
std::unique_ptr<IRecogStaffDetection> MakeTrackingStaffDetection(IRecogBarStrokeTest* bars = nullptr);

// The two algorithms on a context whose run tables and zeroed stave table are ready.
bool DetectStavesByProjection(CRecogPageContext& context, IRecogBarStrokeTest* bars = nullptr);
bool DetectStavesByTracking(CRecogPageContext& context, IRecogBarStrokeTest* bars = nullptr);

}  // namespace cant::recog
