#include "files/musicxml/MusicXmlImporter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "files/musicxml/ImportedPart.h"
#include "files/musicxml/MusicFontWords.h"
#include "files/musicxml/MusicXmlValues.h"
#include "files/musicxml/XmlDocument.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {

constexpr int32_t kBarUnits = 32768;
constexpr uint32_t kPlainFlag = 0x80000;
constexpr uint32_t kAboveFlag = 0x200000;
constexpr uint32_t kBelowFlag = 0x10000;
// How much higher a tuplet bracket stands than one nested in it (five staff steps).
constexpr uint32_t kNestedBracketRise = 5 * 256;

// Children of an element, in order.
struct Children {
  const CKVXmlElement* first;
  struct It {
    const CKVXmlElement* e;
    const CKVXmlElement& operator*() const { return *e; }
    It& operator++() {
      e = e->m_next;
      return *this;
    }
    bool operator!=(const It& o) const { return e != o.e; }
  };
  It begin() const { return {first}; }
  It end() const { return {nullptr}; }
};
Children ChildrenOf(const CKVXmlElement& e) { return {e.m_firstChild}; }

bool Is(const CKVXmlElement& e, const char* name) { return e.m_name == name; }

// The integer a text starts with (leading white space skipped), clamped to 32 bits; 0 when
// there is none.
int64_t ToInt(const std::string& text, bool* ok = nullptr) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  if (ok) *ok = end != begin;
  if (end == begin) return 0;
  return std::clamp<long long>(value, INT32_MIN, INT32_MAX);
}
int32_t ToInt32(const std::string& text, bool* ok = nullptr) { return static_cast<int32_t>(ToInt(text, ok)); }

const CKVXmlElement* FirstChild(const CKVXmlElement& e, const char* name) {
  for (const CKVXmlElement& c : ChildrenOf(e))
    if (Is(c, name)) return &c;
  return nullptr;
}
const CKVXmlElement* LastChild(const CKVXmlElement& e, const char* name) {
  const CKVXmlElement* found = nullptr;
  for (const CKVXmlElement& c : ChildrenOf(e))
    if (Is(c, name)) found = &c;
  return found;
}

std::string Attribute(const CKVXmlElement& e, const char* name) {
  std::string value;
  e.GetAttribute(name, value);
  return value;
}

int32_t ClampPosition(int64_t position) { return static_cast<int32_t>(std::clamp<int64_t>(position, 0, kBarUnits)); }

// The text with each of its lines longer than `fits` characters broken between words into
// lines of at most that many (a word longer than that stands on a line of its own).
std::string WrapWords(const std::string& text, size_t fits) {
  std::string out, line;
  size_t from = 0;
  const auto flush = [&out, &line] {
    out += (out.empty() ? "" : "\n") + line;
    line.clear();
  };
  for (size_t end = text.find('\n');; end = text.find('\n', from)) {
    const std::string given = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    size_t at = 0;
    bool any = false;
    while (at < given.size()) {
      const size_t start = given.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const size_t stop = std::min(given.find(' ', start), given.size());
      const std::string word = given.substr(start, stop - start);
      if (!line.empty() && line.size() + 1 + word.size() > fits) flush();
      line += (line.empty() ? "" : " ") + word;
      any = true;
      at = stop;
    }
    if (any || given.empty()) flush();
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

// The remainder with the sign of the dividend.
int32_t VoiceSlot(int64_t index) { return static_cast<int32_t>(index % 4); }

// How many staves lie between the stem's staff and the staff (INT32_MAX: the stem has none).
int32_t StaffDistance(const CStemChunk& stem, const CStaff& staff) {
  const auto* m = dynamic_cast<const CMeasure*>(stem.GetMeasure());
  return m && m->GetStaff() ? std::abs(m->GetStaff()->GetIndex() - staff.GetIndex()) : INT32_MAX;
}

int32_t StepOf(const std::string& text, int32_t current) {
  static const char* const kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};
  for (int32_t i = 0; i < 7; ++i)
    if (text == kSteps[i]) return i;
  return current;
}

// The alteration of a pitch in semitones (microtones kept as written, at most two semitones
// either way; 0 for a text that gives no number).
double AlterOf(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value)) return 0.0;
  return std::clamp(value, -2.0, 2.0);
}

// The key a step, octave (middle C in octave 4) and whole alteration sound.
int32_t WrittenKey(int32_t step, int32_t octave, int32_t alter) {
  static const int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
  return (octave + 1) * 12 + kSemitones[std::clamp(step, 0, 6)] + alter;
}

// The accidental code that alters a note by whole semitones.
int32_t AccidentalOfAlter(int32_t alter) {
  switch (alter) {
    case -2: return 0x30;
    case -1: return 0x20;
    case 1: return 0x80;
    case 2: return 0xC0;
    default: return 0x08;
  }
}

int32_t TypeCode(const std::string& text, int32_t current) {
  // The score's shortest value is the 128th and its longest the breve.
  static const std::pair<const char*, int32_t> kTypes[] = {
      {"1024th", 9}, {"512th", 9}, {"256th", 9}, {"128th", 9}, {"64th", 8},    {"32nd", 7},  {"16th", 6},
      {"eighth", 5}, {"quarter", 4}, {"half", 3}, {"whole", 2}, {"breve", 1}, {"long", 1}, {"maxima", 1}};
  for (const auto& [name, code] : kTypes)
    if (text == name) return code;
  return current;
}

// The length a note element is read with, in divisions. A length no note has is read as the
// length of the note's value instead: a negative one (a grace note's as 0), and for a note that
// takes time (no grace or chord note) 0 divisions (1 division without a note value) and more
// than any bar holds (without a note value, as long as the breve it is drawn as).
struct NoteLength {
  const CKVXmlElement* element = nullptr;  // the duration element (null: none, 1 division)
  int64_t written = 1;
  int64_t length = 1;
  const char* notice = nullptr;  // the notice that names the change (null: read as written)
  bool unreadable = false;       // negative without a note value: no length can be read
};

NoteLength ReadNoteLength(const CKVXmlElement& note, int32_t divisions) {
  NoteLength out;
  out.element = LastChild(note, "duration");
  if (!out.element) return out;
  out.written = out.length = ToInt(out.element->m_text);
  const bool grace = FirstChild(note, "grace") != nullptr;
  const bool takesTime = !grace && !FirstChild(note, "chord");
  const bool tooLong = takesTime && musicxml_values::LongerThanAnyBar(out.written, divisions);
  if (out.written > 0 && !tooLong) return out;
  if (out.written == 0 && !takesTime) return out;
  out.notice = tooLong ? musicxml_values::kNoticeLongNotes : musicxml_values::kNoticeNegativeNotes;
  if (grace) {
    out.length = 0;
    return out;
  }
  int32_t value = 0, dots = 0;
  int64_t actual = 1, normal = 1;
  for (const CKVXmlElement& c : ChildrenOf(note)) {
    if (Is(c, "type")) value = TypeCode(c.m_text, value);
    if (Is(c, "dot")) ++dots;
    if (Is(c, "time-modification"))
      for (const CKVXmlElement& k : ChildrenOf(c)) {
        if (Is(k, "actual-notes")) actual = ToInt(k.m_text);
        if (Is(k, "normal-notes")) normal = ToInt(k.m_text);
      }
  }
  if (!musicxml_values::TimeModificationReadable(actual, normal)) actual = normal = 1;
  if (value == 0) {
    if (out.written < 0) {
      out.unreadable = true;
      return out;
    }
    if (out.written == 0) {
      out.length = 1;
      return out;
    }
    MusicXmlImporter::DurationToType(out.written, divisions, value, dots);
  }
  out.length = musicxml_values::LengthOfValue(value, dots, int32_t(actual), int32_t(normal), divisions);
  if (takesTime) out.length = std::max<int64_t>(out.length, 1);
  return out;
}

int32_t AccidentalByte(const std::string& text) {
  if (text == "sharp" || text == "natural-sharp") return 0x80;
  if (text == "flat" || text == "natural-flat") return 0x20;
  if (text == "natural") return 0x08;
  if (text == "double-sharp" || text == "sharp-sharp") return 0xC0;
  if (text == "flat-flat") return 0x30;
  return 0;
}

int32_t DynamicsKind(const std::string& name) {
  static const std::pair<const char*, int32_t> kKinds[] = {
      {"ppp", 3},   {"pp", 4},     {"p", 5},       {"mp", 6},  {"mf", 7},     {"f", 8},
      {"ff", 9},    {"fff", 10},   {"pppp", 13},   {"ffff", 14}, {"fp", 15}, {"sf", 11}, {"sfz", 12}};
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return 0;
}

// Accents the score has no sign for, as the nearest sign it has.
int32_t NearestDynamicsKind(const std::string& name) {
  static const std::pair<const char*, int32_t> kKinds[] = {
      {"sffz", 12}, {"rfz", 12}, {"ffz", 12}, {"fz", 11}, {"rf", 11}, {"sfp", 15}, {"sfpp", 15}, {"sfzp", 15},
      {"ppppp", 13}, {"pppppp", 13}, {"fffff", 14}, {"ffffff", 14}};
  for (const auto& [text, kind] : kKinds)
    if (name == text) return kind;
  return 0;
}

// What an import had to change, as the notice on opening names it.
const char* const kNoticeLongValues = "Longs and maximas became breves.";
const char* const kNoticeShortValues =
    "Notes shorter than a 128th became 128ths; the notes after them in their voice start that much later.";
const char* const kNoticeWideKeys = "Key signatures of more than seven sharps or flats were cut to seven.";
const char* const kNoticeOtherKeys =
    "Key signatures other than sharps or flats in their usual order were left out; the notes keep their pitches "
    "with accidentals.";
const char* const kNoticeSenzaMisura =
    "Unmeasured passages (senza misura) keep the time signature before them (4/4 at the start).";
const char* const kNoticeNoClef =
    "Staves without a clef, or with a tablature clef over notes without string and fret, were given the clef in "
    "force before them (a treble clef at the start or after tablature).";

// A clef kind as its sign and line.
std::string ClefName(int32_t kind) {
  switch (kind) {
    case CClefChunk::kTreble: return "G2";
    case CClefChunk::kBass: return "F4";
    case CClefChunk::kMezzoSoprano: return "C2";
    case CClefChunk::kAlto: return "C3";
    case CClefChunk::kTenor: return "C4";
    case CClefChunk::kTrebleOttavaAlta: return "G2+8";
    case CClefChunk::kTrebleOttavaBassa: return "G2-8";
    case CClefChunk::kBassOttavaAlta: return "F4+8";
    case CClefChunk::kBassOttavaBassa: return "F4-8";
    case CClefChunk::kPercussion: return "percussion";
    case CClefChunk::kTablature: return "TAB";
    default: return "no clef";
  }
}

// The sign of a dynamics kind.
const char* DynamicsName(int32_t kind) {
  static const char* const kNames[] = {"", "", "", "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff",
                                       "sf", "sfz", "pppp", "ffff", "fp"};
  return kind >= 0 && kind < 16 ? kNames[kind] : "";
}
const char* const kNoticeLongTexts = "Texts longer than a score stores (60,000 bytes) were cut at that length.";
const char* const kNoticeLeftOut =
    "Marks the score has no sign for (such as bends, brackets and dashed lines) were left out.";
const char* const kNoticeFarStaves =
    "Beams and chords reaching past the next staff were divided: each note keeps its own staff.";
const char* const kNoticeRehearsalText = "Rehearsal marks other than A to J or 1 to 10 were written as text.";
const char* const kNoticeGroups =
    "Part groups are drawn with one bracket and one brace at a staff: nested ones and signs the score does not "
    "draw were left out or drawn as the nearest.";
const char* const kNoticeGroupNames =
    "Part-group names stand before the names of the parts that number them (\"Horns in F 1, 2\"); the others "
    "were left out.";

std::string TupletText(int32_t actual, int32_t normal) {
  if (actual == 2 && normal == 3) return "2";
  if (actual == 3 && normal == 2) return "3";
  if (actual == 4 && normal == 3) return "4";
  if (normal == 4 && actual >= 5 && actual <= 7) return std::to_string(actual);
  return std::to_string(actual) + ":" + std::to_string(normal);
}

}  // namespace

// ---- importer ---------------------------------------------------------------------------

MusicXmlImporter::MusicXmlImporter(CScore* score, CProgressJob* job) : m_score(score), m_job(job) {}

MusicXmlImporter::~MusicXmlImporter() = default;

int32_t MusicXmlImporter::BarUnitsPerDivision(int32_t beats, int32_t beatType, int32_t divisions) {
  if (beatType <= 0 || beats <= 0 || divisions <= 0) return 8;
  const int64_t perBar = int64_t(beats) * divisions * 4 / beatType;
  if (perBar <= 0) return 8;
  return static_cast<int32_t>(kBarUnits / perBar);
}

int64_t MusicXmlImporter::Units(int64_t t) const {
  if (m_divisionsPerBar > 0 && m_measureReach > m_divisionsPerBar) return t * kBarUnits / m_measureReach;
  if (m_unitsPerDivision > 0 || m_divisionsPerBar <= 0) return t * m_unitsPerDivision;
  // A bar of more divisions than it has positions: each division a fraction of a position.
  return t * kBarUnits / m_divisionsPerBar;
}

void MusicXmlImporter::UpdateBarUnits() {
  m_unitsPerDivision = BarUnitsPerDivision(m_beats, m_beatType, m_divisions);
  m_divisionsPerBar = m_beats > 0 && m_beatType > 0 ? int64_t(m_beats) * m_divisions * 4 / m_beatType : 0;
}

int64_t MusicXmlImporter::NotePosition(int64_t t) const { return Units(t + 1) - 1; }

void MusicXmlImporter::DurationToType(int64_t duration, int32_t divisions, int32_t& code, int32_t& dots) {
  static const struct {
    double atLeast;
    int32_t code, dots;
  } kTable[] = {{8, 1, 0},   {6, 2, 1},   {4, 2, 0},     {3.5, 3, 2},    {3, 3, 1},      {2, 3, 0},
                {1.5, 4, 1}, {1, 4, 0},   {0.5, 5, 0},   {0.25, 6, 0},   {0.125, 7, 0},  {0.0625, 8, 0}};
  const double x = divisions > 0 ? double(duration) / divisions : 0.0;
  for (const auto& line : kTable)
    if (x >= line.atLeast) {
      code = line.code;
      dots = line.dots;
      return;
    }
  code = 9;
  dots = 0;
}

int32_t MusicXmlImporter::PercussionPositionCode(int32_t lines, int32_t step, int32_t octave) {
  int32_t code = 32740 + step + 7 * octave;
  switch (lines) {
    case 1:
    case 3: code += 2; break;
    case 2: code += 4; break;
    case 4: code -= 1; break;
    case 5: code -= 2; break;
    default: break;
  }
  return code;
}

const char* const MusicXmlImporter::kCompressedMessage =
    "it is a compressed MusicXML file (.mxl), which is not read; save it as uncompressed MusicXML (.xml or "
    ".musicxml) and open that file";

bool MusicXmlImporter::IsCompressedMusicXml(const char* data, size_t size) {
  return data && size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

bool MusicXmlImporter::IsCompressedMusicXml(const std::string& path) {
  char head[4] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return IsCompressedMusicXml(head, got);
}

std::string MusicXmlImporter::NotXmlReason(const char* data, size_t size) {
  if (!data || size == 0) return "the file is empty";
  const auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
  // Text in UTF-16 is left to the XML reader.
  if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2) || data[0] == '\0' || (size >= 2 && data[1] == '\0'))
    return {};
  size_t at = starts("\xEF\xBB\xBF", 3) ? 3 : 0;
  while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n')) ++at;
  // (Only white space: left to the XML reader, as the rest of the file may begin an element.)
  if (at >= size || data[at] == '<') return {};
  const auto form = [&](const char* riff, const char* type) {
    return starts(riff, 4) && size >= 12 && std::memcmp(data + 8, type, 4) == 0;
  };
  const char* kind = starts("MThd", 4) || form("RIFF", "RMID")   ? "a MIDI file"
                     : form("RIFX", "NIFF")                      ? "a NIFF file"
                     : starts("RUZ ", 4) || starts("RUZ2", 4)    ? "a score file"
                     : starts("%PDF", 4)                         ? "a PDF file"
                     : starts("II*\0", 4) || starts("MM\0*", 4) ? "a TIFF file"
                     : starts("\x89PNG", 4)                      ? "a PNG file"
                                                                 : nullptr;
  if (kind) return std::string("it is ") + kind + ", not a MusicXML file";
  return "it is not a MusicXML file (it does not begin with \"<\", as the XML text of MusicXML does)";
}

int32_t MusicXmlImporter::Import(CUndoTransaction* transaction, const std::string& path) {
  m_transaction = transaction;
  CKVXmlDocument document;
  const bool parsed = XmlParseFile(document, path);
  // A compressed file under an uncompressed file's name, or a file that is no XML at all: say
  // what it is, not where the XML reader gave up.
  if (!parsed && IsCompressedMusicXml(path)) {
    document.m_error = kCompressedMessage;
  } else if (!parsed) {
    char head[16] = {};
    size_t got = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      got = std::fread(head, 1, sizeof head, file);
      std::fclose(file);
      if (std::string reason = NotXmlReason(head, got); !reason.empty()) document.m_error = std::move(reason);
    }
  }
  return Run(document, parsed);
}

int32_t MusicXmlImporter::ImportBuffer(CUndoTransaction* transaction, const char* data, size_t size) {
  m_transaction = transaction;
  CKVXmlDocument document;
  const bool parsed = XmlParseBuffer(document, data, size);
  if (!parsed && IsCompressedMusicXml(data, size)) {
    document.m_error = kCompressedMessage;
  } else if (!parsed) {
    if (std::string reason = NotXmlReason(data, std::min<size_t>(size, 16)); !reason.empty())
      document.m_error = std::move(reason);
  }
  return Run(document, parsed);
}

int32_t MusicXmlImporter::Run(CKVXmlDocument& document, bool parsed) {
  if (m_job) m_job->BeginSteps(2);
  if (!parsed || !document.m_root) {
    m_error = document.m_error.empty() ? "the file holds no XML element" : document.m_error;
    if (m_job) m_job->EndSteps();
    return 0;
  }
  if (document.m_cutTexts > 0)
    AddNotice(std::to_string(document.m_cutTexts) + " text(s) longer than " +
              std::to_string(CKVXmlDocument::kMaxTextBytes / 1024) + " KB were cut at that length");
  CreateScorePart();
  int32_t result = 0;
  if (document.m_root->m_name == "score-partwise")
    result = ReadScorePartwise(*document.m_root) ? 1 : 0;
  if (m_refused) {
    result = 0;
  } else if (m_tooManyBars) {
    result = 0;
    m_error = "a part has more than " + std::to_string(kMaxColumns) + " bars, and a score file holds at most " +
              std::to_string(kMaxColumns) + " bars per staff";
  } else if (!result && m_error.empty())
    m_error = document.m_root->m_name == "score-partwise" ? "the score holds no part"
                                                           : "the file is not a score-partwise MusicXML file";
  if (m_job) m_job->Step(1);
  Finish();
  if (m_job) {
    m_job->Step(1);
    m_job->EndSteps();
  }
  return result;
}

void MusicXmlImporter::CreateScorePart() {
  m_part = CreateImportedPart(*m_score, 1);
  CSystem* column = m_part->GetSystemManager()->GetSystem(0);
  column->SetParam(1, 9144);
  column->SetParam(3, -2286);
  m_firstStaff = true;
}

