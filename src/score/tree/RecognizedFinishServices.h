#pragma once
// What the clean-up of a recognised part calls that other parts of the program provide.
//
// `convertToPercussion` and `convertToTablature` are the staff's own conversions
// (CStaff::ConvertToPercussionUndoable, ConvertToTablatureUndoable) unless a test puts
// recorders in their place; an empty one leaves the staff's kind.
#include <functional>
#include <string>

class CProgressJob;
class CStaff;
class CUndoTransaction;

struct RecognizedFinishServices {
  std::function<void(CStaff& staff, CUndoTransaction* transaction, CProgressJob* progress)> convertToPercussion;
  std::function<void(CStaff& staff, CUndoTransaction* transaction, int strings, CProgressJob* progress)>
      convertToTablature;
};
void SetRecognizedFinishServices(RecognizedFinishServices services);
const RecognizedFinishServices& GetRecognizedFinishServices();

// The word corrector of text recognition, as the lyric pass uses it: corrects one lyric line
// of a verse in place, whose syllables are parted by "|" within a word and words by " ".
class IRecognizedTextCorrector {
 public:
  virtual ~IRecognizedTextCorrector() = default;
  virtual void CorrectLyricLine(std::string& line) const = 0;
};
