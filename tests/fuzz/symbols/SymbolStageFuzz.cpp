// The symbol stage with the page's clef, key and time passes over a random page: staves of
// random spacing, slope and line count (joined into systems at random), sharps, flats,
// digit-like blobs, semicircles, clef-like curves and barlines drawn at the stave starts
// and along the staves, barline tables whose entries may lie anywhere or be too many, and
// time-signature and blob-pass nets that answer from the input. Every pass must end, nothing
// may be read or written outside the page or the fixed tables, and the page must come back
// unmasked.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StaveSignPasses.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/times/TimeSignLocaliser.h"

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

class RandomTimeNets : public ITimeSignNets {
 public:
  explicit RandomTimeNets(Input& in) : in_(in) {}
  int ClassifyTimeSignNumber(const CRecogBox&) override { return 171 + in_.Next(21); }
  int ClassifySemicircleTimeSign(const CRecogBox&) override { return 124 + in_.Next(4); }

 private:
  Input& in_;
};

// The blob pass's nets answering from the input: rests of every kind and none, stemless
// heads, measure repeats and the musical symbols of the leftovers.
class RandomBlobNets : public IBlobNets {
 public:
  explicit RandomBlobNets(Input& in) : in_(in) {}
  int ClassifyRest(const CRecogBox&) override { return 112 + in_.Next(92); }
  int ClassifySimileMark(const CRecogBox&) override { return 192 + in_.Next(3); }
  int ClassifyWholeNoteOnLine(const CRecogBox&) override { return in_.Next(2) ? 97 : 171; }
  int ClassifyWholeNoteInSpace(const CRecogBox&) override { return in_.Next(2) ? 97 : 171; }
  bool ClassifySymbol(const CRecogBox&, int& code, double& score) override {
    code = 110 + in_.Next(52);
    score = in_.Next(11) / 10.0;
    return true;
  }

 private:
  Input& in_;
};

// The stage's sign steps done by the real passes; no stems.
class SignOnlyPasses : public CSignStavePasses {
 public:
  explicit SignOnlyPasses(Input& in) : nets_(in), blobNets_(in), useNets_(in.Next(2) != 0) {}
  IBlobNets* BlobNets() override { return useNets_ ? &blobNets_ : nullptr; }

 protected:
  ITimeSignNets* TimeNets() override { return useNets_ ? &nets_ : nullptr; }

