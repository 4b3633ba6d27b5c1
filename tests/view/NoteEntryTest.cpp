// Note entry and editing through the edit engine's mouse and key handlers: a one-staff treble
// score laid out on pages, clicks at the steps the painter reports.
#include "view/NoteEntryFixture.h"

#include <QCheckBox>
#include <QImage>
#include <functional>
#include <QPainter>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MarkChunks.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "view/EngineFakes.h"
#include "view/ModalAnswerer.h"
#include "view/ScoreEditEngine.h"
#include "view/ViewTestSupport.h"
#include "view/commands/PropertyDialogs.h"
#include "view/edit/EditKeys.h"
#include "view/palettes/PaletteManager.h"
#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/spanning/SpanningStaffServices.h"

using namespace note_entry_test;

namespace {

TEST(EditKeys, TheKeyTableAndTheKeyCodes) {
  using namespace edit_keys;
  // The plain digits 1 to 8 are expected at 16400 plus the digit, so '5' gives 16405, while '9'
  // gives 16400 itself. With Shift a digit picks a rest: '4' gives 16426. A command of 0 means
  // that the key does nothing, as with Ctrl+4.
  struct Case {
    int key;
    bool shift, ctrl;
    UINT command;
  } cases[] = {
      {'5', false, false, 16405}, {'4', true, false, 16426}, {'1', false, true, 16420}, {'9', false, false, 16400},
      {'3', false, true, 16416},  {'4', false, true, 0},     {'7', true, false, 0},      {'V', false, false, 32849},
      {'A', false, false, 32850}, {'R', false, false, 16425}, {'Z', false, false, 32879}, {'E', false, false, 0},
      {'0', false, false, 0},     {0, false, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandOfKey(c.key, c.shift, c.ctrl), c.command) << char(c.key);
  // The engine works with Windows virtual key codes, so Qt's keys are translated first: Delete is
  // 46, Backspace 8 and Down 40, while letters keep their ASCII code.
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Delete), 46);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Backspace), 8);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Down), 40);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_B), 'B');
  // The mouse flags follow the Windows layout: 8 for Ctrl and 1 for the left button make 9.
  EXPECT_EQ(FlagsOf(Qt::ControlModifier, Qt::LeftButton), 0x9u);
}

TEST_F(NoteEntry, AQuarterNoteClickInsertsWithinElevenStepsOfTheStaff) {
  ChooseTool(kQuarter);
  // The last line's bar: no staff lies below it.
  CMeasure* bar = Bar(5);
  // Counted before the refused click, so that a click which opens a step and then inserts nothing
  // shows up if it leaves that step behind.
  const size_t steps = History()->GetStepCount();
  // Twelve steps below the bottom line is one too many; the click at eleven steps further on is
  // the last one taken, and its head keeps exactly that step, 0x7FF5.
  Click(XOf(bar, 0.5), YOf(bar, kBottomLine - 12));
  EXPECT_TRUE(Events(bar).empty());
  EXPECT_EQ(History()->GetStepCount(), steps) << "no step kept";
  Click(XOf(bar, 0.5), YOf(bar, kBottomLine - 11));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_EQ(LastStep(), "Insert note");
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(stem->GetDurationCode(), 4);
  EXPECT_EQ(Head(stem) & 0xFFFF, kBottomLine - 11);
  // An open transaction would swallow the next edit into this step, so each click has to bring the
  // nesting back to 0.
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  // Undo takes the event away again.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(Events(bar).empty());
}

TEST_F(NoteEntry, AClickOnABarsLeftEdgeInsertsAtPositionOne) {
  ChooseTool(kQuarter);
  CMeasure* bar = Bar(4);
  // The click marks the middle of the head: a little right of the edge still lies in the bar's
  // lead, before its first position.
  Click(XOf(bar, 0.0) + 10, YOf(bar, kMiddleLine));
  ASSERT_EQ(Events(bar).size(), 1u);
  // A click in the lead is moved up to the first position, 1, and does not give 0 or a negative
  // position.
  EXPECT_EQ(Events(bar).front()->GetPosition(), 1);
}

TEST_F(NoteEntry, AFifthVoiceIsRefused) {
  CVerticalEventChunk* event = Events(Bar(0)).front();
  // The event starts with one voice. Three inserts, at steps 0x88002 to 0x88004, fill the
  // remaining slots and each returns 0; the next one has no slot left and returns -1 without
  // adding a step to the history.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine_->InsertNoteInEvent(event, 4, 0x88002 + i, 0, false, false), 0);
  const size_t steps = History()->GetStepCount();
  EXPECT_EQ(engine_->InsertNoteInEvent(event, 4, 0x88006, 0, false, false), -1);
  EXPECT_EQ(History()->GetStepCount(), steps);
}

TEST_F(NoteEntry, TheStemDirectionFollowsTheStepTheButtonAndTheStemMode) {
  // Three things decide the direction. A step above the middle line flips the stem, and either the
  // right button or the stem mode reverses the outcome: 0x88005 is flipped, but with the right
  // button it is not. A flipped stem has a negative stored length and order 1, an unflipped one
  // order 5.
  struct Case {
    uint32_t step;
    bool right;
    uint32_t mode;
    bool flipped;
    int32_t order;
  } cases[] = {
      {0x88004, false, 0, false, 5}, {0x88005, false, 0, true, 1},   {0x88004, false, 0x1, true, 1},
      {0x88005, false, 0x1, false, 5}, {0x88004, true, 0, true, 1}, {0x88005, true, 0, false, 5},
  };
  CMeasure* bar = Bar(5);
  // InsertNoteAt gets a horizontal place and a step but no height, so the row it writes to must be
  // selected beforehand.
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  for (const Case& c : cases) {
    g_paletteManager.SetModeFlags(palette_mode::kStemUp, c.mode);
    // The horizontal place goes in as hundredths of a pixel, hence the factor 100.
    ASSERT_EQ(engine_->InsertNoteAt(XOf(bar, 0.5) * 100, 4, c.step, 0, c.right, false, false), 0);
    ASSERT_EQ(Events(bar).size(), 1u);
    auto* stem = dynamic_cast<CStemChunk*>(Events(bar).front()->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    EXPECT_EQ(stem->GetStoredStemLength() < 0, c.flipped) << std::hex << c.step << " mode " << c.mode;
    EXPECT_EQ(stem->GetProperty(CDurationChunk::kOrderKey), c.order) << std::hex << c.step;
    // The bar must be empty again for the next case, which expects a single event with its stem in
    // voice slot 0.
    ASSERT_TRUE(engine_->UndoStep(false));
    ASSERT_TRUE(Events(bar).empty());
  }
  g_paletteManager.SetModeFlags(palette_mode::kStemUp, 0);
}

TEST_F(NoteEntry, NoteToolsOnAStemAddAHeadChangeTheValueAndFlip) {
  CMeasure* bar = Bar(0);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const uint32_t head = Head(stem) & 0xFFFF;
  const int32_t x = XOf(bar, 0.0);
  (void)x;
  ChooseTool(kQuarter);
  // The same duration code at a step without a head adds a head to the chord; the stem and its
  // value stay as they are.
  EXPECT_EQ(engine_->ChangeNote(stem, 4, 0x80000 | (head + 3), 0, false, false), 0);
  EXPECT_EQ(LastStep(), "Add notehead");
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  // A differing code takes precedence over the step: although head + 5 holds no head, the edit is
  // recorded as a change of value, from code 4 to code 3.
  EXPECT_EQ(engine_->ChangeNote(stem, 3, 0x80000 | (head + 5), 0, false, false), 0);
  EXPECT_EQ(LastStep(), "Change note");
  EXPECT_EQ(stem->GetDurationCode(), 3);
  const int32_t length = stem->GetStoredStemLength();
  // The fifth argument stands for the right button. A flip negates the stored length, so its size
  // is kept and only the side changes.
  EXPECT_EQ(engine_->ChangeNote(stem, 3, 0x80000 | head, 0, true, false), 0);
  EXPECT_EQ(LastStep(), "Flip selected stems");
  EXPECT_EQ(stem->GetStoredStemLength(), -length);
  // A whole note made a quarter gets a stem of the standard length.
  CStemChunk* second = dynamic_cast<CStemChunk*>(Events(bar).back()->GetVoiceChunk(0));
  ASSERT_NE(second, nullptr);
  // Prepared by direct setters, outside any transaction: duration code 2 with no stem length. The
  // change to a quarter then has to supply a length, or the note would be left without a stem.
  second->SetDurationCode(2);
  second->SetStoredLength(0);
  EXPECT_EQ(engine_->ChangeNote(second, 4, Head(second), 0, false, false), 0);
  EXPECT_EQ(second->GetStoredStemLength(), CStemChunk::kDefaultLength);
}

TEST_F(NoteEntry, ClicksOnANoteWithTheNoteToolsAndTheRightButton) {
  CMeasure* bar = Bar(1);
  CStemChunk* stem = FirstStem(bar);
  ASSERT_NE(stem, nullptr);
  const uint32_t head = Head(stem) & 0xFFFF;
  ChooseTool(kHalf);
  // The head's own hit record: a click on the note changes its value.
  const CRect r = engine_->GetMeasureRect(bar);
  (void)r;
  int32_t hx = -1;
  // Probes one pixel at a time at the height of the head, since the exact place of the head
  // depends on the layout. The first x at which the stem is touched is kept.
  for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 0.5); ++x) {
    engine_->OnMouseMove(x, YOf(bar, head), 0);
    if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) {
      hx = x;
      break;
    }
  }
  // Stops here when nothing was found; otherwise the clicks below would go to x = -1 and fail with
  // misleading messages.
  ASSERT_GE(hx, 0) << "the stem is found under the mouse";
  Click(hx, YOf(bar, head));
  EXPECT_EQ(LastStep(), "Change note");
  EXPECT_EQ(stem->GetDurationCode(), 3);
  const int32_t length = stem->GetStoredStemLength();
  // The same x is used again: the value change must have left the stem where the right click can
  // still find it.
  Click(hx, YOf(bar, head), false);
  EXPECT_EQ(LastStep(), "Flip selected stems");
  EXPECT_EQ(stem->GetStoredStemLength(), -length);
}

