#include "recog/locpage/StaveSignPasses.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/ClefRecognizer.h"
#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/nets/Duzirir.h"
#include "recog/signs/AccidentalScorer.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/RunLists.h"
#include "recog/stave/SearchZones.h"
#include "recog/times/BandCounts.h"
#include "recog/times/EngineTimeNets.h"
#include "recog/times/KeyAccidentalScorers.h"
#include "recog/times/KeySignatureSearch.h"
#include "recog/times/TimeSignLocaliser.h"
#include "recog/times/TimeSignPasses.h"

namespace cant::recog {

namespace {

// The key search's questions answered by the page's accidental scorers.
class CPageKeyScorers : public IKeyAccidentalScorers {
 public:
  CPageKeyScorers(const CRecogRunLengths& runs, int16_t* buffer) : scorer_(runs, buffer) {}
  int FindFirstPeak(const int16_t* profile, int count, int maximum, int tolerance) override {
    return cant::recog::FindFirstPeak(profile, count, maximum, tolerance);
  }
  bool IsSinglePeaked(const int16_t* profile, int count) override {
    return cant::recog::IsSinglePeaked(profile, count);
  }
  int ScoreSharp(const ShortRect& box, ShortRect& out, int y, int hw, int n, int H) override {
    return scorer_.ScoreSharp(box, out, y, hw, n, H);
  }
  int ScoreFlat(const ShortRect& box, ShortRect& out, int y, int H) override { return scorer_.ScoreFlat(box, out, y, H); }

