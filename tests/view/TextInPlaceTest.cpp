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
  // It stands on the step of the click.
  EXPECT_NEAR(static_cast<int32_t>((text->GetPlacement() >> 8) & 0xFFFF), static_cast<int32_t>(step), 1);

  // A click on it opens it where it stands, with its lines; the score no longer draws it.
  const int32_t hitY = y - 5;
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

// The box of the pixels that differ between two drawings of the score.
QRect Difference(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box = box.united(QRect(x, y, 1, 1));
  return box;
}

std::string Describe(const QRect& r) {
  return std::to_string(r.left()) + ',' + std::to_string(r.top()) + ' ' + std::to_string(r.width()) + 'x' +
         std::to_string(r.height());
}

class TextWhereDrawn : public TextInPlace {
 protected:
  QImage Painted() {
    QImage image(1000, 1400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    engine_->DrawScore(p, CRect{0, 0, 1000, 1400}, false);
    return image;
  }
  // Away from every symbol, so that nothing shows lit.
  void MouseAway() { engine_->OnMouseMove(990, 1390, 0); }
  // The ink of the text as the score draws it: what goes when the score leaves it out.
  QRect InkOf(CTextChunk* text) {
    MouseAway();
    const QImage shown = Painted();
    text->SetBeingEdited(true);
    withoutText_ = Painted();
    text->SetBeingEdited(false);
    return Difference(shown, withoutText_);
  }
  // The text's hit rectangle on the bar's row, in document pixels.
  QRect HitOf(CMeasure* bar, CTextChunk* text) {
    YOf(bar, kBottomLine);  // the bar's row
    CStaffLayout* row = engine_->GetStaffRow();
    CHitPool& pool = row->GetLine()->GetPage()->GetPools()->hits;
    auto& painter = engine_->GetPainter();
    painter.SelectStaff(row);
    for (int32_t index : row->Hits()) {
      const CHitRect* hit = pool.Get(index);
      if (!hit || hit->owner != text) continue;
      const auto zoom = engine_->GetZoom();
      return QRect(QPoint(static_cast<int>((row->GetLeftX() + hit->left) * zoom / 100), painter.PitchExToY(hit->high)),
                   QPoint(static_cast<int>((row->GetLeftX() + hit->right) * zoom / 100), painter.PitchExToY(hit->low)));
    }
    return {};
  }

  // The score as InkOf drew it without the text.
  QImage withoutText_;
};

// A text stands on its placement and rises from there. Whatever the score draws of it is in
// its hit rectangle; a Text-tool click on its ink opens that very text over its ink, with the
// caret on the line clicked, and changes nothing when closed; a click with the selection tool
// selects it.
TEST_F(TextWhereDrawn, AClickOnTheDrawnTextFindsAndEditsIt) {
  const int32_t large = doc_.GetScore()->GetTextStyles().AddRecognitionStyle(40, false);
  struct Case {
    const char* name;
    int32_t column;
    std::vector<std::string> lines;
    int32_t style;
  } cases[] = {
      {"one line", 2, {"Allegro"}, 0},
      {"two lines", 3, {"Andante", "cantabile"}, 0},
      {"a large font", 4, {"Lento"}, large},
      {"descenders", 5, {"gypsy jig"}, 0},
  };
  std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
  ChooseTool(kTextTool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeasure* bar = Bar(c.column);
    auto* text = new CTextChunk(++counter);
    CTextLines lines(c.lines.front(), c.style);
    for (size_t i = 1; i < c.lines.size(); ++i) lines.AppendLine(c.lines[i]);
    text->SetLines(lines);
    text->SetPositionRaw(3000);
    // Two spaces above the top line.
    text->SetPlacementRaw((CNoteChunk::kOwnStaff | 0x800C) << 8);
    bar->AddChunk(text);
    doc_.LayoutAll();
    Paint();

    const QRect ink = InkOf(text);
    ASSERT_FALSE(ink.isEmpty());
    const QRect hit = HitOf(bar, text);
    EXPECT_TRUE(hit.adjusted(-1, -1, 1, 1).contains(ink)) << "hit " << Describe(hit) << " ink " << Describe(ink);

    // The Text tool on the middle of the last line's ink.
    const std::vector<QRect> inkLines =
        InkLines(ink, [&, shown = Painted()](int x, int y) { return IsDark(shown, x, y); });
    ASSERT_FALSE(inkLines.empty());
    const QPoint at(ink.center().x(), inkLines.back().center().y());
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kInsert);
    const size_t steps = History()->GetStepCount();
    engine_->OnMouseMove(at.x(), at.y(), 0);
    Click(at.x(), at.y());
    ASSERT_NE(engine_->GetTextEditor(), nullptr);
    EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextExisting);
    EXPECT_EQ(engine_->GetEditedText(), text);
    EXPECT_EQ(engine_->GetTextEditor()->GetCaretLine(), static_cast<int>(c.lines.size()) - 1);
    // The editor lies over the ink and shows its text where the score drew it.
    const CRect& e = engine_->GetTextEditor()->GetRect();
    EXPECT_TRUE(QRect(QPoint(e.left, e.top), QPoint(e.right, e.bottom)).adjusted(-1, -1, 1, 1).contains(ink))
        << "editor " << e.left << ',' << e.top << ' ' << e.right << ',' << e.bottom << " ink " << Describe(ink);
    MouseAway();
    const QRect typed = Difference(Painted(), withoutText_);
    EXPECT_EQ(typed.top(), ink.top()) << "typed " << Describe(typed) << " drawn " << Describe(ink);
    EXPECT_EQ(typed.bottom(), ink.bottom()) << "typed " << Describe(typed) << " drawn " << Describe(ink);
    EXPECT_LE(std::abs(typed.left() - ink.left()), 1) << "typed " << Describe(typed) << " drawn " << Describe(ink);
    engine_->CloseTextEditor(true);
    Paint();
    EXPECT_EQ(Texts(bar).size(), 1u) << "no new text";
    EXPECT_EQ(text->GetTextData(), lines);
    EXPECT_FALSE(text->IsHighlighted()) << "drawn as before, not lit";
    EXPECT_EQ(History()->GetStepCount(), steps);

