#pragma once
// Builds small scores on the real score tree for the layout tests, and lays a part out into
// pages the way the pagination does: the first page with the part's first template and the
// header heights, lines filled with bar columns while they fit the page's content width,
// each complete line offered to the page and, when refused, to a fresh page.
#include <atomic>
#include <memory>
#include <vector>

#include "base/PropertiesOwner.h"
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
#include "support/ScoreGrid.h"

namespace layout_test {

using Document = cant::test::ScoreTestDocument;

// A score with one part of `staves` staves and one bar column per entry of `widths`.
struct ScoreBuilder {
  Document document;
  CScore score;
  CPart* part = nullptr;

  ScoreBuilder(int32_t staves, const std::vector<int32_t>& widths) {
    score.SetDocument(&document);
    part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CSystemManager* grid =
        cant::test::FillScoreGrid(*part, staves, widths, std::vector<int32_t>(widths.size(), 1), document.counter);
    grid->RenumberBars();
  }

  CSystemManager* Grid() const { return part->GetSystemManager(); }
  CSystem* Column(int32_t i) const { return Grid()->GetSystem(i); }
  CStaff* Staff(int32_t i) const { return Grid()->GetStaff(i); }
};

using PageList = std::vector<std::unique_ptr<CPageLayout>>;

// Lays the part out with the given templates; the first page keeps the header heights.
inline PageList Paginate(CPart* part, CPartPageTemplates& templates, int32_t titleHeight = 0,
                         int32_t composerHeight = 0) {
  PageList pages;
  templates.ResetPageCounter();
  // One set of pools for all pages, as the pagination does: a chunk keeps its hit
  // rectangles in one pool.
  auto pools = std::make_shared<CLayoutPools>();
  pages.push_back(std::make_unique<CPageLayout>(templates.NextTemplate(), 0, part));
  pages.back()->SetPools(pools);
  pages.back()->SetHeaderHeights(titleHeight, composerHeight);
  CSystemManager* grid = part->GetSystemManager();
  auto line = std::make_unique<CSystemLayout>(nullptr);
  auto offer = [&](std::unique_ptr<CSystemLayout> l) {
    if (pages.back()->AddLine(l.get())) {
      l.release();
      return;
    }
    pages.push_back(std::make_unique<CPageLayout>(templates.NextTemplate(), int32_t(pages.size()), part));
    pages.back()->SetPools(pools);
    if (pages.back()->AddLine(l.get())) l.release();
  };
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    CSystem* column = grid->GetSystem(c);
    if (line->GetColumnCount() > 0) {
      const int32_t wanted = line->GetLeftIndent() + line->GetRightIndent() + line->GetColumnsWidth() + column->GetWidth();
      if (wanted > pages.back()->GetContentWidth() || column->HasBreakMark()) {
        offer(std::move(line));
        line = std::make_unique<CSystemLayout>(nullptr);
      }
    }
    line->AddSystem(column);
  }
  if (line->GetColumnCount() > 0) offer(std::move(line));
  return pages;
}

}  // namespace layout_test
