// The MIDI file reader on files that are large, dense or damaged: notes paired within
// their track, tracks dropped for their times, held notes cut, the size ceiling, progress
// and Cancel, and the measures' event order against the plain per-event insertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "ReaderFixture.h"
#include "SmfBytes.h"
#include "base/ProgressJob.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/MidiSystem.h"
#include "support/TestEnv.h"

using namespace cant::test;

namespace {

bool ReadInto(CMidiFileReader& reader, CMidi* song, const Bytes& bytes) {
  return reader.ReadBytes(song, bytes.data(), bytes.size());
}

struct Note {
  int32_t time;
  int32_t key;
  int32_t length;
  bool operator==(const Note&) const = default;
};

std::vector<Note> NotesWithLengths(const CMidiTrack* track) {
  std::vector<Note> out;
  for (CMidiNote* n : NotesOf(track)) out.push_back({n->GetAbsoluteTime(), n->GetPitch(), n->GetTiedDuration(0)});
  return out;
}

}  // namespace

TEST(MidiFileReaderScale, ReleasesCloseNotesOfTheirOwnTrackFirst) {
  // Tracks 2 and 3 both play key 67 on channel 4 from tick 8560, for 240 and 480 ticks;
  // track 3's note starts last, yet track 2's release closes track 2's note.
  const Bytes on = {0x93, 67, 90};
  const Bytes off = {0x83, 67, 0};
  const Bytes track2 = Cat({Vlq(8560), on, Vlq(240), off});
  const Bytes track3 = Cat({Vlq(8560), on, Vlq(480), off});
  // A track without an open note of the key still closes another track's (track 4's
  // release at 9100 ends track 1's note held from 9000; track 1 ends at 10000).
  const Bytes track1 = Cat({Vlq(9000), {0x93, 60, 90}});
  const Bytes track4 = Cat({Vlq(9100), {0x83, 60, 0}});
  ReaderSong s;
  CMidiFileReader reader("");
  ASSERT_TRUE(ReadInto(reader, s.song.get(),
                       Cat({Header(1, 5, 480), Track({}), Track(track1, 1000), Track(track2), Track(track3), Track(track4)})));
  CMidiPart* part = s.song->GetPart(0);
  EXPECT_EQ(NotesWithLengths(part->GetTrack(2)), (std::vector<Note>{{8560, 67, 240}}));
  EXPECT_EQ(NotesWithLengths(part->GetTrack(3)), (std::vector<Note>{{8560, 67, 480}}));
  EXPECT_EQ(NotesWithLengths(part->GetTrack(1)), (std::vector<Note>{{9000, 60, 100}}));
}

TEST(MidiFileReaderScale, TrackWithTimesOutOfRangeIsDroppedWithAWarning) {
  // One track reaches past the tick range (nine deltas of 2^28 - 1), far beyond the bar
  // limit long before; the other track opens with its notes.
  Bytes overflow = {0x00, 0xFF, 0x03, 4, 'B', 'a', 's', 's', 0x00, 0x90, 50, 1};
  for (int i = 0; i < 9; ++i) overflow = Cat({overflow, Vlq(0x0FFFFFFF), {0x90, static_cast<uint8_t>(61 + i), 1}});
  Bytes unnamed = {0x00, 0x92, 50, 1};
  for (int i = 0; i < 9; ++i) unnamed = Cat({unnamed, Vlq(0x0FFFFFFF), {0x92, static_cast<uint8_t>(61 + i), 1}});
  const Bytes fine = {0x00, 0x91, 70, 80, 0x60, 0x81, 70, 0, 0x00, 0x91, 72, 80, 0x60, 0x81, 72, 0};
  struct Case {
    const char* name;
    Bytes file;
    size_t keptTrack;
    int tracks;
    const char* warning;  // what the opener tells the user
  };
  const Case cases[] = {
      {"second track", Smf(1, 96, {fine, overflow}), 0, 1, "Event delta-time too big, track droped: track 2 \"Bass\""},
      {"first track", Smf(1, 96, {overflow, fine}), 1, 2, "Event delta-time too big, track droped: track 1 \"Bass\""},
      {"two tracks, one unnamed", Smf(1, 96, {fine, overflow, unnamed}), 0, 1,
       "Event delta-time too big, track droped: track 2 \"Bass\", track 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderSong s;
    CMidiFileReader reader("");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadInto(reader, s.song.get(), c.file)) << reader.GetOpenErrorMessage();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(reader.GetErrorText(), "Event delta-time too big, track droped");
    EXPECT_EQ(reader.GetWarningMessage(), c.warning);
    CMidiPart* part = s.song->GetPart(0);
    ASSERT_EQ(part->GetTrackCount(), c.tracks);
    EXPECT_EQ(NotesWithLengths(part->GetTrack(c.keptTrack)), (std::vector<Note>{{0, 70, 96}, {96, 72, 96}}));
    // The dropped track leaves nothing behind, and the song stays short.
    int notes = 0;
    for (int t = 0; t < part->GetTrackCount(); ++t) notes += static_cast<int>(NotesOf(part->GetTrack(static_cast<size_t>(t))).size());
    EXPECT_EQ(notes, 2);
    EXPECT_LE(part->GetSystemCount(), 2);
  }
}

