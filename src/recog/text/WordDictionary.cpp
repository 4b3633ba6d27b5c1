/*
 * Keeps a word list packed in byte strings, with and without syllable breaks, and repairs
 * recognised text against it. ReadWords and AddWord change the store and then rebuild the whole
 * index, so queries run on an index that matches the words. CorrectText and CorrectLyricLine cut
 * text into words and pass unknown ones to LookupWithConfusions, which tries mark deletions and
 * letter swaps and calls ResolveMarks when marks remain. These steps rest on Lookup, which
 * intersects ascending lists of word indexes and answers -1 for no word and -2 for a match that
 * still holds marks.
 */
#include "recog/text/WordDictionary.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace {
constexpr const char* kAllMarks = "*@^$~";
// '~' is left out, so Lookup compares it as an ordinary character and CountMarks passes over it,
// while the tests against kAllMarks still see it.
constexpr const char* kWildMarks = "*@^$";

// Changes only A to Z. The index and the lookups fold case through here, so a capital and a small
// accented letter stay two different letters to them.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// strchr also finds the terminating zero of the mark string, so a zero byte has to be ruled out
// separately.
bool IsWild(char c) { return std::strchr(kWildMarks, c) != nullptr && c != 0; }

// The letters to try in place of a mark, in order of trial. ResolveMarks takes the first one that
// completes a word, so reordering a string changes which word wins.
const char* CandidateLetters(char mark, bool capitals) {
  switch (mark) {
    case '*':
      return capitals ? "'abcdefghijklmnopqrtsuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                      : "'abcdefghijklmnopqrtsuvwxyz";
    case '@':
      return capitals ? "'acemnosuvwxrzibdfghjklpqtyABCDEFGHIJKLMNOPQRSTUVWXYZ"
                      : "'acemnosuvwxrzibdfghjklpqty";
    case '^':
      return capitals ? "ABCDEFGHIJKLMNOPQRSTUVWXYZbdfhkltij'acegmnopqrsuvwxyz"
                      : "bdfhkltij'acegmnopqrsuvwxyz";
    case '$':
      return capitals ? "gpqjyf'abcdehiklmnortsuvwxzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                      : "gpqjyf'abcdehiklmnortsuvwxz";
    default:
      return "'abcdefghijklmnopqrtsuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  }
}

struct Confusion {
  const char* pattern;
  std::vector<const char*> replacements;
};
// LookupWithConfusions walks the rows and their replacements in this order and stops at the first
// hit, so the order decides between rival words. Patterns are matched with their case ("I" and "i"
// are separate rows), although the lookup that follows ignores it.
const std::vector<Confusion>& Confusions() {
  static const std::vector<Confusion> table = {
      {"l", {"u", "i", "I", "T"}}, {"c", {"e"}},       {"e", {"c"}},      {"m", {"rn"}},
      {"t", {"l"}},                {"T", {"r"}},       {"n", {"h", "ri"}}, {"I", {"l", "L"}},
      {"Nl", {"M"}},               {"ll", {"n"}},      {"u", {"a"}},      {"i", {"r", "f"}},
      {"In", {"m"}},               {"ln", {"m"}},      {"nl", {"m", "in"}}, {"nI", {"m"}},
      {"U", {"Li"}},               {"1", {"l", "I"}},  {"f", {"r"}},      {"l)", {"D"}},
      {"I)", {"D"}},               {"(l", {"d"}},      {"li", {"h"}},     {"r", {"T"}},
      {"(", {"o"}}};
  return table;
}

// `from` must not be empty, since an empty text is found at every position and the loop would not
// end. Stepping over the inserted text keeps it from being scanned again.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The code points of Windows-1252 bytes 0x80 to 0x9F (0 where the byte is unassigned).
const char32_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                            0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
}  // namespace

namespace {
// Decodes n bytes of UTF-8 into Windows-1252 bytes at out (which may be in, as the text never
// grows); false when a sequence is broken or a character has no Windows-1252 form.
bool DecodeUtf8(const char* in, size_t n, char* out, size_t* written) {
  // Each sequence is read in full before its single byte is written, so w never gets ahead of the
  // input read and decoding in place is possible.
  size_t w = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else return false;
    if (i + len > n) return false;
    // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC, which
    // stands at kHigh[0] and so becomes byte 0x80.
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(in[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += len;
    // These code points have the same number in Windows-1252. The controls 0x80 to 0x9F are kept
    // out and, as kHigh holds none of them, make the decoding fail.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out[w++] = static_cast<char>(cp);
      continue;
    }
    int byte = -1;
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] && kHigh[k] == cp) byte = 0x80 + k;
    if (byte < 0) return false;
    out[w++] = static_cast<char>(byte);
  }
  *written = w;
  return true;
}

