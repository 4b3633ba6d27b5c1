#include "score/tree/StaffBracketing.h"

#include <gtest/gtest.h>

#include "undo/UndoTransaction.h"
#include "SystemManagerFixture.h"

namespace {

using Entry = CStaffBracketing::Entry;

std::vector<uint32_t> Words(const CStaffBracketing& b) {
  std::vector<uint32_t> words;
  for (const Entry& e : b.GetEntries()) words.push_back(e.word);
  return words;
}

CStaffBracketing FromWords(const std::vector<uint32_t>& words) {
  std::vector<Entry> entries;
  for (uint32_t w : words) entries.push_back({nullptr, w, false});
  return CStaffBracketing(entries);
}

TEST(StaffBracketing, NormalizeAddsMissingStartAndEndBits) {
  struct Case {
    std::vector<uint32_t> in, out;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, {3, 1, 1, 5}},
      {{48, 80, 48, 80}, {48, 80, 48, 80}},            // two adjacent brackets stay apart
      {{16, 16, 0, 16}, {48, 80, 0, 112}},              // a gap ends a group; a lone member is both ends
      {{256, 256}, {768, 1280}},                        // grand staff
      {{7, 7, 7}, {7, 7, 7}},                           // new staves: a group each
      {{1 | 16, 1 | 16, 0x10000}, {3 | 48, 5 | 80, 0x10000}},  // other bits untouched
      {{}, {}},
  };
  for (const Case& c : cases) {
    CStaffBracketing b = FromWords(c.in);
    b.Normalize();
    EXPECT_EQ(Words(b), c.out);
  }
}

class StaffBracketingInsert : public ::testing::Test {
 protected:
  // A barline group of two staves (rows 1 and 2 once the new staff is at row 0).
  void SetUp() override {
    m_first.SetBracketingRaw(3);
    m_second.SetBracketingRaw(5);
    m_first.SetIndex(1);
    m_second.SetIndex(2);
    m_new.SetIndex(0);
  }
  CStaffBracketing Snapshot() { return CStaffBracketing({{&m_first, 3, false}, {&m_second, 5, false}}); }

  CStaff m_first{1};
  CStaff m_second{2};
  CStaff m_new{3};
};

TEST_F(StaffBracketingInsert, ANormalStaffAboveTheFirstBecomesTheGroupsFirst) {
  CStaffBracketing b = Snapshot();
  b.InsertStaff(0, &m_new, &m_first);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{3, 1, 5}));
}

TEST_F(StaffBracketingInsert, AnOssiaStaffAboveTheFirstGetsAGroupOfItsOwn) {
  m_new.SetOssiaKind(1);
  CStaffBracketing b = Snapshot();
  b.InsertStaff(0, &m_new, &m_first);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{7, 3, 5}));
}

TEST_F(StaffBracketingInsert, BelowTheLastStaff) {
  m_new.SetIndex(3);
  CStaffBracketing b = Snapshot();
  b.InsertStaff(2, &m_new, &m_second);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{3, 1, 5}));  // the new staff ends the group
  m_new.SetOssiaKind(2);
  CStaffBracketing o = Snapshot();
  o.InsertStaff(2, &m_new, &m_second);
  EXPECT_EQ(Words(o), (std::vector<uint32_t>{3, 5, 7}));
}

TEST_F(StaffBracketingInsert, NextToAStaffOutsideAnyGroup) {
  m_first.SetBracketingRaw(0);
  CStaffBracketing b({{&m_first, 0, false}});
  b.InsertStaff(0, &m_new, &m_first);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{0, 0}));  // the new staff's word 7 loses grouping 1
  // Inside a bracket: a normal staff joins it (and ends the barline group of the staff it
  // follows); an ossia staff keeps only what it had.
  CStaffBracketing inside = FromWords({16 | 32 | 1 | 2 | 4, 16 | 64 | 1 | 2 | 4});
  inside.InsertEntry(1, Entry{nullptr, 7, false});
  inside.FixInsertedEntry(1, true);
  EXPECT_EQ(Words(inside), (std::vector<uint32_t>{16 | 32 | 1 | 2, 16 | 1 | 4, 16 | 64 | 1 | 2 | 4}));
  CStaffBracketing ossia = FromWords({16 | 32 | 7, 16 | 64 | 7});
  ossia.InsertEntry(1, Entry{nullptr, 7, true});
  ossia.FixInsertedEntry(1, true);
  EXPECT_EQ(ossia.GetWord(1), 7u | 16u);
}

TEST(StaffBracketingApply, WritesChangedWordsInOneStep) {
  tree_test::FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  CPart* part = tree_test::AddPartWithGrid(score, 3, {0}, document.counter);
  CSystemManager* grid = part->GetSystemManager();
  CUndoHistory history;
  CUndoTransaction transaction(nullptr, &history, &document.counter);

  // Unchanged: the step opens and ends; nothing is recorded.
  CStaffBracketing same(part);
  EXPECT_TRUE(same.ApplyUndoable(&transaction));
  EXPECT_FALSE(transaction.IsOpen());
  EXPECT_EQ(transaction.GetUnbalancedEndCount(), 0);
  EXPECT_EQ(history.GetStepCount(), 0u);

  // Normalising three members of grouping 1 writes the repaired words back.
  for (CStaff* staff : grid->GetStaves()) staff->SetBracketingRaw(1);
  EXPECT_TRUE(part->NormalizeBracketingUndoable(&transaction));
  EXPECT_EQ(grid->GetStaff(0)->GetBracketing(), 3u);
  EXPECT_EQ(grid->GetStaff(1)->GetBracketing(), 1u);
  EXPECT_EQ(grid->GetStaff(2)->GetBracketing(), 5u);
  EXPECT_FALSE(transaction.IsOpen());
}

}  // namespace
