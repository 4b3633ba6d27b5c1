// MusicXML files imported, laid out and drawn: where the marks the file places land on the page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/ProgressJob.h"
#include "files/musicxml/MusicXmlImporter.h"
#include "midi/model/MidiInstrument.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/TextChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/PageDrawing.h"
#include "support/TestEnv.h"

namespace {

class Document : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  IPropertiesOwner* GetProperties() override {
    return everyBarNumbered ? &numbering : CDetachedScoreDocument::GetProperties();
  }
  CMidiInstrumentList instruments{nullptr};
  // The document's settings as far as bar numbers go: every bar's number shown.
  bool everyBarNumbered = false;
  cant::render::test::CTestStore numbering;
};

struct ImportedPage {
  // Imports the file's text and lays it out as opening the file does.
  explicit ImportedPage(const std::string& xml, bool everyBarNumbered = false) {
    if (everyBarNumbered) {
      document.everyBarNumbered = true;
      document.numbering.Int(CSystemManager::kSettingFirstBarNumber, 1);
      document.numbering.Bool(8241, true);  // the first bar too
      document.numbering.Int(8243, 2);      // every bar
    }
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    InstallPagination();
    g_runJobsInline = true;
    score.SetDocument(&document);
    MusicXmlImporter importer(&score, nullptr);
    ok = importer.ImportBuffer(nullptr, xml.data(), xml.size()) != 0;
    error = importer.GetError();
    part = importer.GetPart();
    if (ok) {
      score.Repaginate(nullptr);
      score.Repaginate(nullptr);
    }
  }
  // Page 1 drawn on the surface at the zoom (1.05: 96 pixels an inch).
  void DrawOn(cant::render::IDrawSurface* surface, double zoom) const {
    cant::render::CScorePainter painter(&score.GetTextStyles());
    painter.SetZoom(zoom);
    painter.Reset(0);
    for (int32_t i = 0; i < part->GetPageCount(); ++i) part->GetPage(i)->AddMetrics(painter);
    painter.ComputeAverageStaffSpace();
    painter.AttachDC(surface, false, false);
    const layout_test::PrintHost host;
    part->GetPage(0)->Draw(painter, &host, nullptr);
    painter.DetachDC();
  }
  Document document;
  CScore score;
  CPart* part = nullptr;
  bool ok = false;
  std::string error;
};

// The ink of one recorded text or glyph run, drawn alone, in page device pixels.
cant::render::test::InkBox InkOf(const cant::render::RecordedCall& call) {
  using cant::render::RecordedCall;
  CPoint at = call.text.point;
  if (call.op == RecordedCall::Op::Glyphs && !call.glyphs.glyphs.empty())
    at = CPoint(int(call.glyphs.glyphs.front().x), int(call.glyphs.glyphs.front().y));
  constexpr int kHalf = 300;
  QImage image = cant::render::test::WhiteImage(2 * kHalf, 2 * kHalf);
  {
    QPainter qp(&image);
    qp.translate(kHalf - at.x, kHalf - at.y);
    cant::render::CQtDrawSurface surface(&qp);
    surface.SetTextColour(0);
    if (call.op == RecordedCall::Op::Glyphs)
      surface.Glyphs(call.glyphs);
    else
      surface.Text(call.text);
  }
  cant::render::test::InkBox ink = cant::render::test::FindInk(image);
  ink.left += at.x - kHalf, ink.right += at.x - kHalf, ink.top += at.y - kHalf, ink.bottom += at.y - kHalf;
  return ink;
}

// One text or glyph run drawn on the page: what it says and where its ink lies.
struct DrawnRun {
  std::string what;  // the text, or the glyph names joined by spaces
  cant::render::test::InkBox ink;
};

struct DrawnPage {
  std::vector<DrawnRun> runs;
  int staffTop = 0, staffBottom = 0;  // the first staff's top and bottom line
  std::vector<cant::render::RecordedCall> calls;

  // The runs that say `what` exactly, in drawing order.
  std::vector<DrawnRun> RunsOf(const std::string& what) const {
    std::vector<DrawnRun> out;
    for (const DrawnRun& r : runs)
      if (r.what == what) out.push_back(r);
    return out;
  }
  const DrawnRun* FirstRunStarting(const std::string& prefix) const {
    for (const DrawnRun& r : runs)
      if (r.what.rfind(prefix, 0) == 0) return &r;
    return nullptr;
  }
};

