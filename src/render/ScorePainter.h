#pragma once
// The one object through which a laid-out part is drawn: the page and staff metrics of
// the current layout, the conversions between layout units, device units, staff steps and
// placement words, the colour rule, the pen/brush/text-colour/raster-mode stacks with
// BeginObject/EndObject, the horizontal origin and small shared operations.
//
// Layout units are 1/360 mm (9144 to the inch). The zoom is in percent of one device unit
// per layout unit: for a device of d dpi shown at view zoom z %, zoom = d * z / 9144.
#include <map>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/WinTypes.h"
#include "render/MusicFontSet.h"

namespace cant::render {

class ITextStyleTable;  // render/TextDataDrawer.h

// A horizontal range of an ossia row (layout units) and the ossia it belongs to.
struct OssiaRange {
  int from = 0;
  int to = 0;
  int ossiaId = 0;
};

// Colour slots read from the application's settings at every AttachDC.
enum class ColourSlot : int {
  Default, Error, Voice1, Voice2, Voice3, Voice4, Hidden, HiddenVoice1, HiddenVoice2, HiddenVoice3,
  HiddenVoice4, Selected, Highlighted, PageBackground, HighlightedVerticalEvent, SelectedMeasure,
  ImagePageBackground, Margins, Slurs, Count
};

class CScorePainter : public CMusicFontSet {
 public:
  static constexpr int kPageGap = 457;

  explicit CScorePainter(const ITextStyleTable* textStyles = nullptr);
  ~CScorePainter() override;

  // Binding.
  void AttachDC(IDrawSurface* dc, bool monochrome, bool printing);
  void DetachDC();
  bool IsPrinting() const { return m_printing; }
  bool IsMonochrome() const { return m_monochrome; }
  void SetZoom(double zoom) { m_zoomPct = zoom; }
  double GetZoomFactor() const { return m_zoomPct; }
  int GetStemWidth() const { return m_stemWidthPx; }
  const ITextStyleTable* GetTextStyles() const { return m_textStyles; }

  void SetVoiceColouring(bool on) { m_voiceColouring = on; }
  bool GetVoiceColouring() const { return m_voiceColouring; }
  void SetRehearsalLetters(bool on) { m_rehearsalLetters = on; }
  bool GetRehearsalLetters() const { return m_rehearsalLetters; }

  // Layout registration.
  void Reset(int mode);
  void AddPage(const void* key, int width, int height, int leftMargin, int topMargin, int rightMargin,
               int bottomMargin, int header1, int header2, bool endsRow);
  void AddLineMetrics(int staffNumber, const void* key, int lineIndent, int gapAbove, int space, int gapBelow,
                      int stavesInLine, bool notGroupStart, bool notGroupEnd, bool isFirst, bool isLast,
                      bool isOssia, const std::vector<OssiaRange>& ossiaRanges, int topStep, int bottomStep);
  int ComputeAverageStaffSpace();
  int GetAverageStaffSpace() const { return m_avgSpace; }
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  // Right-most and bottom-most page edges (layout units).
  int GetExtentX() const { return m_extentX; }
  int GetExtentY() const { return m_extentY; }

  // Selection and lookup.
  const void* SelectStaff(const void* key);
  const void* GetCurrentStaff() const { return m_currentKey; }
  void LoadStaffOrigin();
  int GetStaffSpace() const;
  int GetOrigin() const { return m_origin; }
  // Saves the origin and moves it by dx (layout units); PopOrigin restores it.
  void PushOrigin(int dx);
  void PopOrigin();
  int PageIndexAt(CPoint point) const;
  CRect GetPageRect(int index) const;
  CRect GetPageRectWithGap(int index) const;
  CPoint GetPageOrigin(int index) const;
  CPoint GetPageOriginScaled(int index) const;
  CPoint GetPageOriginRaw(int index) const;
  CPoint GetLineBandOrigin(const void* staffKey) const;
  int GetStaffHeight(const void* staffKey) const;

  // Conversions on the current staff (device units).
  int Scale(int layout) const { return static_cast<int>(layout * m_zoomPct / 100.0); }
  int XToDevice(int x) const { return static_cast<int>((x + m_origin) * m_zoomPct / 100.0); }
  int StepToY(int stepWord) const;
  int PitchExToY(int placementWord) const;
  double StepToYd(int stepWord) const;
  double PitchExToYd(int placementWord) const;
  int YToStep(int y, int page, int staff) const;
  int YToLine(int y, int page, int staff) const;
  int YToPitchEx(int y) const;
  int FindStepAtY(int y, int neighbours, int preferred) const;
  int YToFixedStep(int y, int neighbours, int preferred) const;

