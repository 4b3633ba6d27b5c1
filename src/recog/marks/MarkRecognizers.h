#pragma once
// The recognisers of marks near notes that the blob pass's chain asks: arpeggio lines, and
// dynamics and pedal signs. One object serves one page; it keeps the page's arpeggio lines
// until the page commits them.
#include "recog/locpage/BlobClassifier.h"
#include "recog/marks/ArpeggioList.h"
#include "recog/marks/SymbolRecognizer.h"

namespace cant::recog {

class CMarkRecognizers : public IBlobRecognizers {
 public:
  CMarkRecognizers(const CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page)
      : runs_(runs), symbols_(runs, staves, page), arpeggios_(&staves) {}
  CSymbolRecognizer& Symbols() { return symbols_; }
  CLocArpeggioList& Arpeggios() { return arpeggios_; }

  bool RecognizeSymbol(const CRect& rect, int stave) override { return symbols_.Recognise(rect, stave); }
  // A wavy vertical line (inclusive edges) whose waves are no longer than 1.5 quarters of
  // the stave's size.
  bool TestArpeggio(const CRect& rect, int stave, int quarterStaveSize) override;
  void CommitArpeggios(CRecogScoreBuilder& builder, int cursor) override { arpeggios_.CommitAll(builder, cursor); }

 private:
  const CRecogRunLengths& runs_;
  CSymbolRecognizer symbols_;
  CLocArpeggioList arpeggios_;
};

}  // namespace cant::recog
