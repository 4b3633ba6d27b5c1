/*
 * Holds the dialog's values and the rules that keep them consistent, so they can run without a
 * window. Open sets the starting state, the On... methods each take one user change and adjust
 * whatever depends on it, and GetOptions turns list indexes into grids and counts. The two quantum
 * lists are tied together: the rules bring both to triplets or both to straight values, with the
 * duration's index not above the note-on's.
 */
#include "ui/midiscore/Midi2ScoreDialogLogic.h"

#include <algorithm>

#include "base/StringTable.h"
#include "midi/model/Midi.h"

namespace {
constexpr int32_t kDefaultQuantum = 6;  // "1/16"

// Rows of the table match QuantumEntries by position, and IsTripletEntry names the rows with ratio
// 2 / 3, so the three must change together.
struct QuantumEntry {
  int32_t code, a, b;
};
// Note value code and ratio of each entry of the quantum lists.
constexpr QuantumEntry kQuanta[] = {{9, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1},
                                    {5, 2, 3}, {6, 1, 1}, {6, 2, 3}, {7, 1, 1}, {7, 2, 3}};
}  // namespace

const std::vector<std::string>& CMidi2ScoreDialogLogic::QuantumEntries() {
  static const std::vector<std::string> entries = {"1/128", "1/1",  "1/2",          "1/4",  "1/8",
                                                   "1/8 Triplet", "1/16", "1/16 Triplet", "1/32", "1/32 Triplet"};
  return entries;
}

const std::vector<std::string>& CMidi2ScoreDialogLogic::MeasureEntries() {
  static const std::vector<std::string> entries = {"Auto", "1", "2", "3", "4", "5", "6"};
  return entries;
}

const std::vector<std::string>& CMidi2ScoreDialogLogic::VoiceEntries() {
  static const std::vector<std::string> entries = {"1", "2", "3", "4"};
  return entries;
}

// An index outside 0 to 9, such as the -1 of an unset list, counts as entry 0. The product is
// formed in 64 bits and divided last: if code 6 gives 120 ticks, entry 7 gives 120 x 2 / 3 = 80.
int32_t CMidi2ScoreDialogLogic::QuantumTicks(const CMidi& song, int32_t index) {
  const QuantumEntry& q = kQuanta[index >= 0 && index < 10 ? index : 0];
  return static_cast<int32_t>(int64_t{song.NoteValueToTicks(q.code)} * q.a / q.b);
}

CMidi2ScoreDialogLogic::CMidi2ScoreDialogLogic(const CMidi& song, int32_t pageCount)
    : m_song(song), m_pageCount(std::max(pageCount, 0)) {}

void CMidi2ScoreDialogLogic::Open() {
  noteOn = duration = kDefaultQuantum;
  tuplets = false;
  lengthSource = 0;
  ApplyLengthSource();
  lengthFix = 2;
  // A song read from a single-track (format 0) file is not built into tracks yet: only
  // there can the split by channel be chosen, and it is chosen.
  if (m_song.IsBuilt()) {
    byChannel = false;
    byChannelEnabled = false;
  } else {
    byChannel = true;
    byChannelEnabled = true;
  }
  maxVoices = 0;
  // Sets both lists again according to noQuantization, which Open doesn't reset: entry 6 when it
  // is off, entry 0 when on. The tuplets value at the end relies on this.
  ApplyNoQuantization();
  measuresPerSystem = 3;
  systemsPerPage = 0;
  systemsEntries = {"Auto"};
  for (int32_t n = 1; n <= m_pageCount; ++n) systemsEntries.push_back(std::to_string(n));
  tuplets = IsTripletEntry(noteOn);
}

void CMidi2ScoreDialogLogic::ApplyLengthSource() {
  lengthFixEnabled = lengthSource == 1 && quantizationEnabled;
  lengthLabel = cant::LoadString(lengthSource == 0 ? kStrNoteOff : kStrNoteDuration);
}

