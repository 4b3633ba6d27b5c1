// Paste as a new user meets it: a paste that would fill a bar past its time signature is refused
// with a message and leaves the bars as they were, and a paste from a point inside a bar brings
// no clef into it.
#include "view/NoteEntryFixture.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/tree/Barline.h"
#include "undo/ScoreClipboard.h"

using namespace note_entry_test;

namespace {

class FirstHourEdits : public NoteEntry {
 protected:
  void SetUp() override {
    NoteEntry::SetUp();
    Clipboard().Clear();
    Clipboard().SetShowDialog(false);
    Clipboard().GetOptions() = PasteOptions();
  }
  void TearDown() override {
    cant::fw::SetMessageBoxHook({});
    Clipboard().Clear();
    NoteEntry::TearDown();
  }
  CScoreClipboard& Clipboard() { return engine_->GetClipboard(); }
  // A note of the code at the position in the bar, in a new event.
  CStemChunk* AddNote(CMeasure* bar, int32_t position, int32_t code) {
    std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
    auto* event = new CVerticalEventChunk(++counter);
    event->SetPositionRaw(position);
    bar->AddChunk(event);
    auto* stem = new CStemChunk(++counter, code);
    int32_t voice = -1;
    event->AddVoice(stem, voice);
    stem->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + 4u)));
    return stem;
  }
  static std::vector<int32_t> ClefPositions(const CMeasure* bar) {
    std::vector<int32_t> out;
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (dynamic_cast<CClefChunk*>(chunk)) out.push_back(chunk->GetPosition());
    return out;
  }
};

// Six beats copied from the third beat of a full bar on: pasted at the start of an empty 4/4
// bar, positions taken over bar by bar would put all six beats into that one bar.
TEST_F(FirstHourEdits, APasteThatWouldOverfillABarIsRefusedWithAMessageAndLeavesTheBars) {
  CMeasure* from = Bar(2);
  CMeasure* next = Bar(3);
  AddNote(from, 1000, 4);
  AddNote(from, 8192, 4);
  CStemChunk* third = AddNote(from, 16384, 4);
  CStemChunk* fourth = AddNote(from, 24576, 4);
  CStemChunk* first = AddNote(next, 1000, 4);
  CStemChunk* dottedHalf = AddNote(next, 8192, 3);
  dottedHalf->SetDots(1);
  doc_.LayoutAll();
  Paint();
  for (CStemChunk* stem : {third, fourth, first, dottedHalf}) stem->Select();
  ASSERT_TRUE(engine_->Copy());
  part_->DeselectAll();

  std::vector<std::string> messages;
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& request) {
    messages.push_back(request.text);
    return cant::fw::MessageBoxAnswer{cant::fw::IDOK, false};
  });
  CMeasure* target = Bar(5);
  const size_t steps = History()->GetStepCount();
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kPaste);
  Click(XOf(target, 0.12), YOf(target, kMiddleLine));
  EXPECT_TRUE(Events(target).empty()) << "nothing of the copy stays";
  EXPECT_EQ(History()->GetStepCount(), steps) << "no step kept";
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages.front().find("bar 6"), std::string::npos) << messages.front();

  // From the third beat of a bar on the copy has room: its first two beats there, the rest in
  // the next bar, without a word.
  messages.clear();
  CMeasure* roomy = Bar(4);
  Click(XOf(roomy, 0.55), YOf(roomy, kMiddleLine));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Events(roomy).size(), 2u);
  EXPECT_EQ(Events(target).size(), 2u);
  EXPECT_EQ(History()->GetStepCount(), steps + 1);

}

// A copy that carries the clef of its bar, pasted onto an event in the middle of a bar, puts its
// notes there but no clef inside the bar.
TEST_F(FirstHourEdits, APasteOntoAnEventInsideABarBringsNoClefIntoIt) {
  Bar(0)->Mark();
  ASSERT_TRUE(engine_->Copy());
  part_->DeselectAll();
  Bar(0)->Unmark();
  CMeasure* bar = Bar(1);
  const std::vector<CVerticalEventChunk*> events = Events(bar);
  ASSERT_EQ(events.size(), 2u);
  const size_t notesBefore = events.size();
  ASSERT_TRUE(engine_->PasteAtObject(events.back(), false));
  for (int32_t position : ClefPositions(bar)) EXPECT_LE(position, 0) << "a clef inside the bar";
  for (int32_t position : ClefPositions(Bar(2))) EXPECT_LE(position, 0) << "a clef inside the next bar";
  EXPECT_GT(Events(bar).size(), notesBefore - 1);
}

