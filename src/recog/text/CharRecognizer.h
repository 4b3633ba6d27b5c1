#pragma once
// The character recogniser: classifies the image of one glyph with the character tree, the
// small-glyph shortcuts, the re-reading of a rejected glyph in the region image and the
// splitting of touching glyphs; collects the pieces of each component into the character list,
// and gathers the characters into text lines.
#include <memory>
#include <string>
#include <vector>

#include "recog/text/GlyphFeatures.h"
#include "recog/text/TextResult.h"

class CImage;
class CSVM;
struct TextModelSet;

struct GlyphBox {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom one past the glyph
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class CCharRecognizer {
 public:
  // The built-in tables unless a set is given (the set must outlive the recogniser).
  CCharRecognizer();
  explicit CCharRecognizer(const TextModelSet& models);
  ~CCharRecognizer();
  CCharRecognizer(const CCharRecognizer&) = delete;
  CCharRecognizer& operator=(const CCharRecognizer&) = delete;

  void SetRegionImage(const CImage* image, int x, int y);

  CTextResult& Classify(CGlyphFeatureExtractor& extractor, const GlyphBox& box);
  double ClassifyGlyph(const CImage& image, GlyphBox box, CTextResult& r, bool splitAllowed,
                       bool collect, int& n, int xOffset, int yOffset);
  double ClassifyDigitGlyph(const CImage& image, GlyphBox box, CTextResult& r, bool splitAllowed,
                            bool collect, int& n, int xOffset, int yOffset);
  // -1 when the component is not classified (mark value 0).
  double ClassifyComponent(const CImage& image, const GlyphBox& box, CTextResult& r,
                           bool splitAllowed);
  double ClassifyDigitComponent(const CImage& image, const GlyphBox& box, CTextResult& r,
                                bool splitAllowed);
  void AddPiece(const CTextResult& r) { pending_.push_back(r); }
  void FlushPieces(bool accept, CTextResult& r);

  // The tree's answer with the sharp-s rule, and the outlier test of a raw leaf name.
  std::string ClassifyCharacter(const CVector& features);
  bool IsOutlier(const CVector& features, char c0, char c1) const;

  bool TestDot(const GlyphBox& box, const CImage& image, int xOffset, int yOffset);
  bool TestDash(const GlyphBox& box);
  int CountSetPixels(const GlyphBox& box) const;  // in the region image
  const CImage* RegionImage() const { return regionImage_; }
  int RegionX() const { return regionX_; }
  int RegionY() const { return regionY_; }
  // The cut column of the attached picture, relative to its box's left.
  int FindCutColumn() const;

  static std::string LabelToText(const std::string& label);
  static int LabelToCode(const std::string& label);
  // The text of a code; codes without a character answer `unchanged`.
  static std::string CodeToText(int code, const std::string& unchanged = std::string());

  // Line assembly.
  void AssembleText();
  void AssignLines();
  void RejectSymbolLines();
  // Pieces of one broken glyph read again as one; a neighbour a re-read glyph covers dropped.
  void MergePieces();
  // Reads the union of two characters as one glyph; on a score above 0 `first` holds it.
  double MergeTwo(CTextResult& first, const CTextResult& second);
  // The corrections of one character from its line's baseline and sizes.
  void CorrectChar(const CTextLineMetrics& m, CTextResult& c);
  // Cuts the lines into words, normalises them and groups them into the line list.
  void BuildWords();
  void AddWord(CTextResult word);
  void GroupWordsIntoLines();

  std::vector<CTextResult>& Characters() { return chars_; }
  std::vector<CTextResult>& Words() { return words_; }
  std::vector<CTextLine>& Lines() { return lines_; }
  std::vector<CTextLineMetrics>& LineMetrics() { return metrics_; }
  std::vector<CTextResult>& PendingPieces() { return pending_; }
  const TextModelSet& Models() const { return models_; }
  const CVector& Features() const { return features_; }

 private:
  double SplitGlyph(const GlyphBox& box, const CImage& image, CTextResult& r, int& n, int xOffset,
                    int yOffset);
  // Reads the two parts of the box cut at column c. With twoLettersOnly the right part is left
  // unread (and the score is 0) once the left part rules out two single letters.
  double SplitAt(int c, const GlyphBox& box, const CImage& image, CTextResult& r, int& n, int xOffset,
                 int yOffset, bool twoLettersOnly = false);
  // After the left part of a cut: whether the cut may still read as two single letters.
  bool CanStillReadTwoLetters(size_t pending0, int n0, int nl) const;
  // Attaches the picture and trims; moves box.top / box.bottom, answers the trimmed top.
  int AttachAndTrim(const CImage& image, GlyphBox& box, int xOffset, int yOffset);

  const TextModelSet& models_;
  std::shared_ptr<const CSVM> tree_;  // the built-in tables' tree is shared
  bool rejectMark_ = true;
  bool cutRetry_ = false;  // trying further cut columns of a rejected split
  // While a further cut column is tried: the first of its pieces (it is kept only as two
  // single letters), else kNoRetry.
  static constexpr size_t kNoRetry = static_cast<size_t>(-1);
  size_t twoLettersFrom_ = kNoRetry;
  CVector features_{kGlyphFeatureCount};
  // Reads a character's box again in the region image; true (and the new text) on a score above 0.
  bool ReadAgainInRegion(CTextResult& c);
  const CTextLineMetrics* MetricsOfLine(uint32_t lineId) const;

  CTextResult current_;
  std::vector<CTextResult> pending_;
  const CImage* regionImage_ = nullptr;
  int regionX_ = 0, regionY_ = 0;
  std::vector<CTextResult> words_;
  std::vector<CTextLine> lines_;
  std::vector<CTextResult> chars_;
  std::vector<CTextLineMetrics> metrics_;
  int nextLineId_ = 1;
  CNormalizedPictureInterface picture_;
  CGlyphFeatureExtractor extractor_;
};
