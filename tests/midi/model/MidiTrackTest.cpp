// Tracks and parts with instruments: automatic program changes, splitting a file's first
// track by channel, the automatic drum track, names, key signatures, and the measure
// passes that tidy generated notes and tempos.
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/events/EventSeams.h"
#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

using cant::test::DocumentSong;
using cant::test::FakeStaff;

namespace {

// A group that reacts to nothing. Putting an event in it is what makes the measure passes treat
// the event as generated, while events without a group count as the user's own. Events keep a
// pointer to it, so it has to live longer than they do.
class FakeGroup : public IMidiEventGroup {
 public:
  void OnEventDeleted(CMidiTrackEvent*) override {}
  void AddNote(CMidiNote*) override {}
  void RemoveNote(CMidiNote*) override {}
  void Rebuild() override {}
  void QueueMemberMeasures() override {}
  int32_t GetKind() const override { return 4; }
  int32_t GetStartTime() const override { return 0; }
};

// Offers the same three hits for each bar and claims one element reaching to bar 1000, so a fill
// of a few bars has no need of a next element. It also notes which bars were asked for.
class FakeDrums : public IDrumPatternSequence {
 public:
  bool SeekElementContaining(int32_t) override { return true; }
  int32_t GetElementLastBar() const override { return 1000; }
  bool NextElement() override { return false; }
  std::vector<Hit> HitsAtBar(int32_t bar, int32_t barTicks, int32_t) override {
    bars.push_back(bar);
    // With a bar of 480 ticks the hits start at 0, at 470 and at 480: one that fits, one whose 60
    // ticks run over the bar line, and one that starts on the line and so belongs to the next bar.
    return {{0, 60, 36, 100}, {barTicks - 10, 60, 38, 90}, {barTicks, 10, 42, 80}};
  }
  std::vector<int32_t> bars;
};

// A document's song with one part: conductor track, `tracks` further free tracks and
// `systems` systems of 4/4.
struct DocumentPart : DocumentSong {
  // The conductor track comes with CreatePart, so the first free track is GetTrack(1). Afterwards
  // each track has one measure per system.
  DocumentPart(int tracks, int systems) {
    part = song->CreatePart(0);
    for (int i = 0; i < tracks; ++i) part->AppendTrack(new CMidiTrack(song->NextObjectId(), part, false));
    for (int i = 0; i < systems; ++i) part->AppendSystem(true);
  }
  CMidiInstrument* Instrument(int channel) {
    CMidiInstrument* i = document.m_instruments.AddInstrument();
    i->SetChannel(channel);
    return i;
  }
  CMidiPart* part = nullptr;
};

// The id is 0, since the tests that use this helper compare pointers, positions and counts. A null
// instrument is allowed and leaves the note without one. The note must then be handed to a measure
// with AddEvent.
CMidiNote* Note(int32_t key, int32_t time, int32_t duration, CMidiInstrument* instrument) {
  auto* n = new CMidiNote(0, key, 100, time, duration);
  n->SetInstrument(instrument);
  return n;
}

}  // namespace

