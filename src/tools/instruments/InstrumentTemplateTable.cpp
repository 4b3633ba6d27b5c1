/*
 * Reads and writes the instrument template table as text: a header line with the entry count and
 * two name sets, then one line per entry. ParseText and WriteText are the two directions, and the
 * file functions wrap them. The built-in templates are also turned into text once and parsed from
 * it, so defaults and user files pass through the same reader. MakeDefaultTable tries the user's
 * file first and falls back to the built-in text.
 */
#include "tools/instruments/InstrumentTemplateTable.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/FileHelpers.h"
#include "base/StringTable.h"

namespace instruments {

namespace {

constexpr uint32_t kStringPiano = 24737;

// A row's position in the array becomes the template number. The int fields are narrowed to the
// entry's 16-bit fields in BuiltInText.
struct BuiltIn {
  const char* name;
  const char* shortName;
  int program;
  int transpose;
  uint32_t color;
};

// Index, names, program, transposition and colour (0x00BBGGRR) of the built-in templates.
constexpr BuiltIn kBuiltIn[] = {
    {"PianoR", "PiaR", 0, 0, 0x000000},
    {"PianoL", "PiaL", 0, 0, 0x000000},
    {"Electric Piano", "ElPiano", 4, 0, 0x404040},
    {"Harpsichord", "Harpsi", 6, 0, 0x5F5F5F},
    {"OrganR", "OrgR", 19, 0, 0x808080},
    {"OrganL", "OrgL", 19, 0, 0x808080},
    {"Pedal", "Ped", 19, 0, 0x808080},
    {"Accordian", "Acdn", 21, 0, 0xAAAAAA},
    {"Bandanion", "Bndn", 23, 0, 0xAAAAAA},
    {"Nylon Guitar", "GuitNyl", 24, -12, 0x600000},
    {"Jazz Guitar", "GuitJaz", 26, -12, 0x800000},
    {"Rock Guitar", "GuitRck", 30, -12, 0xA00000},
    {"Acoustic Bass", "BassAc", 32, 0, 0xC00000},
    {"Fingered Bass", "BassFng", 33, 0, 0xE00000},
    {"Fretless Bass", "BassFtl", 33, 0, 0xFF0000},
    {"Banjo", "Bnjo", 105, -12, 0xFF4040},
    {"Sop Sax (Bb)", "SopSax", 64, -2, 0x000060},
    {"Alto Sax (Eb)", "AltSax", 65, -9, 0x000080},
    {"Tenor Sax (Bb)", "TenSax", 66, -14, 0x0000A0},
    {"Bari Sax (Eb)", "BariSax", 67, -21, 0x0000C0},
    {"Bass Sax (Bb)", "BsSax", 67, -14, 0x0000E0},
    {"Flute", "Flu", 73, 0, 0x006000},
    {"Alto Flute (G)", "AltFlu", 73, -5, 0x008000},
    {"Piccolo", "Piclo", 72, 0, 0x009500},
    {"Oboe", "Obo", 68, 0, 0x00AA00},
    {"English Horn (F)", "EngHrn", 69, -7, 0x00BF00},
    {"Sop. Clarinet (Eb)", "SopCla", 71, 15, 0x00D500},
    {"Clarinet (A)", "ClaA", 71, -3, 0x00E000},
    {"Clarinet (Bb)", "Cla", 71, -2, 0x00EA00},
    {"Alto Clarinet (Eb)", "AltCla", 71, 3, 0x00FF00},
    {"Bass Clarinet (Bb)", "BsCla", 71, -14, 0x2BFF2B},
    {"Bassoon", "Bassn", 70, -12, 0x55FF55},
    {"Contrabassoon", "CntBsn", 70, -24, 0x80FF80},
    {"Horn (G)", "Hrn", 60, -5, 0x000060},
    {"Horn (F)", "HrnF", 60, -7, 0x000060},
    {"Horn (A)", "HrnA", 60, -3, 0x000060},
    {"Trumpet (Eb)", "TrpEfl", 56, 3, 0x000080},
    {"Trumpet in D", "TrpD", 56, 2, 0x0000A0},
    {"Trumpet C", "TrpC", 56, 0, 0x0000C0},
    {"Trumpet (Bb)", "TrpBfl", 56, -2, 0x0000E0},
    {"Trumpet (A)", "TrpA", 56, -3, 0x0000E9},
    {"Bass Trumpet (Bb)", "BsTrp", 56, -14, 0x0000FF},
    {"Trombone", "Trbn", 57, 0, 0x2020FF},
    {"Contrabass Trombone", "CntTrbn", 57, -12, 0x4040FF},
    {"Flugelhorn (Bb)", "Flug", 58, -2, 0x5555FF},
    {"Alto Horn (Eb)", "AltHrn", 58, -9, 0x6A6AFF},
    {"Baritone Horn C", "BarHrn", 58, -12, 0x8080FF},
    {"Bass Tuba", "BsTub", 58, -12, 0x9595FF},
    {"Cntra Bass Tuba", "CntTub", 58, -24, 0xAAAAFF},
    {"Violin I", "Vio1", 40, 0, 0x600000},
    {"Violin II", "Vio2", 40, 0, 0x800000},
    {"Viola", "Vla", 41, 0, 0xA00000},
    {"Cello", "Cel", 42, 0, 0xC00000},
    {"Contrabass", "CntBass", 43, -12, 0xE00000},
    {"String Bass", "StBass", 43, -12, 0xFF0000},
    {"Harp", "Hrp", 46, 0, 0xFF4040},
    {"Timpani", "Tim", 47, 0, 0x004080},
    {"Marimbas", "Mrmb", 12, 0, 0x0060C0},
    {"Xylophone", "Xylo", 13, 0, 0x0080FF},
    {"Triangle", "Tri", 121, 0, 0x40A0FF},
    {"Soprano", "Sop", 53, 0, 0x600060},
    {"Alto", "Alt", 53, 0, 0x800080},
    {"Tenor", "Ten", 52, 0, 0xA000A0},
    {"Bass", "Bass", 52, 0, 0xC000C0},
    {"Mezzo-Soprano", "MezSop", 53, -12, 0xE000E0},
    {"Countertenor", "CtrTen", 52, 0, 0xFF00FF},
    {"Womens Voices", "Wmn", 53, 0, 0x000000},
    {"Mens Voices", "Men", 52, 0, 0x000000},
    {"Drum", "Drum", 118, 0, 0x000000},
};

// A number as the template text holds it: optional blanks, an optional sign, digits; 0 when
// there are none.
int ReadNumber(const std::string& text, size_t from) {
  size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // The sign is stepped over whether it is plus or minus, but only minus sets the flag.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Digits stop counting once the value reaches 100000000, so the result stays below 1000000000
  // and fits an int: "1234567890" gives 123456789. The largest colour, 16777215, is well inside
  // that.
  long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000) value = value * 10 + (text[i++] - '0');
  return static_cast<int>(negative ? -value : value);
}

// The quoted field from `pos` on: the text after the next double quote, at most `room`
// characters up to the last backslash among them, cut to `keep`. `pos` moves past that
// backslash.
std::string QuotedField(const std::string& line, size_t& pos, size_t room, size_t keep) {
  const size_t quote = line.find('"', pos);
  if (quote == std::string::npos) {
    // Moving to the end of the line makes the fields after it read as empty or 0.
    pos = line.size();
    return {};
  }
  const std::string window = line.substr(quote + 1, room);
  // The last backslash is taken so that a backslash inside the name survives. `room` must stop the
  // window before the next quoted field, whose own backslash would otherwise be found.
  const size_t slash = window.rfind('\\');
  const std::string field = window.substr(0, slash == std::string::npos ? window.size() : slash);
  // For "PianoR\0..." the field is PianoR and `pos` lands on the 0 after the backslash. AfterComma
  // then skips the padding and the closing quote, and a comma inside the name has already been
  // passed.
  pos = quote + 1 + (slash == std::string::npos ? window.size() : slash + 1);
  return field.substr(0, keep);
}

// Without another comma the result is the line's length, from which ReadNumber gives 0.
size_t AfterComma(const std::string& line, size_t pos) {
  const size_t comma = line.find(',', pos);
  return comma == std::string::npos ? line.size() : comma + 1;
}

// Pads to a fixed width: the text between the quotes is always width + 2 characters. "Ped" at
// width 11 becomes Ped, the two characters \0 and eight dots. The backslash marks the end of the
// name for QuotedField.
std::string QuoteName(const std::string& name, size_t width) {
  const std::string cut = name.substr(0, width);
  return "\"" + cut + "\\0" + std::string(width - cut.size(), '.') + "\"";
}

}  // namespace

