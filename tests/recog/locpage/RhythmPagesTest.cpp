// Rhythms drawn in the music font on generated staves of three sizes, through the recognition
// job and the merge into a score: every note and rest with its value, its augmentation dots,
// its voice and its onset in the bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PageScore.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog {
namespace {

// One note or rest: its staff step (0 the bottom line), its value (3 half, 4 quarter, 5
// eighth, 6 sixteenth) and its dots.
struct Item {
  bool rest = false;
  double step = 0;
  int value = 4;
  int dots = 0;
  bool sharp = false;
};
Item N(double step, int value, int dots = 0) { return {false, step, value, dots}; }
Item R(int value, int dots = 0) { return {true, 4.0, value, dots}; }

struct Line {
  std::vector<std::vector<Item>> bars;  // two bars of 4/4
  std::vector<std::string> want;        // each bar as BarText writes it
  // Time-signature digits drawn inside the bars: bar, the item they stand before (from 0),
  // numerator and denominator.
  struct Digits {
    size_t bar, before;
    int numerator, denominator;
  };
  std::vector<Digits> digits;
  // A clef drawn inside a bar: bar, the item it stands before, its glyph and its line's step.
  struct Clef {
    size_t bar, before;
    std::string glyph;
    double step;
  };
  std::vector<Clef> clefs;
  // A key signature after a double barline between the bars: sharps as +count, flats as
  // -count, 0 for none (a single barline).
  int keyChange = 0;
  // The time signature at the stave's start.
  int numerator = 4, denominator = 4;
  // The clef at the stave's start: its glyph and its line's step.
  std::string startClef = "gClef";
  double startClefStep = 2;
};

// The bar's time signature as "n/d", empty without one.
std::string TimeText(const CMeasure& m) {
  const CTimeSignatureChunk* time = m.GetTimeSignature();
  if (!time) return {};
  int32_t numerator = 0, denominator = 0;
  time->GetSignature(&numerator, &denominator);
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

class RhythmPages : public test::MusicFontTest {
 protected:
  // A time-signature number centred on x, its middle on row y; every digit of it side by side.
  static void DrawNumber(pages::PageBitmap& bitmap, int number, double sp, double x, double y) {
    const std::string digits = std::to_string(number);
    double width = 0;
    std::vector<double> widths;
    for (const char c : digits) {
      const auto b = font_->Bounds(std::string("timeSig") + c, 4 * sp);
      widths.push_back(b ? b->right - b->left : 0);
      width += widths.back();
    }
    double left = x - width / 2;
    for (size_t k = 0; k < digits.size(); ++k) {
      const std::string name = std::string("timeSig") + digits[k];
      const auto b = font_->Bounds(name, 4 * sp);
      font_->Draw(bitmap, name, 4 * sp, left - (b ? b->left : 0), y);
      left += widths[k];
    }
  }

  // Draws the lines on staves of `spacing` (each its own system: clef, 4/4, two bars), runs
  // the job, merges the page into a score and answers each bar's text, bars in order.
  static std::vector<std::string> Recognise(const std::vector<Line>& lines, int spacing,
                                            std::vector<std::string>* times = nullptr,
                                            std::vector<std::vector<int>>* clefs = nullptr,
                                            std::vector<int>* keys = nullptr,
                                            std::vector<int>* clefsInForce = nullptr) {
    const double sp = spacing;
    pages::PageSpec spec = pages::RegularPageSpec(300, int(lines.size()), sp, std::max(2, spacing / 8), 300, 10 * sp);
    for (int s = 0; s < int(lines.size()); ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({lines[size_t(s)].startClef, s, lines[size_t(s)].startClefStep, st.left + 1.0 * sp});
      const int middle = (st.left + 8 * spacing + st.right) / 2;
      spec.bars.push_back({middle, lines[size_t(s)].keyChange ? pages::BarStyle::Double : pages::BarStyle::Single, s, s});
      spec.bars.push_back({st.right - std::max(2, spacing / 6), pages::BarStyle::Single, s, s});
    }
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    EXPECT_TRUE(page) << err;
    if (!page) return {};
    std::vector<pages::ChordSpec> chords;
    for (int s = 0; s < int(lines.size()); ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      const pages::StaveTruth& truth = page->truth.staves[size_t(s)];
      const int middle = (st.left + 8 * spacing + st.right) / 2;
      const Line& line = lines[size_t(s)];
      // The key change's signs on the treble clef's steps, a space apart after the barline.
      static const double kSharpSteps[] = {8, 5, 9, 6, 3, 7, 4}, kFlatSteps[] = {4, 7, 3, 6, 2, 5, 1};
      const int signs = std::abs(line.keyChange);
      for (int k = 0; k < signs; ++k) {
        const double ax = middle + (1.0 + 1.1 * k) * sp;
        const double step = line.keyChange > 0 ? kSharpSteps[k] : kFlatSteps[k];
        font_->Draw(page->bitmap, line.keyChange > 0 ? "accidentalSharp" : "accidentalFlat", 4 * sp, ax,
                    truth.StepY(step, ax));
      }
      const double starts[2] = {st.left + 8.0 * sp, middle + (3.5 + 1.1 * signs) * sp};
      DrawNumber(page->bitmap, line.numerator, sp, st.left + 5.5 * sp, truth.StepY(6, st.left + 5.5 * sp));
      DrawNumber(page->bitmap, line.denominator, sp, st.left + 5.5 * sp, truth.StepY(2, st.left + 5.5 * sp));
      const double ends[2] = {middle - 1.0 * sp, st.right - 2.0 * sp};
      for (size_t b = 0; b < 2; ++b) {
        const std::vector<Item>& bar = lines[size_t(s)].bars[b];
        const double step = (ends[b] - starts[b]) / double(bar.size());
        for (size_t k = 0; k < bar.size(); ++k) {
          const Item& it = bar[k];
          const double x = starts[b] + double(k) * step;
          for (const Line::Digits& d : lines[size_t(s)].digits) {
            if (d.bar != b || d.before != k) continue;
            const double dx = x - 2.2 * sp;
            font_->Draw(page->bitmap, "timeSig" + std::to_string(d.numerator), 4 * sp, dx, truth.StepY(6, dx));
            font_->Draw(page->bitmap, "timeSig" + std::to_string(d.denominator), 4 * sp, dx, truth.StepY(2, dx));
          }
          for (const Line::Clef& c : lines[size_t(s)].clefs) {
            if (c.bar != b || c.before != k) continue;
            const double cx = x - 3.8 * sp;
            font_->Draw(page->bitmap, c.glyph, 4 * sp, cx, truth.StepY(c.step, cx));
          }
          if (!it.rest) {
            pages::ChordSpec c;
            c.stave = s;
            c.x = x;
            c.steps = {it.step};
            c.up = it.step < 4;
            c.head = it.value <= 3 ? "noteheadHalf" : "noteheadBlack";
            c.flags = std::max(0, it.value - 4);
            c.dots = it.dots;
            chords.push_back(c);
            if (it.sharp) {
              const double ax = x - 1.4 * sp;
              font_->Draw(page->bitmap, "accidentalSharp", 4 * sp, ax, truth.StepY(it.step, ax));
            }
            continue;
          }
          static const char* const kRests[] = {"restHalf", "restQuarter", "rest8th", "rest16th"};
          const auto ink = font_->Draw(page->bitmap, kRests[it.value - 3], 4 * sp, x, truth.StepY(it.step, x));
          EXPECT_TRUE(ink && ink->right > ink->left);
          if (!ink) return {};
          // The dots in the space above the middle line.
          for (int d = 0; d < it.dots; ++d)
            font_->Draw(page->bitmap, "augmentationDot", 4 * sp, ink->right + (0.5 + 0.7 * d) * sp, truth.StepY(5, x));
        }
      }
    }
    pages::StemmedTruth stems;
    EXPECT_TRUE(pages::DrawChords(*page, *font_, chords, stems, &err)) << err;

    std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
    CScore score;
    std::atomic<uint32_t> scoreIds{1};
    EXPECT_TRUE(MergePages(score, results, scoreIds, true));
    FinishScore(score, nullptr);
    std::vector<std::string> bars;
    if (score.GetPartCount() != 1) return bars;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    for (int c = 0; c < grid.GetSystemCount(); ++c)
      if (const CMeasure* m = grid.GetSystem(c)->GetMeasure(0)) {
        bars.push_back(test::BarText(*m));
        if (times) times->push_back(TimeText(*m));
        if (keys) keys->push_back(m->GetKeySignature() ? m->GetKeySignature()->GetMidiKey() : 0);
        if (clefsInForce) clefsInForce->push_back(m->GetClefAt(0) ? m->GetClefAt(0)->GetKind() : 0);
        if (clefs) {
          clefs->emplace_back();
          for (const CMeasureChunk* chunk : m->GetChunks())
            if (const auto* clef = dynamic_cast<const CClefChunk*>(chunk)) clefs->back().push_back(clef->GetKind());
        }
      }
    return bars;
  }

  static void Check(const std::vector<Line>& lines) {
    std::vector<std::string> want;
    for (const Line& l : lines) want.insert(want.end(), l.want.begin(), l.want.end());
    for (const int spacing : {14, 19, 24}) {
      SCOPED_TRACE("line spacing " + std::to_string(spacing));
      EXPECT_EQ(Recognise(lines, spacing), want);
    }
  }
};

// Dotted quarters and eighths: each note keeps its dot, and what follows it starts after it.
TEST_F(RhythmPages, DottedNotesKeepTheirDotsAndTheBarsTiming) {
  const Line dotted{{{N(3, 4, 1), N(3, 5), N(1, 4, 1), N(3, 5)},  //
                     {N(3, 5, 1), N(3, 6), N(1, 5, 1), N(3, 6), N(1, 3)}},
                    {"n4.@0 n5@3/8 n4.@1/2 n5@7/8", "n5.@0 n6@3/16 n5.@1/4 n6@7/16 n3@1/2"}};
  const Line rests{{{R(4, 1), N(3, 5), R(5, 1), N(3, 6), N(1, 4)},  //
                    {N(3, 4), R(3, 1)}},
                   {"r4.@0 n5@3/8 r5.@1/2 n6@11/16 n4@3/4", "n4@0 r3.@1/4"}};
  Check({dotted, rests});
}

// Rests after notes and after rests continue the voice they follow: c4 r8 g8 c4 r4.
TEST_F(RhythmPages, RestsAfterNotesContinueTheirVoice) {
  const Line line{{{N(5, 4), R(5), N(2, 5), N(5, 4), R(4)},  //
                   {N(2, 4), R(4), R(5), N(5, 5), R(4)}},
                  {"n4@0 r5@1/4 n5@3/8 n4@1/2 r4@3/4", "n4@0 r4@1/4 r5@1/2 n5@5/8 r4@3/4"}};
  Check({line});
}

// Eighths and sixteenths with their stems down: the flag at the stem's lower end is no note.
TEST_F(RhythmPages, DownStemFlagsMakeNoNoteAtTheirEnd) {
  const Line low{{{N(6, 5), N(5, 5), N(7, 6), N(6, 6), N(5, 5), N(8, 4), N(6, 4)},  //
                  {N(5, 6), N(7, 6), N(6, 5), N(4, 5, 1), N(6, 6), N(5, 4), N(7, 4)}},
                 {"n5@0 n5@1/8 n6@1/4 n6@5/16 n5@3/8 n4@1/2 n4@3/4",
                  "n6@0 n6@1/16 n5@1/8 n5.@1/4 n6@7/16 n4@1/2 n4@3/4"}};
  const Line high{{{N(9, 5), N(10, 5), N(11, 6), N(12, 6), N(9, 5), N(10, 4), N(8, 4)},  //
                   {N(11, 5), N(9, 5), N(10, 5), N(12, 5), N(8, 5, 1), N(9, 6), N(10, 4)}},
                  {"n5@0 n5@1/8 n6@1/4 n6@5/16 n5@3/8 n4@1/2 n4@3/4",
                   "n5@0 n5@1/8 n5@1/4 n5@3/8 n5.@1/2 n6@11/16 n4@3/4"}};
  Check({low, high});
}

// Time signatures of one and two digits at the stave's start, each line's two bars filled with
// notes of the signature's beat. Two-digit numbers are read from a line spacing of 19 pixels;
// the digits after a one are part of the signature, not a stroke of a bar before it.
TEST_F(RhythmPages, TimeSignaturesOfEveryDigitAreRead) {
  struct Case {
    int numerator, denominator, smallest;
  };
  const Case cases[] = {{2, 4, 14},  {3, 8, 14},  {6, 8, 14},  {5, 4, 14}, {7, 8, 14},  {9, 8, 14},
                        {3, 2, 14},  {14, 4, 14}, {10, 4, 14}, {12, 8, 19}, {5, 16, 19}, {13, 16, 19}};
  for (const Case& c : cases) {
    const std::string want = std::to_string(c.numerator) + "/" + std::to_string(c.denominator);
    SCOPED_TRACE(want);
    const int value = c.denominator == 2 ? 3 : c.denominator == 4 ? 4 : c.denominator == 8 ? 5 : 6;
    Line line;
    line.numerator = c.numerator;
    line.denominator = c.denominator;
    for (int b = 0; b < 2; ++b) {
      line.bars.emplace_back();
      for (int k = 0; k < c.numerator; ++k) line.bars.back().push_back(N(k % 2 ? 3 : 1, value));
    }
    for (const int spacing : {14, 19, 24}) {
      if (spacing < c.smallest) continue;
      SCOPED_TRACE("line spacing " + std::to_string(spacing));
      std::vector<std::string> times;
      Recognise({line}, spacing, &times);
      EXPECT_EQ(times, (std::vector<std::string>{want, want}));
    }
  }
}

// A time signature after a barline governs its bar; digits after the bar's first note are no
// time signature (here 2/4 drawn between two quarters of a 4/4 bar), and the bar keeps 4/4.
TEST_F(RhythmPages, TimeSignaturesStandBetweenTheBarlineAndTheBarsFirstNote) {
  Line line{{{N(3, 4), N(3, 4), N(3, 4), N(3, 4)}, {N(3, 4), N(3, 4), N(3, 4)}}, {}, {}};
  line.digits = {{0, 2, 2, 4}, {1, 0, 3, 4}};
  for (const int spacing : {14, 19, 24}) {
    SCOPED_TRACE("line spacing " + std::to_string(spacing));
    std::vector<std::string> times;
    Recognise({line}, spacing, &times);
    EXPECT_EQ(times, (std::vector<std::string>{"4/4", "3/4"}));
  }
}

// A sharpened note right after a barline is a note: the sharp's strokes and the stem beside them
// are no cut-time sign, and the bars keep the stave's 4/4.
TEST_F(RhythmPages, ASharpenedNoteAtABarsStartIsNoTimeSignature) {
  Item sharp = N(4, 4);
  sharp.sharp = true;
  Item sharpLow = N(3, 4);
  sharpLow.sharp = true;
  const Line line{{{N(3, 4), sharp, N(3, 4), sharpLow}, {sharp, N(5, 4), sharpLow, N(3, 4)}}, {}, {}};
  for (const int spacing : {14, 19, 24}) {
    SCOPED_TRACE("line spacing " + std::to_string(spacing));
    std::vector<std::string> times;
    const std::vector<std::string> bars = Recognise({line}, spacing, &times);
    EXPECT_EQ(times, (std::vector<std::string>{"4/4", "4/4"}));
    EXPECT_EQ(bars, (std::vector<std::string>{"n4@0 n4@1/4 n4@1/2 n4@3/4", "n4@0 n4@1/4 n4@1/2 n4@3/4"}));
  }
}

// Clef changes inside a bar, of every kind (octave clefs with their small 8 over or under the
// glyph among them), full size and the smaller size of a change: each bar holds the clefs
// drawn in it (the stave's own clef in the first), and no stroke of a clef makes a bar of its
// own.
TEST_F(RhythmPages, ClefChangesInsideASystemAreRead) {
  using K = CClefChunk::Kind;
  struct Case {
    std::vector<Line::Clef> clefs;
    std::vector<std::vector<int>> want;  // the clef kinds of each bar
  };
  const Case cases[] = {
      {{{1, 2, "fClef", 6}}, {{K::kTreble}, {K::kBass}}},
      {{{1, 2, "fClefChange", 6}}, {{K::kTreble}, {K::kBass}}},
      {{{1, 2, "cClef", 4}}, {{K::kTreble}, {K::kAlto}}},
      {{{1, 2, "cClef", 6}}, {{K::kTreble}, {K::kTenor}}},
      {{{1, 2, "cClef", 2}}, {{K::kTreble}, {K::kMezzoSoprano}}},
      {{{1, 2, "cClefChange", 4}}, {{K::kTreble}, {K::kAlto}}},
      {{{1, 2, "cClefChange", 6}}, {{K::kTreble}, {K::kTenor}}},
      {{{0, 2, "fClefChange", 6}, {1, 2, "gClefChange", 2}}, {{K::kTreble, K::kBass}, {K::kTreble}}},
      {{{0, 2, "fClef", 6}, {1, 2, "gClef", 2}}, {{K::kTreble, K::kBass}, {K::kTreble}}},
      {{{1, 2, "gClef8vb", 2}}, {{K::kTreble}, {K::kTrebleOttavaBassa}}},
      {{{1, 2, "gClef8va", 2}}, {{K::kTreble}, {K::kTrebleOttavaAlta}}},
      {{{1, 2, "fClef8vb", 6}}, {{K::kTreble}, {K::kBassOttavaBassa}}},
      {{{1, 2, "fClef8va", 6}}, {{K::kTreble}, {K::kBassOttavaAlta}}},
      {{{0, 2, "fClef8vb", 6}, {1, 2, "gClef8va", 2}}, {{K::kTreble, K::kBassOttavaBassa}, {K::kTrebleOttavaAlta}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clefs.back().glyph + " on step " + std::to_string(int(c.clefs.back().step)));
    Line line{{{N(3, 4), N(3, 4), N(3, 4), N(3, 4)}, {N(3, 4), N(3, 4), N(3, 4), N(3, 4)}}, {}, {}};
    line.clefs = c.clefs;
    for (const int spacing : {14, 19, 24}) {
      SCOPED_TRACE("line spacing " + std::to_string(spacing));
      std::vector<std::vector<int>> clefs;
      Recognise({line}, spacing, nullptr, &clefs);
      EXPECT_EQ(clefs, c.want);
    }
  }
}

// The clef at a stave's start, octave clefs with their small 8 over or under the glyph and the
// percussion clef among them: both bars have the clef's own kind in force.
TEST_F(RhythmPages, StartClefsOfEveryKindAreRead) {
  using K = CClefChunk::Kind;
  struct Case {
    std::string glyph;
    double step;
    int want;
  };
  const Case cases[] = {
      {"gClef", 2, K::kTreble},
      {"gClef8vb", 2, K::kTrebleOttavaBassa},
      {"gClef8va", 2, K::kTrebleOttavaAlta},
      {"fClef", 6, K::kBass},
      {"fClef8vb", 6, K::kBassOttavaBassa},
      {"fClef8va", 6, K::kBassOttavaAlta},
      {"unpitchedPercussionClef1", 4, K::kPercussion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    Line line{{{N(3, 4), N(3, 4), N(3, 4), N(3, 4)}, {N(3, 4), N(3, 4), N(3, 4), N(3, 4)}}, {}, {}};
    line.startClef = c.glyph;
    line.startClefStep = c.step;
    for (const int spacing : {14, 19, 24}) {
      SCOPED_TRACE("line spacing " + std::to_string(spacing));
      std::vector<int> clefs;
      Recognise({line}, spacing, nullptr, nullptr, nullptr, &clefs);
      EXPECT_EQ(clefs, (std::vector<int>{c.want, c.want}));
    }
  }
}

// An engraved page of octave clefs (tests/data/pages/engraved/lp-own-octave-clefs-p1): each
// kind at a system's start, then each as a change at a bar's start after the plain clef of
// its family, then two changes inside a wide bar, half a bar from the note after them. Every
// bar has its clef in force at its start.
TEST(OctaveClefPages, EveryOctaveClefOfTheEngravedPageIsInForce) {
  using K = CClefChunk::Kind;
  const std::vector<int> want = {
      K::kTrebleOttavaBassa, K::kTrebleOttavaBassa,                  //
      K::kTrebleOttavaAlta,  K::kTrebleOttavaAlta,                   //
      K::kBassOttavaBassa,   K::kBassOttavaBassa,                    //
      K::kBassOttavaAlta,    K::kBassOttavaAlta,                     //
      K::kTreble,            K::kTrebleOttavaBassa, K::kTrebleOttavaBassa,  //
      K::kBass,              K::kBassOttavaBassa,   K::kBassOttavaBassa,    //
      K::kTreble,            K::kTrebleOttavaAlta,  K::kTrebleOttavaAlta,   //
      K::kBass,              K::kBassOttavaAlta,    K::kBassOttavaAlta,     //
      K::kTreble,            K::kTrebleOttavaBassa,                         //
      K::kBass,              K::kBassOttavaBassa,                           //
  };
  CScore score;
  ASSERT_TRUE(test::RecogniseIntoScore(score, "lp-own-octave-clefs-p1"));
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  ASSERT_EQ(grid.GetSystemCount(), 24);
  std::vector<int> kinds;
  for (size_t bar = 0; bar < want.size(); ++bar) {
    const CMeasure* m = grid.GetSystem(int(bar))->GetMeasure(0);
    kinds.push_back(m && m->GetClefAt(0) ? m->GetClefAt(0)->GetKind() : 0);
  }
  EXPECT_EQ(kinds, want);
}

// The engraved percussion page (tests/data/pages/engraved/lp-own-percussion-p1): a drum stave
// with a percussion clef of two heavy bars and a one-line rhythm stave, both in common time.
// The time signature stands close after the clef's second bar and governs every bar.
TEST(PercussionPages, CommonTimeAfterAPercussionClefGovernsEveryBar) {
  CScore score;
  ASSERT_TRUE(test::RecogniseIntoScore(score, "lp-own-percussion-p1"));
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  ASSERT_EQ(grid.GetSystemCount(), 8);
  std::vector<std::string> times;
  for (int bar = 0; bar < grid.GetSystemCount(); ++bar) {
    const CMeasure* m = grid.GetSystem(bar)->GetMeasure(0);
    times.push_back(m ? TimeText(*m) : "no bar");
  }
  EXPECT_EQ(times, std::vector<std::string>(8, "4/4"));
}

// A key change after a double barline inside the system: the second bar takes the new key,
// sharps and flats, few and many.
TEST_F(RhythmPages, KeyChangesAfterADoubleBarlineAreRead) {
  for (const int key : {2, -3, 4, -2}) {
    SCOPED_TRACE("key " + std::to_string(key));
    Line line{{{N(3, 4), N(3, 4), N(3, 4), N(3, 4)}, {N(3, 4), N(3, 4), N(3, 4), N(3, 4)}}, {}, {}};
    line.keyChange = key;
    for (const int spacing : {14, 19, 24}) {
      SCOPED_TRACE("line spacing " + std::to_string(spacing));
      std::vector<int> keys;
      Recognise({line}, spacing, nullptr, nullptr, &keys);
      EXPECT_EQ(keys, (std::vector<int>{0, key}));
    }
  }
}

// A piano piece in 2/4 in C whose bass chords stand right after barlines with their stems
// down (tests/data/pages/engraved-kinds, both engravers): after the third barline of the
// MuseScore page the chord B2+F3 put its B on the step of a key signature's flat, its stem
// going on below it like a flat's, and the bass staff read one flat from there on (every B
// a B flat). Every note of the bass staff keys as printed.
TEST(KeyChangePages, AStemDownChordAfterABarlineIsNoFlat) {
  for (const char* name : {"ms-kinds-piano-chords-p1", "lp-kinds-piano-chords-p1"})
    test::ExpectEveryNoteOnItsKey(name, 2, 1);
}

// A piano piece in 2/4 in A with natural signs (tests/data/pages/engraved-kinds, engraved by
// MuseScore). The page's leftover glyphs are grown on a copy without stave lines: a natural
// whose bars lie on stave lines was grown as its left stroke alone, or, cut where the growing
// window ends above its foot, read as a flat: F natural after the barline of bar 5 read F
// sharp, C naturals in bars 2, 17 and 26 C sharp or B. The G naturals before the bass chords
// of bars 2 and 12 (read G sharp, grown whole, before the copy without lines too) are read.
// These bars key as printed.
TEST(AccidentalPages, NaturalsOnStaveLinesAreGrownWhole) {
  const std::vector<std::pair<int, int>> bars = {{0, 1}, {0, 4}, {0, 16}, {1, 1}, {1, 11}, {1, 25}};
  test::ExpectNotesOnTheirKeys("ms-kinds-piano-naturals-p1", 2, [&bars](int row, int bar) {
    return std::find(bars.begin(), bars.end(), std::make_pair(row, bar)) != bars.end();
  });
}

// A tenor-clef piece in 2/2 (tests/data/pages/engraved-kinds, both engravers): a bar of 4/2,
// then 2/2 again after the barline with a treble clef. Since a stave's ink threshold follows its
// real line weight the columns of the 2/2 on the MuseScore page took in the thin ends of its
// digits (and the clef set against them), the numbers' net read no number there, and 4/2 held
// to the end. Every bar has the time the page prints. (The LilyPond page is read with its
// staves tracked: projection takes the five stacked beams of its second bar's 128th notes for
// a stave of their own, a fault of staff detection this check is not about.)
TEST(TimeChangePages, TheTimeAfterABarOfFourTwoIsRead) {
  std::vector<std::string> want(11, "2/2");
  want[6] = "4/2";
  for (const char* name : {"ms-kinds-time-back-p1", "lp-kinds-time-back-p1"}) {
    CScore score;
    RecogSettings settings;
    settings.trackStaves = name[0] == 'l';
    ASSERT_TRUE(test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds", settings)) << name;
    ASSERT_EQ(score.GetPartCount(), 1) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    std::vector<std::string> times;
    for (int bar = 0; bar < grid.GetSystemCount(); ++bar) {
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(0);
      times.push_back(m ? TimeText(*m) : "no bar");
    }
    EXPECT_EQ(times, want) << name;
  }
}

// One part on three staves, treble, alto and bass (tests/data/pages/engraved-kinds, both
// engravers). On the LilyPond page the stem pass took the alto staff's key signature in the
// last system for the signs of the chord after it; taken as the ink of a clef change, it
// freed the gap back to the key signature for the clef-change search, which read a treble
// clef there: the system's alto bars came out in the treble clef. The middle staff keeps its
// alto clef in every bar, and the last bar keys as printed.
TEST(ClefChangeSearch, AKeySignatureTakenForANotesSignsIsNoClefChange) {
  for (const char* name : {"lp-kinds-three-staves-alto-p1", "ms-kinds-three-staves-alto-p1"}) {
    CScore score;
    ASSERT_TRUE(test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds")) << name;
    ASSERT_EQ(score.GetPartCount(), 1) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid.GetSystemCount(), 10) << name;
    std::vector<int> kinds;
    for (int bar = 0; bar < grid.GetSystemCount(); ++bar) {
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(1);
      kinds.push_back(m && m->GetClefAt(0) ? m->GetClefAt(0)->GetKind() : 0);
    }
    EXPECT_EQ(kinds, std::vector<int>(10, CClefChunk::kAlto)) << name;
  }
  test::ExpectNotesOnTheirKeys("lp-kinds-three-staves-alto-p1", 3, [](int row, int bar) { return row == 1 && bar == 9; });
}

}  // namespace
}  // namespace cant::recog
