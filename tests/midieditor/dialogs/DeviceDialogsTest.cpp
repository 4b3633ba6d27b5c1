// "Midi devices", "Jukebox" and "Virtual Drum Kit Definition", offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cstring>

#include "app/framework/MessageBox.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/dialogs/DrumKitDialog.h"
#include "platform/Profile.h"
#include "playback/record/DrumKitKeyMap.h"
#include "playback/record/Jukebox.h"
#include "support/TestEnv.h"

using namespace cant::midiedit;

namespace {

// Drives the device, jukebox and drum kit dialogs offscreen by calling their slots, changing their
// lists and sending keys, without running a modal loop. Each dialog edits something that outlives
// it: the device choice passed in, the jukebox's play list or the drum map. The tests read the
// result there, and in the profile for the device names. Tests that touch the profile start with a
// fresh one, so stored settings cannot leak in. FourOutputs supplies the devices: the Mapper,
// three synths and two inputs, with only the Mapper chosen.
CMidiDeviceManager::DeviceChoice FourOutputs() {
  CMidiDeviceManager::DeviceChoice choice;
  const char* names[] = {"Synth A", "Synth B", "Synth C"};
  // The Mapper has id -1 and comes first, so device n stands in row n + 1 and has bit n + 1 of the
  // output mask.
  choice.outputs.emplace_back(-1);
  for (int id = 0; id < 3; ++id) {
    CMidiDeviceEntry entry(id);
    std::memset(entry.m_caps.name, 0, sizeof entry.m_caps.name);
    // One byte less than the field is copied, so the zero written by memset still ends a name that
    // fills it.
    std::strncpy(entry.m_caps.name, names[id], sizeof entry.m_caps.name - 1);
    choice.outputs.push_back(entry);
  }
  choice.inputs = {{0, "Keyboard"}, {1, "Pads"}};
  choice.outputMask = 1;  // the Mapper
  choice.inputMask = 0;
  return choice;
}

TEST(DeviceDialog, TheMapperPlaysAloneAndSomeOutputAlwaysPlays) {
  cant::test::UseFreshProfile();
  CMidiDeviceManager::DeviceChoice choice = FourOutputs();
  CMidiDeviceDialog dialog(choice);
  QListWidget* outputs = dialog.GetOutputList();
  ASSERT_EQ(outputs->count(), 4);
  EXPECT_TRUE(outputs->item(0)->isSelected());
  // Row 2 is "Synth B". While the Mapper is selected it wins, and the added row drops out again.
  outputs->item(2)->setSelected(true);
  EXPECT_TRUE(outputs->item(0)->isSelected());
  EXPECT_FALSE(outputs->item(2)->isSelected());
  // An empty selection falls back to the Mapper.
  outputs->clearSelection();
  EXPECT_TRUE(outputs->item(0)->isSelected());
}

TEST(DeviceDialog, OkWritesTheChosenNamesEachEndedByANewline) {
  cant::test::UseFreshProfile();
  CMidiDeviceManager::DeviceChoice choice = FourOutputs();
  CMidiDeviceDialog dialog(choice);
  QListWidget* outputs = dialog.GetOutputList();
  {
    // Unblocked, each change would be judged on its own: clearing the rows would bring the Mapper
    // back, and it would then push out the synths. The block ends with the scope, before OK.
    QSignalBlocker block(outputs);  // as a user's one extended selection of three rows
    outputs->clearSelection();
    for (int i = 1; i <= 3; ++i) outputs->item(i)->setSelected(true);
  }
  dialog.accept();
  // The default "?" tells a missing entry from an empty one. The inputs below must have been
  // written as an empty string.
  EXPECT_EQ(cant::GetProfileString("Midi Devs", "OutDevNames", "?"), "Synth A\nSynth B\nSynth C\n");
  EXPECT_EQ(cant::GetProfileString("Midi Devs", "InpDevNames", "?"), "");
  // Rows 1 to 3 give bits 1 to 3. Row 0 was not selected, so the Mapper's bit is gone.
  EXPECT_EQ(choice.outputMask, 0x2u | 0x4u | 0x8u);
  EXPECT_EQ(choice.inputMask, 0u);
}

TEST(DeviceDialog, RefreshListsTheDevicesAfresh) {
  cant::test::UseFreshProfile();
  CMidiDeviceManager::DeviceChoice choice = FourOutputs();
  CMidiDeviceDialog dialog(choice);
  // Stands in for the search for devices, as if one input and two synths had been unplugged.
  dialog.enumerate = [](CMidiDeviceManager::DeviceChoice& c) {
    c.inputs = {{0, "Keyboard"}};
    // Shrinks the list to the Mapper and "Synth A". The second argument would only fill new
    // places, and none are added here.
    c.outputs.resize(2, CMidiDeviceEntry(-1));
    c.inputMask = PortMaskOfDevice(0);
  };
  dialog.OnRefresh();
  EXPECT_EQ(dialog.GetInputList()->count(), 1);
  // No input was chosen before, so this selection can only come from the new mask.
  EXPECT_TRUE(dialog.GetInputList()->item(0)->isSelected());
  EXPECT_EQ(dialog.GetOutputList()->count(), 2);
}

TEST(JukeboxDialog, EditsThePlayListAndWaitsForIdlePlayback) {
  CJukebox* jukebox = GetJukebox(true);
  ASSERT_NE(jukebox, nullptr);
  // The same file stands first and last, to show how the dialog treats two equal entries.
  jukebox->PlayList() = {"/m/a.mid", "/m/b.ruz", "/m/a.mid"};
  CJukeboxDialog dialog;
  QListWidget* list = dialog.GetList();
  ASSERT_EQ(list->count(), 3);
  // The list shows file names without their folders, while the play list keeps full paths.
  EXPECT_EQ(list->item(1)->text(), "b.ruz");
  list->setCurrentRow(0);
  // The first row cannot go up, nor the last one down; the order stays a, b, a.
  dialog.MoveUp();
  EXPECT_EQ(jukebox->PlayList()[0], "/m/a.mid");
  list->setCurrentRow(2);
  dialog.MoveDown();
  EXPECT_EQ(jukebox->PlayList()[2], "/m/a.mid");
  dialog.MoveUp();
  EXPECT_EQ(jukebox->PlayList()[1], "/m/a.mid");
  // The selection follows the moved entry, so repeated moves carry the same one along.
  EXPECT_EQ(list->currentRow(), 1);
  // The second occurrence removed takes the first: the list reads the same.
  dialog.MoveDown();
  list->setCurrentRow(2);
  // From a, b, a with the last row chosen, b, a is left.
  dialog.Remove();
  EXPECT_EQ(jukebox->PlayList(), (std::vector<std::string>{"/m/b.ruz", "/m/a.mid"}));
  dialog.AddFiles({"/m/c.xml", "/m/d.nif"});
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text(), "d.nif");