bool MusicXmlImporter::ReadScorePartwise(const CKVXmlElement& root) {
  if (!root.m_firstChild) return false;
  int32_t partCount = 0;
  for (const CKVXmlElement& child : ChildrenOf(root))
    if (Is(child, "part-list"))
      for (const CKVXmlElement& entry : ChildrenOf(child)) partCount += Is(entry, "score-part") ? 1 : 0;
  if (partCount > kMaxParts) {
    m_error = "the score has " + std::to_string(partCount) + " parts, more than the " + std::to_string(kMaxParts) +
              " parts an import reads";
    return false;
  }
  NameVerses(root);
  if (m_job) m_job->BeginSteps(root.m_childCount);
  {
    // Each bar read is laid out and timed by itself; its bar column, which holds a measure of
    // every part, is timed once when every part is in (else each bar read would time all the
    // bars beside it again).
    CMeasure::ColumnTimingSuspension timeColumnsOnce;
    for (const CKVXmlElement& child : ChildrenOf(root)) {
      if (m_refused) break;
      if (Is(child, "part-list"))
        ReadPartList(child);
      else if (Is(child, "part"))
        ReadPart(child);
      else if (Is(child, "work") || Is(child, "movement-title") || Is(child, "identification") ||
               Is(child, "defaults") || Is(child, "credit"))
        ReadHeading(child);
      if (m_job) m_job->Step(1);
    }
  }
  CSystemManager* grid = m_part->GetSystemManager();
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) grid->GetSystem(c)->ComputeVerticalTimes();
  ShowHeading();
  if (m_job) m_job->EndSteps();
  return true;
}

namespace {

// The value of a verse named in roman numerals, "j" for a last "i" as in old prints ("iij" is
// 3); 0 for any other name.
int32_t RomanVerseNumber(const std::string& name) {
  if (name.empty() || name.size() > 8) return 0;
  int32_t total = 0, previous = 0;
  for (auto it = name.rbegin(); it != name.rend(); ++it) {
    const char c = char(std::tolower(static_cast<unsigned char>(*it)));
    const int32_t value = c == 'i' || c == 'j' ? 1 : c == 'v' ? 5 : c == 'x' ? 10 : c == 'l' ? 50 : 0;
    if (!value) return 0;
    total += value < previous ? -value : value;
    previous = std::max(previous, value);
  }
  return std::max(total, 0);
}

}  // namespace

void MusicXmlImporter::NameVerses(const CKVXmlElement& root) {
  // Verses are numbered ("1", "2") or named ("verse1", "chorus", "iij"). A name in roman
  // numerals is the verse of that number (old prints count "i", "ij", "iij"); the other names
  // are counted in the order they first come, past the lines the roman ones took.
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const CKVXmlElement& part : ChildrenOf(root)) {
    if (!Is(part, "part")) continue;
    for (const CKVXmlElement& measure : ChildrenOf(part))
      for (const CKVXmlElement& note : ChildrenOf(measure)) {
        if (!Is(note, "note")) continue;
        for (const CKVXmlElement& lyric : ChildrenOf(note)) {
          if (!Is(lyric, "lyric")) continue;
          const std::string number = Attribute(lyric, "number");
          if (!number.empty() && number.find_first_not_of("0123456789") != std::string::npos &&
              seen.insert(number).second)
            names.push_back(number);
        }
      }
  }
  std::set<int32_t> roman;
  std::vector<std::string> others;
  for (const std::string& name : names) {
    const int32_t value = RomanVerseNumber(name);
    if (value >= 1 && value <= kMaxVerses) {
      m_verseNames.emplace(name, value - 1);
      roman.insert(value - 1);
    } else {
      others.push_back(name);
    }
  }
  int32_t next = 0;
  for (const std::string& name : others) {
    while (roman.count(next)) ++next;
    m_verseNames.emplace(name, next++);
  }
}

namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

void MusicXmlImporter::ReadHeading(const CKVXmlElement& element) {
  if (Is(element, "work")) {
    if (const CKVXmlElement* title = FirstChild(element, "work-title")) m_heading.workTitle = Trimmed(title->m_text);
  } else if (Is(element, "movement-title")) {
    m_heading.movementTitle = Trimmed(element.m_text);
  } else if (Is(element, "identification")) {
    for (const CKVXmlElement& c : ChildrenOf(element)) {
      if (Is(c, "rights") && !Trimmed(c.m_text).empty()) m_heading.rights.push_back(Trimmed(c.m_text));
      if (!Is(c, "creator") || Trimmed(c.m_text).empty()) continue;
      if (Attribute(c, "type") == "composer" && m_heading.composer.empty())
        m_heading.composer = Trimmed(c.m_text);
      else
        m_heading.creators.push_back(Trimmed(c.m_text));
    }
  } else if (Is(element, "credit")) {
    // Credits of the first page only: later pages repeat the heading or carry page texts.
    bool ok = false;
    const int32_t page = ToInt32(Attribute(element, "page"), &ok);
    if (ok && page > 1) return;
    const CKVXmlElement* type = FirstChild(element, "credit-type");
    std::string text;
    for (const CKVXmlElement& c : ChildrenOf(element)) {
      if (!Is(c, "credit-words")) continue;
      // The pieces of one credit follow each other; a piece that starts on a line of its own
      // (placed by its height) starts a new line.
      const std::string piece = c.m_text;
      if (!text.empty() && !Attribute(c, "default-y").empty() && text.back() != '\n') text += '\n';
      text += piece;
    }
    text = Trimmed(text);
    std::string kind = type ? Trimmed(type->m_text) : std::string();
    // A credit of no type is a copyright line when it says so or stands at the page's foot
    // (in the lowest fifth of the page the defaults give).
    if (kind.empty() && !text.empty()) {
      const CKVXmlElement* words = FirstChild(element, "credit-words");
      const bool known = words && !Attribute(*words, "default-y").empty();
      const double y = known ? std::atof(Attribute(*words, "default-y").c_str()) : 0.0;
      std::string lower = text.substr(0, 12);
      for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (lower.rfind("\xc2\xa9", 0) == 0 || lower.rfind("copyright", 0) == 0 || lower.rfind("(c)", 0) == 0 ||
          (known && m_heading.pageHeight > 0 && y < m_heading.pageHeight / 5))
        kind = "rights";
    }
    if (!text.empty()) m_heading.credits.push_back({kind, text});
  } else if (Is(element, "defaults")) {
    if (const CKVXmlElement* layout = FirstChild(element, "page-layout"))
      if (const CKVXmlElement* height = FirstChild(*layout, "page-height"))
        m_heading.pageHeight = std::max(0.0, std::atof(height->m_text.c_str()));
  }
}

void MusicXmlImporter::ShowHeading() {
  // The score's title is the work's title, else the movement's, else the credit typed as
  // the title; its composer the creator typed as composer, else such a credit. Both go in
  // the page heading. The other credits and creators, and a movement title beside the
  // work's, become texts over the first bar.
  Heading& h = m_heading;
  std::string title = !h.workTitle.empty() ? h.workTitle : h.movementTitle;
  std::string composer = h.composer;
  for (const auto& [type, text] : h.credits) {
    if (type == "title" && title.empty()) title = text;
    if (type == "composer" && composer.empty()) composer = text;
  }
  title = Storable(title);
  composer = Storable(composer);
  if (!title.empty()) {
    m_score->SetTitle(title);
    m_part->SetParam(CPart::kParamTitleFlag, 1);
  }
  if (!composer.empty()) {
    m_score->SetComposer(composer);
    m_part->SetParam(CPart::kParamComposerFlag, 1);
  }
  std::vector<std::string> shown{title, composer};
  const auto isShown = [&shown](const std::string& line) {
    return std::find(shown.begin(), shown.end(), Trimmed(line)) != shown.end();
  };
  std::vector<std::string> texts;
  const auto addText = [&](const std::string& text) {
    // The lines not yet in the heading or in a text before.
    std::string kept;
    size_t from = 0;
    for (size_t end = text.find('\n');; end = text.find('\n', from)) {
      const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (!Trimmed(line).empty() && !isShown(line)) kept += (kept.empty() ? "" : "\n") + Trimmed(line);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    if (kept.empty()) return;
    shown.push_back(kept);
    texts.push_back(kept);
  };
  if (!h.movementTitle.empty()) addText(h.movementTitle);
  // Copyright lines belong at the foot of the page, which the score does not have: they
  // stand under the first line's lowest staff, apart from the heading.
  std::vector<std::string> rights;
  // A credit that repeats the identification's copyright line is that line.
  const auto isRights = [&h](const std::pair<std::string, std::string>& credit) {
    if (credit.first == "rights") return true;
    const auto squeezed = [](const std::string& text) {
      std::string out;
      for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
      return out;
    };
    for (const std::string& line : h.rights)
      if (squeezed(line) == squeezed(credit.second)) return true;
    return false;
  };
  for (const auto& credit : h.credits)
    if (isRights(credit)) rights.push_back(credit.second);
  if (rights.empty()) rights = h.rights;
  for (const auto& credit : h.credits)
    if (!isRights(credit)) addText(credit.second);
  for (const std::string& creator : h.creators) {
    bool credited = false;
    for (const auto& credit : h.credits) credited = credited || credit.second.find(creator) != std::string::npos;
    if (!credited) addText(creator);
  }
  CSystemManager* grid = m_part->GetSystemManager();
  CStaff* top = grid->GetStaff(0);
  CMeasure* first = top ? top->GetMeasure(0) : nullptr;
  if (!first) return;
  for (const std::string& text : texts) GetMusicXmlMarks().Text(m_transaction, *first, Storable(text), 0);
  CStaff* bottom = grid->GetStaff(grid->GetStaffCount() - 1);
  CMeasure* under = bottom ? bottom->GetMeasure(0) : nullptr;
  // A line wider than the page from the first bar on runs off the paper: it is broken between
  // words into lines that fit (a character taken as a space and a quarter wide, as the marks
  // are measured, after the line's clef and signatures).
  int32_t textWidth = 0;
  for (const PageTemplateRecord& page : m_part->GetPageTemplates().fixed)
    textWidth = textWidth == 0 ? page.width - page.leftMargin - page.rightMargin
                               : std::min(textWidth, page.width - page.leftMargin - page.rightMargin);
  constexpr int32_t kSpace = CMeasure::kDefaultLineSpacing;
  const size_t fits = size_t(std::max<int32_t>(20, (textWidth > 0 ? textWidth : 64800) / kSpace - 10) * 4 / 5);
  for (std::string text : rights) {
    text = WrapWords(text, fits);
    if (!under || !GetMusicXmlMarks().Text(m_transaction, *under, Storable(text), 0)) continue;
    GetMusicXmlMarks().PlaceLastMarkBelow();
    AddNotice("The score has no page foot: copyright lines stand under the first line of music.",
              "\"" + text.substr(0, 40) + (text.size() > 40 ? "…" : "") + "\" → text under bar 1");
  }
}

bool MusicXmlImporter::ReadPartList(const CKVXmlElement& list) {
  if (!list.m_firstChild) return false;
  for (const CKVXmlElement& child : ChildrenOf(list)) {
    if (Is(child, "score-part")) ReadScorePart(child);
    if (Is(child, "part-group")) ReadPartGroup(child);
  }
  // A group the list never ends runs to its last part.
  for (MusicXmlPartGroup& group : m_openPartGroups) {
    group.lastPart = int32_t(m_parts.size()) - 1;
    if (group.lastPart >= group.firstPart) m_partGroups.push_back(group);
  }
  m_openPartGroups.clear();
  return true;
}

void MusicXmlImporter::ReadPartGroup(const CKVXmlElement& element) {
  const std::string type = Attribute(element, "type");
  const std::string numberText = Attribute(element, "number");
  const int32_t number = numberText.empty() ? 1 : ToInt32(numberText);
  const auto open = std::find_if(m_openPartGroups.begin(), m_openPartGroups.end(),
                                 [number](const MusicXmlPartGroup& g) { return g.number == number; });
  if (type == "stop") {
    if (open == m_openPartGroups.end()) return;
    open->lastPart = int32_t(m_parts.size()) - 1;
    if (open->lastPart >= open->firstPart) m_partGroups.push_back(*open);
    m_openPartGroups.erase(open);
    return;
  }
  if (type != "start") return;
  MusicXmlPartGroup group;
  group.number = number;
  group.firstPart = int32_t(m_parts.size());
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    const bool shown = Attribute(c, "print-object") != "no";
    if (Is(c, "group-symbol")) group.symbol = Trimmed(c.m_text);
    if (Is(c, "group-barline")) group.barline = Trimmed(c.m_text);
    if (Is(c, "group-name") && shown) group.name = Storable(Trimmed(c.m_text));
    if (Is(c, "group-abbreviation") && shown) group.abbreviation = Storable(Trimmed(c.m_text));
  }
  // A group started again under a number still open ends the one before there.
  if (open != m_openPartGroups.end()) {
    open->lastPart = int32_t(m_parts.size()) - 1;
    if (open->lastPart >= open->firstPart) m_partGroups.push_back(*open);
    m_openPartGroups.erase(open);
  }
  if (m_openPartGroups.size() < 64) m_openPartGroups.push_back(group);
}

MusicXmlStaff* MusicXmlImporter::GetStaffRecord(int32_t partIndex, int32_t staffIndex) {
  if (partIndex < 0 || partIndex >= int32_t(m_parts.size())) return nullptr;
  staffIndex = std::clamp(staffIndex, 0, kMaxStavesPerPart - 1);
  MusicXmlPart& part = *m_parts[size_t(partIndex)];
  CSystemManager* grid = m_part->GetSystemManager();
  while (int32_t(part.staves.size()) <= staffIndex) {
    const int32_t index = int32_t(part.staves.size());
    CStaff* staff = nullptr;
    if (m_firstStaff) {
      staff = grid->GetStaff(0);
      m_firstStaff = false;
    } else {
      const int32_t row = index == 0 ? INT32_MAX : part.staves.back()->staff->GetIndex() + 1;
      staff = m_part->InsertStaff(row, 0, 0);
      if (staff) staff->CreateMissingMeasuresRaw();
    }
    if (!staff) return nullptr;
    auto record = std::make_unique<MusicXmlStaff>();
    record->staff = staff;
    part.staves.push_back(std::move(record));
  }
  return part.staves[size_t(staffIndex)].get();
}

CMeasure* MusicXmlImporter::MeasureOf(const MusicXmlStaff* record, int32_t measureIndex) const {
  return record && record->staff ? record->staff->GetMeasure(measureIndex) : nullptr;
}

CSystem* MusicXmlImporter::GetOrCreateBarColumn(int32_t index) {
  CSystemManager* grid = m_part->GetSystemManager();
  if (index < grid->GetSystemCount()) return grid->GetSystem(index);
  CSystem* column = nullptr;
  while (grid->GetSystemCount() <= index)
    if (!(column = AppendImportedColumn(*m_score, *m_part))) return nullptr;
  return column;
}

void MusicXmlImporter::ApplyLineCount(int32_t partIndex, int32_t measureIndex) {
  for (const auto& record : m_parts[size_t(partIndex)]->staves)
    if (CMeasure* m = MeasureOf(record.get(), measureIndex))
      if (const int32_t lines = record->lines >= 0 ? record->lines : m_staffLines; m->GetLineCount() != lines)
        m->SetLineCount(lines);
}

bool MusicXmlImporter::ReadPart(const CKVXmlElement& element) {
  std::string id;
  if (!element.GetAttribute("id", id) || !element.m_firstChild) return false;
  const auto found = m_partIndex.find(id);
  if (found == m_partIndex.end()) return false;
  const int32_t partIndex = found->second;
  m_partName = m_parts[size_t(partIndex)]->name.empty() ? id : m_parts[size_t(partIndex)]->name;
  m_staffVisible = true;
  m_staffLines = 5;
  m_openBeams.clear();
  m_farBeams.clear();
  m_tremoloStarts.clear();
  m_beamReach.clear();
  m_openTies.clear();
  if (m_job) m_job->BeginSteps(element.m_childCount);
  // A part longer than a score file can hold is refused whole rather than cut short.
  int32_t measures = 0;
  for (const CKVXmlElement& child : ChildrenOf(element)) measures += Is(child, "measure") ? 1 : 0;
  m_partMeasures = measures;
  if (measures > kMaxColumns) {
    m_tooManyBars = true;
    if (m_job) m_job->EndSteps();
    return false;
  }
  // The staves whose notes give a string and fret, and those with pitched notes that do
  // not: a tablature clef shows only the first kind.
  MusicXmlPart& scanned = *m_parts[size_t(partIndex)];
  for (const CKVXmlElement& measure : ChildrenOf(element))
    for (const CKVXmlElement& note : ChildrenOf(measure)) {
      if (!Is(note, "note")) continue;
      const CKVXmlElement* staff = FirstChild(note, "staff");
      const CKVXmlElement* notations = FirstChild(note, "notations");
      bool fret = false;
      if (notations)
        for (const CKVXmlElement& k : ChildrenOf(*notations))
          if (Is(k, "technical") && FirstChild(k, "fret")) fret = true;
      const int32_t index = std::clamp(staff ? ToInt32(staff->m_text) : 1, 1, kMaxStavesPerPart) - 1;
      if (fret) scanned.fretStaves.insert(index);
      else if (FirstChild(note, "pitch")) scanned.fretlessStaves.insert(index);
    }
  int32_t measureIndex = 0;
  for (const CKVXmlElement& child : ChildrenOf(element)) {
    if (m_refused) break;
    if (Is(child, "measure")) {
      // Notices name bars as the file numbers them.
      m_barName = Trimmed(Attribute(child, "number"));
      if (m_barName.empty() || m_barName.size() > 16) m_barName = std::to_string(measureIndex + 1);
      ReadMeasure(child, measureIndex++, partIndex);
    }
    if (m_job) m_job->Step(1);
  }
  m_barName.clear();
  MusicXmlPart& part = *m_parts[size_t(partIndex)];
  if (!part.instruments.empty()) {
    const MusicXmlInstrument& first = part.instruments.begin()->second;
    for (const auto& record : part.staves)
      for (int32_t voice = 0; voice < 4; ++voice)
        if (!record->instrumentSet[size_t(voice)] || !record->staff->PeekVoiceInstrument(voice))
          AssignInstrumentToVoice(record->staff, voice, first);
  }
  ApplyPartTranspose(partIndex);
  if (m_job) m_job->EndSteps();
  return true;
}