TEST(MidiTrackInstruments, StaffTrackKeepsOneAutomaticProgramChangePerInstrument) {
  DocumentPart doc(1, 2);
  CMidiTrack* track = doc.part->GetTrack(1);
  FakeStaff staff(&doc.document.m_instruments);
  // The score partner is what turns this into a staff track; the same note on a track without one
  // brings no program change.
  track->SetScorePartner(&staff);
  CMidiInstrument* violin = staff.GetVoiceInstrument(0);
  CMidiMeasure* second = track->GetMeasureAt(1);
  // Building the part sends hints as well, so they are cleared to count what the two notes cause.
  doc.document.hints.clear();
  CMidiNote* a = Note(60, 0, 120, violin);
  // The note goes into the second measure on purpose: its program change must still land at tick 0
  // of the track's first measure.
  second->AddEvent(a);
  CMidiNote* b = Note(62, 120, 120, violin);
  second->AddEvent(b);
  auto* program = dynamic_cast<CMidiProgramChange*>(track->FindNextEvent(nullptr, 0xC0, 0));
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->FollowsInstrument());
  EXPECT_EQ(program->GetInstrument(), violin);
  EXPECT_EQ(program->GetMeasure(), track->GetFirstMeasure());
  EXPECT_EQ(program->GetTime(), 0);
  // Searching on from the first hit finds nothing, so the second note of the same instrument added
  // no further program change.
  EXPECT_EQ(track->FindNextEvent(program, 0xC0, 0), nullptr);
  EXPECT_EQ(track->GetInstrumentUseCount(violin), 3);  // two notes and the program change
  ASSERT_EQ(doc.document.hints.size(), 1u);            // the track's instrument list changed
  EXPECT_EQ(doc.document.hints[0].code, 19);
  // The other note still uses the instrument, so the program change stays and the count drops from
  // 3 to 2. Removing that last note takes the program change with it, and the count falls straight
  // to 0.
  second->RemoveEvent(a, true);
  EXPECT_NE(track->FindNextEvent(nullptr, 0xC0, 0), nullptr);
  second->RemoveEvent(b, true);
  EXPECT_EQ(track->FindNextEvent(nullptr, 0xC0, 0), nullptr);
  EXPECT_EQ(track->GetInstrumentUseCount(violin), 0);
  EXPECT_EQ(violin->GetEventUseCount(), 0);
  // The staff is declared after the document and so is destroyed before it. The track must let go
  // of it first, or it would keep a dangling pointer while it is torn down.
  track->SetScorePartner(nullptr);
}

TEST(MidiTrackInstruments, FreeTracksHaveNoAutomaticProgramChanges) {
  DocumentPart doc(1, 1);
  CMidiTrack* track = doc.part->GetTrack(1);
  track->GetFirstMeasure()->AddEvent(Note(60, 0, 10, doc.Instrument(4)));
  EXPECT_EQ(track->FindNextEvent(nullptr, 0xC0, 0), nullptr);
  // The track still learns its instrument from the note, even without a program change.
  EXPECT_EQ(track->GetInstrument()->GetChannel(), 4);
}

// The counts of two instruments taking turns, one of them dropping to zero and starting
// again; a deleted track gives one instrument hint per instrument it still listed, as
// removing its notes one by one does, and leaves the instruments uncounted.
TEST(MidiTrackInstruments, CountsOfInstrumentsTakingTurnsAndADeletedTracksHints) {
  DocumentPart doc(1, 2);
  CMidiTrack* track = doc.part->GetTrack(1);
  CMidiInstrument* piano = doc.Instrument(0);
  CMidiInstrument* bass = doc.Instrument(1);
  CMidiMeasure* first = track->GetFirstMeasure();
  CMidiMeasure* second = track->GetMeasureAt(1);
  CMidiNote* a = Note(60, 0, 120, piano);
  first->AddEvent(a);
  first->AddEvent(Note(40, 0, 120, bass));
  CMidiNote* c = Note(62, 120, 120, piano);
  second->AddEvent(c);
  // Counts are kept per track, across its measures: the piano has one note in each bar. This is a
  // free track, so no program changes are counted in.
  EXPECT_EQ(track->GetInstrumentUseCount(piano), 2);
  EXPECT_EQ(track->GetInstrumentUseCount(bass), 1);
  first->RemoveEvent(a, true);
  second->RemoveEvent(c, true);
  EXPECT_EQ(track->GetInstrumentUseCount(piano), 0);
  // An instrument whose count reaches zero leaves the listing altogether; it is not kept with a 0.
  // The next piano note has to list it afresh.
  EXPECT_EQ(track->GetInstrumentListings().count(piano), 0u);
  second->AddEvent(Note(64, 0, 60, piano));
  second->AddEvent(Note(43, 60, 60, bass));
  second->AddEvent(Note(65, 120, 60, piano));
  EXPECT_EQ(track->GetInstrumentUseCount(piano), 2);
  // One bass note is still in the first bar and one was just added to the second.
  EXPECT_EQ(track->GetInstrumentUseCount(bass), 2);
  EXPECT_EQ(track->GetInstrumentListings().at(bass), 2);
  EXPECT_EQ(piano->GetNoteUseCount(), 2);

  // Hints from adding and removing notes are dropped, so that the count below belongs to the
  // track's deletion.
  doc.document.hints.clear();
  doc.part->RemoveTrack(track, true);
  size_t instrumentHints = 0;
  for (const auto& hint : doc.document.hints) instrumentHints += hint.code == 19 ? 1 : 0;
  // Four notes are still on the track, but the hints go by instrument: one for the piano and one
  // for the bass.
  EXPECT_EQ(instrumentHints, 2u);
  EXPECT_EQ(piano->GetEventUseCount(), 0);
  EXPECT_EQ(piano->GetNoteUseCount(), 0);
  EXPECT_EQ(bass->GetEventUseCount(), 0);
}

