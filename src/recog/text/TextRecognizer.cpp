/*
 * Reads page text in bands above, between and below the staves. The ink of the bands is cut into
 * glyph components, each is classified into chars_, the net reads the same bands, and its sorted
 * symbols are merged in before words and lines are assembled. Smaller entry points read one
 * rectangle, one character or one number through the same chars_. They lend it an image of the
 * surroundings, which has to be set before classifying and taken back before the local image is
 * destroyed.
 */
#include "recog/text/TextRecognizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RecogServices.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"
#include "recog/nets/LearnedNet.h"
#include "recog/nets/RecogSymbolCode.h"
#include "recog/text/GlyphSegmenter.h"
#include "recog/text/TextImage.h"

using cant::recog::RecogBitmapView;
using cant::recog::RecogStaveTable;

namespace {

// A rectangle of the page bitmap as an image of its own, ink as set bits (the bitmap holds ink
// as clear bits). Parts outside the page are paper.
std::unique_ptr<CImage> InkCopy(const RecogBitmapView& page, int left, int top, int width, int height) {
  // A rectangle without area gives an empty image, not null, so callers may dereference the
  // result.
  auto out = std::make_unique<CImage>(std::max(width, 0), std::max(height, 0));
  if (width <= 0 || height <= 0 || !page.bits) return out;
  const int x0 = std::max(left, 0), x1 = std::min(left + width, page.width);
  for (int y = std::max(top, 0); y < std::min(top + height, page.height); ++y) {
    const uint8_t* src = page.bits + static_cast<size_t>(page.height - 1 - y) * static_cast<size_t>(page.stride);
    uint8_t* dst = out->GetRow(y - top);
    if (left == 0 && x0 == 0) {
      // Whole bytes: the rows line up.
      const int bytes = (x1 + 7) / 8;
      for (int i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
      // Inverting turns the unused bits of the last byte into ink, so they are cleared: for x1 =
      // 13 the second byte keeps its top 5 bits.
      if (x1 % 8) dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - x1 % 8));
      continue;
    }
    for (int x = x0; x < x1; ++x)
      if (!((src[x >> 3] >> (7 - (x & 7))) & 1)) dst[(x - left) >> 3] |= static_cast<uint8_t>(0x80 >> ((x - left) & 7));
  }
  return out;
}

int TopLine(const cant::recog::CStaveLineSet& s) { return s.lineY[0]; }
// A set with no lines falls back to its first entry instead of index -1.
int BottomLine(const cant::recog::CStaveLineSet& s) { return s.lineY[std::max(s.lineCount, 1) - 1]; }

}  // namespace

CTextRecognizer::CTextRecognizer(duzirir::Duzirir* engine, cant::recog::CRecogScoreBuilder* builder)
    : engine_(engine), builder_(builder) {}

CTextRecognizer::~CTextRecognizer() = default;

void CTextRecognizer::BuildTextRegions(const RecogStaveTable* staves, int W, int H) {
  regions_.clear();
  std::vector<const cant::recog::RecogStaveRecord*> list;
  if (staves)
    for (int i = 0; i < std::min(staves->staveCount, cant::recog::kMaxStaves); ++i)
      if (staves->staves[i].sampleCount > 0) list.push_back(&staves->staves[i]);
  if (list.empty()) {
    // Without staves the whole page is one band.
    regions_.push_back({0, 0, W, H});
    return;
  }
  auto first = [](const cant::recog::RecogStaveRecord* s) -> const cant::recog::CStaveLineSet& { return s->samples[0]; };
  auto last = [](const cant::recog::RecogStaveRecord* s) -> const cant::recog::CStaveLineSet& {
    return s->samples[std::min(s->sampleCount, cant::recog::kMaxStaveSamples) - 1];
  };
  // y grows downwards, so the larger value is the lower end of a sloping stave: top lines at 200
  // and 206 end the band at 206, and text over the low end is still inside.
  regions_.push_back({0, 0, W, std::max(TopLine(first(list[0])), TopLine(last(list[0])))});
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    const auto* a = list[i];
    const auto* b = list[i + 1];
    // Between staves the band spans only their common outer width, while the first and last bands
    // take the whole page width. Overlapping staves can give a top below the bottom; users of the
    // list skip such a band.
    regions_.push_back({std::min(first(a).x, first(b).x), std::min(BottomLine(first(a)), BottomLine(last(a))),
                        std::max(last(a).x, last(b).x), TopLine(first(b))});
  }
  const auto* z = list.back();
  regions_.push_back({0, std::max(BottomLine(first(z)), BottomLine(last(z))), W, H});
}

