// The edit engine's range dialog values through the start and end value dialog and back.
#include <gtest/gtest.h>

#include "tools/properties/EngineDialogs.h"

namespace {

TEST(EngineDialogs, OneValueKindsUseTheSecondSliderAndTempoWordsTheirDefaultTempoCheck) {
  cant::view::RangeDialogValues v;
  v.captionId = 61456;
  v.labelIds[0] = 61455;
  v.labelIds[1] = 63508;
  v.twoValues = false;
  v.start = 96;
  v.sliderMin = 20;
  v.sliderMax = 400;
  v.defaultTempo = true;
  v.factoryStart = 90;
  CDynaChunkPropDlg d;
  properties::ToStartEndDialog(v, d);
  EXPECT_TRUE(d.hideFirst);
  EXPECT_EQ(d.second, 96);
  EXPECT_TRUE(d.none);
  EXPECT_FALSE(d.hideNone);
  d.SetNone(false);
  d.SlideSecond(150);
  d.ResetDefaults();
  properties::FromStartEndDialog(d, v);
  EXPECT_EQ(v.start, 150);
  EXPECT_FALSE(v.defaultTempo);
  EXPECT_TRUE(v.restoreFactory);

  cant::view::RangeDialogValues hairpin;
  hairpin.start = 110;
  hairpin.end = 40;
  hairpin.factoryStart = 110;
  hairpin.factoryEnd = 40;
  CDynaChunkPropDlg closing;
  properties::ToStartEndDialog(hairpin, closing);
  EXPECT_TRUE(closing.firstAtLeastSecond);
  closing.SlideSecond(120);
  EXPECT_EQ(closing.first, 120);
}

}  // namespace
