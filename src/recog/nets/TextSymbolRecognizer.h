#pragma once
// The second text task of the engine classifies each object that the vertical scanner found as
// one character. It is built by the text-symbol stage; until that stage registers its maker,
// reading text through the engine is not available and says so.
#include "recog/nets/LearnedNet.h"
#include "recog/nets/RecogTask.h"
#include "recog/nets/VerScanner.h"

#include <functional>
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
};

using TextSymbolRecognizerMaker = std::function<std::unique_ptr<RecogTask>(TextSymbolTaskArgs)>;

// Registers the maker of the text symbol recogniser (once, at start-up).
void SetTextSymbolRecognizerMaker(TextSymbolRecognizerMaker maker);
// Makes the task; throws std::logic_error when no maker has been registered.
std::unique_ptr<RecogTask> MakeTextSymbolRecognizer(TextSymbolTaskArgs args);

}  // namespace duzirir
