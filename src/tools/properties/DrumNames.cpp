/*
 * Looks up the English name of a General MIDI percussion key in a fixed table.
 */
#include "tools/properties/DrumNames.h"

namespace properties {

std::string GeneralMidiDrumName(int32_t key) {
  static const char* const names[] = {
      "Acoustic Bass Drum", "Bass Drum 1",    "Side Stick",     "Acoustic Snare", "Hand Clap",
      "Electric Snare",     "Low Floor Tom",  "Closed Hi-Hat",  "High Floor Tom", "Pedal Hi-Hat",
      "Low Tom",            "Open Hi-Hat",    "Low-Mid Tom",    "Hi-Mid Tom",     "Crash Cymbal 1",
      "High Tom",           "Ride Cymbal 1",  "Chinese Cymbal", "Ride Bell",      "Tambourine",
      "Splash Cymbal",      "Cowbell",        "Crash Cymbal 2", "Vibraslap",      "Ride Cymbal 2",
      "Hi Bongo",           "Low Bongo",      "Mute Hi Conga",  "Open Hi Conga",  "Low Conga",
      "High Timbale",       "Low Timbale",    "High Agogo",     "Low Agogo",      "Cabasa",
      "Maracas",            "Short Whistle",  "Long Whistle",   "Short Guiro",    "Long Guiro",
      "Claves",             "Hi Wood Block",  "Low Wood Block", "Mute Cuica",     "Open Cuica",
      "Mute Triangle",      "Open Triangle"};
  // The table holds 47 names in key order, one for each key from 35 to 81, so key 38 reads entry
  // 3, "Acoustic Snare", and key 81 reads the last. The check must come before the subtraction is
  // used as an index.
  if (key < 35 || key > 81) return {};
  return names[key - 35];
}

}  // namespace properties