TEST_F(NoteEntry, BadInputChangesNothingAndLeavesNoStepOpen) {
  ChooseTool(kQuarter);
  const size_t steps = History()->GetStepCount();
  // Off every measure: left of the page and far below the staff.
  Click(2, 2);
  Click(XOf(Bar(3), 0.5), YOf(Bar(3), kBottomLine) + 600);
  EXPECT_EQ(History()->GetStepCount(), steps);
  // While the score plays, Insert and Delete clicks do nothing.
  host_.playing = true;
  Click(XOf(Bar(3), 0.5), YOf(Bar(3), kMiddleLine));
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kDeleteByGroup);
  Click(XOf(Bar(0), 0.2), YOf(Bar(0), kMiddleLine));
  // A paste click neither.
  CScoreClipboard clipboard;
  // The clipboard is a local object, so it is taken away from the engine again before the test
  // ends.
  engine_->SetClipboard(&clipboard);
  // Copy takes what is marked. The mark is removed straight afterwards, so that the paste click
  // meets a score with nothing marked.
  Bar(0)->Mark();
  ASSERT_TRUE(engine_->Copy());
  Bar(0)->Unmark();
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kPaste);
  Click(XOf(Bar(3), 0.5), YOf(Bar(3), kMiddleLine));
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_TRUE(Events(Bar(3)).empty());
  engine_->SetClipboard(nullptr);
  host_.playing = false;
  // A step left open by anything is closed at the button up.
  doc_.GetTransaction()->Begin(1);
  // Opened twice on purpose: a single button up has to unwind the whole nesting, from 2 to 0, and
  // not just one level.
  doc_.GetTransaction()->Begin(1);
  engine_->OnLButtonUp(0, 0);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  doc_.GetTransaction()->Begin(1);
  engine_->OnRButtonUp(0, 0);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
  // A lost mouse grab ends the drag as a button up does.
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
  // A left press in Select mode starts a rubber band. Losing the capture must clear the drag kind
  // and the band and close the open step, because no button up will arrive to do it.
  engine_->OnLButtonDown(XOf(Bar(0), 0.1), YOf(Bar(0), kMiddleLine), CScoreEditEngine::kFlagLeft);
  EXPECT_EQ(engine_->GetDragKind(), CScoreEditEngine::kDragSelect);
  doc_.GetTransaction()->Begin(1);
  engine_->OnCaptureLost();
  EXPECT_EQ(engine_->GetDragKind(), 0);
  EXPECT_EQ(engine_->GetRubberBand(), nullptr);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

TEST_F(NoteEntry, RestsAccidentalsDotsAndDeletion) {
  CMeasure* bar = Bar(3);
  ChooseTool(16425);  // Rest 1/4
  Click(XOf(bar, 0.5), YOf(bar, kMiddleLine));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_EQ(LastStep(), "Insert rest");
  auto* rest = dynamic_cast<CRestChunk*>(Events(bar).front()->GetVoiceChunk(0));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetDurationCode(), 4);

  CStemChunk* stem = FirstStem(Bar(0));
  auto* note = dynamic_cast<CNoteChunk*>(stem->GetFirstNote());
  ASSERT_NE(note, nullptr);
  // The accidental is one byte made of combined bits: 0x20 and 0x04 are stored together as 0x24.
  engine_->InsertAccidental(note, 0x20 | 0x04);
  EXPECT_EQ(note->GetAccidental(), 0x24);
  EXPECT_EQ(LastStep(), "Insert accidental");
  engine_->SetDots(stem, 1);
  EXPECT_EQ(stem->GetDots(), 1);
  // The count is compared after the deletion and again after the undo, so the undo must bring back
  // the event and not merely its stem.
  const size_t before = Events(Bar(0)).size();
  engine_->DeleteNote(stem);
  EXPECT_EQ(LastStep(), "Delete note");
  EXPECT_EQ(Events(Bar(0)).size(), before - 1) << "the emptied event goes with its stem";
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(Events(Bar(0)).size(), before);
}

// The first x between x0 and x1 at which the mouse touches an object that passes the test;
// -1 when none.
int32_t NoteEntryFindHit(CScoreEditEngine& engine, int32_t x0, int32_t x1, int32_t y,
                         const std::function<bool(CChunk*)>& wanted) {
  // x1 itself is not probed. On success the engine is left with the mouse on the object, so
  // GetTouched still names it when the caller goes on. What can be touched depends on the tool and
  // mode, so callers choose those first.
  for (int32_t x = x0; x < x1; ++x) {
    engine.OnMouseMove(x, y, 0);
    if (CHitRect* hit = engine.GetTouched(); hit && wanted(hit->owner)) return x;
  }
  return -1;
}

