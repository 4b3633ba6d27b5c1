// The program's word lists answering the MIDI conversion's questions on sung syllables.
#include "recog/text/LyricWordLists.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "midi/toscore/LyricWords.h"
#include "recog/text/WordDictionary.h"

namespace {

// The syllables a word's vowels make (Windows-1252 letters): each run of vowels one, in English
// a final "e" after a consonant silent ("there", "fire"), at least one.
int32_t VowelGroups(const std::string& word, bool english) {
  // Lower-case vowels of Windows-1252: a e i o u y and the accented ones (0xE0-0xE6, 0xE8-0xEF,
  // 0xF2-0xF6, 0xF8-0xFD, 0xFF).
  const auto vowel = [](unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<unsigned char>(c + 32);
    if (c < 0x80) return std::strchr("aeiouy", c) != nullptr && c != 0;
    return (c >= 0xE0 && c <= 0xE6) || (c >= 0xE8 && c <= 0xEF) || (c >= 0xF2 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFD) ||
           c == 0xFF;
  };
  int32_t groups = 0;
  for (size_t i = 0; i < word.size(); ++i)
    if (vowel(static_cast<unsigned char>(word[i])) && (i == 0 || !vowel(static_cast<unsigned char>(word[i - 1]))))
      ++groups;
  const size_t n = word.size();
  if (english && n >= 3 && (word[n - 1] == 'e' || word[n - 1] == 'E') &&
      !vowel(static_cast<unsigned char>(word[n - 2])) && word[n - 2] != 'l' && word[n - 2] != 'L')
    --groups;
  return std::max(groups, 1);
}

class CDictionaryLyricWords : public ILyricWordLists {
 public:
  explicit CDictionaryLyricWords(std::string folder) : m_lists(std::move(folder)) {}
  int32_t GetLanguageCount() const override { return 2; }
  int32_t CountSyllables(int32_t language, const std::string& word) const override {
    const CWordDictionary* list = m_lists.Get(language);
    if (!list || word.empty()) return 0;
    bool utf8 = false;
    std::string text = Utf8ToWindows1252(word, &utf8);
    if (!utf8) text = word;  // bytes of an 8-bit code page are taken as they stand
    if (text.empty()) return 0;
    // The lists are looked up without regard to case.
    const int index = list->Lookup(text, -1, false);
    if (index < 0) return 0;
    const std::string written = list->GetWord(index, true);
    const int32_t breaks = 1 + static_cast<int32_t>(std::count(written.begin(), written.end(), '|'));
    // The hyphenation patterns leave many words whole ("silent", "mother"): their vowels count too.
    return std::max(breaks, VowelGroups(text, language == 0));
  }

 private:
  mutable CWordDictionaryHolder m_lists;
};

}  // namespace

void InstallLyricWordLists(const std::string& folder) {
  static std::once_flag once;
  std::call_once(once, [&folder] {
    static CDictionaryLyricWords lists(folder);
    SetLyricWordLists(&lists);
  });
}
