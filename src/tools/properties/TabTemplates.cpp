/*
 * Reads, writes and compares named tunings, and runs the custom tablature dialog on top of them.
 * Two text files are merged into one map keyed by display name, the user's file last so that its
 * entries win. The dialog edits a record of notes and looks for the matching template after each
 * change made through its methods. Saving reads both files again, adds the record and rewrites the
 * user's file from the merged map.
 */
#include "tools/properties/TabTemplates.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "midi/events/MidiNote.h"
#include "platform/Paths.h"

// Every string gets a note in advance, so rows that appear when the count is raised already hold a
// valid one.
CCustomTabRecord::CCustomTabRecord() {
  notes.fill(64);
  const int32_t guitar[6] = {76, 71, 67, 62, 57, 52};
  std::copy(std::begin(guitar), std::end(guitar), notes.begin());
}

namespace properties {

// Does not bring back a typed underscore: "low_D tuning" is stored as "low_D_tuning" and shown as
// "low D tuning".
std::string TabDisplayName(const std::string& storedName) {
  std::string name = storedName;
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// The file's fields are split at white space, so a stored name has to be a single word.
std::string TabStoredName(const std::string& displayName) {
  std::string name = displayName;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

void ReadTabTemplateFile(TabTemplateStore& store, const std::filesystem::path& path, bool predefined) {
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  // Lines of a bounded length only: a file of one endless line is not outside input we keep.
  while (std::getline(in, line)) {
    if (line.size() > 4096) continue;
    std::istringstream fields(line);
    // Built afresh for each line and stored only at the end, so a rejected line leaves nothing
    // behind.
    CTabTemplate entry;
    entry.predefined = predefined;
    if (!(fields >> entry.storedName) || entry.storedName.empty()) continue;
    int64_t count = 0;
    if (!(fields >> count) || count < 1 || count > CCustomTabRecord::kMaxStrings) continue;
    bool good = true;
    // "Low 2 40 33 28" gives two notes, 40 and 33; what follows the count's notes is ignored. "Low
    // 3 40 33" fails at the third read and the line is dropped.
    for (int64_t i = 0; i < count && good; ++i) {
      int64_t note = -1;
      good = static_cast<bool>(fields >> note) && note >= 0 && note <= 127;
      if (good) entry.notes.push_back(static_cast<int32_t>(note));
    }
    if (!good) continue;
    entry.stringCount = static_cast<int32_t>(count);
    // The key is made from the stored name before the assignment moves the entry's contents away.
    store[TabDisplayName(entry.storedName)] = std::move(entry);
  }
}

void LoadTabTemplates(TabTemplateStore& store) {
  store.clear();
  ReadTabTemplateFile(store, cant::ProgramDataDir() / kTabTemplatesFile, true);
  ReadTabTemplateFile(store, cant::UserDataDir() / kTabTemplatesFile, false);
}

// The user's file is replaced as a whole, so the store passed in must hold all the user's
// templates, not just a new one.
bool WriteTabTemplates(const TabTemplateStore& store) {
  const std::filesystem::path folder = cant::UserDataDir();
  std::error_code error;
  // The error code keeps this from throwing on a file system error; a folder that is missing after
  // all shows when the file fails to open.
  std::filesystem::create_directories(folder, error);
  std::ofstream out(folder / kTabTemplatesFile, std::ios::trunc);
  if (!out) return false;
  for (const auto& [name, entry] : store) {
    if (entry.predefined) continue;
    out << entry.storedName << ' ' << entry.stringCount;
    for (int32_t note : entry.notes) out << ' ' << note;
    out << '\n';
  }
  return static_cast<bool>(out);
}

std::string FindMatchingTabTemplate(const TabTemplateStore& store, const CCustomTabRecord& record) {
  for (const auto& [name, entry] : store) {
    if (entry.stringCount != record.stringCount) continue;
    bool same = true;
    // Only strings within the count are compared. An entry with fewer notes than its count does
    // not match.
    for (int32_t i = 0; i < entry.stringCount && i < CCustomTabRecord::kMaxStrings && same; ++i)
      same = size_t(i) < entry.notes.size() && entry.notes[size_t(i)] == record.notes[size_t(i)];
    if (same) return name;
  }
  return {};
}

}  // namespace properties

const std::vector<std::string>& CCustTabDlg::NoteEntries() {
  static const std::vector<std::string> entries = [] {
    std::vector<std::string> names;
    for (int32_t note = 127; note >= 0; --note) names.push_back(CMidiNote::FormatNoteName(note));
    return names;
  }();
  return entries;
}

void CCustTabDlg::Open() {
  // Must come before the count is set, because that looks for a match in the store.
  properties::LoadTabTemplates(m_store);
  SetStringCount(record.stringCount);
}

void CCustTabDlg::SetStringCount(int32_t count) {
  // Notes past the count are kept, so going from 6 to 4 and back restores strings 5 and 6.
  record.stringCount = std::clamp(count, 1, CCustomTabRecord::kMaxStrings);
  UpdateMatchingTemplate();
}

void CCustTabDlg::SetNote(int32_t string, int32_t note) {
  // The limit is the array's size, not the current count, so a hidden string can be set as well.
  if (string < 0 || string >= CCustomTabRecord::kMaxStrings) return;
  record.notes[size_t(string)] = std::clamp(note, 0, 127);
  UpdateMatchingTemplate();
}

void CCustTabDlg::UpdateMatchingTemplate() { m_matching = properties::FindMatchingTabTemplate(m_store, record); }

bool CCustTabDlg::LoadTemplate(const std::string& displayName) {
  TabTemplateStore store;
  properties::LoadTabTemplates(store);
  auto found = store.find(displayName);
  if (found == store.end()) return false;
  const CTabTemplate& entry = found->second;
  record.stringCount = std::clamp(entry.stringCount, 1, CCustomTabRecord::kMaxStrings);
  for (int32_t i = 0; i < record.stringCount && size_t(i) < entry.notes.size(); ++i)
    record.notes[size_t(i)] = entry.notes[size_t(i)];
  UpdateMatchingTemplate();
  return true;
}

bool CCustTabDlg::SaveTemplate(const std::string& typedName) {
  std::string name = typedName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (name.empty()) return false;
  TabTemplateStore store;
  // Starts from what the files hold now, since writing replaces the user's file.
  properties::LoadTabTemplates(store);
  // Predefined stays false, so the entry is written even when it takes the place of a predefined
  // one.
  CTabTemplate entry;
  entry.storedName = properties::TabStoredName(name);
  entry.stringCount = record.stringCount;
  // Relies on a string count within 1..20; a larger one would run past the array.
  entry.notes.assign(record.notes.begin(), record.notes.begin() + record.stringCount);
  store[properties::TabDisplayName(entry.storedName)] = entry;
  const bool written = properties::WriteTabTemplates(store);
  properties::LoadTabTemplates(m_store);
  return written;
}
