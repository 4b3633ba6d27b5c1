// The playback console window on a real song, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <set>

#include "../MidiEditorSong.h"
#include "app/framework/MessageBox.h"
#include "midi/model/MidiInstrument.h"
#include "midieditor/console/ConsoleWidgets.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "playback/MidiDeviceManager.h"

namespace {

// Drives the playback console window and its hand-made widgets offscreen, calling them directly or
// sending them Qt events. Song tests load an EditorSong, pass its song to SetMidi, which fills the
// window, and then fetch the controls by object name. What the controls show is held against
// BuildStrips run on the same song, so the first control found is taken to belong to the first
// strip. Edits made through a control are checked in the song's own instruments and tracks, and
// where it matters in the count of recorded steps. The transport, slider and combo list tests need
// no song.
TEST(ConsoleWindow, AStripPerTrackAndInstrumentAndTheGeneralTransposition) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  const auto strips = cant::console::BuildStrips(s.song.get());
  EXPECT_EQ(console.GetStripCount(), static_cast<int>(strips.size()));
  std::set<CMidiTrack*> tracks;
  bool drums = false;
  for (const auto& strip : strips) {
    tracks.insert(strip.track);
    // Channels count from zero, so 9 is the tenth, General MIDI's percussion channel.
    drums = drums || strip.instrument->GetChannel() == 9;
  }
  EXPECT_EQ(tracks.size(), 3u);
  EXPECT_TRUE(drums);
  // Two octaves down, two up and zero: 24 + 24 + 1 = 49 entries.
  EXPECT_EQ(console.GetTranspositionBox()->count(), 49);
  EXPECT_EQ(console.GetTranspositionBox()->currentText(), "0");
  EXPECT_TRUE(console.windowFlags() & Qt::FramelessWindowHint);

  // Muting a strip shows in its box and the instrument.
  auto mutes = console.findChildren<QAbstractButton*>("21209");
  // An assertion, not an expectation, because the next line indexes the list. Qt counts in signed
  // qsizetype, hence the cast.
  ASSERT_EQ(mutes.size(), static_cast<qsizetype>(strips.size()));
  // click() runs the same path as a user's click; setChecked() would tick the box without emitting
  // clicked.
  mutes[0]->click();
  EXPECT_TRUE(strips[0].instrument->IsMuted());
  EXPECT_TRUE(mutes[0]->isChecked());
}

// An instrument transposed beyond the list's two octaves (an imported part may be) shows its
// own value, not the list's first item.
TEST(ConsoleWindow, AStripShowsATranspositionBeyondTheList) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  const auto strips = cant::console::BuildStrips(s.song.get());
  ASSERT_GE(strips.size(), 2u);
  // With one shared instrument the second SetTranspose would overwrite the first, and 42 could
  // never be found.
  ASSERT_NE(strips.front().instrument, strips.back().instrument);
  // Set before SetMidi, so that the boxes are filled from these values.
  strips.front().instrument->SetTranspose(42);
  strips.back().instrument->SetTranspose(-30);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  auto boxes = console.findChildren<QComboBox*>("21215");
  ASSERT_EQ(boxes.size(), static_cast<qsizetype>(strips.size()));
  QComboBox* up = nullptr;
  QComboBox* down = nullptr;
  // The boxes are searched by the text they show. One that fell back to another item would leave
  // its pointer null and stop the test below.
  for (QComboBox* box : boxes) {
    if (box->currentText() == "42") up = box;
    if (box->currentText() == "-30") down = box;
  }
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(up->currentData().toInt(), 42);
  // The usual 49 entries and the one added value. The list runs from high to low, so 42 goes
  // before the first entry and -30 after the last.
  EXPECT_EQ(up->count(), 50);
  EXPECT_EQ(up->itemText(0), "42");
  EXPECT_EQ(down->itemText(down->count() - 1), "-30");
  // Choosing a value of the list stores it; the value beyond stays on offer.
  up->setCurrentIndex(up->findData(12));
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it by
  // hand.
  Q_EMIT up->activated(up->currentIndex());
  EXPECT_EQ(strips.front().instrument->GetTranspose(), 12);
  // findData gives -1 for a missing value; 0 means 42 still heads the list.
  EXPECT_EQ(up->findData(42), 0);
}

