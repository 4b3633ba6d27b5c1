// A recognition thread whose stages cannot be set up: nothing leaves the thread, every page
// it takes fails and is reported by its number, and no page is left unreported.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/StavePasses.h"
#include "support/pages/PageBitmap.h"

namespace cant::recog {
namespace {

TEST(RecogJobSetup, AThreadWhoseStagesCannotBeMadeFailsEachOfItsPagesByNumber) {
  struct Case {
    int threads;
    bool throwsStdException;
    std::string why;  // what follows "failed" in each page's message
  };
  const std::vector<Case> cases = {
      {1, true, ": no stave passes"},
      {3, true, ": no stave passes"},
      {2, false, ""},
  };
  const pages::PageBitmap blank(400, 300);
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<test::MemoryPageItem>> items;
    std::vector<IRecogPageItem*> queue;
    for (unsigned n : {7u, 8u, 9u, 10u}) {
      items.push_back(std::make_unique<test::MemoryPageItem>(blank, 300, n));
      queue.push_back(items.back().get());
    }
    RecogJobOptions options;
    options.threads = c.threads;
    const bool standard = c.throwsStdException;
    options.makeStavePasses = [standard]() -> std::unique_ptr<ILocStavePasses> {
      if (standard) throw std::runtime_error("no stave passes");
      throw 42;
    };
    size_t reported = 0;
    options.onPage = [&](size_t, size_t total, const RecogJobPageResult&) {
      ++reported;
      EXPECT_EQ(total, 4u);
    };
    RecogObjectIdCounter ids{0};
    const std::vector<RecogJobPageResult> r = RunRecognitionJob(queue, options, ids);
    ASSERT_EQ(r.size(), 4u) << c.threads;
    EXPECT_EQ(reported, 4u) << c.threads;
    for (size_t i = 0; i < r.size(); ++i) {
      const unsigned number = 7 + static_cast<unsigned>(i);
      EXPECT_EQ(r[i].pageNumber, number);
      EXPECT_TRUE(r[i].failed) << number;
      EXPECT_EQ(r[i].result, 0) << number;
      EXPECT_FALSE(r[i].score) << number;
      ASSERT_EQ(r[i].messages.size(), 1u) << number;
      EXPECT_EQ(r[i].messages[0], "Recognition of page " + std::to_string(number) + " failed" + c.why);
      EXPECT_EQ(items[i]->loads, 0) << number;  // never read, so nothing to give back
    }
  }
}

}  // namespace
}  // namespace cant::recog
