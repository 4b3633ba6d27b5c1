// The guitar chord library: name and diagram order, variants, the library files of every
// version (and damaged ones), the default-library fallbacks and the generated chord data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/TestEnv.h"
#include "tools/BuiltInChords.h"
#include "tools/GuchLibrary.h"

namespace fs = std::filesystem;
using cant::test::MakeTempDir;
using cant::test::ReadFileBytes;
using cant::test::WriteFileBytes;

namespace {

// Goes through SetNameParts with a null quality and then writes the quality text straight into the
// record, so Chord(1, "maj") and Chord(1, "") really hold different bytes and the comparison has
// to make them equal.
CGuitarChunkData Chord(uint8_t root, const char* quality = "", const char* extension = "", const char* added = "") {
  CGuitarChordChunk chunk;
  chunk.SetNameParts(root, 0, nullptr, extension, added);
  CGuitarChunkData data = chunk.GetData();
  SetTextField(data.quality, quality);  // as entered, not in its long form
  return data;
}

// Lowest byte first whatever the host's byte order: 3 becomes the bytes 3, 0, 0, 0.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// Twelve bytes: tag, version, record count. The tag is copied as exactly four characters without
// its terminator, so a shorter literal must not be passed.
std::string Header(const char* tag, uint32_t version, uint32_t count) { return std::string(tag, 4) + U32(version) + U32(count); }

std::string RecordBytes(const CGuitarChunkData& chord) {
  std::string s(kChordRecordSize, '\0');
  ChordRecordToBytes(chord, reinterpret_cast<uint8_t*>(s.data()));
  return s;
}

// Records the messages the library gives while it lives.
class MessageLog {
 public:
  // The notifier is shared by all libraries and this lambda keeps the log's address, so the log
  // must stay where it was built until the destructor puts the previous notifier back.
  MessageLog() {
    m_previous = CGuchLibrary::SetNotifier([this](uint32_t id, const std::string& text) {
      ids.push_back(id);
      texts.push_back(text);
    });
  }
  ~MessageLog() { CGuchLibrary::SetNotifier(m_previous); }
  std::vector<uint32_t> ids;
  std::vector<std::string> texts;

 private:
  CGuchLibrary::Notifier m_previous;
};

// Sets an environment variable for one scope. Only the pointer to the name is kept, so pass a
// literal or something else that outlives the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::string m_old;
  // Tells a variable that was set to an empty text from one that was not set at all; the first is
  // restored, the second is unset again.
  bool m_had = false;
};

}  // namespace

TEST(ChordLibrary, NamesCompareWithAPlainTriadWithOrWithoutMaj) {
  EXPECT_EQ(CompareChordNames(Chord(1, "maj"), Chord(1, "")), 0);
  EXPECT_EQ(CompareChordNames(Chord(1, "M"), Chord(1, "")), 0);
  // The "maj" is ignored for the bare triad only: with a 7 or a sus4 behind it, it makes another
  // name.
  EXPECT_NE(CompareChordNames(Chord(1, "maj", "7"), Chord(1, "", "7")), 0);
  EXPECT_NE(CompareChordNames(Chord(1, "maj", "", "sus4"), Chord(1, "", "", "sus4")), 0);
  // Short and long quality forms are one name; added tones ignore case.
  EXPECT_EQ(CompareChordNames(Chord(1, "m", "7"), Chord(1, "min", "7")), 0);
  EXPECT_EQ(CompareChordNames(Chord(1, "", "", "SUS4"), Chord(1, "", "", "sus4")), 0);
  CGuitarChunkData over = Chord(1), under = Chord(1);
  // The same root with a bass note sorts after the chord without one.
  over.bass = 0x05;
  EXPECT_GT(CompareChordNames(over, under), 0);
}

