#pragma once
// Synthetic 1-bit music pages with exact ground truth: staves at known line positions,
// thickness, spacing and tilt; barlines of known widths; brackets and braces; SMuFL glyphs at
// known staff steps and x. The same spec and seed always give the same pixels.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/pages/MusicFont.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::pages {

struct StaveSpec {
  double top = 0;       // top edge of the top line at the left end
  int left = 0, right = 0;
  int lines = 5;
  double spacing = 20;  // between line centres
  int thickness = 3;
  double rise = 0;      // how much higher (negative: lower) the right end is, in pixels
};

enum class BarStyle { Single, Double, Final, RepeatStart, RepeatEnd, RepeatBoth, Thick };
const char* BarStyleName(BarStyle s);

struct BarSpec {
  int x = 0;  // left edge of the barline's first stroke
  BarStyle style = BarStyle::Single;
  int first_stave = 0, last_stave = 0;  // a system barline runs through the gaps as well
};

struct LinkSpec {
  enum Kind { Bracket, Brace } kind = Bracket;
  int first_stave = 0, last_stave = 0;
};

struct GlyphSpec {
  std::string name;  // a name MusicFont knows
  int stave = 0;
  double step = 0;   // staff step of the origin (0 = bottom line)
  double x = 0;      // origin x
  bool stem = false;          // noteheads: draw a stem of 3.5 spaces (up when below the middle line)
  bool ledger_lines = true;   // noteheads above or below the staff get their ledger lines
};

struct Degradation {
  int thicken = 0;              // grow the ink by this many pixels on every side
  double rotate_degrees = 0;    // counter-clockwise about the page centre
  double blur_sigma = 0;        // Gaussian blur in pixels, then threshold at half
  double noise_black = 0;       // fraction of all pixels turned black
  double noise_white = 0;       // fraction of the ink turned white
};

struct PageSpec {
  int dpi = 300;
  int width = 2480, height = 3508;  // A4 at 300 dpi
  std::vector<StaveSpec> staves;
  std::vector<std::vector<int>> systems;  // stave indices per system; empty: one system per stave
  std::vector<BarSpec> bars;
  std::vector<LinkSpec> links;
  std::vector<GlyphSpec> glyphs;
  // Barline widths in pixels; 0 takes the font's engraving defaults (0.16, 0.5 and 0.4 spaces).
  int thin_width = 0, thick_width = 0, bar_gap = 0;
  uint32_t seed = 1;  // drives the noise only
  Degradation degrade;
};

struct GeneratedPage {
  PageBitmap bitmap;
  PageGeometry truth;
};

// Draws the page. Fails only when a glyph name is unknown or a stave index is out of range.
std::optional<GeneratedPage> GeneratePage(const PageSpec& spec, MusicFont& font, std::string* error = nullptr);

// `count` equal staves from `top`, `gap` pixels from one stave's bottom line to the next
// stave's top line, each its own system, with margins of about an inch.
PageSpec RegularPageSpec(int dpi, int count, double spacing, int thickness, double top, double gap);

// A varied page made from a seed: systems of one, two (braced) or four (bracketed) staves,
// barlines of every style, clefs, time signatures, noteheads with stems and ledger lines,
// rests and accidentals. Resolution and degradation are the caller's.
PageSpec RandomPageSpec(uint32_t seed, int dpi);

// Writes <dir>/<name>.tif and <dir>/<name>.json (corpus-page/1 with "geometry").
bool WriteGeneratedPage(const GeneratedPage& page, const PageSpec& spec, const std::filesystem::path& dir,
                        const std::string& name, std::string* error = nullptr);

// The music font of the build tree's data folder.
std::filesystem::path DefaultMusicFontPath(const std::filesystem::path& share_dir);

}  // namespace cant::pages