TEST(MidiPartTracks, SplittingTheFirstTrackMakesOneTrackPerChannelInChannelOrder) {
  DocumentPart doc(0, 2);
  // Everything starts on the conductor track, as in a file that holds all channels in its first
  // track.
  CMidiTrack* source = doc.part->GetTrack(0);
  CMidiMeasure* m0 = source->GetFirstMeasure();
  CMidiInstrument* nine = doc.Instrument(9);
  CMidiInstrument* two = doc.Instrument(2);
  CMidiInstrument* zero = doc.Instrument(0);
  CMidiNote* n9 = Note(36, 0, 10, nine);
  CMidiNote* n2 = Note(60, 10, 10, two);
  CMidiNote* n0 = Note(64, 20, 10, zero);
  // The notes go in as channels 9, 2, 0 at rising times, so neither the order of adding nor the
  // order in time can produce the expected channel order by accident.
  for (CMidiNote* n : {n9, n2, n0}) m0->AddEvent(n);
  CMidiTrackEvent* marker = CreateMidiEvent(0, kMidiMeta, kMetaMarker);
  // The marker has no channel to sort it by, which tests where such events end up.
  marker->SetTimes(5, 5);
  m0->AddEvent(marker);
  // BuildParts works on a song that isn't built yet and sets the flag when done. Without this
  // reset the call could leave the tracks as they are.
  doc.song->SetBuilt(false);
  doc.song->BuildParts(true);
  // The conductor track stays at index 0, followed by one track for each of the three channels.
  ASSERT_EQ(doc.part->GetTrackCount(false), 4);
  EXPECT_EQ(n0->GetTrack(), doc.part->GetTrack(1));
  EXPECT_EQ(n2->GetTrack(), doc.part->GetTrack(2));
  EXPECT_EQ(n9->GetTrack(), doc.part->GetTrack(3));
  EXPECT_EQ(marker->GetTrack(), doc.part->GetTrack(1));  // the default target: channel 0's track
  for (int i = 1; i <= 3; ++i) {
    CMidiTrack* t = doc.part->GetTrack(static_cast<size_t>(i));
    // The notes all lie in the first bar, yet each new track needs a measure for both systems and
    // an end of track at the end of the second, tick 960.
    EXPECT_EQ(t->GetMeasureCount(), 2);
    ASSERT_NE(t->GetEndOfTrack(), nullptr);
    EXPECT_EQ(t->GetEndOfTrack()->GetAbsoluteTime(), 2 * 480);
  }
  EXPECT_TRUE(doc.song->IsBuilt());
  doc.song->BuildParts(true);  // once only
  EXPECT_EQ(doc.part->GetTrackCount(false), 4);
}

