/*
 * Checks how a drum pattern is built, read from bytes, played measure by measure and saved.
 * StyleBytes serializes a real pattern and then overwrites its header fields, so that header and
 * hits can disagree on purpose. Playing goes through SetRange, BeginBar and repeated NextHit calls
 * until null comes back. The later tests go through style files: they remove what they save in the
 * user folder, and an environment variable selects the program's data folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/FileHelpers.h"
#include "support/TestEnv.h"
#include "tools/drums/DrumPattern.h"

namespace fs = std::filesystem;
using namespace drums;

namespace {

DrumHit Hit(int bar, int beat, int fraction = 0, int key = 36, int duration = 250, int velocity = 100) {
  DrumHit h;
  h.bar = static_cast<uint16_t>(bar);
  h.beat = static_cast<uint8_t>(beat);
  h.beatFraction = static_cast<uint16_t>(fraction);
  h.key = static_cast<uint8_t>(key);
  h.duration = static_cast<uint16_t>(duration);
  h.velocity = static_cast<uint8_t>(velocity);
  return h;
}

// The bytes of a style file with the header values given and the hits appended as stored.
std::string StyleBytes(const char* tag, int beats, int bars, uint32_t count, const std::vector<DrumHit>& hits) {
  // Header numbers are stored low byte first: beats at 7, bars at 9 and the 32-bit hit count at
  // 11, which makes a 15-byte header. A count of 0x80000000 thus becomes the bytes 00 00 00 80.
  CDrumPattern p;
  for (const DrumHit& h : hits) p.AddHit(h);
  std::string bytes = p.ToBytes();
  bytes.replace(0, 4, tag, 4);
  bytes[7] = static_cast<char>(beats);
  bytes[8] = 0;
  bytes[9] = static_cast<char>(bars);
  bytes[10] = 0;
  for (int i = 0; i < 4; ++i) bytes[11 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  return bytes;
}

// The header claims 4 beats and 1 bar, but a hit in bar 3 needs 4 bars and a hit on beat 5 needs 6
// beats, so the larger values win.
TEST(DrumPattern, HitsWidenTheBarAndBeatCounts) {
  CDrumPattern p;
  ASSERT_TRUE(p.FromBytes(StyleBytes("KVDP", 4, 1, 4, {Hit(0, 0), Hit(3, 1), Hit(1, 5), Hit(2, 2)}), true));
  EXPECT_EQ(p.GetBarCount(), 4);
  EXPECT_EQ(p.GetBeatsPerBar(), 6);
  EXPECT_EQ(p.GetHits().size(), 4u);
}

TEST(DrumPattern, MeasuresPlayTheirPatternBar) {
  CDrumPattern p;
  p.AddHit(Hit(0, 0, 0, 36));
  p.AddHit(Hit(1, 0, 0, 38));
  p.AddHit(Hit(1, 2, 0, 42));
  // The hits reach only bar 1; bars 2 and 3 are added empty and still count when the pattern
  // repeats.
  p.EnsureBarCount(4);
  p.SetRange(10, kToEnd);
  // The pattern bar is the distance from the range's start modulo the bar count: (15 - 10) % 4 =
  // 1.
  p.BeginBar(15);  // pattern bar 1
  const DrumHit* a = p.NextHit();
  const DrumHit* b = p.NextHit();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->key, 38);
  EXPECT_EQ(b->key, 42);
  EXPECT_EQ(p.NextHit(), nullptr);
  p.BeginBar(14);  // pattern bar 0
  EXPECT_EQ(p.NextHit()->key, 36);
  p.BeginBar(17);  // bar 3: no hits
  EXPECT_EQ(p.NextHit(), nullptr);
}

TEST(DrumPattern, HitTiming) {
  const DrumHit h = Hit(0, 2, 500, 36, 250);
  // A beat is 1920 / 4 = 480 ticks and fractions are thousandths of a beat: 2 * 480 + 500 * 480 /
  // 1000 = 1200. The duration of 250 gives 120 ticks in the same way.
  EXPECT_EQ(GetHitStartTicks(h, 1920, 4), 1200);
  EXPECT_EQ(GetHitDurationTicks(h, 1920, 4), 120);
  // A duration of zero still sounds for one tick.
  EXPECT_EQ(GetHitDurationTicks(Hit(0, 0, 0, 36, 0), 1920, 4), 1);
  DrumHit set;
  SetHitTiming(set, 1200, 120, 1920, 4);
  EXPECT_EQ(set.beat, 2);
  EXPECT_EQ(set.beatFraction, 500);
  EXPECT_EQ(set.duration, 250);
  // No ticks per beat: nothing to place.
  EXPECT_EQ(GetHitStartTicks(h, 3, 4), 0);
}

TEST(DrumPattern, NamesAndRangeTexts) {
  CDrumPattern p;
  // The name ends at the first dot, not at the last one.
  p.SetNameFromFileName("Rock.slow.kvd");
  EXPECT_EQ(p.GetName(), "Rock");
  EXPECT_EQ(p.FormatRange(), "  1 - ...\tRock");
  // Ranges are kept zero-based and shown one-based, so 3..7 reads as 4 - 8.
  p.SetRange(3, 7);
  EXPECT_EQ(p.FormatRange(), "  4 - 8  \tRock");
  for (const char* bad : {"../x", "a/b", "a\\b", ".hidden", "", "tab\there"}) EXPECT_FALSE(IsValidStyleName(bad)) << bad;
  EXPECT_TRUE(IsValidStyleName("moo beat"));
  EXPECT_EQ(GetDrumStyleKindName(23), "Waltz");
  EXPECT_EQ(GetDrumStyleKindName(24), "Unknown");
}

TEST(DrumPattern, SaveAndLoadThroughTheUserFolder) {
  CDrumPattern p;
  p.SetName("test beat");
  p.SetStyleKind(16);
  p.AddHit(Hit(0, 0, 0, 36));
  p.AddHit(Hit(1, 3, 250, 42, 100, 64));
  ASSERT_TRUE(p.Save());
  EXPECT_TRUE(DrumStyleFileExists(p));
  CDrumPattern read;
  read.SetName("test beat");
  ASSERT_TRUE(read.Load(true));
  EXPECT_EQ(read, p);
  fs::remove(MakeDrumStylePath("test beat", false, true));

  // Names that would leave the folder are refused and written nowhere.
  for (const char* bad : {"../x", "a/b"}) {
    CDrumPattern q = p;
    q.SetName(bad);
    EXPECT_FALSE(q.Save()) << bad;
    EXPECT_FALSE(DrumStyleFileExists(q));
  }
  // A name of "../x" could have put its file here, one folder up.
  EXPECT_FALSE(fs::exists(fs::path(MakeUserDataPath("x.kvd"))));

  // A missing style reads as silence; so does silence itself.
  CDrumPattern missing;
  missing.SetName("no such style");
  EXPECT_TRUE(missing.Load(true));
  EXPECT_FALSE(missing.HasHits());
}

// A false result does not mean an empty pattern: with the huge count the two hits present are
// kept, and the one in bar 1 widens the bars to 2. A wrong tag or a bad header leaves no hits and
// counts of 1. Zero counts in an otherwise good header are raised to 1.
TEST(DrumPattern, DamagedFilesReadNoFurtherThanTheirBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    size_t hits;
    int bars;
    int beats;
  } cases[] = {
      {"huge count", StyleBytes("KVDP", 4, 1, 0x80000000u, {Hit(0, 1), Hit(1, 2)}), false, 2, 2, 4},
      {"zero bars and beats", StyleBytes("KVDP", 0, 0, 1, {Hit(0, 0)}), true, 1, 1, 1},
      {"zero bars, no hits", StyleBytes("KVDP", 0, 0, 0, {}), true, 0, 1, 1},
      {"wrong tag", StyleBytes("XXXX", 4, 1, 1, {Hit(0, 0)}), false, 0, 1, 1},
      {"header cut", std::string("KVDP\x01\x00\x00", 7), false, 0, 1, 1},
      {"newer version", std::string("KVDP\x02\x00", 6) + std::string(9, '\0'), false, 0, 1, 1},
  };
  for (const Case& c : cases) {
    CDrumPattern p;
    EXPECT_EQ(p.FromBytes(c.bytes, true), c.ok) << c.what;
    EXPECT_EQ(p.GetHits().size(), c.hits) << c.what;
    EXPECT_EQ(p.GetBarCount(), c.bars) << c.what;
    EXPECT_EQ(p.GetBeatsPerBar(), c.beats) << c.what;
  }
}

TEST(DrumPattern, ProgramStylesAndUserStylesOfTheSameName) {
  const char* oldDir = std::getenv("CANTORELLE_DATA_DIR");
  // The value is copied because setenv may invalidate the pointer from getenv; after this the
  // pointer serves only to tell unset from set.
  const std::string old = oldDir ? oldDir : "";
  setenv("CANTORELLE_DATA_DIR", cant::test::BuildShareDir().c_str(), 1);
  for (int kind = 0; kind < kStyleKindCount; ++kind) {
    for (const char* variant : {" Basic", " Fill"}) {
      CDrumPattern p;
      p.SetName(GetDrumStyleKindName(kind) + variant);
      ASSERT_TRUE(p.Load(true)) << p.GetName();
      EXPECT_TRUE(p.HasHits()) << p.GetName();
      EXPECT_EQ(p.GetStyleKind(), kind);
      EXPECT_EQ(p.GetBeatsPerBar(), kind == 23 ? 3 : 4) << p.GetName();
    }
  }
  // The user's style has a single hit on key 81, so the size and the key prove that the user's
  // file is preferred to the program's style of the same name.
  CDrumPattern mine;
  mine.SetName("Rock Basic");
  mine.AddHit(Hit(0, 0, 0, 81));
  ASSERT_TRUE(mine.Save());
  CDrumPattern read;
  read.SetName("Rock Basic");
  ASSERT_TRUE(read.Load(true));
  ASSERT_EQ(read.GetHits().size(), 1u);
  EXPECT_EQ(read.GetHits()[0].key, 81);
  fs::remove(MakeDrumStylePath("Rock Basic", false, true));
  if (oldDir)
    setenv("CANTORELLE_DATA_DIR", old.c_str(), 1);
  else
    unsetenv("CANTORELLE_DATA_DIR");
}

}  // namespace
