#pragma once
// The fonts of the score (twenty kinds: music symbols and text fonts) and the primitives
// that draw one symbol at a point. Primitives take device coordinates and the current
// font unit u (the staff space of the staff being drawn). Symbols come from the SMuFL
// music font and are drawn by glyph index; words use text fonts.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "render/DrawSurface.h"
#include "render/GlyphMap.h"

class IPropertiesOwner;

namespace cant::render {

class CMusicFont;

// Device-unit metrics of one symbol of the current music font kind (y down).
struct GlyphMetrics {
  double blackBoxX = 0;  // ink width
  double blackBoxY = 0;  // ink height
  double originX = 0;    // ink left relative to the glyph origin
  double originY = 0;    // ink top above the baseline (positive up)
  double advance = 0;
};

class CMusicFontSet {
 public:
  static constexpr int kFontKinds = 20;

  CMusicFontSet();
  virtual ~CMusicFontSet();
  CMusicFontSet(const CMusicFontSet&) = delete;
  CMusicFontSet& operator=(const CMusicFontSet&) = delete;

  void SetPropertiesOwner(IPropertiesOwner* store) { m_props = store; }
  IPropertiesOwner* GetPropertiesOwner() const { return m_props; }

  // Binds a surface with the font unit u, the second unit v and the zoom (percent). Fonts
  // are dropped when any of the four changed.
  void SetDC(IDrawSurface* dc, int u, int v, double zoom);
  IDrawSurface* GetDC() const { return m_dc; }
  void DropFonts();

  // Selects (creating when needed) the font of a kind; returns the kind actually selected
  // (kinds that need settings fall back without a store) or -1 for a kind out of range.
  int SelectFont(int kind);
  int GetSelectedKind() const { return m_selected; }
  // Character-cell height of a created kind (device units); 0 when not created.
  int GetFontHeight(int kind) const;
  // The text font of a created text kind (tests, callers that measure).
  const TextFontSpec* GetTextFont(int kind) const;
  // Em of a music kind in device units (0.625 of its cell: 1 em = 4 staff spaces).
  double GetMusicEm(int kind) const;
  // How many fonts were created since construction (fonts are cached per kind).
  int FontCreations() const { return m_fontCreations; }

  int GetFontUnit() const { return m_u; }
  int GetSecondUnit() const { return m_v; }
  double GetZoom() const { return m_zoom; }
  int GetChordUnit() const { return m_c; }
  // The stem line width in device units (strokes across a stem centre on it).
  void SetStemWidth(int w) { m_stemWidth = w < 1 ? 1 : w; }

  // Metrics of a mapped symbol in the selected music kind; false when it has none.
  bool GetGlyphOutline(GlyphUse use, int position, int variant, GlyphMetrics* out);

  // Symbol primitives (font kind 0 unless said).
  void DrawNoteHeadGlyph(int x, int y, int shape, bool rightAligned, bool hollow, int width);
  void DrawSmallNoteHeadGlyph(int x, int y, bool rightAligned, int width);
  void DrawWholeNoteGlyph(int x, int y, int code, bool rightAligned);
  void DrawFlagGlyph(int x, int y, int n, bool down);
  void DrawGraceFlagGlyph(int x, int y, int n, bool down);
  void DrawTremoloGlyph(int x, int y, int n, bool down);
  void DrawDotGlyph(int x, int y);
  void DrawAccidentalGlyph(int x, int y, int code, bool rightAligned);
  void DrawSmallAccidentalGlyph(int x, int y, int code, bool rightAligned);
  void DrawRestGlyph(int x, int y, int code);
  void DrawArticulationGlyph(int x, int y, int k, bool above);
  void DrawTrillGlyph(int x, int y, int accidental);
  void DrawTrillWave(int x, int y, int length);
  void DrawBreathGlyph(int x, int y);
  void DrawPedalGlyph(int x, int y, bool release);
  void DrawRehearsalGlyph(int x, int y, int n, bool letters);
  void DrawMeasureRepeatGlyph(int x, int y);
  void DrawMultiRestGlyph(int x, int y);
  void DrawBracketHookGlyph(bool top, int x, int y);
  void DrawCodaGlyph(int x, int y);
  void DrawSegnoGlyph(int x, int y);
  void DrawClefGlyph(int type, bool small, int x, int y);
  void DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator);

  // Words in text fonts (written at y + u / 2, baseline-left).
  void DrawDynamicsWord(int x, int y, int k);
  void DrawCrescendoWord(int x, int y, bool crescendo);
  void DrawTempoChangeWord(int x, int y, int k);
  void DrawTempoWord(int x, int y, int k);
  void DrawOttavaText(int x, int y, bool above);
  void DrawDynamicsText(int x, int y, std::string_view text);
  void DrawTempoText(int x, int y, std::string_view text);
  void DrawExpressionText(int x, int y, std::string_view text);

  // Texts in a chosen kind.
  void DrawTextTopCentre(int x, int y, int kind, std::string_view text);
  void DrawNumberGlyphs(int x, int y, int kind, std::string_view text);
  void DrawTextLeft(int x, int y, int kind, std::string_view text);
  void DrawTextRight(int x, int y, int kind, std::string_view text);

  // Composite marks.
  void DrawToCoda(int x, int y);
  void DrawArpeggioGlyphs(int x, int yTop, int yBottom, bool arrow);
  void DrawMetronome(int x, int y, int code, int dots, int value);
  void DrawFretNumber(int x, int y, int n, int halo);
  void DrawHaloText(int x, int y, std::string_view text, int halo);
  void DrawChordName(int x, int y, std::string_view text, bool small);

 protected:
  // One glyph placed at a musical anchor (ax, ay) with a horizontal alignment.
  PlacedGlyph Place(const GlyphMapEntry& e, double ax, double ay, HAlign h) const;
  void Emit(CPoint point, TextAlign align, std::vector<PlacedGlyph> glyphs);
  void EmitText(int kind, CPoint point, TextAlign align, std::string_view text);
  // A dynamics word in the music font's letters, baseline-left at (x, y); false when it is
  // to be set as text.
  bool DrawDynamicsGlyphs(int x, int y, std::string_view word);
  // Staff space of the selected music kind in device units (em / 4).
  double StaffSpace() const { return m_em / 4.0; }
  // A row of glyphs side by side (advance to advance), its ink aligned at x.
  std::vector<PlacedGlyph> Row(const std::vector<const GlyphMapEntry*>& row, double x, double y, HAlign h,
                               bool useDy = true) const;

  IDrawSurface* m_dc = nullptr;
  int m_u = -1;
  int m_v = -1;
  double m_zoom = -1;
  int m_c = -1;
  int m_stemWidth = 1;

 private:
  struct Slot {
    bool created = false;
    bool music = false;
    int cell = 0;
    double em = 0;
    TextFontSpec text;
  };
  // The shared music font (looked up each time: its data folder can be changed).
  const CMusicFont& Font() const;
  void CreateFont(int kind);
  int SettingInt(unsigned id, int def) const;
  bool SettingBool(unsigned id, bool def) const;
  std::string SettingString(unsigned id, const std::string& def) const;

  IPropertiesOwner* m_props = nullptr;
  std::array<Slot, kFontKinds> m_fonts{};
  int m_selected = -1;
  double m_em = 0;
  int m_fontCreations = 0;
};

}  // namespace cant::render
