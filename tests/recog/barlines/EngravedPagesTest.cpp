// The barline stage on the engraved test pages (tests/data/pages), stave by stave against
// the engraver's own barline geometry.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "recog/barlines/PageScoring.h"
#include "support/TestEnv.h"
#ifdef CANT_HAVE_RECOG_STAFF
#include "recog/staff/StaffDetection.h"
#endif

namespace fs = std::filesystem;

namespace cant::recog {
namespace {

using test::BarlinePage;
using test::Evaluate;
using test::Score;

fs::path PagesDir() { return cant::test::TestDataDir() / "pages"; }

struct Listed {
  std::string json, root, kind;
};

// Returns an empty list when the index cannot be opened, and also when it does not parse or has no
// "pages", since Qt then yields an empty array. Both tests take an empty list as a reason to skip,
// not to fail.
std::vector<Listed> ListedPages() {
  std::vector<Listed> out;
  QFile f(QString::fromStdString((PagesDir() / "index.json").string()));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const auto& v : QJsonDocument::fromJson(f.readAll()).object().value("pages").toArray()) {
    const QJsonObject o = v.toObject();
    if (o.contains("set")) continue;  // the seeded sets are the evaluator's (cant-eval --set)
    out.push_back({o.value("json").toString().toStdString(), o.value("root").toString().toStdString(),
                   o.value("kind").toString().toStdString()});
  }
  return out;
}

// Sums over all scored pages, split by whether the page's kind contains "degraded". `pages` counts
// both sorts together and leaves out pages that were skipped or could not be read.
struct EngravedRun {
  Score clean, degraded;
  int pages = 0;
};

// Every listed page with geometry, its stave table from `detection` (the truth when null).
EngravedRun RunPages(IRecogStaffDetection* detection) {
  EngravedRun run;
  for (const Listed& l : ListedPages()) {
    if (l.kind == "synthetic") continue;
    std::string err;
    auto rec = pages::ReadPageRecord((PagesDir() / l.json).string(), (PagesDir() / l.root).string(), &err);
    if (!rec) {
      // A non-fatal failure: the test is marked failed, but the remaining pages are still scored
      // and printed.
      ADD_FAILURE() << err;
      continue;
    }
    if (!rec->geometry || rec->geometry->staves.empty()) continue;  // pages without geometry (MuseScore)
    auto img = pages::ReadTiffPage(rec->image_path, &err);
    if (!img) {
      ADD_FAILURE() << l.json << ": " << err;
      continue;
    }
    // The record's resolution wins when it is positive; otherwise the image's horizontal one is
    // used. Rounding matters because a plain cast would turn 299.7 into 299.
    const int dpi = static_cast<int>(std::lround(rec->dpi > 0 ? rec->dpi : img->dpi_x));
    std::unique_ptr<BarlinePage> p;
    // A null `detection` makes Evaluate fill the stave table from the truth, and a page that
    // cannot be prepared is then a test failure. With a detection given, such a page only counts
    // its truth strokes as missed.
    const Score sc = Evaluate(img->bitmap, dpi, *rec->geometry, p, detection);
    std::printf("%-56s %-16s staves %2d exact %2d; strokes %3d found %3d matched %3d; repeats %d found %d marks %d\n",
                l.json.c_str(), l.kind.c_str(), sc.staves, sc.stavesExact, sc.truth, sc.found, sc.matched, sc.repeats,
                sc.repeatsFound, sc.repeatMarks);
    (l.kind.find("degraded") != std::string::npos ? run.degraded : run.clean).Add(sc);
    ++run.pages;
  }
  // The ratios come from summed counts, not from page averages, so pages with many strokes weigh
  // more: 90 of 100 and 10 of 10 give 100/110 = 0.909, not 0.95.
  auto line = [](const char* what, const Score& s) {
    std::printf("%s: staves %d, exact stroke count on %d; precision %.3f recall %.3f; repeats %d/%d, marks %d\n", what,
                s.staves, s.stavesExact, s.Precision(), s.Recall(), s.repeatsFound, s.repeats, s.repeatMarks);
  };
  line("engraved", run.clean);
  line("degraded", run.degraded);
  return run;
}

// The stave table from the engraver's truth: the barline stage alone.
TEST(EngravedPages, BarlinesPerStaveAgainstTheEngraversTruth) {
  if (ListedPages().empty()) GTEST_SKIP() << "no test pages in " << PagesDir();
  const EngravedRun run = RunPages(nullptr);
  RecordProperty("engraved_precision", std::to_string(run.clean.Precision()));
  RecordProperty("engraved_recall", std::to_string(run.clean.Recall()));
  // Precision and recall are 1.0 when there are no strokes to divide by, so a run that scored
  // nothing would pass the checks below without this one.
  EXPECT_GT(run.pages, 10);
  EXPECT_GE(run.clean.Precision(), 0.95);
  EXPECT_GE(run.clean.Recall(), 0.95);
  EXPECT_EQ(run.clean.repeatsFound, run.clean.repeats);
  // Marks count every entry flagged as a repeat, matched or not. With the check above, this rules
  // out extra marks: 8 repeats, 8 found and 9 marks fails here.
  EXPECT_EQ(run.clean.repeatMarks, run.clean.repeats);
}

#ifdef CANT_HAVE_RECOG_STAFF
class ProjectionStaves : public IRecogStaffDetection {
 public:
  int DetectStaves(CRecogPageContext& context) override { return DetectStavesByProjection(context, &BarlineStrokeTest()) ? 1 : 0; }
};

// The stave table from staff detection by projection, as the page driver runs it.
TEST(EngravedPages, BarlinesAfterStaffDetection) {
  if (ListedPages().empty()) GTEST_SKIP() << "no test pages in " << PagesDir();
  ProjectionStaves staves;
  const EngravedRun run = RunPages(&staves);
  RecordProperty("detected_precision", std::to_string(run.clean.Precision()));
  RecordProperty("detected_recall", std::to_string(run.clean.Recall()));
  EXPECT_GT(run.pages, 10);
  EXPECT_GE(run.clean.Precision(), 0.94);
  // Strokes on staves that detection misses still count as truth, so they lower recall here as
  // well as those the barline stage itself misses.
  EXPECT_GE(run.clean.Recall(), 0.80);
  // Degraded pages are held to bounds only in this test; the truth-stave test just prints their
  // scores.
  EXPECT_GE(run.degraded.Precision(), 0.99);
  EXPECT_GE(run.degraded.Recall(), 0.86);
  EXPECT_EQ(run.clean.repeatsFound, run.clean.repeats);
  EXPECT_EQ(run.clean.repeatMarks, run.clean.repeats);
}
#endif

}  // namespace
}  // namespace cant::recog
