/*
 * Sorts the arguments into the two informational options, the first unknown option and the items
 * to open, and supplies the usage and version texts. Nothing is printed or opened here.
 */
#include "app/shell/CommandLine.h"

#ifndef CANTORELLE_VERSION
// Used when the build defines no version.
#define CANTORELLE_VERSION "0.0.0"
#endif

// Only words before the first "--" can be options. For "-r -- --help" the items are "-r" and
// "--help", and help stays false. A second "--" is an item too.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i] ? argv[i] : "";
    // Empty and null arguments are dropped, so no item is ever an empty path.
    if (a.empty()) continue;
    if (!optionsEnded) {
      if (a == "--") {
        optionsEnded = true;
        continue;
      }
      if (a == "--help" || a == "-h") {
        cl.help = true;
        continue;
      }
      if (a == "--version" || a == "-v") {
        cl.version = true;
        continue;
      }
      // "-r" and "-s" are the program's own switches; any other word that starts with
      // "--" is an option we do not have. A single dash is left to be a file name.
      if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
        // Only the first unknown option is kept; parsing goes on after it.
        if (cl.unknownOption.empty()) cl.unknownOption = a;
        continue;
      }
    }
    cl.items.push_back(a);
  }
  return cl;
}

std::string UsageText() {
  return "Usage: cantorelle [options] [file ...]\n"
         "\n"
         "Reads printed sheet music, recognises it into a score, and edits, plays and saves it.\n"
         "\n"
         "  file ...      open each file: scores (.ruz), MIDI (.mid .midi .rmi), NIFF (.nif),\n"
         "                MusicXML (.xml) and page images (.tif .tiff .bmp .pdf)\n"
         "  -r            recognise the pages waiting in the scan queue\n"
         "  -s            acquire pages from the scanner\n"
         "  -h, --help    show this text and end\n"
         "  -v, --version show the version and end\n"
         "\n"
         "When Cantorelle already runs, the files are handed to it and this start ends.\n"
         "Settings: $XDG_CONFIG_HOME/Cantorelle/Cantorelle.ini (CANTORELLE_PROFILE names another file).\n";
}

std::string VersionText() { return std::string("Cantorelle ") + CANTORELLE_VERSION + "\n"; }

const char* ProgramVersion() { return CANTORELLE_VERSION; }
