#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "recog/text/WordDictionary.h"

namespace {
CWordDictionary Dict(const char* words) {
  CWordDictionary d;
  std::istringstream in(words);
  d.ReadWords(in);
  return d;
}
}  // namespace

TEST(WordDictionary, LookupBasics) {
  CWordDictionary empty;
  EXPECT_EQ(empty.Lookup("", -1, false), 0);
  EXPECT_EQ(empty.Lookup("cat", -1, false), -1);
  CWordDictionary d = Dict("won|der|ful cat cat");
  EXPECT_EQ(d.GetWord(0, false), "wonderful");
  EXPECT_EQ(d.GetWord(0, true), "won|der|ful");
  EXPECT_EQ(d.GetWord(7, true), "");
  EXPECT_EQ(d.Lookup("Wonderful", -1, false), 0);
  EXPECT_EQ(d.Lookup("wonderful", 3, false), 0);
  EXPECT_EQ(d.Lookup("wonderful", 2, false), -1);
  EXPECT_EQ(d.Lookup("w*nderful", -1, false), -1);
  std::vector<int> m;
  EXPECT_EQ(d.Lookup("w*nderful", -1, true, &m), -2);
  EXPECT_EQ(m, std::vector<int>{0});
  EXPECT_EQ(d.Lookup("wonde~ful", -1, true), -1);
  EXPECT_EQ(d.Lookup("wonderfulness", -1, false), -1);
  EXPECT_EQ(d.Lookup("CAT", -1, false), 1);
  EXPECT_EQ(d.Lookup("", -1, false), 3);
  // Accented capitals are not folded.
  CWordDictionary u = Dict("\xC3\xA4pfel");
  EXPECT_EQ(u.Lookup("\xE4pfel", -1, false), 0);
  EXPECT_EQ(u.Lookup("\xC4pfel", -1, false), -1);
}

