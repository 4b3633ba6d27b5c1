// The run tables' rows and columns encoded side by side (the rows on a thread lent to the
// page) against the same tables encoded one after the other: tables, results, errors and the
// table memory, on pages that fit the encoders' reservations, pages that outgrow them, and
// encodes that fail on one side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "recog/driver/PageTasks.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/RunTableTesting.h"
#include "recog/driver/TestPage.h"

// Requests of at least this many bytes fail on the thread that sets it (the heap running out
// while a table is reserved or grows).
namespace {
thread_local std::size_t tFailFrom = std::numeric_limits<std::size_t>::max();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes) {
  if (bytes >= tFailFrom) throw std::bad_alloc();
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace cant::recog {
namespace {

using test::TestPage;

// Lent threads as a test wants them: none idle, one idle that is gone when the tasks come
// (the caller runs them all), tasks run on the calling thread but told they are lent
// (every task after the first, or the first as well: the contract gives it to the caller,
// but a lent fill of either table must hold), every task after the first on one thread of
// its own in turn while the first runs here, or each task after the first on a thread of
// its own.
struct TestTasks : IRecogPageTasks {
  enum class Mode { NoneIdle, NoneTaken, SecondLent, BothLent, SecondOnThread, EachOnThread };
  explicit TestTasks(Mode m) : mode(m) {}
  bool HasIdleThread() override { return mode != Mode::NoneIdle; }
  void RunPageTasks(int count, const std::function<void(int, bool)>& task) override {
    ++batches;
    if (mode == Mode::SecondOnThread) {
      std::thread lent([&] {
        for (int i = 1; i < count; ++i) task(i, true);
      });
      task(0, false);
      lent.join();
      return;
    }
    if (mode == Mode::EachOnThread) {
      std::vector<std::thread> lent;
      for (int i = 1; i < count; ++i) lent.emplace_back([&task, i] { task(i, true); });
      task(0, false);
      for (std::thread& t : lent) t.join();
      return;
    }
    for (int i = 0; i < count; ++i) task(i, mode == Mode::BothLent || (mode == Mode::SecondLent && i > 0));
  }
  Mode mode;
  int batches = 0;
};

using test::SameTable;

// The same table laid out alike: every record at the same offset from the first.
bool SameLayout(const RecogRunTable& a, const RecogRunTable& b) {
  if (!SameTable(a, b)) return false;
  for (int n = 0; n < a.LineCount(); ++n)
    if (a.Record(n) - a.Record(0) != b.Record(n) - b.Record(0)) return false;
  return true;
}

struct PageCase {
  std::string name;
  TestPage page;
  bool blackIsZero = true;
};

std::vector<PageCase> Pages() {
  std::vector<PageCase> pages;
  auto random = [](int w, int h, int oneIn, unsigned seed) {
    TestPage p(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.Set(x, y, rng() % oneIn == 0);
    return p;
  };
  pages.push_back({"sparse", random(301, 203, 200, 1)});
  pages.push_back({"dense", random(301, 203, 3, 2)});  // both tables outgrow their reservations
  pages.push_back({"dense, white set", random(130, 77, 3, 3), false});
  TestPage vertical(301, 400);  // rows outgrow theirs, columns have two runs each
  for (int x = 0; x < 301; x += 2) vertical.Fill(x, 0, x + 1, 400);
  pages.push_back({"vertical stripes", vertical});
  TestPage horizontal(301, 120);  // columns with a run a row
  for (int y = 0; y < 120; y += 2) horizontal.Fill(0, y, 301, y + 1);
  pages.push_back({"horizontal stripes", horizontal});
  TestPage checker(97, 61);
  for (int y = 0; y < 61; ++y)
    for (int x = (y & 1); x < 97; x += 2) checker.Set(x, y, true);
  checker.InkPadding();
  pages.push_back({"checker, inked padding", checker});
  pages.push_back({"blank", TestPage(64, 9)});
  TestPage black(33, 1);
  black.Fill(0, 0, 33, 1);
  pages.push_back({"one black row", black});
  return pages;
}

RecogPageFormat FormatOf(const PageCase& c) {
  RecogPageFormat f = c.page.Format();
  f.blackIsZero = c.blackIsZero ? 1 : 0;
  return f;
}

TEST(RunLengthsSideBySide, TheColumnCountIsExact) {
  for (const PageCase& c : Pages()) {
    const RecogPageFormat f = FormatOf(c);
    const int16_t sixth = 50, u = 4;
    CRecogRunLengths serial(&f, &sixth, &u);
    ASSERT_NE(serial.EncodeColumns(f, c.page.View().bits), 0u) << c.name;
    EXPECT_EQ(CRecogRunLengths::ExactColumnWords(f, c.page.View().bits), serial.Columns().WordsUsed()) << c.name;
  }
  RecogPageFormat bad;
  EXPECT_EQ(CRecogRunLengths::ExactColumnWords(bad, nullptr), 0u);
}

// Every page, every way of lending, both entry points, and the heap failing for the row
// table's growth, for the column table's, or for neither: the same tables, result and error
// as one encoder after the other.
TEST(RunLengthsSideBySide, TablesResultsAndErrorsAreThoseOfOneAfterTheOther) {
  using Mode = TestTasks::Mode;
  const int16_t sixth = 50, u = 4;
  for (const PageCase& c : Pages()) {
    const RecogPageFormat f = FormatOf(c);
    const uint8_t* bits = c.page.View().bits;
    // Sizes between what a table reserves and what it grows to (or, for the columns, what
    // they count exactly): failing from there makes that table's encode alone fail.
    const size_t rowsReserved = (static_cast<size_t>(f.byteSize) / 2 + static_cast<size_t>(f.height) * 10) * 2;
    const size_t columnsReserved =
        (static_cast<size_t>(f.byteSize) / 2 + static_cast<size_t>(f.stride / 2) * 16 * 10) * 2;
    // sideBySide: whether the side-by-side encode gets its memory (the column words counted
    // exactly are more than the failing size when the columns outgrow their reservation: then
    // the encoders run one after the other).
    struct Failure {
      const char* what;
      size_t from;
      bool sideBySide;
    };
    std::vector<Failure> failures = {{"none", std::numeric_limits<size_t>::max(), true}};
    if (c.name == "vertical stripes") failures.push_back({"rows grow", rowsReserved + rowsReserved / 2, true});
    if (c.name == "horizontal stripes")
      failures.push_back({"columns grow", columnsReserved + columnsReserved / 2, false});
    for (const Failure& failure : failures) {
      for (const bool page : {true, false}) {
        tFailFrom = failure.from;
        CRecogRunLengths serial(&f, &sixth, &u);
        const bool serialBuilt = page ? serial.EncodePage(f, bits) : serial.EncodeRowsAndColumns(f, bits);
        tFailFrom = std::numeric_limits<size_t>::max();
        if (failure.from != std::numeric_limits<size_t>::max()) {
          ASSERT_FALSE(serialBuilt) << c.name << " " << failure.what;
        }
        for (const Mode mode : {Mode::NoneIdle, Mode::NoneTaken, Mode::SecondLent, Mode::BothLent,
                                Mode::SecondOnThread, Mode::EachOnThread}) {
          const std::string where = c.name + ", " + failure.what + ", " + (page ? "EncodePage" : "EncodeRowsAndColumns") +
                                    ", mode " + std::to_string(static_cast<int>(mode));
          TestTasks tasks(mode);
          CRecogRunLengths side(&f, &sixth, &u);
          side.SetPageTasks(&tasks);
          tFailFrom = failure.from;
          const bool built = page ? side.EncodePage(f, bits) : side.EncodeRowsAndColumns(f, bits);
          tFailFrom = std::numeric_limits<size_t>::max();
          EXPECT_EQ(built, serialBuilt) << where;
          EXPECT_EQ(side.LastError(), serial.LastError()) << where;
          EXPECT_TRUE(SameTable(side.Rows(), serial.Rows())) << where;
          EXPECT_TRUE(SameLayout(side.Columns(), serial.Columns())) << where;
          EXPECT_EQ(tasks.batches, mode == Mode::NoneIdle || !failure.sideBySide ? 0 : 1) << where;
        }
      }
    }
  }
}

// A page that cannot be encoded fails both ways alike, lent threads or not.
TEST(RunLengthsSideBySide, UnusableFormatsFailAsOneAfterTheOther) {
  TestPage page(40, 10);
  const int16_t sixth = 50, u = 4;
  RecogPageFormat bad = page.Format();
  bad.stride += 4;  // not the packed stride of its width
  for (const bool page_ : {true, false}) {
    TestTasks tasks(TestTasks::Mode::SecondLent);
    CRecogRunLengths side(&bad, &sixth, &u), serial(&bad, &sixth, &u);
    side.SetPageTasks(&tasks);
    const bool a = page_ ? side.EncodePage(bad, page.View().bits) : side.EncodeRowsAndColumns(bad, page.View().bits);
    const bool b = page_ ? serial.EncodePage(bad, page.View().bits) : serial.EncodeRowsAndColumns(bad, page.View().bits);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(side.LastError(), RecogEncodeError::BadFormat);
    EXPECT_EQ(serial.LastError(), RecogEncodeError::BadFormat);
    EXPECT_FALSE(side.HasTables());
    EXPECT_EQ(tasks.batches, 0);
  }
}

}  // namespace
}  // namespace cant::recog
