// Accidentals in front of noteheads: the choice among one note's candidates, the rounds over
// a chord's notes (with locators that answer from a table), and a sharp drawn before a head.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "recog/signs/NoteAccidentalFinder.h"
#include "recog/stave/LocStaveParams.h"
#include "SignPage.h"

namespace cant::recog::test {
namespace {

ShortRect R(int l, int t, int r, int b) {
  ShortRect s;
  SetShortRect(s, l, t, r, b);
  return s;
}

CStaveLineSet Lines(int top, int spacing) {
  CStaveLineSet l;
  l.lineCount = 5;
  for (int i = 0; i < 5; ++i) l.lineY[i] = top + i * spacing;
  return l;
}

TEST(NoteAccidentals, OverlapPerMille) {
  struct Case {
    ShortRect a, b;
    int expected;
  };
  const Case cases[] = {
      {R(0, 0, 10, 10), R(20, 0, 30, 10), 0},   // apart
      {R(0, 0, 10, 10), R(5, 0, 15, 10), 500},  // half of a
      {R(0, 0, 10, 10), R(2, 2, 8, 8), 360},    // b inside a
      {R(2, 2, 8, 8), R(0, 0, 10, 10), 1000},   // a inside b
      {R(0, 0, 10, 10), R(10, 10, 20, 20), 0},  // corners touch: no area
  };
  for (const Case& c : cases) EXPECT_EQ(OverlapPerMille(c.a, c.b), c.expected);
  EXPECT_EQ(ShortRectUnion(R(0, 5, 10, 10), R(5, 0, 20, 8)), R(0, 0, 20, 10));
}

// Locators answering from tables keyed by the limit they are given.
class TableFinder : public NoteAccidentalFinder {
 public:
  using NoteAccidentalFinder::NoteAccidentalFinder;
  struct Answer {
    ShortRect box;
    int confidence = 0;
    int code = 0;
  };
  std::map<int, Answer> sharps, flats, doubleSharps;
  std::vector<int> sharpLimits;
  int LocateDoubleSharp(int limit, int, int, ShortRect& out) override { return Look(doubleSharps, limit, out); }
  int LocateSharpBeforeNote(int limit, int, int, int, ShortRect& out, int& code) override {
    sharpLimits.push_back(limit);
    code = sharps.count(limit) ? sharps[limit].code : 0;
    return Look(sharps, limit, out);
  }
  int LocateFlatBeforeNote(int limit, int, int, int, ShortRect& out) override { return Look(flats, limit, out); }

 private:
  static int Look(std::map<int, Answer>& m, int limit, ShortRect& out) {
    auto it = m.find(limit);
    if (it == m.end()) return 0;
    out = it->second.box;
    return it->second.confidence;
  }
};

struct BlankPage {
  BlankPage() : page(SmallPage(600, 500)) {}
  StavePage page;
  std::vector<int16_t> buffer = std::vector<int16_t>(2048);
};

// One note whose locators answer at its head's left edge (200) and, for a second flat, one
// pixel left of the first flat.
TEST(NoteAccidentals, OneNotesCandidates) {
  struct Case {
    const char* what;
    TableFinder::Answer doubleSharp, sharp, flat, secondFlat;
    int code;
    ShortRect box;
  };
  const Case cases[] = {
      {"two flats side by side: a double flat in one box", {}, {}, {R(180, 270, 196, 310), 700},
       {R(163, 270, 179, 310), 800}, kAccDoubleFlat, R(163, 270, 196, 310)},
      {"a double sharp wins its note", {R(184, 292, 198, 308), 400}, {R(180, 270, 198, 330), 600, kAccSharp},
       {R(182, 270, 198, 310), 900}, {}, kAccDoubleSharp, R(184, 292, 198, 308)},
      {"a flat far left of the first is no second flat", {}, {}, {R(180, 270, 196, 310), 700},
       {R(140, 270, 156, 310), 800}, kAccFlat, R(180, 270, 196, 310)},
  };
  for (const Case& c : cases) {
    BlankPage p;
    TableFinder f(p.page.ctx.runLengths, p.buffer.data(), Lines(260, 20));
    if (c.doubleSharp.confidence) f.doubleSharps[200] = c.doubleSharp;
    if (c.sharp.confidence) f.sharps[200] = c.sharp;
    if (c.flat.confidence) f.flats[200] = c.flat;
    if (c.secondFlat.confidence) f.flats[c.flat.box.left - 1] = c.secondFlat;
    ShortRect boxes[1] = {R(200, 295, 222, 311)};
    int values[1] = {131};
    EXPECT_TRUE(f.FindNoteAccidentals(boxes, values, 1)) << c.what;
    EXPECT_EQ(values[0], c.code) << c.what;
    EXPECT_EQ(boxes[0], c.box) << c.what;
  }
}

TEST(NoteAccidentals, AFlatWhoseStemIsTheSharpsStrokeGoes) {
  BlankPage p;
  p.page.Fill(192, 260, 194, 340);  // one stroke through both boxes' lower rows
  p.page.Encode();
  NoteAccidentalFinder f(p.page.ctx.runLengths, p.buffer.data(), Lines(260, 20));
  NoteAccidentalFinder::NoteCandidates c;
  c.chosen = {R(176, 268, 198, 332), kAccSharp, 300, 300};
  c.flat = {R(190, 270, 204, 310), kAccFlat, 300, 900};
  EXPECT_TRUE(f.ResolveAccidentalCandidates(c));
  EXPECT_EQ(c.chosen.code, kAccSharp);
  EXPECT_EQ(c.flat.confidence, 0);

  // Without the shared stroke the stronger flat is chosen.
  BlankPage q;
  NoteAccidentalFinder g(q.page.ctx.runLengths, q.buffer.data(), Lines(260, 20));
  NoteAccidentalFinder::NoteCandidates d;
  d.chosen = {R(176, 268, 198, 332), kAccNatural, 300, 300};
  d.flat = {R(190, 270, 204, 310), kAccFlat, 300, 900};
  EXPECT_TRUE(g.ResolveAccidentalCandidates(d));
  EXPECT_EQ(d.chosen.code, kAccFlat);
  NoteAccidentalFinder::NoteCandidates none;
  EXPECT_FALSE(g.ResolveAccidentalCandidates(none));
}

TEST(NoteAccidentals, ChordNotesShareOneSharpAndTheLoserSearchesFurtherLeft) {
  BlankPage p;
  TableFinder f(p.page.ctx.runLengths, p.buffer.data(), Lines(260, 20));
  // Both heads of a second see the same sharp; the upper one's find is stronger.
  f.sharps[200] = {R(180, 270, 198, 330), 500, kAccSharp};
  f.sharps[201] = {R(181, 270, 199, 330), 400, kAccSharp};
  f.sharps[179] = {R(160, 280, 178, 340), 450, kAccSharp};  // left of the winner
  ShortRect boxes[2] = {R(200, 285, 222, 301), R(201, 295, 223, 311)};
  int values[2] = {133, 132};
  EXPECT_TRUE(f.FindNoteAccidentals(boxes, values, 2));
  EXPECT_EQ(values[0], kAccSharp);
  EXPECT_EQ(boxes[0], R(180, 270, 198, 330));
  EXPECT_EQ(values[1], kAccSharp);
  EXPECT_EQ(boxes[1], R(160, 280, 178, 340));
}

TEST(NoteAccidentals, SixteenNotesAtMostAndNothingFound) {
  BlankPage p;
  TableFinder f(p.page.ctx.runLengths, p.buffer.data(), Lines(260, 20));
  ShortRect boxes[17];
  int values[17];
  for (int i = 0; i < 17; ++i) {
    boxes[i] = R(300, 200 + 10 * i, 320, 210 + 10 * i);
    values[i] = 120 + i;
  }
  EXPECT_FALSE(f.FindNoteAccidentals(boxes, values, 17));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], 0);
  EXPECT_EQ(values[16], 136);  // beyond the stem's sixteen slots: untouched
}

