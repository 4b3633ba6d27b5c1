#pragma once
// What the page, line and staff-row drawing asks of the view that draws them (its edit
// engine). Seam: the notation view's edit engine (CScoreEditEngine) fills it; pages drawn
// without a view (printing outside a view, tests) pass none.
class CPageLayout;
class CSystemLayout;
class CStaffLayout;

namespace cant::render {

class ILayoutDrawHost {
 public:
  virtual ~ILayoutDrawHost() = default;
  // The view draws for output (print, PDF, the output image): no editing marks.
  virtual bool IsDrawingForOutput() const = 0;
  // "Print colors" (1539) when drawing for output.
  virtual bool PrintsColours() const = 0;
  // Rows not active are drawn dimmed.
  virtual bool IsRowActive(const CStaffLayout* row) const = 0;
  virtual const CPageLayout* GetCurrentPage() const = 0;
  virtual const CSystemLayout* GetCurrentLine() const = 0;
  virtual const CStaffLayout* GetCurrentRow() const = 0;
  virtual bool IsNudgeMode() const { return false; }
  virtual bool IsHiddenSymbolsMode() const { return false; }
  virtual bool ShowsStaffMarkers() const { return false; }
  virtual bool MarksCurrentLineStaves() const { return false; }
  virtual bool FramesCurrentLine() const { return false; }
  // Margin guides ("Show margins", 66, outside the output states).
  virtual bool ShowsMargins() const { return false; }
  // "Velocity in Graphical Controllers": the velocity marks over every staff.
  virtual bool ShowsVelocityController() const { return false; }
  // "Tempo in Graphical Controllers": the tempo curve over the line's first staff.
  virtual bool ShowsTempoController() const { return false; }
};

}  // namespace cant::render
