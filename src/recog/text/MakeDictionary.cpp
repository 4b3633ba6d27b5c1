// Build-time generator of a word-list file: every word of a system word list that has a
// Windows-1252 form, with its syllable breaks ("|") from a hyphenation pattern file (one letter
// allowed at either end), overridden by a list of lyric words with their breaks.
//   cant_make_dictionary WORDS PATTERNS EXCEPTIONS OUT
#include <hyphen.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "recog/text/WordDictionary.h"

namespace {
std::string LowerCp1252(std::string s) {
  for (char& ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = static_cast<char>(c + 0x20);
  }
  return s;
}

// The breaks of one word (Windows-1252) as "|" marks, or the word itself.
std::string Hyphenate(HyphenDict* dict, bool utf8, const std::string& word) {
  std::string probe = LowerCp1252(word);
  if (utf8) {
    for (unsigned char c : probe)
      if (c >= 0x80) return word;  // byte positions would not be letter positions
  } else {
    for (unsigned char c : probe)
      if (c >= 0x80 && c < 0xA0) return word;  // no ISO 8859-1 form
  }
  std::vector<char> hyphens(probe.size() + 5, 0);
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  std::vector<char> hword(probe.size() * 3 + 10, 0);
  if (hnj_hyphen_hyphenate3(dict, probe.c_str(), static_cast<int>(probe.size()), hyphens.data(),
                            hword.data(), &rep, &pos, &cut, 1, 1, 1, 1) != 0)
    return word;
  if (rep) {
    for (size_t i = 0; i < probe.size(); ++i) std::free(rep[i]);
    std::free(rep);
    std::free(pos);
    std::free(cut);
    return word;  // non-standard breaks change the spelling: keep the word whole
  }
  std::string out;
  for (size_t i = 0; i < word.size(); ++i) {
    out += word[i];
    if (i + 1 < word.size() && (hyphens[i] & 1)) out += '|';
  }
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: cant_make_dictionary WORDS PATTERNS EXCEPTIONS OUT\n";
    return 2;
  }
  HyphenDict* dict = hnj_hyphen_load(argv[2]);
  if (!dict) {
    std::cerr << "cannot load hyphenation patterns " << argv[2] << "\n";
    return 1;
  }
  bool utf8 = false;
  {
    std::ifstream p(argv[2]);
    std::string first;
    std::getline(p, first);
    utf8 = first.rfind("UTF-8", 0) == 0;
  }
  std::map<std::string, std::string> exceptions;  // plain word -> word with breaks
  {
    std::ifstream ex(argv[3]);
    std::string line;
    while (std::getline(ex, line)) {
      if (line.empty() || line[0] == '#') continue;
      bool ok = false;
      const std::string w = Utf8ToWindows1252(line, &ok);
      if (!ok || w.empty()) continue;
      std::string plain;
      for (char c : w)
        if (c != '|') plain += c;
      exceptions[plain] = w;
    }
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[4], std::ios::binary);
  std::string line;
  long words = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.find_first_of(" \t|") != std::string::npos) continue;
    bool ok = false;
    const std::string w = Utf8ToWindows1252(line, &ok);
    if (!ok || w.empty()) continue;  // characters outside Windows-1252
    auto e = exceptions.find(w);
    const std::string h = e != exceptions.end() ? e->second : Hyphenate(dict, utf8, w);
    if (e != exceptions.end()) exceptions.erase(e);
    out << Windows1252ToUtf8(h) << '\n';
    ++words;
  }
  for (const auto& [plain, h] : exceptions) {
    out << Windows1252ToUtf8(h) << '\n';
    ++words;
  }
  hnj_hyphen_free(dict);
  if (!out) {
    std::cerr << "cannot write " << argv[4] << "\n";
    return 1;
  }
  std::cout << argv[4] << ": " << words << " words\n";
  return 0;
}
