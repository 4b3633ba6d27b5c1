// The event list's rows of a real song: the kind filter, the note and end rows that select
// together, the marks behind the selection, the edit of one row and the copy as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "ReaderFixture.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiFileReader.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "support/TestEnv.h"

namespace {

using cant::test::ForEachEvent;

// CopyAsText joins these with tabs into its first line, so a copy has one line more than it has
// rows.
const std::array<std::string, 6> kTitles = {"Type", "Voice", "Time", "Duration", "Pitch", "Other..."};

// Counts line ends rather than lines, so a last line without "\r\n" would be missed. The step of 2
// moves past the pair just found; without it the search would find the same pair forever.
int CountLines(const std::string& text) {
  int lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// Every test gets its own song and list. The song is declared before the box, so the box is
// destroyed first and its track outlives it.
class EventListBox : public ::testing::Test {
 protected:
  void SetUp() override {
    // "Araber" (abc2midi): a conductor track and the tune's tracks at 480 ticks a quarter.
    CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "abc-araber.mid").string());
    // A failed assertion here ends the set-up, and the test body is then not run, so the tests may
    // use the track without checking it.
    ASSERT_TRUE(reader.ReadFile(s.song.get()));
    ASSERT_GT(s.song->GetPartCount(), 0);
    track = s.song->GetPart(0)->GetTrack(1);
    ASSERT_NE(track, nullptr);
    box.SetTrack(track);
  }

  // How many events of the track pass `keep`, counting a tied note once.
  template <class F>
  int Count(F keep) {
    // The pieces of a tied note after the first have a previous tie and are passed over, which
    // matches a list that shows a tied note as one row.
    int n = 0;
    ForEachEvent(track, [&](CMidiTrackEvent* e) {
      auto* note = dynamic_cast<CMidiNote*>(e);
      if (note && note->GetTiePrevious()) return;
      if (keep(e)) ++n;
    });
    return n;
  }
  // Compares the whole status byte, channel included: 0x90 does not find a note with status 0x93.
  // Without a match the result is -1, which the tests check before they use the row.
  int RowOfFirst(int status) {
    for (int i = 0; i < box.GetRowCount(); ++i)
      if (box.GetRowEvent(i)->GetStatus() == status) return i;
    return -1;
  }

  cant::test::ReaderSong s;
  CMidiTrack* track = nullptr;
  CMidiEventListBox box;
};

TEST_F(EventListBox, FilterBitsOfTheKinds) {
  struct Case {
    int status;
    uint16_t bit;
  };
  // The low half of a channel status does not matter, so 0x90 and 0x93 share a bit. From 0xF0 up
  // the whole byte decides: 0xFF, 0xF0 and 0xF8 have bits of their own, and 0xF7 goes with 0xF0.
  const Case cases[] = {{0x90, 0x0001}, {0x93, 0x0001}, {0x80, 0x0002}, {0xB5, 0x0004}, {0xFF, 0x0008},
                        {0xF0, 0x0010}, {0xF7, 0x0010}, {0xC0, 0x0020}, {0xA0, 0x0040}, {0xD0, 0x0080},
                        {0xE0, 0x0100}, {0xF8, 0x0200}};
  for (const Case& c : cases) EXPECT_EQ(CMidiEventListBox::FilterBitOf(c.status), c.bit) << std::hex << c.status;
  // 0x3FD is 0x3FF without 0x002, the bit of status 0x80: by default the other nine kinds are
  // listed and the note ends are not.
  EXPECT_EQ(CMidiEventListBox::kDefaultFilter & 0x3FF, 0x3FD);
}

