#include "render/LineDistances.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/PageLayout.h"
#include "render/RowInk.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/System.h"

namespace {

using cant::render::RowInk;

// Columns of ink either side that a neighbour's ink keeps clear of: half a space across.
constexpr size_t kAcross = 2;

// The gaps of one laid-out line: gaps[0] over its first staff, gaps[r] between rows r - 1 and
// r, gaps[rows] under its last staff; what the content needs there, what the usual distances
// give, and what the line is given.
struct LineGaps {
  CSystemLayout* line = nullptr;
  std::vector<int64_t> need, usual, given;
  std::vector<int64_t> tight;  // the need with half a space of air instead of a space and a half
  std::vector<int32_t> usualBelow;
  int64_t fixed = 0;  // the line's height but for the gaps: its offsets and staves
  int64_t Height(const std::vector<int64_t>& gaps) const {
    int64_t h = fixed;
    for (int64_t g : gaps) h += g;
    return h;
  }
  // The least the line may be given to fill a page: what its content reaches with half a
  // space of air, and half the usual distances (staves closer than that read as crowded).
  int64_t Floor(size_t g) const { return std::max(tight[g], usual[g] / 2); }
};

LineGaps GapsOfLine(CSystemLayout& line, const std::vector<RowInk>& ink) {
  // The air a space and a half gives past what reaches off a staff, less the half space kept.
  const auto reachAir = [](const CStaffLayout* row) { return int64_t{std::max(row->GetLineDistance(), 1)}; };
  LineGaps gaps;
  gaps.line = &line;
  const int32_t count = line.GetRowCount();
  gaps.need.assign(size_t(count) + 1, 0);
  gaps.tight.assign(size_t(count) + 1, 0);
  gaps.usual.assign(size_t(count) + 1, 0);
  gaps.usualBelow.assign(size_t(count), 0);
  gaps.fixed = int64_t{line.GetTopOffset()} + 2 * int64_t{line.GetSpacing()};
  static const RowInk kNoInk;
  int32_t upperSpace = 1;
  for (int32_t r = 0; r < count; ++r) {
    const CStaffLayout* row = line.GetRow(r);
    const RowInk& own = size_t(r) < ink.size() ? ink[size_t(r)] : kNoInk;
    const int32_t space = std::max(row->GetLineDistance(), 1);
    const int32_t air = space + space / 2;
    gaps.fixed += row->GetStaffHeight();
    gaps.usualBelow[size_t(r)] = row->GetBottomDistance();
    if (r == 0) {
      gaps.usual[0] = row->GetTopDistance();
      gaps.need[0] = int64_t{own.Highest()} + air;
    } else {
      gaps.usual[size_t(r)] = int64_t{gaps.usualBelow[size_t(r - 1)]} + row->GetTopDistance();
      // The staves stand apart by the most that the upper one draws under its lines and the
      // lower one over its lines at one place across the line (within half a space).
      const RowInk& upper = size_t(r - 1) < ink.size() ? ink[size_t(r - 1)] : kNoInk;
      int64_t reach = 0;
      const size_t columns = std::min(own.above.size(), upper.below.size());
      for (size_t c = 0; c < columns; ++c) {
        int32_t under = 0;
        for (size_t k = c > kAcross ? c - kAcross : 0; k <= c + kAcross && k < columns; ++k)
          under = std::max(under, upper.below[k]);
        reach = std::max<int64_t>(reach, int64_t{under} + own.above[c]);
      }
      gaps.need[size_t(r)] = reach + std::max(air, upperSpace + upperSpace / 2);
      gaps.tight[size_t(r)] = reach + std::max(space, upperSpace) / 2;
    }
    if (r + 1 == count) {
      gaps.usual[size_t(count)] = row->GetBottomDistance();
      gaps.need[size_t(count)] = int64_t{own.Lowest()} + air;
    }
    upperSpace = space;
  }
  gaps.tight[0] = std::max<int64_t>(gaps.need[0] - reachAir(line.GetRow(0)), 0);
  gaps.tight[size_t(count)] = std::max<int64_t>(gaps.need[size_t(count)] - reachAir(line.GetRow(count - 1)), 0);
  gaps.given.resize(gaps.need.size());
  for (size_t g = 0; g < gaps.given.size(); ++g) gaps.given[g] = std::max(gaps.need[g], gaps.usual[g]);
  return gaps;
}

// Takes the room above a floor of the lines' gaps evenly until the lines are `excess` lower:
// the floor for filling a page, or, for a line too tall for a page of its own, the content's
// need with half a space of air.
void Squeeze(std::vector<LineGaps*>& lines, int64_t excess, bool toTight) {
  const auto floor = [toTight](const LineGaps* l, size_t g) { return toTight ? l->tight[g] : l->Floor(g); };
  int64_t slack = 0;
  for (const LineGaps* l : lines)
    for (size_t g = 0; g < l->given.size(); ++g) slack += std::max<int64_t>(l->given[g] - floor(l, g), 0);
  if (excess <= 0 || slack <= 0) return;
  excess = std::min(excess, slack);
  for (LineGaps* l : lines)
    for (size_t g = 0; g < l->given.size(); ++g) {
      const int64_t spare = std::max<int64_t>(l->given[g] - floor(l, g), 0);
      l->given[g] -= std::min(spare, (spare * excess + slack - 1) / slack);
    }
}

}  // namespace

