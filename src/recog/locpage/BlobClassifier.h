#pragma once
// The blob pass: cuts the black the earlier passes left on the page into rectangular blobs
// (alternating column and row projections of the run tables, band by band), offers each blob
// to a chain of recognisers (rests, stemless heads, arpeggios, the letter glyphs, measure
// repeats), tries pairs of nearby blobs together, and hands back what nothing explained.
//
// It runs twice a page: early, between the staves only, for the letter glyphs
// (kOptionGaps), and after the mask step over everything but the letter glyphs
// (kOptionSymbolStep), whose leftovers go on to the net classification of the page.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/MeasureRepeatTest.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
class CRecogScoreBuilder;
class CRestRecognizer;
struct RecogStaveTable;

// The nets of the page's engine that the blob pass and its recognisers ask; each answers a
// recognition symbol code for a box (x, y, width, height), 0 when the net is not there.
class IBlobNets {
 public:
  virtual ~IBlobNets() = default;
  virtual int ClassifyRest(const CRecogBox& box) { return 0; }
  virtual int ClassifySimileMark(const CRecogBox& box) { return 0; }
  virtual int ClassifyWholeNoteOnLine(const CRecogBox& box) { return 0; }
  virtual int ClassifyWholeNoteInSpace(const CRecogBox& box) { return 0; }
  // The musical-symbols net: its code and score (0 .. 1); false when it is not there.
  virtual bool ClassifySymbol(const CRecogBox& box, int& code, double& score) { return false; }
};

// Recognisers of the chain that live with other parts of the recogniser. Every member has a
// default that accepts nothing, so a pass without them simply goes on down the chain.
class IBlobRecognizers {
 public:
  virtual ~IBlobRecognizers() = default;
  // Stemless heads on a stave; true when the blob is taken (the notes committed).
  virtual bool RecognizeHead(CRect& rect, int stave) { return false; }
  // An arpeggio line; true when added to the page's arpeggios.
  virtual bool TestArpeggio(const CRect& rect, int stave, int quarterStaveSize) { return false; }
  // Dynamics and pedal letters; true when one kind took the glyph.
  virtual bool RecognizeSymbol(const CRect& rect, int stave) { return false; }
  // The trill test on a box clipped to the page: the trill's box and its symbol code.
  virtual int TestTrill(const CRecogBox& box, CRecogBox& out) { return 0; }
  // A fingering digit (1 to 5) read in a box (x, y, width, height) beside stave `stave`; 0
  // when it is none.
  virtual int ReadFingering(const CRecogBox& box, int stave) { return 0; }
  // The boxes of the words read on the page, for the recognisers that keep apart from text.
  virtual void SetTextBoxes(std::vector<CRect> boxes) {}
  // The arpeggio lines taken, made into the score's arpeggios when the page commits.
  virtual void CommitArpeggios(CRecogScoreBuilder& builder, int cursor) {}
  // The boxes of the arpeggio lines taken so far, brackets in front of chords among them.
  virtual std::vector<CRect> ArpeggioLines() const { return {}; }
};

class CBlobClassifier {
 public:
  // Option bits.
  static constexpr uint32_t kStaveBands = 0x1;
  static constexpr uint32_t kGapBands = 0x2;
  static constexpr uint32_t kRests = 0x4;
  static constexpr uint32_t kHeads = 0x8;
  static constexpr uint32_t kArpeggios = 0x10;
  static constexpr uint32_t kSymbols = 0x40;
  static constexpr uint32_t kMeasureRepeats = 0x80;
  static constexpr uint32_t kPairs = 0x4000;
  // The two runs of a page.
  static constexpr uint32_t kOptionGaps = 0xC042;
  static constexpr uint32_t kOptionSymbolStep = ~uint32_t(0x20 | 0x40);

  // A blob: inclusive edges in page pixels; taken when its left edge is negated.
  struct TBlob {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool Taken() const { return left < 0; }
    int Left() const { return left < 0 ? -left : left; }
    bool Empty() const { return Left() == right || top == bottom; }
  };

  CBlobClassifier(CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page, int pageWidth,
                  int pageHeight);
  ~CBlobClassifier();
  CBlobClassifier(const CBlobClassifier&) = delete;
  CBlobClassifier& operator=(const CBlobClassifier&) = delete;

  void SetOptions(uint32_t options) { options_ = options; }
  uint32_t Options() const { return options_; }
  void SetNets(IBlobNets* nets) { nets_ = nets; }
  void SetRecognizers(IBlobRecognizers* recognizers) { recognizers_ = recognizers; }
  // Whether the rest and trill post passes are followed by the fingering one (the page's
  // text is read).
  void SetFingerings(bool on) { fingerings_ = on; }

  // The whole pass; 0.
  int Run();
  // The blobs left: x = left, y = top, width = right - left + 1, height = bottom - top + 1.
  void GetLeftoverBoxes(std::vector<CRecogBox>& out) const;

  // ---- steps, open for the tests ----
  void FindBlobs();
  void Classify();
  // Adds a blob, first uniting it with every blob it touches (chains collapse into one).
  void AddBlob(TBlob blob);
  // Whether a corner of one lies inside or on the edge of the other.
  static bool Touch(const TBlob& a, const TBlob& b);
  // The page stave nearest to the rectangle's centre; 0 without staves.
  int NearestStave(const CRect& rect) const { return NearestStave(staves_, rect); }
  static int NearestStave(const RecogStaveTable& staves, const CRect& rect);
  // Classifies one blob (inclusive edges, changed in place by the chain); true when taken.
  bool ClassifyBlob(CRect& rect, int lastMerged);
  // Whether a rest candidate lies on the beams of a beam group (a piece of beam the mask
  // left, not a rest).
  bool OnBeams(const CRect& rect) const;
  // The first free blob just above a rest's rectangle; -1 when none.
  int FindFreeBlobAbove(const CRect& rect) const;
  std::vector<TBlob>& Blobs() { return blobs_; }
  // Start and end (exclusive) of the first run of `profile` above `threshold` from `from`;
  // false when none. The next search starts at `next`.
  static bool FindRun(const int16_t* profile, int n, int threshold, int from, int& start, int& end, int& next);
  // Every run of the profile (start, end) by that rule.
  static std::vector<std::pair<int, int>> Runs(const int16_t* profile, int n, int threshold);

 private:
  struct Band {
    int left, top, right, bottom, halfHeight;
  };
  std::vector<Band> Bands() const;
  void CutBand(const Band& band);
  void CutColumnRange(int left, int right, int top, int bottom);
  void CutRowBand(int left, int right, int top, int bottom);
  void CutColumnBand(int left, int right, int top, int bottom);
  void DropTaken();
  void MergePairs(int spacing);
  void RestPostPass();
  void TrillPostPass();
  void FingeringPostPass();
  int16_t* Grow(std::vector<int16_t>& buffer, int n);

  CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  CLocPage& page_;
  int pageWidth_;
  int pageHeight_;
  uint32_t options_ = ~uint32_t(0);
  IBlobNets* nets_ = nullptr;
  IBlobRecognizers* recognizers_ = nullptr;
  bool fingerings_ = false;
  std::vector<int16_t> bandProfile_, rowProfile_, columnProfile_, runProfile_;
  std::vector<TBlob> blobs_;
  CRestRecognizer* rests_ = nullptr;
  CMeasureRepeatTest::ScoreMemo repeatScores_;
};

}  // namespace cant::recog
