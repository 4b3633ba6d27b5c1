/*
 * Stacks the lines of one page from the top and draws them with the page's number, title and
 * composer. Lines enter through AddLine, which builds their rows from the shared pools, measures
 * them and either takes ownership or refuses. Header heights and pools therefore have to be set
 * before the first line is offered. Position queries, drawing and hit tests then walk the same
 * ordered list, and a search for a neighbour line can continue on the adjoining page through the
 * part.
 */
#include "render/PageLayout.h"

#include <algorithm>

#include <QImage>

#include "base/Geometry.h"
#include "base/PropertiesOwner.h"
#include "render/LayoutDrawHost.h"
#include "render/LayoutPools.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"

CPageLayout::CPageLayout(const CPageTemplate& pageTemplate, int32_t pageIndex, CPart* part)
    : m_template(pageTemplate), m_pageIndex(pageIndex), m_part(part) {
  // Only spares reallocations for the first ten lines; it is no limit on how many a page holds.
  m_lines.reserve(10);
}

// Deletes the accepted lines only; a line that AddLine refused was never listed and stays with the
// caller.
CPageLayout::~CPageLayout() {
  for (CSystemLayout* line : m_lines) delete line;
}

// Call this before any line is added: placed lines keep raw pointers into the pools, and replacing
// them here drops this page's share of the old ones.
void CPageLayout::SetPools(std::shared_ptr<CLayoutPools> pools) { m_pools = std::move(pools); }

// Width and rows are set before the height is read, because the fit is judged on the built line. A
// refused line keeps what was built here, and offering it to another page runs these steps again
// with that page's width and pools.
bool CPageLayout::AddLine(CSystemLayout* line) {
  if (!line) return false;
  if (!m_pools) m_pools = std::make_shared<CLayoutPools>();
  line->SetMarkerPool(&m_pools->markers);
  line->SetWidth(GetContentWidth());
  line->BuildStaffRows(&m_pools->hits, &m_pools->handles, &m_pools->velocities, &m_pools->tempos);
  int32_t h = line->GetHeight();
  const int32_t content = GetContentHeight();
  // An empty page skips both refusals, so even an oversized line or one starting at a break finds
  // a place and pagination can advance. With content 1000, title 100, composer 50 and 600 used, a
  // line of 250 still fits and one of 251 is refused. The sum is widened to 64 bits so that it
  // cannot overflow.
  if (!m_lines.empty()) {
    if (int64_t(m_titleHeight) + m_composerHeight + m_usedHeight + h > content) return false;
    if (const CSystem* first = line->GetFirstSystem(); first && first->HasBreakMark()) return false;
  }
  if (h > content) line->ShrinkSpacing(h - content);
  m_lines.push_back(line);
  // The height is asked again because ShrinkSpacing may have changed it since h was read.
  m_usedHeight += line->GetHeight();
  // The line is already in the list here, so IsFirstLine, IsLastLine and GetLineY answer correctly
  // if the layout calls below ask the page.
  line->SetPage(this);
  line->LayoutHeaderColumns();
  line->LayoutLineEnd();
  return true;
}

// Changes only this page's copy of the template. Margins of 100 each, title 50, composer 30 and a
// first line of 400 give a height of 680; further lines do not count.
void CPageLayout::FitHeightToFirstLine() {
  if (m_lines.empty()) return;
  m_template.height = m_composerHeight + m_titleHeight + m_template.bottomMargin + m_template.topMargin +
                      m_lines.front()->GetHeight();
}

int32_t CPageLayout::FindLine(const CSystemLayout* line) const {
  auto it = std::find(m_lines.begin(), m_lines.end(), line);
  return it == m_lines.end() ? -1 : static_cast<int32_t>(it - m_lines.begin());
}

bool CPageLayout::IsFirstLine(const CSystemLayout* line) const { return !m_lines.empty() && m_lines.front() == line; }
bool CPageLayout::IsLastLine(const CSystemLayout* line) const { return !m_lines.empty() && m_lines.back() == line; }

CSystemLayout* CPageLayout::GetLine(int32_t index) const {
  return index >= 0 && index < GetLineCount() ? m_lines[size_t(index)] : nullptr;
}

// Sums the heights above the line. With top margin 100, title 50, composer 30 and lines of 200 and
// 300, the second line stands at 380. A line not on this page gets the y below the last one, here
// 680.
int32_t CPageLayout::GetLineY(const CSystemLayout* line) const {
  int32_t y = m_template.topMargin + m_titleHeight + m_composerHeight;
  for (CSystemLayout* l : m_lines) {
    if (l == line) break;
    y += l->GetHeight();
  }
  return y;
}

