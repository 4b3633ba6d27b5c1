// The byte layer of the MIDI file reader over hand-made files.
#include <gtest/gtest.h>

#include <chrono>

#include "SmfBytes.h"
#include "midi/file/SmfParser.h"

using namespace cant::test;
namespace smf = cant::smf;

namespace {

struct Parsed {
  Bytes bytes;
  smf::File file;
  smf::Result result;
};

Parsed ParseBytes(Bytes bytes) {
  Parsed p;
  p.bytes = std::move(bytes);
  p.result = smf::Parse(p.bytes.data(), p.bytes.size(), p.file);
  return p;
}

std::vector<const smf::Event*> Notes(const smf::File& f, int track = -1) {
  std::vector<const smf::Event*> out;
  for (const smf::Event& e : f.events)
    if (e.kind == smf::EventKind::Note && (track < 0 || e.track == track)) out.push_back(&e);
  return out;
}

std::vector<const smf::Event*> Controllers(const smf::File& f) {
  std::vector<const smf::Event*> out;
  for (const smf::Event& e : f.events)
    if (e.kind == smf::EventKind::Channel && e.HighNibble() == 0xB0) out.push_back(&e);
  return out;
}

}  // namespace

TEST(SmfParser, RefusesWhatIsNotAMidiFile) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t error;
  };
  const Case cases[] = {
      {"empty", {}, smf::kErrFileMissing},
      {"seven bytes of a header", {'M', 'T', 'h', 'd', 0, 0, 0}, smf::kErrUnexpectedEnd},
      {"seven bytes of text", {'n', 'o', 't', 'e', 's', '\n', 0}, smf::kErrNotMidi},
      {"no MThd", Cat({Chunk("MTrk", {0, 0xFF, 0x2F, 0}), Bytes(8, 0)}), smf::kErrNotMidi},
      {"header below 6", Cat({Chunk("MThd", {0, 0, 0, 1}), Track({})}), smf::kErrNotMidi},
      {"division 0", Cat({Header(0, 1, 0), Track({})}), smf::kErrNotMidi},
      {"SMPTE of 7 fps", Cat({Header(0, 1, 0xF928), Track({})}), smf::kErrNotMidi},
      {"header length past the file", Cat({Bytes{'M', 'T', 'h', 'd'}, Be32(100), Be16(0), Be16(1), Be16(96)}),
       smf::kErrUnexpectedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = ParseBytes(c.bytes);
    EXPECT_FALSE(p.result.ok);
    EXPECT_EQ(p.result.errorId, c.error);
    EXPECT_TRUE(p.file.tracks.empty());
  }
}

TEST(SmfParser, HeaderWithoutTracksIsAnEmptySong) {
  Parsed p = ParseBytes(Header(1, 0, 96));
  ASSERT_TRUE(p.result.ok);
  EXPECT_EQ(p.result.errorId, 0u);
  EXPECT_TRUE(p.file.tracks.empty());
  EXPECT_TRUE(p.file.events.empty());
  EXPECT_EQ(p.file.division, 96);
}