TEST(ChordLibrary, RootsSortPlainThenSharpThenFlat) {
  // The low bits hold the note and the high ones the accidental, 0x40 for sharp and 0x80 for flat,
  // so 0x41 is C sharp and 0x82 is D flat.
  const uint8_t cSharp = 0x41, cFlat = 0x81, dFlat = 0x82;
  for (uint8_t plain = 1; plain <= 7; ++plain) {
    EXPECT_GT(CompareChordAccidentals(cSharp, plain), 0) << int(plain);
    EXPECT_LT(CompareChordAccidentals(plain, cFlat), 0) << int(plain);
  }
  EXPECT_LT(CompareChordAccidentals(cSharp, cFlat), 0);
  EXPECT_GT(CompareChordAccidentals(dFlat, 0x02), 0);
  EXPECT_GT(CompareChordAccidentals(dFlat, 0x42), 0);

  CGuchLibrary library;
  // Added in exactly the reverse of the expected order, so an order left as entered cannot pass.
  for (uint8_t root : {dFlat, cFlat, uint8_t(0x42), cSharp, uint8_t(0x02), uint8_t(0x01)}) library.AddChord(Chord(root));
  library.Sort();
  std::vector<int> order;
  for (const CGuitarChunkData& c : library.Records()) order.push_back(c.root);
  EXPECT_EQ(order, (std::vector<int>{0x01, 0x02, 0x41, 0x42, 0x81, 0x82}));
}

TEST(ChordLibrary, PrimaryRecordsSortFirstThenDiagrams) {
  CGuchLibrary library;
  CGuitarChunkData high = Chord(5), low = Chord(5), primary = Chord(5);
  high.baseFret = 5;
  low.baseFret = 1;
  // 0x83 is the primary bit 0x80 over base fret 3. It has to come before base fret 1, which shows
  // that the bit outranks the fret; the other two then follow by fret, 1 before 5.
  primary.baseFret = 0x83;
  library.AddChord(high);
  library.AddChord(low);
  library.AddChord(primary);
  library.Sort();
  EXPECT_EQ(library.Records()[0].baseFret, 0x83);
  EXPECT_EQ(library.Records()[1].baseFret, 1);
  EXPECT_EQ(library.Records()[2].baseFret, 5);
}

TEST(ChordLibrary, VariantsFindingAndPrimary) {
  CGuchLibrary library;
  CGuitarChunkData g1 = Chord(5), g2 = Chord(5), g3 = Chord(5), a = Chord(6);
  g2.baseFret = 3;
  g3.baseFret = 10;
  for (const CGuitarChunkData& c : {a, g1, g2, g3}) library.AddChord(c);

  // CountVariants takes a library index and overwrites it with the zero-based place among the
  // records of that name. Index 2 is the second of the three Gs, so 3 is returned and the index
  // becomes 1; an index past the end gives 0 and -1.
  int32_t index = 2;  // the second G
  EXPECT_EQ(library.CountVariants(index), 3);
  EXPECT_EQ(index, 1);
  index = 9;
  EXPECT_EQ(library.CountVariants(index), 0);
  EXPECT_EQ(index, -1);

  CGuitarChordChunk symbol;
  symbol.SetData(g2);
  // FindChord goes by name from the given start, so the symbol holding g2 finds g1 at index 1
  // first. FindExact below compares the diagram too and gives 2.
  EXPECT_EQ(library.FindChord(&symbol, 0), 1);
  EXPECT_EQ(library.FindChord(&symbol, 2), 2);
  EXPECT_EQ(library.FindChord(&symbol, 4), -1);
  EXPECT_EQ(library.FindChord(nullptr, 0), -1);
  EXPECT_EQ(library.FindExact(symbol), 2);

  // Making record 3 primary turns its base fret 10 (0x0A) into 0x8A, and the other Gs must be
  // without the bit, as a name has one primary record.
  EXPECT_EQ(library.SetPrimary(3), 3);
  EXPECT_EQ(library.Records()[3].baseFret, 0x8A);
  EXPECT_EQ(library.Records()[1].baseFret & 0x80, 0);
  EXPECT_EQ(library.Records()[0].baseFret & 0x80, 0);  // another name keeps its bit

  // Out of range: nothing copied or changed.
  CGuitarChordChunk out;
  // Filled with a known chord first, so that a failed GetChord that wrote to it would show.
  out.SetData(a);
  EXPECT_EQ(library.GetChord(4, out), -1);
  EXPECT_EQ(out.GetData(), a);
  EXPECT_EQ(library.SetChord(-1, out), -1);
  EXPECT_EQ(library.GetChord(2, out), 2);
  EXPECT_EQ(out.GetData(), g2);
}

