#pragma once
// Plain INI text of "[section]" headers and "key=value" lines, read and written as it is:
// keys keep their spelling and order, lines this class does not understand stay untouched.
#include <string>
#include <string_view>
#include <vector>

namespace instruments {

class CIniText {
 public:
  // Reads the file; false when it cannot be opened for reading.
  bool Load(const std::string& path);
  void Parse(std::string_view text);
  // Writes the whole text (LF line ends); false when the file cannot be written.
  bool Save(const std::string& path) const;
  std::string Text() const;

  // The value of the key in the section (names compared without regard to case, as INI
  // readers do), `fallback` when there is none.
  std::string Get(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  // Replaces the key's value, else appends the key to its section (the section at the end
  // when it is missing).
  void Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  // Index of the section's header line, or -1.
  int FindSection(std::string_view section) const;
  // Index of the key's line inside the section starting after `header`, or -1; `end` gets
  // the index just past the section's last line.
  int FindKey(int header, std::string_view key, size_t& end) const;

  std::vector<std::string> m_lines;
};

}  // namespace instruments
