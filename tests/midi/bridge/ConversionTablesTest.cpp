// Conversion tables of the bridge: pitch spelling, beat grouping, tempo and tick conversion,
// key values and the sync switch.
#include <gtest/gtest.h>

#include <stdexcept>

#include "midi/bridge/ConversionTables.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "score/model/TempoChunks.h"

namespace {

struct Spelling {
  int32_t key, kind, count;
  int32_t octave, step, accidental;
};

TEST(PitchSpelling, KeepsTheSoundingPitchInEveryKey) {
  InitMidiConversionTable();
  const Spelling cases[] = {
      {66, 0, 0, 5, 3, 128},                           // F sharp without key
      {66, kKeyKindFlats, 1, 5, 4, 32},                // G flat with one flat
      {72, kKeyKindSharps, 4, 5, 6, 128},              // B sharp sounding 72
      {71, kKeyKindFlats, 7, 6, 0, 32},                // C flat sounding 71
      {60, 0, 0, 5, 0, 0},                             // middle C
      {62, kKeyKindSharps, 6, 5, 0, 192},              // C double sharp
      {60, kKeyKindFlats, 7, 5, 1, 48},                // D double flat
      {66, kKeyKindSharps, 99, 5, 3, 128},             // count clamped to 7
      {200, 0, 0, 10, 4, 0},                           // key clamped to 127 (G)
      {-5, 0, 0, 0, 0, 0},                             // key clamped to 0
  };
  for (const Spelling& c : cases) {
    int32_t octave = -1, step = -1, accidental = -1;
    SpellPitch(c.key, c.kind, c.count, &octave, &step, &accidental);
    EXPECT_EQ(octave, c.octave) << c.key << " " << c.kind << " " << c.count;
    EXPECT_EQ(step, c.step) << c.key << " " << c.kind << " " << c.count;
    EXPECT_EQ(accidental, c.accidental) << c.key << " " << c.kind << " " << c.count;
    // The spelled note sounds the (clamped) key.
    static const int32_t kStepPitch[7] = {0, 2, 4, 5, 7, 9, 11};
    const int32_t alteration = accidental == 48 ? -2 : accidental == 32 ? -1 : accidental == 128 ? 1
                               : accidental == 192 ? 2 : 0;
    const int32_t key = c.key < 0 ? 0 : c.key > 127 ? 127 : c.key;
    EXPECT_EQ(octave * 12 + kStepPitch[step] + alteration, key) << c.key;
  }
}

TEST(PitchSpelling, EveryEntrySoundsItsPitchClass) {
  static const int32_t kStepPitch[7] = {0, 2, 4, 5, 7, 9, 11};
  for (int32_t kind : {0, kKeyKindFlats, kKeyKindSharps})
    for (int32_t count = 0; count <= 7; ++count)
      for (int32_t key = 12; key < 116; ++key) {
        int32_t octave, step, accidental;
        SpellPitch(key, kind, count, &octave, &step, &accidental);
        const int32_t alteration = accidental == 48 ? -2 : accidental == 32 ? -1 : accidental == 128 ? 1
                                   : accidental == 192 ? 2 : 0;
        ASSERT_EQ(octave * 12 + kStepPitch[step] + alteration, key) << key << " " << kind << " " << count;
      }
}

TEST(MeterBeat, GroupsBeatsBySignature) {
  InitMidiConversionTable();
  InitMidiConversionTable();  // idempotent
  const struct {
    int32_t n, d, beat;
  } cases[] = {{6, 8, 3}, {3, 4, 1}, {5, 4, 2}, {5, 8, 3}, {3, 2, 1}, {7, 16, 2},
               {4, 4, 1}, {6, 4, 3}, {8, 8, 2}, {12, 8, 3}, {1, 2, 1}, {0, 0, 2}};
  for (const auto& c : cases) EXPECT_EQ(LookupMeterBeat(c.n, c.d), c.beat) << c.n << "/" << c.d;
}

TEST(KeySignatureValue, SharpsPositiveFlatsNegativeOthersZero) {
  EXPECT_EQ(KeyValueOfSignature(0x20, 3), -3);
  EXPECT_EQ(KeyValueOfSignature(0x80, 2), 2);
  EXPECT_EQ(KeyValueOfSignature(0x40, 5), 0);
  EXPECT_EQ(KeyValueOfSignature(0x80, 12), 7);  // file data out of range is clamped
  EXPECT_EQ(KeyValueOfSignature(0x20, -4), 0);
}

TEST(TempoConversion, DottedQuarterToQuartersAndBack) {
  EXPECT_EQ(ConvertTempoToQuarters(4, 1, 80), 120);
  EXPECT_EQ(ConvertTempoFromQuarters(120, 4, 1), 80);
  EXPECT_EQ(ConvertTempoToQuarters(3, 0, 60), 120);  // half notes
  // Note values outside the table (file data) count as quarters: the tempo stays.
  EXPECT_EQ(ConvertTempoFromQuarters(120, 0, 0), 120);
  EXPECT_EQ(ConvertTempoToQuarters(-3, 0, 120), 120);
}

TEST(TickConversion, SixtyFourBitsForLongRests) {
  EXPECT_EQ(ScoreUnitsToTicks(172032 / 4, 120), 120);
  EXPECT_EQ(ScoreUnitsToTicks(172032, 120), 480);
  // 2000 whole bars at division 960 pass 32 bits in the product.
  EXPECT_EQ(ScoreUnitsToTicks(int64_t{172032} * 2000, 960), int64_t{3840} * 2000);
}

TEST(ScoreMidiSync, ScopeRestoresThePreviousStateOnEveryPath) {
  SetScoreMidiSync(false);
  EnableScoreMidiSync();
  EXPECT_TRUE(IsScoreMidiSyncEnabled());
  {
    CScoreMidiSyncScope off(false);
    EXPECT_FALSE(IsScoreMidiSyncEnabled());
    {
      CScoreMidiSyncScope on(true);
      EXPECT_TRUE(IsScoreMidiSyncEnabled());
    }
    EXPECT_FALSE(IsScoreMidiSyncEnabled());
  }
  EXPECT_TRUE(IsScoreMidiSyncEnabled());
  try {
    CScoreMidiSyncScope off(false);
    throw std::runtime_error("rebuild failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(IsScoreMidiSyncEnabled());
  SetScoreMidiSync(false);
}

}  // namespace
