// Octave lines drawn on a page with the music font's 8 at their left end, read by the page's
// own rectangle text reader; an engraved page of octave lines through the recognition job.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "PageScore.h"
#include "InkPage.h"
#include "MusicFontTest.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocArchesReaders.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog {
namespace {

using OctavePages = test::MusicFontTest;

TEST_F(OctavePages, ADashedLineAfterAnEightAboveAStaveIsAnOctaveLine) {
  for (int s : {16, 20}) {
    pages::PageBitmap page(1600, 700);
    RecogStaveTable table;
    const int top = 400;
    test::AddStave(table, 100, 1500, top, s, false);
    for (int j = 0; j < 5; ++j) page.FillRect(100, top + j * s, 1500, top + j * s + 2);
    // The 8, then dashes along its middle and, just after the last, a hook down.
    const auto eight = font_->Draw(page, "timeSig8", 3 * s, 300, top - 2 * s);
    ASSERT_TRUE(eight);
    const int y = static_cast<int>((eight->top + eight->bottom) / 2);
    int x = static_cast<int>(eight->right) + s / 2;
    for (int k = 0; k < 20; ++k, x += s) page.FillRect(x, y, x + s / 2, y + 2);
    page.FillRect(x - s / 2 + 2, y, x - s / 2 + 4, y + s);
    test::InkPage ink(page.Width(), page.Height());
    for (int r = 0; r < page.Height(); ++r)
      for (int c = 0; c < page.Width(); ++c)
        if (page.Black(c, r)) ink.Box(c, r, c, r);
    CLocPage loc(&ink.Encode(), &table, page.Width(), page.Height());
    const RecogBitmapView view{ink.bits.data(), page.Width(), page.Height(), ink.format.stride, 11811, 11811};
    loc.OctaveLines().SetTextReader(MakeRectTextReader(view));
    loc.RunOctaveLines(table);
    ASSERT_EQ(loc.OctaveLines().Lines().size(), 1u) << "spacing " << s;
    const CLocOctaveLine& line = loc.OctaveLines().Lines()[0];
    EXPECT_EQ(line.kind, 1);
    EXPECT_EQ(line.stave, 0);
    EXPECT_LE(line.box.left, static_cast<int>(eight->right));
    EXPECT_TRUE(loc.MeetsListedRect(CRect(x - 3 * s, y - 2, x - 2 * s, y + 2)));
  }
}

// Our own page of octave lines (tests/data/pages/engraved/lp-own-ottava-p1, from
// sources/own-ottava.ly) through the job and the merge: an 8va line over three bars of the
// upper stave whose 8 stands over the system's first stave, an 8vb line under the upper stave
// that crosses a span bar, one under the lower stave, and a short 8va line. Every note keys
// as the truth's, which is the sounding pitch: the notes under a line an octave from where
// they are written, the notes after it where they are written.
TEST(OctaveLinePages, TheNotesUnderOctaveLinesSoundAnOctaveFromWhereTheyAreWritten) {
  CScore score;
  const auto record = test::RecogniseIntoScore(score, "lp-own-ottava-p1");
  ASSERT_TRUE(record);
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  const QJsonArray parts = record->raw["parts"].toArray();
  ASSERT_EQ(parts.size(), 2);
  for (int row = 0; row < 2; ++row) {
    const QJsonArray measures = parts[row].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    ASSERT_EQ(grid.GetSystemCount(), measures.size());
    for (int bar = 0; bar < measures.size(); ++bar) {
      std::vector<int> want;
      for (const QJsonValue& n : measures[bar].toObject()["notes"].toArray())
        if (n.toObject()["kind"].toString() == "note") want.push_back(n.toObject()["midi"].toInt());
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(row);
      EXPECT_EQ(m ? test::MidiKeys(*m) : std::vector<int>{}, want) << "staff " << row + 1 << ", bar " << bar + 1;
    }
  }
}

// The octave-line pages of the engraved kinds (from sources/kinds), one engraved with the
// hooks of lines under a stave pointing up, one with them pointing down, on either page one
// line that is a single dash and its hook.
TEST(OctaveLinePages, TheKindsPagesOfOctaveLinesSoundEveryLine) {
  for (const char* name : {"lp-kinds-octave-lines-p1", "ms-kinds-octave-lines-p1"}) test::ExpectEveryNoteOnItsKey(name, 2);
}

// A song with two German verses under a single stave and no octave line: the two dots of a
// ü or ä in the band under the last stave, read with the letters around them ("gen Sü"
// begins with a g), hooked by the letter's stem and kept there whichever way the hook points,
// made an 8vb line over the note above (the C5 over "Sü" came out as C4).
TEST(OctaveLinePages, NoDiaeresisOfASongsVerseIsAnOctaveLine) {
  for (const char* name : {"lp-kinds-song-p1", "ms-kinds-song-p1"}) test::ExpectEveryNoteOnItsKey(name, 1);
}

// A page of the tune set (tests/data/pages/engraved-sets/tune, seed 9): one bass stave with
// a verse; an 8vb line under the second bar, its hook up joined to its last dash, the verse's
// syllables right under it. The syllables filled the probe under the line's end, which took
// them for a hook down (a line over the next system's stave). The notes under the line sound
// an octave lower than written, and the next system's bar stays as written. Bars 1 to 5.
TEST(OctaveLinePages, ALineOverLyricsKeepsTheKindItsHookGives) {
  CScore score;
  const auto record = test::RecogniseIntoScore(score, "lp-gen-9-p1", "engraved-sets/tune", "engraved-sets/tune");
  ASSERT_TRUE(record);
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
  const QJsonArray measures =
      record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
  ASSERT_GE(grid.GetSystemCount(), 5);
  int tagged = 0;
  for (int bar = 0; bar < 5; ++bar) {
    std::vector<int> want;
    for (const QJsonValue& n : measures[bar].toObject()["notes"].toArray()) {
      if (n.toObject()["kind"].toString() != "note") continue;
      want.push_back(n.toObject()["midi"].toInt());
      tagged += n.toObject()["tag"].toString() == "octave-line";
    }
    const CMeasure* m = grid.GetSystem(bar)->GetMeasure(0);
    std::vector<int> got = m ? test::MidiKeys(*m) : std::vector<int>{};
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << "bar " << bar + 1;
  }
  EXPECT_EQ(tagged, 3);
}

// Pages of the tune set (tests/data/pages/engraved-sets/tune) and bars in them whose notes
// key as the truth's (the sounding pitch), each under or beside an octave line read a way it
// was missed or misplaced before:
// - an 8vb line of one dash whose hook stands at the far end of a dash joined to it, more
//   than a line spacing after the first (LilyPond, seed 1, bar 5);
// - an 8vb line of one dash and a dashed hook (MuseScore, seed 1, bar 5);
// - 8vb lines under a stave with the next system's stave below, their hooks down away from
//   their stave (MuseScore, seeds 16 and 21, bars 2 and 3, and 2): they go to the stave whose
//   notes they lie nearer, not to the stave their hook points to;
// - an 8va line over the second system's upper stave, lifted by its high notes as far from it
//   as from the stave above (LilyPond, seed 8, bars 5 and 6 of the upper staff);
// - a verse's hyphen after "so", read as an 8 with the next letter for a hook: no line
//   (MuseScore, seed 21, bar 6).
TEST(OctaveLinePages, TuneLinesBetweenStavesAndOfOneDash) {
  struct Case {
    const char* page;
    int staff;
    std::vector<int> bars;  // from 0
  };
  const Case cases[] = {{"lp-gen-1-p1", 0, {4}},         {"ms-gen-1-p1", 0, {4}},  {"ms-gen-16-p1", 0, {1, 2}},
                        {"ms-gen-21-p1", 0, {1, 5}},     {"lp-gen-8-p1", 0, {4, 5}}};
  for (const Case& c : cases) {
    CScore score;
    const auto record = test::RecogniseIntoScore(score, c.page, "engraved-sets/tune", "engraved-sets/tune");
    ASSERT_TRUE(record) << c.page;
    ASSERT_EQ(score.GetPartCount(), 1) << c.page;
    const CSystemManager& grid = *score.GetPart(0)->GetSystemManager();
    const QJsonArray measures =
        record->raw["parts"].toArray()[0].toObject()["staves"].toArray()[c.staff].toObject()["measures"].toArray();
    for (int bar : c.bars) {
      ASSERT_LT(bar, grid.GetSystemCount()) << c.page;
      std::vector<int> want;
      for (const QJsonValue& n : measures[bar].toObject()["notes"].toArray())
        if (n.toObject()["kind"].toString() == "note") want.push_back(n.toObject()["midi"].toInt());
      const CMeasure* m = grid.GetSystem(bar)->GetMeasure(c.staff);
      std::vector<int> got = m ? test::MidiKeys(*m) : std::vector<int>{};
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << c.page << ", bar " << bar + 1;
    }
  }
}

}  // namespace
}  // namespace cant::recog
