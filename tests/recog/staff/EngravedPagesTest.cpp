// Both algorithms on engraved pages (the corpus and the committed engraved set): stave count,
// line count, spacing and line rows against the pages' ground truth; rotated pages report
// their skew and are found after the rotated retry.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "StaffTestPage.h"
#include "support/TestEnv.h"
#include "support/pages/PageTruth.h"

namespace cant::recog::test {
namespace {

namespace fs = std::filesystem;
using cant::pages::PageBitmap;
using cant::pages::PageRecord;

struct IndexedPage {
  std::string json, root, kind;
};

std::vector<IndexedPage> IndexedPages() {
  std::vector<IndexedPage> out;
  const fs::path dir = cant::test::TestDataDir() / "pages";
  QFile f(QString::fromStdString((dir / "index.json").string()));
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QJsonArray pages = QJsonDocument::fromJson(f.readAll()).object().value("pages").toArray();
  for (const auto& v : pages) {
    const QJsonObject o = v.toObject();
    out.push_back({(dir / o.value("json").toString().toStdString()).string(),
                   (dir / o.value("root").toString().toStdString()).string(), o.value("kind").toString().toStdString()});
  }
  return out;
}

int ExpectedStaves(const PageRecord& r) {
  if (r.geometry && !r.geometry->staves.empty()) return static_cast<int>(r.geometry->staves.size());
  if (r.system_count >= 0) return r.staves_per_system * r.system_count;
  return -1;
}

struct Figures {
  int staves = 0, expected = 0, lineCountOk = 0, spacingOk = 0, spacingChecked = 0, linesChecked = 0, linesOk = 0;
  double worstLine = 0, worstSpacing = 0;
};

Figures Measure(const StaffResult& r, const PageRecord& rec) {
  Figures f;
  f.staves = r.Count();
  f.expected = ExpectedStaves(rec);
  const bool geometry = rec.geometry && static_cast<int>(rec.geometry->staves.size()) == r.Count();
  for (int i = 0; i < r.Count(); ++i) {
    const RecogStaveRecord& s = r[i];
    const int lines = s.samples[0].lineCount;
    const int truthLines = geometry ? static_cast<int>(rec.geometry->staves[i].lines.size()) : 5;
    if (lines == truthLines) ++f.lineCountOk;
    if (!geometry) continue;
    const cant::pages::StaveTruth& t = rec.geometry->staves[static_cast<size_t>(i)];
    if (t.lines.size() >= 2) {
      const double ds = std::fabs(s.lineSpacing - t.spacing);
      f.worstSpacing = std::max(f.worstSpacing, ds);
      ++f.spacingChecked;
      if (ds <= 1.0) ++f.spacingOk;
    }
    for (int k = 0; k < std::min(s.sampleCount, kMaxStaveSamples); ++k) {
      const CStaveLineSet& set = s.samples[k];
      if (set.x < t.left || set.x > t.right) continue;
      for (int l = 0; l < std::min<int>(lines, truthLines); ++l) {
        // Truth centres are continuous (row r covers [r, r + 1)); a row index is its centre - 0.5.
        const double d = std::fabs(set.lineY[l] + 0.5 - t.LineY(static_cast<size_t>(l), set.x));
        f.worstLine = std::max(f.worstLine, d);
        ++f.linesChecked;
        if (d <= 2.0) ++f.linesOk;
      }
    }
  }
  return f;
}

// Staves that the projection algorithm can see: its lines must cross the middle band of the
// page (a ragged last line ending left of it is found by tracking only), and it builds staves
// of three to five lines. -1: the page has a stave at the band's edge; its count is not checked.
int ExpectedForProjection(const PageRecord& rec, int W, int S) {
  if (!rec.geometry || rec.geometry->staves.empty()) return ExpectedStaves(rec);
  int n = 0;
  for (const cant::pages::StaveTruth& t : rec.geometry->staves) {
    if (t.lines.size() < 3) continue;
    if (t.right >= W / 2 + 2 * S && t.left <= W / 2 - 2 * S) ++n;
    else if (t.right > W / 2 - 4 * S && t.left < W / 2 + 4 * S) return -1;
  }
  return n;
}

// Pages where the algorithm's own rules lose a line (measured, kept visible in the printed
// figures): the top line of a tablature stave, masked by fret numbers across the page, is
// lost by both algorithms.
bool KnownMiss(const std::string& json, bool tracking) {
  static const char* const kTracking[] = {"lp-own-tablature"};
  static const char* const kProjection[] = {"lp-own-tablature"};
  for (const char* k : tracking ? std::vector<const char*>(std::begin(kTracking), std::end(kTracking))
                                : std::vector<const char*>(std::begin(kProjection), std::end(kProjection)))
    if (json.find(k) != std::string::npos) return true;
  return false;
}

class EngravedPages : public ::testing::TestWithParam<bool> {};

TEST_P(EngravedPages, StavesMatchTheTruth) {
  const bool tracking = GetParam();
  const auto pages = IndexedPages();
  ASSERT_FALSE(pages.empty()) << "tests/data/pages/index.json";
  int checked = 0, exact = 0, linesChecked = 0, linesOk = 0, spacingChecked = 0, spacingOk = 0;
  for (const IndexedPage& ip : pages) {
    if (ip.kind != "corpus" && ip.kind != "engraved") continue;
    std::string err;
    auto rec = cant::pages::ReadPageRecord(ip.json, ip.root, &err);
    ASSERT_TRUE(rec) << ip.json << ": " << err;
    auto img = cant::pages::ReadTiffPage(rec->image_path, &err);
    ASSERT_TRUE(img) << rec->image_path << ": " << err;
    const int dpi = static_cast<int>(std::lround(img->dpi_x > 0 ? img->dpi_x : 300));
    const StaffResult r = DetectStaves(img->bitmap, dpi, tracking);
    const Figures f = Measure(r, *rec);
    const int expected = tracking ? f.expected : ExpectedForProjection(*rec, img->bitmap.Width(), dpi / 6);
    const std::string name = fs::path(ip.json).filename().string();
    std::printf("%-9s %-55s staves %2d/%2d  lines-ok %2d  spacing+-1 %2d  lineY+-2 %4d/%4d worst %.1f/%.1f\n",
                tracking ? "tracking" : "project", name.c_str(), f.staves, expected, f.lineCountOk, f.spacingOk,
                f.linesOk, f.linesChecked, f.worstLine, f.worstSpacing);
    ++checked;
    exact += f.staves == expected;
    linesChecked += f.linesChecked;
    linesOk += f.linesOk;
    if (f.linesChecked > 0) {
      spacingChecked += f.spacingChecked;
      spacingOk += f.spacingOk;
    }
    if (KnownMiss(ip.json, tracking) || expected < 0) continue;
    EXPECT_EQ(f.staves, expected) << ip.json << "\n" << Describe(r);
    EXPECT_EQ(f.lineCountOk, f.staves) << ip.json << "\n" << Describe(r);
    if (f.linesChecked > 0) {
      // A few sample columns fall on slurs or beams lying along a line.
      EXPECT_GE(f.linesOk * 100, f.linesChecked * 95) << ip.json << " worst " << f.worstLine << "\n" << Describe(r);
      EXPECT_LE(f.worstLine, 4.0) << ip.json;
      EXPECT_EQ(f.spacingOk, f.spacingChecked) << ip.json << " worst " << f.worstSpacing << "\n" << Describe(r);
    }
  }
  std::printf("%s: %d of %d pages with the expected stave count; line rows within 2 px: %d of %d; "
              "spacing within 1 px: %d of %d staves\n",
              tracking ? "tracking" : "projection", exact, checked, linesOk, linesChecked, spacingOk, spacingChecked);
}

// Degraded scans (resampled, blurred, noisy, rotated): the stave count holds; a rotated page
// reports its skew, and once turned back by the angle whose cotangent is the skew every stave
// is found.
TEST_P(EngravedPages, DegradedPagesAndTheRotatedRetry) {
  const bool tracking = GetParam();
  int rotated = 0;
  for (const IndexedPage& ip : IndexedPages()) {
    if (ip.kind != "degraded" && ip.kind != "corpus-degraded") continue;
    std::string err;
    auto rec = cant::pages::ReadPageRecord(ip.json, ip.root, &err);
    ASSERT_TRUE(rec) << ip.json << ": " << err;
    auto img = cant::pages::ReadTiffPage(rec->image_path, &err);
    ASSERT_TRUE(img) << rec->image_path << ": " << err;
    const int dpi = static_cast<int>(std::lround(img->dpi_x > 0 ? img->dpi_x : 300));
    const int expected = ExpectedStaves(*rec);
    const StaffResult r = DetectStaves(img->bitmap, dpi, tracking);
    const std::string name = fs::path(ip.json).filename().string();
    const bool tilted = rec->variant == "rot" || rec->variant == "scan";
    std::printf("%-9s %-50s staves %2d/%2d skew %d", tracking ? "tracking" : "project", name.c_str(), r.Count(),
                expected, r.table.skew);
    // Both algorithms see the full-width staves of our own engravings.
    const bool mustFind = name.rfind("lp-own-", 0) == 0;
    if (tilted && r.table.skew != 0) {
      const double degrees = std::atan(1.0 / r.table.skew) * 180.0 / M_PI;
      const StaffResult again = DetectStaves(Rotate(img->bitmap, degrees), dpi, tracking);
      std::printf("  retry at %.2f deg: staves %d skew %d", degrees, again.Count(), again.table.skew);
      if (mustFind) {
        EXPECT_EQ(again.Count(), expected) << name << "\n" << Describe(again);
      }
      ++rotated;
    }
    std::printf("\n");
    if (tilted) {
      if (mustFind) {
        EXPECT_NE(r.table.skew, 0) << name << "\n" << Describe(r);
      }
    } else if (expected >= 0 && (tracking || name.rfind("lp-own-", 0) == 0)) {
      EXPECT_EQ(r.Count(), expected) << name << "\n" << Describe(r);
    }
  }
  EXPECT_GE(rotated, 4);
}

INSTANTIATE_TEST_SUITE_P(BothAlgorithms, EngravedPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Tracking") : std::string("Projection"); });

}  // namespace
}  // namespace cant::recog::test
