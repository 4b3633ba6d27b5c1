#pragma once
// One page of the laid-out score of a part: a copy of the page's template, the lines stacked
// on it from the top, and the room kept on a part's first page for the title and composer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/PageTemplate.h"

class CPart;
class CSystem;
class CStaff;
class CUndoTransaction;
class CSystemLayout;
class CHitPool;
class CHandlePool;
class CControllerPointPool;
class CStaffLayout;
class QImage;
struct CLayoutPools;
struct CRect;
namespace cant::render {
class CScorePainter;
class ILayoutDrawHost;
}

class CPageLayout {
 public:
  static constexpr int32_t kTitleHeight = 4572;
  static constexpr int32_t kComposerHeight = 3048;

  CPageLayout(const CPageTemplate& pageTemplate, int32_t pageIndex, CPart* part);
  ~CPageLayout();
  CPageLayout(const CPageLayout&) = delete;
  CPageLayout& operator=(const CPageLayout&) = delete;

  // The pools that the rows of the lines placed here take their entries from; the pages of
  // one pagination share them. A page given none makes its own on its first line.
  void SetPools(std::shared_ptr<CLayoutPools> pools);
  const std::shared_ptr<CLayoutPools>& GetPools() const { return m_pools; }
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
  // Every line makes its later columns' parameters like the column after it.
  void PropagateColumnParams(CUndoTransaction* undo);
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
  // Re-lays every line in place (header and end areas, hit rectangles and handles).
  void UpdateLines();

  // ---- Metrics, drawing and hit tests -------------------------------------------------------
  // Registers the page and then every line's rows with the painter.
  void AddMetrics(cant::render::CScorePainter& painter);
  // Where every row stands (drawing positions) without drawing.
  void ComputeRowPositions(cant::render::CScorePainter& painter);
  // The page frame (with a view), page number, title and composer, every line.
  void Draw(cant::render::CScorePainter& painter, const cant::render::ILayoutDrawHost* host, const CRect* clip);
  // The page frame in its image form and, when given, the page's scanned image.
  void DrawImagePage(cant::render::CScorePainter& painter, const QImage* bitmap, const CRect& clip);
  // The row at a point (painter x, device y): the first line that finds one.
  bool FindRowAt(int32_t x, int32_t y, cant::render::CScorePainter& painter, CStaffLayout*& row,
                 CSystemLayout*& line) const;
  // The nearest row of all lines (the earlier line on a tie); the outputs are written only
  // when some line has rows.
  void FindNearestRow(int32_t x, int32_t y, int32_t zoom, CSystemLayout*& line, CStaffLayout*& row) const;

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
  // Declared first: destroyed after the lines, whose rows give their entries back to it.
  std::shared_ptr<CLayoutPools> m_pools;
  CPageTemplate m_template;
  std::vector<CSystemLayout*> m_lines;
  int32_t m_usedHeight = 0;
  int32_t m_pageIndex;
  int32_t m_scorePageIndex = -1;
  CPart* m_part;
  int32_t m_titleHeight = 0;
  int32_t m_composerHeight = 0;
};