TEST(MidiPartTracks, AutomaticDrumTrackIsMadeOnceAndCannotBeDeleted) {
  DocumentPart doc(1, 2);
  CMidiTrack* drums = doc.part->EnsureAutoDrumTrack();
  EXPECT_EQ(doc.part->EnsureAutoDrumTrack(), drums);
  // The conductor track, the free track and the drum track; the second call above added none.
  EXPECT_EQ(doc.part->GetTrackCount(false), 3);
  EXPECT_EQ(drums->GetName(), "Automatic drum track");
  EXPECT_FALSE(drums->IsListed());
  EXPECT_EQ(drums->GetMeasureCount(), 2);
  EXPECT_TRUE(doc.part->CanDeleteTrack(doc.part->GetTrack(1)));
  EXPECT_FALSE(doc.part->CanDeleteTrack(doc.part->GetTrack(0)));
  CMidiPart* other = doc.song->CreatePart(1);
  // The other part gets a bar before it takes over the drum track.
  other->AppendSystem(true);
  doc.song->SetAutoDrumPart(other);
  // The song's automatic drum track sits in one part at a time. Moving it removes the track here,
  // so the count falls from 3 to 2, and makes one in the other part.
  EXPECT_EQ(doc.part->GetAutoDrumTrack(), nullptr);
  EXPECT_EQ(doc.part->GetTrackCount(false), 2);
  ASSERT_NE(other->GetAutoDrumTrack(), nullptr);
}

TEST(MidiPartTracks, DrumFillPlacesHitsAndKeepsPanAndVolume) {
  DocumentPart doc(0, 1);
  CMidiTrack* drums = doc.part->EnsureAutoDrumTrack();
  CMidiSystem* system = doc.part->GetFirstSystem();
  // The one measure now spans two bars of 480 ticks, so a single fill has to ask the patterns for
  // bar 0 and bar 1.
  system->SetBarCount(2);
  CMidiMeasure* m = drums->GetFirstMeasure();
  FakeDrums patterns;
  m->FillAutoDrums(&patterns);
  EXPECT_EQ(patterns.bars, (std::vector<int32_t>{0, 1}));
  std::vector<int32_t> keys;
  // The measure also holds controllers, so events are filtered down to note-ons before their keys
  // are collected.
  for (CMidiTrackEvent* e : m->GetEvents())
    if (auto* n = dynamic_cast<CMidiNote*>(e); n && e->GetStatus() == 0x90) keys.push_back(n->GetPitch());
  EXPECT_EQ(keys, (std::vector<int32_t>{36, 38, 36, 38}));  // the hit at the bar's end is dropped
  // The second hit of the first bar starts at 480 - 10 = 470. Its 60 ticks would end at 530, so 10
  // remain.
  auto* late = dynamic_cast<CMidiNote*>(m->FindNoteAt(470, 38));
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->GetDuration(), 10);  // cut at the bar line
  auto* volume = dynamic_cast<CMidiControlEvent*>(m->FindNextMatching(nullptr, 0xB0, 7));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->GetMessageValue(), 100);
  EXPECT_EQ(volume->GetInstrument(), doc.document.m_instruments.PeekPercussionInstrument());
  // Refilling keeps the same pan and volume events; without patterns the measure empties.
  m->FillAutoDrums(&patterns);
  // The pointers are compared, not the values: a refill has to keep the very same event, and with
  // it the volume it holds, and may replace only the notes.
  EXPECT_EQ(m->FindNextMatching(nullptr, 0xB0, 7), volume);
  m->FillAutoDrums(nullptr);
  EXPECT_EQ(m->GetEventCount(), 0);
}

TEST(MidiNames, PartAndTrackDisplayNames) {
  CMidi song;
  song.CreatePart(0);
  CMidiPart* second = song.CreatePart(1);
  song.CreatePart(2);
  // With the conductor track at index 0, these become tracks 1 to 3.
  for (int i = 0; i < 3; ++i) second->AppendTrack(new CMidiTrack(0, second, false));
  CMidiTrack* flute = second->GetTrack(3);
  flute->SetName("Flute");
  // Parts are counted from 1 in names, so index 1 reads 2, while tracks show their index in the
  // part and the conductor track reads 0. Passing true gives the short form without the part.
  EXPECT_EQ(flute->GetDisplayName(false), "Part  2, Track  3: Flute");
  EXPECT_EQ(flute->GetDisplayName(true), "3: Flute");
  // An unnamed track ends after its number, without a colon.
  EXPECT_EQ(second->GetTrack(0)->GetDisplayName(false), "Part  2, Track  0");
  second->SetName("Winds");
  EXPECT_EQ(second->GetDisplayName(false), "Score Part  2: Winds");
  EXPECT_EQ(second->GetDisplayName(true), "2: Winds");
  CMidi single;
  CMidiPart* only = single.CreatePart(0);
  for (int i = 0; i < 3; ++i) only->AppendTrack(new CMidiTrack(0, only, false));
  only->GetTrack(3)->SetName("Flute");
  // With a single part in the song the part number is left out of a track's name, even in the long
  // form. The part's own name still shows it.
  EXPECT_EQ(only->GetTrack(3)->GetDisplayName(false), "3: Flute");
  EXPECT_EQ(only->GetDisplayName(false), "Score Part  1");
}

