// The page localiser's look-ups over the items found so far and its reconciliation of stems
// that two staves see.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/text/TextResult.h"

namespace cant::recog {
namespace {

// Two or more staves of one system (top lines at 300, 500, ...; spacing 20, height 80), each
// bound to its stave localiser.
struct PageFixture : ::testing::Test {
  std::unique_ptr<RecogStaveTable> table = std::make_unique<RecogStaveTable>();
  std::unique_ptr<CLocPage> page;

  void MakePage(int staves) {
    table = test::MakeSystems({staves});
    page = std::make_unique<CLocPage>(nullptr, table.get(), 2400, 3000);
    for (int k = 0; k < staves; ++k) page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
  }
  int AddStem(int stave, const CRect& r) { return page->GetStave(stave)->AddStem(r); }
  CLocStem& Stem(int stave, int k) { return *page->GetStave(stave)->GetStem(k); }
  static void AddHead(CLocStem& stem, const CRect& head) {
    CLocNote& n = stem.notes[stem.noteCount++];
    n.Clear();
    n.accepted = 1;
    n.headRect = head;
  }
};

// ---- look-ups ----

TEST_F(PageFixture, SymbolLookUpsAnswerWithTheItemsBox) {
  MakePage(1);
  page->dynamicFF.AddRect(0, CRect(100, 100, 140, 120));
  page->dynamicFP.AddRect(0, CRect(300, 100, 340, 120));
  page->pedalPed.AddRect(0, CRect(500, 400, 560, 430));
  CRect box(140, 120, 150, 130);  // touches the ff item's corner: edges count
  EXPECT_TRUE(page->IsBoxInSymbols(box));
  EXPECT_EQ(box, CRect(100, 100, 140, 120));
  CRect fp(310, 105, 320, 110);
  EXPECT_FALSE(page->IsBoxInSymbols(fp)) << "fp items are not consulted";
  CRect area;
  EXPECT_TRUE(page->IsBoxInSymbols(CRect(520, 410, 530, 420), area));
  EXPECT_EQ(area, CRect(500, 400, 560, 430));
  EXPECT_FALSE(page->IsBoxInSymbols(CRect(141, 121, 150, 130), area));
}

TEST_F(PageFixture, AWordOnASymbolIsItsTextWhenNotLongerThanTheSymbol) {
  MakePage(1);
  page->dynamicFF.AddRect(0, CRect(100, 100, 140, 120));
  page->pedalPed.AddRect(0, CRect(500, 400, 560, 430));
  page->pedalStar.AddRect(0, CRect(700, 400, 730, 430));
  struct Case {
    CRect box;
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {CRect(110, 105, 120, 115), "ff", true},      {CRect(110, 105, 120, 115), "f", true},
      {CRect(110, 105, 120, 115), "fff", false},    {CRect(510, 405, 520, 415), "Ped", true},
      {CRect(510, 405, 520, 415), "Ped.", false},   {CRect(710, 405, 720, 415), "anything", true},
      {CRect(900, 405, 920, 415), "f", false},
  };
  for (const Case& c : cases) {
    CRect box = c.box;
    EXPECT_EQ(page->IsTextOnSymbol(box, c.text), c.expected) << c.text;
  }
  // The box is replaced also when the word is too long for the symbol.
  CRect box(110, 105, 120, 115);
  page->IsTextOnSymbol(box, "forte");
  EXPECT_EQ(box, CRect(100, 100, 140, 120));
}

TEST_F(PageFixture, ClefTimeSignatureAndPedalLineLookUps) {
  MakePage(1);
  page->clefs.AddValueItem(0, CRect(100, 280, 150, 400), 1);
  page->longPedals.AddPedalLineItem(0, CRect(300, 420, 700, 440), {});
  CRect onClef(150, 400, 160, 410);
  EXPECT_TRUE(page->IsBoxOnClef(onClef));
  EXPECT_EQ(onClef, CRect(100, 280, 150, 400));
  CRect off(151, 401, 160, 410);
  EXPECT_FALSE(page->IsBoxOnClef(off));
  CRect none(10, 10, 20, 20);
  EXPECT_FALSE(page->IsBoxOnTimeSignature(none));
  EXPECT_TRUE(page->IsBoxOnLongPedal(CRect(690, 430, 720, 450)));
  // The pedal line's box is tested for a real overlap.
  EXPECT_FALSE(page->IsBoxOnLongPedal(CRect(700, 440, 720, 450)));
}

TEST_F(PageFixture, TextLinesLyingInAStaveAreNoTextButLaterLinesAre) {
  MakePage(2);
  const auto line = [](int l, int t, int r, int b) {
    CTextLine out;
    CTextResult w;
    w.left = l, w.top = t, w.right = r, w.bottom = b, w.text = "word";
    out.words.push_back(w);
    out.left = l, out.top = t, out.right = r, out.bottom = b;
    return out;
  };
  // The first line lies across stave 0 (300 .. 380), the second in the gap under it.
  std::vector<CTextLine> lines = {line(200, 310, 600, 360), line(200, 400, 600, 430)};
  EXPECT_FALSE(page->IsBoxInTextLine(CRect(300, 400, 340, 430))) << "no text lines given";
  page->SetTextLines(&lines);
  EXPECT_FALSE(page->IsBoxInTextLine(CRect(300, 320, 340, 350)));
  EXPECT_TRUE(page->IsBoxInTextLine(CRect(300, 400, 340, 430)));
  // 0.4 of the box's area inside the line, and less.
  EXPECT_TRUE(page->IsBoxInTextLine(CRect(580, 400, 630, 430)));
  EXPECT_FALSE(page->IsBoxInTextLine(CRect(590, 400, 630, 430)));
  page->ClearPage();
  EXPECT_FALSE(page->IsBoxInTextLine(CRect(300, 400, 340, 430)));
}

TEST_F(PageFixture, DynamicsInsideALongerWordGo) {
  MakePage(1);
  const CRect at(200, 400, 260, 420);
  for (CDynamicSymbol* s : {&page->dynamicF, &page->dynamicFF, &page->dynamicFP, &page->dynamicFFFF})
    s->AddRect(0, CRect(210, 402, 230, 418));
  page->dynamicF.AddRect(0, CRect(500, 402, 520, 418));  // elsewhere
  CTextLine line;
  CTextResult word;
  word.left = at.left, word.top = at.top, word.right = at.right, word.bottom = at.bottom, word.text = "forte";
  line.words.push_back(word);
  std::vector<CTextLine> lines = {line};
  page->SetTextLines(&lines);
  page->RemoveDynamicsInWords();
  EXPECT_EQ(page->dynamicF.GetCount(), 1);
  EXPECT_EQ(page->dynamicF.GetItem(0)->rect.left, 500);
  EXPECT_EQ(page->dynamicFF.GetCount(), 0);
  EXPECT_EQ(page->dynamicFFFF.GetCount(), 0);
  EXPECT_EQ(page->dynamicFP.GetCount(), 1) << "fp items stay";
  // A word no longer than the mark leaves it.
  page->dynamicFF.AddRect(0, CRect(210, 402, 230, 418));
  lines[0].words[0].text = "ff";
  page->RemoveDynamicsInWords();
  EXPECT_EQ(page->dynamicFF.GetCount(), 1);
}

TEST_F(PageFixture, AMarkTwoStemsClaimStaysWithTheNearerStem) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580
  // Two stems of stave 0 side by side, both with a staccato above (mark 10) at one place.
  const int a = AddStem(0, CRect(1010, 300, 1012, 360));
  const int b = AddStem(0, CRect(1000, 320, 1002, 360));
  Stem(0, a).boundingRect = CRect(998, 300, 1012, 360);
  Stem(0, b).boundingRect = CRect(990, 320, 1004, 360);
  for (int k : {a, b}) {
    Stem(0, k).marks[10] = CRect(1000, 280, 1006, 286);
    Stem(0, k).markMask = 0x400;
  }
  page->ResolvePendingRects();
  EXPECT_EQ(Stem(0, a).markMask, 0x400u) << "20 from its top";
  EXPECT_EQ(Stem(0, b).markMask, 0u) << "40 from its top";
  // An accent below a stem of stave 0 that a stem of stave 1 claims above it, nearer.
  const int up = AddStem(0, CRect(1500, 320, 1502, 400));
  Stem(0, up).boundingRect = CRect(1490, 320, 1502, 400);
  Stem(0, up).marks[5] = CRect(1495, 460, 1505, 470);
  Stem(0, up).markMask = 0x20;
  const int down = AddStem(1, CRect(1500, 490, 1502, 560));
  Stem(1, down).boundingRect = CRect(1490, 490, 1502, 560);
  Stem(1, down).marks[4] = CRect(1495, 460, 1505, 470);
  Stem(1, down).markMask = 16;
  page->ResolvePendingRectsNextStave();
  EXPECT_EQ(Stem(0, up).markMask, 0u);
  EXPECT_EQ(Stem(1, down).markMask, 16u);
}

TEST_F(PageFixture, AGuitarFrameWithin4PixelsOnEveryEdgeAddsNothing) {
  MakePage(1);
  page->AddGuitarFrame(0, CRect(100, 100, 200, 200));
  page->AddGuitarFrame(0, CRect(104, 96, 204, 196));
  EXPECT_EQ(page->guitar.GetCount(), 1);
  page->AddGuitarFrame(0, CRect(100, 100, 205, 200));
  EXPECT_EQ(page->guitar.GetCount(), 2);
}

// ---- stems seen by two staves ----

TEST_F(PageFixture, AStemReachingTowardsTheStaveBelowIsSharedWithIt) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580
  AddStem(0, CRect(1000, 360, 1002, 470));  // from inside stave 0 well into the gap
  AddStem(0, CRect(800, 300, 802, 380));    // inside stave 0
  AddStem(1, CRect(900, 400, 902, 560));    // from the gap into stave 1
  page->ShareStemsWithNeighbours();
  ASSERT_EQ(page->GetStave(1)->StemCount(), 2);
  ASSERT_EQ(page->GetStave(0)->StemCount(), 3);
  EXPECT_EQ(Stem(1, 0).stemRect, CRect(1000, 360, 1002, 470));
  EXPECT_EQ(Stem(1, 0).copyMark, 1);
  EXPECT_EQ(Stem(0, 0).copyMark, 1);
  // Stave 0 keeps its order of decreasing left edges.
  EXPECT_EQ(Stem(0, 1).stemRect, CRect(900, 400, 902, 560));
  EXPECT_EQ(Stem(0, 1).copyMark, 1);
  EXPECT_EQ(Stem(0, 2).copyMark, 0);
}

