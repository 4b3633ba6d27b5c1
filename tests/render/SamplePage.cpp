/*
 * Builds a fixed three-line piano page in memory and draws it through a CScorePainter, so that
 * tests can compare the calls and the pixels. SampleLines returns the music as plain records:
 * lines hold bars, and bars hold events for two staves. DrawSamplePage first registers the page
 * and its staves under the addresses in SampleKeys, then attaches the surface and draws line by
 * line, handing each chord or rest to DrawEvent. Horizontal positions are layout units and nest:
 * an event counts from its bar, a bar from its staff. Vertical positions on a staff are steps of
 * half a space.
 */
#include "render/SamplePage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cant::render::test {
namespace {

class CSampleStyles : public ITextStyleTable {
 public:
  // The order of these calls fixes the style indexes, from 0 for Default to 4 for Part names.
  CSampleStyles() {
    Add("Default", -14, 400, false);
    Add("Lyric", -12, 400, false);
    Add("Title", -28, 700, false);
    Add("Composer", -14, 400, true);
    Add("Part names", -14, 400, false);
  }
  int GetStyleCount() const override { return static_cast<int>(m_styles.size()); }
  // The pointer refers into m_styles. It stays valid as long as the table does, because only the
  // constructor adds styles. An index outside the table gives null.
  const CTextStyleRecord* GetStyle(int i) const override {
    return i >= 0 && i < GetStyleCount() ? &m_styles[static_cast<size_t>(i)] : nullptr;
  }

