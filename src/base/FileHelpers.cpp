/*
 * Splits paths, locates and creates folders, lists files, runs outside programs and converts text
 * and lengths. The functions keep no state between calls, and most report failure through an
 * empty, false or zero result. Running a program is the one longer path: ShellExecuteAndWait
 * starts it in its own process group, polls until it ends, then hands the remaining time to
 * WaitForChildProcesses, which finds the group's other members by reading /proc.
 */
#include "base/FileHelpers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/Paths.h"

// Given to posix_spawnp so that started programs inherit this process's environment.
extern char** environ;

namespace fs = std::filesystem;

std::string ExtractFolder(std::string_view path, bool keepSlash) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // For "a/b/c" this gives "a/b/" or "a/b". For "/c" without the slash it is empty.
  return std::string(path.substr(0, keepSlash ? slash + 1 : slash));
}

std::string ExtractFileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileTitle(std::string_view path) {
  std::string name = ExtractFileName(path);
  // Cuts at the first dot, whereas ExtractExtension starts at the last: "song.mix.ruz" gives
  // "song" and ".ruz", and a name that begins with a dot has an empty title.
  if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

// Expects a bare name, since a dot in a folder part would be found as well.
std::string ExtractExtension(std::string_view name) {
  if (name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(dot));
}

namespace {
std::string WithSlash(const fs::path& p) {
  std::string s = p.string();
  // An empty path would become "/", the root, which is why MakeUserDataPath and GetDocumentsFolder
  // test for empty first.
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

std::string MakeProgramFilePath(std::string_view name) { return WithSlash(cant::ProgramDataDir()) + std::string(name); }
std::string GetProgramFolder() { return MakeProgramFilePath({}); }

std::string MakeUserDataPath(std::string_view name) {
  fs::path dir = cant::UserDataDir();
  // Without a user data folder the bare name is returned, which is relative to the current
  // directory.
  if (dir.empty()) return std::string(name);
  return WithSlash(dir) + std::string(name);
}

std::string GetDocumentsFolder() {
  fs::path docs = cant::DocumentsDir();
  if (docs.empty()) return {};
  std::error_code ec;
  // The error_code form keeps a failure from throwing. The path is returned either way.
  fs::create_directories(docs, ec);
  return WithSlash(docs);
}

bool CreateFolderPath(std::string_view path) {
  auto create = [](const std::string& p) {
    if (p.empty()) return false;
    if (::mkdir(p.c_str(), 0777) == 0) return true;
    struct stat st{};
    // EEXIST is also reported when a plain file has the name, so stat must confirm a folder. It
    // follows links, so a link to a folder counts.
    return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  std::string p(path);
  // For "/a/b" the prefixes are "", "/a" and finally the whole path. Results along the way are
  // ignored, as the empty prefix fails and the last call decides.
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == '/') create(p.substr(0, i));
  return create(p);
}

void CollectFiles(const char* folder, std::vector<std::string>& out, bool recurse) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // A folder that cannot be opened adds nothing, and names already in out stay.
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& e = *it;
    // Kept apart from ec so that a failed query on one entry does not end the listing. Such an
    // entry is treated as a file.
    std::error_code tec;
    if (e.is_directory(tec)) {
      if (recurse) CollectFiles(e.path().c_str(), out, true);
    } else {
      out.push_back(e.path().string());
    }
  }
}

// ---------------------------------------------------------------------------------------
// Processes

namespace {

using Clock = std::chrono::steady_clock;


// Fields 4 (parent) and 5 (process group) of /proc/<pid>/stat; the command name in field
// 2 may hold spaces and parentheses, so parsing starts after its last ')'.
bool ReadParentAndGroup(const fs::path& statFile, long& ppid, long& pgrp) {
  std::ifstream in(statFile);
  std::string line;
  // The process may end before its file is read, so a failed read is an ordinary result.
  if (!std::getline(in, line)) return false;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  // For "12 (a) b) S 1 12" the rest is " S 1 12", giving state S, parent 1 and group 12.
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  return static_cast<bool>(rest >> state >> ppid >> pgrp);
}

// A process that has ended but is not yet reaped (state Z) counts as ended: when its
// parent is gone, reaping it is someone else's business.
bool ProcessExists(pid_t pid) {
  // Signal 0 only tests for the process. EPERM means that it exists but belongs to someone else.
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const size_t close = line.rfind(')');
  // The state letter stands two places after the parenthesis, behind a space. A line too odd to
  // parse counts as a living process.
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only all-digit names in /proc are processes; others, such as "self", would make stol throw.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    // A group leader's own group equals its pid, so it would otherwise match itself.
    if (pid == parent) continue;
    long ppid = 0, pgrp = 0;
    // The group test catches processes whose parent has ended and which the system has given a new
    // parent.
    if (ReadParentAndGroup(it->path() / "stat", ppid, pgrp) && (ppid == parent || pgrp == parent)) found.push_back(pid);
  }
  return found;
}

}  // namespace

