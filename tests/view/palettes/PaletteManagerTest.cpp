// The tool state: choosing and toggling palette commands, beams and grace note, the mode word,
// saved tools, the cursor ids and the value dialogs.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/framework/MessageBox.h"
#include "view/palettes/PaletteManager.h"
#include "view/palettes/PaletteValueDialogs.h"

namespace {

using namespace palette_mode;
using M = CPaletteManager;

// Records the value dialogs asked for and answers them with preset values.
struct FakeDialogs : IToolValueDialogs {
  // Counts every request, including those answered with a cancel.
  int asked = 0;
  // When false the dialog acts as cancelled and leaves the caller's values untouched.
  bool ok = true;
  int a = 0;
  int b = 0;
  bool EditMeasureRest(int& count) override {
    ++asked;
    if (ok) count = a;
    return ok;
  }
  bool EditTimeSignature(int& n, int& d) override {
    ++asked;
    if (ok) n = a, d = b;
    return ok;
  }
  bool EditRhythmicGroup(int& n, int& v) override {
    ++asked;
    if (ok) n = a, v = b;
    return ok;
  }
};

class PaletteManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.SetValueDialogs(&dialogs);
    // The queries read the fixture's fields at each call, so a test presses or releases a key just
    // by changing the field.
    m.SetKeyStateQuery([this] { return shift; }, [this] { return caps; });
  }
  bool Checked(UINT c) const { return m.IsChecked(c); }
  bool Enabled(UINT c) const { return m.IsEnabled(c); }

  M m;
  FakeDialogs dialogs;
  bool shift = false;
  bool caps = false;
};

TEST_F(PaletteManagerTest, StartsWithTheTableAndValues) {
  EXPECT_EQ(m.GetModeFlags(), kInsert);
  EXPECT_EQ(m.GetCheckedTool(), 0u);
  EXPECT_EQ(m.GetLastValueTool(), 16403u);
  // Positions 1 and 2 hold the custom time signature (4/4), and 3 and 4 the custom rhythmic group
  // (3 and 1).
  EXPECT_EQ((std::array<int16_t, 5>{2, 4, 4, 3, 1}), m.Values());
  struct Row {
    UINT command;
    uint8_t flag;
  };
  // The table starts at command 16400, so a command's flag stands at its number less 16400: 16434
  // is at index 34.
  for (const Row& r : {Row{16400, 0xC0}, Row{16410, 0x00}, Row{16413, 0x00}, Row{16421, 0x40}, Row{16434, 0xC3},
                       Row{16456, 0xC1}, Row{16497, 0xC2}, Row{16503, 0xC0}, Row{16517, 0xC4}, Row{16545, 0xC6},
                       Row{16552, 0xC5}, Row{16561, 0xC0}, Row{16567, 0xC3}, Row{16573, 0x40}})
    EXPECT_EQ(m.Flags()[r.command - 16400], r.flag) << r.command;
}

TEST_F(PaletteManagerTest, DotsAndRestValues) {
  m.SelectTool(16425);  // Rest 1/8
  // A dot is an addition to the value, so both stay checked; the two kinds of dot exclude each
  // other.
  m.SelectTool(M::kDot);
  EXPECT_TRUE(Checked(16425));
  EXPECT_TRUE(Checked(M::kDot));
  m.SelectTool(M::kDoubleDot);
  EXPECT_FALSE(Checked(M::kDot));
  EXPECT_TRUE(Checked(M::kDoubleDot));
  EXPECT_TRUE(Checked(16425));
  m.SelectTool(16423);  // Rest 1/2: a new value clears the dot
  EXPECT_FALSE(Checked(16425));
  EXPECT_FALSE(Checked(M::kDoubleDot));
  EXPECT_TRUE(Checked(16423));
  // Switching the value off keeps its dot.
  m.SelectTool(M::kDot);
  // Choosing a checked value again switches it off. Unlike a change to another value, this leaves
  // the dot alone.
  m.SelectTool(16423);
  EXPECT_FALSE(Checked(16423));
  EXPECT_TRUE(Checked(M::kDot));
  // The breve rest is not dotted.
  m.UncheckTools(true);
  m.SelectTool(M::kRestBreve);
  m.SelectTool(M::kDot);
  EXPECT_FALSE(Checked(M::kRestBreve));
  EXPECT_TRUE(Checked(M::kDot));
  // The dot unchecks the breve rest, yet the breve is still remembered as the last value used.
  EXPECT_EQ(m.GetLastValueTool(), M::kRestBreve);
}

