// The byte layer over real files: the shared corpus with its independent summaries, the
// songs of the openttd-openmsx package checked against midicsv's decoding, and files that
// abc2midi and csvmidi write while the test runs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "RealFiles.h"
#include "midi/file/SmfParser.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
namespace smf = cant::smf;
using namespace cant::test;

namespace {

// The byte buffer stays beside the parsed file because events hold their payloads as offsets and
// lengths into it; it must outlive any use of `file.Data`.
struct ParsedFile {
  std::string bytes;
  smf::File file;
  smf::Result result;
};

// Returns the result unchecked, so each caller asserts `result.ok` before it reads `file`.
ParsedFile ParsePath(const fs::path& path) {
  ParsedFile p;
  p.bytes = cant::test::ReadFileBytes(path);
  p.result = smf::Parse(reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(), p.file);
  return p;
}

// Counts note starts only, since releases are events of kind NoteEnd. The vector has one entry for
// each track, zero included, so a tempo-only track keeps its place when the counts are compared by
// index.
std::vector<int> NotesPerTrack(const smf::File& f) {
  std::vector<int> counts(f.tracks.size(), 0);
  for (const smf::Event& e : f.events)
    if (e.kind == smf::EventKind::Note) ++counts[e.track];
  return counts;
}

}  // namespace

TEST(SmfRealFiles, MatchCorpusSummaries) {
  const fs::path dir = cant::test::TestDataDir() / "midi";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Each JSON file except the index describes one MIDI file, named by its "file" field.
    if (entry.path().extension() != ".json" || entry.path().filename() == "index.json") continue;
    const std::string text = cant::test::ReadFileBytes(entry.path());
    const QJsonObject summary = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<int>(text.size()))).object();
    const fs::path midi = dir / summary["file"].toString().toStdString();
    SCOPED_TRACE(midi.filename().string());
    ParsedFile p = ParsePath(midi);
    ASSERT_TRUE(p.result.ok) << p.result.errorId;
    EXPECT_EQ(p.result.warningId, 0u);
    EXPECT_EQ(p.file.format, summary["smf_format"].toInt());
    EXPECT_EQ(p.file.division, summary["division"].toInt());
    const QJsonArray tracks = summary["tracks"].toArray();
    // An assertion, not an expectation: the loop below indexes both track lists by the summary's
    // count.
    ASSERT_EQ(p.file.tracks.size(), static_cast<size_t>(tracks.size()));
    const std::vector<int> notes = NotesPerTrack(p.file);
    for (int i = 0; i < tracks.size(); ++i) {
      const QJsonObject t = tracks[i].toObject();
      EXPECT_EQ(notes[static_cast<size_t>(i)], t["note_on"].toInt()) << "track " << i;
      EXPECT_TRUE(p.file.tracks[static_cast<size_t>(i)].endOfTrackSeen);
      // The End of Track event counts as a track's last event, so this tick includes any silence
      // after the final note.
      EXPECT_EQ(p.file.tracks[static_cast<size_t>(i)].lastTime, t["end_tick"].toInt()) << "track " << i;
    }
    // Tuples of track, tick and tempo, compared as sequences: the merged order of the tempo events
    // has to match the summary too, not just their values.
    std::vector<std::tuple<int, int, int>> tempos, expectedTempos;
    for (const smf::Event& e : p.file.events) {
      // The length test keeps the three-byte read below inside the payload.
      if (e.kind == smf::EventKind::Meta && e.metaType == 0x51 && e.dataLength == 3) {
        const uint8_t* d = p.file.Data(e);
        // Big-endian microseconds per quarter note: 07 A1 20 gives 500000, which is 120 beats per
        // minute.
        tempos.emplace_back(e.track, e.time, d[0] << 16 | d[1] << 8 | d[2]);
      }
    }
    for (const auto& v : summary["tempo_events"].toArray()) {
      const QJsonObject t = v.toObject();
      expectedTempos.emplace_back(t["track"].toInt(), t["tick"].toInt(), t["usec_per_quarter"].toInt());
    }
    EXPECT_EQ(tempos, expectedTempos);
    ++checked;
  }
  // Makes an empty or incomplete corpus fail instead of passing with nothing compared. Adding or
  // removing a summary means changing this number.
  EXPECT_EQ(checked, 8);
}

