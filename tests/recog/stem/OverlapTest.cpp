// Two stems of a stave claiming the same heads.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemOverlap.h"

namespace cant::recog::test {
namespace {

// A 24 x 18 head at `top`, left or right of the stem.
void Head(CLocStem& s, int key, int top, bool left) {
  // The head sits flush against the stem: a stem at 500 to 503 gets its left head at 476 to 500
  // and its right head at 503 to 527. Set the stem rectangle first, since the head is placed from
  // it.
  CLocNote& n = s.notes[s.noteCount++];
  n.Clear();
  n.key = static_cast<unsigned>(key);
  n.headRect = left ? CRect(s.stemRect.left - 24, top, s.stemRect.left, top + 18)
                    : CRect(s.stemRect.right, top, s.stemRect.right + 24, top + 18);
  n.leftOfStem = left ? 1 : 0;
  n.solid = 1;
  n.accepted = 1;
  // The note order and the bounds are derived from the notes, so a test that changes a head
  // rectangle afterwards has to call UpdateBounds again.
  s.BuildNoteOrder();
  s.UpdateBounds(true);
}

std::vector<int> OverlapKeys(const CLocStem& s) {
  std::vector<int> k;
  for (int i = 0; i < s.noteCount; ++i) k.push_back(int(s.notes[i].key));
  return k;
}

TEST(StemOverlap, ContactFromAFifthAndASixth) {
  // Head a is 25 x 18: contact needs 5 columns and 3 rows.
  struct Case {
    int dx, dy;
    int contact;
  };
  // An offset of 20, 15 puts b's head at columns 520 to 545 and rows 295 to 313, sharing exactly 5
  // columns and 3 rows with a's. One column more leaves 4 columns, one row more leaves 2 rows, and
  // either ends the contact.
  for (const Case& c : {Case{20, 15, 1}, Case{21, 15, 0}, Case{20, 16, 0}}) {
    auto a = NewStem(CRect(525, 100, 528, 300), 0);
    auto b = NewStem(CRect(600, 100, 603, 300), 1);
    // The rectangles are written by hand because Head would tie them to the stems, which stand 75
    // columns apart here.
    a->notes[a->noteCount++].headRect = CRect(500, 280, 525, 298);
    a->notes[0].key = 130;
    b->notes[b->noteCount++].headRect = CRect(500 + c.dx, 280 + c.dy, 525 + c.dx, 298 + c.dy);
    b->notes[0].key = 129;
    NoteContact out;
    EXPECT_EQ(CLocStemOverlap::CompareNotes(*a, *b, CRect(0, 0, 2000, 2000), out), c.contact) << c.dx << "," << c.dy;
    EXPECT_EQ(out.conflicts, c.contact);
    // The heads lie on different steps, 130 and 129, so this is a contact without a common head.
    // It is noted as 2 for a's only note, and 0 stays when the heads are clear of each other.
    EXPECT_EQ(out.flagsThis[0], c.contact ? 2 : 0);
  }
}

TEST(StemOverlap, SameHeadSharedAndAccidentalCopied) {
  auto a = NewStem(CRect(524, 100, 527, 298), 0);
  auto b = NewStem(CRect(500, 280, 503, 480), 1);
  Head(*a, 130, 280, true);
  // The note is copied before a gets its flat, so b starts without a symbol and can only receive
  // one from CompareNotes.
  b->notes[b->noteCount++] = a->notes[0];
  b->notes[0].leftOfStem = 0;
  a->notes[0].symbolKind = kAccidentalFlat;
  a->notes[0].symbolRect = CRect(470, 270, 490, 300);
  b->BuildNoteOrder();
  b->UpdateBounds(true);
  NoteContact out;
  EXPECT_EQ(CLocStemOverlap::CompareNotes(*a, *b, CRect(0, 0, 2000, 2000), out), 1);
  EXPECT_EQ(out.shared, 1);
  EXPECT_EQ(out.lowStep, 130);
  EXPECT_EQ(out.highStep, 130);
  EXPECT_EQ(b->notes[0].symbolKind, kAccidentalFlat);
  // b's bounds were last updated before the comparison, when its leftmost edge was 500. Reaching
  // 470 therefore shows that CompareNotes widens them for the copied flat.
  EXPECT_EQ(b->boundingRect.left, 470);
}

TEST(StemOverlap, OrphanHeads) {
  struct Case {
    int down;
    std::vector<std::tuple<int, int, bool>> heads;  // key, top, left
    std::vector<int> keep;
  };
  // One step is 9 rows and a head is 18 high, so heads a step apart overlap by 9 rows if they
  // share a side. The head that stays is the one at the stem's note end: the lowest on an up stem,
  // the highest on a down stem.
  const Case cases[] = {
      {0, {{130, 280, false}}, {}},                          // one head right of an up stem
      {0, {{130, 280, true}}, {130}},                        // on its side
      {1, {{130, 100, true}}, {}},                           // left of a down stem
      {0, {{130, 280, true}, {131, 271, true}}, {130}},      // a second on one side: the upper goes
      {0, {{130, 280, true}, {131, 271, false}}, {130, 131}},  // across the stem: both stay
      {0, {{130, 280, true}, {134, 244, false}}, {130}},     // a third on the wrong side
      {1, {{134, 100, false}, {133, 109, false}}, {134}},    // down: the lower of a second goes
  };
  for (const Case& c : cases) {
    auto s = NewStem(c.down ? CRect(500, 100, 503, 300) : CRect(500, 100, 503, 298), c.down);
    for (const auto& [key, top, left] : c.heads) Head(*s, key, top, left);
    const int removed = CLocStemOverlap::DropOrphanHeads(*s, nullptr);
    std::vector<int> keys = OverlapKeys(*s);
    // Sorting makes the check independent of the order in which the notes are stored.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.keep) << c.heads.size() << " heads";
    // The cases that lose a head lose exactly one, so this 1 does not tell a count from a plain
    // yes.
    EXPECT_EQ(removed, c.keep.size() != c.heads.size() ? 1 : 0);
  }
}

TEST(StemOverlap, OnlyHeadsInContactGo) {
  auto s = NewStem(CRect(500, 100, 503, 298), 0);
  Head(*s, 130, 280, true);
  Head(*s, 131, 271, true);
  // These are the two heads of the fourth orphan case, which loses 131 when null is passed. An
  // array of zeros marks no head as in contact, so both stay.
  const int flags[16] = {0, 0};
  EXPECT_EQ(CLocStemOverlap::DropOrphanHeads(*s, flags), 0);
  EXPECT_EQ(s->noteCount, 2);
}

TEST(StemOverlap, OppositeOneNoteStemsOnOneHeadBothStay) {
  CLocStaveParams params;
  params.staveHeight = 80;
  StemPageContext page;
  auto up = NewStem(CRect(524, 140, 527, 298), 0);
  auto down = NewStem(CRect(500, 280, 503, 438), 1);
  Head(*up, 130, 280, true);
  Head(*down, 130, 280, false);
  // Head placed this one at 503 to 527. Both stems must claim the identical rectangle, 500 to 524,
  // and the bounds follow by hand.
  down->notes[0].headRect = up->notes[0].headRect;
  down->UpdateBounds(true);
  bool removeThis = false;
  // The tie is the precondition of this test: both stems are 158 rows long and mirror each other
  // around the head, so the score cannot pick a loser.
  EXPECT_EQ(CLocStemAnalysis::PairScore(*up, params, *down), CLocStemAnalysis::PairScore(*down, params, *up));
  EXPECT_EQ(CLocStemOverlap::ResolveSharedNotes(page, *up, *down, removeThis, params), 0);
  EXPECT_EQ(up->noteCount, 1);
  EXPECT_EQ(down->noteCount, 1);
}

TEST(StemOverlap, EqualUpStemsTheLeftOneLoses) {
  CLocStaveParams params;
  params.staveHeight = 80;
  StemPageContext page;
  // At 526 the first stem is the left one and loses. At 524 the two coincide, and the tie still
  // goes against the first argument.
  for (const int otherLeft : {524, 526}) {
    auto a = NewStem(CRect(524, 140, 527, 298), 0);
    auto b = NewStem(CRect(otherLeft, 140, otherLeft + 3, 298), 0);
    Head(*a, 130, 280, true);
    Head(*b, 130, 280, true);
    b->notes[0].headRect = a->notes[0].headRect;
    b->UpdateBounds(true);
    bool removeThis = false;
    EXPECT_EQ(CLocStemOverlap::ResolveSharedNotes(page, *a, *b, removeThis, params), 1);
    EXPECT_TRUE(removeThis) << otherLeft;
  }
}

TEST(StemOverlap, TrimRemovesHeadsLeftOutside) {
  auto s = NewStem(CRect(500, 100, 503, 300), 1);
  Head(*s, 136, 100, false);
  Head(*s, 128, 282, false);
  // The lower head starts 3 rows inside the range, which is too little to keep it, while the upper
  // one at 100 to 118 lies well within.
  EXPECT_EQ(CLocStemOverlap::TrimToRange(*s, 0, 285), 1);  // 282 + (18 + 3) / 6 >= 285
  EXPECT_EQ(OverlapKeys(*s), std::vector<int>{136});
  EXPECT_EQ(s->stemRect.bottom, 285);
  EXPECT_EQ(CLocStemOverlap::TrimToRange(*s, 0, 400), 0);
}

TEST(StemOverlap, DuplicateAccidentalsCleared) {
  CLocStaveParams params;
  params.staveHeight = 80;  // 10 wide, 20 high
  // Both symbols are 20 wide, so a shift of 10 leaves 10 common columns, just enough for a
  // duplicate, and 11 leaves 9. The symbol cleared is that of the first, left stem.
  for (const int shift : {10, 11}) {
    auto a = NewStem(CRect(524, 140, 527, 298), 0);
    auto b = NewStem(CRect(600, 140, 603, 298), 0);
    Head(*a, 130, 280, true);
    Head(*b, 130, 280, true);
    a->notes[0].symbolKind = b->notes[0].symbolKind = kAccidentalSharp;
    a->notes[0].symbolRect = CRect(470, 260, 490, 300);
    b->notes[0].symbolRect = CRect(470 + shift, 260, 490 + shift, 300);
    EXPECT_EQ(CLocStemOverlap::DropDuplicateAccidentals(*a, *b, params), shift == 10 ? 1 : 0);
    EXPECT_EQ(a->notes[0].symbolKind, shift == 10 ? kAccidentalNone : kAccidentalSharp);
    EXPECT_EQ(b->notes[0].symbolKind, kAccidentalSharp);
  }
}

}  // namespace
}  // namespace cant::recog::test
