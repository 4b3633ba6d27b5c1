#include "render/PageLayout.h"

#include <algorithm>

#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"

CPageLayout::CPageLayout(const CPageTemplate& pageTemplate, int32_t pageIndex, CPart* part)
    : m_template(pageTemplate), m_pageIndex(pageIndex), m_part(part) {
  m_lines.reserve(10);
}

CPageLayout::~CPageLayout() {
  for (CSystemLayout* line : m_lines) delete line;
}

void CPageLayout::SetPools(CHitPool* hits, CHandlePool* handles, CControllerPointPool* velocities,
                           CControllerPointPool* tempos) {
  m_hitPool = hits;
  m_handlePool = handles;
  m_velocityPool = velocities;
  m_tempoPool = tempos;
}

bool CPageLayout::AddLine(CSystemLayout* line) {
  if (!line) return false;
  line->SetWidth(GetContentWidth());
  line->BuildStaffRows(m_hitPool, m_handlePool, m_velocityPool, m_tempoPool);
  int32_t h = line->GetHeight();
  const int32_t content = GetContentHeight();
  if (!m_lines.empty()) {
    if (int64_t(m_titleHeight) + m_composerHeight + m_usedHeight + h > content) return false;
    if (const CSystem* first = line->GetFirstSystem(); first && first->HasBreakMark()) return false;
  }
  if (h > content) line->ShrinkSpacing(h - content);
  m_lines.push_back(line);
  m_usedHeight += line->GetHeight();
  line->SetPage(this);
  line->LayoutHeaderColumns();
  line->LayoutLineEnd();
  return true;
}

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
  for (CSystemLayout* line : m_lines) line->Layout();
}

int32_t CPageLayout::PageNumber(int32_t show, int32_t horizontal, int32_t vertical, int32_t first,
                                int32_t& alignment, bool& top) const {
  if (!(show == 0 || (show == 1 && m_pageIndex != 0))) return -1;
  top = vertical == 0;
  const bool leftPage = m_template.slotCode == 2;
  switch (horizontal) {
    case 0: alignment = -1; break;
    case 1: alignment = 1; break;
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
  if (i != 0 || !crossPages || !m_part) return nullptr;
  const CPageLayout* prev = m_part->GetPrevPage(this);
  return prev ? prev->GetPrevLine(nullptr, false) : nullptr;
}

CSystemLayout* CPageLayout::GetNextLine(const CSystemLayout* line, bool crossPages) const {
  if (!line) return m_lines.empty() ? nullptr : m_lines.front();
  const int32_t i = FindLine(line);
  if (i >= 0 && i + 1 < GetLineCount()) return m_lines[size_t(i + 1)];
  if (i < 0 || !crossPages || !m_part) return nullptr;
  const CPageLayout* next = m_part->GetNextPage(this);
  return next ? next->GetNextLine(nullptr, false) : nullptr;
}

CSystemLayout* CPageLayout::FindLineByColumnIndex(int32_t n) const {
  for (CSystemLayout* line : m_lines) {
    const CSystem* first = line->GetFirstSystem();
    const CSystem* last = line->GetLastSystem();
    if (first && last && first->GetIndex() <= n && n <= last->GetIndex()) return line;
  }
  return nullptr;
}
