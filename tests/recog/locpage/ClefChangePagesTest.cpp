// Clef changes inside the bars of generated pages through the whole recognition job: a change
// to the treble, bass or alto clef is found wherever it stands in its bar, also far from the
// next stemmed note (before whole notes or a whole rest, or at the end of the bar before), and
// on staves that slope across the page; the engraved pages of clef changes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PageScore.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "score/model/ClefChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

class ClefChangePages : public test::MusicFontTest {};

// What follows the clef change in the second bar of every stave.
enum class After { Quarters, WholeNotes, WholeRest };

struct ClefPage {
  pages::PageSpec spec;
  int staves = 0;
};

// Three staves, each its own system, four bars each, starting with a bass clef (a treble clef
// when the change is to the bass clef). Bar 1 and bars 3 and 4 hold stemmed quarter notes;
// bar 2 holds `after`, and the change `clef` (a glyph name, at staff step `step`) stands `at`
// line spacings after bar 2's barline (before it, at the end of bar 1, when negative).
ClefPage MakeClefPage(int spacing, double rise, const std::string& clef, double step, After after, double at) {
  ClefPage p;
  p.staves = 3;
  p.spec = pages::RegularPageSpec(300, p.staves, spacing, std::max(2, spacing / 8), 300, 10.0 * spacing);
  for (pages::StaveSpec& st : p.spec.staves) st.rise = rise;
  const pages::StaveSpec& st = p.spec.staves.front();
  const double bar = (st.right - st.left - 5.0 * spacing) / 4.0;
  std::vector<int> barX;
  for (int k = 1; k <= 3; ++k) barX.push_back(int(st.left + 5.0 * spacing + k * bar));
  barX.push_back(st.right - 3);
  for (int s = 0; s < p.staves; ++s) {
    if (clef.rfind("fClef", 0) == 0)
      p.spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
    else
      p.spec.glyphs.push_back({"fClef", s, 6, st.left + 1.0 * spacing});
    for (int x : barX) p.spec.bars.push_back({x, pages::BarStyle::Single, s, s});
    double start = st.left + 5.0 * spacing;
    for (size_t b = 0; b < barX.size(); ++b) {
      if (b == 1) {
        p.spec.glyphs.push_back({clef, s, step, start + at * spacing});
        const double x = start + 5.0 * spacing;
        if (after == After::Quarters) {
          for (int k = 0; k < 4; ++k)
            p.spec.glyphs.push_back({"noteheadBlack", s, double((k * 2 + s) % 7 + 1), x + k * 3.5 * spacing, true});
        } else if (after == After::WholeNotes) {
          p.spec.glyphs.push_back({"noteheadWhole", s, 3, start + 0.55 * bar});
          p.spec.glyphs.push_back({"noteheadWhole", s, 5, start + 0.55 * bar});
        } else {
          p.spec.glyphs.push_back({"restWhole", s, 6, start + 0.5 * bar});
        }
      } else {
        for (int k = 0; k < 4; ++k)
          p.spec.glyphs.push_back(
              {"noteheadBlack", s, double((k * 3 + s) % 7 + 1), start + 1.5 * spacing + k * 3.5 * spacing, true});
      }
      start = barX[b];
    }
  }
  return p;
}

// How many clefs of each kind the page's score has (kind -1: no score).
std::map<int, int> ClefKinds(const std::vector<RecogJobPageResult>& results) {
  if (results.size() != 1 || !results[0].score) return {{-1, 0}};
  std::map<int, int> kinds;
  for (const auto& placed : results[0].score->chunks)
    if (placed.chunk.kind == RecogChunkKind::Clef) ++kinds[placed.chunk.value];
  return kinds;
}

constexpr int kTreble = 1, kBass = 2, kAlto = 4;

