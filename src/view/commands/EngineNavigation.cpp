// The edit engine's moves through the score (line, page and part before and after, go-to)
// and the scrolls that bring the current line or staff row into the window.
#include <algorithm>

#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "view/ScoreEditEngine.h"

namespace {

// A move changes the page and line indices, then one common step derives the current page, line
// and staff from them and scrolls there. The page index counts through the whole score, not the
// part, so stepping past a part's last page enters the next part. The queries bring the position
// up to date first and decide whether a move has somewhere to go. Scrolling works on pixel
// rectangles of a line or staff row and leaves the window alone where the target is already well
// placed.
constexpr int32_t kLastLine = 0x7FFFFFFF;

}  // namespace

// ---- Queries -------------------------------------------------------------------------------

bool CScoreEditEngine::HasNextPart() {
  EnsurePosition();
  return m_partIndex < GetPartCount() - 1;
}

bool CScoreEditEngine::HasPrevPart() {
  EnsurePosition();
  return m_partIndex > 0;
}

bool CScoreEditEngine::HasNextPage() {
  // HasNextPart also brings the position up to date, so the part and page read below it are
  // current. The page is compared within its own part here, since a following part already means a
  // next page.
  if (HasNextPart()) return true;
  return m_part && m_page && m_part->IndexOfPage(m_page) < m_part->GetPageCount() - 1;
}

bool CScoreEditEngine::HasPrevPage() {
  EnsurePosition();
  return m_partIndex >= 1 || m_pageIndex > 0;
}

bool CScoreEditEngine::HasNextSystem() {
  if (HasNextPage()) return true;
  return m_page && m_line && !m_page->IsLastLine(m_line);
}

bool CScoreEditEngine::HasPrevSystem() {
  EnsurePosition();
  return m_partIndex > 0 || m_pageIndex > 0 || (m_page && m_line && !m_page->IsFirstLine(m_line));
}

// ---- Moves ---------------------------------------------------------------------------------

void CScoreEditEngine::AfterNavigation() {
  // The stamp is cleared before the update so that the position is derived again from the indices
  // just set. Callers must set the page and line index first.
  m_layoutStamp = 0;
  UpdateCurrentPosition();
  ScrollToLine(0, nullptr);
}

void CScoreEditEngine::GoToNextSystem() {
  if (!EnsurePosition() || !m_page || !m_line) return;
  const bool lastOfPage = m_page->IsLastLine(m_line);
  // Both tests come before the indices change, so a move at the end of the score leaves the
  // position untouched.
  if (lastOfPage && !HasNextPage()) return;
  if (lastOfPage) {
    ++m_pageIndex;
    m_lineIndex = 0;
  } else {
    ++m_lineIndex;
  }
  AfterNavigation();
}

void CScoreEditEngine::GoToPrevSystem() {
  if (!EnsurePosition() || !m_page) return;
  // Having no current line is treated like standing on the first one, so the move goes to the page
  // before.
  const bool firstOfPage = !m_line || m_page->IsFirstLine(m_line);
  if (firstOfPage && m_pageIndex == 0) return;
  if (firstOfPage) {
    --m_pageIndex;
    m_lineIndex = kLastLine;  // clamped to the page's last line
  } else {
    --m_lineIndex;
  }
  AfterNavigation();
}

void CScoreEditEngine::GoToNextPage() {
  if (!HasNextPage()) return;
  ++m_pageIndex;
  m_lineIndex = 0;
  AfterNavigation();
}

void CScoreEditEngine::GoToPrevPage() {
  if (!HasPrevPage() || m_pageIndex <= 0) return;
  --m_pageIndex;
  m_lineIndex = 0;
  AfterNavigation();
}

void CScoreEditEngine::GoToNextPart() {
  // The page after this part's last page is the next part's first page, because the score lists
  // the parts' pages one after another.
  if (HasNextPart() && m_part) GoBesidePage(m_part->GetLastPage(), 1);
}

void CScoreEditEngine::GoToPrevPart() {
  // One page before this part's first page is the previous part's last page, so the move lands
  // there, on its first line.
  if (HasPrevPart() && m_part) GoBesidePage(m_part->GetFirstPage(), -1);
}

void CScoreEditEngine::GoBesidePage(const CPageLayout* page, int32_t step) {
  if (!page) return;
  m_pageIndex = std::max(0, m_score->IndexOfPage(page) + step);
  m_lineIndex = 0;
  AfterNavigation();
}

void CScoreEditEngine::GoToPosition(int kind, int32_t number) {
  if (!EnsurePosition()) return;
  // Numbers are counted from 1 for parts and pages: page 3 becomes index 2. Kind 2 looks for a bar
  // number inside the current part. A target that can't be found returns before any index is
  // changed.
  switch (kind) {
    case 0: {
      const CPart* part = m_score->GetPart(number - 1);
      const CPageLayout* first = part ? part->GetFirstPage() : nullptr;
      if (!first) return;
      m_pageIndex = m_score->IndexOfPage(first);
      m_lineIndex = 0;
      break;
    }
    case 1:
      if (number < 1 || number > static_cast<int32_t>(m_score->GetPages().size())) return;
      m_pageIndex = number - 1;
      m_lineIndex = 0;
      break;
    case 2: {
      const CSystemLayout* line = m_part ? m_part->FindLineByBarNumber(number) : nullptr;
      const CPageLayout* page = line ? line->GetPage() : nullptr;
      if (!page) return;
      m_pageIndex = m_score->IndexOfPage(page);
      m_lineIndex = page->FindLine(line);
      break;
    }
    default: return;
  }
  AfterNavigation();
}

