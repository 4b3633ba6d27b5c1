// The engraved guitar pages through the recognition job: the fret numbers of the tablature
// staves become tablature notes of the page score when staves are tracked (setting 531),
// and the chord diagrams above the staves become chord symbols with their grids.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EngravedPageJob.h"
#include "recog/locpage/RecogScoreGrid.h"

namespace cant::recog {
namespace {

using Recognised = test::RecognisedPage;

Recognised Recognise(const std::string& name, bool tracking) {
  RecogSettings settings;
  settings.trackStaves = tracking;
  return test::RecogniseEngravedPage(name, settings);
}

// (string counted from the bottom line, fret) of every fret number printed on a six-line
// stave of the page's truth.
std::map<std::pair<int, int>, int> TruthFrets(const pages::PageRecord& record) {
  std::map<std::pair<int, int>, int> out;
  const QJsonArray staves = record.raw.value("geometry").toObject().value("staves").toArray();
  for (const auto& v : record.raw.value("text").toObject().value("items").toArray()) {
    const QJsonObject o = v.toObject();
    bool digits = false;
    const int fret = o.value("text").toString().toInt(&digits);
    if (!digits) continue;
    const QJsonArray box = o.value("box").toArray();
    const double cy = (box[1].toDouble() + box[3].toDouble()) / 2;
    for (const auto& s : staves) {
      const QJsonArray lines = s.toObject().value("lines").toArray();
      if (lines.size() != 6) continue;
      for (int j = 0; j < 6; ++j)
        if (std::abs(lines[j].toArray()[0].toDouble() - cy) < s.toObject().value("spacing").toDouble() / 2)
          ++out[{5 - j, fret}];
    }
  }
  return out;
}

TEST(GuitarPages, FretNumbersOfTheTablatureStavesBecomeTablatureNotesWhenStavesAreTracked) {
  Recognised r = Recognise("lp-own-tablature-p1", true);
  ASSERT_EQ(r.results.size(), 1u);
  ASSERT_TRUE(r.results[0].score);
  const CRecogScoreGrid& g = *r.results[0].score;
  std::map<std::pair<int, int>, int> found;
  int stems = 0, notes = 0;
  std::vector<int> rows;
  for (const auto& p : g.chunks) {
    if (p.chunk.kind == RecogChunkKind::TabStem) ++stems;
    if (p.chunk.kind != RecogChunkKind::TabNote) continue;
    ++notes;
    ++found[{p.chunk.count, p.chunk.value}];
    rows.push_back(p.row);
  }
  const auto truth = TruthFrets(*r.record);
  int truthCount = 0, matched = 0;
  for (const auto& [key, n] : truth) {
    truthCount += n;
    const auto it = found.find(key);
    if (it != found.end()) matched += std::min(n, it->second);
  }
  ASSERT_GT(truthCount, 60);
  ASSERT_GT(notes, 0);
  const double precision = double(matched) / notes, recall = double(matched) / truthCount;
  const double f1 = 2 * precision * recall / (precision + recall);
  RecordProperty("fret_f1_permille", static_cast<int>(f1 * 1000));
  // 0.898 when last measured (frets 20 to 24 joined; three digits misread).
  EXPECT_GE(f1, 0.88) << matched << " of " << truthCount << ", " << notes;
  EXPECT_GT(stems, 40);
  // Every tablature note is on the tablature staff's row (below the notation staff's).
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), *std::max_element(rows.begin(), rows.end()));
  EXPECT_GT(rows.front(), 0);

  // Without tracking the pass does not run.
  Recognised off = Recognise("lp-own-tablature-p1", false);
  ASSERT_EQ(off.results.size(), 1u);
  ASSERT_TRUE(off.results[0].score);
  int wholeOnTablature = 0;
  for (const auto& p : off.results[0].score->chunks) {
    EXPECT_NE(p.chunk.kind, RecogChunkKind::TabNote);
    if (p.chunk.kind == RecogChunkKind::Stem && p.chunk.duration == 2 && p.row > 0) ++wholeOnTablature;
  }
  // The page has no whole note on its tablature staff. Read as a five-line stave, its fret
  // numbers still give stemless groups; those that meet a stem go once the blob pass has put
  // them in (16 before, 14 now).
  RecordProperty("whole_notes_on_tablature", wholeOnTablature);
  EXPECT_LE(wholeOnTablature, 14);
}

TEST(GuitarPages, ChordDiagramsBecomeChordSymbolsWithTheirGrids) {
  Recognised r = Recognise("lp-71d-ChordsFrets-Multistaff-p1", true);
  ASSERT_EQ(r.results.size(), 1u);
  ASSERT_TRUE(r.results[0].score);
  std::vector<std::array<int, 6>> chords;
  for (const auto& p : r.results[0].score->chunks) {
    if (p.chunk.kind != RecogChunkKind::GuitarChord) continue;
    EXPECT_EQ(p.chunk.chord[22] >> 4, 6);
    std::array<int, 6> words{};
    for (int k = 0; k < 6; ++k)
      words[size_t(k)] = p.chunk.chord[size_t(24 + 2 * k)] | p.chunk.chord[size_t(25 + 2 * k)] << 8;
    chords.push_back(words);
  }
  // The page's frames, first string (the lowest) first: open strings 0x10, a dot in gap f
  // 0x10 + f (counted from the first fret shown), a string not played 0.
  const std::vector<std::array<int, 6>> expected = {{0x10, 0x13, 0x11, 0x13, 0x13, 0},
                                                    {0x10, 0x13, 0x12, 0x10, 0x11, 0x10},
                                                    {0x10, 0x13, 0x11, 0x13, 0x11, 0x11}};
  for (const auto& e : expected) EXPECT_NE(std::find(chords.begin(), chords.end(), e), chords.end());
  EXPECT_EQ(chords.size(), 3u);  // the fourth diagram stands too far above its stave
}

}  // namespace
}  // namespace cant::recog