// With a dynamic or a note value chosen, a click on the desk beside the page (as a click that
// only means to give the window the focus) places nothing, also right after the pointer
// crossed a staff; on the staff the same tool places its symbol.
TEST_F(FirstHourEdits, AClickBesideThePagePlacesNothing) {
  CMeasure* last = Bar(5);
  const int32_t y = YOf(last, kMiddleLine);
  const CRect page = engine_->GetPainter().GetPageRect(0);
  ASSERT_GT(page.right, XOf(last, 1.0));
  for (UINT tool : {16510u, kQuarter}) {
    SCOPED_TRACE(tool);
    ChooseTool(tool);
    const size_t steps = History()->GetStepCount();
    for (const CPoint desk : {CPoint{page.right + 40, y}, CPoint{XOf(last, 0.5), page.bottom + 30}}) {
      engine_->OnMouseMove(XOf(last, 0.9), y, 0);
      Click(desk.x, desk.y);
      Click(desk.x, desk.y, false);
      EXPECT_EQ(History()->GetStepCount(), steps) << "a click at " << desk.x << "," << desk.y << " placed " << LastStep();
    }
    Click(XOf(last, 0.5), y);
    EXPECT_EQ(History()->GetStepCount(), steps + 1);
  }
}

// After Paste, a click right on a barline (where the pointer lights the barline up) pastes the
// copy as whole bars after it, from either half of the barline; a barline paste that does not
// fit asks for Paste Replace, not for a click on a barline.
TEST_F(FirstHourEdits, AClickRightOnABarlinePastesWholeBars) {
  CMeasure* before = Bar(3);
  CMeasure* after = Bar(4);
  const int32_t y = YOf(before, kMiddleLine);
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kPaste);
  // The x range at which the hover lights the barline between the two bars.
  std::vector<int32_t> onBarline;
  for (int32_t x = XOf(before, 0.85); x <= XOf(after, 0.15); ++x) {
    engine_->OnMouseMove(x, y, 0);
    if (CHitRect* hit = engine_->GetTouched(); hit && dynamic_cast<CBarlineChunk*>(hit->owner)) onBarline.push_back(x);
  }
  ASSERT_FALSE(onBarline.empty());
  std::vector<std::string> messages;
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& request) {
    messages.push_back(request.text);
    return cant::fw::MessageBoxAnswer{cant::fw::IDOK, false};
  });
  for (const int32_t x : {onBarline.front(), onBarline.back()}) {
    SCOPED_TRACE(x);
    Bar(0)->Mark();
    ASSERT_TRUE(engine_->Copy());
    part_->DeselectAll();
    Bar(0)->Unmark();
    engine_->OnMouseMove(x, y, 0);
    Click(x, y);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(Events(before).empty());
    EXPECT_EQ(Events(after).size(), Events(Bar(0)).size());
    messages.clear();
    if (!Events(after).empty()) EXPECT_TRUE(engine_->UndoStep(false));
    Paint();
  }

  // Bar 3 is full: a copy of bar 1 merged into it at its barline does not fit.
  CMeasure* full = Bar(2);
  for (int32_t position : {1000, 8192, 16384, 24576}) AddNote(full, position, 4);
  doc_.LayoutAll();
  Paint();
  Bar(0)->Mark();
  ASSERT_TRUE(engine_->Copy());
  part_->DeselectAll();
  Bar(0)->Unmark();
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kPaste);
  EXPECT_FALSE(engine_->PasteAtObject(full->GetSystem()->GetLeftBarline(), false));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages.front().find("Paste Replace"), std::string::npos) << messages.front();
  EXPECT_EQ(messages.front().find("click a barline to paste"), std::string::npos) << messages.front();
}

// With a note value chosen, the pointer over a staff shows a grey note where a click puts the
// note: a filled head centred on the step the click takes (the pointer a little off the line
// still puts it on the line); without a value chosen nothing shows.
TEST_F(FirstHourEdits, AGreyNoteShowsWhereAClickPutsTheNote) {
  CMeasure* bar = Bar(4);
  const int32_t x = XOf(bar, 0.5), y = YOf(bar, kMiddleLine);
  const auto preview = [&] {
    QImage image(1000, 1400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    engine_->DrawOverlays(p);
    p.end();
    return image;
  };
  const auto greyAt = [](const QImage& image, int32_t px, int32_t py) {
    const QColor c = image.pixelColor(px, py);
    return c.red() < 200 && std::abs(c.red() - c.green()) < 12 && std::abs(c.red() - c.blue()) < 12;
  };
  engine_->OnMouseMove(x, y + 1, 0);
  QImage none = preview();
  EXPECT_FALSE(greyAt(none, x, y));
  ChooseTool(kQuarter);
  engine_->OnMouseMove(x, y + 1, 0);
  const QImage shown = preview();
  EXPECT_TRUE(greyAt(shown, x, y)) << "no head on the middle line";
  EXPECT_TRUE(greyAt(shown, x - 2, y)) << "no head on the middle line";
  const int32_t space = engine_->GetPainter().GetStaffSpace();
  EXPECT_FALSE(greyAt(shown, x, y + space)) << "the head reaches the next line";
  // The pointer leaves the window: the preview goes.
  engine_->OnMouseLeave();
  EXPECT_FALSE(greyAt(preview(), x, y));
}

}  // namespace
