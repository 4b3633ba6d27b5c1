// Staff detection through the page driver on every committed test page, with both
// algorithms: the stave count, the line count of each stave, its line rows at every sample
// and its line spacing against the ground truth. The figures asserted are what detection
// achieves today; the pages it does not get right are listed by name with the reason, so a
// regression on any other page fails and an improvement shows in the printed figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recog/driver/PageContext.h"
#include "recog/driver/PagePreparation.h"
#include "recog/pages/PageChecks.h"
#include "recog/staff/StaffDetection.h"
#include "support/pages/PageTruth.h"

namespace cant::pages {
namespace {

using namespace cant::recog;
using test::Listed;

// ---------------------------------------------------------------- running the driver

// The page in recognition's form: packed rows bottom-up, four-byte strides, leftmost pixel in
// the top bit, clear bit = ink, padding = paper.
std::vector<uint8_t> PackForRecognition(const PageBitmap& page) {
  const int w = page.Width(), h = page.Height(), stride = PackedStride(w);
  std::vector<uint8_t> bits(size_t(stride) * size_t(h), 0xFF);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits.data() + size_t(h - 1 - y) * size_t(stride);
    for (int x = 0; x < w; ++x)
      if (page.Black(x, y)) row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
  }
  return bits;
}

// Keeps the stave table of the staves stage and stops the page there.
class StavesObserver : public IRecogPageObserver {
 public:
  bool AfterStage(RecogStage stage, RecogStageStatus status, const CRecogPageContext& context) override {
    if (stage != RecogStage::Staves) return status == RecogStageStatus::Succeeded;
    status_ = status;
    if (context.staveTable) table = *context.staveTable;
    return false;
  }
  std::optional<RecogStageStatus> status_;
  RecogStaveTable table;
};

struct Detected {
  std::optional<RecogStageStatus> status;
  RecogStaveTable table;
  int Count() const { return std::clamp<int>(table.staveCount, 0, kMaxStaves); }
};

Detected DetectStaves(const PageBitmap& page, double dpi, bool tracking) {
  const std::vector<uint8_t> bits = PackForRecognition(page);
  const auto projection = MakeProjectionStaffDetection();
  const auto trackingStage = MakeTrackingStaffDetection();
  StavesObserver observer;
  RecogPageServices services;
  services.observer = &observer;
  services.staffByProjection = projection.get();
  services.staffByTracking = trackingStage.get();
  CRecogPageContext context(services);
  RecogSettings settings;
  settings.trackStaves = tracking;
  context.SetSettings(settings);
  RecogPageRequest request;
  request.dibHeader.bits = bits.data();
  request.dibHeader.width = page.Width();
  request.dibHeader.height = page.Height();
  request.dibHeader.stride = PackedStride(page.Width());
  request.dibHeader.xPelsPerMeter = request.dibHeader.yPelsPerMeter =
      int32_t(std::lround(dpi * kStoredResolutionFactor));
  context.RecognizePage(request, nullptr);
  EXPECT_FALSE(context.HoldsPageMemory());
  return {observer.status_, observer.table};
}

// ---------------------------------------------------------------- what is achieved today

// Pages whose stave count (or line count) an algorithm does not get right, and why.
const std::map<std::string, const char*>& ProjectionMisses() {
  static const std::map<std::string, const char*> m = {
      // Projection looks for lines crossing the middle of the page: a stave ending well left
      // of it is not seen.
      {"lp-03c-Rhythm-DivisionChange-p1", "stave ends left of the middle"},
      {"lp-03f-Rhythm-Forward-p1", "stave ends left of the middle"},
      {"lp-11b-TimeSignatures-NoTime-p1", "staves end left of the middle"},
      {"lp-12b-Clefs-NoKeyOrClef-p1", "stave ends left of the middle"},
      {"lp-21a-Chord-Basic-p1", "stave ends left of the middle"},
      {"lp-21e-Chords-PickupMeasures-p1", "stave ends left of the middle"},
      {"lp-24d-AfterGrace-p1", "stave ends left of the middle"},
      {"lp-33b-Spanners-Tie-p1", "stave ends left of the middle"},
      {"lp-41g-StaffGroups-NestingOrder-p1", "staves end left of the middle"},
      {"lp-41g-StaffGroups-NestingOrder-p1-noise", "staves end left of the middle"},
      {"lp-41g-StaffGroups-NestingOrder-p1-rot", "staves end left of the middle"},
      {"lp-43b-MultiStaff-DifferentKeys-p1", "staves end left of the middle"},
      {"lp-46e-PickupMeasure-SecondVoiceStartsLater-p1", "stave ends left of the middle"},
      {"lp-61e-Lyrics-Chords-p1", "stave ends left of the middle"},
      {"lp-71d-ChordsFrets-Multistaff-p1", "staves end left of the middle"},
      {"lp-74a-FiguredBass-p1", "stave ends left of the middle"},
      {"lp-45b-RepeatWithAlternatives-p1-rot", "short stave on a rotated page"},
      {"lp-45b-RepeatWithAlternatives-p1-scan", "short stave on a rotated page"},
      {"ms-kinds-longa-p1", "the last system's stave ends left of the middle"},
      // Staves of three to five lines only.
      {"lp-own-percussion-p1", "one-line staves"},
      {"lp-own-tablature-p1", "six-line tablature staves found with five lines"},
      // Degraded beyond what it recovers.
      {"lp-own-piano-p1-scan", "a stave lost on the rotated, blurred, noisy scan"},
      // Beams taken for a stave.
      {"lp-kinds-time-back-p1", "the five stacked beams of bar 2's 128th notes found as a stave (tracking finds 6)"},
  };
  return m;
}

const std::map<std::string, const char*>& TrackingMisses() {
  static const std::map<std::string, const char*> m = {
      {"lp-own-tablature-p1", "six-line tablature staves found with five lines"},
      {"lp-41g-StaffGroups-NestingOrder-p1-noise", "two staves lose a line to the noise"},
      {"lp-own-dense-p1-rot", "an extra stave and staves short of lines on the rotated dense page"},
      {"lp-kinds-long-short-p1", "three of four staves lost among the beams of 32nd to 128th notes"},
      {"ms-kinds-tuplets-p1", "one of two staves lost"},
  };
  return m;
}

// Pages whose staves are all found but where some line samples lie more than 2 px off the
// truth: the most samples allowed off, as achieved.
int LineSamplesAllowedOff(const std::string& page, bool tracking) {
  static const std::map<std::string, int> projection = {
      {"lp-own-dense-p1-rot", 2},
      {"lp-own-orchestra-p1-rot", 1},
      {"lp-kinds-long-short-p1", 1},
      {"ms-kinds-three-staves-alto-p1", 1},
  };
  static const std::map<std::string, int> trackingOff = {
      {"lp-21e-Chords-PickupMeasures-p1", 1},
      {"lp-41g-StaffGroups-NestingOrder-p1", 8},
      {"lp-43b-MultiStaff-DifferentKeys-p1", 1},
      {"lp-41g-StaffGroups-NestingOrder-p1-rot", 5},
      {"lp-own-orchestra-p1-rot", 17},  // the second system's staves now reach their initial barline
      {"lp-own-orchestra-p1-scan", 2},
      {"lp-own-piano-p1-rot", 3},
      {"ms-kinds-long-short-p1", 7},
      {"lp-kinds-piano-naturals-p1", 2},
      {"ms-kinds-time-back-p1", 8},
      // The multi-bar rests' thick bars lie on the middle line.
      {"lp-kinds-multi-rests-p1", 1},
      {"ms-kinds-multi-rests-p1", 7},
      {"lp-kinds-multi-rests-ends-p1", 2},
      {"ms-kinds-multi-rests-ends-p1", 16},
      // A beam crossing the middle staff's lines.
      {"lp-kinds-three-staves-beams-p1", 1},
  };
  const auto& m = tracking ? trackingOff : projection;
  const auto it = m.find(page);
  return it == m.end() ? 0 : it->second;
}

// Staves whose measured spacing may be more than 1 px off (what is achieved).
int SpacingsAllowedOff(const std::string& page, bool tracking) {
  if (tracking && page == "lp-own-dense-p1-200dpi") return 4;
  if (tracking && page == "ms-kinds-long-short-p1") return 1;
  if (tracking && page == "ms-kinds-three-staves-alto-p1") return 1;
  return 0;
}

// ---------------------------------------------------------------- the test

struct Case {
  Listed page;
  bool tracking = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.page.json << (c.tracking ? " tracking" : " projection"); }

std::vector<Case> Cases() {
  std::vector<Case> out;
  for (const Listed& l : test::ListedPages())
    for (bool tracking : {false, true}) out.push_back({l, tracking});
  return out;
}

class StaffDetectionOnPage : public ::testing::TestWithParam<Case> {};

TEST_P(StaffDetectionOnPage, FindsTheStavesItFindsToday) {
  const Case& c = GetParam();
  const std::string name = test::PageStem(c.page);
  std::string err;
  auto rec = ReadPageRecord((test::PagesDir() / c.page.json).string(), (test::PagesDir() / c.page.root).string(), &err);
  ASSERT_TRUE(rec) << err;
  auto img = ReadTiffPage(rec->image_path, &err);
  ASSERT_TRUE(img) << err;
  const double dpi = rec->dpi > 0 ? rec->dpi : img->dpi_x;
  const Detected d = DetectStaves(img->bitmap, dpi, c.tracking);
  ASSERT_TRUE(d.status.has_value()) << "the staves stage did not run";

  const auto& misses = c.tracking ? TrackingMisses() : ProjectionMisses();
  const auto miss = misses.find(name);
  const bool known = miss != misses.end();

  if (!rec->geometry) {
    // Another engraver's page gives only systems x staves per system; a degraded corpus page
    // has the staves of its clean page.
    int expected = -1;
    if (rec->system_count > 0 && rec->staves_per_system > 0) expected = rec->system_count * rec->staves_per_system;
    const std::string clean = rec->raw.value("clean_page").toString().toStdString();
    if (expected < 0 && !clean.empty()) {
      const auto root = test::PagesDir() / c.page.root;
      auto cleanRec = ReadPageRecord((root / clean).string(), root.string(), &err);
      ASSERT_TRUE(cleanRec) << err;
      if (cleanRec->geometry) expected = int(cleanRec->geometry->staves.size());
    }
    ASSERT_GE(expected, 0) << "no stave count for the page";
    std::printf("%s %s: %d of %d staves (count only)%s%s\n", c.tracking ? "tracking" : "projection", name.c_str(),
                d.Count(), expected, known ? "; known miss: " : "", known ? miss->second : "");
    if (!known) {
      EXPECT_EQ(d.Count(), expected);
    } else if (d.Count() == expected) {
      std::printf("NOTE: %s %s is achieved now; take it off the known misses\n", name.c_str(),
                  c.tracking ? "tracking" : "projection");
    }
    return;
  }

  const PageGeometry& g = *rec->geometry;
  // Each found stave against the truth stave whose extent holds its middle sample.
  std::vector<bool> used(g.staves.size(), false);
  int matched = 0, lineCountOk = 0, lines = 0, linesNear = 0, spacings = 0, spacingsNear = 0, unsampled = 0;
  double worst = 0;
  std::string detail;
  for (int i = 0; i < d.Count(); ++i) {
    const RecogStaveRecord& s = d.table.staves[i];
    const int samples = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
    if (samples == 0) continue;
    const CStaveLineSet& mid = s.samples[samples / 2];
    const int n = std::clamp<int>(mid.lineCount, 0, kMaxStaveLines);
    if (n == 0) continue;
    const double centre = (mid.lineY[0] + mid.lineY[n - 1] + 1) / 2.0;
    int best = -1;
    double bestD = 0;
    for (size_t t = 0; t < g.staves.size(); ++t) {
      const StaveTruth& tr = g.staves[t];
      if (used[t] || mid.x < tr.left - 1 || mid.x > tr.right + 1) continue;
      const double dy = std::abs(centre - (tr.LineY(0, mid.x) + tr.LineY(tr.lines.size() - 1, mid.x)) / 2);
      if (dy < std::max(tr.spacing, 8.0) && (best < 0 || dy < bestD)) {
        best = int(t);
        bestD = dy;
      }
    }
    if (best < 0) {
      detail += " stave " + std::to_string(i) + " matches no truth stave;";
      continue;
    }
    used[size_t(best)] = true;
    ++matched;
    const StaveTruth& tr = g.staves[size_t(best)];
    if (size_t(n) != tr.lines.size()) {
      detail += " stave " + std::to_string(i) + " has " + std::to_string(n) + " lines;";
      continue;
    }
    ++lineCountOk;
    const int before = lines;
    for (int k = 0; k < samples; ++k) {
      const CStaveLineSet& set = s.samples[k];
      if (set.x < tr.left || set.x > tr.right || set.lineCount != n) continue;
      for (int l = 0; l < n; ++l) {
        // A row index r stands for the continuous centre r + 0.5.
        const double e = std::abs(set.lineY[l] + 0.5 - tr.LineY(size_t(l), set.x));
        ++lines;
        linesNear += e <= 2.0;
        worst = std::max(worst, e);
      }
    }
    if (lines == before) {
      ++unsampled;
      detail += " stave " + std::to_string(i) + " has no sample inside the truth stave;";
    }
    if (tr.lines.size() >= 2) {
      ++spacings;
      spacingsNear += std::abs(s.lineSpacing - tr.spacing) <= 1.0;
    }
  }
  std::printf(
      "%s %s: found %d of %d, matched %d, line count right %d, lines within 2 px %d of %d (worst %.1f), "
      "spacing within 1 px %d of %d%s%s\n",
      c.tracking ? "tracking" : "projection", name.c_str(), d.Count(), int(g.staves.size()), matched, lineCountOk,
      linesNear, lines, worst, spacingsNear, spacings, known ? "; known miss: " : "", known ? miss->second : "");
  if (known) {
    if (d.Count() == int(g.staves.size()) && matched == d.Count() && lineCountOk == matched && unsampled == 0)
      std::printf("NOTE: %s %s is achieved now; take it off the known misses\n", name.c_str(),
                  c.tracking ? "tracking" : "projection");
    return;
  }
  EXPECT_EQ(*d.status, RecogStageStatus::Succeeded);
  EXPECT_EQ(d.Count(), int(g.staves.size())) << detail;
  EXPECT_EQ(matched, d.Count()) << detail;
  EXPECT_EQ(lineCountOk, matched) << detail;
  EXPECT_EQ(unsampled, 0) << detail;
  EXPECT_GE(linesNear, lines - LineSamplesAllowedOff(name, c.tracking)) << "worst " << worst;
  EXPECT_GE(spacingsNear, spacings - SpacingsAllowedOff(name, c.tracking));
  if (linesNear > lines - LineSamplesAllowedOff(name, c.tracking) ||
      spacingsNear > spacings - SpacingsAllowedOff(name, c.tracking))
    std::printf("NOTE: %s %s does better than its allowance now; tighten it\n", name.c_str(),
                c.tracking ? "tracking" : "projection");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = test::PageStem(info.param.page);
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + (info.param.tracking ? "_tracking" : "_projection");
}

INSTANTIATE_TEST_SUITE_P(CommittedPages, StaffDetectionOnPage, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace cant::pages