TEST(SmfParser, LocatesTrackChunks) {
  // An unknown chunk between the tracks is skipped.
  Parsed skip = ParseBytes(Cat({Header(1, 2, 96), Track({0, 0x90, 60, 64}), Chunk("XFIH", {1, 2, 3}),
                                Track({0, 0x91, 62, 64})}));
  ASSERT_TRUE(skip.result.ok);
  ASSERT_EQ(skip.file.tracks.size(), 2u);
  EXPECT_EQ(Notes(skip.file, 1).size(), 1u);

  struct Case {
    const char* name;
    Bytes bytes;
    uint32_t error;
  };
  const Case cases[] = {
      {"garbage where a track should be", Cat({Header(1, 2, 96), Track({}), Bytes{0x00, 0x90, 0x3C, 0x40}, Be32(0)}),
       smf::kErrTrackHeader},
      {"fewer tracks than announced", Cat({Header(1, 3, 96), Track({}), Track({})}), smf::kErrTrackHeader},
      {"unknown chunk longer than the file", Cat({Header(1, 1, 96), Bytes{'J', 'U', 'N', 'K'}, Be32(1000), Track({})}),
       smf::kErrTrackHeader},
      {"track length past the end", Cat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k'}, Be32(50), Bytes{0, 0x90, 60}}),
       smf::kErrUnexpectedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = ParseBytes(c.bytes);
    EXPECT_FALSE(p.result.ok);
    EXPECT_EQ(p.result.errorId, c.error);
    EXPECT_GE(p.result.errorOffset, 0);
    EXPECT_LE(p.result.errorOffset, static_cast<int64_t>(p.bytes.size()));
    EXPECT_TRUE(p.file.events.empty());
  }
}

TEST(SmfParser, HugeTrackCountFailsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  Parsed p = ParseBytes(Cat({Header(1, 60000, 96), Track({0, 0x90, 60, 64})}));
  EXPECT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.errorId, smf::kErrTrackHeader);
  EXPECT_TRUE(p.file.tracks.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(SmfParser, RunningStatusSurvivesMetaAndSysEx) {
  Parsed p = ParseBytes(Smf(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 0x78, 0x00, 0x3E, 0x40,
                                     0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x40, 0x40}}));
  ASSERT_TRUE(p.result.ok) << p.result.errorId;
  auto notes = Notes(p.file);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]->data1, 60);
  EXPECT_EQ(notes[1]->data1, 62);
  EXPECT_EQ(notes[2]->data1, 64);
  EXPECT_EQ(notes[2]->status, 0x90);
}

TEST(SmfParser, RefusesBadStatusBytes) {
  const Bytes cases[] = {
      {0x00, 0x3C, 0x40},                    // data byte, no running status yet
      {0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C},  // a meta event does not give one
      {0x00, 0xF1, 0x00},                    // system common inside a file
      {0x00, 0xF8},
  };
  for (const Bytes& events : cases) {
    Parsed p = ParseBytes(Smf(0, 96, {events}));
    EXPECT_FALSE(p.result.ok);
    EXPECT_EQ(p.result.errorId, smf::kErrStatusByte);
  }
}

TEST(SmfParser, TruncationAndBrokenLengthsNameTheEvent) {
  // Each track is exactly the given bytes (no End of Track added), so the cut is at the
  // end of the chunk; the file is the exact size so any read past it is an overflow. The
  // error names where the broken event (or delta time) starts: `at` bytes into the track.
  struct Case {
    Bytes events;
    uint32_t error;
    int at;
  };
  const Case cases[] = {
      {{0x00, 0x90, 0x3C}, smf::kErrUnexpectedEnd, 1},                      // message cut
      {{0x00, 0xC0}, smf::kErrUnexpectedEnd, 1},                            // program change without its byte
      {{0x00, 0x90, 0x3C, 0x40, 0x81}, smf::kErrUnexpectedEnd, 4},          // delta time cut
      {{0x00, 0xFF}, smf::kErrUnexpectedEnd, 1},                            // meta type missing
      {{0x00, 0xFF, 0x01}, smf::kErrUnexpectedEnd, 1},                      // meta length missing
      {{0x00, 0xFF, 0x01, 0x05, 'a', 'b'}, smf::kErrUnexpectedEnd, 1},      // meta data past the track
      {{0x00, 0xFF, 0x01, 0x8F}, smf::kErrUnexpectedEnd, 1},                // meta length cut
      {{0x00, 0xF0, 0x10, 0x01}, smf::kErrUnexpectedEnd, 1},                // sysex past the track
      {{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F}, smf::kErrUnexpectedEnd, 1},    // a length of 256 MiB
      {{0x00, 0xF0, 0x81, 0x80, 0x80, 0x80, 0x00}, smf::kErrCorrupted, 1},  // a length of five bytes
      {{0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}, smf::kErrCorrupted, 1},
      {{0x00, 0x90, 0x3C, 0x40, 0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 60, 0}, smf::kErrCorrupted, 4},
      {{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 1}, smf::kErrCorrupted, 0},  // the first delta time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.events));
    const Bytes trailing = Track({0x00, 0x91, 0x40, 0x40}, 0);
    Bytes file = Cat({Header(1, 2, 96), Track(c.events, -1), trailing});
    Parsed p = ParseBytes(file);
    EXPECT_FALSE(p.result.ok);
    EXPECT_EQ(p.result.errorId, c.error);
    EXPECT_EQ(p.result.errorOffset, 14 + 8 + c.at);
    // The same cut as the file's last bytes, on a heap buffer of exactly that size.
    Bytes alone = Cat({Header(0, 1, 96), Track(c.events, -1)});
    auto exact = std::make_unique<uint8_t[]>(alone.size());
    std::copy(alone.begin(), alone.end(), exact.get());
    smf::File f;
    EXPECT_EQ(smf::Parse(exact.get(), alone.size(), f).errorId, c.error);
  }
}

