// Text drawer: sizes from the style, line layout, per-character widths of UTF-8 text,
// hit testing, caret and selection.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"
#include "render/TextFonts.h"

namespace cant::render {
namespace {

class CDrawerStyles : public ITextStyleTable {
 public:
  explicit CDrawerStyles(int height) {
    for (const char* name : {"Default", "Lyric", "Title", "Composer", "Part names"}) {
      CTextStyleRecord r;
      r.name = name;
      r.font.lfHeight = height;
      r.font.lfWeight = 400;
      std::strncpy(r.font.lfFaceName, "Times New Roman", sizeof r.font.lfFaceName - 1);
      styles.push_back(r);
    }
  }
  int GetStyleCount() const override { return static_cast<int>(styles.size()); }
  const CTextStyleRecord* GetStyle(int i) const override { return &styles.at(static_cast<size_t>(i)); }
  std::vector<CTextStyleRecord> styles;
};

// Zoom of a 96 dpi screen at 100 %: one device pixel per 95.25 layout units.
constexpr double kScreenZoom = 96.0 * 100 / 9144;

TEST(TextDataDrawer, SizesFromTheStyle) {
  CDrawerStyles styles(-16);
  CRecordingSurface rec;
  CTextDataDrawer d(&rec, {"one", "two", "three"}, 0, styles, 100, false);
  EXPECT_EQ(d.GetFontHeight(), -1524);
  EXPECT_EQ(d.GetLineHeight(), 1524);
  EXPECT_EQ(d.GetBlockHeight(), 4572);
  EXPECT_EQ(d.GetTextFont().family, "Liberation Serif");
  EXPECT_DOUBLE_EQ(d.GetTextFont().pixelSize, 1524);  // a negative height is the em

  CTextDataDrawer screen(&rec, {"x"}, 1, styles, kScreenZoom, false);
  EXPECT_EQ(screen.GetFontHeight(), -16);

  EXPECT_THROW(CTextDataDrawer(&rec, {"x"}, 5, styles, 100, false), std::invalid_argument);
  EXPECT_THROW(CTextDataDrawer(&rec, {"x"}, -1, styles, 100, false), std::invalid_argument);
}

TEST(TextDataDrawer, DrawsEachLineOnItsBand) {
  CDrawerStyles styles(-16);
  CRecordingSurface rec;
  CTextDataDrawer d(&rec, {"one", "two", "three"}, 0, styles, kScreenZoom, true);
  d.Draw(100, 50);
  const auto texts = rec.CallsOf(RecordedCall::Op::Text);
  ASSERT_EQ(texts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(texts[static_cast<size_t>(i)].text.point, CPoint(100, 50 + (i + 1) * 16));
    EXPECT_EQ(texts[static_cast<size_t>(i)].text.align, (TextAlign{HAlign::Centre, VAlign::Bottom}));
  }
  rec.Clear();
  d.DrawLine(9, 0, 0);  // past the last line: the last line
  ASSERT_EQ(rec.Calls().size(), 1u);
  EXPECT_EQ(rec.Calls()[0].text.text, "three");

  // A style the document does not have: the painter draws nothing and nothing escapes.
  CScorePainter p(&styles);
  rec.Clear();
  p.AttachDC(&rec, false, false);
  EXPECT_NO_THROW(p.DrawTextLines(0, 0, {"a"}, 7, false));
  EXPECT_TRUE(rec.Calls().empty());
  p.DrawTextLines(0, 0, {"a"}, 2, false);
  EXPECT_EQ(rec.Calls().size(), 1u);
}

TEST(TextDataDrawer, Utf8IsMeasuredPerCharacter) {
  CDrawerStyles styles(-16);
  CRecordingSurface rec;
  CTextDataDrawer d(&rec, {"\xC3\x84\xE2\x82\xAC" "x", "\xC3\x84", "\xE2\x82\xAC"}, 0, styles, kScreenZoom * 4, false);
  const int a = d.GetPrefixWidth(1, 1);
  const int euro = d.GetPrefixWidth(2, 1);
  ASSERT_GT(a, 0);
  ASSERT_GT(euro, 0);
  EXPECT_EQ(d.GetPrefixWidth(0, 1), a);
  EXPECT_EQ(d.GetPrefixWidth(0, 2), a + euro);
  const int all = d.GetLineWidth(0);
  EXPECT_GT(all, a + euro);
  EXPECT_EQ(d.GetPrefixWidth(0, 99), all);  // clamped to the line's three characters
  EXPECT_EQ(d.GetPrefixWidth(0, -2), 0);
  EXPECT_EQ(d.GetMaxLineWidth(), all);
  EXPECT_NEAR(d.GetLineExtent(0), all, 3);

  int index = 0, line = 0;
  d.HitTest(all + 50, 10, &index, &line);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(line, 0);
  d.HitTest(0, 70, &index, &line);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(line, 1);
  d.HitTest(a + 1, 0, &index, &line);
  EXPECT_EQ(index, 1);
  d.HitTest(a, 0, &index, &line);
  EXPECT_EQ(index, 0);
}

TEST(TextDataDrawer, CaretTwiceRestoresAndSelectionBands) {
  CDrawerStyles styles(-16);
  QImage img = test::WhiteImage(120, 80);
  const QImage before = img.copy();
  auto caret = [&] {
    QPainter qp(&img);
    CQtDrawSurface surface(&qp, true);
    CTextDataDrawer d(&surface, {"abc"}, 0, styles, kScreenZoom, false);
    d.DrawCaret(0, 2, 20, 10);
  };
  caret();
  EXPECT_NE(img, before);
  caret();
  EXPECT_EQ(img, before);

  CRecordingSurface rec;
  CTextDataDrawer d(&rec, {"abc", "defg", "hi"}, 0, styles, kScreenZoom, false);
  d.DrawSelection(&rec, 10, 0, 1, 0, 1, 2);
  const auto fills = rec.CallsOf(RecordedCall::Op::FillRect);
  ASSERT_EQ(fills.size(), 3u);
  const int h = 16;
  EXPECT_EQ(fills[0].rect, CRect(9 + d.GetPrefixWidth(0, 1), h / 10 + h - h * 6 / 5, 9 + d.GetLineWidth(0), h / 10 + h));
  EXPECT_EQ(fills[1].rect.left, 9);
  EXPECT_EQ(fills[1].rect.right, 9 + d.GetLineWidth(1));
  EXPECT_EQ(fills[2].rect.right, 9 + d.GetPrefixWidth(2, 1));
  EXPECT_EQ(fills[2].rect.bottom, h / 10 + 3 * h);
}


// A centred line (a lyric syllable) is drawn on its x as a centred run. Its caret, selection
// and hit test stand on the letters as drawn: before the word at column 0, between the letters
// after that, never from the middle of the word.
TEST(TextDataDrawer, CentredCaretSelectionAndHitTestFollowTheDrawnText) {
  CDrawerStyles styles(-16);
  CRecordingSurface rec;
  const std::vector<std::string> lines = {"hello", "ab"};
  CTextDataDrawer d(&rec, lines, 1, styles, kScreenZoom * 2, true);
  const int x = 200;
  d.Draw(x, 0);
  const auto texts = rec.CallsOf(RecordedCall::Op::Text);
  ASSERT_EQ(texts.size(), 2u);
  std::vector<double> left;
  for (const auto& t : texts) {
    const TextExtent e = MeasureText(t.text.font, t.text.text);
    double dx = 0, dy = 0;
    AlignTextOrigin(e, t.text.align, &dx, &dy);
    left.push_back(t.text.point.x + dx);
  }
  ASSERT_LT(left[0], x - 10) << "the word is centred on x";

  for (int line = 0; line < 2; ++line) {
    const int n = static_cast<int>(lines[static_cast<size_t>(line)].size());
    for (int col : {0, 1, n}) {
      rec.Clear();
      d.DrawCaret(line, col, x, 0);
      const auto strokes = rec.CallsOf(RecordedCall::Op::Line);
      ASSERT_FALSE(strokes.empty());
      EXPECT_NEAR(strokes.front().points.front().x, left[static_cast<size_t>(line)] + d.GetPrefixWidth(line, col), 2.0)
          << "line " << line << " column " << col;
    }
  }

  rec.Clear();
  d.DrawSelection(&rec, x, 0, 1, 0, 3, 0);
  const auto fills = rec.CallsOf(RecordedCall::Op::FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NEAR(fills[0].rect.left, left[0] + d.GetPrefixWidth(0, 1), 2.0);
  EXPECT_NEAR(fills[0].rect.right, left[0] + d.GetPrefixWidth(0, 3), 2.0);

  // A point just right of the drawn "he" falls on the third letter; left of the word, before it.
  int index = 0, line = 0;
  d.HitTest(static_cast<int>(std::lround(left[0])) + d.GetPrefixWidth(0, 2) + 3 - x, 1, &index, &line);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(index, 2);
  d.HitTest(static_cast<int>(std::lround(left[0])) - 2 - x, 1, &index, &line);
  EXPECT_EQ(index, -1);
  d.HitTest(static_cast<int>(std::lround(left[0])) + d.GetLineWidth(0) + 3 - x, 1, &index, &line);
  EXPECT_EQ(index, 5);
}

}  // namespace
}  // namespace cant::render
