#pragma once
// The program's string table: string id -> English text (UTF-8), exactly as the program
// shows it. Each subsystem keeps its strings in src/base/strings/<subsystem>.inc as lines
//   CANT_STRING(162, "File corrupted")
// and the build gathers every .inc file into one sorted table.
#include <cstdint>
#include <string>
#include <string_view>

namespace cant {

// The text of a string id; empty when the id is not in the table.
std::string_view LoadStringView(uint32_t id);
std::string LoadString(uint32_t id);
bool HasString(uint32_t id);

// Number of entries and the entry at an index (ascending ids), for tests and tools.
size_t StringTableSize();
std::pair<uint32_t, std::string_view> StringTableEntry(size_t index);

// printf-style "%1".."%9" replacement, as used by formatted messages.
std::string FormatString(std::string_view pattern, std::initializer_list<std::string_view> args);

// Bytes of a file for a message: printable ASCII stays, any other byte is written as \xNN
// (a damaged file's bytes are no text in any encoding).
std::string EscapeUnprintable(std::string_view bytes);

}  // namespace cant
