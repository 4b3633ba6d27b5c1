/*
 * Checks a map that turns note codes into key numbers, held as five tables of 25 slots, 125 bytes
 * in all. A line count picks the table and a code the slot; FindValue goes the other way, from a
 * key to its code. The default tables are checked first because the later tests build on their
 * contents. AssignVoices changes the map for a set of used keys and returns the line count to use
 * with it. Reading depends on the stream's version, which must be set beforehand.
 */
#include "score/tree/StaffVoiceMap.h"

#include <gtest/gtest.h>

#include "base/RuzStream.h"

namespace {

// The code of slot 12. Codes rise by one per slot, so slot 0 is 557060 - 12 = 557048 and slot 24
// is 557072.
constexpr int32_t kMiddle = 557060;

TEST(StaffVoiceMap, NewMapHasTheDefaultTables) {
  CStaffVoiceMap map;
  EXPECT_EQ(map.GetValue(5, kMiddle), 49);
  EXPECT_EQ(map.GetValue(1, kMiddle), 49);
  EXPECT_EQ(map.GetValue(1, CStaffVoiceMap::kFirstCode), 0);  // slot 0 lies outside table 1
  EXPECT_EQ(map.GetValue(5, CStaffVoiceMap::kLastCode + 1), 0);
  EXPECT_EQ(map.GetValue(5, CStaffVoiceMap::kFirstCode - 1), 0);
  // Table k holds the five-line values in slots 12 - (2k + 2) .. 12 + (2k + 2).
  for (int kind = 1; kind <= 5; ++kind)
    for (int slot = 0; slot < 25; ++slot) {
      // Kind 1 reaches from slot 8 to 16, kind 3 from 4 to 20 and kind 5 over all of 0 to 24.
      const bool inside = slot >= 12 - (2 * kind + 2) && slot <= 12 + (2 * kind + 2);
      EXPECT_EQ(map.At(kind, slot), inside ? CStaffVoiceMap::DefaultFiveLineTable()[slot] : 0)
          << "table " << kind << " slot " << slot;
    }
  // The reader's default map is the same record.
  EXPECT_EQ(map.GetBytes(), RuzStreamReader::DefaultVoiceMap());
}

TEST(StaffVoiceMap, FindValue) {
  CStaffVoiceMap map;
  // Key 36 lies in slot 0, which table 5 covers and table 3 does not. A miss gives -1.
  EXPECT_EQ(map.FindValue(5, 36), 557048);
  EXPECT_EQ(map.FindValue(3, 36), -1);
  EXPECT_EQ(map.FindValue(5, 200), -1);
}

TEST(StaffVoiceMap, TableForLineCountsWrapsAndNeverLeavesTheRecord) {
  struct Case {
    int32_t lines, table;
  };
  // Positive counts wrap in fives: 6 gives (6 - 1) % 5 + 1 = 1. Zero and negative counts need
  // their own rule, since in C++ -7 % 5 is -2 and would lead outside the tables.
  for (const Case c : {Case{1, 1}, Case{5, 5}, Case{6, 1}, Case{10, 5}, Case{0, 5}, Case{-1, 5}, Case{-7, 5}})
    EXPECT_EQ(CStaffVoiceMap::TableForLines(c.lines), c.table) << c.lines;
  CStaffVoiceMap map;
  EXPECT_EQ(map.GetValue(-3, kMiddle), 49);
  // SetValue takes the code first and the line count second, the reverse of GetValue; both are
  // integers, so the compiler does not notice a mix-up.
  map.SetValue(kMiddle, -3, 50);
  EXPECT_EQ(map.At(5, 12), 50);
}

TEST(StaffVoiceMap, SetValueIgnoresCodesOutsideTheTable) {
  CStaffVoiceMap map;
  const CStaffVoiceMap before = map;
  map.SetValue(CStaffVoiceMap::kLastCode + 1, 5, 99);
  map.SetValue(0, 5, 99);
  EXPECT_TRUE(map.Compare(before));
  map.SetValue(CStaffVoiceMap::kLastCode, 5, 99);
  EXPECT_EQ(map.At(5, 24), 99);
  EXPECT_FALSE(map.Compare(before));
}

TEST(StaffVoiceMap, MoveValueSwapsWithTheKeysOldSlot) {
  CStaffVoiceMap map;
  // Key 38 was in slot 6, so the 49 it displaces from slot 12 goes there and neither key is lost.
  map.MoveValue(5, 12, 38);
  EXPECT_EQ(map.At(5, 12), 38);
  EXPECT_EQ(map.At(5, 6), 49);
  // A key not in the table only fills the slot.
  map.MoveValue(5, 0, 100);
  EXPECT_EQ(map.At(5, 0), 100);
  EXPECT_EQ(map.FindValue(5, 36), -1);
}

TEST(StaffVoiceMap, AssignVoicesByNumberOfKeys) {
  struct Case {
    std::vector<int> keys;
    int32_t lines;
    int32_t table;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {{40}, 1, 1, {12}},
      {{36, 38}, 2, 2, {10, 14}},
      {{36, 38, 42}, 3, 3, {10, 12, 14}},
      {{36, 38, 42, 46}, 3, 3, {10, 11, 12, 14}},
      {{36, 38, 42, 46, 49}, 3, 3, {10, 11, 12, 13, 14}},
      {{36, 38, 42, 46, 49, 51}, 2, 2, {9, 10, 11, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    CStaffVoiceMap map;
    bool used[256] = {};
    // The used keys are a set of flags, so each case lists its keys in ascending order to match
    // the ascending slots. Six keys go back to two lines, with three slots on each side of the
    // empty middle.
    for (int key : c.keys) used[key] = true;
    EXPECT_EQ(map.AssignVoices(used), c.lines) << c.keys.size() << " keys";
    for (size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(map.At(c.table, c.slots[i]), c.keys[i]) << c.keys.size() << " keys, key " << i;
  }
}

TEST(StaffVoiceMap, ManyKeysGoNearTheMiddleOfTheFiveLineTable) {
  CStaffVoiceMap map;
  bool used[256] = {};
  // Seven keys: five already in table 5, two new ones.
  for (int key : {36, 38, 42, 46, 49, 100, 101}) used[key] = true;
  EXPECT_EQ(map.AssignVoices(used), 5);
  // The middle holds 49 (used), so the new keys take the nearest slots whose keys are unused:
  // 13 (51) and 11 (69).
  EXPECT_EQ(map.At(5, 13), 100);
  // Slots 13 and 11 are equally near to 12. The upper one is filled first, with the lower new key.
  EXPECT_EQ(map.At(5, 11), 101);
  EXPECT_EQ(map.At(5, 12), 49);
  bool none[256] = {};
  CStaffVoiceMap fresh;
  // With no key in use the answer is five lines and the map stays as it was.
  EXPECT_EQ(fresh.AssignVoices(none), 5);
  EXPECT_TRUE(fresh.Compare(CStaffVoiceMap()));
}

TEST(StaffVoiceMap, ReadsFiveTablesFromVersion576AndOneBefore) {
  CStaffVoiceMap written;
  written.SetAt(1, 12, 77);
  written.SetAt(5, 0, 35);
  RuzStreamWriter writer;
  written.Write(writer);
  ASSERT_EQ(writer.Length(), 125u);
  {
    RuzStreamReader reader(writer.Data(), writer.Length());
    reader.SetVersion(576);
    CStaffVoiceMap read;
    read.Read(reader);
    EXPECT_TRUE(read.Compare(written));
  }
  {
    // A version 575 stream holds one table, which becomes table 5.
    std::vector<uint8_t> table(25, 0);
    table[0] = 35;
    RuzStreamReader reader(table.data(), table.size());
    reader.SetVersion(575);
    CStaffVoiceMap read;
    read.Read(reader);
    EXPECT_EQ(read.At(5, 0), 35);
    // The default here is 49, so the 0 shows that the whole table was replaced, empty slots
    // included.
    EXPECT_EQ(read.At(5, 12), 0);
    for (int kind = 1; kind <= 4; ++kind)
      for (int slot = 0; slot < 25; ++slot) EXPECT_EQ(read.At(kind, slot), CStaffVoiceMap().At(kind, slot));
  }
  {
    // A truncated table changes nothing.
    const uint8_t few[3] = {1, 2, 3};
    RuzStreamReader reader(few, sizeof few);
    reader.SetVersion(585);
    CStaffVoiceMap read;
    // Three bytes cannot fill a table. The failure is left on the reader, and the map must not be
    // half overwritten.
    read.Read(reader);
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(read.Compare(CStaffVoiceMap()));
  }
}

}  // namespace
