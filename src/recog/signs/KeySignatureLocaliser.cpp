#include "recog/signs/KeySignatureLocaliser.h"

#include <algorithm>
#include <vector>

#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/signs/FlatSignatureRecognizer.h"
#include "recog/signs/NaturalSignatureRecognizer.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

void RecognizeKeySignatures(CLocMgrKeySign& manager, const KeySignStave* staves, int staveCount,
                            const KeySignPage& page) {
  std::vector<KeySignatureCandidate> storage(kKeySignGroups * kKeySignGroupCapacity);
  KeySignatureCandidate* groups[kKeySignGroups];
  int counts[kKeySignGroups] = {};
  for (int g = 0; g < kKeySignGroups; ++g) groups[g] = storage.data() + g * kKeySignGroupCapacity;
  KeySignPage p = page;
  p.capacity = kKeySignGroupCapacity;

  counts[0] = TrebleSharpSignatureRecognizer(p).RecognizeAll(staves, staveCount, groups[0]);
  counts[1] = TrebleFlatSignatureRecognizer(p).RecognizeAll(staves, staveCount, groups[1]);
  counts[2] = BassSharpSignatureRecognizer(p).RecognizeAll(staves, staveCount, groups[2]);
  // Four flat runs appended in one group: each fills a scratch block, the group keeps what
  // still fits.
  std::vector<KeySignatureCandidate> scratch(kKeySignGroupCapacity);
  for (const int table : {1, 2, 3, 5}) {
    std::fill(scratch.begin(), scratch.end(), KeySignatureCandidate{});
    const int found = FlatSignatureRecognizer(p, table).RecognizeAll(staves, staveCount, scratch.data());
    const int room = kKeySignGroupCapacity - counts[3];
    const int take = std::min(found, room);
    std::copy_n(scratch.begin(), take, groups[3] + counts[3]);
    counts[3] += take;
  }
  counts[4] = CClefSharpSignatureRecognizer(p).RecognizeAll(staves, staveCount, groups[4]);
  counts[5] = NaturalSignatureRecognizer(p).RecognizeAll(staves, staveCount, groups[5]);

  RemoveOverlappingCandidates(groups, counts, kKeySignGroups);
  for (int g = 0; g < kKeySignGroups; ++g)
    for (int i = 0; i < counts[g]; ++i) AddCandidate(manager, groups[g][i]);
}

void RecognizeKeySignatures(CLocMgrKeySign& manager, CLocPage& locPage, const CRecogRunLengths& runs,
                            int16_t* buffer, ISignClassifier* classifier) {
  std::vector<KeySignStave> staves;
  for (int i = 0; i < locPage.CountStaves(); ++i) {
    const CLocStave* s = locPage.GetStave(i);
    if (!s || !s->params.stave) continue;
    KeySignStave v;
    v.index = i;
    v.record = s->params.stave;
    v.segments = s->segmentRects;
    v.segmentCount = std::clamp(s->segmentRectCount, 0, kMaxSegmentRects);
    staves.push_back(v);
  }
  KeySignPage page;
  page.runs = &runs;
  page.buffer = buffer;
  page.classifier = classifier;
  RecognizeKeySignatures(manager, staves.data(), static_cast<int>(staves.size()), page);
}

}  // namespace cant::recog
