// The stem pass of every stave of a random page: staves of random spacing and thickness,
// vertical strokes of every width and length, solid and hollow blobs, short bars, noise; the
// nets answer from the input bytes. Nothing may be read or written outside the page or the
// fixed tables, every loop must end and the combination search must stay bounded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/StemStaveRun.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/SearchZones.h"
#include "recog/locpage/LocManagers.h"
#include "recog/stem/GraceNotes.h"
#include "recog/stem/StemlessGroups.h"
#include "recog/stem/HeadFinder.h"
#include "recog/stem/HeadSearch.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

// Draws staves into both a bitmap and the stave table, scatters shapes over them, and runs the
// stem pass on each stave whose parameters can be set. The first few stems of every stave then go
// straight through the head finder, head search, beam count, grace note and ledger line steps,
// with the counts checked along the way. RandomNets takes the place of the classifiers and ignores
// the coordinates it is given, so the same box may get contradictory answers. It shares its input
// with the harness, so every query also changes the values drawn afterwards.
class RandomNets : public IStemNets {
 public:
  explicit RandomNets(Input& in) : in_(in) {}
  int ClassifyStemMiddle(int, int, int, int) override { return Pick(); }
  int ClassifyNotehead(int, int, int, int) override { return Pick(); }
  int ClassifySolidNotehead(int, int, int, int) override { return Pick(); }
  int ClassifyStemNote(bool, int, int, int, int) override { return Pick(); }

