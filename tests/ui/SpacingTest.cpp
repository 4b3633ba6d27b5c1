// The Spacing dialog's units and ranges.
#include <gtest/gtest.h>

#include "tools/setup/SpacingLogic.h"

using S = CSpacingLogic;

TEST(Spacing, ValuesShowInTheLengthUnit) {
  S inches;
  inches.lengthUnit = 0;
  // Unit 0 shows tenths of an inch, 914.4 stored units each: 18288 / 914.4 = 20.
  EXPECT_EQ(inches.Format(S::kTop, inches.ToDisplay(18288)), "20.0");
  EXPECT_EQ(inches.Format(S::kTop, inches.ToDisplay(4572)), "5.0");
  // Storing cuts the fraction: 1.5 x 914.4 = 1371.6 gives 1371.
  EXPECT_EQ(inches.ToStored(1.5), 1371);
  EXPECT_EQ(inches.ToStored(2.5), 2286);
  S cm;
  cm.lengthUnit = 1;
  EXPECT_EQ(cm.Format(S::kLine, cm.ToDisplay(450)), "1.25");
  // The spin counts hundredths: 450 / 360 = 1.25, position 125.
  EXPECT_EQ(cm.SpinPosition(S::kLine, cm.ToDisplay(450)), 125);
}

TEST(Spacing, SpinsAndTypedValuesStayInRange) {
  S logic;
  struct Case {
    S::Field field;
    double typed, kept;
  };
  // Values outside a field's range move to its nearer bound; 3.5 lies inside and stays.
  for (const Case& c : {Case{S::kLine, 10.01, 10.0}, Case{S::kTop, -5, 0.1}, Case{S::kSystemSpacing, 50, 10.0},
                        Case{S::kTopOffset, -5000, -3200}, Case{S::kBottom, 3.5, 3.5}})
    EXPECT_DOUBLE_EQ(logic.Clamp(c.field, c.typed), c.kept) << c.field;
  EXPECT_EQ(logic.Format(S::kLine, logic.Clamp(S::kLine, 1001 / 100.0)), "10.00");
}