void CMidi2ScoreDialogLogic::OnLengthSource(int32_t source) {
  lengthSource = source == 0 ? 0 : 1;
  ApplyLengthSource();
}

void CMidi2ScoreDialogLogic::OnLengthFix(int32_t fix) { lengthFix = fix == 0 || fix == 1 ? fix : 2; }

// quantizationEnabled is set first because ApplyLengthSource reads it. Turning quantization back
// on doesn't restore earlier choices; both lists return to "1/16".
void CMidi2ScoreDialogLogic::ApplyNoQuantization() {
  quantizationEnabled = !noQuantization;
  if (noQuantization) {
    noteOn = duration = 0;
    lengthFixEnabled = false;
  } else {
    noteOn = duration = kDefaultQuantum;
    ApplyLengthSource();
  }
}

void CMidi2ScoreDialogLogic::OnNoQuantization(bool on) {
  noQuantization = on;
  ApplyNoQuantization();
}

void CMidi2ScoreDialogLogic::OnNoteOnChanged(int32_t index) {
  noteOn = index;
  // The two rules hand over to each other until one of them stops; each hand-over moves a
  // list towards the other, so they end within a few turns.
  for (int32_t turn = 0; turn < 32; ++turn) {
    int32_t n = noteOn;
    if (n == 0 && !noQuantization) {
      noQuantization = true;
      ApplyNoQuantization();
      n = noteOn;
    }
    tuplets = IsTripletEntry(n);
    int32_t d = duration;
    // Moves the duration one entry towards the note-on's kind. With note-on 7 and duration 6 it
    // becomes 7 and the rules stop. With note-on 7 and duration 3 it becomes 4, still straight, so
    // the duration rule pulls the note-on back to 6.
    if (IsTripletEntry(n) && !IsTripletEntry(d)) d = std::min(n, d + 1);
    else if (!IsTripletEntry(n) && IsTripletEntry(d)) d = std::min(n, d - 1);
    else if (n < d) d = n;
    else return;
    if (d == duration) return;
    duration = d;
    // The duration rule.
    tuplets = IsTripletEntry(d);
    n = noteOn;
    if (IsTripletEntry(n) && !IsTripletEntry(d)) n = std::max(n - 1, d);
    else if (!IsTripletEntry(n) && IsTripletEntry(d)) n = std::max(n + 1, d);
    else if (d > n) n = d;
    else return;
    if (n == noteOn) return;
    noteOn = n;
  }
}

// Adjusts the note-on first, then lets its rule settle both lists. Duration 8 with note-on 6 gives
// 8 and 8; duration 4 with note-on 9 gives note-on 8.
void CMidi2ScoreDialogLogic::OnDurationChanged(int32_t index) {
  duration = index;
  tuplets = IsTripletEntry(duration);
  int32_t n = noteOn;
  const int32_t d = duration;
  if (IsTripletEntry(n) && !IsTripletEntry(d)) n = std::max(n - 1, d);
  else if (!IsTripletEntry(n) && IsTripletEntry(d)) n = std::max(n + 1, d);
  else if (d > n) n = d;
  else return;
  if (n == noteOn) return;
  OnNoteOnChanged(n);
}

MidiToScoreOptions CMidi2ScoreDialogLogic::GetOptions() const {
  MidiToScoreOptions options;
  // With quantization off both lists stand at entry 0, so both grids are the ticks of "1/128".
  options.startGrid = GetNoteOnQuantum();
  options.durationGrid = GetDurationQuantum();
  options.lengthSource = lengthSource == 1 ? 1 : 0;
  options.lengthFix = lengthFix;
  options.tuplets = tuplets;
  // The voice limit counts from 0, so entry "4" gives 3 and an unset -1 gives 0.
  options.maxVoice = std::clamp(maxVoices, 0, 3);
  options.splitByChannel = byChannel;
  options.columnsPerLine = std::max(measuresPerSystem, 0);
  options.divideByBeats = divideByBeats;
  return options;
}
