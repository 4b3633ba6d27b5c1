// A staff turned into tablature and back, a string count that is refused, and key
// signatures that repeat the key in force.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MusicPartFixture.h"
#include "score/model/KeySignatureChunk.h"

namespace {

// Converts a staff to tablature and back, tries string counts that must be refused, and strips
// repeated key signatures, checking bar parameters, clefs and saved bytes. Each test builds a part
// with MusicPart, takes staff 0 and hands the fixture's shared transaction to the edit. The
// conversions are called bare, while the key removal runs inside a step the test opens. RoundTrip
// wraps the accepted edits and leaves them applied, so the checks after it read the edited staff.
class StaffKinds : public undo_test::MusicPartFixture {
 protected:
  static void ExpectEveryBar(CStaff* staff, int32_t spacing, int32_t lines, int32_t offset) {
    for (CMeasure* m : staff->GetMeasures()) {
      EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), spacing);
      EXPECT_EQ(m->GetParam(CMeasure::kLineCount), lines);
      EXPECT_EQ(m->GetParam(CMeasure::kPitchOffset), offset);
    }
  }
};

TEST_F(StaffKinds, ANormalStaffBecomesTablatureAndBackKeepingItsHeight) {
  CPart* part = MusicPart(1, 3);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  for (CMeasure* m : staff->GetMeasures()) m->SetParamRaw(CMeasure::kLineSpacing, 900);
  RoundTrip(CStaff::kStepInsertClef, [&] { EXPECT_TRUE(staff->ConvertToTablatureUndoable(transaction.get(), 4, false)); },
            "to 4-string tablature");
  ExpectEveryBar(staff, 1200, 4, 32769);
  EXPECT_TRUE(staff->IsTablatureStaff());
  int32_t clefs = 0;
  for (CMeasure* m : staff->GetMeasures())
    for (CMeasureChunk* c : m->GetChunks()) clefs += c->GetTag() == ruz::MakeTag("clef") ? 1 : 0;
  // Counted over all bars, so a notation clef left in a later bar would fail here too.
  EXPECT_EQ(clefs, 1) << "the tablature clef alone";

  RoundTrip(CStaff::kStepInsertClef, [&] { staff->ConvertToNormalStaffUndoable(transaction.get()); }, "back to normal");
  ExpectEveryBar(staff, 900, 5, 0x8000);
  ASSERT_NE(staff->GetMeasureAt(0)->GetOpeningClef(), nullptr);
  EXPECT_EQ(staff->GetMeasureAt(0)->GetOpeningClef()->GetKind(), CClefChunk::kBass);
  EXPECT_FALSE(staff->IsTablatureStaff());
}

TEST_F(StaffKinds, FewerThanTwoStringsAreRefusedBeforeAnythingIsRecorded) {
  CPart* part = MusicPart(1, 2);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  const std::string before = undo_test::SavedBytes(score);
  for (int32_t strings : {1, 0, -3}) {
    SCOPED_TRACE(strings);
    EXPECT_FALSE(staff->ConvertToTablatureUndoable(transaction.get(), strings, false));
    EXPECT_EQ(history.GetStepCount(), 0u);
    // The bytes are compared as well because a change made without recording would still leave the
    // step count at 0.
    EXPECT_EQ(undo_test::SavedBytes(score), before);
  }
}

TEST_F(StaffKinds, OnlyKeySignaturesRepeatingTheKeyInForceGo) {
  CPart* part = MusicPart(1, 8);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  const struct {
    int32_t bar, count, kind;
  } keys[] = {{0, 1, CKeySignatureChunk::kFlats},
              {2, 1, CKeySignatureChunk::kFlats},
              {5, 2, CKeySignatureChunk::kSharps},
              {7, 2, CKeySignatureChunk::kSharps}};
  for (const auto& k : keys)
    DoChangeKeySignature(DoInsertKeySignature(staff->GetMeasureAt(k.bar), ++document.counter), k.count, k.kind, false);
  part->GetSystemManager()->RebuildContextChains();
  RoundTrip(1, [&] {
    transaction->Begin(1);
    staff->RemoveDuplicateKeySignatures(transaction.get());
    transaction->End();
  }, "duplicates");
  std::vector<int32_t> owners;
  for (int32_t b = 0; b < 8; ++b)
    if (staff->GetMeasureAt(b)->IsKeySignatureOwner()) owners.push_back(b);
  // Bar 2 repeats the one flat of bar 0 and bar 7 the two sharps of bar 5, so both go. Bars 4 and
  // 7 then read their key from the owner before them.
  EXPECT_EQ(owners, (std::vector<int32_t>{0, 5}));
  EXPECT_EQ(staff->GetMeasureAt(4)->GetKeySignature()->GetCount(), 1);
  EXPECT_EQ(staff->GetMeasureAt(7)->GetKeySignature()->GetAccidentalKind(), CKeySignatureChunk::kSharps);
}

}  // namespace
