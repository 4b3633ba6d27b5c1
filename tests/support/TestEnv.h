#pragma once
// Test environment: every test program runs with its own temporary profile, home, user
// data, config, state and temporary folders, so no test ever reads or writes the user's files.
#include <filesystem>
#include <string>

namespace cant::test {

// Creates the temporary folders and points HOME, CANTORELLE_PROFILE, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME and TMPDIR at them. Called by the test mains.
void SetUpTestEnvironment();

// Root of this test program's temporary folders (removed at exit).
std::filesystem::path TempRoot();

// A fresh, empty folder below TempRoot().
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// Gives the current process a fresh empty INI profile (CANTORELLE_PROFILE) and returns its path.
std::filesystem::path UseFreshProfile();

// tests/data in the source tree.
std::filesystem::path TestDataDir();

// The shared corpus of test material beside the repository (may be absent on some machines).
std::filesystem::path CorpusDir();

// The build tree's data folder (fonts, templates).
std::filesystem::path BuildShareDir();

// Reads a whole file into bytes; empty when missing.
std::string ReadFileBytes(const std::filesystem::path& p);
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// Waits until `p` holds whole lines (its text is not empty and ends in a newline), at most
// WaitCapMs(), and returns its text. Another process that writes the file may have made it
// and not yet written its line: waiting for the file to exist is not enough.
std::string WaitForWholeLines(const std::filesystem::path& p);

// The longest a test waits for something an event or a condition tells: `ms`, at least a
// minute, times CANTORELLE_TEST_WAIT_SCALE (a whole number, 1 when unset) for slower machines.
// A wait ends as soon as its condition holds, so a generous cap costs nothing when all is well.
int WaitCapMs(int ms = 60000);

}  // namespace cant::test
