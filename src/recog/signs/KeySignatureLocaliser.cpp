#include "recog/signs/KeySignatureLocaliser.h"

#include <algorithm>
#include <vector>

#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/signs/FlatSignatureRecognizer.h"
#include "recog/signs/NaturalSignatureRecognizer.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

void RecognizeKeySignatures(CLocMgrKeySign& manager, const KeySignStave* given, int staveCount,
                            const KeySignPage& page) {
  // Every recogniser reads the lines at every column of a stave: interpolated once here, over
  // the stave and a margin beyond its ends.
  constexpr int kMargin = 40;
  std::vector<KeySignStave> staves(given, given + std::max(staveCount, 0));
  std::vector<std::vector<CStaveLineSet>> lines(staves.size());
  for (size_t i = 0; i < staves.size(); ++i) {
    KeySignStave& st = staves[i];
    if (!st.record || st.lines || st.record->right < st.record->left) continue;
    st.lineLeft = st.record->left - kMargin;
    st.lineCount = st.record->right - st.record->left + 1 + 2 * kMargin;
    lines[i].resize(static_cast<size_t>(st.lineCount));
    for (int k = 0; k < st.lineCount; ++k) {
      lines[i][k].x = st.lineLeft + k;
      CStaveLineSet::Interpolate(lines[i][k], *st.record);
    }
    st.lines = lines[i].data();
  }
  std::vector<KeySignatureCandidate> storage(kKeySignGroups * kKeySignGroupCapacity);
  KeySignatureCandidate* groups[kKeySignGroups];
  int counts[kKeySignGroups] = {};
  for (int g = 0; g < kKeySignGroups; ++g) groups[g] = storage.data() + g * kKeySignGroupCapacity;
  KeySignPage p = page;
  p.capacity = kKeySignGroupCapacity;

  counts[0] = TrebleSharpSignatureRecognizer(p).RecognizeAll(staves.data(), staveCount, groups[0]);
  counts[1] = TrebleFlatSignatureRecognizer(p).RecognizeAll(staves.data(), staveCount, groups[1]);
  counts[2] = BassSharpSignatureRecognizer(p).RecognizeAll(staves.data(), staveCount, groups[2]);
  // Four flat runs appended in one group: each fills a scratch block, the group keeps what
  // still fits.
  std::vector<KeySignatureCandidate> scratch(kKeySignGroupCapacity);
  for (const int table : {1, 2, 3, 5}) {
    std::fill(scratch.begin(), scratch.end(), KeySignatureCandidate{});
    const int found = FlatSignatureRecognizer(p, table).RecognizeAll(staves.data(), staveCount, scratch.data());
    const int room = kKeySignGroupCapacity - counts[3];
    const int take = std::min(found, room);
    std::copy_n(scratch.begin(), take, groups[3] + counts[3]);
    counts[3] += take;
  }
  counts[4] = CClefSharpSignatureRecognizer(p).RecognizeAll(staves.data(), staveCount, groups[4]);
  counts[5] = NaturalSignatureRecognizer(p).RecognizeAll(staves.data(), staveCount, groups[5]);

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
