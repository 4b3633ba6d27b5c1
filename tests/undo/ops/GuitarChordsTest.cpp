// Guitar chord symbols on a real score: making, changing, pasting and deleting them as steps
// that undo and redo to the same saved bytes, and the rectangle a chord is hit in.
#include <gtest/gtest.h>

#include <functional>

#include "UndoFixture.h"
#include "base/PropertiesOwner.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/HitPool.h"
#include "score/tree/Part.h"
#include "score/tree/SystemManager.h"

namespace {

using undo_test::ScoreUndoFixture;

// The number of the step that deleting a chord opens by itself. Edits that need several calls are
// bracketed by the test under the other number.
constexpr UINT kStepDeleteGuitarChord = 44067;
constexpr UINT kStepEdit = 44000;

// Am in the fifth position: a barre over all six strings at the fifth fret.
CGuitarChunkData AMinorAtFive() {
  CGuitarChunkData data;
  data.root = 6;  // A
  data.quality = {'m', 'i', 'n', 0};
  data.extension = {'7', 0};
  data.baseFret = 5;
  // Frets count from the base fret, with 1 being the base fret itself: at base fret 5 a 3 means
  // the seventh fret, 5 + 3 - 1.
  const uint16_t frets[6] = {1, 3, 3, 1, 2, 1};
  for (size_t s = 0; s < 6; ++s) data.strings[s] = uint16_t(0x10 | frets[s]);
  // Added with OR so that the string keeps its fret: 0x10 | 1 = 0x11 becomes 0x5091.
  data.strings[0] |= 0x5080;  // the barre from string 0 to string 5
  return data;
}

class GuitarChords : public ScoreUndoFixture {
 protected:
  void SetUp() override { part = AddPart(1, 3); }
  // The history lets go of its undone steps before the parts they refer to are removed.
  void TearDown() override {
    history.DiscardRedo();
    while (score.GetPartCount() > 0) score.RemovePartAt(0);
  }
  CMeasure* Bar(int32_t column) { return MeasureAt(part, column, 0); }
  // Gives the first chord of the bar, since the search starts from null, or null if the bar has
  // none: the cast passes a null result through.
  CGuitarChordChunk* ChordIn(CMeasure* measure) {
    return dynamic_cast<CGuitarChordChunk*>(measure->FindNextChunk(nullptr, CGuitarChordChunk::kTag));
  }
  // A chord made directly, with a record, an appearance, a placement and hidden.
  CGuitarChordChunk* FullChord(int32_t position) {
    // A null transaction makes the change at once and records nothing, so this chord is part of
    // the starting state and no undo removes it.
    CGuitarChordChunk* chord = InsertGuitarChordUndoable(nullptr, Bar(0), position);
    EXPECT_NE(chord, nullptr);
    chord->ChangeDataUndoable(nullptr, AMinorAtFive(), 3);
    chord->SetPlacementRaw(0x8801400);
    chord->SetHidden(true);
    return chord;
  }