bool MusicXmlImporter::ReadMeasure(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex) {
  CSystem* column = GetOrCreateBarColumn(measureIndex);
  if (!column) return false;
  m_openTuplets.clear();
  m_voiceHomes.clear();
  m_slotEnds.clear();
  m_voiceSlots.clear();
  m_lastTabStem = nullptr;
  {
    // How far the bar's notes and forwards reach, in the divisions it starts with.
    // Lengths are read as the walk reads them (a length no bar holds replaced or left out).
    int64_t at = 0;
    int32_t divisions = m_divisions;
    m_measureReach = 0;
    for (const CKVXmlElement& child : ChildrenOf(element)) {
      if (Is(child, "attributes"))
        for (const CKVXmlElement& c : ChildrenOf(child))
          if (Is(c, "divisions")) {
            if (ToInt32(c.m_text) < 1) break;
            divisions = ToInt32(c.m_text);
          }
      const CKVXmlElement* d = FirstChild(child, "duration");
      int64_t duration = d ? ToInt(d->m_text) : 0;
      if (Is(child, "note")) duration = ReadNoteLength(child, divisions).length;
      if (musicxml_values::LongerThanAnyBar(duration, divisions) && Is(child, "forward")) duration = 0;
      duration = std::clamp<int64_t>(duration, 0, int64_t(1) << 30);
      if (Is(child, "backup")) at = std::max<int64_t>(at - duration, 0);
      if (Is(child, "forward") || (Is(child, "note") && !FirstChild(child, "chord") && !FirstChild(child, "grace")))
        at += duration;
      m_measureReach = std::max(m_measureReach, at);
    }
  }
  // A bar that the file marks as not counted (a pickup, or the two halves of a bar split
  // at a repeat) is as long as what it holds, not as its time signature: the bars after it
  // start on time. A first such bar is bar 0, and the next is bar 1.
  if (Attribute(element, "implicit") == "yes") {
    column->SetParam(5, 0);
    if (measureIndex == 0 && partIndex == 0)
      if (IPropertiesOwner* properties = m_score->GetProperties())
        properties->SetPrefInt(CSystemManager::kSettingFirstBarNumber, 0);
  }
  int64_t t = 0;
  CStemChunk* previousStem = nullptr;
  if (!element.m_firstChild) return false;
  GetStaffRecord(partIndex, 0);
  ApplyLineCount(partIndex, measureIndex);
  // The clef in force carries over from the bar before while the part is read; the staves'
  // clef chains are rebuilt when the whole file is in.
  if (measureIndex > 0)
    for (const auto& record : m_parts[size_t(partIndex)]->staves) {
      CMeasure* m = MeasureOf(record.get(), measureIndex);
      CMeasure* before = MeasureOf(record.get(), measureIndex - 1);
      // A bar made before the clef of the bar before was read opened with the clef in force
      // then: it opens with the one in force now.
      if (m && before)
        if (CClefChunk* last = before->GetClefAt(INT32_MAX); last && m->GetOpeningClef() != last) {
          if (CClefChunk* stale = m->GetOpeningClef()) stale->RemoveMeasure(m, false);
          m->SetOpeningClefLink(last);
          last->AddMeasure(m, false);
        }
    }
  int64_t reach = 0;
  for (const CKVXmlElement& child : ChildrenOf(element)) {
    if (m_refused) return false;
    if (Is(child, "attributes")) {
      ReadAttributes(child, partIndex, measureIndex, t);
      ApplyLineCount(partIndex, measureIndex);
    } else if (Is(child, "note")) {
      ReadNote(child, partIndex, measureIndex, t, previousStem);
    } else if (Is(child, "backup")) {
      // Never back before the bar's start (some files back up further than they went).
      for (const CKVXmlElement& d : ChildrenOf(child)) {
        if (!Is(d, "duration")) continue;
        if (const int64_t back = ToInt(d.m_text); back >= 0) {
          if (musicxml_values::LongerThanAnyBar(back, m_divisions))
            AddNotice(musicxml_values::kNoticeLongMoves,
                      "backup of " + std::to_string(back) + " divisions → " + std::to_string(std::max<int64_t>(t, 0)),
                      d.m_line);
          t = std::max<int64_t>(t - back, 0);
        } else {
          AddNotice(musicxml_values::kNoticeNegativeMoves, "backup of " + std::to_string(back) + " divisions → left out",
                    d.m_line);
        }
      }
    } else if (Is(child, "forward")) {
      ReadForward(child, measureIndex, partIndex, t);
    } else if (Is(child, "direction")) {
      ReadDirection(child, partIndex, measureIndex, t);
    } else if (Is(child, "barline")) {
      ReadBarline(child, measureIndex);
    } else if (Is(child, "harmony")) {
      ReadHarmony(child, partIndex, measureIndex, t);
    } else if (Is(child, "print")) {
      ReadPrint(child, *column);
    } else if (Is(child, "sound")) {
      ReadTempo(nullptr, &child, measureIndex, t);
    }
    // Times stay within what 64 bits and the bar's positions can carry.
    t = std::clamp<int64_t>(t, -(int64_t(1) << 40), int64_t(1) << 40);
    reach = std::max(reach, t);
  }
  for (const auto& [m, voice] : m_dividedVoices)
    if (auto found = m_voiceSlots.find({m, voice}); found != m_voiceSlots.end() && found->second >= 0)
      FillVoiceGap(*m, found->second, reach);
  m_dividedVoices.clear();
  // A bar is as long as what the file puts in it: one that no part fills to its time
  // signature (a pickup, a short bar within the piece) plays for what it holds.
  if (m_columnFill.size() <= size_t(measureIndex)) m_columnFill.resize(size_t(measureIndex) + 1);
  ColumnFill& fill = m_columnFill[size_t(measureIndex)];
  fill.content = fill.content || reach > 0;
  if (m_beats <= 0 || m_beatType <= 0 || reach * m_beatType >= int64_t(m_beats) * m_divisions * 4) fill.full = true;
  for (const auto& record : m_parts[size_t(partIndex)]->staves)
    if (CMeasure* m = MeasureOf(record.get(), measureIndex)) {
      m->SetVisibleRaw(m_staffVisible);
      // The file places no rests of its own: beside another voice they leave the middle line.
      score_tree::PlaceRestsOfVoicesUndoable(*m, m_transaction);
      m->RelayoutVerticalsHere(m_transaction);
    }
  return true;
}

int32_t MusicXmlImporter::SlotOfVoice(CMeasure& measure, int64_t voice, CVerticalEventChunk& event) {
  auto found = m_voiceSlots.find({&measure, voice});
  if (found == m_voiceSlots.end()) {
    bool used[4] = {};
    for (const auto& [key, slot] : m_voiceSlots)
      if (key.first == &measure && slot >= 0 && slot < 4) used[slot] = true;
    int32_t slot = voice - 1 >= 0 && voice - 1 <= 3 && !used[voice - 1] ? int32_t(voice - 1) : -1;
    for (int32_t s = 0; s < 4 && slot < 0; ++s)
      if (!used[s]) slot = s;
    // More voices than slots: they share the slots as the events have room.
    found = m_voiceSlots.emplace(std::make_pair(&measure, voice), slot).first;
  }
  const int32_t slot = found->second;
  if (slot >= 0 && event.IsVoiceSlotFree(slot)) return slot;
  return event.GetFreeVoiceSlot();
}

void MusicXmlImporter::FillVoiceGap(CMeasure& measure, int32_t slot, int64_t t) {
  int64_t& end = m_slotEnds[{&measure, slot}];
  if (t <= end || m_divisions <= 0) return;
  // The gap in 128th notes, filled with the longest rests that fit, from its start on.
  static const int32_t kLengths[] = {256, 128, 64, 32, 16, 8, 4, 2, 1};  // breve .. 128th
  const int64_t from = end;
  const int64_t gap = (t - end) * 32 / m_divisions;
  end = t;
  int64_t done = 0;
  for (int32_t guard = 0; done < gap && guard < 64; ++guard) {
    int32_t code = 1;
    while (code < 9 && kLengths[code - 1] > gap - done) ++code;
    if (kLengths[code - 1] > gap - done) break;
    const int32_t position = ClampPosition(NotePosition(from + done * m_divisions / 32));
    CVerticalEventChunk* event = measure.FindVerticalEventAtPosition(position, true, false);
    if (!event)
      event = dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(
          &measure, CVerticalEventChunk::kTag, position, score_tree::NewObjectId(m_transaction, measure), 0));
    if (!event || !event->IsVoiceSlotFree(slot)) break;
    CDurationChunk* rest =
        DoInsertDurationChunk(event, slot, CRestChunk::kTag, code, score_tree::NewObjectId(m_transaction, measure));
    if (!rest) break;
    rest->SetHidden(true);
    done += kLengths[code - 1];
  }
}

bool MusicXmlImporter::ReadForward(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex, int64_t& t) {
  if (!element.m_firstChild) return false;
  int64_t duration = 0;
  int64_t voice = -1;
  bool hasVoice = false;
  int32_t staffIndex = 0;
  int64_t line = 0;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (Is(c, "duration")) {
      duration = ToInt(c.m_text);
      line = c.m_line;
    }
    if (Is(c, "voice")) {
      voice = ToInt(c.m_text) - 1;
      hasVoice = voice != -1;
    }
    if (Is(c, "staff")) staffIndex = ToInt32(c.m_text) - 1;
  }
  if (duration < 0) {
    AddNotice(musicxml_values::kNoticeNegativeMoves, "forward of " + std::to_string(duration) + " divisions → left out",
              line);
    return true;
  }
  if (musicxml_values::LongerThanAnyBar(duration, m_divisions)) {
    AddNotice(musicxml_values::kNoticeLongMoves, "forward of " + std::to_string(duration) + " divisions → left out",
              line);
    return true;
  }
  if (hasVoice) {
    int32_t code = 0, dots = 0;
    DurationToType(duration, m_divisions, code, dots);
    if (CMeasure* m = MeasureOf(GetStaffRecord(partIndex, std::max(staffIndex, 0)), measureIndex)) {
      const int32_t position = ClampPosition(NotePosition(t));
      CVerticalEventChunk* event = m->FindVerticalEventAtPosition(position, true, false);
      if (!event)
        event = dynamic_cast<CVerticalEventChunk*>(
            DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, score_tree::NewObjectId(m_transaction, *m), 0));
      if (event) {
        const int32_t slot = SlotOfVoice(*m, voice + 1, *event);
        if (slot >= 0) {
          FillVoiceGap(*m, slot, t);
          if (CDurationChunk* rest = DoInsertDurationChunk(event, slot, CRestChunk::kTag, code,
                                                           score_tree::NewObjectId(m_transaction, *m)))
            rest->SetDots(dots);
          int64_t& end = m_slotEnds[{m, slot}];
          end = std::max(end, t + duration);
        }
      }
    }
  }
  t += duration;
  return true;
}

// ---- notes ------------------------------------------------------------------------------

MusicXmlStaff* MusicXmlImporter::MiddleStaffOfChord(const CKVXmlElement& first, int32_t partIndex, int32_t staffNumber) {
  // The chord's notes follow its first one, each marked as a chord note.
  std::set<int32_t> staves{staffNumber};
  for (const CKVXmlElement* next = first.m_next; next && Is(*next, "note") && FirstChild(*next, "chord");
       next = next->m_next) {
    if (FirstChild(*next, "grace") || FirstChild(*next, "rest") || FirstChild(*next, "cue")) return nullptr;
    const CKVXmlElement* staff = LastChild(*next, "staff");
    staves.insert(staff ? std::clamp(ToInt32(staff->m_text), 1, kMaxStavesPerPart) : 1);
  }
  // Notes on each of three staves (a chord of the outer two alone keeps a stem on each).
  const int32_t low = *staves.begin(), high = *staves.rbegin();
  if (high - low != 2 || staves.size() != 3) return nullptr;
  MusicXmlStaff* middle = GetStaffRecord(partIndex, low);
  CStaff* staff = middle ? middle->staff : nullptr;
  // Only where the three staves stand one under the other, none of them tablature.
  MusicXmlStaff* top = GetStaffRecord(partIndex, low - 1);
  MusicXmlStaff* bottom = GetStaffRecord(partIndex, high - 1);
  if (!staff || !top || !bottom || !top->staff || !bottom->staff || staff->IsTablatureStaff() ||
      top->staff->IsTablatureStaff() || bottom->staff->IsTablatureStaff() ||
      top->staff->GetIndex() + 1 != staff->GetIndex() || staff->GetIndex() + 1 != bottom->staff->GetIndex())
    return nullptr;
  return middle;
}