TEST_F(EventListBox, TheDefaultFilterListsAllButTheEndRowsAndNotesOffAddsThem) {
  box.RefillList();
  const int notes = Count([](CMidiTrackEvent* e) { return e->GetStatus() == 0x90; });
  ASSERT_GT(notes, 0);
  EXPECT_EQ(RowOfFirst(0x80), -1);
  EXPECT_EQ(box.GetRowCount(), Count([](CMidiTrackEvent* e) { return e->GetStatus() != 0x80 && e->CanEdit(true); }));

  // A changed filter is followed by RefillList before the rows are read again, because the refill
  // is what builds them.
  box.SetFilterBits(CMidiEventListBox::kFilterNoteOff, true);
  box.RefillList();
  EXPECT_NE(RowOfFirst(0x80), -1);
  EXPECT_EQ(box.GetRowCount(), Count([](CMidiTrackEvent* e) { return e->CanEdit(true); }));

  // Unticking "Control" hides every channel kind other than notes at once.
  box.SetFilterBits(CMidiEventListBox::kFilterControlKinds, false);
  box.RefillList();
  for (int i = 0; i < box.GetRowCount(); ++i) {
    // The mask drops the channel. It also folds 0xFF, 0xF0, 0xF7 and 0xF8 into 0xF0, so those
    // kinds may remain beside notes and their ends.
    const int kind = box.GetRowEvent(i)->GetStatus() & 0xF0;
    EXPECT_TRUE(kind == 0x90 || kind == 0x80 || kind == 0xF0) << std::hex << kind;
  }
}

TEST_F(EventListBox, OnlyNotesOnListsTheTunesNotesAndSelectAllCopiesEveryRow) {
  box.SetTypeFilter(CMidiEventListBox::kFilterNoteOn);
  box.RefillList();
  EXPECT_EQ(box.GetRowCount(), 190);
  box.SelectAllRows();
  const std::string text = box.CopyAsText(kTitles);
  // 190 rows and the line of titles make 191.
  EXPECT_EQ(CountLines(text), 191);
  // Every note is marked, the tied pieces that the list leaves out too.
  int marked = 0, notes = 0;
  ForEachEvent(track, [&](CMidiTrackEvent* e) {
    notes += e->GetStatus() == 0x90;
    marked += e->IsMarked() && e->GetStatus() == 0x90;
  });
  EXPECT_EQ(marked, notes);
  // More notes than rows shows that the track does hold tied pieces, without which the comparison
  // above would prove little.
  EXPECT_GT(notes, 190);
}

