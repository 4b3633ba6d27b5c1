/*
 * Gives a test program a folder tree of its own, points the environment variables at it, and
 * offers helpers for paths, whole-file reads and writes, and waits. SetUpTestEnvironment has to
 * run first: it fills g_root, under which MakeTempDir makes its folders, and has RemoveRoot delete
 * that tree at exit. UseFreshProfile builds on MakeTempDir, and WaitForWholeLines polls through
 * ReadFileBytes until the cap from WaitCapMs has passed.
 */
#include "support/TestEnv.h"
#include "BuildPaths.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cant::test {
namespace {
fs::path g_root;
std::atomic<int> g_counter{0};

// Setting CANTORELLE_KEEP_TEST_FILES to anything, even an empty value, keeps the tree. The
// error_code form keeps a failed removal from throwing during exit.
void RemoveRoot() {
  if (!g_root.empty() && !std::getenv("CANTORELLE_KEEP_TEST_FILES")) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
}
}  // namespace

void SetUpTestEnvironment() {
  if (!g_root.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/cantorelle-test-XXXXXX";
  // mkdtemp writes the real name over the X's in place, so templ is the folder's path afterwards.
  if (!mkdtemp(templ.data())) std::abort();
  g_root = templ;
  std::atexit(RemoveRoot);
  for (const char* sub : {"config", "data", "state", "tmp", "home", "cache"}) fs::create_directories(g_root / sub);
  // Keep the font and npm caches of the real home reachable; everything else stays private.
  if (const char* home = std::getenv("HOME"); home && *home && !std::getenv("XDG_CACHE_HOME"))
    setenv("XDG_CACHE_HOME", (fs::path(home) / ".cache").c_str(), 1);
  // HOME changes only after the cache path above has been taken from its old value.
  setenv("HOME", (g_root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (g_root / "state").c_str(), 1);
  setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  if (!std::getenv("CANTORELLE_DATA_DIR")) setenv("CANTORELLE_DATA_DIR", CANTORELLE_BUILD_SHARE_DIR, 1);
  UseFreshProfile();
}

fs::path TempRoot() { return g_root; }

fs::path MakeTempDir(const std::string& hint) {
  // One counter serves all hints: after profile-0 from the setup, the next folder may be t-1.
  fs::path p = g_root / (hint + "-" + std::to_string(g_counter.fetch_add(1)));
  fs::create_directories(p);
  return p;
}

fs::path UseFreshProfile() {
  fs::path p = MakeTempDir("profile") / "Cantorelle.ini";
  setenv("CANTORELLE_PROFILE", p.c_str(), 1);
  return p;
}

fs::path TestDataDir() { return CANTORELLE_TEST_DATA_DIR; }
fs::path CorpusDir() { return CANTORELLE_CORPUS_DIR; }
fs::path BuildShareDir() { return CANTORELLE_BUILD_SHARE_DIR; }

std::string ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace cant::test

// Leaks inside the SANE backends that the library loads and unloads itself (the test backend
// keeps a transfer buffer when a scan fails or is cancelled), for every test program, whatever
// the environment the runner gives it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane\n"; }

namespace cant::test {

int WaitCapMs(int ms) {
  int scale = 1;
  // Text that is no number gives 0 from atoi and is lifted to 1. At scale 3, 5000 ms becomes
  // 60000, then 180000.
  if (const char* s = std::getenv("CANTORELLE_TEST_WAIT_SCALE"); s && *s) scale = std::max(1, std::atoi(s));
  return std::max(ms, 60000) * scale;
}

std::string WaitForWholeLines(const fs::path& p) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitCapMs());
  for (;;) {
    std::string text = ReadFileBytes(p);
    // After the deadline the last text read is returned as it is, perhaps empty or without its
    // newline.
    if ((!text.empty() && text.back() == '\n') || std::chrono::steady_clock::now() > end) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cant::test