CSystemLayout* CPageLayout::FindLineOfColumn(const CSystem* column) const {
  for (CSystemLayout* line : m_lines)
    for (int32_t i = 0; i < line->GetColumnCount(); ++i)
      if (line->GetBarColumn(i) == column) return line;
  return nullptr;
}

void CPageLayout::UpdateLines() {
  for (CSystemLayout* line : m_lines) line->Relayout(false);
}

// Show 0 numbers every page, 1 all but the part's first, and other values none. When the result is
// -1 from that test, alignment and top are left unwritten. Page index 2 with a first number of 5
// gives 7.
int32_t CPageLayout::PageNumber(int32_t show, int32_t horizontal, int32_t vertical, int32_t first,
                                int32_t& alignment, bool& top) const {
  if (!(show == 0 || (show == 1 && m_pageIndex != 0))) return -1;
  top = vertical == 0;
  const bool leftPage = m_template.slotCode == 2;
  switch (horizontal) {
    case 0: alignment = -1; break;
    case 1: alignment = 1; break;
    // Choices 3 and 4 mirror each other between facing pages: 3 puts the number on the right of a
    // left page, 4 on its left.
    case 3: alignment = leftPage ? 1 : -1; break;
    case 4: alignment = leftPage ? -1 : 1; break;
    default: alignment = 0; break;
  }
  return first + m_pageIndex;
}

std::string CPageLayout::HeaderText(const std::string& title, const std::string& partName, int32_t partCount) {
  if (partCount >= 2 && !partName.empty()) return title + " - " + partName;
  return title;
}

CSystemLayout* CPageLayout::GetPrevLine(const CSystemLayout* line, bool crossPages) const {
  if (!line) return m_lines.empty() ? nullptr : m_lines.back();
  const int32_t i = FindLine(line);
  if (i > 0) return m_lines[size_t(i - 1)];
  // An unknown line gives index -1 and ends here with null; only the page's first line may go on
  // to the page before.
  if (i != 0 || !crossPages || !m_part) return nullptr;
  const CPageLayout* prev = m_part->GetPrevPage(this);
  // Passing null asks for that page's last line, and false keeps the search from running on to
  // further pages.
  return prev ? prev->GetPrevLine(nullptr, false) : nullptr;
}

CSystemLayout* CPageLayout::GetNextLine(const CSystemLayout* line, bool crossPages) const {
  if (!line) return m_lines.empty() ? nullptr : m_lines.front();
  const int32_t i = FindLine(line);
  if (i >= 0 && i + 1 < GetLineCount()) return m_lines[size_t(i + 1)];
  // The test for a negative index stops an unknown line from being treated as the page's last one.
  if (i < 0 || !crossPages || !m_part) return nullptr;
  const CPageLayout* next = m_part->GetNextPage(this);
  return next ? next->GetNextLine(nullptr, false) : nullptr;
}

CSystemLayout* CPageLayout::FindLineByColumnIndex(int32_t n) const {
  for (CSystemLayout* line : m_lines) {
    const CSystem* first = line->GetFirstSystem();
    const CSystem* last = line->GetLastSystem();
    // Both ends are inclusive, and a line without a first or last column is passed over.
    if (first && last && first->GetIndex() <= n && n <= last->GetIndex()) return line;
  }
  return nullptr;
}

// ---- Metrics, drawing and hit tests ----------------------------------------------------------

namespace {

constexpr uint32_t kSettingPageNumbers = 8244;
constexpr uint32_t kSettingPageNumberAlign = 8245;
constexpr uint32_t kSettingPageNumberPlace = 8246;
constexpr uint32_t kSettingFirstPageNumber = 8300;

// Falls back when any link from part to preference set is missing, and also when the set has no
// such item, so an unset value is not mistaken for a stored one.
int32_t DocumentSetting(const CPart* part, uint32_t id, int32_t fallback) {
  const CScore* score = part ? part->GetScore() : nullptr;
  IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
  const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
  return set && set->FindItem(id) ? settings->GetPrefInt(id) : fallback;
}

}  // namespace

void CPageLayout::AddMetrics(cant::render::CScorePainter& painter) {
  const bool frontOrRight = m_template.slotCode == 1 || m_template.slotCode == 3;
  painter.AddPage(this, m_template.width, m_template.height, m_template.leftMargin, m_template.topMargin,
                  m_template.rightMargin, m_template.bottomMargin, m_titleHeight, m_composerHeight, frontOrRight);
  for (CSystemLayout* line : m_lines) line->AddMetrics(painter);
}

