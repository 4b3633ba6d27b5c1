#pragma once
// The recognisers of marks near notes that the blob pass's chain asks: dynamics and pedal
// signs for now. One object serves one page.
#include "recog/locpage/BlobClassifier.h"
#include "recog/marks/SymbolRecognizer.h"

namespace cant::recog {

class CMarkRecognizers : public IBlobRecognizers {
 public:
  CMarkRecognizers(const CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page)
      : symbols_(runs, staves, page) {}
  CSymbolRecognizer& Symbols() { return symbols_; }

  bool RecognizeSymbol(const CRect& rect, int stave) override { return symbols_.Recognise(rect, stave); }

 private:
  CSymbolRecognizer symbols_;
};

}  // namespace cant::recog