TEST_F(EventListBox, CopyOfTwoNotesIsAHeaderAndTenCellsANote) {
  box.RefillList();
  const int first = RowOfFirst(0x90);
  ASSERT_GE(first, 0);
  int second = -1;
  // The second condition stops the loop at the first match, so the two rows are the first two
  // notes of the list.
  for (int i = first + 1; i < box.GetRowCount() && second < 0; ++i)
    if (box.GetRowEvent(i)->GetStatus() == 0x90) second = i;
  ASSERT_GT(second, first);
  box.SetSelected(first, true);
  box.SetSelected(second, true);
  const std::string text = box.CopyAsText(kTitles);
  ASSERT_EQ(CountLines(text), 3);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Type\tVoice\tTime\tDuration\tPitch\tOther...");
  const size_t line2 = text.find("\r\n") + 2;
  const std::string note = text.substr(line2, text.find("\r\n", line2) - line2);
  // Nine tabs separate ten cells. The title line has six titles, so a note's line is wider than
  // its heading.
  EXPECT_EQ(std::count(note.begin(), note.end(), '\t'), 9);
  EXPECT_EQ(note.substr(0, note.find('\t')), "Note On");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(EventListBox, ANotesRowSelectsItsEndRowWhenBothAreListed) {
  box.SetFilterBits(CMidiEventListBox::kFilterNoteOff, true);
  box.RefillList();
  const int noteRow = RowOfFirst(0x90);
  ASSERT_GE(noteRow, 0);
  auto* note = dynamic_cast<CMidiNote*>(box.GetRowEvent(noteRow));
  ASSERT_NE(note, nullptr);
  // For a tied note the end row belongs to the last piece of the tie, so the end is taken from
  // there and then searched from row 0.
  const int endRow = box.FindRow(note->GetLastTiedEnd(), 0);
  ASSERT_GE(endRow, 0);

  // SetSelected touches one row. Taking the partner row along and marking the note is the work of
  // OnSelectionChanged, so the checks come after that call.
  box.SetSelected(noteRow, true);
  box.SetCaret(noteRow);
  box.SetAnchor(noteRow);
  box.OnSelectionChanged();
  EXPECT_TRUE(box.IsSelected(endRow));
  EXPECT_EQ(box.GetSelectedCount(), 2);
  EXPECT_TRUE(note->IsMarked());
  // Two rows: no edit is open.
  EXPECT_FALSE(box.IsEditing());

  // Unselecting the note's row takes its end row along.
  box.SetSelected(noteRow, false);
  box.OnSelectionChanged();
  EXPECT_FALSE(box.IsSelected(endRow));
}

TEST_F(EventListBox, OneSelectedRowOpensItsEditorsOnlyInModeOne) {
  box.RefillList();
  const int row = RowOfFirst(0x90);
  ASSERT_GE(row, 0);
  box.SetSelected(row, true);
  box.SetCaret(row);
  box.OnSelectionChanged();
  ASSERT_TRUE(box.IsEditing());
  EXPECT_EQ(box.GetEditedEvent(), box.GetRowEvent(row));
  EXPECT_NE(box.GetParam(2), nullptr);
  EXPECT_EQ(box.GetCurrentEvent(), box.GetRowEvent(row));

  // A refill that filters the edited event out closes the edit.
  box.SetFilterBits(CMidiEventListBox::kFilterNoteOn, false);
  box.RefillList();
  EXPECT_FALSE(box.IsEditing());

  box.SetFilterBits(CMidiEventListBox::kFilterNoteOn, true);
  // Mode 0 refuses an edit even for a row that exists and is asked for directly.
  box.SetMode(0);
  box.RefillList();
  EXPECT_FALSE(box.BeginEdit(RowOfFirst(0x90)));
  EXPECT_FALSE(box.IsEditing());
}

TEST_F(EventListBox, MarksComeBackAsTheSelectionAndScrollingFindsTheTime) {
  box.SetTypeFilter(CMidiEventListBox::kFilterNoteOn);
  box.RefillList();
  ASSERT_GT(box.GetRowCount(), 3);
  // The event is marked behind the list's back, so the selection knows nothing of it until it is
  // rebuilt from the marks.
  box.GetRowEvent(2)->Mark();
  box.SyncSelectionFromMarks();
  EXPECT_EQ(box.GetSelectedRows(), std::vector<int32_t>{2});

  const int32_t t = box.GetRowEvent(3)->GetAbsolutePlayedTime();
  box.ScrollToTime(t);
  EXPECT_LE(box.GetRowEvent(box.GetTopRow())->GetAbsolutePlayedTime(), t);
  // The time is compared and not the row number, since several events may start at the same time
  // and the top row may be any of them.
  EXPECT_EQ(box.GetRowEvent(box.GetTopRow())->GetAbsolutePlayedTime(), t);
  box.ScrollToTime(INT32_MAX);
  EXPECT_EQ(box.GetTopRow(), box.GetRowCount() - 1);
  // A time of -2 leaves the list where it was, at the last row, and does not scroll it to the
  // start.
  box.ScrollToTime(-2);
  EXPECT_EQ(box.GetTopRow(), box.GetRowCount() - 1);
}

TEST_F(EventListBox, WithoutATrackTheListIsEmptyAndRefusesEdits) {
  box.SetTrack(nullptr);
  box.RefillList();
  EXPECT_EQ(box.GetRowCount(), 0);
  EXPECT_FALSE(box.BeginEdit(0));
  box.SelectAllRows();
  // Selecting all rows of an empty list is harmless, and the copy still has its title line.
  EXPECT_EQ(box.CopyAsText(kTitles), "Type\tVoice\tTime\tDuration\tPitch\tOther...\r\n");
  EXPECT_EQ(box.FindRow(nullptr, 0), -1);
}

}  // namespace
