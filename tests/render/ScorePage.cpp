/*
 * Builds a two-staff piano part in memory from a table of bars, paginates it, and draws one of its
 * pages onto a surface or into an image. The PianoScore constructor turns the table into a grid of
 * columns, then adds barlines, time signatures and clefs, then keys, then notes, and computes
 * vertical times and pagination once all of that stands. New objects take their ids from the one
 * counter in the document, so the document is attached to the score before anything else is made.
 * The drawing functions only read the finished part, and register its pages on the painter afresh
 * on each call.
 */
#include "render/ScorePage.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::render::test {
namespace {

constexpr int32_t kSharp = 0x80;
constexpr int32_t kFlat = 0x20;
constexpr int32_t kNatural = 0x08;
// 0x700 / 256 gives 7 staff steps, and two steps make one space.
constexpr int32_t kStemLength = 0x700;  // three and a half spaces, in 1/256 steps

// One chord or rest: duration code, note steps (none: a rest), accidentals, dots, stem up,
// a mark above or below (articulation byte + 1), fermata (-1 above, 1 below).
struct Event {
  // The rows in Bars() fill these fields by position, so a new field belongs at the end. Codes
  // count up as notes get shorter: 2 is a whole note, 3 a half, 4 a quarter.
  int32_t code;
  // Steps count lines and spaces from 0x8000, the bottom line: 0x8002 is the second line, 0x7FFE
  // the first ledger line below the staff.
  std::vector<int32_t> steps;
  // Runs parallel to steps. It may be shorter, and a 0 also leaves that head without an
  // accidental.
  std::vector<int32_t> accidentals = {};
  int32_t dots = 0;
  bool up = true;
  int32_t above = 0;
  int32_t below = 0;
  int32_t fermata = 0;
};

struct Bar {
  std::vector<Event> staves[2];
  int32_t clef[2] = {0, 0};  // a clef kind opening the bar (0: none)
  int32_t key = 0;           // a key beginning here: sharps positive, flats negative (99: none)
  // The constructor looks at key only when this is set.
  bool keyChange = false;
  // A zero numerator lets the time signature of the bars before run on.
  int32_t timeNum = 0, timeDen = 0;
  int32_t rightKind = CBarlineChunk::kSingle;
  // A bit mask: 0x1 is the first ending, 0x2 the second.
  uint32_t endings = 0;  // endings starting at the bar's left barline
  bool closesEnding = false;
  // Whatever the count, the bar stays a single column of the grid.
  int32_t multiRest = 1;
};

// Returns the bars in reading order, one per grid column. Their number must equal the sum of
// kLineBars (4 + 4 + 3 = 11), because the column widths are made from kLineBars while the filling
// loops run over this list.
std::vector<Bar> Bars() {
  std::vector<Bar> bars;
  auto add = [&](Bar b) { bars.push_back(std::move(b)); };
  // Line 1: G major, 4/4.
  {
    Bar b;
    b.clef[0] = CClefChunk::kTreble;
    b.clef[1] = CClefChunk::kBass;
    b.key = 1;
    b.keyChange = true;
    b.timeNum = 4;
    b.timeDen = 4;
    // The first event reads: quarter, head on the second line, no accidentals, no dots, stem up,
    // no marks, fermata above.
    b.staves[0] = {{4, {0x8002}, {}, 0, true, 0, 0, -1},
                   {4, {0x8004}, {}, 0, false, 0, 1},
                   {3, {0x8002, 0x8004, 0x8006}, {}, 1, false, 2}};
    b.staves[1] = {{2, {0x8000, 0x8004}}};
    b.rightKind = CBarlineChunk::kRightRepeat;
    add(b);
  }
  {
    Bar b;
    b.staves[0] = {{5, {0x800C}, {}, 0, false},
                   {5, {0x800A}, {}, 0, false},
                   {4, {0x8007}, {kNatural}, 1, false, 2},
                   {5, {0x8006}, {}, 0, false},
                   {4, {0x8005}, {}, 0, false, 0, 5}};
    b.staves[1] = {{3, {0x7FFE}}, {4, {}}, {4, {0x8003, 0x8005}, {kSharp, 0}, 0, false}};
    add(b);
  }
  {
    Bar b;
    b.staves[0] = {{6, {0x8001}}, {6, {0x8002}}, {7, {0x8003}, {kSharp}}, {3, {}}, {4, {0x7FFD, 0x8001}, {kFlat, 0}}};
    b.staves[1] = {{2, {}}};
    add(b);
  }
  {
    Bar b;
    b.staves[0] = {{3, {0x8004, 0x8006}, {}, 1, false, 0, 0, -1}, {4, {0x8003}}};
    b.staves[1] = {{2, {0x7FFC, 0x8000}, {}, 0, true, 0, 0, 1}};
    add(b);
  }
  // Line 2: 3/4, a first and a second ending.
  {
    Bar b;
    b.timeNum = 3;
    b.timeDen = 4;
    b.staves[0] = {{8, {0x8004}, {}, 0, false}, {9, {0x8005}, {}, 0, false}, {4, {0x8009}, {kFlat}, 0, false, 3}};
    b.staves[1] = {{3, {0x8002}, {}, 1, true, 0, 4}};
    add(b);
  }
  {
    Bar b;
    b.endings = 0x1;
    b.rightKind = CBarlineChunk::kRightRepeat;
    b.staves[0] = {{4, {0x8006}, {}, 0, false, 0, 1}, {4, {0x8005}, {}, 0, false}, {4, {0x8004}, {}, 0, false}};
    b.staves[1] = {{5, {}}, {5, {0x8004}, {}, 0, false}, {3, {0x8001}}};
    add(b);
  }
  {
    Bar b;
    b.endings = 0x2;
    b.rightKind = CBarlineChunk::kDouble;
    b.closesEnding = true;
    b.staves[0] = {{3, {0x8002}, {}, 1}};
    b.staves[1] = {{3, {0x7FFD, 0x8000}, {}, 1}};
    add(b);
  }
  {
    Bar b;
    // Both staves stay empty, so FillMeasure adds no events here.
    b.multiRest = 4;
    add(b);
  }
  // Line 3: two flats, every rest, a clef change, the final barline.
  {
    Bar b;
    b.key = -2;
    b.keyChange = true;
    b.timeNum = 4;
    b.timeDen = 4;
    b.staves[0] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}};
    // The zeros keep the accidentals in step with the heads: only the middle head, 0x8003, gets
    // the natural.
    b.staves[1] = {{7, {}}, {8, {}}, {9, {}}, {4, {0x8001, 0x8003, 0x8005}, {0, kNatural, 0}}};
    add(b);
  }
  {
    Bar b;
    b.clef[1] = CClefChunk::kTreble;
    b.staves[0] = {{4, {0x8000}, {}, 0, true, 0, 1}, {4, {0x7FFE}}, {3, {0x7FFC, 0x7FFE}, {0, kSharp}}};
    b.staves[1] = {{4, {0x8004}, {}, 0, false}, {4, {0x8006}, {}, 0, false}, {3, {0x8008}, {}, 0, false}};
    add(b);
  }
  {
    Bar b;
    b.rightKind = CBarlineChunk::kFinal;
    b.staves[0] = {{2, {0x7FFF, 0x8003}, {}, 0, true, 0, 0, -1}};
    b.staves[1] = {{2, {0x8002, 0x8006}, {}, 0, true, 0, 0, 1}};
    add(b);
  }
  return bars;
}