    // Selection on the same ink.
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
    part_->DeselectAll();
    MouseAway();
    Click(at.x(), at.y());
    EXPECT_TRUE(text->IsSelected());
    part_->DeselectAll();
    Paint();
  }
}

// A text typed at a click stays where the editor showed it while it was typed.
TEST_F(TextWhereDrawn, ANewTextStaysWhereItWasTyped) {
  struct Case {
    const char* name;
    int32_t column;
    std::u32string typed;
    size_t lines;
  } cases[] = {{"one line", 3, U"Gigue", 1}, {"two lines", 4, U"Presto\rgiocoso", 2}};
  ChooseTool(kTextTool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMeasure* bar = Bar(c.column);
    MouseAway();
    const QImage before = Painted();
    Click(XOf(bar, 0.3), YOf(bar, 0x800C));
    ASSERT_NE(engine_->GetTextEditor(), nullptr);
    ASSERT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextNew);
    for (char32_t ch : c.typed) {
      if (ch == U'\r')
        engine_->OnKeyDown(edit_keys::kReturn, 0);
      else
        engine_->OnChar(ch, 0);
    }
    ASSERT_EQ(engine_->GetTextEditor()->GetLines().size(), c.lines);
    MouseAway();
    const QImage whileTyped = Painted();
    engine_->CloseTextEditor(true);
    doc_.LayoutAll();
    Paint();
    ASSERT_EQ(Texts(bar).size(), 1u);
    MouseAway();
    const QImage typed = Painted();
    const QRect shown = Difference(whileTyped, before);
    const QRect placed = Difference(typed, before);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(placed.top(), shown.top()) << "shown " << Describe(shown) << " placed " << Describe(placed);
    EXPECT_EQ(placed.bottom(), shown.bottom()) << "shown " << Describe(shown) << " placed " << Describe(placed);
    EXPECT_LE(std::abs(placed.left() - shown.left()), 1) << "shown " << Describe(shown) << " placed " << Describe(placed);
  }
}

}  // namespace