DrawnPage DrawRuns(const ImportedPage& page, double zoom = 2.0) {
  using cant::render::RecordedCall;
  cant::render::CRecordingSurface rec;
  page.DrawOn(&rec, zoom);
  DrawnPage out;
  out.calls = rec.Calls();
  std::vector<int> lines;
  for (const RecordedCall& call : rec.Calls()) {
    if (call.op == RecordedCall::Op::Text || call.op == RecordedCall::Op::Glyphs) {
      DrawnRun run;
      if (call.op == RecordedCall::Op::Text) {
        run.what = call.text.text;
      } else {
        for (const auto& g : call.glyphs.glyphs) run.what += (run.what.empty() ? "" : " ") + std::string(g.name);
      }
      run.ink = InkOf(call);
      out.runs.push_back(run);
    } else if (call.op == RecordedCall::Op::Polyline && call.points.size() == 3) {
      // A hairpin: its two lines from the point to the opening, with the pen's width.
      DrawnRun run;
      run.what = "hairpin";
      const int pen = std::max(1, call.pen.width);
      run.ink.empty = false;
      run.ink.left = run.ink.top = INT32_MAX;
      run.ink.right = run.ink.bottom = INT32_MIN;
      for (const CPoint& p : call.points) {
        run.ink.left = std::min(run.ink.left, p.x - pen / 2);
        run.ink.right = std::max(run.ink.right, p.x + pen - pen / 2);
        run.ink.top = std::min(run.ink.top, p.y - pen / 2);
        run.ink.bottom = std::max(run.ink.bottom, p.y + pen - pen / 2);
      }
      out.runs.push_back(run);
    } else if (call.op == RecordedCall::Op::Line && call.points.size() == 2 &&
               call.points[0].y == call.points[1].y) {
      // A level stroke (a dash of an octave line, an extender, a ledger line), with the pen's width.
      DrawnRun run;
      run.what = "level line";
      const int pen = std::max(1, call.pen.width);
      run.ink.empty = false;
      run.ink.left = std::min(call.points[0].x, call.points[1].x);
      run.ink.right = std::max(call.points[0].x, call.points[1].x) + 1;
      run.ink.top = call.points[0].y - pen / 2;
      run.ink.bottom = call.points[0].y + pen - pen / 2;
      out.runs.push_back(run);
    } else if ((call.op == RecordedCall::Op::FillSolidRect || call.op == RecordedCall::Op::FillRect) &&
               call.rect.Height() <= 3 && call.rect.Width() > 200 && lines.size() < 5) {
      lines.push_back(call.rect.top);  // the first row's five staff lines come first
    }
  }
  if (!lines.empty()) {
    out.staffTop = *std::min_element(lines.begin(), lines.end());
    out.staffBottom = *std::max_element(lines.begin(), lines.end());
  }
  return out;
}

bool Overlap(const cant::render::test::InkBox& a, const cant::render::test::InkBox& b) {
  return !a.empty && !b.empty && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Describe(const cant::render::test::InkBox& box) {
  return "[" + std::to_string(box.left) + "," + std::to_string(box.top) + " - " + std::to_string(box.right) + "," +
         std::to_string(box.bottom) + ")";
}

// A one-part file in 4/4 of one staff with the bars given.
std::string OneStaff(const std::string& bars) {
  return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
         "Lead</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>2"
         "</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time><clef>"
         "<sign>G</sign><line>2</line></clef></attributes>" +
         bars + "</measure></part></score-partwise>";
}

const std::string kWholeG =
    "<note><pitch><step>G</step><octave>4</octave></pitch><duration>8</duration><type>whole</type>";

struct PlacementCase {
  const char* name;
  std::string bar;
  std::string run;  // what the mark draws
  bool below;
};

TEST(ImportedMarksPage, MarksStandOnTheSideTheFilePlacesThem) {
  const std::vector<PlacementCase> cases = {
      {"dynamics below",
       "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type>"
       "</direction>" +
           kWholeG + "</note>",
       "dynamicPiano", true},
      {"dynamics above",
       "<direction placement=\"above\"><direction-type><dynamics><p/></dynamics></direction-type>"
       "</direction>" +
           kWholeG + "</note>",
       "dynamicPiano", false},
      {"dynamics placed by the element",
       "<direction><direction-type><dynamics placement=\"below\"><mf/></dynamics>"
       "</direction-type></direction>" +
           kWholeG + "</note>",
       "dynamicMezzo dynamicForte", true},
      {"words below",
       "<direction placement=\"below\"><direction-type><words>dolce</words></direction-type>"
       "</direction>" +
           kWholeG + "</note>",
       "dolce", true},
      {"words above",
       "<direction placement=\"above\"><direction-type><words>dolce</words></direction-type>"
       "</direction>" +
           kWholeG + "</note>",
       "dolce", false},
      {"words of two lines below",
       "<direction placement=\"below\"><direction-type><words>Solo over form\n</words><words>After solos\n"
       "</words></direction-type></direction>" +
           kWholeG + "</note>",
       "Solo over form", true},
      {"dynamics of a note below",
       kWholeG + "<notations><dynamics placement=\"below\"><f/></dynamics></notations>"
                 "</note>",
       "dynamicForte", true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPage page(OneStaff(c.bar));
    ASSERT_TRUE(page.ok) << page.error;
    const DrawnPage drawn = DrawRuns(page);
    ASSERT_LT(drawn.staffTop, drawn.staffBottom);
    const std::vector<DrawnRun> runs = drawn.RunsOf(c.run);
    ASSERT_EQ(runs.size(), 1u);
    const auto& ink = runs[0].ink;
    ASSERT_FALSE(ink.empty);
    if (c.below)
      EXPECT_GT(ink.top, drawn.staffBottom) << Describe(ink);
    else
      EXPECT_LT(ink.bottom, drawn.staffTop) << Describe(ink);
  }
}

struct ChordCase {
  const char* root;
  int alter;
  const char* kind;  // with its text
  const char* name;  // the letters before and after the accidental
  const char* after;
};

TEST(ImportedMarksPage, AChordSymbolsAccidentalKeepsClearOfItsLetters) {
  const std::vector<ChordCase> cases = {
      {"B", -1, "<kind text=\"m7\">minor-seventh</kind>", "B", "m7"},
      {"F", 1, "<kind text=\"dim\">diminished</kind>", "F", "dim"},
      {"E", -1, "<kind text=\"7\">dominant</kind>", "E", "7"},
      {"A", -1, "<kind text=\"\">major</kind>", "A", ""},
      {"C", 1, "<kind text=\"m\">minor</kind>", "C", "m"},
  };
  for (const ChordCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.alter < 0 ? "b" : "#") + c.after);
    const std::string harmony = "<harmony print-frame=\"no\"><root><root-step>" + std::string(c.root) +
                                "</root-step><root-alter>" + std::to_string(c.alter) + "</root-alter></root>" + c.kind +
                                "</harmony>";
    ImportedPage page(OneStaff(harmony + kWholeG + "</note>"));
    ASSERT_TRUE(page.ok) << page.error;
    for (const double zoom : {2.0, 1.05}) {
      SCOPED_TRACE(zoom);
      const DrawnPage drawn = DrawRuns(page, zoom);
      const std::string sign = c.alter < 0 ? "accidentalFlat" : "accidentalSharp";
      size_t at = drawn.runs.size();
      for (size_t i = 0; i < drawn.runs.size(); ++i)
        if (drawn.runs[i].what == sign) at = i;
      ASSERT_LT(at, drawn.runs.size());
      ASSERT_GT(at, 0u);
      const DrawnRun& accidental = drawn.runs[at];
      const DrawnRun& letter = drawn.runs[at - 1];
      EXPECT_EQ(letter.what, c.name);
      // A clear column between the two inks, at least.
      EXPECT_LT(letter.ink.right, accidental.ink.left) << Describe(letter.ink) << " " << Describe(accidental.ink);
      if (*c.after) {
        ASSERT_LT(at + 1, drawn.runs.size());
        const DrawnRun& rest = drawn.runs[at + 1];
        EXPECT_EQ(rest.what, c.after);
        EXPECT_LT(accidental.ink.right, rest.ink.left) << Describe(accidental.ink) << " " << Describe(rest.ink);
      }
    }
  }
}