 private:
  AccidentalScorer scorer_;
};

// Capacity of the claimed-rectangle list of the clef-change searches (16-bit words).
constexpr size_t kClaimedWords = 3000;

CRect AsRect(const ShortRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

bool OverlapsColumns(const CRect& r, int left, int right) { return r.left < right && r.right > left; }

// The stretches of columns [left, right) of stave `s` (of the first `staves` of the page)
// where, bar by bar, ink that nothing claimed yet stands at least `minHeight` rows tall
// between the bar's zones above and below it; left to right. Each bar's zones follow the
// stave's lines over that bar, so on a sloped or bent stave they still hold its symbols.
// `buffers`: the four run lists, two profiles as long as the page's larger side, and two box
// lists of kClaimedListWords words that take, bar by bar, the rectangles of `claimed` (a claimed-
// rectangle list) meeting the zones above or on the stave and those meeting the zone below.
std::vector<std::pair<int, int>> TallBarRuns(CRecogPageContext& ctx, int s, int staves, int leftLimit,
                                             int16_t* const* buffers, const int16_t* claimed, int minHeight) {
  std::vector<std::pair<int, int>> out;
  if (!ctx.staveTable || !ctx.barlineTable || s < 0 || s >= staves ||
      s >= static_cast<int>(ctx.barlineTable->size()))
    return out;
  const RecogBarlineRecord& bars = (*ctx.barlineTable)[static_cast<size_t>(s)];
  const RecogStaveRecord& rec = ctx.staveTable->staves[s];
  CRecogZoneStaves neighbours;
  neighbours.above = s - 1;
  neighbours.current = s;
  neighbours.below = s + 1 < staves ? s + 1 : -1;
  CStaveLineSet left, right;
  const int last = LastBarIndex(bars);
  for (int b = FirstBarIndex(bars); b <= last; ++b) {
    CRecogZoneSet zones;
    zones.leftLimit = static_cast<int16_t>(std::clamp(leftLimit, 0, 32767));
    if (!ComputeBarZones(ctx, b, neighbours, left, right, zones, bars)) break;
    for (int k = 0; k < 4; ++k) ClearRunList(buffers[k]);
    // The claimed boxes of this bar's zones only: a box of another stave at the same columns
    // would cut the bar's ink runs off.
    ClearRunList(buffers[6]);
    ClearRunList(buffers[7]);
    const int end = std::clamp<int>(claimed[0], 4, static_cast<int>(kClaimedWords));
    for (int i = 4; i + 3 < end; i += 4) {
      const ShortRect box{claimed[i], claimed[i + 1], claimed[i + 2], claimed[i + 3]};
      ShortRect common;
      for (int list : {6, 7}) {
        const bool meets = list == 6 ? IntersectShortRects(common, box, zones.above) ||
                                           IntersectShortRects(common, box, zones.on)
                                     : IntersectShortRects(common, box, zones.below);
        int16_t* out = buffers[list];
        if (!meets || out[0] + 4 > kClaimedListWords) continue;
        std::copy(claimed + i, claimed + i + 4, out + out[0]);
        out[0] = static_cast<int16_t>(out[0] + 4);
      }
    }
    if (!BuildBarZoneRuns(ctx, rec, buffers, zones)) continue;
    const int16_t* list = buffers[0];
    for (int i = std::max<int>(list[1], 4); i + 3 < list[0]; i += 4)
      if (list[i + 2] >= minHeight) out.emplace_back(list[i], list[i] + list[i + 1]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether a sign of a key item read after a barline is the accidental of a note of the
// stave: the stem pass took it as one, or a head of the sign's height starts within a line
// spacing right of it.
bool IsNoteAccidental(CLocStave* stave, const CLocMgrKeySign::TKeySignData& item, int spacing) {
  if (!stave) return false;
  for (int k = 0; k < stave->StemCount(); ++k) {
    CLocStem* stem = stave->GetStem(k);
    if (!stem) continue;
    for (int n = 0; n < stem->noteCount && n < kMaxNotesPerStem; ++n) {
      const CLocNote& note = stem->notes[n];
      const int middle = (note.headRect.top + note.headRect.bottom) / 2;
      for (int i = 0; i < item.accidentalCount; ++i) {
        const CRect& sign = item.accidentals[static_cast<size_t>(i)];
        if (!note.symbolRect.IsRectEmpty() && note.symbolRect.left < sign.right && note.symbolRect.right > sign.left &&
            note.symbolRect.top < sign.bottom && note.symbolRect.bottom > sign.top)
          return true;
        if (note.headRect.left >= sign.right && note.headRect.left - sign.right < spacing && middle >= sign.top &&
            middle <= sign.bottom)
          return true;
      }
    }
  }
  return false;
}

// Whether the ink of `rect` belongs to a note of the stave: a stem carrying heads crosses it,
// or one of its heads or a head's accidental meets it.
bool IsNoteInk(CLocStave* stave, const CRect& rect) {
  if (!stave) return false;
  const auto meets = [&](const CRect& r) {
    return !r.IsRectEmpty() && r.left < rect.right && r.right > rect.left && r.top < rect.bottom && r.bottom > rect.top;
  };
  for (int k = 0; k < stave->StemCount(); ++k) {
    const CLocStem* stem = stave->GetStem(k);
    if (!stem || !stem->valid || stem->noteCount <= 0) continue;
    if (meets(stem->stemRect)) return true;
    for (int n = 0; n < stem->noteCount && n < kMaxNotesPerStem; ++n)
      if (meets(stem->notes[n].headRect) || meets(stem->notes[n].symbolRect)) return true;
  }
  return false;
}

// A time signature read after a barline, before its system has voted on it.
struct BarlineTime {
  int system = 0;
  int stave = 0;
  int x = 0;
  int code = 0;
  CRect rect;
};

}  // namespace

struct CStaveSignPasses::Work {
  std::vector<int16_t> accidentalBuffer;
  std::unique_ptr<CPageKeyScorers> scorers;
  std::unique_ptr<CTimeSignPasses> times;
  std::unique_ptr<CKeySignatureSearch> keys;
  std::vector<int16_t> profile;
  std::vector<int16_t> rows;
  std::vector<int16_t> claimed;
  // The bar-zone runs: the bar's merged list, the lists of the zones above, on and below, two
  // profiles as long as the page's larger side, then the claimed boxes of the bar's zones
  // above and on the stave and those of its zone below.
  std::array<std::vector<int16_t>, 8> barRuns;
  CRecogGreyImage grey;
  // Per stave: the first column after what the stave-start passes read there.
  std::vector<int> musicStart;
};

CStaveSignPasses::CStaveSignPasses() : work_(std::make_unique<Work>()) {}
CStaveSignPasses::~CStaveSignPasses() = default;

void CStaveSignPasses::BeginPage(CRecogPageContext& context) {
  EndPage();
  context_ = &context;
  const int width = std::max(1, context.pageFormat.width), height = std::max(1, context.pageFormat.height);
  const size_t side = static_cast<size_t>(std::max(width, height)) + 16;
  Work& w = *work_;
  if (w.accidentalBuffer.size() < side) w.accidentalBuffer.resize(side);
  w.profile.resize(static_cast<size_t>(width) + 16);
  w.rows.resize(static_cast<size_t>(CClefScorer::kBufferFactor) * side);
  w.claimed.assign(kClaimedWords, 0);
  for (size_t k = 0; k < w.barRuns.size(); ++k)
    w.barRuns[k].assign(k < 4 ? size_t(kRunListWords) + 4 : k < 6 ? side : size_t(kClaimedListWords), 0);
  w.scorers = std::make_unique<CPageKeyScorers>(context.runLengths, w.accidentalBuffer.data());
  w.times = std::make_unique<CTimeSignPasses>(context);
  w.keys = std::make_unique<CKeySignatureSearch>(context, *w.scorers, w.times.get());
  w.musicStart.clear();
}

void CStaveSignPasses::EndPage() {
  work_->keys.reset();
  work_->times.reset();
  work_->scorers.reset();
  context_ = nullptr;
}

int CStaveSignPasses::FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) {
  if (!context_) return 0;
  Work& w = *work_;
  const int width = context_->pageFormat.width, height = context_->pageFormat.height;
  const CBlobScanner blobs(context_->runLengths, width, height);
  const CClefRecognizer clefs(context_->runLengths, width, height, context_->sixtyFourthInch, stave, blobs, nullptr);
  ShortRect found;
  const int code = clefs.RecognizeStartClef(found, {w.profile, w.rows, nullptr}, staveIndex);
  box = AsRect(found);
  return code;
}

void CStaveSignPasses::FindStartKeySignature(int staveIndex, LocStaveStart& start) {
  start.key = 0;
  start.keyBoxes = {};
  if (!context_ || !work_->keys) return;
  KeyBoxes boxes{};
  boxes[0] = MakeShortRect(start.clefBox.left, start.clefBox.top, start.clefBox.right, start.clefBox.bottom);
  start.key = work_->keys->FindKeySignature(1, PlainClefCode(start.clef), boxes, staveIndex);
  if (start.key != 0) start.keyBoxes = boxes;
}

// A percussion clef's box spans the gap between its two bars: its right edge is the second
// bar's first column. What follows the clef starts past that bar, so walk its columns (black
// from line 2 down to line 4) to the first one that is not part of it, at most a staff space on.
int CStaveSignPasses::PercussionClefEnd(int stave, const CRect& clefBox) const {
  int x = clefBox.right;
  const CStaveLineSet lines = StaveLinesAt(context_->staveTable, stave, x);
  if (lines.lineCount < 5) return x;
  const int space = (lines.lineY[4] - lines.lineY[0]) / 4;
  const int top = lines.lineY[1] + space / 4, bottom = lines.lineY[3] - space / 4;
  const auto barColumn = [&](int column) {
    int start = top, end = top;
    return context_->runLengths.GetColumnRunAt(column, start, end) == 0 && start <= top && end > bottom;
  };
  const int limit = std::min(clefBox.right + space, context_->pageFormat.width - 1);
  while (x < limit && barColumn(x)) ++x;
  return x;
}

void CStaveSignPasses::VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts) {
  Work& w = *work_;
  const size_t n = starts.size();
  w.musicStart.assign(n, 0);
  if (!context_ || !w.times || n == 0) return;
  std::vector<CStaveStartRegions> regions(n);
  std::vector<int> keys(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const LocStaveStart& s = starts[i];
    const int count = std::clamp(s.key & 0xFF, 0, 7);
    keys[i] = s.key;
    const int clefEnd = s.clef == kClefPercussion ? PercussionClefEnd(static_cast<int>(i), s.clefBox) : s.clefBox.right;
    for (int j = 0; j < 8; ++j) {
      const int k = std::min(j, count);
      const int x = k == 0 ? clefEnd : s.keyBoxes[static_cast<size_t>(k - 1)].right;
      const CStaveLineSet lines = StaveLinesAt(context_->staveTable, static_cast<int>(i), x);
      const int top = lines.lineCount > 0 ? lines.lineY[0] : s.clefBox.top;
      const int bottom = lines.lineCount > 0 ? lines.lineY[std::min(lines.lineCount, kMaxStaveLines) - 1] : s.clefBox.bottom;
      regions[i].regions[static_cast<size_t>(j)] = MakeShortRect(x, top, x, bottom);
    }
    regions[i].Chosen() = regions[i].regions[static_cast<size_t>(count)];
  }
  std::vector<int> codes, startX;
  w.times->VoteTimeSignatures(regions, keys, codes, startX, &page.timeSignatures);
  for (size_t i = 0; i < n; ++i) {
    const int count = std::clamp(starts[i].key & 0xFF, 0, 7);
    int end = std::max<int>(starts[i].clefBox.right, regions[i].regions[static_cast<size_t>(count)].right);
    if (i < codes.size() && codes[i] != 0) end = std::max<int>(end, regions[i].Chosen().right);
    w.musicStart[i] = end;
  }
}

std::vector<ShortRect> CStaveSignPasses::FindVerticalStrokes(const CRecogRunLengths& runs, int left, int right,
                                                             int top, int bottom, int minLength, int maxLength,
                                                             size_t limit) {
  std::vector<ShortRect> done;
  const RecogRunTable& columns = runs.Columns();
  left = std::max(left, 0);
  right = std::min(right, columns.LineCount());
  // The strokes still growing: their box and the run they had in the previous column.
  struct Open {
    ShortRect box;
    int start, end;
    bool continued;
    size_t grown = 0;  // where it went on in this column, once continued
  };
  std::vector<Open> open;
  const auto close = [&](const Open& o) {
    if (done.size() < limit) done.push_back(o.box);
  };
  for (int x = left; x < right; ++x) {
    for (Open& o : open) o.continued = false;
    std::vector<Open> grown;
    if (const uint16_t* rec = columns.Record(x)) {
      const int n = RecogRunTable::BoundaryCount(rec);
      const uint16_t* b = RecogRunTable::Boundaries(rec);
      for (int k = 0; k + 1 < n; k += 2) {
        const int s = b[k], e = b[k + 1];
        if (e <= top || s >= bottom) continue;
        if (e - s < minLength || e - s > maxLength) continue;
        Open* joined = nullptr;
        for (Open& o : open)
          if (!o.continued && s < o.end && e > o.start) {
            joined = &o;
            break;
          }
        // A second run of this column over the run a stroke had in the previous one is the
        // same stroke, cut by a pin-hole of paper at its edge (a scan's noise): it widens the
        // stroke's run in this column instead of opening a stroke of its own.
        Open* cut = nullptr;
        if (!joined)
          for (Open& o : open)
            if (o.continued && s < o.end && e > o.start) {
              cut = &o;
              break;
            }
        if (cut) {
          Open& same = grown[cut->grown];
          same.box.top = static_cast<int16_t>(std::min<int>(same.box.top, s));
          same.box.bottom = static_cast<int16_t>(std::max<int>(same.box.bottom, e));
          same.start = std::min(same.start, s);
          same.end = std::max(same.end, e);
        } else if (joined) {
          joined->continued = true;
          joined->grown = grown.size();
          Open next = *joined;
          next.box.right = static_cast<int16_t>(x + 1);
          next.box.top = static_cast<int16_t>(std::min<int>(next.box.top, s));
          next.box.bottom = static_cast<int16_t>(std::max<int>(next.box.bottom, e));
          next.start = s;
          next.end = e;
          // Likewise two strokes of the previous column that this run joins: one stroke.
          for (Open& o : open)
            if (!o.continued && s < o.end && e > o.start) {
              o.continued = true;
              o.grown = grown.size();  // a later run of this column cut from it widens `next`
              next.box.left = std::min(next.box.left, o.box.left);
              next.box.top = std::min(next.box.top, o.box.top);
              next.box.bottom = std::max(next.box.bottom, o.box.bottom);
            }
          grown.push_back(next);
        } else {
          grown.push_back({MakeShortRect(x, s, x + 1, e), s, e, true});
        }
      }
    }
    for (const Open& o : open)
      if (!o.continued) close(o);
    open = std::move(grown);
  }
  for (const Open& o : open) close(o);
  std::sort(done.begin(), done.end(), [](const ShortRect& a, const ShortRect& b) {
    return a.left != b.left ? a.left < b.left : a.top < b.top;
  });
  return done;
}

std::vector<std::pair<int, int>> CStaveSignPasses::FreeSpans(int left, int right, std::vector<std::pair<int, int>> taken,
                                                             int minimum) {
  std::vector<std::pair<int, int>> spans;
  std::sort(taken.begin(), taken.end());
  int x = left;
  for (const auto& [a, b] : taken) {
    if (b <= x) continue;
    if (a >= right) break;
    if (a - x >= minimum) spans.emplace_back(x, a);
    x = std::max(x, b);
  }
  if (right - x >= minimum) spans.emplace_back(x, right);
  return spans;
}

void CStaveSignPasses::ScanBars(CLocPage& page, std::span<const LocStaveStart> starts) {
  Work& w = *work_;
  if (!context_ || !w.times || !w.keys || !context_->staveTable || !context_->barlineTable) return;
  const RecogStaveTable& table = *context_->staveTable;
  const int width = context_->pageFormat.width, height = context_->pageFormat.height;
  const CBlobScanner blobs(context_->runLengths, width, height);
  const int staves = std::min<int>({static_cast<int>(starts.size()), table.staveCount, kMaxStaves});
  std::vector<int> systemOf(static_cast<size_t>(std::max(staves, 0)), 0);
  std::vector<int> systemSize;
  {
    const auto systems = w.times->Systems();
    for (size_t s = 0; s < systems.size(); ++s) {
      systemSize.push_back(static_cast<int>(systems[s].size()));
      for (int k : systems[s])
        if (k < staves) systemOf[static_cast<size_t>(k)] = static_cast<int>(s);
    }
  }
  std::vector<BarlineTime> times;
  std::vector<ShortRect> strokes;
  for (int s = 0; s < staves; ++s) {
    const RecogStaveRecord& rec = table.staves[s];
    if (rec.sampleCount <= 0) continue;
    const bool fiveLines = rec.samples[0].lineCount == 5;
    const int H = std::max(4, 4 * rec.lineSpacing);
    const CClefRecognizer clefs(context_->runLengths, width, height, context_->sixtyFourthInch, rec, blobs,
                                &page.clefs);
    const RecogBarlineRecord& bars = (*context_->barlineTable)[static_cast<size_t>(s)];
    const LocStaveStart& start = starts[static_cast<size_t>(s)];
    int clef = PlainClefCode(start.clef), key = start.key;
    const int begin = s < static_cast<int>(w.musicStart.size()) ? w.musicStart[static_cast<size_t>(s)]
                                                                 : static_cast<int>(start.clefBox.right);
    const int staveRight = rec.right;
    // The barlines right of the stave's start, left to right.
    std::vector<RecogBarlineEntry> lines;
    for (int k = 1; k <= bars.EntryCount() && k < kBarlineSlots; ++k) {
      const RecogBarlineEntry& e = bars.Entry(k);
      if (e.right > begin && e.left < staveRight) lines.push_back(e);
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.left < b.left; });
    CLocStave* stave = page.GetExistingStave(s);
    // Where a clef change may stand away from the notes: ink of each bar at least two line
    // spacings tall that nothing has claimed.
    std::vector<std::pair<int, int>> tall;
    if (fiveLines) {
      int16_t* buffers[8];
      for (size_t k = 0; k < w.barRuns.size(); ++k) buffers[k] = w.barRuns[k].data();
      tall = TallBarRuns(*context_, s, staves, begin, buffers, w.claimed.data(), 2 * rec.lineSpacing);
    }

    // Clef changes in the stretch [left, right) of the stave: searched in the gaps between
    // the notes; each change found sets the clef in force and takes the stems under it.
    auto changesIn = [&](int left, int right) {
      if (!fiveLines || right - left < H / 3) return;
      std::vector<std::pair<int, int>> taken;
      if (stave)
        for (int k = 0; k < stave->StemCount(); ++k) {
          const CLocStem* stem = stave->GetStem(k);
          if (!stem || stem->noteCount <= 0) continue;
          CRect r = stem->boundingRect;
          if (r.IsRectEmpty()) r = stem->stemRect;
          // Ink before the heads wider than a note's accidentals is no accidental: a clef
          // change right before the note, whose strokes the stem pass took for signs. Ink
          // reaching back into the stave's opening signs is its key signature, taken for the
          // signs of the first note after it: the gap it would open there is no clef change's.
          if (!stem->headsRect.IsRectEmpty() && !stem->stemRect.IsRectEmpty() &&
              stem->headsAndSymbolsRect.left < stem->headsRect.left - 2 * rec.lineSpacing &&
              stem->headsAndSymbolsRect.left >= begin)
            r.left = std::min(stem->headsRect.left, stem->stemRect.left);
          if (OverlapsColumns(r, left, right)) taken.emplace_back(r.left, r.right);
        }
      for (int i = 0; i < page.keySignatures.GetCount(); ++i) {
        const auto* item = page.keySignatures.GetItem(i);
        if (item->key == s && OverlapsColumns(item->rect, left, right)) taken.emplace_back(item->rect.left, item->rect.right);
      }
      // Clefs already read here (a C clef standing where the barline stage saw a barline).
      for (int i = 0; i < page.clefs.GetCount(); ++i) {
        const auto* item = page.clefs.GetItem(i);
        if (item->key == s && OverlapsColumns(item->rect, left, right)) taken.emplace_back(item->rect.left, item->rect.right);
      }
      const int before = page.clefs.GetCount();
      // A change stands right before what it applies to: a stretch is searched over its last
      // one and a half stave heights. The search reaches 3/8 of a stave height past the end it
      // is given: it is first given the stretch's end less that, so that the note after the
      // clef stays out of the clef's profile; when that finds nothing, the stretch's own end,
      // for a clef whose stroke the stem pass took for a stem.
      // In a wide bar a change may stand further from the note after it: when the last one
      // and a half stave heights hold none, the stretch is searched on leftwards, a stave
      // height at a time.
      for (const auto& [a, b] : FreeSpans(left, right, std::move(taken), H / 3)) {
        const ClefWorkBuffers buffers{w.profile, w.rows, w.claimed.data()};
        const int found = page.clefs.GetCount();
        for (int end = b; end - a >= H / 3; end -= H) {
          const int from = std::max(a, end - 3 * H / 2);
          if (end - 3 * H / 8 - from >= H / 3) clefs.FindClefChanges(from, end - 3 * H / 8, buffers, s);
          if (page.clefs.GetCount() == found) clefs.FindClefChanges(from, end, buffers, s);
          if (page.clefs.GetCount() != found || from == a) break;
        }
        // A change in a long gap (before whole notes or rests, which have no stem) that none
        // of those windows framed: searched at each tall stretch of ink in the gap.
        for (const auto& [runLeft, runRight] : tall) {
          if (page.clefs.GetCount() != found) break;
          if (runLeft < a || runLeft >= b) continue;
          const int x0 = std::max(a, runLeft - rec.lineSpacing / 2), x1 = std::min(runRight, b);
          if (x1 > x0) clefs.FindClefChanges(x0, x1, buffers, s);
        }
      }
      for (int i = before; i < page.clefs.GetCount(); ++i) {
        const auto* item = static_cast<const CLocMgr::TValueItem*>(page.clefs.GetItem(i));
        clef = PlainClefCode(item->value & 0x7F);
        if (!stave) continue;
        for (int k = 0; k < stave->StemCount();) {
          const CLocStem* stem = stave->GetStem(k);
          if (stem && stem->stemRect.left < item->rect.right && stem->stemRect.right > item->rect.left &&
              stem->stemRect.top < item->rect.bottom && stem->stemRect.bottom > item->rect.top)
            page.RemoveStem(s, k);
          else
            ++k;
        }
      }
    };

    // A C clef's thick and thin strokes, which the barline stage takes for a barline, are the
    // clef: the entry is no barline and its system's barline item (a system of this stave
    // alone) is not emitted.
    if (fiveLines)
      for (size_t b = 0; b < lines.size();) {
        const RecogBarlineEntry& e = lines[b];
        if (!(e.kind & 4) || staveRight - e.right < H / 2) {
          ++b;
          continue;
        }
        const int found = page.clefs.GetCount();
        clefs.FindCClefChanges(e.left - 1, e.left + H, {w.profile, w.rows, w.claimed.data()}, s);
        // Only a clef over the entry's strokes counts; what else the search took stays for
        // the search between the barlines.
        bool clef = false;
        for (int i = page.clefs.GetCount() - 1; i >= found; --i) {
          const CRect& r = page.clefs.GetItem(i)->rect;
          if (r.left <= e.left + 1 && r.right >= e.right) clef = true;
          else page.clefs.RemoveAt(i);
        }
        if (!clef) {
          ++b;
          continue;
        }
        const size_t system = static_cast<size_t>(systemOf[static_cast<size_t>(s)]);
        if (system < systemSize.size() && systemSize[system] == 1)
          for (int i = 0; i < page.barlines.GetCount(); ++i) {
            auto* item = static_cast<CLocMgr::TFlaggedValueItem*>(page.barlines.GetItem(i));
            if (item->key == s && !item->flag && item->rect.left + rec.left < e.right &&
                item->rect.right + rec.left > e.left)
              item->flag = 1;
          }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b));
      }

