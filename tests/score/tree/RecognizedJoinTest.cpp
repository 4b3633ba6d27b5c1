// Joining the part recognised from further pages onto a score, and the clean-up of a
// recognised part: staves paired by kind, columns and barlines joined, courtesy columns
// merged, unread ending numbers given, staves given instruments or names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "score/model/ClefChunk.h"
#include "base/PropertiesOwner.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/RecognizedFinishServices.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/SystemManagerFixture.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

// A stand-alone table of 100 entries whose names follow from the index (entry 9 is "Instrument 9",
// "I9"), so any instrument index the tests configure lies within its range.
class ManyInstruments : public IStaffInstrumentTable {
 public:
  int32_t GetCount() const override { return 100; }
  std::string GetName(int32_t i) const override { return "Instrument " + std::to_string(i); }
  std::string GetShortName(int32_t i) const override { return "I" + std::to_string(i); }
  int32_t GetProgram(int32_t) const override { return 0; }
};

// Answers every staff with the same table. A refresh request changes nothing in the staff; it is
// only logged, in call order, so a test can see which staves were asked for and how often.
class Services : public IStaffServices {
 public:
  const IStaffInstrumentTable* GetInstrumentTable(const CStaff&) const override { return &table; }
  void RefreshTrillsAndTuplets(CStaff& staff) override { refreshed.push_back(&staff); }
  ManyInstruments table;
  std::vector<const CStaff*> refreshed;
};

class RecognizedJoinTest : public ::testing::Test {
 protected:
  // The services are registered before any part is built. Both scores hang on one document and
  // Part() draws ids from its counter, so a part moved from `other` into `score` brings no id that
  // is already used there.
  void SetUp() override {
    SetStaffServices(&services);
    score.SetDocument(&document);
    other.SetDocument(&document);
  }
  // The registered pointer leads to a fixture member, so it is taken back here, before the
  // fixture's members are destroyed and the pointer would dangle.
  void TearDown() override { SetStaffServices(nullptr); }

  // A part of `columns` bars whose staves open with the clef kinds given (ossia kinds apart).
  CPart* Part(CScore& owner, const std::vector<int32_t>& clefs, int32_t columns, const std::vector<int32_t>& ossia = {}) {
    CPart* part = AddPartWithGrid(owner, static_cast<int32_t>(clefs.size()), std::vector<int32_t>(size_t(columns), 0),
                                  document.counter);
    CSystemManager* grid = part->GetSystemManager();
    for (size_t s = 0; s < clefs.size(); ++s) {
      CStaff* staff = grid->GetStaff(static_cast<int32_t>(s));
      // `ossia` may be shorter than `clefs`; staves past its end keep the kind they were created
      // with, which the tests read back as 0.
      if (s < ossia.size()) staff->SetOssiaKind(ossia[s]);
      auto* clef = new CClefChunk(++document.counter, clefs[s]);
      clef->SetPositionRaw(0);
      staff->GetMeasureAt(0)->AddChunk(clef);
    }
    // The clefs were put straight into the first bars, so the chains are rebuilt once, after the
    // last staff has its clef and before a test looks at the grid.
    grid->RebuildContextChains();
    return part;
  }
  // Kinds from the top staff to the bottom one, so one comparison checks both which staves exist
  // and their order.
  static std::vector<int32_t> Kinds(const CSystemManager& grid) {
    std::vector<int32_t> kinds;
    for (CStaff* staff : grid.GetStaves()) kinds.push_back(staff->GetOssiaKind());
    return kinds;
  }

  // Declared before the scores and therefore destroyed after them: both keep the pointer given in
  // SetUp until their own end.
  FakeDocument document;
  Services services;
  CScore score;
  CScore other;
};

constexpr int32_t kTreble = CClefChunk::kTreble;
constexpr int32_t kBass = CClefChunk::kBass;

