// Our own page of marks (tests/data/pages/sources/own-marks.ly) through the recognition job:
// what reaches the page score of each kind printed there. The page prints, by our own count
// from its source: pp, p, mp, mf, f, ff, fp and sfz once each; two pedal-down marks and two
// release stars; one pedal line with a notch; one 8va line; one trill with its wave; one
// arpeggio across both staves; four staccatos, two accents, two tenutos, one fermata; a segno
// and a coda.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>
#include <string>


#include "PageScore.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::recog {
namespace {

TEST(MarksPages, TheMarksOfOurOwnPageReachThePageScore) {
  const test::RecognisedPage page = test::RecogniseEngravedPage("lp-own-marks-p1");
  const std::vector<RecogJobPageResult>& results = page.results;
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].score);
  const CRecogScoreGrid& g = *results[0].score;

  // Dynamics by the score's kind: 4 pp, 5 p, 6 mp, 7 mf, 8 f, 9 ff, 12 sfz, 15 fp.
  std::map<int, int> dynamics;
  std::map<int, int> jumpKinds;  // 6 segno, 8 coda
  int linkedArpeggios = 0;
  int pedals = 0, arpeggios = 0, jumps = 0, staccatos = 0, accents = 0, tenutos = 0, fermatas = 0;
  for (const auto& p : g.chunks) {
    const RecogChunk& c = p.chunk;
    if (c.kind == RecogChunkKind::Dynamics) ++dynamics[c.value];
    if (c.kind == RecogChunkKind::Pedal) ++pedals;
    if (c.kind == RecogChunkKind::Arpeggio) ++arpeggios, linkedArpeggios += c.linked >= 0;
    if (c.kind == RecogChunkKind::Jump) ++jumps, ++jumpKinds[c.value];
    if (c.kind != RecogChunkKind::Stem) continue;
    staccatos += c.articulations[0] != 0;
    accents += c.articulations[1] != 0;
    tenutos += c.articulations[4] != 0;
    fermatas += c.fermata != 0;
  }
  std::map<RecogSpanKind, int> spans;
  for (const RecogSpan& s : g.spans) ++spans[s.kind];

  // What is found today (a floor: none of these may fall).
  for (const int kind : {4, 5, 6, 7, 8, 9, 12, 15}) EXPECT_GE(dynamics[kind], 1) << "dynamics kind " << kind;
  EXPECT_GE(pedals, 4) << "the pedal-down marks and the release stars";
  EXPECT_EQ(dynamics[6], 1) << "a pedal-down mark read as mp";
  EXPECT_EQ(dynamics[5], 1) << "the fermata read as p";
  EXPECT_GE(fermatas, 1);
  EXPECT_GE(spans[RecogSpanKind::Ottava], 1);
  EXPECT_EQ(spans[RecogSpanKind::Trill], 1) << "the trill whose wave runs on from its r";
  EXPECT_EQ(arpeggios, 2) << "the arpeggio across both staves, one on each";
  EXPECT_EQ(linkedArpeggios, 1) << "the lower one continues the upper";
  EXPECT_EQ(jumpKinds[6], 1) << "the segno";
  EXPECT_EQ(jumpKinds[8], 1) << "the coda, just clear of the stave's top line";
  // The pedal line: its two ends and the step at its notch.
  ASSERT_GE(spans[RecogSpanKind::PedalLine], 1);
  for (const RecogSpan& s : g.spans)
    if (s.kind == RecogSpanKind::PedalLine) EXPECT_EQ(s.steps.size(), 3u);
  EXPECT_GE(staccatos, 4);
  EXPECT_GE(accents, 2);
  EXPECT_GE(tenutos, 2);
  // Counts per kind, recorded with the test result.
  for (const auto& [kind, n] : dynamics) RecordProperty("dynamics_" + std::to_string(kind), n);
  RecordProperty("pedals", pedals);
  RecordProperty("pedal_lines", spans[RecogSpanKind::PedalLine]);
  RecordProperty("ottavas", spans[RecogSpanKind::Ottava]);
  RecordProperty("trills", spans[RecogSpanKind::Trill]);
  RecordProperty("arpeggios", arpeggios);
  RecordProperty("jumps", jumps);
  RecordProperty("staccatos", staccatos);
  RecordProperty("accents", accents);
  RecordProperty("tenutos", tenutos);
  RecordProperty("fermatas", fermatas);
}

TEST(MarksPages, TheHalvesOfTupletBracketsAreNoPedalLines) {
  // Brackets under the notes, broken by their numbers: no pedal line. The one bracket printed
  // without its number has a pedal line's shape and is taken for one.
  const test::RecognisedPage page = test::RecogniseEngravedPage("lp-23b-Tuplets-Styles-p1", {}, "corpus/pages", "corpus");
  ASSERT_EQ(page.results.size(), 1u);
  ASSERT_TRUE(page.results[0].score);
  int lines = 0;
  for (const RecogSpan& s : page.results[0].score->spans) lines += s.kind == RecogSpanKind::PedalLine;
  EXPECT_LE(lines, 1);
}