  bool playing = true;
  // Reads the local flag by reference, so each OnPlaybackRun sees its present value and sets the
  // play button to match.
  dialog.isPlaybackPlaying = [&playing] { return playing; };
  dialog.OnPlaybackRun();
  EXPECT_FALSE(dialog.GetPlayButton()->isEnabled());
  playing = false;
  dialog.OnPlaybackRun();
  EXPECT_TRUE(dialog.GetPlayButton()->isEnabled());
  // The dialog edits the jukebox's own list, which outlives this test, so the list is emptied for
  // whoever comes next.
  jukebox->PlayList().clear();
}

// Sends a whole stroke, down and up, straight to the target, so no focus or shown window is
// needed.
void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

TEST(DrumKitDialog, AddShiftQCowbellListsTheLineInItsPlace) {
  cant::test::UseFreshProfile();
  CVDrumKitKeyMap map;
  map.ResetToDefaults();
  CMidiVDrumKitDialog dialog(&map);
  CVDKListBox* list = dialog.GetList();
  ASSERT_EQ(list->count(), 16);
  // Lines run from the highest General MIDI drum note to the lowest: the open triangle is 81, the
  // acoustic bass drum 35. A tab parts the name from the key.
  EXPECT_TRUE(list->item(0)->text().startsWith("Open Triangle\t"));
  EXPECT_TRUE(list->item(15)->text().startsWith("Acou Bass Drum\t"));

  dialog.OnAdd();
  EXPECT_TRUE(dialog.IsCapturing());
  Press(&dialog, Qt::Key_Space);  // never a key of the kit
  EXPECT_TRUE(dialog.IsCapturing());
  // Shift alone is only a modifier, so the capture goes on until a real key comes.
  Press(&dialog, Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(dialog.IsCapturing());
  // The first usable key ends the capture and starts the second half, the choice of an instrument.
  Press(&dialog, Qt::Key_Q, Qt::ShiftModifier);
  EXPECT_FALSE(dialog.IsCapturing());
  EXPECT_TRUE(dialog.IsChoosing());
  // The instrument list can be used while the lines wait.
  EXPECT_TRUE(dialog.GetInstrumentList()->isEnabled());
  EXPECT_FALSE(dialog.GetList()->isEnabled());
  // Note 56 is the cowbell in General MIDI.
  dialog.EndInstrumentChoice(56);
  EXPECT_FALSE(dialog.IsChoosing());
  // The key's name is taken from Qt in the platform's own spelling, so the comparison does not
  // depend on the system.
  const QString expected = "Cowbell\t" + QKeySequence(Qt::Key_Q).toString(QKeySequence::NativeText) + " + Shift";
  const QList<QListWidgetItem*> found = list->findItems(expected, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  const int row = list->row(found[0]);
  EXPECT_EQ(list->currentRow(), row);
  uint16_t key = 0;
  int32_t note = 0;
  // The line above must be 56 or higher and the one below lower, so the new line keeps the order
  // from high to low. GetItem must also succeed, so there is a line on either side.
  ASSERT_TRUE(list->GetItem(row - 1, key, note));
  EXPECT_GE(note, 56);
  ASSERT_TRUE(list->GetItem(row + 1, key, note));
  EXPECT_LT(note, 56);
  // The map plays the new line at once.
  EXPECT_EQ(map.NoteOfKey(MakeDrumKeyCode('Q', true, false)), 56);

  // Esc while taking a key keeps the line; Esc in the dialog closes it.
  dialog.StartKeyCapture();
  Press(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.IsCapturing());
  EXPECT_EQ(list->currentItem()->text(), expected);
}

TEST(DrumKitDialog, OkNamesADuplicatedKeyOnceAndADuplicatedInstrument) {
  const uint16_t z = 'Z';
  const std::string keys = CheckDrumKit({{z, 35}, {z, 36}, {z, 38}});
  const std::string zName = KeyCodeName(z);
  ASSERT_NE(keys.find("These keys are duplicated\n   " + zName + "\n"), std::string::npos) << keys;
  // The first and last places found are the same, so three uses of the key name it just once.
  EXPECT_EQ(keys.find(zName), keys.rfind(zName));
  const std::string notes = CheckDrumKit({{'A', 38}, {'B', 38}});
  EXPECT_NE(notes.find("more than one key assigned\n   Acou Snare\n"), std::string::npos) << notes;
  // An empty text means there is nothing to complain about.
  EXPECT_TRUE(CheckDrumKit({{'A', 38}, {'B', 40}}).empty());

  cant::test::UseFreshProfile();
  CVDrumKitKeyMap map;
  map.SetEntries({{'A', 38}});
  CMidiVDrumKitDialog dialog(&map);
  // Put straight into the list, which gives A a second note, 40 beside 38.
  dialog.GetList()->InsertSorted('A', 40);
  std::string shown;
  auto previous = cant::fw::SetMessageBoxHook([&shown](const cant::fw::MessageBoxRequest& r) {
    shown = r.text;
    return cant::fw::MessageBoxAnswer{};
  });
  dialog.accept();
  // SetMessageBoxHook returned the hook in place before, which is put back before the captured
  // string goes away.
  cant::fw::SetMessageBoxHook(previous);
  EXPECT_NE(shown.find("These keys are duplicated"), std::string::npos);
  // OK is refused: the message is shown and the dialog is not accepted.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

}  // namespace