// The width stays fixed, the height holds at least the general controls, and the window
// keeps inside the work area, a short side widened away from the area's edge.
TEST(ConsoleWindow, SizingRulesAndTheWorkArea) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  EXPECT_EQ(console.minimumWidth(), console.maximumWidth());
  EXPECT_GT(console.minimumHeight(), 100);
  EXPECT_GE(console.height(), console.minimumHeight());
  // Taken before the resize, as the height that the window must fall back to.
  const int general = console.minimumHeight();
  // Asks for 200 too wide and 50 too low; the minimum and maximum sizes hold both back.
  console.resize(console.width() + 200, general - 50);
  EXPECT_EQ(console.width(), console.minimumWidth());
  EXPECT_EQ(console.height(), general);

  const QRect area(0, 0, 1000, 800);
  const QSize minimum(400, 300);
  struct Case {
    QRect window, fitted;
  };
  // The second window spans x -50 to 450 and y 600 to 1000. Cut to the area it is 450 wide, which
  // is enough, but only 200 high, so its top moves up to 500 to make 300. The third keeps 200 of
  // its width and moves left to 600 to make 400. The last is larger than the area and becomes the
  // area.
  for (const Case& c : {Case{QRect(100, 100, 500, 400), QRect(100, 100, 500, 400)},
                        Case{QRect(-50, 600, 500, 400), QRect(0, 500, 450, 300)},
                        Case{QRect(800, 100, 500, 400), QRect(600, 100, 400, 400)},
                        Case{QRect(0, 0, 1200, 900), QRect(0, 0, 1000, 800)}}) {
    // Names the failing case by its left edge, which differs in each.
    SCOPED_TRACE(c.window.x());
    EXPECT_EQ(CMidiConsoleWindow::FitIntoArea(c.window, area, minimum), c.fitted);
  }
}

// A click on a channel box of a song without a score cannot change a voice colour: the
// message says why.
TEST(ConsoleWindow, AChannelBoxOutsideThePartColourModeExplains) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  std::vector<std::string> boxes;
  // Takes the place of the message box, so the text is kept and nothing waits for an answer.
  cant::fw::SetMessageBoxHook([&boxes](const cant::fw::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return cant::fw::MessageBoxAnswer{};
  });
  CMidiConsoleWindow console;
  bool asked = false;
  // The assignment's own value is returned, so the chooser notes that it was asked and answers as
  // if a colour had been picked.
  console.chooseColor = [&asked](uint32_t&) { return asked = true; };
  console.SetMidi(s.song.get());
  QWidget* channelBox = console.findChild<QWidget*>("21201");
  ASSERT_NE(channelBox, nullptr);
  // The release alone is sent, as that is what the box answers to. No button is held any more by
  // then, hence NoButton for the held ones.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(channelBox, &release);
  // The hook refers to the local vector, so it is taken out while that vector still lives.
  cant::fw::SetMessageBoxHook(nullptr);
  EXPECT_FALSE(asked);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Changing of voice color is available only when current color mode is Part/Color.");
}

// On a stereo port L and R choose the sides: a click toggles one (never both off), a double
// click ticks one alone. Without a score the strips show no lock.
TEST(ConsoleWindow, TheSidesOfAStereoPortAndNoLockWithoutAScore) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiDeviceManager devices;
  // The one output is in place before the console is built and given its song, since the side
  // boxes reflect the port in use.
  devices.Outputs() = {CMidiDeviceEntry(0)};
  devices.Outputs()[0].m_caps.technology = 7;
  devices.Outputs()[0].m_caps.support = 0x3;
  // The mask comes from the entry's own port bit, so exactly this output is chosen.
  devices.SetOutputMask(devices.Outputs()[0].GetPortMask());
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  QPushButton* left = console.GetSideBox(true);
  QPushButton* right = console.GetSideBox(false);
  // click() does nothing on a disabled button, so the steps below would mean little without this.
  ASSERT_TRUE(left->isEnabled());
  EXPECT_TRUE(left->isChecked() && right->isChecked());
  left->click();
  EXPECT_FALSE(left->isChecked());
  EXPECT_TRUE(right->isChecked());
  right->click();  // both off would write nothing: the other side comes on
  EXPECT_TRUE(left->isChecked());
  EXPECT_FALSE(right->isChecked());
  // Left is on and right off at this point, so a double click on the right box has to swap both.
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(right, &twice);
  EXPECT_FALSE(left->isChecked());
  EXPECT_TRUE(right->isChecked());

  // The console is never shown here, so isVisible() would be false for any child. isVisibleTo
  // tells whether the lock would appear along with the console.
  for (QWidget* lock : console.findChildren<QWidget*>("21206")) EXPECT_FALSE(lock->isVisibleTo(&console));
}

