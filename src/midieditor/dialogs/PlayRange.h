#pragma once
// "Set Playback Range": the first and last measure that playback plays, without the
// dialog's window.
#include <cstdint>
#include <string>

class CMidi;

namespace cant::midiedit {

struct CPlayRange {
  int32_t first = 1;  // measures count from 1 here
  int32_t last = 1;
  int32_t from = 1;
  int32_t to = 1;
  bool loop = false;

  // The song's range, cut to its measure count (the whole piece: 1 to the last measure).
  void Load(const CMidi& song, bool looping);
  // Stores from - 1 and to - 1 (the whole piece when they span it); false, storing nothing,
  // when from lies outside first..last or to outside from..last.
  bool Apply(CMidi& song) const;
  // Cancel: the whole piece, no loop.
  void SetWholePiece(CMidi& song);
  // The message of a range failure.
  std::string RangeMessage() const;
};

}  // namespace cant::midiedit