// Pairing goes by ossia kind, here 0, 2, 0 against 0, 0. The first staves match. Then kind 2 meets
// kind 0, so each of the two gets a row of its own and the walk passes both, which leaves the
// third staff alone although its kind and clef equal those of the page's second staff. That makes
// 3 + 2 - 1 = 4 rows.
TEST_F(RecognizedJoinTest, StavesPairFromTheTopOrFromTheBottom) {
  // From the top: (A, A'), (B, none), (none, C'), (C, none); both grids end with four staves.
  CPart* mine = Part(score, {kTreble, kTreble, kBass}, 2, {0, 2, 0});
  CPart* theirs = Part(other, {kTreble, kBass}, 1);
  CSystemManager* a = mine->GetSystemManager();
  CSystemManager* b = theirs->GetSystemManager();
  const auto pairs = a->PairStaves(*b, false);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], std::make_pair(a->GetStaff(0), b->GetStaff(0)));
  EXPECT_EQ(pairs[1], std::make_pair(a->GetStaff(1), static_cast<CStaff*>(nullptr)));
  EXPECT_EQ(pairs[2], std::make_pair(static_cast<CStaff*>(nullptr), b->GetStaff(1)));
  EXPECT_EQ(pairs[3], std::make_pair(a->GetStaff(2), static_cast<CStaff*>(nullptr)));
  ASSERT_TRUE(mine->AppendPartContent(*theirs, false));
  EXPECT_EQ(a->GetStaffCount(), 4);
  // The page's grid is left without columns: they went over to the part, so the page must not be
  // used as a source a second time.
  EXPECT_EQ(b->GetSystemCount(), 0);
  // Rows in the order of the pairs: A with A' (0), B (2), C' (0), C (0).
  EXPECT_EQ(Kinds(*a), (std::vector<int32_t>{0, 2, 0, 0}));
  ASSERT_EQ(a->GetSystemCount(), 3);
  // Every crossing holds a measure of its own column and row.
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t s = 0; s < 4; ++s) {
      // A measure is held by its staff and by its column. Both ways must lead to the same object,
      // otherwise a later edit through one side would miss the other.
      CMeasure* m = a->GetStaff(s)->GetMeasureAt(c);
      ASSERT_NE(m, nullptr) << c << "/" << s;
      EXPECT_EQ(m, a->GetSystem(c)->GetMeasure(s));
      EXPECT_EQ(m->GetStaff(), a->GetStaff(s));
    }
}

// Kinds 0, 0 meet 1, 0, 0. Counted from the bottom, bass pairs with bass and treble with treble,
// and the page's ossia is left over as a new top row: three rows. Counted from the top, the very
// first staves would already differ in kind.
TEST_F(RecognizedJoinTest, AnOssiaOnTopOfTheNextPageGivesThePartAnOssiaStaffFromTheEnd) {
  CPart* mine = Part(score, {kTreble, kBass}, 2);
  CPart* theirs = Part(other, {kTreble, kTreble, kBass}, 2, {1, 0, 0});
  CSystemManager* a = mine->GetSystemManager();
  const auto pairs = a->PairStaves(*theirs->GetSystemManager(), true);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, nullptr);
  EXPECT_EQ(pairs[1].first, a->GetStaff(0));
  ASSERT_TRUE(mine->AppendPartContent(*theirs, true));
  EXPECT_EQ(Kinds(*a), (std::vector<int32_t>{1, 0, 0}));
  ASSERT_EQ(a->GetSystemCount(), 4);
  // The new ossia staff has empty measures in the part's own columns.
  EXPECT_TRUE(a->GetStaff(0)->GetMeasureAt(0)->IsEmpty());
  // The part's own columns are 0 and 1, so column 2 is the page's first; row 1 joins the two
  // treble staves below the ossia.
  EXPECT_EQ(a->GetStaff(1)->GetMeasureAt(2)->GetChunks().size(), 1u);  // the page's treble clef
}

TEST_F(RecognizedJoinTest, BarsNumberOnAcrossTheJoinAndItsBarlineTakesBothEndings) {
  CPart* mine = Part(score, {kTreble}, 3);
  CPart* theirs = Part(other, {kTreble}, 2);
  CSystemManager* a = mine->GetSystemManager();
  // Ending numbers are a bit mask with the lowest bit for the first ending. The part closes with 1
  // and the page opens with 2, so the shared barline has to hold 1 | 2 = 3.
  a->GetSystem(2)->GetRightBarline()->SetEndingNumbersRaw(1);
  theirs->GetSystemManager()->GetSystem(0)->GetLeftBarline()->SetEndingNumbersRaw(2);
  theirs->GetPageImages().Set(1, "", 0, PageImageSearch{});
  mine->GetPageImages().Set(0, "", 0, PageImageSearch{});
  // Fetched before the join, to prove afterwards that the part's own barline object survives as
  // the left barline of the page's first column, in place of the one the page brought.
  CBarlineChunk* join = a->GetSystem(2)->GetRightBarline();
  ASSERT_TRUE(mine->AppendPartContent(*theirs, false));
  ASSERT_EQ(a->GetSystemCount(), 5);
  EXPECT_EQ(a->GetSystem(3)->GetLeftBarline(), join);
  EXPECT_EQ(join->GetRightSystem(), a->GetSystem(3));
  EXPECT_EQ(join->GetEndingNumbers(), 3u);
  // Five columns lie between the first left barline and the last right one, 3 of the part and 2 of
  // the page, so the page's own count no longer shows.
  EXPECT_EQ(a->GetSystem(4)->GetRightBarline()->GetBarNumber(), a->GetSystem(0)->GetLeftBarline()->GetBarNumber() + 5);
  // The moved barlines must name their new part, as the page's part no longer holds their columns.
  EXPECT_EQ(a->GetSystem(4)->GetRightBarline()->GetPart(), mine);
  // The part filled image index 0 and the page index 1. The page's indexes follow behind the
  // part's, its unfilled index 0 included: 1 + 2 = 3.
  EXPECT_EQ(mine->GetPageImages().GetCount(), 3);
}

