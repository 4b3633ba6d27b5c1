#pragma once
// Word lists of one language, with syllable breaks, indexed by length, letter and position,
// and the repair of recognised words against them. Texts are Windows-1252 bytes; marks "*",
// "@", "^", "$" and "~" stand for characters the recogniser could not read.
#include <cstdint>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "base/TextMarks.h"

// The lyric line of the lyric pass: its syllables joined, each followed by a space when it
// ends a word and by "|" otherwise. (CStaff's lyric pass fills it.)
struct CLyricLine {
  int syllableCount = 0;
  std::vector<int> syllableOffsets;
  std::string text;
  void ComputeSyllableOffsets();
};

// Progress of a long correction; the caller adapts its progress job to it.
class ITextProgress {
 public:
  virtual ~ITextProgress() = default;
  virtual void BeginSteps(int count) = 0;
  virtual void SetStepIndex(int index) = 0;
  virtual void EndSteps() = 0;
};

class CWordDictionary {
 public:
  CWordDictionary();
  ~CWordDictionary();
  CWordDictionary(const CWordDictionary&) = default;
  CWordDictionary(CWordDictionary&&) noexcept = default;
  CWordDictionary& operator=(const CWordDictionary&) = default;
  CWordDictionary& operator=(CWordDictionary&&) noexcept = default;

  bool Load(const std::string& path);
  // Whitespace-separated UTF-8 words; a word with a character outside Windows-1252 is skipped.
  void ReadWords(std::istream& in);
  // Adds one word and rebuilds the index (whole lists go through ReadWords).
  int AddWord(const std::string& word);
  // An empty text for an index outside the list.
  std::string GetWord(int index, bool hyphenated) const;
  int Lookup(const std::string& pattern, int syllables, bool allowMarks,
             std::vector<int>* matches = nullptr) const;
  int ResolveMarks(std::string& text, int k, int syllables, bool capitals) const;
  bool IsLoaded() const { return loaded_; }
  int WordCount() const { return static_cast<int>(hyphenatedEnd_.size()); }

  void ExpandMarkDeletions(const std::string& text, std::vector<std::string>& out) const;
  int LookupWithConfusions(std::string& text, int syllables) const;
  void CorrectText(std::string& text) const;
  void CorrectLyricLine(CLyricLine& line, ITextProgress* progress) const;

 private:
  struct Postings {
    const int* begin;
    const int* end;
  };
  int ExactLookup(const std::string& text, int syllables) const;
  void AppendWord(const char* word, size_t size);
  void BuildIndex();
  // The words of `letters` letters holding `letter` (lower case) at `position`, in list order;
  // an empty range when there are none.
  Postings WordsWith(int letters, int position, char letter) const;

  // The words one after another, as given (with "|") and as plain letters; word i ends at
  // end[i] and starts where word i - 1 ends.
  std::string hyphenated_;
  std::vector<uint32_t> hyphenatedEnd_;
  std::string plain_;
  std::vector<uint32_t> plainEnd_;
  // The index: one slot per (letter count, position) of the lengths present; each slot holds
  // a run of entries, one per lower-case letter found there (ascending), and each entry a run
  // of word indexes (ascending) in `postings_`.
  std::vector<uint32_t> lengthSlot_;   // first slot of each letter count; kNoSlot when absent
  std::vector<uint32_t> slotEntry_;    // first entry of each slot, and one past the last
  std::vector<unsigned char> entryLetter_;
  std::vector<uint32_t> entryPosting_; // first posting of each entry, and one past the last
  std::vector<int> postings_;
  std::vector<uint32_t> syllableStart_;  // words by syllable count, into bySyllables_
  std::vector<int> bySyllables_;
  bool loaded_ = false;
};

int CountMarks(const std::string& text);
bool HasMarks(const std::string& text);
void IntersectSorted(std::vector<int>& a, const std::vector<int>& b);
bool IsMostlyCapitals(const std::string& text);
bool IsNumber(const std::string& text);
int FindWordEnd(const std::string& text, int start);
// UTF-8 as Windows-1252 bytes; an empty text when a character has no Windows-1252 form.
std::string Utf8ToWindows1252(const std::string& utf8, bool* ok = nullptr);
std::string Windows1252ToUtf8(const std::string& text);

// The application's two dictionaries (0 English "en.dic", 1 German "ger.dic"), each loaded
// once from the data folder on first request, under a lock; a failed load is retried on the
// next request.
class CWordDictionaryHolder {
 public:
  explicit CWordDictionaryHolder(std::string folder);
  // Null when the slot's file cannot be read.
  const CWordDictionary* Get(int slot);
  static const char* FileName(int slot);

 private:
  std::string folder_;
  std::mutex mutex_;
  CWordDictionary slots_[2];
};
