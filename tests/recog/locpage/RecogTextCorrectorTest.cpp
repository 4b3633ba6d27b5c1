#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "recog/locpage/RecogMerge.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/RecogTextCorrector.h"
#include "recog/locpage/ScoreAdapter.h"
#include "recog/text/WordDictionary.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {
namespace {

CWordDictionary Words(const char* words) {
  CWordDictionary d;
  std::istringstream in(words);
  d.ReadWords(in);
  return d;
}

TEST(WordListLyricCorrector, CorrectsLinesInTheScoresText) {
  const CWordDictionary words = Words("won|der|ful Fr\xC3\xA4" "u|lein glo|ry");
  const CWordListLyricCorrector corrector(words);
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"won|der|fuI glo|ry", "won|der|ful glo|ry"},
      {"Fr\xC3\xA4" "u|Iein", "Fr\xC3\xA4" "u|lein"},        // accented letters go through the list's form and back
      {"gIo|ry \xE6\x97\xA5", "gIo|ry \xE6\x97\xA5"},  // a character the list cannot hold: as read
      {"", ""},
      {"Glo|rY", "Glo|rY"},  // a word the list holds stays as read
  };
  for (const Case& c : cases) {
    std::string line = c.in;
    corrector.CorrectLyricLine(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
}

TEST(WordListLyricCorrector, ComesFromTheProgramsWordLists) {
  for (int slot : {0, 1}) EXPECT_NE(MakeLyricCorrector(slot), nullptr) << slot;
  for (int slot : {-1, 2, 3}) EXPECT_EQ(MakeLyricCorrector(slot), nullptr) << slot;
  // The English list repairs what the character recogniser confuses.
  std::string line = "shep|herd won|der|fuI";
  MakeLyricCorrector(0)->CorrectLyricLine(line);
  EXPECT_EQ(line, "shep|herd won|der|ful");
}

// Recognised syllables reach the events of the part, and the finishing corrects them word by
// word without moving a syllable to another note.
TEST(WordListLyricCorrector, FinishingCorrectsTheRecognisedLyrics) {
  CRecogScoreGrid page;
  page.CreatePart(1);
  page.InsertStaff(0, 10, false, {});
  RecogMeasureData d;
  d.inUse = true;
  d.lineSpacing = 720;
  page.SetMeasure(0, 0, d);
  page.SetColumnWidth(0, 4000);
  page.pages.push_back({20000, 28000, 0, 0, 0, 0});
  const std::vector<std::vector<RecogLyric>> syllables = {
      {{0, "GIo", '-'}, {1, "won", '-'}},
      {{0, "ry", ' '}, {1, "der", '-'}},
      {{1, "fuI", ' '}},
  };
  for (size_t k = 0; k < syllables.size(); ++k) {
    RecogChunk event;
    event.position = 1000 + 8000 * static_cast<int>(k);
    const int e = page.AddMeasureChunk(0, 0, event);
    RecogChunk stem;
    stem.kind = RecogChunkKind::Stem;
    stem.duration = 4;
    page.AddToChunk(e, stem);
    for (const RecogLyric& l : syllables[k]) page.SetLyric(e, l);
  }
  std::atomic<uint32_t> ids{100};
  CScore score;
  ASSERT_NE(AppendRecognizedPart(score, {&page}, ids), nullptr);
  const CWordDictionary words = Words("won|der|ful glo|ry");
  const CWordListLyricCorrector corrector(words);
  FinishScore(score, nullptr, &corrector);

  CMeasure* m = score.GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  std::vector<std::vector<std::string>> verses(2);
  for (CMeasureChunk* c = m->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = m->FindNextChunk(c, CVerticalEventChunk::kTag))
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c))
      for (int verse = 0; verse < 2; ++verse)
        verses[size_t(verse)].push_back(e->GetLyric(verse).GetText() + e->GetLyric(verse).GetSeparator());
  EXPECT_EQ(verses[0], (std::vector<std::string>{"Glo-", "ry ", " "}));
  EXPECT_EQ(verses[1], (std::vector<std::string>{"won-", "der-", "ful "}));
}

// One recognised syllable per event of a one-bar page (Windows-1252, as the recogniser reads
// them; a final "-" hyphenates), through the merge and the finishing; the syllables of verse 0
// the score then holds.
std::vector<std::string> FinishedSyllables(const std::vector<std::string>& read, const IRecognizedTextCorrector* corrector) {
  CRecogScoreGrid page;
  page.CreatePart(1);
  page.InsertStaff(0, 10, false, {});
  RecogMeasureData d;
  d.inUse = true;
  d.lineSpacing = 720;
  page.SetMeasure(0, 0, d);
  page.SetColumnWidth(0, 4000);
  page.pages.push_back({20000, 28000, 0, 0, 0, 0});
  for (size_t k = 0; k < read.size(); ++k) {
    RecogChunk event;
    event.position = 1000 + 6000 * static_cast<int>(k);
    const int e = page.AddMeasureChunk(0, 0, event);
    RecogChunk stem;
    stem.kind = RecogChunkKind::Stem;
    stem.duration = 4;
    page.AddToChunk(e, stem);
    std::string text = read[k];
    char separator = ' ';
    if (text.size() > 1 && text.back() == '-') {
      text.pop_back();
      separator = '-';
    }
    page.SetLyric(e, {0, text, separator});
  }
  std::atomic<uint32_t> ids{100};
  CScore score;
  EXPECT_NE(AppendRecognizedPart(score, {&page}, ids), nullptr);
  FinishScore(score, nullptr, corrector);
  std::vector<std::string> out;
  CMeasure* m = score.GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  for (CMeasureChunk* c = m->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = m->FindNextChunk(c, CVerticalEventChunk::kTag))
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c)) out.push_back(e->GetLyric(0).GetText());
  return out;
}

// The syllables lose the recogniser's marks whether or not a word list corrects them, and
// reach the score as UTF-8.
TEST(WordListLyricCorrector, FinishedSyllablesKeepNoMarkOfTheRecogniser) {
  const CWordDictionary words = Words("co|re");
  const CWordListLyricCorrector corrector(words);
  const std::vector<std::string> read = {"co", "@e", "f\xFC*r", "$", "ex^c~e"};
  EXPECT_EQ(FinishedSyllables(read, nullptr), (std::vector<std::string>{"co", "e", "f\xC3\xBCr", "", "exce"}));
  EXPECT_EQ(FinishedSyllables(read, &corrector), (std::vector<std::string>{"co", "e", "f\xC3\xBCr", "", "exce"}));
  // A syllable the list repairs takes the list's letter in place of the mark.
  EXPECT_EQ(FinishedSyllables({"co-", "r@"}, nullptr), (std::vector<std::string>{"co", "r"}));
  EXPECT_EQ(FinishedSyllables({"co-", "r@"}, &corrector), (std::vector<std::string>{"co", "re"}));
}

}  // namespace
}  // namespace cant::recog
