// The Text tool on the score: a new text stands at the step where it was typed; a click on an
// existing text opens it for editing where it stands (hidden from the score meanwhile), and
// closing writes it back in one step, or deletes it when it was emptied.
#include "view/NoteEntryFixture.h"

#include "score/model/TextChunk.h"
#include "view/TextEditor.h"

namespace {

using namespace note_entry_test;

constexpr UINT kTextTool = 16529;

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

}  // namespace
