#pragma once
// The recognisers of marks near notes that the blob pass's chain asks: arpeggio lines,
// dynamics and pedal signs, and trill signs. One object serves one page; it keeps the page's arpeggio lines
// until the page commits them.
#include <functional>
#include <utility>
#include <vector>

#include "recog/locpage/BlobClassifier.h"
#include "recog/marks/ArpeggioList.h"
#include "recog/marks/SymbolRecognizer.h"
#include "recog/marks/TrillRecognizer.h"

namespace cant::recog {

class CMarkRecognizers : public IBlobRecognizers {
 public:
  CMarkRecognizers(const CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page)
      : runs_(runs), symbols_(runs, staves, page), arpeggios_(&staves), trills_(runs, staves) {}
  CSymbolRecognizer& Symbols() { return symbols_; }
  CTrillRecognizer& Trills() { return trills_; }
  CLocArpeggioList& Arpeggios() { return arpeggios_; }

  bool RecognizeSymbol(const CRect& rect, int stave) override { return symbols_.Recognise(rect, stave); }
  // A wavy vertical line (inclusive edges) whose waves are no longer than 1.5 quarters of
  // the stave's size, or a bracket keeping a chord unspread.
  bool TestArpeggio(const CRect& rect, int stave, int quarterStaveSize) override;
  void CommitArpeggios(CRecogScoreBuilder& builder, int cursor) override { arpeggios_.CommitAll(builder, cursor); }
  std::vector<CRect> ArpeggioLines() const override {
    std::vector<CRect> lines;
    for (int i = 0; i < arpeggios_.Count(); ++i) lines.push_back(arpeggios_.Segment(i));
    lines.insert(lines.end(), brackets_.begin(), brackets_.end());
    return lines;
  }
  // The brackets in front of chords the arpeggio test took (half-open boxes).
  const std::vector<CRect>& ArpeggioBrackets() const { return brackets_; }
  int TestTrill(const CRecogBox& box, CRecogBox& out) override { return trills_.Recognize(box, out); }
  void SetTextBoxes(std::vector<CRect> boxes) override { trills_.SetTextBoxes(std::move(boxes)); }
  // The reader of fingering digits (box, stave: the digit, 0 for none); none reads nothing.
  using FingeringReader = std::function<int(const CRecogBox&, int)>;
  void SetFingeringReader(FingeringReader reader) { readFingering_ = std::move(reader); }
  int ReadFingering(const CRecogBox& box, int stave) override { return readFingering_ ? readFingering_(box, stave) : 0; }

 private:
  const CRecogRunLengths& runs_;
  CSymbolRecognizer symbols_;
  CLocArpeggioList arpeggios_;
  CTrillRecognizer trills_;
  FingeringReader readFingering_;
  std::vector<CRect> brackets_;
};

}  // namespace cant::recog
