// The MIDI file reader building the MIDI model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "ReaderFixture.h"
#include "RealFiles.h"
#include "SmfBytes.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/MidiSystem.h"
#include "support/TestEnv.h"

using namespace cant::test;
namespace fs = std::filesystem;

namespace {

class MidiFileReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes to a file and reads it; the reader stays for its texts.
  bool Read(const Bytes& bytes) {
    const fs::path path = MakeTempDir("mid") / "song.mid";
    WriteFileBytes(path, ToString(bytes));
    return ReadPath(path);
  }
  bool ReadPath(const fs::path& path) {
    read = path;
    reader = std::make_unique<CMidiFileReader>(path.string());
    return reader->ReadFile(s.song.get());
  }
  CMidi& song() { return *s.song; }
  CMidiTrack* TrackOf(int part, int track) { return song().GetPart(part)->GetTrack(static_cast<size_t>(track)); }

  // A song with content, so that a failing read shows it empties the song.
  void FillSong() {
    ASSERT_TRUE(Read(Smf(1, 96, {{}, {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}})));
    ASSERT_EQ(song().GetPartCount(), 1);
  }

  ReaderSong s;
  std::unique_ptr<CMidiFileReader> reader;
  fs::path read;  // the file read last
};

}  // namespace

TEST_F(MidiFileReaderTest, FailuresLeaveAnEmptySongAndTheirText) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {"seven bytes", {'M', 'T', 'h', 'd', 0, 0, 0}, "Unexpected end of MIDI file"},
      {"no MThd", Cat({Chunk("RIFX", Bytes(6, 0)), Track({})}), "This is not MIDI file"},
      {"garbage instead of a track", Cat({Header(1, 2, 96), Track({}), Bytes{0x00, 0x90, 0x3C, 0x40, 0, 0, 0, 0}}),
       "Wrong MIDI track header"},
      {"data byte first", Smf(0, 96, {{0x00, 0x3C, 0x40}}), "Wrong MIDI status byte"},
      {"meta past the track", Cat({Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x20, 'x'}, -1)}),
       "Unexpected end of MIDI file"},
      {"60,000 tracks over one chunk", Cat({Header(1, 60000, 96), Track({0x00, 0x90, 60, 64})}),
       "Wrong MIDI track header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillSong();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read(c.bytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(reader->GetErrorText(), c.text);
    EXPECT_EQ(song().GetPartCount(), 0);
  }
  FillSong();
  reader = std::make_unique<CMidiFileReader>((MakeTempDir("none") / "missing.mid").string());
  EXPECT_FALSE(reader->ReadFile(&song()));
  EXPECT_EQ(reader->GetErrorText(), "MIDI File does not exist.");
  EXPECT_EQ(song().GetPartCount(), 0);
}

TEST_F(MidiFileReaderTest, ATextFileNamedMidIsToldToBeNoMidiFileByName) {
  const fs::path dir = MakeTempDir("text");
  // (Seven bytes or fewer that start like a header are a cut file: see the test below.)
  for (const char* text : {"Tracks to learn:\n1. the melody\n2. the bass line\n", "notes\n", ""}) {
    SCOPED_TRACE(text);
    const fs::path path = dir / "notes.mid";
    WriteFileBytes(path, text);
    FillSong();
    reader = std::make_unique<CMidiFileReader>(path.string());
    EXPECT_FALSE(reader->ReadFile(&song()));
    EXPECT_EQ(reader->GetOpenErrorMessage(), "Cannot open \"" + path.string() + "\": it is not a MIDI file.");
    EXPECT_EQ(song().GetPartCount(), 0);
  }
}

