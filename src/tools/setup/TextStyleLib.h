#pragma once
// The user's text-style library "Cantorel.tsl": the tag "STSL", the version 00 00 00 01 and
// one 132-byte style record per style (name, the font record, colour, extra value; integers
// little-endian), seeded from a copy in the program's data folder.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/tree/ScoreRecords.h"

class CETextStyleLib : public CETextStyleMgr {
 public:
  static constexpr size_t kRecordSize = 132;
  static constexpr size_t kHeaderSize = 8;
  static std::string UserPath();
  static std::string DefaultPath();

  // Reads the user copy, or the default copy when there is no user copy.
  explicit CETextStyleLib(std::string userPath = UserPath(), std::string defaultPath = DefaultPath());
  // Writes the user copy when the library changed (never over a file that is not a library).
  ~CETextStyleLib() override;
  CETextStyleLib(const CETextStyleLib&) = delete;
  CETextStyleLib& operator=(const CETextStyleLib&) = delete;

  // False when no copy could be read as a library, or when it ended in a part of a record
  // (the whole records before it are kept).
  bool Read();
  // Through a temporary file; false with a message naming the path when it fails, or when the
  // user copy is a file of another kind (left as it is).
  bool Write(std::string* message = nullptr);

  // Changes that the destructor writes.
  int32_t Append(const Style& style);
  void Replace(int32_t index, const Style& style);
  void Remove(int32_t index);
  bool Changed() const { return m_changed; }
  // Index of the style with exactly this name, -1 when none.
  int32_t FindByName(const std::string& name) const;

  // The 132-byte record of a style (the name in Windows-1252) and back.
  static std::array<uint8_t, kRecordSize> Pack(const Style& style);
  static Style Unpack(const uint8_t* record);
  static std::vector<uint8_t> Serialize(const CETextStyleMgr& table);

  // Reports a failed write of the destructor.
  std::function<void(const std::string&)> showMessage;

 private:
  std::string m_userPath;
  std::string m_defaultPath;
  bool m_changed = false;
  bool m_userCopyForeign = false;  // a user copy that is not a library: never overwritten
};