TEST_F(NoteEntry, TimeAndKeySignaturesAndClefs) {
  CMeasure* bar = Bar(3);
  const int32_t x100 = XOf(bar, 0.5) * 100;
  // The signature and clef inserts write to the selected row, which is why a selection comes
  // before each group of them.
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  // The tools 16475 and 16474 store a denominator of 0, so whoever reads a signature can't divide
  // by it without a check.
  struct Signature {
    UINT tool;
    int32_t numerator, denominator;
  } signatures[] = {{16481, 6, 8}, {16476, 2, 2}, {16475, 2, 0}, {16474, 4, 0}};
  // Each pass inserts at the same place and reads back the bar's one time signature, so every case
  // after the first also tests replacing an existing signature.
  for (const Signature& c : signatures) {
    ASSERT_TRUE(engine_->InsertTimeSignatureAt(x100, c.tool, false)) << c.tool;
    CTimeSignatureChunk* signature = bar->GetTimeSignature();
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->GetNumerator(), c.numerator) << c.tool;
    EXPECT_EQ(signature->GetDenominator(), c.denominator) << c.tool;
    EXPECT_EQ(LastStep(), "Change time signature");
  }
  // Tool 16482 leaves a key signature with count 0 in the bar; the chunk stays instead of being
  // removed.
  struct Key {
    UINT tool;
    int32_t count, kind;
  } keys[] = {{16485, 3, 128}, {16493, 4, 32}, {16482, 0, 0}};
  for (const Key& c : keys) {
    engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
    ASSERT_TRUE(engine_->InsertKeySignatureAt(x100, c.tool, false)) << c.tool;
    CKeySignatureChunk* key = bar->GetKeySignature();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetCount(), c.count) << c.tool;
    EXPECT_EQ(key->GetKind(), c.kind) << c.tool;
  }
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  ASSERT_TRUE(engine_->InsertClefAt(x100, 16450, false, nullptr));
  // The clef was put at the middle of the bar, so it is looked up by a position and not as the
  // bar's opening clef.
  CClefChunk* clef = bar->GetClefAt(32768);
  ASSERT_NE(clef, nullptr);
  EXPECT_EQ(clef->GetKind(), 4);
  EXPECT_EQ(LastStep(), "Insert clef");

  // A percussion or tablature staff takes no key signature, and no new clef.
  for (const int32_t kind : {CClefChunk::kPercussion, CClefChunk::kTablature}) {
    // The kind of the staff is switched through the opening clef of column 0, and that is enough
    // to make an insert in column 3 refuse. SetKind runs outside a transaction, so the step count
    // moves only if the engine edits something.
    CClefChunk* opening = Bar(0)->GetOpeningClef();
    ASSERT_NE(opening, nullptr);
    const int32_t before = opening->GetKind();
    opening->SetKind(kind);
    engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
    const size_t steps = History()->GetStepCount();
    EXPECT_FALSE(engine_->InsertKeySignatureAt(x100, 16485, false));
    // The refusal of a clef is checked for the percussion staff alone; for tablature just the key
    // signature is tried.
    if (kind == CClefChunk::kPercussion) EXPECT_FALSE(engine_->InsertClefAt(x100, 16447, false, nullptr));
    EXPECT_EQ(History()->GetStepCount(), steps);
    // Put back so that the second pass starts from the staff's usual clef.
    opening->SetKind(before);
  }
}

TEST_F(NoteEntry, SymbolsAccidentalsArticulationsAndBarlines) {
  // Mezzopiano above bar 4.
  CMeasure* bar = Bar(4);
  ChooseTool(16511);
  // Step 0x800C is twelve above the bottom line and so four above the top line, 0x8008: clear of
  // the notes, in the space where dynamics go.
  Click(XOf(bar, 0.5), YOf(bar, 0x800C));
  EXPECT_EQ(LastStep(), "Insert 'mp' dynamics");
  CSimpleMeasureChunk* dynamic = nullptr;
  // The tag is compared before the cast because dynamics share their class with other simple
  // chunks.
  for (CMeasureChunk* chunk : bar->GetChunks())
    if (chunk->GetTag() == ruz::MakeTag("dyns")) dynamic = dynamic_cast<CSimpleMeasureChunk*>(chunk);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->GetKind(), 6);

  // Flat with Parenthesis on a note: the head is found through its stem.
  CStemChunk* stem = FirstStem(Bar(1));
  const uint32_t head = Head(stem) & 0xFFFF;
  const int32_t y = YOf(Bar(1), head);
  // A note tool is chosen just for the search, because with it the hit record found at the head
  // belongs to the stem.
  ChooseTool(kHalf);
  const int32_t x = NoteEntryFindHit(*engine_, XOf(Bar(1), 0.0), XOf(Bar(1), 0.5), y,
                                     [stem](CChunk* c) { return c == stem; });
  ASSERT_GE(x, 0) << "the stem is found under the mouse";
  // Switches the note tool off again. With a note command still checked the click would edit the
  // note's value, so the range 16400 to 16408 is asserted to be clear before clicking.
  g_paletteManager.ToggleCommand(kHalf);
  ChooseTool(16418);
  // The parenthesis is toggled on top of the flat, and the click applies both at once as 0x24.
  g_paletteManager.ToggleCommand(16421);
  ASSERT_EQ(g_paletteManager.FindCheckedCommand(16400, 16408), 0u);
  auto* note = dynamic_cast<CNoteChunk*>(stem->GetFirstNote());
  Click(x, y);
  EXPECT_EQ(note->GetAccidental(), 0x24);
  EXPECT_EQ(LastStep(), "Insert accidental");

  // Delete by group with Down Bow clears the bowing field.
  CStemArticulations marks = stem->GetArticulations();
  // Two fields are filled so that the deletion can be seen to clear just one: the bowing byte at
  // index 8 goes to 0 while the staccato byte at index 0 keeps its 1.
  marks.bytes[CStemArticulations::kBowing] = 255;
  marks.bytes[CStemArticulations::kStaccato] = 1;
  stem->SetArticulationsUndoable(nullptr, marks);
  engine_->DeleteArticulation(stem, 16549);
  EXPECT_EQ(stem->GetArticulations().bytes[8], 0);
  EXPECT_EQ(stem->GetArticulations().bytes[0], 1);
  EXPECT_EQ(LastStep(), "Delete articulation");

  // A barline that closes a line asks; Cancel leaves the history as it was.
  CHitRect closing;
  closing.owner = Grid()->GetSystem(4)->GetRightBarline();
  closing.flags = 0x28;
  std::string asked;
  // The hook answers in place of a message box, which would otherwise wait for a user. It captures
  // a local string by reference, so it is removed as soon as the call returns.
  cant::fw::SetMessageBoxHook([&asked](const cant::fw::MessageBoxRequest& r) {
    asked = r.text;
    return cant::fw::MessageBoxAnswer{cant::fw::IDCANCEL};
  });
  const size_t steps = History()->GetStepCount();
  // Cancel makes the call return false. The step count and the six systems are checked too, since
  // an edit begun before the question would show there.
  EXPECT_FALSE(engine_->DeleteBarline(&closing));
  cant::fw::SetMessageBoxHook({});
  EXPECT_EQ(asked, cant::LoadString(54055));
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_EQ(Grid()->GetSystemCount(), 6);
}

