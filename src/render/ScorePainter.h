#pragma once
// The one object through which a laid-out part is drawn: the page and staff metrics of
// the current layout, the conversions between layout units, device units, staff steps and
// placement words, the colour rule, the pen/brush/text-colour/raster-mode stacks with
// BeginObject/EndObject, the horizontal origin and small shared operations.
//
// Layout units are 1/360 mm (9144 to the inch). The zoom is in percent of one device unit
// per layout unit: for a device of d dpi shown at view zoom z %, zoom = d * z / 9144.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/Geometry.h"
#include "base/WinTypes.h"
#include "render/MusicFontSet.h"

class QImage;

namespace cant::render {

class ITextStyleTable;  // render/TextDataDrawer.h
class CGuitarChordChunkDrawer;  // render/GuitarChordDrawer.h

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
  // Moves the running y of the page being registered down by dy layout units (the space a
  // line keeps above and below its staves).
  void AdvanceStaffCursor(int dy);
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
  // The current staff's ossia ranges, as its row found them when it built its hits (the
  // barlines skip an ossia staff outside them).
  void SetCurrentStaffRanges(const std::vector<OssiaRange>& ranges);
  void ClearClip();
  void DrawDragFrame(const CRect& rect, int widthX, int widthY, const CRect* oldRect, int oldWidthX,
                     int oldWidthY, const CRect* limit, const CRect* oldLimit);
  // A block of text in a document text style at (x, y), device units. A style the table
  // does not hold draws nothing.
  void DrawTextLines(int x, int y, const std::vector<std::string>& lines, int styleIndex, bool centred);

  // ---- Notes, stems, rests and articulations (PainterNotes.cpp) -------------------------
  // x is a layout x relative to the origin; steps are step words of the current staff;
  // words are placement words. Each operation sets the font units from the current staff.
  // The articulation record holds at least kArticulationBytes signed bytes.
  static constexpr int kArticulationBytes = 15;
  void DrawStem(int x, int code, int lowStep, int highStep, int length, bool grace, int strokes, bool beamed);
  void DrawNoteHead(int x, int code, int step, bool leftOfStem, int shape);
  void DrawNoteMark(int x, int step, bool leftOfStem);
  void DrawAccidental(int x, int step, int accidental);
  void DrawAccidentalVariant(int x, int step, int accidental);
  void DrawLedgerLines(int x, int lowLeft, int highLeft, int lowRight, int highRight, int widthClass, int bottomStep,
                       int topStep);
  void DrawArticulations(int x, int aboveStep, int belowStep, const int8_t* record, int fermata);
  // How far down the marks that DrawArticulations puts under the notes reach: the lowest step
  // word taken by them, with room for each glyph under its step; belowStep when the
  // record and the fermata put nothing there. Needs no device.
  static int ArticulationsBelowReach(int belowStep, const int8_t* record, int fermata);
  void DrawDurationGlyphs(int x, int dots, int n, const int* steps);
  void DrawStemSegment(int xa, int wordA, int xb, int wordB, bool dashed, int voice, int flags);
  void DrawRestAt(int x, int code, int step);
  void DrawRest(int x, int code, int dots, bool above);
  void DrawTablatureStem(int x, int code, int dots, bool above);
  void DrawTablatureNote(int x, int step, int fret);
  void DrawTablatureNoteMark(int xa, int wordA, int xb, int wordB);
  void DrawGhostHead(int x, int step);

