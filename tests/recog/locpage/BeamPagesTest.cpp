// Beamed notes through the recognition job: generated pages of groups of two to four stems
// joined by one to four beams, flat and sloped, stems up and down. Every beamed stem must come
// into the page score with the value its beams give (a quaver for one beam, a semiquaver for
// two, ...), its stems joined to one beam of the score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/pages/PageGenerator.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog {
namespace {

using BeamPagesTest = test::MusicFontTest;

// Every stem of these pages comes with its beams counted right; 98 % is the floor.
constexpr double kFloor = 0.98;

struct BeamGroupSpec {
  int first = 0, count = 0;  // chords of the page
  int beams = 1;
  bool up = true;
};

struct BeamedPage {
  pages::GeneratedPage page;
  pages::StemmedTruth truth;
  std::vector<BeamGroupSpec> groups;
  std::vector<int> beamsOfStem;  // per truth stem
};

// Groups along every stave of a page: each group 2 to 4 chords, 1 to 4 beams, flat or
// rising or falling by one step a chord, stems up or down, all chosen from the seed.
BeamedPage MakeBeamedPage(pages::MusicFont& font, uint32_t seed, double sp) {
  BeamedPage out;
  pages::PageSpec spec = pages::RegularPageSpec(300, 6, sp, 2, 300, 7 * sp);
  uint32_t state = seed * 2654435761u + 12345u;
  const auto next = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  std::vector<pages::ChordSpec> chords;
  for (int s = 0; s < static_cast<int>(spec.staves.size()); ++s) {
    double x = spec.staves[size_t(s)].left + 6 * sp;
    while (x < spec.staves[size_t(s)].right - 12 * sp) {
      BeamGroupSpec g;
      g.first = static_cast<int>(chords.size());
      g.count = 2 + next(3);
      g.beams = 1 + next(4);
      g.up = next(2) == 0;
      const int slope = next(3) - 1;
      const double base = g.up ? 1 + next(3) : 5 + next(3);
      for (int c = 0; c < g.count; ++c) {
        pages::ChordSpec ch;
        ch.stave = s;
        ch.x = x + c * 2.6 * sp;
        ch.steps = {base + slope * c};
        ch.up = g.up;
        ch.length = 3.5;
        chords.push_back(ch);
      }
      out.groups.push_back(g);
      x += (g.count - 1) * 2.6 * sp + 4.5 * sp;
    }
  }
  std::string err;
  auto page = pages::GeneratePage(spec, font, &err);
  EXPECT_TRUE(page) << err;
  if (!page) return out;
  out.page = std::move(*page);
  EXPECT_TRUE(pages::DrawChords(out.page, font, chords, out.truth, &err)) << err;
  out.beamsOfStem.assign(out.truth.stems.size(), 0);
  // The beams from the first stem's tip to the last one's, stacked towards the heads.
  const double thick = 0.5 * sp, step = 0.75 * sp;
  for (const BeamGroupSpec& g : out.groups) {
    const pages::StemTruth& a = out.truth.stems[size_t(g.first)];
    const pages::StemTruth& b = out.truth.stems[size_t(g.first + g.count - 1)];
    const double ya = g.up ? a.box.top : a.box.bottom, yb = g.up ? b.box.top : b.box.bottom;
    const int x0 = static_cast<int>(std::floor(a.box.left)), x1 = static_cast<int>(std::ceil(b.box.right));
    for (int k = 0; k < g.beams; ++k) {
      for (int x = x0; x < x1; ++x) {
        const double t = x1 > x0 ? double(x - x0) / (x1 - x0) : 0;
        const double y = ya + (yb - ya) * t + (g.up ? k * step : -k * step);
        const int top = static_cast<int>(std::lround(g.up ? y : y - thick));
        out.page.bitmap.FillRect(x, top, x + 1, top + static_cast<int>(std::lround(thick)));
      }
    }
    for (int c = 0; c < g.count; ++c) out.beamsOfStem[size_t(g.first + c)] = g.beams;
  }
  return out;
}

TEST_F(BeamPagesTest, BeamedStemsComeWithTheValueOfTheirBeams) {
  std::vector<BeamedPage> pages;
  for (uint32_t seed : {1u, 2u, 3u}) pages.push_back(MakeBeamedPage(*font_, seed, 20));
  std::vector<std::unique_ptr<test::MemoryPageItem>> items;
  std::vector<IRecogPageItem*> queue;
  for (size_t i = 0; i < pages.size(); ++i) {
    items.push_back(std::make_unique<test::MemoryPageItem>(pages[i].page.bitmap, 300, unsigned(i + 1)));
    queue.push_back(items.back().get());
  }
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  options.makeStavePasses = MakeStemStavePasses;
  RecogObjectIdCounter ids{0};
  const std::vector<RecogJobPageResult> results = RunRecognitionJob(queue, options, ids);
  ASSERT_EQ(results.size(), pages.size());
  int stems = 0, found = 0, right = 0, grouped = 0, rests = 0;
  std::map<int, std::pair<int, int>> byBeams;  // beams -> (stems, right)
  for (size_t i = 0; i < pages.size(); ++i) {
    ASSERT_TRUE(results[i].score) << i;
    const CRecogScoreGrid& g = *results[i].score;
    const BeamedPage& p = pages[i];
    // No rest is drawn: every rest found is a piece of beam the blob pass was given.
    for (const auto& c : g.chunks) rests += c.chunk.kind == RecogChunkKind::Rest;
    // The recognised stem of each truth stem: the stem of a note at its head.
    for (size_t s = 0; s < p.truth.stems.size(); ++s) {
      ++stems;
      const int want = p.beamsOfStem[s];
      ++byBeams[want].first;
      const pages::HeadTruth* head = nullptr;
      for (const pages::HeadTruth& h : p.truth.heads)
        if (h.stem == static_cast<int>(s)) head = &h;
      if (!head) continue;
      for (const auto& c : g.chunks) {
        if (c.chunk.kind != RecogChunkKind::Note) continue;
        const CRect& r = c.chunk.pageRect;
        const double cy = (r.top + r.bottom) / 2.0;
        if (cy < head->box.top || cy > head->box.bottom || r.right < head->box.left || r.left > head->box.right) continue;
        const auto& stem = g.chunks[size_t(c.owner)];
        ++found;
        if (stem.chunk.duration == 4 + want) {
          ++right;
          ++byBeams[want].second;
        }
        for (const RecogSpan& span : g.spans)
          if (span.kind == RecogSpanKind::Beam && std::find(span.stems.begin(), span.stems.end(), c.owner) != span.stems.end()) {
            ++grouped;
            break;
          }
        break;
      }
    }
  }
  std::printf("beamed stems through the job: %d stems, %d found, beam count right on %d (%.1f %%), %d in a score beam\n",
              stems, found, right, stems ? 100.0 * right / stems : 0.0, grouped);
  for (const auto& [beams, f] : byBeams)
    std::printf("  %d beam(s): %d of %d right\n", beams, f.second, f.first);
  EXPECT_GT(stems, 100);
  EXPECT_GE(double(right) / stems, kFloor);
  EXPECT_GE(grouped, right * 9 / 10);
  // The mask's band between two stems covers every stacked beam, gaps included: nothing of a
  // beam is left for the block test to take for a whole or half rest.
  EXPECT_EQ(rests, 0) << rests << " rests where none was drawn";
}

}  // namespace
}  // namespace cant::recog