TEST_F(PaletteManagerTest, BeamsAndGraceNoteFollowTheNoteValue) {
  m.SelectTool(16403);  // Note 1/4
  // These four commands are the three beams and the grace note; a quarter note can take none of
  // them.
  for (UINT c = 16410; c <= 16413; ++c) EXPECT_FALSE(Enabled(c)) << c;
  m.SelectTool(16406);  // Note 1/32
  for (UINT c = 16410; c <= 16413; ++c) EXPECT_TRUE(Enabled(c)) << c;
  m.SelectTool(16408);  // Note 1/128, no beam
  EXPECT_TRUE(Enabled(M::kRightBeam));
  // A 1/128 note may be beamed, but it allows a grace note only once a beam is chosen. The 1/32
  // above needs no beam for that.
  EXPECT_FALSE(Enabled(M::kGraceNote));
  m.SelectTool(M::kLeftBeam);
  EXPECT_TRUE(Enabled(M::kGraceNote));
  EXPECT_TRUE(Checked(16408));
  // At most one beam is checked at a time, so the middle beam replaces the left one.
  m.SelectTool(M::kMiddleBeam);
  EXPECT_TRUE(Checked(M::kMiddleBeam));
  EXPECT_FALSE(Checked(M::kLeftBeam));
  EXPECT_FALSE(Checked(M::kRightBeam));
  m.SelectTool(M::kMiddleBeam);
  // Choosing the checked beam again removes it, and the search over the beam range answers 0 for
  // none.
  EXPECT_EQ(m.FindCheckedCommand(16410, 16412), 0u);
}

TEST_F(PaletteManagerTest, OutsideTheTableChangesNothing) {
  m.SelectTool(16403);
  // A copy of the whole table, so that any change made by a refused command would show.
  const auto before = m.Flags();
  // The table covers 16400 to 16573; the numbers just past each end are refused.
  EXPECT_FALSE(m.SelectTool(16574));
  EXPECT_FALSE(m.SelectTool(16399));
  EXPECT_EQ(m.Flags(), before);
}

TEST_F(PaletteManagerTest, ModeWordAndToggles) {
  m.SetModeFlags(0, kAutoSpacing);
  // The first argument names the bits to replace and the second their new value. Auto spacing lies
  // outside the exclusive mask, so it survives the change to Hand.
  EXPECT_EQ(m.SetModeFlags(kExclusiveMask, kHand), kHand | kAutoSpacing);
  // Turning Zoom on remembers Hand, and turning it off goes back there.
  m.ToggleMode(kZoom);
  EXPECT_EQ(m.GetModeFlags() & kExclusiveMask, kZoom);
  m.ToggleMode(kZoom);
  EXPECT_EQ(m.GetModeFlags(), kHand | kAutoSpacing);
  // A toggle whose saved mode was itself falls back to Insert.
  m.SetModeFlags(kExclusiveMask, kSelect);
  // This toggle remembers Select. Setting Zoom directly afterwards does not overwrite that, so the
  // second toggle returns to Select.
  m.ToggleMode(kZoom);
  m.SetModeFlags(kExclusiveMask, kZoom);
  m.ToggleMode(kZoom);
  EXPECT_EQ(m.GetModeFlags() & kExclusiveMask, kSelect);
}

