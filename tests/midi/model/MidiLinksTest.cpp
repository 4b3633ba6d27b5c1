// The model's links to what surrounds it: pairing with a score, the update queue and the
// score bridge, performance styles, and recursive marking across the song.
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/events/EventSeams.h"
#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

namespace {

// A score that remembers which song was paired with it and hands out fixed values, so the test can
// tell what the song took from it.
class FakeScore : public CScoreSyncObject, public IScoreSongPartner {
 public:
  explicit FakeScore(IMidiDocument* doc) : m_doc(doc) {}
  void GetDefaultTempo(int32_t& noteValue, int32_t& dots, int32_t& bpm) const override {
    noteValue = 3;  // half notes
    dots = 1;       // dotted: three quarters a beat
    bpm = 40;
  }
  void RepaginateAll() override {}
  bool SetDefaultTempoUndoable(CUndoTransaction*, int32_t, int32_t, int32_t) override { return false; }
  IDrumPatternSequence* GetDrumPatterns() override { return nullptr; }
  IMidiDocument* GetMidiDocument() override { return m_doc; }
  void SetMidi(CMidi* song) override { paired = song; }
  // The 77 on port 3 is set nowhere else, so finding it in the song proves that pairing asked the
  // score for its volumes.
  void CopyPortVolumesTo(CMidi* song) override { song->SetPortLeftVolume(77, 3); }
  CMidi* paired = nullptr;

 private:
  IMidiDocument* m_doc;
};

// Records what the model asks of the score side: the events to refresh, in call order, and how
// often syncing was switched on.
class FakeBridge : public IMidiScoreBridge {
 public:
  void RefreshEventFromScore(CMidiTrackEvent* e) override { refreshed.push_back(e); }
  void EnableScoreMidiSync() override { ++enabled; }
  // Builds the smallest song that can carry a tempo event: the part brings the conductor track,
  // and the system gives it a first measure to hold the event.
  void BuildMidiFromScoreOrClear(IScoreSongPartner*, CMidi* song) override {
    CMidiPart* part = song->CreatePart(0);
    part->AppendSystem(true);
    song->EnsureTempoEvent();
  }
  bool IsNativeSoundsPlayerActive() const override { return true; }
  std::vector<CMidiTrackEvent*> refreshed;
  int enabled = 0;
};

// Keeps each waiting measure once and does not own it. A flush empties the list without
// recalculating anything, and notes whether it was a full one.
class FakeQueue : public IMidiUpdateQueue {
 public:
  void Enqueue(CMidiMeasure* m) override {
    if (std::find(queued.begin(), queued.end(), m) == queued.end()) queued.push_back(m);
  }
  // A measure that is not waiting is simply not found, so removing it changes nothing.
  void Remove(CMidiMeasure* m) override { queued.erase(std::remove(queued.begin(), queued.end(), m), queued.end()); }
  void Flush(bool full) override {
    flushes.push_back(full);
    queued.clear();
  }
  std::vector<CMidiMeasure*> queued;
  std::vector<bool> flushes;
};

// Counts the two calls a measure makes while performing. The kind is the key by which the song
// removes a style again.
class FakeStyle : public CMidiStyle {
 public:
  explicit FakeStyle(int32_t kind) : m_kind(kind) {}
  int32_t GetKind() const override { return m_kind; }
  void ApplyStyle(CMidiMeasure*) override { ++applied; }
  void AfterGroups(CMidiMeasure*) override { ++finished; }
  void QueueMeasureUpdate(CMidiMeasure*) override {}
  int applied = 0, finished = 0;

 private:
  int32_t m_kind;
};

// Does nothing itself; a note that points to it merely counts as generated by a group.
class DummyGroup : public IMidiEventGroup {
 public:
  void OnEventDeleted(CMidiTrackEvent*) override {}
  void AddNote(CMidiNote*) override {}
  void RemoveNote(CMidiNote*) override {}
  void Rebuild() override {}
  void QueueMemberMeasures() override {}
  int32_t GetKind() const override { return 0; }
  int32_t GetStartTime() const override { return 0; }
};

}  // namespace

TEST(MidiScorePairing, AttachingAScoreRebuildsTheSongFromIt) {
  FakeBridge bridge;
  SetMidiScoreBridge(&bridge);
  cant::test::FakeMidiDocument document;
  FakeScore score(&document);
  {
    // The song lives in an inner block so that it is gone before the bridge is cleared and before
    // the score and document are destroyed.
    CMidi song;
    song.AttachScore(&score);
    EXPECT_EQ(score.paired, &song);
    EXPECT_EQ(song.GetDocument(), &document);
    EXPECT_EQ(song.GetScore(), &score);
    EXPECT_EQ(song.GetPortLeftVolume(3), 77);
    EXPECT_EQ(bridge.enabled, 1);
    EXPECT_TRUE(song.AreInstrumentsLocked());
    // The tempo event stands at tick 0 of the conductor track, at the score's default
    // tempo: 40 dotted halves are 120 quarters a minute.
    ASSERT_NE(song.GetTempoEvent(), nullptr);
    EXPECT_EQ(song.GetTempoEvent()->GetMeasure(), song.GetTempoTrack()->GetFirstMeasure());
    // A dotted half is three quarters, so 40 a minute are 120 quarters: 60,000,000 / 120 = 500,000
    // microseconds each.
    EXPECT_EQ(song.GetTempoEvent()->GetMicroseconds(), 500000);
    // Pairing again with the same score must return early, since a second run would rebuild the
    // song and switch syncing on once more.
    song.AttachScore(&score);  // already paired: nothing
    EXPECT_EQ(bridge.enabled, 1);
    // Unpairs while both sides still exist, so neither keeps a pointer to the other.
    song.AttachScore(nullptr);
  }
  SetMidiScoreBridge(nullptr);
  document.m_instruments.DeleteAll();
}

