// Instruments and the instrument list: staff slots, the percussion instrument, effective
// values, solo and mute, and what an instrument sends to set up its channel.
#include <gtest/gtest.h>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

using cant::test::DocumentSong;
using cant::test::FakeStaff;
using cant::test::RecordingPlayback;

TEST(MidiInstrumentList, StaffTrackClampsTheVoiceSlot) {
  DocumentSong doc;
  CMidiInstrumentList& list = doc.document.m_instruments;
  CMidiPart* part = doc.song->CreatePart(0);
  auto* track = new CMidiTrack(doc.song->NextObjectId(), part, false);
  part->AppendTrack(track);
  FakeStaff staff(&list);
  track->SetScorePartner(&staff);
  // For a track paired with a staff the number picks one of the voice slots 0 to 3, so 7 ends up
  // in slot 3 and -4 in slot 0.
  CMidiInstrument* slot3 = list.GetInstrumentForChannel(nullptr, track, 7, 0, false);
  ASSERT_NE(slot3, nullptr);
  EXPECT_EQ(slot3, staff.PeekVoiceInstrument(3));
  // Asking again with the number in range must give the same instrument, not a second one for the
  // slot.
  EXPECT_EQ(list.GetInstrumentForChannel(nullptr, track, 3, 0, false), slot3);
  CMidiInstrument* slot0 = list.GetInstrumentForChannel(nullptr, track, -4, 0, false);
  EXPECT_EQ(slot0, staff.PeekVoiceInstrument(0));
  // The staff is declared after the document and so is destroyed first; the track must let go of
  // it while it still exists.
  track->SetScorePartner(nullptr);
}

TEST(MidiInstrumentList, FreeTrackLooksForTheClampedChannel) {
  DocumentSong doc;
  CMidiInstrumentList& list = doc.document.m_instruments;
  CMidiInstrument* fifteen = list.AddInstrument();
  fifteen->SetChannel(15);
  // Without a staff the number is a MIDI channel, held to 0 to 15, so 20 finds the instrument on
  // channel 15.
  EXPECT_EQ(list.GetInstrumentForChannel(nullptr, nullptr, 20, 0, false), fifteen);
  EXPECT_EQ(list.FindByChannel(3), nullptr);
}

TEST(MidiInstrumentList, PercussionInstrumentIsMadeOnce) {
  DocumentSong doc;
  CMidiInstrumentList& list = doc.document.m_instruments;
  CMidiInstrument* first = list.GetPercussionInstrument();
  CMidiInstrument* second = list.GetPercussionInstrument();
  EXPECT_EQ(first, second);
  // The second request must find the first one's instrument; a list count of 2 would mean that
  // each call adds its own.
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(first->GetName(), "Percussion");
  EXPECT_TRUE(first->IsPercussion());
  EXPECT_EQ(first->GetProgram(), 0);
  EXPECT_EQ(first->GetTranspose(), 0);
}

TEST(MidiInstrument, StaffValuesAreFollowedUnlessOverridden) {
  DocumentSong doc;
  CMidiInstrumentList& list = doc.document.m_instruments;
  CMidiInstrument* free = list.AddInstrument();
  // The getters fall back to 0 when neither the instrument nor a staff has a value. The Has
  // methods tell such a fallback from a value really set.
  EXPECT_FALSE(free->HasProgram());
  EXPECT_FALSE(free->HasOwnTranspose());
  EXPECT_EQ(free->GetProgram(), 0);
  EXPECT_EQ(free->GetTranspose(), 0);
  FakeStaff staff(&list);
  CMidiInstrument* voice = staff.GetVoiceInstrument(1);
  EXPECT_EQ(voice->GetProgram(), 40);
  EXPECT_EQ(voice->GetTranspose(), -2);
  EXPECT_EQ(voice->GetName(), "Violin");
  voice->SetTranspose(-2);  // equal to the staff's: stored as "follow the staff"
  EXPECT_FALSE(voice->HasOwnTranspose());
  EXPECT_EQ(voice->GetTranspose(), -2);
  // A value unlike the staff's -2 is kept as the instrument's own and wins from then on.
  voice->SetTranspose(5);
  EXPECT_TRUE(voice->HasOwnTranspose());
  EXPECT_EQ(voice->GetTranspose(), 5);
  // The name is not kept apart for the voice: setting it through the instrument renames the staff.
  voice->SetName("Viola");
  EXPECT_EQ(staff.GetName(), "Viola");
  // The staff's slot forgets an instrument that goes away.
  list.RemoveInstrument(voice);
  EXPECT_EQ(staff.PeekVoiceInstrument(1), nullptr);
}

