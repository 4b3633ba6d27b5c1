#pragma once
// The text the arcs pass reads on a page: ending numbers and tuplet digits, by the text
// recogniser.
#include "recog/locpage/LocArches.h"

class CTextRecognizer;

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

struct RecogBitmapView;

// The readers take the page's recognition engine (null: the character tree alone).
// The accepted characters read in a rectangle of the page, left to right.
ArcTextReader MakeRectTextReader(const RecogBitmapView& page, duzirir::Duzirir* engine = nullptr);
// The digit in a rectangle: the page's own text first (`pageText`, may be null), then the
// rectangle read on its own.
ArcDigitReader MakeDigitReader(const RecogBitmapView& page, CTextRecognizer* pageText,
                               duzirir::Duzirir* engine = nullptr);
// One glyph read by the text recogniser's digit classifier.
ArcGlyphDigitReader MakeGlyphDigitReader(const RecogBitmapView& page, duzirir::Duzirir* engine = nullptr);
// A digit alone in a bitmap of its own, read by the text recogniser.
ArcInkDigitReader MakeInkDigitReader(duzirir::Duzirir* engine = nullptr);

}  // namespace cant::recog
