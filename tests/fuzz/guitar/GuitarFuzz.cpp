// The tablature fret-number pass and the chord diagram pass over a random page: staves of
// four to six lines (random spacing, slope and extent), digit-like blocks on their lines,
// grids of strings and fret lines above them, bar tables whose blocks claim up to 150 bars
// with columns anywhere, a digit reader answering from the input, and the diagram pass with
// random string counts and grid reading on or off. Everything must end, and nothing may be
// read or written outside the page, the bar table or the passes' own lists.
#include <cstdint>
#include <memory>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/LocTabulature.h"

#include "../FuzzPage.h"

using namespace cant::recog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  cant::fuzz::FuzzInput in{data, size};
  const int width = 60 + in.Next(1200);
  const int height = 60 + in.Next(1000);
  cant::fuzz::FuzzPage page(width, height);
  const int mode = in.Next(6);
  if (mode < 5) cant::fuzz::DrawAdversarialPage(in, page, width, height, mode);
  CRecogPageContext ctx;
  ctx.resolution = 300;
  ctx.sixtyFourthInch = static_cast<int16_t>(1 + in.Next(6));
  ctx.sixthInch = 50;
  ctx.pageFormat = RecogPageFormat{width, height, page.Stride(), page.Stride() * height, 1};
  auto table = std::make_unique<RecogStaveTable>();
  std::vector<int16_t> bars(static_cast<size_t>(kMaxStaves) * CLocTabulature::kBarBlockWords, 0);
  const int staves = 1 + in.Next(5);
  int top = in.Next(height / 2 + 1);
  for (int s = 0; s < staves && table->staveCount < kMaxStaves; ++s) {
    const int lines = 4 + in.Next(3);
    const int spacing = 3 + in.Next(30), thick = 1 + in.Next(4);
    const int rise = in.Next(3) ? 0 : in.Next(2 * spacing + 1) - spacing;
    const int left = in.Next(width / 3 + 1) - (in.Next(8) ? 0 : 40);
    const int right = width - in.Next(width / 3 + 1) + (in.Next(8) ? 0 : 40);
    RecogStaveRecord& r = table->staves[table->staveCount++];
    r.lineSpacing = spacing;
    r.lineThickness = thick;
    r.left = left;
    r.right = right - 1;
    r.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
      CStaveLineSet& l = r.samples[k];
      l.x = k ? right - 1 : left;
      l.lineCount = lines;
      l.spacingHint = in.Next(6) ? spacing : in.Next(200);
      for (int j = 0; j < lines; ++j) l.lineY[j] = top + (k ? rise : 0) + j * spacing;
    }
    for (int j = 0; j < lines; ++j) page.Fill(left, top + j * spacing, right, top + j * spacing + thick);
    // Digits on the lines, touching the page edges now and then.
    for (int k = in.Next(30); k > 0; --k) {
      const int x = in.Next(4) ? left + in.Next(std::max(1, right - left)) : (in.Next(2) ? 0 : width - 3);
      const int y = top + in.Next(lines) * spacing;
      page.Fill(x, y - spacing / 2, x + 2 + in.Next(spacing + 1), y + spacing / 2 + 1);
    }
    // A diagram-like grid above the stave, with dots and rings.
    if (in.Next(2)) {
      const int strings = 3 + in.Next(10), frets = 2 + in.Next(22);
      const int t = 2 + in.Next(spacing + 4), f = 2 + in.Next(spacing + 4);
      const int gx = left + in.Next(std::max(1, right - left));
      const int gy = top - 2 * spacing - frets * f + in.Next(spacing + 1);
      for (int k = 0; k < strings; ++k) page.Fill(gx + k * t, gy, gx + k * t + 1 + in.Next(3), gy + frets * f);
      for (int j = 0; j <= frets; ++j) page.Fill(gx, gy + j * f, gx + strings * t, gy + j * f + 1 + in.Next(3));
      for (int k = in.Next(10); k > 0; --k) {
        const int x = gx + in.Next(strings) * t, y = gy + in.Next(frets + 2) * f - f;
        page.Fill(x - 3, y - 3, x + 4, y + 4);
      }
    }
    // The stave's block of the bar table: up to 150 bars, columns anywhere.
    int16_t* block = bars.data() + static_cast<size_t>(s) * CLocTabulature::kBarBlockWords;
    block[0] = static_cast<int16_t>(in.Next(8) ? in.Next(12) : in.Next(400) - 50);
    for (int w = 1; w < CLocTabulature::kBarBlockWords; ++w)
      block[w] = static_cast<int16_t>(in.Next(4) ? in.Next(width + 1) : in.Next(65536) - 32768);
    top += lines * spacing + in.Next(6 * spacing + 1);
    if (top >= height + 100) break;
  }
  if (!ctx.runLengths.EncodePage(ctx.pageFormat, page.Bits().data())) return 0;

  CLocPage loc(&ctx.runLengths, table.get(), width, height);
  loc.tablature.Run(bars.data(), in.Next(kMaxStaves + 2),
                    [&](const CRect&) { return in.Next(5) ? in.Next(26) - 1 : -1; }, nullptr);

  ChordDiagramSettings settings;
  settings.strings = in.Next(4) ? 6 : in.Next(20) - 2;
  settings.noGrid = in.Next(6) == 0;
  CChordDiagramPass pass(ctx.runLengths, width, height, ctx.sixtyFourthInch, loc, settings);
  for (int s = -1; s <= table->staveCount; ++s) pass.FindChordDiagrams(*table, s, in.Next(height + 1) - 20);
  for (int k = in.Next(4); k > 0; --k) {
    const int l = in.Next(width + 40) - 20, t = in.Next(height + 40) - 20;
    pass.ReadChordDiagram(*table, in.Next(table->staveCount + 1), CRect(l, t, l + in.Next(300), t + in.Next(300)),
                          in.Next(40));
  }
  return 0;
}
