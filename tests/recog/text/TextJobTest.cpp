// Lyrics through the recognition job: the committed corpus pages with lyrics, recognised with
// the stem passes and lyrics read under every stave, give back the syllables of their truth
// in order (staff, verse, text).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "MemoryPageItem.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/TestEnv.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::recog {
namespace {

// The truth's syllables by (part and staff, verse), in score order.
std::vector<std::string> TruthSyllables(const QJsonObject& raw) {
  std::map<std::pair<int, int>, std::vector<std::string>> byLine;
  int staff = 0;
  for (const auto& pv : raw.value("parts").toArray()) {
    for (const auto& sv : pv.toObject().value("staves").toArray()) {
      for (const auto& mv : sv.toObject().value("measures").toArray())
        for (const auto& nv : mv.toObject().value("notes").toArray())
          for (const auto& lv : nv.toObject().value("lyrics").toArray()) {
            const QJsonObject l = lv.toObject();
            byLine[{staff, l.value("number").toString().toInt()}].push_back(l.value("text").toString().toStdString());
          }
      ++staff;
    }
  }
  std::vector<std::string> out;
  for (auto& [k, v] : byLine) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// The page score's syllables by (row, verse), in (column, bar position) order; extender
// syllables ("_") left out.
std::vector<std::string> ReadSyllables(const CRecogScoreGrid& g) {
  std::map<std::pair<int, int>, std::vector<std::tuple<int, int, std::string>>> byLine;
  for (const auto& p : g.chunks)
    if (p.chunk.kind == RecogChunkKind::VerticalEvent)
      for (const RecogLyric& l : p.chunk.lyrics)
        if (l.text != "_") byLine[{p.row, l.verse}].push_back({p.column, p.chunk.position, l.text});
  std::vector<std::string> out;
  for (auto& [k, v] : byLine) {
    std::stable_sort(v.begin(), v.end());
    for (const auto& [c, pos, t] : v) out.push_back(t);
  }
  return out;
}

// A committed page (its TIFF and truth record under tests/data/pages/`dir`) through the job
// with the stem passes; the truth's raw record is handed back in `raw` when asked for.
std::vector<RecogJobPageResult> RecognisePage(const std::string& dir, const std::string& name,
                                              bool lyricsOutsideSystems, QJsonObject* raw = nullptr) {
  const auto folder = cant::test::TestDataDir() / "pages" / dir;
  const auto record = pages::ReadPageRecord((folder / (name + ".json")).string());
  EXPECT_TRUE(record) << name;
  if (!record) return {};
  std::string err;
  const auto page = pages::ReadTiffPage(folder / (name + ".tif"), &err);
  EXPECT_TRUE(page) << err;
  if (!page) return {};
  if (raw) *raw = record->raw;
  test::MemoryPageItem item(page->bitmap, int(std::lround(record->dpi > 0 ? record->dpi : page->dpi_x)), 1);
  RecogJobOptions options;
  options.settings.lyricsOutsideSystems = lyricsOutsideSystems;
  options.makeStavePasses = MakeStemStavePasses;
  RecogObjectIdCounter ids{0};
  auto results = RunRecognitionJob({&item}, options, ids);
  EXPECT_EQ(results.size(), 1u) << name;
  if (results.size() == 1) EXPECT_TRUE(results[0].score) << name;
  return results;
}

size_t CommonInOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<size_t> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

TEST(TextJob, LyricSyllablesOfTheCorpusPages) {
  const char* const kPages[] = {"lp-13b-KeySignatures-ChurchModes-p1", "lp-61a-Lyrics-p1", "ms-43f-MultiStaff-Lyrics-p1",
                                "ms-61a-Lyrics-p1"};
  size_t truthTotal = 0, rightTotal = 0;
  for (const char* name : kPages) {
    QJsonObject raw;
    const auto results = RecognisePage("corpus/pages", name, true, &raw);
    ASSERT_TRUE(results.size() == 1 && results[0].score) << name;
    const auto truth = TruthSyllables(raw);
    const auto read = ReadSyllables(*results[0].score);
    const size_t right = CommonInOrder(truth, read);
    std::string shown;
    for (const auto& s : read) shown += s + " | ";
    std::printf("%-40s syllables %zu of %zu in order (read %zu: %s)\n", name, right, truth.size(), read.size(),
                shown.c_str());
    truthTotal += truth.size();
    rightTotal += right;
  }
  std::printf("lyric syllables: %zu of %zu\n", rightTotal, truthTotal);
  EXPECT_EQ(truthTotal, 36u);
  // The figure reached: 25 (the stanza number "1." is read as a syllable; a hyphen read into a
  // word keeps its syllables on one event; lp-13b's church-mode names crowd onto fewer notes).
  EXPECT_GE(rightTotal, 25u);
}

// With the job's default settings (no lyrics outside systems) every verse line under a
// stave's notes is attached: under one-stave systems, under the lower stave of a duet, and two
// verses under one stave.
TEST(TextJob, EveryVerseLineAttachedWithDefaultSettings) {
  struct Case {
    const char* dir;
    const char* name;
    std::set<std::pair<int, int>> verses;  // (row, verse) holding at least four syllables
  };
  const std::vector<Case> cases = {
      {"corpus/pages", "ms-61a-Lyrics-p1", {{0, 0}}},
      {"corpus/pages", "ms-43f-MultiStaff-Lyrics-p1", {{0, 0}, {1, 0}}},
      {"engraved", "lp-43f-MultiStaff-Lyrics-p1", {{0, 0}, {1, 0}}},
      {"engraved", "lp-own-text-p1", {{0, 0}, {0, 1}}},
      {"engraved", "lp-own-lyrics-p1", {{0, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = RecognisePage(c.dir, c.name, false);
    ASSERT_TRUE(results.size() == 1 && results[0].score);
    std::map<std::pair<int, int>, int> count;
    for (const auto& p : results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::VerticalEvent)
        for (const RecogLyric& l : p.chunk.lyrics)
          if (l.text != "_") ++count[{p.row, l.verse}];
    std::set<std::pair<int, int>> read;
    for (const auto& [k, n] : count)
      if (n >= 4) read.insert(k);
    EXPECT_EQ(read, c.verses);
  }
}

// The job reads the page's text with the engine's character net beside the character tree:
// the subtitle's "s", which the tree alone rejects ("Piano te t"), comes from the net.
TEST(TextJob, PageTextReadWithTheCharacterNet) {
  const auto results = RecognisePage("engraved", "lp-own-piano-p1", false);
  ASSERT_TRUE(results.size() == 1 && results[0].score);
  std::vector<std::string> texts;
  for (const auto& p : results[0].score->chunks)
    if (p.chunk.kind == RecogChunkKind::Text) texts.push_back(p.chunk.text);
  std::string shown;
  for (const auto& t : texts) shown += t + " | ";
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Piano test"), texts.end()) << shown;
}

// Title-page texts in a heavily kerned serif face (made by us with LilyPond, see
// tests/data/pages/titles/README.md): the numero sign (an N, a raised o on a short bar) reads
// "No", not "N" and a stray underscore; a tempo word whose letters stand a little apart
// ("Alle gro") stays one word and so becomes its tempo mark, as does one whose l the tree takes
// for an I or a 1 ("AIlegretto", "A1legro"); in small bold text the tight
// letters the tree rejects but reads best as g, i or o stay in their words ("Giuli ... Egitt"),
// two bold letters joined at their serifs ("Ar" of the subtitle, "Al" of "Allegretto") are cut
// apart, and the stops of "G. F." set tight after their letters stay.
TEST(TextJob, TitlePageWordsInAKernedSerifFace) {
  struct Case {
    const char* page;
    const char* phrase;  // looked for in every text of the page
    int least, most;     // how many texts hold it
  };
  const std::vector<Case> cases = {
      {"lp-own-titles-p1", "Giulio Cesare in Egitto", 1, 1},
      {"lp-own-titles-p1", "Aria No 3", 1, 1},
      {"lp-own-titles-p1", "N_", 0, 0},
      {"lp-own-titles-p1", "Alle gro", 0, 0},
      {"lp-own-titles-p1", "Allegro", 0, 0},  // a tempo mark, no text
      {"lp-own-titles-p1", "AIlegretto", 0, 0},
      {"lp-own-titles-small-p1", "Giulio Cesare in Egitto", 5, 5},
      {"lp-own-titles-small-p1", "Giuli ", 0, 0},
      {"lp-own-titles-small-p1", "Egitt ", 0, 0},
      {"lp-own-titles-small-p1", "A1legr", 0, 0},
      {"lp-own-titles-small-p1", "Aria No 3", 5, 5},
      {"lp-own-titles-small-p1", "Anegretto", 0, 0},  // "Al" touch at the serifs
      {"lp-own-titles-small-p1", "G. F. Handel", 1, 1},
      {"lp-own-titles-p1", "Georg Friedrich", 1, 1},
      {"lp-own-titles-small-p1", "N_o", 0, 0},  // italic: the bar starts left of the o
  };
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, int> tempoMarks;
  for (const Case& c : cases) {
    if (texts.count(c.page)) continue;
    const auto results = RecognisePage("titles", c.page, false);
    ASSERT_TRUE(results.size() == 1 && results[0].score) << c.page;
    texts[c.page];
    for (const auto& p : results[0].score->chunks) {
      if (p.chunk.kind == RecogChunkKind::Text) texts[c.page].push_back(p.chunk.text);
      if (p.chunk.kind == RecogChunkKind::TempoSymbol) ++tempoMarks[c.page];
    }
  }
  for (const Case& c : cases) {
    std::string shown;
    int holding = 0;
    for (const auto& t : texts[c.page]) {
      shown += t + " | ";
      if (t.find(c.phrase) != std::string::npos) ++holding;
    }
    EXPECT_TRUE(holding >= c.least && holding <= c.most)
        << c.page << ": \"" << c.phrase << "\" in " << holding << " texts: " << shown;
  }
  // "Allegro", "Largo" and "Allegretto" over the three systems.
  EXPECT_GE(tempoMarks["lp-own-titles-p1"], 3);
}

}  // namespace
}  // namespace cant::recog