TEST(SmfRealFiles, OpenmsxSongsMatchMidicsv) {
  const std::vector<fs::path> files = OpenmsxFiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx is not installed";
  // Missing songs skip the test, but songs without midicsv fail it.
  ASSERT_TRUE(HaveTool("midicsv"));
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    ParsedFile p = ParsePath(path);
    ASSERT_TRUE(p.result.ok) << p.result.errorId;
    EXPECT_EQ(p.file.format, 1);
    const std::vector<int> notes = NotesPerTrack(p.file);
    EXPECT_EQ(notes, MidicsvNotesPerTrack(path, static_cast<int>(p.file.tracks.size())));
    for (const smf::Event& e : p.file.events) {
      if (e.kind == smf::EventKind::Note) { ASSERT_TRUE(e.closed); }
    }
  }
}

TEST(SmfRealFiles, ReadsWhatAbc2midiWrites) {
  if (!HaveTool("abc2midi") || !HaveTool("midicsv")) GTEST_SKIP() << "abcmidi or midicsv missing";
  const fs::path dir = cant::test::MakeTempDir("abc");
  cant::test::WriteFileBytes(dir / "tune.abc",
                             "X:1\nT:Scale\nM:3/4\nL:1/8\nQ:1/4=100\nK:D\n"
                             "V:1\nDEFG ABcd|e2 f2 g2|(3abc' d'6|]\n"
                             "V:2\nD,6|A,,6|D,2 F,2 A,2|]\n");
  RunCommand("cd '" + dir.string() + "' && abc2midi tune.abc -o tune.mid >/dev/null 2>&1");
  // The command's output is discarded, so a failed conversion first shows here.
  ASSERT_TRUE(fs::exists(dir / "tune.mid"));
  ParsedFile p = ParsePath(dir / "tune.mid");
  ASSERT_TRUE(p.result.ok) << p.result.errorId;
  EXPECT_EQ(p.file.format, 1);
  const std::vector<int> notes = NotesPerTrack(p.file);
  EXPECT_EQ(notes, MidicsvNotesPerTrack(dir / "tune.mid", static_cast<int>(p.file.tracks.size())));
  int total = 0;
  for (int n : notes) total += n;
  // Voice 1 has 8 + 3 notes in its first two bars, then a triplet and one long note, 15 in all;
  // voice 2 has 1 + 1 + 3 = 5.
  EXPECT_EQ(total, 15 + 5);
}

TEST(SmfRealFiles, ReadsFormatZeroAndTwoFromCsvmidi) {
  if (!HaveTool("csvmidi")) GTEST_SKIP() << "midicsv missing";
  const fs::path dir = cant::test::MakeTempDir("csv");
  for (int format : {0, 2}) {
    SCOPED_TRACE(format);
    std::ostringstream csv;
    // Format 0 holds a single track; format 2 gets three, each with its own tempo and channel.
    const int tracks = format == 0 ? 1 : 3;
    csv << "0, 0, Header, " << format << ", " << tracks << ", 480\n";
    for (int t = 1; t <= tracks; ++t) {
      csv << t << ", 0, Start_track\n";
      csv << t << ", 0, Tempo, 600000\n";
      // Track t gets t + 2 notes, so the three tracks of format 2 hold 3, 4 and 5 and a mix-up
      // between them shows in the counts.
      for (int i = 0; i < t + 2; ++i) {
        csv << t << ", " << i * 480 << ", Note_on_c, " << t - 1 << ", " << 60 + i << ", 90\n";
        csv << t << ", " << i * 480 + 240 << ", Note_off_c, " << t - 1 << ", " << 60 + i << ", 0\n";
      }
      // One beat after the last note starts: track 3 has its last note at 1920 to 2160 and ends at
      // 2400.
      csv << t << ", " << (t + 2) * 480 << ", End_track\n";
    }
    csv << "0, 0, End_of_file\n";
    cant::test::WriteFileBytes(dir / "in.csv", csv.str());
    // The CSV is overwritten on each pass, while the outputs stay apart as f0.mid and f2.mid.
    const fs::path out = dir / ("f" + std::to_string(format) + ".mid");
    RunCommand("csvmidi '" + (dir / "in.csv").string() + "' '" + out.string() + "'");
    ParsedFile p = ParsePath(out);
    ASSERT_TRUE(p.result.ok) << p.result.errorId;
    EXPECT_EQ(p.file.format, format);
    EXPECT_EQ(p.file.division, 480);
    std::vector<int> expected;
    for (int t = 1; t <= tracks; ++t) expected.push_back(t + 2);
    EXPECT_EQ(NotesPerTrack(p.file), expected);
    for (const smf::Event& e : p.file.events) {
      // Each note is released 240 ticks after it starts, half of the 480-tick quarter note.
      if (e.kind == smf::EventKind::Note) { EXPECT_EQ(e.duration, 240); }
    }
  }
}