void CTextRecognizer::RecognizePageText(const RecogBitmapView& page, const RecogStaveTable* staves,
                                        cant::recog::IRecogProgress* progress) {
  const int W = page.width, H = page.height;
  BuildTextRegions(staves, W, H);
  // Starting values that no band has changed leave left above right, so a page without a usable
  // band returns just below.
  CTextBox box{INT_MAX, INT_MAX, 0, 0};
  for (const CTextBox& r : regions_) {
    if (r.top >= r.bottom) continue;
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  if (box.left >= box.right || box.top >= box.bottom) return;
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, W);
  box.bottom = std::min(box.bottom, H);
  if (box.left >= box.right || box.top >= box.bottom) return;

  std::unique_ptr<CImage> segImage = InkCopy(page, box.left, box.top, box.right - box.left, box.bottom - box.top);
  // The segmenter takes over the first image, so the classifier's copy has to be made before the
  // move.
  const CImage classImage(*segImage);
  // The segmenter works in the copy's coordinates.
  std::vector<CBandRect> bands;
  for (const CTextBox& r : regions_)
    bands.push_back({r.left - box.left, r.top - box.top, r.right - box.left, r.bottom - box.top});
  CGlyphSegmenter seg;
  seg.SetRegions(bands);
  seg.SetImage(std::move(segImage));
  seg.Run();
  // The offsets relate this image to the page, as the component boxes count from the corner of the
  // joint box.
  chars_.SetRegionImage(&classImage, box.left, box.top);
  CTextResult scratch;
  for (const auto& group : seg.Lines()) {
    // Cancelling ends only this loop; the net pass and the assembly still run on what was read so
    // far.
    if (progress && progress->IsCancelled()) break;
    for (const CGlyphComponent& c : group->components) {
      // A component at least half as wide as the page is not taken for a glyph.
      if (c.width >= W / 2) continue;
      // Inverting works on a copy, which leaves the segmenter's component as it was.
      // RecognizeSingle passes its glyph uninverted, with false as the last argument.
      CImage glyph(*c.image);
      glyph.Invert();
      // One scratch result serves all glyphs, so these inputs must be set anew for each.
      scratch.pixelCount = c.pixelCount;
      scratch.markValue = c.accentOffset;
      chars_.ClassifyComponent(glyph, GlyphBox{c.x, c.y, c.x + c.width, c.y + c.height}, scratch, true);
    }
  }
  RecognizeRegionsWithNet(staves, W, H);
  SortNetSymbols();
  MergeNetResults();
  DropStrayMarks();
  chars_.AssembleText();
  // classImage dies on return, and chars_ must not keep its address.
  chars_.SetRegionImage(nullptr, 0, 0);
}

void CTextRecognizer::RecognizeRegionsWithNet(const RecogStaveTable* staves, int W, int H) {
  BuildTextRegions(staves, W, H);
  if (!engine_) return;
  for (const CTextBox& r : regions_) {
    if (r.top >= r.bottom || r.left >= r.right) continue;
    // Specks are not read: on a noisy page they are nearly all the region's objects.
    engine_->RecognizeText(r.left, r.top, r.right - r.left, r.bottom - r.top, netSymbols_, 4, kGlyphSpeckArea);
  }
}

void CTextRecognizer::SortNetSymbols() {
  std::stable_sort(netSymbols_.begin(), netSymbols_.end(), [](const NetSymbol& a, const NetSymbol& b) {
    // Left to right, then from the top; symbols at the same place keep the order in which they
    // were read.
    if (a->x != b->x) return a->x < b->x;
    return a->y < b->y;
  });
}