// Two bars of whole notes, then one that opens with `start` and the long chord name G half
// diminished over quarter notes, then a bar of `bar`.
std::string Bars(const std::string& bar, const std::string& start) {
  std::string quarters;
  for (const char* step : {"A", "B", "C", "D"})
    quarters += std::string("<note><pitch><step>") + step + "</step><octave>" + (*step < 'C' ? "4" : "5") +
                "</octave></pitch><duration>2</duration><type>quarter</type></note>";
  const auto measure = [](int n) { return "</measure><measure number=\"" + std::to_string(n) + "\">"; };
  return bar + measure(2) + bar + measure(3) + start +
         "<harmony print-frame=\"no\"><root><root-step>G</root-step></root><kind text=\"m7b5\">"
         "half-diminished</kind></harmony>" +
         quarters + measure(4) + bar;
}

// Bars `from` to `to` of a whole note each, after the bar before.
std::string WholeBars(int from, int to) {
  std::string bars;
  for (int n = from; n <= to; ++n) bars += "</measure><measure number=\"" + std::to_string(n) + "\">" + kWholeG + "</note>";
  return bars;
}

struct ApartCase {
  const char* name;
  std::string bar;
  std::string first, second;  // what the two marks draw (a prefix of it; "#" a bar's number)
  bool everyBarNumbered = false;
  bool everyRun = false;  // every run of the one against every run of the other, not the first only
};

bool Says(const DrawnRun& run, const std::string& what) {
  if (what == "#") return !run.what.empty() && run.what.find_first_not_of("0123456789") == std::string::npos;
  return run.what.rfind(what, 0) == 0;
}

// Twenty bars of four quarter notes, each opening with the chord symbol C minor seventh: laid
// out again after the import, the lines break before other bars than at first (bars 12 and 18
// start lines at first, not in the end).
std::string ChordInEveryBar() {
  std::string bars;
  for (int n = 1; n <= 20; ++n) {
    if (n > 1) bars += "</measure><measure number=\"" + std::to_string(n) + "\">";
    bars += "<harmony print-frame=\"no\"><root><root-step>C</root-step></root><kind text=\"m7\">minor-seventh"
            "</kind></harmony>";
    for (int i = 0; i < 4; ++i)
      bars += "<note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><type>quarter</type></note>";
  }
  return bars;
}