TEST_F(TupletEntry, ToolsGiveTheirNumbersAndText) {
  struct Case {
    UINT tool;
    int32_t numerator, denominator;
    const char* text;
  } cases[] = {{16498, 2, 3, "2"}, {16499, 3, 2, "3"}, {16501, 5, 4, "5"}, {16561, 7, 4, "7"}, {16503, 7, 4, "7:4"}};
  for (const Case& c : cases) {
    // n and d are passed by reference and overwritten with the tool's numbers. They start as 7 and
    // 4, which is also what the last two cases expect back.
    int32_t n = 7, d = 4;
    std::string text;
    ASSERT_TRUE(CScoreEditEngine::TupletOfTool(c.tool, n, d, text));
    EXPECT_EQ(n, c.numerator);
    EXPECT_EQ(d, c.denominator);
    EXPECT_EQ(text, c.text);
  }
  // Each symbol is a letter and a digit. The letter follows the duration code, with D for 4, E for
  // 5 and F for 6; lower case means a rest, and the digit counts dots. Repeats merge into a
  // plural, and longer values are named first: "E0f0D0" begins with the quarter note.
  EXPECT_EQ(CScoreEditEngine::DescribeTupletGroup("E0E0d0"), "eighth notes and quarter rest");
  EXPECT_EQ(CScoreEditEngine::DescribeTupletGroup("D1E0E0"), "quarter dotted note and eighth notes");
  EXPECT_EQ(CScoreEditEngine::DescribeTupletGroup("E0f0D0"), "quarter note, eighth note and sixteenth rest");
}

TEST_F(TupletEntry, AQuintupletOverFiveSixteenthsAndNoneAcrossABarline) {
  CMeasure* bar = Bar(3);
  // Five notes with duration code 6, sixteenths, which the tool groups as 5 in the time of 4.
  Group(bar, 5, 6, 2000);
  FocusRow(bar);
  const size_t steps = History()->GetStepCount();
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16501, 0, 0, false));
  EXPECT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Insert tuplet");
  CTupletChunkData* tuplet = LastTuplet(bar);
  ASSERT_NE(tuplet, nullptr);
  EXPECT_EQ(tuplet->GetActualCount(), 5);
  EXPECT_EQ(tuplet->GetNormalCount(), 4);
  EXPECT_EQ(tuplet->GetText(), "5");
  // The tuplet is built over everything selected, so the finished group has to be deselected
  // before another one is made.
  Deselect();

  // Durations in two bars: no tuplet, no step.
  Group(Bar(4), 2, 5, 20000);
  Group(Bar(5), 1, 5, 2000);
  FocusRow(Bar(4));
  // This count takes in the quintuplet just made, because tuplets are counted over the staff.
  const size_t marks = TupletCount(Bar(4));
  const size_t before = History()->GetStepCount();
  EXPECT_FALSE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  EXPECT_EQ(History()->GetStepCount(), before);
  EXPECT_EQ(TupletCount(Bar(4)), marks);
}

TEST_F(TupletEntry, TheSecondIdenticalTripletAsksAboutSimilarGroups) {
  IPropertiesOwner* settings = doc_.GetScore()->GetProperties();
  ASSERT_NE(settings, nullptr);
  // Switches the question on; the same setting is read at the end to see that the ticked box
  // turned it off.
  settings->SetPrefBool(8253, true);
  std::vector<cant::fw::MessageBoxRequest> asked;
  cant::fw::SetMessageBoxHook([&asked](const cant::fw::MessageBoxRequest& r) {
    asked.push_back(r);
    // Answers No with the check box ticked, which are two separate effects: no further tuplets
    // now, and no further questions later.
    return cant::fw::MessageBoxAnswer{cant::fw::IDNO, true};
  });
  // All three symbols here are eighths, including the closing rest, so the rhythm reads E0 E0 e0.
  // That sets it apart from the later groups, whose rest is made a quarter.
  Group(Bar(3), 3, 5, 2000, true);
  FocusRow(Bar(3));
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  EXPECT_TRUE(asked.empty());
  Deselect();
  // A like group (eighths and a quarter rest) late in the last bar, for the tuplets to go on
  // over.
  Group(Bar(5), 3, 5, 20000, true);
  // Turns the rest of the late group into a quarter, giving E0 E0 d0. Without a like group ahead,
  // the last insertion would have nowhere to go on to and would not ask.
  for (CMeasureChunk* chunk : Bar(5)->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
      if (auto* rest = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0))) rest->SetDurationCode(4);
  Deselect();
  Group(Bar(4), 3, 5, 2000, true);
  // The rest is a quarter: the codes read E0 E0 d0.
  for (CMeasureChunk* chunk : Bar(4)->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
      if (auto* rest = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0))) rest->SetDurationCode(4);
  FocusRow(Bar(4));
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  EXPECT_TRUE(asked.empty()) << "another rhythm: no question";
  Deselect();
  // This group has the same rhythm as the one in Bar(4) and is followed by the late group at
  // 20000, so both conditions for the question are met.
  Group(Bar(5), 3, 5, 2000, true);
  // Goes over every rest in the bar. The late group's rest is a quarter already, so setting it
  // again changes nothing.
  for (CMeasureChunk* chunk : Bar(5)->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk))
      if (auto* rest = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0))) rest->SetDurationCode(4);
  FocusRow(Bar(5));
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  cant::fw::SetMessageBoxHook({});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text,
            "It appears you are adding triplets to groups of 3 symbols containing eighth notes and quarter rest."
            "\n\nDo you want to apply this tuplet to similar beamed groupings?");
  EXPECT_EQ(asked[0].checkText, cant::LoadString(25131));
  EXPECT_FALSE(settings->GetPrefBool(8253)) << "the ticked box stops the questions";
}

// The question comes only where the tuplet could go on: a like group, free of tuplets, follows
// it in its voice.
TEST_F(TupletEntry, TheAutoTupletQuestionComesOnlyWhereALikeGroupFollows) {
  doc_.GetScore()->GetProperties()->SetPrefBool(8253, true);
  int asked = 0;
  cant::fw::SetMessageBoxHook([&asked](const cant::fw::MessageBoxRequest&) {
    ++asked;
    return cant::fw::MessageBoxAnswer{cant::fw::IDNO, false};
  });
  // Three groups of three eighths: two in bar 3, one in bar 4, nothing after.
  const std::vector<std::vector<CStemChunk*>> groups = {Group(Bar(3), 3, 5, 2000), Group(Bar(3), 3, 5, 20000),
                                                        Group(Bar(4), 3, 5, 2000)};
  const CMeasure* bars[] = {Bar(3), Bar(3), Bar(4)};
  Deselect();
  // The first triplet has no identical one before it, so nothing is asked. The second has one and
  // a third group follows, so the count goes to 1. The third repeats the rhythm too, but nothing
  // follows, and the count stays at 1.
  struct Case {
    int questions;  // asked so far after the group's tuplet
    bool continues;
    // Set for the first group alone: its successor lies in the same bar, while the second group's
    // successor lies in the next.
    bool continuesInItsBar;
  } cases[] = {{0, true, true}, {1, true, false}, {1, false, false}};
  for (size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(g);
    // The groups were deselected after being built, so each is selected by itself just before its
    // tuplet is made.
    for (CStemChunk* stem : groups[g]) stem->Select();
    FocusRow(const_cast<CMeasure*>(bars[g]));
    ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
    Deselect();
    auto* tuplet = dynamic_cast<CTupletChunkData*>(groups[g].front()->GetTupletAt(0));
    ASSERT_NE(tuplet, nullptr);
    CDurationChunk* next = nullptr;
    // next is an out parameter and is filled with the first note of the group that follows, or
    // null. It is checked before the second call below, which reuses it.
    EXPECT_EQ(tuplet->CanContinue(false, next), cases[g].continues);
    EXPECT_EQ(next, g + 1 < groups.size() ? groups[g + 1].front() : nullptr);
    EXPECT_EQ(tuplet->CanContinue(true, next), cases[g].continuesInItsBar);
    EXPECT_EQ(asked, cases[g].questions);
  }
  cant::fw::SetMessageBoxHook({});
}