void CTextRecognizer::RecognizeRect(const RecogBitmapView& page, int left, int top, int right, int bottom) {
  // A rectangle is read by the classifier alone, without the net, the width limit or a cancel
  // check.
  std::unique_ptr<CImage> segImage = InkCopy(page, left, top, right - left, bottom - top);
  const CImage classImage(*segImage);
  regions_.push_back({0, 0, right - left, bottom - top});
  std::vector<CBandRect> bands;
  for (const CTextBox& r : regions_) bands.push_back({r.left, r.top, r.right, r.bottom});
  CGlyphSegmenter seg;
  seg.SetRegions(bands);
  seg.SetImage(std::move(segImage));
  seg.Run();
  chars_.SetRegionImage(&classImage, left, top);
  CTextResult scratch;
  for (const auto& group : seg.Lines()) {
    for (const CGlyphComponent& c : group->components) {
      CImage glyph(*c.image);
      glyph.Invert();
      scratch.pixelCount = c.pixelCount;
      chars_.ClassifyComponent(glyph, GlyphBox{c.x, c.y, c.x + c.width, c.y + c.height}, scratch, true);
    }
  }
  chars_.AssembleText();
  chars_.SetRegionImage(nullptr, 0, 0);
}

// Runs a one-glyph reading and stores what it adds to the character list with the rectangle
// itself as box.
template <typename Read>
static void StoreWithBox(std::vector<CTextResult>& list, const CTextBox& rect, Read read) {
  std::vector<CTextResult> before;
  // The list is emptied for the reading, so whatever it holds afterwards is new; the older
  // characters are swapped back before the new ones go in.
  before.swap(list);
  read();
  std::vector<CTextResult> added;
  added.swap(list);
  list.swap(before);
  for (CTextResult& c : added) {
    c.left = rect.left;
    c.top = rect.top;
    c.right = rect.right;
    c.bottom = rect.bottom;
    // Inserting before the first larger left edge keeps a sorted list sorted, and equal edges stay
    // in order of arrival: 40 goes into 10, 40, 60 after the 40.
    auto it = std::find_if(list.begin(), list.end(), [&](const CTextResult& o) { return o.left > c.left; });
    list.insert(it, c);
  }
}

void CTextRecognizer::RecognizeSingle(const RecogBitmapView& page, int left, int top, int right, int bottom) {
  const std::unique_ptr<CImage> glyph = InkCopy(page, left, top, right - left, bottom - top);
  // The re-reading of a rejected glyph looks at the page around it, ink as set bits too.
  const std::unique_ptr<CImage> region = InkCopy(page, 0, 0, page.width, page.height);
  chars_.SetRegionImage(region.get(), 0, 0);
  StoreWithBox(chars_.Characters(), CTextBox{left, top, right, bottom}, [&] {
    CTextResult r;
    chars_.ClassifyComponent(*glyph, GlyphBox{left, top, right, bottom}, r, false);
  });
  chars_.SetRegionImage(nullptr, 0, 0);
  std::vector<CTextResult>& list = chars_.Characters();
  if (engine_ && !list.empty()) {
    const auto net = engine_->ClassifyCharacter(left, top, right - left, bottom - top);
    // The net has a say only with a digit, and then only if it scores above 0.9 or the first
    // character's state is not 1.
    if (net && (net->score > 0.9f || list.front().state != 1) && cant::recog::IsDigitCode(net->label))
      list.front().text = CCharRecognizer::CodeToText(net->label, list.front().text);
  }
}

int CTextRecognizer::ReadDigit(const RecogBitmapView& page, const CTextBox& rect) {
  const std::unique_ptr<CImage> glyph = InkCopy(page, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  const std::unique_ptr<CImage> region = InkCopy(page, 0, 0, page.width, page.height);
  chars_.SetRegionImage(region.get(), 0, 0);
  CTextResult r;
  // The classifier fills r through the reference while the list receives its own entry, so the
  // digits can be read from r afterwards.
  StoreWithBox(chars_.Characters(), rect, [&] {
    chars_.ClassifyDigitComponent(*glyph, GlyphBox{rect.left, rect.top, rect.right, rect.bottom}, r, true);
  });
  chars_.SetRegionImage(nullptr, 0, 0);
  const std::string& text = r.text;
  int value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
  // Zero counts as a value only if the text really starts with 0: "12a" gives 12, "0" gives 0, and
  // an empty text or "a" gives -1.
  if (value == 0 && (text.empty() || text[0] != '0')) return -1;
  return value;
}