// Sets every field it names to a piano at program 0, but leaves the colour as it was.
void InitEntry(InstrumentTemplate& entry, int32_t index) {
  entry.number = static_cast<uint16_t>(index);
  entry.shortName = cant::LoadString(kStringPiano);
  entry.name = entry.shortName;
  entry.program = 0;
  entry.transpose = 0;
  entry.percussion = false;
}

int32_t AddDefaultEntry(CInstrumentTemplateTable& table) {
  const int32_t index = table.GetCount();
  if (index >= CInstrumentTemplateTable::kMaxEntries) return -1;
  // The count grows first so that `index` refers to an existing entry when it is filled.
  table.SetCount(index + 1);
  InitEntry(*table.GetEntryMutable(index), index);
  return index;
}

// Entries are stored as their lines are read, so a false return can leave the first ones already
// replaced. The name sets and any shortening of the table wait until every line has been accepted.
bool ParseText(CInstrumentTemplateTable& table, const std::string& source) {
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    // CR and CRLF both become a single LF, because getline splits only at LF. Skipping the LF of a
    // pair avoids an empty line, which would fail the index check below.
    if (source[i] == '\r') {
      text += '\n';
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      text += source[i];
    }
  }
  std::istringstream in(text);
  std::string header;
  if (!std::getline(in, header)) return false;
  // For the header "3, 0, 7," the count is 3, `second` is 2, `third` is 5, and the name sets are 0
  // and 7. ReadNumber skips the blank after each comma.
  const int32_t count = ReadNumber(header, 0);
  const size_t second = AfterComma(header, 0);
  const int32_t nameSet = ReadNumber(header, second);
  const size_t third = AfterComma(header, second);
  const int32_t drumSet = ReadNumber(header.substr(0, header.empty() ? 0 : header.size() - 1), third);
  if (count <= 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    // The limit matters only when a new entry is needed; existing ones can still be overwritten in
    // a full table.
    if (i >= table.GetCount() && table.GetCount() >= CInstrumentTemplateTable::kMaxEntries) return false;
    std::string line;
    if (!std::getline(in, line)) return false;
    // Each line must begin with its own index, so a missing or reordered line ends the parse. The
    // comma test is needed as well, since a line without digits reads as 0 and would pass for
    // entry 0.
    if (line.find(',') == std::string::npos || ReadNumber(line, 0) != i) return false;
    size_t pos = 0;
    // 27 is the 25 characters QuoteName allows plus the two of \0; the short name's 13 is 11 plus
    // 2 in the same way. Both must change together with the widths in WriteText.
    const std::string name = QuotedField(line, pos, 27, CInstrumentTemplateTable::kNameBytes);
    pos = AfterComma(line, pos);
    const std::string shortName = QuotedField(line, pos, 13, CInstrumentTemplateTable::kShortNameBytes);
    pos = AfterComma(line, pos);
    const int program = ReadNumber(line, pos);
    pos = AfterComma(line, pos);
    const int transpose = ReadNumber(line, pos);
    pos = AfterComma(line, pos);
    // The second step passes the constant 0 that WriteText puts between the transposition and the
    // colour. Columns after the colour are not read.
    pos = AfterComma(line, pos);
    const int color = ReadNumber(line, pos);
    if (i >= table.GetCount()) {
      table.SetCount(i + 1);
      // The text has no percussion column, so a new entry gets that from InitEntry, while an
      // existing entry keeps its own.
      InitEntry(*table.GetEntryMutable(i), i);
    }
    InstrumentTemplate& entry = *table.GetEntryMutable(i);
    entry.name = name;
    entry.shortName = shortName;
    entry.program = static_cast<uint16_t>(program);
    entry.transpose = static_cast<int16_t>(transpose);
    entry.color = static_cast<uint32_t>(color);
  }
  // A table that held more entries than the text is cut to the text's count.
  if (table.GetCount() > count) table.SetCount(count);
  table.SetNameSet(static_cast<uint16_t>(nameSet));
  table.SetDrumNameSet(static_cast<uint16_t>(drumSet));
  return true;
}

