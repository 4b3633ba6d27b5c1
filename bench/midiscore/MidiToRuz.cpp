// One MIDI file into one score file, the whole road a user takes through File > Open with the
// conversion dialog's defaults: the file read, prepared and converted (sixteenths, note ends
// rounded to the nearest, rests divided at beats, a single-track song split by channel, one
// voice unless asked, three bar columns a line), the score laid
// out on its pages and written. Used to time the whole process beside other programs.
//
//   midi_to_ruz IN.mid OUT.ruz [--voices N]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QGuiApplication>

#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "score/tree/Score.h"
#include "GeneratedSong.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: midi_to_ruz IN.mid OUT.ruz [--voices N]\n");
    return 2;
  }
  // Laying out lyrics and texts measures them in real fonts, which needs a GUI application;
  // no window is shown, so any machine can run it without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int voices = 1;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--voices") voices = std::atoi(argv[i + 1]);
  midiscore_bench::Conversion c;
  if (!midiscore_bench::ConvertMidiFile(argv[1], voices, c)) return 1;
  // Saved as File > Save saves it, with the message a refused save shows.
  std::string message;
  if (!SaveScoreFile(*c.score, argv[2], &message)) {
    std::fprintf(stderr, "%s: not written: %s\n", argv[2], message.c_str());
    return 1;
  }
  return 0;
}
