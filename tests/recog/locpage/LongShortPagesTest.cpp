// The page of very long and very short values (tests/data/pages/engraved-kinds, kind
// "long-short"), as LilyPond and MuseScore engrave it, through the recognition job: the
// values that come into the page score.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "EngravedPageJob.h"
#include "PageScore.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "score/tree/SystemManager.h"
#include "score/tree/System.h"
#include "score/tree/Score.h"
#include "score/tree/Part.h"

namespace cant::recog {
namespace {

// The stems (or the rests) of each bar column of the page's first staff, left to right, as
// their duration classes (5 eighth ... 8 sixty-fourth, 9 hundred-twenty-eighth) with a "."
// per dot.
std::map<int, std::vector<std::string>> ValuesByColumn(const CRecogScoreGrid& g, RecogChunkKind kind) {
  std::map<int, std::vector<std::tuple<int, int, std::string>>> stems;
  for (size_t i = 0; i < g.chunks.size(); ++i) {
    const CRecogScoreGrid::Placed& p = g.chunks[i];
    if (p.chunk.kind != kind || p.row != 0 || p.owner < 0) continue;
    const int position = g.chunks[size_t(p.owner)].chunk.position;
    stems[p.column].emplace_back(position, int(i), std::to_string(p.chunk.duration) + std::string(size_t(std::max(0, p.chunk.dots)), '.'));
  }
  std::map<int, std::vector<std::string>> out;
  for (auto& [column, list] : stems) {
    std::sort(list.begin(), list.end());
    for (const auto& [position, index, text] : list) out[column].push_back(text);
  }
  return out;
}

std::string Join(const std::vector<std::string>& v, size_t from, size_t count) {
  std::string s;
  for (size_t i = from; i < std::min(v.size(), from + count); ++i) s += (s.empty() ? "" : " ") + v[i];
  return s;
}

// Beams stacked four and five deep, some crossing the stave lines, some only a stub beside a
// dotted note: every beamed stem keeps its count (8 beamed sixty-fourths, 9 hundred-twenty-
// eighths; the count had stopped at four beams and at a stave line between two beams).
TEST(LongShortPages, StemsKeepEveryBeamOfTheirStack) {
  struct Case {
    int column;
    size_t first, count;
    std::string values;
  };
  const std::vector<Case> cases = {
      {4, 0, 16, "7 7 7 7 7 7 7 7 7. 8 7. 8 7. 8 7. 8"},
      {5, 0, 19, "8 8 8 8 8 8 8 8 8 8 8 8 8 8 8 8 7 7 7"},
      {6, 0, 8, "9 9 9 9 9 9 9 9"},
  };
  for (const char* name : {"lp-kinds-long-short-p1", "ms-kinds-long-short-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto stems = ValuesByColumn(*page.results[0].score, RecogChunkKind::Stem);
    for (const Case& c : cases) EXPECT_EQ(Join(stems[c.column], c.first, c.count), c.values) << name << " bar " << c.column + 1;
  }
}

// The rests of four and five hooks, taller than the stave: a hundred-twenty-eighth rest (9)
// between two beamed groups and a sixty-fourth rest (8) after them. Cut at the window the
// leftover's growth is bounded by, they looked like eighth rests, and the leaning stem of the
// taller one passed for an arpeggio line.
TEST(LongShortPages, TheRestsOfManyHooksComeWithTheirValue) {
  for (const char* name : {"lp-kinds-long-short-p1", "ms-kinds-long-short-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto rests = ValuesByColumn(*page.results[0].score, RecogChunkKind::Rest);
    EXPECT_EQ(Join(rests[5], 0, 3), "7 6 7") << name << " bar 6";
    EXPECT_EQ(Join(rests[6], 0, 2), "9 8") << name << " bar 7";
  }
}

// Bar 7 ends in rests close together: a dotted sixty-fourth, a hundred-twenty-eighth and a
// dotted thirty-second rest. Their hooks are no whole notes (a chord of them was made of a
// rest's hooks), and the hooks of one are no dots of the rest before it.
TEST(LongShortPages, RestsCloseTogetherKeepTheirOwnDotsAndMakeNoWholeNotes) {
  for (const char* name : {"lp-kinds-long-short-p1", "ms-kinds-long-short-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto rests = ValuesByColumn(*page.results[0].score, RecogChunkKind::Rest);
    auto stems = ValuesByColumn(*page.results[0].score, RecogChunkKind::Stem);
    EXPECT_EQ(Join(rests[6], 0, 4), "9 8 8. 9") << name << " bar 7";
    EXPECT_EQ(std::count(stems[6].begin(), stems[6].end(), "2"), 0) << name << " bar 7: " << Join(stems[6], 0, 99);
  }
}

// A rest just right of a head: its hooks are no augmentation dots of the note, once the rest
// is found (the last hundred-twenty-eighth of a group before a sixty-fourth rest; a flagged
// thirty-second before an eighth rest).
TEST(LongShortPages, ARestBesideAHeadLeavesTheNoteWithoutDots) {
  for (const char* name : {"lp-kinds-long-short-p1", "ms-kinds-long-short-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto stems = ValuesByColumn(*page.results[0].score, RecogChunkKind::Stem);
    // Bar 7: the hundred-twenty-eighth before the rest, then the dotted sixty-fourth.
    const std::vector<std::string>& bar = stems[6];
    const auto dotted = std::find(bar.begin(), bar.end(), "8.");
    ASSERT_TRUE(dotted != bar.end() && dotted != bar.begin()) << name << " bar 7: " << Join(bar, 0, bar.size());
    EXPECT_EQ(*(dotted - 1), "9") << name << " bar 7: " << Join(bar, 0, bar.size());
    EXPECT_EQ(Join(stems[7], 0, 2), "6 7") << name << " bar 8";
  }
}

// LilyPond's rests of four and five hooks on pages of the tune set, each a bar of sixty-fourth
// and hundred-twenty-eighth values: the sixty-fourth rests (8) at a bar's start, the
// hundred-twenty-eighth rests (9) between beamed groups, where the middle hooks of one stood
// left of the next group's first head and were taken for a natural of that note (then masked
// away, leaving the rest's lowest hook and tail to pass for an eighth rest), come with their
// value.
TEST(LongShortPages, TuneSetRestsOfFourAndFiveHooksComeWithTheirValue) {
  struct Case {
    const char* name;
    int column;
    size_t count;
    std::string rests;
  };
  for (const Case& c : {Case{"lp-gen-13-p1", 8, 2, "8 8"}, Case{"lp-gen-21-p1", 8, 5, "9 9 9 6 9"}}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(c.name, {}, "engraved-sets/tune", "engraved-sets/tune");
    ASSERT_EQ(page.results.size(), 1u) << c.name;
    ASSERT_TRUE(page.results[0].score) << c.name;
    auto rests = ValuesByColumn(*page.results[0].score, RecogChunkKind::Rest);
    EXPECT_EQ(Join(rests[c.column], 0, c.count), c.rests) << c.name << " bar " << c.column + 1 << ": " << Join(rests[c.column], 0, 99);
  }
}

// A rest set tight after a stem (LilyPond spaces sixty-fourths and hundred-twenty-eighths
// closely: the lowest hook of a rest stands a pixel or two right of the stem before it) is the
// next event of the bar, not a second voice of the note before it: the rests of bar 8 of a
// page of the tune set come in at their onsets, and so does every note after them.
TEST(LongShortPages, ARestTightAfterAStemIsTheNextEvent) {
  CScore score;
  ASSERT_TRUE(test::RecogniseIntoScore(score, "lp-gen-17-p1", "engraved-sets/tune", "engraved-sets/tune"));
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  ASSERT_GT(grid.GetSystemCount(), 7);
  const CMeasure* bar = grid.GetSystem(7)->GetMeasure(0);
  ASSERT_TRUE(bar);
  const std::string rests = test::BarText(*bar, test::BarVoices::kRests);
  const std::string first = "r8@3/16 r8@15/64";
  EXPECT_EQ(rests.substr(0, first.size()), first) << rests;
}

// MuseScore sets a breve rest close after a time signature of 4/2 in the middle of a system:
// the numbers' right ends and the rest showed the semicircle finder the ink of a common time,
// which, found by the localiser, displaced the 4/2 the stave passes read and masked the rest
// away. The rest comes with its value and the bar keeps its time.
TEST(LongShortPages, ABreveRestCloseAfterFourTwoIsNoCommonTime) {
  for (const auto& [name, column] : {std::pair<const char*, int>{"ms-gen-7-p1", 6}, {"ms-gen-13-p1", 10}}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-sets/tune", "engraved-sets/tune");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto rests = ValuesByColumn(*page.results[0].score, RecogChunkKind::Rest);
    EXPECT_EQ(Join(rests[column], 0, 9), "1") << name << " bar " << column + 1;
    std::vector<std::string> times;
    for (const auto& p : page.results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::TimeSignature && p.column == column)
        times.push_back(std::to_string(p.chunk.count) + "/" + std::to_string(p.chunk.denominator));
    EXPECT_EQ(times, std::vector<std::string>{"4/2"}) << name << " bar " << column + 1;
  }
}

// Breves in bars of 4/2: a breve (a whole note's head between two bars, duration class 1)
// and a breve rest (a block a line space tall, hung from a line or standing on the top line)
// come with their value; a dotted whole note right after a barline stays a dotted whole note.
// On the kinds pages (bars 1 to 3), and on pages of the tune set (a breve rest standing on the
// top line; breves with their bars joined to the head or apart from it), where each is the
// page's only value of its class. The breves were whole notes and the breve rests eighth rests
// or nothing.
TEST(LongShortPages, BrevesAndBreveRestsComeWithTheirValue) {
  for (const char* name : {"lp-kinds-long-short-p1", "ms-kinds-long-short-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    auto stems = ValuesByColumn(*page.results[0].score, RecogChunkKind::Stem);
    auto rests = ValuesByColumn(*page.results[0].score, RecogChunkKind::Rest);
    EXPECT_EQ(Join(stems[0], 0, 9), "1") << name << " bar 1";
    EXPECT_EQ(Join(rests[1], 0, 9), "1") << name << " bar 2";
    EXPECT_EQ(Join(stems[2], 0, 9), "2. 3") << name << " bar 3";
  }
  struct Case {
    const char* name;
    RecogChunkKind kind;
  };
  for (const Case& c : {Case{"lp-gen-7-p1", RecogChunkKind::Rest}, Case{"lp-gen-8-p1", RecogChunkKind::Stem},
                        Case{"ms-gen-8-p1", RecogChunkKind::Stem}}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(c.name, {}, "engraved-sets/tune", "engraved-sets/tune");
    ASSERT_EQ(page.results.size(), 1u) << c.name;
    ASSERT_TRUE(page.results[0].score) << c.name;
    int breves = 0;
    for (const auto& [column, values] : ValuesByColumn(*page.results[0].score, c.kind))
      breves += int(std::count(values.begin(), values.end(), "1"));
    EXPECT_EQ(breves, 1) << c.name;
  }
}

}  // namespace
}  // namespace cant::recog