std::string WriteText(const CInstrumentTemplateTable& table) {
  std::string text = std::to_string(table.GetCount()) + ", " + std::to_string(table.GetNameSet()) + ", " +
                     std::to_string(table.GetDrumNameSet()) + ",\n";
  char buffer[256];
  for (int32_t i = 0; i < table.GetCount(); ++i) {
    const InstrumentTemplate* e = table.GetEntry(i);
    // The colour is written in decimal, so 0x404040 becomes 4210752. Names are cut to 25 and 11
    // characters, which keeps a line well within the 256-byte buffer. The order of the columns
    // must match the reading order in ParseText.
    std::snprintf(buffer, sizeof buffer, "        %3d, %s, %s, %3d, %3d, 0, %3d, \"\\000\", \"\\000\", 0,\n", i,
                  QuoteName(e->name, 25).c_str(), QuoteName(e->shortName, 11).c_str(), e->program, e->transpose,
                  static_cast<int>(e->color));
    text += buffer;
  }
  return text;
}

bool LoadFromPath(CInstrumentTemplateTable& table, const std::string& path) {
  // Binary mode hands the line ends over unchanged; ParseText evens them out itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  return ParseText(table, content.str());
}

bool SaveToPath(const CInstrumentTemplateTable& table, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = WriteText(table);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // The flush makes a failed write of buffered bytes count in the result.
  return static_cast<bool>(out.flush());
}

