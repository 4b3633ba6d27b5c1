#include "recog/locpage/PageServices.h"

#include <algorithm>
#include <cstdint>

#include "recog/driver/PageContext.h"
#include "recog/driver/PageRequest.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"

namespace cant::recog {

void CRecogPageBuilderService::BeginPage(const RecogPageRequest& request, unsigned pageNumber,
                                         const RecogPageSize& page, int resolution) {
  RecogPageTemplate tpl;
  tpl.width = page.width;
  tpl.height = page.height;
  builder_.BeginPage(request.path, pageNumber, tpl, resolution);
}

void CRecogPageBuilderService::EndPage() { builder_.EndPage(); }

void CRecogPageBuilderService::BuildMeasures(const RecogStaveTable& staves) { builder_.BuildMeasures(staves); }

int CRecogSystemGroupingService::GroupSystems(CRecogPageContext& context) {
  if (!context.staveTable || !context.barlineTable) return 0;
  CRecogSystemBarlines pass(context.resolution);
  const CRecogRunLengths& runs = context.runLengths;
  pass.SetLongestRun([&runs](int left, int top, int right, int bottom) {
    const int columns = runs.Columns().LineCount();
    int longest = 0;
    for (int x = std::max(left, 0); x < std::min(right, columns); ++x) {
      const uint16_t* rec = runs.Columns().Record(x);
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      for (int k = 0; k + 1 < n; k += 2) {
        const int s = std::max<int>(b[k], top), e = std::min<int>(b[k + 1], bottom);
        if (s >= bottom) break;
        longest = std::max(longest, e - s);
      }
    }
    return longest;
  });
  if (digitStroke_)
    pass.SetDigitStrokeTest([this, &context](int stave, int left, int top, int right, int bottom) {
      return digitStroke_(context, stave, CRect(left, top, right, bottom));
    });
  return pass.GroupSystems(*context.staveTable, *context.barlineTable, builder_, items_);
}

int CRecogSystemGroupingService::AlignBarlineColumns(CRecogPageContext& context) {
  if (!context.staveTable || !context.barlineTable) return 0;
  CRecogSystemBarlines pass(context.resolution);
  return pass.AlignBarlineColumns(*context.staveTable, *context.barlineTable, &builder_);
}

void CRecogBarlineItemsService::InsertItemSorted(int key, int left, int top, int right, int bottom, int value1,
                                                 int value2) {
  items_.InsertItemSorted(key, CRect(left, top, right, bottom), static_cast<uint8_t>(value1), value2);
}

}  // namespace cant::recog
