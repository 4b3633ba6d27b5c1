#pragma once
// The update hint with which a MIDI view asks the other views of its document to follow its
// position (sent with hint 11 while the internal setting 1444, synchronise views, is on).
#include <cstdint>

#include "midi/model/ModelSeams.h"

class CSynchronizeHint : public CHint {
 public:
  static constexpr int32_t kHint = 11;
  static constexpr uint32_t kSettingSynchroniseViews = 1444;
  CSynchronizeHint(int32_t partNumber, int32_t position)
      : CHint(kHint), m_partNumber(partNumber), m_position(position) {}
  int32_t GetPartNumber() const { return m_partNumber; }
  // A time in ticks.
  int32_t GetPosition() const { return m_position; }

 private:
  int32_t m_partNumber;
  int32_t m_position;
};