TEST(SmfParser, UnwrapsRiffMidi) {
  const Bytes midi = Smf(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}});
  // Odd-sized "LIST" chunk with its pad byte, then "data".
  Parsed p = ParseBytes(Rmid(midi, {'I', 'N', 'F', 'O', 'x'}));
  ASSERT_TRUE(p.result.ok);
  EXPECT_TRUE(p.file.riff);
  ASSERT_EQ(Notes(p.file).size(), 1u);
  EXPECT_EQ(Notes(p.file)[0]->duration, 16);

  Parsed plain = ParseBytes(Rmid(midi));
  ASSERT_TRUE(plain.result.ok);

  // Form type other than "RMID", or no "data" chunk: failure without a text.
  Bytes wave = Rmid(midi);
  std::copy_n("WAVE", 4, wave.begin() + 8);
  Parsed notRmid = ParseBytes(wave);
  EXPECT_FALSE(notRmid.result.ok);
  EXPECT_EQ(notRmid.result.errorId, 0u);

  Bytes noData = Rmid(midi, {'I', 'N', 'F', 'O'});
  std::copy_n("date", 4, noData.begin() + 12 + 8 + 4);
  Parsed missing = ParseBytes(noData);
  EXPECT_FALSE(missing.result.ok);
  EXPECT_EQ(missing.result.errorId, 0u);
}

TEST(SmfParser, PairsNotesMostRecentFirst) {
  // Note-ons of 60 at 0 and 10, note-offs at 20 and 30.
  Parsed p = ParseBytes(Smf(0, 96, {{0x00, 0x90, 60, 100, 0x0A, 0x90, 60, 90, 0x0A, 0x80, 60, 30, 0x0A, 0x80, 60, 20,
                                     // velocity-0 note-on closes with release 64
                                     0x00, 0x90, 62, 80, 0x05, 0x90, 62, 0x00,
                                     // a note-off without a note is dropped
                                     0x00, 0x80, 70, 0x00,
                                     // left open: ends at the End of Track with its own velocity
                                     0x00, 0x90, 64, 77}}));
  ASSERT_TRUE(p.result.ok);
  auto notes = Notes(p.file);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0]->time, 0);
  EXPECT_EQ(notes[0]->duration, 30);
  EXPECT_EQ(notes[0]->releaseVelocity, 20);
  EXPECT_EQ(notes[1]->time, 10);
  EXPECT_EQ(notes[1]->duration, 10);
  EXPECT_EQ(notes[1]->releaseVelocity, 30);
  EXPECT_EQ(notes[2]->duration, 5);
  EXPECT_EQ(notes[2]->releaseVelocity, 64);
  EXPECT_TRUE(notes[3]->closed);
  EXPECT_EQ(notes[3]->duration, 0);
  EXPECT_EQ(notes[3]->releaseVelocity, 77);
  for (const auto& e : p.file.events) EXPECT_NE(e.HighNibble() == 0x80 && e.kind != smf::EventKind::NoteEnd, true);
}

TEST(SmfParser, NotesOpenAtTheEndOfATrackEndThere) {
  // With an End of Track at 40 the note runs to 40; without one it ends at the track's
  // last event (the controller at 25).
  Parsed eot = ParseBytes(Cat({Header(0, 1, 96), Track({0x00, 0x90, 60, 100}, 40)}));
  ASSERT_TRUE(eot.result.ok);
  EXPECT_EQ(Notes(eot.file)[0]->duration, 40);

  Parsed cut = ParseBytes(Cat({Header(0, 1, 96), Track({0x05, 0x90, 60, 100, 0x14, 0xB0, 7, 100}, -1)}));
  ASSERT_TRUE(cut.result.ok);
  EXPECT_FALSE(cut.file.tracks[0].endOfTrackSeen);
  EXPECT_EQ(Notes(cut.file)[0]->duration, 20);
  EXPECT_TRUE(Notes(cut.file)[0]->closed);
}

