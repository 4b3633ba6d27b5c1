#pragma once
// Ground truth of a test page's geometry: staves and their lines, barline strokes, brackets
// and braces, and placed symbols, in the page's own pixels.
//
// Coordinates are continuous pixel units with the origin at the top-left corner of the
// top-left pixel: pixel (x, y) covers [x, x+1) x [y, y+1). A staff line occupying rows
// 100..102 therefore has its centre at y = 101.5 and thickness 3. Boxes are [left, right)
// x [top, bottom). Staff steps count half line spacings upward from the bottom line (0),
// so the top line of a five-line staff is step 8.
//
// Written into the page JSON (format corpus-page/1) as the object "geometry"
// (format page-geometry/1); see tests/data/pages/README.md.
#include <QJsonObject>

#include <optional>
#include <string>
#include <vector>

namespace cant::pages {

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  double CentreX() const { return (left + right) / 2; }
  double CentreY() const { return (top + bottom) / 2; }
  bool operator==(const Box&) const = default;
};

struct StaffLineTruth {
  double y_left = 0;   // centre of the line at the stave's left end
  double y_right = 0;  // ... and at its right end
  bool operator==(const StaffLineTruth&) const = default;
};

struct StaveTruth {
  int system = 0;  // rank of the system on the page, top first
  double left = 0, right = 0;
  double spacing = 0;    // distance between neighbouring line centres
  double thickness = 0;  // line thickness
  std::vector<StaffLineTruth> lines;  // top line first
  // Centre of line i (0 = top) at column x, interpolated between the ends.
  double LineY(size_t i, double x) const;
  // y of staff step s at column x (0 = bottom line, +1 per line or space upward).
  double StepY(double step, double x) const;
  bool operator==(const StaveTruth&) const = default;
};

struct BarlineTruth {
  Box box;               // the stroke
  int first_stave = 0;   // staves it runs through (indices into staves)
  int last_stave = 0;
  std::string stroke;    // "thin" or "thick"
  std::string style;     // the barline it belongs to: single, double, final, repeat-start, repeat-end, repeat-both, other
  int group = 0;         // strokes of one barline share a group number
  bool operator==(const BarlineTruth&) const = default;
};

struct LinkTruth {
  std::string kind;  // "bracket" or "brace"
  Box box;
  int first_stave = 0, last_stave = 0;
  bool operator==(const LinkTruth&) const = default;
};

struct SymbolTruth {
  std::string name;  // SMuFL glyph name, or "stem" / "ledgerLine" for strokes
  int stave = -1;
  std::optional<double> step;  // staff step the symbol was placed at, when it has one
  double x = 0, y = 0;         // glyph origin
  Box box;                     // ink box (empty for a glyph that drew nothing)
  bool operator==(const SymbolTruth&) const = default;
};

struct PageGeometry {
  std::string origin;  // what measured it: "synthetic" or "lilypond-svg"
  std::vector<StaveTruth> staves;          // top to bottom
  std::vector<std::vector<int>> systems;   // stave indices of each system, top first
  std::vector<BarlineTruth> barlines;      // strokes, left to right within each system
  std::vector<LinkTruth> links;
  std::vector<SymbolTruth> symbols;
  bool operator==(const PageGeometry&) const = default;
};

QJsonObject ToJson(const PageGeometry& g);

// The barline entries a stave holds: the strokes that run through it (indices into
// g.barlines, in order), a place held by two strokes counted once. An engraver that draws a
// grand staff's barline as one stroke per stave ends the upper stroke on the lower stave's top
// line; the truth names both staves for it (the staves are joined there), but on the lower
// stave the two strokes are one barline.
std::vector<size_t> BarlineEntriesOf(const PageGeometry& g, int stave);
std::optional<PageGeometry> GeometryFromJson(const QJsonObject& o, std::string* error = nullptr);

// A page JSON (corpus-page/1, corpus-degraded/1 or ours) with the fields the tests use.
struct PageRecord {
  std::string json_path;   // absolute
  std::string image_path;  // absolute
  std::string format;
  std::string variant;     // degraded pages: rot, noise, blur, 200dpi, scan
  double dpi = 0;
  int width_px = 0, height_px = 0;
  int staves_per_system = 0;
  int system_count = -1;  // from "systems" when present
  std::optional<PageGeometry> geometry;
  QJsonObject raw;
};

// Reads a page JSON. `root` is the folder that the JSON's "image" path is relative to (for
// the corpus layout that is the parent of the JSON's folder); empty: the JSON's own folder.
std::optional<PageRecord> ReadPageRecord(const std::string& json_path, const std::string& root = {},
                                         std::string* error = nullptr);

// Writes JSON with indentation; returns false on I/O failure.
bool WriteJsonFile(const std::string& path, const QJsonObject& o);

}  // namespace cant::pages
