#pragma once
// Text fonts of the score: face names as documents store them, mapped to the installed
// metric-compatible faces, sized by character-cell height as the stored sizes mean.
#include <QFont>
#include <string>
#include <string_view>

#include "render/DrawSurface.h"

namespace cant::render {

// "Times New Roman" -> "Liberation Serif", "Arial" -> "Liberation Sans"; others unchanged.
std::string MapFaceName(const std::string& face);

// Pixel (em) size of a face whose character cell (ascent + descent) is `cell` device units.
double PixelSizeForCell(const std::string& family, int cell);

// A text font spec for a stored face name, cell height and style.
TextFontSpec MakeTextFont(int kind, const std::string& face, int cell, int weight, bool italic, bool underline);

QFont MakeQFont(const TextFontSpec& spec);

struct TextExtent {
  double width = 0;    // advance of the whole text
  double ascent = 0;   // font ascent (positive)
  double descent = 0;  // font descent (positive)
  double inkLeft = 0, inkTop = 0, inkRight = 0, inkBottom = 0;  // ink box relative to the origin (y down)
};
TextExtent MeasureText(const TextFontSpec& spec, std::string_view utf8);

// Offset from the written point to the text origin for an alignment.
void AlignTextOrigin(const TextExtent& e, TextAlign align, double* dx, double* dy);

}  // namespace cant::render
