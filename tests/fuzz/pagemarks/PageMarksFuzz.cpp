// Stems shared between staves and settled, their marks settled, octave lines, added staves and jump signs on a
// random page. Nothing may be read or written outside the page, the stave table or the stem
// records, every loop must end, and only the localiser exceptions may leave a pass that
// lets them through.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "recog/driver/BarlineTable.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

#include "../FuzzPage.h"

using namespace cant::recog;

// Builds a page whose ink, stave table and stem records are drawn separately from the input, so
// they need not agree, and drives one CLocPage through its passes over them. The run lengths are
// encoded first, because the page works on them and on the table through pointers. Hand-filled
// stems are shared, settled and trimmed; fingerings, octave lines and jump signs follow, and the
// steps that add staves to the table come last. The classifier and text reader callbacks draw from
// the same input, so each answer they give shifts the values that later steps receive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  cant::fuzz::FuzzInput in{data, size};
  // Sides run from 100 to 1499, so the quarter and half sides used as ranges below are never zero
  // and every in-page coordinate fits an int16_t.
  const int width = 100 + in.Next(1400);
  const int height = 100 + in.Next(1400);
  cant::fuzz::FuzzPage image(width, height);
  cant::fuzz::DrawAdversarialPage(in, image, width, height, in.Next(5));
  // Dashes and strokes anywhere.
  for (int k = in.Next(60); k > 0; --k) {
    const int x = in.Next(width), y = in.Next(height), w = 1 + in.Next(20), h = 1 + in.Next(6);
    // The pitch is w + 4, which leaves four white columns between dashes: with w = 6 they start at
    // x + 10, x + 20 and so on. The row may run past the page edge, so Fill is also given outside
    // coordinates.
    for (int d = in.Next(12); d > 0; --d) image.Fill(x + d * (w + 4), y, x + d * (w + 4) + w, y + h);
  }
  auto table = std::make_unique<RecogStaveTable>();
  // Both an empty and a completely full table can come up; the later loops that pick a stave
  // therefore test staveCount first.
  const int staves = in.Next(kMaxStaves + 1);
  int top = in.Next(height / 4);
  for (int s = 0; s < staves; ++s) {
    RecogStaveRecord& r = table->staves[table->staveCount++];
    const int spacing = 2 + in.Next(30), lines = 1 + in.Next(6);
    r.joinFlags = in.Next(16);
    r.splitFlags = in.Next(0x80);
    r.addedStave = in.Next(4) == 0 ? 1 : 0;
    r.lineSpacing = spacing;
    r.lineThickness = 1 + in.Next(4);
    r.left = in.Next(width / 2);
    // The right edge may equal the left one or lie beyond the page: at width 1000, left can be 499
    // and right 1498.
    r.right = r.left + in.Next(width);
    r.sampleCount = 1 + in.Next(kMaxStaveSamples);
    for (int k = 0; k < r.sampleCount; ++k) {
      CStaveLineSet& l = r.samples[k];
      // The samples spread evenly from left to right; the max keeps a single sample from dividing
      // by zero and puts it at the left edge.
      l.x = r.left + k * (r.right - r.left) / std::max(r.sampleCount - 1, 1);
      l.lineCount = lines;
      // The jitter of 0 to 2 rows can make neighbouring lines coincide when the spacing is 2.
      for (int j = 0; j < lines; ++j) l.lineY[j] = top + j * spacing + in.Next(3);
    }
    // The smallest advance puts the next stave on this one's last line: with 5 lines at spacing 10
    // it starts 40 to 139 rows further down. Nothing stops top from passing the bottom of the
    // page.
    top += lines * spacing + in.Next(10 * spacing) - spacing;
  }
  RecogPageFormat format{width, height, image.Stride(), image.Stride() * height, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  if (!runs.EncodePage(format, image.Bits().data())) return 0;
  // The page gets plain pointers, so runs and table are declared before it and outlive it.
  CLocPage page(&runs, table.get(), width, height);
  page.SetJumpClassifier([&in](const CImage&) { return "CS0"[in.Next(3)]; });

  // Stems between staves.
  const int created = std::min<int>(table->staveCount, kMaxLocStaves);
  for (int i = 0; i < created; ++i) {
    try {
      page.SetupStaveGeometry(i, table->staves[i], 10, 12, 3);
    } catch (const CLocExc&) {
    }
    // A stave whose geometry set-up threw still receives stems, so the passes also meet staves
    // that were only partly set up.
    CLocStave* s = page.GetStave(i);
    // One draw in eight allows up to 299 stems, to press against the limit; the StemCount test
    // keeps AddStem from being called on a full stave.
    for (int k = in.Next(in.Next(8) == 0 ? 300 : 20); k > 0 && s->StemCount() < kMaxStemsPerStave; --k) {
      const int x = in.Next(width), y = in.Next(height);
      CLocStem& stem = *s->GetStem(s->AddStem(CRect(x, y, x + 1 + in.Next(4), y + in.Next(400))));
      stem.copyMark = in.Next(3) == 0;
      for (int n = in.Next(4); n > 0; --n) {
        CLocNote& note = stem.notes[stem.noteCount++];
        note.Clear();
        // Heads are placed without regard to the stem's length, so they may hang far below it or
        // start left of column 0.
        const int hx = x - 12 + in.Next(24), hy = y + in.Next(400);
        note.headRect = CRect(hx, hy, hx + 1 + in.Next(14), hy + 1 + in.Next(12));
      }
      // Only the first head counts here, so the boxes of further notes may lie outside
      // boundingRect.
      stem.headsRect = stem.noteCount ? stem.notes[0].headRect : CRect();
      stem.boundingRect.UnionRect(stem.stemRect, stem.headsRect);
      if (in.Next(2)) {
        stem.claimCount = in.Next(5);
        // Top and bottom are drawn separately, so the rectangle can be upside down: y = 100 with
        // draws of 250 and 20 gives top 350 and bottom 120.
        stem.claimRect = CRect(x - 10, y + in.Next(300), x + 10, y + in.Next(300));
      }
      stem.flagCount = in.Next(3);
      stem.flagState = in.Next(3) - 1;
      stem.markMask = static_cast<uint32_t>(in.Next(0x10000));
      // Every mark gets a rectangle whatever markMask says, and some of them are empty.
      for (CRect& m : stem.marks) {
        const int mx = x - 20 + in.Next(40), my = y - 40 + in.Next(480);
        m = CRect(mx, my, mx + in.Next(20), my + in.Next(12));
      }
    }
  }
  try {
    page.ShareStemsWithNeighbours();
  } catch (const CLocExc&) {
  }
  // A separate try block, so that settling also runs on stems whose sharing was cut short by an
  // exception.
  try {
    page.ResolveSharedStems();
  } catch (const CLocExc&) {
  }
  page.KeepMajorityMarkSide();
  page.rests.AddRestItem(0, CRect(in.Next(width), in.Next(height), width, height), 5, 0, 20);
  page.guitar.AddBoxItem(0, CRect(in.Next(width), in.Next(height), width, height));
  page.ResolvePendingRects();
  page.ResolvePendingRectsNextStave();
  page.ResolveStemsBetweenStaves();
  for (int k = in.Next(8); k > 0 && created > 0; --k) {
    const int x = in.Next(width), y = in.Next(height);
    try {
      // The stave index runs from 0 to created inclusive: with 3 staves, index 3 is asked for too.
      page.RemoveNotesInBox(CRect(x, y, x + in.Next(40), y + in.Next(40)), in.Next(created + 1));
    } catch (const CLocExc&) {
    } catch (const CLocExc_BadNum&) {
      // the stave past the last one
    }
  }
  // Dots on accidentals, held fermatas, fingerings against a beam group's tuplet.
  page.CheckNoteheadsAgainstFlags();
  {
    const int x = in.Next(width), y = in.Next(height);
    page.IsBoxOnStemOrRest(CRect(x, y, x + in.Next(60), y + in.Next(60)));
  }
  CLocArches arches(nullptr, &page);
  for (int k = in.Next(3); k > 0; --k) {
    CTuplet t;
    t.stave = in.Next(4);
    t.source = in.Next(4);
    const int x = in.Next(width), y = in.Next(height);
    // The parts keep apart by construction: the left one ends before x + 40, the number before x +
    // 60 and the right one before x + 100, the edge of the box.
    t.leftPart = CRect(x, y, x + in.Next(40), y + in.Next(10));
    t.rightPart = CRect(x + 60, y, x + 60 + in.Next(40), y + in.Next(10));
    t.numberBox = CRect(x + 40, y, x + 40 + in.Next(20), y + in.Next(30));
    t.box = CRect(x, y, x + 100, y + 30);
    arches.Tuplets().push_back(t);
  }
  for (int k = in.Next(6); k > 0; --k)
    page.fingeringCandidates.push_back({CRecogBox{in.Next(width), in.Next(height), in.Next(30), in.Next(30)}, 1 + in.Next(5)});
  if (created > 0) {
    // Half of the runs pass no arches here, while the tuplet step after it gets them each time.
    page.AddFingerings(in.Next(2) ? &arches : nullptr);
    page.ResolveFingeringTuplets(&arches);
  }
  // Checked after the passes above, since the limit in the filling loop only covered the stems
  // added by hand.
  for (int i = 0; i < page.CountStaves(); ++i)
    if (page.GetStave(i)->StemCount() > kMaxStemsPerStave) std::abort();

  // Octave lines with a reader answering from the input.
  page.OctaveLines().SetTextReader([&in](const CRect& r) {
    std::vector<ArcTextItem> items;
    // Only the left edge moves, by up to 49 columns, so in a narrow region an item's rectangle can
    // be inverted.
    for (int k = in.Next(3); k > 0; --k)
      items.push_back({CRect(r.left + in.Next(50), r.top, r.right, r.bottom), in.Next(2) ? "8va" : "g"});
    return items;
  });
  page.RunOctaveLines(*table);
  // A line of one piece is a dash and the hook after it: the line reaches past the dash.
  for (const CLocOctaveLine& l : page.OctaveLines().Lines())
    if (l.stave < 0 || l.stave >= table->staveCount || l.pieces.empty() ||
        (l.pieces.size() == 1 && l.box.right <= l.pieces[0].right))
      std::abort();

  // Jump signs around random regions of random staves.
  std::vector<int> running(static_cast<size_t>(std::max(table->staveCount, 1)), 0);
  for (int k = in.Next(20); k > 0 && table->staveCount > 0; --k) {
    const int s = in.Next(table->staveCount), x = in.Next(width), y = in.Next(height);
    page.FindJumpSigns(table->staves[s], CRect(x, y, x + in.Next(100), y + in.Next(200)),
                       running[static_cast<size_t>(s)], s);
  }

  // Added staves into the table, up to full.
  for (int k = in.Next(6); k > 0 && table->staveCount > 0; --k) {
    const int x = in.Next(width), y = in.Next(height);
    // Right and bottom are clipped to the page, so the region may be empty but never reaches
    // outside.
    ShortRect region{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(std::min(x + in.Next(width), width)),
                     static_cast<int16_t>(std::min(y + in.Next(300), height))};
    int xEnd = 0;
    // A copy, because the call below is also handed the table this record comes from.
    const RecogStaveRecord reference = table->staves[in.Next(table->staveCount)];
    // The last argument runs from -1 to staveCount, one beyond the valid indices at either end.
    page.DetectAddedStave(region, nullptr, reference, xEnd, *table, in.Next(2) != 0, in.Next(table->staveCount + 2) - 1);
    if (table->staveCount > kMaxStaves) std::abort();
  }
  // The refinement over the whole table, with barline records from the input.
  {
    auto bars = std::make_unique<RecogBarlineTable>();
    for (int k = 0; k < table->staveCount; ++k) {
      RecogBarlineRecord& r = (*bars)[static_cast<size_t>(k)];
      const int n = in.Next(4);
      // Entries are written from slot 1 on, so the count includes slot 0 and is 1 even when there
      // are no barlines.
      r.SetCount(n + 1);
      for (int j = 1; j <= n; ++j) {
        const int x = in.Next(width);
        r.slots[j] = RecogBarlineEntry{int16_t(x), 0, int16_t(x + in.Next(6)), int16_t(height - 1), 2};
      }
    }
    page.FindAddedStaves(*table, bars.get(), in.Next(2) ? bars.get() : nullptr);
    if (table->staveCount > kMaxStaves) std::abort();
  }
  page.ClearPage();
  return 0;
}