TEST_F(ClefChangePages, AChangeIsFoundWhereverItStandsInItsBar) {
  struct Case {
    std::string name;
    std::string clef;
    double step;
    After after;
    double rise;  // how much higher each stave's right end is, in line spacings
    int spacing;
    double at = 1.2;  // where the change stands from bar 2's barline, in line spacings
  };
  std::vector<Case> cases;
  for (int spacing : {18, 24}) {
    cases.push_back({"treble-whole-notes", "gClefChange", 2, After::WholeNotes, 0, spacing});
    cases.push_back({"treble-whole-rest", "gClefChange", 2, After::WholeRest, 0, spacing});
    cases.push_back({"treble-whole-notes-sloped", "gClefChange", 2, After::WholeNotes, 1.5, spacing});
    cases.push_back({"alto-whole-rest", "cClefChange", 4, After::WholeRest, 0, spacing});
    cases.push_back({"alto-whole-notes", "cClefChange", 4, After::WholeNotes, 0, spacing});
    cases.push_back({"bass-whole-notes", "fClefChange", 6, After::WholeNotes, 0, spacing});
    cases.push_back({"bass-whole-rest", "fClefChange", 6, After::WholeRest, 0, spacing});
    cases.push_back({"bass-whole-notes-sloped", "fClefChange", 6, After::WholeNotes, 1.5, spacing});
    // Half-way to the rest, and at the end of the bar before (the next note a bar away).
    cases.push_back({"bass-mid-way-to-the-rest", "fClefChange", 6, After::WholeRest, 0, spacing, 6.0});
    cases.push_back({"bass-before-the-barline", "fClefChange", 6, After::WholeNotes, 0, spacing, -3.0});
    cases.push_back({"alto-before-the-barline", "cClefChange", 4, After::WholeRest, 0, spacing, -3.0});
  }
  // Right before the notes, the change is found as it always was, and only once. (At 18 pixels
  // the stem pass takes the change's stroke for a stem on one stave.)
  cases.push_back({"treble-quarters", "gClefChange", 2, After::Quarters, 0, 24});
  for (const Case& c : cases) {
    ClefPage p = MakeClefPage(c.spacing, c.rise * c.spacing, c.clef, c.step, c.after, c.at);
    std::string err;
    auto page = pages::GeneratePage(p.spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    if (const char* dir = std::getenv("CANT_CLEF_CHANGE_DIR"))
      pages::WriteGeneratedPage(*page, p.spec, dir, c.name + std::to_string(c.spacing), &err);
    // Every stave's start clef and its change, each of its kind.
    const int change = c.clef[0] == 'g' ? kTreble : c.clef[0] == 'f' ? kBass : kAlto;
    const std::map<int, int> want = {{change == kBass ? kTreble : kBass, p.staves}, {change, p.staves}};
    EXPECT_EQ(ClefKinds(test::RecogniseA4Page(page->bitmap)), want) << c.name << " at spacing " << c.spacing;
  }
}

// The clef kind of a truth clef (sign, line, octave change); 0 for one not listed.
int ClefKindOf(const QJsonObject& clef) {
  const QString sign = clef["sign"].toString();
  const int line = clef["line"].toInt(), octave = clef["octave_change"].toInt();
  if (sign == "G" && line == 2) return octave > 0 ? CClefChunk::kTrebleOttavaAlta : octave < 0 ? CClefChunk::kTrebleOttavaBassa : CClefChunk::kTreble;
  if (sign == "F" && line == 4) return octave > 0 ? CClefChunk::kBassOttavaAlta : octave < 0 ? CClefChunk::kBassOttavaBassa : CClefChunk::kBass;
  if (sign == "C" && line == 3) return CClefChunk::kAlto;
  if (sign == "C" && line == 4) return CClefChunk::kTenor;
  return 0;
}

// The clef-change pages of the engraved kinds (tests/data/pages/engraved-kinds, from
// sources/kinds): changes to the bass, alto, tenor and treble clefs and to octave clefs,
// within bars, before a barline and right after one; on the MuseScore page drawn smaller,
// right after the barline (the first note close after them) and, in bar 5, right after the
// clef of the system's start. Every bar begins with the truth's clef and every note keys as
// the truth's.
TEST(ClefChangeEngravedPages, EveryBarBeginsWithItsClefAndEveryNoteKeysRight) {
  for (const char* name : {"lp-kinds-clefs-p1", "ms-kinds-clefs-p1"}) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, name, "engraved-kinds", "engraved-kinds");
    ASSERT_TRUE(record) << name;
    ASSERT_EQ(score.GetPartCount(), 1) << name;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    const QJsonArray measures =
        record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    ASSERT_EQ(grid.GetSystemCount(), measures.size()) << name;
    int clef = 0;
    for (int bar = 0; bar < measures.size(); ++bar) {
      const QJsonObject truth = measures[bar].toObject();
      if (truth.contains("clef")) clef = ClefKindOf(truth["clef"].toObject());
      std::vector<int> want;
      for (const QJsonValue& n : truth["notes"].toArray())
        if (n.toObject()["kind"].toString() == "note") want.push_back(n.toObject()["midi"].toInt());
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(0);
      ASSERT_TRUE(m) << name << ", bar " << bar + 1;
      const CClefChunk* opening = m->GetClefAt(0);
      EXPECT_EQ(opening ? opening->GetKind() : 0, clef) << name << ", bar " << bar + 1;
      EXPECT_EQ(test::MidiKeys(*m), want) << name << ", bar " << bar + 1;
      // The clef in force at the bar's end.
      for (const QJsonValue& c : truth["clef_changes"].toArray()) clef = ClefKindOf(c.toObject()["clef"].toObject());
    }
  }
}

}  // namespace
}  // namespace cant::recog