TEST(MidiKeySignatures, RedundantKeySignatureIsRemoved) {
  DocumentPart doc(1, 3);
  CMidiSystem* first = doc.part->GetSystem(0);
  CMidiSystem* second = doc.part->GetSystem(1);
  // The arguments are the track's index, the key and the mode. A system's GetMeasureAt also takes
  // a track index, whereas a track's takes a system index.
  first->SetKeySignature(1, 2, 0);
  second->SetKeySignature(1, -3, 1);
  auto* key = dynamic_cast<CMidiMetaKeySignature*>(second->GetKeySignatureEvent(1));
  ASSERT_NE(key, nullptr);
  // The key differs from the one in effect before it, so the second system stores an event of its
  // own.
  EXPECT_EQ(key->GetMeasure(), second->GetMeasureAt(1));
  EXPECT_EQ(key->GetKey(), -3);
  // The third system inherits the second's key.
  EXPECT_EQ(doc.part->GetSystem(2)->GetKeySignatureEvent(1), key);
  second->SetKeySignature(1, 2, 0);  // back to the first system's key: the event goes
  auto* now = dynamic_cast<CMidiMetaKeySignature*>(second->GetKeySignatureEvent(1));
  ASSERT_NE(now, nullptr);
  // The lookup now passes the second system's empty measure and goes back to the event in the
  // first.
  EXPECT_EQ(now->GetMeasure(), first->GetMeasureAt(1));
  EXPECT_EQ(second->GetMeasureAt(1)->GetEventCount(), 0);
  // A measure without its own falls back on the conductor track's.
  first->SetKeySignature(0, 4, 0);
  EXPECT_EQ(doc.part->GetTrack(1)->GetFirstMeasure()->GetKeySignatureEvent(true), first->GetKeySignatureEvent(1));
}

TEST(MidiMeasurePasses, GeneratedNotesYieldToEarlierNotesOnTheirKey) {
  DocumentPart doc(1, 1);
  FakeStaff staff(&doc.document.m_instruments);
  CMidiInstrument* voice = staff.GetVoiceInstrument(0);
  CMidiMeasure* m = doc.part->GetTrack(1)->GetFirstMeasure();
  static FakeGroup group;  // outlives the events it generated
  CMidiNote* held = Note(60, 0, 100, voice);
  CMidiNote* overlapping = Note(60, 50, 100, voice);
  // The group marks this note as generated, so it has to give way. The held note has no group and
  // must keep its times.
  overlapping->SetGroup(&group);
  CMidiNote* swallowed = Note(62, 20, 30, voice);
  CMidiNote* longer = Note(62, 0, 100, voice);
  swallowed->SetGroup(&group);
  // The swallowed note starts at 20 and ends at 50, wholly inside the longer one from 0 to 100.
  for (CMidiNote* n : {held, overlapping, longer, swallowed}) m->AddEvent(n);
  m->ResolveNoteOverlaps();
  // The note ran from 50 to 150 and the held one ends at 100. Its start moves to 100 while its end
  // stays at 150, leaving 50 ticks.
  EXPECT_EQ(overlapping->GetTime(), 100);
  EXPECT_EQ(overlapping->GetDuration(), 50);
  EXPECT_EQ(held->GetDuration(), 100);
  // The note is looked up by position, not through its own pointer, because nothing of it is left
  // and the pointer may no longer be used.
  EXPECT_EQ(m->FindNoteAt(20, 62), nullptr);  // nothing of it remained
  EXPECT_EQ(longer->GetDuration(), 100);
  // The measure is emptied while the staff that supplied the instrument still exists; it is
  // destroyed before the document.
  m->DeleteAllEvents(true);
}

