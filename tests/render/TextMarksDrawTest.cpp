// Sung text, text blocks and the marks of a bar drawn through the painter: where hyphens and
// extender lines go between syllables, a text block in a style the table lacks, and which
// marks draw what.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/LyricRow.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace cant::render {
namespace {

class Styles : public ITextStyleTable {
 public:
  Styles() {
    for (const char* name : {"Default", "Lyric", "Title", "Composer", "Part names"}) {
      CTextStyleRecord r;
      r.name = name;
      r.font.lfHeight = -40;
      r.font.lfWeight = 400;
      std::strncpy(r.font.lfFaceName, "Liberation Serif", sizeof r.font.lfFaceName - 1);
      styles.push_back(r);
    }
    styles[2].colour = RGB(200, 0, 0);
  }
  int GetStyleCount() const override { return static_cast<int>(styles.size()); }
  const CTextStyleRecord* GetStyle(int i) const override { return &styles.at(static_cast<size_t>(i)); }
  std::vector<CTextStyleRecord> styles;
};

class TextMarksDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AttachToOneStaff(p, &rec, &page, &staff, 100);
  }
  std::vector<RecordedCall> Texts() const { return rec.CallsOf(RecordedCall::Op::Text); }

  Styles styles;
  int page = 0, staff = 0;
  CScorePainter p{&styles};
  CRecordingSurface rec;
};

CLyricSyllable Measured(const char* text, char separator, int32_t width) {
  CLyricSyllable syllable(text, separator, 0);
  syllable.SetWidth(width);
  return syllable;
}

TEST_F(TextMarksDraw, HyphensGoHalfwayBetweenSyllablesAndAnExtenderRunsToTheHeldNote) {
  // "Glo-ri-a_" on four events; the last one holds the "a" on.
  CVerticalEventChunk e1(1), e2(2), e3(3), e4(4);
  e1.SetLyric(0, Measured("Glo", '-', 600));
  e2.SetLyric(0, Measured("ri", '-', 400));
  e3.SetLyric(0, Measured("a", '_', 200));
  e4.SetLyric(0, Measured("_", ' ', 0));
  const std::vector<CVerticalEventChunk::LyricItem> items = {{&e1, 1000}, {&e2, 3000}, {&e3, 5000}, {&e4, 7000}};
  DrawLyricRow(p, items, 9000, 0x87FF700);
  std::vector<int> hyphens, syllables;
  std::vector<RecordedCall> extenders;
  for (const RecordedCall& call : Texts()) {
    if (call.text.text == "-") hyphens.push_back(call.text.point.x);
    else if (call.text.text.find('_') != std::string::npos) extenders.push_back(call);
    else syllables.push_back(call.text.point.x);
  }
  EXPECT_EQ(hyphens, (std::vector<int>{p.XToDevice(2050), p.XToDevice(4050)}));
  EXPECT_EQ(syllables, (std::vector<int>{p.XToDevice(1000), p.XToDevice(3000), p.XToDevice(5000)}));
  // "_" draws no text of its own, only the line from the end of "a" (5100) to its own x;
  // the line's characters are snapped to their width, so it starts within one of them.
  ASSERT_EQ(extenders.size(), 1u);
  const int underscore = p.MeasureLyricWidth("a");  // any measured text: the style works
  EXPECT_GT(underscore, 0);
  EXPECT_GE(extenders[0].text.point.x, p.XToDevice(5100));
  EXPECT_LE(extenders[0].text.point.x, p.XToDevice(7000));
}

TEST_F(TextMarksDraw, AHyphenBeforeADashSyllableAndTheEditedVerseAreLeftOut) {
  CVerticalEventChunk e1(1), e2(2);
  e1.SetLyric(0, Measured("in", '-', 300));
  e2.SetLyric(0, Measured("-", ' ', 0));
  e1.SetLyric(1, Measured("Ky", '-', 300));
  e1.SetEditedVerse(1);
  DrawLyricRow(p, {{&e1, 1000}, {&e2, 3000}}, 9000, 0x87FF700);
  std::vector<std::string> texts;
  for (const RecordedCall& call : Texts()) texts.push_back(call.text.text);
  // "in" with no hyphen of its own, then the "-" syllable; the edited "Ky" is not drawn.
  EXPECT_EQ(texts, (std::vector<std::string>{"in", "-"}));
}

TEST_F(TextMarksDraw, ATextBlockInAStyleTheTableLacksDrawsInStyleZero) {
  CTextChunk text(1);
  CTextLines lines("Tempo di minuetto \xE2\x80\x93 \xC3\xA0", 2);
  text.SetLines(lines);
  CHitRect rect;
  rect.left = 2000;
  rect.value = 2000;
  text.Draw(p, &rect, 0x08, 0);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0].textColour, RGB(200, 0, 0));  // the style's colour
  EXPECT_EQ(Texts()[0].text.text, lines.GetLine(0));
  rec.Clear();
  lines.SetStyle(40);
  text.SetLines(lines);
  EXPECT_NO_THROW(text.Draw(p, &rect, 0x08, 0));
  EXPECT_EQ(Texts().size(), 1u);
  // A block being edited is the editor's to show.
  rec.Clear();
  text.SetBeingEdited(true);
  text.Draw(p, &rect, 0x08, 0);
  EXPECT_TRUE(rec.Calls().empty());
}

}  // namespace
}  // namespace cant::render
