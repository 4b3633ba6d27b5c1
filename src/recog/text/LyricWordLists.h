#pragma once
// The program's word lists (English "en.dic" and German "ger.dic" of the data folder) as the
// MIDI conversion asks them for the words of bare sung syllables.
#include <string>

// Installs the lists of `folder` for the conversion (SetLyricWordLists); each is loaded when
// first asked. Installing again changes nothing.
void InstallLyricWordLists(const std::string& folder);
