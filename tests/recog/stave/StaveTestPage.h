#pragma once
// Generated test pages for the stave localiser: the page generator draws staves and glyphs at
// exact rows, the page context gets run tables over the page, and the stave table is filled
// from the drawn line rows (staff detection is not part of these tests). The record's line
// weight is what the barline stage leaves there for the later stages: the stave's plain-column
// count, the summed thickness of its lines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog::test {

inline cant::pages::MusicFont& TestFont() {
  static std::optional<cant::pages::MusicFont> font =
      cant::pages::MusicFont::Load(cant::pages::DefaultMusicFontPath(cant::test::BuildShareDir()));
  if (!font) throw std::runtime_error("music font missing (scripts/deps copies it into the build tree)");
  return *font;
}

// Middle row of line i of a drawn stave at column x (the rows the generator fills).
inline int DrawnLineRow(const cant::pages::StaveSpec& s, int i, int x) {
  const double len = std::max(1, s.right - s.left);
  const double edge = s.top + i * s.spacing - s.rise * (x + 0.5 - s.left) / len;
  return static_cast<int>(std::lround(edge)) + (s.thickness - 1) / 2;
}

class StavePage {
 public:
  explicit StavePage(const cant::pages::PageSpec& spec) : spec_(spec) {
    std::string err;
    auto page = cant::pages::GeneratePage(spec, TestFont(), &err);
    if (!page) throw std::runtime_error(err);
    generated = std::move(*page);
    const int w = spec.width, h = spec.height, dpi = spec.dpi;
    const int stride = PackedStride(w);
    Pack();
    ctx.resolution = static_cast<int16_t>(dpi);
    ctx.sixtyFourthInch = static_cast<int16_t>(dpi >= 128 ? dpi >> 6 : 1);
    ctx.sixthInch = static_cast<int16_t>(dpi / 6);
    ctx.pageFormat.width = w;
    ctx.pageFormat.height = h;
    ctx.pageFormat.stride = stride;
    ctx.pageFormat.byteSize = stride * h;
    ctx.pageFormat.blackIsZero = 1;
    ctx.dibHeader.bits = bits_.data();
    ctx.dibHeader.width = w;
    ctx.dibHeader.height = h;
    ctx.dibHeader.stride = stride;
    Encode();
    ctx.staveTable = new RecogStaveTable();
    FillStaveTable(kMaxStaveSamples);
    pageSize[0] = static_cast<uint16_t>(w);
    pageSize[1] = static_cast<uint16_t>(h);
  }

  // The stave table from the drawn staves, `samples` sampled columns each.
  void FillStaveTable(int samples) {
    RecogStaveTable& t = *ctx.staveTable;
    t.Clear();
    t.staveCount = static_cast<int>(spec_.staves.size());
    for (size_t i = 0; i < spec_.staves.size(); ++i) {
      const cant::pages::StaveSpec& s = spec_.staves[i];
      RecogStaveRecord& r = t.staves[i];
      r.lineSpacing = static_cast<int>(std::lround(s.spacing));
      r.lineThickness = s.thickness * s.lines;
      r.left = s.left;
      r.right = s.right - 1;
      r.sampleCount = samples;
      for (int k = 0; k < samples; ++k) {
        CStaveLineSet& l = r.samples[k];
        l.x = samples > 1 ? s.left + k * (s.right - 1 - s.left) / (samples - 1) : s.left;
        l.lineCount = s.lines;
        l.spacingHint = r.lineSpacing;
        for (int j = 0; j < s.lines; ++j) l.lineY[j] = DrawnLineRow(s, j, l.x);
      }
    }
    t.SelectStave(0);
  }

  // Ink drawn after the page was made; Encode() brings the run tables up to date.
  void Fill(int left, int top, int right, int bottom) {
    generated.bitmap.FillRect(left, top, right, bottom);
  }
  void Encode() {
    Pack();
    if (!ctx.runLengths.EncodePage(ctx.pageFormat, bits_.data())) throw std::runtime_error("run tables");
  }

  const RecogStaveRecord& Record(int i) const { return ctx.staveTable->staves[i]; }
  const std::vector<uint8_t>& Bits() const { return bits_; }

  cant::pages::GeneratedPage generated;
  CRecogPageContext ctx;
  uint16_t pageSize[2] = {};

 private:
  void Pack() {
    const int w = generated.bitmap.Width(), h = generated.bitmap.Height();
    const int stride = PackedStride(w);
    bits_.assign(static_cast<size_t>(stride) * h, 0xFF);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bits_.data() + static_cast<size_t>(h - 1 - y) * stride;
      for (int x = 0; x < w; ++x)
        if (generated.bitmap.Black(x, y)) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }

  cant::pages::PageSpec spec_;
  std::vector<uint8_t> bits_;
};

// A glyph of the music font on stave 0, at `step` (half spaces down from the top line) and
// column x.
inline cant::pages::GlyphSpec StaveGlyph(const char* name, int step, int x) {
  cant::pages::GlyphSpec glyph;
  glyph.name = name;
  glyph.stave = 0;
  glyph.step = step;
  glyph.x = x;
  return glyph;
}

inline cant::pages::StaveSpec MakeStave(double top, int left, int right, double spacing, int thickness, int lines = 5,
                                        double rise = 0) {
  cant::pages::StaveSpec s;
  s.top = top;
  s.left = left;
  s.right = right;
  s.spacing = spacing;
  s.thickness = thickness;
  s.lines = lines;
  s.rise = rise;
  return s;
}

inline cant::pages::PageSpec SmallPage(int width = 1200, int height = 900) {
  cant::pages::PageSpec p;
  p.dpi = 300;
  p.width = width;
  p.height = height;
  return p;
}

}  // namespace cant::recog::test
