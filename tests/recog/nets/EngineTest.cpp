/*
 * Asks a Duzirir engine about small pages and checks which nets it loads, what it answers with and
 * without them, and how text regions are scanned. A net counts as present when GetWeights returns
 * a pointer, so the expectations adapt to builds that lack some tables. The engine folder and the
 * text recogniser maker are set through free functions, not on an engine, so a value set in one
 * test outlives that test's objects. NetAt positions count from 1 to kNetCount.
 */
#include "recog/nets/Duzirir.h"
#include "recog/nets/NetCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

using namespace duzirir;

namespace {

ImagePtr WhitePage() { return ImagePtr(new Image(200, 100, 255)); }

bool AllZero(const SymbolData& r) {
  return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0 && r.label == 0 && r.score == 0.0f;
}

}  // namespace

TEST(Engine, QuestionsBeforeLoadingAnswerAllZero) {
  Duzirir engine;
  engine.SetPageImage(WhitePage());
  EXPECT_TRUE(AllZero(engine.ClassifyRest(10, 10, 20, 30)));
  EXPECT_TRUE(AllZero(engine.ClassifyDot(1, 2, 3, 4)));
  EXPECT_TRUE(AllZero(*engine.ClassifyCharacter(1, 2, 3, 4)));
  EXPECT_TRUE(AllZero(*engine.ClassifyMusicalSymbol(1, 2, 3, 4)));
  ComplexSymbolList results;
  // A page without nets is not enough to scan: the call must return quietly and leave the caller's
  // list as it was.
  engine.RecognizeText(0, 0, 50, 50, results, 4);
  EXPECT_TRUE(results.empty());
}

TEST(Engine, LoadNetsLoadsExactlyTheNetsWithBuiltInTables) {
  Duzirir engine;
  engine.SetPageImage(WhitePage());
  engine.LoadNets();
  for (int p = 1; p <= kNetCount; ++p) {
    LearnedNet& net = engine.NetAt(p);
    // Presence is read from the net itself, so a net without a built-in table must stay unloaded
    // without making LoadNets throw.
    const bool present = net.GetWeights() != nullptr;
    EXPECT_EQ(net.IsLoaded(), present) << GetNetInfo(p).name;
    if (present) {
      EXPECT_EQ(net.GetWeightCount(), WeightCountFor(GetNetInfo(p).outputs)) << GetNetInfo(p).name;
    }
  }
  engine.LoadNets();  // nothing left to load: a no-op
  engine.TouchLoadedWeights();  // the built-in nets' weights, read in place
  // The box must come back unchanged beside the label. On a blank page either of the two dot
  // labels will do, because only the wiring from question to net is tested.
  const SymbolData dot = engine.ClassifyDot(20, 30, 9, 9);
  if (engine.NetAt(2).IsLoaded()) {
    EXPECT_EQ(dot.x, 20);
    EXPECT_EQ(dot.y, 30);
    EXPECT_EQ(dot.width, 9);
    EXPECT_EQ(dot.height, 9);
    EXPECT_TRUE(dot.label == 15 || dot.label == 171);
  } else {
    EXPECT_TRUE(AllZero(dot));
  }
}

TEST(Engine, LoadNetsAtPositionsLoadsOnlyThoseNets) {
  const int positions[] = {3, 5, 14, 17};
  Duzirir engine;
  engine.SetPageImage(WhitePage());
  engine.LoadNets(positions);
  for (int p = 1; p <= kNetCount; ++p) {
    const bool listed = std::find(std::begin(positions), std::end(positions), p) != std::end(positions);
    LearnedNet& net = engine.NetAt(p);
    EXPECT_EQ(net.IsLoaded(), listed && net.GetWeights() != nullptr) << GetNetInfo(p).name;
  }
  // The rest loads later; a position outside 1..21 is refused.
  engine.LoadNets();
  for (int p = 1; p <= kNetCount; ++p)
    EXPECT_EQ(engine.NetAt(p).IsLoaded(), engine.NetAt(p).GetWeights() != nullptr) << GetNetInfo(p).name;
  // Positions count from 1, so 22 is the first one past the end. It must throw rather than be
  // skipped like a net that has no table.
  const int bad[] = {22};
  EXPECT_THROW(engine.LoadNets(bad), std::out_of_range);
}