TEST(ImportedMarksPage, MarksAtOnePlaceAreDrawnApart) {
  const std::string fast =
      "<direction placement=\"above\"><direction-type><words>Fast</words></direction-type>"
      "</direction>";
  const std::vector<ApartCase> cases = {
      {"two words",
       fast +
           "<direction placement=\"above\"><direction-type><words>Swing</words></direction-type>"
           "</direction>" +
           kWholeG + "</note>",
       "Fast", "Swing"},
      {"dynamics and a tempo",
       "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter"
       "</beat-unit><per-minute>120</per-minute></metronome></direction-type></direction>"
       "<direction placement=\"above\"><direction-type><dynamics><mp/></dynamics>"
       "</direction-type></direction>" +
           kWholeG + "</note>",
       "metNoteQuarterUp", "dynamicMezzo"},
      {"words and a chord symbol",
       fast +
           "<harmony print-frame=\"no\"><root><root-step>C</root-step></root>"
           "<kind text=\"7\">dominant</kind></harmony>" +
           kWholeG + "</note>",
       "Fast", "C7"},
      {"an ending and a chord symbol",
       Bars(kWholeG + "</note>", "<barline location=\"left\"><ending number=\"2\" type=\"start\"/></barline>"), " 2.",
       "Gm7"},
      {"dynamics under a low note",
       "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type></direction>"
       "<note><pitch><step>F</step><octave>3</octave></pitch><duration>8</duration><type>whole</type></note>",
       "noteheadWhole", "dynamicPiano"},
      {"two words below",
       "<direction placement=\"below\"><direction-type><words>dolce</words></direction-type></direction>"
       "<direction placement=\"below\"><direction-type><words>rit.</words></direction-type></direction>" +
           kWholeG + "</note>",
       "dolce", "rit."},
      {"a bar's number and a chord symbol", Bars(kWholeG + "</note>", ""), "3", "Gm7", true},
      {"every bar's number and chord symbol, the lines laid out again", ChordInEveryBar(), "#", "C", true, true},
      {"a coda sign and a chord symbol",
       Bars(kWholeG + "</note>",
            "<direction placement=\"above\"><direction-type><coda/></direction-type></direction>"),
       "coda", "Gm7"},
      {"a coda sign, a bar's number and a chord symbol",
       Bars(kWholeG + "</note>",
            "<direction placement=\"above\"><direction-type><coda/></direction-type></direction>"),
       "coda", "Gm7", true},
      {"a long text under one bar and a text under the next",
       "<direction placement=\"below\"><direction-type><words>After the solos, D.C. al Coda, then the coda"
       "</words></direction-type></direction>" +
           kWholeG + "</note></measure><measure number=\"2\"><direction placement=\"below\"><direction-type>"
                     "<words>rit.</words></direction-type></direction>" +
           kWholeG + "</note>" + WholeBars(3, 10),
       "After the solos", "rit."},
      {"a to-coda sign at a bar's end and a long chord name at the next bar's start",
       kWholeG + "</note><direction placement=\"above\"><direction-type><words>\xEE\x81\x88</words>"
                 "</direction-type><sound tocoda=\"coda\"/></direction></measure><measure number=\"2\">"
                 "<harmony print-frame=\"no\"><root><root-step>F</root-step></root><kind>suspended-fourth</kind>"
                 "</harmony>" +
           kWholeG + "</note>" + WholeBars(3, 10),
       "coda", "Fsus4", false, true},
      {"dynamics and a hairpin at one note",
       "<direction placement=\"below\"><direction-type><dynamics><p/></dynamics></direction-type>"
       "<direction-type><wedge type=\"crescendo\"/></direction-type></direction>"
       "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><type>half</type></note>"
       "<direction placement=\"below\"><direction-type><wedge type=\"stop\"/></direction-type></direction>"
       "<note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><type>half</type></note>",
       "dynamicPiano", "hairpin"},
  };
  for (const ApartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPage page(OneStaff(c.bar), c.everyBarNumbered);
    ASSERT_TRUE(page.ok) << page.error;
    const DrawnPage drawn = DrawRuns(page);
    if (!c.everyRun) {
      const DrawnRun* first = drawn.FirstRunStarting(c.first);
      const DrawnRun* second = drawn.FirstRunStarting(c.second);
      ASSERT_TRUE(first && second);
      EXPECT_FALSE(Overlap(first->ink, second->ink)) << Describe(first->ink) << " " << Describe(second->ink);
      continue;
    }
    size_t firsts = 0, seconds = 0;
    for (const DrawnRun& a : drawn.runs) {
      if (!Says(a, c.first)) continue;
      ++firsts;
      for (const DrawnRun& b : drawn.runs) {
        if (&a == &b || !Says(b, c.second)) continue;
        EXPECT_FALSE(Overlap(a.ink, b.ink)) << a.what << " " << Describe(a.ink) << " " << b.what << " "
                                            << Describe(b.ink);
      }
    }
    for (const DrawnRun& b : drawn.runs) seconds += Says(b, c.second) ? 1 : 0;
    EXPECT_GT(firsts, 0u);
    EXPECT_GT(seconds, 0u);
  }
}

// A coda raised over the chord symbol of a bar on a later line keeps clear of the line above:
// the staves stand apart by the room it needs.
TEST(ImportedMarksPage, ARaisedCodaKeepsClearOfTheLineAbove) {
  std::string bars = ChordInEveryBar();
  const std::string bar = "<measure number=\"14\">";
  bars.insert(bars.find(bar) + bar.size(),
              "<direction placement=\"above\"><direction-type><coda/></direction-type></direction>");
  ImportedPage page(OneStaff(bars), false);
  ASSERT_TRUE(page.ok) << page.error;
  const DrawnPage drawn = DrawRuns(page);
  const DrawnRun* coda = drawn.FirstRunStarting("coda");
  ASSERT_TRUE(coda);
  size_t lines = 0;
  for (const cant::render::RecordedCall& call : drawn.calls) {
    if ((call.op != cant::render::RecordedCall::Op::FillSolidRect &&
         call.op != cant::render::RecordedCall::Op::FillRect) ||
        call.rect.Height() > 3 || call.rect.Width() <= 200)
      continue;
    ++lines;
    cant::render::test::InkBox line;
    line.empty = false;
    line.left = call.rect.left, line.top = call.rect.top, line.right = call.rect.right, line.bottom = call.rect.bottom;
    EXPECT_FALSE(Overlap(coda->ink, line)) << Describe(coda->ink) << " " << Describe(line);
  }
  EXPECT_GE(lines, 10u);  // two lines of five staff lines at least
  for (const DrawnRun& run : drawn.runs)
    if (&run != coda && (Says(run, "notehead") || Says(run, "C"))) {
      EXPECT_FALSE(Overlap(coda->ink, run.ink)) << run.what << " " << Describe(run.ink);
    }
}

}  // namespace