  // ---- Measure symbols (PainterMeasureSymbols.cpp) --------------------------------------
  void DrawDynamicsSymbol(int x, int word, int kind);
  void DrawDynamicsText(int x, int word, std::string_view text);
  void DrawTempoSymbol(int x, int word, int kind);
  void DrawTempoSymbolText(int x, int word, std::string_view text);
  void DrawExpression(int x, int word, std::string_view text);
  void DrawBreath(int x, int word);
  void DrawPedalMark(int x, int word, bool release);
  void DrawRehearsal(int x, int word, int n);
  // A guitar chord at layout x with its lowest fret line on the placement word; size in
  // percent; kind 0 frame and name, 1 frame, 2 name (GuitarChordDrawer.cpp).
  void DrawGuitarChord(int x, int word, double size, CGuitarChordChunkDrawer& drawer, int flags, int kind);
  void DrawTempoMark(int x, int word, int code, int dots, int value);
  // Text lines in a document text style, bottom-left at the placement word. A style the
  // document lacks draws nothing.
  void DrawTextBlock(int x, int word, const std::vector<std::string>& lines, int styleIndex);
  void DrawClef(int type, int x, int step, bool small);
  void DrawClefText(int x, int step, std::string_view text);
  void DrawKeySignature(int x, int accidental, int naturalCount, const int* naturalSteps, int count,
                        const int* steps);
  void DrawTimeSignature(int x, int numerator, int denominator, bool small);
  // Bar lines stand at the current origin (the caller pushes its offset).
  void DrawBarline(int type, bool atLineStart, bool atLineEnd);
  void DrawBarlineBoxedText(bool atLineStart, bool atLineEnd, uint32_t endingMask, bool closesEnding);
  void DrawRepeatCount(int count);
  // The bar number above a barline, left-aligned on it; numbers below 1 draw nothing.
  void DrawBarNumber(int number);
  void DrawJump(int x, int word, int kind);
  void DrawArpeggio(int x, const void* staffA, int wordA, const void* staffB, int wordB, bool arrow);
  int GetLyricY(int word, int verse, int shift);
  void DrawLyric(int x, int word, int verse, int shift, std::string_view text);
  void DrawLyricLine(int xa, int xb, int word, int verse, int shift, std::string_view text, bool snap);
  // Width of a syllable in the lyrics style at zoom 100 (layout units); "_" and "-" stand for
  // lines and have none, nor has a text the style table cannot measure.
  int MeasureLyricWidth(std::string_view text) const;
  void DrawMeasureRect(int lines, int bottomStep, uint32_t hiddenMask, int width, bool repeatSign, bool selected,
                       bool error, bool fill);
  void DrawMultiMeasureRest(int x, int count);
  void DrawBarlineStaves(int x, int width, bool joinAll);
  void DrawStaffBar(int staff, int x, int width, int join);
  void DrawRepeatDots(int x);
  void DrawEndingStart(int x, uint32_t mask, int width);
  void DrawEndingEnd(int x, int width);
  // Lengths used by the bar lines at the current zoom.
  int ThinLineWidth() const { return std::max(1, Scale(91)); }

  // ---- Spanning marks (PainterSpanning.cpp) ---------------------------------------------
  // Beam heights in placement-word units: a stroke is 187 thick (93 small), strokes stack
  // 375 apart (187 small).
  struct BeamBand {
    int top = 0;     // placement word of the stroke's upper edge at the line's origin
    int bottom = 0;  // lower edge
    bool operator==(const BeamBand&) const = default;
  };
  // The bands of `count` strokes on the line word: from the line toward the notes (down:
  // the stems point down, the strokes stack upward).
  static std::vector<BeamBand> BeamBands(int count, int word, bool down, bool small);
  // Strokes of a beam line that starts at layout x (word at x, rising by `rise` over
  // `length`), drawn between clipFrom and clipTo only.
  void DrawBeam(int count, int length, int rise, int x, int clipFrom, int clipTo, int word, bool down, bool small);
  void DrawBeamPolygon(int length, int rise, int x, int clipFrom, int clipTo, int word, bool small, bool inner);
  // A slur or tie curve through four points (layout x, placement word), kept between
  // clipFrom and clipTo: a thick band of max(1, s / 6) device units, a thin cubic below 2.
  void DrawArc(const int xs[4], const int words[4], int clipFrom, int clipTo);
  // A dashed line from lineX + gap (device units) to endX at the word, closed by a solid hook
  // to hookWord; clipped to [clipFrom, clipTo].
  void DrawDashedHookLine(int lineX, int clipFrom, int clipTo, int endX, int word, int hookWord, int gap);
  // "8va" / "8vb" at x when showText, then the dashed line with a one-step hook toward the staff.
  void DrawOttavaLine(bool showText, int x, int clipFrom, int clipTo, int endX, bool above, int word);
  // ---- Dynamics, tempo, trill, glissando, pedal and tremolo marks (PainterSpanningMarks.cpp)
  // The word at (x, word) when lineX == clipFrom (the piece holding the mark's start), and
  // with withLine its dashed continuation to endX with a one-step hook toward the staff.
  void DrawCrescendoText(int x, int word, bool crescendo, int flags, bool withLine, int lineX, int clipFrom, int clipTo,
                         int endX);
  void DrawCrescendoUncommonText(int x, int word, std::string_view text, int flags, bool withLine, int lineX,
                                 int clipFrom, int clipTo, int endX);
  void DrawAccelerandoText(int x, int word, int kind, int flags, bool withLine, int lineX, int clipFrom, int clipTo,
                           int endX);
  void DrawAccelerandoUncommonText(int x, int word, std::string_view text, int flags, bool withLine, int lineX,
                                   int clipFrom, int clipTo, int endX);
  // Two lines meeting at xa (crescendo) or xb, open to word1 and word2 at the other end.
  void DrawHairpin(int xa, int clipFrom, int clipTo, int xb, bool crescendo, int word1, int word2);
  // The trill sign (with its accidental) at x when showSign, then the wave to endX.
  void DrawTrillLine(bool showSign, int x, int clipFrom, int clipTo, int endX, int word, int accidental);
  void DrawGlissando(int xa, int word1, int xb, int word2, int clipFrom, int clipTo);
  // A bracket from (xa, word2) down to word1, along it to xb and up again.
  void DrawPedalLine(int xa, int clipFrom, int clipTo, int xb, int word1, int word2);
  // The same with a notch at every step (offsets from clipFrom).
  void DrawPedalSteps(int xa, int clipFrom, int clipTo, int xb, int word1, int word2, const std::vector<int>& steps);
  // Tremolo bars between two stems: the first full, the others inner (thinner, shorter).
  void DrawTremoloBeams(int count, int length, int rise, int x, int clipFrom, int clipTo, int word, bool down);
  // A tuplet bracket from (xa, word1) to (xb, word2) with its number; shape 0 and 1 straight,
  // 2 curved, 3 none (the number only).
  void DrawTupletBracket(int xa, int word1, int clipFrom, int clipTo, int xb, int word2, std::string_view text,
                         int shape, bool small, bool inside);

