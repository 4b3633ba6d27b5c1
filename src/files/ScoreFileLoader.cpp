// Loading a ".ruz" score file into a CScore.
#include "score/tree/Score.h"

#include "files/RuzStream.h"

// The reading of records into the tree is not written yet: no file loads.
bool CScore::LoadRuz(IScoreDocument* document, RuzStreamReader& reader) {
  (void)document;
  (void)reader;
  return false;
}