bool MusicXmlImporter::ReadNote(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t& t,
                                CStemChunk*& previousStem) {
  if (!element.m_firstChild) return false;
  MusicXmlPart& part = *m_parts[size_t(partIndex)];
  MusicXmlNoteInfo info;
  int64_t duration = 1;
  int64_t voice = 1;
  int32_t staffNumber = 1;
  MusicXmlStaff* current = GetStaffRecord(partIndex, 0);
  int32_t code = 0, dots = 0, step = 0, octave = 3;
  int32_t stemDirection = 0;  // 1 up, -1 down
  CBeamChunkData* beam = nullptr;
  int32_t hook = 0;
  bool chord = false, rest = false, grace = false, graceAfter = false, tieStart = false, tieStop = false;
  std::string instrument;
  int32_t accidental = 0;
  double alter = 0.0;
  bool hasAlter = false;
  uint32_t crossFlag = kPlainFlag;
  std::vector<CLyricSyllable> syllables;
  m_farBeamStaff = nullptr;
  // The staff and the voice first, whatever the order of the children: a beam element
  // read before them would begin its beam on another staff or in another voice.
  bool chordNote = false, graceNote = false, restNote = false;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    chordNote = chordNote || Is(c, "chord");
    graceNote = graceNote || Is(c, "grace") || Is(c, "cue");
    restNote = restNote || Is(c, "rest");
    if (Is(c, "voice")) voice = ToInt(c.m_text);
    if (Is(c, "staff")) {
      const int32_t value = ToInt32(c.m_text);
      staffNumber = value > 0 ? std::min(value, kMaxStavesPerPart) : 1;
      current = GetStaffRecord(partIndex, staffNumber - 1);
      if (staffNumber != value)
        AddNotice(musicxml_values::kNoticeStaffNumbers,
                  "staff " + musicxml_values::Written(c.m_text) + " → " + std::to_string(staffNumber), c.m_line);
      else if (value > part.declaredStaves)
        AddNotice(musicxml_values::kNoticeUndeclaredStaves,
                  "staff " + std::to_string(value) + " of " + std::to_string(part.declaredStaves), c.m_line);
    }
  }
  // A chord written over three staves stands on one stem: the stem (and a beam the chord
  // begins) is made on the middle staff, and the notes of the staves above and below it hang
  // on it from there.
  MusicXmlStaff* chordMiddle =
      !chordNote && !graceNote && !restNote ? MiddleStaffOfChord(element, partIndex, staffNumber) : nullptr;
  // A length no note has is read as the length of the note's value; a negative one without a
  // note value cannot be read.
  const NoteLength read = ReadNoteLength(element, m_divisions);
  if (read.unreadable) {
    Refuse("a note of " + std::to_string(read.written) + " divisions", *read.element,
           "a note without a note value (a type element) needs a length of 0 divisions or more");
    return false;
  }
  if (read.notice)
    AddNotice(read.notice,
              std::string(FirstChild(element, "grace") ? "grace note of " : "note of ") + std::to_string(read.written) +
                  " divisions → " + std::to_string(read.length),
              read.element->m_line);

  for (const CKVXmlElement& c : ChildrenOf(element)) {
    const std::string& n = c.m_name;
    if (n == "chord") {
      chord = true;
    } else if (n == "rest") {
      rest = true;
    } else if (n == "duration") {
      duration = read.notice ? read.length : ToInt(c.m_text);
    } else if (n == "voice") {
      voice = ToInt(c.m_text);
    } else if (n == "staff") {
      const int32_t value = ToInt32(c.m_text);
      staffNumber = value > 0 ? std::min(value, kMaxStavesPerPart) : 1;
      current = GetStaffRecord(partIndex, staffNumber - 1);
    } else if (n == "type") {
      code = TypeCode(c.m_text, code);
      if (c.m_text == "long" || c.m_text == "maxima") AddNotice(kNoticeLongValues, c.m_text + " → breve");
      if (c.m_text == "256th" || c.m_text == "512th" || c.m_text == "1024th")
        AddNotice(kNoticeShortValues, c.m_text + " → 128th");
    } else if (n == "dot") {
      ++dots;
    } else if (n == "pitch" || n == "unpitched") {
      octave = 4;
      const bool pitched = n == "pitch";
      for (const CKVXmlElement& p : ChildrenOf(c)) {
        if (Is(p, pitched ? "step" : "display-step")) step = StepOf(p.m_text, step);
        if (Is(p, pitched ? "octave" : "display-octave")) {
          bool given = false;
          const int32_t written = ToInt32(p.m_text, &given);
          octave = std::clamp(written, musicxml_values::kLowestOctave, musicxml_values::kHighestOctave);
          if (!given || octave != written)
            AddNotice(musicxml_values::kNoticeOctaves,
                      "octave " + musicxml_values::Written(p.m_text) + " → " + std::to_string(octave), p.m_line);
        }
        if (pitched && Is(p, "alter")) {
          alter = AlterOf(p.m_text);
          hasAlter = true;
          if (!musicxml_values::AlterReadable(p.m_text)) {
            char nearest[32];
            std::snprintf(nearest, sizeof nearest, "%g", alter);
            AddNotice(musicxml_values::kNoticeAlters,
                      "alter " + musicxml_values::Written(p.m_text) + " → " + nearest, p.m_line);
          }
        }
      }
    } else if (n == "grace") {
      grace = true;
      // A grace note that steals its time from the note before it is played at that
      // note's end (an after-grace), not on the next beat.
      graceAfter = std::atof(Attribute(c, "steal-time-previous").c_str()) > 0;
    } else if (n == "stem") {
      stemDirection = c.m_text == "up" ? 1 : c.m_text == "down" ? -1 : 0;
    } else if (n == "accidental") {
      accidental = AccidentalByte(c.m_text);
    } else if (n == "beam") {
      ReadBeam(c, int32_t(std::clamp<int64_t>(voice, -1000, 1000)) + (grace ? 100 : 0),
               chordMiddle ? chordMiddle : current, beam, hook, measureIndex, t, t + (grace ? 0 : duration), chord);
    } else if (n == "notations") {
      for (const CKVXmlElement& k : ChildrenOf(c)) {
        if (Is(k, "tuplet")) {
          info.tupletPresent = 1;
          info.tupletNumber = ToInt32(Attribute(k, "number"));
          info.tupletStop = Attribute(k, "type") == "stop" ? 1 : 0;
          MusicXmlNoteInfo::Tuplet tuplet;
          tuplet.number = info.tupletNumber;
          const std::string type = Attribute(k, "type");
          tuplet.type = type == "start" ? 1 : type == "stop" ? 2 : 0;
          // The bracket's own numbers, where the file writes them (a bracket inside another
          // counts within it, while the time modification gives the product of both).
          const auto number = [&k](const char* name) {
            const CKVXmlElement* part = FirstChild(k, name);
            const CKVXmlElement* n = part ? FirstChild(*part, "tuplet-number") : nullptr;
            return n ? std::clamp(ToInt32(n->m_text), 0, 1000) : 0;
          };
          tuplet.actual = number("tuplet-actual");
          tuplet.normal = number("tuplet-normal");
          if (info.tuplets.size() < 8) info.tuplets.push_back(tuplet);
        } else if (Is(k, "slur")) {
          const std::string number = Attribute(k, "number");
          const int32_t index = number.empty() ? 0 : ToInt32(number) - 1;
          if (index < 0 || index > 5) continue;
          const std::string type = Attribute(k, "type"), placement = Attribute(k, "placement");
          auto& slur = info.slurs[size_t(index)];
          slur.type = type == "start" ? 1 : type == "stop" ? 2 : type == "continue" ? 3 : slur.type;
          slur.placement = placement == "above" ? 1 : placement == "below" ? 2 : slur.placement;
        } else if (Is(k, "dynamics")) {
          info.dynamics.push_back(&k);
        } else if (Is(k, "arpeggiate")) {
          info.arpeggio = Attribute(k, "direction") == "down" ? 2 : 1;
        } else if (Is(k, "ornaments")) {
          for (const CKVXmlElement& o : ChildrenOf(k)) {
            if (Is(o, "trill-mark")) {
              info.trillMark = true;
            } else if (Is(o, "wavy-line")) {
              const std::string number = Attribute(o, "number");
              const int32_t index = number.empty() ? 0 : ToInt32(number) - 1;
              const std::string type = Attribute(o, "type");
              if (index < 0 || index > 5) continue;
              if (type == "start") info.wavyStarts.push_back(index);
              if (type == "stop") info.wavyStops.push_back(index);
            } else if (Is(o, "turn") || Is(o, "mordent") || Is(o, "inverted-mordent")) {
              const int32_t mark = Attribute(o, "placement") == "below" ? 2 : 1;
              (Is(o, "turn") ? info.turn : Is(o, "mordent") ? info.mordent : info.invertedMordent) = mark;
            } else if (Is(o, "tremolo")) {
              ReadTremolo(o, info);
            } else if (!Is(o, "accidental-mark")) {
              AddNotice(kNoticeLeftOut, o.m_name + " → left out");
            }
          }
        } else if (Is(k, "glissando") || Is(k, "slide")) {
          const std::string number = Attribute(k, "number");
          const int32_t index = number.empty() ? 0 : ToInt32(number) - 1;
          if (index < 0 || index > 5) continue;
          const std::string type = Attribute(k, "type");
          if (type == "start") info.glissStarts.push_back(index);
          if (type == "stop") info.glissStops.push_back(index);
        } else if (Is(k, "tremolo")) {
          ReadTremolo(k, info);
        } else if (Is(k, "bend")) {
          AddNotice(kNoticeLeftOut, k.m_name + " → left out");
        } else if (Is(k, "fermata")) {
          // The score's fermata is above its note below 0, under it (inverted) above 0.
          info.fermata = Attribute(k, "type") == "inverted" ? 1 : -1;
        } else if (Is(k, "tied")) {
          // The tie as notated, for files that write no tie element.
          const std::string type = Attribute(k, "type");
          if (type == "start") tieStart = true;
          if (type == "stop") tieStop = true;
        } else if (Is(k, "technical")) {
          for (const CKVXmlElement& x : ChildrenOf(k)) {
            if (Is(x, "string")) info.string = ToInt32(x.m_text);
            if (Is(x, "fret")) info.fret = ToInt32(x.m_text);
          }
        } else if (Is(k, "articulations")) {
          for (const CKVXmlElement& a : ChildrenOf(k)) {
            const int32_t mark = Attribute(a, "placement") == "below" ? 2 : 1;
            if (Is(a, "accent")) info.accent = mark;
            if (Is(a, "strong-accent")) info.strongAccent = mark;
            if (Is(a, "staccato")) info.staccato = mark;
            if (Is(a, "tenuto")) info.tenuto = mark;
          }
        }
      }
    } else if (n == "time-modification") {
      for (const CKVXmlElement& k : ChildrenOf(c)) {
        if (Is(k, "actual-notes")) info.actualNotes = ToInt32(k.m_text);
        if (Is(k, "normal-notes")) info.normalNotes = ToInt32(k.m_text);
      }
      if (!musicxml_values::TimeModificationReadable(info.actualNotes, info.normalNotes)) {
        AddNotice(musicxml_values::kNoticeTimeModifications,
                  "time modification " + std::to_string(info.actualNotes) + ":" + std::to_string(info.normalNotes) +
                      " → left out",
                  c.m_line);
        info.actualNotes = info.normalNotes = 1;
      }
    } else if (n == "tie") {
      const std::string type = Attribute(c, "type");
      if (type == "start") tieStart = true;
      if (type == "stop") tieStop = true;
    } else if (n == "instrument") {
      instrument = Attribute(c, "id");
    } else if (n == "lyric") {
      if (current) ReadLyric(c, syllables, *current, voice);
    }
  }
  if (!current) return false;
  if (!chord && !grace) m_chordTime = t;

  if (code == 0) {
    DurationToType(duration, m_divisions, code, dots);
    // Without a type the value comes from the duration: a long one is still a breve, a short
    // one a 128th.
    if (m_divisions > 0 && duration > 0) {
      if (duration >= int64_t(m_divisions) * 16) AddNotice(kNoticeLongValues, "note of " + std::to_string(duration) +
                                                                                " divisions → breve");
      if (duration * 32 < m_divisions)
        AddNotice(kNoticeShortValues, "note of " + std::to_string(duration) + " divisions → 128th");
    }
  }
  if (dots > musicxml_values::kMostDots)
    AddNotice(musicxml_values::kNoticeDots, std::to_string(dots) + " dots → 3", element.m_line);
  dots = std::min(dots, musicxml_values::kMostDots);
  // The score draws a note on its stem's staff or on the next one: a chord note whose stem
  // stands two or more staves away gets a stem of its own on its own staff, at the chord's
  // time (the stem the chord's next notes join stays the one before).
  // The chord's further notes on that staff (or the next) join the stem made there.
  CStemChunk* const chordStem = previousStem;
  bool ownChordStem = false, joinsFarStem = false;
  if (!chord) m_farChordStems.clear();
  if (chord && previousStem && !grace && StaffDistance(*previousStem, *current->staff) > 1) {
    CStemChunk* nearest = nullptr;
    for (CStemChunk* stem : m_farChordStems)
      if (const int32_t d = StaffDistance(*stem, *current->staff);
          d <= 1 && (!nearest || d < StaffDistance(*nearest, *current->staff)))
        nearest = stem;
    if (nearest) {
      joinsFarStem = true;
      previousStem = nearest;
    } else {
      ownChordStem = true;
      previousStem = nullptr;
      AddNotice(kNoticeFarStaves, "chord across staves → chords on each staff");
    }
  }
  // A chord note shares the beam of the stem it joins.
  if (chord && previousStem) beam = dynamic_cast<CBeamChunkData*>(previousStem->GetBeam());
  CStaff* placeStaff = current->staff;
  if (beam && beam->GetStaff() && beam->GetStaff() != current->staff) {
    crossFlag = current->staff->GetIndex() < beam->GetStaff()->GetIndex() ? kAboveFlag : kBelowFlag;
    placeStaff = beam->GetStaff();
  } else if (!chord && !grace) {
    // A voice that goes on into the staff next to its own, without a backup to start a line
    // there, keeps its stems in its own staff: its notes are timed on after the ones before
    // and drawn on the other staff.
    auto [home, added] = m_voiceHomes.try_emplace(voice, VoiceHome{current->staff, t + duration});
    if (!added) {
      VoiceHome& h = home->second;
      if (h.staff == current->staff) {
        h.end = std::max(h.end, t + duration);
      } else if (t >= h.end && !rest && std::abs(h.staff->GetIndex() - current->staff->GetIndex()) == 1 &&
                 !h.staff->IsTablatureStaff() && !current->staff->IsTablatureStaff()) {
        placeStaff = h.staff;
        h.end = t + duration;
      } else if (t >= h.end && rest) {
        h.end = t + duration;
      } else {
        h = VoiceHome{current->staff, t + duration};
      }
    }
  }
  // The stem of a chord over three staves on the middle one (with its beam there, when the
  // chord begins it; a beam begun on another staff keeps its stems there).
  bool middleStem = false;
  if (chordMiddle && chordMiddle->staff != current->staff && (!beam || beam->GetStaff() == chordMiddle->staff) &&
      (placeStaff == current->staff || placeStaff == chordMiddle->staff)) {
    placeStaff = chordMiddle->staff;
    middleStem = true;
  }
  CMeasure* measure = placeStaff->GetMeasure(measureIndex);
  if (!measure) {
    if (ownChordStem || joinsFarStem) previousStem = chordStem;
    return true;
  }
  // A chord note of its own stem starts with the chord.
  const int64_t noteTime = ownChordStem ? m_chordTime : t;
  const int64_t p = NotePosition(noteTime);
  CVerticalEventChunk* event = nullptr;
  if (grace) {
    const int64_t at = Units(t) + m_graceCounter + 1;
    event = dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(
        measure, CVerticalEventChunk::kTag, ClampPosition(at), score_tree::NewObjectId(m_transaction, *measure), 0));
    if (event)
      event->SetGraceKind(graceAfter ? CVerticalEventChunk::kGraceAfter : CVerticalEventChunk::kGraceBefore);
    m_graceCounter = std::min(m_graceCounter + 1, 1000);
  } else if (chord && previousStem && previousStem->GetVerticalEvent()) {
    // A chord note sounds with the note before it: it joins that note's event.
    event = previousStem->GetVerticalEvent();
  } else if (chord && m_lastTabStem && m_lastTabStem->GetVerticalEvent()) {
    event = m_lastTabStem->GetVerticalEvent();
  } else {
    m_graceCounter = 0;
    event = measure->FindVerticalEventAtPosition(ClampPosition(p), true, false);
    if (!event)
      event = dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(
          measure, CVerticalEventChunk::kTag, ClampPosition(p), score_tree::NewObjectId(m_transaction, *measure), 0));
  }
  if (!event) {
    if (!chord && !grace) t += duration;
    if (ownChordStem || joinsFarStem) previousStem = chordStem;
    return true;
  }
  int32_t slot = grace ? -1 : SlotOfVoice(*measure, voice, *event);
  if (grace) {
    slot = (voice - 1 >= 0 && voice - 1 <= 3) ? int32_t(voice - 1) : -1;
    if (slot < 0 || !event->IsVoiceSlotFree(slot)) slot = event->GetFreeVoiceSlot();
  }
  // A voice divided between staves far apart has gaps on both: they are filled at the bar's end.
  if (!grace && (ownChordStem || m_farBeamStaff || middleStem)) {
    m_dividedVoices.insert({measure, voice});
    if (CStaff* home = ownChordStem ? dynamic_cast<CMeasure*>(chordStem->GetMeasure())->GetStaff()
                       : middleStem ? current->staff : m_farBeamStaff)
      if (CMeasure* m = home->GetMeasure(measureIndex)) m_dividedVoices.insert({m, voice});
  }
  const bool joinsChord = chord && (previousStem || m_lastTabStem);
  if (!grace && !joinsChord && slot >= 0 && code > 0) {
    FillVoiceGap(*measure, slot, noteTime);
    int64_t& end = m_slotEnds[{measure, slot}];
    end = std::max(end, noteTime + duration);
  }

  if (rest) {
    if (slot >= 0 && code > 0)
      if (CDurationChunk* r = DoInsertDurationChunk(event, slot, CRestChunk::kTag, code,
                                                    score_tree::NewObjectId(m_transaction, *measure))) {
        r->SetDots(dots);
        if (info.fermata) r->SetFermata(info.fermata);
      }
  } else {
    // While the part is read the staff's clef links wait for the end: the first bar's own
    // opening clef tells a tablature staff too.
    const CMeasure* firstBar = placeStaff->GetMeasure(0);
    const CClefChunk* firstClef = firstBar ? firstBar->GetClefAt(0) : nullptr;
    const bool tablature = placeStaff->IsTablatureStaff() ||
                           (firstClef && firstClef->GetKind() == CClefChunk::kTablature);
    if (tablature && chord && m_lastTabStem) {
      // A chord on the tablature staff: one more fretted string on the stem before.
      GetMusicXmlMarks().TabNote(m_transaction, *m_lastTabStem, measure->GetLineCount() - info.string, info.fret);
    } else if ((!chord || !previousStem) && slot >= 0 && code > 0) {
      CDurationChunk* made = nullptr;
      if (tablature) {
        made = GetMusicXmlMarks().TabStem(m_transaction, *event, slot, code);
      } else {
        made = DoInsertDurationChunk(event, slot, CStemChunk::kTag, code, score_tree::NewObjectId(m_transaction, *measure));
        if (auto* stem = dynamic_cast<CStemChunk*>(made)) {
          if (stemDirection != 0) {
            int32_t length = std::abs(stem->GetStemLength());
            if (grace) length /= 2;
            stem->SetStoredLength(stemDirection > 0 ? length : -length);
            stem->RecalcNoteExtents();
          }
          if (info.accent || info.strongAccent || info.staccato || info.tenuto || info.turn || info.mordent ||
              info.invertedMordent || info.tremolo) {
            CStemArticulations record = stem->GetArticulations();
            const auto put = [&record](size_t index, int32_t mark) {
              if (mark) record.bytes[index] = mark == 2 ? 1 : 255;
            };
            put(0, info.staccato);
            put(1, info.accent);
            put(2, info.strongAccent);
            put(4, info.tenuto);
            put(CStemArticulations::kTurn, info.turn);
            put(CStemArticulations::kMordent, info.mordent);
            put(CStemArticulations::kInvertedMordent, info.invertedMordent);
            // A single-note tremolo: its strokes (the score draws up to four).
            if (info.tremolo) record.bytes[CStemArticulations::kTremolo] = uint8_t(std::clamp(info.tremolo, 1, 4));
            stem->SetArticulationsUndoable(m_transaction, record);
          }
        }
      }
      if (made) {
        made->SetDots(dots);
        if (info.fermata) made->SetFermata(info.fermata);
        if (hook == -1) made->SetProperty(5, 0);
        if (hook == 1) made->SetProperty(5, 1);
        if (beam) {
          beam->AssociateChunk(m_transaction, made);
          beam->UpdateStemDirections(m_transaction);
        }
        if (auto* stem = dynamic_cast<CStemChunk*>(made)) {
          previousStem = stem;
          if (info.tremoloStart || info.tremoloStop) MakeTwoNoteTremolo(info, *stem, voice);
        }
        m_lastTabStem = tablature ? made : nullptr;
        // A note after a tablature note joins no stem of the notes staff.
        if (tablature) previousStem = nullptr;
        if (tablature) GetMusicXmlMarks().TabNote(m_transaction, *made, measure->GetLineCount() - info.string, info.fret);
      }
    }
    if (previousStem && !tablature) {
      auto* stemMeasure = dynamic_cast<CMeasure*>(previousStem->GetMeasure());
      CStaff* stemStaff = stemMeasure ? stemMeasure->GetStaff() : nullptr;
      if (stemStaff && stemStaff != current->staff)
        crossFlag = current->staff->GetIndex() < stemStaff->GetIndex() ? kAboveFlag : kBelowFlag;
      CMeasure* home = stemMeasure ? stemMeasure : measure;
      CMeasure* clefMeasure = home;
      if (crossFlag == kAboveFlag || crossFlag == kBelowFlag) {
        CMeasure* other = crossFlag == kAboveFlag ? home->GetMeasureAbove(false) : home->GetMeasureBelow(false);
        if (other)
          clefMeasure = other;
        else
          crossFlag = kPlainFlag;
      }
      const int32_t eventPosition = previousStem->GetVerticalEvent() ? previousStem->GetVerticalEvent()->GetPosition()
                                                                       : ClampPosition(p);
      const CClefChunk* clef = clefMeasure->GetClefAt(eventPosition);
      if (!clef) clef = GiveDefaultClef(*clefMeasure, measureIndex, eventPosition);
      uint32_t word = 0x88000;
      if (clef && clef->GetKind() == CClefChunk::kPercussion) {
        const int32_t lines = clefMeasure->GetVisibleLineCount();
        word = kPlainFlag | uint32_t(PercussionPositionCode(lines, step, octave));
        auto found = part.unpitchedKeys.find(instrument);
        if (!instrument.empty() && found != part.unpitchedKeys.end() && lines >= 1) {
          const int32_t slotIndex = int32_t(word) - CStaffVoiceMap::kFirstCode;
          if (slotIndex >= 0 && slotIndex < CStaffVoiceMap::kSlots)
            clefMeasure->GetStaff()->VoiceMap().SetValue(int32_t(word), lines, found->second - 1);
        }
      } else if (clef) {
        // Written at the file's pitch: the notes under an octave line are moved an octave
        // nearer once the lines are made (WriteNotesUnderOctaveLines).
        const int32_t position = ClefStepToPosition(clef->GetKind(), step, octave + 1);
        word = crossFlag | uint32_t(std::clamp(position, 0, 0xFFFF));
        auto found = part.instruments.find(instrument);
        if (!instrument.empty() && found != part.instruments.end()) {
          MusicXmlStaff* owner = GetStaffRecord(partIndex, staffNumber - 1);
          const int32_t v = previousStem->GetVoice();
          if (owner && v >= 0 && v < 4 && !owner->instrumentSet[size_t(v)]) {
            AssignInstrumentToVoice(current->staff, v, found->second);
            owner->instrumentSet[size_t(v)] = true;
          }
        }
      }
      if (CNoteChunk* note = DoInsertNote(previousStem, score_tree::NewObjectId(m_transaction, *measure))) {
        note->SetPitchWordRaw(word, false);
        note->SetAccidentalRaw(accidental);
        if (clef && clef->GetKind() != CClefChunk::kPercussion) {
          // Without an alter element a written accidental is taken at its word.
          const int32_t whole =
              hasAlter || !accidental ? int32_t(std::lround(alter)) : CNoteChunk::AlterationOf(accidental, 0);
          if (double(whole) != alter) {
            char what[64];
            std::snprintf(what, sizeof what, "alter %g → %d", alter, whole);
            AddNotice("Microtones were rounded to the nearest semitone.", what);
          }
          m_writtenPitches.push_back({note, WrittenKey(step, octave, whole), whole});
        }
        if (tieStop) ConnectTie(note);
        if (tieStart) m_openTies.push_back(note);
        for (int32_t index : info.glissStops) {
          if (CNoteChunk* from = m_glissStarts[size_t(index)]) MakeGlissando(*from, *note);
          m_glissStarts[size_t(index)] = nullptr;
        }
        for (int32_t index : info.glissStarts) m_glissStarts[size_t(index)] = note;
        ApplySlurs(info, previousStem);
        if (previousStem->HasBeam())
          if (auto* b = dynamic_cast<CBeamChunkData*>(previousStem->GetBeam())) b->UpdateStemDirections(m_transaction);
      }
    }
  }

  // Trills: a trill mark alone covers its note, a wavy line runs from its start to the
  // note where it stops.
  if (!rest && previousStem && (info.trillMark || !info.wavyStarts.empty() || !info.wavyStops.empty()))
    if (auto* stemMeasure = dynamic_cast<CMeasure*>(previousStem->GetMeasure())) {
      const int32_t at = previousStem->GetEventPosition();
      for (int32_t index : info.wavyStops) {
        TrillSlot& open = m_trillSlots[size_t(index)];
        if (open.startMeasure) MakeTrill(*open.startMeasure, open.startPosition, *stemMeasure, ClampPosition(at + 1), open.voice);
        open = {};
      }
      for (int32_t index : info.wavyStarts)
        m_trillSlots[size_t(index)] = {stemMeasure, std::max(at - 1, 0), previousStem->GetVoice()};
      if (info.trillMark && info.wavyStarts.empty() && info.wavyStops.empty())
        MakeTrill(*stemMeasure, std::max(at - 1, 0), *stemMeasure, ClampPosition(at + 1), previousStem->GetVoice());
    }
  ApplyTuplet(info, event, chord && previousStem ? previousStem->GetVoice() : slot, duration, chord);
  // A rolled chord: one arpeggio for the event (downward when the file says so).
  if (info.arpeggio && !rest && !event->GetArpeggio())
    if (auto* m = dynamic_cast<CMeasure*>(event->GetMeasure())) {
      auto* arpeggio = new CArpeggioChunk(score_tree::NewObjectId(m_transaction, *m), info.arpeggio == 2 ? 1 : 0);
      arpeggio->SetVerticalEvent(event);
    }
  if (current) {
    // A running melisma's line is drawn through every event under it: each takes "_". A
    // rest of the voice that sang the syllable ends it.
    std::vector<int32_t>& open = current->openExtenders;
    for (auto it = open.begin(); it != open.end();) {
      const int32_t verse = *it;
      const auto owner = current->extenderVoices.find(verse);
      if (rest && (owner == current->extenderVoices.end() || owner->second == voice)) {
        it = open.erase(it);
        continue;
      }
      if (int32_t(syllables.size()) < verse + 1) syllables.resize(size_t(verse + 1));
      if (syllables[size_t(verse)].IsEmpty()) syllables[size_t(verse)] = CLyricSyllable("_", '_', uint8_t(verse));
      ++it;
    }
  }
  if (current && !syllables.empty()) {
    // Each voice of a staff that sings keeps lines of its own: a voice that brings lyrics
    // after another voice of the staff did sings in the verses below that voice's.
    const int32_t lyricVoice = chord && previousStem ? previousStem->GetVoice() : slot;
    auto found = current->verseBase.find(lyricVoice);
    int32_t base = 0;
    if (found != current->verseBase.end()) {
      base = found->second;
    } else if (current->verseBase.empty()) {
      current->verseBase.emplace(lyricVoice, 0);
    } else {
      // A voice that only sings where the others rest may share their lines; the first
      // syllable that meets another voice's gives it lines of its own.
      bool meets = false;
      for (size_t v = 0; v < syllables.size(); ++v)
        if (!syllables[v].IsEmpty() && !event->GetLyric(int32_t(v)).IsEmpty()) meets = true;
      if (meets) current->verseBase.emplace(lyricVoice, base = current->versesUsed);
    }
    if (base > 0) {
      if (base + int32_t(syllables.size()) > kMaxVerses) syllables.clear();
      else syllables.insert(syllables.begin(), size_t(base), CLyricSyllable());
    }
    current->versesUsed = std::max(current->versesUsed, int32_t(syllables.size()));
  }
  for (size_t v = 0; v < syllables.size(); ++v)
    // An empty syllable never takes the place of one another voice or note gave the event.
    if (!syllables[v].IsEmpty() || event->GetLyric(int32_t(v)).IsEmpty()) event->SetLyric(int32_t(v), syllables[v]);
  if (!syllables.empty()) FitLyrics(*event);
  for (const CKVXmlElement* dynamics : info.dynamics)
    if (auto* m = dynamic_cast<CMeasure*>(event->GetMeasure())) CreateDynamics(*dynamics, *m, event->GetPosition() - 1);
  if (!chord && !grace) t += duration;
  if (ownChordStem && previousStem) m_farChordStems.push_back(previousStem);
  if (ownChordStem || joinsFarStem) previousStem = chordStem;
  return true;
}

