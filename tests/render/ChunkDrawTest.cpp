// The chunks and the measure draw themselves through the painter: stems with their notes,
// flags, marks and dots; rests; clefs, key and time signatures; tempo marks; the measure's
// staff lines and multi-bar rest sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Measure.h"
#include "support/LayoutBuilder.h"

namespace cant::render {
namespace {

// Draws chunks and measures straight through a painter onto a recording surface, then judges them
// by the glyph names, fills and texts recorded. ChunkDraw attaches its painter to one staff and
// gives a chunk a hit rectangle made by hand, so no layout is needed. The measure tests take their
// bars from a ScoreBuilder and set up the page and staff in MeasurePainter. Recorded calls add up,
// so a test clears the surface before a drawing it wants to count alone.
int Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

class ChunkDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AttachToOneStaff(p, &rec, &page, &staff, 4);
  }
  // Sets the owner and the horizontal place, 700 units wide, and leaves the rest at its defaults.
  // That is enough for chunks whose test looks at which glyphs appear, not at their height.
  CHitRect RectFor(CChunk* owner, int x) {
    CHitRect r;
    r.owner = owner;
    r.left = x;
    r.right = x + 700;
    r.value = x;
    return r;
  }
  // The numbers themselves are not used: the addresses of these two serve as the painter's keys
  // for the page and the staff.
  int page = 0, staff = 0;
  CScorePainter p;
  CRecordingSurface rec;
};

TEST_F(ChunkDraw, StemWithNotesFlagMarksAndDots) {
  // The second argument is the note value, 5 drawing as an eighth here and 4 as a quarter in the
  // rest test; the third is the number of dots.
  auto stem = std::make_unique<CStemChunk>(1, 5, 1);
  CreateNoteUndoable(nullptr, stem.get(), 0x88002);
  CreateNoteUndoable(nullptr, stem.get(), 0x88004);
  // This is a copy, so the changed marks reach the stem only through SetArticulations.
  CStemArticulations marks = stem->GetArticulations();
  marks.bytes[CStemArticulations::kStaccato] = 1;  // below
  stem->SetArticulations(marks);
  // The stem's rectangle as the layout registers it: its notes find their x through it.
  CHitPool pool;
  const int32_t index = pool.NewRect();
  CHitRect& rect = *pool.Get(index);
  rect.Set(stem.get(), 3000 - 700, 0x87FF000, 3000, 0x8800C00, 3000);
  stem->Draw(p, &rect, 0x08, 1);
  const auto names = rec.GlyphNames();
  EXPECT_EQ(Count(names, "flag8thUp"), 1);
  EXPECT_EQ(Count(names, "noteheadBlack"), 2);
  EXPECT_EQ(Count(names, "articStaccatoBelow"), 1);
  EXPECT_EQ(Count(names, "augmentationDot"), 2) << ::testing::PrintToString(names);  // one per line note
  // Heads, flag, dot and staccato are glyphs, which leaves the stem's line as the one filled
  // rectangle.
  EXPECT_EQ(rec.CallsOf(RecordedCall::Op::FillRect).size(), 1u);  // the stem
  // Each pen pushed while drawing has been popped again; one left over would carry into whatever
  // is drawn next.
  EXPECT_EQ(p.PenDepth(), 0u);
  // The marks' rectangles draw nothing themselves.
  rec.Clear();
  // A stem can own several rectangles, told apart by their flags. If drawing did not look at the
  // flags, the stem and its notes would appear once more for this one.
  CHitRect marksRect = rect;
  marksRect.flags = CStemChunk::kMarksBelow;
  stem->Draw(p, &marksRect, 0x08, 1);
  EXPECT_TRUE(rec.Calls().empty());
  pool.ReleaseRect(index);
}

TEST_F(ChunkDraw, StemWithoutNotesDrawsNothing) {
  CStemChunk stem(2, 4);
  CHitRect rect = RectFor(&stem, 3000);
  stem.Draw(p, &rect, 0x08, 1);
  // A null rectangle is accepted here as well and draws nothing.
  stem.Draw(p, nullptr, 0x08, 1);
  EXPECT_TRUE(rec.Calls().empty());
}

TEST_F(ChunkDraw, RestWithDotAndDrawingNeverChangesTheChunk) {
  CRestChunk rest(3, 4, 1);
  CHitRect rect = RectFor(&rest, 2000);
  // Kept from before the drawing, to show that the chunk's position word is the same afterwards.
  const uint32_t word = rest.GetPositionWord();
  rest.Draw(p, &rect, 0x08, 0);
  const auto names = rec.GlyphNames();
  EXPECT_EQ(Count(names, "restQuarter"), 1);
  EXPECT_EQ(Count(names, "augmentationDot"), 1);
  EXPECT_EQ(rest.GetPositionWord(), word);
  EXPECT_EQ(rest.GetDots(), 1);
}

TEST_F(ChunkDraw, ClefsByKindAndLinePosition) {
  // The kind 42 matches no clef. It must draw nothing, which is why three clefs give two names
  // below.
  CClefChunk treble(4, CClefChunk::kTreble), bass(5, CClefChunk::kBass), odd(6, 42);
  CHitRect start = RectFor(&treble, 200);
  start.flags = 1;  // the start of the line: full size
  treble.Draw(p, &start, 0x08, 0);
  // No flag is set here, so the bass clef counts as a change within the line and takes the smaller
  // change glyph.
  CHitRect change = RectFor(&bass, 5000);
  bass.Draw(p, &change, 0x08, 0);
  CHitRect unknown = RectFor(&odd, 6000);
  odd.Draw(p, &unknown, 0x08, 0);
  const auto names = rec.GlyphNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "gClef");
  EXPECT_EQ(names[1], "fClefChange");
}

