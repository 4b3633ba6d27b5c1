#pragma once
// The recognition engine of one page: the 21 nets, the page image they read, one question per
// net, and the text reading of a region through the engine's two tasks.
#include "recog/nets/EngineContext.h"
#include "recog/nets/Image.h"
#include "recog/nets/Nets.h"
#include "recog/nets/TextSymbolRecognizer.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <span>
#include <vector>

namespace duzirir {

using SymbolDataPtr = boost::shared_ptr<SymbolData>;

class Duzirir {
 public:
  Duzirir() = default;
  Duzirir(const Duzirir&) = delete;
  Duzirir& operator=(const Duzirir&) = delete;
  virtual ~Duzirir();

  void SetPageImage(ImagePtr image);
  // Loads every net that is not loaded yet. A net whose table the build does not hold stays
  // unloaded (its questions answer label 0); a bad table raises FileReadException.
  void LoadNets();
  // The same for the nets at the given positions (1..21) only; the others stay as they are.
  void LoadNets(std::span<const int> positions);
  // Reads the loaded nets' weights once (LearnedNet::TouchWeights), ahead of their first
  // questions.
  void TouchLoadedWeights();

  SymbolData ClassifyTimeSignNumber(int x, int y, int width, int height);
  SymbolData ClassifySemicircleTimeSign(int x, int y, int width, int height);
  SymbolData ClassifyFlag(int x, int y, int width, int height);
  SymbolData ClassifyDot(int x, int y, int width, int height);
  SymbolData ClassifyTrill(int x, int y, int width, int height);
  SymbolData ClassifySolidNotehead(int x, int y, int width, int height);
  SymbolData ClassifyStemNoteOnLine(int x, int y, int width, int height);
  SymbolData ClassifyStemNoteInSpace(int x, int y, int width, int height);
  SymbolData ClassifyStemMiddle(int x, int y, int width, int height);
  SymbolData ClassifyWholeNote(int x, int y, int width, int height);
  SymbolData ClassifySingleDigit(int x, int y, int width, int height);
  SymbolData ClassifyNotehead(int x, int y, int width, int height);
  SymbolData ClassifyWholeNoteOnLine(int x, int y, int width, int height);
  SymbolData ClassifyWholeNoteInSpace(int x, int y, int width, int height);
  SymbolData ClassifyRest(int x, int y, int width, int height);
  SymbolData ClassifyShortTie(int x, int y, int width, int height);
  SymbolData ClassifySimileMark(int x, int y, int width, int height);
  SymbolData ClassifyPedal(int x, int y, int width, int height);
  SymbolDataPtr ClassifyCharacter(int x, int y, int width, int height);
  SymbolDataPtr ClassifyMusicalSymbol(int x, int y, int width, int height);

  // Appends the classified symbols of a text region to results, k candidates each. Objects
  // whose box holds fewer than speckArea pixels are neither classified nor kept.
  void RecognizeText(int x, int y, int width, int height, ComplexSymbolList& results, int k, int speckArea = 0);

  // The nets in engine order (position 1..21).
  LearnedNet& NetAt(int position);

 private:
  SymbolData Ask(LearnedNet& net, int x, int y, int width, int height);

  std::vector<ImagePtr> images_;
  // The working memory every net of this engine runs its passes in (the engine serves one
  // thread at a time).
  std::shared_ptr<NetScratch> scratch_;
  AllNet all_{false};
  DotNet dot_{false};
  FlagNet flag_{false};
  MusicalSymbolsNet musical_{false};
  NoteheadsNet noteheads_{false};
  NetDigits digits_{false};
  TimeSignNumbersNet timeNumbers_{false};
  TrillNet trill_{false};
  RestsNet rests_{false};
  SemicircleTimeSignNet semicircle_{false};
  ShortTieNet shortTie_{false};
  SimileMarkNet simile_{false};
  SingleDigitsNet singleDigits_{false};
  SolidNoteheadsNet solidNoteheads_{false};
  StemMiddlesNet stemMiddles_{false};
  StemNotesLinesNet stemNotesLines_{false};
  StemNotesSpacesNet stemNotesSpaces_{false};
  PedalsNet pedals_{false};
  WholeNotesOnLineNet wholeOnLine_{false};
  WholeNotesOnSpaceNet wholeOnSpace_{false};
  WholeNotesNet whole_{false};
};

}  // namespace duzirir
