/*
 * Parses expression entries grouped by language and answers what a dialog shows: the sorted list
 * of one language and the definition of the current text. Open reloads the entries, settles the
 * language and then fills the list and the definition, while SetText and ChangeLanguage refresh
 * only what depends on them. The language is one variable shared by all model objects, so a choice
 * outlives the model that made it.
 */
#include "ui/newdoc/ExpressionDlgModel.h"

#include <QString>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/FileHelpers.h"

namespace {

int g_language = CExpressionDlgModel::kItalian;

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n\f\v";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

int CExpressionDlgModel::CurrentLanguage() { return g_language; }
void CExpressionDlgModel::SetCurrentLanguage(int language) {
  if (language >= kItalian && language <= kEnglish) g_language = language;
}

// Each call starts in Italian and appends to the entries already held. An unknown @ header is
// skipped and leaves the language as it was.
void CExpressionDlgModel::ParseText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int language = kItalian;
  while (std::getline(in, line)) {
    // LoadExpressions reads in binary mode, so this trim also takes off the carriage return of a
    // CRLF line end.
    line = Trim(line);
    // The length counts after trimming, so "p|x" with its 3 bytes is dropped.
    if (line.size() <= 3) continue;
    if (line[0] == '@') {
      const std::string header = QString::fromStdString(line).toLower().toStdString();
      if (header == "@italian") language = kItalian;
      else if (header == "@german") language = kGerman;
      else if (header == "@french") language = kFrench;
      else if (header == "@english") language = kEnglish;
      continue;
    }
    Entry entry;
    entry.language = language;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) {
      entry.definition = line;
    } else {
      // Only the first bar splits: "a|b|c" gives the expression "a" and the definition "b|c".
      entry.expression = line.substr(0, bar);
      entry.definition = line.substr(bar + 1);
    }
    m_entries.push_back(std::move(entry));
  }
}

bool CExpressionDlgModel::LoadExpressions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  ParseText(content.str());
  return true;
}

std::vector<std::string> CExpressionDlgModel::FillList(int language) const {
  std::vector<std::string> list;
  for (const Entry& e : m_entries)
    if (e.language == language) list.push_back(e.expression);
  // Expressions that differ only in case compare equal and keep their file order.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  return list;
}

std::string CExpressionDlgModel::FindDefinition(const std::string& expression) const {
  for (const Entry& e : m_entries)
    if (EqualNoCase(e.expression, expression)) return e.definition;
  return {};
}

int CExpressionDlgModel::FindLanguage(const std::string& expression) const {
  for (const Entry& e : m_entries)
    if (EqualNoCase(e.expression, expression)) return e.language;
  return kItalian;
}

void CExpressionDlgModel::Open(const std::string& preset) {
  m_entries.clear();
  LoadExpressions(MakeProgramFilePath(kFileName));
  // The language has to be settled before FillList uses it. A preset found in no entry selects
  // Italian, while an empty one keeps the language of the last dialog.
  if (!preset.empty()) SetCurrentLanguage(FindLanguage(preset));
  m_list = FillList(CurrentLanguage());
  SetText(preset);
}

void CExpressionDlgModel::SetText(const std::string& text) {
  m_text = text;
  m_definition = FindDefinition(text);
}

void CExpressionDlgModel::ChangeLanguage(int language) {
  SetCurrentLanguage(language);
  m_list = FillList(CurrentLanguage());
  m_definition = FindDefinition(m_text);
}