TEST(SmfParser, JoinsControllerHighAndLowParts) {
  Parsed same = ParseBytes(Smf(0, 96, {{0x00, 0xB0, 7, 100, 0x00, 0xB0, 39, 5}}));
  ASSERT_TRUE(same.result.ok);
  auto one = Controllers(same.file);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]->data1, 7);
  EXPECT_EQ(one[0]->value, 12805);

  Parsed later = ParseBytes(Smf(0, 96, {{0x00, 0xB0, 7, 100, 0x01, 0xB0, 39, 5}}));
  auto two = Controllers(later.file);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]->value, 12800);
  EXPECT_EQ(two[1]->data1, 39);
  EXPECT_EQ(two[1]->value, 5);

  // Other channel, or a controller above 31: no joining.
  Parsed other = ParseBytes(Smf(0, 96, {{0x00, 0xB0, 7, 100, 0x00, 0xB1, 39, 5, 0x00, 0xB0, 64, 127, 0x00, 0xB0, 96, 1}}));
  EXPECT_EQ(Controllers(other.file).size(), 4u);
}

TEST(SmfParser, MergesTracksByTime) {
  // Track 0 at ticks 0, 0, 5; track 1 at 0, 5. At one tick the track being read goes on,
  // and a track that reaches a tick goes before those already waiting there.
  Parsed p = ParseBytes(Smf(1, 96, {{0x00, 0x90, 60, 1, 0x00, 0x90, 61, 1, 0x05, 0x90, 62, 1},
                                    {0x00, 0x91, 70, 1, 0x05, 0x91, 71, 1}}));
  ASSERT_TRUE(p.result.ok);
  std::vector<int> keys;
  for (const auto* n : Notes(p.file)) keys.push_back(n->data1);
  EXPECT_EQ(keys, (std::vector<int>{60, 61, 70, 71, 62}));
}

TEST(SmfParser, NoteOffsPairAcrossTracks) {
  // A note-off on another track of the same channel closes the note.
  Parsed p = ParseBytes(Cat({Header(1, 2, 96), Track({0x00, 0x90, 60, 100}, 20), Track({0x08, 0x80, 60, 10})}));
  ASSERT_TRUE(p.result.ok);
  EXPECT_EQ(Notes(p.file)[0]->duration, 8);
}

TEST(SmfParser, ConvertsSmpteDivision) {
  // -25 frames per second, 40 ticks per frame: a second is 1000 ticks.
  Parsed p = ParseBytes(Smf(0, 0xE728, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 1}}));
  ASSERT_TRUE(p.result.ok);
  EXPECT_TRUE(p.file.smpte);
  EXPECT_EQ(p.file.division, 1000);
  EXPECT_EQ(p.file.smpteMicrosecondsPerQuarter, 1000000);
  for (const auto& e : p.file.events) EXPECT_FALSE(e.kind == smf::EventKind::Meta && e.metaType == 0x51);

  Parsed drop = ParseBytes(Smf(0, 0xE350, {{0x00, 0x90, 60, 1}}));  // 29.97, 80 per frame
  ASSERT_TRUE(drop.result.ok);
  EXPECT_EQ(drop.file.division, 2400);
  EXPECT_EQ(drop.file.smpteMicrosecondsPerQuarter, 1001000);
}

TEST(SmfParser, RefusesTimeSignatureOfNoBeats) {
  Parsed p = ParseBytes(Smf(0, 96, {{0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}}));
  EXPECT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.errorId, smf::kErrCorrupted);
}

TEST(SmfParser, DropsTrackWhoseTimeOverflows) {
  Bytes big = {0x00, 0x90, 60, 1};
  for (int i = 0; i < 9; ++i) big = Cat({big, Vlq(0x0FFFFFFF), {0x90, static_cast<uint8_t>(61 + i), 1}});
  Parsed p = ParseBytes(Smf(1, 96, {big, {0x00, 0x91, 70, 1, 0x10, 0x81, 70, 0}}));
  ASSERT_TRUE(p.result.ok);
  EXPECT_EQ(p.result.warningId, smf::kWarnDeltaTooBig);
  EXPECT_TRUE(p.file.tracks[0].dropped);
  EXPECT_EQ(Notes(p.file, 0).size(), 9u);  // 8 * (2^28 - 1) still fits, the ninth delta does not
  EXPECT_EQ(Notes(p.file, 1).size(), 1u);
}

