#pragma once
// A test suite whose tests generate pages: the music font, loaded once for the suite.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "recog/text/TextImage.h"
#include "support/TestEnv.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog::test {

class MusicFontTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    auto f = pages::MusicFont::Load(pages::DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
    ASSERT_TRUE(f) << err << " (scripts/deps puts the music font into the build tree)";
    font_ = new pages::MusicFont(std::move(*f));
  }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }
  static inline pages::MusicFont* font_ = nullptr;
};

// A glyph cut from a page bitmap as the classifiers read it: ink 1.
inline CImage GlyphImageOf(const pages::PageBitmap& cut) {
  CImage glyph(cut.Width(), cut.Height());
  glyph.Fill(0);
  for (int y = 0; y < cut.Height(); ++y)
    for (int x = 0; x < cut.Width(); ++x)
      if (cut.Black(x, y)) glyph.SetPixel(x, y, 1);
  return glyph;
}

}  // namespace cant::recog::test
