#pragma once
// An engraved test page (tests/data/pages/engraved) through the recognition job on one
// thread, as the program runs it at 300 dpi on an A4 page.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/TestEnv.h"
#include "support/pages/PageTruth.h"

namespace cant::recog::test {

// A page image through the recognition job on one thread, as the program runs it at 300 dpi
// on an A4 page.
inline std::vector<RecogJobPageResult> RecogniseA4Page(const pages::PageBitmap& bitmap,
                                                       const RecogSettings& settings = {}) {
  MemoryPageItem item(bitmap, 300, 1);
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  options.threads = 1;
  options.makeStavePasses = MakeStemStavePasses;
  options.settings = settings;
  RecogObjectIdCounter ids{0};
  return RunRecognitionJob({&item}, options, ids);
}

struct RecognisedPage {
  std::unique_ptr<pages::PageRecord> record;
  std::vector<RecogJobPageResult> results;
};

// A page of another folder of the test pages: `folder` the JSON's, `root` the one its image
// path starts from (the corpus pages name theirs from the corpus folder).
inline RecognisedPage RecogniseEngravedPage(const std::string& name, const RecogSettings& settings = {},
                                            const std::string& folder = "engraved", const std::string& root = {}) {
  RecognisedPage r;
  const std::filesystem::path pages = cant::test::TestDataDir() / "pages";
  const std::filesystem::path dir = pages / folder;
  std::string err;
  auto record =
      pages::ReadPageRecord((dir / (name + ".json")).string(), root.empty() ? std::string() : (pages / root).string(), &err);
  EXPECT_TRUE(record) << err;
  if (!record) return r;
  auto page = pages::ReadTiffPage(record->image_path, &err);
  EXPECT_TRUE(page) << err;
  if (!page) return r;
  r.record = std::make_unique<pages::PageRecord>(std::move(*record));
  r.results = RecogniseA4Page(page->bitmap, settings);
  return r;
}

}  // namespace cant::recog::test
