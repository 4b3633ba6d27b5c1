#pragma once
// Messages of the score-file stream for the user.
#include <cstdint>
#include <string>

#include "base/RuzStream.h"

namespace ruz {
// The bars a staff can hold in a score file: a staff's record (at most 65535 bytes) lists its
// bars' ids at four bytes each beside its names, instruments and marks; this many always fit.
constexpr int32_t kMaxBarsPerStaff = 16000;
}  // namespace ruz

// The string id of the message a failed save shows for a writer error (0 for none).
uint32_t RuzWriteErrorStringId(ruz::WriteError error);
// Its text from the string table.
std::string RuzWriteErrorMessage(ruz::WriteError error);
// The message of a save refused because a part has more bars than a score file can hold
// (empty when every part fits).
std::string RuzTooManyBarsMessage(int32_t mostBars);
// The message of a save refused because the record of one object would be longer than a
// record holds: `what` names the object and its place ("the chord in bar 12 of staff 2").
std::string RuzObjectTooLongMessage(const std::string& what);
// The same for a staff: the staff (named as above), its bars and its marks (ties, slurs,
// beams and the others it owns), with the most frequent kinds of marks named ("9364 ties, 511
// beams").
std::string RuzStaffTooLongMessage(const std::string& staff, int32_t bars, int32_t marks, const std::string& kinds);