TEST(MidiMeasurePasses, OnlyTheLastGeneratedTempoAtATickStays) {
  DocumentPart doc(0, 1);
  CMidiMeasure* m = doc.part->GetTrack(0)->GetFirstMeasure();
  static FakeGroup group;  // outlives the events it generated
  std::vector<CMidiTempo*> tempos;
  for (int i = 0; i < 3; ++i) {
    auto* t = new CMidiTempo(0);
    t->SetTimes(240, 240);
    // All three tempos are generated and share tick 240, so they compete with each other.
    t->SetGroup(&group);
    m->AddEvent(t);
    tempos.push_back(t);
  }
  auto* own = new CMidiTempo(0);
  // This tempo has no group and stands alone at tick 0, so the pass has no reason to touch it.
  own->SetTimes(0, 0);
  m->AddEvent(own);
  m->RemoveDuplicateTempos();
  ASSERT_EQ(m->GetEventCount(), 2);
  // The tempo added last at tick 240 wins. It is also the last event of the measure, although the
  // one at tick 0 was added after it, because events are ordered by time.
  EXPECT_EQ(m->GetEvents().back(), tempos.back());
}

TEST(MidiMeasurePasses, VoiceFlagsIgnoreNotesWithoutVoice) {
  DocumentPart doc(1, 1);
  CMidiMeasure* m = doc.part->GetTrack(1)->GetFirstMeasure();
  CMidiNote* none = Note(60, 0, 10, nullptr);
  CMidiNote* two = Note(62, 0, 10, nullptr);
  two->SetVoice(2);
  m->AddEvent(none);
  m->AddEvent(two);
  m->UpdateVoiceFlags();
  // The note without a voice must not count as voice 0, so the flag for voice 2 is the one that is
  // set.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(m->IsVoiceUsed(v), v == 2) << v;
  // The key range takes in both notes, the one without a voice too: 60 to 62.
  m->UpdateKeyRange();
  EXPECT_EQ(m->GetLowestKey(), 60);
  EXPECT_EQ(m->GetHighestKey(), 62);
}

// ---- Deleting whole containers ----------------------------------------------------------------