TEST_F(PageFixture, NoStemIsSharedBetweenTwoSystems) {
  table = test::MakeSystems({1, 1});  // staves at 300 and 700
  page = std::make_unique<CLocPage>(nullptr, table.get(), 2400, 3000);
  for (int k = 0; k < 2; ++k) page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
  AddStem(0, CRect(1000, 360, 1002, 600));
  page->ShareStemsWithNeighbours();
  EXPECT_EQ(page->GetStave(1)->StemCount(), 0);
  EXPECT_EQ(Stem(0, 0).copyMark, 0);
}

TEST_F(PageFixture, CopiesLeftOnBothStavesStayWithTheStaveTheirHeadsAreNear) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580; the gap 380 .. 500
  struct Case {
    CRect stem, head;
    int keptOn;
  };
  const std::vector<Case> cases = {
      {CRect(1000, 400, 1002, 560), CRect(988, 470, 1000, 486), 1},  // heads in the gap's lower quarter
      {CRect(1000, 320, 1002, 480), CRect(988, 392, 1000, 404), 0},  // in its upper quarter
      {CRect(1000, 340, 1002, 560), CRect(988, 540, 1000, 556), 1},  // reaching into stave 1 more
      {CRect(1000, 320, 1002, 560), CRect(988, 540, 1000, 556), 0},  // as far into both: the upper
  };
  for (const Case& c : cases) {
    for (int k : {0, 1}) {
      page->GetStave(k)->ClearStems();
      page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
      CLocStem& s = Stem(k, AddStem(k, c.stem));
      AddHead(s, c.head);
      s.headsRect = c.head;
      s.boundingRect.UnionRect(c.stem, c.head);
      s.copyMark = 1;
      // The copies went different ways in the passes.
      if (k == 1) s.noteCount = 0;
    }
    page->ResolveStemsBetweenStaves();
    EXPECT_EQ(page->GetStave(c.keptOn)->StemCount(), 1) << c.head.top;
    EXPECT_EQ(page->GetStave(1 - c.keptOn)->StemCount(), 0) << c.head.top;
  }
}

