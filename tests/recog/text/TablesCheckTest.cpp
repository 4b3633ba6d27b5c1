// The built-in tables: the shape the recogniser relies on, and a small held-out reading of
// glyphs rendered in faces that training never saw, against the figures of the manifest.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "Render.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/GlyphSegmenter.h"
#include "recog/text/TextImage.h"
#include "recog/text/TextModels.h"

using namespace cant::nets_training;

namespace {
double ManifestFigure(const std::string& key) {
  std::ifstream in(std::string(CANTORELLE_SOURCE_DIR) + "/data/text/manifest.json");
  std::stringstream ss;
  ss << in.rdbuf();
  std::smatch m;
  const std::string s = ss.str();
  if (!std::regex_search(s, m, std::regex("\"" + key + "\": ([0-9.]+)"))) return -1;
  return std::stod(m[1]);
}
}  // namespace

TEST(TextTables, Shape) {
  const TextModelSet& set = BuiltInTextModels();
  if (!set.trained) GTEST_SKIP() << "no trained tables in data/text";
  const SvmNodeData* root = set.Find("66");
  EXPECT_EQ(root->model.label[0], 32);
  EXPECT_EQ(root->model.label[1], 33);
  EXPECT_EQ(root->sideLabel[0], 33);
  EXPECT_EQ(root->sideLabel[1], 32);
  const SvmNodeData* a = set.Find("_A");
  EXPECT_EQ(a->model.label[0], 51);
  EXPECT_EQ(a->model.label[1], 69);
  EXPECT_EQ(a->sideLabel[0], 51);
  const SvmNodeData* o = set.Find("o");
  EXPECT_EQ(o->model.label[0], 25);
  EXPECT_EQ(o->model.label[1], 91);
  EXPECT_EQ(o->sideLabel[0], 91);
  for (const SvmNodeData& n : set.nodes) {
    EXPECT_EQ(n.model.l, 1) << n.name;
    EXPECT_EQ(n.model.nSV[0] + n.model.nSV[1], n.model.l) << n.name;
  }
  for (int p = 0; p < kRangeRows; p += 2)
    for (int i = 0; i < 183; ++i) EXPECT_LE(set.ranges[p * 183 + i], set.ranges[(p + 1) * 183 + i]);
}

TEST(TextTables, HeldOutLettersAgainstTheManifest) {
  const TextModelSet& set = BuiltInTextModels();
  if (!set.trained) GTEST_SKIP() << "no trained tables in data/text";
  const double figure = ManifestFigure("clean_300dpi_right");
  ASSERT_GT(figure, 0);
  const FontRef face{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "Liberation Serif"};
  if (!std::ifstream(face.path).good()) GTEST_SKIP() << "Liberation fonts missing";
  const std::string chars = "abdefghknrtuxyz23456789ABDEFGHKLMNRT";
  CCharRecognizer rec;
  int n = 0, right = 0;
  for (int pt : {10, 14, 20})
    for (char ch : chars) {
      const double px = pt * 300 / 72.0;
      Scene sc(static_cast<int>(px * 3) + 20, static_cast<int>(px * 2.5) + 20);
      if (sc.Glyph(face, static_cast<char32_t>(ch), px, px * 0.8 + 5, px * 1.7 + 5).empty()) continue;
      CImage ink(sc.width(), sc.height());
      for (int y = 0; y < sc.height(); ++y)
        for (int x = 0; x < sc.width(); ++x) ink.SetPixel(x, y, sc.At(x, y) > 0.5);
      CGlyphSegmenter seg;
      seg.SetImage(std::make_unique<CImage>(ink));
      seg.Run();
      const CGlyphComponent* main = nullptr;
      for (const auto& l : seg.Lines())
        for (const auto& c : l->components)
          if (!main || c.pixelCount > main->pixelCount) main = &c;
      ASSERT_NE(main, nullptr);
      CImage glyph = *main->image;
      glyph.Invert();
      CTextResult r;
      rec.ClassifyComponent(glyph, GlyphBox{0, 0, glyph.Width(), glyph.Height()}, r, false);
      ++n;
      right += !rec.Characters().empty() && rec.Characters().back().state > 0 &&
               rec.Characters().back().text == std::string(1, ch);
      rec.Characters().clear();
    }
  const double got = 100.0 * right / n;
  // A small set of one held-out face: allowed 10 points below the manifest's figure.
  EXPECT_GE(got, figure - 10) << right << " of " << n;
  std::cout << "held-out letters: " << got << " % (manifest " << figure << " %)\n";
}