namespace {

// A player that never plays and keeps a record of the events it is told to forget.
class ForgettingPlayer : public IMidiPlayer {
 public:
  bool IsPlaying() const override { return false; }
  bool IsRecording() const override { return false; }
  bool IsWaitingToStart() const override { return false; }
  bool GetPauseMode() const override { return false; }
  void SetPauseMode(bool) override {}
  void Reset() override {}
  void EnsureSequencer() override {}
  void EnsureRecorder() override {}
  // The id is copied during the call; a stored pointer would be useless once the event is deleted.
  void ForgetEvent(CMidiTrackEvent* event) override { forgotten.push_back(event->GetObjectId()); }
  void OnTrackAdded(CMidiTrack*) override {}
  void OnTrackRemoved(CMidiTrack*) override {}
  void Detach() override {}
  std::vector<int32_t> forgotten;
};

// The player factory is a plain function that gets nothing but the song, so it finds the test's
// player through this global. It hands out an object on the stack, which has to outlive the song.
ForgettingPlayer* g_player = nullptr;
IMidiPlayer* MakeForgettingPlayer(CMidi*) { return g_player; }

enum class Whole { Measure, Track, Part };

// What anyone can see of a deletion.
struct Seen {
  std::vector<int32_t> hintCodes;  // sorted (the one-by-one way gives them earlier)
  std::vector<int32_t> forgotten;  // sorted object ids
  int32_t pianoEvents = 0, pianoNotes = 0, bassEvents = 0, bassNotes = 0;
  int32_t trackPianoUses = -1;  // on the track that keeps the tied note
  int32_t keptEndTime = -1;     // the end of the tied note that stays
  // The first id still free after the deletion. If one way created more numbered objects than the
  // other, this would differ.
  uint32_t nextId = 0;
  bool operator==(const Seen&) const = default;
};

// Two parts of 3 bars; part 0's track 1 holds notes of two instruments (one of no length, one
// in a group), a controller, a name, a marker and a note tied from bar 0 into bar 1; part 1
// holds a note of each instrument. Deletes bar 1 of that track, the track or part 0, either
// whole or after taking each event out first as one by one.
Seen DeleteWhole(Whole what, bool oneByOne) {
  ForgettingPlayer player;
  g_player = &player;
  // The factory must be in place before the song is asked for its player, or this one wouldn't be
  // used.
  SetMidiPlaybackServices(nullptr, nullptr, &MakeForgettingPlayer);
  Seen seen;
  FakeGroup group;  // outlives the song
  {
    DocumentSong doc;
    // The player is requested up front, so that the song already has it when the deletion starts
    // reporting forgotten events.
    doc.song->GetPlayer(false);
    CMidiInstrument* piano = doc.document.m_instruments.AddInstrument();
    CMidiInstrument* bass = doc.document.m_instruments.AddInstrument();
    bass->SetChannel(1);
    CMidiPart* parts[2];
    for (int p = 0; p < 2; ++p) {
      parts[p] = doc.song->CreatePart(p);
      parts[p]->AppendTrack(new CMidiTrack(doc.song->NextObjectId(), parts[p], false));
      for (int s = 0; s < 3; ++s) parts[p]->AppendSystem(true);
    }
    // These notes take real ids from the song, unlike those of the Note helper, because the record
    // of forgotten events is compared by id.
    auto note = [&](int32_t key, int32_t time, int32_t length, CMidiInstrument* instrument) {
      auto* n = new CMidiNote(doc.song->NextObjectId(), key, 100, time, length);
      n->SetInstrument(instrument);
      return n;
    };
    CMidiTrack* track = parts[0]->GetTrack(1);
    CMidiMeasure* bars[3] = {track->GetMeasureAt(0), track->GetMeasureAt(1), track->GetMeasureAt(2)};
    // Each bar gets two piano notes and two bass notes. The bass note at 240 has length 0, so it
    // starts and ends on the same tick.
    for (int b = 0; b < 3; ++b) {
      bars[b]->AddEvent(note(60, 0, 480, piano));
      bars[b]->AddEvent(note(40, 240, 0, bass));
      bars[b]->AddEvent(note(64, 240, 960, piano));
      CMidiNote* grouped = note(67, 480, 240, bass);
      bars[b]->AddEvent(grouped);
      grouped->AddToGroup(&group);
      auto* control = new CMidiControlEvent(doc.song->NextObjectId());
      control->SetController(7);
      control->SetTimes(480, 480);
      control->SetInstrument(bass);
      bars[b]->AddEvent(control);
      CMidiTrackEvent* marker = CreateMidiEvent(doc.song->NextObjectId(), kMidiMeta, kMetaMarker);
      marker->SetTimes(960, 960);
      bars[b]->AddEvent(marker);
    }
    auto* name = new CMidiTrackNameText(doc.song->NextObjectId());
    bars[1]->AddEvent(name);
    CMidiNote* tiedFrom = note(72, 1800, 120, piano);
    bars[0]->AddEvent(tiedFrom);
    CMidiNote* tiedTo = note(72, 0, 240, piano);
    bars[1]->AddEvent(tiedTo);
    // Bar 1 holds the far end of this tie. When it goes, the note in bar 0 stays and has to get an
    // end of its own.
    tiedFrom->SetTieNext(tiedTo);
    // These two notes are outside everything that is deleted, so their counts must survive all
    // three cases.
    parts[1]->GetTrack(1)->GetMeasureAt(0)->AddEvent(note(50, 0, 120, piano));
    parts[1]->GetTrack(1)->GetMeasureAt(0)->AddEvent(note(51, 0, 120, bass));

    std::vector<CMidiMeasure*> going;
    if (what == Whole::Measure) going = {bars[1]};
    else for (CMidiTrack* t : {parts[0]->GetTrack(0), track})
      for (int b = 0; b < t->GetMeasureCount(); ++b) going.push_back(t->GetMeasureAt(b));
    // Filling the bars sent hints as well. They are cleared before the events are taken out one by
    // one, so that those removals count as part of the deletion.
    doc.document.hints.clear();
    if (oneByOne) {
      for (CMidiMeasure* m : going) {
        // The first event is fetched anew on each turn, since taking one out can take related
        // events with it and would invalidate an iterator over the list.
        while (!m->GetEvents().empty()) {
          CMidiTrackEvent* e = m->GetEvents().front();
          // The event gets the first chance to take itself out of the measure. The measure removes
          // it only if the event answers false.
          if (!e->DetachFromMeasure(m, true)) m->RemoveEvent(e, true);
        }
      }
    }
    // Both ways end with the same call; after the one-by-one way it finds the measures already
    // emptied.
    if (what == Whole::Measure) track->RemoveMeasure(bars[1], false, true);
    else if (what == Whole::Track) parts[0]->RemoveTrack(track, true);
    else doc.song->RemovePart(parts[0], true);

    for (const auto& hint : doc.document.hints) seen.hintCodes.push_back(hint.code);
    std::sort(seen.hintCodes.begin(), seen.hintCodes.end());
    seen.forgotten = player.forgotten;
    // Sorting drops the order but keeps repeated ids, so an event reported twice would still show.
    std::sort(seen.forgotten.begin(), seen.forgotten.end());
    seen.pianoEvents = piano->GetEventUseCount();
    seen.pianoNotes = piano->GetNoteUseCount();
    seen.bassEvents = bass->GetEventUseCount();
    seen.bassNotes = bass->GetNoteUseCount();
    // The track and the tied note are still there only if a single bar was deleted. In the other
    // cases they are gone and must not be read, so both fields keep their -1.
    if (what == Whole::Measure) {
      seen.trackPianoUses = track->GetInstrumentUseCount(piano);
      if (CMidiDurationEndEvent* end = tiedFrom->GetEndEvent()) seen.keptEndTime = end->GetAbsoluteTime();
    }
    seen.nextId = static_cast<uint32_t>(doc.song->NextObjectId());
  }
  // The player is about to leave the stack. The factory and the global are reset so that no later
  // test gets a pointer to it.
  SetMidiPlaybackServices(nullptr, nullptr, nullptr);
  g_player = nullptr;
  return seen;
}

}  // namespace

