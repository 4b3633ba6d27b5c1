/*
 * Keeps one numbered crash copy per document, with a small label file beside it that tells what
 * the copy belongs to. The constructor picks and claims a number; edits then lead to SaveNow
 * either by count, through CountEdit, or after a pause, through SaveIfPaused. A successful save
 * clears the unsaved count and refreshes the label. The destructor removes both files, so copies
 * found later come from runs that did not end normally.
 */
#include "files/AutosaveManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "base/PropertiesOwner.h"
#include "files/Recovery.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

std::string AutosaveFileName(int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "recover%04d.ruz", static_cast<int>(number));
  return name;
}

bool IsRecoveryFileName(const std::string& name) {
  // "recover" takes positions 0 to 6, the four digits 7 to 10 and ".ruz" 11 to 14, which makes 15
  // characters. A number above 9999 would give a longer name that is not recognised.
  if (name.size() != 15 || name.compare(0, 7, "recover") != 0 || name.compare(11, 4, ".ruz") != 0) return false;
  for (size_t i = 7; i < 11; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

namespace {

// Keeps each label value on one line, as ReadRecoveryLabel reads by lines. Backslashes are doubled
// so that a literal "\n" in a path is not read back as a line break.
std::string EscapeLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::string RecoveryLabelPath(const std::string& copyPath) { return copyPath + ".name"; }

bool WriteRecoveryLabel(const std::string& copyPath, const RecoveryLabel& label) {
  std::ofstream out(RecoveryLabelPath(copyPath), std::ios::binary | std::ios::trunc);
  out << "title=" << EscapeLine(label.title) << '\n' << "source=" << EscapeLine(label.source) << '\n'
      << "score=" << EscapeLine(label.scoreTitle) << '\n';
  // Flushing brings out write errors, such as a full disk, before the stream state is tested.
  out.flush();
  return static_cast<bool>(out);
}

// A missing file or absent key leaves the fields empty, and unknown lines are skipped.
RecoveryLabel ReadRecoveryLabel(const std::string& copyPath) {
  RecoveryLabel label;
  std::ifstream in(RecoveryLabelPath(copyPath), std::ios::binary);
  std::string line;
  // A label is a few hundred bytes; anything far longer is no label of ours.
  for (int lines = 0; lines < 16 && std::getline(in, line); ++lines) {
    if (line.size() > 16384) break;
    if (line.rfind("title=", 0) == 0) label.title = UnescapeLine(line.substr(6));
    else if (line.rfind("source=", 0) == 0) label.source = UnescapeLine(line.substr(7));
    else if (line.rfind("score=", 0) == 0) label.scoreTitle = UnescapeLine(line.substr(6));
  }
  return label;
}

void RemoveRecoveryCopy(const std::string& copyPath) {
  if (copyPath.empty()) return;
  // The error code keeps remove from throwing when a file is already gone; the label is tried even
  // if removing the copy failed.
  std::error_code ec;
  fs::remove(copyPath, ec);
  fs::remove(RecoveryLabelPath(copyPath), ec);
}

std::string GetAutosaveFolder() {
  const fs::path dir = cant::AutosaveDir();
  if (dir.empty()) return std::string();
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string text = dir.string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

namespace {
// Read once by each constructor, so a change affects only managers created afterwards.
std::atomic<int> g_defaultPauseMs{AutosaveManager::kDefaultPauseMs};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void AutosaveManager::SetDefaultPauseMs(int ms) { g_defaultPauseMs = ms; }

AutosaveManager::AutosaveManager(IAutosaveDocument* owner, IPropertiesOwner* settings)
    : m_owner(owner),
      m_settings(settings ? settings : cant::GetAppProperties()),
      m_pauseMs(g_defaultPauseMs),
      m_clock(&SteadyMs) {
  int last = m_settings ? m_settings->GetInt(kSettingLastNumber) : 0;
  if (last < 0) last = kNumbers - 1;  // missing or damaged: start again at 0
  const std::string folder = GetAutosaveFolder();
  // A number whose copy still exists belongs to a document of a crashed run that has not
  // been offered yet: never overwrite it.
  int number = last;
  for (int tries = 0; tries < kNumbers; ++tries) {
    number = (number + 1) % kNumbers;
    std::error_code ec;
    // Without a folder there is nothing to collide with, so the first candidate is taken.
    if (folder.empty() || !fs::exists(fs::path(folder) / AutosaveFileName(number), ec)) break;
  }
  m_number = number;
  // Stored at once, so the next manager using these settings starts its search after this number,
  // even before a copy exists.
  if (m_settings) m_settings->SetInt(kSettingLastNumber, number);
  m_fileName = AutosaveFileName(number);
  if (!folder.empty()) ClaimRecoveryFile(folder + m_fileName);
}

AutosaveManager::~AutosaveManager() {
  const std::string path = GetFilePath();
  if (path.empty()) return;
  RemoveRecoveryCopy(path);
  ReleaseRecoveryFile(path);
}

int AutosaveManager::PrefOr(uint32_t id, int fallback) const {
  CPropertySet* prefs = m_settings ? m_settings->GetPreferenceSet() : nullptr;
  if (!prefs || !prefs->FindItem(id)) return fallback;
  return m_settings->GetPrefInt(id);
}

// With an interval of 10, the tenth edit makes (9 + 1) % 10 = 0 and triggers a copy. An interval
// of 0 or less turns off counting only: the unsaved count and edit time are already updated, so
// pause copies still work. The 64-bit sum cannot overflow before the remainder is taken.
void AutosaveManager::CountEdit() {
  ++m_unsaved;
  m_lastEdit = m_clock();
  const int interval = PrefOr(kPrefInterval, kDefaultInterval);
  if (interval <= 0) {
    m_editCount = 0;
    return;
  }
  m_editCount = static_cast<int32_t>((static_cast<int64_t>(m_editCount) + 1) % interval);
  if (m_editCount != 0) return;
  if (IsOn()) SaveNow();
}

// -1 means no copy is pending; 0 means one is due now. With a pause of 3000 ms and the last edit
// at 10000, a call at 11000 gives 2000.
int64_t AutosaveManager::PauseCopyDueIn() const {
  if (m_unsaved == 0 || !IsOn()) return -1;
  return std::max<int64_t>(0, m_lastEdit + m_pauseMs - m_clock());
}

// The -1 of a document without unsaved edits fails the comparison, so nothing is written. After a
// failed save the edits still count as unsaved, and the next call tries again.
bool AutosaveManager::SaveIfPaused() { return PauseCopyDueIn() == 0 && SaveNow(); }

bool AutosaveManager::IsOn() const {
  const int mode = PrefOr(kPrefMode, kDefaultMode);
  return mode == 1 || mode == 2;
}

void AutosaveManager::SaveNowIfOn() {
  if (IsOn()) SaveNow();
}

bool AutosaveManager::SaveNow() {
  const std::string path = GetFilePath();
  if (!m_owner || path.empty()) return false;
  std::string why;
  if (m_owner->SaveCrashCopy(path, why)) {
    m_unsaved = 0;
    m_failureTold = false;
    // Must follow the save, because RefreshLabel writes nothing while the copy does not exist.
    RefreshLabel();
    m_owner->CrashCopyWritten();
    return true;
  }
  // A score that cannot be written keeps the copy written before; the owner hears of it once.
  if (!why.empty() && !m_failureTold) {
    // Stays set until a save succeeds, so repeated failures are reported once and a later new
    // failure is reported again.
    m_failureTold = true;
    std::error_code ec;
    m_owner->CrashCopyFailed(why, fs::exists(path, ec));
  }
  return false;
}

void AutosaveManager::RefreshLabel() {
  const std::string path = GetFilePath();
  if (!m_owner || path.empty()) return;
  const RecoveryLabel label{m_owner->GetAutosaveTitle(), m_owner->GetAutosaveSourcePath(),
                            m_owner->GetAutosaveScoreTitle()};
  // Skips the disk write when the label is unchanged. A failed write leaves m_labelWritten false,
  // so the next call retries even with equal text.
  if (m_labelWritten && label == m_written) return;
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  m_labelWritten = WriteRecoveryLabel(path, label);
  m_written = label;
}

// An empty result means there is no autosave folder; SaveNow, RefreshLabel and the destructor then
// do nothing.
std::string AutosaveManager::GetFilePath() const {
  const std::string folder = GetAutosaveFolder();
  return folder.empty() ? std::string() : folder + m_fileName;
}
