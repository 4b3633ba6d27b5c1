#include "recog/text/WordDictionary.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {
constexpr const char* kAllMarks = "*@^$~";
constexpr const char* kWildMarks = "*@^$";

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsWild(char c) { return std::strchr(kWildMarks, c) != nullptr && c != 0; }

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

std::string Utf8ToWindows1252(const std::string& s, bool* ok) {
  std::string out;
  bool good = true;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { good = false; break; }
    if (i + len > s.size()) { good = false; break; }
    for (int k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) { good = false; break; }
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!good) break;
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    int byte = -1;
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] && kHigh[k] == cp) byte = 0x80 + k;
    if (byte < 0) { good = false; break; }
    out += static_cast<char>(byte);
  }
  if (ok) *ok = good;
  return good ? out : std::string();
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    char32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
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

void IntersectSorted(std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  size_t i = 0;
  for (int v : b) {
    while (i < a.size() && a[i] < v) ++i;
    if (i < a.size() && a[i] == v) out.push_back(a[i++]);
  }
  a.swap(out);
}

bool IsMostlyCapitals(const std::string& t) {
  int small = 0, caps = 0;
  for (char c : t) {
    if (c >= 'a' && c <= 'z') ++small;
    else if (c >= 'A' && c <= 'Z') ++caps;
  }
  return small == 0 || small < caps;
}

bool IsNumber(const std::string& t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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

void ConvertTextMarks(std::string& text, bool toSpaces) {
  if (toSpaces) {
    // "$" is a mark like the others: an unread descender must not reach the score as "$".
    for (const char* m : {"~", "@", "^", "$"}) ReplaceAll(text, m, "*");
    ReplaceAll(text, "***", "*");
    ReplaceAll(text, "**", "*");
    ReplaceAll(text, "*", " ");
  } else {
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) { return c == '~' || c == '@' || c == '^' || c == '*' || c == '$'; }),
               text.end());
  }
}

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

bool CWordDictionary::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  ReadWords(in);
  return loaded_;
}

void CWordDictionary::ReadWords(std::istream& in) {
  if (!in.good()) return;
  std::string token;
  while (in >> token) {
    bool ok = false;
    const std::string w = Utf8ToWindows1252(token, &ok);
    if (ok) AddWord(w);
  }
  loaded_ = true;
}

int CWordDictionary::AddWord(const std::string& w) {
  const int n = static_cast<int>(w.size());
  if (n == 0) return 0;
  const int bars = static_cast<int>(std::count(w.begin(), w.end(), '|'));
  const int letters = n - bars, syllables = bars + 1;
  const int index = static_cast<int>(hyphenated_.size());
  if (static_cast<int>(byLength_.size()) < letters + 1) byLength_.resize(letters + 1);
  if (static_cast<int>(bySyllables_.size()) < syllables + 1) bySyllables_.resize(syllables + 1);
  bySyllables_[syllables].push_back(index);
  int p = 0;
  std::string plain;
  for (char ch : w) {
    if (ch == '|') continue;
    auto& lists = byLength_[letters][Lower(ch)];
    if (static_cast<int>(lists.size()) < p + 1) lists.resize(p + 1);
    lists[p].push_back(index);
    plain += ch;
    ++p;
  }
  hyphenated_.push_back(w);
  plain_.push_back(plain);
  return n;
}

std::string CWordDictionary::GetWord(int index, bool hyphenated) const {
  if (index < 0 || index >= WordCount()) return std::string();
  return hyphenated ? hyphenated_[index] : plain_[index];
}

int CWordDictionary::Lookup(const std::string& pattern, int syllables, bool allowMarks,
                            std::vector<int>* matches) const {
  if (pattern.empty()) return WordCount();
  if (pattern.find_first_of(kAllMarks) != std::string::npos && !allowMarks) return -1;
  const int L = static_cast<int>(pattern.size());
  if (L >= static_cast<int>(byLength_.size())) return -1;
  const auto& byLetter = byLength_[L];
  auto listFor = [&](char c, int p) -> const std::vector<int>* {
    auto it = byLetter.find(Lower(c));
    if (it == byLetter.end() || static_cast<int>(it->second.size()) <= p) return nullptr;
    return &it->second[p];
  };
  bool markSeen = false;
  std::vector<int> cand;
  int p = 0;
  if (syllables >= 1) {
    if (syllables >= static_cast<int>(bySyllables_.size())) return -1;
    cand = bySyllables_[syllables];
  } else {
    while (p < L && IsWild(pattern[p])) {
      markSeen = true;
      ++p;
    }
    if (p == L) return -1;
    const std::vector<int>* list = listFor(pattern[p], p);
    if (!list) return -1;
    cand = *list;
    ++p;
  }
  for (; p < L; ++p) {
    if (IsWild(pattern[p])) {
      markSeen = true;
      continue;
    }
    const std::vector<int>* list = listFor(pattern[p], p);
    if (!list) return -1;
    IntersectSorted(cand, *list);
    if (cand.empty()) return -1;
  }
  if (cand.empty()) return -1;
  if (matches) *matches = cand;
  if (markSeen) return -2;
  return cand.front();
}

int CWordDictionary::ExactLookup(const std::string& text, int syllables) const {
  const int r = Lookup(text, syllables, true, nullptr);
  return r == -2 ? -1 : r;
}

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
  if (!otherMark(text)) {
    std::vector<int> matches;
    if (Lookup(text, syllables, true, &matches) != -2) return -1;
    if (matches.size() == 1) {
      const std::string& word = plain_[matches[0]];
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
    const int syllables = n - static_cast<int>(word.size()) + 1;
    const bool keep = word.empty() || (word.find_first_of(kAllMarks) == std::string::npos &&
                                       Lookup(word, syllables, false) != -1);
    if (!keep) {
      const int g = LookupWithConfusions(word, syllables);
      if (g >= 0 && g < WordCount()) {
        const std::string rep = GetWord(g, true);
        text.replace(start, n, rep);
        if (end != -1) end = start + static_cast<int>(rep.size());
      }
    }
    if (end == -1) break;
    start = end + 1;
    if (progress) progress->SetStepIndex(static_cast<int>(static_cast<long>(start) * 1000 / text.size()));
    if (start >= static_cast<int>(text.size())) break;
  }
  if (progress) progress->EndSteps();
}

CWordDictionaryHolder::CWordDictionaryHolder(std::string folder) : folder_(std::move(folder)) {}

const char* CWordDictionaryHolder::FileName(int slot) { return slot == 1 ? "ger.dic" : "en.dic"; }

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