  CPart* part = nullptr;
};

TEST_F(GuitarChords, EditsAreStepsThatUndoAndRedoToTheSameBytes) {
  struct Case {
    const char* what;
    UINT step;
    std::function<void(CUndoTransaction*)> edit;
  } cases[] = {
      {"insert a chord and give it a record", kStepEdit,
       [this](CUndoTransaction* t) {
         // Three changes in one step: the chord, its record and its placement must vanish and
         // return together.
         t->Begin(kStepEdit);
         CGuitarChordChunk* chord = InsertGuitarChordUndoable(t, Bar(1), 12000);
         ASSERT_NE(chord, nullptr);
         chord->ChangeDataUndoable(t, AMinorAtFive(), 2);
         chord->ChangePlacementUndoable(t, 0x87FFC00);
         t->End();
       }},
      {"change the record and the appearance", kStepEdit,
       [this](CUndoTransaction* t) {
         CGuitarChordChunk* chord = ChordIn(Bar(0));
         // A copy of the record is edited and handed over whole. Changing the chord's own record
         // in place would leave no old value to undo to.
         CGuitarChunkData data = chord->GetData();
         data.bass = 0x83;  // Eb
         data.strings[5] = 0x20;  // muted
         t->Begin(kStepEdit);
         chord->ChangeDataUndoable(t, data, 1);
         t->End();
       }},
      {"paste the chord into the next bar", kStepEdit,
       [this](CUndoTransaction* t) {
         t->Begin(kStepEdit);
         // The last argument shifts the position, so the copy lands at 8192 - 1000 = 7192 in the
         // next bar.
         ASSERT_NE(ChordIn(Bar(0))->CopyTo(Bar(1), t, nullptr, 0, -1000), nullptr);
         t->End();
       }},
      {"delete the chord", kStepDeleteGuitarChord,
       [this](CUndoTransaction* t) { ChordIn(Bar(0))->DeleteUndoable(t, 0); }},
  };
  for (const Case& c : cases) {
    FullChord(8192);
    RoundTrip(c.step, [&] { c.edit(transaction.get()); }, c.what);
    // RoundTrip ends with the step redone. This undo returns to the state before the edit, where
    // the full chord stands alone in bar 0 again.
    ASSERT_EQ(history.Undo(), 1) << c.what;
    history.DiscardRedo();
    // Back where it was, field by field.
    CGuitarChordChunk* chord = ChordIn(Bar(0));
    ASSERT_NE(chord, nullptr) << c.what;
    EXPECT_EQ(chord->GetData(), AMinorAtFive()) << c.what;
    EXPECT_EQ(chord->GetAppearanceOverride(), 3) << c.what;
    EXPECT_EQ(chord->GetPlacement(), 0x8801400u) << c.what;
    EXPECT_EQ(chord->GetPosition(), 8192) << c.what;
    EXPECT_TRUE(chord->IsHidden()) << c.what;
    EXPECT_EQ(ChordIn(Bar(1)), nullptr) << c.what;
    // Removed without a step, so that the next case begins with empty bars and ChordIn cannot find
    // a leftover chord.
    chord->DeleteUndoable(nullptr, 0);
    EXPECT_EQ(ChordIn(Bar(0)), nullptr) << c.what;
  }
}

TEST_F(GuitarChords, APastedChordCarriesItsWholeRecord) {
  CGuitarChordChunk* chord = FullChord(20000);
  transaction->Begin(kStepEdit);
  auto* copy = dynamic_cast<CGuitarChordChunk*>(chord->CopyTo(Bar(2), transaction.get(), nullptr, 0, 4000));
  transaction->End();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetObjectId(), chord->GetObjectId());
  // The shift of 4000 is added to the source position: 20000 + 4000.
  EXPECT_EQ(copy->GetPosition(), 24000);
  EXPECT_EQ(copy->GetData(), AMinorAtFive());
  EXPECT_EQ(copy->GetAppearanceOverride(), 3);
  EXPECT_EQ(copy->GetPlacement(), 0x8801400u);
  EXPECT_EQ(copy->GetChordName(false), "Am7");
}

TEST_F(GuitarChords, TwoChordsAtOnePositionKeepTheirOrderThroughDeleteAndUndo) {
  CGuitarChordChunk* first = InsertGuitarChordUndoable(nullptr, Bar(0), 4096);
  CGuitarChordChunk* second = InsertGuitarChordUndoable(nullptr, Bar(0), 4096);
  ASSERT_TRUE(first && second);
  const uint32_t firstId = first->GetObjectId();
  const uint32_t secondId = second->GetObjectId();
  // Gives the first chord a record that the second lacks, so the saved bytes would differ if the
  // two changed places.
  first->ChangeDataUndoable(nullptr, AMinorAtFive(), 0);
  RoundTrip(kStepDeleteGuitarChord, [&] { first->DeleteUndoable(transaction.get(), 0); }, "delete the first");
  ASSERT_EQ(history.Undo(), 1);
  CMeasureChunk* a = Bar(0)->FindNextChunk(nullptr, CGuitarChordChunk::kTag);
  ASSERT_NE(a, nullptr);
  // The search continues behind the chunk it is given, so a and b come in list order, which
  // position alone does not fix here.
  CMeasureChunk* b = Bar(0)->FindNextChunk(a, CGuitarChordChunk::kTag);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetObjectId(), firstId);
  EXPECT_EQ(b->GetObjectId(), secondId);
}

// ---- Hit rectangle ---------------------------------------------------------------------------

class ChordHitRect : public ::testing::Test {
 protected:
  // Registers the four settings that a chord's appearance and size are read from, so the tests can
  // change them by key afterwards.
  ChordHitRect() {
    settings.CreatePreferenceSet(false);
    settings.AddInt(CGuitarChordChunk::kSettingAppearance, false, 0);
    settings.AddBool(CGuitarChordChunk::kSettingLongNames, false, false);
    settings.AddInt(CGuitarChordChunk::kSettingFontSize, false, 100);
    settings.AddInt(CGuitarChordChunk::kSettingScale, false, 100);
  }
  IPropertiesOwner settings;
};