// Runs once appending (2 + 3 = 5 columns in the one part) and once adding (the first part keeps
// its 2 columns). The scores are made anew for each pass, so no part or style of the first pass is
// counted in the second.
TEST_F(RecognizedJoinTest, MergingAScoreAppendsOrAddsItsPartAndMapsItsTextStyles) {
  for (bool asNewPart : {false, true}) {
    CScore target;
    target.SetDocument(&document);
    CScore page;
    page.SetDocument(&document);
    Part(target, {kTreble}, 2);
    Part(page, {kTreble}, 3);
    CETextStyleMgr::Style style;
    style.name = "Words";
    // In a LOGFONT a negative height gives the character height instead of the cell height. The
    // lookup after the merge asks for the magnitude, 120.
    style.font.lfHeight = -120;
    style.font.lfItalic = 1;
    page.GetTextStyles().AddStyle(style);
    const int32_t before = target.GetTextStyles().GetStyleCount();
    target.MergeRecognizedScore(page, asNewPart, false);
    EXPECT_EQ(page.GetPartCount(), 0);
    ASSERT_EQ(target.GetPartCount(), asNewPart ? 2 : 1);
    EXPECT_EQ(target.GetPart(0)->GetSystemManager()->GetSystemCount(), asNewPart ? 2 : 5);
    EXPECT_EQ(target.GetTextStyles().GetStyleCount(), before + 1);
    // A style taken over goes to the end of the list, so its index equals the count before the
    // merge. Text that referred to the style by its index in the page has to be mapped to this
    // one.
    EXPECT_EQ(target.GetTextStyles().FindRecognitionStyle(120, true), before);
  }
  // A score without parts takes the page's part whatever was asked.
  CScore empty;
  empty.SetDocument(&document);
  CScore page;
  page.SetDocument(&document);
  Part(page, {kBass}, 1);
  // Here `asNewPart` is false, yet there is no part to append to; the page's part becomes the
  // score's first.
  empty.MergeRecognizedScore(page, false, true);
  EXPECT_EQ(empty.GetPartCount(), 1);
}

TEST_F(RecognizedJoinTest, UnreadEndingsAreNumberedInOrder) {
  CPart* part = Part(score, {kTreble}, 5);
  CSystemManager* grid = part->GetSystemManager();
  // Three endings whose numbers were not read, then one read as the fourth.
  for (int32_t c = 1; c <= 3; ++c) {
    // 0xff marks an ending that was recognised without a readable number. It must be replaced,
    // since as a mask it would claim eight endings at once.
    grid->GetSystem(c)->GetRightBarline()->SetEndingNumbersRaw(0xff);
    grid->GetSystem(c)->GetRightBarline()->SetEndingEndRaw(true);
  }
  grid->NumberAlternativeRepeats();
  // A barline without any ending mark stays at 0 and does not use up a number.
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetEndingNumbers(), 0u);
  EXPECT_EQ(grid->GetSystem(1)->GetRightBarline()->GetEndingNumbers(), 1u);
  EXPECT_EQ(grid->GetSystem(2)->GetRightBarline()->GetEndingNumbers(), 2u);
  // Each further ending takes the next bit, 1, 2, 4, so the third one is 4 and not 3, which would
  // mean the first and second together.
  EXPECT_EQ(grid->GetSystem(3)->GetRightBarline()->GetEndingNumbers(), 4u);
  // An unread mark without its end flag starts over at the first ending.
  grid->GetSystem(4)->GetRightBarline()->SetEndingNumbersRaw(0xff);
  // This run finds 1, 2 and 4 already given. The new mark does not continue them with 8, because
  // it lacks the end flag.
  grid->NumberAlternativeRepeats();
  EXPECT_EQ(grid->GetSystem(4)->GetRightBarline()->GetEndingNumbers(), 1u);
}

