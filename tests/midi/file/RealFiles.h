#pragma once
// Real MIDI files and an independent decoder for the reader's tests.
#include <filesystem>
#include <string>
#include <vector>

namespace cant::test {

// Runs a shell command and returns what it printed.
std::string RunCommand(const std::string& command);
bool HaveTool(const char* name);
// midicsv's reading of the file: note-ons with a velocity per track (its tracks count from 1).
std::vector<int> MidicsvNotesPerTrack(const std::filesystem::path& path, int tracks);
// The songs of the openttd-openmsx package; empty when it is not installed.
std::vector<std::filesystem::path> OpenmsxFiles();

}  // namespace cant::test
