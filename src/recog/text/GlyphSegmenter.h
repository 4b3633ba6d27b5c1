#pragma once
// Cuts a bilevel text region (ink = set bits) into connected glyph components, drops specks,
// oversized blobs and components outside the caller's bands, joins dots and accents to their
// letters and groups the rest into text lines in reading order.
#include <climits>
#include <memory>
#include <vector>

#include "recog/text/TextImage.h"

// A component whose box holds fewer pixels than this is a speck, not a glyph.
constexpr int kGlyphSpeckArea = 9;

struct CGlyphComponent {
  int x = 0, y = 0, width = 0, height = 0;
  int leftGap = INT_MAX;
  int belowGap = INT_MAX;
  int dotState = -1;
  // -1 none; 0 a merged pair of dots; > 0 a pair of dots stands this many rows above the top.
  int accentOffset = -1;
  // The component's own image: set bits paper, clear bits its ink. Copies share it.
  std::shared_ptr<CImage> image;
  int pixelCount = 0;

  int Left() const { return x; }
  int Top() const { return y; }
  int Right() const { return x + width - 1; }
  int Bottom() const { return y + height - 1; }
  int Centre() const { return y + height / 2; }
  void SetImage(std::shared_ptr<CImage> img);
  void Absorb(const CGlyphComponent& r);
};

struct CGlyphLine {
  std::vector<CGlyphComponent> components;
};

struct CBandRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class CGlyphSegmenter {
 public:
  CGlyphSegmenter();
  ~CGlyphSegmenter();
  void SetImage(std::unique_ptr<CImage> image);
  void SetBands(const std::vector<CBandRect>& bands) { bands_ = bands; }
  void SetRegions(const std::vector<CBandRect>& bands) { SetBands(bands); }
  void Run();
  const std::vector<std::unique_ptr<CGlyphLine>>& Lines() const { return lines_; }
  // Components left after the last step (read by tests).
  const std::vector<CGlyphComponent>& Components() const { return components_; }

  // The steps of Run, in order.
  void CollectComponents();
  void RemoveSpecks();
  void SortByTop();
  void FilterBands();
  void MergeAccents();
  int TypicalHeight() const;
  std::unique_ptr<CGlyphLine> ExtractNextLine(int typical);

  bool IsDotLike(CGlyphComponent& c) const;
  bool IsDotPair(CGlyphComponent& a, CGlyphComponent& b) const;

 private:
  std::unique_ptr<CImage> image_;
  std::vector<CGlyphComponent> components_;
  std::vector<std::unique_ptr<CGlyphLine>> lines_;
  std::vector<CBandRect> bands_;
  int imageHeight_ = 0;
};