// Bars per line and the lines' left indents (the first line leaves room for the names).
constexpr int32_t kLineBars[3] = {4, 4, 3};
// Each indent is taken off the line's usable width and then set on the line's first system, so
// both uses must read the same value.
constexpr int32_t kLineIndent[3] = {5200, 2600, 2600};

// Objects made without an undo step take their ids from the document.
void FillMeasure(CMeasure* m, const std::vector<Event>& events, std::atomic<uint32_t>& ids) {
  // Four events land at 0x0E00, 0x2A00, 0x4600 and 0x6200. With no events the loop never runs, so
  // the division by n cannot meet a zero.
  const int32_t n = static_cast<int32_t>(events.size());
  for (int32_t i = 0; i < n; ++i) {
    const Event& e = events[size_t(i)];
    // Evenly spread, leaving the bar's end clear for dots and the barline.
    const int32_t position = (2 * i + 1) * 0x7000 / (2 * n);
    auto* event = dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++ids, 0));
    if (!event) continue;
    if (e.steps.empty()) {
      auto* rest = dynamic_cast<CRestChunk*>(DoInsertDurationChunk(event, 0, CRestChunk::kTag, e.code, ++ids));
      if (rest && e.dots) rest->SetDots(e.dots);
      continue;
    }
    auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, e.code, ++ids));
    if (!stem) continue;
    // The direction first: the heads take their side of the stem from it.
    stem->SetStoredLength(e.up ? kStemLength + std::max(0, e.code - 6) * 0x100
                               : -(kStemLength + std::max(0, e.code - 6) * 0x100));
    // Each step becomes a head on the same stem, its word being the step with 0x80000 set: step
    // 0x8002 gives 0x88002.
    for (size_t k = 0; k < e.steps.size(); ++k) {
      CNoteChunk* note = DoInsertNote(stem, ++ids);
      if (note) note->SetPitchWordUndoable(nullptr, 0x80000u | uint32_t(e.steps[k]), false);
      if (note && k < e.accidentals.size() && e.accidentals[k]) note->SetAccidentalRaw(e.accidentals[k]);
    }
    if (e.dots) stem->SetDots(e.dots);
    if (e.above || e.below) {
      // The marks are written back as a whole set, so the present ones are read first and only the
      // named bytes changed. The fields count from 1 to leave 0 for none: above = 2 writes 0xFF to
      // byte 1, below = 1 writes 1 to byte 0.
      CStemArticulations marks = stem->GetArticulations();
      if (e.above) marks.bytes[size_t(e.above - 1)] = 0xFF;
      if (e.below) marks.bytes[size_t(e.below - 1)] = 1;
      stem->SetArticulations(marks);
    }
    if (e.fermata) stem->SetFermata(e.fermata);
    // Comes last, when heads, dots and marks are all on the stem. Rests have left the loop body
    // before this.
    event->Relayout();
  }
}

}  // namespace