// Deleting a bar, a track or a part drops its events at once; what that does for anyone to
// see is what taking the events out one by one does.
TEST(MidiWholeDeletion, DroppingAllEventsAtOnceIsSeenAsOneByOne) {
  for (Whole what : {Whole::Measure, Whole::Track, Whole::Part}) {
    SCOPED_TRACE(static_cast<int>(what));
    const Seen whole = DeleteWhole(what, false);
    const Seen single = DeleteWhole(what, true);
    // The fields are compared one at a time, so that a failure names the one that differs.
    EXPECT_EQ(whole.hintCodes, single.hintCodes);
    EXPECT_EQ(whole.forgotten, single.forgotten);
    EXPECT_EQ(whole.pianoEvents, single.pianoEvents);
    EXPECT_EQ(whole.pianoNotes, single.pianoNotes);
    EXPECT_EQ(whole.bassEvents, single.bassEvents);
    EXPECT_EQ(whole.bassNotes, single.bassNotes);
    EXPECT_EQ(whole.trackPianoUses, single.trackPianoUses);
    EXPECT_EQ(whole.keptEndTime, single.keptEndTime);
    EXPECT_EQ(whole.nextId, single.nextId);
    // Part 1's notes still count.
    EXPECT_EQ(whole.pianoNotes, what == Whole::Measure ? 6 : 1);
    // Bass notes start at 3 * 2 + 1 = 7, and bar 1 takes 2 of them. Piano notes start at 3 * 2 + 2
    // tied + 1 = 9, and bar 1 takes 2 and one half of the tie, leaving 6. Deleting the track or
    // the part leaves the single note of each in part 1.
    EXPECT_EQ(whole.bassNotes, what == Whole::Measure ? 5 : 1);
    // Two empty lists would be equal as well, so this makes sure that the player was told at all.
    EXPECT_FALSE(whole.forgotten.empty());
    if (what == Whole::Measure) EXPECT_GT(whole.keptEndTime, 0);  // the tied note stays and ends
  }
}
