#pragma once
// Words of a direction written with a music font's characters (the private-use code points
// of music fonts, or the musical symbols of Unicode): the text fonts draw nothing for them.
// Words made only of signs the score has a jump mark for become those marks; in other words
// the known signs are written out and the rest is left out.
#include <cstdint>
#include <string>
#include <vector>

struct MusicFontWords {
  // Jump kinds (6 segno, 8 coda, 11 D.C., 12 D.S.) when the words hold nothing but such
  // signs and spaces; empty otherwise.
  std::vector<int32_t> jumps;
  // The words as text when they are not jumps: signs written out by name, other
  // music-font characters left out.
  std::string text;
  bool named = false;    // a sign was written out by its name
  bool dropped = false;  // a music-font character was left out
};

MusicFontWords ReadMusicFontWords(const std::string& utf8);
