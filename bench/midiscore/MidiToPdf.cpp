// One MIDI file converted with the conversion dialog's defaults and printed to a PDF file the
// way the program's Save as PDF prints a score (its print path, at the printer's resolution),
// to look at converted scores as a musician would. A MusicXML (.xml) or NIFF (.nif) file is
// imported instead, as File > Open imports it.
//
//   midi_to_pdf IN.mid|IN.xml|IN.nif OUT.pdf [--voices N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QPrinter>

#include "base/ProgressJob.h"
#include "render/Paginate.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Score.h"
#include "view/print/ScorePrint.h"
#include "GeneratedSong.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: midi_to_pdf IN.mid OUT.pdf [--voices N]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int voices = 1;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--voices") voices = std::atoi(argv[i + 1]);
  midiscore_bench::Conversion c;
  const std::string in = argv[1];
  const bool xml = in.size() > 4 && in.compare(in.size() - 4, 4, ".xml") == 0;
  const bool niff = in.size() > 4 && in.compare(in.size() - 4, 4, ".nif") == 0;
  if (xml || niff) {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallPagination();
    InstallSpanningStaffServices();
    g_runJobsInline = true;
    std::string cause;
    if (!(xml ? c.score->ImportMusicXml(&c.document, in, &cause) : c.score->ImportNiff(&c.document, in, &cause))) {
      std::fprintf(stderr, "%s: not imported (%s)\n", argv[1], cause.c_str());
      return 1;
    }
  } else if (!midiscore_bench::ConvertMidiFile(argv[1], voices, c)) {
    return 1;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromLocal8Bit(argv[2]));
  cant::view::MatchPrinterPage(c.score.get(), printer);
  const int pages = cant::view::ScorePrintPageCount(c.score.get());
  if (!cant::view::PrintScorePages(c.score.get(), printer, 1, pages)) {
    std::fprintf(stderr, "%s: not printed\n", argv[2]);
    return 1;
  }
  std::printf("%s: %d pages\n", argv[2], pages);
  return 0;
}