TEST(ChordLibrary, VersionOneRecordsMoveTheirBarresUpARow) {
  CGuitarChunkData chord = Chord(1);
  // The row is the second hex digit: a version 1 load turns 0x3293 into 0x3193, while version 2
  // keeps it. The next string has the same row digit but a leading 0, so it stays as it is.
  chord.strings[0] = 0x3293;  // a barre at row 2 in the old count
  chord.strings[1] = 0x0213;  // no barre starts here
  chord.strings[6] = 0x0293;  // beyond the six strings: not a string of this chord
  // In versions 1 and 2 each record follows 14 other bytes. Two copies are written and the second
  // is checked, so a wrong step between records would be noticed.
  const std::string record = std::string(14, 'x') + RecordBytes(chord);
  const fs::path dir = MakeTempDir("v1");
  for (uint32_t version : {1u, 2u}) {
    const fs::path file = dir / ("v" + std::to_string(version) + ".GCL");
    WriteFileBytes(file, Header("glib", version, 2) + record + record);
    CGuchLibrary library;
    ASSERT_EQ(library.Load(file.string()), 2);
    EXPECT_EQ(library.Records()[1].strings[0], version == 1 ? 0x3193 : 0x3293);
    EXPECT_EQ(library.Records()[1].strings[1], 0x0213);
    EXPECT_EQ(library.Records()[1].strings[6], 0x0293);
  }
}

TEST(ChordLibrary, SavedLibraryReadsBackByteForByte) {
  CGuchLibrary library;
  ASSERT_EQ(library.LoadProgramDefault(), 570);
  const fs::path dir = MakeTempDir("save");
  const std::string first = (dir / "a.GCL").string(), second = (dir / "b.GCL").string();
  EXPECT_EQ(library.Save(first), 0);
  CGuchLibrary again;
  ASSERT_EQ(again.Load(first), 570);
  EXPECT_EQ(again.Records(), library.Records());
  EXPECT_EQ(again.Save(second), 0);
  EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
  // The shipped file must be in the very form Save writes, not merely load to the same records.
  EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(cant::test::BuildShareDir() / "chords.dat"));
}

TEST(ChordLibrary, ForeignOrNewerFilesGiveTheBuiltInList) {
  MessageLog log;
  const fs::path dir = MakeTempDir("tag");
  // One header has a version above 3, the other the right version under a tag in capitals; the tag
  // is case-sensitive.
  for (const std::string& header : {Header("glib", 4, 0), Header("GLIB", 3, 0)}) {
    const fs::path file = dir / "odd.GCL";
    WriteFileBytes(file, header);
    CGuchLibrary library;
    // Here -1 does not mean an empty library: the built-in 570 chords are already in it.
    EXPECT_EQ(library.Load(file.string()), -1);
    EXPECT_EQ(library.GetChordCount(), 570);
  }
  ASSERT_EQ(log.ids, (std::vector<uint32_t>{161, 161}));
  EXPECT_EQ(log.texts[0],
            "This is not guitar chord library or its version is unsupported.\nDefault library will be loaded instead.");
}

TEST(ChordLibrary, DamagedFilesLoadNothingHarmful) {
  MessageLog log;
  const fs::path dir = MakeTempDir("bad");
  const std::string record = RecordBytes(Chord(2));
  struct Case {
    const char* name;
    std::string bytes;
    int32_t result;
  } cases[] = {
      {"empty", "", -1},
      {"short header", "glib", -1},
      {"huge count v3", Header("glib", 3, 2000000000), 0},
      {"huge count v1", Header("glib", 1, 2000000000), 0},
      {"truncated v3", Header("glib", 3, 3) + record + record + record.substr(0, 20), 0},
      {"count beyond 32 bits v3", Header("glib", 3, 0xFFFFFFFF) + record, 0},
      {"truncated v2 keeps whole records", Header("glib", 2, 3) + std::string(14, 0) + record + std::string(30, 0), 1},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "lib.GCL";
    WriteFileBytes(file, c.bytes);
    CGuchLibrary library;
    // A file without a full header must leave the library untouched, which only shows if something
    // was in it before.
    if (c.result < 0) library.AddChord(Chord(7));
    // A version 3 file shorter than its count gives no records at all, even with two whole ones
    // present; version 2 keeps those read before the cut.
    EXPECT_EQ(library.Load(file.string()), c.result) << c.name;
    if (c.result >= 0) {
      EXPECT_EQ(library.GetChordCount(), c.result) << c.name;
      // Nothing was sized by the claimed count.
      EXPECT_LE(library.Records().capacity() * kChordRecordSize, c.bytes.size()) << c.name;
    } else {
      EXPECT_EQ(library.GetChordCount(), 1) << c.name;  // left as it was
    }
  }
  // Damage is passed over silently, unlike a foreign tag or a newer version, which gives message
  // 161.
  EXPECT_TRUE(log.ids.empty());
  CGuchLibrary library;
  EXPECT_EQ(library.Load((dir / "missing.GCL").string()), -1);
}

