/*
 * Turns save failures into text for the user: writer errors map to string-table ids, while the
 * too-long cases fill names and counts into a table string.
 */
#include "files/RuzFile.h"

#include "base/StringTable.h"

uint32_t RuzWriteErrorStringId(ruz::WriteError error) {
  switch (error) {
    case ruz::WriteError::None: return 0;
    case ruz::WriteError::RecordTooLong: return 61696;
    case ruz::WriteError::TextTooLong: return 61697;
    case ruz::WriteError::BlockTooLong: return 61698;
    case ruz::WriteError::ListTooLong: return 61699;
    case ruz::WriteError::FileNotWritten: return 61701;
    // Both record-nesting errors share the fallback's message.
    case ruz::WriteError::RecordNotClosed:
    case ruz::WriteError::NoRecordOpen: return 61702;
  }
  // A value no case names still gets a nonzero id, so it can't pass for success.
  return 61702;
}

std::string RuzWriteErrorMessage(ruz::WriteError error) {
  const uint32_t id = RuzWriteErrorStringId(error);
  // Id 0 skips the table lookup and gives an empty string.
  return id ? cant::LoadString(id) : std::string();
}

std::string RuzTooManyBarsMessage(int32_t mostBars) {
  // The limit itself fits: 16000 bars return empty, 16001 return the message.
  if (mostBars <= ruz::kMaxBarsPerStaff) return {};
  return cant::FormatString(cant::LoadString(61704),
                            {std::to_string(mostBars), std::to_string(ruz::kMaxBarsPerStaff)});
}

std::string RuzObjectTooLongMessage(const std::string& what) {
  return cant::FormatString(cant::LoadString(61706), {what});
}

std::string RuzStaffTooLongMessage(const std::string& staff, int32_t bars, int32_t marks, const std::string& kinds) {
  // Only the counts are converted here; `kinds` must arrive already worded.
  return cant::FormatString(cant::LoadString(61705),
                            {staff, std::to_string(bars), std::to_string(marks), kinds});
}