TEST_F(PageFixture, TheCopyThatStaysTakesOverWhatTheOtherFound) {
  MakePage(2);
  // Kept on stave 1 (reaching into it more), then on stave 0.
  struct Case {
    CRect stem, head;
    int keptOn;
  };
  for (const Case& c : {Case{CRect(1000, 400, 1002, 560), CRect(988, 470, 1000, 486), 1},
                        Case{CRect(1000, 320, 1002, 480), CRect(988, 392, 1000, 404), 0}}) {
    const CRect& stem = c.stem;
    const CRect& head = c.head;
    const int keptOn = c.keptOn;
    SCOPED_TRACE(keptOn);
    for (int k : {0, 1}) {
      page->GetStave(k)->ClearStems();
      page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
      CLocStem& s = Stem(k, AddStem(k, stem));
      AddHead(s, head);
      s.headsRect = head;
      s.boundingRect.UnionRect(stem, head);
      s.copyMark = 1;
      // Each copy found a fermata of its own; the upper one the flag, the lower one an accent.
      s.marks[2] = CRect(990, 300 + 10 * k, 1010, 310 + 10 * k);
      s.markMask = 0x4;
      if (k == 0) {
        s.flagCount = 2;
        s.flagRect = CRect(1002, 320, 1014, 330);
        s.flagState = 0;
      } else {
        s.marks[4] = CRect(990, 580, 1010, 590);
        s.markMask |= 0x10;
      }
    }
    page->ResolveStemsBetweenStaves();
    ASSERT_EQ(page->GetStave(keptOn)->StemCount(), 1);
    const CLocStem& kept = Stem(keptOn, 0);
    EXPECT_EQ(kept.flagCount, 2);
    EXPECT_EQ(kept.flagRect, CRect(1002, 320, 1014, 330));
    EXPECT_EQ(kept.flagState, 0);
    EXPECT_EQ(kept.markMask, 0x14u);
    EXPECT_EQ(kept.marks[2].top, 300 + 10 * keptOn) << "its own fermata stays";
    EXPECT_EQ(kept.marks[4], CRect(990, 580, 1010, 590));
    EXPECT_EQ(kept.noteCount, 1) << "its heads are its own";
    EXPECT_LE(kept.boundingRect.top, 330) << "the flag is in its bounds";
  }
}

// The copy a stave takes reads the heads against its own lines: a head 30 px above the lower
// stave's top line (1.5 spacings) is step 139 there, whatever the upper stave made of it.
TEST_F(PageFixture, ASharedCopyReadsItsHeadsInItsOwnStavesSteps) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580
  CLocStem& s = Stem(0, AddStem(0, CRect(1000, 360, 1002, 480)));
  s.AddNote(119, CRect(988, 462, 1000, 479));
  page->ShareStemsWithNeighbours();
  ASSERT_EQ(page->GetStave(1)->StemCount(), 1);
  EXPECT_EQ(Stem(1, 0).notes[0].key, 139u);
  EXPECT_EQ(Stem(0, 0).notes[0].key, 119u) << "the stave that found it keeps its reading";
}

// A chord whose stem stays with the lower stave while its upper head stands in the upper
// stave: that head is the upper stave's note, with the upper copy's step.
TEST_F(PageFixture, AKeptChordsHeadInTheOtherStaveTakesThatStavesStep) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580
  const CRect stem(1000, 340, 1002, 570);
  const CRect high(988, 362, 1000, 379), low(988, 552, 1000, 569);
  const unsigned keys[2][2] = {{133, 114}, {153, 130}};  // each stave's reading of the two heads
  for (int k : {0, 1}) {
    CLocStem& s = Stem(k, AddStem(k, stem));
    s.AddNote(int(keys[k][0]), high);
    s.AddNote(int(keys[k][1]), low);
    s.notes[0].accepted = s.notes[1].accepted = 1;
    s.headsRect.UnionRect(high, low);
    s.boundingRect.UnionRect(stem, s.headsRect);
    s.copyMark = 1;
  }
  page->ResolveStemsBetweenStaves();
  ASSERT_EQ(page->GetStave(0)->StemCount(), 0);
  ASSERT_EQ(page->GetStave(1)->StemCount(), 1);
  const CLocStem& kept = Stem(1, 0);
  for (int j = 0; j < kept.noteCount; ++j) {
    const bool upper = kept.notes[j].headRect == high;
    EXPECT_EQ(kept.notes[j].key, upper ? 133u : 130u) << j;
    EXPECT_EQ(kept.notes[j].staveOffset, upper ? -1 : 0) << j;
  }
}