  // Colours and drawing objects.
  COLORREF ResolveColour(int voice, int flags, COLORREF given) const;
  COLORREF GetFadedColour() const;
  COLORREF GetColour(ColourSlot slot) const { return m_colours[static_cast<int>(slot)]; }
  int PushPen(COLORREF colour, int width, int style);
  int PushBrush(COLORREF colour);
  int PushTextColour(COLORREF colour);
  int PushColour(COLORREF colour);
  int PushRop2(int mode);
  void PopPens(int n);
  void PopBrushes(int n);
  void PopTextColours(int n);
  void PopRop2(int n);
  void BeginObject(int flags, int voice, COLORREF given);
  void EndObject(int n);
  size_t PenDepth() const { return m_pens.size(); }
  size_t BrushDepth() const { return m_brushes.size(); }
  size_t TextColourDepth() const { return m_texts.size(); }
  size_t Rop2Depth() const { return m_rops.size(); }
  const PenSpec& CurrentPen() const { return m_pen; }
  const BrushSpec& CurrentBrush() const { return m_brush; }
  COLORREF CurrentTextColour() const { return m_text; }
  int CurrentRop2() const { return m_rop; }

  // Shared operations.
  void DrawDashedLine(int xa, int ya, int xb, int yb, int dash);
  bool IsSpanVisible(const CRect* span, const CRect* clip) const;
  void SetClipToStaffRanges(const std::vector<OssiaRange>& ranges);
  void ClearClip();
  void DrawDragFrame(const CRect& rect, int widthX, int widthY, const CRect* oldRect, int oldWidthX,
                     int oldWidthY, const CRect* limit, const CRect* oldLimit);
  // A block of text in a document text style at (x, y), device units. A style the table
  // does not hold draws nothing.
  void DrawTextLines(int x, int y, const std::vector<std::string>& lines, int styleIndex, bool centred);

 private:
  struct StaffRecord {
    int topY = 0;
    int space = 2;
    double spaceExact = 2;
    int xOrigin = 0;
    int gapAbove = 0;
    int gapBelow = 0;
    int stavesInLine = 0;
    int topStep = 0x8008;
    int bottomStep = 0x8000;
    bool ossia = false;
    std::vector<OssiaRange> ranges;
    int flags = 0;
    int staffNumber = 0;
  };
  struct PageRecord {
    std::vector<StaffRecord> staves;
    int left = 0, top = 0, right = 0, bottom = 0;
    int topMargin = 0, leftMargin = 0, bottomMargin = 0, rightMargin = 0;
    int staffXOrigin = 0;
    int staffYCursor = 0;
  };
  // Depths of the four stacks when an object began; pops inside it stop there.
  struct Frame {
    size_t pens, brushes, texts, rops;
  };

  const StaffRecord* CurrentStaffRecord() const;
  const StaffRecord* StaffAt(int page, int staff) const;
  // The staff a word's staff bits name (relative to the current staff) and its offset.
  const StaffRecord* ResolveStaff(int bits, int* offset) const;
  void ReadColours();
  size_t FloorOf(size_t Frame::*member) const;
  void UpdateFontUnits();

  const ITextStyleTable* m_textStyles;
  double m_zoomPct = 100.0;
  bool m_monochrome = false;
  bool m_printing = false;
  int m_stemWidthPx = 1;
  bool m_voiceColouring = true;
  bool m_rehearsalLetters = false;
  COLORREF m_colours[static_cast<int>(ColourSlot::Count)] = {};

  std::vector<PageRecord> m_pages;
  std::map<const void*, int> m_pageMap;
  std::map<const void*, std::pair<int, int>> m_staffMap;
  int m_currentPage = -1;
  int m_currentStaff = -1;
  const void* m_currentKey = nullptr;
  int m_origin = 0;
  std::vector<int> m_originStack;
  int m_cursorX = 3600, m_cursorY = 3600;
  int m_rowHeight = 0;
  int m_rowCount = 0;
  int m_mode = 0;
  int m_extentX = 0, m_extentY = 0;
  int m_avgSpace = 0;

  PenSpec m_pen;
  BrushSpec m_brush;
  COLORREF m_text = 0;
  int m_rop = kRop2CopyPen;
  std::vector<PenSpec> m_pens;
  std::vector<BrushSpec> m_brushes;
  std::vector<COLORREF> m_texts;
  std::vector<int> m_rops;
  std::vector<Frame> m_frames;
  bool m_clipped = false;
  std::vector<CRect> m_clip;
};

}  // namespace cant::render