namespace {

// The chord symbol C seventh suspended fourth with an added second (a name as long as a chord
// holds).
const std::string kLongChord =
    "<harmony print-frame=\"no\"><root><root-step>C</root-step></root><kind text=\"sus4\">suspended-fourth</kind>"
    "<degree><degree-value>7</degree-value><degree-alter>0</degree-alter><degree-type>add</degree-type></degree>"
    "<degree><degree-value>2</degree-value><degree-alter>0</degree-alter><degree-type>add</degree-type></degree>"
    "</harmony>";

std::string Harmony(const char* step, const char* kind, const char* text) {
  return std::string("<harmony print-frame=\"no\"><root><root-step>") + step + "</root-step></root><kind text=\"" +
         text + "\">" + kind + "</kind></harmony>";
}

std::string Quarter(const char* step) {
  return std::string("<note><pitch><step>") + step +
         "</step><octave>4</octave></pitch><duration>2</duration><type>quarter</type></note>";
}

// Long chord names, from the longest a chord holds, laid out narrow: their ink keeps clear of
// the chord symbols and marks at the next bar's start.
struct LongNameCase {
  const char* name;
  std::string bars;
};

TEST(ImportedMarksPage, ALongChordNameKeepsClearOfTheNextBarsMarks) {
  const std::string next = "</measure><measure number=\"2\">";
  const std::vector<LongNameCase> cases = {
      {"a long name on a bar's last beat, a chord at the next bar's start",
       Quarter("G") + Quarter("A") + Quarter("B") + kLongChord + Quarter("G") + next +
           Harmony("D", "minor-seventh", "m7") + kWholeG + "</note>" + WholeBars(3, 24)},
      {"a long name over a short bar, a chord and words at the next bar's start",
       kLongChord + kWholeG + "</note>" + next + Harmony("D", "minor-seventh", "m7") +
           "<direction placement=\"above\"><direction-type><words>Fast</words></direction-type></direction>" +
           kWholeG + "</note>" + WholeBars(3, 24)},
      {"long names on every beat of full bars",
       [] {
         std::string bars;
         for (int n = 1; n <= 12; ++n) {
           if (n > 1) bars += "</measure><measure number=\"" + std::to_string(n) + "\">";
           for (const char* step : {"G", "A", "B", "C"}) bars += kLongChord + Quarter(step);
         }
         return bars;
       }()},
      {"eighths with long names on the last one, a chord and a coda at the next bar's start",
       [] {
         std::string bars;
         for (int n = 1; n <= 12; ++n) {
           if (n > 1) bars += "</measure><measure number=\"" + std::to_string(n) + "\">";
           bars += Harmony("D", "minor-seventh", "m7");
           if (n == 5) bars += "<direction placement=\"above\"><direction-type><coda/></direction-type></direction>";
           for (int i = 0; i < 7; ++i)
             bars += "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type></note>";
           bars += kLongChord +
                   "<note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type></note>";
         }
         return bars;
       }()},
  };
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedPage page(OneStaff(c.bars), false);
    ASSERT_TRUE(page.ok) << page.error;
    for (const double zoom : {2.0, 1.05}) {
      SCOPED_TRACE(zoom);
      const DrawnPage drawn = DrawRuns(page, zoom);
      size_t longNames = 0;
      for (const DrawnRun& a : drawn.runs) {
        if (a.what != "C7sus4add2") continue;
        ++longNames;
        for (const DrawnRun& b : drawn.runs)
          if (&a != &b && (Says(b, "D") || Says(b, "C") || Says(b, "Fast") || Says(b, "coda")))
            EXPECT_FALSE(Overlap(a.ink, b.ink)) << b.what << " " << Describe(a.ink) << " " << Describe(b.ink);
      }
      EXPECT_GT(longNames, 0u);
    }
  }
}

struct TallStackCase {
  const char* name;
  std::string marks;                // put at bar 14's start, over its chord symbol
  std::vector<std::string> stacked;  // what they draw (a prefix of it)
};

// A tall stack of marks over the chord symbol of a bar on a later line keeps clear of the line
// above, as a raised coda does.
TEST(ImportedMarksPage, ATallStackOverTheStaffKeepsClearOfTheLineAbove) {
  const auto words = [](const char* text) {
    return std::string("<direction placement=\"above\"><direction-type><words>") + text +
           "</words></direction-type></direction>";
  };
  const std::vector<TallStackCase> cases = {
      {"three rows of words", words("Fast") + words("Swing") + words("Shout chorus"), {"Fast", "Swing", "Shout"}},
      {"an ending, words and a tempo",
       "<barline location=\"left\"><ending number=\"2\" type=\"start\"/></barline>" + words("Swing") +
           "<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
           "<per-minute>120</per-minute></metronome></direction-type></direction>" + words("Shout chorus"),
       {"Swing", "Shout", "metNoteQuarterUp"}},
  };
  for (const TallStackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bars = ChordInEveryBar();
    const std::string bar = "<measure number=\"14\">";
    bars.insert(bars.find(bar) + bar.size(), c.marks);
    ImportedPage page(OneStaff(bars), false);
    ASSERT_TRUE(page.ok) << page.error;
    const DrawnPage drawn = DrawRuns(page);
    std::vector<cant::render::test::InkBox> lines;
    for (const cant::render::RecordedCall& call : drawn.calls) {
      if ((call.op != cant::render::RecordedCall::Op::FillSolidRect &&
           call.op != cant::render::RecordedCall::Op::FillRect) ||
          call.rect.Height() > 3 || call.rect.Width() <= 200)
        continue;
      cant::render::test::InkBox line;
      line.empty = false;
      line.left = call.rect.left, line.top = call.rect.top, line.right = call.rect.right, line.bottom = call.rect.bottom;
      lines.push_back(line);
    }
    EXPECT_GE(lines.size(), 10u);  // two lines of five staff lines at least
    for (const std::string& what : c.stacked) {
      const DrawnRun* mark = drawn.FirstRunStarting(what);
      ASSERT_TRUE(mark) << what;
      for (const auto& line : lines)
        EXPECT_FALSE(Overlap(mark->ink, line)) << what << " " << Describe(mark->ink) << " " << Describe(line);
      for (const DrawnRun& run : drawn.runs)
        if (&run != mark && (Says(run, "notehead") || Says(run, "C") || Says(run, "stem")))
          EXPECT_FALSE(Overlap(mark->ink, run.ink)) << what << " " << run.what << " " << Describe(run.ink);
    }
  }
}