// A file that ends inside its header (the bytes it has begin as a header does) is cut short
// where it ends, from its first byte on; bytes read without a file say the same.
TEST_F(MidiFileReaderTest, AFileCutInsideItsHeaderIsSaidToEndUnexpectedly) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"one byte", {'M'}},
      {"the tag and part of the length", {'M', 'T', 'h', 'd', 0, 0}},
      {"the length and part of the header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}},
      {"part of a RIFF header", {'R', 'I', 'F'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Read(c.bytes));
    EXPECT_EQ(reader->GetOpenErrorMessage(),
              read.string() + ": Unexpected end of MIDI file at byte " + std::to_string(c.bytes.size()));
    CMidiFileReader bytesOnly("");
    EXPECT_FALSE(bytesOnly.ReadBytes(s.song.get(), c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(bytesOnly.GetOpenErrorMessage(), "Unexpected end of MIDI file at byte " + std::to_string(c.bytes.size()));
  }
}

// The opener's message names the file by its whole path, then what is wrong and where: the
// byte counted in decimal from the file's start.
TEST_F(MidiFileReaderTest, OpenerMessageNamesTheFileAndTheByte) {
  // The meta event at byte 14 + 8 + 1 = 23 (after its delta time) runs past its track: the
  // message names the event, not the end of the track.
  EXPECT_FALSE(Read(Cat({Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x20, 'x'}, -1)})));
  EXPECT_EQ(reader->GetOpenErrorMessage(), read.string() + ": Unexpected end of MIDI file at byte 23");
  // A delta time of five bytes is a broken file, not a short one (byte 26, 1A in hexadecimal).
  EXPECT_FALSE(Read(Cat({Header(0, 1, 96), Track({0x00, 0x90, 60, 64, 0x81, 0x80, 0x80, 0x80, 0x00, 0x80, 60, 0})})));
  EXPECT_EQ(reader->GetOpenErrorMessage(), read.string() + ": File corrupted at byte 26");
  EXPECT_EQ(CMidiFileReader::GetOpenErrorCaption(), "MIDI file");

  // A RIFF file that is not "RMID" fails without a text of its own.
  Bytes wave = Rmid(Smf(0, 96, {{}}));
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_FALSE(Read(wave));
  EXPECT_EQ(reader->GetErrorText(), "");
  EXPECT_EQ(reader->GetOpenErrorMessage().rfind(read.string() + ": Error while opening MIDI file at byte ", 0), 0u);

  // A missing file is named too; bytes read without a file have no name to give.
  const fs::path lost = MakeTempDir("gone") / "lost song.mid";
  reader = std::make_unique<CMidiFileReader>(lost.string());
  EXPECT_FALSE(reader->ReadFile(s.song.get()));
  EXPECT_EQ(reader->GetOpenErrorMessage(), lost.string() + ": MIDI File does not exist. at byte 0");
  CMidiFileReader bytesOnly("");
  const Bytes cut = Cat({Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x20, 'x'}, -1)});
  EXPECT_FALSE(bytesOnly.ReadBytes(s.song.get(), cut.data(), cut.size()));
  EXPECT_EQ(bytesOnly.GetOpenErrorMessage(), "Unexpected end of MIDI file at byte 23");
}

TEST_F(MidiFileReaderTest, MakesPartsAndTracksByFormat) {
  ASSERT_TRUE(Read(Header(1, 0, 96)));
  EXPECT_EQ(song().GetPartCount(), 0);
  EXPECT_EQ(song().GetDivision(), 96);

  ASSERT_TRUE(Read(Smf(1, 480, {{}, {0x00, 0x90, 60, 64}, {0x00, 0x91, 62, 64}})));
  ASSERT_EQ(song().GetPartCount(), 1);
  EXPECT_EQ(song().GetDivision(), 480);
  ASSERT_EQ(song().GetPart(0)->GetTrackCount(), 3);
  EXPECT_TRUE(TrackOf(0, 0)->IsConductor());
  EXPECT_EQ(NotesOf(TrackOf(0, 1)).size(), 1u);
  EXPECT_EQ(NotesOf(TrackOf(0, 2))[0]->GetPitch(), 62);
  EXPECT_TRUE(song().IsBuilt());

  ASSERT_TRUE(Read(Smf(2, 96, {{0x00, 0x90, 60, 64}, {0x00, 0x90, 61, 64}, {0x00, 0x90, 62, 64}})));
  ASSERT_EQ(song().GetPartCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(song().GetPart(i)->GetTrackCount(), 1);
    ASSERT_EQ(NotesOf(TrackOf(i, 0)).size(), 1u);
    EXPECT_EQ(NotesOf(TrackOf(i, 0))[0]->GetPitch(), 60 + i);
  }

  // Format 0: one track, to be split by channel when the song is converted.
  ASSERT_TRUE(Read(Smf(0, 96, {{0x00, 0x90, 60, 64, 0x00, 0x91, 62, 64}})));
  EXPECT_EQ(song().GetPart(0)->GetTrackCount(), 1);
  EXPECT_FALSE(song().IsBuilt());
}

