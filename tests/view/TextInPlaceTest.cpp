// The Text tool on the score: a new text stands at the step where it was typed; a click on an
// existing text opens it for editing where it stands (hidden from the score meanwhile), and
// closing writes it back in one step, or deletes it when it was emptied. The Lyric tool finds
// a syllable where the row draws it and edits it in place.
#include "view/NoteEntryFixture.h"

#include "render/Paginate.h"
#include "score/model/TextChunk.h"
#include "view/TextEditor.h"

namespace {

using namespace note_entry_test;

constexpr UINT kTextTool = 16529;
constexpr UINT kLyricTool = 16530;

class TextInPlace : public NoteEntry {
 protected:
  static std::vector<CTextChunk*> Texts(const CMeasure* bar) {
    std::vector<CTextChunk*> out;
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* t = dynamic_cast<CTextChunk*>(chunk)) out.push_back(t);
    return out;
  }
  void Type(const std::u32string& text) {
    for (char32_t c : text) engine_->OnChar(c, 0);
  }
  // Where the mouse touches the text with the Text tool, at the height y; -1 when nowhere.
  int32_t TextX(CMeasure* bar, CTextChunk* text, int32_t y) {
    for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 1.0); ++x) {
      engine_->OnMouseMove(x, y, 0);
      if (engine_->GetTouched() && engine_->GetTouched()->owner == text) return x;
    }
    return -1;
  }
};

TEST_F(TextInPlace, ANewTextIsEditedInPlaceAndGoesWhenEmptied) {
  CMeasure* bar = Bar(3);
  ChooseTool(kTextTool);
  const uint32_t step = 0x800C;  // four steps above the top line
  const int32_t y = YOf(bar, step);
  Click(XOf(bar, 0.4), y);
  ASSERT_NE(engine_->GetTextEditor(), nullptr);
  Type(U"Allegro");
  engine_->CloseTextEditor(true);
  Paint();
  EXPECT_EQ(LastStep(), "Insert text");
  ASSERT_EQ(Texts(bar).size(), 1u);
  CTextChunk* text = Texts(bar).front();
  EXPECT_EQ(text->GetTextData().GetLines(), (std::vector<std::string>{"Allegro"}));
  // Its top stands at the step of the click.
  EXPECT_NEAR(static_cast<int32_t>((text->GetPlacement() >> 8) & 0xFFFF), static_cast<int32_t>(step), 1);

  // A click on it opens it where it stands, with its lines; the score no longer draws it.
  const int32_t hitY = y + 3;
  const int32_t x = TextX(bar, text, hitY);
  ASSERT_GE(x, 0) << "the text is found under the mouse";
  const size_t steps = History()->GetStepCount();
  Click(x, hitY);
  ASSERT_NE(engine_->GetTextEditor(), nullptr);
  EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextExisting);
  EXPECT_EQ(engine_->GetEditedText(), text);
  EXPECT_TRUE(text->IsBeingEdited());
  EXPECT_EQ(engine_->GetTextEditor()->GetLines(), (std::vector<std::string>{"Allegro"}));
  EXPECT_EQ(Texts(bar).size(), 1u) << "no second text";
  // The caret stands where the click fell: at the text's left edge, before the first letter.
  EXPECT_EQ(engine_->GetTextEditor()->GetCaretColumn(), 0);
  Type(U"Molto ");
  engine_->CloseTextEditor(true);
  EXPECT_FALSE(text->IsBeingEdited());
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Change text");
  EXPECT_EQ(text->GetTextData().GetLines(), (std::vector<std::string>{"Molto Allegro"}));
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(text->GetTextData().GetLines(), (std::vector<std::string>{"Allegro"}));
  Paint();

  // Emptied and closed: the text goes, and undo brings it back.
  const int32_t again = TextX(bar, text, hitY);
  ASSERT_GE(again, 0);
  Click(again, hitY);
  ASSERT_NE(engine_->GetTextEditor(), nullptr);
  engine_->GetTextEditor()->SetSelection(0, 0, 7, 0);
  engine_->OnKeyDown(edit_keys::kBack, 0);
  ASSERT_TRUE(engine_->GetTextEditor()->IsEmpty());
  engine_->CloseTextEditor(true);
  EXPECT_TRUE(Texts(bar).empty());
  ASSERT_TRUE(engine_->UndoStep(false));
  ASSERT_EQ(Texts(bar).size(), 1u);
  EXPECT_EQ(Texts(bar).front()->GetTextData().GetLines(), (std::vector<std::string>{"Allegro"}));
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

// The runs of pixel rows inside the area that hold a pixel `inked` takes, as the boxes of the
// text lines they make (a line of syllables is one run of rows).
template <typename Inked>
std::vector<QRect> InkLines(const QRect& area, Inked inked) {
  std::vector<QRect> lines;
  bool inRun = false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int left = -1, right = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
      if (inked(x, y)) {
        if (left < 0) left = x;
        right = x;
      }
    }
    if (left < 0) {
      inRun = false;
      continue;
    }
    const QRect row(left, y, right - left + 1, 1);
    if (inRun)
      lines.back() = lines.back().united(row);
    else
      lines.push_back(row);
    inRun = true;
  }
  return lines;
}

