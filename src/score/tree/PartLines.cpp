// The part's laid-out lines: finding the line of a bar, and spreading columns evenly over
// lines.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

// The first line of the pages whose first and last column give values enclosing n.
template <class Value>
CSystemLayout* FindLine(const std::vector<CPageLayout*>& pages, int32_t n, Value value) {
  for (const CPageLayout* page : pages) {
    if (!page) continue;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      const CSystem* first = line ? line->GetFirstSystem() : nullptr;
      const CSystem* last = line ? line->GetLastSystem() : nullptr;
      if (first && last && value(*first) <= n && n <= value(*last)) return line;
    }
  }
  return nullptr;
}

}  // namespace

CSystemLayout* CPart::FindLineByBarNumber(int32_t number) const {
  return FindLine(m_pages, number, [](const CSystem& column) { return column.GetBarNumber(); });
}

CSystemLayout* CPart::FindLineByColumnIndex(int32_t index) const {
  return FindLine(m_pages, index, [](const CSystem& column) { return column.GetIndex(); });
}

void CPart::RefreshPageLines(CUndoTransaction* transaction) {
  for (CPageLayout* page : m_pages)
    if (page) page->PropagateColumnParams(transaction);
}

CSystemLayout* CPart::FindLineOfSystem(const CSystem* column) const {

  if (!column) return nullptr;
  for (const CPageLayout* page : m_pages)
    if (CSystemLayout* line = page ? page->FindLineOfColumn(column) : nullptr) return line;
  return nullptr;
}

namespace {

// One group of columns given its share: the walk's column, the group's first column and the
// width each column took.
struct SpreadGroup {
  int64_t column;
  int32_t start;
  int32_t width;
};

}  // namespace

int64_t CPart::SpreadWithOnePagination(CUndoTransaction* transaction, int32_t first, int32_t last,
                                       int32_t barsPerLine) {
  CSystemLayout* line = FindLineByColumnIndex(first);
  const CSystem* lineStart = line ? line->GetFirstSystem() : nullptr;
  if (!lineStart) return first;
  // Every line is as wide as its page's content: with one width on every page the share of
  // each group is known before the pages are laid out again.
  const int32_t lineWidth = line->GetLineWidth();
  for (const CPageLayout* page : m_pages)
    if (page && page->GetContentWidth() != lineWidth) return first;
  std::vector<SpreadGroup> groups;
  int64_t start = lineStart->GetIndex();
  const int32_t count = m_grid->GetSystemCount();
  for (int64_t c = first; c <= last && start < count; c += barsPerLine, start += barsPerLine) {
    CSystem* column = m_grid->GetSystem(static_cast<int32_t>(start));
    const int32_t width = (lineWidth - column->GetParam(1) - column->GetParam(2)) / barsPerLine;
    for (int32_t j = 0; j < barsPerLine && column; ++j) {
      CSystem* next = column->GetNext();
      column->ResizeUndoable(transaction, width);
      column = next;
    }
    groups.push_back({c, static_cast<int32_t>(start), width});
  }
  Repaginate();
  // Each group must now open a line of the width it was given; from the first that does not,
  // the walk goes on line by line.
  for (const SpreadGroup& g : groups) {
    const CSystemLayout* now = FindLineByColumnIndex(static_cast<int32_t>(g.column));
    const CSystem* opening = now ? now->GetFirstSystem() : nullptr;
    if (!opening || opening->GetIndex() != g.start || now->GetUsableWidth() / barsPerLine != g.width) return g.column;
  }
  return int64_t{last} + 1;
}

void CPart::SpreadSystemsEvenly(CUndoTransaction* transaction, int32_t first, int32_t last, int32_t barsPerLine) {
  if (!m_grid) return;
  barsPerLine = std::max(barsPerLine, 1);
  last = std::min(last, m_grid->GetSystemCount() - 1);
  first = std::max(first, 0);
  if (first > last) return;
  // Counted in 64 bits: the last index may be the largest int32.
  for (int64_t c = SpreadWithOnePagination(transaction, first, last, barsPerLine); c <= last; c += barsPerLine) {
    CSystemLayout* line = FindLineByColumnIndex(static_cast<int32_t>(c));
    if (!line) break;
    // The share of the width the columns fill: a line that starts indented (the first line
    // of a part, as a rule) still takes them all.
    const int32_t width = line->GetUsableWidth() / barsPerLine;
    CSystem* column = line->GetFirstSystem();
    // The line (and the pages) are rebuilt by the repagination below: nothing of them is
    // read after the widths change.
    for (int32_t j = 0; j < barsPerLine && column; ++j) {
      CSystem* next = column->GetNext();
      column->ResizeUndoable(transaction, width);
      column = next;
    }
    Repaginate();
  }
}
