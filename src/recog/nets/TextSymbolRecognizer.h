#pragma once
// The second text task of the engine classifies each object that the vertical scanner found as
// one character, gathers the confident letters and digits into lines, keeps the other symbols
// that fit a line and repairs the usual faults of character pieces (i and j from a stroke and a
// dot, n from two strokes, quotes, colons, umlauts). The engine makes it through a maker that
// a test may replace.
#include "recog/nets/LearnedNet.h"
#include "recog/nets/RecogTask.h"
#include "recog/nets/VerScanner.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace duzirir {

class AllNet;

using ComplexSymbolDataPtr = boost::shared_ptr<ComplexSymbolData>;
using ComplexSymbolList = std::vector<ComplexSymbolDataPtr>;

struct TextSymbolTaskArgs {
  ImagePtr image;
  int x = 0, y = 0, width = 0, height = 0;
  AllNet* characterNet = nullptr;
  VerObjectList objects;
  ComplexSymbolList* results = nullptr;
  int candidates = 0;
  int speckArea = 0;  // objects whose box holds fewer pixels are left out unread
};

using TextSymbolRecognizerMaker = std::function<std::unique_ptr<RecogTask>(TextSymbolTaskArgs)>;

class TextSymbolRecognizer : public RecogTask {
 public:
  explicit TextSymbolRecognizer(TextSymbolTaskArgs args);
  // Appends the kept symbols to the result list; entries already there are left alone.
  bool Run() override;

  struct Line {
    int left = 0, right = 0;  // right exclusive
    int ascender = 0, xHeight = 0, baseline = 0, descender = 0;
    int widest = 0;
    std::vector<ComplexSymbolDataPtr> symbols;  // by x
  };
  // A line started by a symbol, and whether a line takes one (and takes it when it does).
  static Line StartLine(const ComplexSymbolDataPtr& s);
  static bool AcceptIntoLine(Line& line, const ComplexSymbolDataPtr& s);

 protected:
  // Fills the candidates of a symbol from the character net over its box of the page.
  virtual void ClassifySymbol(ComplexSymbolData& s);

 private:
  struct Merge {
    ComplexSymbolDataPtr symbol;
    std::size_t replace = 0, erase = 0;
  };
  ComplexSymbolDataPtr NewSymbol(int x, int y, int width, int height);
  ComplexSymbolDataPtr UnionSymbol(std::initializer_list<const ComplexSymbolData*> parts);
  bool MergeStep(std::size_t i, Merge& out);
  bool VerticalMerge(std::size_t i, ComplexSymbolDataPtr& merged, std::size_t& partner);
  bool HorizontalMerge(std::size_t i, ComplexSymbolDataPtr& merged, std::size_t& partner);
  void MergePass();
  void PunctuationPass();
  bool ApplyPunctuation(std::size_t& i);

  TextSymbolTaskArgs args_;
  std::size_t first_ = 0;  // the first entry of this run in the result list
};

// Registers the maker of the text symbol recogniser (once, at start-up).
void SetTextSymbolRecognizerMaker(TextSymbolRecognizerMaker maker);
// Makes the task; throws std::logic_error when no maker has been registered.
std::unique_ptr<RecogTask> MakeTextSymbolRecognizer(TextSymbolTaskArgs args);

}  // namespace duzirir
