/*
 * Turns a number and a name set into text: listed sets come from string resources, the two custom
 * sets from arrays shared by the whole process, and the number itself is the fallback. Export and
 * import move names through CIniText and store the path in the settings once they succeed.
 * LoadCustomInstrumentNames reads that path back and resets to the General MIDI names when it is
 * empty or the import fails.
 */
#include "tools/instruments/InstrumentNames.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "midi/events/EventSeams.h"
#include "midi/events/MidiNote.h"
#include "tools/instruments/IniText.h"

namespace instruments {

namespace {

constexpr int32_t kNumbers = 128;
constexpr const char* kInstrumentSection = "InstrumentNames";
constexpr const char* kDrumSection = "DrumNames";

// String ids run on from firstString, which belongs to firstNumber. In set 7, key 36 uses string
// 22301 + (36 - 35) = 22302, and the set covers keys 35 to 81. A count of 0 lists nothing, so the
// number text is used.
struct NameSet {
  uint32_t label;
  uint32_t firstString;
  int32_t firstNumber;
  int32_t count;
};

// Set 5 and 11 are the custom tables; their listed range is never used for strings.
constexpr NameSet kNameSets[kNameSetCount] = {
    {20756, 22001, 0, 128}, {20757, 22129, 0, 128}, {20758, 22001, 0, 128}, {20759, 22001, 0, 128},
    {20760, 0, 0, 0},       {20761, 0, 0, 128},     {20762, 0, 0, 0},       {20763, 22301, 35, 47},
    {20764, 22301, 35, 47}, {20765, 22301, 35, 47}, {20766, 0, 0, 0},       {20767, 0, 0, 128},
};

// A function-local static is built on the first call, so it can be used whatever the order of
// static initialisation. It starts as 128 empty names.
std::array<std::string, kNumbers>& CustomInstruments() {
  static std::array<std::string, kNumbers> names;
  return names;
}

std::array<std::string, kNumbers>& CustomDrums() {
  static std::array<std::string, kNumbers> names;
  return names;
}

bool InRange(int32_t number) { return number >= 0 && number < kNumbers; }

// Numbers are shown counting from 1: 0 gives " - 1 - ".
std::string NumericName(int32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, " - %u - ", static_cast<unsigned>(number + 1));
  return text;
}

std::string TrimSpace(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void RememberPath(const std::string& path) {
  // Without application settings the path is simply not remembered.
  if (IPropertiesOwner* settings = cant::GetAppProperties()) settings->SetString(kSetCustomNameFile, path);
}

// Goes through GetInstrumentName, so set 11 gives number text here, not a custom drum name.
std::string ProviderName(int32_t number, int32_t nameSet) { return GetInstrumentName(number, nameSet); }

}  // namespace

std::string GetInstrumentName(int32_t number, int32_t nameSet) {
  if (nameSet == kCustomInstrumentSet) return GetCustomInstrumentName(number);
  // Set 11 is kept out because its table row has a range but no strings. An unknown set, an
  // unlisted number and an empty string all end at the number text.
  if (nameSet >= 0 && nameSet < kNameSetCount && nameSet != kCustomDrumSet) {
    const NameSet& set = kNameSets[nameSet];
    if (number >= set.firstNumber && number < set.firstNumber + set.count) {
      std::string text = cant::LoadString(set.firstString + static_cast<uint32_t>(number - set.firstNumber));
      if (!text.empty()) return text;
    }
  }
  return NumericName(number);
}

std::string GetInstrumentNameEx(int32_t number, int32_t nameSet) {
  if (nameSet == kCustomDrumSet) return GetCustomDrumName(number);
  return GetInstrumentName(number, nameSet);
}

std::string GetNameSetLabel(int32_t nameSet) {
  if (nameSet < 0 || nameSet >= kNameSetCount) return {};
  return cant::LoadString(kNameSets[nameSet].label);
}

const std::string& GetCustomInstrumentName(int32_t number) {
  static const std::string none;
  // The result is a reference, so an out-of-range number needs a lasting empty string to refer to.
  // A reference to a stored name shows later changes to it.
  return InRange(number) ? CustomInstruments()[static_cast<size_t>(number)] : none;
}

const std::string& GetCustomDrumName(int32_t number) {
  static const std::string none;
  return InRange(number) ? CustomDrums()[static_cast<size_t>(number)] : none;
}

void SetCustomInstrumentName(int32_t number, std::string text) {
  if (InRange(number)) CustomInstruments()[static_cast<size_t>(number)] = std::move(text);
}

void SetCustomDrumName(int32_t number, std::string text) {
  if (InRange(number)) CustomDrums()[static_cast<size_t>(number)] = std::move(text);
}

void ResetCustomInstrumentNames() {
  for (int32_t n = 0; n < kNumbers; ++n) {
    SetCustomInstrumentName(n, GetInstrumentName(n, 0));
    // Keys outside 35 to 81 have no listed drum name, so they become number texts such as " - 1 -
    // " for key 0.
    SetCustomDrumName(n, GetInstrumentNameEx(n, kGeneralMidiDrumSet));
  }
}

// Writes the names of the chosen sets, which are the custom ones only for sets 5 and 11. Keys are
// the numbers counted from 0.
bool ExportCustomInstrumentNames(int32_t instrumentSet, int32_t drumSet, const std::string& path) {
  CIniText ini;
  for (int32_t n = 0; n < kNumbers; ++n) {
    const std::string key = std::to_string(n);
    ini.Set(kInstrumentSection, key, GetInstrumentName(n, instrumentSet));
    ini.Set(kDrumSection, key, GetInstrumentNameEx(n, drumSet));
  }
  if (!ini.Save(path)) return false;
  RememberPath(path);
  return true;
}

bool ImportCustomInstrumentNames(const std::string& path) {
  // Reading is all an import needs: a read-only file imports too.
  CIniText ini;
  // Loading comes before the first name is set, so a failure here leaves the old names whole.
  if (!ini.Load(path)) return false;
  for (int32_t n = 0; n < kNumbers; ++n) {
    const std::string key = std::to_string(n);
    // Trimming changes number texts on a round trip: " - 1 - " comes back as "- 1 -".
    SetCustomInstrumentName(n, TrimSpace(ini.Get(kInstrumentSection, key)));
    SetCustomDrumName(n, TrimSpace(ini.Get(kDrumSection, key)));
  }
  RememberPath(path);
  return true;
}

void LoadCustomInstrumentNames() {
  IPropertiesOwner* settings = cant::GetAppProperties();
  const std::string path = settings ? settings->GetString(kSetCustomNameFile) : std::string();
  if (path.empty() || !ImportCustomInstrumentNames(path)) ResetCustomInstrumentNames();
}

std::vector<std::pair<std::string, int32_t>> InstrumentComboLines(bool useNames, int32_t nameSet) {
  std::vector<std::pair<std::string, int32_t>> lines;
  lines.reserve(kNumbers);
  // Line k of the list holds number 127 - k.
  for (int32_t n = kNumbers - 1; n >= 0; --n) {
    lines.emplace_back(useNames ? GetInstrumentNameEx(n, nameSet) : CMidiNote::FormatNoteName(n), n);
  }
  return lines;
}

void InstallInstrumentNameProvider() { SetInstrumentNameProvider(&ProviderName); }

}  // namespace instruments