 private:
  RandomTimeNets nets_;
  RandomBlobNets blobNets_;
  bool useNets_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  Input in{data, size};
  const int width = 120 + in.Next(1400);
  const int height = 120 + in.Next(1200);
  cant::fuzz::FuzzPage page(width, height);
  CRecogPageContext ctx;
  ctx.resolution = 300;
  ctx.sixtyFourthInch = static_cast<int16_t>(1 + in.Next(6));
  ctx.sixthInch = 50;
  ctx.pageFormat = RecogPageFormat{width, height, page.Stride(), page.Stride() * height, 1};
  ctx.staveTable = new RecogStaveTable();
  ctx.barlineTable.reset(new RecogBarlineTable());
  RecogStaveTable& t = *ctx.staveTable;
  const int staves = 1 + in.Next(6);
  int top = in.Next(height / 4);
  for (int s = 0; s < staves && t.staveCount < kMaxStaves; ++s) {
    const int spacing = 4 + in.Next(32), thick = 1 + in.Next(4);
    const int lines = in.Next(4) ? 5 : 1 + in.Next(6);
    // Some staves have all their lines on one row.
    const int step = in.Next(12) ? spacing : 0;
    const int rise = in.Next(3) ? 0 : in.Next(2 * spacing + 1) - spacing;
    const int left = in.Next(width / 4), right = width - in.Next(width / 4);
    RecogStaveRecord& r = t.staves[t.staveCount++];
    r.lineSpacing = spacing;
    r.lineThickness = thick;
    r.left = left;
    r.right = right - 1;
    r.joinFlags = in.Next(2) ? 4 : 0;
    r.sampleCount = 2 + in.Next(5);
    for (int k = 0; k < r.sampleCount; ++k) {
      CStaveLineSet& l = r.samples[k];
      l.x = left + k * (right - 1 - left) / (r.sampleCount - 1);
      l.lineCount = lines;
      l.spacingHint = spacing;
      const int dy = rise * k / (r.sampleCount - 1);
      for (int j = 0; j < lines; ++j) l.lineY[j] = top + dy + j * step + thick / 2;
    }
    for (int x = left; x < right; ++x)
      for (int j = 0; j < lines; ++j) {
        const int y = top + rise * (x - left) / std::max(1, right - 1 - left) + j * step;
        page.Fill(x, y, x + 1, y + thick);
      }
    const int H = (lines - 1) * step;
    // Barlines, also drawn, and entries anywhere.
    RecogBarlineRecord& bars = (*ctx.barlineTable)[static_cast<size_t>(t.staveCount - 1)];
    const int entries = in.Next(8) ? in.Next(12) : in.Next(kBarlineSlots + 40);
    bars.SetCount(entries + 1);
    for (int k = 1; k <= entries && k < kBarlineSlots; ++k) {
      RecogBarlineEntry& e = bars.slots[k];
      const int x = in.Next(4) ? left + in.Next(std::max(1, right - left)) : in.Next(3 * width) - width;
      e.left = static_cast<int16_t>(x);
      e.right = static_cast<int16_t>(x + 1 + in.Next(12));
      e.top = static_cast<int16_t>(top);
      e.bottom = static_cast<int16_t>(top + H);
      e.kind = static_cast<int16_t>(in.Next(64));
      if (in.Next(2)) page.Fill(e.left, top, e.right, top + H + thick);
    }
    // Marks at the stave's start and along it.
    const int marks = in.Next(40);
    for (int k = 0; k < marks; ++k) {
      const int x = k < 8 ? left + 4 + k * (spacing + in.Next(spacing + 1)) : left + in.Next(std::max(1, right - left));
      const int y = top + in.Next(H + 2 * spacing + 1) - spacing;
      const int s = std::max(2, spacing);
      switch (in.Next(7)) {
        case 0:  // sharp
          page.Fill(x, y - s, x + 2, y + s + s / 2);
          page.Fill(x + s / 2, y - s - s / 2, x + s / 2 + 2, y + s);
          page.Fill(x - 2, y - s / 3, x + s / 2 + 4, y - s / 3 + s / 3);
          page.Fill(x - 2, y + s / 3, x + s / 2 + 4, y + s / 3 + s / 3);
          break;
        case 1:  // flat
          page.Fill(x, y - 2 * s, x + 2, y + s / 2);
          page.Fill(x, y - s / 3, x + s / 2 + 2, y + s / 2);
          break;
        case 2:  // two digit-like blobs over the stave's halves
          page.Fill(x, top, x + s + in.Next(s), top + H / 2 - 1);
          page.Fill(x, top + H / 2 + 1, x + s + in.Next(s), top + H);
          break;
        case 3: {  // a semicircle
          const int r2 = s * s;
          for (int dy = -s; dy <= s; ++dy)
            for (int dx = -s; dx <= 0; ++dx)
              if (std::abs(dx * dx + dy * dy - r2) <= s) page.Fill(x + s + dx, top + H / 2 + dy, x + s + dx + 2, top + H / 2 + dy + 1);
          break;
        }
        case 4:  // a clef-like curve: a tall stroke with a loop
          page.Fill(x + s / 2, top - s, x + s / 2 + 3, top + H + s);
          page.Fill(x, top + H / 3, x + 2 * s, top + H / 3 + 3);
          page.Fill(x, top + H / 3, x + 3, top + 2 * H / 3);
          page.Fill(x + 2 * s - 3, top + H / 3, x + 2 * s, top + 2 * H / 3);
          break;
        case 5:  // a thick bar pair
          page.Fill(x, top, x + 1 + in.Next(8), top + H);
          page.Fill(x + 4 + in.Next(8), top, x + 6 + in.Next(8), top + H);
          break;
        default:  // specks
          page.Fill(x, y, x + 1 + in.Next(4), y + 1 + in.Next(4));
          break;
      }
    }
    top += H + 3 * spacing + in.Next(6 * spacing);
    if (top >= height) break;
  }
  t.SelectStave(0);
  const std::vector<uint8_t> before = page.Bits();
  if (!ctx.runLengths.EncodePage(ctx.pageFormat, page.Bits().data())) return 0;
  ctx.dibHeader = RecogBitmapView{page.Bits().data(), width, height, page.Stride(), 11811, 11811};

  CRecogScoreGrid grid;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder(grid, ids);
  builder.CreatePart();
  SignOnlyPasses passes(in);
  CRecogSymbolStage stage(builder, &passes);
  stage.SetClassifyLeftovers(in.Next(2) != 0);
  RecogPageRequest request;
  request.pageNumber = 1;
  request.dibHeader = ctx.dibHeader;
  stage.RecognizeSymbols(ctx, request, nullptr);
  if (page.Bits() != before) std::abort();  // the mask was not undone
  if (stage.Page().keySignatures.GetCount() != 0 || stage.Page().timeSignatures.GetCount() != 0) std::abort();
  for (const LocStaveStart& s : stage.StaveStarts()) {
    const int count = s.key & 0xFF, kind = s.key & ~0xFF;
    if (count > 7 || (s.key != 0 && kind != 0x100 && kind != 0x200)) std::abort();
  }
  return 0;
}