bool WaitForChildProcesses(DWORD processId, int timeoutMs) {
  // One deadline covers all the processes together. The steady clock keeps changes of the system
  // time from stretching or cutting the wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const pid_t parent = static_cast<pid_t>(processId);
  for (pid_t child : ChildrenOf(parent)) {
    while (ProcessExists(child)) {
      // A child of ours that ended must be reaped, or it would exist forever as a zombie.
      int status = 0;
      // For a process that is not our direct child waitpid fails, and the loop relies on
      // ProcessExists alone.
      if (::waitpid(child, &status, WNOHANG) == child) break;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

bool ShellExecuteAndWait(std::string_view file, int timeoutMs) {
  const std::string path(file);
  std::vector<std::string> args;
  // Folders usually carry the execute bit too, so they are excluded here and go to xdg-open.
  if (::access(path.c_str(), X_OK) == 0 && !fs::is_directory(path)) {
    args = {path};
  } else {
    args = {"xdg-open", path};
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The program leads its own process group, so the processes it starts can still be
  // found after it has ended (they are then no longer its children).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  // Searches PATH, which is how xdg-open is found, and returns the error number directly.
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return false;
    if (Clock::now() >= deadline) {
      // Left running; a background reaper collects it whenever it ends.
      std::thread([pid] {
        // The pid is captured by value because the function returns while this thread still waits.
        int st = 0;
        ::waitpid(pid, &st, 0);
      }).detach();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // The timeout spans both waits: 600000 ms with 4000 already spent leaves 596000. It is clamped
  // at 0 if the deadline has just passed.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  WaitForChildProcesses(static_cast<DWORD>(pid), static_cast<int>(std::max<long long>(0, left)));
  return true;
}

// ---------------------------------------------------------------------------------------
// Text

namespace {
// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 where undefined).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char EncodeCp1252(char32_t c) {
  // In these two ranges the code page agrees with Unicode. The euro sign, 0x20AC, is found at
  // entry 0 of the table and becomes 0x80.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}
}  // namespace

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. Continuation bytes and invalid leads
    // give 0.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
      out += '?';  // a byte that starts no valid sequence
      ++i;
      continue;
    }
    // Keeps the lead byte's payload, and each later byte adds six bits: C3 A9 gives 3, then 3 * 64
    // + 0x29 = 0xE9.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out += '?';
      // Skips only the lead byte, so the byte that broke the sequence is read afresh: E2 41 42
      // becomes "?AB".
      ++i;
      continue;
    }
    out += EncodeCp1252(c);
    i += static_cast<size_t>(len);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Units

double ConvertUnits(double value, int from, int to, int pixelsPerUnit) {
  if (from < 0 || from > 2 || to < 0 || to > 2) return 0.0;
  if (from == to) return value;
  // pixelsPerUnit refers to whichever unit is not pixels and must not be 0 here: 300 pixels at 100
  // per inch are 3 inches.
  if (from == 0) return value / pixelsPerUnit;  // to inches or metres
  if (to == 0) return value * pixelsPerUnit;    // from inches or metres
  // Between inches and metres the pixel density plays no part.
  return from == 1 ? value * 0.0254 : value / 0.0254;
}

namespace {
// Width, then height, in inches, one row for each index. Rows 0 and 3 are the same size.
constexpr double kPaper[4][2] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}};
}

double GetPaperWidthInches(int index) { return index >= 0 && index < 4 ? kPaper[index][0] : 0.0; }
double GetPaperHeightInches(int index) { return index >= 0 && index < 4 ? kPaper[index][1] : 0.0; }