TEST_F(RecognizedJoinTest, CourtesyColumnsMergeIntoTheirNeighbours) {
  CPart* part = Part(score, {kTreble}, 5);
  CSystemManager* grid = part->GetSystemManager();
  // Indexes shift when columns merge, so the pointers are kept to tell which column objects
  // survive. After the merge only those of surviving columns are used.
  std::vector<CSystem*> columns;
  for (int32_t c = 0; c < 5; ++c) columns.push_back(grid->GetSystem(c));
  // Column 1 holds only a clef and stands before a begin-repeat barline after a double bar.
  auto* clef = new CClefChunk(++document.counter, kBass);
  clef->SetPositionRaw(0);
  grid->GetSystem(1)->GetMeasure(0)->AddChunk(clef);
  // When column 1 absorbs column 2 the barline between them disappears. Its begin-repeat must not
  // be lost, so it moves to the left barline of column 1 and combines with the double bar there.
  columns[1]->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
  columns[1]->GetRightBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
  // Column 3 holds only a key signature: it joins column 2 before it.
  CKeySignatureChunk* key = DoInsertKeySignature(columns[3]->GetMeasure(0), ++document.counter);
  DoChangeKeySignature(key, 2, CKeySignatureChunk::kSharps, false);
  // The other columns hold notes.
  for (int32_t c : {0, 2, 4}) {
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(4000);
    columns[size_t(c)]->GetMeasure(0)->AddChunk(event);
  }
  for (int32_t c = 2; c < 5; ++c) columns[size_t(c)]->ResizeUndoable(nullptr, 10000);
  grid->MergeCourtesyColumnsUndoable(nullptr);
  ASSERT_EQ(grid->GetSystemCount(), 3);
  EXPECT_EQ(grid->GetSystem(1), columns[1]);  // column 2 merged into the clef column
  EXPECT_EQ(columns[1]->GetLeftBarline()->GetKind(), CBarlineChunk::kDoubleLeftRepeat);
  // Column 3 went into column 2, which itself went into column 1, so the next survivor is column
  // 4.
  EXPECT_EQ(grid->GetSystem(2), columns[4]);
  // The one event comes from column 2 and must arrive in the merged column exactly once.
  EXPECT_EQ(columns[1]->CountVerticalEvents(), 1);
}

TEST_F(RecognizedJoinTest, FinishedPartsGetTemplatesOrNames) {
  // The values differ so that each result can be traced to its setting: the 9 of 1872 reaches the
  // staff of the single-staff part, the 1 of 1874 the lower staff of the two-staff part.
  document.Settings().AddInt(1872, false, 9);
  document.Settings().AddInt(1873, false, 0);
  document.Settings().AddInt(1874, false, 1);
  CPart* one = Part(score, {kTreble}, 2);
  CPart* two = Part(score, {kTreble, kBass}, 2);
  CPart* five = Part(score, {kTreble, kTreble, kTreble, kTreble, kBass}, 2);
  score.FinishRecognizedScore(nullptr);
  EXPECT_EQ(one->GetSystemManager()->GetStaff(0)->GetInstrumentIndex(), 9);
  // A staff that got an instrument keeps its own name empty; generated names are for parts that
  // got none.
  EXPECT_EQ(one->GetSystemManager()->GetStaff(0)->GetOwnName(), "");
  EXPECT_EQ(two->GetSystemManager()->GetStaff(1)->GetInstrumentIndex(), 1);
  for (int32_t s = 0; s < 5; ++s) {
    // Numbering starts at 1 within the part. Though it is the third part of the score, its top
    // staff is "Part 1", as the two parts before it do not advance the count.
    EXPECT_EQ(five->GetSystemManager()->GetStaff(s)->GetOwnName(), "Part " + std::to_string(s + 1));
    EXPECT_EQ(five->GetSystemManager()->GetStaff(s)->GetOwnAbbreviation(), "Prt" + std::to_string(s + 1));
  }
}

// Events of a bar: each chunk a rest at its word or a stem with one head at the word, in the
// voice slot given (-1: the first free one). Answers the rests made, in order.
struct VoiceChunk {
  int32_t slot;
  bool rest;
  // For a rest its position word, for a stem the word of its only head. The low 16 bits count
  // steps, so kMiddle + 2 lies two steps, or one space, above the middle line.
  uint32_t word;
};
// Builds one event per inner list, 8000 units apart from position 4000. An object passes to its
// new holder only when the add succeeds; a refused one is deleted here. `ids` is advanced for the
// caller, who must write it back to the document. The rests returned stay with their events and
// are not the caller's to delete.
std::vector<CRestChunk*> FillBar(CMeasure& m, const std::vector<std::vector<VoiceChunk>>& events, uint32_t& ids) {
  std::vector<CRestChunk*> rests;
  int32_t position = 4000;
  for (const auto& chunks : events) {
    auto* event = new CVerticalEventChunk(++ids);
    event->SetPositionRaw(position);
    position += 8000;
    if (!m.AddChunk(event)) {
      delete event;
      continue;
    }
    for (const VoiceChunk& k : chunks) {
      // The two branches have unrelated pointer types, so one is cast to the common base to give
      // the expression a type.
      CDurationChunk* chunk = k.rest ? static_cast<CDurationChunk*>(new CRestChunk(++ids, 4)) : new CStemChunk(++ids, 4);
      // The slot is set before the chunk joins the event, so that a fixed slot or the wish for a
      // free one (-1) is known by then.
      chunk->SetVoiceRaw(k.slot);
      if (!chunk->SetVerticalEvent(event)) {
        delete chunk;
        continue;
      }
      if (auto* rest = dynamic_cast<CRestChunk*>(chunk)) {
        rest->SetPositionWord(k.word);
        // A rest that was refused is not listed, so the result can be shorter than the input and a
        // comparison of the step lists then fails by length.
        rests.push_back(rest);
      } else {
        auto* note = new CNoteChunk(++ids, k.word);
        if (!chunk->AddNote(note)) delete note;
      }
    }
  }
  return rests;
}

