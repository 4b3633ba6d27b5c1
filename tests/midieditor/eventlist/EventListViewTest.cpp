// The event list window on a real song, offscreen: the filter check boxes, Select All and
// Copy through the clipboard, and the editors over the single selected row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QTableView>

#include "ReaderFixture.h"
#include "midi/file/MidiFileReader.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "support/TestEnv.h"

namespace {

// The song is declared before the view, so the window goes first and never outlives the track it
// shows.
class EventListView : public ::testing::Test {
 protected:
  void SetUp() override {
    CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "abc-araber.mid").string());
    ASSERT_TRUE(reader.ReadFile(s.song.get()));
    view.resize(640, 480);
    view.SetTrack(s.song->GetPart(0)->GetTrack(1));
    view.show();
  }
  // The check boxes are found by object name. An unknown name gives a null pointer, which is why
  // the first test asserts one before it uses them.
  QCheckBox* Filter(const char* id) { return view.findChild<QCheckBox*>(id); }
  int Rows() { return view.GetTable()->model()->rowCount(); }

  cant::test::ReaderSong s;
  CMidiEventListView view;
};

TEST_F(EventListView, TheCheckBoxesFilterTheRowsAndCopyPutsEveryRowOnTheClipboard) {
  ASSERT_NE(Filter("20920"), nullptr);
  EXPECT_TRUE(Filter("20920")->isChecked());
  EXPECT_FALSE(Filter("20921")->isChecked());
  const int all = Rows();
  // No refill is called here: unticking a box must update the table by itself. With three kinds
  // off, the 190 notes remain.
  Filter("20922")->setChecked(false);
  Filter("20923")->setChecked(false);
  Filter("20924")->setChecked(false);
  EXPECT_EQ(Rows(), 190);
  EXPECT_LT(Rows(), all);
  Filter("20921")->setChecked(true);
  // The note ends add one row a note: 2 x 190 = 380.
  EXPECT_EQ(Rows(), 380);
  Filter("20921")->setChecked(false);

  view.SelectAll();
  EXPECT_EQ(view.GetTable()->selectionModel()->selectedRows().size(), 190);
  ASSERT_TRUE(view.CopyRowsAsText());
  const QString text = QApplication::clipboard()->text();
  // The title line and 190 rows, each closed by a line end.
  EXPECT_EQ(text.count("\r\n"), 191);
  EXPECT_TRUE(text.startsWith("Type\tVoice\tTime\tDuration\tPitch\tOther...\r\nNote On\t"));
}

TEST_F(EventListView, OneSelectedRowGetsEditorsOverItsCellsAndModeZeroNone) {
  view.GetTable()->selectRow(0);
  ASSERT_TRUE(view.GetListBox().IsEditing());
  auto* time = qobject_cast<QLineEdit*>(view.GetEditor(2));
  ASSERT_NE(time, nullptr);
  // Column 2 is the time. The editor must start with the very text of the cell it covers, or
  // opening it would already alter the value.
  EXPECT_EQ(time->text().toStdString(), view.GetListBox().GetCellText(0, 2));
  view.GetTable()->selectRow(1);
  EXPECT_EQ(view.GetListBox().GetEditedEvent(), view.GetListBox().GetRowEvent(1));

  view.SetTimeMode(0);
  view.GetTable()->selectRow(2);
  // A selection made in time mode 0 opens no edit, so there is no editor to fetch either.
  EXPECT_FALSE(view.GetListBox().IsEditing());
  EXPECT_EQ(view.GetEditor(2), nullptr);
}

TEST_F(EventListView, NewInsertsTheChosenKindAtTheCaretRow) {
  const int rows = Rows();
  uint16_t offered = 0;
  // This callback takes the place of the user's choice: it fills in kind and subtype by reference,
  // and returning true confirms them. The filter it receives is kept for the check below.
  view.chooseNewEvent = [&](CMidiTrack*, uint16_t filter, int32_t& kind, int32_t& subtype) {
    offered = filter;
    kind = 0x90;
    subtype = 0;
    return true;
  };
  view.GetTable()->selectRow(3);
  view.NewEvent();
  EXPECT_EQ(offered, CMidiEventListBox::kDefaultFilter);
  // One row more, not two: the default filter leaves out the new note's end.
  EXPECT_EQ(Rows(), rows + 1);

  // Nothing chosen, or mode 0: nothing inserted.
  view.chooseNewEvent = [](CMidiTrack*, uint16_t, int32_t&, int32_t&) { return false; };
  view.NewEvent();
  EXPECT_EQ(Rows(), rows + 1);
}

}  // namespace
