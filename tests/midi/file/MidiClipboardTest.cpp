// The MIDI clipboard: copies of selected events, pasting them with the undo framework.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <climits>
#include <memory>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "undo/UndoTransaction.h"
#include "midi/events/EventFixture.h"

namespace {

using ClipDocument = cant::test::EventDocument;

// One part: the conductor track and one track, eight bars of 4/4 at 480 (1920 a bar).
class MidiClipboardTest : public ::testing::Test {
 protected:
  // The transaction is created and attached last, once the part, its bars and the instrument
  // exist. The tests compare the whole undo history, so nothing done here may leave a step in it.
  void SetUp() override {
    song = std::make_unique<CMidi>();
    document.song = song.get();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
    song->SetDivision(480);
    part = song->CreatePart(0);
    track = new CMidiTrack(song->NextObjectId(), part, false);
    // With the conductor track at index 0, this track gets index 1, the track index the tests pass
    // to Paste and expect from GetFirstTrackIndex.
    part->AppendTrack(track);
    while (part->GetSystemCount() < 8) part->AppendSystem(true);
    instrument = document.instruments.AddInstrument();
    instrument->SetChannel(2);
    instrument->SetProgram(0);
    transaction = std::make_unique<CUndoTransaction>(&document, &history, &document.counter);
    document.transaction = transaction.get();
  }
  // The order matters: the document lets go of the transaction before it is destroyed, and the
  // song goes before the instruments because its events were given a pointer to one of them.
  void TearDown() override {
    clipboard.reset();
    document.transaction = nullptr;
    transaction.reset();
    song.reset();
    document.instruments.DeleteAll();
  }

  // A note placed without undo at an absolute tick; split at bar lines.
  CMidiNote* AddNote(int32_t tick, int32_t duration, int32_t pitch = 60) {
    // The tick must lie within the part's existing bars, since the measure found for it is used
    // unchecked. Returned is the first piece of the note; any further pieces follow through
    // GetTieNext.
    auto* note = new CMidiNote(song->NextObjectId(), pitch, 100, 0, 0);
    note->SetInstrument(instrument);
    CMidiMeasure* bar = track->GetSystemMeasureAt(tick, false);
    // Event times count from the start of their system: tick 3000 lies in the bar that starts at
    // 1920, so it is stored as 1080.
    note->SetTimes(tick - bar->GetSystem()->GetStartTicks(), tick - bar->GetSystem()->GetStartTicks());
    bar->AddEvent(note);
    // The duration is set once the note sits in a measure, because the split depends on the bar
    // lines after it. A note at 1440 of 960 ticks becomes 480 up to the bar line at 1920 and a
    // tied 480 after it.
    track->SetNoteDuration(note, duration);
    return note;
  }

  // Lists a tied chain once, by its first piece, and skips note events whose status is not 0x90.
  // The order is bar by bar and, within a bar, that of the measure's list, so tests that compare
  // several notes mostly sort first.
  std::vector<CMidiNote*> Notes() const {
    std::vector<CMidiNote*> out;
    for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->GetStatus() == 0x90 && !n->GetTiePrevious())
          out.push_back(n);
    return out;
  }

  // Comparing the full list checks two things at once: which operation was recorded, and that it
  // took a single step however many events it changed.
  std::vector<uint32_t> StepIds() const {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < history.GetStepCount(); ++i) ids.push_back(history.GetStep(i)->GetDescriptionId());
    return ids;
  }

  // Members are destroyed in reverse order, so the document and the history must stay declared
  // before the transaction that points to both.
  ClipDocument document;
  std::unique_ptr<CMidi> song;
  CMidiPart* part = nullptr;
  CMidiTrack* track = nullptr;
  CMidiInstrument* instrument = nullptr;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::unique_ptr<CMidiClipboard> clipboard = std::make_unique<CMidiClipboard>();
};

}  // namespace