TEST_F(PaletteManagerTest, TemporaryNudgeRestoresToolsWithoutDialogs) {
  m.SelectTool(M::kMeasureRest);
  EXPECT_EQ(dialogs.asked, 1);
  m.SelectTool(M::kDot);
  shift = true;
  // The chosen tools are put aside and unchecked, and Nudge becomes the mode for as long as the
  // key is held.
  m.TakeTemporaryNudge();
  EXPECT_EQ(m.GetCheckedTool(), 0u);
  EXPECT_EQ(m.GetModeFlags() & kExclusiveMask, kTemporaryTool | kNudge);
  EXPECT_TRUE(m.CheckTemporaryTool());
  shift = false;
  // With Shift up the check itself ends the temporary mode: it brings back the tools and Insert,
  // and clears the restore flag. The count of dialogs stays at 1 because restoring does not ask
  // for values again.
  EXPECT_FALSE(m.CheckTemporaryTool());
  EXPECT_EQ(dialogs.asked, 1);
  EXPECT_TRUE(Checked(M::kDot));
  EXPECT_EQ(m.GetModeFlags() & (kExclusiveMask | kToolRestore), kInsert);
  // Caps Lock alone also makes the check report a temporary tool, with Shift released.
  caps = true;
  EXPECT_TRUE(m.CheckTemporaryTool());
}

TEST_F(PaletteManagerTest, ResetRestoresTheCustomTimeSignatureWithoutItsDialog) {
  m.SelectTool(M::kCustomTimeSignature);
  m.SaveTools();
  m.UncheckTools(true);
  // Both the tools and the mode are moved away from the saved state, so the reset has something to
  // bring back.
  m.SetModeFlags(kExclusiveMask, kNudge);
  // Choosing the tool above already asked once; the reset must not add to that.
  const int asked = dialogs.asked;
  m.ResetTools();
  EXPECT_EQ(m.GetCheckedTool(), M::kCustomTimeSignature);
  EXPECT_EQ(dialogs.asked, asked);
  EXPECT_EQ(m.GetModeFlags() & kExclusiveMask, kInsert);
}

TEST_F(PaletteManagerTest, ValueToolsTakeTheDialogsValues) {
  dialogs.a = 5, dialogs.b = 16;
  m.SelectTool(M::kCustomTimeSignature);
  EXPECT_EQ(m.Values()[1], 5);
  EXPECT_EQ(m.Values()[2], 16);
  // Choosing it again unchecks it and asks nothing.
  m.SelectTool(M::kCustomTimeSignature);
  EXPECT_EQ(dialogs.asked, 1);
  dialogs.ok = false;
  // The 9 would show up in the values if a cancelled dialog were still read; the group keeps 3 and
  // 1.
  dialogs.a = 9;
  m.SelectTool(M::kCustomRhythmicGroup);
  EXPECT_EQ(m.Values()[3], 3);
  EXPECT_EQ(m.Values()[4], 1);
}