// A stave sees stems whose heads all stand beyond its neighbour (the first stave of the next
// system below a beam under the system above, or a stave reaching across the one next to it):
// they go; a head between the two staves or on the neighbour keeps the stem.
TEST_F(PageFixture, StemsWhoseHeadsLieBeyondTheNeighbouringStaveGo) {
  struct Case {
    const char* what;
    int stave;
    CRect stem, head;
    bool kept;
  } const cases[] = {
      {"heads over the stave above (next system)", 2, CRect(1000, 470, 1002, 880), CRect(988, 462, 1000, 479), false},
      {"heads in the gap above", 2, CRect(1000, 680, 1002, 880), CRect(988, 672, 1000, 689), true},
      {"heads on the stave above's top line", 2, CRect(1000, 500, 1002, 880), CRect(988, 500, 1000, 517), true},
      {"heads over the upper stave of the system", 1, CRect(1000, 270, 1002, 540), CRect(988, 262, 1000, 279), false},
      {"heads under the lower stave", 0, CRect(1000, 340, 1002, 620), CRect(988, 602, 1000, 619), false},
      {"heads in the lower stave", 0, CRect(1000, 340, 1002, 570), CRect(988, 552, 1000, 569), true},
  };
  table = test::MakeSystems({2, 1});  // staves at 300, 500 and (next system) 900
  page = std::make_unique<CLocPage>(nullptr, table.get(), 2400, 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < 3; ++k) {
      page->GetStave(k)->ClearStems();
      page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
    }
    CLocStem& s = Stem(c.stave, AddStem(c.stave, c.stem));
    s.AddNote(132, c.head);
    page->RemoveStemsBeyondNeighbours();
    EXPECT_EQ(page->GetStave(c.stave)->StemCount(), c.kept ? 1 : 0);
  }
}

// Stem passes whose merge test for stems of two staves answers as told.
class MergeAnswer : public ILocStavePasses {
 public:
  bool MergeTestAcrossStaves(CLocStem&, CLocStem&, bool& stemGoes, const CLocStaveParams&) override {
    ++asked;
    stemGoes = lowerGoes;
    return answer;
  }
  bool answer = false, lowerGoes = false;
  int asked = 0;
};