TEST(WordDictionary, ReadingLists) {
  // Any white space separates words; a word with a character outside Windows-1252 (or broken
  // UTF-8) is skipped and its neighbours kept; "|" marks syllables, not letters.
  CWordDictionary d = Dict("\tcat\r\ndog\v\f\xE2\x82\xAC|uro \xE2\x88\x9A \xC3 bird\n"
                           "Stra\xC3\x9F" "e  |  x|y|z");
  ASSERT_EQ(d.WordCount(), 7);
  const char* words[] = {"cat", "dog", "\x80|uro", "bird", "Stra\xDF" "e", "|", "x|y|z"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(d.GetWord(i, true), words[i]) << i;
  EXPECT_EQ(d.GetWord(2, false), "\x80uro");
  EXPECT_EQ(d.GetWord(5, false), "");
  EXPECT_EQ(d.Lookup("\x80uro", 2, false), 2);
  EXPECT_EQ(d.Lookup("STRA\xDF" "E", -1, false), 4);
  EXPECT_EQ(d.Lookup("xyz", 3, false), 6);
  EXPECT_EQ(d.Lookup("xyz", 4, false), -1);  // more syllables than any word
  EXPECT_EQ(d.Lookup("abcdefg", -1, false), -1);  // longer than any word
  // A second list and single words extend the same index.
  std::istringstream more("cot\n");
  d.ReadWords(more);
  EXPECT_EQ(d.AddWord("c\xFFt"), 3);
  EXPECT_EQ(d.AddWord(""), 0);
  ASSERT_EQ(d.WordCount(), 9);
  std::vector<int> m;
  EXPECT_EQ(d.Lookup("c*t", -1, true, &m), -2);
  EXPECT_EQ(m, (std::vector<int>{0, 7, 8}));
  EXPECT_EQ(d.Lookup("C\xFFT", -1, false), 8);
  // A list read from a stream that cannot seek.
  struct Pipe : std::streambuf {
    explicit Pipe(std::string t) : text(std::move(t)) { setg(text.data(), text.data(), text.data() + text.size()); }
    std::string text;
  } pipe("won|der|ful cat");
  std::istream piped(&pipe);
  ASSERT_EQ(piped.tellg(), std::streampos(-1));
  piped.clear();
  CWordDictionary p;
  p.ReadWords(piped);
  EXPECT_EQ(p.Lookup("wonderful", 3, false), 0);
  EXPECT_EQ(p.WordCount(), 2);
}

TEST(WordDictionary, ResolveMarks) {
  CWordDictionary d = Dict("cars cats");
  std::string t = "ca*s";
  EXPECT_EQ(d.ResolveMarks(t, -1, -1, false), 0);
  EXPECT_EQ(t, "cars");
  CWordDictionary ca = Dict("ca");
  t = "ca*";
  EXPECT_EQ(ca.ResolveMarks(t, -1, -1, false), 0);
  EXPECT_EQ(t, "ca");
  // A lone mark that empties the text is no word.
  t = "*";
  EXPECT_EQ(ca.ResolveMarks(t, -1, -1, false), -1);
  EXPECT_EQ(t, "*");
  // With a syllable count, marks alone match words of any length: a single candidate of
  // another length fills nothing.
  CWordDictionary two = Dict("ab|cd");
  t = "*";
  EXPECT_EQ(two.ResolveMarks(t, -1, 2, false), -1);
  EXPECT_EQ(t, "*");
}

TEST(WordDictionary, Confusions) {
  struct Case { const char* words; const char* in; const char* out; } cases[] = {
      {"line", "Iine", "line"}, {"hello", "he1lo", "hello"}, {"time", "tirne", "tirne"},
      {"cats", "c@ts", "cats"}, {"cat", "c*t", "c*t"}, {"a", "b", "b"}, {"word", "wo~d", "wo~d"}};
  for (const Case& c : cases) {
    CWordDictionary d = Dict(c.words);
    std::string t = c.in;
    d.CorrectText(t);
    EXPECT_EQ(t, c.out) << c.in;
  }
  CWordDictionary d = Dict("line");
  std::string t = "1995 Iine, Iine";
  d.CorrectText(t);
  EXPECT_EQ(t, "1995 line, line");
  std::vector<std::string> v;
  d.ExpandMarkDeletions("a*b@c", v);
  EXPECT_EQ(v, (std::vector<std::string>{"a*b@c", "a*bc", "ab@c", "abc"}));
}

TEST(WordDictionary, LyricLines) {
  CWordDictionary d = Dict("love|ly");
  CLyricLine line;
  line.text = "Iove|ly lo|vely";
  line.syllableCount = 4;
  d.CorrectLyricLine(line, nullptr);
  EXPECT_EQ(line.text, "love|ly lo|vely");
  line.ComputeSyllableOffsets();
  EXPECT_EQ(line.syllableOffsets, (std::vector<int>{0, 5, 8, 11, 15}));
  // A word of the list stays whatever its syllables ("minor" sung on one note is not turned
  // into the one-syllable "Minot" by "r" -> "T"); a repaired word keeps the case it was read
  // in: its first letter, or all capitals; the other letters and the breaks are the list's.
  struct Case { const char* words; const char* in; const char* out; } cases[] = {
      {"mi|nor Minot", "minor ", "minor "},
      {"mi|nor Minot", "Minor ", "Minor "},
      {"Minot", "minor ", "minot "},
      {"love|ly", "IOVE|LY ", "LOVE|LY "},
      {"love|ly", "Iove|ly ", "love|ly "},
      {"Lon|don", "Lon|(lon ", "Lon|don "},
      {"Lon|don", "lon|(lon ", "lon|don "},
      {"McDon|ald", "McDon|aId ", "McDon|ald "},
  };
  for (const Case& c : cases) {
    CWordDictionary cd = Dict(c.words);
    CLyricLine l;
    l.text = c.in;
    l.syllableCount = 1;
    cd.CorrectLyricLine(l, nullptr);
    EXPECT_EQ(l.text, c.out) << c.words << " / " << c.in;
  }
}

TEST(WordDictionary, ConvertTextMarks) {
  std::string a = "a~b**c", b = "a~b**c", c = "de$p";
  ConvertTextMarks(a, true);
  ConvertTextMarks(b, false);
  ConvertTextMarks(c, true);
  EXPECT_EQ(a, "a b c");
  EXPECT_EQ(b, "abc");
  EXPECT_EQ(c, "de p");
}

TEST(WordDictionary, HolderLoadsOnce) {
  const std::string dir = ::testing::TempDir();
  {
    std::ofstream(dir + "/en.dic") << "won|der|ful cat\n";
  }
  CWordDictionaryHolder holder(dir);
  std::vector<const CWordDictionary*> got(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = holder.Get(0); });
  for (auto& t : threads) t.join();
  for (auto* p : got) EXPECT_EQ(p, got[0]);
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0]->WordCount(), 2);
  EXPECT_EQ(holder.Get(1) == nullptr, !std::ifstream(dir + "/ger.dic").good());
}
