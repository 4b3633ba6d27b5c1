#pragma once
// The text recogniser: reads the printed text of a page (the bands above, between and below the
// staves) or of one rectangle. Every glyph is read by the character tree and, on a page, by the
// engine's character net; the two readings are reconciled before the characters are gathered
// into lines and words.
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "recog/text/CharRecognizer.h"
#include "recog/text/TextResult.h"

namespace duzirir {
class Duzirir;
struct ComplexSymbolData;
}  // namespace duzirir

namespace cant::recog {
struct RecogBitmapView;
struct RecogStaveTable;
class IRecogProgress;
class CRecogScoreBuilder;
class CLocPage;
}  // namespace cant::recog

struct TextEmitOptions;
class ITextPageLookups;

class CTextRecognizer {
 public:
  using NetSymbol = boost::shared_ptr<duzirir::ComplexSymbolData>;

  // Neither pointer is owned; the builder is null for a recogniser that never emits, the
  // engine null (or without its character net) for a reading by the character tree alone.
  CTextRecognizer(duzirir::Duzirir* engine, cant::recog::CRecogScoreBuilder* builder);
  ~CTextRecognizer();
  CTextRecognizer(const CTextRecognizer&) = delete;
  CTextRecognizer& operator=(const CTextRecognizer&) = delete;

  // The page text pass over the bands of the stave table (the whole page without staves).
  void RecognizePageText(const cant::recog::RecogBitmapView& page, const cant::recog::RecogStaveTable* staves,
                         cant::recog::IRecogProgress* progress = nullptr);
  // The text inside one rectangle (page pixels, right and bottom exclusive): no net, every
  // component read.
  void RecognizeRect(const cant::recog::RecogBitmapView& page, int left, int top, int right, int bottom);
  // One character (usually a digit) filling a rectangle.
  void RecognizeSingle(const cant::recog::RecogBitmapView& page, int left, int top, int right, int bottom);
  // The digit written in a rectangle, 0 to 9, or -1.
  int ReadDigit(const cant::recog::RecogBitmapView& page, const CTextBox& rect);

  // Turns every line into score objects through the builder (library cant_recog_textemit).
  void EmitText(cant::recog::CLocPage& page, const TextEmitOptions& options);
  void EmitText(ITextPageLookups& page, const TextEmitOptions& options);

  std::vector<CTextResult>& GetResultList() { return chars_.Characters(); }
  std::vector<CTextLine>& GetLines() { return chars_.Lines(); }
  CCharRecognizer& Recognizer() { return chars_; }
  cant::recog::CRecogScoreBuilder* Builder() const { return builder_; }

  // The bands above the first stave, between each two and below the last, in page pixels.
  void BuildTextRegions(const cant::recog::RecogStaveTable* staves, int width, int height);
  const std::vector<CTextBox>& Regions() const { return regions_; }

  // The net's readings, and their reconciliation with the tree's characters.
  std::vector<NetSymbol>& NetSymbols() { return netSymbols_; }
  void RecognizeRegionsWithNet(const cant::recog::RecogStaveTable* staves, int width, int height);
  void SortNetSymbols();
  void MergeNetResults();
  // Moves `pos` to the first tree character inside the symbol's box; false when none is (`pos`
  // then at the first character beyond the box). `unjoined`: the further characters inside
  // that the symbol did not join to the first.
  // `keptMark`: the left of the first full stop or comma left in place right of the character
  // found (the box's reading may not cover it), or INT_MAX.
  bool FindCharsInNetBox(size_t& pos, const duzirir::ComplexSymbolData& q, int* unjoined = nullptr,
                         int* keptMark = nullptr);
  // Drops accepted dots and commas that overlap another character.
  void DropStrayMarks();

 private:
  duzirir::Duzirir* engine_;
  cant::recog::CRecogScoreBuilder* builder_;
  std::vector<NetSymbol> netSymbols_;
  CCharRecognizer chars_;
  std::vector<CTextBox> regions_;
};

// The reconciliation of one tree character with one net symbol.
bool AcceptNetChar(CTextResult& u, const duzirir::ComplexSymbolData& q);
bool ApplyNetChar(CTextResult& u, const duzirir::ComplexSymbolData& q);
// Some candidate is a letter, a digit or a text sign.
bool NetHasTextCandidate(const duzirir::ComplexSymbolData& q);
