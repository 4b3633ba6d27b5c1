#pragma once
// The application profile: an INI file (ProfilePath()) read and written through QSettings.
// Sections and entry names are kept exactly ("Settings", "Midi Devs", "ControlBars" ...).
// Every write reaches the file before the call returns, so a crash loses nothing already
// set. All functions may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cant {

// The stored integer; `def` when the entry is missing or does not hold a number.
// Numbers up to 32 bits unsigned are accepted and returned as their 32-bit pattern.
int GetProfileInt(std::string_view section, std::string_view entry, int def);
bool WriteProfileInt(std::string_view section, std::string_view entry, int value);

// The stored text (UTF-8); `def` when the entry is missing.
std::string GetProfileString(std::string_view section, std::string_view entry, std::string_view def);
bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);

// A stored binary entry; nullopt when missing.
std::optional<std::string> GetProfileBinary(std::string_view section, std::string_view entry);
bool WriteProfileBinary(std::string_view section, std::string_view entry, const void* data, size_t length);

bool HasProfileEntry(std::string_view section, std::string_view entry);
bool RemoveProfileEntry(std::string_view section, std::string_view entry);

// While one lives, the profile calls made on its thread share one opened store instead of
// opening the file for every call: for a pass that reads or writes many entries at once
// (defining the settings reads a few hundred). Values read and written are the same as
// without it, and every write still reaches the file before its call returns. Passes may
// nest; the store is closed when the outermost one ends. Not to be handed between threads.
class ProfilePass {
 public:
  ProfilePass();
  ~ProfilePass();
  ProfilePass(const ProfilePass&) = delete;
  ProfilePass& operator=(const ProfilePass&) = delete;
};

}  // namespace cant