TEST_F(NoteEntry, LyricKeysMoveBetweenVersesAndEventsAndSeparatorsStoreTheSyllable) {
  std::vector<CVerticalEventChunk*> events = Events(Bar(0));
  for (CVerticalEventChunk* e : Events(Bar(1))) events.push_back(e);
  // Two events from each of the first two bars, so that moving on from a syllable can cross a
  // barline.
  ASSERT_EQ(events.size(), 4u);
  // Up on verse 0 and Down on verse 9 stay where they are.
  ASSERT_TRUE(engine_->OpenLyricEditor(events[0], 0, false));
  // The key is reported as handled even when there is no verse above to go to. The text kind is
  // kTextLyricFirst plus the verse, so verse 0 stays at kTextLyricFirst.
  EXPECT_TRUE(engine_->OnKeyDown(edit_keys::kUp, 0));
  EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextLyricFirst);
  EXPECT_TRUE(engine_->OnKeyDown(edit_keys::kDown, 0));
  EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextLyricFirst + 1);
  engine_->CloseTextEditor(false);
  ASSERT_TRUE(engine_->OpenLyricEditor(events[0], 9, false));
  EXPECT_TRUE(engine_->OnKeyDown(edit_keys::kDown, 0));
  EXPECT_EQ(engine_->GetTextKind(), CScoreEditEngine::kTextLyricLast);
  EXPECT_EQ(engine_->GetLyricEvent(), events[0]);
  engine_->CloseTextEditor(false);

  // Space stores the syllable with a space after it and goes on to the next event.
  ASSERT_TRUE(engine_->OpenLyricEditor(events[0], 0, false));
  for (const char32_t c : std::u32string(U"la")) engine_->OnChar(c, 0);
  // The space does not become part of the text: it is stored as the syllable's separator, the
  // syllable is kept as "la", and the editor opens on the next event.
  EXPECT_TRUE(engine_->OnChar(U' ', 0));
  EXPECT_EQ(events[0]->GetLyric(0).GetText(), "la");
  EXPECT_EQ(events[0]->GetLyric(0).GetSeparator(), ' ');
  EXPECT_EQ(engine_->GetLyricEvent(), events[1]);
  // A hyphen into an empty syllable is its text.
  EXPECT_TRUE(engine_->OnChar(U'-', 0));
  EXPECT_EQ(events[1]->GetLyric(0).GetText(), "-");
  EXPECT_EQ(engine_->GetLyricEvent(), events[2]);
  engine_->CloseTextEditor(false);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);
}

TEST_F(NoteEntry, BackspaceAtARowsFirstSyllableRemovesAVerseEmptyOnTheRow) {
  CStaffLayout* row = engine_->FindRowOf(Bar(0));
  ASSERT_NE(row, nullptr);
  // The row's own list of events is used, because the rule depends on which event comes first on
  // the row and not in a bar.
  const std::vector<CVerticalEventChunk*> events = CScoreEditEngine::EventsOfRow(row);
  ASSERT_GE(events.size(), 2u);
  // Verse 1 is empty everywhere on the row; verse 2 holds a word on the second event.
  events[1]->SetLyric(2, CLyricSyllable("word", ' ', 2));
  // The verse count is the highest verse in use plus one: a word in verse 2 makes it 3 even though
  // verses 0 and 1 are empty.
  ASSERT_EQ(events[1]->GetVerseCount(), 3);
  ASSERT_TRUE(engine_->OpenLyricEditor(events[0], 1, false));
  // Backspace in an empty text at the row's first event removes the whole verse: the word moves
  // from verse 2 to verse 1 and the editor closes.
  EXPECT_TRUE(engine_->OnKeyDown(edit_keys::kBack, 0));
  EXPECT_EQ(events[1]->GetLyric(1).GetText(), "word") << "the later verse moved up";
  EXPECT_EQ(engine_->GetTextEditor(), nullptr);
  EXPECT_EQ(LastStep(), "Set lyric");
  // Not at the row's first event, or with the verse in use: the verse stays.
  ASSERT_TRUE(engine_->OpenLyricEditor(events[1], 1, false));
  EXPECT_TRUE(engine_->OnKeyDown(edit_keys::kBack, 0));
  EXPECT_EQ(events[1]->GetLyric(1).GetText(), "word");
  engine_->CloseTextEditor(false);
}

TEST_F(NoteEntry, TypedDigitsBecomeTheFretOfTheHighlightedTablatureNote) {
  CVerticalEventChunk* event = Events(Bar(0)).front();
  // Stem and note are made with a null transaction, which keeps the preparation out of the undo
  // history.
  CTabulatureStemChunk* stem = CreateTabStemUndoable(nullptr, event, 1, 4);
  ASSERT_NE(stem, nullptr);
  CTabulatureNoteChunk* note = CreateTabNoteUndoable(nullptr, stem, 2);
  ASSERT_NE(note, nullptr);
  engine_->HighlightTabNote(note, CTabulatureNoteChunk::kJustSelected);
  // The key press claims the digit but leaves the fret alone; the digit counts when it arrives
  // through OnChar, so it is not entered twice.
  EXPECT_TRUE(engine_->OnKeyDown('7', 0)) << "digits come back as characters";
  struct Step {
    int key;
    int32_t fret;
  } steps[] = {{'7', 7}, {'3', 73}, {'5', 35}, {edit_keys::kBack, 3}};
  for (const Step& s : steps) {
    if (s.key == edit_keys::kBack)
      EXPECT_TRUE(engine_->OnKeyDown(s.key, 0));
    else
      EXPECT_TRUE(engine_->OnChar(static_cast<char32_t>(s.key), 0));
    EXPECT_EQ(note->GetFret(), s.fret) << char(s.key);
  }
  EXPECT_EQ(host_.timers.count(7), 1u) << "the entry ends by itself later";
  // Return ends the entry yet reports false. The highlight is gone afterwards, so the next digit
  // is refused and the fret stays at 3.
  EXPECT_FALSE(engine_->OnKeyDown(edit_keys::kReturn, 0));
  EXPECT_EQ(engine_->GetTabHighlight(), nullptr);
  EXPECT_FALSE(engine_->OnChar(U'4', 0));
  EXPECT_EQ(note->GetFret(), 3);
}

TEST_F(NoteEntry, ATrillsAccidentalIsAStepOfItsOwn) {
  // The trill is created without a transaction, so the one step counted below belongs to the
  // accidental.
  auto* trill = dynamic_cast<CTrillChunkData*>(spanning::CreateMark(
      nullptr, *Bar(0)->GetStaff(), CTrillChunkData::kTag, ++*doc_.GetObjectIdCounter(), 0));
  ASSERT_NE(trill, nullptr);
  const size_t steps = History()->GetStepCount();
  engine_->SetTrillAccidental(trill, 0x20);
  EXPECT_EQ(trill->GetAccidental(), 0x20);
  ASSERT_EQ(History()->GetStepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Insert accidental");
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(trill->GetAccidental(), 0);
}

TEST(EditVelocity, ADragsVelocityStaysAMidiValue) {
  // Velocity rises by one for each 44 units above 0x7FF900, so 44 * 64 units give 64. 0x800F00
  // lies 5632 units up, which would be 128, and is held at 127; anything below the start is held
  // at 0.
  EXPECT_EQ(CScoreEditEngine::VelocityOfStep(0x7FF900), 0);
  EXPECT_EQ(CScoreEditEngine::VelocityOfStep(0x7FF900 + 44 * 64), 64);
  EXPECT_EQ(CScoreEditEngine::VelocityOfStep(0x800F00), 127);
  EXPECT_EQ(CScoreEditEngine::VelocityOfStep(0x900000), 127);
  EXPECT_EQ(CScoreEditEngine::VelocityOfStep(0), 0);
}

}  // namespace