    // The stem of a note in the top space with its stem down (in the bottom space with its
    // stem up) runs nearly the stave's height and, its head beside it, can pass for a
    // barline: an entry over the stem of a note that stops more than a quarter space short of
    // an outer line, with no stroke as tall as the stave beside the stem, is no barline, and
    // its system's barline item (a system of this stave alone) is not emitted.
    const size_t system = static_cast<size_t>(systemOf[static_cast<size_t>(s)]);
    if (fiveLines && stave && system < systemSize.size() && systemSize[system] == 1)
      for (size_t b = 0; b < lines.size();) {
        const RecogBarlineEntry& e = lines[b];
        bool noteStem = false;
        for (int k = 0; k < stave->StemCount() && !noteStem; ++k) {
          const CLocStem* stem = stave->GetStem(k);
          if (!stem || stem->noteCount <= 0 || stem->stemRect.IsRectEmpty()) continue;
          const CRect& r = stem->stemRect;
          if (r.right <= e.left || r.left >= e.right) continue;
          const CStaveLineSet at = StaveLinesAt(context_->staveTable, s, r.left);
          if (at.lineCount != 5) continue;
          const int quarter = rec.lineSpacing / 4;
          noteStem = r.top > at.lineY[0] + quarter || r.bottom < at.lineY[4] - quarter;
          // The entry may hold a barline and the stem just after it.
          const int middle = (at.lineY[0] + at.lineY[4]) / 2, tall = at.lineY[4] - at.lineY[0] - rec.lineSpacing / 2;
          for (int x = e.left; x < e.right && noteStem; ++x) {
            if (x >= r.left - 1 && x <= r.right) continue;
            int start = middle, end = middle;
            if (context_->runLengths.GetColumnRunAt(x, start, end) == 0 && end - start >= tall) noteStem = false;
          }
        }
        if (!noteStem) {
          ++b;
          continue;
        }
        for (int i = 0; i < page.barlines.GetCount(); ++i) {
          auto* item = static_cast<CLocMgr::TFlaggedValueItem*>(page.barlines.GetItem(i));
          if (item->key == s && !item->flag && item->rect.left + rec.left < e.right && item->rect.right + rec.left > e.left)
            item->flag = 1;
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b));
      }