TEST_F(MidiClipboardTest, EmptyClipboardPastesNothing) {
  EXPECT_TRUE(clipboard->IsEmpty());
  EXPECT_FALSE(clipboard->Paste(part, 1, 0, 1, CMidiClipboard::kAddToExisting, false, false));
  // A refused paste must not leave an empty step in the history.
  EXPECT_TRUE(StepIds().empty());
  // Nothing selected: the copy fails and the clipboard stays empty.
  AddNote(0, 480);
  EXPECT_FALSE(clipboard->CopyPart(part));
  EXPECT_TRUE(clipboard->IsEmpty());
}

TEST_F(MidiClipboardTest, NoteAcrossABarIsCopiedWholeAndSplitAgainOnPaste) {
  CMidiNote* note = AddNote(1440, 960);
  ASSERT_NE(note->GetTieNext(), nullptr);
  // Marking the first piece is enough to select the whole chain. A marked continuation piece alone
  // does not count, as TrackCopyOfNothingCopyableFails shows.
  note->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  EXPECT_FALSE(clipboard->IsEmpty());
  EXPECT_EQ(clipboard->GetStart(), 1440);
  EXPECT_EQ(clipboard->GetFirstTrackIndex(), 1);

  // The copy holds one note of the full tied duration.
  CMidiPart* content = clipboard->GetContent()->GetPart(0);
  // The content keeps the track's place: what came from track 1 is found in track 1 of the copy.
  ASSERT_EQ(content->GetTrackCount(), 2);
  int copied = 0;
  for (CMidiMeasure* m = content->GetTrack(1)->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e); n && !n->GetTiePrevious()) {
        ++copied;
        EXPECT_EQ(n->GetTiedDuration(0), 960);
      }
  EXPECT_EQ(copied, 1);

  // Pasted at bar 4, beat 4: split again at the bar line.
  ASSERT_TRUE(clipboard->Paste(part, 1, 4 * 1920 + 1440, 1, CMidiClipboard::kAddToExisting, false, false));
  auto notes = Notes();
  // The original at 1440 comes first because Notes() walks the bars in order, so index 1 is the
  // pasted note.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1]->GetAbsoluteTime(), 4 * 1920 + 1440);
  EXPECT_EQ(notes[1]->GetTiedDuration(0), 960);
  // The paste starts at 9120 and the bar ends at 9600, which leaves 480 of the 960 ticks for the
  // first piece.
  EXPECT_EQ(notes[1]->GetDuration(), 480);
  ASSERT_NE(notes[1]->GetTieNext(), nullptr);
  EXPECT_EQ(notes[1]->GetTieNext()->GetAbsoluteTime(), 5 * 1920);
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44093}));
}

TEST_F(MidiClipboardTest, RepetitionsPlaceCopiesOneLengthApart) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  AddNote(480, 240, 62)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  EXPECT_EQ(clipboard->GetStart(), 0);
  // From the first event to the last, the second note's end included.
  EXPECT_EQ(clipboard->GetLength(), 720);
  // The second argument is the number of copies, the third the tick of the first one. With a
  // length of 720 the copies start at 3840, 4560 and 5280, and each puts its second note 480
  // later.
  ASSERT_TRUE(clipboard->Paste(part, 3, 3840, 1, CMidiClipboard::kAddToExisting, false, false));
  std::vector<std::pair<int32_t, int32_t>> pasted;
  for (CMidiNote* n : Notes())
    if (n->GetAbsoluteTime() >= 3840) pasted.emplace_back(n->GetAbsoluteTime(), n->GetPitch());
  std::sort(pasted.begin(), pasted.end());
  EXPECT_EQ(pasted, (std::vector<std::pair<int32_t, int32_t>>{
                        {3840, 60}, {4320, 62}, {4560, 60}, {5040, 62}, {5280, 60}, {5760, 62}}));
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44093}));
}

TEST_F(MidiClipboardTest, PasteBeyondTheTickRangeChangesNothing) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  AddNote(480, 240, 62)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  const int32_t systems = part->GetSystemCount();
  // 480 x 4,473,925 = 2^31 + 320.
  EXPECT_FALSE(clipboard->Paste(part, 4473925, 0, 1, CMidiClipboard::kAddToExisting, false, false));
  // The start itself still fits, but adding the 720 ticks of content passes INT32_MAX by 620.
  EXPECT_FALSE(clipboard->Paste(part, 1, INT32_MAX - 100, 1, CMidiClipboard::kAddToExisting, false, false));
  EXPECT_EQ(Notes().size(), 2u);
  // A paste past the end adds systems, so an unchanged count shows that the refused ones left none
  // behind.
  EXPECT_EQ(part->GetSystemCount(), systems);
  EXPECT_TRUE(StepIds().empty());
}

