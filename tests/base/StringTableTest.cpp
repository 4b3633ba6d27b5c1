/*
 * Checks lookup by id, uniqueness of ids over the whole table, and placeholder formatting.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/StringTable.h"

TEST(StringTable, LookupAndMissingIds) {
  EXPECT_EQ(cant::LoadString(162), "File corrupted");
  EXPECT_TRUE(cant::HasString(162));
  EXPECT_EQ(cant::LoadString(0xFFFFFFF0u), "");
  EXPECT_FALSE(cant::HasString(0xFFFFFFF0u));
}

TEST(StringTable, IdsAreUniqueAcrossFragments) {
  std::set<uint32_t> seen;
  for (size_t i = 0; i < cant::StringTableSize(); ++i) {
    auto [id, text] = cant::StringTableEntry(i);
    // The insert reports false when an earlier entry already had this id.
    EXPECT_TRUE(seen.insert(id).second) << "string id " << id << " defined twice";
  }
}

TEST(StringTable, FormatReplacesNumberedPlaceholders) {
  // Placeholders count from 1, so %2 takes "b"; a % without a number stays.
  EXPECT_EQ(cant::FormatString("%2 then %1, 100%", {"a", "b"}), "b then a, 100%");
  EXPECT_EQ(cant::FormatString("%3", {"a"}), "");
}
