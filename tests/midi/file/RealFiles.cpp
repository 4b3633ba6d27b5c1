/*
 * Runs command-line tools through the shell and turns their text into values the tests can
 * compare. RunCommand captures a command's standard output, and the other functions work on that
 * text: HaveTool asks only whether there is some, the two midicsv readers scan its comma-separated
 * lines, and OpenmsxFiles filters a package's file list. A command that cannot start gives an
 * empty text, so callers see zero counts or empty lists, not an error.
 */
#include "RealFiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <sstream>

namespace fs = std::filesystem;

namespace cant::test {

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

bool HaveTool(const char* name) { return !RunCommand(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// midicsv's reading of the file: note-ons with a velocity per track (its tracks count from 1).
std::vector<int> MidicsvNotesPerTrack(const fs::path& path, int tracks) {
  std::vector<int> counts(static_cast<size_t>(tracks), 0);
  std::istringstream lines(RunCommand("midicsv '" + path.string() + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    int track = 0, time = 0, channel = 0, key = 0, velocity = 0;
    // The literal Note_on_c ends the scan after two fields on other events, so a count of 5 means
    // a complete note-on.
    if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &track, &time, &channel, &key, &velocity) == 5 &&
        velocity > 0 && track >= 1 && track <= tracks)
      ++counts[static_cast<size_t>(track - 1)];
  }
  return counts;
}

std::vector<std::vector<CsvNote>> MidicsvNotes(const fs::path& path) {
  std::vector<std::vector<CsvNote>> tracks;
  std::map<std::tuple<int, int, int>, std::vector<CsvNote>> open;  // track, channel, key
  std::istringstream lines(RunCommand("midicsv '" + path.string() + "'"));
  std::string line;
  char kind[32];
  while (std::getline(lines, line)) {
    int track = 0, time = 0, channel = 0, key = 0, velocity = 0;
    // Lines without a word as third field are skipped, as is track 0, which midicsv uses for lines
    // about the whole file.
    if (std::sscanf(line.c_str(), "%d, %d, %31[A-Za-z_]", &track, &time, kind) != 3 || track < 1) continue;
    const std::string k = kind;
    // Done before the event's kind is looked at, so a track without notes still gets its empty
    // list.
    if (tracks.size() < static_cast<size_t>(track)) tracks.resize(static_cast<size_t>(track));
    auto& notes = tracks[static_cast<size_t>(track - 1)];
    if (k == "Note_on_c" || k == "Note_off_c") {
      if (std::sscanf(line.c_str(), "%d, %d, %31[A-Za-z_], %d, %d, %d", &track, &time, kind, &channel, &key,
                      &velocity) != 6)
        continue;
      auto& list = open[{track, channel, key}];
      if (k == "Note_on_c" && velocity > 0) {
        list.push_back({time, channel, key, 0});
      } else if (!list.empty()) {
        // With note-ons of one key at 0 and 10 and note-offs at 20 and 30, the first note-off
        // takes the note of 10 (length 10), the second the note of 0 (length 30).
        CsvNote n = list.back();
        list.pop_back();
        n.length = time - n.time;
        notes.push_back(n);
      }
    } else if (k == "End_track") {
      for (auto& [at, list] : open) {
        if (std::get<0>(at) != track) continue;
        for (CsvNote n : list) {
          n.length = time - n.time;
          notes.push_back(n);
        }
        list.clear();
      }
    }
  }
  // Notes were added in the order they closed; sorting by start makes the lists comparable.
  for (auto& notes : tracks) std::sort(notes.begin(), notes.end());
  return tracks;
}

std::vector<fs::path> OpenmsxFiles() {
  std::vector<fs::path> files;
  std::istringstream lines(RunCommand("dpkg -L openttd-openmsx 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line))
    if (line.size() > 4 && line.compare(line.size() - 4, 4, ".mid") == 0) files.emplace_back(line);
  return files;
}

}  // namespace cant::test