// Steps of a rest off the middle line of its own staff.
int32_t StepsOffMiddle(const CRestChunk& rest) {
  // The upper bits must match the default word, or the low bits would count from another staff's
  // line and their difference would mean nothing. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  EXPECT_EQ(rest.GetPositionWord() & ~0xFFFFu, CRestChunk::kDefaultWord & ~0xFFFFu) << "its own staff";
  // Both halves become signed before the subtraction: a rest four steps below the middle gives -4
  // instead of a huge unsigned number.
  return int32_t(rest.GetPositionWord() & 0xFFFF) - int32_t(CRestChunk::kDefaultWord & 0xFFFF);
}

constexpr uint32_t kMiddle = CRestChunk::kDefaultWord;

// In a bar of several voices a rest on the middle line stands off it, out of the other
// voices' way: the first and third voice two spaces up, the second and fourth two down, and
// further when another voice's head in its event reaches there. A rest placed elsewhere and
// the rests of a bar of one voice stay.
TEST_F(RecognizedJoinTest, RestsOfBarsOfSeveralVoicesLeaveTheMiddleLine) {
  const struct {
    const char* name;
    std::vector<std::vector<VoiceChunk>> events;
    // Signed steps off the middle, two to a space: 4 is two spaces up, -4 two down. Slots 0 and 2
    // go up, 1 and 3 go down.
    std::vector<int32_t> steps;  // per rest, in order
  } cases[] = {
      {"one voice", {{{0, true, kMiddle}}, {{0, false, kMiddle + 2}}}, {0}},
      {"first voice beside the second", {{{0, true, kMiddle}, {1, false, kMiddle - 4}}}, {4}},
      {"second voice beside the first", {{{0, false, kMiddle + 4}}, {{1, true, kMiddle}}}, {-4}},
      {"third and fourth voices", {{{0, false, kMiddle}}, {{2, true, kMiddle}, {3, true, kMiddle}}}, {4, -4}},
      {"both voices rest together", {{{0, true, kMiddle}, {1, true, kMiddle}}}, {4, -4}},
      {"a rest placed low stays", {{{0, false, kMiddle + 4}, {1, true, kMiddle - 6}}}, {-6}},
      // Beside another voice's head that reaches its place the rest stands a step clear of it,
      // whole spaces off the middle; the heads of the events beside it leave it where it is.
      {"second voice beside a low first voice", {{{0, false, kMiddle - 2}, {1, true, kMiddle}}}, {-8}},
      {"first voice beside a high second voice", {{{0, true, kMiddle}, {1, false, kMiddle + 4}}}, {8}},
      {"second voice between low notes", {{{0, false, kMiddle - 2}}, {{1, true, kMiddle}}, {{0, false, kMiddle - 1}}},
       {-4}},
  };
  const auto count = static_cast<int32_t>(std::size(cases));
  // Every case gets a column of its own, so one part serves them all and no case sees another's
  // voices.
  CPart* part = Part(score, {kTreble}, count);
  uint32_t ids = document.counter;
  for (int32_t c = 0; c < count; ++c) {
    SCOPED_TRACE(cases[c].name);
    CMeasure* m = part->GetSystemManager()->GetStaff(0)->GetMeasureAt(c);
    const std::vector<CRestChunk*> rests = FillBar(*m, cases[c].events, ids);
    std::vector<int32_t> before;
    for (const CRestChunk* rest : rests) before.push_back(StepsOffMiddle(*rest));
    // The return value reports whether any rest moved. It is derived from the expectation: "one
    // voice" and "a rest placed low stays" want the steps they began with, so they must answer
    // false.
    const bool moves = before != cases[c].steps;
    EXPECT_EQ(score_tree::PlaceRestsOfVoicesUndoable(*m, nullptr), moves);
    std::vector<int32_t> steps;
    for (const CRestChunk* rest : rests) steps.push_back(StepsOffMiddle(*rest));
    EXPECT_EQ(steps, cases[c].steps);
  }
  document.counter = ids;
}