void MusicXmlImporter::MakeTrill(CMeasure& from, int32_t fromPosition, CMeasure& to, int32_t toPosition,
                                 int32_t voice) {
  if (from.GetStaff() != to.GetStaff()) {
    AddNotice(kNoticeLeftOut, "trill line across staves → left out");
    return;
  }
  if (auto* trill = dynamic_cast<CTrillChunkData*>(
          AddImportedMark(*m_score, CTrillChunkData::kTag, 0, from, fromPosition, to, toPosition))) {
    if (voice >= 0 && voice < 4) trill->SetVoice(voice);
    trill->CollectMembers();
  }
}

void MusicXmlImporter::ReadTremolo(const CKVXmlElement& element, MusicXmlNoteInfo& info) {
  // Its strokes (three when the file gives none).
  bool ok = false;
  int32_t strokes = ToInt32(Trimmed(element.m_text), &ok);
  strokes = ok ? std::clamp(strokes, 0, CLongTremoloChunkData::kMostStrokes) : 3;
  const std::string type = Attribute(element, "type");
  if (type == "start") {
    info.tremoloStart = std::max(strokes, 1);
  } else if (type == "stop") {
    info.tremoloStop = std::max(strokes, 1);
  } else if (type == "unmeasured") {
    AddNotice(kNoticeLeftOut, "unmeasured tremolo → left out");
  } else if (strokes > 0) {
    if (strokes > 4) AddNotice(kNoticeLeftOut, std::to_string(strokes) + " tremolo strokes → 4");
    info.tremolo = strokes;
  }
}

void MusicXmlImporter::MakeTwoNoteTremolo(const MusicXmlNoteInfo& info, CStemChunk& stem, int64_t voice) {
  // The two stems of one voice on one staff that the file's start and stop join.
  auto* measure = dynamic_cast<CMeasure*>(stem.GetMeasure());
  const auto key = std::make_pair(measure ? measure->GetStaff() : nullptr, voice);
  if (info.tremoloStop) {
    auto found = m_tremoloStarts.find(key);
    CStemChunk* first = found != m_tremoloStarts.end() ? found->second : nullptr;
    if (found != m_tremoloStarts.end()) m_tremoloStarts.erase(found);
    CLongTremoloChunkData* tremolo = nullptr;
    if (first && first != &stem && first->GetMeasure() == stem.GetMeasure() &&
        first->GetDurationCode() == stem.GetDurationCode() && first->GetDots() == stem.GetDots() &&
        !first->GetTremoloData() && !stem.GetTremoloData())
      tremolo = CreateTremoloUndoable(m_transaction, *first, stem);
    if (tremolo)
      tremolo->SetStrokes(info.tremoloStop);
    else
      AddNotice(kNoticeLeftOut, "tremolo between unlike notes → left out");
  }
  if (info.tremoloStart) m_tremoloStarts[key] = &stem;
}

void MusicXmlImporter::MakeGlissando(CNoteChunk& from, CNoteChunk& to) {
  // A straight line from note to note, on the staff of the first.
  CStemChunk* stem = from.GetStem();
  auto* measure = stem ? dynamic_cast<CMeasure*>(stem->GetMeasure()) : nullptr;
  CStaff* staff = measure ? measure->GetStaff() : nullptr;
  if (!staff || &from == &to || from.GetGlissando(1) || to.GetGlissando(0)) return;
  std::atomic<uint32_t>* counter = m_score->GetIdCounter();
  auto* glissando =
      dynamic_cast<CGlissChunkData*>(spanning::CreateMark(m_transaction, *staff, CGlissChunkData::kTag, ++*counter, 0));
  if (!glissando) return;
  glissando->AttachNote(&from);
  glissando->AttachNote(&to);
}

void MusicXmlImporter::ReadBeam(const CKVXmlElement& element, int32_t key, MusicXmlStaff* staff,
                                CBeamChunkData*& beam, int32_t& hook, int32_t measureIndex, int64_t t, int64_t end,
                                bool chord) {
  const std::string numberText = Attribute(element, "number");
  const int32_t number = numberText.empty() ? 1 : ToInt32(numberText);
  const std::string& text = element.m_text;
  if (number != 1) {
    if (text == "forward hook") hook = 1;
    if (text == "backward hook") hook = -1;
    return;
  }
  CBeamChunkData*& open = m_openBeams[key];
  auto& reach = m_beamReach[key];
  if (text == "begin" && open && !chord && (reach.first != measureIndex || reach.second != t)) open = nullptr;
  if (!chord && (text == "begin" || text == "continue")) reach = {measureIndex, end};
  const auto closeFarBeams = [this, key] {
    for (auto it = m_farBeams.begin(); it != m_farBeams.end();) it = it->first.first == key ? m_farBeams.erase(it) : std::next(it);
  };
  if (text == "begin" && !open) closeFarBeams();
  if (text == "begin") {
    if (!open && staff && staff->staff)
      open = CBeamChunkData::Create(m_transaction, staff->staff, m_score->GetIdCounter());
    beam = open;
  } else if (text == "continue" || text == "end") {
    beam = open;
  }
  // The score draws a beam's notes on its staff and the next one: the notes of a staff
  // further away are beamed on their own staff.
  if (beam && staff && staff->staff && beam->GetStaff() &&
      std::abs(beam->GetStaff()->GetIndex() - staff->staff->GetIndex()) > 1) {
    m_farBeamStaff = beam->GetStaff();
    CBeamChunkData*& own = m_farBeams[{key, staff->staff}];
    if (!own) own = CBeamChunkData::Create(m_transaction, staff->staff, m_score->GetIdCounter());
    beam = own;
    AddNotice(kNoticeFarStaves, "beam across staves → beams on each staff");
  }
  if (text == "end") {
    open = nullptr;
    closeFarBeams();
  }
}

bool MusicXmlImporter::ConnectTie(CNoteChunk* note) {
  auto staffOf = [](const CNoteChunk* n) -> const CStaff* {
    const CStemChunk* stem = n->GetStem();
    const auto* m = stem ? dynamic_cast<const CMeasure*>(stem->GetMeasure()) : nullptr;
    return m ? m->GetStaff() : nullptr;
  };
  const CStaff* staff = staffOf(note);
  CNoteChunk* start = nullptr;
  for (auto it = m_openTies.rbegin(); it != m_openTies.rend(); ++it)
    if ((*it)->GetPitchWord() == note->GetPitchWord() && staffOf(*it) == staff) start = *it;
  if (!start) return false;
  m_openTies.erase(std::remove(m_openTies.begin(), m_openTies.end(), start), m_openTies.end());
  return start->CreateLinkDefault(m_transaction, note, false) != nullptr;
}

void MusicXmlImporter::ApplySlurs(const MusicXmlNoteInfo& info, CStemChunk* stem) {
  auto* stemMeasure = dynamic_cast<CMeasure*>(stem->GetMeasure());
  if (!stemMeasure) return;
  const int32_t eventPosition = stem->GetEventPosition();
  for (size_t i = 0; i < 6; ++i) {
    SlurSlot& slot = m_slurSlots[i];
    switch (info.slurs[i].type) {
      case 1:
        slot = {stem->GetVoice(), stemMeasure, eventPosition - 1, info.slurs[i].placement};
        break;
      case 2: {
        if (!slot.startMeasure) break;
        CMeasure* end = stemMeasure;
        CStaff* startStaff = slot.startMeasure->GetStaff();
        while (end && end->GetStaff() != startStaff)
          end = end->GetStaff()->GetIndex() < startStaff->GetIndex() ? end->GetMeasureBelow(false)
                                                                      : end->GetMeasureAbove(false);
        if (end && startStaff) {
          std::atomic<uint32_t>* counter = m_score->GetIdCounter();
          auto* slur = dynamic_cast<CSlurChunkData*>(
              spanning::CreateMark(m_transaction, *startStaff, CSlurChunkData::kTag, ++*counter, 0));
          if (slur) {
            spanning::CreateAnchor(m_transaction, *slur, *slot.startMeasure, slur->GetStartAnchorTag(), ++*counter,
                                   std::max(slot.startPosition, 0));
            spanning::CreateAnchor(m_transaction, *slur, *end, slur->GetEndAnchorTag(), ++*counter,
                                   ClampPosition(eventPosition + 1));
            slur->SetVoice(slot.voice);
            PlaceImportedSlur(m_transaction, *slur, slot.placement == 2);
            m_createdSlurs.push_back(slur);
          }
        }
        slot = {};
        break;
      }
      case 3:
        if (stem->GetVoice() != slot.voice) slot.voice = -1;
        break;
      default:
        break;
    }
  }
}

void MusicXmlImporter::ApplyTuplet(const MusicXmlNoteInfo& info, CVerticalEventChunk* event, int32_t slot,
                                   int64_t duration, bool chord) {
  auto* measure = dynamic_cast<CMeasure*>(event->GetMeasure());
  if (!measure || !measure->GetStaff() || slot < 0 || slot > 3) return;
  const int32_t row = measure->GetStaff()->GetIndex();
  const bool modified = info.actualNotes != info.normalNotes && info.actualNotes > 0 && info.normalNotes > 0;
  // The tuplets open in this voice of this staff: a bracket groups one voice's notes only.
  const auto openInVoice = [&](bool implicitOnly) {
    for (auto it = m_openTuplets.begin(); it != m_openTuplets.end(); ++it)
      if (std::get<0>(it->first) == row && std::get<1>(it->first) == slot &&
          (!implicitOnly || std::get<2>(it->first) == kImplicitTuplet))
        return it;
    return m_openTuplets.end();
  };
  const int32_t position = event->GetPosition();
  const auto extend = [&](OpenTuplet& open) {
    auto* anchor = dynamic_cast<CMeasureChunk*>(open.data->GetEnd());
    if (!anchor || anchor->GetMeasure() != measure) return;
    anchor->SetPositionRaw(ClampPosition(position + 1));
    measure->SortChunks();
    open.data->CollectMembers();
  };
  const auto create = [&](int32_t actual, int32_t normal) -> CTupletChunkData* {
    std::atomic<uint32_t>* counter = m_score->GetIdCounter();
    auto* data = dynamic_cast<CTupletChunkData*>(
        spanning::CreateMark(m_transaction, *measure->GetStaff(), CTupletChunkData::kTag, ++*counter, 0));
    if (!data) return nullptr;
    spanning::CreateAnchor(m_transaction, *data, *measure, data->GetStartAnchorTag(), ++*counter,
                           std::max(position - 1, 0));
    spanning::CreateAnchor(m_transaction, *data, *measure, data->GetEndAnchorTag(), ++*counter,
                           ClampPosition(position + 1));
    data->SetVoice(slot);
    data->SetData(actual, normal, TupletText(actual, normal));
    data->CollectMembers();
    return data;
  };

  if (info.tupletPresent) {
    if (!modified) return;
    // A bracket written out ends any run of notes that only carried the time modification.
    auto implicit = openInVoice(true);
    if (implicit != m_openTuplets.end()) m_openTuplets.erase(implicit);
    for (const MusicXmlNoteInfo::Tuplet& tuplet : info.tuplets) {
      const auto key = std::make_tuple(row, slot, tuplet.number);
      auto found = m_openTuplets.find(key);
      if (found != m_openTuplets.end()) {
        extend(found->second);
      } else if (tuplet.type != 2) {
        // The time modification is the product of every bracket around the note: a bracket
        // inside others that does not write its own numbers takes what is left of it.
        int64_t actual = tuplet.actual, normal = tuplet.normal;
        if (actual <= 0 || normal <= 0) {
          actual = info.actualNotes;
          normal = info.normalNotes;
          for (const auto& [other, open] : m_openTuplets)
            if (std::get<0>(other) == row && std::get<1>(other) == slot && std::get<2>(other) != kImplicitTuplet &&
                open.actual > 0 && open.normal > 0) {
              actual *= open.normal;
              normal *= open.actual;
            }
          const int64_t common = std::gcd(actual, normal);
          if (common > 0) actual /= common, normal /= common;
          if (actual <= 0 || normal <= 0 || actual > 1000 || normal > 1000)
            actual = info.actualNotes, normal = info.normalNotes;
        }
        if (actual != normal)
          if (CTupletChunkData* data = create(int32_t(actual), int32_t(normal))) {
            // The brackets around a new one stand a level higher, their numbers clear of its.
            for (auto& [other, open] : m_openTuplets)
              if (std::get<0>(other) == row && std::get<1>(other) == slot && std::get<2>(other) != kImplicitTuplet &&
                  open.data)
                for (int32_t end = 0; end < 2; ++end)
                  open.data->SetParam(end, open.data->GetParam(end) + kNestedBracketRise);
            found = m_openTuplets.emplace(key, OpenTuplet{data, int32_t(actual), int32_t(normal)}).first;
          }
      }
      if (tuplet.type == 2 && found != m_openTuplets.end()) m_openTuplets.erase(found);
    }
    return;
  }
  if (chord) return;
  // Notes inside a written bracket belong to it already.
  auto open = openInVoice(false);
  if (open != m_openTuplets.end() && std::get<2>(open->first) != kImplicitTuplet) return;
  // A time modification without a bracket: the run of notes with the same ratio makes one
  // tuplet, closed when the written values add up to the group (actual notes of the first
  // note's value).
  if (open != m_openTuplets.end() &&
      (!modified || open->second.actual != info.actualNotes || open->second.normal != info.normalNotes)) {
    m_openTuplets.erase(open);
    open = m_openTuplets.end();
  }
  if (!modified) return;
  const int64_t written = std::clamp<int64_t>(duration, 0, int64_t(1) << 30) * info.actualNotes;
  if (open == m_openTuplets.end()) {
    CTupletChunkData* data = create(info.actualNotes, info.normalNotes);
    if (!data) return;
    // The notes of a two-note tremolo share its time: the ratio is not a tuplet to show.
    if (info.tremoloStart || info.tremoloStop) data->SetHidden(true);
    OpenTuplet record{data, info.actualNotes, info.normalNotes, written, written * info.actualNotes};
    if (record.written < record.group)
      m_openTuplets.emplace(std::make_tuple(row, slot, kImplicitTuplet), record);
    return;
  }
  extend(open->second);
  open->second.written += written;
  if (open->second.written >= open->second.group) m_openTuplets.erase(open);
}

void MusicXmlImporter::ReadLyric(const CKVXmlElement& element, std::vector<CLyricSyllable>& syllables,
                                 MusicXmlStaff& staff, int64_t voice) {
  std::vector<int32_t>& extenders = staff.openExtenders;
  const std::string number = Attribute(element, "number");
  int32_t verse = 0;
  if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) {
    verse = ToInt32(number) - 1;
  } else if (!number.empty()) {
    // Verses named rather than numbered got their lines when the file was first walked.
    auto found = m_verseNames.find(number);
    if (found == m_verseNames.end()) return;
    verse = found->second;
  }
  if (verse < 0 || verse >= kMaxVerses) return;
  char separator = ' ';
  std::string text;
  const auto addExtender = [&] {
    if (std::find(extenders.begin(), extenders.end(), verse) == extenders.end()) extenders.push_back(verse);
    staff.extenderVoices[verse] = voice;
  };
  bool stop = false;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (Is(c, "syllabic")) {
      if (c.m_text == "single" || c.m_text == "end") separator = ' ';
      if (c.m_text == "begin" || c.m_text == "middle") separator = '-';
    } else if (Is(c, "text")) {
      text = Storable(c.m_text);
      if (text != "_")
        extenders.erase(std::remove(extenders.begin(), extenders.end(), verse), extenders.end());
      else
        addExtender();
    } else if (Is(c, "extend")) {
      // The last note of a melisma may say so: it is sung to the line, which ends there.
      stop = Attribute(c, "type") == "stop";
      if (!stop) addExtender();
    }
  }
  if (int32_t(syllables.size()) < verse + 1) syllables.resize(size_t(verse + 1));
  if (stop) {
    extenders.erase(std::remove(extenders.begin(), extenders.end(), verse), extenders.end());
    if (text.empty()) {
      syllables[size_t(verse)] = CLyricSyllable("_", '_', uint8_t(verse));
      return;
    }
  }
  syllables[size_t(verse)] = CLyricSyllable(text, separator, uint8_t(verse));
}

// ---- attributes -------------------------------------------------------------------------

bool MusicXmlImporter::ReadAttributes(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex,
                                      int64_t t) {
  if (!element.m_firstChild) return false;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (Is(c, "divisions")) {
      const int32_t value = ToInt32(c.m_text);
      if (value < 1) {
        // No length can be counted in it: the divisions before go on, and the rest of the
        // element is not read.
        std::vector<std::string> names;
        for (const CKVXmlElement* next = c.m_next; next; next = next->m_next)
          if (std::find(names.begin(), names.end(), next->m_name) == names.end()) names.push_back(next->m_name);
        std::string after;
        for (const std::string& name : names) after += (after.empty() ? "" : ", ") + name.substr(0, 40);
        AddNotice(musicxml_values::kNoticeDivisions,
                  "divisions " + musicxml_values::Written(c.m_text) + " → " + std::to_string(m_divisions) +
                      (after.empty() ? std::string() : " (" + after + " after it left out)"),
                  c.m_line);
        return false;
      }
      m_divisions = value;
      UpdateBarUnits();
    } else if (Is(c, "key")) {
      ReadKey(c, partIndex, measureIndex);
    } else if (Is(c, "time")) {
      ReadTime(c, partIndex, measureIndex);
    } else if (Is(c, "staves")) {
      ReadStaves(c, partIndex, measureIndex);
    } else if (Is(c, "clef")) {
      ReadClef(c, partIndex, measureIndex, t);
    } else if (Is(c, "staff-details")) {
      ReadStaffDetails(c, partIndex, measureIndex);
    } else if (Is(c, "transpose")) {
      ReadTranspose(c, partIndex);
    }
  }
  return true;
}