    int from = begin;
    for (size_t b = 0; b < lines.size(); ++b) {
      const RecogBarlineEntry& e = lines[b];
      changesIn(from, e.left);
      from = e.right;
      // A barline at the stave's right end has nothing after it.
      if (staveRight - e.right < rec.lineSpacing * 2) break;
      CBarlineKeyScan scan;
      scan.clef = clef;
      scan.key = key;
      // The strokes of the naturals a key change may print after the barline (cancelling the
      // key in force, or one the reader did not read as it is printed).
      strokes.clear();
      if (const CStaveLineSet at = StaveLinesAt(context_->staveTable, s, e.right); at.lineCount == 5) {
        const int h = at.lineY[4] - at.lineY[0];
        strokes = FindVerticalStrokes(context_->runLengths, e.right + 1, e.right + 3 * h, at.lineY[0] - h / 2,
                                      at.lineY[4] + h / 2, h / 4, h);
        // A stroke one column wide right against the barline is the barline's ragged edge
        // (a turned scan's), no stroke of a sign.
        std::erase_if(strokes, [&](const ShortRect& r) { return r.left == e.right + 1 && r.right - r.left == 1; });
      }
      const int items = page.keySignatures.GetCount();
      if (w.times->ScanKeyAndTimeAfterBarline(s, e.right, scan, *w.keys, strokes, &page.keySignatures)) {
        // Signs that stand in front of a note are the note's accidentals, not a new key.
        if (page.keySignatures.GetCount() > items &&
            IsNoteAccidental(stave, *page.keySignatures.KeyItem(page.keySignatures.GetCount() - 1), rec.lineSpacing)) {
          page.keySignatures.RemoveAt(page.keySignatures.GetCount() - 1);
          scan.key = 0;
        }
        if (scan.key > 0) key = scan.key;
        else if (scan.key < 0) key = 0;
        // A note's head, stem or accidental read as a time sign (a sharp and its stem as
        // the cut sign) stays the note's.
        if (scan.code != 0 && !IsNoteInk(stave, AsRect(scan.chosen)))
          times.push_back({systemOf[static_cast<size_t>(s)], s, static_cast<int>(e.right), scan.code, AsRect(scan.chosen)});
        from = std::max<int>(from, scan.chosen.right);
      }
    }
    if (lines.empty() || staveRight - lines.back().right >= rec.lineSpacing * 2) changesIn(from, staveRight);
  }

  // A time signature after a barline stands when at least half of its system's staves read
  // the same one at the same barline (within two line spacings).
  std::vector<char> used(times.size(), 0);
  for (size_t i = 0; i < times.size(); ++i) {
    if (used[i]) continue;
    const BarlineTime& t = times[i];
    const int reach = 2 * std::max(1, table.staves[t.stave].lineSpacing);
    std::vector<size_t> group;
    for (size_t j = i; j < times.size(); ++j)
      if (!used[j] && times[j].system == t.system && times[j].code == t.code && std::abs(times[j].x - t.x) <= reach &&
          std::none_of(group.begin(), group.end(), [&](size_t g) { return times[g].stave == times[j].stave; }))
        group.push_back(j);
    for (size_t g : group) used[g] = 1;
    const int size = t.system < static_cast<int>(systemSize.size()) ? systemSize[static_cast<size_t>(t.system)] : 1;
    if (2 * static_cast<int>(group.size()) < size) continue;
    const int numerator = t.code > 255 ? t.code >> 8 : 0;
    const int denominator = t.code > 255 ? t.code & 255 : t.code;
    bool first = true;
    for (size_t g : group) {
      page.timeSignatures.AddStaveSignature(first, times[g].stave, times[g].rect, numerator, denominator);
      first = false;
    }
  }
}