TEST(MidiUpdates, RecalculationRefreshesScoreEventsAndStylesPerform) {
  FakeBridge bridge;
  SetMidiScoreBridge(&bridge);
  CMidi song;
  CMidiPart* part = song.CreatePart(0);
  FakeQueue queue;
  part->SetUpdateQueue(&queue);
  auto* track = new CMidiTrack(0, part, false);
  part->AppendTrack(track);
  part->AppendSystem(true);
  part->AppendSystem(true);
  // Static, so that it outlives the song and any note still pointing to it.
  static DummyGroup group;
  CMidiMeasure* m = track->GetFirstMeasure();
  auto* note = new CMidiNote(0, 60, 90, 0, 10);
  m->AddEvent(note);
  auto* generated = new CMidiNote(0, 62, 90, 5, 10);
  generated->SetGroup(&group);
  m->AddEvent(generated);
  m->Recalculate(false);
  // Only the plain note is refreshed. The grouped one has no counterpart in the score to be read
  // from, so recalculation has to pass over it.
  EXPECT_EQ(bridge.refreshed, (std::vector<CMidiTrackEvent*>{note}));

  auto* swing = new FakeStyle(20);
  swing->AddRef();  // the test's own, so that the style outlives the groups
  song.AddStyle(swing);
  EXPECT_EQ(swing->GetReferenceCount(), 1 + 3);  // the song, the part and the free track; not the conductor
  // Adding the style causes the one flush seen so far, and it is a full one.
  EXPECT_EQ(queue.flushes, (std::vector<bool>{true}));
  // A style applied to the song reaches the measure through its track: one call to apply it, and
  // one after the groups are done.
  m->ApplyNoteGroups();
  EXPECT_EQ(swing->applied, 1);
  EXPECT_EQ(swing->finished, 1);
  // A track added later takes the part's styles.
  part->AppendTrack(new CMidiTrack(0, part, false));
  // The references are now the test's own, the song's, the part's and one for each of the two
  // ordinary tracks.
  EXPECT_EQ(swing->GetReferenceCount(), 1 + 4);
  song.RemoveStyle(20);  // from the song, the part and every track
  EXPECT_EQ(swing->GetReferenceCount(), 1);
  // Release returns true when it gives up the last reference, so the style must not be used after
  // this line.
  EXPECT_TRUE(swing->Release());

  track->GetMeasureAt(1)->QueueUpdate(false);
  EXPECT_EQ(queue.queued.size(), 1u);
  track->RemoveMeasure(track->GetMeasureAt(1), false, true);
  EXPECT_TRUE(queue.queued.empty());  // a removed measure leaves the queue
  m->DeleteAllEvents(true);
  SetMidiScoreBridge(nullptr);
}

TEST(MidiMarking, RangesPassDownInEachContainersTimeBase) {
  CMidi song;
  CMidiPart* part = song.CreatePart(0);
  auto* track = new CMidiTrack(0, part, false);
  part->AppendTrack(track);
  part->AppendSystem(true);
  part->AppendSystem(true);
  // Event times count from the start of their measure, not of the song, hence the absolute values
  // noted below.
  auto meta = [](int32_t time) {
    CMidiTrackEvent* e = CreateMidiEvent(0, kMidiMeta, kMetaMarker);
    e->SetTimes(time, time);
    return e;
  };
  CMidiTrackEvent* before = meta(100);
  CMidiTrackEvent* inside = meta(10);  // absolute 490
  CMidiTrackEvent* after = meta(200);  // absolute 680
  track->GetMeasureAt(0)->AddEvent(before);
  track->GetMeasureAt(1)->AddEvent(inside);
  track->GetMeasureAt(1)->AddEvent(after);
  // Each measure gets the range moved by its own start. The second begins at 480 and sees -80 to
  // 120, which takes in 10 but not 200; the first sees 400 to 600 and leaves out 100.
  song.MarkRange(400, 600, 0);
  EXPECT_FALSE(before->IsMarked());
  EXPECT_TRUE(inside->IsMarked());
  EXPECT_FALSE(after->IsMarked());
  EXPECT_EQ(track->GetRangeStart(), 400);
  // The operation mark is a separate flag taken over from the mark, so only the event inside the
  // range carries it.
  song.TakeMarkForOperationAll(false);
  EXPECT_TRUE(inside->IsOperationMarked());
  int32_t first = -1, last = -1;
  // The range is given in track indexes. The conductor has index 0, so the only ordinary track is
  // both first and last with 1.
  EXPECT_TRUE(part->GetSystem(1)->FindOperationMarkedTrackRange(&first, &last));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 1);
  EXPECT_FALSE(part->GetSystem(0)->FindOperationMarkedTrackRange(&first, &last));
  // A start beyond the song's end marks everything.
  song.UnmarkAll(true);
  song.MarkRange(5000, 6000, 0);
  // The song is two bars of 480 ticks long, so 5000 lies outside it. The range is then stored as
  // -1, which stands for no limits.
  EXPECT_EQ(song.GetRangeStart(), -1);
  EXPECT_TRUE(before->IsMarked());
  EXPECT_TRUE(after->IsMarked());
  EXPECT_TRUE(part->IsAnyMarked());
}