// The ink the score draws in the lyric style: the pixels that change when that style's colour
// is the page's white. Notes, stems and marks, lit or not, are the same in both drawings.
std::vector<QRect> LyricInk(const QImage& drawn, const QImage& withoutLyrics, const QRect& area) {
  return InkLines(area, [&](int x, int y) { return drawn.pixel(x, y) != withoutLyrics.pixel(x, y); });
}

bool IsDark(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

// With the Lyric tool a click on a drawn syllable opens that verse of its event, and the
// editor's text stands where the syllable was drawn: on the usual row, and on a row whose
// down stem and accent below the staff take the verses further down. That row is the last
// line's bar, where no staff below meets its verses.
TEST_F(TextInPlace, ALyricIsClickedAndEditedWhereItsRowDrawsIt) {
  struct Case {
    const char* name;
    int32_t column;
    bool lowered;
  } cases[] = {{"usual place", 0, false}, {"lowered under a down stem and an accent", 5, true}};
  int usualDrop = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeasure* bar = Bar(c.column);
    if (Events(bar).empty()) {
      ChooseTool(kQuarter);
      Click(XOf(bar, 0.3), YOf(bar, kBottomLine + 1));
      ASSERT_EQ(Events(bar).size(), 1u);
    }
    CVerticalEventChunk* event = Events(bar).front();
    event->SetLyric(0, CLyricSyllable("la", ' ', 0));
    event->SetLyric(1, CLyricSyllable("lo", ' ', 1));
    if (c.lowered) {
      CStemChunk* stem = FirstStem(bar);
      stem->SetStoredLength(-0x700);
      CStemArticulations marks = stem->GetArticulations();
      marks.bytes[CStemArticulations::kAccent] = 1;
      stem->SetArticulations(marks);
      stem->GetNotes().front()->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | 0x8001, false);
      stem->RecalcNoteExtents();
      event->Refresh();
      event->Relayout();
      PaginatePart(*part_, false);
    }
    doc_.LayoutAll();
    // The score drawn as it stands, or with the lyric style in the page's white.
    auto painted = [&](bool lyrics = true) {
      auto* style = doc_.GetScore()->GetTextStyles().GetStyleMutable(1);
      const COLORREF colour = style->colour;
      if (!lyrics) style->colour = RGB(255, 255, 255);
      QImage image(1000, 1400, QImage::Format_RGB32);
      image.fill(Qt::white);
      {
        QPainter p(&image);
        engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
      }
      style->colour = colour;
      return image;
    };
    const CRect r = engine_->GetMeasureRect(bar);
    const QRect under(r.left, r.bottom + 2, r.right - r.left, 200);
    engine_->OnMouseMove(990, 1390, 0);
    const QImage closed = painted();
    const std::vector<QRect> verses = LyricInk(closed, painted(false), under);
    ASSERT_EQ(verses.size(), 2u);
    // How far below its staff the row draws its first verse.
    const int drop = verses[0].bottom() - r.bottom;
    if (c.lowered)
      EXPECT_GT(drop, usualDrop + 8) << "the row draws its verses lower";
    else
      usualDrop = drop;

    ChooseTool(kLyricTool);
    for (int32_t verse = 0; verse < 2; ++verse) {
      SCOPED_TRACE(verse);
      const QRect ink = verses[size_t(verse)];
      Click(ink.center().x(), ink.center().y());
      ASSERT_NE(engine_->GetTextEditor(), nullptr) << "the click finds the syllable";
      EXPECT_EQ(engine_->GetLyricEvent(), event);
      EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextLyricFirst + verse);
      // The editor covers the syllable, and its text is drawn where the syllable was.
      const CRect& e = engine_->GetTextEditor()->GetRect();
      EXPECT_TRUE(QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)).adjusted(-1, -1, 1, 1).contains(ink))
          << e.left << ',' << e.top << ' ' << e.right << ',' << e.bottom;
      const QImage open = painted();
      const std::vector<QRect> shown = LyricInk(open, painted(false), under);
      EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [&](const QRect& line) { return line == ink; }))
          << "the score leaves the edited syllable to the editor";
      // The editor's own dark text: dark now, not before it opened (a lit note is not dark).
      QRect typed;
      for (const QRect& line : InkLines(ink.adjusted(-6, -6, 6, 6),
                                        [&](int x, int y) { return IsDark(open, x, y) && !IsDark(closed, x, y); }))
        typed = typed.united(line);
      // Its text is on the syllable's line, over the syllable.
      EXPECT_EQ(typed.top(), ink.top());
      EXPECT_EQ(typed.bottom(), ink.bottom());
      EXPECT_LE(std::abs(typed.center().x() - ink.center().x()), ink.width() / 2 + 1)
          << "typed " << typed.x() << ',' << typed.y() << ' ' << typed.width() << 'x' << typed.height() << " drawn "
          << ink.x() << ',' << ink.y() << ' ' << ink.width() << 'x' << ink.height();
      engine_->CloseTextEditor(true);
      doc_.LayoutAll();
      Paint();
    }
    EXPECT_EQ(event->GetLyric(0).GetText(), "la");
    EXPECT_EQ(event->GetLyric(1).GetText(), "lo");
  }
}

}  // namespace
