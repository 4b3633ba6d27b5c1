// The computer-keyboard drum map: default keys, settings, preview and recording mode, and
// the key filter with the window system's auto-repeat.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "playback/MidiDeviceManager.h"
#include "playback/TimerBinding.h"
#include "playback/record/DrumKeyFilter.h"
#include "playback/record/DrumKitKeyMap.h"

namespace {

using Sent = std::pair<uint32_t, int32_t>;

// Runs the key map without sound: each note's default key is stored in an in-memory settings
// object, and a watcher collects the messages with their port masks. The settings are in place
// before a test makes its map, which takes its keys from them.
class DrumKeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    qputenv("CANTORELLE_PROFILE", m_dir.filePath("profile.ini").toUtf8());
    m_settings.CreateInternalSet(false);
    for (int32_t note = 0; note < 128; ++note)
      m_settings.AddDword(kFirstDrumKeySetting + static_cast<UINT>(note), false, DefaultDrumKey(note));
    cant::SetAppProperties(&m_settings);
    m_devices = std::make_unique<CMidiDeviceManager>();
    SetDllMessageWatcher([this](uint32_t message, int32_t parameter) { m_sent.emplace_back(message, parameter); });
  }
  void TearDown() override {
    // The watcher writes into this fixture, so it goes first; the settings stay registered until
    // the device manager is gone.
    SetDllMessageWatcher({});
    m_devices.reset();
    cant::SetAppProperties(nullptr);
    qunsetenv("CANTORELLE_PROFILE");
  }
  static DrumKeyMessage Key(DrumKeyMessage::Kind kind, uint16_t vk, bool ctrl = false, bool shift = false,
                            bool repeat = false) {
    DrumKeyMessage m;
    m.kind = kind;
    m.virtualKey = vk;
    m.ctrl = ctrl;
    m.shift = shift;
    m.autoRepeat = repeat;
    return m;
  }
  static DrumKeyMessage Down(uint16_t vk, bool ctrl = false, bool shift = false, bool repeat = false) {
    return Key(DrumKeyMessage::Kind::KeyDown, vk, ctrl, shift, repeat);
  }
  static DrumKeyMessage Up(uint16_t vk, bool ctrl = false, bool shift = false) {
    return Key(DrumKeyMessage::Kind::KeyUp, vk, ctrl, shift);
  }

  QTemporaryDir m_dir;
  IPropertiesOwner m_settings;
  std::unique_ptr<CMidiDeviceManager> m_devices;
  std::vector<Sent> m_sent;
};

TEST_F(DrumKeyMapTest, DefaultKeysPlayTheirNotesOnTheFirstPercussionChannel) {
  CVDrumKitKeyMap map;
  EXPECT_EQ(CVDrumKitKeyMap::Current(), &map);
  map.Enable(false);
  // The mapper is the only output: its port 0 has percussion on channel 9, its port bit is 1.
  struct Case {
    DrumKeyMessage message;
    std::vector<Sent> sent;
  };
  // Messages read from the low byte: 0x552699 is note-on (0x99, channel 9), note 0x26 = 38,
  // velocity 0x55 = 85. The release has 0x89 in place of 0x99 and keeps the rest. The 1 beside it
  // is the port mask.
  const Case cases[] = {
      {Down('C'), {{0x552699, 1}}},
      {Up('C'), {{0x552689, 1}}},
      {Down('H'), {{0x553399, 1}}},
      {Down('H', true), {}},         // Ctrl+h: a key code of its own, unassigned
      {Down('Z', false, true), {}},  // Shift+z likewise
      {Down(0xBC), {{0x552E99, 1}}},  // the comma plays 46
      {Down('Q'), {}},
  };
  for (const Case& c : cases) {
    m_sent.clear();
    if (c.message.kind == DrumKeyMessage::Kind::KeyDown)
      map.OnKeyDown(c.message);
    else
      map.OnKeyUp(c.message);
    EXPECT_EQ(m_sent, c.sent) << "key " << c.message.virtualKey;
  }
  // Preview mode leaves every key to the windows.
  EXPECT_FALSE(map.FilterMessage(Down('C')));
}

TEST_F(DrumKeyMapTest, DisabledMapAndRepeatedKeysSendNothing) {
  CVDrumKitKeyMap map;
  // Sent before the map was ever enabled: a new map is silent until Enable is called.
  map.OnKeyDown(Down('C'));
  map.OnKeyUp(Up('C'));
  map.Enable(false);
  // The map is enabled here, so it is the auto-repeat mark alone that keeps this press from
  // sounding.
  map.OnKeyDown(Down('C', false, false, true));
  EXPECT_TRUE(m_sent.empty());
  map.Disable();
  EXPECT_FALSE(map.FilterMessage(Down('C')));
  EXPECT_TRUE(m_sent.empty());
}