// A recognised bar of two voices: after the clean-up its middle-line rests stand on their
// voices' sides, two spaces off the middle or further (clear of the heads the clean-up's
// voices put beside them); a bar of one voice keeps its rest on the middle line.
TEST_F(RecognizedJoinTest, RecognizedRestsBesideAnotherVoiceStandOffTheMiddleLine) {
  CPart* part = Part(score, {kTreble}, 2);
  uint32_t ids = document.counter;
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  // Every slot is -1, since the clean-up gives the voices itself. The checks therefore ask each
  // rest for its voice afterwards and do not assume the slot it started in.
  const std::vector<CRestChunk*> two = FillBar(
      *staff->GetMeasureAt(0),
      {{{-1, false, kMiddle + 6}, {-1, false, kMiddle - 6}}, {{-1, false, kMiddle + 6}, {-1, true, kMiddle}},
       {{-1, true, kMiddle}, {-1, false, kMiddle - 6}}},
      ids);
  const std::vector<CRestChunk*> one = FillBar(*staff->GetMeasureAt(1), {{{-1, true, kMiddle}}, {{-1, false, kMiddle}}}, ids);
  // Written back before the clean-up, so that ids drawn from the document from here on do not
  // repeat those of the bars just filled.
  document.counter = ids;
  score.FinishRecognizedScore(nullptr);
  ASSERT_EQ(two.size(), 2u);
  for (const CRestChunk* rest : two) {
    SCOPED_TRACE(rest->GetVoice());
    // The factor turns both directions into one comparison: voice 0 at 4 gives 4 and voice 1 at -4
    // gives 4 too, while a rest on the wrong side comes out negative and fails.
    EXPECT_GE(StepsOffMiddle(*rest) * (rest->GetVoice() % 2 == 0 ? 1 : -1), 4);
  }
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(StepsOffMiddle(*one[0]), 0);
}

// Staves 0 and 1 share kind 1 and lie next to each other, so the upper one's event moves down into
// the same bar of staff 1. The emptied staff is not removed by this call, hence still three
// staves.
TEST_F(RecognizedJoinTest, NeighbouringOssiaStavesEndInTheLowerOne) {
  CPart* part = Part(score, {kTreble, kTreble, kTreble}, 2, {1, 1, 0});
  CSystemManager* grid = part->GetSystemManager();
  auto* event = new CVerticalEventChunk(++document.counter);
  event->SetPositionRaw(1000);
  grid->GetStaff(0)->GetMeasureAt(1)->AddChunk(event);
  grid->MergeNeighbouringOssiaStaves();
  EXPECT_EQ(grid->GetStaff(0)->GetMeasureAt(1)->CountVerticalEvents(), 0);
  EXPECT_EQ(grid->GetStaff(1)->GetMeasureAt(1)->CountVerticalEvents(), 1);
  EXPECT_EQ(grid->GetStaffCount(), 3);
}

// The staff conversions as the clean-up asks for them: "percussion", "tab 4", "tab 6".
class RecordedConversions {
 public:
  // Replaces the conversions while it lives and puts the earlier ones back in its destructor. The
  // callbacks capture `this`, so the object must stay in place as long as they are installed. They
  // log the request and leave the staff unconverted.
  RecordedConversions() : before_(GetRecognizedFinishServices()) {
    RecognizedFinishServices services;
    services.convertToPercussion = [this](CStaff& staff, CUndoTransaction*, CProgressJob*) {
      calls.push_back(Name(staff) + "percussion");
    };
    services.convertToTablature = [this](CStaff& staff, CUndoTransaction*, int strings, CProgressJob*) {
      calls.push_back(Name(staff) + "tab " + std::to_string(strings));
    };
    SetRecognizedFinishServices(services);
  }
  ~RecordedConversions() { SetRecognizedFinishServices(before_); }
  // The top staff gets no prefix, which keeps one-staff expectations short ("tab 4"); the staff at
  // index 1 would give "staff 1 tab 4".
  static std::string Name(const CStaff& staff) { return staff.GetIndex() > 0 ? "staff " + std::to_string(staff.GetIndex()) + " " : ""; }
  std::vector<std::string> calls;

 private:
  RecognizedFinishServices before_;
};

// The application's setting 547 ("Convert 4-line staff to percussion") for one test.
class FourLinesArePercussion {
 public:
  explicit FourLinesArePercussion(bool on) : before_(cant::GetAppProperties()) {
    settings_.CreateInternalSet(false);
    settings_.AddBool(547, false, on);
    cant::SetAppProperties(&settings_);
  }
  // The earlier properties return before `settings_` is destroyed, as members outlive the
  // destructor body; the application never holds a dead pointer.
  ~FourLinesArePercussion() { cant::SetAppProperties(before_); }

 private:
  IPropertiesOwner settings_;
  IPropertiesOwner* before_;
};