TEST_F(MidiFileReaderTest, RunningStatusSurvivesMetaEvents) {
  ASSERT_TRUE(Read(Smf(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 0x78, 0x00, 0x3E, 0x40}})));
  auto notes = NotesOf(TrackOf(0, 0));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->GetPitch(), 60);
  EXPECT_EQ(notes[1]->GetPitch(), 62);
  auto texts = EventsOf<CMidiMetaText>(TrackOf(0, 0));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->GetText(), "x");
}

// Texts of the file's meta events come into the program as UTF-8, whichever of the two
// encodings found in files they were written in.
TEST_F(MidiFileReaderTest, MetaTextsAreHeldAsUtf8) {
  struct Case {
    const char* what;
    uint8_t type;
    std::string bytes;     // as stored in the file
    std::string expected;  // as the event holds it
  };
  const Case cases[] = {
      {"plain ASCII lyric", 0x05, "Im ", "Im "},
      {"Latin-1 umlaut in a lyric", 0x05, "Fr\xFCh-", "Fr\xC3\xBCh-"},
      {"sharp s in a text", 0x01, "Stra\xDF" "e", "Stra\xC3\x9F" "e"},
      {"Windows-1252 euro and en dash in a marker", 0x06, "\x80 5 \x96 6", "\xE2\x82\xAC 5 \xE2\x80\x93 6"},
      {"UTF-8 lyric stays as it is", 0x05, "gl\xC3\xBC" "hen", "gl\xC3\xBC" "hen"},
      {"UTF-8 four-byte character stays", 0x01, "\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},
      {"lead byte without its continuation", 0x05, "\xC3(", "\xC3\x83("},
      {"sequence cut off at the end", 0x01, "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
      {"overlong form is no UTF-8", 0x01, "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"encoded surrogate is no UTF-8", 0x01, "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes events = {0x00, 0xFF, c.type};
    const Bytes length = Vlq(static_cast<uint32_t>(c.bytes.size()));
    events.insert(events.end(), length.begin(), length.end());
    events.insert(events.end(), c.bytes.begin(), c.bytes.end());
    const Bytes note = {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0};
    events.insert(events.end(), note.begin(), note.end());
    ReaderSong fresh;  // a song of its own for every file
    const fs::path path = MakeTempDir("mid") / "song.mid";
    WriteFileBytes(path, ToString(Smf(0, 96, {events})));
    CMidiFileReader fileReader(path.string());
    ASSERT_TRUE(fileReader.ReadFile(fresh.song.get()));
    auto texts = EventsOf<CMidiMetaText>(fresh.song->GetPart(0)->GetTrack(0));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetText(), c.expected);
  }
}

TEST_F(MidiFileReaderTest, ReadsRiffMidiWithListChunk) {
  const Bytes midi = Smf(0, 96, {{0x00, 0x90, 60, 64, 0x10, 0x80, 60, 64}});
  ASSERT_TRUE(Read(Rmid(midi, {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 1, 0, 0, 0, 'x'})));
  ASSERT_EQ(NotesOf(TrackOf(0, 0)).size(), 1u);
  EXPECT_EQ(NotesOf(TrackOf(0, 0))[0]->GetDuration(), 16);
}

TEST_F(MidiFileReaderTest, PairsNotesAndControllers) {
  ASSERT_TRUE(Read(Smf(0, 96, {{0x00, 0x90, 60, 100, 0x0A, 0x90, 60, 90, 0x0A, 0x80, 60, 30, 0x0A, 0x80, 60, 20,
                                0x00, 0x90, 62, 80, 0x05, 0x90, 62, 0x00,
                                0x00, 0xB0, 7, 100, 0x00, 0xB0, 39, 5,
                                0x01, 0xB0, 10, 20, 0x01, 0xB0, 42, 1}})));
  auto notes = NotesOf(TrackOf(0, 0));
  ASSERT_EQ(notes.size(), 3u);
  // Both start in the first bar; the one at 10 closed first.
  EXPECT_EQ(notes[0]->GetAbsoluteTime(), 0);
  EXPECT_EQ(notes[0]->GetTiedDuration(0), 30);
  EXPECT_EQ(notes[0]->GetReleaseVelocity(), 20);
  EXPECT_EQ(notes[1]->GetAbsoluteTime(), 10);
  EXPECT_EQ(notes[1]->GetTiedDuration(0), 10);
  EXPECT_EQ(notes[2]->GetReleaseVelocity(), 64);
  auto controls = EventsOf<CMidiControlEvent>(TrackOf(0, 0));
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0]->GetController(), 7);
  EXPECT_EQ(controls[0]->GetValue(), 12805);
  EXPECT_EQ(controls[1]->GetValue(), 20 * 128);
  EXPECT_EQ(controls[2]->GetController(), 42);
}