void CStaveSignPasses::LocaliseTimeSignatures(CLocPage& page, ITimeSignNets* nets) {
  if (!context_ || !context_->staveTable) return;
  const CRegionTracer::Image* grey = nullptr;
  const RecogBitmapView& bits = context_->dibHeader;
  // The grey copy is made a band of rows at a time, where the localiser reads it (a few
  // boxes around the signatures), not for the whole page.
  constexpr int kBandRows = 32;
  std::vector<uint8_t> bandMade;
  if (bits.bits) {
    const int w = std::max(0, bits.width), h = std::max(0, bits.height);
    work_->grey.assign(static_cast<unsigned>(w), static_cast<unsigned>(h), 1, 1);
    bandMade.assign(static_cast<size_t>((h + kBandRows - 1) / kBandRows), 0);
    grey = &work_->grey;
  }
  CTimeSignLocaliser localiser(page, context_->runLengths, *context_->staveTable, grey, nets);
  if (grey)
    localiser.SetGreyRowsMaker([&](int top, int bottom) {
      top = std::max(top, 0);
      bottom = std::min(bottom, static_cast<int>(bandMade.size()) * kBandRows);
      for (int band = top / kBandRows; band * kBandRows < bottom; ++band) {
        if (bandMade[static_cast<size_t>(band)]) continue;
        bandMade[static_cast<size_t>(band)] = 1;
        MakeGreyRows(bits, work_->grey, band * kBandRows, (band + 1) * kBandRows);
      }
    });
  localiser.LocaliseAll();
  page.timeSignatures.RemoveCoveredStems(page);
}

