#include "Recognisers.h"

namespace cant::eval {

// Staff detection and the barline stage belong to the recognition driver
// (src/recog/driver), which does not offer them yet. When it does, these factories return
// adapters that run the page driver on the bitmap and convert its stave table and barline
// tables into FoundStave / FoundBarline.
std::unique_ptr<IStaveRecogniser> MakeStaveRecogniser() { return nullptr; }
std::unique_ptr<IBarlineRecogniser> MakeBarlineRecogniser() { return nullptr; }

}  // namespace cant::eval
