#pragma once
// Score documents with laid-out pages for the view tests: a pagination installed for the
// test program (the layout's own arrives with the score files), and builders of parts.
#include <memory>
#include <string>
#include <vector>

#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "support/LayoutBuilder.h"
#include "support/ScoreGrid.h"
#include "view/Cantorelle4Doc.h"

namespace view_test {

inline void DeletePage(CPageLayout* page) { delete page; }

// Lays a part out on A4 pages as the layout tests do; the first page keeps room for the title.
inline void TestPaginator(CPart& part, bool) {
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(&part, templates, CPageLayout::kTitleHeight, 0);
  std::vector<CPageLayout*> raw;
  for (auto& p : pages) raw.push_back(p.release());
  part.SetPages(raw);
}

inline void InstallTestLayout() {
  CPart::SetPageDeleter(&DeletePage);
  CScore::SetPaginator(&TestPaginator);
}

// Appends a part of `staves` staves and `columns` bar columns of the given width.
inline CPart* AddPart(CCantorelle4Doc& doc, int32_t staves, int32_t columns, int32_t width = 10668,
                      const std::string& name = "Piano") {
  CScore* score = doc.EnsureScore();
  std::atomic<uint32_t>& counter = *doc.GetObjectIdCounter();
  auto* part = new CPart(++counter);
  part->InitForBuild(score);
  part->SetName(name);
  score->AddPart(part);
  cant::test::FillScoreGrid(*part, staves, std::vector<int32_t>(static_cast<size_t>(columns), width),
                            std::vector<int32_t>(static_cast<size_t>(columns), 1), counter)
      ->RenumberBars();
  return part;
}

}  // namespace view_test
