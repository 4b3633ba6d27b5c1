#include "files/musicxml/MusicFontWords.h"

#include <algorithm>

namespace {

struct Sign {
  char32_t code;
  int32_t jump;  // 0: a letter or sign without a jump of its own
  const char* name;
};

// The signs the score can show: the repeat signs of music fonts and of Unicode's musical
// symbols, and the letters of the dynamics.
constexpr Sign kSigns[] = {
    {0xE045, 12, "D.S."},   {0xE046, 11, "D.C."},   {0xE047, 6, "Segno"},   {0xE048, 8, "Coda"},
    {0xE049, 8, "Coda"},    {0xE04A, 6, "Segno"},   {0xE04B, 6, "Segno"},   {0x1D109, 11, "D.C."},
    {0x1D10A, 12, "D.S."},  {0x1D10B, 6, "Segno"},  {0x1D10C, 8, "Coda"},   {0xE520, 0, "p"},
    {0xE521, 0, "m"},       {0xE522, 0, "f"},       {0xE523, 0, "r"},       {0xE524, 0, "s"},
    {0xE525, 0, "z"},       {0xE526, 0, "n"},
};

const Sign* FindSign(char32_t code) {
  for (const Sign& sign : kSigns)
    if (sign.code == code) return &sign;
  return nullptr;
}

bool IsPrivateUse(char32_t code) {
  return (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
}

// The code point at `at` and its length in bytes; a byte that starts no well-formed
// sequence reads as itself, one byte long.
char32_t Decode(const std::string& s, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  length = 1;
  int follow = 0;
  char32_t code = lead;
  if (lead >= 0xC2 && lead <= 0xDF) follow = 1, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) follow = 2, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) follow = 3, code = lead & 0x07;
  else return lead;
  if (at + size_t(follow) >= s.size()) return lead;
  for (int i = 1; i <= follow; ++i) {
    const unsigned char c = byte(at + size_t(i));
    if ((c & 0xC0) != 0x80) return lead;
    code = (code << 6) | (c & 0x3F);
  }
  length = size_t(follow) + 1;
  return code;
}

bool IsSpace(char32_t code) { return code == ' ' || code == '\t' || code == '\r' || code == '\n'; }

}  // namespace

MusicFontWords ReadMusicFontWords(const std::string& utf8) {
  MusicFontWords out;
  std::vector<int32_t> jumps;
  bool onlyJumps = true;
  for (size_t at = 0, length = 1; at < utf8.size(); at += length) {
    const char32_t code = Decode(utf8, at, length);
    const Sign* sign = FindSign(code);
    if (sign && sign->jump) {
      if (std::find(jumps.begin(), jumps.end(), sign->jump) == jumps.end()) jumps.push_back(sign->jump);
    } else if (!IsSpace(code)) {
      onlyJumps = false;
    }
    if (sign) {
      out.text += sign->name;
      out.named = true;
    } else if (IsPrivateUse(code)) {
      out.dropped = true;
    } else {
      out.text.append(utf8, at, length);
    }
  }
  if (out.dropped) {
    // The spaces that stood by a character left out are not doubled, nor left at the ends.
    std::string text;
    for (char ch : out.text)
      if (ch != ' ' || (!text.empty() && text.back() != ' ')) text += ch;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.text = std::move(text);
  }
  if (onlyJumps && !jumps.empty()) {
    out.jumps = std::move(jumps);
    out.text.clear();
    out.named = out.dropped = false;
  }
  return out;
}
