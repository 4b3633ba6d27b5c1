#pragma once
// The tuning of a custom tablature staff and the named tunings kept in "tab_templates.dat"
// (one in the program's data folder with the predefined tunings, one in the user's data
// folder with the user's own), and the custom tablature dialog (template 366) without a
// window: the string count, one note per string, the template whose tuning the strings
// match, and loading and saving templates.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// One MIDI note per string, the top string first, and the number of strings (1..20).
struct CCustomTabRecord {
  static constexpr int32_t kMaxStrings = 20;
  std::array<int32_t, kMaxStrings> notes{};
  int32_t stringCount = 6;
  // Six strings 76, 71, 67, 62, 57, 52; 64 for strings 7..20.
  CCustomTabRecord();
  bool operator==(const CCustomTabRecord&) const = default;
};

struct CTabTemplate {
  std::string storedName;  // spaces written as "_"
  int32_t stringCount = 0;
  std::vector<int32_t> notes;
  bool predefined = false;
};
// By display name (the stored name with "_" made spaces), in byte order.
using TabTemplateStore = std::map<std::string, CTabTemplate>;

namespace properties {
constexpr const char* kTabTemplatesFile = "tab_templates.dat";

std::string TabDisplayName(const std::string& storedName);
std::string TabStoredName(const std::string& displayName);
// One template per line: the stored name, the string count, that many notes. A line whose
// count lies outside 1..20, whose notes lie outside 0..127 or are fewer than the count is
// skipped (the file is outside input); the lines after it are read. A later template of the
// same display name replaces the earlier one. Nothing when the file cannot be read.
void ReadTabTemplateFile(TabTemplateStore& store, const std::filesystem::path& path, bool predefined);
// The program folder's file (predefined), then the user's.
void LoadTabTemplates(TabTemplateStore& store);
// The user's templates (not the predefined ones) into the user's file; false when it could
// not be written.
bool WriteTabTemplates(const TabTemplateStore& store);
// The display name of the first template (name order) of the record's string count whose
// notes are the record's; empty when none.
std::string FindMatchingTabTemplate(const TabTemplateStore& store, const CCustomTabRecord& record);
}  // namespace properties

class CCustTabDlg {
 public:
  enum Control : int32_t {
    kMatchingTemplate = 1172,
    kStringCount = 2172,
    kStringCountSpin = 2173,
    kSaveTemplate = 2174,
    kLoadTemplate = 2178,
    kFirstNote = 12101,   // 12101..12120
    kFirstLabel = 12201,  // 12201..12220
  };
  // The 128 entries of a string's list, note 127 first (entry k is note 127 - k).
  static const std::vector<std::string>& NoteEntries();
  static int32_t EntryOfNote(int32_t note) { return 127 - note; }
  static int32_t NoteOfEntry(int32_t entry) { return 127 - entry; }

  CCustTabDlg() = default;
  explicit CCustTabDlg(const CCustomTabRecord& given) : record(given) {}

  // The templates loaded and the matching one found.
  void Open();
  // A typed count is kept within 1..20 (the rows there are).
  void SetStringCount(int32_t count);
  void SetNote(int32_t string, int32_t note);
  bool IsRowShown(int32_t string) const { return string >= 0 && string < record.stringCount; }
  const std::string& GetMatchingTemplate() const { return m_matching; }
  void UpdateMatchingTemplate();
  const TabTemplateStore& GetTemplates() const { return m_store; }
  // The named template's count and first notes (notes past its count kept); false when there
  // is none of that name.
  bool LoadTemplate(const std::string& displayName);
  // The record saved as the user's template of the typed name (replacing one of that name,
  // a predefined one too); false when the name is empty or the file could not be written.
  bool SaveTemplate(const std::string& typedName);

  CCustomTabRecord record;

 private:
  TabTemplateStore m_store;
  std::string m_matching;
};