TEST(MidiFileReaderScale, NoteHeldTooLongIsCutAndCounted) {
  // 4/4 at 96 (bars of 384): a note released after 1,000 bars ends after 64 of them; one
  // held 50 bars is kept whole.
  const Bytes track = Cat({{0x00, 0x90, 60, 90}, Vlq(384 * 1000), {0x80, 60, 0}, {0x00, 0x90, 62, 90},
                           Vlq(384 * 50), {0x80, 62, 0}});
  ReaderSong s;
  CMidiFileReader reader("");
  ASSERT_TRUE(ReadInto(reader, s.song.get(), Smf(0, 96, {track})));
  EXPECT_EQ(reader.GetCutNoteCount(), 1);
  const auto notes = NotesWithLengths(s.song->GetPart(0)->GetTrack(0));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].length, 384 * CMidiFileReader::kMaxHeldBars);
  EXPECT_EQ(notes[1].length, 384 * 50);
  int pieces = 0;
  for (CMidiNote* n = NotesOf(s.song->GetPart(0)->GetTrack(0))[0]; n; n = n->GetTieNext()) ++pieces;
  EXPECT_EQ(pieces, CMidiFileReader::kMaxHeldBars);
}

TEST(MidiFileReaderScale, FileOfTooManyPiecesIsRefusedBeforeTheModelGrows) {
  // 30,000 notes held 60 bars each would be 1.8 million tied pieces.
  Bytes track;
  for (int i = 0; i < 30000; ++i)
    track.insert(track.end(), {0x00, static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(i % 128), 90});
  const Bytes held = Vlq(384 * 60);
  track.insert(track.end(), held.begin(), held.end());
  for (int i = 0; i < 30000; ++i)
    track.insert(track.end(), {static_cast<uint8_t>(0x80 | (i % 16)), static_cast<uint8_t>(i % 128), 0, 0x00});
  track.pop_back();
  ReaderSong s;
  CMidiFileReader reader("");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadInto(reader, s.song.get(), Smf(0, 96, {track})));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(reader.GetErrorText(), "File corrupted");
  EXPECT_EQ(s.song->GetPartCount(), 0);
}

TEST(MidiFileReaderScale, FileOfTooManyMeasuresIsRefusedBeforeTheModelGrows) {
  // 300 tracks reaching bar 9,000 would be 2.7 million measures, from a file of 6 kB.
  Bytes file = Header(1, 300, 96);
  const Bytes late = Cat({Vlq(384 * 9000), {0x90, 60, 90, 0x10, 0x80, 60, 0}});
  for (int t = 0; t < 300; ++t) file = Cat({file, Track(late)});
  ReaderSong s;
  CMidiFileReader reader("");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ReadInto(reader, s.song.get(), file));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(reader.GetErrorText(), "File corrupted");
  EXPECT_EQ(s.song->GetPartCount(), 0);
  // 100 such tracks are 0.9 million measures: a big song, but one that opens.
  file = Header(1, 100, 96);
  for (int t = 0; t < 100; ++t) file = Cat({file, Track(late)});
  ASSERT_TRUE(ReadInto(reader, s.song.get(), file)) << reader.GetOpenErrorMessage();
  EXPECT_EQ(s.song->GetPart(0)->GetTrackCount(), 100);
}

TEST(MidiFileReaderScale, ReportsProgressAndStopsOnCancel) {
  Bytes track;
  for (int i = 0; i < 3000; ++i) track.insert(track.end(), {0x00, 0x90, 60, 90, 0x30, 0x80, 60, 0});
  const Bytes file = Smf(0, 96, {track});
  {
    CProgressJob job([](CProgressJob&) { return 0; });
    ReaderSong s;
    CMidiFileReader reader("");
    reader.SetProgressJob(&job);
    ASSERT_TRUE(ReadInto(reader, s.song.get(), file));
    EXPECT_FALSE(reader.WasCancelled());
    EXPECT_EQ(NotesOf(s.song->GetPart(0)->GetTrack(0)).size(), 3000u);
  }
  {
    CProgressJob job([](CProgressJob&) { return 0; });
    job.Cancel();
    ReaderSong s;
    CMidiFileReader reader("");
    reader.SetProgressJob(&job);
    EXPECT_FALSE(ReadInto(reader, s.song.get(), file));
    EXPECT_TRUE(reader.WasCancelled());
    EXPECT_EQ(reader.GetErrorText(), "");
    EXPECT_EQ(s.song->GetPartCount(), 0);
  }
}