  // ---- Pages, lines and staves (PainterPages.cpp) ---------------------------------------
  void DrawPageFrame(const void* pageKey, bool imagePage);
  void DrawPageGuides(const void* pageKey, int top, int bottom, int left, int right);
  void DrawPageNumber(const void* pageKey, bool atTop, int distance, int leftMargin, int rightMargin, int alignment,
                      int number);
  void DrawPageHeaderText(int y, const std::vector<std::string>& lines);
  void DrawPageFooterText(int y, const std::vector<std::string>& lines);
  // A page's bitmap (white is transparent), cut to the clip (device units).
  void DrawPageImage(const void* pageKey, const QImage& bitmap, const CRect& clip);
  void DrawLineBand(const void* firstStaffKey, const void* lastStaffKey);
  void DrawStaffSeparators(const void* firstStaffKey, const void* lastStaffKey);
  void DrawBrace(const void* firstStaffKey, const void* lastStaffKey, bool withBracket);
  void DrawBracket(const void* firstStaffKey, const void* lastStaffKey);
  void DrawPartName(const void* staffKey, const std::vector<std::string>& lines, int x, bool small);
  void DrawBraceGlyph(int x, int top, int bottom);
  void DrawBracketBar(int x, int top, int bottom);
  void DrawVelocityBar(int x, int word);
  void DrawTempoCurveStep(int xa, int xb, int word);
  void DrawTempoCurveRise(int x, int wordA, int wordB);
  // An edit handle at (x, word); answers the device point it was drawn at (kept by the
  // handle for hit tests).
  CPoint DrawEditHandle(int x, int word);
  void DrawHandleLink(CPoint from, CPoint to);
  CRect DrawStaffMarker(int x, int yOffset);

  // Device values of the current staff (0 without one).
  int TopLineY() const;
  int BottomLineY() const;
  int StaffTopStep() const;
  int StaffBottomStep() const;
  // Makes a page current (registered key); false when it is unknown.
  bool SelectPage(const void* pageKey);
  // Device rectangle of the current page.
  CRect CurrentPageRect() const;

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
  // Font units from the current staff (space, average space, zoom).
  void StaffFontUnits();
  void PopColour();
  bool IsStaffHiddenAt(const StaffRecord& st) const;
  const StaffRecord* StaffByKey(const void* key, int* page = nullptr, int* index = nullptr) const;
  // Text data drawn through the style table; false when the style is missing.
  bool DrawStyledText(const std::vector<std::string>& lines, int styleIndex, double zoom, int x, int bottom,
                      int xAlign, bool useStyleColour);
  // The zoom at which the style's text fits `room` device units (the painter's zoom when it
  // does already); `width` gets its first line's width at that zoom. Throws as the text
  // drawer does for a style the table lacks.
  double FitTextZoom(const std::vector<std::string>& lines, int styleIndex, int room, int* width);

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
