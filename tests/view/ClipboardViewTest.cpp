// Copy, Cut and Paste from the notation view's edit engine: the application's clipboard, its
// bytes on the desktop clipboard, bytes of another instance, and the paste options dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/PasteDialogModel.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/DialogPaste.h"
#include "view/DocumentSettings.h"
#include "view/palettes/PaletteManager.h"
#include "view/ScoreClipboardDesktop.h"
#include "view/ScoreEditEngine.h"
#include "view/EditSelection.h"
#include "view/EngineFakes.h"
#include "view/ViewTestSupport.h"

namespace {

using Host = view_test::FakeEngineHost;

// Fixture of all tests here: a document with one shown part of six bar columns, and an engine
// working on that document's score and transaction. The clipboard under test belongs to the
// application and not to the fixture, so whatever one test leaves in it would reach the next; both
// SetUp and TearDown therefore clear it.
class ClipboardView : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    part_ = view_test::AddShownPart(doc_, 6, 6);
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    Clipboard().Clear();
    // With the dialog switched off a paste goes straight ahead with the options as they stand. The
    // options are put back to their defaults next, because tests set insertBars on the shared
    // clipboard.
    Clipboard().SetShowDialog(false);
    Clipboard().GetOptions() = PasteOptions();
    if (QClipboard* desktop = QGuiApplication::clipboard()) desktop->clear();
  }
  void TearDown() override {
    // The engine holds pointers to the document's score and transaction and to host_, so it goes
    // first, while these and the application properties are still in place.
    engine_.reset();
    // A test's hook may capture its local variables by reference; left installed, it would write
    // to them after the test has returned.
    cant::fw::SetMessageBoxHook({});
    Clipboard().Clear();
    // app_ is a member and dies with the fixture, so the global properties must not go on pointing
    // at it.
    cant::SetAppProperties(nullptr);
  }
  static CScoreClipboard& Clipboard() { return GetApplicationClipboard(); }
  CSystemManager* Grid() const { return part_->GetSystemManager(); }
  void MarkBars(std::initializer_list<int32_t> columns) {
    for (int32_t c : columns) Grid()->GetSystem(c)->GetMeasure(0)->Mark();
  }
  // The desktop clipboard's data in the application's own format, or an empty array when there is
  // none.
  static QByteArray DesktopBytes() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(CScoreClipboard::kMimeType) : QByteArray();
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  Host host_;
  std::unique_ptr<CScoreEditEngine> engine_;
};

TEST_F(ClipboardView, CopyFillsTheClipboardAndTheDesktopAndPasteAtABarlineInsertsTheBars) {
  EXPECT_FALSE(engine_->Copy()) << "nothing selected";
  MarkBars({1, 2});
  ASSERT_TRUE(engine_->Copy());
  ASSERT_FALSE(Clipboard().IsEmpty());
  const QByteArray bytes = DesktopBytes();
  EXPECT_EQ(bytes.left(4), QByteArray("RUZ "));
  // The string is built with an explicit length, so a zero byte inside the data does not cut the
  // comparison short.
  EXPECT_EQ(std::string(bytes.constData(), size_t(bytes.size())), Clipboard().GetBytes());
  EXPECT_EQ(TakeFromDesktop(Clipboard()), DesktopFragment::Own) << "our own bytes";

  // insertBars makes the paste add columns: two bars were copied, so six columns become eight.
  // Left at its default, the same paste would not be asked for new columns.
  Clipboard().GetOptions().insertBars = 1;
  CUndoHistory* history = doc_.GetTransaction()->GetHistory();
  // The count before the paste is also the index of the step that the paste adds, which is how its
  // description is looked up below.
  const size_t steps = history->GetStepCount();
  // The barline right of the last bar: the copy goes after it.
  ASSERT_TRUE(engine_->PasteAtObject(Grid()->GetSystem(5)->GetRightBarline(), false));
  EXPECT_EQ(Grid()->GetSystemCount(), 8);
  ASSERT_EQ(history->GetStepCount(), steps + 1);
  EXPECT_EQ(history->GetStep(steps)->GetDescriptionId(), CScoreClipboard::kStepPaste);
  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(Grid()->GetSystemCount(), 6);
}

