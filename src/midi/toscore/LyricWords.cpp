// Words of sung syllables written bare, found in the program's word lists.
#include "midi/toscore/LyricWords.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

namespace {

std::atomic<const ILyricWordLists*> g_lists{nullptr};

constexpr size_t kLongestWord = 6;  // syllables a word of the lists may be sung in

// A mark that ends a word written at a syllable's end (or a quote around it).
bool IsPunctuation(char c) { return std::strchr(".,;:!?\"')(]['", c) != nullptr && c != '\0'; }

// The syllable without the punctuation around it.
std::string Letters(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (IsPunctuation(text[begin]) || text[begin] == ' ')) ++begin;
  while (end > begin && (IsPunctuation(text[end - 1]) || text[end - 1] == ' ')) --end;
  return text.substr(begin, end - begin);
}

// Whether the syllable's text ends its word whatever the lists say: a punctuation mark after
// it, or no letter in it (a verse number, a held syllable's "_").
bool EndsWord(const std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string::npos) return true;
  if (IsPunctuation(text[last]) && text[last] != '\'') return true;
  return Letters(text).empty();
}

struct Reading {
  int64_t unknown = 0;  // syllables no word of the list holds
  int64_t words = 0;
  bool operator<(const Reading& other) const {
    return unknown != other.unknown ? unknown < other.unknown : words < other.words;
  }
};

// The best reading of the syllables in one language: its cost, and for each syllable whether
// it joins the next.
Reading ReadIn(const std::vector<std::string>& syllables, const ILyricWordLists& lists, int32_t language,
               std::vector<bool>& joins) {
  const size_t n = syllables.size();
  std::vector<std::string> letters(n);
  std::vector<bool> ends(n), opens(n);
  for (size_t i = 0; i < n; ++i) {
    letters[i] = Letters(syllables[i]);
    ends[i] = EndsWord(syllables[i]);
    // A syllable with a mark before its letters ("(la") starts a word of its own.
    const size_t first = syllables[i].find_first_not_of(' ');
    opens[i] = first != std::string::npos && IsPunctuation(syllables[i][first]);
  }
  // best[i]: the best reading of the syllables from i on; next[i]: where its first word ends.
  std::vector<Reading> best(n + 1);
  std::vector<size_t> next(n + 1, n);
  for (size_t i = n; i-- > 0;) {
    // The syllable alone.
    const bool known = letters[i].empty() || lists.CountSyllables(language, letters[i]) > 0;
    best[i] = {best[i + 1].unknown + (known ? 0 : 1), best[i + 1].words + 1};
    next[i] = i + 1;
    if (letters[i].empty()) continue;
    // Runs of syllables from i that the list knows as one word. A word the list holds in one
    // syllable is not sung in two ("be" "at" is no "beat").
    std::string word = letters[i];
    for (size_t j = i + 1; j < n && j - i < kLongestWord && !ends[j - 1] && !opens[j] && !letters[j].empty(); ++j) {
      word += letters[j];
      if (lists.CountSyllables(language, word) < 2) continue;
      const Reading here{best[j + 1].unknown, best[j + 1].words + 1};
      if (here < best[i]) {
        best[i] = here;
        next[i] = j + 1;
      }
    }
  }
  joins.assign(n, false);
  for (size_t i = 0; i < n; i = next[i])
    for (size_t k = i; k + 1 < next[i]; ++k) joins[k] = true;
  return best[0];
}

}  // namespace

void SetLyricWordLists(const ILyricWordLists* lists) { g_lists.store(lists); }

const ILyricWordLists* GetLyricWordLists() { return g_lists.load(); }

std::vector<bool> JoinBareSyllables(const std::vector<std::string>& syllables, const ILyricWordLists& lists) {
  std::vector<bool> result(syllables.size(), false);
  Reading chosen{std::numeric_limits<int64_t>::max(), 0};
  for (int32_t language = 0; language < lists.GetLanguageCount(); ++language) {
    std::vector<bool> joins;
    const Reading reading = ReadIn(syllables, lists, language, joins);
    if (reading < chosen) {
      chosen = reading;
      result = std::move(joins);
    }
  }
  return result;
}
