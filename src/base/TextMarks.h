#pragma once
// The marks text recognition leaves where it could not read a character: "*", "@", "^",
// "$" and "~". Recognition rewrites them before a text reaches a score; the score's lyric
// pass does the same for the syllables of recognised lyrics.
#include <algorithm>
#include <string>

namespace cant_text_marks_detail {
inline void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}
}  // namespace cant_text_marks_detail

inline bool IsTextMark(char c) { return c == '*' || c == '@' || c == '^' || c == '$' || c == '~'; }

// toSpaces: a run of one to four marks becomes one space (texts); otherwise every mark is
// removed (syllables). "$" is a mark like the others: an unread descender must not reach a
// score as "$".
inline void ConvertTextMarks(std::string& text, bool toSpaces) {
  using cant_text_marks_detail::ReplaceAll;
  if (toSpaces) {
    for (const char* m : {"~", "@", "^", "$"}) ReplaceAll(text, m, "*");
    ReplaceAll(text, "***", "*");
    ReplaceAll(text, "**", "*");
    ReplaceAll(text, "*", " ");
  } else {
    text.erase(std::remove_if(text.begin(), text.end(), IsTextMark), text.end());
  }
}