// Gives every bar an event. Without one, a bar holding just a key signature would count as a
// courtesy column, merge into its neighbour and shift the bar numbers a test relies on.
void AddEventToEveryColumn(CSystemManager& grid, uint32_t& ids) {
  for (int32_t c = 0; c < grid.GetSystemCount(); ++c)
    for (CMeasure* m : grid.GetSystem(c)->GetMeasures()) {
      auto* event = new CVerticalEventChunk(++ids);
      event->SetPositionRaw(4000);
      m->AddChunk(event);
    }
}

TEST_F(RecognizedJoinTest, StavesBecomePercussionOrTablatureByTheirLineCounts) {
  constexpr int32_t kInvisible = -1;  // a hidden measure of five lines
  // `calls` is the exact log: three bars of four lines give a single "tab 4", because the staff is
  // converted as a whole and not bar by bar. A percussion clef in one bar is enough to turn a
  // five-line staff.
  struct Case {
    const char* name;
    std::vector<int32_t> lines;  // per measure
    bool setting547;
    bool percussionClefInBar2;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"five lines", {5, 5, 5}, false, false, {}},
      {"four lines", {4, 4, 4}, false, false, {"tab 4"}},
      {"four lines with 547 on", {4, 4, 4}, true, false, {"percussion"}},
      {"six lines", {6, 6, 6}, false, false, {"tab 6"}},
      {"five lines under a percussion clef", {5, 5, 5}, false, true, {"percussion"}},
      {"one-line percussion staff", {1, 1, 1}, false, false, {"percussion"}},
      {"hidden first bar, then four lines", {kInvisible, 4, 4}, false, false, {"tab 4"}},
      {"mostly five lines, one of four", {5, 4, 5, 5}, false, false, {}},
      {"no visible bar", {kInvisible, kInvisible, kInvisible}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedConversions recorded;
    FourLinesArePercussion setting(c.setting547);
    CScore owner;
    owner.SetDocument(&document);
    CPart* part = AddPartWithGrid(owner, 1, std::vector<int32_t>(c.lines.size(), 0), document.counter);
    CSystemManager* grid = part->GetSystemManager();
    CStaff* staff = grid->GetStaff(0);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      CMeasure* m = staff->GetMeasureAt(int32_t(i));
      // A hidden bar gets five lines, so it would speak against four if it were counted. "hidden
      // first bar, then four lines" shows that only visible bars decide, and with none visible
      // nothing is converted.
      m->SetLineCount(c.lines[i] == kInvisible ? 5 : c.lines[i]);
      m->SetVisibleRaw(c.lines[i] != kInvisible);
    }
    if (c.percussionClefInBar2) {
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kPercussion);
      clef->SetPositionRaw(0);
      staff->GetMeasureAt(1)->AddChunk(clef);
    }
    grid->RebuildContextChains();
    grid->FinishRecognizedGrid(nullptr);
    EXPECT_EQ(recorded.calls, c.calls);
  }
}

TEST_F(RecognizedJoinTest, RepeatedKeySignaturesGoAndColumnsTakeTheTimeSignatureInForce) {
  CPart* part = Part(score, {kTreble}, 10);
  CSystemManager* grid = part->GetSystemManager();
  uint32_t ids = document.counter;
  AddEventToEveryColumn(*grid, ids);
  document.counter = ids;
  // 2 sharps in bars 1, 5 and 9, 3 flats in bar 7.
  struct Key {
    int32_t bar, count, kind;
  };
  // The key in bar 5 repeats the 2 sharps in force since bar 1 and goes. The one in bar 9 looks
  // the same but follows the 3 flats of bar 7, so it is a real change and stays.
  for (const Key& k : {Key{1, 2, CKeySignatureChunk::kSharps}, Key{5, 2, CKeySignatureChunk::kSharps},
                       Key{7, 3, CKeySignatureChunk::kFlats}, Key{9, 2, CKeySignatureChunk::kSharps}}) {
    CKeySignatureChunk* key = DoInsertKeySignature(grid->GetSystem(k.bar - 1)->GetMeasure(0), ++document.counter);
    DoChangeKeySignature(key, k.count, k.kind, false);
  }
  // 3/4 from bar 1, 2/4 from bar 4; the bars between have none.
  DoSetTimeSignature(DoInsertTimeSignature(grid->GetSystem(0), ++document.counter), 3, 4, false);
  CTimeSignatureChunk* twoFour = DoInsertTimeSignature(grid->GetSystem(3), ++document.counter);
  DoSetTimeSignature(twoFour, 2, 4, false);
  // Cleared after both inserts, so that finishing has to fill in bars 2, 3, 5 and 6 itself.
  for (int32_t c : {1, 2, 4, 5}) grid->GetSystem(c)->SetTimeSignature(nullptr);
  grid->FinishRecognizedGrid(nullptr);
  // The checks below address bars by index, so they mean something only if no column was merged
  // away.
  ASSERT_EQ(grid->GetSystemCount(), 10);
  std::vector<int32_t> owners;
  for (int32_t c = 0; c < 10; ++c)
    if (grid->GetSystem(c)->GetMeasure(0)->IsKeySignatureOwner()) owners.push_back(c + 1);
  EXPECT_EQ(owners, (std::vector<int32_t>{1, 7, 9}));
  // Bar 5 lost its own signature but must still read 2 sharps, now through the one bar 1 owns.
  EXPECT_EQ(grid->GetSystem(4)->GetMeasure(0)->GetKeySignature()->GetCount(), 2);
  // Bar 3 takes the 3/4 of bar 1, and bar 6 the 2/4 of bar 4: the nearest signature before it,
  // shared as the same object and not copied.
  EXPECT_EQ(grid->GetSystem(2)->GetTimeSignature(), grid->GetSystem(0)->GetTimeSignature());
  EXPECT_EQ(grid->GetSystem(5)->GetTimeSignature(), twoFour);
}