// A piano part of two staves whose beams and chords reach from one staff into the other.
std::string CrossStaffPiano() {
  const auto note = [](const std::string& step, int octave, int duration, const char* type, int voice, int staff,
                       const std::string& extra = "") {
    return "<note>" + std::string(extra.rfind("<chord/>", 0) == 0 ? "<chord/>" : "") + "<pitch><step>" + step +
           "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) +
           "</duration><voice>" + std::to_string(voice) + "</voice><type>" + type + "</type><staff>" +
           std::to_string(staff) + "</staff>" + (extra.rfind("<chord/>", 0) == 0 ? extra.substr(8) : extra) +
           "</note>";
  };
  const auto beam = [](const char* what) { return std::string("<beam number=\"1\">") + what + "</beam>"; };
  const auto rest = [](int duration, const char* type, int voice, int staff) {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration><voice>" + std::to_string(voice) +
           "</voice><type>" + type + "</type><staff>" + std::to_string(staff) + "</staff></note>";
  };
  const std::string backup = "<backup><duration>8</duration></backup>";
  return "<?xml version=\"1.0\"?><score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>"
         "Piano</part-name></score-part></part-list><part id=\"P1\">"
         // A beam begun on the upper staff that runs down into the lower one.
         "<measure number=\"1\"><attributes><divisions>2</divisions><key><fifths>0</fifths></key><time><beats>4"
         "</beats><beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line>"
         "</clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
         note("C", 5, 1, "eighth", 1, 1, beam("begin")) + note("G", 3, 1, "eighth", 1, 2, beam("continue")) +
         note("E", 3, 1, "eighth", 1, 2, beam("continue")) + note("C", 3, 1, "eighth", 1, 2, beam("end")) +
         note("C", 5, 4, "half", 1, 1) + backup + rest(8, "whole", 5, 2) +
         "</measure>"
         // A beam begun on the lower staff that runs up into the upper one.
         "<measure number=\"2\">" +
         rest(8, "whole", 1, 1) + backup + note("C", 3, 1, "eighth", 5, 2, beam("begin")) +
         note("E", 4, 1, "eighth", 5, 1, beam("continue")) + note("G", 4, 1, "eighth", 5, 1, beam("continue")) +
         note("C", 5, 1, "eighth", 5, 1, beam("end")) + note("C", 3, 4, "half", 5, 2) +
         "</measure>"
         // Chords across the two staves, beamed and alone.
         "<measure number=\"3\">" +
         note("E", 4, 1, "eighth", 1, 1, beam("begin")) + note("C", 3, 1, "eighth", 1, 2, "<chord/>") +
         note("F", 4, 1, "eighth", 1, 1, beam("end")) + note("D", 3, 1, "eighth", 1, 2, "<chord/>") +
         note("G", 4, 2, "quarter", 1, 1) + note("B", 2, 2, "quarter", 1, 2, "<chord/>") +
         note("A", 4, 4, "half", 1, 1) + backup + rest(8, "whole", 5, 2) +
         "</measure></part></score-partwise>";
}

// Every stem of a beam or chord across the staves of a piano part ends between the top
// line of the upper staff and the bottom line of the lower one (with room for ledger lines
// and beams outside): none runs out of the system.
TEST(ImportedMarksPage, CrossStaffStemsEndWithinTheirSystem) {
  ImportedPage page(CrossStaffPiano());
  ASSERT_TRUE(page.ok) << page.error;
  using cant::render::RecordedCall;
  cant::render::CRecordingSurface rec;
  page.DrawOn(&rec, 2.0);
  // The staff lines: the ten highest on the page, five to a staff of the one system.
  std::set<int> drawn;
  for (const RecordedCall& call : rec.Calls())
    if ((call.op == RecordedCall::Op::FillSolidRect || call.op == RecordedCall::Op::FillRect) &&
        call.rect.Height() <= 3 && call.rect.Width() > 200)
      drawn.insert(call.rect.top);
  ASSERT_GE(drawn.size(), 10u);
  const std::vector<int> lines(drawn.begin(), std::next(drawn.begin(), 10));
  const int space = lines[1] - lines[0];
  ASSERT_GT(space, 0);
  const int top = lines.front() - 6 * space, bottom = lines.back() + 6 * space;
  // The stems: narrow upright bars.
  int stems = 0;
  for (const RecordedCall& call : rec.Calls()) {
    if (call.op != RecordedCall::Op::FillSolidRect && call.op != RecordedCall::Op::FillRect) continue;
    CRect r = call.rect;
    r.NormalizeRect();
    if (r.Width() > 4 || r.Height() < space * 2) continue;
    ++stems;
    const std::string where = "stem at x " + std::to_string(r.left) + " from y " + std::to_string(r.top) + " to " +
                              std::to_string(r.bottom) + ", staves " + std::to_string(lines.front()) + " to " +
                              std::to_string(lines.back());
    EXPECT_GE(r.top, top) << where;
    EXPECT_LE(r.bottom, bottom) << where;
  }
  EXPECT_GE(stems, 14);
}

}  // namespace
namespace {

// A short song of 32 bars on one staff with an exported file's heading: a title, a composer,
// words of three lines and a tempo word over the first bar, and the copyright line at the
// page's foot that repeats the identification's rights. The texts over the first bar give
// the first line its room and no other; the copyright line stands once, under the first
// line, with room kept under it; one Letter page holds the song.
TEST(ImportedMarksPage, AShortSongWithItsHeadingStandsOnOnePage) {
  std::ifstream in(cant::test::TestDataDir() / "musicxml" / "fixtures" / "short-song.xml", std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xml.empty());
  ImportedPage page(xml);
  ASSERT_TRUE(page.ok) << page.error;
  EXPECT_EQ(page.part->GetPageCount(), 1);
  CSystemManager* grid = page.part->GetSystemManager();
  ASSERT_EQ(grid->GetSystemCount(), 32);
  const CMeasure* first = grid->GetSystem(0)->GetMeasure(0);
  const CMeasure* last = grid->GetSystem(31)->GetMeasure(0);
  EXPECT_GT(first->GetParam(CMeasure::kSpaceAbove), 2 * last->GetParam(CMeasure::kSpaceAbove));
  EXPECT_GT(first->GetParam(CMeasure::kSpaceBelow), last->GetParam(CMeasure::kSpaceBelow));
  int copyrights = 0;
  for (CMeasureChunk* chunk : first->GetChunks())
    if (auto* text = dynamic_cast<CTextChunk*>(chunk)) {
      const CTextLines lines = text->GetTextData();
      for (const std::string& line : lines.GetLines()) copyrights += line.rfind("Copyright", 0) == 0;
    }
  EXPECT_EQ(copyrights, 1);
  // Drawn, the copyright line keeps clear of the staff lines of the line under it.
  const DrawnPage drawn = DrawRuns(page);
  const DrawnRun* copyright = drawn.FirstRunStarting("Copyright");
  ASSERT_TRUE(copyright);
  int staffLines = 0;
  for (const cant::render::RecordedCall& call : drawn.calls) {
    if ((call.op != cant::render::RecordedCall::Op::FillSolidRect &&
         call.op != cant::render::RecordedCall::Op::FillRect) ||
        call.rect.Height() > 3 || call.rect.Width() <= 200)
      continue;
    ++staffLines;
    cant::render::test::InkBox line;
    line.empty = false;
    line.left = call.rect.left, line.top = call.rect.top, line.right = call.rect.right, line.bottom = call.rect.bottom;
    EXPECT_FALSE(Overlap(copyright->ink, line)) << Describe(copyright->ink) << " " << Describe(line);
  }
  EXPECT_GE(staffLines, 10);
}

}  // namespace

