#pragma once
// The texts of MIDI program and drum key numbers in the twelve name sets: sets 0..5 name
// instruments (General MIDI, MT-32, Roland GS, Yamaha XG, numbers, the user's custom names),
// sets 6..11 name drum keys (none, the three General MIDI drum sets, numbers, the user's
// custom drum names). The custom names live for the whole process and travel in ".CIF"
// files of sections "InstrumentNames" and "DrumNames".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace instruments {

inline constexpr int32_t kNameSetCount = 12;
inline constexpr int32_t kCustomInstrumentSet = 5;
inline constexpr int32_t kFirstDrumSet = 6;
inline constexpr int32_t kGeneralMidiDrumSet = 7;
inline constexpr int32_t kCustomDrumSet = 11;
// Setting holding the path of the custom name file last exported or imported.
inline constexpr uint32_t kSetCustomNameFile = 147;

// The name of a number 0..127 in a set; set 5 gives the custom name as it is (possibly
// empty), any other set its listed text or " - n+1 - " when it lists none.
std::string GetInstrumentName(int32_t number, int32_t nameSet);
// As GetInstrumentName, with set 11 giving the custom drum name.
std::string GetInstrumentNameEx(int32_t number, int32_t nameSet);
std::string GetNameSetLabel(int32_t nameSet);

const std::string& GetCustomInstrumentName(int32_t number);
const std::string& GetCustomDrumName(int32_t number);
void SetCustomInstrumentName(int32_t number, std::string text);
void SetCustomDrumName(int32_t number, std::string text);
// The custom names from the General MIDI instrument and drum sets.
void ResetCustomInstrumentNames();

// Writes all 128 keys of both sections; false when the file cannot be written.
bool ExportCustomInstrumentNames(int32_t instrumentSet, int32_t drumSet, const std::string& path);
// Replaces all 256 custom names from the file (missing keys give empty names, values are
// trimmed); false, with the names unchanged, when the file cannot be read.
bool ImportCustomInstrumentNames(const std::string& path);
// Start-up: imports the file the settings name, else the General MIDI defaults.
void LoadCustomInstrumentNames();

// The lines of an instrument combo, first line first: numbers 127 down to 0, named in the
// set when `useNames`, else by note name; the second member is the line's number.
std::vector<std::pair<std::string, int32_t>> InstrumentComboLines(bool useNames, int32_t nameSet);

// Makes these names the ones program change events show.
void InstallInstrumentNameProvider();

}  // namespace instruments
