// Playback harness: plays a MIDI file or a score offline through the product's playback
// classes and writes the timed message capture and a WAV file of the built-in synthesiser.
//   cant_play_offline [--output NAME] [--plugin PATH]... song.mid|score.ruz out.wav capture.txt
// --output plays through the output port of that name alone (the built-in synthesiser by
// default); --plugin adds a VST 2 plug-in to the chain of the "VST plugins" output (the
// instrument first, then its effects), whose sound the WAV file then holds.
#include <QCoreApplication>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "OfflinePlayer.h"
#include "ScoreLoading.h"
#include "midi/file/MidiFileReader.h"

namespace {

bool EndsWith(const std::string& s, const char* tail) {
  const std::string t(tail);
  if (s.size() < t.size()) return false;
  std::string end = s.substr(s.size() - t.size());
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == t;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  cant::bench::OfflineOutput output;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--output" || a == "--plugin") && i + 1 < argc) {
      (a == "--output" ? output.portName : output.plugins.emplace_back()) = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3) {
    std::fprintf(stderr, "usage: %s [--output NAME] [--plugin PATH]... song.mid out.wav capture.txt\n", argv[0]);
    return 2;
  }
  const std::string path = rest[0];
  const bool isScore = EndsWith(path, ".ruz");
  if (!isScore && !EndsWith(path, ".mid") && !EndsWith(path, ".midi")) {
    std::fprintf(stderr, "%s: give a MIDI file (.mid) or a score (.ruz)\n", argv[0]);
    return 2;
  }
  // The score's staves own the instruments the song's events name: it is freed last.
  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(true, output);
  if (!player.SelectOutput()) {
    std::fprintf(stderr, "%s: no output named \"%s\"; the outputs are:\n", argv[0], output.portName.c_str());
    for (const CMidiDeviceEntry& e : player.devices->GetOutputs()) std::fprintf(stderr, "  %s\n", e.GetName().c_str());
    return 1;
  }
  if (isScore) {
    score = cant::bench::LoadScoreInto(path, player.song.get());
    if (!score) {
      std::fprintf(stderr, "%s: the score file could not be read\n", path.c_str());
      return 1;
    }
  } else {
    CMidiFileReader reader(path);
    if (!reader.ReadFile(player.song.get())) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), reader.GetOpenErrorReason().c_str());
      return 1;
    }
  }
  const double seconds = player.Play(rest[1]);
  if (!player.WriteCapture(rest[2])) {
    std::fprintf(stderr, "cannot write %s\n", rest[2].c_str());
    return 1;
  }
  size_t noteOns = 0;
  for (const auto& e : player.capture->Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F)) ++noteOns;
  std::printf("%s: %.2f s, %zu messages, %zu note-ons\n", path.c_str(), seconds, player.capture->Entries().size(), noteOns);
  if (score) player.song->AttachScore(nullptr);
  return 0;
}