// The arpeggios standing before chords of the score's first staff.
int ArpeggioCount(const CScore& score) {
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  int arpeggios = 0;
  for (int bar = 0; bar < grid.GetSystemCount(); ++bar)
    for (CMeasureChunk* chunk : grid.GetSystem(bar)->GetMeasure(0)->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        arpeggios += dynamic_cast<CArpeggioChunk*>(event->GetArpeggio()) != nullptr;
  return arpeggios;
}

// Four wavy arpeggios (normal, up, down, one over part of its chord) before their chords in
// the score the merge makes of the page, and again in that score saved and read back; the
// two bracket arpeggios have no mark in the score.
TEST(MarksPages, TheArpeggiosOfThePageStandBeforeTheirChordsInTheSavedScore) {
  RegisterEventChunkClasses();
  RegisterMidiEventChunkClasses();
  RegisterSpanningClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
  CScore score;
  ASSERT_TRUE(test::RecogniseIntoScore(score, "lp-32d-Arpeggio-p1"));
  ASSERT_EQ(score.GetPartCount(), 1);
  EXPECT_EQ(ArpeggioCount(score), 4);

  RuzStreamWriter writer;
  ASSERT_TRUE(WriteScoreFile(score, writer));
  cant::test::ScoreTestDocument document;
  CScore loaded;
  RuzStreamReader reader(writer.Data(), writer.Length());
  ASSERT_TRUE(loaded.LoadRuz(&document, reader));
  ASSERT_EQ(loaded.GetPartCount(), 1);
  EXPECT_EQ(ArpeggioCount(loaded), 4);
}


// The tuplets of our two engraved pages of tuplets (tests/data/pages/sources/kinds), by staff
// row, bar column and number, as the page score receives them with every tuplet allowed. Each
// page prints seventeen. Among them: a 6 under a slanted beam and a 6 over one (the beam's
// stepped edge inside the number's box). Not found yet, and so not listed: the 3 standing
// alone over plain quarters in bar 6 of both pages (nothing to find it by) and, on the
// MuseScore page, the slanted bracket under the last three quarters of bar 6. The second 3 of
// bar 8 on the MuseScore page is read beside the pieces of its slanted bracket; on the
// LilyPond page the 3 of bar 7 with the bottom line through it, and the bracket over bar 5,
// whose halves are shorter than a head is wide, from its halves and the number between.
TEST(MarksPages, TheTupletsOfTheEngravedTupletPagesReachThePageScore) {
  using Tuplet = std::tuple<int, int, int>;  // staff row, bar column, number
  struct Case {
    const char* page;
    std::vector<Tuplet> printed;
  } cases[] = {
      {"lp-kinds-tuplets-p1",
       {{0, 0, 3}, {0, 0, 3}, {0, 1, 3}, {0, 1, 3}, {0, 2, 5}, {0, 2, 5}, {0, 3, 3}, {0, 3, 6}, {0, 3, 6},
        {0, 4, 3}, {0, 5, 3}, {0, 6, 3}, {0, 6, 5}, {0, 7, 3}, {0, 7, 3}, {0, 7, 6}}},
      {"ms-kinds-tuplets-p1",
       {{0, 0, 3}, {0, 0, 3}, {0, 1, 3}, {0, 1, 3}, {0, 2, 5}, {0, 2, 5}, {0, 3, 3}, {0, 3, 6}, {0, 3, 6},
        {0, 4, 3}, {0, 6, 3}, {0, 6, 5}, {0, 7, 3}, {0, 7, 3}, {0, 7, 6}}},
  };
  RecogSettings settings;
  settings.tripletsOnly = false;
  for (const Case& c : cases) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(c.page, settings, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << c.page;
    ASSERT_TRUE(page.results[0].score) << c.page;
    std::vector<Tuplet> found;
    for (const RecogSpan& s : page.results[0].score->spans)
      if (s.kind == RecogSpanKind::Tuplet) found.emplace_back(s.row, s.start.column, s.value);
    std::sort(found.begin(), found.end());
    std::string text;
    for (const auto& [row, column, number] : found)
      text += " {" + std::to_string(row) + ", " + std::to_string(column) + ", " + std::to_string(number) + "}";
    std::vector<Tuplet> expected = c.printed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.page << " found:" << text;
  }
}

// The sixteenths of the tuplet groups on both engraved tuplet pages, by bar column: ten in bar
// 3 (two fives), twelve in bar 4 (two sixes) and twelve in bar 8 (two threes and a six). Their
// two beams cross stave lines, and at some stems a stave line runs in the white between the
// two beams: the second beam is counted there all the same.
TEST(MarksPages, TheSixteenthsOfTheTupletGroupsKeepTheirSecondBeam) {
  for (const char* name : {"lp-kinds-tuplets-p1", "ms-kinds-tuplets-p1"}) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(name, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << name;
    ASSERT_TRUE(page.results[0].score) << name;
    std::map<int, int> sixteenths;  // bar column -> stems with two beams
    for (const auto& p : page.results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::Stem && p.chunk.duration == 6 && !p.chunk.grace) ++sixteenths[p.column];
    EXPECT_EQ(sixteenths[2], 10) << name;
    EXPECT_EQ(sixteenths[3], 12) << name;
    EXPECT_EQ(sixteenths[7], 12) << name;
  }
}
// Bar 4 of the LilyPond tuplet page ends in a triplet of an eighth rest and two beamed
// eighths, its 3 under the beam in the gap of a bracket that reaches over the rest: the
// triplet starts before the rest, not at the beam's first note.
TEST(MarksPages, ATripletBracketReachingOverARestBeforeItsBeamTakesTheRestIn) {
  RecogSettings settings;
  settings.tripletsOnly = false;
  const test::RecognisedPage page =
      test::RecogniseEngravedPage("lp-kinds-tuplets-p1", settings, "engraved-kinds", "engraved-kinds");
  ASSERT_EQ(page.results.size(), 1u);
  ASSERT_TRUE(page.results[0].score);
  const CRecogScoreGrid& g = *page.results[0].score;
  int rest = -1;  // the position of the bar's rest event
  for (const auto& p : g.chunks)
    if (p.chunk.kind == RecogChunkKind::Rest && p.column == 3 && p.owner >= 0)
      rest = g.chunks[static_cast<size_t>(p.owner)].chunk.position;
  ASSERT_GE(rest, 0);
  int triplets = 0;
  for (const RecogSpan& s : g.spans) {
    if (s.kind != RecogSpanKind::Tuplet || s.start.column != 3 || s.value != 3) continue;
    ++triplets;
    EXPECT_LT(s.start.position, rest);
    EXPECT_GT(s.end.position, rest);
  }
  EXPECT_EQ(triplets, 1);
}

// The first stem of the MuseScore tuplet page stands close after the 4/4: the stroke of the
// lower 4 beside it is no grace note.
TEST(MarksPages, TheDigitOfATimeSignatureBeforeTheFirstStemIsNoGraceNote) {
  const test::RecognisedPage page = test::RecogniseEngravedPage("ms-kinds-tuplets-p1", {}, "engraved-kinds", "engraved-kinds");
  ASSERT_EQ(page.results.size(), 1u);
  ASSERT_TRUE(page.results[0].score);
  int graces = 0, events = 0;
  for (const auto& p : page.results[0].score->chunks) {
    if (p.chunk.kind != RecogChunkKind::VerticalEvent || p.column != 0) continue;
    ++events;
    graces += p.chunk.grace;
  }
  EXPECT_GT(events, 0);
  EXPECT_EQ(graces, 0);
}

// The violin pages of the engraved kinds (from sources/kinds), a trill sign over the notes of
// bars 1, 2, 5 and 8: the sign's r is heavier than the t's stem, its right third outweighing
// the left one, which the shape tests took for no trill (none was found on either page). The
// LilyPond page's signs in bars 1 and 8 are still turned down by the trill net (and the t of
// the first is read as an eighth rest).
TEST(MarksPages, TheTrillsOfTheViolinPagesReachThePageScore) {
  using Trill = std::pair<int, int>;  // staff row, bar column
  struct Case {
    const char* page;
    std::vector<Trill> found;
  } cases[] = {
      {"lp-kinds-violin-p1", {{0, 1}, {0, 4}}},
      {"ms-kinds-violin-p1", {{0, 0}, {0, 1}, {0, 4}, {0, 7}}},
  };
  for (const Case& c : cases) {
    const test::RecognisedPage page = test::RecogniseEngravedPage(c.page, {}, "engraved-kinds", "engraved-kinds");
    ASSERT_EQ(page.results.size(), 1u) << c.page;
    ASSERT_TRUE(page.results[0].score) << c.page;
    std::vector<Trill> found;
    for (const RecogSpan& s : page.results[0].score->spans)
      if (s.kind == RecogSpanKind::Trill) found.emplace_back(s.row, s.start.column);
    std::sort(found.begin(), found.end());
    std::string text;
    for (const auto& [row, column] : found) text += " {" + std::to_string(row) + ", " + std::to_string(column) + "}";
    EXPECT_EQ(found, c.found) << c.page << " found:" << text;
  }
}

}  // namespace
}  // namespace cant::recog
