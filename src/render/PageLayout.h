#pragma once
// One page of the laid-out score of a part: a copy of the page's template, the lines stacked
// on it from the top, and the room kept on a part's first page for the title and composer.
#include <cstdint>
#include <string>
#include <vector>

#include "render/PageTemplate.h"

class CPart;
class CSystem;
class CSystemLayout;
class CHitPool;
class CHandlePool;
class CControllerPointPool;

class CPageLayout {
 public:
  static constexpr int32_t kTitleHeight = 4572;
  static constexpr int32_t kComposerHeight = 3048;

  CPageLayout(const CPageTemplate& pageTemplate, int32_t pageIndex, CPart* part);
  ~CPageLayout();
  CPageLayout(const CPageLayout&) = delete;
  CPageLayout& operator=(const CPageLayout&) = delete;

  // The score's pools that the rows of the lines placed here take their entries from.
  void SetPools(CHitPool* hits, CHandlePool* handles, CControllerPointPool* velocities,
                CControllerPointPool* tempos);
  // Offers a filled line: true when the page took it (and owns it now). A page with lines
  // refuses a line that does not fit or that starts at a page-break barline.
  bool AddLine(CSystemLayout* line);
  void FitHeightToFirstLine();

  int32_t GetContentWidth() const { return m_template.ContentWidth(); }
  int32_t GetContentHeight() const { return m_template.ContentHeight(); }
  int32_t GetPageWidth() const { return m_template.width; }
  int32_t GetPageHeight() const { return m_template.height; }
  const CPageTemplate& GetTemplate() const { return m_template; }

  int32_t FindLine(const CSystemLayout* line) const;
  bool IsFirstLine(const CSystemLayout* line) const;
  bool IsLastLine(const CSystemLayout* line) const;
  int32_t GetLineY(const CSystemLayout* line) const;
  CSystemLayout* GetLine(int32_t index) const;
  int32_t GetLineCount() const { return static_cast<int32_t>(m_lines.size()); }
  CSystemLayout* FindLineOfColumn(const CSystem* column) const;
  // The line above (below); with a null line the page's last (first) line. With crossPages the
  // neighbour page in the part's page list is asked when this page has no line there; an
  // empty neighbour page answers null.
  CSystemLayout* GetPrevLine(const CSystemLayout* line, bool crossPages) const;
  CSystemLayout* GetNextLine(const CSystemLayout* line, bool crossPages) const;
  // The first line whose first and last bar columns enclose column index n of the part.
  CSystemLayout* FindLineByColumnIndex(int32_t n) const;
  // Re-lays every line in place (header and end areas).
  void UpdateLines();

  // What the page's number shows: -1 none; else the number, with the alignment (-1 left,
  // 0 centre, 1 right) and whether it stands at the top. Settings 8244, 8245, 8246, 8300.
  int32_t PageNumber(int32_t show, int32_t horizontal, int32_t vertical, int32_t first, int32_t& alignment,
                     bool& top) const;
  // The page header's text: the score's title, with " - " and the part's name when the score
  // has two or more parts and the name is not empty.
  static std::string HeaderText(const std::string& title, const std::string& partName, int32_t partCount);

  int32_t GetPageIndex() const { return m_pageIndex; }
  int32_t GetScorePageIndex() const { return m_scorePageIndex; }
  void SetScorePageIndex(int32_t index) { m_scorePageIndex = index; }
  CPart* GetPart() const { return m_part; }
  int32_t GetUsedHeight() const { return m_usedHeight; }
  int32_t GetTitleHeight() const { return m_titleHeight; }
  int32_t GetComposerHeight() const { return m_composerHeight; }
  void SetHeaderHeights(int32_t title, int32_t composer) {
    m_titleHeight = title;
    m_composerHeight = composer;
  }

 private:
  CPageTemplate m_template;
  std::vector<CSystemLayout*> m_lines;
  int32_t m_usedHeight = 0;
  int32_t m_pageIndex;
  int32_t m_scorePageIndex = -1;
  CPart* m_part;
  int32_t m_titleHeight = 0;
  int32_t m_composerHeight = 0;
  CHitPool* m_hitPool = nullptr;
  CHandlePool* m_handlePool = nullptr;
  CControllerPointPool* m_velocityPool = nullptr;
  CControllerPointPool* m_tempoPool = nullptr;
};
