// Playback harness: plays a MIDI file offline through the product's playback classes and
// writes the timed message capture and a WAV file of the built-in synthesiser.
//   cant_play_offline song.mid out.wav capture.txt
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "OfflinePlayer.h"
#include "midi/file/MidiFileReader.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s song.mid out.wav capture.txt\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  if (path.size() < 4 || (path.substr(path.size() - 4) != ".mid" && path.substr(path.size() - 4) != ".MID")) {
    // Score files play once the score is turned into its MIDI form (the score-to-MIDI
    // bridge); until then only MIDI files are taken.
    std::fprintf(stderr, "%s: only MIDI files (.mid) can be played here\n", argv[0]);
    return 2;
  }
  cant::bench::OfflinePlayer player(true);
  CMidiFileReader reader(path);
  if (!reader.ReadFile(player.song.get())) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reader.GetOpenErrorMessage().c_str());
    return 1;
  }
  const double seconds = player.Play(argv[2]);
  if (!player.WriteCapture(argv[3])) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  size_t noteOns = 0;
  for (const auto& e : player.capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F)) ++noteOns;
  std::printf("%s: %.2f s, %zu messages, %zu note-ons\n", path.c_str(), seconds, player.capture->Entries().size(), noteOns);
  return 0;
}
