#pragma once
// A test suite whose tests generate pages: the music font, loaded once for the suite.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/TestEnv.h"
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

}  // namespace cant::recog::test