TEST_F(MidiClipboardTest, CutIsOneUndoStep) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  // This note runs from 480 to 2880 and so has a tied piece in the second bar, which the cut has
  // to take along.
  AddNote(480, 2400, 62)->SetOperationMarked(true);
  AddNote(960, 240, 64);
  ASSERT_TRUE(clipboard->CutPart(part));
  auto notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->GetPitch(), 64);
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44183}));
  EXPECT_FALSE(clipboard->GetTouchedMeasures().empty());
  // What was cut can be pasted back.
  ASSERT_TRUE(clipboard->Paste(part, 1, 0, 1, CMidiClipboard::kAddToExisting, false, false));
  // The unmarked note that stayed, plus the two that were cut.
  EXPECT_EQ(Notes().size(), 3u);
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44183, 44093}));
}

TEST_F(MidiClipboardTest, ReplaceModeCutsNotesAroundTheRange) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  AddNote(480, 240, 62)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  // A long note from 3000 to 5000 over the range 3840..4560 (the content is 720 long).
  AddNote(3000, 2000, 70);
  ASSERT_TRUE(clipboard->Paste(part, 1, 3840, 1, CMidiClipboard::kReplaceExisting, false, false));
  std::vector<std::pair<int32_t, int32_t>> longNote;
  for (CMidiNote* n : Notes())
    if (n->GetPitch() == 70) longNote.emplace_back(n->GetAbsoluteTime(), n->GetTiedDuration(0));
  std::sort(longNote.begin(), longNote.end());
  // The range starts at 3840 and ends at 3840 + 720 = 4560. The long note keeps 3000 to 3840 (840
  // ticks) before it and 4560 to 5000 (440 ticks) after it, as two separate notes.
  EXPECT_EQ(longNote, (std::vector<std::pair<int32_t, int32_t>>{{3000, 840}, {4560, 440}}));
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44093}));
}

TEST_F(MidiClipboardTest, TrackCopyOfNothingCopyableFails) {
  // Only the continuation piece of a tied note is selected.
  CMidiNote* note = AddNote(1440, 960);
  note->GetTieNext()->SetOperationMarked(true);
  EXPECT_FALSE(clipboard->CopyTrack(track));
  EXPECT_TRUE(clipboard->IsEmpty());
  // The same selection that fails for CopyTrack succeeds for CopyPart, with start and length 0. A
  // clipboard that is not empty may therefore have no length.
  ASSERT_TRUE(clipboard->CopyPart(part));
  EXPECT_FALSE(clipboard->IsEmpty());
  EXPECT_EQ(clipboard->GetStart(), 0);
  EXPECT_EQ(clipboard->GetLength(), 0);
}

TEST_F(MidiClipboardTest, MoveModeMakesRoom) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyTrack(track));
  EXPECT_EQ(clipboard->GetLength(), 240);
  AddNote(4000, 100, 70);
  ASSERT_TRUE(clipboard->Paste(part, 2, 3840, 1, CMidiClipboard::kMoveToMakeRoom, false, false));
  std::vector<std::pair<int32_t, int32_t>> notes;
  for (CMidiNote* n : Notes())
    if (n->GetAbsoluteTime() >= 3840) notes.emplace_back(n->GetAbsoluteTime(), n->GetPitch());
  std::sort(notes.begin(), notes.end());
  // Two copies of 240 ticks need 480 ticks of room, so the note at 4000 moves to 4480.
  EXPECT_EQ(notes, (std::vector<std::pair<int32_t, int32_t>>{{3840, 60}, {4080, 60}, {4480, 70}}));
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44093}));
}