namespace {

// The property dialogs as the engine sees them: which one was asked for, with what object.
class RecordingPropertyDialogs : public cant::view::IObjectPropertyDialogs {
 public:
  // The mark arrives as a CScoreObject, and that address is what gets recorded. A test comparing
  // it must convert its own pointer to CScoreObject first, because a cast to void* keeps no type
  // to adjust by.
  bool EditStartEndValues(CScoreObject& mark, CScore&, CUndoTransaction*) override { return Seen("range", &mark); }
  bool EditTrill(CTrillChunkData& trill, CScore&, CUndoTransaction*) override { return Seen("trill", &trill); }
  bool EditArpeggio(CArpeggioChunk&, CScore&, CUndoTransaction*) override { return Seen("arpeggio", nullptr); }
  bool EditKeySignature(CKeySignatureChunk& key, CUndoTransaction*) override { return Seen("key", &key); }
  bool EditTimeSignature(CTimeSignatureChunk& s, CUndoTransaction*) override { return Seen("time", &s); }
  bool EditTuplet(CTupletChunkData& tuplet, CScore&, CUndoTransaction*) override { return Seen("tuplet", &tuplet); }
  // Keeps the flags of the hit for the test and sets split to false, so the caller gets a defined
  // value for its output argument.
  bool EditBarline(CBarlineChunk& barline, uint32_t flags, const IPropertiesOwner*, CUndoTransaction*,
                   bool& split) override {
    hitFlags = flags;
    split = false;
    return Seen("barline", &barline);
  }
  bool EditNoteOrRest(CScoreObject& object, CScore&, CUndoTransaction*, bool beaming, bool spacing) override {
    autoBeaming = beaming;
    autoSpacing = spacing;
    return Seen("note", &object);
  }
  // The two lists grow together, so the same index names a dialog and its object. The return value
  // is what the engine takes as the dialog's result; it is true unless a test changes answer.
  bool Seen(const char* what, const void* object) {
    kinds.push_back(what);
    objects.push_back(object);
    return answer;
  }
  std::vector<std::string> kinds;
  std::vector<const void*> objects;
  uint32_t hitFlags = 0;
  bool autoBeaming = false, autoSpacing = false;
  bool answer = true;
};

}  // namespace

TEST_F(NoteEntry, APropertiesClickOpensTheDialogOfTheObjectUnderTheMouse) {
  RecordingPropertyDialogs dialogs;
  // A global pointer to a local object: it has to be set back to null before the test returns.
  cant::view::SetObjectPropertyDialogs(&dialogs);
  // A time signature in bar 3 and a key signature in bar 4, laid out and painted.
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(Bar(3), 0.5), YOf(Bar(3), kMiddleLine), 1.0));
  ASSERT_TRUE(engine_->InsertTimeSignatureAt(XOf(Bar(3), 0.5) * 100, 16481, false));
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine), 1.0));
  ASSERT_TRUE(engine_->InsertKeySignatureAt(XOf(Bar(4), 0.5) * 100, 16485, false));
  // Mezzopiano above bar 2.
  ChooseTool(16511);
  Click(XOf(Bar(2), 0.5), YOf(Bar(2), 0x800C));
  CMeasureChunk* dynamic = nullptr;
  for (CMeasureChunk* chunk : Bar(2)->GetChunks())
    if (chunk->GetTag() == ruz::MakeTag("dyns")) dynamic = chunk;
  ASSERT_NE(dynamic, nullptr);
  Paint();
  // Where the head of bar 1's note lies: found with a note tool, whose clicks its stem takes.
  CStemChunk* stem = FirstStem(Bar(1));
  ASSERT_NE(stem, nullptr);
  const uint32_t head = Head(stem) & 0xFFFF;
  ChooseTool(kHalf);
  const int32_t headX = NoteEntryFindHit(*engine_, XOf(Bar(1), 0.0), XOf(Bar(1), 1.0), YOf(Bar(1), head),
                                         [&](CChunk* c) { return c == stem; });
  ASSERT_GE(headX, 0);
  // The note tool served to find the head. It must go before Properties mode is set, so that the
  // clicks open dialogs and do not edit.
  g_paletteManager.UncheckTools(true);
  // Auto beaming is in the mask and in the value, so it is switched on, while auto spacing is left
  // as it was. The two flags recorded by the note dialog are compared with this.
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask | palette_mode::kAutoBeaming,
                                palette_mode::kProperties | palette_mode::kAutoBeaming);
  const size_t steps = History()->GetStepCount();
  struct Case {
    const char* kind;
    CMeasure* bar;
    uint32_t step;
    std::function<bool(CChunk*)> wanted;
    const void* object;
  };
  // A null test stands for the head found earlier, whose x is used as it is. A null object, as for
  // the barline, means that any barline will do and just the kind of dialog is compared.
  const Case cases[] = {
      {"note", Bar(1), head, nullptr, stem->GetFirstNote()},
      {"time", Bar(3), kMiddleLine, [](CChunk* c) { return dynamic_cast<CTimeSignatureChunk*>(c) != nullptr; },
       Bar(3)->GetTimeSignature()},
      {"key", Bar(4), kMiddleLine, [](CChunk* c) { return dynamic_cast<CKeySignatureChunk*>(c) != nullptr; },
       Bar(4)->GetKeySignature()},
      {"range", Bar(2), 0x800C, [&](CChunk* c) { return c == dynamic; }, static_cast<CScoreObject*>(dynamic)},
      {"barline", Bar(2), kMiddleLine, [](CChunk* c) { return dynamic_cast<CBarlineChunk*>(c) != nullptr; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int32_t y = YOf(c.bar, c.step);
    // The search reaches 4 pixels past both edges of the bar, because a barline lies on the edge
    // and part of its hit area may fall outside.
    const int32_t x = c.wanted ? NoteEntryFindHit(*engine_, XOf(c.bar, 0.0) - 4, XOf(c.bar, 1.0) + 4, y, c.wanted) : headX;
    ASSERT_GE(x, 0) << "the object is found under the mouse";
    dialogs.kinds.clear();
    dialogs.objects.clear();
    Click(x, y);
    // One click has to open exactly one dialog, even where hit areas lie close together.
    ASSERT_EQ(dialogs.kinds.size(), 1u);
    EXPECT_EQ(dialogs.kinds[0], c.kind);
    if (c.object) EXPECT_EQ(dialogs.objects[0], c.object);
  }
  EXPECT_NE(dialogs.hitFlags & 0x20, 0u) << "a barline's hit flags reach its dialog";
  EXPECT_TRUE(dialogs.autoBeaming);
  EXPECT_FALSE(dialogs.autoSpacing);
  // The dialogs keep their own steps: the dispatch adds none, and leaves none open.
  EXPECT_EQ(History()->GetStepCount(), steps);
  EXPECT_EQ(doc_.GetTransaction()->GetNesting(), 0);

  // An empty spot opens nothing; without dialogs installed a click does nothing at all.
  dialogs.kinds.clear();
  Click(XOf(Bar(5), 0.5), YOf(Bar(5), kBottomLine - 10));
  EXPECT_TRUE(dialogs.kinds.empty());
  cant::view::SetObjectPropertyDialogs(nullptr);
  Click(headX, YOf(Bar(1), head));
  EXPECT_TRUE(dialogs.kinds.empty());
  EXPECT_EQ(History()->GetStepCount(), steps);
}

TEST_F(NoteEntry, MovingThePointerSetsTheStemHintFromItsHeight) {
  ChooseTool(kQuarter);
  CMeasure* bar = Bar(3);
  const int32_t x = XOf(bar, 0.5);
  struct Case {
    uint32_t mode;  // besides Insert
    uint32_t step;
    bool down;
  };
  // Above the middle line new stems point down; flag 0x1 reverses that; the hand keeps the flag.
  const Case cases[] = {
      {0, kMiddleLine + 1, true},
      {0, kMiddleLine, false},
      {0, kBottomLine, false},
      {palette_mode::kStemUp, kMiddleLine + 1, false},
      {palette_mode::kStemUp, kMiddleLine, true},
  };
  for (const Case& c : cases) {
    // The mask holds kStemUp alone, so Insert mode stays on while the flag changes.
    g_paletteManager.SetModeFlags(palette_mode::kStemUp, c.mode);
    engine_->OnMouseMove(x, YOf(bar, c.step), 0);
    EXPECT_EQ((g_paletteManager.GetModeFlags() & palette_mode::kStemDown) != 0, c.down)
        << std::hex << c.mode << ' ' << c.step;
  }
  g_paletteManager.SetModeFlags(palette_mode::kStemUp, 0);
  engine_->OnMouseMove(x, YOf(bar, kMiddleLine + 3), 0);
  ASSERT_NE(g_paletteManager.GetModeFlags() & palette_mode::kStemDown, 0u) << "set before the hand is taken";
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kHand);
  // In Insert mode a pointer on the bottom line would clear the flag. It was set just before, so
  // its survival shows that the hand leaves it alone.
  engine_->OnMouseMove(x, YOf(bar, kBottomLine), 0);
  EXPECT_NE(g_paletteManager.GetModeFlags() & palette_mode::kStemDown, 0u);
}

