#include "files/Recovery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "base/StringTable.h"
#include "files/AutosaveManager.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStrRecoveryQuestion = 36;

struct RecoveryState {
  RecoveryHooks hooks;
  std::optional<bool> answer;
  bool unanswered = false;  // asked, and nobody answered: nothing more this run
  std::string path;
  bool recovering = false;
};

// Claimed copies; documents come and go on the user-interface thread, but a claim is cheap
// to guard.
std::mutex g_claimsMutex;
std::set<std::string>& Claims() {
  static std::set<std::string> claims;
  return claims;
}

RecoveryState& State() {
  static RecoveryState state;
  return state;
}

// The score's name as its label tells it: its own title, else its document's title.
std::string LabelName(const RecoveryLabel& label) {
  if (!label.scoreTitle.empty()) return "\"" + label.scoreTitle + "\"";
  if (!label.title.empty()) return "\"" + label.title + "\"";
  return "a score without a title";
}

std::string LabelFile(const RecoveryLabel& label) {
  return label.source.empty() ? std::string("not saved before the crash") : label.source;
}

// A copy whose label is missing (or empty) can only be named by the copy itself.
std::string UnknownCopy(const std::string& copy) {
  return "unknown (its crash copy " + fs::path(copy).filename().string() + " does not say)";
}

}  // namespace

std::string DescribeRecoveryCopies(const std::vector<std::string>& copies) {
  if (copies.empty()) return {};
  const RecoveryLabel first = ReadRecoveryLabel(copies.front());
  std::string text = first == RecoveryLabel{} ? "Score: " + UnknownCopy(copies.front())
                                               : "Score: " + LabelName(first) + "\nFile: " + LabelFile(first);
  if (copies.size() > 1) {
    // Yes brings back every copy, one after another: the others are named too.
    constexpr size_t kNamed = 5;
    text += "\n\nYes also retrieves " + std::to_string(copies.size() - 1) +
            (copies.size() == 2 ? " more score:" : " more scores:");
    for (size_t i = 1; i < copies.size() && i <= kNamed; ++i) {
      const RecoveryLabel label = ReadRecoveryLabel(copies[i]);
      text += "\n" + (label == RecoveryLabel{} ? UnknownCopy(copies[i])
                                                : LabelName(label) + " (" + LabelFile(label) + ")");
    }
    if (copies.size() - 1 > kNamed) text += "\nand " + std::to_string(copies.size() - 1 - kNamed) + " more";
  }
  return text;
}

void SetRecoveryHooks(RecoveryHooks hooks) { State().hooks = std::move(hooks); }

std::vector<std::string> FindRecoveryFiles() {
  std::vector<std::string> files;
  const std::string folder = GetAutosaveFolder();
  if (folder.empty()) return files;
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (!IsRecoveryFileName(name) || IsRecoveryFileClaimed(folder + name)) continue;
    std::error_code timeError;
    found.emplace_back(it->last_write_time(timeError), folder + name);
  }
  // The latest work first (the question offers it as such); copies of one moment by name.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (auto& [time, path] : found) files.push_back(std::move(path));
  return files;
}

void ClaimRecoveryFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_claimsMutex);
  Claims().insert(path);
}

void ReleaseRecoveryFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_claimsMutex);
  Claims().erase(path);
}

bool IsRecoveryFileClaimed(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_claimsMutex);
  return Claims().count(path) != 0;
}

bool HasRecoveryFiles() { return !FindRecoveryFiles().empty(); }

void PostRecoveryMessage() {
  if (State().hooks.post) State().hooks.post();
}

const std::string& GetRecoveryPath() { return State().path; }

bool IsRecovering() { return State().recovering; }

void ResetRecoveryAnswer() {
  State().answer.reset();
  State().unanswered = false;
  State().path.clear();
  State().recovering = false;
}

void OfferRecovery() {
  RecoveryState& state = State();
  if (state.recovering || state.unanswered) return;  // an offer is already running, or nobody answers
  const std::vector<std::string> files = FindRecoveryFiles();
  if (files.empty()) return;
  // Without a way to open a copy nothing is asked and every copy is kept.
  if (!state.hooks.open || !state.hooks.ask) return;
  state.path = files.front();
  if (!state.answer) {
    std::string question(cant::LoadStringView(kStrRecoveryQuestion));
    const size_t at = question.find("%s");
    if (at != std::string::npos) question.replace(at, 2, state.hooks.appName);
    // Which score the answer is about: its title and its file, from the label beside the copy.
    question += "\n\n" + DescribeRecoveryCopies(files);
    const std::optional<bool> answer = state.hooks.ask(question);
    if (!answer) {
      // No answer is not No: every copy stays for a start with a user.
      state.unanswered = true;
      state.path.clear();
      return;
    }
    state.answer = answer;
  }
  std::error_code ec;
  if (!*state.answer) {
    RemoveRecoveryCopy(state.path);
    state.path.clear();
    return;
  }
  state.recovering = true;
  // Claimed before it opens: the document keeps it and this run never offers it again.
  ClaimRecoveryFile(state.path);
  const bool opened = state.hooks.open(state.path);
  state.recovering = false;
  if (opened) {
    if (state.hooks.openedCopyPostsNext) {
      state.path.clear();
      return;
    }
  } else {
    ReleaseRecoveryFile(state.path);
    // Kept for the user under a name that is never offered again.
    fs::rename(state.path, state.path + ".failed", ec);
    if (!ec) {
      std::error_code labelError;
      fs::rename(RecoveryLabelPath(state.path), RecoveryLabelPath(state.path + ".failed"), labelError);
    } else {
      // Neither opened nor set aside: keep it and stop, rather than offer it again and again.
      state.path.clear();
      return;
    }
  }
  state.path.clear();
  PostRecoveryMessage();
}

int StaleSaveTemporaryPid(const std::string& fileName) {
  const size_t tmp = fileName.rfind(".tmp");
  if (tmp == std::string::npos || tmp < 4) return 0;
  std::string target = fileName.substr(0, tmp);
  std::transform(target.begin(), target.end(), target.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (target.size() < 5 || target.compare(target.size() - 4, 4, ".ruz") != 0) return 0;
  // "<pid>-<n>", digits only.
  const std::string tail = fileName.substr(tmp + 4);
  const size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == tail.size() || dash > 9) return 0;
  for (size_t i = 0; i < tail.size(); ++i)
    if (i != dash && !std::isdigit(static_cast<unsigned char>(tail[i]))) return 0;
  const int pid = std::stoi(tail.substr(0, dash));
  return pid > 0 ? pid : 0;
}

int RemoveStaleSaveTemporaries(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const int pid = StaleSaveTemporaryPid(name);
    if (pid == 0 || pid == ::getpid()) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    // Still running (or not ours to ask about): its save may be under way.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}
