// cant-print-collisions: prints files through the program's own print path to PDF and counts,
// on the pages as printed, the objects that run into a neighbouring staff, a neighbouring
// staff's marks or a text block, by kind (PrintCheck.h says how). One row per file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>

#include "PrintCheck.h"
#include "ProgramScore.h"

namespace {

constexpr const char* kUsage =
    "usage: cant-print-collisions [--help] [--header] [--voices N] [--dpi D] [--list] [--png DIR] FILE...\n"
    "\n"
    "Opens each FILE as the program opens it (a score file, MusicXML or NIFF; a MIDI file is\n"
    "converted with the conversion dialog's defaults and N voices, 1 unless given), prints it\n"
    "through the program's print path to PDF, renders the pages at D dots an inch (100 unless\n"
    "given) and prints one tab-separated row: the file, the voices (MIDI), the pages, the\n"
    "collisions of each kind and in all, the pixels the prints disagree on (per 10,000 inked\n"
    "pixels) and the seconds taken. --header prints the column names first; --list adds each\n"
    "collision (page, kind, staff, place in mm, what it ran into); --png DIR writes each page\n"
    "as printed to DIR/NAME-pN.png, the staves' boxes in blue and the collisions framed in red.\n";

// The slash is cut off before the dot is looked for, so a dot in a folder name does no harm. Only
// the last extension goes: "in.put/song.v2.mid" gives "song.v2".
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Opens one file, has CheckPrintedPages print and measure it, and writes its row; returns 1 when
// either step fails, else 0, however many collisions were found. A failed row keeps the first two
// columns and gives the reason in place of the page count.
int Check(IPropertiesOwner& app, const std::string& path, int voices, int dpi, bool list, const std::string& pngDir) {
  const auto start = std::chrono::steady_clock::now();
  const bool midi = bench_files::IsMidiFileName(path);
  // The dash keeps the column filled for files the voice count does not apply to.
  const std::string voiceText = midi ? std::to_string(voices) : "-";
  bench_files::ProgramScore opened;
  if (!(midi ? bench_files::ConvertAsTheProgram(path, voices, opened) : bench_files::OpenAsTheProgram(path, opened))) {
    std::printf("%s\t%s\tnot opened: %s\n", path.c_str(), voiceText.c_str(), opened.error.c_str());
    // Flushed file by file, so finished rows show at once even when the output goes to a pipe.
    std::fflush(stdout);
    return 1;
  }
  print_check::Options options;
  options.dpi = dpi;
  // For a MIDI file the set stays empty, so no text is taken for a credit by its wording.
  if (!midi) options.creditTexts = print_check::MusicXmlCreditTexts(path);
  // The voice count goes into the name, so pages of one MIDI file converted with 1 and with 2
  // voices stand side by side as "-v1" and "-v2".
  if (!pngDir.empty()) options.pngPrefix = pngDir + "/" + BaseName(path) + (midi ? "-v" + voiceText : "");
  print_check::Result result;
  std::string error;
  if (!print_check::CheckPrintedPages(*opened.score, app, options, result, error)) {
    std::printf("%s\t%s\tnot checked: %s\n", path.c_str(), voiceText.c_str(), error.c_str());
    std::fflush(stdout);
    return 1;
  }
  // Covers opening or converting as well as the check.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\t%s\t%d", path.c_str(), voiceText.c_str(), result.pages);
  for (int k = 0; k < print_check::kKindCount; ++k) std::printf("\t%d", result.byKind[size_t(k)]);
  // 25 disagreeing pixels among 50,000 inked ones print as 5.0; pages without ink print 0.0
  // instead of dividing by zero.
  std::printf("\t%d\t%.1f\t%.1f\n", result.total, result.ink ? 10000.0 * double(result.disagree) / double(result.ink) : 0.0,
              seconds);
  // These lines start with a tab, so their first column is empty and a reader can tell them from
  // file rows.
  if (list)
    for (const print_check::Collision& c : result.collisions)
      std::printf("\tpage %d\t%s\tstaff %d\tat %.1f,%.1f mm, %.1f x %.1f mm\t%s\n", c.page,
                  print_check::KindName(c.kind), c.staff, c.x, c.y, c.width, c.height, c.what.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int voices = 1, dpi = 100;
  bool header = false, list = false;
  std::string pngDir;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--voices" && i + 1 < argc) voices = std::atoi(argv[++i]);
    else if (a == "--dpi" && i + 1 < argc) dpi = std::atoi(argv[++i]);
    else if (a == "--png" && i + 1 < argc) pngDir = argv[++i];
    else if (a == "--header") header = true;
    else if (a == "--list") list = true;
    else files.push_back(a);
  }
  // atoi gives 0 for text that is no number, so "--dpi abc" ends here too. --header alone is
  // allowed without files.
  if ((files.empty() && !header) || voices < 1 || voices > 4 || dpi < 20 || dpi > 1200) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (header) {
    std::printf("file\tvoices\tpages");
    // Same loop as the row in Check, so a kind added before kKindCount gets its heading and its
    // count in the same place.
    for (int k = 0; k < print_check::kKindCount; ++k) std::printf("\t%s", print_check::KindName(k));
    std::printf("\tcollisions\tdisagreeing ink\tseconds\n");
  }
  // Must come before QApplication is constructed, which picks the platform plugin; offscreen needs
  // no display. A value the caller has set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApp(argc, argv);
  IPropertiesOwner app;
  bench_files::SetUpAsTheProgram(app);
  int failures = 0;
  // One failing file does not stop the rest; the exit status is 1 if at least one failed.
  for (const std::string& file : files) failures += Check(app, file, voices, dpi, list, pngDir);
  return failures ? 1 : 0;
}
