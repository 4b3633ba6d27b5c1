/*
 * Connects the page driver's interfaces to the score builder, the system barline pass and the
 * barline item manager, mostly by forwarding calls. Grouping does the real work: it builds a
 * short-lived CRecogSystemBarlines, gives it tests that read the page's run lengths and stave
 * table, and then runs it on the context's tables. The tests hold references to the context, so
 * they are good only during that call. Builder and item manager are held by reference too and must
 * outlive the services.
 */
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
  // Gives the longest vertical run inside the rectangle, with right and bottom exclusive. A run
  // from 10 to 50 clipped to rows 20 to 40 counts 20.
  pass.SetLongestRun([&runs](int left, int top, int right, int bottom) {
    const int columns = runs.Columns().LineCount();
    int longest = 0;
    for (int x = std::max(left, 0); x < std::min(right, columns); ++x) {
      const uint16_t* rec = runs.Columns().Record(x);
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      for (int k = 0; k + 1 < n; k += 2) {
        const int s = std::max<int>(b[k], top), e = std::min<int>(b[k + 1], bottom);
        // Boundaries ascend, so no later run of this column can reach the rectangle. Runs wholly
        // above it give a negative length, which max ignores.
        if (s >= bottom) break;
        longest = std::max(longest, e - s);
      }
    }
    return longest;
  });
  // A stem runs on past one of its stave's outer lines by more than half a space and ends
  // in the gap before the next stave; a barline ends at the outer lines, or runs through the
  // gap to the next stave.
  const RecogStaveTable& staves = *context.staveTable;
  pass.SetStemTest([&runs, &staves](int stave, int left, int, int right, int) {
    const int count = std::min<int>(staves.staveCount, kMaxStaves);
    if (stave < 0 || stave >= count || right <= left || !runs.Settle()) return false;
    // Writes top and bottom only on success, so the defaults set for the neighbouring staves
    // survive a failure.
    const auto outer = [&](int k, int& top, int& bottom) {
      const RecogStaveRecord& rec = staves.staves[k];
      CStaveLineSet lines;
      lines.x = (left + right) / 2;
      if (rec.sampleCount <= 0) return false;
      CStaveLineSet::Interpolate(lines, rec);
      if (lines.lineCount < 2) return false;
      top = lines.lineY[0];
      bottom = lines.lineY[lines.lineCount - 1];
      return true;
    };
    int top = 0, bottom = 0;
    if (!outer(stave, top, bottom)) return false;
    const int s = std::max(staves.staves[stave].lineSpacing, 1);
    int start = (top + bottom) / 2, end = start, longest = 0;
    for (int x = left; x < right; ++x) {
      // Each column is probed at the stave's mid-height, so only a black run crossing the middle
      // can count as the stroke.
      int a = (top + bottom) / 2, b = a;
      if (runs.GetColumnRunAt(x, a, b) == 0 && b - a > longest) longest = b - a, start = a, end = b;
    }
    if (longest == 0) return false;
    // Without a usable neighbour the page edges stand in for its outer lines.
    int above = -1, unused = 0, below = runs.Format().height;
    if (stave > 0) outer(stave - 1, unused, above);
    if (stave + 1 < count) outer(stave + 1, below, unused);
    // With spacing 16, top 100 and the stave above ending at 20, a stroke starting at 90
    // qualifies: 20 > 16 and 90 > 36. One starting at 30 reaches too close to the upper stave and
    // does not.
    const bool up = 2 * (top - start) > s && start > above + s;
    const bool down = 2 * (end - bottom) > s && end < below - s;
    return up || down;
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
  // The cast keeps only the low eight bits of value1.
  items_.InsertItemSorted(key, CRect(left, top, right, bottom), static_cast<uint8_t>(value1), value2);
}

}  // namespace cant::recog