TEST_F(PaletteManagerTest, CursorIds) {
  struct Case {
    UINT tool;
    UINT beam;
    DWORD mode;
    bool letters;
    uint32_t id;
  };
  // The id depends on the tool, its beam, the mode and the letters setting. With letters on,
  // Insert gives 20018 for tool 16543 and 20011 for 16536, the same distance of 7 as between the
  // tools, and deleting by group gives ids 10 lower. With letters off, the id in Insert mode is
  // the tool's own number.
  const Case cases[] = {
      {16405, M::kLeftBeam, kDeleteByGroup, false, 17813},
      {16406, M::kMiddleBeam, kInsert | kStemDown, false, 19286},
      {16404, M::kRightBeam, kInsert | kStemDown, false, 19220},
      {16543, 0, kInsert, true, 20018},
      {16543, 0, kDeleteByGroup, true, 20008},
      {16536, 0, kInsert, true, 20011},
      {16536, 0, kDeleteByGroup, true, 20001},
      {16543, 0, kInsert, false, 16543},
  };
  for (const Case& c : cases) {
    m.Reset();
    // Set again after the reset, so that no case depends on what Reset does with the dialogs.
    m.SetValueDialogs(&dialogs);
    m.SetRehearsalLetters(c.letters);
    m.SelectTool(c.tool);
    if (c.beam) m.SelectTool(c.beam);
    // The full mask replaces the whole mode word. Nothing carries over from the case before, so
    // the shared-cursor flag checked below comes from this case's update.
    m.SetModeFlags(~0u, c.mode);
    m.UpdateCursor(false, false, false);
    EXPECT_EQ(m.GetCursorId(), c.id) << c.tool;
    // Without a drawn tool cursor the arrow stands in and says so.
    EXPECT_TRUE(m.GetModeFlags() & kSharedCursor);
  }
  // Returning true tells the manager that a cursor was made, so the arrow is no longer needed and
  // the shared flag goes off.
  m.SetToolCursorMaker([](uint32_t, QCursor& cursor) {
    cursor = QCursor(Qt::PointingHandCursor);
    return true;
  });
  m.UpdateCursor(false, false, false);
  EXPECT_EQ(m.GetCursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(m.GetModeFlags() & kSharedCursor);
  m.SetModeFlags(kExclusiveMask, kZoom);
  m.UpdateCursor(false, false, false);
  // Zoom uses a shared cursor even though a maker is installed.
  EXPECT_TRUE(m.GetModeFlags() & kSharedCursor);
  m.SetModeFlags(kExclusiveMask, kHand);
  // The third argument closes the hand in Hand mode.
  m.UpdateCursor(false, false, true);
  EXPECT_EQ(m.GetCursor().shape(), Qt::ClosedHandCursor);
  m.SetModeFlags(~0u, kProgramChange | kInsert);
  m.UpdateCursor(false, false, false);
  // Program change has its own cursor id, which takes precedence over the tool's.
  EXPECT_EQ(m.GetCursorId(), M::kCursorProgramChange);
}

// ---- Value dialogs ------------------------------------------------------------------------------

class ValueDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook takes the place of the message box, so a refused value is recorded and the test
    // runs on without waiting for an answer.
    previous = cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& r) {
      messages.push_back(r.text);
      return cant::fw::MessageBoxAnswer{};
    });
  }
  // The hook is shared by the whole program and captures this fixture, so the former one must be
  // put back.
  void TearDown() override { cant::fw::SetMessageBoxHook(previous); }
  cant::fw::MessageBoxHook previous;
  std::vector<std::string> messages;
};

TEST_F(ValueDialogTest, TypedValuesAreCheckedAgainstTheSpinRanges) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  CPalCustomRestDlg rest;
  for (const Case& c : {Case{"0", false}, Case{"-3", false}, Case{"128", false}, Case{"x", false}, Case{"127", true}}) {
    // One dialog serves all the cases; its value and result are set back so that nothing is left
    // over from the case before.
    rest.SetValue(0, 2);
    rest.setResult(0);
    rest.Edit(1152)->setText(c.typed);
    rest.accept();
    EXPECT_EQ(rest.result() == QDialog::Accepted, c.accepted) << c.typed;
    // A refused entry leaves the stored value at 2, so the typed text reaches it only when it
    // passes the check.
    EXPECT_EQ(rest.GetValue(0), c.accepted ? 127 : 2);
  }
  // Four of the five entries are refused with one message each; 127 is the upper limit and passes
  // silently.
  EXPECT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.front(), "Please enter an integer between 1 and 127.");

  CPalCustomRhytmicGroupDlg group;
  group.SetValue(0, 3);
  group.SetValue(1, 1);
  // The group's first value stops at 64, so 65 is just over it.
  group.Edit(1152)->setText("65");
  group.accept();
  EXPECT_NE(group.result(), QDialog::Accepted);
  EXPECT_EQ(messages.back(), "Please enter an integer between 1 and 64.");

  CPalCustomTimeSignatureDlg time;
  time.SetValue(0, 4);
  time.SetValue(1, 4);
  time.Spin(1, 1);
  time.Edit(1152)->setText("5");
  // Field 1152 edits the first value and 1153 the second. The typed 16 wins over whatever the spin
  // step before it left there.
  time.Edit(1153)->setText("16");
  time.accept();
  EXPECT_EQ(time.result(), QDialog::Accepted);
  EXPECT_EQ(time.GetValue(0), 5);
  EXPECT_EQ(time.GetValue(1), 16);
  time.SetValue(0, 64);
  // The first value is already at its upper limit, so a step up leaves it at 64.
  time.Spin(0, 1);
  EXPECT_EQ(time.GetValue(0), 64);
}

}  // namespace
