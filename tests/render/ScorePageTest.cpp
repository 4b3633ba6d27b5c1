// A real piano score laid out by the pagination and drawn through the page, line and
// staff-row layouts: its call list against a reviewed golden file, what the page holds, and
// PNGs at three zooms for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "score/tree/TreeOperations.h"
#include "files/ScoreFileWriter.h"
#include "render/PageLayout.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"

namespace cant::render {
namespace {

std::string ScoreGoldenPath() { return std::string(CANT_RENDER_SOURCE_DIR) + "/golden/score_page.calls"; }

std::map<std::string, int> CountGlyphs(const CRecordingSurface& rec) {
  std::map<std::string, int> counts;
  for (const std::string& name : rec.GlyphNames()) ++counts[name];
  return counts;
}

TEST(ScorePage, ThePartLaysOutIntoThreeLinesOnOnePage) {
  test::PianoScore piano;
  ASSERT_EQ(piano.part->GetPageCount(), 1);
  const CPageLayout* page = piano.part->GetPage(0);
  ASSERT_EQ(page->GetLineCount(), 3);
  for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(page->GetLine(l)->GetRowCount(), 2);
  EXPECT_EQ(page->GetLine(0)->GetColumnCount(), 4);
  EXPECT_EQ(page->GetLine(2)->GetColumnCount(), 3);
}

TEST(ScorePage, EveryMeasuresSymbolsAreDrawnThroughTheLayouts) {
  test::PianoScore piano;
  CScorePainter painter(&piano.score.GetTextStyles());
  CRecordingSurface rec;
  test::DrawPianoPage(piano, painter, &rec, 1.0);
  const auto glyphs = CountGlyphs(rec);
  auto count = [&](const char* name) {
    auto it = glyphs.find(name);
    return it == glyphs.end() ? 0 : it->second;
  };
  // A treble and a bass clef at each line's start, and the treble clef change in line 3.
  EXPECT_EQ(count("gClef"), 3) << ::testing::PrintToString(glyphs);
  EXPECT_EQ(count("fClef"), 3);
  EXPECT_EQ(count("gClefChange"), 1);
  // Key signatures at each line's start (one sharp twice, two flats), the key change's
  // natural, time signatures 4/4, 3/4, 4/4 on both staves.
  EXPECT_GE(count("accidentalSharp"), 4);
  EXPECT_GE(count("accidentalFlat"), 4);
  EXPECT_EQ(count("timeSig3"), 4);  // and the courtesy signs at line 1's end
  // Heads, flags and rests of every duration.
  EXPECT_GT(count("noteheadBlack"), 25);
  EXPECT_GT(count("noteheadHalf"), 5);
  EXPECT_GE(count("noteheadWhole"), 2);
  EXPECT_GE(count("flag8thDown") + count("flag8thUp"), 4);
  for (const char* rest : {"restDoubleWhole", "restWhole", "restHalf", "restQuarter", "rest8th", "rest16th",
                           "rest32nd", "rest64th", "rest128th"})
    EXPECT_GE(count(rest), 1) << rest;
  EXPECT_GE(count("augmentationDot"), 5);
  EXPECT_GE(count("fermataAbove") + count("fermataBelow"), 3);
  // The brace of every line; the part name and abbreviations; title, composer, number.
  std::vector<std::string> texts;
  for (const RecordedCall& c : rec.CallsOf(RecordedCall::Op::Text)) texts.push_back(c.text.text);
  for (const char* t : {"Piano", "Pno.", "Sonatina", "Anonymous", "1"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t << ::testing::PrintToString(texts);
  EXPECT_EQ(count("brace"), 3);
  EXPECT_EQ(painter.PenDepth(), 0u);
  EXPECT_EQ(painter.BrushDepth(), 0u);
  EXPECT_EQ(painter.TextColourDepth(), 0u);
}

TEST(ScorePage, CallListMatchesTheReviewedGolden) {
  test::PianoScore piano;
  CScorePainter painter(&piano.score.GetTextStyles());
  CRecordingSurface rec;
  test::DrawPianoPage(piano, painter, &rec, 1.0);
  const std::string calls = test::Serialise(rec);
  test::ExpectCallsMatchGolden(calls, ScoreGoldenPath(), "score_page.calls", "the score page");
}

TEST(ScorePage, PngsAtThreeZooms) {
  test::PianoScore piano;
  for (int percent : {50, 100, 400}) {
    const QImage img = test::PianoPageImage(piano, 96.0 * percent / 9144.0);
    const std::string path = std::string(CANT_RENDER_ARTEFACT_DIR) + "/score_page_" + std::to_string(percent) + ".png";
    EXPECT_TRUE(img.save(QString::fromStdString(path))) << path;
    EXPECT_FALSE(test::FindInk(img).empty);
  }
}

// The score as a file, for people to open in the program.
TEST(ScorePage, SavesAsAScoreFile) {
  test::PianoScore piano;
  std::string message;
  const std::string path = std::string(CANT_RENDER_ARTEFACT_DIR) + "/score_page.ruz";
  ASSERT_TRUE(SaveScoreFile(piano.score, path, &message)) << message;
  score_tree::RegisterRecords();
  RegisterPartRecord();
  g_runJobsInline = true;
  std::string loadMessage;
  SetScoreFileMessageHandler([&](uint32_t, const std::string& text) { loadMessage += text; });
  test::CPianoDocument document;
  CScore loaded;
  RuzStreamReader reader(path);
  ASSERT_TRUE(reader.LoadFile());
  EXPECT_TRUE(loaded.LoadRuz(&document, reader)) << loadMessage;
  SetScoreFileMessageHandler(nullptr);
}

}  // namespace
}  // namespace cant::render