CPianoDocument::CPianoDocument() {
  m_settings.CreatePreferenceSet(false);
  m_settings.AddInt(CSystemManager::kSettingFirstBarNumber, false, 1);
  m_settings.AddInt(8240, false, 0);  // part names, then abbreviations
  m_settings.AddInt(8244, false, 0);  // page numbers on every page
  m_settings.AddInt(8245, false, 2);
  m_settings.AddInt(8246, false, 1);
  m_settings.AddInt(8300, false, 1);
  m_settings.AddBool(8241, false, true);  // the first bar numbered
  m_settings.AddInt(8243, false, 0);      // no bar numbers unless a test asks
  m_settings.AddInt(8254, false, 0);      // clefs on every line
  m_settings.AddInt(8247, false, 0);      // lyrics shown and printed
  m_settings.AddInt(8248, false, 0);      // cross-staff lines solid
  m_settings.AddInt(8194, false, 0);      // chord symbols: name and fretboard
  m_settings.AddBool(8196, false, false); // short chord names
  m_settings.AddInt(8201, false, 100);    // chord name size
  m_settings.AddInt(8203, false, 100);    // fretboard size
  m_settings.CreateInternalSet(false);
}

PianoScore::PianoScore() {
  // The chunks further down are created by tag, so their classes are registered before any is
  // made.
  RegisterEventChunkClasses();
  InstallPagination();
  score.SetDocument(&document);
  score.SetTitle("Sonatina");
  score.SetComposer("Anonymous");
  part = new CPart(++document.counter);
  part->InitForBuild(&score);
  part->SetParam(CPart::kParamTitleFlag, 1);
  part->SetParam(CPart::kParamComposerFlag, 1);
  score.AddPart(part);
  const std::vector<Bar> bars = Bars();
  // Widths that fill each line exactly on the part's first template.
  CPartPageTemplates templates;
  templates.FromRecord(part->GetPageTemplates());
  // Integer division can leave a remainder, which goes to the line's first bar so that the widths
  // add up exactly. A usable width of 20003 over four bars gives 5003, 5000, 5000, 5000.
  const int32_t content = templates.GetTemplate(0).ContentWidth();
  std::vector<int32_t> widths;
  for (int32_t l = 0; l < 3; ++l) {
    const int32_t usable = content - kLineIndent[l];
    for (int32_t b = 0; b < kLineBars[l]; ++b)
      widths.push_back(usable / kLineBars[l] + (b == 0 ? usable % kLineBars[l] : 0));
  }
  CSystemManager* grid =
      cant::test::FillScoreGrid(*part, 2, widths, std::vector<int32_t>(widths.size(), 1), document.counter);
  grid->RenumberBars();
  CStaff* treble = grid->GetStaff(0);
  CStaff* bass = grid->GetStaff(1);
  treble->SetNamesRaw("Piano", "Pno.");
  treble->SetBracketingRaw(256 | 512);
  bass->SetBracketingRaw(256 | 1024);
  // Index of each line's first column: 0, 4, then 8.
  int32_t column = 0;
  for (int32_t l = 0; l < 3; ++l) {
    CSystem* first = grid->GetSystem(column);
    first->SetParam(1, kLineIndent[l]);
    first->SetParam(3, 300);
    column += kLineBars[l];
  }
  // Kept across the loop so that one signature object covers a run of bars: columns 0 to 3 join
  // the first 4/4, 4 to 7 the 3/4, and 8 to 10 the second 4/4.
  CTimeSignatureChunk* time = nullptr;
  for (size_t c = 0; c < bars.size(); ++c) {
    const Bar& bar = bars[c];
    CSystem* system = grid->GetSystem(int32_t(c));
    if (bar.timeNum) {
      time = new CTimeSignatureChunk(++document.counter);
      time->SetSignature(bar.timeNum, bar.timeDen, true);
    }
    if (time) time->AddSystem(system, true);
    system->SetMultiRestCount(bar.multiRest);
    if (CBarlineChunk* right = system->GetRightBarline()) right->SetParam(CBarlineChunk::kParamKind, bar.rightKind);
    if (CBarlineChunk* left = system->GetLeftBarline()) {
      if (bar.endings) left->SetEndingNumbersRaw(bar.endings);
    }
    // An ending starts on a left barline but is closed on the right one.
    if (bar.closesEnding)
      if (CBarlineChunk* right = system->GetRightBarline()) right->SetEndingEndRaw(true);
    for (int32_t s = 0; s < 2; ++s) {
      CMeasure* m = system->GetMeasure(s);
      if (bar.clef[s])
        if (CClefChunk* clef = DoInsertClef(m, 0, ++document.counter)) clef->SetKind(bar.clef[s]);
    }
  }
  // Run once per staff after the loop, so that the bass staff's change to treble in column 9 is
  // already in place.
  for (int32_t s = 0; s < 2; ++s) grid->GetStaff(s)->UpdateClefChain();
  for (size_t c = 0; c < bars.size(); ++c) {
    const Bar& bar = bars[c];
    // The sign of key picks the kind and its size the count: 1 is one sharp, -2 is two flats. Both
    // staves get the same key.
    if (!bar.keyChange) continue;
    for (int32_t s = 0; s < 2; ++s)
      grid->GetSystem(int32_t(c))->GetMeasure(s)->SetKeySignatureUndoable(
          nullptr, std::abs(bar.key), bar.key > 0 ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, false);
  }
  for (size_t c = 0; c < bars.size(); ++c)
    for (int32_t s = 0; s < 2; ++s) FillMeasure(grid->GetSystem(int32_t(c))->GetMeasure(s), bars[c].staves[s], document.counter);
  // Needs the events of both staves, so it follows the filling, and pagination follows it.
  for (size_t c = 0; c < bars.size(); ++c) grid->GetSystem(int32_t(c))->ComputeVerticalTimes();
  PaginatePart(*part, false);
}