TEST(MidiInstrument, SoloSilencesOtherPortsAndChannelsOnly) {
  DocumentSong doc;
  CMidiInstrumentList& list = doc.document.m_instruments;
  CMidiInstrument* a = list.AddInstrument();
  CMidiInstrument* b = list.AddInstrument();
  CMidiInstrument* c = list.AddInstrument();
  a->SetChannel(2);
  b->SetChannel(2);
  c->SetChannel(5);
  b->SetMuted(true);
  EXPECT_TRUE(a->IsOwnMuted());  // muting goes to every instrument on the port and channel
  // Solo is held by one instrument but works by port and channel: b shares channel 2 and is heard
  // in spite of its mute, while c on channel 5 falls silent.
  a->SetSolo(true);
  EXPECT_FALSE(b->IsMuted());
  EXPECT_TRUE(b->IsSolo());
  EXPECT_TRUE(c->IsMuted());
  c->SetSolo(false);  // not on the solo's channel: the solo stays
  EXPECT_EQ(list.GetSoloInstrument(), a);
  // Any instrument on the solo's port and channel can end it, even though a is the one that holds
  // it.
  b->SetSolo(false);
  EXPECT_EQ(list.GetSoloInstrument(), nullptr);
  // The solo only covered b's own mute without clearing it, so the mute counts again.
  EXPECT_TRUE(b->IsMuted());
}

TEST(MidiInstrument, SetupMessagesGoOutInOrder) {
  RecordingPlayback playback;
  // Registered before the setters run, so a setter that sent something itself would spoil the
  // count of six below.
  SetMidiPlaybackServices(&playback, nullptr, nullptr);
  DocumentSong doc;
  CMidiInstrument* i = doc.document.m_instruments.AddInstrument();
  i->SetChannel(3);
  i->SetPort(2);
  i->SetProgram(19);
  i->SetTranspose(-3);
  i->SetPan(20);
  i->SetVolume(90);
  i->SendSetup();
  // The services are global and the recorder is local. Clearing them before the first ASSERT
  // matters, because a failed one returns from the test at once.
  SetMidiPlaybackServices(nullptr, nullptr, nullptr);

  ASSERT_EQ(playback.sent.size(), 6u);
  const auto& m = playback.sent;
  EXPECT_FALSE(m[0].command);
  // 0xB3 is a control change on channel 3, and controller 121 resets all controllers. It goes
  // ahead of the program, pan and volume.
  EXPECT_EQ(m[0].a, 0xB3u);
  EXPECT_EQ(m[0].b, 121u);
  EXPECT_EQ(m[0].c, 0u);
  EXPECT_EQ(m[1].a, 0xC3u);
  EXPECT_EQ(m[1].b, 19u);
  EXPECT_TRUE(m[2].command);
  // Transposition has no MIDI message of its own here and goes out as a command with port 2 and
  // channel 3. The value is cut to 12 bits, so -3 travels as 4093 and the sign must be restored
  // from bit 11.
  EXPECT_EQ(m[2].a, 0x82u);
  EXPECT_EQ(m[2].b, 2u);
  EXPECT_EQ(m[2].c, 3u);
  EXPECT_EQ(m[2].value, -3 & 0xFFF);
  // Pan is controller 10 and volume controller 7, both on the same channel status.
  EXPECT_EQ(m[3].a, 0xB3u);
  EXPECT_EQ(m[3].b, 10u);
  EXPECT_EQ(m[3].c, 20u);
  EXPECT_EQ(m[4].b, 7u);
  EXPECT_EQ(m[4].c, 90u);
  EXPECT_TRUE(m[5].command);
  EXPECT_EQ(m[5].a, 0x81u);
  EXPECT_EQ(m[5].value, 4 | 2);  // pan and volume set by the console
}
