#pragma once
// The program's command line: "-r" (recognise), "-s" (acquire), any number of files to
// open, and the two informational options "--help" and "--version", which print to
// standard output and end the program before any window exists.
#include <string>
#include <vector>

struct CommandLine {
  bool help = false;
  bool version = false;
  // An option the program does not know ("--frobnicate"); reported with the usage.
  std::string unknownOption;
  // "-r", "-s" or file paths, in the order given.
  std::vector<std::string> items;
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The texts printed for "--help" and "--version".
std::string UsageText();
std::string VersionText();
// The program's version ("0.1.0").
const char* ProgramVersion();
