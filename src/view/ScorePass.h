#pragma once
// The edit engine's score pass: the pages of a score registered with the painter (pages
// and their lines' staff rows, in page order) and one page drawn through its layout.
#include <vector>

#include "render/LayoutDrawHost.h"

class CPageLayout;
class CScoreEditEngine;
struct CRect;
namespace cant::render {
class CScorePainter;
}

namespace cant::view {

// Resets nothing: the caller resets the painter first.
void RegisterScorePages(cant::render::CScorePainter& painter, const std::vector<CPageLayout*>& pages);

// What the layouts ask of the engine while they draw.
class CEngineDrawHost : public cant::render::ILayoutDrawHost {
 public:
  CEngineDrawHost(CScoreEditEngine& engine, bool output, bool printColours)
      : m_engine(engine), m_output(output), m_printColours(printColours) {}
  bool IsDrawingForOutput() const override { return m_output; }
  bool PrintsColours() const override { return m_printColours; }
  bool IsRowActive(const CStaffLayout* row) const override;
  const CPageLayout* GetCurrentPage() const override;
  const CSystemLayout* GetCurrentLine() const override;
  const CStaffLayout* GetCurrentRow() const override;
  bool ShowsVelocityController() const override;
  bool ShowsTempoController() const override;
  bool IsNudgeMode() const override;
  // Hidden symbols show (faded) while the Hidden Symbols mode is on.
  bool IsHiddenSymbolsMode() const override;

 private:
  CScoreEditEngine& m_engine;
  bool m_output;
  bool m_printColours;
};

// Draws one registered page on the bound painter.
void DrawScorePage(cant::render::CScorePainter& painter, CPageLayout* page,
                   const cant::render::ILayoutDrawHost& host, const CRect& clip);

}  // namespace cant::view