// ---- Scrolling -----------------------------------------------------------------------------

CRect CScoreEditEngine::RowRectPixels(const CStaffLayout* row) {
  const CSystemLayout* line = row ? row->GetLine() : nullptr;
  const CPageLayout* page = line ? line->GetPage() : nullptr;
  if (!page || !m_score) return {};
  // The rectangle is built in layout units from the page's origin and turned into pixels once at
  // the end. A row without a line or page gives an empty rectangle.
  const CPoint origin = m_painter.GetPageOriginRaw(m_score->IndexOfPage(page));
  const int32_t left = origin.x + page->GetTemplate().leftMargin + line->GetLeftIndent();
  const int32_t top = origin.y + line->GetStaffRowY(row);
  return ToPixels({left, top, left + line->GetUsableWidth(), top + row->GetStaffHeight()});
}

CRect CScoreEditEngine::LineSpanPixels() {
  // Needs a current line with at least one row, which both scrolling callers check. The span runs
  // from the first row's top to below the last row, with twice that row's bottom distance added.
  const CStaffLayout* lastRow = m_line->GetLastStaffEntry();
  CRect span = RowRectPixels(m_line->GetFirstRow());
  span.bottom = RowRectPixels(lastRow).bottom + m_painter.Scale(2 * lastRow->GetBottomDistance());
  return span;
}

void CScoreEditEngine::ScrollRectIntoView(const CRect& rect, int32_t x, const CRect& visible) {
  const CPoint scroll = m_host->GetScrollPos();
  // The left edge aims for a tenth of the window's width before the target. If that point already
  // lies inside the window, the horizontal position stays: with 1000 to 2000 visible, a target at
  // 1500 gives 1400 and no sideways scroll, one at 2300 gives 2200 and scrolls.
  int32_t hx = rect.left - visible.Width() / 10 + m_painter.Scale(x);
  if (hx > visible.left && hx < visible.right) hx = scroll.x;
  int32_t vy = visible.top;
  if (rect.top < visible.top || rect.bottom > visible.bottom) {
    vy = rect.top;
    // A target that fits gets a sixth of the spare height above it: 300 pixels in a window of 600
    // leave 50 above. A taller one is aligned with its top.
    if (rect.Height() < visible.Height()) vy -= (visible.Height() - rect.Height()) / 6;
  }
  if (hx == scroll.x && vy == scroll.y) return;
  m_host->ScrollToTopLeft({hx, vy});
}

void CScoreEditEngine::ScrollToLine(int32_t x, const CRect* visible) {
  if (!m_host || !EnsurePosition() || !m_line || m_line->GetRowCount() == 0) return;
  const CRect span = LineSpanPixels();
  // Without a visible rectangle the line is put at the window's top left corner, even when it
  // could be seen already.
  if (!visible) {
    m_host->ScrollToTopLeft({span.left + m_painter.Scale(x), span.top});
    return;
  }
  ScrollRectIntoView(span, x, *visible);
}

void CScoreEditEngine::ScrollToStaffRow(int32_t x, const CRect& visible) {
  if (!m_host || !EnsurePosition() || !m_line || m_line->GetRowCount() == 0) return;
  // A line that fits the window is shown from its first row.
  if (LineSpanPixels().Height() < visible.Height() || !m_staffRow) {
    ScrollToLine(x, &visible);
    return;
  }
  ScrollRectIntoView(RowRectPixels(m_staffRow), x, visible);
}

void CScoreEditEngine::MoveToHit(const CHitRect* hit, bool samePartOnly, const CRect& visible, bool wholeLine) {
  // A hit whose row is not a staff row fails the cast and ends the move below, as does a null hit.
  auto* row = hit ? dynamic_cast<CStaffLayout*>(hit->row) : nullptr;
  CSystemLayout* line = row ? row->GetLine() : nullptr;
  CPageLayout* page = line ? line->GetPage() : nullptr;
  if (!page || !m_score) return;
  // The current part must be up to date before it is compared with the hit's part.
  EnsurePosition();
  if (samePartOnly && page->GetPart() != m_part) return;
  m_pageIndex = m_score->IndexOfPage(page);
  m_lineIndex = page->FindLine(line);
  m_staffIndex = line->IndexOfRow(row);
  m_layoutStamp = 0;
  UpdateCurrentPosition();
  if (wholeLine)
    ScrollToLine(hit->left, &visible);
  else
    ScrollToStaffRow(hit->left, visible);
}

void CScoreEditEngine::ScrollToHit(const CHitRect* hit, bool samePartOnly, bool wholeLine) {
  if (!m_host) return;
  const CPoint scroll = m_host->GetScrollPos();
  const CSize client = m_host->GetClientSize();
  // The visible rectangle starts at the scroll position, which the scrolling code relies on when
  // it compares its target with both.
  MoveToHit(hit, samePartOnly, CRect{scroll.x, scroll.y, scroll.x + client.cx, scroll.y + client.cy}, wholeLine);
}