TEST_F(MidiFileReaderTest, NoteAcrossABarIsSplitIntoTiedPieces) {
  // 4/4 at 96: bars of 384 ticks. A note from 300 to 500 runs into the second bar.
  ASSERT_TRUE(Read(Smf(0, 96, {{0x82, 0x2C, 0x90, 60, 100, 0x81, 0x48, 0x80, 60, 0}})));
  auto notes = NotesOf(TrackOf(0, 0));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->GetAbsoluteTime(), 300);
  EXPECT_EQ(notes[0]->GetDuration(), 84);
  EXPECT_EQ(notes[0]->GetTiedDuration(0), 200);
  ASSERT_NE(notes[0]->GetTieNext(), nullptr);
  EXPECT_EQ(notes[0]->GetTieNext()->GetAbsoluteTime(), 384);
}

TEST_F(MidiFileReaderTest, TimeSignatureLateInABarMovesToTheNext) {
  const Bytes ts = {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
  // 480 per quarter, 4/4 bars of 1920: at 900 it stays in bar 1, at 1000 it starts bar 2.
  ASSERT_TRUE(Read(Smf(1, 480, {Cat({Vlq(900), ts}), {}})));
  CMidiSystem* first = song().GetPart(0)->GetFirstSystem();
  EXPECT_EQ(first->GetNumerator(), 3);
  ASSERT_TRUE(Read(Smf(1, 480, {Cat({Vlq(1000), ts}), {}})));
  first = song().GetPart(0)->GetFirstSystem();
  EXPECT_EQ(first->GetNumerator(), 4);
  ASSERT_NE(first->GetNext(), nullptr);
  EXPECT_EQ(first->GetNext()->GetStartTicks(), 1920);
  EXPECT_EQ(first->GetNext()->GetNumerator(), 3);
}

// A signature changes the bar it starts, and events read after it in that bar's span go by
// the bar's new length.
TEST_F(MidiFileReaderTest, EventsAfterASignatureGoByTheNewBarLength) {
  // 480 per quarter: a note opens bar 1 (1920), a 2/4 signature there makes the bar end at
  // 2880, and a note at 3000 then stands in bar 2 at 120.
  ASSERT_TRUE(Read(Smf(0, 480,
                       {Cat({Vlq(1920), {0x90, 60, 64}, Vlq(0), {0xFF, 0x58, 0x04, 0x02, 0x02, 0x18, 0x08}, Vlq(80),
                             {0x80, 60, 0}, Vlq(1000), {0x90, 62, 64}, Vlq(100), {0x80, 62, 0}})})));
  CMidiSystem* bar1 = song().GetPart(0)->GetFirstSystem()->GetNext();
  ASSERT_NE(bar1, nullptr);
  EXPECT_EQ(bar1->GetNumerator(), 2);
  ASSERT_NE(bar1->GetNext(), nullptr);
  EXPECT_EQ(bar1->GetNext()->GetStartTicks(), 2880);
  const std::vector<CMidiNote*> notes = NotesOf(song().GetPart(0)->GetConductorTrack());
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1]->GetPitch(), 62);
  EXPECT_EQ(notes[1]->GetSystem(), bar1->GetNext());
  EXPECT_EQ(notes[1]->GetTime(), 120);
  EXPECT_EQ(notes[1]->GetDuration(), 100);
}