bool SaveToFile(const CInstrumentTemplateTable& table) { return SaveToPath(table, MakeUserDataPath(kUserTableFile)); }

bool LoadFromFile(CInstrumentTemplateTable& table) { return LoadFromPath(table, MakeUserDataPath(kUserTableFile)); }

const std::string& BuiltInText() {
  // The lambda runs on the first call only; later calls return a reference to the same stored
  // text.
  static const std::string text = [] {
    CInstrumentTemplateTable table;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kBuiltIn)); ++i) {
      InstrumentTemplate entry;
      entry.number = static_cast<uint16_t>(i);
      entry.name = kBuiltIn[i].name;
      entry.shortName = kBuiltIn[i].shortName;
      entry.program = static_cast<uint16_t>(kBuiltIn[i].program);
      entry.transpose = static_cast<int16_t>(kBuiltIn[i].transpose);
      entry.color = kBuiltIn[i].color;
      table.AddEntry(entry);
    }
    // Programs start in name set 0 and drum keys in set 7, the same two sets that
    // ResetCustomInstrumentNames uses.
    table.SetNameSet(0);
    table.SetDrumNameSet(7);
    return WriteText(table);
  }();
  return text;
}

bool LoadDefaults(CInstrumentTemplateTable& table) { return ParseText(table, BuiltInText()); }

CInstrumentTemplateTable MakeDefaultTable() {
  CInstrumentTemplateTable table;
  // A user file that fails halfway may have filled part of the table. The defaults then overwrite
  // those entries from index 0 and cut off any beyond their own count.
  if (!LoadFromFile(table)) LoadDefaults(table);
  return table;
}

}  // namespace instruments