// The expected edges follow from sizes in points. Outer strings 2551 apart give a half width of
// 1275, and the margin of 18 × 28.35 = 510 brings the left edge to -1785. A name of seven letters
// is 7 × 19 × 28.35 = 3770 wide, half of it 1885, and the edges lie 20 further left and 255
// further right, at -1905 and 2140. Four letters have a half width of 1077 and give -1097 and 1332
// in the same way.
TEST_F(ChordHitRect, CoversTheFrameTheFretLabelAndTheName) {
  struct Case {
    const char* what;
    int32_t appearance, baseFret, scale, fontSize, space;
    const char* quality;
    const char* added;
    int32_t left, right, above;  // from x, and above the placement
  } cases[] = {
      // Six strings 18 points apart at 28.35 units a point: 3061 wide, the outer strings
      // 2551 apart; 18 points of margin on the left; five frets 20 points deep.
      {"name and frame", 0, 1, 100, 100, 600, "m", nullptr, -1785, 1786, 12 * 256},
      {"frame with a two-digit fret label", 2, 10, 100, 100, 600, "m", nullptr, -1785, 1846, 12 * 256},
      {"frame with a one-digit fret label", 2, 3, 100, 100, 600, "m", nullptr, -1785, 1826, 12 * 256},
      // "Abm9/Eb": seven letters of 10 × 1.9 points.
      {"name alone", 3, 1, 100, 100, 600, "m", "9/Eb", -1905, 2140, 2 * 256},
      // "Ab°7": a two-byte sign counts as one letter.
      {"name alone, a sign beyond ASCII", 3, 1, 100, 100, 600, "\xC2\xB0", "7", -1097, 1332, 2 * 256},
      // A small frame under a large long name: the name's half width sets both sides.
      {"small frame, large name", 0, 1, 10, 300, 60, "m", "9add11/Eb", -342, 368, 15 * 256},
  };
  for (const Case& c : cases) {
    CGuitarChordChunk chord(1);
    chord.SetPropertiesOwner(&settings);
    // The settings object is shared by the cases, so scale and font size are both written in each
    // round.
    settings.SetPrefInt(CGuitarChordChunk::kSettingScale, c.scale);
    settings.SetPrefInt(CGuitarChordChunk::kSettingFontSize, c.fontSize);
    CGuitarChunkData data;
    data.root = 0x86;  // Ab
    data.baseFret = uint8_t(c.baseFret);
    chord.SetData(data);
    chord.SetNameParts(0x86, 0, c.quality, nullptr, c.added);
    // An override counts from 1, with 0 meaning the setting applies: 3 in the table selects
    // appearance 2, the name alone.
    chord.SetAppearanceOverride(c.appearance);
    chord.SetPlacementRaw(0x8800C00);
    CHitPool pool;
    std::vector<int32_t> list;
    chord.AddHitRects(pool, 1000, c.space, list, 0);
    ASSERT_EQ(list.size(), 1u) << c.what;
    const CHitRect* r = pool.Get(list[0]);
    const int32_t x = chord.GetX() + 1000;
    EXPECT_EQ(r->value, x) << c.what;
    EXPECT_EQ(r->left, x + c.left) << c.what;
    EXPECT_EQ(r->right, x + c.right) << c.what;
    EXPECT_EQ(r->low, 0x8800C00) << c.what;
    EXPECT_EQ(r->high, 0x8800C00 + c.above) << c.what;
    // The rectangles belong to the pool and are given back by index. The pointer r must not be
    // used after this.
    for (int32_t index : list) pool.ReleaseRect(index);
  }
}

TEST_F(ChordHitRect, AnAppearanceBeyondTheThreeShowsNameAndFretboard) {
  struct Case {
    // An override of 0 defers to the setting, and n selects n - 1: setting 0 with override 3 gives
    // 2. Values out of range give 0 and do not fall back to the other source: setting 1 with
    // override 9 gives 0, not 1.
    int32_t setting, override_, appearance;
  } cases[] = {{2, 0, 2}, {7, 0, 0}, {-1, 0, 0}, {0, 3, 2}, {2, 1, 0}, {1, 9, 0},
               {3, 0, 3},   // the score's "None": no symbol
               {3, 1, 0}};  // a chord's own choice holds over it
  for (const Case& c : cases) {
    CGuitarChordChunk chord(1);
    chord.SetPropertiesOwner(&settings);
    settings.SetPrefInt(CGuitarChordChunk::kSettingAppearance, c.setting);
    chord.SetAppearanceOverride(c.override_);
    EXPECT_EQ(chord.GetAppearance(), c.appearance) << c.setting << " " << c.override_;
  }
  // Settings that do not define the appearance.
  IPropertiesOwner bare;
  CGuitarChordChunk chord(1);
  chord.SetPropertiesOwner(&bare);
  EXPECT_EQ(chord.GetAppearance(), 0);
}

}  // namespace
