// The expressions file and the Expression dialog's logic: headers, short and long lines,
// definitions across languages, the language kept between uses, bad files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestEnv.h"
#include "ui/newdoc/ExpressionDlgModel.h"

using M = CExpressionDlgModel;

// Feeds text and files to the expressions model and checks the entries, lookups and lists it
// builds. A header line sets the language for the lines after it, and the first bar separates an
// expression from its definition. The chosen language is shared by all models, so the test that
// changes it sets it at the start and restores it at the end.
TEST(Expressions, FileLinesAndLookups) {
  M m;
  m.ParseText("early|before any header\n"
              "ab\n"
              "   \n"
              "@FRENCH\n"
              "  doux|sweetly  \n"
              "a|b|c\n"
              "@Klingon\n"
              "still french|kept\n"
              "@german\n"
              "Dolce|German sweetly\n"
              "no bar here\n"
              "@italian\n"
              "dolce|sweetly, softly\n" +
              std::string("long|") + std::string(5000, 'x') + "\n");
  const auto& e = m.Entries();
  ASSERT_EQ(e.size(), 8u);
  struct Expect {
    int language;
    const char* expression;
  };
  // Lines before the first header count as Italian, and the unknown "@Klingon" leaves French in
  // force. The two-character line "ab" and the blank one give no entry, while "no bar here"
  // becomes a definition with an empty expression.
  const Expect expected[] = {{M::kItalian, "early"}, {M::kFrench, "doux"},  {M::kFrench, "a"},
                             {M::kFrench, "still french"}, {M::kGerman, "Dolce"}, {M::kGerman, ""},
                             {M::kItalian, "dolce"}, {M::kItalian, "long"}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(e[i].language, expected[i].language) << i;
    EXPECT_EQ(e[i].expression, expected[i].expression) << i;
  }
  EXPECT_EQ(e[1].definition, "sweetly");
  EXPECT_EQ(e[2].definition, "b|c");
  EXPECT_EQ(e[5].definition, "no bar here");
  EXPECT_EQ(e[7].definition, std::string(5000, 'x'));
  // The first match in file order, in any language, case ignored.
  EXPECT_EQ(m.FindDefinition("DOLCE"), "German sweetly");
  // "Dolce" under German comes before the Italian "dolce", so German wins. An expression that is
  // not found gives Italian and an empty definition.
  EXPECT_EQ(m.FindLanguage("dolce"), M::kGerman);
  EXPECT_EQ(m.FindLanguage("nothing"), M::kItalian);
  EXPECT_EQ(m.FindDefinition("nothing"), "");
  EXPECT_EQ(m.FillList(M::kFrench), (std::vector<std::string>{"a", "doux", "still french"}));
}

TEST(Expressions, DialogKeepsItsLanguageAndFollowsAPreset) {
  M::SetCurrentLanguage(M::kItalian);
  M first;
  first.Open("");
  ASSERT_GT(first.Entries().size(), 50u);
  EXPECT_EQ(M::CurrentLanguage(), M::kItalian);
  first.SetText("dolce");
  EXPECT_EQ(first.GetDefinition(), "sweetly, softly");
  first.ChangeLanguage(M::kGerman);
  EXPECT_NE(std::find(first.GetList().begin(), first.GetList().end(), "Langsam"), first.GetList().end());
  M second;
  second.Open("");
  EXPECT_EQ(M::CurrentLanguage(), M::kGerman);
  M third;
  // The preset is found in the French section, so opening replaces the German kept from before.
  third.Open("Doux");
  EXPECT_EQ(M::CurrentLanguage(), M::kFrench);
  EXPECT_EQ(third.GetDefinition(), "sweetly, softly");
  M::SetCurrentLanguage(M::kItalian);
}

TEST(Expressions, BadFilesGiveWhatTheyHold) {
  const auto dir = cant::test::MakeTempDir("expr");
  M missing;
  EXPECT_FALSE(missing.LoadExpressions((dir / "none.dat").string()));
  EXPECT_TRUE(missing.Entries().empty());
  // The length 12 is passed because the bytes begin with a zero, where a plain C string would
  // already end.
  cant::test::WriteFileBytes(dir / "binary.dat", std::string("\x00\x01\xff\xfe\x80\x81\x82\x83\x84\n\x00\x00", 12));
  M binary;
  EXPECT_TRUE(binary.LoadExpressions((dir / "binary.dat").string()));
  EXPECT_LE(binary.Entries().size(), 1u);
  M noHeaders;
  noHeaders.ParseText("largo|broadly\nlento|slowly\n");
  EXPECT_EQ(noHeaders.FillList(M::kItalian).size(), 2u);
}