TEST(SmfParser, KeepsMetaDataAndChannelContext) {
  Parsed p = ParseBytes(Smf(0, 96, {{0x00, 0xFF, 0x20, 0x01, 0x05, 0x00, 0xFF, 0x04, 0x03, 'P', 'n', 'o'}}));
  ASSERT_TRUE(p.result.ok);
  ASSERT_EQ(p.file.events.size(), 3u);
  const smf::Event& name = p.file.events[1];
  EXPECT_EQ(name.metaType, 0x04);
  EXPECT_EQ(name.channelContext, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.file.Data(name)), name.dataLength), "Pno");
}

TEST(SmfParser, ReleasesPairWithinTheirTrackFirst) {
  // Tracks 1 and 2 hold key 67 on channel 3 from tick 10; track 2's note starts last, yet
  // track 1's release at 20 closes track 1's note. Track 3 has no note of its own: its
  // release at 40 closes the latest open one of another track (track 2's).
  Parsed p = ParseBytes(Cat({Header(1, 4, 96), Track({}), Track({0x0A, 0x93, 67, 90, 0x0A, 0x83, 67, 0}),
                             Track({0x0A, 0x93, 67, 91}, 100), Track({0x28, 0x83, 67, 5})}));
  ASSERT_TRUE(p.result.ok);
  ASSERT_EQ(Notes(p.file, 1).size(), 1u);
  ASSERT_EQ(Notes(p.file, 2).size(), 1u);
  EXPECT_EQ(Notes(p.file, 1)[0]->duration, 10);
  EXPECT_EQ(Notes(p.file, 2)[0]->duration, 30);
  EXPECT_EQ(Notes(p.file, 2)[0]->releaseVelocity, 5);
}

TEST(SmfParser, KeyReleasedInItsOwnTrackBeforeStillReachesOtherTracks) {
  // Track 1 plays key 67 from 10 to 20, then releases it again at 50 with none of its own
  // open: that closes track 2's note of 30, and track 2's own release at 60 finds nothing.
  // Track 1 then plays the key once more from 70 to 75.
  Parsed p = ParseBytes(Cat({Header(1, 3, 96), Track({}),
                             Track({0x0A, 0x93, 67, 90, 0x0A, 0x83, 67, 0, 0x1E, 0x83, 67, 7, 0x14, 0x93, 67, 80, 0x05, 0x83, 67, 0}),
                             Track({0x1E, 0x93, 67, 91, 0x1E, 0x83, 67, 9})}));
  ASSERT_TRUE(p.result.ok);
  ASSERT_EQ(Notes(p.file, 1).size(), 2u);
  ASSERT_EQ(Notes(p.file, 2).size(), 1u);
  EXPECT_EQ(Notes(p.file, 1)[0]->duration, 10);
  EXPECT_EQ(Notes(p.file, 1)[1]->time, 70);
  EXPECT_EQ(Notes(p.file, 1)[1]->duration, 5);
  EXPECT_EQ(Notes(p.file, 2)[0]->duration, 20);
  EXPECT_EQ(Notes(p.file, 2)[0]->releaseVelocity, 7);
}

TEST(SmfParser, RefusesMoreEventsThanTheCeiling) {
  // Program changes of three bytes each (delta, status, program), one past the ceiling.
  Bytes events;
  events.reserve(static_cast<size_t>(smf::kMaxPieces + 1) * 3);
  for (int64_t i = 0; i <= smf::kMaxPieces; ++i) events.insert(events.end(), {0x00, 0xC0, 0x05});
  Parsed p = ParseBytes(Smf(0, 96, {events}));
  EXPECT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.errorId, smf::kErrCorrupted);
  // The offset names the event that went past it.
  EXPECT_EQ(p.result.errorOffset, 14 + 8 + smf::kMaxPieces * 3 + 1);
}
