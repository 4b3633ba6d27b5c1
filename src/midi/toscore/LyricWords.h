#pragma once
// Words of sung syllables written bare: a file that marks no word ends (each syllable a text of
// its own, "Sü" "ßes" "Licht!") leaves the reader to find which syllables make one word. The
// program's word lists (English and German, the lists the text recognition corrects words
// with) tell: a syllable joins the next with a hyphen where the lists know the syllables
// together as one word, and stands alone elsewhere.
#include <cstdint>
#include <string>
#include <vector>

// The word lists, as the conversion asks them. The application installs its own; without any,
// bare syllables stand alone.
class ILyricWordLists {
 public:
  virtual ~ILyricWordLists() = default;
  virtual int32_t GetLanguageCount() const = 0;
  // The syllables the word (UTF-8, any case) has in the language's list, 0 when the list does
  // not hold it.
  virtual int32_t CountSyllables(int32_t language, const std::string& word) const = 0;
};

void SetLyricWordLists(const ILyricWordLists* lists);
const ILyricWordLists* GetLyricWordLists();

// For each syllable of a verse sung in order (bare texts, as written), whether it joins the
// next one into a word. The verse is read in the language whose list knows most of its
// syllables; a syllable ending in a punctuation mark ends its word. Runs of up to six syllables
// are joined where the list holds them together as one word of two syllables or more, a
// syllable stands alone where it is a word itself or no run holding it is one; of the ways to
// read a verse, the one leaving fewest syllables unknown, then the one of fewest words.
std::vector<bool> JoinBareSyllables(const std::vector<std::string>& syllables, const ILyricWordLists& lists);