TEST_F(PageFixture, AStemBothStavesFoundOnTheirOwnStaysAbove) {
  MakePage(2);  // stave 0: 300 .. 380, stave 1: 500 .. 580
  struct Case {
    const char* what;
    CRect upperStem, upperHead, lowerStem, lowerHead;
    bool mergeAnswer, lowerGoes;
    int upperLeft, lowerLeft;
  } const cases[] = {
      {"the same head twice", CRect(1000, 380, 1002, 478), CRect(988, 470, 1000, 486), CRect(1000, 380, 1002, 478),
       CRect(988, 471, 1000, 487), false, false, 1, 0},
      {"the lower stem through the upper's head", CRect(1000, 380, 1002, 478), CRect(988, 470, 1000, 486),
       CRect(992, 460, 994, 560), CRect(994, 544, 1006, 560), false, false, 1, 0},
      {"apart", CRect(1000, 330, 1002, 430), CRect(988, 420, 1000, 436), CRect(960, 500, 962, 600),
       CRect(948, 590, 960, 606), false, false, 1, 1},
      {"the merge test names the upper", CRect(1000, 330, 1002, 430), CRect(988, 420, 1000, 436),
       CRect(960, 500, 962, 600), CRect(948, 590, 960, 606), true, false, 0, 1},
      {"the merge test names the lower", CRect(1000, 330, 1002, 430), CRect(988, 420, 1000, 436),
       CRect(960, 500, 962, 600), CRect(948, 590, 960, 606), true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeAnswer passes;
    passes.answer = c.mergeAnswer;
    passes.lowerGoes = c.lowerGoes;
    page->SetStavePasses(&passes);
    const std::pair<CRect, CRect> stems[] = {{c.upperStem, c.upperHead}, {c.lowerStem, c.lowerHead}};
    for (int k : {0, 1}) {
      page->GetStave(k)->ClearStems();
      page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
      CLocStem& s = Stem(k, AddStem(k, stems[k].first));
      AddHead(s, stems[k].second);
      s.headsRect = stems[k].second;
      s.boundingRect.UnionRect(stems[k].first, stems[k].second);
    }
    page->ResolveStemsBetweenStaves();
    EXPECT_EQ(passes.asked, 1);
    EXPECT_EQ(page->GetStave(0)->StemCount(), c.upperLeft);
    EXPECT_EQ(page->GetStave(1)->StemCount(), c.lowerLeft);
    page->SetStavePasses(nullptr);
  }
}

TEST_F(PageFixture, EighthRestsRightOfAStemAreNoPartOfIt) {
  MakePage(3);  // staves at 300, 500, 700; height 80: rests reach stems up to 40 px to their left
  struct Case {
    const char* what;
    int stave;       // where the rest lies
    int duration;
    int restLeft;
    bool flagGoes;
  } const cases[] = {
      {"an eighth rest just right of the heads", 0, 5, 1010, true},
      {"a sixteenth rest on the third stave", 2, 6, 1010, true},
      {"forty pixels right of the heads", 0, 5, 1038, true},
      {"forty-one pixels right of them", 0, 5, 1039, false},
      {"a quarter rest", 0, 4, 1010, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page->rests.RemoveAll();
    for (int k = 0; k < 3; ++k) {
      page->GetStave(k)->ClearStems();
      page->SetupStaveGeometry(k, table->staves[k], 22, 25, 3);
      const int top = 300 + 200 * k;
      CLocStem& s = Stem(k, AddStem(k, CRect(998, top + 10, 1000, top + 70)));
      AddHead(s, CRect(986, top + 62, 998, top + 78));
      s.headsRect = CRect(986, top + 62, 998, top + 78);
      s.flagCount = 1;
      s.flagRect = CRect(1000, top + 10, 1060, top + 40);  // reaching over the rest
      s.UpdateBounds(false);
    }
    const int top = 300 + 200 * c.stave;
    page->rests.AddRestItem(c.stave, CRect(c.restLeft, top + 20, c.restLeft + 14, top + 50), c.duration, 0, 20);
    page->rests.Sort();
    page->MatchRestsToStems();
    for (int k = 0; k < 3; ++k) {
      const bool gone = c.flagGoes && k == c.stave;
      EXPECT_EQ(Stem(k, 0).flagCount, gone ? 0 : 1) << "stave " << k;
      EXPECT_EQ(Stem(k, 0).noteCount, 1) << "stave " << k;
    }
  }
}

TEST_F(PageFixture, AStemGivesUpTheFlagMarksAndHeadsInABox) {
  MakePage(1);
  CLocStem& s = Stem(0, AddStem(0, CRect(998, 310, 1000, 370)));
  AddHead(s, CRect(986, 362, 998, 378));
  AddHead(s, CRect(986, 346, 998, 362));
  s.flagCount = 1;
  s.flagRect = CRect(1000, 310, 1020, 340);
  s.marks[10] = CRect(990, 290, 996, 296);
  s.markMask = 1u << 10;
  s.UpdateBounds(true);
  EXPECT_FALSE(s.SubtractRect(CRect(1100, 300, 1120, 400)));
  EXPECT_FALSE(s.SubtractRect(CRect(990, 300, 990, 400))) << "an empty box";
  // Half of the upper head (rows 354 .. 361) but not of the lower one.
  EXPECT_TRUE(s.SubtractRect(CRect(980, 280, 1010, 354)));
  EXPECT_EQ(s.flagCount, 0);
  EXPECT_EQ(s.markMask, 0u);
  ASSERT_EQ(s.noteCount, 1);
  EXPECT_EQ(s.notes[0].headRect, CRect(986, 362, 998, 378));
}

TEST_F(PageFixture, KeySignaturesThatAreTheStemsOwnAccidentalsGo) {
  MakePage(1);
  // Stems right to left, each with a head and (but the last) a sharp before it.
  const int xs[] = {1400, 1200, 1000, 800};
  for (int n = 0; n < 4; ++n) {
    const int x = xs[n];
    CLocStem& s = Stem(0, AddStem(0, CRect(x, 310, x + 2, 370)));
    AddHead(s, CRect(x - 12, 362, x, 378));
    if (n < 3) {
      s.notes[0].symbolKind = kAccidentalSharp;
      s.notes[0].symbolRect = CRect(x - 30, 350, x - 18, 390);
    }
    s.headsRect = s.notes[0].headRect;
    s.boundingRect = CRect(x - 30, 310, x + 2, 390);
  }
  const auto item = [&](int x, int y) {
    const ShortRect sign{int16_t(x), int16_t(y), int16_t(x + 12), int16_t(y + 40)};
    page->keySignatures.AddItemFromCode(0, 0, 1, &sign);
  };
  item(1400 - 30, 350);  // the first two are the sharps of their stems
  item(1200 - 30, 350);
  item(1000 - 30, 300);  // a sign above the stem's sharp, not explained by it
  item(800 - 30, 350);   // at a stem without accidentals
  item(600, 350);        // no stem there
  page->keySignatures.Sort();
  page->RemoveKeySignaturesOnStems();
  ASSERT_EQ(page->keySignatures.GetCount(), 3);
  EXPECT_EQ(page->keySignatures.KeyItem(0)->rect.left, 970);
  EXPECT_EQ(page->keySignatures.KeyItem(1)->rect.left, 770);
  EXPECT_EQ(page->keySignatures.KeyItem(2)->rect.left, 600);
}

TEST_F(PageFixture, AStaveOf255StemsTakesNoCopy) {
  MakePage(2);
  AddStem(0, CRect(1000, 360, 1002, 470));
  for (int k = 0; k < 255; ++k) AddStem(1, CRect(2000 - 4 * k, 500, 2002 - 4 * k, 580));
  page->ShareStemsWithNeighbours();
  EXPECT_EQ(page->GetStave(1)->StemCount(), 255);
  EXPECT_EQ(Stem(0, 0).copyMark, 0);
}

TEST_F(PageFixture, TheSharedStemStaysWithTheStaveItsHeadLiesOn) {
  MakePage(2);
  const int k = AddStem(0, CRect(1000, 360, 1002, 470));
  AddHead(Stem(0, k), CRect(988, 470, 1000, 486));  // the head in the gap, nearer stave 1
  page->ShareStemsWithNeighbours();
  ASSERT_EQ(page->GetStave(1)->StemCount(), 1);
  EXPECT_EQ(page->ChooseStaveForSharedStem(0, 0, 1, 0), 0);
  page->ResolveSharedStems();
  EXPECT_EQ(page->GetStave(0)->StemCount(), 0);
  EXPECT_EQ(page->GetStave(1)->StemCount(), 1);
}

TEST_F(PageFixture, ChoosingTheStaveOfASharedStem) {
  MakePage(2);
  AddStem(0, CRect(1000, 360, 1002, 470));
  AddStem(1, CRect(1000, 360, 1002, 470));
  // Not marked as copies.
  EXPECT_EQ(page->ChooseStaveForSharedStem(0, 0, 1, 0), -1);
  Stem(0, 0).copyMark = Stem(1, 0).copyMark = 1;
  // No notes: the upper stave loses.
  EXPECT_EQ(page->ChooseStaveForSharedStem(0, 0, 1, 0), 0);
  // One head inside the upper stave's band.
  AddHead(Stem(0, 0), CRect(990, 362, 1000, 378));
  AddHead(Stem(1, 0), CRect(990, 362, 1000, 378));
  EXPECT_EQ(page->ChooseStaveForSharedStem(0, 0, 1, 0), 1);
  // Different stems.
  Stem(1, 0).stemRect.right = 1003;
  EXPECT_EQ(page->ChooseStaveForSharedStem(0, 0, 1, 0), -1);
  EXPECT_THROW(page->ChooseStaveForSharedStem(0, 0, 5, 0), CLocExc_BadNumStave);
  EXPECT_THROW(page->ChooseStaveForSharedStem(64, 0, 1, 0), CLocExc_BadNumStave);
}

TEST_F(PageFixture, OneStaveSkipsTheSharedStemResolution) {
  MakePage(1);
  AddStem(0, CRect(1000, 360, 1002, 470));
  Stem(0, 0).copyMark = 1;
  page->ResolveSharedStems();
  EXPECT_EQ(page->GetStave(0)->StemCount(), 1);
}

TEST_F(PageFixture, TheFlagsOfTheMinoritySideGo) {
  MakePage(2);
  struct Case {
    int side0, side1;
    int expectedLeft0, expectedLeft1;
  };
  // Equal counts clear side 0; one side alone stays.
  const std::vector<Case> cases = {{2, 2, 0, 2}, {3, 1, 3, 0}, {1, 3, 0, 3}, {0, 2, 0, 2}};
  for (const Case& c : cases) {
    page->GetStave(0)->ClearStems();
    page->GetStave(1)->ClearStems();
    page->SetupStaveGeometry(0, table->staves[0], 22, 25, 3);
    page->SetupStaveGeometry(1, table->staves[1], 22, 25, 3);
    for (int i = 0; i < c.side0 + c.side1; ++i) {
      const int stave = i % 2;
      const int k = AddStem(stave, CRect(1000 - 20 * i, 300, 1002 - 20 * i, 380));
      CLocStem& s = Stem(stave, k);
      s.flagCount = 1;
      s.flagRect = CRect(1002 - 20 * i, 300, 1010 - 20 * i, 320);
      s.flagState = i < c.side0 ? 0 : 1;
    }
    page->KeepMajorityMarkSide();
    int left0 = 0, left1 = 0;
    for (int stave : {0, 1})
      for (int k = 0; k < page->GetStave(stave)->StemCount(); ++k) {
        const CLocStem& s = Stem(stave, k);
        if (s.flagCount > 0) (s.flagState == 0 ? left0 : left1)++;
        if (s.flagCount == 0) EXPECT_TRUE(s.flagRect.IsRectEmpty());
      }
    EXPECT_EQ(left0, c.expectedLeft0) << c.side0 << "/" << c.side1;
    EXPECT_EQ(left1, c.expectedLeft1) << c.side0 << "/" << c.side1;
  }
}

TEST_F(PageFixture, NotesOnAGraceNoteAreReleased) {
  MakePage(1);
  const int k = AddStem(0, CRect(1000, 300, 1002, 380));
  AddHead(Stem(0, k), CRect(988, 370, 1000, 380));  // 12 x 10
  AddHead(Stem(0, k), CRect(988, 330, 1000, 340));
  const int lone = AddStem(0, CRect(900, 300, 902, 380));
  AddHead(Stem(0, lone), CRect(888, 370, 900, 380));
  // Exactly half of the head (6 of 12 columns): released.
  page->RemoveNotesInBox(CRect(994, 370, 1010, 380), 0);
  ASSERT_EQ(page->GetStave(0)->StemCount(), 2);
  ASSERT_EQ(Stem(0, 0).noteCount, 1);
  EXPECT_EQ(Stem(0, 0).notes[0].headRect, CRect(988, 330, 1000, 340));
  // Less than half: kept; the stem whose only note goes goes too.
  page->RemoveNotesInBox(CRect(895, 370, 910, 380), 0);
  EXPECT_EQ(page->GetStave(0)->StemCount(), 2);
  int removed = 0;
  page->RemoveNotesInBox(CRect(888, 370, 900, 380), 0, 1, &removed);
  EXPECT_EQ(page->GetStave(0)->StemCount(), 1);
  EXPECT_EQ(removed, 1);
  EXPECT_THROW(page->RemoveNotesInBox(CRect(0, 0, 1, 1), 3), CLocExc_BadNumStave);
}

// ---- fingerings and tuplets ----

// A beamed pair of quarter heads on stave 0 (stems at 420 and 480 reaching up to the beam at
// row 220) with a beam-group tuplet whose 3 stands above the beam.
struct FingeringFixture : PageFixture {
  std::unique_ptr<CLocArches> arches;
  static constexpr CRect kNumber{440, 190, 452, 208};

  void MakeGroup() {
    MakePage(1);
    const int b = AddStem(0, CRect(480, 220, 483, 330));
    AddHead(Stem(0, b), CRect(458, 320, 482, 336));
    const int a = AddStem(0, CRect(420, 220, 423, 330));
    AddHead(Stem(0, a), CRect(398, 320, 422, 336));
    CLocSegment line;
    line.valid = 1;
    line.x0 = 420, line.y0 = 220, line.x1 = 483, line.y1 = 220, line.thickness = 8;
    page->beams.NewGroup(line, 0, 0, 0);
    page->beams.Group(0).AddStem(0, 1, 0);
    arches = std::make_unique<CLocArches>(nullptr, page.get());
    arches->Tuplets().push_back(Tuplet(2, kNumber));
  }
  static CTuplet Tuplet(int source, const CRect& number) {
    CTuplet t;
    t.stave = 0;
    t.source = source;
    t.leftPart = CRect(number.left - 30, number.top + 5, number.left - 5, number.top + 8);
    t.rightPart = CRect(number.right + 5, number.top + 5, number.right + 30, number.top + 8);
    t.box = CRect(t.leftPart.left, number.top, t.rightPart.right, number.bottom);
    t.numberBox = number;
    return t;
  }
  static CRecogBox Box(const CRect& r) { return CRecogBox{r.left, r.top, r.Width(), r.Height()}; }
  void AddFingering(const CRect& r, int digit) { page->fingerings.AddValueItem(0, r, digit); }
  // A quarter left of the group (its stem comes after the group's in the stave's order).
  void AddLoneStem() {
    const int lone = AddStem(0, CRect(300, 220, 303, 330));
    AddHead(Stem(0, lone), CRect(278, 320, 302, 336));
  }
};

TEST_F(FingeringFixture, TupletsAreFoundAndRemovedByTheBoxTheirNumberCovers) {
  MakeGroup();
  arches->Tuplets().push_back(Tuplet(1, CRect(700, 190, 712, 208)));
  arches->Tuplets().push_back(Tuplet(3, CRect(900, 190, 912, 208)));  // a half never committed
  EXPECT_EQ(arches->FindTupletAt(Box(kNumber)), &arches->Tuplets()[0]);
  // The number covers 0.65 of the box (not more), and more.
  EXPECT_EQ(arches->FindTupletAt(CRecogBox{440, 190, 12, 28}), nullptr) << "216 of 336";
  EXPECT_NE(arches->FindTupletAt(CRecogBox{440, 190, 12, 27}), nullptr) << "216 of 324";
  EXPECT_EQ(arches->FindTupletAt(CRecogBox{900, 190, 12, 18}), nullptr);
  // Only a beam group's tuplet is removed.
  EXPECT_FALSE(arches->RemoveTupletAt(CRecogBox{700, 190, 12, 18}));
  EXPECT_TRUE(arches->RemoveTupletAt(Box(kNumber)));
  EXPECT_EQ(arches->Tuplets().size(), 2u);
  EXPECT_FALSE(arches->RemoveTupletAt(Box(kNumber)));
}

TEST_F(FingeringFixture, CandidatesBecomeFingeringsUnlessABracketsNumber) {
  MakeGroup();
  arches->Tuplets().push_back(Tuplet(1, CRect(700, 190, 712, 208)));
  page->fingeringCandidates = {{Box(kNumber), 3}, {CRecogBox{700, 190, 12, 18}, 3}, {CRecogBox{600, 400, 12, 18}, 4}};
  page->AddFingerings(arches.get());
  ASSERT_EQ(page->fingerings.GetCount(), 2) << "the bracket's 3 is its number";
  EXPECT_EQ(page->fingerings.GetItem(0)->rect, kNumber);
  EXPECT_EQ(page->fingerings.GetItem(1)->rect, CRect(600, 400, 612, 418));
  EXPECT_EQ(page->fingerings.GetItem(1)->key, 0);
  // Without tuplets every candidate is a fingering.
  page->fingerings.RemoveAll();
  page->AddFingerings(nullptr);
  EXPECT_EQ(page->fingerings.GetCount(), 3);
  // A stave localiser without its geometry: the digits have no stave to go to.
  page->GetStave(1);
  page->fingerings.RemoveAll();
  page->AddFingerings(nullptr);
  EXPECT_EQ(page->fingerings.GetCount(), 0);
  page->ClearPage();
  EXPECT_TRUE(page->fingeringCandidates.empty());
}

TEST_F(FingeringFixture, TwoFingeringsAtABeamGroupTakeItsTupletAway) {
  struct Case {
    std::vector<CRect> fingerings;
    bool tupletKept;
  };
  const std::vector<Case> cases = {
      {{kNumber}, true},                                // one: the digit is the tuplet's number
      {{kNumber, CRect(462, 345, 472, 360)}, false},    // two at the group's heads
      {{kNumber, CRect(1462, 345, 1472, 360)}, false},  // the farther one is still nearest a head of it
  };
  for (const Case& c : cases) {
    MakeGroup();
    for (const CRect& r : c.fingerings) AddFingering(r, 1);
    page->ResolveFingeringTuplets(arches.get());
    EXPECT_EQ(arches->Tuplets().size(), c.tupletKept ? 1u : 0u) << c.fingerings.size();
    // The filter leaves too few digits to keep any.
    EXPECT_EQ(page->fingerings.GetCount(), 0);
  }
  // A head of a stem outside the group nearer than the group's: the tuplet stays.
  MakeGroup();
  AddLoneStem();
  AddFingering(kNumber, 1);
  AddFingering(CRect(282, 345, 292, 360), 1);
  page->ResolveFingeringTuplets(arches.get());
  EXPECT_EQ(arches->Tuplets().size(), 1u);
}

TEST_F(FingeringFixture, FingeringsOnATupletsNumberGoAndTheRestPassTheFilter) {
  MakeGroup();
  AddLoneStem();
  int x = 60;
  for (const int digit : {1, 1, 1, 2, 2, 2, 3, 3, 3}) {
    AddFingering(CRect(x, 400, x + 10, 415), digit);
    x += 30;
  }
  AddFingering(kNumber, 3);
  page->ResolveFingeringTuplets(arches.get());
  EXPECT_EQ(arches->Tuplets().size(), 1u);
  ASSERT_EQ(page->fingerings.GetCount(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_NE(page->fingerings.GetItem(i)->rect, kNumber);
}

// ---- marks and fermatas held already ----

TEST_F(PageFixture, BoxesInAStemsOrARestsFermataAreHeld) {
  MakePage(2);
  const int k = AddStem(1, CRect(600, 440, 603, 540));
  Stem(1, k).marks[2] = CRect(580, 400, 620, 420);
  Stem(1, k).markMask = 0x4;
  page->rests.AddRestItem(0, CRect(1000, 320, 1012, 350), 4, 0, 20);
  static_cast<CLocMgrRest::TRestItem*>(page->rests.GetItem(0))->fermata = CRect(990, 270, 1030, 290);
  struct Case {
    CRect box;
    bool held;
  };
  const std::vector<Case> cases = {
      {CRect(585, 402, 615, 418), true},   {CRect(561, 391, 638, 429), true},  // the mark grown by half
      {CRect(559, 402, 615, 418), false},  {CRect(975, 265, 1040, 295), true},
      {CRect(975, 265, 1050, 295), false}, {CRect(100, 100, 120, 120), false},
  };
  for (const Case& c : cases) EXPECT_EQ(page->IsBoxOnStemOrRest(c.box), c.held) << c.box.left << "," << c.box.right;
  // Only a fermata mark counts.
  Stem(1, k).markMask = 0x10;
  Stem(1, k).marks[4] = Stem(1, k).marks[2];
  EXPECT_FALSE(page->IsBoxOnStemOrRest(CRect(585, 402, 615, 418)));
}

TEST_F(PageFixture, OnBeamBandAsksTheGroupsLongEnough) {
  MakePage(1);
  CLocSegment line;
  line.valid = 1;
  line.x0 = 400, line.y0 = 250, line.x1 = 463, line.y1 = 260, line.thickness = 8;
  line.slope = 10.0 / 63;
  page->beams.NewGroup(line, 0, 0, 0);
  EXPECT_TRUE(page->IsOnBeamBand(CRect(450, 262, 460, 270), 0));
  EXPECT_TRUE(page->IsOnBeamBand(CRect(450, 262, 460, 270), 64));
  EXPECT_FALSE(page->IsOnBeamBand(CRect(450, 262, 460, 270), 65));
  EXPECT_FALSE(page->IsOnBeamBand(CRect(400, 240, 410, 249), 0));
}

// A staccato dot pending under a stem of stave 0 (rectangle 11, at 500 .. 510, 400 .. 410)
// that meets the sharp of a note of another stem: the dot is the sign's when the sign lies
// nearer its head than the dot lies to the stem's head.
TEST_F(PageFixture, DotsOnAnAccidentalGoToTheNearerClaim) {
  struct Case {
    const char* what;
    int otherStave;
    CRect ownHead;    // of the stem with the dot
    CRect otherHead;  // of the note with the sharp at 498 .. 512, 396 .. 420
    bool dotKept;
  };
  const std::vector<Case> cases = {
      {"sign close to its head, dot far from the stem's", 0, CRect(500, 300, 524, 316), CRect(514, 400, 538, 416), false},
      {"dot close to the stem's head", 0, CRect(500, 412, 524, 428), CRect(560, 340, 584, 356), true},
      {"the sign's note on the stave below", 1, CRect(500, 300, 524, 316), CRect(514, 400, 538, 416), false},
      {"no heads on the stem: the dot is the sign's", 0, CRect(), CRect(560, 340, 584, 356), false},
  };
  for (const Case& c : cases) {
    MakePage(2);
    const int r = AddStem(0, CRect(524, 200, 527, 310));
    if (!c.ownHead.IsRectEmpty()) AddHead(Stem(0, r), c.ownHead);
    Stem(0, r).marks[11] = CRect(500, 400, 510, 410);
    Stem(0, r).markMask = 0x800;
    const int g = AddStem(c.otherStave, CRect(538, 300, 541, 420));
    CLocStem& other = Stem(c.otherStave, g);
    AddHead(other, c.otherHead);
    other.notes[0].symbolKind = kAccidentalSharp;
    other.notes[0].symbolRect = CRect(498, 396, 512, 420);
    // A mark of the other stem where the dot is: given up with the dot's box.
    other.marks[4] = CRect(502, 398, 508, 404);
    other.markMask = 0x10;
    page->CheckNoteheadsAgainstFlags();
    const int own = page->GetStave(0)->StemCount() > 1 && c.otherStave == 0 ? (Stem(0, 0).stemRect.left == 538 ? 1 : 0) : 0;
    EXPECT_EQ((Stem(0, own).markMask & 0x800) != 0, c.dotKept) << c.what;
    EXPECT_EQ((Stem(c.otherStave, c.otherStave == 0 ? 1 - own : 0).markMask & 0x10) != 0, !c.dotKept) << c.what;
  }
  // A sign that meets the dot only on an edge is not asked.
  MakePage(1);
  const int r = AddStem(0, CRect(524, 200, 527, 310));
  AddHead(Stem(0, r), CRect(500, 300, 524, 316));
  Stem(0, r).marks[10] = CRect(500, 400, 510, 410);
  Stem(0, r).markMask = 0x400;
  const int g = AddStem(0, CRect(538, 300, 541, 420));
  AddHead(Stem(0, g), CRect(514, 400, 538, 416));
  Stem(0, g).notes[0].symbolKind = kAccidentalFlat;
  Stem(0, g).notes[0].symbolRect = CRect(510, 396, 514, 420);
  page->CheckNoteheadsAgainstFlags();
  EXPECT_EQ(page->GetStave(0)->GetStem(0)->markMask | page->GetStave(0)->GetStem(1)->markMask, 0x400u);
}

}  // namespace
}  // namespace cant::recog
