#include "files/Recovery.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/StringTable.h"
#include "files/AutosaveManager.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStrRecoveryQuestion = 36;

struct RecoveryState {
  RecoveryHooks hooks;
  std::optional<bool> answer;
  std::string path;
  bool recovering = false;
};

RecoveryState& State() {
  static RecoveryState state;
  return state;
}

}  // namespace

void SetRecoveryHooks(RecoveryHooks hooks) { State().hooks = std::move(hooks); }

std::vector<std::string> FindRecoveryFiles() {
  std::vector<std::string> files;
  const std::string folder = GetAutosaveFolder();
  if (folder.empty()) return files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    const std::string name = it->path().filename().string();
    if (IsRecoveryFileName(name)) files.push_back(folder + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool HasRecoveryFiles() { return !FindRecoveryFiles().empty(); }

void PostRecoveryMessage() {
  if (State().hooks.post) State().hooks.post();
}

const std::string& GetRecoveryPath() { return State().path; }

bool IsRecovering() { return State().recovering; }

void ResetRecoveryAnswer() {
  State().answer.reset();
  State().path.clear();
  State().recovering = false;
}

void OfferRecovery() {
  RecoveryState& state = State();
  if (state.recovering) return;  // an offer is already running
  const std::vector<std::string> files = FindRecoveryFiles();
  if (files.empty()) return;
  // Without a way to open a copy nothing is asked and every copy is kept.
  if (!state.hooks.open || !state.hooks.ask) return;
  state.path = files.front();
  if (!state.answer) {
    std::string question(cant::LoadStringView(kStrRecoveryQuestion));
    const size_t at = question.find("%s");
    if (at != std::string::npos) question.replace(at, 2, state.hooks.appName);
    state.answer = state.hooks.ask(question);
  }
  std::error_code ec;
  if (!*state.answer) {
    fs::remove(state.path, ec);
    state.path.clear();
    return;
  }
  state.recovering = true;
  const bool opened = state.hooks.open(state.path);
  state.recovering = false;
  if (opened) {
    fs::remove(state.path, ec);
    if (state.hooks.openedCopyPostsNext) {
      state.path.clear();
      return;
    }
  } else {
    // Kept for the user under a name that is never offered again.
    fs::rename(state.path, state.path + ".failed", ec);
    if (ec) {
      // Neither opened nor set aside: keep it and stop, rather than offer it again and again.
      state.path.clear();
      return;
    }
  }
  state.path.clear();
  PostRecoveryMessage();
}
