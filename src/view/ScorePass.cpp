/*
 * Takes a score's pages through measuring and row positioning with a painter, draws a single page
 * through its layout, and answers what the layouts ask while they draw. The draw host holds only
 * the engine reference and two output flags, so the current page, line, row and graph visibility
 * are read from the engine at the moment of asking.
 */
#include "view/ScorePass.h"

#include "base/Geometry.h"
#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "view/ScoreEditEngine.h"
#include "view/palettes/PaletteManager.h"

namespace cant::view {

void RegisterScorePages(cant::render::CScorePainter& painter, const std::vector<CPageLayout*>& pages) {
  for (CPageLayout* page : pages)
    if (page) page->AddMetrics(painter);
  // Runs once, between the two loops, so that the average covers the metrics of all non-null
  // pages.
  painter.ComputeAverageStaffSpace();
  // Rows know where they stand before the first drawing pass (hit tests of a fresh view).
  for (CPageLayout* page : pages)
    if (page) page->ComputeRowPositions(painter);
}

bool CEngineDrawHost::IsRowActive(const CStaffLayout* row) const { return m_engine.IsRowActive(row); }
const CPageLayout* CEngineDrawHost::GetCurrentPage() const { return m_engine.GetPage(); }
const CSystemLayout* CEngineDrawHost::GetCurrentLine() const { return m_engine.GetLine(); }
const CStaffLayout* CEngineDrawHost::GetCurrentRow() const { return m_engine.GetStaffRow(); }
bool CEngineDrawHost::ShowsVelocityController() const { return m_engine.IsVelocityGraphShown(); }
bool CEngineDrawHost::ShowsTempoController() const { return m_engine.IsTempoGraphShown(); }
// With m_output set, both mode queries answer false whatever the palette flags say.
bool CEngineDrawHost::IsNudgeMode() const {
  return !m_output && (g_paletteManager.GetModeFlags() & palette_mode::kNudge) != 0;
}
bool CEngineDrawHost::IsHiddenSymbolsMode() const {
  return !m_output && (g_paletteManager.GetModeFlags() & palette_mode::kHiddenSymbols) != 0;
}

void DrawScorePage(cant::render::CScorePainter& painter, CPageLayout* page, const cant::render::ILayoutDrawHost& host,
                   const CRect& clip) {
  if (page) page->Draw(painter, &host, &clip);
}

}  // namespace cant::view