TEST_F(DrumKeyMapTest, RecordingTakesEveryKeyButSpaceAndSendsDrumKitCommandsOnChannelTen) {
  CVDrumKitKeyMap map;
  map.Enable(true);
  EXPECT_TRUE(map.FilterMessage(Down('C')));
  EXPECT_TRUE(map.FilterMessage(Up('C')));
  EXPECT_TRUE(map.FilterMessage(Down('Q')));  // taken although unassigned
  EXPECT_TRUE(map.FilterMessage(Up('Q')));
  // Space passes through on press and release alike, so the windows still get it during recording.
  EXPECT_FALSE(map.FilterMessage(Down(kVirtualKeySpace)));
  EXPECT_FALSE(map.FilterMessage(Up(kVirtualKeySpace)));
  EXPECT_FALSE(map.FilterMessage(DrumKeyMessage{}));
  // The same messages as in preview mode with 0x9E in the top byte. Q was taken but has no note,
  // so it adds nothing.
  const std::vector<Sent> expected = {{0x9E552699u, 1}, {0x9E552689u, 1}};
  EXPECT_EQ(m_sent, expected);
}

TEST_F(DrumKeyMapTest, SettingsGiveEachKeyItsHighestNoteAndZeroLeavesANoteWithoutKey) {
  // By default C plays 38 and H plays 51. With the first set to 0 and H also given to 70, C has no
  // note (-1) and H takes the higher, 70.
  m_settings.SetDword(kFirstDrumKeySetting + 38, 0);
  m_settings.SetDword(kFirstDrumKeySetting + 70, 'H');  // also h, above 51
  CVDrumKitKeyMap map;
  EXPECT_EQ(map.NoteOfKey('C'), -1);
  EXPECT_EQ(map.NoteOfKey('H'), 70);
  EXPECT_EQ(map.NoteOfKey('Z'), 35);
  // Saving writes one key per note; the replaced note keeps none.
  map.SaveToSettings();
  // The map holds one note per key, so 51 lost H when the settings were read and is written back
  // as 0.
  EXPECT_EQ(m_settings.GetDword(kFirstDrumKeySetting + 51), 0u);
  EXPECT_EQ(m_settings.GetDword(kFirstDrumKeySetting + 70), DWORD{'H'});
  map.ResetToDefaults();
  EXPECT_EQ(map.NoteOfKey('C'), 38);
  EXPECT_EQ(map.GetEntries().size(), 16u);
  // SetEntries replaces the whole map. The key code is the virtual key plus modifier bits: C is
  // 0x43 and Ctrl adds 0x4000, giving 0x4043, so plain C no longer finds a note.
  map.SetEntries({{MakeDrumKeyCode('C', true, false), 40}});
  EXPECT_EQ(map.NoteOfKey(0x4043), 40);
  EXPECT_EQ(map.NoteOfKey('C'), -1);
}

TEST_F(DrumKeyMapTest, QtKeysBecomeVirtualKeys) {
  // Shifted characters give the key they are typed with: Less shares 0xBC with Comma, and Exclam
  // gives 1. A key without a counterpart gives 0.
  const std::pair<int, uint16_t> cases[] = {{Qt::Key_C, 'C'},      {Qt::Key_5, '5'},    {Qt::Key_Space, 0x20},
                                            {Qt::Key_Comma, 0xBC}, {Qt::Key_Less, 0xBC}, {Qt::Key_F1, 0x70},
                                            {Qt::Key_Left, 0x25},  {Qt::Key_Exclam, '1'}, {Qt::Key_Launch0, 0}};
  for (const auto& [qt, vk] : cases) EXPECT_EQ(VirtualKeyOfQtKey(qt), vk) << qt;
}

TEST_F(DrumKeyMapTest, AHeldKeySendsOneNoteOnAndOneNoteOffThroughTheFilter) {
  CVDrumKitKeyMap map;
  map.Enable(true);
  // The filter sees events before the window does, so the window's own count tells which keys were
  // let through.
  InstallDrumKeyFilter();
  // Counts the keys that reach it.
  class Window : public QWidget {
   public:
    int keys = 0;

   protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void keyReleaseEvent(QKeyEvent*) override { ++keys; }
  } window;
  struct Step {
    QEvent::Type type;
    int key;
    bool repeat;
    bool taken;
  };
  // X11 repeats a held key as release-press pairs marked auto-repeat.
  const Step steps[] = {
      {QEvent::KeyPress, Qt::Key_C, false, true},      {QEvent::KeyRelease, Qt::Key_C, true, true},
      {QEvent::KeyPress, Qt::Key_C, true, true},       {QEvent::KeyRelease, Qt::Key_C, true, true},
      {QEvent::KeyPress, Qt::Key_C, true, true},       {QEvent::KeyRelease, Qt::Key_C, false, true},
      {QEvent::KeyPress, Qt::Key_Space, false, false}, {QEvent::KeyRelease, Qt::Key_Space, false, false}};
  for (const Step& s : steps) {
    QKeyEvent event(s.type, s.key, Qt::NoModifier, QString(), s.repeat);
    event.ignore();
    const int before = window.keys;
    QCoreApplication::sendEvent(&window, &event);
    // An unchanged count means that the filter kept the event from the window.
    EXPECT_EQ(window.keys == before, s.taken) << s.key << " " << s.type;
  }
  // Of the six C events just the first press and the last release are not marked auto-repeat, so
  // one note-on and one note-off remain. The repeats are still taken, though they send nothing.
  const std::vector<Sent> expected = {{0x9E552699u, 1}, {0x9E552689u, 1}};
  EXPECT_EQ(m_sent, expected);
}

}  // namespace