namespace {

// The directions of a sung line drawn where the file places them: the verses under the
// dynamics, hairpins and pedal marks beside the notes, and under none of the marks over the
// next line; an accent under its fermata, clear of it; no time ratio of a two-note tremolo
// shown.
TEST(ImportedMarksPage, DirectionsOfASungLineKeepClearOfItsVerses) {
  std::ifstream in(cant::test::TestDataDir() / "musicxml" / "fixtures" / "directions.xml", std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xml.empty());
  ImportedPage page(xml);
  ASSERT_TRUE(page.ok) << page.error;
  const DrawnPage drawn = DrawRuns(page);
  const std::set<std::string> syllables = {"Sing", "a",   "mer", "ry", "song", "of",   "the", "sum",
                                           "day,", "sing", "it", "loud", "and", "long", "day."};
  const std::vector<std::string> marks = {"dynamic", "hairpin", "keyboardPedal", "metNote", "coda",
                                          "segno",   "Refrain", "Verse",         "fermata", "artic"};
  size_t verses = 0, marked = 0;
  for (const DrawnRun& syllable : drawn.runs) {
    if (!syllables.count(syllable.what)) continue;
    ++verses;
    for (const DrawnRun& mark : drawn.runs)
      for (const std::string& kind : marks)
        if (Says(mark, kind)) {
          ++marked;
          EXPECT_FALSE(Overlap(syllable.ink, mark.ink))
              << syllable.what << " " << Describe(syllable.ink) << " " << mark.what << " " << Describe(mark.ink);
        }
  }
  EXPECT_EQ(verses, 16u);
  EXPECT_GT(marked, 0u);
  const DrawnRun* fermata = drawn.FirstRunStarting("fermataAbove");
  const DrawnRun* accent = drawn.FirstRunStarting("articAccentAbove");
  ASSERT_TRUE(fermata && accent);
  EXPECT_FALSE(Overlap(fermata->ink, accent->ink)) << Describe(fermata->ink) << " " << Describe(accent->ink);
  EXPECT_LT(fermata->ink.bottom, accent->ink.top + 1);
  EXPECT_TRUE(drawn.RunsOf("2:1").empty());
}

// A sung line with an octave line under its notes and a hairpin under the staff beside it: the
// verses stand under the octave line (it crossed the first verse), and the hairpin stands
// clear of the octave line and of the verses.
TEST(ImportedMarksPage, AnOctaveLineUnderASungStaffStaysOffItsVerses) {
  const std::string words[] = {"Hear", "the", "bells", "ring", "out", "so", "clear", "and",
                               "bright", "a", "cross", "the", "hills", "and", "far", "a"};
  std::string bars;
  for (int bar = 0; bar < 4; ++bar) {
    if (bar > 0) bars += "</measure><measure number=\"" + std::to_string(bar + 1) + "\">";
    if (bar == 0)
      bars += "<direction placement=\"below\"><direction-type><octave-shift type=\"up\" size=\"8\"/>"
              "</direction-type></direction>";
    if (bar == 1)
      bars += "<direction placement=\"below\"><direction-type><wedge type=\"crescendo\"/></direction-type>"
              "</direction>";
    for (int beat = 0; beat < 4; ++beat)
      bars += std::string("<note><pitch><step>") + "EFGA"[(bar + beat) % 4] +
              "</step><octave>3</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type>"
              "<lyric number=\"1\"><syllabic>single</syllabic><text>" +
              words[bar * 4 + beat] + "</text></lyric></note>";
    if (bar == 2)
      bars += "<direction placement=\"below\"><direction-type><octave-shift type=\"stop\" size=\"8\"/>"
              "</direction-type></direction><direction placement=\"below\"><direction-type><wedge "
              "type=\"stop\"/></direction-type></direction>";
  }
  ImportedPage page(OneStaff(bars));
  ASSERT_TRUE(page.ok) << page.error;
  const DrawnPage drawn = DrawRuns(page);
  const std::vector<DrawnRun> octave = drawn.RunsOf("8vb");
  ASSERT_EQ(octave.size(), 1u);
  const std::vector<DrawnRun> hairpins = drawn.RunsOf("hairpin");
  ASSERT_FALSE(hairpins.empty());
  size_t verses = 0;
  for (const DrawnRun& syllable : drawn.runs) {
    if (std::find(std::begin(words), std::end(words), syllable.what) == std::end(words)) continue;
    ++verses;
    EXPECT_FALSE(Overlap(syllable.ink, octave[0].ink)) << syllable.what << " " << Describe(syllable.ink);
    EXPECT_GT(syllable.ink.top, octave[0].ink.bottom) << syllable.what;
    for (const DrawnRun& hairpin : hairpins)
      EXPECT_FALSE(Overlap(syllable.ink, hairpin.ink)) << syllable.what << " " << Describe(hairpin.ink);
  }
  EXPECT_EQ(verses, 16u);
  // The octave line: its sign and the dashes level with the sign's middle.
  std::vector<DrawnRun> line = octave;
  const int middle = (octave[0].ink.top + octave[0].ink.bottom) / 2;
  for (const DrawnRun& run : drawn.RunsOf("level line"))
    if (std::abs(run.ink.top - middle) <= octave[0].ink.bottom - octave[0].ink.top) line.push_back(run);
  EXPECT_GT(line.size(), 3u);
  for (const DrawnRun& part : line) {
    for (const DrawnRun& hairpin : hairpins)
      EXPECT_FALSE(Overlap(hairpin.ink, part.ink)) << Describe(hairpin.ink) << " " << Describe(part.ink);
    for (const DrawnRun& syllable : drawn.runs)
      if (std::find(std::begin(words), std::end(words), syllable.what) != std::end(words))
        EXPECT_FALSE(Overlap(syllable.ink, part.ink)) << syllable.what << " " << Describe(part.ink);
  }
}

// A segno or coda sign at the start of a line stands over the line's first bar, right of its
// clef, not in the margin left of the staff.
TEST(ImportedMarksPage, ASignOpeningALineStandsOverItsFirstBar) {
  for (const char* sign : {"segno", "coda"}) {
    SCOPED_TRACE(sign);
    // A sign at every bar's start: some bars begin lines.
    const std::string direction =
        "<direction placement=\"above\"><direction-type><" + std::string(sign) + "/></direction-type></direction>";
    std::string bars = direction + kWholeG + "</note>";
    for (int n = 2; n <= 16; ++n)
      bars += "</measure><measure number=\"" + std::to_string(n) + "\">" + direction + kWholeG + "</note>";
    ImportedPage page(OneStaff(bars));
    ASSERT_TRUE(page.ok) << page.error;
    const DrawnPage drawn = DrawRuns(page);
    const std::vector<DrawnRun> clefs = drawn.RunsOf("gClef");
    ASSERT_GE(clefs.size(), 2u);
    size_t signs = 0;
    for (const DrawnRun& mark : drawn.runs) {
      if (mark.what != sign) continue;
      ++signs;
      // The clef of its line: the nearest under it.
      const DrawnRun* clef = nullptr;
      for (const DrawnRun& c : clefs)
        if (c.ink.top > mark.ink.bottom && (!clef || c.ink.top < clef->ink.top)) clef = &c;
      ASSERT_TRUE(clef) << Describe(mark.ink);
      EXPECT_GT(mark.ink.left, clef->ink.right) << Describe(mark.ink) << " " << Describe(clef->ink);
    }
    EXPECT_GE(signs, 12u);
  }
}

// A segno or coda written at a note inside its bar stands over that note (it stood on the
// bar's end, and at a line's end on the next line).
TEST(ImportedMarksPage, ASignWrittenAtANoteStandsOverIt) {
  for (const char* sign : {"segno", "coda"}) {
    SCOPED_TRACE(sign);
    const std::string direction =
        "<direction placement=\"above\"><direction-type><" + std::string(sign) + "/></direction-type></direction>";
    // Four bars of quarters; the sign before the third note of the second bar.
    std::string bars;
    for (int n = 1; n <= 4; ++n) {
      if (n > 1) bars += "</measure><measure number=\"" + std::to_string(n) + "\">";
      for (int beat = 0; beat < 4; ++beat) {
        if (n == 2 && beat == 2) bars += direction;
        bars += Quarter("G");
      }
    }
    ImportedPage page(OneStaff(bars));
    ASSERT_TRUE(page.ok) << page.error;
    const DrawnPage drawn = DrawRuns(page);
    std::vector<int> heads;
    for (const DrawnRun& run : drawn.runs)
      if (Says(run, "noteheadBlack")) heads.push_back(int(run.ink.CentreX()));
    std::sort(heads.begin(), heads.end());
    ASSERT_EQ(heads.size(), 16u);
    const DrawnRun* mark = drawn.FirstRunStarting(sign);
    ASSERT_TRUE(mark);
    // Nearer the second bar's third head than any other.
    const double x = mark->ink.CentreX();
    const auto nearest = std::min_element(heads.begin(), heads.end(), [x](int a, int b) {
      return std::abs(a - x) < std::abs(b - x);
    });
    EXPECT_EQ(nearest - heads.begin(), 6) << x;
  }
}

}  // namespace
