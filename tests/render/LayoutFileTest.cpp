// A long two-staff score with key and time changes laid out on A4: every line fills its
// width, every page holds its lines, and the layout is the same after saving and loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/ProgressJob.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "render/Paginate.h"
#include "render/ScorePage.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"

namespace cant::render {
namespace {

// Builds a 120-bar score for two staves, paginates it, checks each line's width and each page's
// bottom, then writes the score to memory, loads it into a second score and paginates that too.
// Both layouts are turned into text and compared, so a position that depends on something not
// saved shows up as a differing line. The record and chunk classes are registered before the build
// and the load.
constexpr int32_t kBars = 120;

void Build(test::CPianoDocument& document, CScore& score) {
  score.SetDocument(&document);
  auto* part = new CPart(++document.counter);
  part->InitForBuild(&score);
  score.AddPart(part);
  part->SetPageTemplates(CPartPageTemplates(page_paper::kA4, page_paper::kPortrait).ToRecord());
  std::vector<int32_t> widths;
  // Uneven but repeatable widths from 6000 to 14999: bar 1 gets 9779, bar 2 gets 13558 and bar 3
  // wraps round to 8337.
  for (int32_t c = 0; c < kBars; ++c) widths.push_back(6000 + (c * 3779) % 9000);
  CSystemManager* grid =
      cant::test::FillScoreGrid(*part, 2, widths, std::vector<int32_t>(widths.size(), 1), document.counter);
  grid->RenumberBars();
  CTimeSignatureChunk* time = nullptr;
  for (int32_t c = 0; c < kBars; ++c) {
    if (c == 0 || c == 50 || c == 90) {
      time = new CTimeSignatureChunk(++document.counter);
      time->SetSignature(c == 50 ? 3 : 4, 4, true);
    }
    // One signature object serves every bar up to the next change, so bars 0 to 49, 50 to 89 and
    // 90 to 119 share one each.
    time->AddSystem(grid->GetSystem(c), true);
  }
  for (int32_t c : {0, 30, 70})
    for (int32_t s = 0; s < 2; ++s)
      grid->GetSystem(c)->GetMeasure(s)->SetKeySignatureUndoable(nullptr, c == 30 ? 3 : 1,
                                                                 c == 70 ? CKeySignatureChunk::kFlats
                                                                         : CKeySignatureChunk::kSharps,
                                                                 false);
  // Comes last, because the key and time signatures placed above take up room in the lines.
  PaginatePart(*part, false);
}

// Every page, line, column and row position of a part, one line of text each.
std::string Describe(const CPart& part) {
  std::ostringstream o;
  for (int32_t p = 0; p < part.GetPageCount(); ++p) {
    const CPageLayout* page = part.GetPage(p);
    o << "page " << p << ' ' << page->GetPageWidth() << 'x' << page->GetPageHeight() << '\n';
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      const CSystemLayout* line = page->GetLine(l);
      // GetHeight is not a const method, so the cast is needed to call it on a line of the const
      // part.
      o << " line y " << page->GetLineY(line) << " h " << const_cast<CSystemLayout*>(line)->GetHeight() << " usable "
        << line->GetUsableWidth() << '\n';
      for (const auto& e : line->GetColumns())
        o << "  column " << e.column->GetIndex() << " w " << e.column->GetDisplayWidth() << " lead "
          << e.contentStart << " end " << e.reservedEnd << '\n';
      for (int32_t r = 0; r < line->GetRowCount(); ++r)
        o << "  row " << line->GetRow(r)->GetStaffIndex() << " y " << line->GetStaffRowY(line->GetRow(r)) << '\n';
    }
  }
  return o.str();
}

TEST(LayoutOfALongScore, LinesFillTheirWidthPagesHoldTheirLinesAndSavingKeepsTheLayout) {
  RegisterEventChunkClasses();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  InstallPagination();
  g_runJobsInline = true;
  test::CPianoDocument document;
  CScore score;
  Build(document, score);
  const CPart& part = *score.GetPart(0);
  // More than one page, so that page breaks are compared too.
  ASSERT_GT(part.GetPageCount(), 1);
  int32_t lines = 0;
  for (int32_t p = 0; p < part.GetPageCount(); ++p) {
    const CPageLayout* page = part.GetPage(p);
    const int32_t bottom = page->GetTemplate().height - page->GetTemplate().bottomMargin;
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      ++lines;
      int64_t sum = 0;
      for (const auto& e : line->GetColumns()) sum += e.column->GetDisplayWidth();
      EXPECT_LE(sum, line->GetUsableWidth());
      // Display widths are cut to whole units, so every column may lose up to one; a line of 6
      // columns may fall short by 6 at most.
      EXPECT_GE(sum, line->GetUsableWidth() - line->GetColumnCount()) << "page " << p << " line " << l;
      // The first line is not checked: an empty page also takes a line that is too tall for it.
      if (l > 0) EXPECT_LE(page->GetLineY(line) + line->GetHeight(), bottom) << "page " << p << " line " << l;
    }
  }
  EXPECT_GT(lines, 10);

  RuzStreamWriter writer;
  ASSERT_TRUE(WriteScoreFile(score, writer));
  test::CPianoDocument again;
  CScore copy;
  RuzStreamReader reader(writer.Data(), writer.Length());
  ASSERT_TRUE(copy.LoadRuz(&again, reader));
  ASSERT_EQ(copy.GetPartCount(), 1);
  // Run on the copy with the same arguments as on the original, so a difference has to come from
  // what was saved and loaded.
  PaginatePart(*copy.GetPart(0), false);
  EXPECT_EQ(Describe(*copy.GetPart(0)), Describe(part));
}

}  // namespace
}  // namespace cant::render
