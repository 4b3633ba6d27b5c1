#pragma once
// The lyric lines of a recognised score, corrected against the word list the user chose for
// recognition.
#include <memory>
#include <string>

#include "score/tree/RecognizedFinishServices.h"

class CWordDictionary;

namespace cant::recog {

// Corrects a lyric line (syllables parted by "|", words by " ") word by word against a word
// list. The score's UTF-8 text goes through the list's Windows-1252 form; a line with a
// character the list cannot hold is left as it is.
class CWordListLyricCorrector : public IRecognizedTextCorrector {
 public:
  explicit CWordListLyricCorrector(const CWordDictionary& dictionary) : dictionary_(dictionary) {}
  void CorrectLyricLine(std::string& line) const override;

 private:
  const CWordDictionary& dictionary_;
};

// The corrector over word list `slot` of the program's data folder (0 English, 1 German),
// read once for the whole run; null for another slot or when the list cannot be read.
std::unique_ptr<IRecognizedTextCorrector> MakeLyricCorrector(int slot);
// Word list `slot` of the program's data folder, the one MakeLyricCorrector reads; null for
// another slot or when the list cannot be read.
const CWordDictionary* GetRecognitionWordList(int slot);

}  // namespace cant::recog