bool MusicXmlImporter::ReadKey(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex) {
  if (!element.m_firstChild) return false;
  int32_t fifths = 0;
  if (const CKVXmlElement* f = LastChild(element, "fifths")) {
    fifths = ToInt32(f->m_text);
    if (fifths < -7 || fifths > 7) {
      const char* kind = fifths < 0 ? " flats" : " sharps";
      AddNotice(kNoticeWideKeys, std::to_string(std::abs(int64_t(fifths))) + kind + " → 7" + kind);
    }
    fifths = std::clamp(fifths, -7, 7);
  } else if (FirstChild(element, "key-step") || FirstChild(element, "key-alter")) {
    // A key of its own choice of steps: the score's keys are sharps or flats in order. The
    // notes are spelt against no key and keep their pitches.
    AddNotice(kNoticeOtherKeys, "key of its own steps → no key");
  }
  for (const auto& record : m_parts[size_t(partIndex)]->staves) {
    CMeasure* m = MeasureOf(record.get(), measureIndex);
    if (!m) continue;
    CKeySignatureChunk* key =
        score_tree::InsertKeySignatureUndoable(m_transaction, m, score_tree::NewObjectId(m_transaction, *m));
    if (key) score_tree::ChangeKeySignatureUndoable(m_transaction, key, std::abs(fifths), fifths < 1 ? 32 : 128, true);
  }
  return true;
}

bool MusicXmlImporter::ReadTime(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex) {
  if (!element.m_firstChild) return false;
  int32_t beats = 4, beatType = 4;
  if (FirstChild(element, "senza-misura") && !FirstChild(element, "beats")) {
    // Unmeasured music: the score's bars always have a time signature; the one in force goes
    // on, and where there is none yet the bars are in 4/4.
    AddNotice(kNoticeSenzaMisura, "senza misura → " + (m_beats > 0 && m_beatType > 0
                                                           ? std::to_string(m_beats) + "/" + std::to_string(m_beatType)
                                                           : std::string("4/4")));
    if (m_beats > 0 && m_beatType > 0) return true;
  }
  if (const CKVXmlElement* b = FirstChild(element, "beats")) beats = ToInt32(b->m_text);
  if (const CKVXmlElement* b = FirstChild(element, "beat-type")) beatType = ToInt32(b->m_text);
  {
    // A composite signature ("3+2" over 8, or 3/8 + 2/8 + 3/4 as pairs of elements) lasts the
    // sum of its parts: one signature of that length.
    int64_t num = 0, den = 1;
    bool composite = false;
    int32_t pairs = 0;
    const CKVXmlElement* pending = nullptr;
    for (const CKVXmlElement& c : ChildrenOf(element)) {
      if (Is(c, "beats")) pending = &c;
      if (!Is(c, "beat-type") || !pending) continue;
      int64_t count = 0;
      const std::string& text = pending->m_text;
      composite = composite || text.find('+') != std::string::npos;
      for (size_t at = 0; at < text.size();) {
        const size_t plus = text.find('+', at);
        count += std::clamp<int64_t>(ToInt(text.substr(at, plus == std::string::npos ? std::string::npos : plus - at)),
                                     0, musicxml_values::kMostTimeNumber);
        if (plus == std::string::npos) break;
        at = plus + 1;
      }
      const int64_t type = std::clamp<int64_t>(ToInt(c.m_text), 0, musicxml_values::kMostTimeNumber);
      pending = nullptr;
      ++pairs;
      if (count <= 0 || type <= 0) continue;
      const int64_t common = std::lcm(den, type);
      num = num * (common / den) + count * (common / type);
      den = common;
    }
    constexpr int32_t most = musicxml_values::kMostTimeNumber;
    if ((composite || pairs > 1) && num > 0 && num <= most && den <= most) {
      beats = int32_t(num);
      beatType = int32_t(den);
    }
  }
  beats = std::min(beats, musicxml_values::kMostTimeNumber);
  beatType = std::min(beatType, musicxml_values::kMostTimeNumber);
  if (beats <= 0 || beatType <= 0)
    AddNotice(musicxml_values::kNoticeTimeSignatures,
              "time " + std::to_string(beats) + "/" + std::to_string(beatType) + " → left out", element.m_line);
  MusicXmlStaff* first = GetStaffRecord(partIndex, 0);
  CMeasure* m = MeasureOf(first, measureIndex);
  CSystem* column = m ? m->GetSystem() : nullptr;
  // Common and cut time are the score's signs of 4/4 and 2/2 (a denominator of 0); other
  // signs of a signature are drawn as its numbers.
  const std::string symbol = Attribute(element, "symbol");
  int32_t denominator = beatType;
  if ((symbol == "common" && beats == 4 && beatType == 4) || (symbol == "cut" && beats == 2 && beatType == 2))
    denominator = 0;
  else if (!symbol.empty() && symbol != "normal" && beats > 0 && beatType > 0)
    AddNotice("Time signatures the score has no sign for were drawn as numbers.",
              symbol + " " + std::to_string(beats) + "/" + std::to_string(beatType) + " → " + std::to_string(beats) +
                  "/" + std::to_string(beatType));
  // Beats of 0 or less (or no beat type) mean no time signature.
  if (column && beats > 0 && beatType > 0) {
    const CTimeSignatureChunk* existing = column->GetTimeSignature();
    if (!existing || !existing->IsFirstOwner(column))
      score_tree::InsertTimeSignatureUndoable(m_transaction, column, score_tree::NewObjectId(m_transaction, *m), beats,
                                              denominator, true);
  }
  m_beats = beats;
  m_beatType = beatType;
  UpdateBarUnits();
  return true;
}

bool MusicXmlImporter::ReadStaves(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex) {
  bool given = false;
  const int32_t written = ToInt32(element.m_text, &given);
  const int32_t n = std::clamp(written, 1, kMaxStavesPerPart);
  if (!given || n != written)
    AddNotice(musicxml_values::kNoticeStaffCounts,
              "staves " + musicxml_values::Written(element.m_text) + " → " + std::to_string(n), element.m_line);
  m_parts[size_t(partIndex)]->declaredStaves = n;
  for (int32_t i = 0; i < n; ++i)
    if (CMeasure* m = MeasureOf(GetStaffRecord(partIndex, i), measureIndex)) m->SetVisibleRaw(true);
  CMeasure* first = MeasureOf(GetStaffRecord(partIndex, 0), measureIndex);
  const CKeySignatureChunk* key = first ? first->GetKeySignature() : nullptr;
  if (!key || !key->IsFirstOwner(first)) return true;
  const auto& staves = m_parts[size_t(partIndex)]->staves;
  for (size_t i = 1; i < staves.size(); ++i)
    if (CMeasure* m = MeasureOf(staves[i].get(), measureIndex)) {
      CKeySignatureChunk* copy =
          score_tree::InsertKeySignatureUndoable(m_transaction, m, score_tree::NewObjectId(m_transaction, *m));
      if (copy) score_tree::ChangeKeySignatureUndoable(m_transaction, copy, key->GetCount(), key->GetKind(), true);
    }
  return true;
}

bool MusicXmlImporter::ReadClef(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t) {
  if (!element.m_firstChild) return false;
  const std::string numberText = Attribute(element, "number");
  const int32_t number = std::clamp(numberText.empty() ? 1 : ToInt32(numberText), 1, kMaxStavesPerPart);
  std::string sign = "G";
  int32_t line = 2;
  if (const CKVXmlElement* s = LastChild(element, "sign")) sign = s->m_text;
  if (const CKVXmlElement* l = LastChild(element, "line")) line = ToInt32(l->m_text);
  int32_t octaveChange = 0;
  if (const CKVXmlElement* o = LastChild(element, "clef-octave-change")) octaveChange = ToInt32(o->m_text);
  int32_t kind = 0;
  bool nearest = false;
  if (sign == "G") {
    kind = octaveChange > 0 ? CClefChunk::kTrebleOttavaAlta
                            : octaveChange < 0 ? CClefChunk::kTrebleOttavaBassa : CClefChunk::kTreble;
    nearest = line != 2 || std::abs(octaveChange) > 1;
  } else if (sign == "F") {
    kind = octaveChange > 0 ? CClefChunk::kBassOttavaAlta
                            : octaveChange < 0 ? CClefChunk::kBassOttavaBassa : CClefChunk::kBass;
    nearest = line != 4 || std::abs(octaveChange) > 1;
  } else if (sign == "C") {
    kind = line <= 2 ? CClefChunk::kMezzoSoprano : line == 3 ? CClefChunk::kAlto : CClefChunk::kTenor;
    nearest = line < 2 || line > 4 || octaveChange != 0;
  } else if (sign == "TAB") {
    kind = CClefChunk::kTablature;
  } else if (sign == "percussion") {
    kind = CClefChunk::kPercussion;
  }
  const std::string written = sign == "none" ? std::string("no clef")
                                             : sign + (sign == "TAB" || sign == "percussion" ? "" : std::to_string(line)) +
                                                   (octaveChange ? (octaveChange > 0 ? "+" : "") +
                                                                       std::to_string(octaveChange * 8) : std::string()) +
                                                   " clef";
  CMeasure* m = MeasureOf(GetStaffRecord(partIndex, number - 1), measureIndex);
  const int64_t position = std::max<int64_t>(Units(t) - std::max<int64_t>(Units(1), 1) / 2, 0);
  // A tablature clef over notes that give no string and fret, and no clef at all, cannot show
  // the notes' pitches: the notes are read, and drawn, in the clef in force (a treble clef
  // where that is none or a tablature clef).
  const MusicXmlPart& owner = *m_parts[size_t(partIndex)];
  const bool fretless = kind == CClefChunk::kTablature && !owner.fretStaves.count(number - 1) &&
                        owner.fretlessStaves.count(number - 1);
  if (sign == "none" || fretless) {
    const CClefChunk* before = m ? m->GetClefAt(ClampPosition(position)) : nullptr;
    const bool keep = before && before->GetKind() != CClefChunk::kTablature;
    AddNotice(kNoticeNoClef, written + " → " + ClefName(keep ? before->GetKind() : CClefChunk::kTreble) +
                                 (fretless ? " (the notes give no string and fret)" : ""));
    if (keep) return true;
    kind = CClefChunk::kTreble;
  }
  if (!kind) return false;
  // The notes are placed under the clef that stands in for the written one, so they still
  // sound what the file says.
  if (nearest) AddNotice("Clefs the score has no sign for were replaced by the nearest clef.",
                         written + " → " + ClefName(kind));
  if (!m) return false;
  CClefChunk* clef = score_tree::InsertClefUndoable(m_transaction, m, ClampPosition(position),
                                                    score_tree::NewObjectId(m_transaction, *m));
  if (clef) clef->SetKind(kind);
  return clef != nullptr;
}

const CClefChunk* MusicXmlImporter::GiveDefaultClef(CMeasure& measure, int32_t measureIndex, int32_t position) {
  // A staff whose part states no clef reads in the treble clef from its first bar on.
  CStaff* staff = measure.GetStaff();
  CMeasure* first = staff ? staff->GetMeasure(0) : nullptr;
  if (!first) return nullptr;
  if (!first->GetClefAt(INT32_MAX)) {
    CClefChunk* clef =
        score_tree::InsertClefUndoable(m_transaction, first, 0, score_tree::NewObjectId(m_transaction, *first));
    if (!clef) return nullptr;
    clef->SetKind(CClefChunk::kTreble);
  }
  for (int32_t i = 1; i <= measureIndex; ++i) {
    CMeasure* m = staff->GetMeasure(i);
    CMeasure* before = staff->GetMeasure(i - 1);
    if (m && before && !m->GetOpeningClef()) m->SetOpeningClefLink(before->GetClefAt(INT32_MAX));
  }
  return measure.GetClefAt(position);
}

bool MusicXmlImporter::ReadStaffDetails(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex) {
  const std::string print = Attribute(element, "print-object");
  if (print == "no") m_staffVisible = false;
  if (print == "yes") m_staffVisible = true;
  // The open strings of a tablature staff, line 1 the lowest, as the file tunes them.
  const std::string numberText = Attribute(element, "number");
  const int32_t number = std::clamp(numberText.empty() ? 1 : ToInt32(numberText), 1, kMaxStavesPerPart);
  // Six lines for six-string tablature: on the staff the details name (a guitar's notes
  // staff keeps its five lines beside its tablature), else on every staff of the part.
  if (const CKVXmlElement* lines = FirstChild(element, "staff-lines")) {
    bool given = false;
    const int32_t written = ToInt32(lines->m_text, &given);
    const int32_t count = std::clamp(written, 0, kMaxStaffLines);
    if (!given || count != written)
      AddNotice(musicxml_values::kNoticeStaffLines,
                "staff-lines " + musicxml_values::Written(lines->m_text) + " → " + std::to_string(count), lines->m_line);
    if (numberText.empty()) {
      m_staffLines = count;
      for (const auto& record : m_parts[size_t(partIndex)]->staves) record->lines = -1;
    } else if (MusicXmlStaff* record = GetStaffRecord(partIndex, number - 1)) {
      record->lines = count;
    }
  }
  CMeasure* measure = nullptr;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (!Is(c, "staff-tuning")) continue;
    const int32_t line = ToInt32(Attribute(c, "line"));
    if (line < 1 || line > kMaxStaffLines) continue;
    int32_t step = -1, octave = 3;
    double alter = 0.0;
    for (const CKVXmlElement& p : ChildrenOf(c)) {
      if (Is(p, "tuning-step")) step = StepOf(p.m_text, -1);
      if (Is(p, "tuning-alter")) alter = AlterOf(p.m_text);
      if (Is(p, "tuning-octave")) octave = std::clamp(ToInt32(p.m_text), -1, 9);
    }
    if (step < 0) continue;
    if (!measure) measure = MeasureOf(GetStaffRecord(partIndex, number - 1), measureIndex);
    CClefChunk* clef = measure ? measure->GetClefAt(INT32_MAX) : nullptr;
    if (!clef || clef->GetKind() != CClefChunk::kTablature) continue;
    clef->SetStringPitch(line - 1, std::clamp(WrittenKey(step, octave, int32_t(std::lround(alter))), 0, 127));
  }
  return true;
}

bool MusicXmlImporter::ReadTranspose(const CKVXmlElement& element, int32_t partIndex) {
  const CKVXmlElement* chromatic = FirstChild(element, "chromatic");
  if (!chromatic || chromatic->m_text.empty()) return false;
  int32_t value = std::clamp(ToInt32(chromatic->m_text), -48, 48);
  // An octave change moves the sounding pitch by whole octaves more (a tenor saxophone sounds
  // a ninth lower: chromatic -2, octave change -1).
  if (const CKVXmlElement* octave = FirstChild(element, "octave-change"))
    value = std::clamp(value + 12 * std::clamp(ToInt32(octave->m_text), -4, 4), -48, 48);
  m_parts[size_t(partIndex)]->transpose = value;
  ApplyPartTranspose(partIndex);
  return true;
}

void MusicXmlImporter::ApplyPartTranspose(int32_t partIndex) {
  const MusicXmlPart& part = *m_parts[size_t(partIndex)];
  if (part.transpose == CMidiInstrument::kFollowStaffTranspose) return;
  for (const auto& record : part.staves)
    for (int32_t voice = 0; voice < 4; ++voice)
      if (CMidiInstrument* instrument = record->staff->GetVoiceInstrument(voice))
        instrument->SetTranspose(part.transpose);
}

// ---- directions, barlines, print --------------------------------------------------------

bool MusicXmlImporter::ReadDirection(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t) {
  if (!element.m_firstChild) return false;
  int32_t staffIndex = 0, voice = -1;
  if (const CKVXmlElement* s = LastChild(element, "staff")) staffIndex = ToInt32(s->m_text) - 1;
  if (const CKVXmlElement* v = LastChild(element, "voice")) voice = VoiceSlot(ToInt(v->m_text) - 1);
  CMeasure* measure = MeasureOf(GetStaffRecord(partIndex, std::max(staffIndex, 0)), measureIndex);
  if (!measure) return false;
  // The direction stands (and sounds) that many divisions after the current time.
  if (const CKVXmlElement* offset = FirstChild(element, "offset"))
    t += std::clamp<int64_t>(ToInt(offset->m_text), -(int64_t(1) << 30), int64_t(1) << 30);
  const bool below = Attribute(element, "placement") == "below";
  // A mark written after the bar's last note (exporters write a section's rehearsal mark,
  // tempo or opening dynamics so) stands at the start of the next bar, as it is read there;
  // what ends there (a hairpin's or a pedal's end, words such as "Fine") stays.
  CMeasure* opening = measure;
  int32_t openingIndex = measureIndex;
  int64_t openingTime = t;
  if (t > 0 && t >= m_measureReach && measureIndex + 1 < m_partMeasures && GetOrCreateBarColumn(measureIndex + 1))
    if (CMeasure* next = MeasureOf(GetStaffRecord(partIndex, std::max(staffIndex, 0)), measureIndex + 1)) {
      opening = next;
      openingIndex = measureIndex + 1;
      openingTime = t - m_measureReach;
    }
  const CKVXmlElement* sound = LastChild(element, "sound");
  // A coda sign whose sound sends the player on to the coda is the "To Coda" mark.
  const bool toCoda = sound && !Attribute(*sound, "tocoda").empty();
  const auto jumpSign = [&](int32_t kind) {
    // The sign on the barline it stands by: the bar's start, else its end. A segno or coda
    // written at a note inside the bar stands over that note: on the bar's start, as far
    // along as the note once the bars are laid out.
    if (kind == 8 && toCoda) kind = 9;
    if (CSystem* column = measure->GetSystem()) {
      const bool atNote = (kind == 6 || kind == 8) && t > 0 && t < m_measureReach;
      CBarlineChunk* barline = t <= 0 || atNote ? column->GetLeftBarline() : column->GetRightBarline();
      if (barline && !barline->HasJump(kind))
        if (CJumpChunk* jump = DoInsertJump(barline, score_tree::NewObjectId(m_transaction, *measure), kind); jump && atNote)
          m_signsAtNotes.push_back({jump, column, ClampPosition(NotePosition(t))});
    }
  };
  const CKVXmlElement* metronome = nullptr;
  std::string words;
  for (const CKVXmlElement& type : ChildrenOf(element)) {
    if (!Is(type, "direction-type")) continue;
    for (const CKVXmlElement& c : ChildrenOf(type)) {
      if (Is(c, "wedge")) {
        if (Attribute(c, "type") == "stop") ReadWedge(c, *measure, t, voice, below);
        else ReadWedge(c, *opening, openingTime, voice, below);
      } else if (Is(c, "dynamics")) {
        CreateDynamics(c, *opening, Units(openingTime + 1) - 2, below);
      } else if (Is(c, "pedal") && c.m_firstAttribute) {
        const bool down = Attribute(c, "type") != "stop";
        GetMusicXmlMarks().Pedal(m_transaction, down ? *opening : *measure, down,
                                 ClampPosition(NotePosition(down ? openingTime : t)));
      } else if (Is(c, "metronome") && !metronome) {
        metronome = &c;
      } else if (Is(c, "words") && c.m_text.find_first_not_of(" \t\r\n") != std::string::npos) {
        // Music-font signs in words: a jump sign of its own becomes that mark; in other words
        // the text fonts cannot draw them.
        MusicFontWords read = ReadMusicFontWords(c.m_text);
        for (int32_t kind : read.jumps) jumpSign(kind);
        if (read.named) AddNotice("Music signs written as characters in words were written out by name.");
        if (read.dropped) AddNotice("Music-font characters in words that the score has no sign for were left out.");
        if (!read.jumps.empty() || read.text.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        // Runs of words follow each other on a line, or on the next one after a line break.
        words += (words.empty() || words.back() == '\n' ? "" : " ") + read.text;
      } else if (Is(c, "octave-shift")) {
        ReadOctaveShift(c, GetStaffRecord(partIndex, std::max(staffIndex, 0)), *measure, t);
      } else if (Is(c, "segno") || Is(c, "coda")) {
        jumpSign(Is(c, "segno") ? 6 : 8);
      } else if (Is(c, "rehearsal")) {
        ReadRehearsal(c, *opening, openingTime);
      } else if (Is(c, "bracket") || Is(c, "dashes")) {
        if (Attribute(c, "type") != "stop") AddNotice(kNoticeLeftOut, c.m_name + " → left out");
      }
    }
  }
  // A line break at the end starts no line of its own.
  words.erase(words.find_last_not_of(" \t\r\n") + 1);
  words = Storable(words);
  if (!words.empty() && GetMusicXmlMarks().Text(m_transaction, *measure, words, ClampPosition(NotePosition(t) - 1)) &&
      below)
    GetMusicXmlMarks().PlaceLastMarkBelow();
  ReadTempo(metronome, sound, openingIndex, openingTime);
  return true;
}

void MusicXmlImporter::ReadRehearsal(const CKVXmlElement& element, CMeasure& measure, int64_t t) {
  const size_t first = element.m_text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  const std::string text = element.m_text.substr(first, element.m_text.find_last_not_of(" \t\r\n") - first + 1);
  // The score's rehearsal marks are A to J or 1 to 10, all of a score shown the one way: the
  // first mark of the file chooses letters or numbers.
  int32_t kind = -1;
  bool letter = false;
  if (text.size() == 1 && text[0] >= 'A' && text[0] <= 'J') {
    kind = text[0] - 'A';
    letter = true;
  } else if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 2) {
    const int32_t number = ToInt32(text);
    if (number >= 1 && number <= 10) kind = number - 1;
  }
  if (kind >= 0 && m_rehearsalLetters < 0) {
    m_rehearsalLetters = letter ? 1 : 0;
    if (IPropertiesOwner* properties = m_score->GetProperties())
      properties->SetPrefInt(kSettingRehearsalMarks, letter ? 1 : 0);
  }
  const int32_t position = ClampPosition(NotePosition(t) - 1);
  if (kind >= 0 && m_rehearsalLetters == (letter ? 1 : 0) &&
      GetMusicXmlMarks().Rehearsal(m_transaction, measure, kind, position))
    return;
  AddNotice(kNoticeRehearsalText, "rehearsal mark \"" + text + "\" → text");
  GetMusicXmlMarks().Text(m_transaction, measure, Storable(text), position);
}

