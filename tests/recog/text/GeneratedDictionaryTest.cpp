/*
 * Checks the English and German word lists when they are present in the data directory: lookup,
 * hyphenation and the correction of misread letters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "recog/text/WordDictionary.h"

namespace {
std::string DataDir() {
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  const char* d = std::getenv("CANTORELLE_DATA_DIR");
  return d ? d : "";
}
}  // namespace

TEST(GeneratedDictionary, EnglishAndGerman) {
  if (!std::ifstream(DataDir() + "/en.dic").good() || !std::ifstream(DataDir() + "/ger.dic").good())
    GTEST_SKIP() << "word lists not generated (wamerican, wngerman, hyphen-en-us, hyphen-de)";
  CWordDictionaryHolder holder(DataDir());
  const CWordDictionary* en = holder.Get(0);
  ASSERT_NE(en, nullptr);
  const int w = en->Lookup("wonderful", 3, false);
  ASSERT_GE(w, 0);
  EXPECT_EQ(en->GetWord(w, true), "won|der|ful");
  std::string t = "Iine he1lo";
  en->CorrectText(t);
  EXPECT_EQ(t, "line hello");
  const CWordDictionary* de = holder.Get(1);
  ASSERT_NE(de, nullptr);
  // The literal is split because a hex escape would take the following "e" as another digit.
  const int s = de->Lookup("Stra\xDF" "e", -1, false);
  ASSERT_GE(s, 0);
  // Six bytes, as the sharp s is a single byte in Latin-1.
  EXPECT_EQ(de->GetWord(s, false).size(), 6u);
  EXPECT_EQ(holder.Get(1), de);
}