namespace {

// A random dense file: one to three tracks crowding chords, releases, program changes,
// controllers (sustain pedal values on both sides of each other), pitch bends and meta
// events onto few ticks, with notes held across bar lines now and then.
Bytes DenseFile(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int tracks = pick(1, 3);
  std::vector<Bytes> chunks;
  for (int t = 0; t < tracks; ++t) {
    Bytes events;
    const auto channel = static_cast<uint8_t>(pick(0, 2));
    std::vector<uint8_t> open;
    const int count = pick(5, 120);
    for (int i = 0; i < count; ++i) {
      // Mostly the same tick; now and then a step, sometimes across a bar line (bars of 16).
      const int r = pick(0, 9);
      events = Cat({events, Vlq(r < 6 ? 0 : r < 9 ? static_cast<uint32_t>(pick(1, 3)) : static_cast<uint32_t>(pick(8, 40)))});
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
          const auto key = static_cast<uint8_t>(pick(60, 64));
          open.push_back(key);
          events = Cat({events, {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(pick(1, 127))}});
          break;
        }
        case 3:
        case 4: {
          const auto key = open.empty() ? static_cast<uint8_t>(pick(60, 64)) : open[static_cast<size_t>(pick(0, static_cast<int>(open.size()) - 1))];
          events = Cat({events, {static_cast<uint8_t>((pick(0, 1) ? 0x80 : 0x90) | channel), key, 0}});
          break;
        }
        case 5:
          events = Cat({events, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(pick(0, 3))}});
          break;
        case 6: {
          static const uint8_t kControllers[] = {64, 64, 7, 10, 1};
          static const uint8_t kValues[] = {0, 31, 64, 100, 127};
          events = Cat({events, {static_cast<uint8_t>(0xB0 | channel), kControllers[pick(0, 4)], kValues[pick(0, 4)]}});
          break;
        }
        case 7:
          events = Cat({events, {static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(pick(0, 127))}});
          break;
        case 8:
          events = Cat({events, {0xFF, 0x01, 0x01, 'x'}});
          break;
        default:
          events = Cat({events, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}});
          break;
      }
    }
    chunks.push_back(Track(events, pick(0, 2) ? 0 : pick(0, 20)));
  }
  // Bars of 16 ticks: 4/4 at 4 ticks per quarter.
  Bytes file = Header(1, static_cast<uint16_t>(tracks), 4);
  for (const Bytes& c : chunks) file = Cat({file, c});
  return file;
}

}  // namespace

TEST(MidiFileReaderScale, DenseBarsGetThePerEventOrder) {
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    const Bytes file = DenseFile(seed);
    const auto [kept, plain] = BothOrders([&](CMidi* song) {
      CMidiFileReader reader("");
      return reader.ReadBytes(song, file.data(), file.size());
    });
    ASSERT_NE(kept, "failed") << "seed " << seed;
    ASSERT_TRUE(kept == plain) << "seed " << seed << "\n" << kept << "\n----\n" << plain;
  }
}

namespace {

Bytes FileBytes(const char* reproName) {
  const std::string text = ReadFileBytes(TestDataDir() / "fuzz-repro" / reproName);
  return Bytes(text.begin(), text.end());
}

}  // namespace