TEST(Engine, EngineFolderNamesTheNets) {
  InitEngine("/opt/x/duzirir");
  EXPECT_EQ(GetEngineFolder(), "/opt/x/duzirir/");
  AllNet all;
  EXPECT_EQ(all.GetFileName(), "/opt/x/duzirir/all");
  WholeNotesOnLineNet w;
  EXPECT_EQ(w.GetFileName(), "/opt/x/duzirir/wholeNotesOnLinesNet");
  // The AllNet made under the earlier folder must report the new one, so the name is put together
  // when asked for and not stored at construction. The missing slash is added here as well.
  InitEngine("F");
  EXPECT_EQ(all.GetFileName(), "F/all");
}

namespace {

// Stands in for the text symbol stage: one result per scanned object, in scanner order.
class ObjectEcho : public RecogTask {
 public:
  // The base class is initialised before args_, so a.image is read while the arguments are still
  // whole; the move comes after it.
  explicit ObjectEcho(TextSymbolTaskArgs a) : RecogTask(a.image, 0), args_(std::move(a)) {}
  bool Run() override {
    for (const auto& o : args_.objects) {
      const auto b = o->BoundingBox();
      args_.results->push_back(ComplexSymbolDataPtr(new ComplexSymbolData(b.x, b.y, b.width, b.height, args_.candidates)));
    }
    return true;
  }

 private:
  TextSymbolTaskArgs args_;
};

}  // namespace

TEST(Engine, RecognizeTextScansTheRegionAndAppends) {
  ImagePtr page(new Image(60, 20, 255));
  for (int y = 2; y < 8; ++y) page->At(3, y) = page->At(40, y) = 0;
  Duzirir engine;
  engine.SetPageImage(page);
  engine.LoadNets();
  if (!engine.NetAt(1).IsLoaded()) GTEST_SKIP() << "no character net in this build";
  ComplexSymbolList results;
  // With a net loaded and no maker the call throws. The count of two results further down also
  // proves that this failed call appended nothing.
  SetTextSymbolRecognizerMaker(nullptr);
  EXPECT_THROW(engine.RecognizeText(0, 0, 20, 20, results, 4), std::logic_error);
  SetTextSymbolRecognizerMaker([](TextSymbolTaskArgs a) { return std::make_unique<ObjectEcho>(std::move(a)); });
  engine.RecognizeText(0, 0, 20, 20, results, 4);
  engine.RecognizeText(30, 0, 30, 20, results, 4);
  // The maker is shared by all engines, so it is cleared before the assertions, which could leave
  // the test early.
  SetTextSymbolRecognizerMaker(nullptr);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]->x, 3);
  // The second region starts at x = 30, yet the stroke reports 40 and not 10: results are in page
  // coordinates.
  EXPECT_EQ(results[1]->x, 40);
  EXPECT_EQ(results[1]->candidates.size(), 4u);
}

// The loaded nets of an engine run their passes in one working memory: asked in turn, over
// and over, each answers exactly as the same net in an engine of its own.
TEST(Engine, NetsSharingTheirWorkingMemoryAnswerAsNetsAlone) {
  ImagePtr page(new Image(200, 100, 255));
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if ((x * 7 + y * 3) % 11 < 4 || ((x / 10 + y / 13) % 3 == 0)) page->At(x, y) = 0;
  Duzirir engine;
  engine.SetPageImage(page);
  engine.LoadNets();
  const int boxes[][4] = {{5, 5, 20, 30}, {50, 10, 9, 9}, {100, 40, 30, 12}, {150, 0, 40, 90}};
  std::vector<std::vector<float>> together;
  for (int round = 0; round < 2; ++round)
    for (const auto& b : boxes)
      for (int p = 1; p <= kNetCount; ++p)
        if (engine.NetAt(p).IsLoaded()) together.push_back(engine.NetAt(p).ForwardBox(*page, b[0], b[1], b[2], b[3]));
  ASSERT_FALSE(together.empty());
  size_t k = 0;
  for (int round = 0; round < 2; ++round)
    for (const auto& b : boxes)
      for (int p = 1; p <= kNetCount; ++p) {
        // Both passes skip the same nets in the same loop order, which keeps k on the matching
        // answer. The first pass stored copies, so later runs in the shared memory cannot alter
        // them.
        if (!engine.NetAt(p).IsLoaded()) continue;
        Duzirir alone;
        const int position[] = {p};
        alone.LoadNets(position);
        const std::vector<float>& got = alone.NetAt(p).ForwardBox(*page, b[0], b[1], b[2], b[3]);
        ASSERT_LT(k, together.size());
        EXPECT_TRUE(got == together[k]) << GetNetInfo(p).name << ", box " << b[0];
        ++k;
      }
}
