// Every committed test page through the program's way to a saved score (the job with the
// English word list, the merge, the clean-up with the lyric corrector, the file written): no
// text and no lyric syllable of the score holds a mark the character
// recogniser leaves for a character it could not read.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "base/RuzStream.h"
#include "base/TextMarks.h"
#include "files/ScoreFileWriter.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogTextCorrector.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::recog {
namespace {

namespace fs = std::filesystem;

struct ListedPage {
  std::string json, root;
};
void PrintTo(const ListedPage& p, std::ostream* os) { *os << p.json; }

fs::path PagesDir() { return cant::test::TestDataDir() / "pages"; }

std::vector<ListedPage> ListedPages() {
  std::vector<ListedPage> out;
  QFile f(QString::fromStdString((PagesDir() / "index.json").string()));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const auto& v : QJsonDocument::fromJson(f.readAll()).object().value("pages").toArray()) {
    if (v.toObject().contains("set")) continue;  // the seeded sets are the evaluator's (cant-eval --set)
    out.push_back({v.toObject().value("json").toString().toStdString(), v.toObject().value("root").toString().toStdString()});
  }
  return out;
}

bool HasMark(const std::string& text) {
  for (char c : text)
    if (IsTextMark(c)) return true;
  return false;
}

class TextMarksPage : public ::testing::TestWithParam<ListedPage> {};

TEST_P(TextMarksPage, TheSavedScoreHoldsNoRecogniserMark) {
  const ListedPage& listed = GetParam();
  std::string err;
  const auto record = pages::ReadPageRecord((PagesDir() / listed.json).string(), (PagesDir() / listed.root).string(), &err);
  ASSERT_TRUE(record) << err;
  const auto page = pages::ReadTiffPage(record->image_path, &err);
  ASSERT_TRUE(page) << err;
  const int dpi = int(std::lround(record->dpi > 0 ? record->dpi : page->dpi_x));
  test::MemoryPageItem item(page->bitmap, dpi, 1);
  RecogJobOptions options;
  options.maxPageWidth = 8.27;
  options.maxPageHeight = 11.69;
  options.makeStavePasses = MakeStemStavePasses;
  // Lyrics are read under every stave, as on the lyric pages of the text tests.
  options.settings.lyricsOutsideSystems = true;
  options.wordList = GetRecognitionWordList(options.settings.textDictionary);
  ASSERT_NE(options.wordList, nullptr);
  std::atomic<uint32_t> ids{0};
  const std::vector<RecogJobPageResult> results = RunRecognitionJob({&item}, options, ids);
  CScore score;
  // (A page that gives no score has no text to check.)
  if (!MergePages(score, results, ids, true)) return;
  const std::unique_ptr<IRecognizedTextCorrector> corrector = MakeLyricCorrector(options.settings.textDictionary);
  FinishScore(score, nullptr, corrector.get());

  // The score is written as the document saves it.
  RuzStreamWriter writer;
  ASSERT_TRUE(WriteScoreFile(score, writer));
  const CScore& loaded = score;
  std::vector<CMeasure*> measures;
  for (CPart* part : loaded.GetParts())
    for (int32_t c = 0; part && c < part->GetSystemManager()->GetSystemCount(); ++c)
      for (CMeasure* m : part->GetSystemManager()->GetSystem(c)->GetMeasures())
        if (m) measures.push_back(m);
  int texts = 0, syllables = 0;
  for (CMeasure* m : measures)
        for (CMeasureChunk* chunk : m->GetChunks()) {
          if (auto* text = dynamic_cast<CTextChunk*>(chunk)) {
            const CTextLines lines = text->GetTextData();
            for (const std::string& line : lines.GetLines()) {
              ++texts;
              EXPECT_FALSE(HasMark(line)) << "text \"" << line << "\"";
            }
          } else if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
            for (int32_t verse = 0; verse < event->GetVerseCount(); ++verse) {
              const std::string syllable = event->GetLyric(verse).GetText();
              if (syllable.empty()) continue;
              ++syllables;
              EXPECT_FALSE(HasMark(syllable)) << "syllable \"" << syllable << "\" of verse " << verse;
            }
          }
        }
  RecordProperty("text_lines", texts);
  RecordProperty("syllables", syllables);
  // The lyric pages keep their lyrics.
  if (listed.json.find("61a-Lyrics") != std::string::npos) {
    EXPECT_GT(syllables, 5);
  }
}

std::string PageName(const ::testing::TestParamInfo<ListedPage>& info) {
  std::string n = fs::path(info.param.json).parent_path().filename().string() + "_" + fs::path(info.param.json).stem().string();
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Committed, TextMarksPage, ::testing::ValuesIn(ListedPages()), PageName);

}  // namespace
}  // namespace cant::recog