int CStaveSignPasses::ReadPrintedNumber(const CRect& area) {
  if (!context_ || !work_->times || area.right <= area.left || area.bottom <= area.top) return 0;
  if (!context_->runLengths.Settle()) return 0;
  return work_->times->Digits().ReadFreeNumber(MakeShortRect(area.left, area.top, area.right, area.bottom));
}

int CStaveSignPasses::ReadPrintedDigit(const CRect& glyph) {
  if (!context_ || !work_->times || glyph.right <= glyph.left || glyph.bottom <= glyph.top) return -1;
  if (!context_->runLengths.Settle()) return -1;
  return work_->times->Digits().ReadFreeDigit(MakeShortRect(glyph.left, glyph.top, glyph.right, glyph.bottom));
}

bool CStaveSignPasses::IsTimeSignatureStroke(CRecogPageContext& context, int stave, const CRect& stroke) {
  if (!context.staveTable || stroke.right <= stroke.left || !context.runLengths.Settle()) return false;
  CTimeSignPasses passes(context);
  return passes.IsDigitStroke(stave, MakeShortRect(stroke.left, stroke.top, stroke.right, stroke.bottom));
}

std::unique_ptr<ITimeSignNets> MakeEngineTimeNets(duzirir::Duzirir* engine) {
  if (!engine) return nullptr;
  try {
    static constexpr int kTimeSignatureNets[] = {7, 10};
    engine->LoadNets(kTimeSignatureNets);
    return std::make_unique<CEngineTimeNets>(*engine);
  } catch (const std::exception&) {
    return nullptr;  // without the nets nothing is read
  }
}

}  // namespace cant::recog
