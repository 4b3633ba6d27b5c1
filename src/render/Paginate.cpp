#include "render/Paginate.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/Justify.h"
#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "render/SystemLayout.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

int64_t LineStartWidth(const CSystem& column) { return int64_t(column.GetParam(1)) + column.GetParam(2); }

bool JoinsNext(const CSystem& column) {
  const CBarlineChunk* right = column.GetRightBarline();
  return right && right->GetBreakHint() == CBarlineChunk::kBreakJoin;
}

}  // namespace

void PaginatePart(CPart& part, bool longView) {
  CSystemManager* grid = part.GetSystemManager();
  static const std::vector<CSystem*> kNoColumns;
  const std::vector<CSystem*>& columns = grid ? grid->GetSystems() : kNoColumns;
  const size_t count = columns.size();

  // Widths are summed in 64 bits: a part may hold columns as wide as a whole line each.
  // The joined width of a column (its width and, across join marks, those after it) is
  // built in one pass from the end.
  std::vector<int64_t> joined(count, 0);
  int64_t total = 0;
  for (size_t i = count; i-- > 0;) {
    const CSystem* column = columns[i];
    const int64_t width = column ? column->GetWidth() : 0;
    total += width;
    joined[i] = width + (i + 1 < count && column && JoinsNext(*column) ? joined[i + 1] : 0);
  }
  if (count > 0 && columns[0]) total += LineStartWidth(*columns[0]);

  std::vector<CPageLayout*> pages;
  pages.reserve(static_cast<size_t>(part.GetPageCount()) + 1);
  CPartPageTemplates templates;
  templates.FromRecord(part.GetPageTemplates());
  templates.ResetPageCounter();
  CPageTemplate first = templates.NextTemplate();
  if (longView) {
    const int64_t wide = total + first.leftMargin + first.rightMargin;
    first.width = static_cast<int32_t>(std::min<int64_t>(wide, std::numeric_limits<int32_t>::max()));
  }
  int64_t available = first.ContentWidth();
  // The pages of the part share one set of pools.
  auto pools = std::make_shared<CLayoutPools>();
  CPageLayout* page = new CPageLayout(first, 0, &part);
  page->SetPools(pools);
  pages.push_back(page);
  page->SetHeaderHeights(part.GetTitleFlag() ? CPageLayout::kTitleHeight : 0,
                         part.GetComposerFlag() ? CPageLayout::kComposerHeight : 0);
  int32_t pageNumber = 1;

  std::vector<CSystemLayout*> lines;
  CSystemLayout* open = nullptr;
  int64_t used = 0;
  for (size_t d = 0; d < count; ++d) {
    CSystem* column = columns[d];
    if (!column) continue;
    if (!open) {
      open = new CSystemLayout(nullptr);
      lines.push_back(open);
      used = LineStartWidth(*column);
    }
    open->AddSystem(column);
    used += column->GetWidth();
    const CSystem* next = d + 1 < count ? columns[d + 1] : nullptr;
    // Whether the line ends after this column; a break mark ends it in page view, and always
    // when the line is waiting for a new page.
    auto closes = [&](bool anyMode) {
      if (!next) return true;
      if (used + joined[d + 1] > available && !next->HasJoinMark()) return true;
      return next->HasBreakMark() && (!longView || anyMode);
    };
    if (!closes(false)) continue;
    if (page->AddLine(open)) {
      open = nullptr;
      continue;
    }
    CPageTemplate following = templates.NextTemplate();
    page = new CPageLayout(following, pageNumber++, &part);
    page->SetPools(pools);
    pages.push_back(page);
    available = following.ContentWidth();
    if (closes(true)) {
      page->AddLine(open);  // a page always takes its first line
      open = nullptr;
    }
  }
  // A line still waiting (only when the columns ran out of non-null entries) goes on the page.
  if (open && !page->AddLine(open)) {
    CPageTemplate following = templates.NextTemplate();
    page = new CPageLayout(following, pageNumber++, &part);
    page->SetPools(pools);
    pages.push_back(page);
    page->AddLine(open);
  }

  if (longView) page->FitHeightToFirstLine();
  for (CSystemLayout* line : lines) line->Layout();
  part.SetPages(std::move(pages));
  // Laying the lines out gives each line's first bar room for its clef, key and time, which
  // moves the notes of those bars: the spanning marks of every staff follow them, once for
  // the whole part.
  if (IStaffServices* services = GetStaffServices(); services && grid)
    for (CStaff* staff : std::vector<CStaff*>(grid->GetStaves()))
      if (staff) services->UpdateSpanningMarks(*staff);
  part.BumpLayoutStamp();
  if (CScore* score = part.GetScore()) score->RebuildPageList();
}

void InstallPagination() {
  CPart::SetPageDeleter([](CPageLayout* page) { delete page; });
  CScore::SetPaginator(&PaginatePart);
  // A bar column re-spaces its events through the justifier.
  CSystem::SetLayoutRecomputer(&RecomputeColumnLayout);
  CSystem::SetNarrowestWidthMeasurer(&NarrowestColumnWidth);
  // Two lines' columns merge by moving the shown measures of one into spare staves of the
  // other (the moved column then goes).
  CSystemLayout::SetColumnMerger([](CSystem& into, CSystem& from, CUndoTransaction* undo) {
    return from.MoveMeasuresIntoUndoable(&into, undo);
  });
}