// The separators of words in a list file (the classic locale's white space).
bool IsListSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Zero cannot stand for an absent length, because slot 0 is the first real slot.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
}  // namespace

// A failure and an empty input both return an empty text; only `ok` tells them apart.
std::string Utf8ToWindows1252(const std::string& s, bool* ok) {
  std::string out(s.size(), '\0');
  size_t written = 0;
  const bool good = DecodeUtf8(s.data(), s.size(), out.data(), &written);
  if (ok) *ok = good;
  if (!good) return std::string();
  out.resize(written);
  return out;
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    char32_t cp = c;
    // The unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D become U+FFFD, which Utf8ToWindows1252
    // refuses, so a text holding one cannot be converted back.
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
    // No code point here exceeds 0xFFFF, so three bytes are enough. 0xE9 takes the two-byte form
    // C3 A9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

int CountMarks(const std::string& t) {
  return static_cast<int>(std::count_if(t.begin(), t.end(), IsWild));
}
bool HasMarks(const std::string& t) { return CountMarks(t) > 0; }

// Both vectors must ascend. Equal values are paired one for one: {1, 3, 3, 5} with {3, 5} leaves
// {3, 5}.
void IntersectSorted(std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  size_t i = 0;
  for (int v : b) {
    while (i < a.size() && a[i] < v) ++i;
    if (i < a.size() && a[i] == v) out.push_back(a[i++]);
  }
  a.swap(out);
}

// Counts unaccented letters only. A text without small letters passes, even an empty one or one of
// digits; a tie does not, so "Ab" is false.
bool IsMostlyCapitals(const std::string& t) {
  int small = 0, caps = 0;
  for (char c : t) {
    if (c >= 'a' && c <= 'z') ++small;
    else if (c >= 'A' && c <= 'Z') ++caps;
  }
  return small == 0 || small < caps;
}

// An empty text counts as a number, which makes CorrectText pass over the empty words between
// adjacent separators.
bool IsNumber(const std::string& t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns the separator's index, or -1 when the word runs to the end of the text. Brackets
// separate only at the edge of a word; inside one they stay, so that the confusion "(l" to "d" can
// turn "wor(l" into "word". "|" does not separate, which keeps the syllables of a lyric word
// together.
int FindWordEnd(const std::string& t, int start) {
  for (int i = std::max(start, 0); i < static_cast<int>(t.size()); ++i) {
    const char c = t[i];
    if (std::strchr(" ,.-?!:\"_", c) && c != 0) return i;
    if (c == '(' && (i == 0 || t[i - 1] == ' ')) return i;
    if (c == ')' && (i + 1 == static_cast<int>(t.size()) || t[i + 1] == ' ' || t[i + 1] == '.' ||
                     t[i + 1] == ','))
      return i;
  }
  return -1;
}

// Syllable i starts at offset i and its separator stands just before offset i + 1: "glo|ry be "
// gives 0, 4, 7, 10, 10, the last being the text's length. CorrectLyricLine changes the text
// without touching the offsets, so they must be computed again after it.
void CLyricLine::ComputeSyllableOffsets() {
  syllableOffsets.clear();
  syllableOffsets.reserve(syllableCount + 1);
  syllableOffsets.push_back(0);
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    if (text[i] == ' ' || text[i] == '|') syllableOffsets.push_back(i + 1);
  syllableOffsets.push_back(static_cast<int>(text.size()));
}

CWordDictionary::CWordDictionary() = default;
CWordDictionary::~CWordDictionary() = default;

// A file that does not open leaves loaded_ as it was, so a fresh dictionary returns false. A
// readable but empty file counts as loaded, with no words.
bool CWordDictionary::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  ReadWords(in);
  return loaded_;
}

void CWordDictionary::ReadWords(std::istream& in) {
  if (!in.good()) return;
  // The whole list at once: its words are converted in place and the buffer becomes the store.
  std::string buffer;
  const std::streampos start = in.tellg();
  // A stream that cannot tell its position or seek takes the other branch, where clear() drops the
  // error state so that reading can go on.
  if (start != std::streampos(-1) && in.seekg(0, std::ios::end)) {
    const std::streamoff size = in.tellg() - start;
    in.seekg(start);
    if (size > 0) {
      buffer.resize(static_cast<size_t>(size));
      in.read(buffer.data(), size);
      buffer.resize(static_cast<size_t>(in.gcount()));
    }
  } else {
    in.clear();
    buffer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t n = buffer.size();
  std::vector<uint32_t> ends;
  ends.reserve(n / 8 + 1);
  size_t write = 0;
  // Decoded words are packed at the front of the same buffer. `write` never passes `first`, as a
  // decoded word is no longer than its source. A word that fails to decode leaves `write` where it
  // was, and the next one overwrites its bytes.
  for (size_t i = 0; i < n;) {
    while (i < n && IsListSpace(buffer[i])) ++i;
    const size_t first = i;
    while (i < n && !IsListSpace(buffer[i])) ++i;
    if (i == first) break;
    size_t written = 0;
    char* out = buffer.data() + write;
    if (!DecodeUtf8(buffer.data() + first, i - first, out, &written)) continue;
    if (write + written > std::numeric_limits<uint32_t>::max()) break;  // beyond the store's reach
    write += written;
    ends.push_back(static_cast<uint32_t>(write));
  }
  buffer.resize(write);
  if (hyphenated_.empty()) {
    buffer.shrink_to_fit();
    hyphenated_.swap(buffer);
    hyphenatedEnd_.swap(ends);
  } else {
    // The new ends count from the start of `buffer`, so they are shifted by the old store's size,
    // taken before the append: after 100 stored bytes, end 5 becomes 105.
    const uint32_t base = static_cast<uint32_t>(hyphenated_.size());
    hyphenated_ += buffer;
    for (uint32_t e : ends) hyphenatedEnd_.push_back(base + e);
  }
  hyphenatedEnd_.shrink_to_fit();
  BuildIndex();
  loaded_ = true;
}

// Stores the bytes as given, without the decoding ReadWords does, and returns their number with
// the breaks included, or 0 for an empty word. loaded_ is left alone.
int CWordDictionary::AddWord(const std::string& w) {
  if (w.empty()) return 0;
  AppendWord(w.data(), w.size());
  BuildIndex();
  return static_cast<int>(w.size());
}

void CWordDictionary::AppendWord(const char* word, size_t size) {
  hyphenated_.append(word, size);
  hyphenatedEnd_.push_back(static_cast<uint32_t>(hyphenated_.size()));
}

// Derives all the other tables from hyphenated_ and hyphenatedEnd_. The examples below use the
// list "an|y", "the", "to" (words 0, 1, 2), for which plain_ becomes "anytheto" with ends 3, 6 and
// 8.
void CWordDictionary::BuildIndex() {
  const size_t count = hyphenatedEnd_.size();
  // Plain letters, letter and syllable counts.
  size_t bars = static_cast<size_t>(std::count(hyphenated_.begin(), hyphenated_.end(), '|'));
  plain_.clear();
  plain_.reserve(hyphenated_.size() - bars);
  plainEnd_.assign(count, 0);
  std::vector<uint32_t> syllables(count);
  size_t maxLetters = 0, maxSyllables = 0;
  for (size_t i = 0, from = 0; i < count; ++i) {
    const size_t to = hyphenatedEnd_[i];
    uint32_t wordBars = 0;
    for (size_t k = from; k < to; ++k) {
      if (hyphenated_[k] == '|') ++wordBars;
      else plain_ += hyphenated_[k];
    }
    plainEnd_[i] = static_cast<uint32_t>(plain_.size());
    syllables[i] = wordBars + 1;
    maxLetters = std::max(maxLetters, to - from - wordBars);
    maxSyllables = std::max<size_t>(maxSyllables, wordBars + 1);
    from = to;
  }
  auto plainStart = [&](size_t i) -> size_t { return i ? plainEnd_[i - 1] : 0; };

  // Words by syllable count (a stable counting sort keeps the list order in each bucket).
  syllableStart_.assign(count ? maxSyllables + 2 : 0, 0);
  bySyllables_.assign(count, 0);
  if (count) {
    // Each count goes one place up so that the running sum turns counts into bucket starts. The
    // example counts 0 0 2 1, which sum to 0 0 2 3, and bySyllables_ becomes 1, 2, 0: bucket 1
    // holds words 1 and 2, bucket 2 holds word 0.
    for (uint32_t s : syllables) ++syllableStart_[s + 1];
    for (size_t s = 1; s < syllableStart_.size(); ++s) syllableStart_[s] += syllableStart_[s - 1];
    // A copy serves as write cursors, because Lookup still needs the starts themselves.
    std::vector<uint32_t> at(syllableStart_.begin(), syllableStart_.end() - 1);
    for (size_t i = 0; i < count; ++i) bySyllables_[at[syllables[i]]++] = static_cast<int>(i);
  }
  syllables = std::vector<uint32_t>();

  // Words by letter count.
  std::vector<uint32_t> lengthStart(count ? maxLetters + 2 : 0, 0);
  std::vector<int> byLength(count);
  if (count) {
    for (size_t i = 0; i < count; ++i) ++lengthStart[plainEnd_[i] - plainStart(i) + 1];
    for (size_t l = 1; l < lengthStart.size(); ++l) lengthStart[l] += lengthStart[l - 1];
    std::vector<uint32_t> at(lengthStart.begin(), lengthStart.end() - 1);
    for (size_t i = 0; i < count; ++i)
      byLength[at[plainEnd_[i] - plainStart(i)]++] = static_cast<int>(i);
  }

  // One slot per position of each length present; in each slot the words are counted by
  // letter and laid out letter after letter, in list order.
  lengthSlot_.assign(count ? maxLetters + 1 : 0, kNoSlot);
  uint32_t slots = 0;
  // In the example length 2 gets slot 0 and length 3 gets slot 2, five slots in all. Length 0 gets
  // none, as it has no positions.
  for (size_t l = 1; l + 1 < lengthStart.size(); ++l)
    if (lengthStart[l + 1] > lengthStart[l]) {
      lengthSlot_[l] = slots;
      slots += static_cast<uint32_t>(l);
    }
  slotEntry_.assign(slots + 1, 0);
  entryLetter_.clear();
  entryPosting_.clear();
  // Each plain letter yields exactly one posting.
  postings_.assign(plain_.size(), 0);
  uint32_t posted = 0;
  for (size_t l = 1; l + 1 < lengthStart.size(); ++l) {
    if (lengthSlot_[l] == kNoSlot) continue;
    const int* words = byLength.data() + lengthStart[l];
    const size_t n = lengthStart[l + 1] - lengthStart[l];
    for (size_t p = 0; p < l; ++p) {
      uint32_t perLetter[256] = {};
      for (size_t k = 0; k < n; ++k)
        ++perLetter[static_cast<unsigned char>(Lower(plain_[plainStart(words[k]) + p]))];
      uint32_t at[256];
      // Taking the letters in ascending order leaves each slot's entries sorted, as the binary
      // search in WordsWith needs. Slot 2 of the example gets 'a' and 't'.
      for (int c = 0; c < 256; ++c) {
        at[c] = posted;
        if (!perLetter[c]) continue;
        entryLetter_.push_back(static_cast<unsigned char>(c));
        entryPosting_.push_back(posted);
        posted += perLetter[c];
      }
      // Word indexes ascend within a length, so filling in this order makes each letter's run
      // ascend too. The merge in Lookup depends on that.
      for (size_t k = 0; k < n; ++k)
        postings_[at[static_cast<unsigned char>(Lower(plain_[plainStart(words[k]) + p]))]++] =
            words[k];
      // The end of one slot is the start of the next, so the slots have to be filled in ascending
      // order.
      slotEntry_[lengthSlot_[l] + p + 1] = static_cast<uint32_t>(entryLetter_.size());
    }
  }
  // The closing value lets WordsWith read entry + 1 for the last entry as well.
  entryPosting_.push_back(posted);
  entryLetter_.shrink_to_fit();
  entryPosting_.shrink_to_fit();
}

// In BuildIndex's example, WordsWith(3, 0, 'T') goes to slot 2, finds 't' behind 'a' and returns
// the run holding word 1. The pointers lead into postings_ and hold only until the next rebuild.
CWordDictionary::Postings CWordDictionary::WordsWith(int letters, int position, char letter) const {
  const Postings none{nullptr, nullptr};
  if (letters < 0 || letters >= static_cast<int>(lengthSlot_.size()) || position < 0 ||
      position >= letters || lengthSlot_[letters] == kNoSlot)
    return none;
  const uint32_t slot = lengthSlot_[letters] + static_cast<uint32_t>(position);
  const unsigned char* first = entryLetter_.data() + slotEntry_[slot];
  const unsigned char* last = entryLetter_.data() + slotEntry_[slot + 1];
  const unsigned char c = static_cast<unsigned char>(Lower(letter));
  const unsigned char* e = std::lower_bound(first, last, c);
  if (e == last || *e != c) return none;
  const size_t entry = static_cast<size_t>(e - entryLetter_.data());
  return {postings_.data() + entryPosting_[entry], postings_.data() + entryPosting_[entry + 1]};
}

std::string CWordDictionary::GetWord(int index, bool hyphenated) const {
  if (index < 0 || index >= WordCount()) return std::string();
  const std::string& store = hyphenated ? hyphenated_ : plain_;
  const std::vector<uint32_t>& ends = hyphenated ? hyphenatedEnd_ : plainEnd_;
  const size_t from = index ? ends[index - 1] : 0;
  return store.substr(from, ends[index] - from);
}

// Returns the lowest index of the words that fit, -2 when words fit but the pattern has wild
// marks, or -1. Each readable letter narrows the candidates; a wild mark only requires that its
// position exists. `syllables` below 1 means any count. `matches` is written only when something
// fits.
int CWordDictionary::Lookup(const std::string& pattern, int syllables, bool allowMarks,
                            std::vector<int>* matches) const {
  // This value is one past the last index, so a caller that may pass an empty pattern must not
  // take it for a word.
  if (pattern.empty()) return WordCount();
  if (pattern.find_first_of(kAllMarks) != std::string::npos && !allowMarks) return -1;
  const int L = static_cast<int>(pattern.size());
  if (L >= static_cast<int>(lengthSlot_.size())) return -1;
  bool markSeen = false;
  std::vector<int> cand;
  int p = 0;
  // The bucket mixes word lengths; the lists for length L used below weed out the others. A
  // pattern of wild marks alone meets no list and keeps the whole bucket, whatever the lengths.
  if (syllables >= 1) {
    if (syllables + 1 >= static_cast<int>(syllableStart_.size())) return -1;
    cand.assign(bySyllables_.begin() + syllableStart_[syllables],
                bySyllables_.begin() + syllableStart_[syllables + 1]);
  } else {
    // Without a syllable count the first readable letter supplies the starting candidates, so a
    // pattern of wild marks alone finds nothing.
    while (p < L && IsWild(pattern[p])) {
      markSeen = true;
      ++p;
    }
    if (p == L) return -1;
    const Postings list = WordsWith(L, p, pattern[p]);
    if (list.begin == list.end) return -1;
    cand.assign(list.begin, list.end);
    ++p;
  }
  for (; p < L; ++p) {
    if (IsWild(pattern[p])) {
      markSeen = true;
      continue;
    }
    const Postings list = WordsWith(L, p, pattern[p]);
    // Both runs ascend: keep the candidates found in the list, in place.
    size_t kept = 0, i = 0;
    const size_t n = cand.size();
    for (const int* at = list.begin; at != list.end && i < n; ++at) {
      while (i < n && cand[i] < *at) ++i;
      if (i < n && cand[i] == *at) cand[kept++] = cand[i++];
    }
    cand.resize(kept);
    if (cand.empty()) return -1;
  }
  if (cand.empty()) return -1;
  if (matches) *matches = cand;
  if (markSeen) return -2;
  return cand.front();
}

// An empty text still yields WordCount(), so callers have to rule it out first.
int CWordDictionary::ExactLookup(const std::string& text, int syllables) const {
  const int r = Lookup(text, syllables, true, nullptr);
  return r == -2 ? -1 : r;
}

// Replaces the marks in `text` and returns the word's index, or returns -1 with `text` unchanged.
// A negative k means the first mark. Deleting the mark is tried before filling it. Each recursive
// call has one mark fewer, which ends the recursion.
int CWordDictionary::ResolveMarks(std::string& text, int k, int syllables, bool capitals) const {
  if (k < 0) {
    const size_t f = text.find_first_of(kAllMarks);
    if (f == std::string::npos) return -1;
    k = static_cast<int>(f);
  }
  if (k >= static_cast<int>(text.size())) return -1;
  const std::string entry = text;
  const char mark = text[k];
  const char* letters = CandidateLetters(mark, capitals);
  // The mark stands for nothing.
  {
    std::string shorter = entry;
    shorter.erase(k, 1);
    int res = -1;
    if (shorter.find_first_of(kAllMarks) != std::string::npos)
      res = ResolveMarks(shorter, -1, syllables, capitals);
    else if (!shorter.empty())  // an emptied text is no word
      res = ExactLookup(shorter, syllables);
    if (res != -1) {
      text = shorter;
      return res;
    }
  }
  auto otherMark = [&](const std::string& t) {
    for (int i = 0; i < static_cast<int>(t.size()); ++i)
      if (i != k && std::strchr(kAllMarks, t[i]) && t[i]) return true;
    return false;
  };
  // With a single mark left, one lookup settles whether any word fits before letters are tried. A
  // sole match supplies the letter itself, which may be one CandidateLetters does not offer, such
  // as an accented one.
  if (!otherMark(text)) {
    std::vector<int> matches;
    if (Lookup(text, syllables, true, &matches) != -2) return -1;
    if (matches.size() == 1) {
      const std::string word = GetWord(matches[0], false);
      // Only a candidate of the text's own length can fill its marks.
      if (word.size() == text.size()) {
        for (size_t i = 0; i < text.size(); ++i) {
          const char m = text[i];
          if (!std::strchr(kAllMarks, m) || !m) continue;
          text[i] = (capitals && (m == '*' || m == '^')) ? Upper(word[i]) : word[i];
        }
        return matches[0];
      }
    }
  }
  // Reached when several words fit or other marks remain. With "cat" and "cut" in the list but not
  // "ct", "c*t" becomes "cat", as 'a' comes before 'u'.
  for (const char* l = letters; *l; ++l) {
    std::string t = entry;
    t[k] = *l;
    int res;
    if (t.find_first_of(kAllMarks) != std::string::npos) res = ResolveMarks(t, -1, syllables, capitals);
    else res = ExactLookup(t, syllables);
    if (res != -1) {
      text = t;
      return res;
    }
  }
  text = entry;
  return -1;
}

// Appends all 2^k ways to keep or delete the k wild marks, the unchanged text first. The first
// mark is the highest bit: "a*b@" gives "a*b@", "a*b", "ab@", "ab".
void CWordDictionary::ExpandMarkDeletions(const std::string& text, std::vector<std::string>& out) const {
  std::vector<int> pos;
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    if (IsWild(text[i])) pos.push_back(i);
  const int k = static_cast<int>(pos.size());
  for (long combo = 0; combo < (1L << k); ++combo) {
    std::string v;
    int m = 0;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
      if (m < k && pos[m] == i) {
        const bool del = (combo >> (k - 1 - m)) & 1;
        ++m;
        if (del) continue;
      }
      v += text[i];
    }
    out.push_back(v);
  }
}

int CWordDictionary::LookupWithConfusions(std::string& text, int syllables) const {
  // Texts under two characters are never changed, those of two or three may hold no wild mark,
  // four or five allow one, and longer ones two. This caps the variants at four and keeps the
  // recursion of ResolveMarks shallow.
  const int limit = std::min(static_cast<int>(text.size()) / 2, 3);
  if (CountMarks(text) >= limit) return -1;
  const std::string orig = text;
  std::vector<std::string> variants;
  ExpandMarkDeletions(text, variants);
  int result = -1;
  for (const std::string& v : variants) {
    text = v;
    result = Lookup(text, syllables, true, nullptr);
    if (result == -1) {
      // One replacement at one place is tried at a time, never two together. With "the" in the
      // list and "thc" not, the "c" row gives "the".
      for (const Confusion& c : Confusions()) {
        const std::string pat = c.pattern;
        for (size_t at = v.find(pat); at != std::string::npos && result == -1; at = v.find(pat, at + 1))
          for (const char* rep : c.replacements) {
            std::string t = v;
            t.replace(at, pat.size(), rep);
            result = Lookup(t, syllables, true, nullptr);
            if (result != -1) {
              text = t;
              break;
            }
          }
        if (result != -1) break;
      }
    }
    if (result != -1) break;
  }
  if (result >= 0) return result;
  // `text` now holds the variant that fitted, with its marks. If they cannot be resolved the
  // search ends here, and the original text is put back.
  if (result == -2) {
    const size_t f = text.find_first_of(kAllMarks);
    const int r = ResolveMarks(text, f == std::string::npos ? -1 : static_cast<int>(f), syllables,
                               IsMostlyCapitals(text));
    if (r >= 0 && r < WordCount()) return r;
  }
  text = orig;
  return -1;
}

void CWordDictionary::CorrectText(std::string& text) const {
  ReplaceAll(text, "''", "\"");
  int start = 0;
  for (;;) {
    int end = FindWordEnd(text, start);
    const std::string word = text.substr(start, end == -1 ? std::string::npos : end - start);
    const bool keep = IsNumber(word) || (word.find_first_of(kAllMarks) == std::string::npos &&
                                         Lookup(word, -1, false) != -1);
    if (!keep) {
      std::string w = word;
      if (LookupWithConfusions(w, -1) >= 0) {
        text.replace(start, word.size(), w);
        // The replacement may differ in length, so the separator's index is recomputed. When "bum
        // it" becomes "burn it", end moves from 3 to 4 and the next word starts at 5.
        if (end != -1) end = start + static_cast<int>(w.size());
      }
    }
    if (end == -1) break;
    start = end + 1;
    if (start >= static_cast<int>(text.size())) break;
  }
}

void CWordDictionary::CorrectLyricLine(CLyricLine& line, ITextProgress* progress) const {
  if (progress) progress->BeginSteps(1000);
  std::string& text = line.text;
  int start = 0;
  while (!text.empty()) {
    int end = FindWordEnd(text, start);
    const std::string raw = text.substr(start, end == -1 ? std::string::npos : end - start);
    const int n = static_cast<int>(raw.size());
    std::string word = raw;
    word.erase(std::remove(word.begin(), word.end(), '|'), word.end());
    // Each "|" adds a syllable: "hal|le|lu|jah" has 13 characters and 10 letters, hence 4
    // syllables.
    const int syllables = n - static_cast<int>(word.size()) + 1;
    // A word the list holds stays, also when it is sung on another count of syllables than
    // the list breaks it into (a whole word under one note): the count must not turn a right
    // word into another one ("minor" on one note into a one-syllable look-alike).
    const bool keep = word.empty() || (word.find_first_of(kAllMarks) == std::string::npos &&
                                       Lookup(word, -1, false) != -1);
    if (!keep) {
      const int g = LookupWithConfusions(word, syllables);
      if (g >= 0 && g < WordCount()) {
        // The list's letters and breaks in the case the line was read in (lookups ignore
        // case): a word read in capitals stays in capitals, and the first letter keeps the
        // case it was read in; the other letters are the list's.
        std::string rep = GetWord(g, true);
        const bool capitals = IsMostlyCapitals(word);
        const char first = word.empty() ? 0 : word[0];
        const bool firstIsLetter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        for (size_t i = 0, k = 0; i < rep.size(); ++i) {
          // Breaks do not advance k, so k == 0 means the first letter rather than the first
          // character.
          if (rep[i] == '|') continue;
          if (capitals) rep[i] = Upper(rep[i]);
          else if (k == 0 && firstIsLetter) rep[i] = first == Lower(first) ? Lower(rep[i]) : Upper(rep[i]);
          ++k;
        }
        text.replace(start, n, rep);
        if (end != -1) end = start + static_cast<int>(rep.size());
      }
    }
    if (end == -1) break;
    start = end + 1;
    // `start` may equal the text's length, so the index runs up to 1000. The length is the current
    // one, after any replacement.
    if (progress) progress->SetStepIndex(static_cast<int>(static_cast<long>(start) * 1000 / text.size()));
    if (start >= static_cast<int>(text.size())) break;
  }
  if (progress) progress->EndSteps();
}

CWordDictionaryHolder::CWordDictionaryHolder(std::string folder) : folder_(std::move(folder)) {}

const char* CWordDictionaryHolder::FileName(int slot) { return slot == 1 ? "ger.dic" : "en.dic"; }

// The pointer is used after the lock is released. That works because a loaded slot is never
// assigned again, so it stays valid as long as the holder lives.
const CWordDictionary* CWordDictionaryHolder::Get(int slot) {
  if (slot < 0 || slot > 1) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  CWordDictionary& d = slots_[slot];
  if (!d.IsLoaded()) {
    d = CWordDictionary();
    d.Load(folder_ + "/" + FileName(slot));
  }
  return d.IsLoaded() ? &d : nullptr;
}
