/*
 * Converts between the song's play range in ticks and measures counted from 1, and checks the
 * range before storing it back. Load must run first, because Apply, SetWholePiece and RangeMessage
 * all rely on the bounds it sets.
 */
#include "midieditor/dialogs/PlayRange.h"

#include <algorithm>

#include "midi/model/Midi.h"

namespace cant::midiedit {

void CPlayRange::Load(const CMidi& song, bool looping) {
  first = 1;
  last = std::max(1, song.GetMeasureCount());
  int32_t bar = 0, beat = 0, ticks = 0;
  const int32_t start = song.GetPlayRangeStartTicks();
  song.TicksToBarBeatTick(std::max(0, start), &bar, &beat, &ticks);
  from = std::clamp(bar + 1, first, last);
  // The range ends where the bar after its last one begins.
  const int32_t end = song.GetPlayRangeEndTicks();
  song.TicksToBarBeatTick(std::max(0, end), &bar, &beat, &ticks);
  // Bars count from 0 in the conversion, so the index of the bar after the range is the last
  // measure's number: for measures 3 to 5 the end lies at bar index 5, which gives 5.
  to = std::clamp(bar, from, last);
  loop = looping;
}

bool CPlayRange::Apply(CMidi& song) const {
  if (from < first || from > last || to < from || to > last) return false;
  song.SetPlayRange(from - 1, to - 1, from == first && to == last);
  return true;
}

void CPlayRange::SetWholePiece(CMidi& song) {
  song.SetPlayRange(first - 1, last - 1, true);
  from = first;
  to = last;
  loop = false;
}

std::string CPlayRange::RangeMessage() const {
  // With from in bounds, to is the wrong value, so its lower limit is from.
  return "Please enter an integer between " + std::to_string(from < first || from > last ? first : from) + " and " +
         std::to_string(last) + ".";
}

}  // namespace cant::midiedit
