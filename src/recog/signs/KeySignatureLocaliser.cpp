/*
 * Runs the sharp, flat and natural recognisers over each stave and collects their rows in six
 * groups, then resolves overlaps across all groups and stores what is left. The second overload
 * builds the stave views from the page localiser and calls the first. Line positions and column
 * counts are prepared per stave and shared by the recognisers, so a stave is finished before the
 * next one starts.
 */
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
  std::vector<KeySignatureCandidate> storage(kKeySignGroups * kKeySignGroupCapacity);
  KeySignatureCandidate* groups[kKeySignGroups];
  int counts[kKeySignGroups] = {};
  // Each group is a fixed block inside storage, so the vector must not be resized while these
  // pointers are in use.
  for (int g = 0; g < kKeySignGroups; ++g) groups[g] = storage.data() + g * kKeySignGroupCapacity;
  KeySignPage p = page;
  p.capacity = kKeySignGroupCapacity;

  TrebleSharpSignatureRecognizer trebleSharps(p);
  TrebleFlatSignatureRecognizer trebleFlats(p);
  BassSharpSignatureRecognizer bassSharps(p);
  constexpr int kFlatTables[4] = {1, 2, 3, 5};
  FlatSignatureRecognizer flats[4] = {{p, kFlatTables[0]}, {p, kFlatTables[1]}, {p, kFlatTables[2]},
                                      {p, kFlatTables[3]}};
  CClefSharpSignatureRecognizer cClefSharps(p);
  NaturalSignatureRecognizer naturals(p);
  // The four flat runs each fill a block of their own; the group takes them in table order,
  // as much as fits.
  std::vector<KeySignatureCandidate> flatRuns(4 * kKeySignGroupCapacity);
  int flatCounts[4] = {};

  // Stave by stave (each group still gets its rows in stave order): the stave's lines are
  // interpolated once over the stave and a margin beyond its ends, and its column counts are
  // kept for all recognisers.
  constexpr int kMargin = 40;
  std::vector<CStaveLineSet> lines;
  StripCountCache stripCounts;
  for (int i = 0; i < staveCount; ++i) {
    KeySignStave st = given[i];
    if (st.record && !st.lines && st.record->right >= st.record->left) {
      // A stave from column 100 to 1099 gets lineLeft 60 and lineCount 1080, which covers columns
      // 60 to 1139.
      st.lineLeft = st.record->left - kMargin;
      st.lineCount = st.record->right - st.record->left + 1 + 2 * kMargin;
      lines.assign(static_cast<size_t>(st.lineCount), CStaveLineSet{});
      for (int k = 0; k < st.lineCount; ++k) {
        lines[k].x = st.lineLeft + k;
        CStaveLineSet::Interpolate(lines[k], *st.record);
      }
      st.lines = lines.data();
      // The counts depend on where this stave's lines run, so the cache starts afresh whenever the
      // lines are rebuilt.
      stripCounts.Reset(st.lineLeft, st.lineCount);
      st.counts = &stripCounts;
    }
    counts[0] = trebleSharps.RecognizeOnStave(st, groups[0], counts[0]);
    counts[1] = trebleFlats.RecognizeOnStave(st, groups[1], counts[1]);
    counts[2] = bassSharps.RecognizeOnStave(st, groups[2], counts[2]);
    for (int t = 0; t < 4; ++t)
      flatCounts[t] = flats[t].RecognizeOnStave(st, flatRuns.data() + t * kKeySignGroupCapacity, flatCounts[t]);
    counts[4] = cClefSharps.RecognizeOnStave(st, groups[4], counts[4]);
    counts[5] = naturals.RecognizeOnStave(st, groups[5], counts[5]);
  }
  for (int t = 0; t < 4; ++t) {
    // If the first two runs hold 100 and 50 rows, the group takes 100 and then 28, and nothing
    // from the later runs.
    const int take = std::min(flatCounts[t], kKeySignGroupCapacity - counts[3]);
    std::copy_n(flatRuns.begin() + t * kKeySignGroupCapacity, take, groups[3] + counts[3]);
    counts[3] += take;
  }

  // Must come before the storing loop, since it shortens the groups and their counts.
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
    // The page's own stave number is kept, not the place in this vector, because staves without a
    // record are skipped.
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