// Members go in reverse order of declaration, so the score is destroyed while the document it
// points to still exists. The part is not deleted here; it was handed to the score by AddPart.
PianoScore::~PianoScore() = default;

// All pages are registered even though one is drawn, since the page rectangle and the average
// staff space are asked of the painter afterwards. If n is past the last page, the function
// returns with the metrics registered and no surface attached.
void DrawPartPage(const CPart& part, CScorePainter& painter, IDrawSurface* surface, double zoom, size_t n) {
  const COutputHost host;
  painter.SetZoom(zoom);
  painter.Reset(0);
  std::vector<CPageLayout*> pages;
  for (int32_t i = 0; i < part.GetPageCount(); ++i) pages.push_back(part.GetPage(i));
  for (CPageLayout* page : pages) page->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  if (n >= pages.size()) return;
  painter.AttachDC(surface, false, false);
  // The clip is the page's own full rectangle, in the painter's coordinates.
  const CRect clip = painter.GetPageRectWithGap(static_cast<int>(n));
  pages[n]->Draw(painter, &host, &clip);
  painter.DetachDC();
}

void DrawPianoPage(const PianoScore& piano, CScorePainter& painter, IDrawSurface* surface, double zoom, size_t n) {
  DrawPartPage(*piano.part, painter, surface, zoom, n);
}

// The pages are registered here first because the image's size must be known before there is a
// surface. DrawPianoPage then resets the painter and registers them again.
QImage PianoPageImage(const PianoScore& piano, double zoom, size_t n) {
  CScorePainter painter(&piano.score.GetTextStyles());
  painter.SetZoom(zoom);
  painter.Reset(0);
  for (int32_t i = 0; i < piano.part->GetPageCount(); ++i) piano.part->GetPage(i)->AddMetrics(painter);
  const CRect rect = painter.GetPageRectWithGap(static_cast<int>(n));
  // At least one pixel each way, because an image of zero size is null in Qt and cannot be painted
  // on.
  QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter qp(&image);
  // Shifts the page's top left corner, at rect.left and rect.top, to pixel 0, 0 of the image.
  qp.translate(-rect.left, -rect.top);
  {
    // The surface holds a pointer to qp, so its block closes before qp is ended.
    CQtDrawSurface surface(&qp);
    DrawPianoPage(piano, painter, &surface, zoom, n);
  }
  qp.end();
  return image;
}

}  // namespace cant::render::test
