#pragma once
// The page-wide key-signature run: the six groups of recognisers over every stave, the
// resolution of rows that claim the same place, and the survivors into the key-signature
// manager (rows of naturals last, so they find the key that follows them).
#include "recog/signs/KeySignatureRecognizer.h"

namespace cant::recog {

class CLocMgrKeySign;
class CLocPage;

enum { kKeySignGroups = 6, kKeySignGroupCapacity = 128 };

// `page.capacity` is ignored: every group holds 128 rows (the four flat runs of group 3
// together).
void RecognizeKeySignatures(CLocMgrKeySign& manager, const KeySignStave* staves, int staveCount,
                            const KeySignPage& page);
// The same over the staves of the page localiser (their detected records and segments).
void RecognizeKeySignatures(CLocMgrKeySign& manager, CLocPage& locPage, const CRecogRunLengths& runs,
                            int16_t* buffer, ISignClassifier* classifier);

}  // namespace cant::recog