TEST_F(ClipboardView, PasteAtAnEventGoesIntoTheBarsFromItsPosition) {
  MarkBars({0});
  ASSERT_TRUE(engine_->Copy());
  CMeasure* bar = Grid()->GetSystem(3)->GetMeasure(0);
  auto* event = bar->FindNextVerticalEvent(nullptr);
  ASSERT_NE(event, nullptr);
  // Counts the notes of a bar over the four voices of each vertical event. The casts give null for
  // other kinds of chunk and for voices without a stem, and these are skipped.
  const auto notes = [](const CMeasure* m) {
    int32_t n = 0;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t v = 0; v < 4; ++v)
          if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(v))) n += int32_t(stem->GetNotes().size());
    return n;
  };
  // Both bars are counted before the paste: the first must gain exactly the copy's notes, and the
  // one after it must stay as it was.
  const int32_t before = notes(bar), after = notes(bar->GetNextInStaff());
  ASSERT_TRUE(engine_->PasteAtObject(event, false));
  EXPECT_EQ(Grid()->GetSystemCount(), 6) << "no bars inserted";
  EXPECT_EQ(notes(bar), before + 2) << "the copy's two notes from the event's position on";
  EXPECT_EQ(notes(bar->GetNextInStaff()), after);
  EXPECT_FALSE(engine_->PasteAtObject(nullptr, false));
}

TEST_F(ClipboardView, CutCopiesThenDeletesTheSelectionInOneStep) {
  MarkBars({2});
  CUndoHistory* history = doc_.GetTransaction()->GetHistory();
  const size_t steps = history->GetStepCount();
  ASSERT_TRUE(engine_->Cut());
  EXPECT_FALSE(Clipboard().IsEmpty());
  // The copying half of Cut adds no step of its own; the only new one carries the deletion's id.
  ASSERT_EQ(history->GetStepCount(), steps + 1);
  EXPECT_EQ(history->GetStep(steps)->GetDescriptionId(), CScoreEditEngine::kStepDeleteSelection);
  EXPECT_EQ(Grid()->GetSystemCount(), 5) << "the cut bar's column goes with it";
  ASSERT_EQ(history->Undo(), 1);
  EXPECT_EQ(Grid()->GetSystemCount(), 6);
  // Checks the content as well as the column count: the restored bar has its two events again and
  // is not just an empty column.
  EXPECT_EQ(Grid()->GetSystem(2)->GetMeasure(0)->CountVerticalEvents(), 2);
}

// Edit > Undo and Redo reach the document's history through the engine: a cut comes back
// and goes again, the selection is dropped first, and with nothing to undo nothing happens.
TEST_F(ClipboardView, UndoAndRedoStepThroughTheHistoryAndLayTheScoreOutAgain) {
  EXPECT_FALSE(engine_->CanUndoStep(false));
  EXPECT_FALSE(engine_->UndoStep(false));
  EXPECT_FALSE(engine_->UndoStep(true));
  MarkBars({2});
  ASSERT_TRUE(engine_->Cut());
  ASSERT_EQ(Grid()->GetSystemCount(), 5);
  EXPECT_TRUE(engine_->CanUndoStep(false));
  EXPECT_FALSE(engine_->CanUndoStep(true));
  // Bar 0 is marked so that there is a selection for the undo to drop.
  MarkBars({0});
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(Grid()->GetSystemCount(), 6);
  EXPECT_EQ(Grid()->GetSystem(2)->GetMeasure(0)->CountVerticalEvents(), 2);
  // Either no selection object or an empty one will do.
  EXPECT_TRUE(engine_->GetSelection() == nullptr || engine_->GetSelection()->IsEmpty());
  EXPECT_TRUE(engine_->CanUndoStep(true));
  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(Grid()->GetSystemCount(), 5);
  EXPECT_FALSE(engine_->CanUndoStep(true));
}