 private:
  int Pick() {
    // All four queries draw from this one list, so a question about a stem middle can be answered
    // with a head code.
    static const int codes[] = {kNetStemMiddle, kNetHollowHead, kNetSolidHead, kNetReject, 0};
    return codes[in_.Next(5)];
  }
  Input& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  Input in{data, size};
  const int width = 200 + in.Next(900);
  const int height = 200 + in.Next(1100);
  const int stride = PackedStride(width);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0xFF);
  // A set bit is white and the bottom row is stored first, so inking clears bits. At height 200,
  // pixel (10, 0) is in stored row 199, byte 1, mask 0x20. Right and bottom are exclusive, and
  // clipping lets callers pass shapes that leave the page.
  const auto ink = [&](int l, int t, int r, int b) {
    for (int y = std::max(t, 0); y < std::min(b, height); ++y)
      for (int x = std::max(l, 0); x < std::min(r, width); ++x)
        bits[static_cast<size_t>(height - 1 - y) * stride + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  };
  CRecogPageContext ctx;
  ctx.resolution = 300;
  ctx.sixtyFourthInch = 4;
  ctx.sixthInch = 50;
  ctx.pageFormat = RecogPageFormat{width, height, stride, stride * height, 1};
  ctx.staveTable = new RecogStaveTable();
  RecogStaveTable& t = *ctx.staveTable;
  const int staves = 1 + in.Next(3);
  int top = in.Next(height / 3);
  for (int s = 0; s < staves; ++s) {
    // The smallest spacing, 6, exceeds the greatest thickness, 4, so at least two white rows are
    // left between lines until the shapes are drawn.
    const int spacing = 6 + in.Next(30), thick = 1 + in.Next(4), lines = 1 + in.Next(6);
    const int left = in.Next(width / 4), right = width - in.Next(width / 4);
    RecogStaveRecord& r = t.staves[t.staveCount++];
    r.lineSpacing = spacing;
    r.lineThickness = thick;
    r.left = left;
    r.right = right - 1;
    // At least two samples, because the x positions below divide by sampleCount - 1.
    r.sampleCount = 2 + in.Next(4);
    for (int k = 0; k < r.sampleCount; ++k) {
      CStaveLineSet& l = r.samples[k];
      // The last sample falls exactly on the last inked column: left 20, right 521 and three
      // samples give 20, 270 and 520.
      l.x = left + k * (right - 1 - left) / (r.sampleCount - 1);
      l.lineCount = lines;
      l.spacingHint = spacing;
      // Records the middle row of the drawn line: a thickness of 3 covers rows 0 to 2 from its
      // top, and row 1 is stored.
      for (int j = 0; j < lines; ++j) l.lineY[j] = top + j * spacing + thick / 2;
    }
    for (int j = 0; j < lines; ++j) ink(left, top + j * spacing, right, top + j * spacing + thick);
    // Staves never overlap here: with 5 lines at spacing 10 the last line is at 40 and the next
    // stave starts 70 to 149 rows down. One that falls below the page is clipped in the bitmap but
    // keeps its full record.
    top += lines * spacing + 2 * spacing + in.Next(8 * spacing);
  }
  t.SelectStave(0);
  const int things = in.Next(400);
  for (int k = 0; k < things; ++k) {
    const int x = in.Next(width), y = in.Next(height);
    switch (in.Next(5)) {
      case 0: ink(x, y, x + 1 + in.Next(10), y + in.Next(300)); break;  // strokes
      case 1: ink(x, y, x + 8 + in.Next(30), y + 6 + in.Next(30)); break;  // blobs
      case 2: {
        // A hollow box with walls two pixels thick; even the smallest, 8 by 6, encloses a gap of 4
        // by 2.
        const int w = 8 + in.Next(30), h = 6 + in.Next(25);
        ink(x, y, x + w, y + 2);
        ink(x, y + h - 2, x + w, y + h);
        ink(x, y, x + 2, y + h);
        ink(x + w - 2, y, x + w, y + h);
        break;
      }
      case 3: ink(x, y, x + 10 + in.Next(60), y + 1 + in.Next(4)); break;  // bars
      default: ink(x, y, x + 1, y + 1); break;
    }
  }
  // Must come before the pass, which reads the page through these run lengths.
  if (!ctx.runLengths.EncodePage(ctx.pageFormat, bits.data())) return 0;
  RandomNets nets(in);
  StemPageContext page;
  page.runs = &ctx.runLengths;
  // Half of the runs have no nets at all, so the code has to cope with a null pointer as well.
  page.nets = in.Next(2) ? &nets : nullptr;
  page.pageWidth = width;
  page.pageHeight = height;
  CStemPass pass(page, &t);
  CLocMgrGraceNotes graces(nullptr);
  const uint16_t pageSize[2] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  for (int i = 0; i < t.staveCount; ++i) {
    auto stave = std::make_unique<CLocStave>(nullptr, i);
    // Two widths packed in one value, the low byte passed first: 0x0C0A would give 10 and then 12.
    const uint16_t widths = InitialHeadWidths(t.staves[i]);
    try {
      stave->params.SetFromStave(&t.staves[i], pageSize, widths & 0xFF, widths >> 8, 0);
    } catch (const CLocExc&) {
      // Without valid parameters neither the pass nor the checks below can work on this stave.
      continue;
    }
    // Not inside a try block: an exception that escapes the pass ends the run as a failure.
    RunStemPassOnStave(pass, ctx, *stave, i, t.staveCount);
    if (stave->stemCount < 0 || stave->stemCount > kMaxStemsPerStave) std::abort();
    for (int k = 0; k < stave->stemCount && k < 8; ++k) {
      CLocStem& stem = stave->stems[k];
      if (stem.noteCount < 0 || stem.noteCount > kMaxNotesPerStem) std::abort();
      std::vector<ChosenHead> chosen;
      CLocStemHeadFinder finder(stem, stem.candidatesA.entries, stem.candidatesA.entries + stem.candidatesA.count,
                                stave->params, page, &t, i);
      try {
        finder.Run(chosen);
      } catch (const CLocExc&) {
      }
      // Checked after a throw too, so a partly filled list must also keep to the limit.
      if (chosen.size() > static_cast<size_t>(kMaxChosenHeads)) std::abort();
      CLocStemHeadSearch search;
      CRecogBox sb{stem.stemRect.left, stem.stemRect.top, stem.stemRect.Width(), stem.stemRect.Height()};
      search.Init(sb, &page, &stave->params);
      for (int c = 0; c < stem.candidatesA.count; ++c) {
        const CRect& cr = stem.candidatesA.entries[c].rect;
        // Each candidate enters by its staff step and vertical centre: top 40 and bottom 52 give
        // 46.
        search.AddEntry(stem.candidatesA.entries[c].staffStep, (cr.top + cr.bottom) / 2);
      }
      search.Run();
      if (search.NoteCount() > kMaxHeadSearchEntries) std::abort();
      // Beam lines at an end from a stub of one line with a random step and slope.
      CLocBeamStub& b = in.Next(2) ? stem.topStub : stem.bottomStub;
      // b refers to the stub inside the stem, so the values set here also reach the copy made
      // further down.
      b = CLocBeamStub{};
      (in.Next(2) ? b.rightCount : b.leftCount) = 1;
      b.firstLineY = in.Next(height);
      // From -20 to 20, including 0, with which the count must still come to an end.
      b.step = in.Next(41) - 20;
      b.lastLeftLineY = b.lastRightLineY = b.firstLineY + b.step;
      b.slope = (in.Next(201) - 100) / 100.0;
      CLocStemAnalysis::CountEndBeams(stem, page, &b == &stem.topStub ? 0 : 1, stave->params);
      if (b.leftCount > 64 || b.rightCount > 64) std::abort();
      // A grace note beside a copy of the stem, moved anywhere on the page (the page edges
      // included); the real stemless glyph classifier decides.
      CLocStem copy = stem;
      // Puts the left edge anywhere from 0 to width, one past the last column: left 150 and a draw
      // of 400 shift by 250. Only boundingRect moves, so the copy's other rectangles no longer
      // match it.
      const int shift = in.Next(width + 1) - copy.boundingRect.left;
      copy.boundingRect.left += shift;
      copy.boundingRect.right += shift;
      try {
        FindGraceNote(copy, i, graces, stave->params, page);
      } catch (const CLocExc&) {
      }
      // The same stem's heads as a stemless group: its ledger lines.
      ClaimStemlessLedgerLines(page, copy, stave->params);
      if (copy.claimCount < 0 || copy.claimCount > 64) std::abort();
    }
  }
  return 0;
}