bool MusicXmlImporter::ReadTempo(const CKVXmlElement* metronome, const CKVXmlElement* sound, int32_t measureIndex,
                                 int64_t t) {
  int32_t value = 0, dots = 0, tempo = 0;
  bool shown = false;
  // A tempo below one beat a minute is left out, one too fast for the score played at the
  // fastest it plays; either is named with the line it stands on.
  int64_t line = 0;
  std::string written;
  if (metronome) {
    for (const CKVXmlElement& c : ChildrenOf(*metronome)) {
      if (Is(c, "beat-unit") && !value) value = TypeCode(c.m_text, 0);
      else if (Is(c, "beat-unit-dot") && value) ++dots;
      else if (Is(c, "per-minute") && !tempo) {
        // "c. 60", "60-72": the first number.
        const std::string& text = c.m_text;
        const size_t digit = text.find_first_of("0123456789");
        if (digit == std::string::npos) continue;
        tempo = ToInt32(text.substr(digit));
        // A minus sign before the number makes it a tempo below 0.
        const size_t sign = digit > 0 ? text.find_last_not_of(" \t\r\n", digit - 1) : std::string::npos;
        if (sign != std::string::npos &&
            (text[sign] == '-' || (sign >= 2 && text.compare(sign - 2, 3, "\xE2\x88\x92") == 0)))
          tempo = -tempo;
        written = musicxml_values::Written(text);
        line = c.m_line;
      }
    }
    if (value && !written.empty() && tempo <= 0)
      AddNotice(musicxml_values::kNoticeTempos, "tempo " + written + " → left out", line);
    // A metronome mark of two note values (a tempo equation) is no tempo of its own.
    if (value && tempo > 0) shown = Attribute(*metronome, "print-object") != "no";
    else value = 0, tempo = 0;
  }
  // A metronome mark is both seen and played; a sound's tempo alone (in quarters a minute)
  // is only played.
  if (sound && !value) {
    const std::string text = Attribute(*sound, "tempo");
    const char* begin = text.c_str();
    char* end = nullptr;
    const double quarters = std::strtod(begin, &end);
    if (end != begin && std::isfinite(quarters) && quarters >= 1.0) {
      value = 4;
      tempo = int32_t(std::lround(std::min(quarters, 1e9)));
      written = musicxml_values::Written(text), line = sound->m_line;
    } else if (!text.empty()) {
      AddNotice(musicxml_values::kNoticeTempos, "tempo " + musicxml_values::Written(text) + " → left out",
                sound->m_line);
    }
  }
  if (!value || tempo <= 0) return false;
  if (tempo > musicxml_values::kFastestTempo)
    AddNotice(musicxml_values::kNoticeTempos,
              "tempo " + written + " → " + std::to_string(musicxml_values::kFastestTempo), line);
  tempo = std::clamp(tempo, 1, musicxml_values::kFastestTempo);
  // One tempo for the whole score at each place: the first part that gives one there.
  CStaff* top = m_part->GetSystemManager()->GetStaff(0);
  CMeasure* measure = top ? top->GetMeasure(measureIndex) : nullptr;
  if (!measure) return false;
  const int32_t position = ClampPosition(NotePosition(t) - 1);
  if (!m_tempoPlaces.insert({measureIndex, position}).second) return false;
  // The tempo the score starts in is its default tempo as well.
  if (measureIndex == 0 && t <= 0) m_score->SetDefaultTempo(value, dots, tempo);
  return GetMusicXmlMarks().Tempo(m_transaction, *measure, value, dots, tempo, shown, position);
}

void MusicXmlImporter::ReadOctaveShift(const CKVXmlElement& element, MusicXmlStaff* staff, CMeasure& measure,
                                       int64_t t) {
  if (!staff) return;
  const std::string type = Attribute(element, "type");
  if (type == "down" || type == "up") {
    // "down": the notes are written lower than they sound (an 8va line above them).
    bool ok = false;
    const int32_t size = ToInt32(Attribute(element, "size"), &ok);
    if (ok && size != 8)
      AddNotice("Octave lines of two octaves became lines of one octave, the notes written nearer.",
                std::to_string(size) + (type == "down" ? "va" : "vb") + " line → 8" + (type == "down" ? "va" : "vb"));
    staff->octaveShift = type == "down" ? -1 : 1;
    staff->octaveStart = &measure;
    staff->octaveStartPosition = ClampPosition(NotePosition(t) - 1);
  } else if (type == "stop" && staff->octaveStart) {
    // The line ends before the note that follows the stop.
    const int32_t kind = staff->octaveShift < 0 ? CAll8ChunkData::kAlta : CAll8ChunkData::kBassa;
    const int32_t end = ClampPosition(NotePosition(t) - 2);
    // The notes it covers are in: they sound shifted from now on.
    if (CLongChunkData* line =
            AddImportedMark(*m_score, CAll8ChunkData::kTag, kind, *staff->octaveStart, staff->octaveStartPosition,
                            measure, &measure == staff->octaveStart ? std::max(end, staff->octaveStartPosition + 1) : end)) {
      line->CollectCoveredStems();
      m_octaveLines.push_back(line);
    }
    staff->octaveShift = 0;
    staff->octaveStart = nullptr;
  }
}

void MusicXmlImporter::CreateDynamics(const CKVXmlElement& element, CMeasure& measure, int64_t position,
                                      bool below) {
  // A placement of the dynamics element itself counts over that of its direction.
  const std::string placement = Attribute(element, "placement");
  if (!placement.empty()) below = placement == "below";
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    // Dynamics of other names are written as their text; its letters may be a music font's
    // (the text fonts draw nothing for them), read as the letters they show.
    std::string name = Is(c, "other-dynamics") ? Trimmed(c.m_text) : c.m_name;
    if (name.empty()) continue;
    if (Is(c, "other-dynamics")) {
      const MusicFontWords read = ReadMusicFontWords(name);
      if (read.named || read.dropped || !read.jumps.empty()) {
        name = Trimmed(read.text);
        if (name.empty()) name = "of a music font's signs";
      }
    }
    int32_t kind = DynamicsKind(name);
    if (!kind && (kind = NearestDynamicsKind(name)))
      AddNotice("Dynamics the score has no sign for (such as fz or sfp) were given the nearest sign.",
                name + " → " + DynamicsName(kind));
    if (!kind) AddNotice(kNoticeLeftOut, "dynamics " + name.substr(0, 40) + " → left out");
    if (kind && GetMusicXmlMarks().Dynamics(m_transaction, measure, kind, ClampPosition(position)) && below)
      GetMusicXmlMarks().PlaceLastMarkBelow();
  }
}

bool MusicXmlImporter::ReadWedge(const CKVXmlElement& element, CMeasure& measure, int64_t t, int32_t voice,
                                 bool below) {
  if (!element.m_firstAttribute) return false;
  const std::string type = Attribute(element, "type");
  const int32_t kind = type == "crescendo" ? 1 : type == "diminuendo" ? 2 : type == "stop" ? 3 : 0;
  const std::string number = Attribute(element, "number");
  const int32_t index = number.empty() ? 0 : ToInt32(number) - 1;
  if (!kind || index < 0 || index > 5) return false;
  const int64_t c = Units(t + 1);
  WedgeSlot& slot = m_wedgeSlots[size_t(index)];
  if (kind != 3) {
    slot = {kind, &measure, ClampPosition(c - 1), below};
    return true;
  }
  if (!slot.startMeasure) return true;
  // A hairpin from an earlier bar that stops on a bar's first beat ends at the barline before
  // it (the sign that beat takes stands clear of it); one that stops at its bar's end ends
  // there too, short of the barline.
  CMeasure* end = &measure;
  int32_t endPosition = std::min(ClampPosition(c), kBarUnits - kBarUnits / 16);
  if (t <= 0 && slot.startMeasure != &measure && measure.GetStaff() && measure.GetIndex() > 0)
    if (CMeasure* before = measure.GetStaff()->GetMeasure(measure.GetIndex() - 1)) {
      end = before;
      endPosition = kBarUnits - kBarUnits / 16;
    }
  GetMusicXmlMarks().Hairpin(m_transaction, *slot.startMeasure, std::max(slot.startPosition - 1, 0), *end,
                             endPosition, slot.kind == 1 ? 1 : 2, voice, slot.below);
  slot = {};
  return true;
}

bool MusicXmlImporter::ReadBarline(const CKVXmlElement& element, int32_t measureIndex) {
  const std::string location = Attribute(element, "location");
  if (!location.empty() && location != "right" && location != "left") return false;
  if (!element.m_firstChild) return false;
  CSystem* column = m_part->GetSystemManager()->GetSystem(measureIndex);
  if (!column) return false;
  CBarlineChunk* barline = location == "left" ? column->GetLeftBarline() : column->GetRightBarline();
  if (!barline) return false;
  int32_t style = -1;
  int32_t repeat = 0;  // 1 backward, 2 forward
  int32_t count = 2;
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (Is(c, "bar-style")) {
      static const char* const kStyles[] = {"regular", "dotted", "dashed", "heavy", "light-light",
                                            "light-heavy", "heavy-light", "heavy-heavy", "none"};
      for (int32_t i = 0; i < 9; ++i)
        if (c.m_text == kStyles[i]) style = i;
    } else if (Is(c, "repeat")) {
      const std::string direction = Attribute(c, "direction");
      repeat = direction == "backward" ? 1 : direction == "forward" ? 2 : 0;
      bool ok = false;
      const int32_t times = ToInt32(Attribute(c, "times"), &ok);
      count = ok && times > 0 ? std::min(times, 99) : 2;
    } else if (Is(c, "ending")) {
      ReadEnding(c, *column);
    }
  }
  // A repeat sign without a bar style is drawn as the usual repeat barline.
  if (style < 0) style = repeat == 1 ? 5 : repeat == 2 ? 6 : 0;
  const int32_t kind = barline->GetKind();
  int32_t newKind = kind;
  if (style == 4 || style == 7) {
    if (kind == 1) newKind = 2;
  } else if (style == 5 && repeat == 1) {
    if (kind == 1) newKind = 5;
    if (kind == 4) newKind = 6;
  } else if (style == 5) {
    if (kind == 1) newKind = 3;
  } else if (style == 6 && repeat == 2) {
    static const int32_t kForward[9] = {0, 4, 7, 8, 4, 6, 6, 7, 8};
    newKind = kind >= 1 && kind <= 8 ? kForward[kind] : kind;
    barline->SetParam(CBarlineChunk::kParamKind, newKind);
    barline->SetParamUndoable(m_transaction, CBarlineChunk::kParamPasses, count);
    return true;
  }
  barline->SetParam(CBarlineChunk::kParamKind, newKind);
  return true;
}

void MusicXmlImporter::ReadEnding(const CKVXmlElement& element, CSystem& column) {
  // A volta: its numbers ("1", "1, 2", "1-3") on the barline where it starts, its end on the
  // barline where it stops.
  const std::string type = Attribute(element, "type");
  if (type == "start") {
    const std::string numbers = Attribute(element, "number");
    uint32_t mask = 0;
    int32_t previous = 0;
    bool range = false;
    for (size_t i = 0; i < numbers.size();) {
      if (numbers[i] >= '0' && numbers[i] <= '9') {
        size_t end = i;
        while (end < numbers.size() && numbers[end] >= '0' && numbers[end] <= '9') ++end;
        const int32_t n = ToInt32(numbers.substr(i, end - i));
        for (int32_t k = range ? previous + 1 : n; k <= n && k <= 32; ++k)
          if (k >= 1) mask |= 1u << (k - 1);
        previous = n;
        range = false;
        i = end;
      } else {
        if (numbers[i] == '-') range = previous > 0;
        ++i;
      }
    }
    if (!mask) mask = 1;
    if (CBarlineChunk* left = column.GetLeftBarline()) left->SetEndingNumbersRaw(mask);
    // The score's endings show their numbers only: another text is named.
    const std::string text = Trimmed(element.m_text);
    if (text.find_first_not_of("0123456789.,- ") != std::string::npos) {
      std::string drawn;
      for (int32_t i = 0; i < 32; ++i)
        if (mask & (1u << i)) drawn += (drawn.empty() ? "" : " ") + std::to_string(i + 1) + ".";
      AddNotice("Endings show their numbers only: other texts of endings were left out.",
                "ending \"" + Storable(text) + "\" → " + drawn);
    }
  } else if (type == "stop" || type == "discontinue") {
    if (CBarlineChunk* right = column.GetRightBarline()) {
      right->SetEndingEndRaw(true);
      // Left open (drawn without its closing hook) once the whole part is read, where the
      // music plays the same without the end mark.
      if (type == "discontinue") m_openEndings.push_back({right, Where()});
    }
  }
}

void MusicXmlImporter::OpenDiscontinuedEndings() {
  // An ending is drawn closed where its barline marks its end; that mark also ends the
  // ending's passes for the play order. An ending the file leaves open loses the mark where
  // the bars then play in the same order, else it stays closed and is named.
  const auto order = [this] {
    CPlayOrder play;
    m_part->BuildPlayOrder(play);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const PlayOrderEntry& e : play.GetEntries()) out.emplace_back(e.columnIndex, e.pass);
    return out;
  };
  for (const auto& [barline, where] : m_openEndings) {
    const auto closed = order();
    barline->SetEndingEndRaw(false);
    if (order() == closed) continue;
    barline->SetEndingEndRaw(true);
    m_barName.clear();
    AddNotice("Endings the file leaves open are drawn closed where the repeats after them need their end.",
              "open ending → closed, " + where);
  }
  m_openEndings.clear();
}

bool MusicXmlImporter::ReadPrint(const CKVXmlElement& element, CSystem& column) {
  bool keep = false, page = false;
  for (const CKVXmlAttribute* a = element.m_firstAttribute; a; a = a->m_next) {
    if (a->m_name == "new-system" && a->m_value == "no") keep = true;
    if (a->m_name == "new-page" && a->m_value != "no") page = true;
  }
  CBarlineChunk* left = column.GetLeftBarline();
  if (!left) return false;
  left->SetParamUndoable(m_transaction, CBarlineChunk::kParamBreak, page ? 1 : keep ? 2 : 0);
  return true;
}

// ---- harmony ----------------------------------------------------------------------------

bool MusicXmlImporter::ReadHarmony(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t) {
  ImportedGuitarChord chord;
  int32_t staffIndex = 0;
  if (!ReadHarmonyChord(element, chord, staffIndex)) return false;
  if (chord.shortened) AddNotice("Chord names longer than the score's chord symbols hold were shortened.");
  // An offset places the chord that many divisions after the current time (two chords of a
  // bar written before its notes are spread over it so).
  if (const CKVXmlElement* offset = FirstChild(element, "offset")) {
    t += std::clamp<int64_t>(ToInt(offset->m_text), -(int64_t(1) << 30), int64_t(1) << 30);
    chord.hasOffset = true;
  }
  CMeasure* measure = MeasureOf(GetStaffRecord(partIndex, staffIndex), measureIndex);
  if (!measure) return false;
  return GetMusicXmlMarks().GuitarChord(m_transaction, *measure, chord, ClampPosition(NotePosition(t)));
}

// ---- part list and instruments ----------------------------------------------------------

bool MusicXmlImporter::ReadScorePart(const CKVXmlElement& element) {
  if (!element.m_firstChild) return false;
  auto part = std::make_unique<MusicXmlPart>();
  element.GetAttribute("id", part->id);
  m_partIndex.emplace(part->id, int32_t(m_parts.size()));
  m_parts.push_back(std::move(part));
  MusicXmlPart& record = *m_parts.back();
  MusicXmlStaff* first = GetStaffRecord(int32_t(m_parts.size()) - 1, 0);
  for (const CKVXmlElement& c : ChildrenOf(element)) {
    if (Is(c, "part-name")) {
      record.name = Storable(c.m_text);
      if (Attribute(c, "print-object") != "no" && !Trimmed(record.name).empty()) m_showPartNames = true;
      if (first) first->staff->SetNamesRaw(record.name, first->staff->GetOwnAbbreviation());
    } else if (Is(c, "part-abbreviation")) {
      if (Attribute(c, "print-object") != "no" && !Trimmed(c.m_text).empty()) m_abbreviatedPartNames = true;
      if (first) first->staff->SetNamesRaw(first->staff->GetName(), Storable(c.m_text));
    } else if (Is(c, "score-instrument")) {
      ReadScoreInstrument(c, record);
    } else if (Is(c, "midi-instrument")) {
      ReadMidiInstrument(c, record);
    }
  }
  return true;
}

bool MusicXmlImporter::ReadScoreInstrument(const CKVXmlElement& element, MusicXmlPart& part) {
  std::string id;
  if (!element.GetAttribute("id", id) || part.instruments.count(id) || !element.m_firstChild) return false;
  if (element.m_firstChild->m_text.empty()) return false;
  MusicXmlInstrument record;
  record.name = Storable(element.m_firstChild->m_text);
  part.instruments.emplace(id, record);
  return true;
}

int32_t MusicXmlImporter::ApplyMidiInstrumentValues(const CKVXmlElement& midi, MusicXmlInstrument& record) {
  for (const CKVXmlElement& c : ChildrenOf(midi)) {
    if (c.m_text.empty()) continue;
    const int64_t value = std::clamp<int64_t>(ToInt(c.m_text), -100000, 100000);
    if (Is(c, "midi-channel")) record.channel = int32_t(value - 1);
    else if (Is(c, "midi-program")) record.program = int32_t(value - 1);
    else if (Is(c, "midi-unpitched")) return int32_t(value);
    else if (Is(c, "volume")) record.volume = int32_t(value * 127 / 100);
    else if (Is(c, "pan")) record.pan = int32_t(double(value) * 63.5 / 90 + 63.5);
  }
  return -1;
}