TEST_F(MidiFileReaderTest, RefusesBarsWithoutTicks) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Read(Smf(0, 96, {{0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08, 0x10, 0x90, 60, 1}})));
  EXPECT_EQ(reader->GetErrorText(), "File corrupted");
  // 1/128 beats at one tick per quarter make bars of no ticks.
  EXPECT_FALSE(Read(Smf(0, 1, {{0x00, 0xFF, 0x58, 0x04, 0x01, 0x07, 0x18, 0x08, 0x10, 0x90, 60, 1}})));
  EXPECT_EQ(song().GetPartCount(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(MidiFileReaderTest, EveryProgramOfAChannelGetsAnInstrument) {
  ASSERT_TRUE(Read(Smf(0, 96, {{0x00, 0xC0, 5, 0x00, 0x90, 60, 64, 0x00, 0xC0, 5, 0x00, 0x90, 62, 64,
                                0x00, 0xC0, 7, 0x00, 0x90, 64, 64, 0x00, 0x99, 36, 64}})));
  auto notes = NotesOf(TrackOf(0, 0));
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0]->GetInstrument(), notes[1]->GetInstrument());
  EXPECT_NE(notes[1]->GetInstrument(), notes[2]->GetInstrument());
  EXPECT_EQ(notes[0]->GetInstrument()->GetProgram(), 5);
  EXPECT_EQ(notes[2]->GetInstrument()->GetProgram(), 7);
  EXPECT_TRUE(notes[3]->GetInstrument()->IsPercussion());
  // The channel's first instrument (program 0, made for the first program change) stays
  // in the list without users.
  EXPECT_EQ(s.document.instruments.GetCount(), 4u);
}

TEST_F(MidiFileReaderTest, EndOfTrackClosesOpenNotes) {
  ASSERT_TRUE(Read(Cat({Header(0, 1, 96), Track({0x00, 0x90, 60, 77}, 40)})));
  auto notes = NotesOf(TrackOf(0, 0));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->GetTiedDuration(0), 40);
  EXPECT_EQ(notes[0]->GetReleaseVelocity(), 77);
  ASSERT_NE(TrackOf(0, 0)->GetEndOfTrack(), nullptr);
  EXPECT_EQ(TrackOf(0, 0)->GetEndOfTrack()->GetAbsoluteTime(), 40);
}

TEST_F(MidiFileReaderTest, SmpteFilesGetTicksPerQuarter) {
  ASSERT_TRUE(Read(Smf(0, 0xE728, {{0x00, 0x90, 60, 64, 0x83, 0x68, 0x80, 60, 0}})));
  EXPECT_EQ(song().GetDivision(), 1000);
  ASSERT_NE(song().GetTempoEvent(), nullptr);
  EXPECT_EQ(song().GetTempoEvent()->GetMicroseconds(), 1000000);
  EXPECT_EQ(NotesOf(TrackOf(0, 0))[0]->GetTiedDuration(0), 488);
}


TEST_F(MidiFileReaderTest, ReadsCorpusFilesWithTheirNoteCounts) {
  // Note counts per track from the corpus summaries (computed independently).
  const struct {
    const char* file;
    std::vector<int> notes;
    int division;
  } cases[] = {
      {"train_filled_with_cash-format0.mid", {941}, 192},
      {"lilypond-61a-Lyrics.mid", {0, 11, 0}, 384},
      {"moo_redfarn.mid", {0, 1165, 1456}, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(ReadPath(TestDataDir() / "midi" / c.file)) << reader->GetOpenErrorMessage();
    EXPECT_EQ(song().GetDivision(), c.division);
    EXPECT_EQ(ModelNotesPerTrack(song()), c.notes);
  }
}