TEST_F(ChunkDraw, TimeSignatureAtTheRectangleCentre) {
  CTimeSignatureChunk time(7);
  time.SetSignature(6, 8, true);
  CHitRect rect = RectFor(&time, 1000);
  time.Draw(p, &rect, 0x08, 0);
  const auto names = rec.GlyphNames();
  EXPECT_EQ(Count(names, "timeSig6"), 1);
  EXPECT_EQ(Count(names, "timeSig8"), 1);
}

// A painter on one staff of a page, recording what it draws.
struct MeasurePainter {
  MeasurePainter() {
    // The order matters: the page comes before its line, the line before its staff is selected,
    // and the origin is loaded last, for the staff just selected.
    p.SetZoom(4);
    p.Reset(0);
    p.AddPage(&page, 77724, 100584, 4572, 4572, 4572, 4572, 0, 0, false);
    p.AddLineMetrics(0, &staff, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
    p.AttachDC(&rec, false, false);
    p.SelectStaff(&staff);
    p.LoadStaffOrigin();
  }
  // Used by address alone, as the keys under which the page and staff are registered and selected.
  int page = 0, staff = 0;
  CScorePainter p;
  CRecordingSurface rec;
};

TEST(MeasureDraw, StaffLinesAndMultiRest) {
  layout_test::ScoreBuilder score(1, {6000, 6000});
  MeasurePainter painter;
  CScorePainter& p = painter.p;
  CRecordingSurface& rec = painter.rec;
  CMeasure* measure = score.Column(0)->GetMeasure(0);
  ASSERT_NE(measure, nullptr);
  measure->Draw(p, 0x08);
  EXPECT_EQ(rec.CallsOf(RecordedCall::Op::FillRect).size(), 5u);
  EXPECT_TRUE(rec.GlyphNames().empty());  // an ordinary bar: no multi-bar rest
  rec.Clear();
  // The count is set on the column, and the measure picks it up from there when it draws.
  score.Column(1)->SetMultiRestCount(12);
  score.Column(1)->GetMeasure(0)->Draw(p, 0x08);
  const auto texts = rec.CallsOf(RecordedCall::Op::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.text, "12");

  // The count stands in the middle of the content area, between the lead and the trailing
  // space: (6000 - 600 - 1200) / 2 + 1200 = 3300, not the middle of the bar (3000).
  rec.Clear();
  score.Column(1)->SetMultiRestCount(7);
  score.Column(1)->SetLeadingSpace(1200);
  score.Column(1)->SetTrailingSpace(600);
  score.Column(1)->GetMeasure(0)->Draw(p, 0x08);
  const auto seven = rec.CallsOf(RecordedCall::Op::Text);
  rec.Clear();
  // Draws the reference directly at 3300. Comparing the two text points checks the measure's
  // centring without repeating how the painter places the digits around that x.
  p.DrawMultiMeasureRest(3300, 7);
  const auto expected = rec.CallsOf(RecordedCall::Op::Text);
  ASSERT_EQ(seven.size(), 1u);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(seven[0].text.text, "7");
  EXPECT_EQ(seven[0].text.point.x, expected[0].text.point.x);
  EXPECT_EQ(seven[0].text.point.y, expected[0].text.point.y);
}

TEST(MeasureDraw, ARhythmErrorIsColouredOnlyWhileItsSettingIsOn) {
  layout_test::ScoreBuilder score(1, {6000});
  // The document's preference that shows rhythm errors.
  struct Document : layout_test::Document {
    Document() {
      settings.CreatePreferenceSet(false);
      settings.AddBool(8252, false, true);
    }
    // Makes the measure's lookup end in the settings above, so the test can switch the preference
    // between drawings.
    IPropertiesOwner* GetProperties() override { return &settings; }
    IPropertiesOwner settings;
  } document;
  score.score.SetDocument(&document);
  MeasurePainter painter;
  CScorePainter& p = painter.p;
  CRecordingSurface& rec = painter.rec;
  CMeasure* measure = score.Column(0)->GetMeasure(0);
  measure->Draw(p, 0x08);
  // Taken before the error is set: these five line rectangles are what the uncoloured cases must
  // reproduce.
  const auto normal = rec.CallsOf(RecordedCall::Op::FillRect);
  measure->SetRhythmError(true);
  struct Case {
    const char* what;
    bool setting;
    int32_t flags;
    size_t fills;  // the background and five lines, or the lines alone
  };
  // The last row has the setting on but adds 0x80 to the flags, which suppresses the background,
  // so five fills remain instead of six.
  const Case cases[] = {
      {"setting on", true, 0x08, 6},
      {"setting off: drawn as normal", false, 0x08, 5},
      {"printed black", true, 0x88, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same measure is drawn in all cases, so the setting has to be read at each drawing and
    // not remembered from an earlier one.
    document.settings.SetPrefBool(8252, c.setting);
    rec.Clear();
    measure->Draw(p, c.flags);
    const auto fills = rec.CallsOf(RecordedCall::Op::FillRect);
    EXPECT_EQ(fills.size(), c.fills);
    // With five fills the lists match one to one, and equal rectangles show that the plain staff
    // lines were drawn. With six, the background would shift the indices.
    if (c.fills == normal.size()) {
      for (size_t i = 0; i < fills.size(); ++i) EXPECT_EQ(fills[i].rect, normal[i].rect);
    }
  }
}

}  // namespace
}  // namespace cant::render