// Room between the staves of each laid-out line for everything they draw past their lines
// (notes, marks, texts, verses; measured as the painter draws them), as much as that needs and
// no more: two neighbouring staves stand apart by the most that the upper one draws under its
// lines and the lower one over its lines at one place across the line, plus air; the first
// staff of a line keeps room for what it draws over itself (texts over the first bar, tempo
// words), the last for what it draws under itself (verses, a copyright line), so that neither
// runs into the line above or below. Where nothing needs more, the staves keep their usual
// distances. A page takes as many lines
// as fit: when one more line fits once the lines give up part of their room (down to half a
// space between what two staves reach towards each other, and half the usual distances), they
// give up as much as that takes, evenly; a line too tall for a page of its own gives up all of
// it and keeps half a space of air. Each bar of a line takes its line's distances (a row reads
// them from its first bar), so that the room follows the bars that share a line, not the
// busiest bar of the whole staff.
void FitLineDistances(CPart& part) {
  std::vector<LineGaps> lines;
  const auto gather = [&part, &lines] {
    lines.clear();
    const std::vector<std::vector<RowInk>> ink = cant::render::MeasurePartInk(part);
    size_t n = 0;
    for (int32_t p = 0; p < part.GetPageCount(); ++p)
      if (const CPageLayout* page = part.GetPage(p))
        for (int32_t l = 0; l < page->GetLineCount(); ++l, ++n)
          if (CSystemLayout* line = page->GetLine(l); line && line->GetRowCount() > 0)
            lines.push_back(GapsOfLine(*line, n < ink.size() ? ink[n] : std::vector<RowInk>{}));
  };
  gather();
  const CPageLayout* first = part.GetPageCount() > 0 ? part.GetPage(0) : nullptr;
  if (!first) return;
  // The pages as the pagination will fill them: the first holds the headers.
  const int64_t content = first->GetContentHeight();
  int64_t room = content - first->GetTitleHeight() - first->GetComposerHeight();
  // A line taller than a page even with half a space between what its staves reach (a full
  // score of many staves) would be squeezed by its page until its staves run into each other:
  // the part's staves are set smaller instead, as a full score is printed at a smaller staff
  // size, down to half the size, until its tallest line fits a page.
  for (int pass = 0; pass < 3; ++pass) {
    int64_t tallest = 0;
    for (const LineGaps& l : lines) tallest = std::max(tallest, l.Height(l.tight));
    if (tallest <= room || tallest <= 0) break;
    const double factor = double(room) / double(tallest) * 0.98;
    bool changed = false;
    for (CStaff* staff : part.GetSystemManager() ? part.GetSystemManager()->GetStaves() : std::vector<CStaff*>{})
      for (CMeasure* measure : staff ? staff->GetMeasures() : std::vector<CMeasure*>{}) {
        if (!measure) continue;
        const int32_t size = measure->GetParam(CMeasure::kLineSpacing);
        const int32_t smallest = CMeasure::kDefaultLineSpacing / 2;
        const int32_t smaller = std::max(static_cast<int32_t>(size * factor), smallest);
        if (size <= 0 || smaller >= size) continue;
        const double shrink = double(smaller) / double(size);
        measure->SetParamRaw(CMeasure::kLineSpacing, smaller);
        for (int32_t p : {int32_t(CMeasure::kSpaceAbove), int32_t(CMeasure::kSpaceBelow)})
          measure->SetParamRaw(p, static_cast<int32_t>(measure->GetParam(p) * shrink));
        changed = true;
      }
    if (!changed) break;
    part.Repaginate();
    gather();
  }
  for (size_t i = 0; i < lines.size();) {
    std::vector<LineGaps*> page{&lines[i]};
    int64_t used = lines[i].Height(lines[i].given);
    int64_t least = 0;
    for (size_t g = 0; g < lines[i].given.size(); ++g) least += lines[i].Floor(g);
    least += lines[i].fixed;
    size_t next = i + 1;
    for (; next < lines.size(); ++next) {
      LineGaps& candidate = lines[next];
      if (candidate.line->GetFirstSystem() && candidate.line->GetFirstSystem()->HasBreakMark()) break;
      int64_t floor = candidate.fixed;
      for (size_t g = 0; g < candidate.given.size(); ++g) floor += candidate.Floor(g);
      if (least + floor > room) break;
      least += floor;
      used += candidate.Height(candidate.given);
      page.push_back(&candidate);
    }
    if (used > room) Squeeze(page, used - room, false);
    // A line alone and still too tall gives up all its spare room and most of its air.
    if (page.size() == 1 && lines[i].Height(lines[i].given) > room)
      Squeeze(page, lines[i].Height(lines[i].given) - room, true);
    i = next;
    room = content;
  }
  for (const LineGaps& gaps : lines) {
    const int32_t count = gaps.line->GetRowCount();
    std::vector<int32_t> above(size_t(count), 0), below(size_t(count), 0);
    above[0] = static_cast<int32_t>(std::max<int64_t>(gaps.given[0], 0));
    below[size_t(count - 1)] = static_cast<int32_t>(std::max<int64_t>(gaps.given[size_t(count)], 0));
    // A gap between two staves goes under the upper as far as its usual distance below (at most
    // half the gap), the rest over the lower.
    for (int32_t r = 1; r < count; ++r) {
      const int64_t g = std::max<int64_t>(gaps.given[size_t(r)], 0);
      below[size_t(r - 1)] = static_cast<int32_t>(std::min<int64_t>(gaps.usualBelow[size_t(r - 1)], g / 2));
      above[size_t(r)] = static_cast<int32_t>(g - below[size_t(r - 1)]);
    }
    for (int32_t r = 0; r < count; ++r)
      for (CMeasure* measure : gaps.line->GetRow(r)->GetMeasures()) {
        if (!measure) continue;
        measure->SetParamRaw(CMeasure::kSpaceAbove, above[size_t(r)]);
        measure->SetParamRaw(CMeasure::kSpaceBelow, below[size_t(r)]);
      }
  }
}


void FitLineDistances(CScore& score) {
  for (int32_t p = 0; p < score.GetPartCount(); ++p)
    if (CPart* part = score.GetPart(p)) {
      FitLineDistances(*part);
      part->Repaginate();
    }
}