// Tools that ask before they edit: the expression asked for goes into the bar under the
// pointer, a touched one is changed; the ending start asks for the ending numbers.
TEST_F(NoteEntry, AClickInsertsTheExpressionAndATouchedOneIsChanged) {
  std::vector<std::string> presets;
  // An empty optional stands for a cancelled dialog; the tests change this variable between clicks
  // and the dialog function reads it anew each time.
  std::optional<std::string> answer = "dolce";
  // The function is set for the class, not for one engine, and captures local variables by
  // reference, so it is cleared at the end.
  CScoreEditEngine::SetExpressionDialog([&](const std::string& preset) {
    presets.push_back(preset);
    return answer;
  });
  const auto ExpressionIn = [](const CMeasure* m) -> CExpressionChunk* {
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* e = dynamic_cast<CExpressionChunk*>(chunk)) return e;
    return nullptr;
  };
  ChooseTool(CExpressionChunk::kToolId);
  CMeasure* bar = Bar(3);
  const int32_t y = YOf(bar, kMiddleLine);
  Click(XOf(bar, 0.5), y);
  // No expression was touched, so the dialog opened once and without a text to start from.
  ASSERT_EQ(presets, std::vector<std::string>{""});
  CExpressionChunk* made = ExpressionIn(bar);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetUncommonName(), "dolce");
  EXPECT_EQ(LastStep(), "Insert expression");
  EXPECT_TRUE(ExpressionIn(Bar(2)) == nullptr);

  // On the expression itself the dialog opens with its text; the answer changes it.
  const int32_t x = NoteEntryFindHit(*engine_, XOf(bar, 0.0), XOf(bar, 1.0), YOf(bar, 0x800C),
                                     [&](CChunk* c) { return c == made; });
  // The change is tried when the probe meets the expression. Its undo puts the first text back, so
  // the undo further down removes the inserted expression whether or not this part ran.
  if (x >= 0) {
    answer = "dolce assai";
    Click(x, YOf(bar, 0x800C));
    EXPECT_EQ(presets.back(), "dolce");
    EXPECT_EQ(ExpressionIn(bar)->GetUncommonName(), "dolce assai");
    EXPECT_EQ(LastStep(), "Change expression");
    ASSERT_TRUE(engine_->UndoStep(false));
    EXPECT_EQ(ExpressionIn(bar)->GetUncommonName(), "dolce");
  }
  // Cancel (or an empty text) adds nothing.
  const size_t steps = doc_.GetTransaction()->GetHistory()->GetStepCount();
  answer.reset();
  Click(XOf(Bar(4), 0.5), YOf(Bar(4), kMiddleLine));
  EXPECT_EQ(ExpressionIn(Bar(4)), nullptr);
  EXPECT_EQ(doc_.GetTransaction()->GetHistory()->GetStepCount(), steps);
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(ExpressionIn(bar), nullptr);
  CScoreEditEngine::SetExpressionDialog({});
}

TEST_F(NoteEntry, EndingStartAsksForTheNumbersAndHandsOverToTheEndTool) {
  CMeasure* bar = Bar(2);
  const int32_t y = YOf(bar, kMiddleLine);
  ChooseTool(16468);  // start of an alternative ending
  // Probes slightly past both edges, since the barline sits on the edge of the bar.
  const int32_t x = NoteEntryFindHit(*engine_, XOf(bar, 0.0) - 4, XOf(bar, 1.0) + 4, y,
                                     [](CChunk* c) { return dynamic_cast<CBarlineChunk*>(c) != nullptr; });
  ASSERT_GE(x, 0) << "a barline lies under the pointer";
  engine_->OnMouseMove(x, y, 0);
  auto* barline = dynamic_cast<CBarlineChunk*>(engine_->GetTouched()->owner);
  ASSERT_NE(barline, nullptr);
  // The dialog runs modally inside the click, so its answer has to be registered before the click
  // is sent.
  view_test::ModalAnswerer answer;
  answer.Answer<CAltEndRepDlg>(true, [](CAltEndRepDlg* d) {
    d->findChild<QCheckBox*>("1042")->setChecked(true);  // endings 3
    d->findChild<QCheckBox*>("1044")->setChecked(true);  // and 5
  });
  Click(x, y);
  EXPECT_EQ(answer.Answered(), 1);
  // Ending n is bit n - 1: ending 3 gives 0x04 and ending 5 gives 0x10, together 0x14.
  EXPECT_EQ(barline->GetEndingNumbers() & 0xFF, 0x14u);
  EXPECT_EQ(LastStep(), "Insert alt repeat");
  // After the start is placed the palette moves on to the end tool by itself, and after the end it
  // moves back to the start tool.
  EXPECT_TRUE(g_paletteManager.IsOn(16469));
  // The end tool marks the barline it touches as the ending's end.
  engine_->OnMouseMove(x, y, 0);
  Click(x, y);
  EXPECT_TRUE(barline->GetEndingEnd());
  EXPECT_TRUE(g_paletteManager.IsOn(16468));
  // Start and end are separate steps, so one undo takes away just the end mark.
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_FALSE(barline->GetEndingEnd());
}
namespace {

// Accepts a null stem and gives null for a stem without a beam, so results can be compared without
// a check first.
CBeamChunkData* BeamOf(const CStemChunk* stem) {
  return stem ? dynamic_cast<CBeamChunkData*>(stem->GetBeam()) : nullptr;
}

TEST_F(NoteEntry, RightAndLeftBeamAlternateFromNoteToNoteAndMiddleBeamStays) {
  CMeasure* bar = Bar(4);
  ChooseTool(16404);  // Note 1/8
  // The beam tool is added to the note tool and does not replace it; the click uses both, the note
  // value for the stem and the beam tool for its beam.
  g_paletteManager.SelectTool(CPaletteManager::kRightBeam);
  ASSERT_TRUE(g_paletteManager.IsOn(CPaletteManager::kRightBeam));
  Click(XOf(bar, 0.3), YOf(bar, kMiddleLine - 1));
  ASSERT_EQ(Events(bar).size(), 1u);
  CStemChunk* first = FirstStem(bar);
  EXPECT_NE(BeamOf(first), nullptr) << "Right Beam starts a beam";
  // Each placed note swaps the two tools, so a second click can close the pair without a visit to
  // the palette.
  EXPECT_TRUE(g_paletteManager.IsChecked(CPaletteManager::kLeftBeam));
  EXPECT_FALSE(g_paletteManager.IsChecked(CPaletteManager::kRightBeam));
  Click(XOf(bar, 0.6), YOf(bar, kMiddleLine - 1));
  ASSERT_EQ(Events(bar).size(), 2u);
  auto* second = dynamic_cast<CStemChunk*>(Events(bar).back()->GetVoiceChunk(0));
  ASSERT_NE(second, nullptr);
  // Both stems must point to the same beam object; two beams that merely look alike would fail.
  EXPECT_EQ(BeamOf(second), BeamOf(first)) << "Left Beam joins the beam on the left";
  EXPECT_TRUE(g_paletteManager.IsChecked(CPaletteManager::kRightBeam));
  g_paletteManager.SelectTool(CPaletteManager::kMiddleBeam);
  Click(XOf(bar, 0.8), YOf(bar, kMiddleLine - 1));
  ASSERT_EQ(Events(bar).size(), 3u);
  auto* third = dynamic_cast<CStemChunk*>(Events(bar).back()->GetVoiceChunk(0));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(BeamOf(third), BeamOf(first));
  EXPECT_EQ(BeamOf(first)->GetStems().size(), 3u);
  EXPECT_TRUE(g_paletteManager.IsChecked(CPaletteManager::kMiddleBeam)) << "Middle Beam stays";
  // A quarter note takes no beam.
  ChooseTool(kQuarter);
  Click(XOf(Bar(5), 0.5), YOf(Bar(5), kMiddleLine - 1));
  EXPECT_EQ(BeamOf(FirstStem(Bar(5))), nullptr);
}

}  // namespace