// A file whose last note or track end needs more bars than a song holds, even at the
// longest bar its time signatures allow, is refused before any bar is made: a job that is
// already cancelled never gets to see the building start. A long bar that keeps the same
// place within the limit lets the file open.
TEST(MidiFileReaderScale, AFileNeedingTooManyBarsIsRefusedBeforeAnyBarIsMade) {
  const Bytes late = Cat({Vlq(384 * 10500), {0x90, 60, 90, 0x10, 0x80, 60, 0}});
  const Bytes longBars = Cat({{0x00, 0xFF, 0x58, 0x04, 16, 2, 24, 8}, late});  // 16/4: 2,625 bars
  struct Case {
    const char* name;
    Bytes file;
    bool opens;
  };
  const Case cases[] = {
      {"fuzz-repro/midimodel-slow-835937b7.mid", FileBytes("midimodel-slow-835937b7.mid"), false},
      {"a note at bar 10,501 of 4/4", Cat({Header(1, 2, 96), Track({}), Track(late)}), false},
      {"a track ending at bar 10,501 of 4/4", Cat({Header(1, 2, 96), Track({}), Track({}, 384 * 10500)}), false},
      {"the same note in bars of 16/4", Cat({Header(1, 2, 96), Track(longBars), Track(late)}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.file.size(), 14u);
    {
      CProgressJob job([](CProgressJob&) { return 0; });
      job.Cancel();
      ReaderSong s;
      CMidiFileReader reader("");
      reader.SetProgressJob(&job);
      EXPECT_FALSE(ReadInto(reader, s.song.get(), c.file));
      EXPECT_EQ(reader.WasCancelled(), c.opens);
      EXPECT_EQ(reader.GetErrorText(), c.opens ? "" : "File corrupted");
      EXPECT_EQ(s.song->GetPartCount(), 0);
    }
    ReaderSong s;
    CMidiFileReader reader("");
    EXPECT_EQ(ReadInto(reader, s.song.get(), c.file), c.opens) << reader.GetOpenErrorMessage();
    EXPECT_EQ(s.song->GetPartCount(), c.opens ? 1 : 0);
  }
}

// Many notes held through bars that start with a program change: every bar takes them all
// in at its start, one behind the other, in the order the plain sort gives. (Some bars also
// hold a note ending at their start and a controller there.)
TEST(MidiFileReaderScale, NotesHeldThroughBarsGetThePerEventOrder) {
  struct Timed {
    uint32_t time;
    Bytes event;
  };
  for (const bool extras : {false, true}) {
    std::vector<Timed> events;
    for (uint32_t bar = 0; bar < 16; ++bar) {
      events.push_back({bar * 384, {0xC0, static_cast<uint8_t>(bar)}});
      if (extras && bar % 3 == 0) {
        events.push_back({bar * 384, {0xB0, 7, static_cast<uint8_t>(bar)}});
        events.push_back({bar * 384 + 192, {0x91, 40, 80}});
        events.push_back({bar * 384 + 384, {0x81, 40, 0}});
      }
    }
    for (uint32_t i = 0; i < 160; ++i) {
      const uint32_t start = i * 384 * 3 / 160;
      const auto key = static_cast<uint8_t>(i % 120);
      const auto channel = static_cast<uint8_t>(2 + i / 120);
      events.push_back({start, {static_cast<uint8_t>(0x90 | channel), key, 90}});
      events.push_back({start + 384 * 8, {static_cast<uint8_t>(0x80 | channel), key, 0}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    Bytes body;
    uint32_t at = 0;
    for (const Timed& e : events) {
      body = Cat({body, Vlq(e.time - at), e.event});
      at = e.time;
    }
    const Bytes file = Cat({Header(1, 2, 96), Track({}), Track(body)});
    const auto [kept, plain] = BothOrders([&](CMidi* song) {
      CMidiFileReader reader("");
      return reader.ReadBytes(song, file.data(), file.size());
    });
    ASSERT_NE(kept, "failed");
    EXPECT_TRUE(kept == plain) << "extras " << extras;
  }
}

namespace {

// The song's events as EventOrder lists them, each note with its lengths and the ids of the
// piece it is tied to and of its end event; folded into one number.
uint64_t EventDigest(const CMidi& song, size_t* events) {
  std::string text = EventOrder(song);
  char line[96];
  *events = 0;
  for (int p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int t = 0; t < part->GetTrackCount(); ++t) {
      ForEachEvent(part->GetTrack(static_cast<size_t>(t)), [&](CMidiTrackEvent* e) {
        ++*events;
        auto* n = dynamic_cast<CMidiNote*>(e);
        if (!n) return;
        std::snprintf(line, sizeof line, "%d %d %d %d %d\n", n->GetObjectId(), n->GetDuration(), n->GetPlayedDuration(),
                      n->GetTieNext() ? n->GetTieNext()->GetObjectId() : -1,
                      n->GetEndEvent() ? n->GetEndEvent()->GetObjectId() : -1);
        text += line;
      });
    }
  }
  uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return h;
}

// A random file of notes held through many bars (4/4 at 4 ticks per quarter: bars of 16),
// some beyond the 64 bars a held note keeps, between short notes, program changes (some at
// the tick of a release), controllers and releases on bar lines, on one or two tracks.
Bytes HeldFile(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Timed {
    uint32_t time;
    Bytes event;
  };
  const int tracks = pick(1, 2);
  std::vector<Bytes> chunks;
  for (int t = 0; t < tracks; ++t) {
    std::vector<Timed> events;
    const auto channel = static_cast<uint8_t>(t);
    const int count = pick(20, 90);
    uint32_t at = 0;
    for (int i = 0; i < count; ++i) {
      at += static_cast<uint32_t>(pick(0, 3) == 0 ? pick(1, 24) : 0);
      const auto key = static_cast<uint8_t>(30 + i % 90);
      switch (pick(0, 7)) {
        case 0:
        case 1:
        case 2: {
          // Held long: many bars, ending on a bar line now and then.
          const uint32_t length = pick(0, 2) == 0 ? 16u * static_cast<uint32_t>(pick(2, 80)) - at % 16
                                                  : static_cast<uint32_t>(pick(20, 16 * 90));
          events.push_back({at, {static_cast<uint8_t>(0x90 | channel), key, 90}});
          events.push_back({at + length, {static_cast<uint8_t>(0x80 | channel), key, 0}});
          break;
        }
        case 3:
        case 4:
          events.push_back({at, {static_cast<uint8_t>(0x90 | channel), key, 90}});
          events.push_back({at + static_cast<uint32_t>(pick(1, 20)), {static_cast<uint8_t>(0x80 | channel), key, 0}});
          break;
        case 5:
          events.push_back({at - at % 16 + 16u * static_cast<uint32_t>(pick(0, 6)),
                            {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(pick(0, 1))}});
          break;
        case 6: {
          static const uint8_t kControllers[] = {64, 64, 7, 10};
          events.push_back({at - at % 16 + 16u * static_cast<uint32_t>(pick(0, 6)),
                            {static_cast<uint8_t>(0xB0 | channel), kControllers[pick(0, 3)], static_cast<uint8_t>(pick(0, 127))}});
          break;
        }
        default:
          events.push_back({at + static_cast<uint32_t>(pick(0, 40)), {0xFF, 0x01, 0x01, 'x'}});
          break;
      }
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
    Bytes body;
    uint32_t last = 0;
    for (const Timed& e : events) {
      body = Cat({body, Vlq(e.time - last), e.event});
      last = e.time;
    }
    chunks.push_back(Track(body, pick(0, 1) ? 0 : pick(0, 2000)));
  }
  Bytes file = Header(1, static_cast<uint16_t>(tracks + 1), 4);
  file = Cat({file, Track({0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8})});
  for (const Bytes& c : chunks) file = Cat({file, c});
  return file;
}

}  // namespace

// Notes held through many bars are cut into tie chains over every bar they reach (each
// piece ending on its bar line): the events come out as the plain per-event insertion
// makes them, with the same object ids, lengths and ties.
TEST(MidiFileReaderScale, NotesHeldThroughManyBarsGetThePerEventEvents) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    const Bytes file = HeldFile(seed);
    uint64_t digests[2] = {0, 0};
    size_t counts[2] = {0, 0};
    for (const bool keep : {true, false}) {
      CMidiMeasure::SetKeepOrder(keep);
      ReaderSong s;
      CMidiFileReader reader("");
      const bool read = ReadInto(reader, s.song.get(), file);
      CMidiMeasure::SetKeepOrder(true);
      ASSERT_TRUE(read) << "seed " << seed << ": " << reader.GetOpenErrorMessage();
      digests[keep ? 0 : 1] = EventDigest(*s.song, &counts[keep ? 0 : 1]);
    }
    ASSERT_EQ(counts[0], counts[1]) << "seed " << seed;
    ASSERT_EQ(digests[0], digests[1]) << "seed " << seed;
  }
}

// The files the model fuzzing found slow read as they did: the one of hundreds of held notes
// gives the same events (ids, order, lengths, ties) as when it was first kept, and the one
// needing too many bars is refused.
TEST(MidiFileReaderScale, SlowFuzzFilesReadAsBefore) {
  {
    const Bytes file = FileBytes("midimodel-held-notes-cec23cd1.mid");
    ReaderSong s;
    CMidiFileReader reader("");
    ASSERT_TRUE(ReadInto(reader, s.song.get(), file)) << reader.GetOpenErrorMessage();
    EXPECT_EQ(reader.GetCutNoteCount(), 536);
    size_t events = 0;
    EXPECT_EQ(EventDigest(*s.song, &events), 277820986047305638ull);
    EXPECT_EQ(events, 41409u);
  }
  {
    const Bytes file = FileBytes("midimodel-slow-835937b7.mid");
    ReaderSong s;
    CMidiFileReader reader("");
    EXPECT_FALSE(ReadInto(reader, s.song.get(), file));
    EXPECT_EQ(reader.GetErrorText(), "File corrupted");
    EXPECT_EQ(s.song->GetPartCount(), 0);
  }
}