TEST_F(MidiClipboardTest, PastePastTheEndOfThePartAddsItsBars) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  AddNote(480, 240, 62)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  // Bar 10, beat 2: two bars past the end of the eight.
  const int32_t at = 9 * 1920 + 480;
  ASSERT_TRUE(clipboard->Paste(part, 1, at, 1, CMidiClipboard::kAddToExisting, false, false));
  EXPECT_GE(part->GetLengthTicks(), at + 720);
  std::vector<int32_t> pasted;
  for (CMidiNote* n : Notes())
    if (n->GetAbsoluteTime() >= 8 * 1920) pasted.push_back(n->GetAbsoluteTime());
  // No sort is needed: both notes fall into the same new bar, from 17280 to 19200, and the walk
  // goes forward.
  EXPECT_EQ(pasted, (std::vector<int32_t>{at, at + 480}));
  EXPECT_EQ(StepIds(), (std::vector<uint32_t>{44093}));

  // A copy of one controller is 0 ticks long; pasted at the part's end it gets a bar.
  for (CMidiNote* n : Notes()) n->SetOperationMarked(false);
  // The notes were unmarked first so that the controller is the whole selection; a marked note
  // would give the copy a length.
  auto* control = new CMidiControlEvent(song->NextObjectId());
  control->SetController(7);
  control->SetInstrument(instrument);
  track->GetFirstMeasure()->AddEvent(control);
  control->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyTrack(track));
  EXPECT_EQ(clipboard->GetLength(), 0);
  const int32_t end = part->GetLengthTicks();
  // The end of the part is the first tick after its last bar. Even content of length 0 needs a bar
  // there to hold its event, and exactly one is added.
  ASSERT_TRUE(clipboard->Paste(part, 1, end, 1, CMidiClipboard::kAddToExisting, false, false));
  EXPECT_EQ(part->GetLengthTicks(), end + 1920);
  int controls = 0;
  // Matching on the time leaves out the original controller in the first bar.
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents())
      if (dynamic_cast<CMidiControlEvent*>(e) && e->GetAbsoluteTime() == end) ++controls;
  EXPECT_EQ(controls, 1);
}

TEST_F(MidiClipboardTest, PasteThatWouldCutAMultiBarSystemFailsWithoutChange) {
  AddNote(0, 240, 60)->SetOperationMarked(true);
  AddNote(480, 240, 62)->SetOperationMarked(true);
  ASSERT_TRUE(clipboard->CopyPart(part));
  // It lies before all the refused targets, and its time is checked afterwards to show that the
  // move mode shifted nothing.
  CMidiNote* later = AddNote(6 * 1920 + 100, 100, 70);
  // The last system stands for bars 8 to 11.
  part->GetLastSystem()->SetBarCount(4);
  // Start ticks together with bar counts reveal a system that was added, removed, split or
  // resized.
  auto systems = [&] {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) out.emplace_back(s->GetStartTicks(), s->GetBarCount());
    return out;
  };
  const auto before = systems();
  const size_t notes = Notes().size();
  // Into its second bar, and from there past the part's end (systems are added first).
  for (int32_t at : {8 * 1920, 10 * 1920 + 1500}) {
    // The last system covers 13440 to 21120. The first target, 15360, is its second bar; the
    // other, 20700, plus 720 ends at 21420, 300 past the part's end.
    SCOPED_TRACE(at);
    for (int32_t mode : {CMidiClipboard::kAddToExisting, CMidiClipboard::kReplaceExisting,
                         CMidiClipboard::kMoveToMakeRoom})
      EXPECT_FALSE(clipboard->Paste(part, 1, at, 1, mode, false, false));
  }
  EXPECT_EQ(systems(), before);
  EXPECT_EQ(Notes().size(), notes);
  EXPECT_EQ(later->GetAbsoluteTime(), 6 * 1920 + 100);
  EXPECT_TRUE(StepIds().empty());
  // A paste into its first bar that ends inside it would cut it as well; one at a system
  // boundary before it does not.
  EXPECT_FALSE(clipboard->Paste(part, 1, 7 * 1920, 1, CMidiClipboard::kAddToExisting, false, false));
  // This one covers 11520 to 12240, inside a one-bar system, and ends before the long system
  // starts at 13440.
  EXPECT_TRUE(clipboard->Paste(part, 1, 6 * 1920, 1, CMidiClipboard::kAddToExisting, false, false));
}
