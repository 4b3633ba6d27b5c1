/*
 * Runs the text symbol task on hand-made rectangles, with the classifier replaced by a lookup from
 * box to label and score, so the outcome depends on the joining, filtering and line rules alone.
 * Read builds the objects and the lookup table from the same glyphs, runs the task and returns
 * what it appended to the list. The cases compare those results in order, and two further tests
 * check the line made from a single symbol and a list that already holds entries.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "recog/nets/TextSymbolRecognizer.h"

using namespace duzirir;

namespace {

using Box = std::tuple<int, int, int, int>;  // x, y, width, height

// The text symbol task with the character net replaced by a table of boxes: every box the
// table does not name reads label 0 with score 0.
class TableReader : public TextSymbolRecognizer {
 public:
  TableReader(TextSymbolTaskArgs a, const std::map<Box, std::pair<int, float>>& table)
      : TextSymbolRecognizer(std::move(a)), table_(table) {}

 protected:
  // The key is the exact box, so a joined symbol finds an entry only if its union box was given
  // too. Only candidate 0 is written.
  void ClassifySymbol(ComplexSymbolData& s) override {
    auto it = table_.find(Box{s.x, s.y, s.width, s.height});
    if (it == table_.end() || s.candidates.empty()) return;
    s.candidates[0].label = it->second.first;
    s.candidates[0].score = it->second.second;
  }

 private:
  std::map<Box, std::pair<int, float>> table_;
};

// Each column gets one run whose last row is inclusive: y 12 and height 20 give rows 12 to 31.
VerObjectPtr Rect(int x, int y, int w, int h) {
  VerObjectPtr o(new VerObject);
  for (int c = x; c < x + w; ++c) o->columns[c] = {{y, y + h - 1}};
  return o;
}

struct Glyph {
  Box box;
  int label;
  float score;
};

struct Result {
  Box box;
  int label;
  int flags = 0;
  bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  auto [x, y, w, h] = r.box;
  return os << "{" << x << "," << y << "," << w << "," << h << " label " << r.label << " flags " << r.flags << "}";
}

// Runs the task over the glyphs (their objects) in a 200 x 100 region at the origin, plus the
// extra boxes the net is asked about.
std::vector<Result> Read(const std::vector<Glyph>& glyphs, const std::vector<Glyph>& unions = {},
                         ComplexSymbolList* list = nullptr) {
  TextSymbolTaskArgs a;
  a.x = 0;
  a.y = 0;
  a.width = 200;
  a.height = 100;
  a.candidates = 4;
  std::map<Box, std::pair<int, float>> table;
  for (const Glyph& g : glyphs) {
    auto [x, y, w, h] = g.box;
    a.objects.push_back(Rect(x, y, w, h));
    table[g.box] = {g.label, g.score};
  }
  for (const Glyph& g : unions) table[g.box] = {g.label, g.score};
  ComplexSymbolList own;
  a.results = list ? list : &own;
  // The caller's list may already hold symbols, so the results are read from this index on.
  const size_t before = a.results->size();
  TableReader(a, table).Run();
  std::vector<Result> out;
  for (size_t i = before; i < a.results->size(); ++i) {
    const ComplexSymbolData& s = *(*a.results)[i];
    out.push_back({Box{s.x, s.y, s.width, s.height}, s.candidates[0].label, s.candidates[0].flags});
  }
  return out;
}

// Letters that start a line: h (tall) from 12 to 32 at x 2, a (small) from 22 to 32.
const Glyph kH{{2, 12, 8, 20}, 73, 0.99f};
const Glyph kA{{100, 22, 8, 10}, 66, 0.99f};

}  // namespace

TEST(TextSymbolRecognizer, RepairsPiecesOfCharacters) {
  struct Case {
    const char* name;
    std::vector<Glyph> glyphs, unions;
    std::vector<Result> expected;
  };
  // Labels are character codes, the character less 31: 66 is a, 73 is h, 13 a comma, 15 a stop.
  // Expected boxes are unions: commas at x 110 and 115, each 3 wide, span 110 to 118, hence width
  // 8. The quote, colon and semicolon have no entry for their union, so their labels cannot come
  // from the lookup; only the i takes its label from one.
  const std::vector<Case> cases = {
      {"object on the region's border", {kH, {{0, 14, 5, 8}, 66, 0.99f}}, {}, {{{2, 12, 8, 20}, 73}}},
      {"stroke and dot make an i",
       {kH, {{10, 20, 3, 12}, 77, 0.99f}, {{10, 15, 3, 3}, 15, 0.99f}},
       {{{10, 15, 3, 17}, 74, 0.9f}},
       {{{2, 12, 8, 20}, 73}, {{10, 15, 3, 17}, 74}}},
      {"two commas make a double quote",
       {kA, {{110, 12, 3, 5}, 13, 0.99f}, {{115, 12, 3, 5}, 13, 0.99f}},
       {},
       {{{100, 22, 8, 10}, 66}, {{110, 12, 8, 5}, 3}}},
      {"two stops make a colon",
       {kA, {{110, 24, 3, 3}, 15, 0.99f}, {{110, 30, 3, 3}, 15, 0.99f}},
       {},
       {{{100, 22, 8, 10}, 66}, {{110, 24, 3, 9}, 27}}},
      {"stop above comma makes a semicolon",
       {kA, {{110, 24, 3, 3}, 15, 0.99f}, {{110, 30, 3, 5}, 13, 0.99f}},
       {},
       {{{100, 22, 8, 10}, 66}, {{110, 24, 3, 11}, 28}}},
      {"a with two dots",
       {kH, kA, {{101, 18, 2, 2}, 15, 0.99f}, {{105, 18, 2, 2}, 15, 0.99f}},
       {},
       {{{2, 12, 8, 20}, 73}, {{100, 18, 8, 14}, 66, 1}}},
      {"a with one dot", {kH, kA, {{101, 18, 2, 2}, 15, 0.99f}}, {},
       {{{2, 12, 8, 20}, 73}, {{100, 22, 8, 10}, 66}, {{101, 18, 2, 2}, 15}}},
      {"small specks", {kA, {{110, 28, 3, 4}, 13, 0.99f}, {{120, 28, 4, 4}, 89, 0.99f}}, {},
       {{{100, 22, 8, 10}, 66}, {{110, 28, 3, 4}, 13}}},
      {"score 0.95 starts no line", {{{100, 22, 8, 10}, 66, 0.95f}}, {}, {}},
      {"leftover off every line", {kA, {{150, 70, 8, 10}, 66, 0.5f}}, {}, {{{100, 22, 8, 10}, 66}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.glyphs, c.unions), c.expected) << c.name;
}

// Label 75, the j, is both tall and descending, so its box spans the whole line: top 30 is the
// ascender and 30 + 30 = 60 the descender. The x-height and baseline fall at thirds of the height,
// 40 and 50.
TEST(TextSymbolRecognizer, LineStartedByJ) {
  ComplexSymbolDataPtr j(new ComplexSymbolData(0, 30, 6, 30, 1));
  j->candidates[0] = {75, 0.99f, 0};
  const auto line = TextSymbolRecognizer::StartLine(j);
  EXPECT_EQ(line.ascender, 30);
  EXPECT_EQ(line.xHeight, 40);
  EXPECT_EQ(line.baseline, 50);
  EXPECT_EQ(line.descender, 60);
}

// The old entries are out of x order, and one lies outside the 200 wide region while the other
// lies inside it, so sorting or filtering the whole list would show.
TEST(TextSymbolRecognizer, EntriesBeforeTheRunStayUntouched) {
  ComplexSymbolList list;
  list.push_back(ComplexSymbolDataPtr(new ComplexSymbolData(300, 5, 2, 2, 4)));
  list.push_back(ComplexSymbolDataPtr(new ComplexSymbolData(1, 1, 2, 2, 4)));
  const auto added = Read({kA}, {}, &list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->x, 300);
  EXPECT_EQ(list[1]->x, 1);
  EXPECT_EQ(added.size(), 1u);
}
