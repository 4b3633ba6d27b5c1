// The check of the printed pages (bench/files/PrintCheck.h): a score printed through the
// program's print path, read back from the PDF, its objects told apart by the prints' colours;
// ink of one staff inside another staff is a collision of that object's kind, and nothing else
// on the page is.
#include <gtest/gtest.h>

#include <string>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "bench/files/PrintCheck.h"
#include "bench/files/ProgramScore.h"
#include "render/Paginate.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "view/EngineFakes.h"
#include "view/RuzFrame.h"

namespace {

class PrintCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    RegisterScoreDocTemplates();
    InstallPagination();
    cant::fw::SetMessageBoxHook([](const cant::fw::MessageBoxRequest&) { return cant::fw::MessageBoxAnswer{}; });
    ASSERT_TRUE(bench_files::OpenAsTheProgram(
        (cant::test::TestDataDir() / "musicxml" / "fixtures" / "two-staves-word.xml").string(), opened_));
  }
  void TearDown() override {
    cant::fw::SetMessageBoxHook(nullptr);
    cant::SetAppProperties(nullptr);
  }
  print_check::Result Check() {
    print_check::Result result;
    std::string error;
    EXPECT_TRUE(print_check::CheckPrintedPages(*opened_.score, app_, {}, result, error)) << error;
    return result;
  }

  IPropertiesOwner app_;
  bench_files::ProgramScore opened_;
};

std::string Listed(const print_check::Result& result) {
  std::string out;
  for (const print_check::Collision& c : result.collisions)
    out += std::string("\n") + print_check::KindName(c.kind) + " of staff " + std::to_string(c.staff) + ": " + c.what;
  return out;
}

TEST_F(PrintCheckTest, StavesClearOfEachOtherHaveNoCollision) {
  const print_check::Result result = Check();
  EXPECT_EQ(result.pages, 1);
  EXPECT_GT(result.ink, 0);
  // The prints agree on every inked pixel: the colours tell the owners of all the ink.
  EXPECT_EQ(result.disagree, 0);
  EXPECT_EQ(result.total, 0) << Listed(result);
}

TEST_F(PrintCheckTest, AWordDrawnInTheStaffBelowIsOneCollisionOfWords) {
  // The word of the upper staff placed two steps over the lower staff's bottom line (after the
  // layout, so that nothing makes room for it).
  const CPart& part = *opened_.score->GetPart(0);
  const CSystemLayout& line = *part.GetPage(0)->GetLine(0);
  ASSERT_EQ(line.GetRowCount(), 2);
  const int32_t steps = (line.GetStaffRowY(line.GetRow(1)) - line.GetStaffRowY(line.GetRow(0))) * 2 /
                        line.GetRow(0)->GetLineDistance();
  CTextChunk* word = nullptr;
  for (CMeasureChunk* chunk : part.GetSystemManager()->GetStaff(0)->GetMeasure(0)->GetChunks())
    if (auto* text = dynamic_cast<CTextChunk*>(chunk)) word = text;
  ASSERT_NE(word, nullptr);
  word->SetPlacementRaw(0x8800000u - static_cast<uint32_t>(steps - 2) * 256u);
  for (int32_t r = 0; r < line.GetRowCount(); ++r) line.GetRow(r)->BuildHitRects(false);

  const print_check::Result result = Check();
  EXPECT_EQ(result.disagree, 0);
  ASSERT_EQ(result.total, 1) << Listed(result);
  EXPECT_EQ(result.byKind[print_check::kWords], 1);
  EXPECT_EQ(result.collisions.front().staff, 1);
  EXPECT_EQ(result.collisions.front().what, "in staff 2");
}

}  // namespace
