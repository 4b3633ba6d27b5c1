#pragma once
// What the "Expression" dialog does without its window: the expressions of "expressions.dat"
// (per language, each with its definition), the list of the current language, and the
// definition of what is typed or picked. The language chosen stays for the rest of the run.
#include <string>
#include <vector>

class CExpressionDlgModel {
 public:
  enum : int { kIdCombo = 2036, kIdDefinition = 2092, kIdItalian = 1179, kIdGerman = 1180, kIdFrench = 1181, kIdEnglish = 1182 };
  enum Language : int { kItalian = 0, kGerman = 1, kFrench = 2, kEnglish = 3 };
  static constexpr const char* kFileName = "expressions.dat";

  struct Entry {
    int language = kItalian;
    std::string expression;
    std::string definition;
  };

  // The language of the dialog (program-wide).
  static int CurrentLanguage();
  static void SetCurrentLanguage(int language);

  // Appends the file's entries; false when it cannot be opened. Lines are read whole.
  bool LoadExpressions(const std::string& path);
  void ParseText(const std::string& text);
  const std::vector<Entry>& Entries() const { return m_entries; }
  // The expressions of a language, sorted as the list shows them.
  std::vector<std::string> FillList(int language) const;
  // The definition / language of the first entry whose expression equals the text, case
  // ignored; empty / Italian when none.
  std::string FindDefinition(const std::string& expression) const;
  int FindLanguage(const std::string& expression) const;

  // Opening with a preset expression (empty for a new one): loads the program folder's
  // file, takes the preset's language, fills the list and the definition.
  void Open(const std::string& preset);
  void SetText(const std::string& text);
  void ChangeLanguage(int language);
  const std::string& GetText() const { return m_text; }
  const std::string& GetDefinition() const { return m_definition; }
  const std::vector<std::string>& GetList() const { return m_list; }

 private:
  std::vector<Entry> m_entries;
  std::vector<std::string> m_list;
  std::string m_text;
  std::string m_definition;
};