// The sharp of the scorer tests (box [100, 268, 120, 332], centre row 300) drawn before a
// head on the middle line of a stave with line spacing 20.
TEST(NoteAccidentals, DrawnSharpBeforeAHeadIsFound) {
  BlankPage p;
  const int y = 300;
  DrawBoxSharp(p.page, 100, y);
  p.page.Fill(128, 292, 148, 308);  // the head
  p.page.Encode();
  NoteAccidentalFinder f(p.page.ctx.runLengths, p.buffer.data(), Lines(260, 20));
  ShortRect box;
  int code = 0;
  EXPECT_EQ(f.LocateSharpBeforeNote(128, 132, y, 80, box, code), 629);
  EXPECT_EQ(code, kAccSharp);
  EXPECT_EQ(box, R(100, 268, 120, 332));
  ShortRect boxes[1] = {R(128, 292, 148, 308)};
  int values[1] = {132};
  EXPECT_TRUE(f.FindNoteAccidentals(boxes, values, 1));
  EXPECT_EQ(values[0], kAccSharp);
  EXPECT_EQ(boxes[0], R(100, 268, 120, 332));
  // Nothing in front of a head further right.
  boxes[0] = R(400, 292, 420, 308);
  values[0] = 132;
  EXPECT_FALSE(f.FindNoteAccidentals(boxes, values, 1));
  EXPECT_EQ(values[0], 0);
}

TEST(NoteAccidentals, TheStaveBlocksLineSampleAndFifthBuffer) {
  BlankPage p;
  const int y = 300;
  DrawBoxSharp(p.page, 100, y);
  p.page.Encode();
  RecogStaveRecord record;
  record.sampleCount = 1;
  record.lineSpacing = 20;
  record.samples[0] = Lines(260, 20);
  std::vector<std::vector<int16_t>> buffers(kTransferBufferCount, std::vector<int16_t>(1024));
  int16_t* table[kTransferBufferCount];
  for (int i = 0; i < kTransferBufferCount; ++i) table[i] = buffers[i].data();
  CLocStaveParams params;
  params.SetTransferBuffers(table);
  ShortRect boxes[1] = {R(128, 292, 148, 308)};
  int values[1] = {132};
  EXPECT_FALSE(FindStaveNoteAccidentals(p.page.ctx.runLengths, boxes, values, 1, params));  // no stave
  EXPECT_EQ(values[0], 0);
  params.stave = &record;
  values[0] = 132;
  EXPECT_TRUE(FindStaveNoteAccidentals(p.page.ctx.runLengths, boxes, values, 1, params));
  EXPECT_EQ(values[0], kAccSharp);
}

}  // namespace
}  // namespace cant::recog::test
