// The nets' layers stored in the forward pass's layout: the block made from a table holds
// exactly what parsing the table gives, the built-in nets read their blocks in place, and a
// block that is not a well-formed one is refused.
#include "recog/nets/Duzirir.h"
#include "recog/nets/NetCatalog.h"
#include "recog/nets/NetTables.h"
#include "recog/nets/PackedNet.h"
#include "recog/nets/TestNet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace duzirir;
using nets_test::RandomTable;
using nets_test::TableNet;

namespace {

bool SameFloats(const float* a, const float* b, std::size_t n) {
  return a && b && std::memcmp(a, b, n * sizeof(float)) == 0;
}

// Shapes equal and every array equal bit for bit, padding included.
void ExpectSameLayers(const NetWeights& a, const NetWeights& b, const std::string& what) {
  const ConvWeights* ca[] = {&a.conv1, &a.conv2};
  const ConvWeights* cb[] = {&b.conv1, &b.conv2};
  for (int i = 0; i < 2; ++i) {
    const ConvWeights& x = *ca[i];
    const ConvWeights& y = *cb[i];
    EXPECT_EQ(std::vector<int>({x.maps, x.outX, x.outY, x.kernelX, x.kernelY, x.inMaps, x.inX, x.inY, x.strideX, x.strideY}),
              std::vector<int>({y.maps, y.outX, y.outY, y.kernelX, y.kernelY, y.inMaps, y.inX, y.inY, y.strideX, y.strideY}))
        << what << " conv" << i + 1;
    const std::size_t taps = static_cast<std::size_t>(x.inMaps) * x.kernelX * x.kernelY;
    EXPECT_TRUE(SameFloats(x.wt, y.wt, taps * PaddedUnits(x.maps))) << what << " conv" << i + 1;
    EXPECT_TRUE(SameFloats(x.biases, y.biases, x.maps)) << what << " conv" << i + 1;
  }
  const FullWeights* fa[] = {&a.full1, &a.output};
  const FullWeights* fb[] = {&b.full1, &b.output};
  for (int i = 0; i < 2; ++i) {
    const FullWeights& x = *fa[i];
    const FullWeights& y = *fb[i];
    EXPECT_EQ(x.unitCount, y.unitCount) << what << " full" << i + 1;
    EXPECT_EQ(x.inputCount, y.inputCount) << what << " full" << i + 1;
    EXPECT_TRUE(SameFloats(x.wt, y.wt, static_cast<std::size_t>(x.inputCount) * PaddedUnits(x.unitCount)))
        << what << " full" << i + 1;
    EXPECT_TRUE(SameFloats(x.biases, y.biases, x.unitCount)) << what << " full" << i + 1;
  }
}

bool Inside(const void* p, const void* block, std::size_t bytes) {
  const auto* c = static_cast<const unsigned char*>(p);
  const auto* b = static_cast<const unsigned char*>(block);
  return c >= b && c < b + bytes;
}

Image PackedNoise(int w, int h, unsigned seed) {
  Image img(w, h);
  std::mt19937 rng(seed);
  for (auto& p : img.pixels) p = static_cast<std::uint8_t>(rng() & 255);
  return img;
}

// The raw outputs of a net on boxes of a noisy page, as bytes.
std::vector<float> Outputs(LearnedNet& net, const Image& page) {
  std::vector<float> all;
  const int boxes[][4] = {{0, 0, 29, 29}, {3, 5, 11, 40}, {20, 7, 60, 9}, {50, 50, 8, 8}, {-4, 90, 25, 30}};
  for (const auto& b : boxes) {
    const auto& out = net.ForwardBox(page, b[0], b[1], b[2], b[3]);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

}  // namespace

TEST(PackedNet, BlockOfATableHoldsWhatParsingGives) {
  const auto table = RandomTable(7, 21);
  const long count = static_cast<long>(table.size());
  const auto parsed = ParseWeightTable(table.data(), count);
  const std::vector<std::uint32_t> block = packed::Pack(*parsed, count);
  EXPECT_EQ(block.size() % packed::kAlignWords, 0u);
  const auto view = packed::View(block.data(), block.size() * 4, count);
  ASSERT_TRUE(view);
  ExpectSameLayers(*parsed, *view, "random table");
  EXPECT_TRUE(Inside(view->full1.wt, block.data(), block.size() * 4));
  EXPECT_TRUE(view->owned[4].empty());
  for (const float* p : {view->conv1.wt, view->conv1.biases, view->conv2.wt, view->full1.wt, view->output.biases})
    EXPECT_EQ((reinterpret_cast<const unsigned char*>(p) - reinterpret_cast<const unsigned char*>(block.data())) % 64, 0);
}

TEST(PackedNet, MalformedBlocksAreRefused) {
  const auto table = RandomTable(3, 4);
  const long count = static_cast<long>(table.size());
  const std::vector<std::uint32_t> good = packed::Pack(*ParseWeightTable(table.data(), count), count);
  ASSERT_TRUE(packed::View(good.data(), good.size() * 4, count));
  struct Case {
    const char* what;
    int word;             // header word to change, or -1
    std::uint32_t value;  // its new value
    long cut = 0;         // words cut from the end
    long tableCount = 0;  // the table length asked for (0: the right one)
  };
  const Case cases[] = {
      {"magic", 0, 0x12345678u},
      {"version", 1, packed::kVersion + 1},
      {"table length in the header", 2, static_cast<std::uint32_t>(count + 1)},
      {"block longer than its bytes", 3, static_cast<std::uint32_t>(good.size() + 16)},
      {"conv1 maps", 4, 7},
      {"conv1 stride reaching outside the input", 12, 3},
      {"conv2 input maps", 18 + 5, 5},
      {"conv2 weights misaligned", 18 + 10, good[18 + 10] + 1},
      {"conv2 weights past the end", 18 + 10, static_cast<std::uint32_t>(good.size())},
      {"full1 weights count", 32 + 3, good[32 + 3] - 8},
      {"full1 inputs", 32 + 1, 1249},
      {"output units", 38, 4},
      {"output biases in the header", 38 + 4, 0},
      {"last words cut", -1, 0, 16},
      {"header only", -1, 0, static_cast<long>(good.size()) - packed::kHeaderWords},
      {"another table length", -1, 0, 0, count - 1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> b = good;
    if (c.word >= 0) b[static_cast<std::size_t>(c.word)] = c.value;
    const std::size_t bytes = (b.size() - static_cast<std::size_t>(c.cut)) * 4;
    EXPECT_FALSE(packed::View(b.data(), bytes, c.tableCount ? c.tableCount : count)) << c.what;
  }
  EXPECT_FALSE(packed::View(nullptr, 0, count));
  EXPECT_FALSE(packed::View(good.data(), 4 * packed::kHeaderWords - 4, count));
}

// Every built-in net reads its layers in place from the program's data, and they are exactly
// what parsing its table gives: the same outputs, bit for bit, as a net over a copy of the table.
TEST(PackedNet, BuiltInNetsReadTheirBlocksInPlace) {
  const Image page = PackedNoise(120, 140, 17);
  int present = 0;
  for (int p = 1; p <= kNetCount; ++p) {
    const NetInfo& info = GetNetInfo(p);
    const tables::TableRef table = tables::Find(info.name);
    if (!table.data) continue;
    ++present;
    const tables::PackedRef block = tables::FindPacked(table.data);
    ASSERT_TRUE(block.data) << info.name;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data) % 64, 0u) << info.name;
    const auto parsed = ParseWeightTable(table.data, table.count);

    Duzirir engine;
    const int positions[] = {p};
    engine.LoadNets(positions);
    LearnedNet& net = engine.NetAt(p);
    ASSERT_TRUE(net.IsLoaded()) << info.name;
    const NetWeights* w = net.weights();
    ASSERT_TRUE(w) << info.name;
    for (const float* a : {w->conv1.wt, w->conv1.biases, w->conv2.wt, w->conv2.biases, w->full1.wt, w->full1.biases,
                           w->output.wt, w->output.biases})
      EXPECT_TRUE(Inside(a, block.data, block.bytes)) << info.name;
    ExpectSameLayers(*parsed, *w, info.name);

    TableNet copy(std::vector<float>(table.data, table.data + table.count));
    copy.Load();
    ASSERT_NE(copy.weights()->full1.wt, w->full1.wt);
    const std::vector<float> a = Outputs(net, page);
    const std::vector<float> b = Outputs(copy, page);
    ASSERT_EQ(a.size(), b.size()) << info.name;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << info.name;
  }
  // Not every build holds the tables; one that does holds all 21.
  EXPECT_TRUE(present == 0 || present == kNetCount) << present;
}
