#pragma once
// What the playback console and its channel strips do to the song, the instruments and the
// output layer, without their windows.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMidi;
class CMidiDeviceEntry;
class CMidiInstrument;
class CMidiTrack;

namespace cant::console {

struct ComboItem {
  std::string text;
  int32_t data;
};

// The transposition lists: "24" down to "-24", each with its value; with `current` beyond
// them (an instrument transposed further, as an imported part can be), that value too, in its
// place in the order, so that the list shows what the instrument holds.
std::vector<ComboItem> TranspositionItems();
std::vector<ComboItem> TranspositionItems(int32_t current);
// A general transposition chosen: kept in the song (clamped to -24..24) and sent to the
// output layer for all channels. Returns the value stored.
int32_t ApplyGeneralTransposition(CMidi* song, int32_t value);

// The port box items of the enabled outputs in `mask`: kind 0 the port number, 1 its
// letter (A for port 0), 2 the device name; with `withAll` and more than one port in the
// mask first "All devices" (data -1).
std::vector<ComboItem> PortItems(const std::vector<CMidiDeviceEntry>& outputs, uint32_t mask, int kind, bool withAll);

// The general volume of the port box's choice (-1: all enabled ports). A stereo port
// (a synthesizer driver reporting separate left and right volume) shows and changes the
// sides whose boxes are ticked; a mono port, and all ports, both sides, the larger shown.
bool IsStereoPort(const CMidiDeviceEntry& entry);
struct GeneralVolume {
  int32_t shown = 0;  // 0..0xFFFF
  bool left = true;
  bool right = true;
  bool sidesEnabled = false;  // whether L and R can be changed
};
// The song's port volumes copied into the entries; what the display shows. Both boxes
// unticked on a stereo port tick both.
GeneralVolume ReadGeneralVolume(const CMidi* song, std::vector<CMidiDeviceEntry>& outputs, uint32_t mask,
                                int32_t port, bool left, bool right);
// A percentage (0..100) written to the song and the entries on the ticked sides (every side
// for all ports); ports whose driver has a volume send it, and one port also gets the
// percentage as an engine command.
void WriteGeneralVolume(CMidi* song, std::vector<CMidiDeviceEntry>& outputs, uint32_t mask, int32_t port,
                        bool left, bool right, int32_t percent);
// L or R clicked: that side toggled; both off turns the other one on.
void ToggleSide(bool& clicked, bool& other);

// One strip per track and instrument; consecutive strips of one track share a band, and
// bands alternate 0, 1, 0, ...
struct StripInfo {
  CMidiTrack* track;
  CMidiInstrument* instrument;
  int32_t band;
};
std::vector<StripInfo> BuildStrips(const CMidi* song);

// The mute and solo boxes of a strip. A mute while another instrument is solo turns the
// solo into mutes of every other port and channel in use. With `live` the muted channels
// are silenced and the others set up again at once.
void SetStripMute(CMidiInstrument* instrument, bool checked, bool live);
void SetStripSolo(CMidiInstrument* instrument, bool checked, bool live);
// A channel value (0..127) moved by a slider's scroll code: line -1 and +1, page -10 and
// +10, the thumb codes to the position, top 0 and bottom 127; other codes keep it.
int32_t StepChannelValue(int32_t value, int code, int32_t position);
// Whether a code of a strip slider writes the value into the song while it is stopped (a
// line step, the thumb let go, the end of a scroll); the others only move the display.
bool IsCommittingCode(int code);
// A strip's volume (controller 7) or pan (controller 10) from its slider. Playing, the
// channel sounds it at once and nothing is recorded; stopped, a committing code writes it
// at the start of every track that uses the instrument in one step "Change controller
// value" and sets the channel up again. True when the song was changed.
bool ApplyStripValue(CMidiInstrument* instrument, int32_t controller, int code, int32_t value, bool live);

// A strip's program chosen: one step "Change instrument" (nothing for the program it has);
// stopped, the instrument reads its program at the track's start again; playing, the new
// program sounds at once. True when the program changed.
bool ApplyStripProgram(CMidiInstrument* instrument, CMidiTrack* track, int32_t program, bool live);
// The names of the 128 programs of an instrument's port: drum kits for a percussion one.
std::vector<std::string> ProgramNames(const CMidiInstrument* instrument);

// A click on a strip's channel box: in the Part/Color colour mode, for an instrument of a
// staff of the song's score, `choose` edits the colour (false: cancelled) and a different
// one becomes the colour of the staff's entry in the score's instrument table.
enum class VoiceColorChange { kNotAvailable, kUnchanged, kChanged };
VoiceColorChange ChangeVoiceColor(const CMidi* song, CMidiInstrument* instrument, const std::function<bool(uint32_t& color)>& choose);

// The part names a strip of a scored song offers: the staves' own names, each once, in the
// order of the score's parts and staves, then the names of the score's instrument templates.
std::vector<std::string> PartNames(const CMidi* song);
// A part name typed or chosen for a staff's track, in one step "Change staff name": a
// template's name (any letter case) applies the template and its instrument to the staff's
// voices; another staff's name takes that staff's voice programs and transpositions; the
// track then takes the name. False (nothing done) without a staff or for the same name.
bool ApplyPartName(CMidi* song, CMidiTrack* track, std::string name);

// Whether an instrument carries events or notes.
bool IsInUse(const CMidiInstrument* instrument);

}  // namespace cant::console
