#include "files/musicxml/MusicXmlMarks.h"

namespace {
IMusicXmlMarks g_none;
IMusicXmlMarks* g_marks = nullptr;

std::string Cut(const std::string& text, size_t size) { return text.substr(0, std::min<size_t>(size - 1, 9)); }
}  // namespace

IMusicXmlMarks& GetMusicXmlMarks() { return g_marks ? *g_marks : g_none; }
void SetMusicXmlMarks(IMusicXmlMarks* marks) { g_marks = marks; }

std::string NormalizeChordQuality(const std::string& text) {
  if (text == "ma" || text == "M" || text == "maj") return "maj";
  if (text == "mi" || text == "min" || text == "m") return "min";
  return text;
}

void ImportedGuitarChord::SetQuality(const std::string& text) { quality = Cut(NormalizeChordQuality(text), 4); }
void ImportedGuitarChord::SetExtension(const std::string& text) { extension = Cut(text, 6); }
void ImportedGuitarChord::SetSuffix(const std::string& text) { suffix = Cut(text, 10); }

std::string ChordStepName(uint8_t code) {
  static const char kLetters[] = "CDEFGAB";
  const int step = code & 0x3F;
  if (step < 1 || step > 7) return {};
  std::string name(1, kLetters[step - 1]);
  if (code & 0x40) name += '#';
  if (code & 0x80) name += 'b';
  return name;
}

std::string ImportedGuitarChord::Name(bool shortForm) const {
  std::string name = ChordStepName(root);
  std::string q = quality;
  if (shortForm && q == "maj") q = "M";
  if (shortForm && q == "min") q = "m";
  name += q + extension + suffix;
  if (bass) name += "/" + ChordStepName(bass);
  return name;
}
