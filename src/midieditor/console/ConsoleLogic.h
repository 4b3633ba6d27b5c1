#pragma once
// What the playback console and its channel strips do to the song, the instruments and the
// output layer, without their windows.
#include <cstdint>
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

// The transposition lists: "24" down to "-24", each with its value.
std::vector<ComboItem> TranspositionItems();
// A general transposition chosen: kept in the song (clamped to -24..24) and sent to the
// output layer for all channels. Returns the value stored.
int32_t ApplyGeneralTransposition(CMidi* song, int32_t value);

// The port box items of the enabled outputs in `mask`: kind 0 the port number, 1 its
// letter (A for port 0), 2 the device name; with `withAll` and more than one port in the
// mask first "All devices" (data -1).
std::vector<ComboItem> PortItems(const std::vector<CMidiDeviceEntry>& outputs, uint32_t mask, int kind, bool withAll);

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
// Whether an instrument carries events or notes.
bool IsInUse(const CMidiInstrument* instrument);

}  // namespace cant::console
