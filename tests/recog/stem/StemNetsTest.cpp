// An engine that serves the stem passes loads only the nets the stem questions ask: every
// question must reach a loaded net (an unloaded net answers label 0, which no table holds).
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "recog/nets/Duzirir.h"
#include "recog/stem/StemNets.h"

namespace cant::recog::test {
namespace {

TEST(StemNets, EveryQuestionReachesANetOfTheStemSet) {
  duzirir::Duzirir engine;
  auto page = boost::make_shared<duzirir::Image>(120, 120, 255);
  for (int y = 20; y < 100; ++y) page->At(60, y) = 0;  // a stroke, so that not every box is white
  engine.SetPageImage(page);
  engine.LoadNets(CEngineStemNets::NetPositions());
  for (int p : CEngineStemNets::NetPositions())
    if (!engine.NetAt(p).GetWeights()) GTEST_SKIP() << "the build holds no table for net " << p;
  CEngineStemNets nets(engine);
  EXPECT_NE(nets.ClassifyStemMiddle(50, 30, 20, 20), 0);
  EXPECT_NE(nets.ClassifyNotehead(50, 30, 20, 20), 0);
  EXPECT_NE(nets.ClassifySolidNotehead(50, 30, 20, 20), 0);
  EXPECT_NE(nets.ClassifyStemNote(true, 50, 30, 20, 20), 0);
  EXPECT_NE(nets.ClassifyStemNote(false, 50, 30, 20, 20), 0);
  EXPECT_NE(nets.ClassifyFlags(50, 30, 20, 20), 0);
}

}  // namespace
}  // namespace cant::recog::test