TEST(ConsoleWindow, TransportButtonsShowTheSongsState) {
  CMidiConsoleWindow console;
  CMCButton* play = console.GetButton(CMidiConsoleWindow::kPlay);
  CMCButton* stop = console.GetButton(CMidiConsoleWindow::kStop);
  CMCButton* record = console.GetButton(CMidiConsoleWindow::kRecord);
  struct Case {
    bool playing, canStart, recording;
    int play, stop, record, playPicture;
  };
  // Play has three states: 0 when nothing can start, 1 when it can, 2 while playing, each with its
  // own picture. Stop is 1 in both cases with something to start, and record follows its flag.
  const Case cases[] = {{false, false, false, 0, 0, 0, 653}, {false, true, false, 1, 1, 0, 655},
                        {true, true, true, 2, 1, 1, 652}};
  for (const Case& c : cases) {
    console.UpdateTransportState(c.playing, c.canStart, c.recording);
    EXPECT_EQ(play->GetState(), c.play);
    EXPECT_EQ(stop->GetState(), c.stop);
    EXPECT_EQ(record->GetState(), c.record);
    EXPECT_EQ(play->CurrentPicture(), c.playPicture);
  }
  // Every picture of the controls is there, at its own size.
  for (int id : {148, 149, 150, 151, 152, 153, 154, 155, 156, 219, 652, 653, 654, 655, 656, 657, 658, 659, 660, 661,
                 662, 663, 664, 665, 666, 667, 761, 762, 763, 764, 20813, 20814, 20815, 20816, 20817, 20818, 20819})
    EXPECT_FALSE(CMCResourceCache::GetBitmap(id).isNull()) << id;
  EXPECT_EQ(CMCResourceCache::GetBitmap(763).size(), QSize(10, 16));
  // An id without a picture gives a null one.
  EXPECT_TRUE(CMCResourceCache::GetBitmap(1).isNull());
}

// Sends a left-button event straight to the widget, with the local point also mapped to the
// screen. The held buttons are those after the event: none at a release, left otherwise. sendEvent
// returns once the widget has handled it, so results can be checked on the next line.
void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(ConsoleWidgets, TheSliderStepsAtATrackPressAndReportsADragAtRelease) {
  CMCScrollBar bar(Qt::Horizontal);
  bar.SetBitmaps(761, 763);
  bar.resize(200, 16);
  bar.SetScrollRange(0, 100);
  bar.SetScrollPos(10);
  std::vector<std::pair<int, int>> codes;
  bar.onScroll = [&](int code, int position) {
    codes.emplace_back(code, position);
    // The bar only reports a step; its owner moves it. The thumb codes are left alone here, so any
    // move at the end of a drag is the bar's own doing.
    if (code == CMCScrollBar::kLineDown) bar.SetScrollPos(bar.GetScrollPos() + 1);
  };
  // The thumb stands near the left at 10 of 100, so x = 150 is on the track beyond it. That is one
  // step, from 10 to 11.
  Mouse(&bar, QEvent::MouseButtonPress, QPoint(150, 8));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0].first, CMCScrollBar::kLineDown);
  EXPECT_TRUE(bar.IsRepeating());
  Mouse(&bar, QEvent::MouseButtonRelease, QPoint(150, 8));
  EXPECT_EQ(codes.back().first, CMCScrollBar::kEndScroll);
  EXPECT_FALSE(bar.IsRepeating());

  // Emptied so that the indexes below count from the start of the drag.
  codes.clear();
  // Asked for anew, since the step has moved the thumb.
  const QPoint thumb = bar.ThumbRect().center();
  Mouse(&bar, QEvent::MouseButtonPress, thumb);
  Mouse(&bar, QEvent::MouseMove, thumb + QPoint(40, 0));
  Mouse(&bar, QEvent::MouseMove, thumb + QPoint(80, 0));
  EXPECT_TRUE(bar.IsDragging());
  EXPECT_EQ(bar.GetScrollPos(), 11);  // the position waits for the release
  Mouse(&bar, QEvent::MouseButtonRelease, thumb + QPoint(80, 0));
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes[0].first, CMCScrollBar::kThumbTrack);
  // A drag ends with two codes, first the final position and then the end of scrolling, so the
  // position is the last but one.
  EXPECT_EQ(codes[codes.size() - 2].first, CMCScrollBar::kThumbPosition);
  EXPECT_EQ(codes.back().first, CMCScrollBar::kEndScroll);
  EXPECT_EQ(bar.GetScrollPos(), codes[codes.size() - 2].second);
  // The travel is at most 200 pixels for 100 units, so 80 pixels are 40 units or more, on top of
  // the 11 before.
  EXPECT_GT(bar.GetScrollPos(), 40);
}

TEST(ConsoleWidgets, TheComboListOpensAroundTheCurrentItemAndEscapeCancels) {
  QWidget window;
  window.resize(300, 700);
  CMCComboBox combo(&window);
  // Placed halfway down a tall window, which leaves room for the list above and below the box.
  combo.setGeometry(20, 330, 80, 20);
  window.show();
  for (int i = 0; i < 5; ++i) combo.addItem(QString::number(i));
  combo.setCurrentIndex(2);
  combo.showPopup();
  EXPECT_EQ(combo.GetLastLayout().rows, 5);
  EXPECT_FALSE(combo.GetLastLayout().scrolling);
  int cancels = 0;
  combo.onSelEndCancel = [&cancels] { ++cancels; };
  combo.hidePopup();
  // Waiting events are run before the count is read, so a cancel that comes through the event loop
  // is counted too.
  QCoreApplication::processEvents();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(combo.currentIndex(), 2);
  for (int i = 5; i < 20; ++i) combo.addItem(QString::number(i));
  combo.setCurrentIndex(10);
  combo.showPopup();
  EXPECT_EQ(combo.GetLastLayout().rows, 9);
  EXPECT_TRUE(combo.GetLastLayout().scrolling);
  // Nine rows with the current one in the middle: 10 - 9 / 2 = 6, so items 6 to 14 show.
  EXPECT_EQ(combo.GetLastLayout().topIndex, 6);
  combo.hidePopup();
  QCoreApplication::processEvents();
}

