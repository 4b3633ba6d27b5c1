/*
 * Matches each line recorded before an edit to a line of the present layout by column position,
 * not by page or line number. Capture flattens the pages into one list in page order, and Apply
 * walks that list while k counts the columns passed so far. Capture therefore has to run before
 * the edit and Apply after it. Both reach the part through ILaidOutPart, which CPartLines forwards
 * to a real part.
 */
#include "render/JustifyLineWidths.h"

#include "base/ProgressJob.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

void CLineWidthSnapshot::Capture(bool repaginateFirst) {
  if (repaginateFirst) m_part.Paginate();
  m_lines.clear();
  for (int32_t p = 0; p < m_part.GetPageCount(); ++p) {
    const CPageLayout* page = m_part.GetPageLayout(p);
    if (!page) continue;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      const CSystemLayout* line = page->GetLine(l);
      LineRecord record;
      record.lineWidth = line->GetLineWidth();
      for (int32_t c = 0; c < line->GetColumnCount(); ++c)
        record.columnWidths.push_back(line->GetBarColumn(c)->GetWidth());
      m_lines.push_back(std::move(record));
    }
  }
}

int32_t CLineWidthSnapshot::Apply(CUndoTransaction* transaction) {
  if (m_progress) m_progress->BeginSteps(static_cast<int>(m_lines.size()));
  int32_t k = 0;
  // The pagination is renewed only after a line's columns changed width: a line whose
  // columns keep theirs leaves the next lines where they are.
  bool stale = true;
  for (const LineRecord& record : m_lines) {
    // The first round paginates in any case, so the edit is laid out before a line width is read.
    if (stale) m_part.Paginate();
    stale = false;
    CSystemManager* grid = m_part.GetSystemManager();
    CSystem* first = grid ? grid->GetSystem(k) : nullptr;
    const CSystemLayout* line = first ? m_part.FindLineOfSystem(first) : nullptr;
    if (!line) break;
    if (record.lineWidth != 0) {
      // A line recorded 1000 wide and now 1200 gives ratio 1.2, so a column of 250 becomes 300.
      // The cast drops fractions, so the columns can add up to slightly less than the exact share.
      const double ratio = double(line->GetLineWidth()) / double(record.lineWidth);
      for (size_t j = 0; j < record.columnWidths.size(); ++j) {
        CSystem* column = grid->GetSystem(k + static_cast<int32_t>(j));
        if (!column) break;
        const int32_t width = static_cast<int32_t>(ratio * record.columnWidths[j]);
        if (column->GetWidth() == width) continue;
        column->ResizeUndoable(transaction, width);
        stale = true;
      }
    }
    if (m_progress) m_progress->Step();
    // Skipped lines advance k too, or the following records would be applied to the wrong columns.
    k += static_cast<int32_t>(record.columnWidths.size());
  }
  if (m_progress) {
    m_progress->EndSteps();
    return m_progress->GetResult();
  }
  return static_cast<int32_t>(m_lines.size());
}

void CPartLines::Paginate() { m_part.Repaginate(); }
int32_t CPartLines::GetPageCount() const { return m_part.GetPageCount(); }
CPageLayout* CPartLines::GetPageLayout(int32_t index) const { return m_part.GetPage(index); }
CSystemManager* CPartLines::GetSystemManager() const { return m_part.GetSystemManager(); }
CSystemLayout* CPartLines::FindLineOfSystem(const CSystem* column) const { return m_part.FindLineOfSystem(column); }