TEST_F(RecognizedJoinTest, EveryStaffAlignsItsTrillsAndTupletsOnceWhenTheGridIsFinished) {
  CPart* part = Part(score, {CClefChunk::kTreble, CClefChunk::kBass}, 3);
  CSystemManager* grid = part->GetSystemManager();
  // Forgets requests made while the part was built. The exact comparison below then proves one
  // request per staff, from the top down.
  services.refreshed.clear();
  grid->FinishRecognizedGrid(nullptr);
  EXPECT_EQ(services.refreshed, (std::vector<const CStaff*>{grid->GetStaff(0), grid->GetStaff(1)}));
}

// Corrects the words it knows.
class WordCorrector : public IRecognizedTextCorrector {
 public:
  // Logs the line as it arrived, then applies the fixes in order, each seeing the result of the
  // ones before. The search resumes behind the inserted text, so a replacement that contains the
  // wrong word cannot loop. `wrong` must not be empty, as it would match again at every position.
  void CorrectLyricLine(std::string& line) const override {
    lines.push_back(line);
    for (const auto& [wrong, right] : fixes)
      for (size_t at = line.find(wrong); at != std::string::npos; at = line.find(wrong, at + right.size()))
        line.replace(at, wrong.size(), right);
  }
  std::vector<std::pair<std::string, std::string>> fixes;
  mutable std::vector<std::string> lines;
};

TEST_F(RecognizedJoinTest, LyricLinesAreCorrectedPerVerseAndSplitBackIntoTheirSyllables) {
  CPart* part = Part(score, {kTreble}, 2);
  CSystemManager* grid = part->GetSystemManager();
  uint32_t ids = document.counter;
  AddEventToEveryColumn(*grid, ids);
  document.counter = ids;
  // Finds the first event of a bar. The null result is cast because all returns of the lambda need
  // one type; it is not expected here, as every column was given an event.
  auto event = [&](int32_t c) {
    for (CMeasureChunk* chunk : grid->GetSystem(c)->GetMeasure(0)->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk)) return e;
    return static_cast<CVerticalEventChunk*>(nullptr);
  };
  event(0)->SetLyric(0, CLyricSyllable("Hel", '-', 1));
  event(1)->SetLyric(0, CLyricSyllable("1o", ' ', 1));
  event(0)->SetLyric(1, CLyricSyllable("wrold", ' ', 2));
  event(1)->SetLyric(1, CLyricSyllable("ca", ' ', 2));
  WordCorrector corrector;
  // A '|' joins the syllables of one word and a space separates words. "Hel|lo" still splits into
  // two syllables for two events and is accepted. "world" is a single piece for two events, so the
  // second verse is rejected whole and even "wrold" keeps its spelling.
  corrector.fixes = {{"Hel|1o", "Hel|lo"}, {"wrold ca", "world"}, {"wrold", "world"}};
  grid->FinishRecognizedGrid(nullptr, &corrector);
  // One call per verse with the whole line across both bars, the first verse first.
  EXPECT_EQ(corrector.lines, (std::vector<std::string>{"Hel|1o", "wrold ca"}));
  EXPECT_EQ(event(0)->GetLyric(0).GetText(), "Hel");
  EXPECT_EQ(event(0)->GetLyric(0).GetSeparator(), '-');
  EXPECT_EQ(event(1)->GetLyric(0).GetText(), "lo");
  // A correction that would leave an event without its syllable changes nothing.
  EXPECT_EQ(event(0)->GetLyric(1).GetText(), "wrold");
  EXPECT_EQ(event(1)->GetLyric(1).GetText(), "ca");
}

}  // namespace
