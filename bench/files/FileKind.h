#pragma once
// What kind of file the measuring tools are given, told by its first bytes, not by its name.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "files/musicxml/MusicXmlImporter.h"

namespace bench_files {

enum class Kind { MusicXml, Niff, Midi, Score };

inline Kind KindOf(const std::string& path) {
  char head[12] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  if (in.gcount() >= 12 && (std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "RIFF", 4) == 0) &&
      std::memcmp(head + 8, "NIFF", 4) == 0)
    return Kind::Niff;
  // A NIFF file cut inside its 12-byte header: the NIFF reader says so.
  if (in.gcount() >= 2 && in.gcount() < 12 && std::memcmp(head, "RIFX", std::min<size_t>(4, size_t(in.gcount()))) == 0)
    return Kind::Niff;
  if (in.gcount() >= 4 && std::memcmp(head, "MThd", 4) == 0) return Kind::Midi;
  if (in.gcount() >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0) return Kind::Midi;
  // A ZIP archive is compressed MusicXML: the importer says it is not read.
  if (MusicXmlImporter::IsCompressedMusicXml(head, size_t(in.gcount()))) return Kind::MusicXml;
  // Score files start with their magic "RUZ" or an older one; XML starts with text.
  const auto* bytes = reinterpret_cast<const unsigned char*>(head);
  if (in.gcount() >= 4 && bytes[0] != '<' && bytes[0] != 0xEF && bytes[0] != ' ' && bytes[0] != '\n' &&
      bytes[0] != '\r' && bytes[0] != '\t' && bytes[0] != 0xFE && bytes[0] != 0xFF)
    return Kind::Score;
  return Kind::MusicXml;
}

}  // namespace bench_files