void CPageLayout::ComputeRowPositions(cant::render::CScorePainter& painter) {
  for (CSystemLayout* line : m_lines)
    for (int32_t r = 0; r < line->GetRowCount(); ++r) line->GetRow(r)->PrepareMetrics(painter);
}

// Without a host the frame, guides and current-line marks are left out, but number, texts and
// lines are still drawn.
void CPageLayout::Draw(cant::render::CScorePainter& painter, const cant::render::ILayoutDrawHost* host,
                       const CRect* clip) {
  if (host) {
    painter.DrawPageFrame(this, false);
    if (host->ShowsMargins())
      painter.DrawPageGuides(this, m_template.topMargin, m_template.bottomMargin, m_template.leftMargin,
                             m_template.rightMargin);
  }
  painter.SelectPage(this);
  int32_t alignment = 0;
  bool top = false;
  // The fallbacks give no number at all (show 2); if only that setting is stored, the number
  // stands centred at the bottom and counts from 1.
  const int32_t number =
      PageNumber(DocumentSetting(m_part, kSettingPageNumbers, 2), DocumentSetting(m_part, kSettingPageNumberAlign, 2),
                 DocumentSetting(m_part, kSettingPageNumberPlace, 1), DocumentSetting(m_part, kSettingFirstPageNumber, 1),
                 alignment, top);
  if (number >= 0)
    painter.DrawPageNumber(this, top, top ? m_template.topMargin : m_template.bottomMargin, m_template.leftMargin,
                           m_template.rightMargin, alignment, number);
  const CScore* score = m_part ? m_part->GetScore() : nullptr;
  painter.SelectPage(this);
  // A non-null score implies a non-null part, which is why m_part is used below without its own
  // test.
  if (m_titleHeight != 0 && score) {
    const std::string text =
        HeaderText(score->GetTitle(), m_part->GetName(), static_cast<int32_t>(score->GetParts().size()));
    if (!text.empty()) painter.DrawPageHeaderText(m_part->GetParam(CPart::kParamTitleOffset) + m_titleHeight, {text});
  }
  // The title height is added because the composer's room lies below the title's.
  if (m_composerHeight != 0 && score && !score->GetComposer().empty())
    painter.DrawPageFooterText(m_part->GetParam(CPart::kParamComposerOffset) + m_composerHeight + m_titleHeight,
                               {score->GetComposer()});
  // These marks belong to editing and are skipped for output. FindLine confirms that the current
  // line is on this page, and the row count ensures there is a first row to pass on.
  if (host && host->GetCurrentPage() == this && !host->IsDrawingForOutput()) {
    if (const CSystemLayout* current = host->GetCurrentLine(); current && FindLine(current) >= 0 &&
                                                               current->GetRowCount() > 0) {
      if (host->MarksCurrentLineStaves())
        painter.DrawStaffSeparators(current->GetFirstRow(), current->GetLastStaffEntry());
      if (host->FramesCurrentLine()) painter.DrawLineBand(current->GetFirstRow(), current->GetLastStaffEntry());
    }
  }
  for (CSystemLayout* line : m_lines) line->Draw(painter, host, clip);
}

void CPageLayout::DrawImagePage(cant::render::CScorePainter& painter, const QImage* bitmap, const CRect& clip) {
  painter.DrawPageFrame(this, true);
  if (bitmap && !bitmap->isNull()) painter.DrawPageImage(this, *bitmap, clip);
}

// Row and line are written together and only on a hit, so after false they keep the caller's
// values.
bool CPageLayout::FindRowAt(int32_t x, int32_t y, cant::render::CScorePainter& painter, CStaffLayout*& row,
                            CSystemLayout*& line) const {
  for (CSystemLayout* l : m_lines)
    if (CStaffLayout* r = l->FindRowAt(x, y, painter)) {
      row = r;
      line = l;
      return true;
    }
  return false;
}

void CPageLayout::FindNearestRow(int32_t x, int32_t y, int32_t zoom, CSystemLayout*& line, CStaffLayout*& row) const {
  int32_t best = 0;
  bool found = false;
  for (CSystemLayout* l : m_lines) {
    CStaffLayout* r = nullptr;
    const int32_t d = l->FindNearestRow(x, y, zoom, r);
    if (!r) continue;
    // The found flag makes the first line with a row count whatever its distance, since best means
    // nothing until then. Distances 40, 15 and 15 select the second line.
    if (!found || d < best) {
      best = d;
      line = l;
      row = r;
      found = true;
    }
  }
}
