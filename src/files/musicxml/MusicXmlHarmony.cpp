// Chord symbols of MusicXML harmony elements: root, kind, bass, degrees and fret frame.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "files/musicxml/MusicXmlImporter.h"
#include "files/musicxml/XmlDocument.h"

namespace {

// A null element answers false, so the readers below can test the next sibling of a chain without
// first checking that there is one.
bool Is(const CKVXmlElement* e, const char* name) { return e && e->m_name == name; }

// Takes the integer the text starts with and ignores what follows it ("7b" gives 7). On a missing
// element, an empty text or one without a leading number it answers false and leaves `value` as it
// was, so callers set their default beforehand.
bool ReadInt(const CKVXmlElement* e, int32_t& value) {
  if (!e || e->m_text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(e->m_text.c_str(), &end, 10);
  if (end == e->m_text.c_str()) return false;
  // Clamped while still 64 bits wide: narrowing first could turn a huge number into a small,
  // plausible one.
  value = static_cast<int32_t>(std::clamp<long long>(v, -1000000, 1000000));
  return true;
}

// Root or bass: "<prefix>-step" then an optional "<prefix>-alter".
bool ReadStep(const CKVXmlElement& element, const std::string& prefix, uint8_t& code) {
  // The step has to be the first child; otherwise the code is left untouched.
  const CKVXmlElement* step = element.m_firstChild;
  if (!Is(step, (prefix + "-step").c_str())) return false;
  static const char* const kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};
  int found = 0;
  for (int i = 0; i < 7; ++i)
    if (step->m_text == kSteps[i]) found = i + 1;
  // The low six bits hold the step (1 for C to 7 for B) and the top two its alteration, 0x40 for a
  // sharp and 0x80 for a flat: F sharp is 0x44, B flat 0x87. The old step is cleared before the
  // check, so an unknown letter leaves step 0.
  code = static_cast<uint8_t>(code & 0xC0);
  if (!found) return false;
  code = static_cast<uint8_t>(code | found);
  const CKVXmlElement* alter = step->m_next;
  if (Is(alter, (prefix + "-alter").c_str())) {
    if (alter->m_text == "1") code = static_cast<uint8_t>((code & 0x3F) | 0x40);
    if (alter->m_text == "-1") code = static_cast<uint8_t>((code & 0x3F) | 0x80);
  }
  return true;
}

// Splits the kind into the three parts the chord symbol is set from: "half-diminished" becomes
// quality "min", extension "7" and suffix "b5". The match is exact, capitals included. All three
// parts are overwritten, so the degrees must be read afterwards.
bool ReadKind(const CKVXmlElement& kind, ImportedGuitarChord& chord) {
  static const struct {
    const char* text;
    const char* quality;
    const char* extension;
    const char* suffix;
  } kKinds[] = {
      {"major", "", "", ""},           {"minor", "min", "", ""},         {"augmented", "aug", "", ""},
      {"diminished", "dim", "", ""},   {"dominant", "", "7", ""},        {"major-seventh", "maj", "7", ""},
      {"minor-seventh", "min", "7", ""}, {"diminished-seventh", "dim", "7", ""}, {"augmented-seventh", "aug", "7", ""},
      {"half-diminished", "min", "7", "b5"}, {"major-minor", "min", "", "(maj7)"}, {"major-sixth", "", "6", ""},
      {"minor-sixth", "min", "6", ""}, {"dominant-ninth", "", "9", ""}, {"major-ninth", "maj", "9", ""},
      {"minor-ninth", "min", "9", ""}, {"dominant-11th", "", "11", ""}, {"major-11th", "maj", "11", ""},
      {"minor-11th", "min", "11", ""}, {"dominant-13th", "", "13", ""}, {"major-13th", "maj", "13", ""},
      {"minor-13th", "min", "13", ""}, {"suspended-second", "", "", "sus2"}, {"suspended-fourth", "", "", "sus4"},
      {"Neapolitan", "", "", "N"},     {"Italian", "", "", "It"},        {"French", "", "", "Fr"},
      {"German", "", "", "Ge"},        {"pedal", "", "", "ped"},         {"power", "", "", "5"},
      {"Tristan", "", "", "Tristan"}};
  for (const auto& k : kKinds)
    if (kind.m_text == k.text) {
      chord.SetQuality(k.quality);
      chord.SetExtension(k.extension);
      chord.SetSuffix(k.suffix);
      return true;
    }
  // A chord of no named kind is drawn as the file names it; without a name it is its root
  // (and bass and degrees).
  if (kind.m_text == "other") {
    std::string text;
    kind.GetAttribute("text", text);
    chord.SetQuality("");
    chord.SetExtension("");
    chord.SetSuffix(text);
    return true;
  }
  // A kind outside the table makes ReadHarmonyChord give up the whole chord symbol.
  return false;
}

// An added seventh makes a chord of a kind without one (a suspended chord, say) a seventh
// chord: "7" is its extension, as in C7sus4. A ninth, eleventh or thirteenth added on top of
// that seventh raises the extension (C9sus4); altered ones are written after the suffix.
bool FoldAddedDegree(ImportedGuitarChord& chord, int32_t value, int32_t alter, const std::string& type,
                     bool& seventhAdded) {
  if (type != "add" || alter != 0) return false;
  // Needs an empty extension: a kind that brings its own 6, 7 or 9 keeps it, and the added 7 goes
  // to the suffix as "add7".
  if (value == 7 && chord.extension.empty()) {
    chord.SetExtension("7");
    seventhAdded = true;
    return true;
  }
  // The extension only rises. After an added 7, a 9 makes it "9" and a 13 makes it "13"; an 11
  // coming after that is not folded and is written "add11". A seventh that belongs to the kind
  // does not count here, so a dominant chord with an added 9 keeps "7" and gets "add9".
  if (seventhAdded && (value == 9 || value == 11 || value == 13) && std::atoi(chord.extension.c_str()) < value) {
    chord.SetExtension(std::to_string(value));
    return true;
  }
  return false;
}

// Reads value, alter and type strictly in that order and writes the degree into the extension or
// the suffix. False means the degree was left out; the caller goes on with the next one.
bool ReadDegree(const CKVXmlElement& degree, ImportedGuitarChord& chord, bool parentheses, bool& opened,
                bool& seventhAdded) {
  std::string print;
  if (degree.GetAttribute("print-object", print) && print == "no") return false;
  const CKVXmlElement* value = degree.m_firstChild;
  int32_t v = 0, a = 0;
  if (!Is(value, "degree-value") || !ReadInt(value, v) || v < 1) return false;
  const CKVXmlElement* alter = value->m_next;
  if (!Is(alter, "degree-alter") || !ReadInt(alter, a)) return false;
  std::string plusMinus;
  const bool pm = alter->GetAttribute("plus-minus", plusMinus) && plusMinus == "yes";
  const CKVXmlElement* type = alter->m_next;
  if (!Is(type, "degree-type") || type->m_text.empty()) return false;
  // Degrees marked plus-minus skip the folding, as their sign has to be written out.
  if (!pm && FoldAddedDegree(chord, v, a, type->m_text, seventhAdded)) return true;
  std::string prefix;
  if (a >= 1)
    prefix = pm ? "+" : "#";
  else if (a < 0)
    prefix = pm ? "-" : "b";
  else if (type->m_text == "add")
    prefix = "add";
  else
    return false;
  const std::string piece = prefix + std::to_string(v);
  std::string suffix = chord.GetSuffix();
  if (parentheses) {
    // `opened` tells the degrees' own parenthesis from one the kind brought: after the suffix
    // "(maj7)" a first b9 gives "(maj7)(b9)", and a following #11 goes inside the last pair,
    // "(maj7)(b9#11)".
    if (!opened) {
      suffix += "(" + piece + ")";
      opened = true;
    } else if (!suffix.empty() && suffix.back() == ')') {
      suffix.pop_back();
      suffix += piece + ")";
    } else {
      // The degrees already given were set down without their parentheses to fit.
      suffix += piece;
    }
  } else {
    suffix += piece;
  }
  chord.SetSuffix(suffix);
  return true;
}

bool ReadFrameNote(const CKVXmlElement& note, ImportedGuitarChord& chord) {
  const int32_t strings = chord.StringCount(), frets = chord.FretCount();
  const CKVXmlElement* string = note.m_firstChild;
  int32_t s = 0, f = 0;
  if (!Is(string, "string") || !ReadInt(string, s)) return false;
  // The file counts strings down from the highest number, the array up from 0: of six strings,
  // string 6 is entry 0 and string 1 is entry 5.
  const int32_t index = strings - s;
  if (index < 0 || index >= strings) return false;
  const CKVXmlElement* fret = string->m_next;
  if (!Is(fret, "fret") || !ReadInt(fret, f)) return false;
  const int32_t first = chord.firstFret & 0x0F;
  // Fret 0 is the open string whatever fret the grid starts at.
  const int32_t row = (first == 0 || f == 0) ? f : f + 1 - first;
  if (row < 0 || row > frets) return false;
  // The low byte takes the grid row and 0x10, the mark of a string that has a note. With a first
  // fret of 5, fret 7 stands in row 3. The high byte is kept for the barre.
  chord.strings[size_t(index)] = static_cast<uint16_t>((chord.strings[size_t(index)] & 0xFF00) | row | 0x10);
  const CKVXmlElement* next = fret->m_next;
  if (Is(next, "fingering")) next = next->m_next;
  if (Is(next, "barre")) {
    std::string type;
    if (!next->GetAttribute("type", type)) return false;
    if (type == "start") {
      // A barre is stored on the string where it starts: its row in bits 8 to 11, and 0x80 to mark
      // the start.
      chord.strings[size_t(index)] = static_cast<uint16_t>((chord.strings[size_t(index)] & 0xF0FF) | (row << 8) | 0x80);
    } else if (type == "stop") {
      // The stop looks back to the nearest started barre on a lower entry and writes its own index
      // into the top four bits there. A barre in row 1 from string 6 to string 1 of six makes
      // entry 0 first 0x0191, then 0x5191. The start must therefore be read before the stop.
      int32_t n = index - 1;
      while (n >= 0 && !(chord.strings[size_t(n)] & 0x80)) --n;
      if (n < 0) return false;
      chord.strings[size_t(n)] = static_cast<uint16_t>((chord.strings[size_t(n)] & 0x0FFF) | (index << 12));
    }
    next = next->m_next;
  }
  return next == nullptr;
}

bool ReadFrame(const CKVXmlElement& frame, ImportedGuitarChord& chord) {
  const CKVXmlElement* strings = frame.m_firstChild;
  int32_t s = 0, f = 0;
  if (!Is(strings, "frame-strings") || !ReadInt(strings, s) || s < 1) return false;
  const CKVXmlElement* frets = strings->m_next;
  if (!Is(frets, "frame-frets") || !ReadInt(frets, f) || f < 1) return false;
  // Larger grids than the chunk can hold are left as they were.
  if (s > 15 || f > 14) return false;
  // Strings in the high four bits, frets plus one in the low four: six strings and four frets give
  // 0x65, which is why 15 and 14 are the limits above. Set before the frame notes, which ask the
  // chord for both counts.
  chord.gridSize = static_cast<uint8_t>((s << 4) | (f + 1));
  const CKVXmlElement* next = frets->m_next;
  int32_t first = 0;
  if (Is(next, "first-fret")) {
    if (ReadInt(next, first) && first >= 0) chord.firstFret = static_cast<uint8_t>((chord.firstFret & 0xF0) | (first & 0x0F));
    next = next->m_next;
  } else {
    // With a first fret of 0, ReadFrameNote takes each fret number as its row.
    chord.firstFret = static_cast<uint8_t>(chord.firstFret & 0xF0);
  }
  if (!next) return false;
  for (; next; next = next->m_next)
    if (!Is(next, "frame-note") || !ReadFrameNote(*next, chord)) return false;
  for (int32_t i = 0; i < chord.StringCount(); ++i) {
    uint16_t& entry = chord.strings[size_t(i)];
    // A barre that was started but not stopped becomes a plain fretted string: 0x0191 goes back to
    // 0x0011.
    if ((entry & 0x80) && !(entry & 0xF000)) entry = static_cast<uint16_t>(entry & 0x7F);
    // Strings without a frame note are marked 0x20.
    if (!(entry & 0x30)) entry = 0x20;
  }
  return true;
}

}  // namespace