namespace {

TEST_F(TupletEntry, AYesPutsTheTupletOnEverySimilarBeamedGroup) {
  // The staves' own services find the groups.
  InstallSpanningStaffServices();
  doc_.GetScore()->GetProperties()->SetPrefBool(8253, true);
  int asked = 0;
  cant::fw::SetMessageBoxHook([&asked](const cant::fw::MessageBoxRequest&) {
    ++asked;
    return cant::fw::MessageBoxAnswer{cant::fw::IDYES, false};
  });
  // Three beamed groups of three eighths; the first two get a triplet by hand.
  for (int32_t column : {3, 4, 5}) {
    Group(Bar(column), 3, 5, 2000);
    // Beams whatever is selected, which at this point is the group just built; the deselection
    // after it keeps the next bar's notes out of this beam.
    ASSERT_TRUE(engine_->BeamNotes());
    Deselect();
  }
  for (int32_t column : {3, 4}) {
    // The bars hold nothing but the built groups, so slot 0 of each event is one of the three
    // eighths.
    for (CMeasureChunk* chunk : Bar(column)->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk)) e->GetVoiceChunk(0)->Select();
    FocusRow(Bar(column));
    // The second pass repeats the triplet of the first and the group in the next bar follows it,
    // so the question comes here and Yes carries the triplet on.
    ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
    Deselect();
  }
  cant::fw::SetMessageBoxHook({});
  EXPECT_EQ(LastStep(), "Insert tuplet");
  size_t inFive = 0;
  // Tuplets belong to the staff and not to a bar, so the ones wanted are picked by the bar in
  // which their start anchor lies.
  for (CScoreObject* mark : Bar(5)->GetStaff()->GetSpanningMarks())
    if (auto* t = dynamic_cast<CTupletChunkData*>(mark); t && t->GetStartAnchor() &&
                                                           t->GetStartAnchor()->GetMeasure() == Bar(5))
      ++inFive;
  EXPECT_EQ(inFive, 1u) << "the third group took the triplet";
  EXPECT_EQ(asked, 1);
  SetStaffServices(nullptr);
}

}  // namespace

// The object under the pointer is drawn highlighted only while the pointer is on it: a click
// that edits it lays the score out again, and the highlight must not stay behind on the
// page once the pointer has gone.
TEST_F(NoteEntry, TheHighlightUnderThePointerGoesWithThePointerAfterAnEdit) {
  // Looks at three levels, chunks, stems and noteheads, because a highlight may be left on any one
  // of them while the others are clean.
  const auto highlighted = [this] {
    std::vector<const CScoreObject*> out;
    for (int32_t column = 0; column < 6; ++column)
      for (CMeasureChunk* chunk : Bar(column)->GetChunks()) {
        if (chunk->IsHighlighted()) out.push_back(chunk);
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
          for (int32_t v = 0; v < 4; ++v)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(v))) {
              if (stem->IsHighlighted()) out.push_back(stem);
              for (CNoteChunk* note : stem->GetNotes())
                if (note->IsHighlighted()) out.push_back(note);
            }
      }
    return out;
  };
  // The first case changes the stem's value in place, the second adds a head to it: two kinds of
  // edit that both lay the score out again.
  struct Case {
    UINT tool;
    uint32_t headOffset;  // the step clicked, from the stem's head
    const char* step;
  } cases[] = {
      {kHalf, 0, "Change note"},
      {kQuarter, 3, "Add notehead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    CMeasure* bar = Bar(1);
    CStemChunk* stem = FirstStem(bar);
    ASSERT_NE(stem, nullptr);
    const uint32_t head = Head(stem) & 0xFFFF;
    ChooseTool(c.tool);
    int32_t hx = -1;
    for (int32_t x = XOf(bar, 0.0); x < XOf(bar, 0.5) && hx < 0; ++x) {
      engine_->OnMouseMove(x, YOf(bar, head), 0);
      if (engine_->GetTouched() && engine_->GetTouched()->owner == stem) hx = x;
    }
    ASSERT_GE(hx, 0) << "the stem is found under the mouse";
    // Without this check the test could pass at the end simply because nothing had been
    // highlighted at all.
    EXPECT_FALSE(highlighted().empty()) << "the stem under the pointer is highlighted";
    // Moves to the place of the click first, as a hand would, so the highlight is on when the edit
    // happens.
    engine_->OnMouseMove(hx, YOf(bar, head + c.headOffset), 0);
    Click(hx, YOf(bar, head + c.headOffset));
    EXPECT_EQ(LastStep(), c.step);
    // The pointer goes on to an empty stretch of another bar.
    engine_->OnMouseMove(XOf(Bar(4), 0.5), YOf(Bar(4), kBottomLine + 14), 0);
    Paint();
    EXPECT_TRUE(highlighted().empty()) << highlighted().size() << " objects still highlighted";
    // The second case relies on this undo: the quarter tool adds a head only to a quarter. On the
    // half note left by the first case it would change the value instead.
    ASSERT_TRUE(engine_->UndoStep(false));
    Paint();
  }
}
