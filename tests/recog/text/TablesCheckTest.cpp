// The built-in tables: the shape the recogniser relies on, and a small held-out reading of
// glyphs rendered in faces that training never saw, against the figures of the manifest.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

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

// What a right reading of a rendered character shows: capitals without a leaf of their own
// read small, 0 reads "o", the comma reads as the apostrophe.
// The scene's ink (coverage above one half) cut into components.
void Segment(const Scene& sc, CGlyphSegmenter& seg) {
  auto ink = std::make_unique<CImage>(sc.width(), sc.height());
  for (int y = 0; y < sc.height(); ++y)
    for (int x = 0; x < sc.width(); ++x) ink->SetPixel(x, y, sc.At(x, y) > 0.5);
  seg.SetImage(std::move(ink));
  seg.Run();
}

std::string ExpectedReading(unsigned char c) {
  if (c == '0') return "o";
  if (c == ',') return "'";
  if (c >= 'A' && c <= 'Z' && std::strchr("COPSUVWXZ", c)) return std::string(1, static_cast<char>(c - 'A' + 'a'));
  return std::string(1, static_cast<char>(c));
}

// A small held-out set made afresh: every character the trainer renders, in the held-out faces
// of the manifest, at three sizes and 300 dpi, cut by our segmenter; the largest piece is read
// when it holds at least 70 % of the glyph's ink (as in training). The tables must read it at
// least as well as the floor below, which sits under the manifest's full held-out figures by the
// spread a set this small shows.
TEST(TextTables, RegeneratedHeldOutSet) {
  const TextModelSet& set = BuiltInTextModels();
  if (!set.trained) GTEST_SKIP() << "no trained tables in data/text";
  const double manifestRight = ManifestFigure("clean_300dpi_right");
  const double manifestWrong = ManifestFigure("clean_300dpi_wrong");
  ASSERT_GT(manifestRight, 0);
  ASSERT_GE(manifestWrong, 0);
  const std::string lib = "/usr/share/fonts/truetype/liberation2/";
  const std::string urw = "/usr/share/fonts/opentype/urw-base35/";
  const std::vector<std::string> faces = {lib + "LiberationSans-Regular.ttf", lib + "LiberationSerif-Regular.ttf",
                                          lib + "LiberationMono-Regular.ttf", lib + "LiberationSerif-Italic.ttf",
                                          urw + "URWBookman-Light.otf", urw + "URWBookman-LightItalic.otf"};
  for (const std::string& f : faces)
    if (!std::ifstream(f).good()) GTEST_SKIP() << f << " missing";
  const std::string chars =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xDF'.,!%#:;(-&?)/=";
  CCharRecognizer rec;
  int n = 0, right = 0, wrong = 0;
  std::map<std::string, int> misses;
  for (const std::string& file : faces)
    for (int pt : {7, 11, 18})
      for (unsigned char ch : chars) {
        const FontRef face{file, ""};
        const double px = pt * 300 / 72.0;
        Scene sc(static_cast<int>(px * 4) + 20, static_cast<int>(px * 2.5) + 20);
        if (sc.Glyph(face, static_cast<char32_t>(ch), px, px * 0.8 + 5, px * 1.7 + 5).empty()) continue;
        CGlyphSegmenter seg;
        Segment(sc, seg);
        const CGlyphComponent* main = nullptr;
        long total = 0;
        for (const auto& l : seg.Lines())
          for (const auto& c : l->components) {
            total += c.pixelCount;
            if (!main || c.pixelCount > main->pixelCount) main = &c;
          }
        if (!main || main->pixelCount < 0.7 * total) continue;
        CImage glyph = *main->image;
        glyph.Invert();
        // Glyphs the shortcuts or the low-glyph rule decide never reach the tables.
        CNormalizedPictureInterface pic;
        pic.AttachNormalized(&glyph, 0, 0, glyph.Width(), glyph.Height(), 0, 0);
        if (pic.GetBottom() - pic.GetTop() + 1 < 12) continue;
        CTextResult r;
        rec.ClassifyComponent(glyph, GlyphBox{0, 0, glyph.Width(), glyph.Height()}, r, false);
        ++n;
        if (!rec.Characters().empty() && rec.Characters().back().state > 0) {
          const std::string got = rec.Characters().back().text;
          auto lI1 = [](const std::string& t) { return t == "l" || t == "I" || t == "1"; };
          if (got == ExpectedReading(ch)) {
            ++right;
          } else if (lI1(got) && lI1(ExpectedReading(ch))) {
            // l, I and 1 read as one another are counted apart (the line decides them).
          } else {
            ++wrong;
            ++misses[std::string(1, static_cast<char>(ch)) + ">" + got];
          }
        }
        rec.Characters().clear();
      }
  ASSERT_GT(n, 1000);
  const double gotRight = 100.0 * right / n, gotWrong = 100.0 * wrong / n;
  std::cout << "regenerated held-out set: " << n << " glyphs, " << gotRight << " % right, " << gotWrong
            << " % wrong (manifest " << manifestRight << " %, " << manifestWrong << " %)\n";
  for (const auto& [k, v] : misses) std::cout << "  " << k << " " << v << "\n";
  EXPECT_GE(gotRight, manifestRight - 3.0);
  EXPECT_LE(gotWrong, manifestWrong + 1.5);
}

// Title and tempo words are set in a heavy serif face: its small letters must pass the class
// ranges (a bold "n", whose feet fill the lower row bands, was refused as an outlier when the
// training set had no bold serif face of this cut).
TEST(TextTables, BoldSerifTitleLetters) {
  const TextModelSet& set = BuiltInTextModels();
  if (!set.trained) GTEST_SKIP() << "no trained tables in data/text";
  const std::string file = "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf";
  if (!std::ifstream(file).good()) GTEST_SKIP() << file << " missing";
  CCharRecognizer rec;
  for (unsigned char ch : std::string("nhmu"))
    for (double px : {45.7, 72.5, 80.8})
      for (int phase = 0; phase < 4; ++phase) {
        Scene sc(static_cast<int>(px * 4) + 20, static_cast<int>(px * 2.5) + 20);
        ASSERT_FALSE(sc.Glyph(FontRef{file, ""}, static_cast<char32_t>(ch), px, px * 0.8 + 5 + 0.25 * phase,
                              px * 1.7 + 5 + 0.25 * ((phase * 3) % 4))
                         .empty());
        CGlyphSegmenter seg;
        Segment(sc, seg);
        ASSERT_EQ(seg.Lines().size(), 1u);
        ASSERT_EQ(seg.Lines()[0]->components.size(), 1u);
        CImage glyph = *seg.Lines()[0]->components[0].image;
        glyph.Invert();
        CTextResult r;
        rec.ClassifyComponent(glyph, GlyphBox{0, 0, glyph.Width(), glyph.Height()}, r, false);
        ASSERT_FALSE(rec.Characters().empty());
        const CTextResult got = rec.Characters().back();
        rec.Characters().clear();
        EXPECT_EQ(got.state, 1) << ch << " " << px << " px, phase " << phase << ": \"" << got.alternative << "\"";
        EXPECT_EQ(got.text, std::string(1, static_cast<char>(ch))) << ch << " " << px << " px, phase " << phase;
      }
}

}  // namespace