bool MusicXmlImporter::ReadHarmonyChord(const CKVXmlElement& harmony, ImportedGuitarChord& chord, int32_t& staffIndex) {
  std::string printObject, printFrame;
  const bool hasObject = harmony.GetAttribute("print-object", printObject);
  const bool hasFrame = harmony.GetAttribute("print-frame", printFrame);
  const bool frameNo = hasFrame && printFrame == "no";
  // A missing print-object and a "yes" differ only where print-frame is given and is not "no":
  // display 2 for the first, 1 for the second.
  if (!hasObject) {
    chord.display = !hasFrame ? 0 : frameNo ? 3 : 2;
  } else if (printObject == "no") {
    chord.display = frameNo ? 3 : 0;
    chord.hidden = true;
  } else {
    chord.display = !hasFrame ? 0 : frameNo ? 3 : 1;
  }
  const CKVXmlElement *root = nullptr, *kind = nullptr, *bass = nullptr, *frame = nullptr, *staff = nullptr;
  std::vector<const CKVXmlElement*> degrees;
  for (const CKVXmlElement* c = harmony.m_firstChild; c; c = c->m_next) {
    if (Is(c, "root") && !root) root = c;
    else if (Is(c, "kind") && !kind) kind = c;
    else if (Is(c, "bass") && !bass) bass = c;
    else if (Is(c, "degree")) degrees.push_back(c);
    else if (Is(c, "frame")) frame = c;
    else if (Is(c, "staff")) staff = c;
  }
  if (!root || !kind) return false;
  if (!ReadStep(*root, "root", chord.root)) return false;
  std::string parenthesesText;
  const bool parentheses = kind->GetAttribute("parentheses-degrees", parenthesesText) && parenthesesText == "yes";
  if (!ReadKind(*kind, chord)) return false;
  // An unreadable bass does not cost the chord its symbol, unlike an unreadable root or kind; the
  // same holds for the degrees and the frame below.
  if (bass) ReadStep(*bass, "bass", chord.bass);
  bool opened = false, seventhAdded = false;
  for (const CKVXmlElement* degree : degrees) ReadDegree(*degree, chord, parentheses, opened, seventhAdded);
  if (frame) ReadFrame(*frame, chord);
  staffIndex = 0;
  int32_t value = 0;
  // Staves count from 1 in the file and from 0 here, so "2" gives 1. Without a readable number the
  // chord goes to the first staff.
  if (staff && ReadInt(staff, value)) staffIndex = std::clamp(value - 1, 0, kMaxStavesPerPart - 1);
  std::string relativeX;
  // Records just that the file moved the chord sideways; the distance itself is not read.
  chord.hasOffset = harmony.GetAttribute("relative-x", relativeX) && !relativeX.empty();
  return true;
}