bool MusicXmlImporter::ReadMidiInstrument(const CKVXmlElement& element, MusicXmlPart& part) {
  std::string id;
  if (!element.GetAttribute("id", id) || !element.m_firstChild) return false;
  auto found = part.instruments.find(id);
  if (found == part.instruments.end()) return false;
  const int32_t unpitched = ApplyMidiInstrumentValues(element, found->second);
  if (unpitched >= 0) {
    part.unpitchedKeys[id] = unpitched;
    part.instruments.erase(found);
  }
  return true;
}

void MusicXmlImporter::AssignInstrumentToVoice(CStaff* staff, int32_t voice, const MusicXmlInstrument& record) {
  IScoreDocument* document = m_score->GetDocument();
  CMidiInstrumentList* list = document ? document->GetInstrumentList() : nullptr;
  if (!list || !staff) return;
  CMidiInstrument* instrument = list->AddInstrument();
  if (!instrument) return;
  if (!record.name.empty()) instrument->SetName(record.name);
  instrument->SetChannel(std::clamp(record.channel, 0, 255));
  instrument->SetProgram(std::clamp(record.program, 0, 255));
  instrument->SetVolume(record.volume);
  instrument->SetPan(record.pan);
  CMidiInstrument* old = staff->PeekVoiceInstrument(voice);
  staff->SetVoiceInstrument(voice, instrument);
  if (old) {
    if (old->GetTranspose() != 100) instrument->SetTranspose(old->GetTranspose());
    // An instrument of the list goes with it; one the staff made for itself is the staff's
    // to free, and the staff no longer holds it.
    if (old->GetOwner())
      old->GetOwner()->RemoveInstrument(old);
    else
      delete old;
  }
}

// ---- finishing --------------------------------------------------------------------------

std::string MusicXmlImporter::Storable(const std::string& text) {
  if (text.size() <= kMaxStoredText) return text;
  // Cut between two characters, never inside one.
  size_t cut = kMaxStoredText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  AddNotice(kNoticeLongTexts);
  return text.substr(0, cut);
}

void MusicXmlImporter::FitLyrics(CVerticalEventChunk& event) {
  // An event stores its syllables in one record of a score file: together they keep within
  // what one text may hold.
  size_t total = 0;
  for (int32_t verse = 0; verse < event.GetVerseCount(); ++verse) {
    const CLyricSyllable syllable = event.GetLyric(verse);
    if (syllable.IsEmpty()) continue;
    const size_t room = kMaxStoredText - std::min(total, kMaxStoredText);
    const std::string& text = syllable.GetText();
    if (text.size() > room) {
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      event.SetLyric(verse, CLyricSyllable(text.substr(0, cut), syllable.GetSeparator(), syllable.GetVerseByte()));
      AddNotice(kNoticeLongTexts);
    }
    total += std::min(text.size(), room) + 4;
  }
}

std::string MusicXmlImporter::Where() const {
  if (m_barName.empty()) return std::string();
  return "bar " + m_barName + (m_partName.empty() ? std::string() : ", " + m_partName);
}

void MusicXmlImporter::AddNotice(const std::string& text, const std::string& what, int64_t line) {
  auto found = std::find_if(m_notices.begin(), m_notices.end(), [&](const Notice& n) { return n.text == text; });
  if (found == m_notices.end()) found = m_notices.insert(m_notices.end(), Notice{text, {}, 0});
  std::string where = Where();
  if (line > 0) where += (where.empty() ? "line " : ", line ") + std::to_string(line);
  const std::string place = what.empty() ? where : where.empty() ? what : what + ", " + where;
  if (place.empty()) return;
  if (found->places.size() >= kPlacesKept) {
    if (found->seen.size() < 4 * kPlacesKept && found->seen.insert(place).second) ++found->more;
    return;
  }
  if (found->seen.insert(place).second) found->places.push_back(place);
}

void MusicXmlImporter::Refuse(const std::string& what, const CKVXmlElement& element, const std::string& why) {
  if (m_refused) return;
  m_refused = true;
  std::string where = Where();
  if (element.m_line > 0) where += (where.empty() ? "line " : ", line ") + std::to_string(element.m_line);
  m_error = what + (where.empty() ? std::string() : " at " + where) + ": " + why;
}

std::vector<std::string> MusicXmlImporter::GetNotices(bool everyPlace) const {
  std::vector<std::string> out;
  for (const Notice& notice : m_notices) {
    if (notice.places.empty()) {
      out.push_back(notice.text);
      continue;
    }
    std::string text = notice.text;
    if (!text.empty() && text.back() == '.') text.pop_back();
    text += ": ";
    const size_t named = everyPlace ? notice.places.size() : std::min(notice.places.size(), kPlacesNamed);
    for (size_t i = 0; i < named; ++i) text += (i ? "; " : "") + notice.places[i];
    if (const size_t more = notice.places.size() - named + notice.more)
      text += "; and " + std::to_string(more) + " more";
    out.push_back(text + ".");
  }
  return out;
}

std::string MusicXmlImporter::GetNoticeDetails() const {
  if (std::none_of(m_notices.begin(), m_notices.end(),
                   [](const Notice& n) { return n.places.size() > kPlacesNamed || n.more; }))
    return std::string();
  std::string out;
  for (const Notice& notice : m_notices) {
    if (!out.empty()) out += "\n";
    out += notice.text + "\n";
    for (const std::string& place : notice.places) out += "    " + place + "\n";
    if (notice.more) out += "    and " + std::to_string(notice.more) + " more\n";
  }
  return out;
}

void MusicXmlImporter::SpellWrittenPitches() {
  // The notes of each measure, in the order they sound (the file's order among equals).
  std::map<CMeasure*, std::vector<const WrittenPitch*>> byMeasure;
  std::vector<CMeasure*> order;
  for (const WrittenPitch& written : m_writtenPitches) {
    CStemChunk* stem = written.note->GetStem();
    auto* measure = stem ? dynamic_cast<CMeasure*>(stem->GetMeasure()) : nullptr;
    if (!measure) continue;
    auto& list = byMeasure[measure];
    if (list.empty()) order.push_back(measure);
    list.push_back(&written);
  }
  for (CMeasure* measure : order) {
    auto& list = byMeasure[measure];
    std::stable_sort(list.begin(), list.end(), [](const WrittenPitch* a, const WrittenPitch* b) {
      return a->note->GetStem()->GetEventPosition() < b->note->GetStem()->GetEventPosition();
    });
    measure->ApplyClefAndKeyContext();
    for (const WrittenPitch* written : list) {
      CNoteChunk* note = written->note;
      // A tied note sounds the pitch of the note its tie comes from.
      if (note->GetTie(0)) continue;
      if (note->GetMidiKey(true) == written->key) continue;
      note->SetAccidentalRaw(AccidentalOfAlter(written->alter));
      measure->ApplyClefAndKeyContext();
      if (CNoteChunk::Selector(note->GetPitchWord()) != CNoteChunk::kOwnStaff)
        for (CMeasure* other : {measure->GetMeasureAbove(false), measure->GetMeasureBelow(false)})
          if (other) other->ApplyClefAndKeyContext();
    }
  }
}

void MusicXmlImporter::WriteNotesUnderOctaveLines() {
  // A line covers the stems of its staff between its ends, whichever staff of the part the
  // file wrote their notes in, and also those read after it was made: each note sounds an
  // octave from where it stands, so it is written an octave nearer.
  for (CLongChunkData* line : m_octaveLines) line->CollectCoveredStems();
  std::set<CStemChunk*> moved;
  for (const WrittenPitch& written : m_writtenPitches) {
    CStemChunk* stem = written.note->GetStem();
    const int32_t shift = stem ? stem->GetOctaveShift() : 0;
    if (!shift) continue;
    const uint32_t word = written.note->GetPitchWord();
    const int32_t position = std::clamp(int32_t(word & 0xFFFFu) - 7 * shift, 0, 0xFFFF);
    written.note->SetPitchWordUndoable(nullptr, (word & ~0xFFFFu) | uint32_t(position), false);
    moved.insert(written.note->GetStem());
  }
  // The stems and beams of the notes moved reach them where they now stand.
  std::set<CBeamChunkData*> beams;
  for (CStemChunk* stem : moved) {
    stem->RecalcNoteExtents();
    if (auto* beam = dynamic_cast<CBeamChunkData*>(stem->GetBeam())) beams.insert(beam);
  }
  for (CBeamChunkData* beam : beams) beam->UpdateStemDirections(m_transaction);
}

namespace {

// A part named by its number alone within its group: "1", "2", "1, 2", "3 & 4", "I", "II".
bool NamesANumberOnly(const std::string& name) {
  const std::string text = Trimmed(name);
  return !text.empty() && text.find_first_of("0123456789IVXivx") != std::string::npos &&
         text.find_first_not_of("0123456789IVXivx,.&+-/() ") == std::string::npos;
}

// Rows of staves one bracket or brace spans, and what the file calls it.
struct StaffSpan {
  int32_t first = 0, last = 0;
  std::string symbol, name;
  bool Contains(const StaffSpan& o) const { return first <= o.first && o.last <= last; }
  bool Overlaps(const StaffSpan& o) const { return first <= o.last && o.first <= last; }
};

// The spans one grouping of the score draws: the widest first, each that overlaps one already
// taken left out (a score draws one bracket, and one brace, at a staff). Answers those left
// out.
std::vector<StaffSpan> TakeOuterSpans(std::vector<StaffSpan>& spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const StaffSpan& a, const StaffSpan& b) {
    return a.last - a.first != b.last - b.first ? a.last - a.first > b.last - b.first : a.first < b.first;
  });
  std::vector<StaffSpan> taken, left;
  for (const StaffSpan& span : spans) {
    const auto same = [&span](const StaffSpan& t) { return t.first == span.first && t.last == span.last; };
    if (std::any_of(taken.begin(), taken.end(), same)) continue;
    const bool overlaps =
        std::any_of(taken.begin(), taken.end(), [&span](const StaffSpan& t) { return t.Overlaps(span); });
    (overlaps ? left : taken).push_back(span);
  }
  spans = taken;
  return left;
}

}  // namespace

void MusicXmlImporter::GroupStaves() {
  CSystemManager* grid = m_part->GetSystemManager();
  const int32_t rows = grid->GetStaffCount();
  // The rows of each part's staves (a part's staves stand together, the parts in list order).
  std::vector<std::pair<int32_t, int32_t>> partRows(m_parts.size(), {-1, -1});
  for (size_t i = 0; i < m_parts.size(); ++i)
    for (const auto& record : m_parts[i]->staves)
      if (record && record->staff) {
        const int32_t row = record->staff->GetIndex();
        auto& [first, last] = partRows[i];
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
      }
  const auto spanOf = [&](const MusicXmlPartGroup& group, StaffSpan& span) {
    span.first = INT32_MAX, span.last = -1;
    for (int32_t i = std::max(group.firstPart, 0); i <= group.lastPart && size_t(i) < partRows.size(); ++i)
      if (partRows[size_t(i)].first >= 0) {
        span.first = std::min(span.first, partRows[size_t(i)].first);
        span.last = std::max(span.last, partRows[size_t(i)].second);
      }
    span.symbol = group.symbol;
    span.name = group.name;
    return span.last >= 0 && span.last < rows;
  };
  // A part of two or more staves is one grand staff; the groups' braces and brackets as the
  // file nests them, as far as one of each can stand at a staff.
  std::vector<StaffSpan> braces, brackets;
  for (size_t i = 0; i < m_parts.size(); ++i)
    if (m_parts[i]->staves.size() >= 2 && partRows[i].first >= 0 && partRows[i].second > partRows[i].first)
      braces.push_back({partRows[i].first, partRows[i].second, "brace", m_parts[i]->name});
  std::vector<bool> joined(size_t(std::max(rows, 1)), false);  // barlines through row r and r + 1
  for (const MusicXmlPartGroup& group : m_partGroups) {
    StaffSpan span;
    if (!spanOf(group, span)) continue;
    if (group.symbol == "brace")
      braces.push_back(span);
    else if (group.symbol == "bracket" || group.symbol == "square" || group.symbol == "line")
      brackets.push_back(span);
    if (group.barline == "yes" || group.barline == "Mensurstrich") {
      for (int32_t r = span.first; r < span.last; ++r) joined[size_t(r)] = true;
      if (group.barline == "Mensurstrich" && span.last > span.first)
        AddNotice(kNoticeGroups, "Mensurstrich barlines → barlines drawn through the staves");
    }
  }
  const auto describe = [](const StaffSpan& span) {
    const std::string sign = span.symbol == "square" ? "square bracket" : span.symbol;
    return span.name.empty() ? sign + " of staves " + std::to_string(span.first + 1) + "–" + std::to_string(span.last + 1)
                             : sign + " \"" + span.name + "\"";
  };
  for (std::vector<StaffSpan>* spans : {&braces, &brackets})
    for (const StaffSpan& left : TakeOuterSpans(*spans)) {
      const auto outer = std::find_if(spans->begin(), spans->end(),
                                      [&left](const StaffSpan& t) { return t.Contains(left); });
      AddNotice(kNoticeGroups, describe(left) + (outer != spans->end() ? " inside " + describe(*outer) : " overlapping another") +
                                   " → left out");
    }
  for (const StaffSpan& span : brackets)
    if (span.symbol != "bracket") AddNotice(kNoticeGroups, describe(span) + " → bracket");
  std::vector<uint32_t> words(size_t(rows), 0);
  for (int32_t r = 0; r < rows; ++r)
    if (CStaff* staff = grid->GetStaff(r)) words[size_t(r)] = staff->GetBracketing();
  const auto mark = [&words](const std::vector<StaffSpan>& spans, uint32_t member, uint32_t start, uint32_t end) {
    for (const StaffSpan& span : spans) {
      for (int32_t r = span.first; r <= span.last; ++r) words[size_t(r)] |= member;
      words[size_t(span.first)] |= start;
      words[size_t(span.last)] |= end;
    }
  };
  mark(braces, 0x100, 0x200, 0x400);
  mark(brackets, 0x10, 0x20, 0x40);
  // Barlines drawn through: each run of joined staves is one barline group.
  for (int32_t r = 0; r < rows;) {
    int32_t last = r;
    while (last + 1 < rows && joined[size_t(last)]) ++last;
    if (last > r) {
      for (int32_t k = r; k <= last; ++k) words[size_t(k)] = (words[size_t(k)] & ~7u) | 1u;
      words[size_t(r)] |= 2u;
      words[size_t(last)] |= 4u;
    }
    r = last + 1;
  }
  for (int32_t r = 0; r < rows; ++r)
    if (CStaff* staff = grid->GetStaff(r); staff && staff->GetBracketing() != words[size_t(r)])
      staff->SetBracketingUndoable(m_transaction, words[size_t(r)]);
  // The score draws no names beside its brackets: a group's name goes before the names of
  // its parts that only number them ("Horns in F 1, 2"), the nearest named group's.
  std::set<size_t> namedGroups;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    MusicXmlPart& part = *m_parts[i];
    if (part.staves.empty() || !part.staves[0]->staff) continue;
    CStaff* staff = part.staves[0]->staff;
    const MusicXmlPartGroup* nearest = nullptr;
    for (size_t g = 0; g < m_partGroups.size(); ++g) {
      const MusicXmlPartGroup& group = m_partGroups[g];
      if (group.name.empty() || int32_t(i) < group.firstPart || int32_t(i) > group.lastPart) continue;
      if (!nearest || group.lastPart - group.firstPart < nearest->lastPart - nearest->firstPart) nearest = &group;
    }
    if (!nearest || !NamesANumberOnly(staff->GetName())) continue;
    namedGroups.insert(size_t(nearest - m_partGroups.data()));
    const std::string abbreviation = Trimmed(staff->GetAbbreviation());
    const std::string prefix = nearest->abbreviation.empty() ? nearest->name : nearest->abbreviation;
    staff->SetNamesRaw(nearest->name + " " + Trimmed(staff->GetName()),
                       prefix + " " + (NamesANumberOnly(abbreviation) ? abbreviation : Trimmed(staff->GetName())));
  }
  for (size_t g = 0; g < m_partGroups.size(); ++g)
    if (!m_partGroups[g].name.empty() && !namedGroups.count(g))
      AddNotice(kNoticeGroupNames, "group \"" + m_partGroups[g].name + "\" → left out");
  // The later staves of a part are named as its first.
  for (const auto& part : m_parts)
    for (size_t i = 1; i < part->staves.size(); ++i) {
      CStaff* first = part->staves[0]->staff;
      if (first && part->staves[i]->staff)
        part->staves[i]->staff->SetNamesRaw(first->GetName(), first->GetAbbreviation());
    }
}

void MusicXmlImporter::Finish() {
  if (m_job) m_job->BeginSteps(3);
  GroupStaves();
  CSystemManager* grid = m_part->GetSystemManager();
  FinishImportedPart(*m_part);
  for (int32_t c = 0; c < grid->GetSystemCount() && size_t(c) < m_columnFill.size(); ++c)
    if (!m_columnFill[size_t(c)].full && m_columnFill[size_t(c)].content && grid->GetSystem(c)->GetParam(5) != 0) {
      CSystem* column = grid->GetSystem(c);
      column->SetParam(5, 0);
      // The rhythm check of its bars measures them by what they hold now.
      column->ComputeVerticalTimes();
    }
  OpenDiscontinuedEndings();
  WriteNotesUnderOctaveLines();
  SpellWrittenPitches();
  // The file gives its octave lines no height of their own: over (or under) the notes they
  // cover.
  for (CStaff* staff : grid->GetStaves())
    if (staff) PlaceImportedLineMarks(*staff);
  // The parts' names stand beside their staves: in full on the first line, abbreviated on
  // the others when the file abbreviates them.
  if (m_showPartNames)
    if (IPropertiesOwner* properties = m_score->GetProperties())
      properties->SetPrefInt(kSettingPartNames, m_abbreviatedPartNames ? 0 : 1);
  m_score->Repaginate(nullptr);
  if (m_job) m_job->Step(1);
  // Re-spacing the bars moves the notes but not the anchors of the marks set beside them.
  CImportedAnchorPlaces anchors;
  anchors.Take(*m_part);
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    CSystem* column = grid->GetSystem(c);
    column->RecomputeLayout(m_transaction);
    column->ResizeUndoable(m_transaction, column->GetWidth() * 125 / 100);
    column->RecomputeLayout(m_transaction);
  }
  anchors.Restore(m_transaction);
  // A segno or coda written at a note inside its bar stands over the note.
  for (const SignAtNote& sign : m_signsAtNotes)
    sign.jump->SetPositionRaw(sign.jump->GetPlacement(),
                              sign.column->GetLeadingSpace() +
                                  int32_t(int64_t(sign.position) * std::max(sign.column->GetContentWidth(), 0) / kBarUnits));
  for (int32_t row = 0; row < grid->GetStaffCount(); ++row)
    if (CStaff* staff = grid->GetStaff(row)) StackImportedMarks(*staff);
  if (m_job) m_job->Step(1);
  // The slurs' ends follow the notes as now laid out, on the side each bends to.
  if (m_job) m_job->BeginSteps(int32_t(m_createdSlurs.size()));
  for (CSlurChunkData* slur : m_createdSlurs) {
    PlaceImportedSlur(m_transaction, *slur, slur->GetPoint(1).y < 0);
    if (m_job) m_job->Step(1);
  }
  if (m_job) m_job->EndSteps();
  m_score->Repaginate(nullptr);
  if (m_job) {
    m_job->Step(1);
    m_job->EndSteps();
  }
}
