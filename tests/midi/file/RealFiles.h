#pragma once
// Real MIDI files and an independent decoder for the reader's tests.
#include <compare>
#include <filesystem>
#include <string>
#include <vector>

namespace cant::test {

// Runs a shell command and returns what it printed.
std::string RunCommand(const std::string& command);
bool HaveTool(const char* name);
// midicsv's reading of the file: note-ons with a velocity per track (its tracks count from 1).
std::vector<int> MidicsvNotesPerTrack(const std::filesystem::path& path, int tracks);
// A sounding note as midicsv's event list gives it: a note-off (or note-on of velocity 0)
// closes the latest open note of its channel and key in its own track; notes left open
// end at their track's End of Track.
struct CsvNote {
  int time = 0;
  int channel = 0;
  int key = 0;
  int length = 0;
  bool operator<(const CsvNote& o) const {
    return time != o.time ? time < o.time : key != o.key ? key < o.key : channel != o.channel ? channel < o.channel : length < o.length;
  }
  bool operator==(const CsvNote& o) const = default;
};
// Per track (midicsv's tracks count from 1; index 0 is its track 1), sorted.
std::vector<std::vector<CsvNote>> MidicsvNotes(const std::filesystem::path& path);
// The songs of the openttd-openmsx package; empty when it is not installed.
std::vector<std::filesystem::path> OpenmsxFiles();

}  // namespace cant::test