TEST(ChordLibrary, DefaultLoadingPrefersTheUserLibraryEvenWhenEmpty) {
  MessageLog log;
  const fs::path user = MakeTempDir("user");
  ScopedEnv data("XDG_DATA_HOME", user.string());
  fs::create_directories(user / "Cantorelle");
  // A header with count 0 is a valid library the user has emptied, so the result is 0 and the
  // program's chords must not come back.
  WriteFileBytes(user / "Cantorelle" / "Cantorelle.GCL", Header("glib", 3, 0));
  CGuchLibrary library;
  EXPECT_EQ(library.LoadDefault(), 0);
  EXPECT_EQ(library.GetChordCount(), 0);

  // Without a user library the program's own comes in; without that too, message 160.
  fs::remove(user / "Cantorelle" / "Cantorelle.GCL");
  EXPECT_EQ(library.LoadDefault(), 570);
  {
    // The inner block limits this setting to one load, the only one of the three that gives a
    // message.
    ScopedEnv program("CANTORELLE_DATA_DIR", MakeTempDir("nodata").string());
    EXPECT_EQ(library.LoadDefault(), -1);
  }
  EXPECT_EQ(log.ids, std::vector<uint32_t>{160});
}

TEST(ChordLibrary, SavingKeepsAnUnreadableFileAndReportsFailures) {
  MessageLog log;
  const fs::path dir = MakeTempDir("keep");
  const fs::path file = dir / "Cantorelle.GCL";
  WriteFileBytes(file, "NOT A LIBRARY AT ALL");
  CGuchLibrary library;
  EXPECT_EQ(library.Load(file.string()), -1);
  // The load above failed but left the built-in list in the library. Saving over the unreadable
  // file first keeps its bytes under the added ".unreadable" ending, then writes the 570 chords.
  EXPECT_EQ(library.Save(file.string()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "Cantorelle.GCL.unreadable"), "NOT A LIBRARY AT ALL");
  CGuchLibrary again;
  EXPECT_EQ(again.Load(file.string()), 570);

  WriteFileBytes(dir / "plain", "x");
  const std::string blocked = (dir / "plain" / "x.GCL").string();  // a file where a folder should be
  EXPECT_EQ(library.Save(blocked), -1);
  // The first message came from the failed load, the second from the failed save, which must name
  // the path.
  ASSERT_EQ(log.texts.size(), 2u);
  EXPECT_NE(log.texts[1].find(blocked), std::string::npos) << log.texts[1];
}

TEST(ChordLibrary, GeneratedChordsComeInNamedPairsPrimaryFirst) {
  CGuchLibrary library;
  ASSERT_EQ(library.LoadBuiltIn(kBuiltInChordsId), 570);
  // An unknown id returns 0 and also empties the library, hence the second load before comparing.
  EXPECT_EQ(library.LoadBuiltIn(12345), 0);
  EXPECT_EQ(library.GetChordCount(), 0);
  library.LoadBuiltIn(kBuiltInChordsId);
  CGuchLibrary file;
  ASSERT_EQ(file.LoadProgramDefault(), 570);
  EXPECT_EQ(file.Records(), library.Records());
  // Steps by pairs: the even record is primary, the odd one its plain variant.
  for (int32_t i = 0; i < 570; i += 2) {
    const CGuitarChunkData& first = library.Records()[size_t(i)];
    const CGuitarChunkData& second = library.Records()[size_t(i + 1)];
    EXPECT_EQ(CompareChordNames(first, second), 0) << i;
    EXPECT_NE(first.baseFret & 0x80, 0) << i;
    EXPECT_EQ(second.baseFret & 0x80, 0) << i;
    EXPECT_EQ(first.grid, 0x65);
    // Goes in as a library index and comes back as the place in the pair, so 1 for each odd
    // record.
    int32_t place = i + 1;
    EXPECT_EQ(library.CountVariants(place), 2);
    EXPECT_EQ(place, 1);
  }
}