 private:
  void Add(const char* name, int height, int weight, bool italic) {
    CTextStyleRecord r;
    r.name = name;
    r.font.lfHeight = height;
    r.font.lfWeight = weight;
    r.font.lfItalic = italic ? 1 : 0;
    // The copy stops one byte short of the array, and strncpy fills what a shorter name leaves
    // with zeros.
    std::strncpy(r.font.lfFaceName, "Liberation Serif", sizeof r.font.lfFaceName - 1);
    m_styles.push_back(r);
  }
  std::vector<CTextStyleRecord> m_styles;
};

// Page geometry (layout units, 1/360 mm): US letter with half-inch margins.
constexpr int kPageW = 77724;
constexpr int kPageH = 100584;
constexpr int kMargin = 4572;
constexpr int kTitleHeight = 4200;
constexpr int kComposerHeight = 1800;
constexpr int kSpace = 640;  // staff space: a staff of 6.4 mm
// Each staff gets two gaps. The outer one goes on the sides facing away from the pair, the inner
// one on the sides where the two staves face each other.
constexpr int kGapOuter = 4600;
constexpr int kGapInner = 1900;
constexpr int kContentW = kPageW - 2 * kMargin;
// Steps count half spaces upwards, so the five lines are 0x8000, 0x8002 and so on up to 0x8008.
// The offset keeps steps below the staff positive: 0x7FFE is the first ledger line below.
constexpr int kBottom = 0x8000;
constexpr int kTop = 0x8008;
// Counted in 1/256 of a step, not in layout units: 0x700 / 256 = 7 steps, which is three and a
// half spaces.
constexpr int kStem = 0x700;  // three and a half spaces
constexpr int kHead = 755;    // a black head is 1.18 spaces wide

// Accidental codes.
constexpr int kSharp = 0x80;
constexpr int kFlat = 0x20;
constexpr int kNatural = 0x08;

// One chord or rest of a measure (x in layout units from the bar line).
struct Event {
  // SampleLines fills these fields by position in braces, so reordering them or inserting one
  // changes the music without a compile error. Nothing here adds up durations; x alone places an
  // event.
  int x;
  // 2 is a whole note, 3 a half, 4 a quarter, and each further code halves the value. From 5 on, a
  // note has code - 4 flags.
  int code;                 // duration code
  std::vector<int> steps;   // note steps (empty: a rest at restStep)
  std::vector<int> accidentals;  // per step, 0 for none
  int dots = 0;
  int up = 1;               // stem direction: 1 up, 0 down
  // DrawEvent writes to a 16-byte record at this value minus 1, so it must stay between 0 and 16;
  // the same holds for below.
  int above = 0;            // articulation byte set above (byte index + 1), 0 none
  int below = 0;            // articulation byte set below
  // Handed to the painter unchanged. The sample uses -1 on the upper staff and 1 on the lower.
  int fermata = 0;
  int restStep = 0x8004;
};

struct Bar {
  // 0 takes what the other bars leave of the line. Use it for one bar per line at most, since each
  // such bar would get the whole remainder.
  int width;
  // Symbols at the bar's start (clef type, key, time) and its events per staff.
  int clef[2] = {0, 0};
  bool smallClef = false;
  bool keyShown = false;
  int keyCount = 0;        // signed: sharps positive, flats negative
  int cancelCount = 0;     // naturals cancelling the previous key (signed like keyCount)
  int timeNum = 0, timeDen = 0;
  std::vector<Event> events[2];
  int rightBarline = 1;    // bar-line type at the bar's end
  int leftBarline = 0;     // a bar line drawn at the bar's start (start repeat)
  uint32_t ending = 0;     // ending mask starting at this bar
  // Acts on the bar line where this bar begins, which is drawn together with the bar before. It
  // acts on the bar's own right line only if the bar is the last of its line.
  bool closesEnding = false;
  int multiRest = 0;
};

struct Line {
  int indent;
  std::vector<Bar> bars;
  const char* name;
  bool small;
};

// Treble and bass steps of the sharps and flats in key signatures.
constexpr int kSharpSteps[2][7] = {{0x8008, 0x8005, 0x8009, 0x8006, 0x8003, 0x8007, 0x8004},
                                   {0x8006, 0x8003, 0x8007, 0x8004, 0x8001, 0x8005, 0x8002}};
// The first index is the staff, not the clef, so a bar that shows a key needs treble on staff 0
// and bass on staff 1. The bass rows are the treble rows lowered by two steps.
constexpr int kFlatSteps[2][7] = {{0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005, 0x8001},
                                  {0x8002, 0x8005, 0x8001, 0x8004, 0x8000, 0x8003, 0x7FFF}};

std::vector<Line> SampleLines() {
  // Sized once and never grown, so the references l1, l2 and l3 stay valid while bars are added.
  std::vector<Line> lines(3);
  // ---- Line 1: clefs, G major, 4/4
  Line& l1 = lines[0];
  l1.indent = 5200;
  l1.name = "Piano";
  l1.small = false;
  {
    Bar b;
    b.width = 19000;
    b.clef[0] = 1;
    b.clef[1] = 2;
    b.keyShown = true;
    b.keyCount = 1;
    b.timeNum = 4;
    b.timeDen = 4;
    b.events[0] = {{5200, 4, {0x8002}, {0}, 0, 1, 0, 5},
                   {7900, 4, {0x8004}, {0}, 0, 0, 1, 0},
                   {10400, 3, {0x8002, 0x8004, 0x8006}, {0, 0, 0}, 1, 0, 2, 0}};
    b.events[1] = {{5200, 2, {0x8000, 0x8004}, {0, 0}, 0, 1}};
    b.rightBarline = 4;
    lines[0].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 13500;
    b.events[0] = {{1500, 5, {0x800C}, {0}, 0, 0},
                   {3600, 5, {0x800A}, {0}, 0, 0},
                   {5700, 4, {0x8007}, {kNatural}, 1, 0, 2, 0},
                   {8900, 5, {0x8006}, {0}, 0, 0},
                   {11000, 4, {0x8005}, {0}, 0, 0, 5, 0}};
    b.events[1] = {{1500, 3, {0x7FFE}, {0}, 0, 1},
                   {6500, 4, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {9000, 4, {0x8003, 0x8005}, {kSharp, 0}, 0, 0}};
    lines[0].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 13000;
    b.events[0] = {{1300, 6, {0x8001}, {0}, 0, 1},
                   {3000, 6, {0x8002}, {0}, 0, 1},
                   {5300, 7, {0x8003}, {kSharp}, 0, 1},
                   {7000, 3, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {10000, 4, {0x7FFD, 0x8001}, {kFlat, 0}, 0, 1, 0, 1}};
    b.events[1] = {{1300, 2, {}, {}, 0, 1, 0, 0, 0, 0x8004}};
    lines[0].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 0;  // the rest of the line
    b.events[0] = {{1500, 3, {0x8004, 0x8006}, {0, 0}, 1, 0, 0, 0, -1},
                   {7000, 4, {0x8003}, {0}, 0, 1}};
    b.events[1] = {{1500, 2, {0x7FFC, 0x8000}, {0, 0}, 0, 1, 0, 0, 1}};
    b.rightBarline = 1;
    lines[0].bars.push_back(b);
  }
  // ---- Line 2: 3/4, the endings and repeats
  Line& l2 = lines[1];
  l2.indent = 2600;
  l2.name = "Pno.";
  l2.small = true;
  {
    Bar b;
    b.width = 16500;
    b.clef[0] = 1;
    b.clef[1] = 2;
    b.keyShown = true;
    b.keyCount = 1;
    b.timeNum = 3;
    b.timeDen = 4;
    b.events[0] = {{5600, 8, {0x8004}, {0}, 0, 0},
                   {7400, 9, {0x8005}, {0}, 0, 0},
                   {9400, 4, {0x8009}, {kFlat}, 0, 0, 3, 0},
                   {12400, 4, {0x8008}, {0}, 0, 0, 0, 0}};
    b.events[1] = {{5600, 3, {0x8002}, {0}, 1, 1, 0, 4}};
    lines[1].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 14000;
    b.ending = 0x1;
    b.rightBarline = 5;
    b.events[0] = {{1500, 4, {0x8006}, {0}, 0, 0, 0, 1},
                   {5000, 4, {0x8005}, {0}, 0, 0},
                   {8500, 4, {0x8004}, {0}, 0, 0}};
    b.events[1] = {{1500, 5, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {3600, 5, {0x8004}, {0}, 0, 0},
                   {5700, 3, {0x8001}, {0}, 0, 1}};
    lines[1].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 14000;
    b.ending = 0x2;
    b.closesEnding = true;
    b.rightBarline = 2;
    b.events[0] = {{2000, 3, {0x8002}, {0}, 1, 1, 0, 0, 0}};
    b.events[1] = {{2000, 3, {0x7FFD, 0x8000}, {0, 0}, 1, 1}};
    lines[1].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 0;
    // No events: DrawSamplePage draws the one rest sign from this count, in the middle of the
    // first staff.
    b.multiRest = 4;
    lines[1].bars.push_back(b);
  }
  // ---- Line 3: two flats, a clef change, every rest and the final bar line
  Line& l3 = lines[2];
  l3.indent = 2600;
  l3.name = "Pno.";
  l3.small = true;
  {
    Bar b;
    b.width = 20000;
    b.clef[0] = 1;
    b.clef[1] = 2;
    b.keyShown = true;
    b.keyCount = -2;
    b.cancelCount = 1;
    b.timeNum = 4;
    b.timeDen = 4;
    b.events[0] = {{6600, 1, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {9000, 2, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {11400, 3, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {13400, 4, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {15300, 5, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {17000, 6, {}, {}, 0, 1, 0, 0, 0, 0x8004}};
    b.events[1] = {{6600, 7, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {8600, 8, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {10800, 9, {}, {}, 0, 1, 0, 0, 0, 0x8004},
                   {13400, 4, {0x8001, 0x8003, 0x8005}, {0, kNatural, 0}, 0, 1, 0, 0}};
    lines[2].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 15000;
    // Only the lower staff changes clef. The upper entry stays 0, so smallClef has no effect
    // there.
    b.clef[1] = 1;
    b.smallClef = true;
    b.events[0] = {{3200, 4, {0x8000}, {0}, 0, 1, 0, 1},
                   {6200, 4, {0x7FFE}, {0}, 0, 1},
                   {9200, 3, {0x7FFC, 0x7FFE}, {0, kSharp}, 0, 1}};
    b.events[1] = {{3200, 4, {0x8004}, {0}, 0, 0},
                   {6200, 4, {0x8006}, {0}, 0, 0},
                   {9200, 3, {0x8008}, {0}, 0, 0}};
    lines[2].bars.push_back(b);
  }
  {
    Bar b;
    b.width = 0;
    b.rightBarline = 3;
    b.events[0] = {{2000, 2, {0x7FFF, 0x8003}, {0, 0}, 0, 1, 0, 0, -1}};
    b.events[1] = {{2000, 2, {0x8002, 0x8006}, {0, 0}, 0, 1, 0, 0, 1}};
    lines[2].bars.push_back(b);
  }
  return lines;
}

// Keys the painter knows the page and staves by.
struct Keys {
  // The painter is given the addresses of these members as identities; their values stay 0 and
  // carry no meaning.
  int page = 0;
  int staves[3][2] = {};
};

// Static because the painter outlives a DrawSamplePage call and may be used again afterwards, as
// the PDF test does. Local keys would leave it with dead addresses.
Keys& SampleKeys() {
  static Keys keys;
  return keys;
}

// Also right below the staff: 0x7FFE - 0x8000 = -2 is even, hence a line, while 0x7FFF gives -1, a
// space.
int OnLine(int step) { return ((step - kBottom) & 1) == 0; }

void DrawEvent(CScorePainter& p, const Event& e, int staffIndex) {
  (void)staffIndex;
  if (e.steps.empty()) {
    p.DrawRestAt(e.x, e.code, e.restStep);
    return;
  }
  // front() needs at least one step, which the early return for rests ensures.
  int low = e.steps.front(), high = e.steps.front();
  for (int s : e.steps) {
    low = std::min(low, s);
    high = std::max(high, s);
  }
  const bool up = e.up != 0;
  // Stems grow by half a space for every flag beyond two, so the flags clear the heads.
  const int stem = kStem + std::max(0, e.code - 6) * 0x100;
  const int length = e.code <= 2 ? 0 : (up ? stem : -stem);
  // Heads: left of an up stem, right of a down stem; a whole note's head stands alone.
  const bool left = up;
  if (e.code <= 2) {
    // The side of the stem without heads is given the staff's own bottom and top, so nothing on
    // that side reaches beyond the staff.
    p.DrawLedgerLines(e.x, left ? low : kBottom, left ? high : kTop, left ? kBottom : low, left ? kTop : high, 2,
                      kBottom, kTop);
  } else {
    p.DrawLedgerLines(e.x, left ? low : kBottom, left ? high : kTop, left ? kBottom : low, left ? kTop : high, 0,
                      kBottom, kTop);
  }
  p.DrawStem(e.x, e.code, low, high, length, false, 0, false);
  // x is the stem's position. With the stem up the heads end there, so their left edge lies 755
  // units before it; with the stem down they start there.
  const int headLeft = left ? e.x - kHead : e.x;
  for (size_t i = 0; i < e.steps.size(); ++i) {
    p.DrawNoteHead(e.x, e.code, e.steps[i], left, 0);
    // A step without an entry counts as having no accidental. All accidentals of a chord share one
    // x, which suits the sample, where no chord has more than one.
    const int acc = i < e.accidentals.size() ? e.accidentals[i] : 0;
    if (acc) p.DrawAccidental(headLeft - kSpace / 4, e.steps[i], acc);
  }
  if (e.dots) {
    std::vector<int> dotSteps;
    for (int s : e.steps) {
      // A dot on a staff line would be hard to see, so it moves up into the space. Heads at 0x8002
      // and 0x8003 both lead to 0x8003, and the search keeps one dot for them.
      const int d = OnLine(s) ? s + 1 : s;
      if (std::find(dotSteps.begin(), dotSteps.end(), d) == dotSteps.end()) dotSteps.push_back(d);
    }
    const int dx = (left ? e.x : e.x + kHead) + kSpace / 2;
    p.DrawDurationGlyphs(dx, e.dots, static_cast<int>(dotSteps.size()), dotSteps.data());
  }
  if (e.above || e.below || e.fermata) {
    int8_t record[16] = {};
    if (e.above) record[e.above - 1] = -1;
    if (e.below) record[e.below - 1] = 1;
    int aboveStep = high + 3, belowStep = low - 3;
    // Marks on the stem side must clear its tip. A quarter at 0x8002 with the stem up has length
    // 0x700, so aboveStep becomes 0x8005 + 7 = 0x800C and belowStep stays 0x7FFF. A downward
    // length is negative and lowers belowStep instead.
    if (up) aboveStep += length / 256;
    else belowStep += length / 256;
    // Marks centre on the heads.
    p.DrawArticulations(headLeft + kHead / 2, aboveStep | 0x80000, belowStep | 0x80000, record, e.fermata);
  }
}

}  // namespace

// Static so that the table outlives the painters that are constructed with its address.
const ITextStyleTable& SampleTextStyles() {
  static const CSampleStyles styles;
  return styles;
}

// The zoom is in percent of a pixel per layout unit. ZoomForDpi(96) is about 1.05, which makes the
// page about 816 by 1056 pixels. The added ones make up for fractions cut off by the casts.
QSize SamplePageSize(double zoom) {
  const int g = 1 + static_cast<int>(CScorePainter::kPageGap * zoom / 100);
  return {static_cast<int>(kPageW * zoom / 100) + g + 1, static_cast<int>(kPageH * zoom / 100) + g + 1};
}

void DrawSamplePage(CScorePainter& p, IDrawSurface* dc, double zoom, bool monochrome, bool printing) {
  Keys& keys = SampleKeys();
  const std::vector<Line> lines = SampleLines();
  p.SetZoom(zoom);
  p.Reset(4);
  p.AddPage(&keys.page, kPageW, kPageH, kMargin, kMargin, kMargin, kMargin, kTitleHeight, kComposerHeight, true);
  // Both staves of each line are registered before any drawing, since the later calls name them by
  // these addresses.
  for (size_t l = 0; l < lines.size(); ++l)
    for (int s = 0; s < 2; ++s)
      p.AddLineMetrics(s, &keys.staves[l][s], lines[l].indent, s == 0 ? kGapOuter : kGapInner, kSpace,
                       s == 0 ? kGapInner : kGapOuter, 2, s == 1, s == 0, s == 0, s == 1, false, {}, kTop, kBottom);
  p.ComputeAverageStaffSpace();
  p.AttachDC(dc, monochrome, printing);
  // Objects are drawn as a printed page shows them: full strength (flag 8), or black when
  // colours are not printed (flag 0x80).
  const int flags = monochrome ? 0x80 : 0x08;

  // The page: frame, title, composer, page number.
  p.DrawPageFrame(&keys.page, false);
  p.DrawPageHeaderText(kTitleHeight - 900, {"Sonatina"});
  p.DrawPageFooterText(kTitleHeight + kComposerHeight, {"Anonymous"});
  p.DrawPageNumber(&keys.page, false, kMargin / 2, kMargin, kMargin, 0, 1);

  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    const void* first = &keys.staves[l][0];
    const void* last = &keys.staves[l][1];
    // This bracket spans the whole line and is closed last in the loop body; those for the bars
    // nest inside it. The golden test expects the pen, brush and text colour stacks to be empty at
    // the end.
    p.BeginObject(flags, -1, 0);
    p.DrawBrace(first, last, false);
    p.DrawPartName(first, {line.name}, 600, line.small);
    // Widths: the last bar takes the rest of the line.
    std::vector<int> widths;
    int used = 0;
    for (const Bar& b : line.bars) {
      widths.push_back(b.width);
      used += b.width;
    }
    // On the first line this gives 68580 - 5200 - 45500 = 17880.
    for (size_t i = 0; i < widths.size(); ++i)
      if (widths[i] == 0) widths[i] = kContentW - line.indent - used;
    // Staff lines, signatures and notes, staff by staff.
    for (int s = 0; s < 2; ++s) {
      p.SelectStaff(&keys.staves[l][s]);
      p.LoadStaffOrigin();
      int x = 0;
      int previousKey = l == 0 ? 0 : 1;
      for (size_t i = 0; i < line.bars.size(); ++i) {
        const Bar& bar = line.bars[i];
        // Moves the origin to the bar's left edge, so the positions below count from there.
        // PopOrigin must follow before x advances, or the offsets would add up.
        p.PushOrigin(x);
        p.BeginObject(flags, -1, 0);
        p.DrawMeasureRect(5, kBottom, 0, widths[i], false, false, false, false);
        p.EndObject(1);
        p.BeginObject(flags, -1, 0);
        int at = 500;
        if (bar.clef[s]) {
          const int clefStep = bar.clef[s] == 1 ? 0x8002 : 0x8006;
          // A clef change sits at 1200, between the bar line and the bar's first event at 3200.
          p.DrawClef(bar.clef[s], bar.smallClef ? 3200 - 1600 - 400 : at, clefStep, bar.smallClef);
          at += 2100;
        }
        if (bar.keyShown) {
          const int count = std::abs(bar.keyCount);
          const int* steps = bar.keyCount > 0 ? kSharpSteps[s] : kFlatSteps[s];
          const int cancel = std::abs(bar.cancelCount);
          const int* cancelSteps = bar.cancelCount > 0 ? kSharpSteps[s] : kFlatSteps[s];
          p.DrawKeySignature(at - 300, bar.keyCount > 0 ? kSharp : kFlat, cancel, cancelSteps, count, steps);
          // Leaves one staff space for each sign, naturals included. On the third line the clef
          // brings the position to 2600, and one natural and two flats bring it to 2600 + 3 * 640
          // + 300 = 4820 for the time signature.
          at += (count + cancel) * kSpace + 300;
          previousKey = bar.keyCount;
        }
        if (bar.timeNum) p.DrawTimeSignature(at, bar.timeNum, bar.timeDen, false);
        for (const Event& e : bar.events[s]) DrawEvent(p, e, s);
        if (bar.multiRest && s == 0) p.DrawMultiMeasureRest(widths[i] / 2, bar.multiRest);
        p.EndObject(1);
        p.PopOrigin();
        x += widths[i];
      }
      (void)previousKey;
    }
    // Bar lines, endings and repeat counts, through the line's first staff.
    p.SelectStaff(first);
    p.LoadStaffOrigin();
    p.BeginObject(flags, -1, 0);
    p.DrawBarline(1, true, false);
    int x = 0;
    for (size_t i = 0; i < line.bars.size(); ++i) {
      const Bar& bar = line.bars[i];
      p.PushOrigin(x);
      if (bar.leftBarline) p.DrawBarline(bar.leftBarline, i == 0, false);
      p.DrawBarlineBoxedText(i == 0, false, bar.ending, false);
      p.PopOrigin();
      x += widths[i];
      p.PushOrigin(x);
      const bool end = i + 1 == line.bars.size();
      // Looks one bar ahead: on the second line the third bar carries closesEnding, so the first
      // ending closes at x = 30500, where the second begins.
      const bool closes = i + 1 < line.bars.size() && line.bars[i + 1].closesEnding;
      p.DrawBarline(bar.rightBarline, false, end);
      p.DrawBarlineBoxedText(false, end, 0, closes || (bar.closesEnding && end));
      p.PopOrigin();
    }
    p.EndObject(1);
    p.EndObject(1);
  }
  // The registered page stays with the painter, so a caller can attach a surface again and go on
  // drawing.
  p.DetachDC();
}

}  // namespace cant::render::test
