/*
 * Checks that settings written through the profile functions come back unchanged, as integers,
 * text or bytes, and reach the file on disk before the call returns. The fixture gives each test
 * its own file, whose path lets a test read or replace the raw text behind the functions' back.
 * The last two tests add threads and nested passes, and expect the same results as plain single
 * calls.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { m_path = cant::test::UseFreshProfile(); }
  std::filesystem::path m_path;
};

TEST_F(Profile, MissingEntriesGiveTheDefault) {
  EXPECT_EQ(cant::GetProfileInt("Settings", "92", 17), 17);
  EXPECT_EQ(cant::GetProfileString("Settings", "93", "dflt"), "dflt");
  EXPECT_FALSE(cant::GetProfileBinary("Settings", "94").has_value());
  // The reads above with a default must not have created the entry.
  EXPECT_FALSE(cant::HasProfileEntry("Settings", "92"));
}

TEST_F(Profile, WritesReachTheFileAtOnce) {
  ASSERT_TRUE(cant::WriteProfileInt("Settings", "92", 7));
  // The value ends in a two-byte UTF-8 character, so it also shows that text outside ASCII
  // survives.
  ASSERT_TRUE(cant::WriteProfileString("Midi Devs", "OutDevNames", "Synth \xC3\xA9"));
  const std::string text = cant::test::ReadFileBytes(m_path);
  EXPECT_NE(text.find("[Settings]"), std::string::npos) << text;
  EXPECT_NE(text.find("92=7"), std::string::npos) << text;
  EXPECT_EQ(cant::GetProfileString("Midi Devs", "OutDevNames", ""), "Synth \xC3\xA9");
}

TEST_F(Profile, IntegersKeepTheir32BitPattern) {
  cant::WriteProfileInt("Settings", "a", -25);
  // All 32 bits set is -1 as an int; casting the result back to unsigned must give 0xFFFFFFFF
  // again.
  cant::WriteProfileInt("Settings", "b", static_cast<int>(0xFFFFFFFFu));
  EXPECT_EQ(cant::GetProfileInt("Settings", "a", 0), -25);
  EXPECT_EQ(static_cast<uint32_t>(cant::GetProfileInt("Settings", "b", 0)), 0xFFFFFFFFu);
  // A number written by hand as unsigned is read as its bit pattern; text is no number.
  cant::test::WriteFileBytes(m_path, "[Settings]\nc=4294967295\nd=abc\n");
  // The file was replaced directly after earlier reads, so this also needs the new content to be
  // noticed. 4294967295 is 2^32 - 1, the bit pattern of -1.
  EXPECT_EQ(cant::GetProfileInt("Settings", "c", 0), -1);
  EXPECT_EQ(cant::GetProfileInt("Settings", "d", 5), 5);
}

TEST_F(Profile, BinaryEntriesRoundTrip) {
  // The zero byte comes first, so code that treated the data as a C string would lose everything.
  const unsigned char bytes[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
  ASSERT_TRUE(cant::WriteProfileBinary("ControlBars", "Palettes", bytes, sizeof bytes));
  auto back = cant::GetProfileBinary("ControlBars", "Palettes");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

TEST_F(Profile, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Thread t writes keys t * 10 to t * 10 + 9, so thread 2 with i = 3 writes "k23". No two
      // threads share a key, only the file: a writer saving an outdated copy would drop another's
      // entry, which then reads as -1 below.
      for (int i = 0; i < 10; ++i) cant::WriteProfileInt("Settings", "k" + std::to_string(t * 10 + i), i);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(cant::GetProfileInt("Settings", "k" + std::to_string(t * 10 + i), -1), i);
}

TEST_F(Profile, APassSharesOneStoreAndReadsAndWritesAsWithout) {
  cant::test::WriteFileBytes(m_path, "[Settings]\n1=5\nname=abc\n");
  {
    cant::ProfilePass pass;
    EXPECT_EQ(cant::GetProfileInt("Settings", "1", 0), 5);
    EXPECT_EQ(cant::GetProfileString("Settings", "name", ""), "abc");
    // Reading the missing entry first makes sure that a remembered absence does not hide the write
    // that follows.
    EXPECT_EQ(cant::GetProfileInt("Settings", "2", 9), 9);
    ASSERT_TRUE(cant::WriteProfileInt("Settings", "2", 7));
    {
      // The inner pass ends before the outer one, which must go on working afterwards.
      cant::ProfilePass nested;
      ASSERT_TRUE(cant::WriteProfileString("Settings", "name", "xyz"));
    }
    // Writes reach the file before their call returns, in a pass as outside one.
    const std::string text = cant::test::ReadFileBytes(m_path);
    EXPECT_NE(text.find("2=7"), std::string::npos) << text;
    EXPECT_NE(text.find("name=xyz"), std::string::npos) << text;
    EXPECT_EQ(cant::GetProfileInt("Settings", "2", 0), 7);
    ASSERT_TRUE(cant::RemoveProfileEntry("Settings", "1"));
    EXPECT_FALSE(cant::HasProfileEntry("Settings", "1"));
    // Another thread, outside any pass, writes; the pass reads what it wrote.
    std::thread other([] { cant::WriteProfileInt("Settings", "3", 11); });
    // Joining first makes the order certain: the other thread's write is complete before the pass
    // reads it.
    other.join();
    EXPECT_EQ(cant::GetProfileInt("Settings", "3", 0), 11);
  }
  // After the pass the file holds everything.
  EXPECT_EQ(cant::GetProfileInt("Settings", "1", -1), -1);
  EXPECT_EQ(cant::GetProfileInt("Settings", "2", 0), 7);
  EXPECT_EQ(cant::GetProfileInt("Settings", "3", 0), 11);
  EXPECT_EQ(cant::GetProfileString("Settings", "name", ""), "xyz");
}

}  // namespace