TEST_F(ClipboardView, BytesOfAnotherInstanceArePastedAndDamagedOnesSayFileCorrupted) {
  // What another instance would have put there: a copy made by a clipboard of its own.
  MarkBars({4});
  CScoreClipboard other;
  // This copy does not go through the engine, so the test itself saves the selections before
  // calling Copy.
  doc_.GetScore()->SaveSelections();
  other.Copy(part_, true, true);
  const std::string theirs = other.GetBytes();
  ASSERT_FALSE(theirs.empty());
  std::vector<std::string> messages;
  // Message texts are collected instead of shown, and a default answer is returned, so the test
  // can compare them with what each case expects.
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& r) {
    messages.push_back(r.text);
    return cant::fw::MessageBoxAnswer{};
  });
  const struct {
    const char* what;
    std::string bytes;
    bool armed;
  } cases[] = {
      {"another instance's copy", theirs, true},
      {"damaged bytes", theirs.substr(0, theirs.size() / 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // Not deleted here, because QClipboard::setMimeData takes ownership of the object.
    auto* data = new QMimeData;
    data->setData(CScoreClipboard::kMimeType, QByteArray(c.bytes.data(), qsizetype(c.bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(ArmClipboardForPaste(Clipboard(), nullptr), c.armed);
    // The order of the cases matters: the first leaves the clipboard filled, so the damaged bytes
    // must empty it and not leave the earlier copy ready to paste.
    EXPECT_EQ(Clipboard().IsEmpty(), !c.armed);
    EXPECT_EQ(messages, c.armed ? std::vector<std::string>{} : std::vector<std::string>{"File corrupted"});
    // Counted anew in each round since the first paste stays in the score: six columns become
    // seven, and the damaged case must then leave seven.
    const int32_t columns = Grid()->GetSystemCount();
    Clipboard().GetOptions().insertBars = 1;
    EXPECT_EQ(engine_->PasteAtObject(Grid()->GetSystem(0)->GetLeftBarline(), false), c.armed);
    EXPECT_EQ(Grid()->GetSystemCount(), columns + (c.armed ? 1 : 0));
  }
}

TEST_F(ClipboardView, TheDialogBindsItsControlsByIdToTheModel) {
  // SetUp switched this off; control 2041 is expected to start checked.
  Clipboard().SetShowDialog(true);
  CDialogPasteModel model(Clipboard());
  CDialogPaste dialog(model);
  EXPECT_EQ(dialog.windowTitle(), "Paste options dialog");
  // The state with default options: merging is chosen, and the two choices of barline side are
  // disabled because they apply only to inserted bars.
  const struct {
    int32_t id;
    const char* text;
    bool checked, enabled;
  } controls[] = {
      {2044, "Insert new bars", false, true},        {2045, "Merge with existing bars", true, true},
      {2099, "Replace existing bars", false, true},  {2042, "Paste before the barline", true, false},
      {2043, "Paste after the barline", false, false}, {2041, "Show this dialog before each paste", true, true},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    QAbstractButton* button = dialog.Control(c.id);
    // An assertion, not an expectation, since the button is dereferenced right after.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QString::number(c.id));
    EXPECT_EQ(button->text(), c.text);
    EXPECT_EQ(button->isChecked(), c.checked);
    EXPECT_EQ(button->isEnabled(), c.enabled);
  }
  // Choosing to insert bars enables the choice of side, so 2043 can be clicked next.
  dialog.Control(2044)->click();
  EXPECT_TRUE(dialog.Control(2042)->isEnabled());
  dialog.Control(2043)->click();
  EXPECT_TRUE(dialog.Control(2043)->isChecked());
  // This box reaches the clipboard with the click itself, before control 1 is pressed.
  dialog.Control(2041)->click();
  EXPECT_FALSE(Clipboard().GetShowDialog()) << "at once";
  // After this click the options hold the choices made above: insertBars is 1 from 2044, and
  // beforeBarline is 0 from 2043.
  dialog.Control(1)->click();
  EXPECT_EQ(Clipboard().GetOptions().insertBars, 1);
  EXPECT_EQ(Clipboard().GetOptions().beforeBarline, 0);
}

}  // namespace