TEST(ConsoleWindow, RenamingAndAnotherProgramAreOneStepEach) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  const auto strips = cant::console::BuildStrips(s.song.get());
  ASSERT_FALSE(strips.empty());
  auto names = console.findChildren<QLineEdit*>("21203");
  ASSERT_EQ(names.size(), static_cast<qsizetype>(strips.size()));
  // Leaving the name as it is records nothing; a new one is one step.
  Q_EMIT names[0]->editingFinished();
  EXPECT_EQ(s.Steps(), 0u);
  names[0]->setText("Lead");
  // setText does not emit editingFinished, so the end of the edit is signalled by hand.
  Q_EMIT names[0]->editingFinished();
  EXPECT_EQ(s.Steps(), 1u);
  EXPECT_EQ(s.LastStep(), 44133u);
  EXPECT_EQ(strips[0].track->GetName(), "Lead");

  CMidiInstrument* instrument = strips[0].instrument;
  const int32_t program = instrument->GetProgram();
  // Choosing the program already set returns false and must leave no step to undo.
  EXPECT_FALSE(cant::console::ApplyStripProgram(instrument, strips[0].track, program, false));
  EXPECT_EQ(s.Steps(), 1u);
  // Picks 40, or 41 if 40 is already set, so the program does change whatever the song holds.
  const int32_t other = program == 40 ? 41 : 40;
  EXPECT_TRUE(cant::console::ApplyStripProgram(instrument, strips[0].track, other, false));
  EXPECT_EQ(s.Steps(), 2u);
  EXPECT_EQ(s.LastStep(), 44144u);
  EXPECT_EQ(instrument->GetProgram(), other);
  // MIDI program numbers run from 0 to 127, with one name for each.
  ASSERT_EQ(cant::console::ProgramNames(instrument).size(), 128u);
}

// The track panel's keys: Space plays or pauses from any strip control but the name edit,
// where it types a space; Escape closes the console; the controls get neither key.
TEST(ConsoleWindow, ThePanelsSpacePlaysAndEscapeCloses) {
  cant::test::EditorSong s;
  ASSERT_TRUE(s.loaded);
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  std::vector<CMidiConsoleWindow::Command> commands;
  console.onCommand = [&commands](CMidiConsoleWindow::Command c) { commands.push_back(c); };
  int closed = 0;
  console.onClosed = [&closed] { ++closed; };
  // Shown for real, because the test later checks that Escape hides it.
  console.show();
  auto mutes = console.findChildren<QAbstractButton*>("21209");
  auto names = console.findChildren<QLineEdit*>("21203");
  ASSERT_FALSE(mutes.empty());
  ASSERT_FALSE(names.empty());
  // Sends the key down and up, since a Qt button clicks only when Space is released; a press alone
  // would not show whether the box toggles. The text goes along because a line edit inserts the
  // text, not the key code.
  const auto press = [](QWidget* w, int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
  };
  const bool muted = mutes[0]->isChecked();
  press(mutes[0], Qt::Key_Space, " ");
  EXPECT_EQ(mutes[0]->isChecked(), muted);
  // One command for the whole stroke, so the release adds no second one.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], CMidiConsoleWindow::kPlay);
  names[0]->setText("Lead");
  // The cursor stands after the four letters, so the typed space lands at the end.
  names[0]->setCursorPosition(4);
  press(names[0], Qt::Key_Space, " ");
  EXPECT_EQ(names[0]->text(), "Lead ");
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_TRUE(console.isVisible());
  // Sent to the name edit, which keeps Space for itself but must let Escape through to the
  // console.
  press(names[0], Qt::Key_Escape, QString());
  EXPECT_FALSE(console.isVisible());
  QCoreApplication::processEvents();
  EXPECT_EQ(closed, 1);
  // Without a song Space plays nothing.
  console.SetMidi(nullptr);
  console.show();
  for (QAbstractButton* b : console.findChildren<QAbstractButton*>("21209")) press(b, Qt::Key_Space, " ");
  // The count is still the one from the first Space.
  EXPECT_EQ(commands.size(), 1u);
}

}  // namespace
